/*
 * Tests the static helpers of ZVUtility: the e-mail check, the MD5 digest, document paths built
 * from class ids, backup-exclusion marks, folder preparation for a class download, the Wi-Fi test,
 * single-colour images and the loading overlay. Pure functions are tested with plain TEST. Tests
 * that touch files, device flags or windows use fixtures derived from AppTest or StoreTest. The
 * path helpers also feed the folder and backup-mark tests, so a change to the path layout shows up
 * in several tests.
 */
#include "app/ZVUtility.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/api/ZVClass.h"
#include "app/services/OXReachability.h"
#include "platform/foundation/Files.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/app/AppTestSupport.h"
#include "tests/support/app/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

using Status = net::ReachabilityMonitor::Status;

// Adds nothing to AppTest; used by the tests that need the app's documents folder or run loop.
class ZVUtilityTest : public AppTest {};

// --- e-mail check ---

TEST(ZVUtilityEmail, AnswersTheTableOfCases)
{
    // Each case gives a text and whether it must count as an address.
    struct Case {
        const char* text;
        bool valid;
    };
    // The rules these cases fix: the local part allows letters, digits and . _ % + -; domain
    // labels allow letters, digits and -; the final label is 2 to 4 letters; and the whole text
    // must match.
    const Case cases[] = {
        {"a@b.co", true},
        {"first.last+tag@example.com", true},
        {"A_b%c-d@Sub-Domain.mail.info", true},
        {"9@9.io", true},
        {"user@a.b.c.d.museum", false},   // final label of 6
        {"user@example.c", false},        // final label of 1
        {"user@example.comma", false},    // final label of 5
        {"user@example.c0m", false},      // digit in the final label
        {"user@localhost", false},        // no dot after "@"
        {"user name@example.com", false}, // space
        {"user@example.com ", false},     // the whole text must match
        {" user@example.com", false},
        {"@example.com", false},           // empty local part
        {"user@.com", false},              // empty label
        {"user@a..com", false},            // empty label between dots
        {"user@example.com.", false},      // ends with a dot
        {"user@@example.com", false},
        {"us@er@example.com", false},
        {"user@exa_mple.com", false},      // "_" only in the local part
        {"us\xC3\xA9r@example.com", false}, // non-ASCII letter
        {"user@-.com", true},              // "-" alone is a label
        {"user.@example.com", true},       // dots anywhere in the local part
        {"", false},
    };
    // The text is streamed on failure so the failing case is named.
    for (const Case& c : cases)
        EXPECT_EQ(ZVUtility::NSStringIsValidEmail(c.text), c.valid) << c.text;
}

// A hand-written matcher is compared with std::regex on 20000 generated texts.
TEST(ZVUtilityEmail, AgreesWithTheRegularExpressionOnRandomTexts)
{
    // The same pattern as a whole-text match; the hand-written matcher must
    // give the same answer for every text.
    const std::regex pattern("[A-Z0-9a-z._%+-]+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2,4}");
    // The alphabet covers each character class the pattern treats differently, plus space and "#",
    // which it never accepts.
    const std::string alphabet = "aZ9._%+-@ #";
    // A fixed seed makes the sample repeatable.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    int valid = 0;
    // Each text has 0 to 12 characters drawn from the alphabet.
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n)
            text.push_back(alphabet[pick(random)]);
        // Bias half the texts towards the shape of an address.
        if (i % 2 == 0)
            text += "@ab.cd";
        bool expected = std::regex_match(text, pattern);
        valid += expected ? 1 : 0;
        // ASSERT stops at the first disagreement and prints the text.
        ASSERT_EQ(ZVUtility::NSStringIsValidEmail(text), expected) << "'" << text << "'";
    }
    // More than 100 matches shows that the sample reaches both answers and not just rejections.
    EXPECT_GT(valid, 100);   // the sample reaches both answers
}

// --- MD5 ---

