/*
 * Drives the static resource pages and the About page through the shared page-test fixture,
 * checking what a user would see and tap. Each static-page test builds a ZVStaticViewController
 * from a resource file name and a title, shows it with showStack, then reads its header, its web
 * view's text and its frames. The back-button tests push the page onto a navigation stack and tap
 * Back. The About tests point the bundle root and the os-release file list at test values and must
 * undo both: the fixture's TearDown resets the file list and the test resets the bundle root
 * itself.
 */
#include "account/ZVAboutViewController.h"
#include "account/ZVStaticViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/WebView.h"
#include "tests/support/app/PageTestSupport.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Adds nothing to PageTest; the separate name only groups these tests under their own fixture.
class StaticPagesTest : public PageTest {};

// Treats the page view's first subview as the header and returns the first Label among its
// children, or nullptr when it holds none. The static page keeps its header first, which the
// header-frame test below relies on as well.
std::shared_ptr<ui::Label> headerTitle(ui::ViewController& page)
{
    auto header = page.view()->subviews().front();
    for (const auto& view : header->subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
            return label;
    return nullptr;
}

} // namespace

// Runs the same checks for both legal pages; SCOPED_TRACE tags any failure with the file name so
// the two cases can be told apart.
TEST_F(StaticPagesTest, ShowsItsResourcePageUnderItsTitle)
{
    struct Case {
        const char* file;
        const char* title;
        const char* heading;
    } cases[] = {{"terms", "Terms", "Terms of Use"}, {"privacy", "Privacy", "Privacy Policy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto page = ui::makeController<ZVStaticViewController>(c.file, c.title);
        showStack(page);

        // The title must appear three ways: as the controller's title, as the header label and as
        // text the driver finds on screen.
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(headerTitle(*page)->text(), c.title);
        EXPECT_TRUE(driver.expectText(c.title));
        const auto text = page->web()->displayedText();
        ASSERT_TRUE(text);
        // rfind with a start position of 0 can only match at the very start, so 0 means the page
        // text begins with the heading. On a miss it returns npos and the streamed text is
        // printed.
        EXPECT_EQ(text->rfind(c.heading, 0), 0u) << *text;

        // Below the header's line, full width, down to the bottom.
        EXPECT_EQ(page->web()->frame(), (ui::Rect{0, 56, 320, 568 - 56}));
    }
}

// A resource name with no file behind it must not stop the page from showing: the web view has no
// text or empty text, while the header title still appears.
TEST_F(StaticPagesTest, MissingPageLeavesTheWebViewEmpty)
{
    auto page = ui::makeController<ZVStaticViewController>("no-such-page", "Terms");
    showStack(page);
    const auto text = page->web()->displayedText();
    EXPECT_TRUE(!text || text->empty());
    EXPECT_TRUE(driver.expectText("Terms"));
}

// The callback collects each URL the page reports; tapping the e-mail address in the terms text
// must report exactly one mailto URL built from that address.
TEST_F(StaticPagesTest, ReportsLinkTaps)
{
    auto page = ui::makeController<ZVStaticViewController>("terms", "Terms");
    std::vector<std::string> tapped;
    page->setOnLinkActivated([&](const std::string& url) { tapped.push_back(url); });
    showStack(page);

    // The driver scrolls the address into view before tapping it, so the test holds wherever in
    // the text the address lies.
    ASSERT_TRUE(driver.scrollToText("support@zelvo.example"));
    ASSERT_TRUE(driver.tapText("support@zelvo.example"));
    EXPECT_EQ(tapped, std::vector<std::string>{"mailto:support@zelvo.example"});
}

// Tried with and without a navigation string. In both cases Back must pop the stack the page was
// pushed onto, leaving only the controller below it.
TEST_F(StaticPagesTest, BackPopsTheStackThatHoldsThePage)
{
    for (const char* from : {"", "Settings"}) {
        SCOPED_TRACE(from);
        auto below = ui::makeController<ui::ViewController>();
        auto stack = showStack(below);
        auto page = ui::makeController<ZVStaticViewController>("privacy", "Privacy");
        // The empty entry skips the setter, so that case leaves the page with no navigation string
        // at all.
        if (*from)
            page->setStringFromNavigation(std::string(from));
        stack->pushViewController(page, true);
        // advance moves the fixture's clock past the slide, so the push has finished before the
        // visible controller is read.
        advance(kSlide);
        ASSERT_EQ(stack->visibleViewController(), page);

        ASSERT_TRUE(driver.tapLabel("Back"));
        advance(kSlide);
        EXPECT_EQ(stack->visibleViewController(), below);
        EXPECT_EQ(stack->viewControllers().size(), 1u);
    }
}

// Once setNavigationController points the page at another stack, pop acts on that stack. other
// drops from its root plus otherTop to one controller, while the stack actually showing the page
// keeps it on top.
TEST_F(StaticPagesTest, BackPopsAGivenStack)
{
    auto below = ui::makeController<ui::ViewController>();
    // other is never shown; its root and the pushed otherTop give it two controllers to pop from.
    auto other = ALNavigationController::create(ui::makeController<ui::ViewController>());
    auto otherTop = ui::makeController<ui::ViewController>();
    other->pushViewController(otherTop, false);
    advance(kSlide);

    auto page = ui::makeController<ZVStaticViewController>("terms", "Terms");
    auto stack = showStack(below);
    stack->pushViewController(page, false);
    advance(kSlide);
    page->setNavigationController(other);
    page->pop();
    advance(kSlide);
    EXPECT_EQ(other->viewControllers().size(), 1u);
    EXPECT_EQ(stack->visibleViewController(), page);
}

TEST_F(StaticPagesTest, HeaderFramesFollowTheSystemVersion)
{
    struct Case {
        double version;
        ui::Rect back, title;
    } cases[] = {{6.1, {0, 2, 70, 44}, {128, 0, 180, 55}}, {7.0, {0, 10, 70, 54}, {130, 25, 180, 20}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        SSTextField::setSystemVersionOverride(c.version);
        // The static page and the About page share this header layout; view() loads their views
        // without showing them.
        for (std::shared_ptr<ui::ViewController> page :
             {std::shared_ptr<ui::ViewController>(ui::makeController<ZVStaticViewController>("terms", "Terms")),
              std::shared_ptr<ui::ViewController>(ui::makeController<ZVAboutViewController>())}) {
            // The About page's header is its last subview and the static page's is its first, so
            // the static case replaces this pick just below.
            auto header = page->view()->subviews().at(page->view()->subviews().size() - 1);
            if (std::dynamic_pointer_cast<ZVStaticViewController>(page))
                header = page->view()->subviews().front();
            EXPECT_EQ(header->frame(), (ui::Rect{0, 0, 320, 55}));
            // Exactly three children, in this order: back button, title and the separator line.
            ASSERT_EQ(header->subviews().size(), 3u);
            EXPECT_EQ(header->subviews()[0]->frame(), c.back);
            EXPECT_EQ(header->subviews()[1]->frame(), c.title);
            EXPECT_EQ(header->subviews()[2]->frame(), (ui::Rect{0, 55, 320, 1}));
        }
    }
}

// Clears the os-release file override after each test so later tests read the default files again,
// then runs the base teardown.
class AboutPageTest : public PageTest {
protected:
    void TearDown() override
    {
        ZVAboutViewController::setOsReleaseFilesForTesting(std::nullopt);
        PageTest::TearDown();
    }
};

// Copies every test resource except Info.json into a fresh temporary bundle and writes its own
// Info.json. The shown "2.1 (45)", short version followed by the build in parentheses, can then
// only come from reading that file.
TEST_F(AboutPageTest, ShowsTheVersionsAndTheVendorIdentifier)
{
    // A bundle of its own with another version, to show the values are read.
    const std::string bundle = testsupport::makeTempDir("zelvo-about");
    for (const auto& entry : std::filesystem::directory_iterator(ZELVO_TEST_RESOURCES))
        if (entry.path().filename() != "Info.json")
            std::filesystem::copy(entry.path(), std::filesystem::path(bundle) / entry.path().filename(),
                                  std::filesystem::copy_options::recursive);
    std::ofstream(std::filesystem::path(bundle) / "Info.json")
        << R"({"CFBundleShortVersionString": "2.1", "CFBundleVersion": "45"})";
    foundation::Bundle::setRootForTesting(bundle);
    // The system as the machine's os-release file names it.
    std::ofstream(std::filesystem::path(bundle) / "os-release")
        << "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    // The first listed file does not exist. Seeing the PRETTY_NAME from the second shows the list
    // is tried in order until one file reads.
    ZVAboutViewController::setOsReleaseFilesForTesting(
        std::vector<std::string>{bundle + "/missing", bundle + "/os-release"});

    auto page = ui::makeController<ZVAboutViewController>();
    showStack(page);
    EXPECT_TRUE(driver.expectText("About"));
    EXPECT_TRUE(driver.expectText("2.1 (45)"));
    EXPECT_TRUE(driver.expectText("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_TRUE(driver.expectNoText("7.0")) << "the layout version stays internal";
    // The vendor identifier must be a random UUID and must come back unchanged on a second
    // controller, whose view() call loads it without showing it.
    ASSERT_TRUE(page->lblMobileId());
    const std::string id = page->lblMobileId()->text();
    EXPECT_TRUE(testsupport::isRandomUuid(id)) << id;
    // The same identifier the next time.
    auto again = ui::makeController<ZVAboutViewController>();
    again->view();
    EXPECT_EQ(again->lblMobileId()->text(), id);

    // Resets the bundle root before deleting the directory, so later tests read the default bundle
    // rather than a removed path.
    foundation::Bundle::resetRootForTesting();
    testsupport::removeTree(bundle);
}

// At both screen heights the footer sits 75 points above height minus 20: y 385 at 480 and y 473
// at 568. It is always at x 10, 300 wide and 60 tall, holds some text and is visible to the
// driver.
TEST_F(AboutPageTest, FooterSitsAboveTheBottomOnBothScreens)
{
    for (double height : {480.0, 568.0}) {
        SCOPED_TRACE(height);
        useScreenHeight(height);
        auto page = ui::makeController<ZVAboutViewController>();
        showStack(page);
        ASSERT_TRUE(page->txtVwFooter());
        const double sh = height - 20;
        EXPECT_EQ(page->txtVwFooter()->frame(), (ui::Rect{10, sh - 75, 300, 60}));
        EXPECT_FALSE(page->txtVwFooter()->text().empty());
        EXPECT_TRUE(driver.isVisible(*page->txtVwFooter()));
    }
}

// systemNameFromOsRelease prefers a non-empty PRETTY_NAME. Without one it joins NAME and
// VERSION_ID with a space, or gives NAME alone, after stripping single or double quotes and
// backslash escapes. Leading spaces, a trailing carriage return and comment lines do not reach the
// result, and text with neither key gives an empty string.
TEST_F(AboutPageTest, TheSystemIsNamedByItsOsReleaseFile)
{
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"NAME=Fedora Linux\nVERSION_ID=39\nPRETTY_NAME=\"Fedora Linux 39 (Workstation Edition)\"\n",
         "Fedora Linux 39 (Workstation Edition)"},
        {"# no pretty name\nNAME='Arch Linux'\nVERSION_ID=rolling\n", "Arch Linux rolling"},
        {"NAME=\"Alpine \\\"Edge\\\"\"\n", "Alpine \"Edge\""},
        {"  PRETTY_NAME=\"\"\nNAME=Gentoo\r\n", "Gentoo"},
        {"ID=debian\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZVAboutViewController::systemNameFromOsRelease(c.text), c.shown) << c.text;

    // Neither file readable: the page still names a system.
    ZVAboutViewController::setOsReleaseFilesForTesting(std::vector<std::string>{"/nonexistent/os-release"});
    // With the only listed file unreadable, systemName falls back to the plain name "Linux".
    EXPECT_EQ(ZVAboutViewController::systemName(), "Linux");
}

// Back on the About page pops it once the slide ends, revealing the controller it was pushed over.
TEST_F(AboutPageTest, BackPopsThePage)
{
    auto below = ui::makeController<ui::ViewController>();
    auto stack = showStack(below);
    stack->pushViewController(ui::makeController<ZVAboutViewController>(), true);
    advance(kSlide);
    ASSERT_TRUE(driver.tapLabel("Back"));
    advance(kSlide);
    EXPECT_EQ(stack->visibleViewController(), below);
}
