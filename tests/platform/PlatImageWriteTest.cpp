// The image writers read back by the image reader: DDS files of A8R8G8B8
// and DXT5 levels, 24-bit BMP captures, the texel-centre fill and the
// triangle-filtered mips.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/PlatImage.h"

using namespace plat;

namespace {

// Red and green carry the coordinate and blue the texel width, so one stored word shows what the
// fill passed. For texel (0, 3) of an 8x4 image, 1/16, 7/8 and 1/8 times 255 round to 16, 223 and
// 32, which with full alpha is 0xFF10DF20.
void Ramp(float out[4], const float uv[2], const float texel[2], void*) {
    out[0] = uv[0];
    out[1] = uv[1];
    out[2] = texel[0];
    out[3] = 1.0f;
}

// Rows are stepped by the pitch and texels by four bytes, so this suits uncompressed levels only.
uint32_t Word(const image::Level& l, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, l.bytes.data() + y * l.pitch + x * 4, 4);
    return v;
}

}  // namespace

TEST(PlatImageWrite, FillsTexelCentresAndRebuildsMipsDownToOneTexel) {
    image::Image img;
    image::FillImage(&img, 8, 4, &Ramp, nullptr);
    ASSERT_EQ(img.levels.size(), 1u);
    // Texel 0 of 8 sits at u = 1/16, texel 3 of 4 at v = 7/8; the texel size 1/8.
    EXPECT_EQ(Word(img.levels[0], 0, 3), 0xFF10DF20u);
    // The chain grows in place. A side that has reached 1 stays there while the other goes on
    // halving.
    image::RebuildMipsTriangle(&img);
    ASSERT_EQ(img.levels.size(), 4u);  // 8x4, 4x2, 2x1, 1x1
    EXPECT_EQ(img.levels[3].width, 1u);
    EXPECT_EQ(img.levels[3].height, 1u);
    // A constant image stays constant through the filter.
    image::Image flat;
    image::FillImage(
        &flat, 16, 16,
        [](float o[4], const float*, const float*, void*) { o[0] = o[1] = o[2] = o[3] = 0.5f; }, nullptr);
    // 0.5 x 255 rounds to 128, hence 0x80. Texel (0, 0) is a corner, where the filter reaches past
    // the image, so weights that did not add up to one there would show.
    image::RebuildMipsTriangle(&flat);
    for (const image::Level& l : flat.levels) EXPECT_EQ(Word(l, 0, 0), 0x80808080u) << l.width;
}

TEST(PlatImageWrite, DdsFilesReadBackLevelForLevel) {
    image::Image img;
    image::FillImage(&img, 16, 16, &Ramp, nullptr);
    image::RebuildMipsTriangle(&img);
    for (bool dxt : {false, true}) {
        image::Image source = img;
        // DXT5 loses detail, so the file is compared with the compressed levels and not with the
        // image they came from.
        if (dxt) ASSERT_TRUE(image::CompressDXT5(img, &source));
        std::vector<uint8_t> file;
        ASSERT_TRUE(image::WriteDDS(source, &file));
        image::Image back;
        std::string error;
        ASSERT_TRUE(image::ReadDDS(file.data(), file.size(), &back, &error)) << error;
        EXPECT_EQ(back.format, dxt ? gfx::FMT_DXT5 : gfx::FMT_A8R8G8B8);
        ASSERT_EQ(back.levels.size(), source.levels.size());
        for (size_t i = 0; i < back.levels.size(); ++i)
            EXPECT_EQ(back.levels[i].bytes, source.levels[i].bytes) << i;
    }
    image::Image empty;
    std::vector<uint8_t> file;
    EXPECT_FALSE(image::WriteDDS(empty, &file));
}

TEST(PlatImageWrite, BmpCapturesReadBackTopRowFirst) {
    // Six different colours, so that swapped rows, columns or red and blue bytes would show.
    const uint32_t pixels[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
    std::vector<uint8_t> file;
    ASSERT_TRUE(image::WriteBMP24(pixels, 3, 2, &file));
    // The headers take 14 + 40 bytes; three pixels take 9, padded to 12.
    EXPECT_EQ(file.size(), 54u + 2 * 12u);  // rows padded to 4 bytes
    image::Image back;
    std::string error;
    ASSERT_TRUE(image::ReadImage(file.data(), file.size(), &back, &error)) << error;
    ASSERT_FALSE(back.levels.empty());
    const image::Level& l = back.levels[0];
    ASSERT_EQ(l.width, 3u);
    ASSERT_EQ(l.height, 2u);
    const int bpp = gfx::FormatBytes(back.format);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            const uint8_t* p = l.bytes.data() + y * l.pitch + x * bpp;
            // The bytes run blue, green, red. Alpha is masked off the expected pixel because 24
            // bits hold none.
            const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            EXPECT_EQ(rgb, pixels[y * 3 + x] & 0xFFFFFFu) << x << "," << y;
        }
    EXPECT_FALSE(image::WriteBMP24(pixels, 0, 2, &file));
}
