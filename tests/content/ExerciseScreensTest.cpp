#include "tests/content/ClassScreenTest.h"

#include "app/ZVUtility.h"
#include "app/api/Exercise.h"
#include "content/ZVExerciseDescriptionViewController.h"
#include "content/ZVExerciseViewController.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ScrollView.h"

namespace {

// One letter per character of an attributed text: 'b' black, 'g' the grey
// of the last "|", '.' no colour of its own.
std::string colourMask(const ui::AttributedString& text)
{
    std::string mask;
    for (std::size_t i = 0; i < text.length(); ++i) {
        const auto colour = text.attributesAt(i).color;
        mask += !colour ? '.' : *colour == ui::Color::black() ? 'b' : *colour == ui::Color::rgb255(128, 128, 128) ? 'g' : '?';
    }
    return mask;
}

std::vector<std::shared_ptr<ui::ImageView>> imageViewsIn(const ui::View& view)
{
    std::vector<std::shared_ptr<ui::ImageView>> found;
    for (const auto& subview : view.subviews())
        if (auto image = std::dynamic_pointer_cast<ui::ImageView>(subview))
            found.push_back(image);
    return found;
}

std::shared_ptr<ui::Label> labelShowing(const ui::View& view, const std::string& text)
{
    for (const auto& subview : view.subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(subview); label && label->text() == text)
            return label;
    return nullptr;
}

} // namespace

// The exercise screens of a stored class whose photos are on the device as
// a sync leaves them (each a real PNG under the class's Photos folder).
class ExerciseScreensTest : public ClassScreenTest {
protected:
    void SetUp() override
    {
        ClassScreenTest::SetUp();
        fetchCatalog();
        cls = storedClass();
        ASSERT_TRUE(cls);
        ASSERT_GE(cls->sequences().size(), 2u);
        cls->setDownloaded(true);
        ASSERT_TRUE(foundation::Files::createDirectory(ZVUtility::absolutePathForPhotos(*cls->classId())));
    }

    // Stores a photo file for the asset: a PNG of the colour, or bytes that
    // are no image.
    void storePhoto(const std::shared_ptr<Asset>& photo, std::optional<ui::Color> colour)
    {
        const std::string name = ZVUtility::md5(photo->assetUrl().value_or("x"));
        const std::string bytes
            = colour ? ui::Image::withColor(*colour, {16, 12})->pngData() : std::string("not a picture");
        ASSERT_TRUE(foundation::Files::writeFileAtomically(ZVUtility::absolutePathForPhotos(*cls->classId()) + "/" + name,
                                                           bytes));
        photo->setAssetLocalPath(ZVUtility::relativePathForPhotos(*cls->classId()) + "/" + name);
        photo->setDownloaded(true);
    }

    std::shared_ptr<Exercise> newExercise(const std::string& name, std::optional<int> reps,
                                          std::optional<std::string> tempo, std::optional<int> count)
    {
        auto exercise = Exercise::create();
        exercise->setName(name);
        exercise->setReps(reps);
        exercise->setTempo(std::move(tempo));
        exercise->setCount(count);
        return exercise;
    }

    std::shared_ptr<ZVExerciseViewController> openList(const std::shared_ptr<ClassSequence>& sequence, int number)
    {
        auto list = ui::makeController<ZVExerciseViewController>();
        list->setSelectedClass(cls);
        list->setSelectedSequence(sequence);
        list->setSequencePosition(number);
        list->setup();
        if (!window)
            open(cls);
        navigation->pushViewController(list, false);
        settle();
        return list;
    }

    std::shared_ptr<ZVClass> cls;
};

