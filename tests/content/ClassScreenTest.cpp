/*
 * Tests the class screen end to end through the ClassScreenTest fixture. Each test fills the store
 * from the sample server's catalog or saves a bare class, pushes a screen with open(), then moves
 * time on with advance, settle and runUntil before checking views, alerts, server request counts
 * and the counted coach marks. Server hooks (hold, status codes, cut short, drop) shape the detail
 * fetch on the release path, which lets the tests reach the loading, failure, full-disk and
 * refresh paths. Shared app data, the shared audio player and user defaults outlive each screen,
 * so loops set them per case and reset them afterwards.
 */
#include "tests/content/ClassScreenTest.h"

#include "platform/ui/AlertView.h"
#include "app/api/CoreDataManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/store/Context.h"
#include "content/ZVClassDescriptionViewController.h"
#include "platform/ui/ScrollView.h"

#include "app/services/OXAnalyticsService.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableViewCell.h"

namespace {

// Gives a real server id to classes built by hand, so their detail fetch hits a path the server
// serves; yields 0 when the catalog is not an array or is empty.
std::int64_t firstServerClassId(const contentserver::ContentServer& server)
{
    const auto* classes = server.catalogJson().array();
    return classes && !classes->empty() ? classes->front().find("id")->intValue() : 0;
}

} // namespace

// Each case sets the class's downloaded flag and the shared syncing list, opens a fresh screen,
// and checks which button, title, glyph and spinner it shows.
TEST_F(ClassScreenTest, TheActionAreaFollowsTheStateOfTheClass)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls);
    ASSERT_TRUE(ZVClassViewController::shouldShowVideoButtonForClass(cls));
    // The shared syncing list holds class ids as strings, so the id is converted once for the
    // syncing case.
    const std::string id = std::to_string(*cls->classId());
    struct Case {
        const char* name;
        bool downloaded;
        bool syncing;
        const char* title;   // of the action button
        const char* glyph;   // beside it, when shown
        bool spinning;
    } cases[] = {
        {"downloaded", true, false, "Start Class", "f", false},
        {"syncing", false, true, "Syncing...", nullptr, true},
        {"idle", false, false, "Sync Class", "A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cls->setDownloaded(c.downloaded);
        // The shared list of syncing ids is cleared on every pass so an id pushed by the syncing
        // case cannot leak into later cases.
        auto& syncing = ZVAppDelegate::getAppData()->downloadingClasses();
        syncing.clear();
        if (c.syncing)
            syncing.push_back(id);
        auto screen = open(cls);
        // A downloaded class gets the start button; any other state gets the sync button, whose
        // title then tells syncing from idle.
        auto button = c.downloaded ? screen->btnStartClass() : screen->btnSyncClass();
        ASSERT_TRUE(button);
        EXPECT_EQ(button->titleForState(ui::ControlState::Normal).value_or(""), c.title);
        // x 165 with width 145 puts the button in the right half, which leaves room for Watch
        // Video on the left while the class has a video.
        EXPECT_EQ(button->frame(), (ui::Rect{165, 170, 145, 35})) << "beside Watch Video";
        // Only the start button carries kStartClassTag; the sync button keeps the default tag 0.
        EXPECT_EQ(button->tag(), c.downloaded ? ZVClassViewController::kStartClassTag : 0);
        EXPECT_FALSE(screen->btnWatchVideo()->isHidden());
        auto glyph = c.downloaded ? screen->lblMusicImage() : screen->lblSyncImage();
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->frame().x, 180);
        if (c.glyph) {
            EXPECT_EQ(glyph->text(), c.glyph);
            EXPECT_FALSE(glyph->isHidden());
        } else {
            EXPECT_TRUE(glyph->isHidden());
        }
        // A downloaded class has no sync button at all, so there is no spinner to check.
        if (c.downloaded) {
            EXPECT_FALSE(screen->btnSyncClass());
        } else {
            // The spinner image shows and carries the "360" rotation animation only while the
            // class id is in the syncing list.
            EXPECT_EQ(screen->syncImage()->isHidden(), !c.spinning);
            EXPECT_EQ(screen->syncImage()->layer().animation("360") != nullptr, c.spinning);
        }
        // Popping and settling before the next case means each case's open() pushes onto the plain
        // root again.
        navigation->popViewControllerAnimated(false);
        settle();
    }
    // The shared syncing list outlives the test, so it is emptied at the end.
    ZVAppDelegate::getAppData()->downloadingClasses().clear();
}

