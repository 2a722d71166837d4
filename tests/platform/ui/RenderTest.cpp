#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using ui::Color;
using ui::Rect;
using ui::View;

const Color kWhite{1, 1, 1, 1}, kRed{1, 0, 0, 1}, kBlue{0, 0, 1, 1}, kGreen{0, 1, 0, 1}, kBlack{0, 0, 0, 1};

::testing::AssertionResult isColor(const Color& c, const Color& expected, double tolerance = 0.02)
{
    if (std::abs(c.r - expected.r) <= tolerance && std::abs(c.g - expected.g) <= tolerance
        && std::abs(c.b - expected.b) <= tolerance && std::abs(c.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ") want ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ", "
                                         << expected.a << ")";
}

std::shared_ptr<View> box(const Rect& frame, Color color)
{
    auto view = ui::create(frame);
    view->setBackgroundColor(color);
    return view;
}

// A white 320 x 200 root; pixels are read at scale 1 unless a test says so.
class RenderTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        screen = box({0, 0, 320, 200}, kWhite);
    }
    Color at(int x, int y, double scale = 1) { return ui::Renderer::renderToARGB(*screen, scale).pixelAt(x, y); }

    std::shared_ptr<View> screen;
};

TEST_F(RenderTest, BitmapIsTheRootBoundsTimesTheScaleAndPNGMatches)
{
    screen->addSubview(box({10, 10, 20, 20}, kRed));
    ui::RenderedImage twice = ui::Renderer::renderToARGB(*screen, 2);
    EXPECT_EQ(twice.width, 640);
    EXPECT_EQ(twice.height, 400);
    EXPECT_TRUE(isColor(twice.pixelAt(40, 40), kRed));   // point (20, 20)
    EXPECT_TRUE(isColor(twice.pixelAt(70, 70), kWhite));
    EXPECT_EQ(ui::Renderer::renderToARGB(*screen, 1).width, 320);

    std::string path = root() + "/shot.png";
    ASSERT_TRUE(ui::Renderer::renderToPNG(*screen, path));
    auto png = ui::Image::imageWithContentsOfFile(path, 2);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->size(), (ui::Size{320, 200}));
    EXPECT_TRUE(isColor(png->pixelAt(40, 40), kRed));
}

TEST_F(RenderTest, SubviewOrderZPositionAndHiddenViews)
{
    auto first = box({10, 10, 100, 100}, kRed);
    auto second = box({60, 60, 100, 100}, kBlue);
    auto hidden = box({0, 0, 320, 200}, kGreen);
    hidden->setHidden(true);
    auto faint = box({0, 0, 320, 200}, kGreen);
    faint->setAlpha(0.005);   // below what shows
    screen->addSubview(first);
    screen->addSubview(second);
    screen->addSubview(hidden);
    screen->addSubview(faint);
    EXPECT_TRUE(isColor(at(80, 80), kBlue));   // later subviews on top
    EXPECT_TRUE(isColor(at(20, 20), kRed));
    EXPECT_TRUE(isColor(at(300, 190), kWhite));

    first->layer().zPosition = 1;   // a higher zPosition wins over order
    EXPECT_TRUE(isColor(at(80, 80), kRed));
}

TEST_F(RenderTest, AlphaAppliesToTheViewAndItsSubviewsAsOneGroup)
{
    auto half = box({0, 0, 100, 100}, kGreen);
    half->setAlpha(0.5);
    screen->addSubview(half);
    EXPECT_TRUE(isColor(at(10, 10), Color{0.5, 1, 0.5, 1}, 0.02));

    // A red view at half alpha fully covered by its blue subview shows blue
    // over white, not blue over a see-through red.
    auto parent = box({150, 0, 100, 100}, kRed);
    parent->setAlpha(0.5);
    parent->addSubview(box({0, 0, 100, 100}, kBlue));
    screen->addSubview(parent);
    EXPECT_TRUE(isColor(at(200, 50), Color{0.5, 0.5, 1, 1}, 0.02));
}

TEST_F(RenderTest, CornerRadiusClippingAndTopCornerMask)
{
    auto rounded = box({10, 10, 100, 100}, kRed);
    rounded->layer().cornerRadius = 30;
    screen->addSubview(rounded);
    // Unclipped children still overhang a rounded view.
    auto overhang = box({80, 80, 40, 40}, kBlue);
    rounded->addSubview(overhang);

    auto clipping = box({150, 10, 50, 50}, kRed);
    clipping->setClipsToBounds(true);
    clipping->layer().cornerRadius = 10;
    clipping->addSubview(box({0, 0, 100, 100}, kBlue));
    screen->addSubview(clipping);

    auto tab = box({220, 10, 80, 60}, kGreen);
    tab->layer().topCornersMaskRadius = 20;
    tab->addSubview(box({0, 0, 10, 10}, kBlue));   // the mask cuts subviews too
    screen->addSubview(tab);

    ui::RenderedImage image = ui::Renderer::renderToARGB(*screen, 1);
    EXPECT_TRUE(isColor(image.pixelAt(11, 11), kWhite));    // the rounded corner stays clear
    EXPECT_TRUE(isColor(image.pixelAt(60, 60), kRed));
    EXPECT_TRUE(isColor(image.pixelAt(115, 115), kBlue));   // overhanging child
    EXPECT_TRUE(isColor(image.pixelAt(151, 11), kWhite));   // clipped child cut at the corner
    EXPECT_TRUE(isColor(image.pixelAt(190, 50), kBlue));
    EXPECT_TRUE(isColor(image.pixelAt(205, 20), kWhite));   // clipped child cut at the edge
    EXPECT_TRUE(isColor(image.pixelAt(221, 11), kWhite));   // masked top corner
    EXPECT_TRUE(isColor(image.pixelAt(229, 15), kBlue));
    EXPECT_TRUE(isColor(image.pixelAt(221, 68), kGreen));   // bottom corners stay square
}

