// The image readers: DDS files checked against their headers, and the
// formats stb_image reads, sized before decoding.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/PlatImage.h"
#include "support/ImageFiles.h"

using namespace plat;
using namespace imagefiles;

namespace {

// Lets the tests put files together as std::string, which can hold zero bytes and be cut or
// patched easily. The size is passed along because the data has no terminator to go by.
bool Read(const std::string& bytes, image::Image* out, std::string* error) {
    return image::ReadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, error);
}

}  // namespace

// DXT1 stores 4x4 pixels in 8 bytes, and a level smaller than a block still takes a whole one. The
// 8x4 image has levels of 8x4, 4x2 and 2x1, which need 2 + 1 + 1 blocks; hence four blocks here
// and 16 bytes in the first level.
TEST(PlatImage, DdsFilesAreReadWithTheirLevelsAndBadOnesRefused) {
    const std::string dxt1 = DdsHeader(8, 4, 3, gfx::FMT_DXT1) + Dxt1Block(0xF800) + Dxt1Block(0xF800) +
                             Dxt1Block(0x07E0) + Dxt1Block(0x001F);
    image::Image img;
    std::string error;
    ASSERT_TRUE(Read(dxt1, &img, &error)) << error;
    EXPECT_EQ(img.format, gfx::FMT_DXT1);
    ASSERT_EQ(img.levels.size(), 3u);
    EXPECT_EQ(img.levels[0].width, 8u);
    EXPECT_EQ(img.levels[0].bytes.size(), 16u);
    EXPECT_EQ(img.levels[2].width, 2u);
    EXPECT_EQ(img.levels[2].height, 1u);

    std::string argb = DdsHeader(2, 1, 1, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    Put32(argb, 0x80112233u);
    Put32(argb, 0xFF445566u);
    ASSERT_TRUE(Read(argb, &img, &error)) << error;
    EXPECT_EQ(img.format, gfx::FMT_A8R8G8B8);
    // The pixel 0x80112233 is stored low byte first, so the blue part 0x33 leads.
    EXPECT_EQ(img.levels[0].bytes[0], 0x33);

    struct Case {
        std::string bytes;
        // The reason is matched as part of the message, which shows which check refused the file.
        // The 100000-wide case is also too short for its size, so its reason proves that the size
        // is checked first.
        const char* reason;
    } bad[] = {
        {dxt1.substr(0, dxt1.size() - 1), "shorter"},
        {dxt1.substr(0, 100), "not a DDS"},
        {DdsHeader(100000, 4, 1, gfx::FMT_DXT1) + std::string(1 << 16, '\0'), "size out of range"},
        {DdsHeader(0, 4, 1, gfx::FMT_DXT1), "size out of range"},
        {DdsHeader(4, 4, 9, gfx::FMT_DXT1) + std::string(200, '\0'), "more DDS mip levels"},
        {DdsHeader(4, 4, 1, 0x31495441u) + std::string(64, '\0'), "unsupported DDS compression"},
        {DdsHeader(4, 4, 1, 0, 32, 1, 2, 3, 0) + std::string(64, '\0'), "unsupported DDS pixel format"},
        {DdsHeader(4, 4, 1, gfx::FMT_DXT1, 0, 0, 0, 0, 0, 0x200) + std::string(64, '\0'), "cube"},
        // A level count whose sum of sizes would overflow 32 bits is still checked against the bytes.
        {DdsHeader(8192, 8192, 14, gfx::FMT_DXT5), "shorter"},
    };
    for (const Case& c : bad) {
        // Emptied so that the reason from the case before cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(Read(c.bytes, &img, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(PlatImage, TgaAndPngComeInTheDeviceLayoutByTheirChannels) {
    const std::vector<uint32_t> px = {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu, 0x00FFFFFFu};
    image::Image img;
    std::string error;
    ASSERT_TRUE(Read(Png(2, 2, px, true), &img, &error)) << error;
    EXPECT_EQ(img.format, gfx::FMT_A8R8G8B8);
    // Copied out with memcpy because the byte buffer promises no alignment for a 32-bit read.
    // Offset 4 is the second pixel, whose half alpha must survive.
    uint32_t second = 0;
    std::memcpy(&second, img.levels[0].bytes.data() + 4, 4);
    EXPECT_EQ(second, 0x8000FF00u);

    ASSERT_TRUE(Read(Png(2, 2, px, false), &img, &error)) << error;
    EXPECT_EQ(img.format, gfx::FMT_R8G8B8) << "three channels";
    // Two pixels of three bytes, with no padding at the row end.
    EXPECT_EQ(img.levels[0].pitch, 6u);
    EXPECT_EQ(img.levels[0].bytes[2], 0xFF);  // B, G, R of the red pixel
    EXPECT_EQ(img.levels[0].bytes[0], 0x00);

    ASSERT_TRUE(Read(Tga(2, 2, px), &img, &error)) << error;
    EXPECT_EQ(img.format, gfx::FMT_A8R8G8B8);
    uint32_t last = 0;
    // Offset 12 is the fourth pixel. It is fully transparent, yet its white colour must be kept.
    std::memcpy(&last, img.levels[0].bytes.data() + 12, 4);
    EXPECT_EQ(last, 0x00FFFFFFu);

    image::BuildMipChain(&img, 32);
    // A 2x2 image halves once to 1x1, so the chain has two levels.
    ASSERT_EQ(img.levels.size(), 2u);
    EXPECT_EQ(img.levels[1].width, 1u);

    // Sized before decoding: an image above the largest side is refused.
    std::string huge = Tga(2, 2, px);
    // Bytes 12 and 13 of a TGA header are the width, low byte first: 0x4000 is 16384. The pixel
    // data stays that of a 2x2 image.
    huge[12] = 0x00;
    huge[13] = 0x40;  // 16384 wide
    EXPECT_FALSE(Read(huge, &img, &error));
    EXPECT_FALSE(Read("garbage!", &img, &error));
    // Empty input has to be turned down like unknown bytes, without reading from the buffer.
    EXPECT_FALSE(Read("", &img, &error));
}
