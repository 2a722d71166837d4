#include "tests/content/ReleasesTestSupport.h"

#include "app/api/Asset.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Md5.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RoundProgressView.h"
#include "platform/ui/TableViewCell.h"

#include <gtest/gtest.h>

namespace {

class ClassListsTest : public ReleasesTest {
protected:
    std::vector<std::int64_t> ids(const std::vector<std::shared_ptr<ZVClass>>& classes)
    {
        std::vector<std::int64_t> out;
        for (const auto& cls : classes)
            out.push_back(cls->classId().value_or(-1));
        return out;
    }

    std::string artworkURL(const std::shared_ptr<ZVClass>& cls)
    {
        return cls->artwork() ? cls->artwork()->assetUrl().value_or("") : "";
    }
};

// The image view of a row built by the list (the artwork sits at (0, 0, 55, 75)).
std::shared_ptr<ui::ImageView> artworkView(ui::TableViewCell& cell)
{
    for (const auto& view : cell.contentView()->subviews())
        if (auto image = std::dynamic_pointer_cast<ui::ImageView>(view))
            return image;
    return nullptr;
}

} // namespace

TEST_F(ClassListsTest, GroupFitnessRowsRunOldestFirst)
{
    auto screen = setUpScreen();
    auto list = screen->releasesGFViewController()->gfReleases();
    ASSERT_EQ(list.size(), 4u);

    // Give the classes dates against the store's order, then read again.
    const std::int64_t base = 1'500'000'000;
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i]->setCreatedAt(foundation::Date{static_cast<double>(base - static_cast<std::int64_t>(i) * 86400)});
    screen->refreshTables();

    auto sorted = screen->releasesGFViewController()->gfReleases();
    for (std::size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LT(*sorted[i - 1]->createdAt(), *sorted[i]->createdAt());
    EXPECT_EQ(ids(sorted), (std::vector<std::int64_t>{*list[3]->classId(), *list[2]->classId(),
                                                      *list[1]->classId(), *list[0]->classId()}));
}

TEST_F(ClassListsTest, DurationFiltersSplitAtTheirBoundaries)
{
    auto screen = setUpScreen();
    auto pt = screen->releasesPTViewController();
    auto all = pt->ptReleases();
    ASSERT_EQ(all.size(), 4u);

    // Six personal-training classes on the edges of the filters: the four
    // loaded ones and two more made from them.
    struct Case {
        int seconds;
        int filter;
    } cases[] = {{900, 1}, {901, 2}, {1800, 2}, {1801, 3}, {2700, 3}, {2701, 4}};
    auto gfClasses = screen->releasesGFViewController()->gfReleases();
    std::vector<std::shared_ptr<ZVClass>> classes = all;
    classes.push_back(gfClasses[0]);
    classes.push_back(gfClasses[1]);
    for (std::size_t i = 0; i < 6; ++i) {
        classes[i]->setPtClass(1);
        classes[i]->setGfClass(0);
        classes[i]->setTotalTime(cases[i].seconds);
    }

    for (int filter = 0; filter < 5; ++filter) {
        SCOPED_TRACE(filter);
        pt->tappedTab(filter);
        std::vector<std::int64_t> expected;
        for (std::size_t i = 0; i < 6; ++i)
            if (filter == 0 || cases[i].filter == filter)
                expected.push_back(*classes[i]->classId());
        auto got = ids(pt->ptReleases());
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(pt->selectedTabIndex(), filter);
    }
}

TEST_F(ClassListsTest, AFilterWithNoClassShowsTheEmptyOverlayUntilOneWithClasses)
{
    auto screen = setUpScreen();
    auto pt = screen->releasesPTViewController();
    for (const auto& cls : pt->ptReleases())
        cls->setTotalTime(600);

    pt->tappedTab(4);
    EXPECT_TRUE(pt->ptReleases().empty());
    EXPECT_TRUE(pt->showsNoReleasesFound());
    advance(0.25);
    runUntilIdle();
    EXPECT_EQ(pt->tabSelectionIndicatorView()->frame(), (ui::Rect{265, 25, 50, 2}));
    EXPECT_EQ(pt->filterLabels()[4]->textColor(), ui::Color::black());
    EXPECT_EQ(pt->filterLabels()[0]->textColor(), ui::Color::rgb255(217, 217, 217));

    pt->tappedTab(1);
    EXPECT_EQ(pt->ptReleases().size(), 4u);
    EXPECT_FALSE(pt->showsNoReleasesFound());
}

