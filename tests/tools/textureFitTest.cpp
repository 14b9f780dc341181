// SPDX-License-Identifier: MIT
// The sides textures are fitted to and their resampling: the converter gives a mesh's lone image
// these sides, and the page resizes a dropped image with the very same functions.
#include "tools/quillmere-model/textureFit.h"

#include "support/MeshFixtures.h"
#include "support/PngRead.h"
#include "support/assetFixtures.h"
#include "tools/quillmere-model/modelConvert.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace quillmere;

TEST(TextureFit, SidesArePowersOfTwoNearestOnADoublingScaleUpToTheLimit) {
    const struct {
        std::uint32_t width, height, maxSide, fittedWidth, fittedHeight;
    } cases[] = {
        {768, 768, 2048, 1024, 1024}, // 768 / 512 = 1.5, above the square root of 2
        {600, 600, 2048, 512, 512},   // 600 / 512 = 1.17
        {300, 200, 2048, 256, 256},
        {724, 725, 2048, 512, 1024}, // 512 * sqrt(2) = 724.08
        {1, 3, 2048, 1, 4},
        {256, 512, 2048, 256, 512}, // powers of two already
        {16384, 16, 2048, 2048, 16},
        {3000, 10, 2048, 2048, 8}, // each side fitted alone: the short one keeps its detail
        {3000, 3000, 2048, 2048, 2048},
        {5000, 64, 3000, 2048, 64}, // a limit between powers of two: the power below it
        {9000, 9000, 8192, 8192, 8192},
        {4, 4, 0, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools::fittedSides(c.width, c.height, c.maxSide),
                  (tools::TextureSides{c.fittedWidth, c.fittedHeight}))
            << c.width << "x" << c.height << " at most " << c.maxSide;
    }
    EXPECT_EQ(tools::fittedSides(3000, 100), (tools::TextureSides{2048, 128}))
        << "the converter's own limit";
}

TEST(TextureFit, ResamplingKeepsTheColoursAndGivesTheSidesAsked) {
    demon::Texture image;
    image.width = 300;
    image.height = 200;
    for (std::uint32_t i = 0; i < image.width * image.height; ++i) {
        image.rgba.insert(image.rgba.end(), {200, 40, 10, 255});
    }
    const tools::TextureView view{image.rgba.data(), image.width, image.height};
    const demon::Texture fitted = tools::resampled(view, {256, 256});
    ASSERT_EQ(fitted.width, 256u);
    ASSERT_EQ(fitted.height, 256u);
    ASSERT_EQ(fitted.rgba.size(), 256u * 256u * 4u);
    for (std::size_t i = 0; i < fitted.rgba.size(); i += 4) {
        ASSERT_EQ(
            std::vector<int>(fitted.rgba.begin() + long(i), fitted.rgba.begin() + long(i) + 4),
            (std::vector<int>{200, 40, 10, 255}))
            << "texel " << i / 4;
    }
    const demon::Texture same = tools::resampled(view, {300, 200});
    EXPECT_EQ(same.rgba, image.rgba);
}

// The texture the converter writes for a mesh's lone image of other sides is the image resampled
// to fittedSides, texel for texel: what the page does to a dropped image of those sides.
TEST(TextureFit, TheConvertersTextureIsTheImageFittedAsThePageFitsIt) {
    fixtures::ScratchDir dir;
    constexpr int kWidth = 300, kHeight = 20;
    fixtures::Bytes rgb;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            rgb.insert(rgb.end(), {std::uint8_t(x), std::uint8_t(y * 12), std::uint8_t(x ^ y)});
        }
    }
    fixtures::writeFile(dir.path() / "odd.png", fixtures::pngRgb(rgb, kWidth, kHeight));
    fixtures::writeFile(dir.path() / "odd.mtl", fixtures::text("newmtl skin\nmap_Kd odd.png\n"));
    fixtures::writeFile(dir.path() / "odd.obj", fixtures::text(fixtures::cubeObj("odd.mtl", 0, 1)));
    tools::ConvertOptions options;
    options.input = (dir.path() / "odd.obj").string();
    options.output = (dir.path() / "out.model").string();
    const tools::ConvertResult result = tools::convertModel(options);
    ASSERT_TRUE(result.ok) << result.message;

    demon::Texture image{kWidth, kHeight, {}};
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        image.rgba.insert(image.rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    }
    const demon::Texture fitted = tools::resampled(image, tools::fittedSides(kWidth, kHeight));
    ASSERT_EQ(fitted.width, 256u);
    ASSERT_EQ(fitted.height, 16u);
    const testsupport::RgbaImage written = testsupport::readPng(dir.path() / "out.png");
    EXPECT_EQ(written.width, fitted.width);
    EXPECT_EQ(written.height, fitted.height);
    EXPECT_TRUE(written.rgba == fitted.rgba) << "the converter's texels are fittedSides' own";
}

} // namespace
