/*
 * Drives the UI for test scripts: it finds views by shown text, accessibility label or tag, then
 * taps, types, clears, scrolls, waits and dumps. Queries flatten the window into Drawn entries in
 * drawing order through collect. Each entry holds its window frame, its clipped visible rect,
 * whether it covers what lies under it, and the index past its subtree. A view counts as visible
 * when its clipped rect is non-empty and no covering view drawn after it contains its centre.
 * Actions send events and then settle (run the loop to idle and lay out all windows), so the next
 * query sees their effect. Failures come back as DriverResult messages that list what shows.
 */
#include "platform/ui/UIDriver.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace ui {

namespace {

// In collect, a view at or below this alpha is skipped along with all its subviews.
constexpr double kMinimumAlpha = 0.01;
// Enough for any text a step types; stops a field that never empties.
constexpr int kMaximumDeletes = 100000;
// Pages a search through one scroll view may turn.
constexpr int kMaximumPages = 200;
// Why typing, clearing or pressing return found no text input.
constexpr const char* kNothingTakesTyping = "nothing takes typing (no text field is the first responder)";

// Uses the steady clock, so real waiting is measured apart from the run loop's manual clock.
double realSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A value within 1e-6 of a whole number prints as that integer. Other values get two decimals with
// trailing zeros and dot removed: 12.5 gives "12.50" and then "12.5", and 3.004 gives "3.00", then
// "3.", then "3".
std::string number(double value)
{
    if (std::abs(value - std::round(value)) < 1e-6)
        return std::to_string(static_cast<long long>(std::llround(value)));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// A rect prints as, for example, "(0,20,320,44.5)".
std::string describeRect(const Rect& r)
{
    return "(" + number(r.x) + "," + number(r.y) + "," + number(r.width) + "," + number(r.height) + ")";
}

// Quoted the way scripts write text, so that a dump line can be pasted.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// What the view shows. A secure field's text is masked here whatever the
// field answers; its placeholder shows as it is.
std::optional<std::string> shownText(const View& view)
{
    if (auto* field = dynamic_cast<const TextField*>(&view); field && field->isSecureTextEntry() && field->hasText())
        return TextEditing::masked(field->text());
    return view.displayedText();
}

// Controls, table cells and pickers always qualify. Any other view qualifies only with an enabled,
// non-null gesture recognizer.
bool takesTouchesForItsContent(const View& view)
{
    // A picker turns to a row tapped above or below its band.
    if (dynamic_cast<const Control*>(&view) || dynamic_cast<const TableViewCell*>(&view)
        || dynamic_cast<const PickerView*>(&view))
        return true;
    const auto& recognizers = view.gestureRecognizers();
    return std::any_of(recognizers.begin(), recognizers.end(), [](const auto& r) { return r && r->isEnabled(); });
}

// What a tap on `view` is meant for: the nearest control, table row, picker or view
// with a gesture recogniser holding it (a label inside a button stands for
// the button), else the view itself.
std::shared_ptr<View> tapTarget(const std::shared_ptr<View>& view)
{
    for (auto v = view; v; v = v->superview())
        if (takesTouchesForItsContent(*v))
            return v;
    return view;
}

// Whether the view's edges stay parallel to the window's (no rotation other
// than by right angles), so that its frame is all it covers.
bool axisAligned(const View& view)
{
    Rect b = view.bounds();
    Point origin = view.convertPointToView(b.origin(), nullptr);
    Point right = view.convertPointToView({b.maxX(), b.y}, nullptr);
    Point down = view.convertPointToView({b.x, b.maxY()}, nullptr);
    auto zero = [](double v) { return std::abs(v) < 1e-6; };
    return (zero(right.y - origin.y) && zero(down.x - origin.x)) || (zero(right.x - origin.x) && zero(down.y - origin.y));
}

// One view of the window in drawing order, with what the visibility rules
// need.
struct Drawn {
    std::shared_ptr<View> view;
    Rect frame;            // window coordinates
    Rect visible;          // the same, clipped; empty when off screen
    bool covers = false;   // opaque over everything under its visible part
    // The nesting level below the window, at 0; dump indents by it.
    int depth = 0;
    // The subtree is [index + 1, end), so isCovered starts at end and a view's own descendants
    // never hide it.
    std::size_t end = 0;   // index past its last descendant
};

// The sort is stable, so subviews with equal zPosition keep their order. Later entries draw on
// top.
std::vector<std::shared_ptr<View>> drawingOrder(const View& view)
{
    std::vector<std::shared_ptr<View>> subviews = view.subviews();
    std::stable_sort(subviews.begin(), subviews.end(), [](const auto& a, const auto& b) {
        return a->layer().zPosition < b->layer().zPosition;
    });
    return subviews;
}

// Every view that is drawn (not hidden, alpha above the minimum), with its
// visible rectangle. `clipToScreen` off keeps views that are scrolled away.
void collect(const std::shared_ptr<View>& view, const Rect& clip, bool opaqueChain, int depth, bool clipToScreen,
             std::vector<Drawn>& out)
{
    if (view->isHidden() || view->alpha() <= kMinimumAlpha)
        return;
    Rect frame = view->convertRectToView(view->bounds(), nullptr);
    Rect visible = clipToScreen ? frame.intersection(clip) : frame;
    const bool solid = opaqueChain && view->alpha() >= 1;
    auto background = view->backgroundColor();
    // The index is saved before the recursion so that end can be filled in once the subtree has
    // been added.
    const std::size_t index = out.size();
    out.push_back({view, frame, visible,
                   solid && (view->isOpaque() || (background && background->a >= 1)) && axisAligned(*view), depth, 0});
    Rect inner = clip;
    if (view->clipsToBounds())
        inner = clip.intersection(frame);
    if (!clipToScreen || !inner.isEmpty())
        for (const auto& sub : drawingOrder(*view))
            collect(sub, inner, solid, depth + 1, clipToScreen, out);
    out[index].end = out.size();
}

// Lays out first so frames are current. The starting clip is the window's size placed at 0,0,
// since collect computes frames in window coordinates.
std::vector<Drawn> drawnViews(const std::shared_ptr<Window>& window, bool clipToScreen)
{
    std::vector<Drawn> out;
    if (!window)
        return out;
    Window::layoutAllWindows();
    collect(window, window->bounds().offsetBy(-window->bounds().x, -window->bounds().y), true, 0, clipToScreen, out);
    return out;
}

// Only a covering view drawn after this one and outside its subtree counts. The test uses the
// centre, so a view that is half covered, with its centre uncovered, stays visible.
bool isCovered(const std::vector<Drawn>& drawn, std::size_t index)
{
    const Drawn& entry = drawn[index];
    Point centre = entry.visible.center();
    for (std::size_t j = entry.end; j < drawn.size(); ++j)
        if (drawn[j].covers && drawn[j].visible.contains(centre))
            return true;
    return false;
}

// Indices of the visible views, in drawing order.
std::vector<std::size_t> visibleIndices(const std::vector<Drawn>& drawn)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (!drawn[i].visible.isEmpty() && !isCovered(drawn, i))
            out.push_back(i);
    return out;
}

std::string describe(const View& view, const Rect& frame)
{
    std::string line = view.typeName() + " " + describeRect(frame);
    if (auto text = shownText(view))
        line += " " + quoted(*text);
    return line;
}

std::vector<ScrollView*> scrollAncestors(const View& view)
{
    std::vector<ScrollView*> out;
    for (auto v = view.superview(); v; v = v->superview())
        if (auto* scroll = dynamic_cast<ScrollView*>(v.get()))
            out.push_back(scroll);
    return out;
}

void settle()
{
    foundation::RunLoop::main().runUntilIdle();
    Window::layoutAllWindows();
}

} // namespace