TEST(ZVUtilityMd5, HexDigestOfTheUtf8BytesUpToTheFirstZero)
{
    // The digest covers the bytes up to the first zero byte: "abc\0def" hashes like "abc", and
    // "\0abc" hashes like the empty text.
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"\xC3\xA9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
        {std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72"},
        {std::string("\0abc", 4), "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const Case& c : cases) {
        std::string digest = ZVUtility::md5(c.text);
        EXPECT_EQ(digest, c.digest);
        // Always 32 lowercase hexadecimal characters.
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

// --- paths ---

TEST_F(ZVUtilityTest, RelativeAndAbsolutePathsOfAClass)
{
    // The documents directory is the one the Files layer reports; all absolute paths below are
    // built on it.
    const std::string docs = ZVUtility::applicationDocumentsDirectory();
    EXPECT_EQ(docs, foundation::Files::documentsPath());

    // Release folders are named by class id under /Downloads, with Photos and Tracks inside.
    EXPECT_EQ(ZVUtility::relativePathForRelease(12), "/Downloads/Release_12");
    EXPECT_EQ(ZVUtility::relativePathForPhotos(12), "/Downloads/Release_12/Photos");
    EXPECT_EQ(ZVUtility::relativePathForTracks(12), "/Downloads/Release_12/Tracks");
    EXPECT_EQ(ZVUtility::absolutePathForPhotos(12), docs + "/Downloads/Release_12/Photos");
    EXPECT_EQ(ZVUtility::absolutePathForTracks(7), docs + "/Downloads/Release_7/Tracks");
    EXPECT_EQ(ZVUtility::absolutePathForRelease(7), docs + "/Downloads/Release_7");
    // The id is read as a 32-bit integer.
    EXPECT_EQ(ZVUtility::relativePathForRelease(4294967296LL + 5), "/Downloads/Release_5");
    // The line above shows that 4294967296 + 5 is 2^32 + 5, so only the low 32 bits, 5, remain.
    // Negative ids keep their sign.
    EXPECT_EQ(ZVUtility::relativePathForRelease(-3), "/Downloads/Release_-3");

    // Joined as one path component: no doubled or trailing slashes.
    EXPECT_EQ(ZVUtility::pathForDocumentWithRelativePath(ZVUtility::relativePathForPhotos(12)),
              docs + "/Downloads/Release_12/Photos");
    // A doubled slash and a trailing slash are removed; an empty relative path gives the documents
    // folder itself.
    EXPECT_EQ(ZVUtility::pathForDocumentWithRelativePath("Downloads//x/"), docs + "/Downloads/x");
    EXPECT_EQ(ZVUtility::pathForDocumentWithRelativePath(""), docs);
}

// --- backup mark ---

TEST_F(ZVUtilityTest, BackupMarkNeedsAnExistingItem)
{
    // Captures log lines, so the missing-item case can be checked to log nothing.
    testsupport::LogCapture log;
    const std::string missing = ZVUtility::applicationDocumentsDirectory() + "/nothing-here";
    // A missing item gets false both for adding and for testing the mark.
    EXPECT_FALSE(ZVUtility::addSkipBackupAttributeToItemAtURL(missing));
    EXPECT_FALSE(ZVUtility::testSkipBackupAttributeAtURL(missing));
    EXPECT_TRUE(log.lines().empty()) << "a missing item is answered NO without a log line";

    const std::string folder = ZVUtility::applicationDocumentsDirectory() + "/marked";
    ASSERT_TRUE(foundation::Files::createDirectory(folder));
    EXPECT_FALSE(ZVUtility::testSkipBackupAttributeAtURL(folder));
    EXPECT_TRUE(ZVUtility::addSkipBackupAttributeToItemAtURL("file://" + folder));
    EXPECT_TRUE(ZVUtility::testSkipBackupAttributeAtURL(folder));
    // The mark is also visible through the Files layer.
    EXPECT_TRUE(foundation::Files::isExcludedFromBackup(folder));

    // Where the file system refuses extended attributes the fallback record
    // carries the mark.
    const std::string other = ZVUtility::applicationDocumentsDirectory() + "/other";
    ASSERT_TRUE(foundation::Files::createDirectory(other));
    // With extended attributes refused, the mark falls back to another record. The switch is
    // turned back on afterwards for later tests.
    foundation::Files::setXattrDisabledForTesting(true);
    EXPECT_TRUE(ZVUtility::addSkipBackupAttributeToItemAtURL(other));
    EXPECT_TRUE(ZVUtility::testSkipBackupAttributeAtURL(other));
    foundation::Files::setXattrDisabledForTesting(false);
}

// --- folder set-up ---

class ZVUtilityFolderTest : public StoreTest {};

// Setting up a class leaves exactly two empty folders, Photos and Tracks, with the mark on the
// class folder only. Other classes' folders are not touched.
TEST_F(ZVUtilityFolderTest, SetupLeavesEmptyMarkedFoldersAndKeepsOtherClasses)
{
    auto cls = ZVClass::create();
    ASSERT_TRUE(cls);
    cls->setClassId(12);
    auto neighbour = ZVClass::create();
    neighbour->setClassId(13);

    const std::string classFolder = ZVUtility::absolutePathForRelease(12);
    // Class 13 is set up first, and a file is put in its Photos folder to show it survives class
    // 12's set-up.
    ZVUtility::setupForDownloadingClass(neighbour);
    std::ofstream(ZVUtility::absolutePathForPhotos(13) + "/keep") << "x";

    // A folder that already holds files, nested ones included.
    ASSERT_TRUE(foundation::Files::createDirectory(ZVUtility::absolutePathForPhotos(12) + "/deep"));
    // Clutter for class 12: a nested file, a "Tracks.mp3" beside the Tracks folder, a file inside
    // Tracks, and a loose file in the class folder.
    std::ofstream(ZVUtility::absolutePathForPhotos(12) + "/deep/old.jpg") << "old";
    std::ofstream(ZVUtility::absolutePathForTracks(12) + ".mp3") << "stray";
    ASSERT_TRUE(foundation::Files::createDirectory(ZVUtility::absolutePathForTracks(12)));
    std::ofstream(ZVUtility::absolutePathForTracks(12) + "/t1") << "track";
    std::ofstream(classFolder + "/loose") << "loose";

    // Everything from the clutter above is gone afterwards, the class folder listing exactly
    // Photos and Tracks.
    ZVUtility::setupForDownloadingClass(cls);

    EXPECT_EQ(foundation::Files::listDirectory(classFolder), (std::vector<std::string>{"Photos", "Tracks"}));
    EXPECT_TRUE(foundation::Files::listDirectory(ZVUtility::absolutePathForPhotos(12)).empty());
    EXPECT_TRUE(foundation::Files::listDirectory(ZVUtility::absolutePathForTracks(12)).empty());
    EXPECT_TRUE(ZVUtility::testSkipBackupAttributeAtURL(classFolder));
    // Only the class folder carries the mark.
    EXPECT_FALSE(ZVUtility::testSkipBackupAttributeAtURL(ZVUtility::absolutePathForPhotos(12)));
    EXPECT_FALSE(ZVUtility::testSkipBackupAttributeAtURL(ZVUtility::absolutePathForTracks(12)));
    // The neighbouring class and the Downloads folder's other items stay.
    EXPECT_TRUE(foundation::Files::exists(ZVUtility::absolutePathForPhotos(13) + "/keep"));

    // A fresh Documents folder without "Downloads" gets the parents made.
    ZVUtility::setupForDownloadingClass(std::shared_ptr<ZVClass>());   // nothing happens
    ASSERT_TRUE(foundation::Files::removeRecursively(ZVUtility::applicationDocumentsDirectory() + "/Downloads"));
    // This overload takes the class by reference; with Downloads removed, it builds the parent
    // folders again.
    ZVUtility::setupForDownloadingClass(*cls);
    EXPECT_TRUE(foundation::Files::isDirectory(ZVUtility::absolutePathForTracks(12)));
    EXPECT_TRUE(ZVUtility::testSkipBackupAttributeAtURL(classFolder));
}

// --- Wi-Fi test ---

TEST_F(ZVUtilityTest, WiFiTestAnswersNoUntilTheFirstReport)
{
    // The forced status is Wi-Fi from the start, so only the missing report can explain a false
    // answer.
    net::ReachabilityMonitor::setForcedStatus(Status::ReachableViaWiFi);
    OXReachability reachability("wifi.test.invalid");
    // Whatever the network says, no report means NO.
    EXPECT_FALSE(ZVUtility::networkConnectionIsWiFi(reachability));

    reachability.start();
    // Waits until the first report sets the reachability monitor.
    ASSERT_TRUE(runUntil([&] { return reachability.reachability() != nullptr; }));
    EXPECT_TRUE(ZVUtility::networkConnectionIsWiFi(reachability));

    // The reported monitor's current state is read when asked.
    net::ReachabilityMonitor::setForcedStatus(Status::ReachableViaWWAN);
    // Reprobing makes the monitor read the new forced status; runUntil is needed because the
    // answer changes only after that runs.
    reachability.reachability()->reprobe();
    EXPECT_TRUE(runUntil([&] { return !ZVUtility::networkConnectionIsWiFi(reachability); }));
    // Leaves the forced status at NotReachable for later tests.
    net::ReachabilityMonitor::setForcedStatus(Status::NotReachable);
}

// --- one-colour images ---

TEST_F(ZVUtilityTest, ColourImagesFillTheRectangleOrItsEllipse)
{
    // Image sizes are in points at scale 2, so pixels are twice the point coordinates.
    const ui::Color red = ui::Color::rgb255(255, 0, 0);
    // The rectangle is in the image's own coordinates: an origin inside the
    // image leaves the part before it clear.
    auto image = ZVUtility::imageFromColor(red, {10, 0, 20, 8});
    // {10, 0, 20, 8} gives a 20x8 image, 40x16 pixels: pixel columns 0 to 19 are clear and 20 to
    // 39 are red.
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (ui::Size{20, 8}));
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->pixelAt(0, 0).a, 0);
    EXPECT_EQ(image->pixelAt(19, 15).a, 0);
    EXPECT_EQ(image->pixelAt(20, 0), red);
    EXPECT_EQ(image->pixelAt(39, 15), red);

    // A 10x10 circle is 20x20 pixels. The centre (10, 10) is red, the corners are clear, and the
    // edge midpoint (0, 10) is partly covered: red channel 1 with alpha above 0.3.
    auto circle = ZVUtility::createCircleWithColor(red, {0, 0, 10, 10});
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->size(), (ui::Size{10, 10}));
    EXPECT_EQ(circle->pixelAt(10, 10), red);    // the centre
    EXPECT_EQ(circle->pixelAt(0, 0).a, 0);      // the corners stay clear
    EXPECT_EQ(circle->pixelAt(19, 19).a, 0);
    EXPECT_EQ(circle->pixelAt(0, 10).r, 1);     // the ellipse reaches the edges
    EXPECT_GT(circle->pixelAt(0, 10).a, 0.3);

    // Zero width or negative height gives no image.
    EXPECT_FALSE(ZVUtility::imageFromColor(red, {0, 0, 0, 10}));
    EXPECT_FALSE(ZVUtility::createCircleWithColor(red, {0, 0, 10, -1}));
}

