/*
 * Shows one exercise as a header with its name and a back button, a horizontally paging photo
 * viewer with dots, and its instructions in their own scroll area. setup builds every view from
 * the selected exercise and must run after the exercise is set, since it returns at once without
 * one. A repeating timer, holding the screen only weakly, advances the page. The dots, the timer
 * and the user's drag all move the same scroll view, and pageControlBeingUsed_ keeps the scroll
 * callback from overwriting the dots' page while a scroll the code started is under way.
 */
#include "content/ZVExerciseDescriptionViewController.h"

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/Exercise.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"

#include <cmath>

void ZVExerciseDescriptionViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    // Cleared at load so the first drag-driven scroll updates the dots.
    pageControlBeingUsed_ = false;
}

void ZVExerciseDescriptionViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // setup usually starts the timer already; the guard in startTimer makes this second start do
    // nothing rather than double the pace.
    startTimer();
}

void ZVExerciseDescriptionViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    // A timer left running would keep turning the pages of a screen no one
    // sees, and keep the screen itself alive.
    stopTimer();
}

int ZVExerciseDescriptionViewController::photoCount() const
{
    // No exercise counts as no photos, which keeps the timer from ever starting.
    return selectedExercise_ ? static_cast<int>(selectedExercise_->photos().size()) : 0;
}

void ZVExerciseDescriptionViewController::startTimer()
{
    // Nothing to turn with no photos, and a valid running timer is kept rather than replaced, so
    // repeated starts never stack timers.
    if (photoCount() == 0 || (timer_ && timer_->isValid()))
        return;
    // The tick captures a weak reference, so the repeating timer never owns the screen; once the
    // screen is gone each tick does nothing.
    auto weakSelf = this->weakSelf<ZVExerciseDescriptionViewController>();
    timer_ = foundation::Timer::scheduled(kPageInterval, true, [weakSelf](foundation::Timer&) {
        if (auto self = weakSelf.lock())
            self->animateImages();
    });
}

void ZVExerciseDescriptionViewController::stopTimer()
{
    if (timer_)
        timer_->invalidate();
    // Dropping the pointer lets the next startTimer make a fresh timer instead of finding an
    // invalidated one.
    timer_ = nullptr;
}

void ZVExerciseDescriptionViewController::setup()
{
    // Without an exercise nothing is built, so the setters must come before setup.
    if (!selectedExercise_)
        return;
    // On 7.0 and later each frame takes its second variant, mostly 20 points lower, with a header
    // 65 tall instead of 45; pick chooses between the two.
    const bool modern = zvpage::systemVersion() >= 7.0;
    const double h = ZVAppDelegate::getDevice()->screen_height();
    auto pick = [modern](const ui::Rect& before, const ui::Rect& after) { return modern ? after : before; };
    auto weakSelf = this->weakSelf<ZVExerciseDescriptionViewController>();

    header_ = ui::create<ui::View>(pick({0, 0, 320, 45}, {0, 0, 320, 65}));
    header_->setBackgroundColor(ui::Color::rgb255(43, 38, 38).withAlpha(0.9));
    // The back chevron stands level with the title: its button is centred
    // on the title's middle.
    const ui::Rect titleFrame = pick({40, 14, 240, 25}, {40, 34, 240, 25});
    ui::Rect backFrame = pick({0, 0, 70, 44}, {0, 10, 70, 54});
    // Modern layout: the title's middle is 34 + 25/2 = 46.5 and the button is 54 tall, so y = 46.5
    // − 27 = 19.5; before 7.0 it is 14 + 12.5 − 22 = 4.5.
    backFrame.y = titleFrame.midY() - backFrame.height / 2;
    backButton_ = zvpage::makeBackButton(backFrame, ui::Color::white(), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->pop();
    });
    header_->addSubview(backButton_);
    titleLabel_ = ui::create<ui::Label>(titleFrame);
    // An exercise without a name shows an empty title.
    titleLabel_->setText(selectedExercise_->name().value_or(""));
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setFont(ui::Font::named("HelveticaNeue-Light", 19));
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setBackgroundColor(ui::Color::clear());
    header_->addSubview(titleLabel_);
    view()->addSubview(header_);

    // The pager: one page per photo; a file that does not read leaves its page empty.
    photoScroller_ = ui::create<ui::ScrollView>(pick({0, 45, 320, kPagerHeight}, {0, 65, 320, kPagerHeight}));
    photoScroller_->setBackgroundColor(ui::Color::white());
    photoScroller_->setShowsHorizontalScrollIndicator(false);
    view()->addSubview(photoScroller_);
    // A local copy, so the pages, the content width and the dot count all come from one list.
    const auto photos = selectedExercise_->photos();
    if (!photos.empty()) {
        const double w = photoScroller_->frame().width;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            // Page i sits at x = w·i; with w 320 the third photo starts at 640.
            auto page = ui::create<ui::ImageView>(ui::Rect{w * double(i), 0, w, kPagerHeight});
            const auto& photo = photos[i];
            if (photo && photo->assetLocalPath())
                page->setImage(ui::Image::imageWithContentsOfFile(
                    ZVUtility::pathForDocumentWithRelativePath(*photo->assetLocalPath())));
            page->setTag(static_cast<int>(i));
            photoScroller_->addSubview(page);
        }
        // The content is exactly as wide as the pages, so paging stops at the last photo: 3 photos
        // give 960 by 200.
        photoScroller_->setContentSize({w * double(photos.size()), kPagerHeight});
        photoScroller_->setPagingEnabled(true);
        // The screen answers the scroll callbacks that keep the dots in step with drags.
        photoScroller_->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(
            sharedSelf<ZVExerciseDescriptionViewController>()));

        // The dots centred under the photo.
        pageControl_ = ui::create<ui::PageControl>(pick({110, 255, 100, 30}, {110, 275, 100, 30}));
        pageControl_->setPageIndicatorTintColor(ui::Color::white(0.9f));
        pageControl_->setCurrentPageIndicatorTintColor(ui::Color::white(0.7f));
        pageControl_->setDotDiameter(6);
        pageControl_->setDotSpacing(8);
        pageControl_->setNumberOfPages(static_cast<int>(photos.size()));
        pageControl_->setCurrentPage(0);
        // A tap on the dots changes currentPage first; valueChanged then scrolls to that page.
        pageControl_->addTarget(ui::ControlEvent::ValueChanged, [weakSelf](ui::Control&) {
            if (auto self = weakSelf.lock())
                self->valueChanged();
        });
        view()->addSubview(pageControl_);
        // Started only when there are photos; the later start from viewWillAppear then finds it
        // running.
        startTimer();
    }

    // The instructions, as long as they are, in their own scrolling area.
    instructionsArea_ = ui::create<ui::ScrollView>(pick({0, 290, 320, h - 280}, {0, 310, 320, h - 280}));
    instructionsArea_->setShowsHorizontalScrollIndicator(false);
    instructionsLabel_ = ui::create<ui::Label>({10, 0, 300, 20});
    instructionsLabel_->setText(selectedExercise_->instructions().value_or(""));
    instructionsLabel_->setTextAlignment(ui::TextAlignment::Left);
    instructionsLabel_->setNumberOfLines(0);
    instructionsLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    instructionsLabel_->setFont(ui::Font::named("HelveticaNeue-Light", 13));
    instructionsLabel_->setTextColor(ui::Color::rgb255(58, 51, 51));
    instructionsLabel_->setBackgroundColor(ui::Color::clear());
    // With no line limit, sizeToFit grows the label to its wrapped height; the frame is then reset
    // to width 300 with that height, and the content size matches it so the whole text can scroll
    // into view.
    instructionsLabel_->sizeToFit();
    const double textHeight = instructionsLabel_->frame().height;
    instructionsLabel_->setFrame({10, 0, 300, textHeight});
    instructionsArea_->addSubview(instructionsLabel_);
    instructionsArea_->setContentSize({320, textHeight});
    view()->addSubview(instructionsArea_);

    // Light status bar text on the dark header, only where the header reaches under the status
    // bar.
    if (modern)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

