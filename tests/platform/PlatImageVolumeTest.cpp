// Volume and cube images: the fills' texel centres and sizes, the triangle
// filter in depth and per face, and DDS files written and read back in both
// formats, with the bad ones refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/PlatImage.h"

using namespace plat;

namespace {

uint32_t Word(const image::Level& l, uint32_t x, uint32_t y, uint32_t slice) {
    uint32_t v;
    std::memcpy(&v, l.bytes.data() + (slice * l.height + y) * l.pitch + x * 4, 4);
    return v;
}

// Red, green and blue carry the coordinate over [-1, 1] and alpha the texel
// size, so that one word shows what the fill was handed.
struct Seen {
    float coord[3];
    float texel[3];
    int calls = 0;
};
void Record(float out[4], const float coord[3], const float texel[3], void* data) {
    auto* seen = static_cast<Seen*>(data);
    if (seen->calls++ == 0) {
        std::memcpy(seen->coord, coord, sizeof(seen->coord));
        std::memcpy(seen->texel, texel, sizeof(seen->texel));
    }
    for (int i = 0; i < 3; ++i) out[i] = coord[i] * 0.5f + 0.5f;
    out[3] = texel[0];
}

void Constant(float out[4], const float*, const float*, void* data) {
    const float v = *static_cast<const float*>(data);
    out[0] = out[1] = out[2] = out[3] = v;
}

std::vector<uint8_t> Dds(const image::Image& img) {
    std::vector<uint8_t> file;
    EXPECT_TRUE(image::WriteDDS(img, &file));
    return file;
}

uint32_t Read32(const std::vector<uint8_t>& f, size_t at) {
    uint32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}

}  // namespace

TEST(PlatImageVolume, FillsGetTexelCentresAndSizesAsD3DXGivesThem) {
    image::Image vol;
    Seen seen;
    image::FillVolumeImage(&vol, 4, 2, 8, &Record, &seen);
    EXPECT_EQ(seen.calls, 4 * 2 * 8);
    EXPECT_EQ(vol.type, gfx::TEXTYPE_VOLUME);
    ASSERT_EQ(vol.levels.size(), 1u);
    EXPECT_EQ(vol.levels[0].depth, 8u);
    EXPECT_EQ(vol.levels[0].bytes.size(), 4u * 4 * 2 * 8);
    // The first texel: centre (1/8, 1/4, 1/16), size (1/4, 1/2, 1/8).
    EXPECT_FLOAT_EQ(seen.coord[0], 0.125f);
    EXPECT_FLOAT_EQ(seen.coord[1], 0.25f);
    EXPECT_FLOAT_EQ(seen.coord[2], 0.0625f);
    EXPECT_FLOAT_EQ(seen.texel[0], 0.25f);
    EXPECT_FLOAT_EQ(seen.texel[1], 0.5f);
    EXPECT_FLOAT_EQ(seen.texel[2], 0.125f);
    // Texel (3, 1, 7) of slice 7: centre (7/8, 3/4, 15/16).
    const uint32_t last = Word(vol.levels[0], 3, 1, 7);
    EXPECT_EQ((last >> 16) & 0xFF, 239u);  // (7/8 / 2 + 1/2) x 255
    EXPECT_EQ((last >> 8) & 0xFF, 223u);
    EXPECT_EQ(last & 0xFF, 247u);

    // Cube texels: the direction through the centre, size 2 / edge.
    const struct {
        gfx::CubeFace face;
        uint32_t x, y;
        float dir[3];
    } cases[] = {
        {gfx::CUBEMAP_FACE_POSITIVE_X, 0, 0, {1, 0.5f, 0.5f}},
        {gfx::CUBEMAP_FACE_NEGATIVE_X, 0, 0, {-1, 0.5f, -0.5f}},
        {gfx::CUBEMAP_FACE_POSITIVE_Y, 1, 0, {0.5f, 1, -0.5f}},
        {gfx::CUBEMAP_FACE_NEGATIVE_Y, 1, 0, {0.5f, -1, 0.5f}},
        {gfx::CUBEMAP_FACE_POSITIVE_Z, 0, 1, {-0.5f, -0.5f, 1}},
        {gfx::CUBEMAP_FACE_NEGATIVE_Z, 0, 1, {0.5f, -0.5f, -1}},
    };
    for (const auto& c : cases) {
        float dir[3];
        image::CubeTexelDirection(c.face, c.x, c.y, 2, dir);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(dir[i], c.dir[i]) << c.face << " axis " << i;
    }
    image::Image cube;
    Seen cubeSeen;
    image::FillCubeImage(&cube, 2, &Record, &cubeSeen);
    EXPECT_EQ(cubeSeen.calls, 6 * 4);
    EXPECT_EQ(cube.type, gfx::TEXTYPE_CUBE);
    EXPECT_EQ(cube.levels[0].bytes.size(), 6u * 2 * 2 * 4);
    EXPECT_FLOAT_EQ(cubeSeen.texel[0], 1.0f);
    EXPECT_FLOAT_EQ(cubeSeen.texel[2], 1.0f);
    // Face -Z, texel (0, 1): direction (0.5, -0.5, -1) stored as colour.
    const uint32_t w = Word(cube.levels[0], 0, 1, gfx::CUBEMAP_FACE_NEGATIVE_Z);
    EXPECT_EQ(w & 0x00FFFFFFu, 0xBF4000u);
}