// Clearing the first sequence's video URL removes the only video, so the action button spans x 10
// to 310 and its glyph sits at x 105 instead of 180.
TEST_F(ClassScreenTest, WithoutAVideoTheActionButtonTakesTheWholeWidth)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls);
    cls->sequences().front()->video()->setAssetUrl(std::nullopt);
    auto screen = open(cls);
    EXPECT_EQ(screen->btnSyncClass()->frame(), (ui::Rect{10, 170, 300, 35}));
    EXPECT_EQ(screen->lblSyncImage()->frame().x, 105);
    EXPECT_TRUE(screen->btnWatchVideo()->isHidden());
    EXPECT_TRUE(screen->lblVideoImage()->isHidden());
}

// Minutes keep counting past an hour: 3725 s is 62 min 5 s, giving "62:05", and 3600 s gives
// "60:00".
TEST_F(ClassScreenTest, TimesAreMinutesAndSecondsWithoutHours)
{
    for (auto [seconds, text] : std::vector<std::pair<int, const char*>>{
             {0, "00:00"}, {59, "00:59"}, {2700, "45:00"}, {3600, "60:00"}, {3725, "62:05"}, {4530, "75:30"}})
        EXPECT_EQ(ZVClassViewController::minutesAndSeconds(seconds), text) << seconds;
    // A new class has no sequences or tracks, so only its 2700 s total shows as 45:00 in the
    // summary.
    auto cls = ZVClass::create();
    cls->setTotalTime(2700);
    EXPECT_EQ(ZVClassViewController::summaryText(*cls), "0 Sequences | 0 Tracks 45:00");
}

TEST_F(ClassScreenTest, AClassWithoutDetailsFetchesThemUnderTheOverlayAndShowsTheCoachMarksOnce)
{
    // The class as the list knows it before any details: no sequences.
    auto cls = ZVClass::create();
    // The class has a real id but no sequences, the state that makes the screen fetch details.
    cls->setClassId(firstServerClassId(server()));
    cls->setName(std::string("Bare"));
    cls->save();

    // Holding one request on the class's release path keeps the fetch open so the loading overlay
    // can be seen.
    server().hookHold("/m/zv/releases/" + std::to_string(*cls->classId()), 1);
    auto screen = open(cls);
    EXPECT_TRUE(screen->loadingView() && screen->loadingView()->superview());
    ui::UIDriver driver(window);
    EXPECT_TRUE(driver.expectText("Loading"));
    // Both action buttons stay hidden and no table exists while the fetch is held.
    EXPECT_TRUE(screen->btnSyncClass()->isHidden()) << "no action until the details arrive";
    EXPECT_TRUE(screen->btnWatchVideo()->isHidden());
    EXPECT_FALSE(screen->sequenceTableView());

    // Once the held response goes out, the test polls until the sequence table is built.
    server().releaseHeld();
    const bool arrived = runUntil([&] { return screen->sequenceTableView() != nullptr; });
    ASSERT_TRUE(arrived);
    runUntilIdle();
    EXPECT_FALSE(screen->loadingView()->superview());
    // Exactly one request was made, so the screen did not fetch twice.
    EXPECT_EQ(server().requestsTo("/m/zv/releases/" + std::to_string(*cls->classId())).size(), 1u);
    EXPECT_FALSE(cls->sequences().empty());
    EXPECT_EQ(screen->lblClassSequences()->text(), ZVClassViewController::summaryText(*cls));
    EXPECT_FALSE(screen->btnSyncClass()->isHidden());
    EXPECT_EQ(screen->sequenceTableView()->numberOfRowsInSection(0), static_cast<int>(cls->sequences().size()));
    // The fixture's tutorial presenter counts coach marks; they appear once, after the details
    // arrive.
    EXPECT_EQ(classTutorials, 1);

    // A second class with stored details: no request, no overlay, no coach marks.
    navigation->popViewControllerAnimated(false);
    settle();
    // A fresh catalog fetch stores a second class with its details, so storedClass(1) needs no
    // request.
    fetchCatalog();
    auto other = storedClass(1);
    // The request count is read first so only requests caused by this open are compared.
    const auto before = server().requestsTo("/m/zv/releases/" + std::to_string(*other->classId())).size();
    auto second = open(other);
    EXPECT_FALSE(second->loadingView());
    EXPECT_TRUE(second->sequenceTableView());
    EXPECT_EQ(server().requestsTo("/m/zv/releases/" + std::to_string(*other->classId())).size(), before);
    EXPECT_EQ(classTutorials, 1);
}