TEST_F(ExerciseScreensTest, TheDescriptionLineAndItsColours)
{
    struct Case {
        std::optional<int> reps;
        std::optional<std::string> tempo;
        std::optional<int> count;
        const char* line;
        const char* mask;
    } cases[] = {
        {12, "slow", 10, "12 Reps | slow Tempo | 10 Count", "bb.......bbbbbb......g.bbb....."},
        {8, std::nullopt, std::nullopt, "8 Reps", "b....."},
        // A tempo without a localized text shows as it is; an empty one adds nothing.
        {std::nullopt, "9-9-9", 0, "9-9-9 Tempo", "bbbbb......"},
        {5, "", std::nullopt, "5 Reps", "b....."},
        // The localized tempo "4–0–1" has two characters of three bytes each.
        {10, "4-0-1", 2, "10 Reps | 4\u20130\u20131 Tempo | 2 Count", "bb.......bbbbbbb......g.bb....."},
        // Reps and count without a tempo: the count's value after the "|".
        {12, std::nullopt, 3, "12 Reps | 3 Count", "bb......gbbb....."},
        // Tempo and count without reps.
        {0, "slow", 3, "slow Tempo | 3 Count", "bbbb.......g.bb....."},
        {std::nullopt, std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto exercise = newExercise("Squat", c.reps, c.tempo, c.count);
        const std::string line = ZVExerciseViewController::buildExerciseDescription(*exercise);
        EXPECT_EQ(line, c.line);
        const auto coloured = ZVExerciseViewController::colouredDescription(line, c.count.value_or(0));
        EXPECT_EQ(coloured.text, line);
        EXPECT_EQ(colourMask(coloured), c.mask);
    }
}

TEST_F(ExerciseScreensTest, TheSettingsCloseUpAroundTheMissingOnes)
{
    auto sequence = cls->sequences().front();
    struct Case {
        bool incline, cable, placement;
        double cableX;       // 0: the cable labels are gone
        bool divider, firstLine;
        double placementY;   // 0: the placement labels are gone
        double planY;
        double tableY, tableHeight;
    } cases[] = {
        {true, true, true, 170, true, true, 120, 160, 185, 383},
        {true, false, true, 0, false, true, 120, 160, 185, 383},
        {false, true, true, 10, false, true, 120, 160, 185, 383},
        {false, false, true, 0, false, false, 70, 100, 135, 433},
        {true, true, false, 170, true, true, 0, 110, 140, 428},
        {true, false, false, 0, false, true, 0, 110, 140, 428},
        {false, true, false, 10, false, true, 0, 110, 140, 428},
        {false, false, false, 0, false, false, 0, 80, 115, 453},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "incline " << c.incline << ", cable " << c.cable << ", placement "
                                          << c.placement);
        sequence->setInclineLevel(c.incline ? std::optional<std::string>("5") : std::nullopt);
        // A setting the strings do not know counts as absent, as a missing one does.
        sequence->setPulleyCable(std::string(c.cable ? "Red" : "Purple"));
        sequence->setPulleyPlacement(c.placement ? std::optional<std::string>("High") : std::nullopt);
        auto list = openList(sequence, 1);
        EXPECT_EQ(list->inclineTitle()->superview() != nullptr, c.incline);
        EXPECT_EQ(list->inclineValue()->superview() != nullptr, c.incline);
        if (c.incline) {
            EXPECT_EQ(list->inclineValue()->text(), "Level 5");
        }
        EXPECT_EQ(list->cableTitle()->superview() != nullptr, c.cableX > 0);
        if (c.cableX > 0) {
            EXPECT_EQ(list->cableTitle()->frame().x, c.cableX);
            EXPECT_EQ(list->cableValue()->frame(), (ui::Rect{c.cableX, 87, 140, 20}));
            EXPECT_EQ(list->cableValue()->text(), "Red cable");
        }
        EXPECT_EQ(list->columnDivider()->superview() != nullptr, c.divider);
        EXPECT_EQ(list->firstLine()->superview() != nullptr, c.firstLine);
        EXPECT_EQ(list->secondLine()->frame(), (ui::Rect{0, 155, 320, 1})) << "never moves";
        EXPECT_EQ(list->placementTitle()->superview() != nullptr, c.placementY > 0);
        if (c.placementY > 0) {
            EXPECT_EQ(list->placementTitle()->frame().y, c.placementY);
            EXPECT_EQ(list->placementValue()->frame().y, c.placementY + 15);
            EXPECT_EQ(list->placementValue()->text(), "High");
        }
        EXPECT_EQ(list->planTitle()->frame().y, c.planY);
        EXPECT_EQ(list->planLength()->frame().y, c.planY);
        EXPECT_EQ(list->tableView()->frame(), (ui::Rect{0, c.tableY, 320, c.tableHeight}));
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ExerciseScreensTest, RowsShowTheFirstPhotoThatReadsAndOpenOnlyWithSomethingToShow)
{
    auto sequence = cls->sequences().front();
    auto withPhotos = newExercise("Chest Press", 12, "slow", 10);
    auto first = Asset::create();
    first->setAssetUrl(std::string("http://127.0.0.1/media/photo/1.png"));
    auto second = Asset::create();
    second->setAssetUrl(std::string("http://127.0.0.1/media/photo/2.png"));
    storePhoto(first, std::nullopt);   // a file that is no picture
    storePhoto(second, ui::Color::rgb255(200, 0, 0));
    withPhotos->setPhotos({first, second});

    auto unreadable = newExercise("A name long enough to need a second line in the row of the list", 8, {}, {});
    auto gone = Asset::create();
    gone->setAssetUrl(std::string("http://127.0.0.1/media/photo/3.png"));
    gone->setAssetLocalPath(std::string("/Downloads/Release_1/Photos/missing"));
    unreadable->setPhotos({gone});

    auto plain = newExercise("Rest", {}, {}, {});
    auto instructionsOnly = newExercise("Stretch", {}, {}, {});
    instructionsOnly->setInstructions(std::string("Breathe."));
    sequence->setExercises({withPhotos, unreadable, plain, instructionsOnly});
    sequence->setName(std::string("Warm Up"));

    auto list = openList(sequence, 1);
    ui::UIDriver driver(window);
    EXPECT_TRUE(driver.expectText("1. Warm Up"));
    // The video glyph keeps the back chevron's margin from the right edge.
    list->videoButton()->layoutIfNeeded();
    const ui::Rect glyph = list->videoButton()->convertRectToView(list->videoButton()->titleLabel()->frame(), nullptr);
    EXPECT_LE(glyph.maxX(), 305);
    auto& table = *list->tableView();
    ASSERT_EQ(list->numberOfRowsInSection(table, 0), 4);
    EXPECT_EQ(list->heightForRowAtIndexPath(table, {0, 0}), 60.0);
    EXPECT_EQ(list->heightForRowAtIndexPath(table, {0, 1}), 65.0) << "two lines";

    // The second photo stands in for the first, which does not read.
    auto row = list->cellForRowAtIndexPath(table, {0, 0})->contentView();
    auto images = imageViewsIn(*row);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images.front()->frame(), (ui::Rect{5, 1, 70, 58}));
    EXPECT_EQ(images.front()->image()->pixelAt(1, 1), ui::Color::rgb255(200, 0, 0));
    ASSERT_TRUE(labelShowing(*row, "Chest Press"));
    EXPECT_EQ(labelShowing(*row, "Chest Press")->frame(), (ui::Rect{80, 9, 210, 30}));
    EXPECT_TRUE(labelShowing(*row, "w")) << "opens its description";

    // No file on the device: no picture, the labels move left. The long
    // name keeps clear of the glyph and ends in an ellipsis after two lines.
    row = list->cellForRowAtIndexPath(table, {0, 1})->contentView();
    EXPECT_TRUE(imageViewsIn(*row).empty());
    EXPECT_EQ(labelShowing(*row, "8 Reps")->frame().x, 10);
    EXPECT_TRUE(labelShowing(*row, "w"));
    // Beside a photo one line, without one two: each cut with an ellipsis
    // before the glyph at x 290, the reps line inside the row.
    for (int index : {0, 1}) {
        auto content = list->cellForRowAtIndexPath(table, {0, index})->contentView();
        auto label = labelShowing(*content, (index == 0 ? withPhotos : unreadable)->name().value_or(""));
        ASSERT_TRUE(label) << index;
        EXPECT_EQ(label->numberOfLines(), index == 0 ? 1 : 2);
        EXPECT_EQ(label->lineBreakMode(), ui::LineBreakMode::TruncateTail);
        EXPECT_LE(label->frame().maxX(), 290);
        auto reps = labelShowing(*content, index == 0 ? "12 Reps | slow Tempo | 10 Count" : "8 Reps");
        ASSERT_TRUE(reps);
        EXPECT_GE(reps->frame().y, label->frame().maxY());
        EXPECT_LE(reps->frame().maxY(), *list->heightForRowAtIndexPath(table, {0, index}));
    }

    // Nothing to show: no glyph, a tap does nothing.
    row = list->cellForRowAtIndexPath(table, {0, 2})->contentView();
    EXPECT_FALSE(labelShowing(*row, "w"));
    list->didSelectRow(table, {0, 2});
    settle();
    EXPECT_EQ(navigation->viewControllers().back(), list);

    // Instructions alone are enough.
    list->didSelectRow(table, {0, 3});
    advance(0.5);
    runUntilIdle();
    auto description = std::dynamic_pointer_cast<ZVExerciseDescriptionViewController>(
        navigation->viewControllers().back());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->selectedExercise(), instructionsOnly);
    EXPECT_TRUE(driver.expectText("Breathe."));
    EXPECT_FALSE(description->pageControl()) << "no photos, no dots";
    EXPECT_FALSE(description->timer());
}