// --- loading overlay ---

class ZVUtilityOverlayTest : public AppTest {
protected:
    // Restores the four-inch flag the test changed, so later tests see the device as before.
    void TearDown() override
    {
        ZVAppDelegate::getDevice()->setIs_iphone5(wasIphone5_);
        AppTest::TearDown();
    }
    // Read when the fixture is constructed, before the test body changes the flag.
    bool wasIphone5_ = ZVAppDelegate::getDevice()->is_iphone5();
};

TEST_F(ZVUtilityOverlayTest, OverlayLayoutOnBothScreens)
{
    struct Case {
        bool fourInch;
        double height, captionY, spinnerCentreY;
    };
    // Four-inch: overlay 586 high, caption at y 273, spinner centre at y 253. Otherwise: 500, 230
    // and 210. In both, the caption sits 20 below the spinner centre.
    for (Case c : {Case{true, 586, 273, 253}, Case{false, 500, 230, 210}}) {
        ZVAppDelegate::getDevice()->setIs_iphone5(c.fourInch);
        auto window = ui::Window::create({0, 0, 320, 568});
        // The overlay goes onto the given window as its last subview.
        auto overlay = ZVUtility::showOverlayWithMessage("Signing in...", window);
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->superview(), window);
        EXPECT_EQ(window->subviews().back(), overlay) << "above every screen";
        EXPECT_EQ(overlay->frame(), (ui::Rect{0, 0, 320, c.height}));
        EXPECT_EQ(overlay->backgroundColor(), ui::Color::black());
        EXPECT_DOUBLE_EQ(overlay->alpha(), 0.7);

        ASSERT_EQ(overlay->subviews().size(), 2u);
        auto spinner = std::dynamic_pointer_cast<ui::ImageView>(overlay->subviews()[0]);
        ASSERT_TRUE(spinner);
        EXPECT_EQ(spinner->center(), (ui::Point{160, c.spinnerCentreY}));
        auto image = ui::Image::imageNamed("loading-light.png");
        ASSERT_TRUE(image);
        EXPECT_EQ(spinner->image(), image);
        EXPECT_EQ(spinner->frame().size(), image->size()) << "the image's own size";
        // The animation keyed "360" turns the spinner through a full 2π every 0.7 s and repeats
        // without end.
        const ui::LayerAnimation* spin = spinner->layer().animation("360");
        ASSERT_TRUE(spin);
        EXPECT_EQ(spin->property, ui::LayerAnimation::Property::Rotation);
        EXPECT_EQ(spin->from, 0);
        EXPECT_DOUBLE_EQ(spin->to, 2 * M_PI);
        EXPECT_DOUBLE_EQ(spin->duration, 0.7);
        EXPECT_TRUE(std::isinf(spin->repeatCount));

        auto caption = std::dynamic_pointer_cast<ui::Label>(overlay->subviews()[1]);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->frame(), (ui::Rect{0, c.captionY, 320, 20}));
        EXPECT_EQ(caption->text(), "Signing in...");
        EXPECT_EQ(caption->font(), ui::Font::named("HelveticaNeue-Bold", 14));
        EXPECT_EQ(caption->textColor(), ui::Color::white());
        EXPECT_EQ(caption->textAlignment(), ui::TextAlignment::Center);
        // The caption has no background colour of its own, so the overlay's black at 0.7 alpha
        // shows through.
        EXPECT_FALSE(caption->backgroundColor());

        // The caller takes it away.
        overlay->removeFromSuperview();
        EXPECT_TRUE(window->subviews().empty());
    }
}

// Without a window argument, the overlay goes onto the window made key and visible here, above the
// screen already in it.
TEST_F(ZVUtilityOverlayTest, OverlayGoesOnTheApplicationWindow)
{
    auto window = ui::Window::create({0, 0, 320, 568});
    window->makeKeyAndVisible();
    auto screen = ui::create<ui::View>({0, 0, 320, 568});
    window->addSubview(screen);
    // The overlay must land on top of the screen view added above.
    auto overlay = ZVUtility::showOverlayWithMessage("Removing class");
    EXPECT_EQ(overlay->superview(), window);
    EXPECT_EQ(window->subviews().back(), overlay);
    // It takes the touches meant for the screen below.
    EXPECT_EQ(window->hitTest({160, 100}), overlay);
    overlay->removeFromSuperview();
}