TEST(PlatImageVolume, TriangleFilterReducesInDepthAndKeepsCubeFacesApart) {
    // A row of 0, 64, 128, 255 halves to the tent-weighted pair: the left
    // texel from taps 0..2 (3/8, 3/8, 1/8), the right from 1..3 (1/8, 3/8, 3/8).
    image::Image row;
    image::FillVolumeImage(
        &row, 4, 1, 1,
        [](float o[4], const float c[3], const float*, void*) {
            const float v[4] = {0.0f, 64 / 255.0f, 128 / 255.0f, 1.0f};
            o[0] = o[1] = o[2] = o[3] = v[static_cast<int>(c[0] * 4)];
        },
        nullptr);
    image::RebuildMipsTriangle(&row);
    ASSERT_EQ(row.levels.size(), 3u);
    EXPECT_EQ(Word(row.levels[1], 0, 0, 0), 0x2E2E2E2Eu);  // 40 / 0.875 = 45.7
    EXPECT_EQ(Word(row.levels[1], 1, 0, 0), 0xADADADADu);  // 151.6 / 0.875 = 173.3

    // Depth is filtered too: two slices of 0 and 255 meet at 128, and the
    // chain runs until depth, height and width are all 1.
    image::Image vol;
    image::FillVolumeImage(
        &vol, 2, 2, 8,
        [](float o[4], const float c[3], const float*, void*) {
            o[0] = o[1] = o[2] = o[3] = c[2] < 0.5f ? 0.0f : 1.0f;
        },
        nullptr);
    image::RebuildMipsTriangle(&vol);
    ASSERT_EQ(vol.levels.size(), 4u);  // 2x2x8, 1x1x4, 1x1x2, 1x1x1
    EXPECT_EQ(vol.levels[1].depth, 4u);
    EXPECT_EQ(vol.levels[3].depth, 1u);
    EXPECT_EQ(vol.levels[3].bytes.size(), 4u);
    EXPECT_EQ(Word(vol.levels[1], 0, 0, 0), 0u);
    EXPECT_EQ(Word(vol.levels[1], 0, 0, 3), 0xFFFFFFFFu);
    EXPECT_EQ(Word(vol.levels[3], 0, 0, 0), 0x80808080u);

    // Cube faces of six greys stay six greys all the way down.
    image::Image cube;
    image::FillCubeImage(
        &cube, 8,
        [](float o[4], const float c[3], const float*, void*) {
            // The major axis names the face.
            const float ax = std::fabs(c[0]), ay = std::fabs(c[1]), az = std::fabs(c[2]);
            const int face = ax >= ay && ax >= az ? (c[0] > 0 ? 0 : 1)
                             : ay >= az           ? (c[1] > 0 ? 2 : 3)
                                                  : (c[2] > 0 ? 4 : 5);
            o[0] = o[1] = o[2] = o[3] = static_cast<float>(face * 40) / 255.0f;
        },
        nullptr);
    image::RebuildMipsTriangle(&cube);
    ASSERT_EQ(cube.levels.size(), 4u);
    for (const image::Level& l : cube.levels) {
        ASSERT_EQ(l.bytes.size(), 6u * l.width * l.height * 4);
        for (uint32_t f = 0; f < 6; ++f)
            EXPECT_EQ(Word(l, l.width - 1, 0, f), 0x01010101u * (f * 40)) << l.width << " face " << f;
    }
}