TEST_F(ExerciseScreensTest, ThePagerTurnsEveryTwoSecondsOnlyWhileTheScreenShows)
{
    auto sequence = cls->sequences().front();
    auto exercise = newExercise("Row", 10, {}, {});
    std::vector<std::shared_ptr<Asset>> photos;
    const ui::Color colours[] = {ui::Color::rgb255(255, 0, 0), ui::Color::rgb255(0, 255, 0)};
    for (int i = 0; i < 3; ++i) {
        auto photo = Asset::create();
        photo->setAssetUrl("http://127.0.0.1/media/photo/" + std::to_string(10 + i) + ".png");
        if (i < 2)
            storePhoto(photo, colours[i]);
        photos.push_back(photo);   // the third has no file: its page stays empty
    }
    exercise->setPhotos(photos);
    exercise->setInstructions(std::string("Pull the bar to your chest."));
    sequence->setExercises({exercise});

    auto list = openList(sequence, 1);
    list->didSelectRow(*list->tableView(), {0, 0});
    advance(0.5);
    runUntilIdle();
    std::weak_ptr<ZVExerciseDescriptionViewController> weakScreen
        = std::dynamic_pointer_cast<ZVExerciseDescriptionViewController>(navigation->viewControllers().back());
    auto screen = weakScreen.lock();
    ASSERT_TRUE(screen);
    auto pager = screen->photoScroller();
    EXPECT_EQ(pager->contentSize(), (ui::Size{960, 200}));
    auto pages = imageViewsIn(*pager);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[0]->image() && pages[1]->image());
    EXPECT_FALSE(pages[2]->image()) << "the missing file leaves its page empty";
    EXPECT_EQ(screen->pageControl()->numberOfPages(), 3);
    // The dots centred under the photo, the back chevron level with the title.
    EXPECT_EQ(screen->pageControl()->frame().midX(), 160);
    EXPECT_EQ(screen->backButton()->frame().midY(), screen->titleLabel()->frame().midY());

    // Photos 2, 3, 1, ... every 2 seconds, the dots following.
    for (int expected : {1, 2, 0, 1}) {
        advance(2.0);
        EXPECT_EQ(pager->contentOffset().x, 320.0 * expected);
        EXPECT_EQ(screen->pageControl()->currentPage(), expected);
    }
    // A tap on the dots scrolls there with animation.
    screen->pageControl()->setCurrentPage(0);
    screen->valueChanged();
    EXPECT_EQ(pager->contentOffset().x, 320.0) << "not at once";
    advance(0.4);
    EXPECT_EQ(pager->contentOffset().x, 0.0);
    // A finger's scroll moves the dots again.
    screen->scrollViewWillBeginDragging(*pager);
    pager->setContentOffset({640, 0});
    EXPECT_EQ(screen->pageControl()->currentPage(), 2);

    // Leaving stops the timer; nothing keeps the screen alive afterwards.
    auto timer = screen->timer();
    ASSERT_TRUE(timer && timer->isValid());
    screen = nullptr;
    pager = nullptr;
    pages.clear();
    navigation->popViewControllerAnimated(false);
    settle();
    EXPECT_FALSE(timer->isValid());
    timer = nullptr;
    advance(4.0);
    runUntilIdle();
    EXPECT_TRUE(weakScreen.expired());
}