// Each failure kind is hooked for a single request; after every case the same stored class is
// opened again and must fetch again.
TEST_F(ClassScreenTest, FailedDetailsAreReportedAndFetchedAgainOnTheNextOpen)
{
    auto cls = ZVClass::create();
    cls->setClassId(firstServerClassId(server()));
    cls->save();
    const std::string path = "/m/zv/releases/" + std::to_string(*cls->classId());
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"404", [&] { server().hookStatus(path, 404, "{}", 1); }},
        {"500", [&] { server().hookStatus(path, 500, "{}", 1); }},
        {"cut short", [&] { server().hookCutShort(path, 1); }},
        {"dropped", [&] { server().hookDrop(path, 1); }},
        {"malformed", [&] { server().hookStatus(path, 200, "{\"class\": [", 1); }},
    };
    // For each case the test waits for the overlay to leave, then checks that no table, buttons or
    // coach marks appeared and that exactly one alert says so.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto screen = open(cls);
        ASSERT_TRUE(runUntil([&] { return !screen->loadingView()->superview(); }));
        runUntilIdle();
        EXPECT_FALSE(screen->sequenceTableView());
        EXPECT_TRUE(screen->btnSyncClass()->isHidden());
        EXPECT_TRUE(screen->btnWatchVideo()->isHidden());
        EXPECT_EQ(classTutorials, 0);
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u) << "the user is told";
        EXPECT_EQ(alerts[0]->title().value_or(""), ZVClassViewController::kDetailsFailedTitle);
        // The alert is dismissed so the next case counts its own alert from zero.
        alerts[0]->dismiss(false);
        navigation->popViewControllerAnimated(false);
        settle();
    }
    // The next open asks again, and this time the class comes.
    server().clearRequests();
    // The one-shot hooks are used up, so this fetch gets the real details.
    auto screen = open(cls);
    ASSERT_TRUE(runUntil([&] { return screen->sequenceTableView() != nullptr; }));
    EXPECT_EQ(server().requestsTo(path).size(), 1u);
    EXPECT_FALSE(cls->sequences().empty());
    EXPECT_FALSE(screen->btnSyncClass()->isHidden());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}


// Details that arrived but found the disk full: "Out of space", not a
// connection to check.
TEST_F(ClassScreenTest, AFullDiskWhileTheDetailsAreSavedSaysOutOfSpace)
{
    // The full-disk path is reached by serving large details while the store and the free-space
    // count both report no room.
    auto cls = ZVClass::create();
    cls->setClassId(firstServerClassId(server()));
    cls->save();
    // Details that need room (a long text), so the store must grow.
    const auto* served = server().catalog().classById(*cls->classId());
    ASSERT_TRUE(served);
    // A copy of the served class gets 256 KiB of text in "information", enough that saving must
    // grow the store.
    foundation::Value details = *served;
    details.dictionary()->insert_or_assign("information", foundation::Value(std::string(256 * 1024, 'x')));
    server().hookStatus("/m/zv/releases/" + std::to_string(*cls->classId()), 200,
                        foundation::toJson(foundation::Dictionary{{"class", details}}));
    auto context = CoreDataManager::instance().managedObjectContext();
    // Both overrides are set before open() so the save triggered by the fetch sees them.
    context->setFullForTesting(true);
    foundation::Files::setFreeBytesOverride(0);
    auto screen = open(cls);
    ASSERT_TRUE(runUntil([&] { return !screen->loadingView()->superview(); }));
    runUntilIdle();
    // The overrides are undone before the alert checks, so a failing check below cannot leave the
    // store full for later tests.
    context->setFullForTesting(false);
    foundation::Files::setFreeBytesOverride(std::nullopt);
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title().value_or(""), "Out of space");
    // With free bytes forced to 0 the message reports 0 MB and asks for at least 1 MB.
    EXPECT_EQ(alerts[0]->message().value_or(""),
              "There is only 0 MB space left on your storage. Please free up at least 1 MB and try again");
    alerts[0]->dismiss(false);
}