TEST(PlatImageVolume, VolumeAndCubeDdsFilesReadBackInBothFormats) {
    image::Image vol, cube;
    Seen seen;
    image::FillVolumeImage(&vol, 8, 4, 4, &Record, &seen);
    image::RebuildMipsTriangle(&vol);
    image::FillCubeImage(&cube, 8, &Record, &seen);
    image::RebuildMipsTriangle(&cube);
    for (const image::Image* source : {&vol, &cube}) {
        for (bool dxt : {false, true}) {
            image::Image written = *source;
            if (dxt) ASSERT_TRUE(image::CompressDXT5(*source, &written));
            const std::vector<uint8_t> file = Dds(written);
            image::Image back;
            std::string error;
            ASSERT_TRUE(image::ReadDDS(file.data(), file.size(), &back, &error)) << error;
            EXPECT_EQ(back.type, source->type);
            EXPECT_EQ(back.format, dxt ? gfx::FMT_DXT5 : gfx::FMT_A8R8G8B8);
            ASSERT_EQ(back.levels.size(), written.levels.size());
            for (size_t i = 0; i < back.levels.size(); ++i) {
                EXPECT_EQ(back.levels[i].width, written.levels[i].width);
                EXPECT_EQ(back.levels[i].depth, written.levels[i].depth);
                EXPECT_EQ(back.levels[i].bytes, written.levels[i].bytes) << i;
            }
            // Through the generic reader and the size probe as well.
            uint32_t w = 0, h = 0;
            gfx::Format f = gfx::FMT_UNKNOWN;
            EXPECT_TRUE(image::ReadImageInfo(file.data(), file.size(), &w, &h, &f));
            EXPECT_EQ(w, 8u);
            EXPECT_EQ(f, back.format);
        }
    }
    // A volume's header: the depth flag and field, the volume caps.
    const std::vector<uint8_t> vfile = Dds(vol);
    EXPECT_TRUE(Read32(vfile, 8) & 0x800000u);
    EXPECT_EQ(Read32(vfile, 24), 4u);
    EXPECT_EQ(Read32(vfile, 112), 0x200000u);
    EXPECT_EQ(vfile.size(), 128u + 4 * (8 * 4 * 4 + 4 * 2 * 2 + 2 * 1 * 1 + 1));
    // A cube's file holds face by face, each with its four levels: face 1
    // starts after face 0's 64 + 16 + 4 + 1 texels.
    const std::vector<uint8_t> cfile = Dds(cube);
    EXPECT_EQ(Read32(cfile, 112), 0xFE00u);
    EXPECT_EQ(Read32(cfile, 128 + 85 * 4), Word(cube.levels[0], 0, 0, 1));
    EXPECT_EQ(Read32(cfile, 128 + 64 * 4), Word(cube.levels[1], 0, 0, 0));
}

TEST(PlatImageVolume, BadVolumeAndCubeFilesAreRefusedWithAReason) {
    image::Image vol, cube;
    float grey = 0.5f;
    image::FillVolumeImage(&vol, 4, 4, 4, &Constant, &grey);
    image::FillCubeImage(&cube, 4, &Constant, &grey);
    const std::vector<uint8_t> v = Dds(vol), c = Dds(cube);
    auto patched = [](std::vector<uint8_t> f, size_t at, uint32_t value) {
        std::memcpy(f.data() + at, &value, 4);
        return f;
    };
    const struct {
        std::vector<uint8_t> bytes;
        const char* reason;
    } bad[] = {
        {std::vector<uint8_t>(v.begin(), v.end() - 1), "shorter"},
        {patched(v, 24, 0), "depth out of range"},
        {patched(v, 24, 9000), "depth out of range"},
        {patched(v, 24, 8), "shorter"},  // twice the slices the bytes hold
        {std::vector<uint8_t>(c.begin(), c.end() - 1), "shorter"},
        {patched(c, 112, 0x200 | 0x7C00), "six faces"},
        {patched(c, 12, 2), "square"},
    };
    for (const auto& b : bad) {
        image::Image out;
        std::string error;
        EXPECT_FALSE(image::ReadDDS(b.bytes.data(), b.bytes.size(), &out, &error)) << b.reason;
        EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    }
    // Images whose levels do not hold their slices are not written.
    image::Image broken = vol;
    broken.levels[0].depth = 5;
    std::vector<uint8_t> file;
    EXPECT_FALSE(image::WriteDDS(broken, &file));
}