// fixedWindow_ records whether a window was given. If that window has gone, window() yields null
// rather than falling back to the key window.
UIDriver::UIDriver(std::shared_ptr<Window> window) : window_(window), fixedWindow_(window != nullptr) {}

std::shared_ptr<Window> UIDriver::window() const
{
    return fixedWindow_ ? window_.lock() : Window::keyWindow();
}

std::vector<std::shared_ptr<View>> UIDriver::visibleViews() const
{
    auto drawn = drawnViews(window(), true);
    std::vector<std::shared_ptr<View>> out;
    for (std::size_t i : visibleIndices(drawn))
        out.push_back(drawn[i].view);
    return out;
}

// Matches by identity. A view that is not drawn, such as one under a hidden superview, is never
// visible.
bool UIDriver::isVisible(const View& view) const
{
    auto drawn = drawnViews(window(), true);
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i].view.get() == &view)
            return !drawn[i].visible.isEmpty() && !isCovered(drawn, i);
    return false;
}

// Returns an empty Rect both for a view that is not drawn and for one that is off screen.
Rect UIDriver::visibleRect(const View& view) const
{
    for (const auto& entry : drawnViews(window(), true))
        if (entry.view.get() == &view)
            return entry.visible.isEmpty() ? Rect{} : entry.visible;
    return {};
}

