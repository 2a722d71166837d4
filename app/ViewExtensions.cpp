/*
 * Holds four helpers: a button that tests touches against its own insets, a one-shot delayed
 * callback on the run loop, a retry loop driven by completion callbacks, and a one-point colour
 * image.
 */
#include "app/ViewExtensions.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"

#include <utility>

// --- HitTestButton ---

void HitTestButton::setHitTestEdgeInsets(const ui::EdgeInsets& insets)
{
    hitTestEdgeInsets_ = insets;
    // The same insets are applied to the content, so setting them changes what is drawn as well as
    // the touch area.
    setContentEdgeInsets(insets);
}

bool HitTestButton::pointInside(ui::Point point) const
{
    if (hitTestEdgeInsets_.isZero() || !isEnabled() || isHidden())
        return ui::Button::pointInside(point);
    // Negative insets grow the rectangle: with -10 on every side, a 44x44 button answers points
    // from -10 to 54.
    return ui::insetRect(bounds(), hitTestEdgeInsets_).contains(point);
}

// --- PerformBlockAfterDelay ---

void PerformBlockAfterDelay::performBlock(std::function<void()> block, double delay)
{
    if (!block)
        return;
    foundation::performAfterDelay(delay, [block = std::move(block)] { fireBlockAfterDelay(block); });
}

void PerformBlockAfterDelay::fireBlockAfterDelay(const std::function<void()>& block)
{
    if (block)
        block();
}

// --- SQBlockRetry ---

void SQBlockRetry::forTimesTryBlock(int count, TryBlock tryBlock, Completion callback)
{
    if (!tryBlock) {
        if (callback)
            callback(nullptr);
        return;
    }
    // The try callback may keep the completion and call it later; it holds
    // copies of everything a further attempt needs.
    auto attempt = tryBlock;
    attempt([count, tryBlock = std::move(tryBlock), callback = std::move(callback)](Error error) {
        // With count 3, an error retries with 2, then with 1, whose error goes to the callback:
        // three attempts at most.
        if (error && count >= 2) {
            forTimesTryBlock(count - 1, tryBlock, callback);
            return;
        }
        if (callback)
            callback(std::move(error));
    });
}

void SQBlockRetry::forTimesTryBlock(int count, TryBlock tryBlock)
{
    forTimesTryBlock(count, std::move(tryBlock), [](Error) {});
}

// --- OXImageWithColor ---

std::shared_ptr<ui::Image> OXImageWithColor::oxp_imageWithColor(const ui::Color& color)
{
    return ui::Image::withColor(color, ui::Size{1, 1});
}
