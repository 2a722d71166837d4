/*
 * Tests ShareSheet, a view controller that collects text, web links and images, shows them, and on
 * Post opens the service's share page with the link and text encoded in its query. The fixture
 * presents the sheet over a root controller in a key window and records every Result the
 * completion handler reports. testsupport::ShareRecorder captures each page the sheet tries to
 * open, and can be told to make opening fail. Once finished, the sheet refuses further content and
 * reports no second result.
 */
#include "platform/services/ShareSheet.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/ShareRecorder.h"

#include <optional>
#include <vector>

namespace {

using services::ShareSheet;

// A sheet presented over a plain screen in a key window, its results counted.
class ShareSheetTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // A 320 by 568 point window is enough to lay out the sheet so UIDriver can find its labels
        // and buttons.
        window = ui::Window::create({0, 0, 320, 568});
        root = ui::makeController<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        sheet = ui::makeController<ShareSheet>(ShareSheet::Service::Facebook);
        // Each completion is appended to results, so a second report would show up as a second
        // entry.
        sheet->setCompletionHandler([this](ShareSheet::Result result) { results.push_back(result); });
    }
    void TearDown() override
    {
        // Detaching the root controller tears down the presented sheet before the sandbox goes
        // away.
        window->setRootViewController(nullptr);
        SandboxTest::TearDown();
    }

    void present()
    {
        root->presentViewController(sheet, false);
        // Presentation finishes on the run loop, so the sheet's views exist only after it goes
        // idle.
        runUntilIdle();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ShareSheet> sheet;
    std::vector<ShareSheet::Result> results;
};

TEST_F(ShareSheetTest, PostingOpensTheSharePageWithTheLinkAndTheText)
{
    testsupport::ShareRecorder recorder;
    // Setting text before the sheet has finished succeeds.
    EXPECT_TRUE(sheet->setInitialText("Check out the class & more"));
    // Only http and https links are taken; file: and javascript: links are refused.
    EXPECT_FALSE(sheet->addURL("file:///etc/passwd")) << "only web links";
    EXPECT_FALSE(sheet->addURL("javascript:alert(1)"));
    EXPECT_TRUE(sheet->addURL("http://www.zelvo.example/#release/view/42"));
    present();
    ui::UIDriver driver(window);
    EXPECT_TRUE(driver.expectText("Facebook"));
    EXPECT_TRUE(driver.expectText("Check out the class & more"));
    EXPECT_TRUE(driver.expectText("http://www.zelvo.example/#release/view/42"));
    // The image view stays hidden until an image has been added.
    EXPECT_TRUE(sheet->imageView()->isHidden()) << "no image yet";

    // The image arrives after the sheet came up, and is taken.
    EXPECT_TRUE(sheet->addImage(ui::Image::withColor(ui::Color::white(), {8, 8})));
    EXPECT_FALSE(sheet->imageView()->isHidden());
    EXPECT_TRUE(sheet->imageView()->image());

    // Tapping Post opens the share page through the recorder, which by default lets it open.
    ASSERT_TRUE(driver.tapText("Post"));
    ASSERT_EQ(recorder.posts().size(), 1u);
    const auto& post = recorder.posts().front();
    // The link goes in u= and the text in quote=, both percent-encoded. ':', '/', '#', spaces and
    // '&' become %3A, %2F, %23, %20 and %26, so the '&' in the text cannot split the query.
    EXPECT_EQ(post.pageURL, "https://www.facebook.com/sharer/sharer.php?u=http%3A%2F%2Fwww.zelvo.example%2F%23release%2F"
                            "view%2F42&quote=Check%20out%20the%20class%20%26%20more");
    EXPECT_EQ(post.text, "Check out the class & more");
    EXPECT_EQ(post.images, 1u);
    // A successful open finishes the sheet with exactly one Done.
    EXPECT_EQ(results, std::vector<ShareSheet::Result>{ShareSheet::Result::Done});

    // Once posted it takes nothing more and finishes no second time.
    EXPECT_FALSE(sheet->addImage(ui::Image::withColor(ui::Color::black())));
    // After finishing, the sheet refuses text changes and a second post().
    EXPECT_FALSE(sheet->setInitialText("later"));
    EXPECT_FALSE(sheet->post());
    // Cancel after the sheet has finished reports nothing, so results keeps its single Done.
    sheet->cancel();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(recorder.posts().size(), 1u);
}

TEST_F(ShareSheetTest, APageThatCannotOpenKeepsTheSheetAndCancelFinishesIt)
{
    // The recorder is set up so the share page fails to open.
    testsupport::ShareRecorder recorder(/*opens=*/false);
    sheet->addURL("https://www.zelvo.example/#release/view/7");
    present();
    ui::UIDriver driver(window);
    ASSERT_TRUE(driver.tapText("Post"));
    // The attempt to open the page is still recorded even though it fails.
    EXPECT_EQ(recorder.posts().size(), 1u);
    EXPECT_TRUE(results.empty()) << "still up for another try or a cancel";
    // A failed open leaves the sheet up and unfinished, with no result reported.
    EXPECT_FALSE(sheet->isFinished());

    ASSERT_TRUE(driver.tapText("Cancel"));
    EXPECT_EQ(results, std::vector<ShareSheet::Result>{ShareSheet::Result::Cancelled});
    // Without text, the page URL has no quote parameter at all, only u=.
    EXPECT_EQ(sheet->sharePageURL(), "https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fwww.zelvo.example%2F%23"
                                     "release%2Fview%2F7")
        << "no text, no quote";
}

} // namespace