// The screen is popped while its fetch is held; when the details arrive the table is still built
// on the popped screen.
TEST_F(ClassScreenTest, CoachMarksAreSkippedWhenTheUserLeftBeforeTheDetailsArrived)
{
    auto cls = ZVClass::create();
    cls->setClassId(firstServerClassId(server()));
    cls->save();
    server().hookHold("/m/zv/releases/" + std::to_string(*cls->classId()), 1);
    auto screen = open(cls);
    navigation->popViewControllerAnimated(false);
    settle();
    server().releaseHeld();
    ASSERT_TRUE(runUntil([&] { return screen->sequenceTableView() != nullptr; }));
    EXPECT_EQ(classTutorials, 0);
    // The coach marks are neither counted nor marked as shown, so a later visit can still present
    // them.
    EXPECT_FALSE(foundation::UserDefaults::standard().boolForKey(ZVClassViewController::kTutorialShownKey));
}

TEST_F(ClassScreenTest, TabsSwitchTablesAndTheMenuSlidesUpAndAway)
{
    fetchCatalog();
    auto screen = open(storedClass());
    ui::UIDriver driver(window);
    // 0.3 s lets the tab and menu animations run to their end before frames are read.
    advance(0.3);
    EXPECT_FALSE(screen->sequenceTableView()->isHidden());
    EXPECT_TRUE(screen->playListTableView()->isHidden());

    ASSERT_TRUE(driver.tapText("Playlist"));
    EXPECT_EQ(screen->selectedTabIndex(), 1);
    advance(0.3);
    EXPECT_TRUE(screen->sequenceTableView()->isHidden());
    EXPECT_FALSE(screen->playListTableView()->isHidden());
    // The indicator rests under the second tab at x 202, 90 points wide and 2 high.
    EXPECT_EQ(screen->tabSelectionIndicatorView()->frame(), (ui::Rect{202, 30, 90, 2}));
    // Tapping the already selected tab keeps index 1.
    ASSERT_TRUE(driver.tapText("Playlist"));
    EXPECT_EQ(screen->selectedTabIndex(), 1);

    // The menu: up from the bottom edge, once; "Cancel" takes it away.
    ASSERT_TRUE(driver.tapLabel("Options"));
    EXPECT_TRUE(screen->menuShowing());
    advance(0.3);
    // The window is 568 high and the menu 285, so fully shown it sits at y 283 flush with the
    // bottom.
    EXPECT_EQ(screen->menuView()->frame(), (ui::Rect{0, 568 - 285, 320, 285}));
    // A second tap on Options while the menu is up leaves it in place at y 283.
    ASSERT_TRUE(driver.tapLabel("Options"));
    EXPECT_EQ(screen->menuView()->frame().y, 568 - 285);
    ASSERT_TRUE(driver.tapText("Cancel"));
    // Cancel clears menuShowing at once; the view leaves its superview only after the slide-out
    // animation.
    EXPECT_FALSE(screen->menuShowing());
    advance(0.3);
    EXPECT_FALSE(screen->menuView()->superview());
}

TEST_F(ClassScreenTest, EveryAppearanceSendsTheViewedEvent)
{
    fetchCatalog();
    auto cls = storedClass();
    auto screen = open(cls);
    // Covering the screen with another controller and popping it makes the screen appear a second
    // time.
    navigation->pushViewController(ui::makeController<ui::ViewController>(), false);
    settle();
    navigation->popViewControllerAnimated(false);
    settle();
    // Two appearances give two viewed events, each with the class id as a string property.
    EXPECT_EQ(eventsNamed(kOXEventClassViewed), 2u);
    for (const auto& event : events) {
        if (event.name == kOXEventClassViewed) {
            EXPECT_EQ(event.properties.at("id").string(), std::to_string(*cls->classId()));
        }
    }
}

