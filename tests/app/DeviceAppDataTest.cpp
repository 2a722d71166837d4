/*
 * Checks that Device takes its screen metrics from the height and its retina flag from the scale.
 * It also checks that a new ZVAppData starts with no download or playback markers, no active user
 * and empty download collections. Its cover is the gradient image from the main bundle, or there
 * is none when the bundle lacks that image.
 */
#include "app/Device.h"
#include "app/ZVAppData.h"
#include "platform/ui/Image.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/app/AppTestSupport.h"

#include <filesystem>

TEST(DeviceTest, MetricsByScreenHeight)
{
    // Only an exact 568 counts as four-inch; 568.5 and other heights fall back to 460 and 375. In
    // both rows the content is 85 below the screen height.
    struct Case {
        double height;
        bool fourInch;
        int screen, content;
    } cases[] = {{568, true, 548, 463}, {480, false, 460, 375}, {667, false, 460, 375}, {568.5, false, 460, 375}};
    for (const auto& c : cases) {
        Device device(c.height, 2.0);
        EXPECT_EQ(device.is_iphone5(), c.fourInch) << c.height;
        EXPECT_EQ(device.screen_height(), c.screen) << c.height;
        EXPECT_EQ(device.content_view_height(), c.content) << c.height;
        EXPECT_TRUE(device.is_retina());
    }
    EXPECT_FALSE(Device(568, 3.0).is_retina());
}

class ZVAppDataTest : public AppTest {};

TEST_F(ZVAppDataTest, FreshStateHasNoMarkersAndTheGradientCover)
{
    ZVAppData data;
    EXPECT_EQ(data.progressbarInRow(), -1);
    EXPECT_EQ(data.presentlyDownloadingClassId(), -1);
    EXPECT_EQ(data.presentlyPlayingClassId(), -1);
    EXPECT_FALSE(data.progressbarInSequence());
    EXPECT_FALSE(data.progressbarInPlaylist());
    EXPECT_FALSE(data.activeUser());
    EXPECT_TRUE(data.downloadingClasses().empty());
    EXPECT_TRUE(data.classesDownloading().empty());
    ASSERT_TRUE(data.coverPageImage());
    EXPECT_NE(data.coverPageImage()->path().find("gradient"), std::string::npos);
    EXPECT_EQ(data.coverPageImage()->size(), (ui::Size{320, 568}));
}

TEST_F(ZVAppDataTest, NoCoverWhenTheBundleLacksTheGradient)
{
    useBundleWithConfig(std::nullopt);
    // Both the plain and the @2x file are removed, so neither name is left in the resource folder
    // to load.
    std::filesystem::remove(foundation::Bundle::main().resourcePath() + "/gradient.png");
    std::filesystem::remove(foundation::Bundle::main().resourcePath() + "/gradient@2x.png");
    EXPECT_FALSE(ZVAppData().coverPageImage());
}