// Needs an exact match with the shown text, which means the masked text for secure fields.
std::vector<std::shared_ptr<View>> UIDriver::viewsShowingText(const std::string& text) const
{
    std::vector<std::shared_ptr<View>> out;
    for (const auto& view : visibleViews())
        if (shownText(*view) == text)
            out.push_back(view);
    return out;
}

std::vector<std::shared_ptr<View>> UIDriver::viewsWithLabel(const std::string& label) const
{
    std::vector<std::shared_ptr<View>> out;
    for (const auto& view : visibleViews())
        if (view->accessibilityLabel() == label)
            out.push_back(view);
    return out;
}

std::vector<std::shared_ptr<View>> UIDriver::viewsWithTag(int tag) const
{
    std::vector<std::shared_ptr<View>> out;
    for (const auto& view : visibleViews())
        if (view->tag() == tag)
            out.push_back(view);
    return out;
}

namespace {

// The texts on screen, for failure messages.
std::string shownTexts(const std::vector<std::shared_ptr<View>>& views)
{
    std::vector<std::string> texts;
    std::set<std::string> seen;
    for (const auto& view : views) {
        auto text = shownText(*view);
        if (text && !text->empty() && seen.insert(*text).second)
            texts.push_back(quoted(*text));
    }
    if (texts.empty())
        return "no text shows";
    std::string out = "showing ";
    const std::size_t limit = 12;
    for (std::size_t i = 0; i < texts.size() && i < limit; ++i)
        out += (i ? ", " : "") + texts[i];
    if (texts.size() > limit)
        out += ", ...";
    return out;
}

} // namespace

DriverResult UIDriver::expectText(const std::string& text) const
{
    if (!window())
        return DriverResult::failure("there is no window");
    if (!viewsShowingText(text).empty())
        return DriverResult::success();
    return DriverResult::failure(quoted(text) + " is not shown (" + shownTexts(visibleViews()) + ")");
}

// Only the first matching view is named in the failure.
DriverResult UIDriver::expectNoText(const std::string& text) const
{
    auto shown = viewsShowingText(text);
    if (shown.empty())
        return DriverResult::success();
    return DriverResult::failure(quoted(text) + " is shown by " + describe(*shown.front(), visibleRect(*shown.front())));
}

DriverResult UIDriver::tapText(const std::string& text)
{
    return tapMatching("showing " + quoted(text), viewsShowingText(text));
}

DriverResult UIDriver::tapLabel(const std::string& label)
{
    return tapMatching("labelled " + quoted(label), viewsWithLabel(label));
}

DriverResult UIDriver::tapTag(int tag)
{
    return tapMatching("tagged " + std::to_string(tag), viewsWithTag(tag));
}

// A label and its button give one target, because duplicates of a target already found are
// skipped. If no target is found, refused cannot be empty, since the first match always lands in
// one of the two lists. More than one target is reported as ambiguous rather than tapped.
DriverResult UIDriver::tapMatching(const std::string& what, const std::vector<std::shared_ptr<View>>& matches)
{
    auto win = window();
    if (!win)
        return DriverResult::failure("there is no window");
    if (matches.empty())
        return DriverResult::failure("no visible view " + what);

    // Each match stands for what a tap on it is meant for (its control, row
    // or recogniser's view); a touch at the centre of the match's visible
    // part must land there.
    struct Target {
        std::shared_ptr<View> view;
        Point point;
    };
    std::vector<Target> targets;
    std::vector<std::string> refused;
    for (const auto& match : matches) {
        auto target = tapTarget(match);
        if (std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return t.view == target; }))
            continue;
        Rect visible = visibleRect(*match);
        Point point = visible.center();
        auto hit = win->hitTest(point);
        if (hit && (hit == target || hit->isDescendantOf(target.get())))
            targets.push_back({target, point});
        else
            refused.push_back(describe(*match, visible));
    }
    if (targets.empty()) {
        std::string why = "no view " + what + " takes touches (" + refused.front();
        return DriverResult::failure(why + (refused.size() > 1 ? ", ...)" : ")"));
    }
    if (targets.size() > 1) {
        std::string why = std::to_string(targets.size()) + " views " + what + " take touches:";
        for (const auto& t : targets)
            why += " " + describe(*t.view, visibleRect(*t.view)) + ";";
        // Drops the trailing ';' left by the loop.
        why.pop_back();
        return DriverResult::failure(why);
    }
    return tapPoint(targets.front().point);
}