TEST_F(ClassScreenTest, RowsShowWhatTheSyncHasBroughtSoFar)
{
    fetchCatalog();
    auto cls = storedClass();
    // At least two sequences and two tracks are needed because every case checks rows 0 and 1 of
    // both tables.
    ASSERT_GE(cls->sequences().size(), 2u);
    ASSERT_GE(cls->tracks().size(), 2u);
    auto appData = ZVAppDelegate::getAppData();
    const int id = static_cast<int>(*cls->classId());
    // Each case sets which class is syncing, which table holds the progress bar and the marker
    // row; the vectors give the expected dimming and tap result for rows 0 and 1.
    struct Case {
        const char* name;
        int downloadingClass;
        bool inSequences, inPlaylist;
        int marker;
        std::vector<bool> sequenceDim, playlistDim;
        int sequenceBar, playlistBar;   // -1: none
        std::vector<bool> sequenceOpens;
    } cases[] = {
        {"idle", -1, false, false, -1, {true, true}, {true, true}, -1, -1, {false, false}},
        {"another class syncing", id + 1000, true, false, 0, {true, true}, {true, true}, -1, -1, {false, false}},
        {"photos of the second sequence", id, true, false, 1, {false, true}, {false, false}, 1, -1, {true, false}},
        {"first track", id, false, true, 0, {false, false}, {true, true}, -1, 0, {true, true}},
        {"second track", id, false, true, 1, {false, false}, {false, true}, -1, 1, {true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the "another class syncing" case the id is id + 1000, another class, so this screen
        // stays fully dimmed and shows no bar.
        appData->setPresentlyDownloadingClassId(c.downloadingClass);
        appData->setProgressbarInSequence(c.inSequences);
        appData->setProgressbarInPlaylist(c.inPlaylist);
        // Example: syncing this class in sequences with marker 1 leaves sequence row 0 clear and
        // openable, while row 1 stays dimmed, carries the bar and does not open.
        appData->setProgressbarInRow(c.marker);
        auto screen = open(cls);
        for (std::size_t row = 0; row < 2; ++row) {
            const ui::IndexPath path{0, static_cast<int>(row)};
            auto sequenceCell = screen->cellForRowAtIndexPath(*screen->sequenceTableView(), path);
            auto playlistCell = screen->cellForRowAtIndexPath(*screen->playListTableView(), path);
            EXPECT_EQ(dimmed(sequenceCell), c.sequenceDim[row]) << "sequence row " << row;
            EXPECT_EQ(dimmed(playlistCell), c.playlistDim[row]) << "playlist row " << row;
            EXPECT_EQ(carriesBar(sequenceCell), c.sequenceBar == int(row)) << "sequence row " << row;
            EXPECT_EQ(carriesBar(playlistCell), c.playlistBar == int(row)) << "playlist row " << row;

            // The log is cleared before each tap so the tap's output stands alone.
            logLines.clear();
            EXPECT_EQ(opensExercises(screen, static_cast<int>(row)), c.sequenceOpens[row]) << "sequence row " << row;
            screen->didSelectRow(*screen->playListTableView(), path);
            // Tapping a track of a class that is not downloaded must not load it into the shared
            // player.
            EXPECT_FALSE(ZVAudioPlayerViewController::shared()->loadedClassId()) << "the class is not downloaded";
        }
        navigation->popViewControllerAnimated(false);
        settle();
    }

    // A downloaded class: nothing dimmed, every row opens.
    appData->setPresentlyDownloadingClassId(-1);
    appData->setProgressbarInRow(-1);
    cls->setDownloaded(true);
    auto screen = open(cls);
    // Index path {0, 1} is the second track, which the player should start from.
    auto cell = screen->cellForRowAtIndexPath(*screen->playListTableView(), {0, 1});
    EXPECT_FALSE(dimmed(cell));
    logLines.clear();
    screen->didSelectRow(*screen->playListTableView(), {0, 1});
    // The player loads the class from the tapped track; its files were never
    // fetched here, so nothing can play and the player says so.
    auto player = ZVAudioPlayerViewController::shared();
    EXPECT_EQ(player->loadedClassId(), cls->classId());
    EXPECT_EQ(player->currentTrackIndex(), 1);
    // The class's files were never fetched, so every track fails to load.
    EXPECT_TRUE(player->allTracksFailed());
    // The shared app data records this class as the one playing.
    EXPECT_EQ(ZVAppDelegate::getAppData()->presentlyPlayingClassId(), int(*cls->classId()));
    EXPECT_TRUE(opensExercises(screen, 1));
}

TEST_F(ClassScreenTest, ClassDescriptionOpensTheDescriptionPageFromTheMenu)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls);
    cls->setInformation(std::string("#### Warm up\n\nEasy <b>pace</b> & long breaths."));
    auto screen = open(cls);
    // The menu is built and shown directly, then 0.31 s lets its 0.3 s slide finish before the
    // tap.
    screen->createMenuView();
    screen->showClassOptions();
    advance(0.31);
    ui::UIDriver driver(window);
    ASSERT_TRUE(driver.tapText("Class Description"));
    advance(0.31);
    runUntilIdle();
    auto page = std::dynamic_pointer_cast<ZVClassDescriptionViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->titleLabel()->text(), cls->name().value_or(""));
    EXPECT_EQ(page->header()->frame(), (ui::Rect{0, 0, 320, 65}));
    EXPECT_EQ(page->textArea()->frame().y, 85);
    const auto text = page->textLabel()->attributedText();
    // The "####" heading marker is stripped, while the HTML tags and the ampersand stay as literal
    // text.
    EXPECT_EQ(text.text, "Warm up\n\nEasy <b>pace</b> & long breaths.");
    // One face throughout; the heading keeps its blue, the paragraph its dark red.
    EXPECT_EQ(text.attributesAt(0).font, ui::Font::named("HelveticaNeue-Light", 14));
    EXPECT_EQ(text.attributesAt(0).color, ui::Color::rgb255(86, 134, 181));
    EXPECT_EQ(text.attributesAt(text.length() - 1).font, ui::Font::named("HelveticaNeue-Light", 14));
    EXPECT_EQ(text.attributesAt(text.length() - 1).color, ui::Color::rgb255(58, 51, 51));
    // A short text does not scroll; the page's back button pops it.
    EXPECT_LE(page->textArea()->contentSize().height, page->textArea()->bounds().height);
    ASSERT_TRUE(driver.tapLabel("Back"));
    advance(0.31);
    runUntilIdle();
    // After Back, the class screen is on top again.
    EXPECT_EQ(navigation->viewControllers().back(), screen);
}