void ZVExerciseDescriptionViewController::animateImages()
{
    const int pages = photoCount();
    if (!photoScroller_ || !pageControl_ || pages == 0)
        return;
    // Wraps around: with 3 photos, page 2 is followed by page 0.
    const int page = pageControl_->currentPage() + 1 < pages ? pageControl_->currentPage() + 1 : 0;
    // Set before scrolling so scrollViewDidScroll leaves the dots alone; the next drag or end of
    // deceleration clears it.
    pageControlBeingUsed_ = true;
    pageControl_->setCurrentPage(page);
    const double w = photoScroller_->frame().width;
    // Unanimated: the pager jumps straight to the page.
    photoScroller_->scrollRectToVisible({w * page, 0, w, photoScroller_->frame().height}, false);
}

void ZVExerciseDescriptionViewController::valueChanged()
{
    if (!photoScroller_ || !pageControl_)
        return;
    // The animated scroll sends many scroll callbacks on its way; the flag keeps them from moving
    // the dots mid-way.
    pageControlBeingUsed_ = true;
    const double w = photoScroller_->frame().width;
    photoScroller_->scrollRectToVisible({w * pageControl_->currentPage(), 0, w, photoScroller_->frame().height},
                                        true);
}

void ZVExerciseDescriptionViewController::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    if (pageControlBeingUsed_ || !pageControl_)
        return;
    const double w = scrollView.frame().width;
    if (w <= 0)
        return;
    // Rounds the offset to the nearest page: with w 320, offset 500 gives floor(340/320) + 1 = 2,
    // and offset 100 gives floor(−0.1875) + 1 = 0.
    pageControl_->setCurrentPage(static_cast<int>(std::floor((scrollView.contentOffset().x - w / 2) / w)) + 1);
}

void ZVExerciseDescriptionViewController::scrollViewWillBeginDragging(ui::ScrollView&)
{
    // A drag by the user hands the dots back to the scroll position.
    pageControlBeingUsed_ = false;
}

void ZVExerciseDescriptionViewController::scrollViewDidEndDecelerating(ui::ScrollView&)
{
    // Cleared also when deceleration ends, so the dots follow again after any decelerating scroll.
    pageControlBeingUsed_ = false;
}

void ZVExerciseDescriptionViewController::pop()
{
    // Outside a navigation stack the back button does nothing.
    if (auto navigation = zvpage::enclosingNavigationController(*this))
        navigation->popViewControllerAnimated(true);
}