TEST_F(RenderTest, BorderDrawsOnTopOfSubviewsInsideTheEdge)
{
    auto framed = box({10, 10, 100, 100}, kRed);
    framed->layer().borderWidth = 4;
    framed->layer().borderColor = kBlack;
    framed->addSubview(box({0, 0, 100, 50}, kBlue));
    screen->addSubview(framed);
    ui::RenderedImage image = ui::Renderer::renderToARGB(*screen, 1);
    EXPECT_TRUE(isColor(image.pixelAt(11, 30), kBlack));   // over the blue subview
    EXPECT_TRUE(isColor(image.pixelAt(108, 90), kBlack));
    EXPECT_TRUE(isColor(image.pixelAt(9, 30), kWhite));    // nothing outside the bounds
    EXPECT_TRUE(isColor(image.pixelAt(20, 30), kBlue));
    EXPECT_TRUE(isColor(image.pixelAt(20, 90), kRed));
}

TEST_F(RenderTest, ShadowFallsOutsideWithItsOffset)
{
    auto card = box({50, 50, 100, 60}, kWhite);
    card->layer().shadowColor = kBlack;
    card->layer().shadowOpacity = 1;
    card->layer().shadowRadius = 2;
    card->layer().shadowOffset = {0, 6};
    screen->addSubview(card);
    ui::RenderedImage image = ui::Renderer::renderToARGB(*screen, 1);
    EXPECT_LT(image.pixelAt(100, 113).r, 0.7);   // below the card
    EXPECT_TRUE(isColor(image.pixelAt(100, 45), kWhite, 0.05));   // the offset moves it down
    EXPECT_TRUE(isColor(image.pixelAt(100, 80), kWhite));   // the card covers its own shadow

    card->setClipsToBounds(true);   // as on the phone: a clipping layer casts none
    EXPECT_TRUE(isColor(at(100, 113), kWhite));
}

TEST_F(RenderTest, RotationTurnsAViewAboutItsCentre)
{
    // A bar 100 wide and 10 high centred on (100, 100).
    auto bar = box({50, 95, 100, 10}, kRed);
    screen->addSubview(bar);
    EXPECT_TRUE(isColor(at(60, 100), kRed));
    EXPECT_TRUE(isColor(at(100, 60), kWhite));

    bar->setTransform(ui::Transform::rotation(std::numbers::pi / 2));
    EXPECT_TRUE(isColor(at(60, 100), kWhite));
    EXPECT_TRUE(isColor(at(100, 60), kRed));
    EXPECT_TRUE(isColor(at(100, 140), kRed));

    // A keyed rotation (as the spinners use) turns it the same way.
    bar->setTransform({});
    ui::LayerAnimation spin;
    spin.property = ui::LayerAnimation::Property::Rotation;
    spin.from = spin.to = std::numbers::pi / 2;
    spin.duration = 0.7;
    spin.repeatCount = std::numeric_limits<double>::infinity();
    bar->layer().addAnimation("360", spin);
    advance(0.3);
    EXPECT_TRUE(isColor(at(100, 60), kRed));
    EXPECT_TRUE(isColor(at(60, 100), kWhite));
}

} // namespace

TEST_F(RenderTest, AWindowShownTurnedDrawsItsCanvasAQuarterTurnBackAndMapsThePointerBack)
{
    auto window = ui::Window::create({0, 0, 100, 200});
    window->setBackgroundColor(kWhite);
    auto corner = box({0, 0, 10, 10}, kRed);   // the canvas's top-left corner
    window->addSubview(corner);

    ui::RenderedImage upright = ui::Renderer::renderShown(*window, 1);
    EXPECT_EQ(upright.width, 100);
    EXPECT_EQ(upright.height, 200);
    EXPECT_TRUE(isColor(upright.pixelAt(5, 5), kRed));

    // Turned: landscape, the canvas's top edge along the left, its left edge
    // along the bottom.
    window->setShownTurned(true);
    EXPECT_EQ(window->shownSize(), (ui::Size{200, 100}));
    ui::RenderedImage turned = ui::Renderer::renderShown(*window, 1);
    EXPECT_EQ(turned.width, 200);
    EXPECT_EQ(turned.height, 100);
    EXPECT_TRUE(isColor(turned.pixelAt(5, 95), kRed));
    EXPECT_TRUE(isColor(turned.pixelAt(5, 5), kWhite));
    EXPECT_TRUE(isColor(turned.pixelAt(195, 95), kWhite));
    // A pointer on the red corner of the picture lands on the corner's view.
    EXPECT_EQ(window->hitTest(window->canvasPoint({5, 95})), corner);
    EXPECT_EQ(window->canvasPoint({0, 0}), (ui::Point{100, 0}));

    window->setShownTurned(false);
    EXPECT_EQ(window->canvasPoint({5, 5}), (ui::Point{5, 5}));
}