TEST_F(ClassListsTest, RowTapSendsOneClickEventWithTheClassIdAndOpensTheClass)
{
    auto screen = setUpScreen();
    auto gf = screen->releasesGFViewController();
    auto table = gf->tableView();
    ASSERT_GE(gf->gfReleases().size(), 2u);
    const auto tapped = gf->gfReleases()[1];
    events.clear();

    gf->didSelectRow(*table, {0, 1});

    ASSERT_EQ(eventsNamed("CLASS_CLICKED_IN_LIST"), 1u);
    const auto& event = events.back();
    EXPECT_EQ(event.type, "track");
    ASSERT_TRUE(event.properties.count("id"));
    EXPECT_EQ(event.properties.at("id"), foundation::Value(std::to_string(*tapped->classId())));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], tapped);
}

TEST_F(ClassListsTest, RowsShowTheArtworkAndVeilClassesNotOnThePhone)
{
    auto screen = setUpScreen();
    auto gf = screen->releasesGFViewController();
    auto cls = gf->gfReleases()[0];
    ASSERT_FALSE(artworkURL(cls).empty());

    auto cell = gf->cellForRowAtIndexPath(*gf->tableView(), {0, 0});
    auto image = artworkView(*cell);
    ASSERT_TRUE(image);
    // Under the picture, an outlined grey bar for the download's progress.
    std::shared_ptr<ui::RoundProgressView> bar;
    for (const auto& view : cell->contentView()->subviews())
        if (auto found = std::dynamic_pointer_cast<ui::RoundProgressView>(view))
            bar = found;
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame(), (ui::Rect{0, 26, 55, 22}));
    EXPECT_EQ(bar->shape(), ui::RoundProgressView::Shape::Bar);
    EXPECT_EQ(bar->innerSpacing(), 1.5);
    EXPECT_EQ(bar->trackTintColor(), ui::Color::rgb255(128, 128, 128));
    EXPECT_EQ(bar->progressTintColor(), ui::Color::rgb255(170, 170, 170));
    ASSERT_TRUE(runUntil([&] { return ZVImageDownloader::shared().cachedImage(artworkURL(cls)) != nullptr; }));
    EXPECT_EQ(image->image(), ZVImageDownloader::shared().cachedImage(artworkURL(cls)));
    // Not downloaded: the last subview is the white veil.
    auto veil = cell->contentView()->subviews().back();
    EXPECT_DOUBLE_EQ(veil->alpha(), 0.3);

    cls->setDownloaded(true);
    auto synced = gf->cellForRowAtIndexPath(*gf->tableView(), {0, 0});
    EXPECT_NE(synced->contentView()->subviews().back()->alpha(), 0.3);
    // The second row is built from the memory cache at once.
    EXPECT_EQ(artworkView(*synced)->image(), ZVImageDownloader::shared().cachedImage(artworkURL(cls)));
}

TEST_F(ClassListsTest, ARowWhosePictureFailsLosesItsProgressBar)
{
    auto screen = setUpScreen();
    auto gf = screen->releasesGFViewController();
    const std::string url = artworkURL(gf->gfReleases()[0]);
    ZVImageDownloader::shared().clearMemoryCache();
    foundation::Files::removeRecursively(foundation::Sandbox::caches() + "/images");
    const std::string path = url.substr(url.find('/', std::string("http://").size()));
    server().hookStatus(path, 404, "gone");
    server().clearRequests();

    auto cell = gf->cellForRowAtIndexPath(*gf->tableView(), {0, 0});
    auto bars = [&] {
        std::size_t count = 0;
        for (const auto& view : cell->contentView()->subviews())
            count += std::dynamic_pointer_cast<ui::RoundProgressView>(view) != nullptr;
        return count;
    };
    EXPECT_EQ(bars(), 1u);
    ASSERT_TRUE(runUntil([] { return net::transfersInFlight() == 0; }));
    runUntilIdle();
    EXPECT_EQ(bars(), 0u);
    EXPECT_EQ(artworkView(*cell)->image(), ui::Image::imageNamed("transparent.png"));
    EXPECT_EQ(server().requestsTo(path).size(), 1u);
}