// One run-loop pass between touch began and touch ended lets work scheduled by the touch begin run
// first.
DriverResult UIDriver::tapPoint(Point point)
{
    auto win = window();
    if (!win)
        return DriverResult::failure("there is no window");
    auto& loop = foundation::RunLoop::main();
    win->sendTouchBegan(point);
    loop.runOnce();
    win->sendTouchEnded(point);
    settle();
    return DriverResult::success();
}

std::shared_ptr<View> UIDriver::firstResponder() const
{
    auto win = window();
    return win ? win->firstResponder() : nullptr;
}

// Hands over one code point at a time. decode returns its byte length in bytes, which starts at 1.
DriverResult UIDriver::typeText(const std::string& text)
{
    auto responder = firstResponder();
    auto* input = dynamic_cast<TextInput*>(responder.get());
    if (!input)
        return DriverResult::failure(kNothingTakesTyping);
    // One character at a time, as keys arrive; a new line is the Return key.
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t bytes = 1;
        TextEditing::decode(text, offset, &bytes);
        std::string character = text.substr(offset, bytes);
        offset += bytes;
        if (character == "\n")
            input->pressReturn();
        else
            input->insertText(character);
        // Return may end editing: later characters go to whatever takes them then.
        if (firstResponder() != responder) {
            settle();
            if (offset < text.size())
                return typeText(text.substr(offset));
            return DriverResult::success();
        }
    }
    settle();
    return DriverResult::success();
}

// Only a TextField has its caret moved to the end. Any other input deletes from wherever its caret
// is.
DriverResult UIDriver::clear()
{
    auto responder = firstResponder();
    auto* input = dynamic_cast<TextInput*>(responder.get());
    if (!input)
        return DriverResult::failure(kNothingTakesTyping);
    // The caret may sit anywhere; deleting from the end empties the field.
    if (auto* field = dynamic_cast<TextField*>(responder.get()))
        field->moveCaretToEnd();
    for (int i = 0; i < kMaximumDeletes && input->hasText(); ++i) {
        auto before = responder->displayedText();
        input->deleteBackward();
        // If one delete leaves the shown text unchanged while text remains, the loop stops at once
        // rather than running to kMaximumDeletes.
        if (input->hasText() && responder->displayedText() == before)
            return DriverResult::failure("the text field refused to delete its text");
    }
    settle();
    if (input->hasText())
        return DriverResult::failure("the text field kept its text");
    return DriverResult::success();
}

DriverResult UIDriver::pressReturn()
{
    auto responder = firstResponder();
    auto* input = dynamic_cast<TextInput*>(responder.get());
    if (!input)
        return DriverResult::failure(kNothingTakesTyping);
    input->pressReturn();
    settle();
    return DriverResult::success();
}

// reveal walks views without clipping to the screen, so views scrolled away are found. It scrolls
// every scroll view around the first match, innermost first, settling after each, and the first
// match alone decides success or failure.
DriverResult UIDriver::scrollToText(const std::string& text)
{
    auto win = window();
    if (!win)
        return DriverResult::failure("there is no window");
    if (!viewsShowingText(text).empty())
        return DriverResult::success();

    // Brings a drawn view showing the text into sight through its scroll views.
    auto reveal = [&]() -> std::optional<DriverResult> {
        for (const auto& entry : drawnViews(win, false)) {
            if (shownText(*entry.view) != text)
                continue;
            auto scrolls = scrollAncestors(*entry.view);
            if (scrolls.empty())
                continue;
            for (ScrollView* scroll : scrolls) {
                Rect rect = entry.view->convertRectToView(entry.view->bounds(), scroll);
                scroll->scrollRectToVisible(rect, false);
                settle();
            }
            if (isVisible(*entry.view))
                return DriverResult::success();
            return DriverResult::failure(quoted(text) + " was scrolled to but stays hidden behind other views");
        }
        return std::nullopt;
    };
    if (auto result = reveal())
        return *result;

    // Rows are made as they come into sight: page through every scroll view.
    std::vector<std::shared_ptr<ScrollView>> scrolls;
    for (const auto& entry : drawnViews(win, true))
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(entry.view); scroll && !entry.visible.isEmpty())
            scrolls.push_back(scroll);
    for (auto it = scrolls.rbegin(); it != scrolls.rend(); ++it) {
        ScrollView& scroll = **it;
        const Point original = scroll.contentOffset();
        const Point lowest = scroll.minimumContentOffset();
        const Point highest = scroll.maximumContentOffset();
        const double stepY = std::max(1.0, scroll.bounds().height * 0.8);
        const double stepX = std::max(1.0, scroll.bounds().width * 0.8);
        int pages = 0;
        for (double y = lowest.y; pages < kMaximumPages; y = std::min(highest.y, y + stepY)) {
            for (double x = lowest.x; pages < kMaximumPages; x = std::min(highest.x, x + stepX)) {
                ++pages;
                scroll.setContentOffset({x, y}, false);
                settle();
                if (auto result = reveal())
                    return *result;
                if (x >= highest.x)
                    break;
            }
            if (y >= highest.y)
                break;
        }
        scroll.setContentOffset(original, false);
        settle();
    }
    return DriverResult::failure("no view shows " + quoted(text) + ", even after scrolling");
}