// Forty repeated paragraphs overflow the text area, while an empty text leaves the label empty and
// nothing to scroll.
TEST_F(ClassScreenTest, ALongOrEmptyDescriptionScrollsOrShowsNothing)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls);
    std::string longText;
    for (int i = 0; i < 40; ++i)
        longText += "A paragraph of instructions that goes on for a while.\n\n";
    for (const auto& [information, scrolls] : {std::pair<std::string, bool>{longText, true}, {"", false}}) {
        cls->setInformation(information);
        // The description page is built and set up without a navigation container, which is enough
        // to lay out its text area.
        auto page = ui::makeController<ZVClassDescriptionViewController>();
        page->setSelectedClass(cls);
        page->setup();
        EXPECT_EQ(page->textArea()->contentSize().height > page->textArea()->bounds().height, scrolls);
        if (information.empty()) {
            EXPECT_TRUE(page->textLabel()->text().empty());
        }
    }
}

TEST_F(ClassScreenTest, AClassWhoseDetailsCameWithTheListShowsTheCoachMarksWhenItFirstAppears)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls && !cls->sequences().empty());
    auto screen = open(cls);
    // A class that came with its sequences has nothing to fetch, so no loading view is created.
    EXPECT_FALSE(screen->loadingView()) << "nothing to fetch";
    EXPECT_EQ(classTutorials, 1);
    navigation->popViewControllerAnimated(false);
    settle();
    open(cls);
    // The second open shows no coach marks because the shown flag is cleared only in the fixture's
    // SetUp.
    EXPECT_EQ(classTutorials, 1) << "once per installation";
}

