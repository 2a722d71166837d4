/*
 * Tests Image decoding, named lookup, drawing and filtering. Pictures are built in memory, either
 * with stb_image_write or with Image's own fromARGB and pngData, then saved into the sandbox or
 * handed over as bytes. Results are checked pixel by pixel through pixelAt or a CairoCanvas.
 * Bundle lookups point foundation::Bundle at a sandbox folder and reset it at the end, since that
 * root is shared.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/ui/CairoCanvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wpedantic"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using ui::Color;
using ui::Image;

bool near(const Color& c, const Color& expected, double tolerance = 0.03)
{
    // Each channel is compared on its own, so one channel off by more than tolerance fails the
    // whole colour.
    return std::abs(c.r - expected.r) <= tolerance && std::abs(c.g - expected.g) <= tolerance
           && std::abs(c.b - expected.b) <= tolerance && std::abs(c.a - expected.a) <= tolerance;
}

::testing::AssertionResult isColor(const Color& c, const Color& expected, double tolerance = 0.03)
{
    // Returning an AssertionResult lets a failed check print both colours.
    if (near(c, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ") want ("
                                         << expected.r << ", " << expected.g << ", " << expected.b << ", "
                                         << expected.a << ")";
}

// Straight RGBA bytes of a w x h picture: left half red, right half blue.
std::vector<unsigned char> halves(int w, int h)
{
    std::vector<unsigned char> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // w / 2 rounds down, so for an odd width the middle column is blue.
            bool left = x < w / 2;
            rgba.insert(rgba.end(), {static_cast<unsigned char>(left ? 255 : 0), 0,
                                     static_cast<unsigned char>(left ? 0 : 255), 255});
        }
    return rgba;
}

void appendBytes(void* context, void* data, int size)
{
    // Fits the stb write callback: context is the string being built, and each call appends size
    // bytes.
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

class ImageTest : public testsupport::SandboxTest {};

TEST_F(ImageTest, DecodesByTheBytesNotTheName)
{
    // Downloaded photos come without an extension: each format is written to
    // a file named "photo" and must still decode to the right pixels.
    const int w = 16, h = 8;
    auto rgba = halves(w, h);
    struct Case {
        const char* format;
        std::function<int(std::string&)> write;
        double tolerance;
    };
    // JPEG is lossy, so its colours get a tolerance of 0.15 instead of 0.01.
    std::vector<Case> cases{
        {"PNG", [&](std::string& out) { return stbi_write_png_to_func(appendBytes, &out, w, h, 4, rgba.data(), w * 4); },
         0.01},
        {"JPEG", [&](std::string& out) { return stbi_write_jpg_to_func(appendBytes, &out, w, h, 4, rgba.data(), 95); },
         0.15},
        {"BMP", [&](std::string& out) { return stbi_write_bmp_to_func(appendBytes, &out, w, h, 4, rgba.data()); },
         0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string bytes;
        ASSERT_TRUE(c.write(bytes));
        std::string path = root() + "/photo";
        ASSERT_TRUE(foundation::Files::writeFileAtomically(path, bytes));

        auto fromFile = Image::imageWithContentsOfFile(path);
        ASSERT_NE(fromFile, nullptr);
        EXPECT_EQ(fromFile->path(), path);
        EXPECT_EQ(fromFile->size(), (ui::Size{16, 8}));
        // With a width of 16 the red half is x 0..7 and the blue half 8..15, so (2, 4) and (13, 4)
        // sit well inside each half.
        EXPECT_TRUE(isColor(fromFile->pixelAt(2, 4), Color{1, 0, 0, 1}, c.tolerance));
        EXPECT_TRUE(isColor(fromFile->pixelAt(13, 4), Color{0, 0, 1, 1}, c.tolerance));

        // A scale of 2 halves the size in points to 8 by 4, while the pixel width stays 16.
        auto fromData = Image::imageWithData(bytes, 2);
        ASSERT_NE(fromData, nullptr);
        EXPECT_EQ(fromData->size(), (ui::Size{8, 4}));
        EXPECT_EQ(fromData->pixelWidth(), 16);
    }
}

TEST_F(ImageTest, RefusesWhatIsNoPicture)
{
    std::string png = Image::withColor(Color{0, 1, 0, 1}, {4, 4})->pngData();
    ASSERT_GT(png.size(), 40u);
    // Text, empty bytes and a cut-off PNG are all refused with nullptr, as is a file that does not
    // exist.
    EXPECT_EQ(Image::imageWithData(std::string("<html>not found</html>")), nullptr);
    EXPECT_EQ(Image::imageWithData(std::string()), nullptr);
    EXPECT_EQ(Image::imageWithData(png.substr(0, 30)), nullptr);   // header only
    EXPECT_EQ(Image::imageWithContentsOfFile(root() + "/missing"), nullptr);
}

// Decoded for a drawn size, a large picture keeps its proportions and its
// size in points but only the pixels that cover the drawn size; a small one
// is left whole.
TEST_F(ImageTest, DecodingForADrawnSizeKeepsOnlyThePixelsItCovers)
{
    // Left half red, right half blue.
    auto source = Image::withColor(Color{1, 0, 0, 1}, {640, 320});
    std::string halves;
    {
        std::vector<std::uint8_t> pixels(640 * 320 * 4);
        for (int y = 0; y < 320; ++y)
            for (int x = 0; x < 640; ++x) {
                // memcpy stores each pixel as one native 32-bit word, so the buffer's byte order
                // follows the host's.
                std::uint32_t word = x < 320 ? 0xffff0000u : 0xff0000ffu;
                std::memcpy(&pixels[(std::size_t(y) * 640 + x) * 4], &word, 4);
            }
        halves = Image::fromARGB(640, 320, 640 * 4, pixels.data())->pngData();
    }
    // Covering 110 by 150 at the picture's 2:1 shape needs a height of 150 and so a width of 300,
    // which also covers 110. The size in points stays that of the 640 by 320 original.
    auto reduced = Image::imageWithData(halves, 1.0, ui::Size{110, 150});
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->pixelWidth(), 300);   // 150 high covers both ways
    EXPECT_EQ(reduced->pixelHeight(), 150);
    EXPECT_NEAR(reduced->size().width, 640, 1e-9);
    EXPECT_NEAR(reduced->size().height, 320, 1);
    EXPECT_EQ(reduced->pixelAt(10, 75), (Color{1, 0, 0, 1}));
    EXPECT_EQ(reduced->pixelAt(290, 75), (Color{0, 0, 1, 1}));

    // At scale 2, 1000 points would need 2000 pixels, more than the 640 available, so the whole
    // picture is kept along with its scale.
    auto small = Image::imageWithData(source->pngData(), 2.0, ui::Size{1000, 1000});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 640);
    EXPECT_EQ(small->scale(), 2.0);
}

TEST_F(ImageTest, ImageNamedPrefersTheRetinaFileAndMeasuresInPoints)
{
    std::string bundle = root() + "/bundle";
    ASSERT_TRUE(foundation::Files::createDirectory(bundle));
    auto write = [&](const std::string& name, int w, int h) {
        // Each image is made at scale 1, so every file's pixel size equals the numbers passed in.
        ASSERT_TRUE(Image::withColor(Color{1, 0, 0, 1}, {double(w), double(h)})->writePNG(bundle + "/" + name));
    };
    write("badge.png", 4, 2);
    write("badge@2x.png", 8, 4);
    write("plain.png", 6, 6);
    write("only@2x.png", 10, 10);
    foundation::Bundle::setRootForTesting(bundle);

    // With or without the extension, the name resolves to the @2x file. Its 8 by 4 pixels at scale
    // 2 measure 4 by 2 points.
    for (const char* name : {"badge", "badge.png"}) {
        SCOPED_TRACE(name);
        auto badge = Image::imageNamed(name);
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->scale(), 2);
        EXPECT_EQ(badge->size(), (ui::Size{4, 2}));
        EXPECT_EQ(badge->path(), bundle + "/badge@2x.png");
    }
    auto plain = Image::imageNamed("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->scale(), 1);
    EXPECT_EQ(plain->size(), (ui::Size{6, 6}));
    // Only an @2x file exists, so it is used: 10 by 10 pixels give 5 by 5 points.
    auto only = Image::imageNamed("only");
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->size(), (ui::Size{5, 5}));
    EXPECT_EQ(Image::imageNamed("absent"), nullptr);

    foundation::Bundle::resetRootForTesting();
}

// Bundle pictures are decoded when first used, once for every holder: their
// pixels are right, a copy with caps shares them, a file whose header reads
// but whose body is cut off is measured yet draws nothing, and one that is no
// picture at all is refused at once.
TEST_F(ImageTest, ImageNamedDecodesWhenFirstUsed)
{
    std::string bundle = root() + "/bundle";
    ASSERT_TRUE(foundation::Files::createDirectory(bundle));
    // Every byte is 0x80, so each pixel has alpha 128/255 and colour channels equal to it.
    auto source = Image::fromARGB(64, 32, 64 * 4, std::vector<std::uint8_t>(64 * 32 * 4, 0x80).data());
    std::string png = source->pngData();
    ASSERT_TRUE(foundation::Files::writeFileAtomically(bundle + "/grey.png", png));
    ASSERT_TRUE(foundation::Files::writeFileAtomically(bundle + "/cut.png", png.substr(0, png.size() / 2)));
    ASSERT_TRUE(foundation::Files::writeFileAtomically(bundle + "/text.png", std::string("not a picture")));
    foundation::Bundle::setRootForTesting(bundle);

    auto grey = Image::imageNamed("grey");
    ASSERT_NE(grey, nullptr);
    // The capped copy holds the same decoded pixels, so one decode serves both grey and capped.
    auto capped = grey->stretchable(4, 4);
    ASSERT_NE(capped->backing(), nullptr);
    EXPECT_EQ(capped->backing(), grey->backing());
    // Colour equal to alpha comes back as full white at alpha 128/255, so pixelAt divides colour
    // by alpha.
    EXPECT_TRUE(isColor(grey->pixelAt(10, 10), Color{1, 1, 1, 128 / 255.0}));
    // pngData of a bundle image returns the file's bytes unchanged.
    EXPECT_EQ(grey->pngData(), png);

    auto cut = Image::imageNamed("cut");
    ASSERT_NE(cut, nullptr);
    // Half the file still holds the header, so the size is known, but no pixels are decoded:
    // pixelAt gives alpha 0 and pngData is empty.
    EXPECT_EQ(cut->size(), (ui::Size{64, 32}));
    EXPECT_EQ(cut->backing(), nullptr);
    EXPECT_EQ(cut->pixelAt(1, 1).a, 0);
    EXPECT_TRUE(cut->pngData().empty());
    ui::CairoCanvas canvas({64, 32}, 1);
    canvas.drawImage(*cut, {0, 0, 64, 32});   // nothing to draw, nothing breaks

    // Bytes with no picture header are refused at lookup, unlike cut.png, which was measured.
    EXPECT_EQ(Image::imageNamed("text"), nullptr);
    foundation::Bundle::resetRootForTesting();
}

TEST_F(ImageTest, ColourAndCircleImages)
{
    auto swatch = Image::withColor(Color{0.2, 0.4, 0.6, 0.5});
    ASSERT_NE(swatch, nullptr);
    // Without a size, withColor makes a 1 by 1 point image.
    EXPECT_EQ(swatch->size(), (ui::Size{1, 1}));
    EXPECT_TRUE(isColor(swatch->pixelAt(0, 0), Color{0.2, 0.4, 0.6, 0.5}, 0.02));

    auto dot = Image::circle(10, Color{1, 0, 0, 1});
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->size(), (ui::Size{10, 10}));
    // 20 pixels across 10 points means the circle is drawn at scale 2, with a radius of 10 pixels
    // centred at (10, 10).
    EXPECT_EQ(dot->pixelWidth(), 20);
    EXPECT_TRUE(isColor(dot->pixelAt(10, 10), Color{1, 0, 0, 1}));
    EXPECT_TRUE(isColor(dot->pixelAt(10, 0), Color{1, 0, 0, 1}, 0.5));   // the rim, half covered at most
    EXPECT_EQ(dot->pixelAt(0, 0).a, 0);
    EXPECT_EQ(dot->pixelAt(19, 19).a, 0);
    // (1, 1) lies about 12 pixels from the centre, outside the radius. (4, 4) lies about 8 pixels
    // from it and is almost fully covered.
    EXPECT_EQ(dot->pixelAt(1, 1).a, 0);   // outside the circle, inside the square
    EXPECT_GT(dot->pixelAt(4, 4).a, 0.9);
}

TEST_F(ImageTest, StretchableImageKeepsItsCorners)
{
    // 5 x 5: a red frame two pixels wide around a blue middle pixel.
    std::vector<std::uint8_t> argb(5 * 5 * 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint32_t word = (x == 2 && y == 2) ? 0xff0000ffu : 0xffff0000u;
            std::memcpy(&argb[std::size_t(y * 5 + x) * 4], &word, 4);
        }
    // Stride 20 is 5 pixels of 4 bytes, and the last argument is the scale.
    auto framed = Image::fromARGB(5, 5, 20, argb.data(), 1);
    ASSERT_NE(framed, nullptr);
    // Caps of 2 on each side leave only the middle pixel to stretch, and the size in points is
    // unchanged.
    auto capped = framed->stretchable(2, 2);
    EXPECT_TRUE(capped->isStretchable());
    EXPECT_EQ(capped->size(), framed->size());

    auto drawn = [](const Image& image) {
        ui::CairoCanvas canvas({40, 40}, 1);
        canvas.drawImage(image, {0, 0, 40, 40});
        return canvas.pixels();
    };
    ui::RenderedImage stretched = drawn(*framed);
    ui::RenderedImage nine = drawn(*capped);
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // Plainly stretched, the frame grows eightfold; with caps it stays two
    // pixels wide on every side and the middle fills the rest.
    EXPECT_TRUE(isColor(stretched.pixelAt(10, 10), red));
    // With caps, 36 of the 40 pixels come from the single blue middle pixel. So (10, 10), (20, 20)
    // and (3, 20) are blue, while every point within two pixels of an edge is red.
    EXPECT_TRUE(isColor(nine.pixelAt(10, 10), blue));
    EXPECT_TRUE(isColor(nine.pixelAt(20, 20), blue));
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {38, 38}, {39, 0}, {0, 39}, {20, 0}, {39, 20}})
        EXPECT_TRUE(isColor(nine.pixelAt(x, y), red)) << x << "," << y;
    EXPECT_TRUE(isColor(nine.pixelAt(3, 20), blue));
}

TEST_F(ImageTest, BlurSoftensAnEdgeAndKeepsTheFarSide)
{
    // Black on the left, white on the right, opaque.
    std::vector<std::uint8_t> argb(40 * 10 * 4);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint32_t word = x < 20 ? 0xff000000u : 0xffffffffu;
            std::memcpy(&argb[std::size_t(y * 40 + x) * 4], &word, 4);
        }
    // At scale 2 the 40 by 10 pixels measure 20 by 5 points.
    auto sharp = Image::fromARGB(40, 10, 160, argb.data(), 2);
    for (auto kind : {Image::BlurKind::Gaussian, Image::BlurKind::Box}) {
        SCOPED_TRACE(kind == Image::BlurKind::Box ? "box" : "gaussian");
        auto soft = sharp->blurred(2, kind);   // 2 points = 4 pixels at scale 2
        ASSERT_NE(soft, nullptr);
        EXPECT_EQ(soft->size(), sharp->size());
        // The edge lies between columns 19 and 20: blurring lightens the black side and darkens
        // the white side.
        Color edgeLeft = soft->pixelAt(19, 5), edgeRight = soft->pixelAt(20, 5);
        EXPECT_GT(edgeLeft.r, 0.2);
        EXPECT_LT(edgeRight.r, 0.8);
        // Columns 0 and 39 are 19 or more pixels from the edge, well past the 4-pixel radius, so
        // they stay within 0.01 of their colour.
        EXPECT_TRUE(isColor(soft->pixelAt(0, 5), Color{0, 0, 0, 1}, 0.01));
        EXPECT_TRUE(isColor(soft->pixelAt(39, 5), Color{1, 1, 1, 1}, 0.01));
        EXPECT_NEAR(edgeLeft.a, 1, 0.01);   // opaque stays opaque (edges are clamped)
    }
}

} // namespace