// Works only with a manual clock. Windows are laid out after the clock moves.
DriverResult UIDriver::advance(double seconds)
{
    auto& loop = foundation::RunLoop::main();
    if (!loop.manualClock())
        return DriverResult::failure("the run loop's clock is not a manual one");
    loop.advance(seconds);
    Window::layoutAllWindows();
    return DriverResult::success();
}

// The window is checked only after the wait fails, so a missing window gets its own message.
DriverResult UIDriver::waitForText(const std::string& text, double seconds)
{
    if (waitFor([&] { return !viewsShowingText(text).empty(); }, seconds))
        return DriverResult::success();
    if (!window())
        return DriverResult::failure("there is no window");
    return DriverResult::failure(quoted(text) + " did not show within " + number(seconds) + " s (" +
                                 shownTexts(visibleViews()) + ")");
}

DriverResult UIDriver::waitForTextGone(const std::string& text, double seconds)
{
    if (waitFor([&] { return viewsShowingText(text).empty(); }, seconds))
        return DriverResult::success();
    return DriverResult::failure(quoted(text) + " still shows after " + number(seconds) + " s");
}

// Fails only once both waits are over: the manual clock has advanced by seconds in steps of at
// most kWaitStep, and as many real seconds have passed. Each round runs the loop until done or for
// up to kWaitStep real seconds. Without a manual clock, only real time counts.
bool UIDriver::waitFor(const std::function<bool()>& done, double seconds)
{
    // Both clocks run out: the manual one moves in steps so timers fire, and
    // real time passes for answers from the network and other threads.
    auto& loop = foundation::RunLoop::main();
    const bool manual = loop.manualClock() != nullptr;
    const double clockStart = loop.now();
    const double realStart = realSeconds();
    for (;;) {
        if (done())
            return true;
        // Rounding may leave a sliver of the wait that the clock cannot show.
        const double clockLeft = seconds - (loop.now() - clockStart);
        const bool clockDone = !manual || clockLeft < 1e-9;
        const double realLeft = seconds - (realSeconds() - realStart);
        if (clockDone && realLeft <= 0)
            return false;
        if (!clockDone)
            loop.advance(std::min(kWaitStep, clockLeft));
        loop.runUntil(done, std::clamp(realLeft, 0.0, kWaitStep));
    }
}

DriverResult UIDriver::screenshot(const std::string& path) const
{
    auto win = window();
    if (!win)
        return DriverResult::failure("there is no window");
    // Lays out first, so the picture matches what the queries see.
    Window::layoutAllWindows();
    if (!Renderer::renderShown(*win, 2).writePNG(path))
        return DriverResult::failure("cannot write " + path);
    return DriverResult::success();
}

// Lists only visible views, in drawing order, indented two spaces per depth, with window frames. A
// tag is added only when it is non-zero, and a label only when one is set.
std::string UIDriver::dump() const
{
    auto drawn = drawnViews(window(), true);
    std::ostringstream out;
    for (std::size_t i : visibleIndices(drawn)) {
        const View& view = *drawn[i].view;
        out << std::string(static_cast<std::size_t>(drawn[i].depth) * 2, ' ') << describe(view, drawn[i].frame);
        if (auto* window = dynamic_cast<const Window*>(&view); window && window->isShownTurned()) {
            const Size shown = window->shownSize();
            out << " shown turned to landscape " << number(shown.width) << "x"
                << number(shown.height);
        }
        if (view.tag() != 0)
            out << " tag=" << view.tag();
        if (auto label = view.accessibilityLabel())
            out << " label=" << quoted(*label);
        out << '\n';
    }
    return out.str();
}

DriverResult UIDriver::dumpToFile(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return DriverResult::failure("cannot write " + path);
    file << dump();
    // The stream is checked again after close, so a failure while flushing the write is still
    // reported.
    file.close();
    if (!file)
        return DriverResult::failure("cannot write " + path);
    return DriverResult::success();
}

} // namespace ui