TEST_F(ClassScreenTest, StoredSequencesShowAtOnceWhileTheirDetailsAreFetchedAgain)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls && !cls->sequences().empty());
    const std::string path = "/m/zv/releases/" + std::to_string(*cls->classId());
    const auto rows = static_cast<int>(cls->sequences().size());
    const std::string firstName = cls->sequences().front()->name().value_or("");
    ASSERT_FALSE(firstName.empty());
    // A fetch that fails, however it fails, leaves the stored tables and
    // says they are what the device holds.
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"500", [&] { server().hookStatus(path, 500, "{}", 1); }},
        {"dropped (offline)", [&] { server().hookDrop(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // needsDetails forces a refetch even though the class's sequences are already stored.
        cls->setNeedsDetails(true);
        cls->save();
        c.arrange();
        // The failure hook is set first, then one request is held, so the checks below run while
        // the stored tables are already visible.
        server().hookHold(path, 1);
        auto screen = open(cls);
        ASSERT_TRUE(screen->sequenceTableView()) << "the tables show at once";
        EXPECT_EQ(screen->sequenceTableView()->numberOfRowsInSection(0), rows);
        EXPECT_EQ(screen->playListTableView()->numberOfRowsInSection(0), static_cast<int>(cls->tracks().size()));
        EXPECT_FALSE(screen->loadingView() && screen->loadingView()->superview()) << "nothing hides them";
        EXPECT_FALSE(screen->btnSyncClass()->isHidden());
        server().releaseHeld();
        // Once released, the failing response ends in an alert, which the test waits for.
        ASSERT_TRUE(runUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }));
        runUntilIdle();
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title().value_or(""), ZVClassViewController::kDetailsNotRefreshedTitle);
        EXPECT_EQ(screen->sequenceTableView()->numberOfRowsInSection(0), rows);
        EXPECT_FALSE(screen->sequenceTableView()->isHidden());
        // A failed refresh leaves needsDetails set, so the next open fetches again.
        EXPECT_TRUE(cls->needsDetails().value_or(false)) << "asked for again next time";
        alerts[0]->dismiss(false);
        EXPECT_TRUE(ui::UIDriver(window).expectText(firstName)) << "the stored plan shows";
        // The drop case is hooked with no count argument, so resetHooks removes what is left
        // before the next case.
        server().resetHooks();
        navigation->popViewControllerAnimated(false);
        settle();
    }

    // A fetch that succeeds refreshes the tables in place.
    foundation::Dictionary fresh = *server().catalogJson().array()->front().dictionary();
    for (const auto& value : *server().catalogJson().array())
        if (value.find("id")->intValue() == *cls->classId())
            fresh = *value.dictionary();
    foundation::Array sequences = *fresh["sequences"].array();
    foundation::Dictionary first = *sequences.front().dictionary();
    // Only the first sequence's name changes, so "Renamed Sequence" showing proves the table was
    // refreshed.
    first["name"] = foundation::Value(std::string("Renamed Sequence"));
    sequences.front() = foundation::Value(first);
    fresh["sequences"] = foundation::Value(sequences);
    foundation::Dictionary wrapped;
    // The class dictionary is wrapped under "class", the shape the release path returns.
    wrapped["class"] = foundation::Value(fresh);
    server().hookStatus(path, 200, foundation::toJson(foundation::Value(wrapped)), 1);
    auto screen = open(cls);
    ASSERT_TRUE(screen->sequenceTableView());
    // needsDetails going false marks the refreshed details as saved.
    ASSERT_TRUE(runUntil([&] { return !cls->needsDetails().value_or(true); }));
    runUntilIdle();
    EXPECT_TRUE(ui::UIDriver(window).expectText("Renamed Sequence")) << "the table shows the fresh details";
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(ClassScreenTest, TheArtworkIsDecodedNoLargerThanTheWindow)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls && cls->artwork());
    const std::string url = cls->artwork()->assetUrl().value_or("");
    // A picture far larger than anything the screen draws, waiting in the disk cache.
    foundation::Files::createDirectory(foundation::Sandbox::caches() + "/images");
    ASSERT_TRUE(foundation::Files::writeFileAtomically(ZVImageDownloader::diskCachePath(url),
                                                       ui::Image::withColor(ui::Color::white(), {1500, 3000})->pngData()));
    // Clearing the memory cache and the cover image forces the screen to decode the artwork from
    // disk.
    ZVImageDownloader::shared().clearMemoryCache();
    ZVAppDelegate::getAppData()->setCoverPageImage(nullptr);

    open(cls);
    // The artwork, not a picture of the bundle (they come from files).
    ASSERT_TRUE(runUntil([&] {
        auto cover = ZVAppDelegate::getAppData()->coverPageImage();
        // An empty path tells the decoded artwork apart from bundle images, which come from files.
        return cover && cover->path().empty();
    }, 60));   // slow under sanitizers
    // It covers the window (the header, and the music player's background
    // it becomes), and no more.
    auto cover = ZVAppDelegate::getAppData()->coverPageImage();
    // The pixel width stays under 750 while the logical width stays 1500 within one point, so the
    // image is decoded smaller than the source.
    EXPECT_LT(cover->pixelWidth(), 1500 / 2);
    EXPECT_NEAR(cover->size().width, 1500, 1);
}