TEST_F(ClassListsTest, ImageDownloaderCachesInMemoryAndOnDiskByTheURLsDigest)
{
    auto screen = setUpScreen();
    const auto& classes = screen->releasesGFViewController()->gfReleases();
    const std::string urlA = artworkURL(classes[0]);
    const std::string urlB = artworkURL(classes[1]);
    ASSERT_NE(urlA, urlB);
    auto& downloader = ZVImageDownloader::shared();
    auto placeholder = ui::Image::withColor(ui::Color::clear());
    // The waits below are for answers of the server (the rows on show load
    // their pictures meanwhile): each ends once its answer is in, however
    // long a busy machine takes to draw and decode the pictures.
    const double kAnswer = 60;
    // The rows on show may have loaded the artwork already.
    downloader.clearMemoryCache();
    foundation::Files::removeRecursively(foundation::Sandbox::caches() + "/images");

    // First load: placeholder at once, the image later, a file named by the MD5.
    auto view = ui::create<ui::ImageView>({0, 0, 55, 75});
    std::shared_ptr<ui::Image> delivered;
    bool done = false;
    downloader.setImage(view, urlA, placeholder, {}, [&](std::shared_ptr<ui::Image> image) {
        delivered = image;
        done = true;
    });
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(runUntil([&] { return done; }, kAnswer));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(view->image(), delivered);
    const std::string path = foundation::Sandbox::caches() + "/images/" + foundation::Md5::hex(urlA);
    EXPECT_EQ(ZVImageDownloader::diskCachePath(urlA), path);
    EXPECT_TRUE(foundation::Files::exists(path));

    // A memory hit is set before setImage returns.
    auto other = ui::create<ui::ImageView>();
    downloader.setImage(other, urlA, placeholder);
    EXPECT_EQ(other->image(), delivered);

    // After the memory cache is gone, the disk copy answers without a request.
    downloader.clearMemoryCache();
    server().clearRequests();
    done = false;
    auto fromDisk = ui::create<ui::ImageView>();
    downloader.setImage(fromDisk, urlA, placeholder, {}, [&](std::shared_ptr<ui::Image>) { done = true; });
    ASSERT_TRUE(runUntil([&] { return done; }, kAnswer));
    EXPECT_NE(fromDisk->image(), placeholder);
    EXPECT_TRUE(server().requests().empty());

    // A view given another image meanwhile keeps it when the first arrives.
    downloader.clearMemoryCache();
    foundation::Files::removeRecursively(foundation::Sandbox::caches() + "/images");
    bool bDone = false;
    downloader.setImage(view, urlB, placeholder, {}, [&](std::shared_ptr<ui::Image>) { bDone = true; });
    ASSERT_TRUE(runUntil([&] { return bDone; }, kAnswer));
    auto imageB = view->image();
    done = false;
    downloader.setImage(view, urlA, placeholder, {}, [&](std::shared_ptr<ui::Image>) { done = true; });
    downloader.setImage(view, urlB, placeholder);   // the row is rebuilt for B
    EXPECT_EQ(view->image(), imageB);
    ASSERT_TRUE(runUntil([&] { return done; }, kAnswer));
    EXPECT_EQ(view->image(), imageB);

    // Only http and https are fetched.
    done = false;
    std::shared_ptr<ui::Image> refused = placeholder;
    auto local = ui::create<ui::ImageView>();
    downloader.setImage(local, "file:///etc/hostname", placeholder, {}, [&](std::shared_ptr<ui::Image> image) {
        refused = image;
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return done; }, kAnswer));
    EXPECT_FALSE(refused);
    EXPECT_EQ(local->image(), placeholder);

    // Once every answer is in (the rows on show may still be loading), no
    // view is remembered any longer, however many rows were built.
    EXPECT_TRUE(
        runUntil([&] { return net::transfersInFlight() == 0 && downloader.waitingViewCount() == 0; }, kAnswer));
    EXPECT_EQ(downloader.waitingViewCount(), 0u);
}

TEST_F(ClassListsTest, ACachedPictureIsDecodedOffTheMainThreadAtTheSizeItIsDrawn)
{
    auto screen = setUpScreen();
    const std::string url = artworkURL(screen->releasesGFViewController()->gfReleases()[0]);
    auto& downloader = ZVImageDownloader::shared();
    // Two megapixels in the disk cache, a few kilobytes of PNG.
    foundation::Files::createDirectory(foundation::Sandbox::caches() + "/images");
    ASSERT_TRUE(foundation::Files::writeFileAtomically(
        ZVImageDownloader::diskCachePath(url), ui::Image::withColor(ui::Color::rgb255(200, 40, 40), {1600, 1200})->pngData()));
    downloader.clearMemoryCache();
    server().clearRequests();

    auto delivered = std::make_shared<std::shared_ptr<ui::Image>>();   // outlives the test, as the load may
    downloader.load(url, {}, [delivered](std::shared_ptr<ui::Image> image) { *delivered = image; },
                    std::make_pair(55.0, 75.0));
    // Nothing was read or decoded before the load returned.
    EXPECT_FALSE(downloader.cachedImage(url));
    ASSERT_TRUE(runUntil([&] { return *delivered != nullptr; }, 60));   // slow under sanitizers
    const auto row = *delivered;
    // Reduced to about what a row covers, its size in points kept.
    EXPECT_LT(row->pixelWidth(), 400);
    EXPECT_NEAR(row->size().width, 1600, 1);
    EXPECT_NEAR(row->size().height, 1200, 1);
    EXPECT_EQ(row->pixelAt(0, 0), ui::Color::rgb255(200, 40, 40));
    EXPECT_TRUE(server().requests().empty());
}
