// Device textures made from image files of the data file system.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "RenderFixture.h"
#include "core/LFileSystem.h"

using namespace plat::gfx;

namespace {

// Appends the low byte first, as DDS headers store their numbers: 124 becomes 7C 00 00 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A 4 x 2 uncompressed 24-bit TGA, bottom-up rows: bottom red, top blue.
std::vector<uint8_t> Tga() {
    // The 18 byte header: type 2 is uncompressed true colour, then width 4, height 2 and 24 bits.
    // The last byte 0 puts the origin at the bottom left, so the first stored row is the lowest.
    std::vector<uint8_t> v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0};
    for (int i = 0; i < 4; ++i) v.insert(v.end(), {0, 0, 255});  // bottom row: red (B, G, R)
    for (int i = 0; i < 4; ++i) v.insert(v.end(), {255, 0, 0});  // top row: blue
    return v;
}

// An 8 x 8 DXT1 DDS with two mip levels.
std::vector<uint8_t> Dds(uint32_t mips, uint32_t payload) {
    std::vector<uint8_t> v = {'D', 'D', 'S', ' '};
    Put32(v, 124);
    // Caps, height, width and pixel format are given, and 0x20000 adds the mip count.
    Put32(v, 0x1007 | 0x20000);
    Put32(v, 8);  // height
    Put32(v, 8);  // width
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, mips);
    for (int i = 0; i < 11; ++i) Put32(v, 0);
    Put32(v, 32);
    // The pixel format is named by its four character code, so the bit count and masks that follow
    // stay zero.
    Put32(v, 0x4);
    Put32(v, FMT_DXT1);
    for (int i = 0; i < 5; ++i) Put32(v, 0);
    for (int i = 0; i < 5; ++i) Put32(v, 0);
    // The magic and 31 words already make 4 + 124 = 128 bytes; the pixel data has to start exactly
    // here.
    v.resize(128);
    for (uint32_t i = 0; i < payload; ++i) v.push_back(static_cast<uint8_t>(i));
    return v;
}

class TextureFileTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        char folder[] = "/tmp/palisade_textures_XXXXXX";
        // mkdtemp writes the real name over the X's, so the template must be a writable array.
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        Write("red.tga", Tga());
        Write("ship.dds", Dds(2, 32 + 8));  // 8x8 is 4 blocks, 4x4 one block
        Write("short.dds", Dds(1, 10));     // pixels cut short
        Write("junk.png", {1, 2, 3, 4, 5});
        // The global file system is replaced before the device opens and put back in TearDown, so
        // other tests see their own.
        m_savedFs = g_pDataFileSystem;
        g_pDataFileSystem = new LFileSystem(m_folder.c_str());
        Open();
    }
    void TearDown() override {
        // The engine goes first, while the file system it ran with still exists.
        EngineFixture::TearDown();
        delete g_pDataFileSystem;
        g_pDataFileSystem = m_savedFs;
        std::system(("rm -rf " + m_folder).c_str());
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(m_folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    LFileSystem::File* Find(const char* name) { return g_pDataFileSystem->FindFile(name); }

    std::string m_folder;
    LFileSystem* m_savedFs = nullptr;
};

TEST_F(TextureFileTest, TgaBecomesAFullChainInItsOwnFormatTopRowFirst) {
    Quarn3D_DeviceTexture t("red", Find("red.tga"));
    ASSERT_NE(t.m_texture, nullptr);
    EXPECT_EQ(t.m_format, 5);                     // no alpha: X8R8G8B8
    EXPECT_EQ(t.m_texture->GetLevelCount(), 3u);  // 4x2, 2x1, 1x1
    int pitch = 0;
    const auto* row = static_cast<const uint32_t*>(t.Lock(&pitch, nullptr, 0));
    ASSERT_NE(row, nullptr);
    // The blue row is stored last in the file, so finding it first shows that the rows were turned
    // over on loading.
    EXPECT_EQ(row[0] & 0xFFFFFFu, 0x0000FFu);  // top row blue
    // The pitch is in bytes, hence the step through a byte pointer; index 3 is the last pixel of
    // the lower row.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(row) + pitch)[3] & 0xFFFFFFu,
              0xFF0000u);
    t.Unlock();
}

TEST_F(TextureFileTest, DdsKeepsItsLevelsAndBadFilesMakeNothing) {
    Quarn3D_DeviceTexture dds("ship", Find("ship.dds"));
    ASSERT_NE(dds.m_texture, nullptr);
    EXPECT_EQ(dds.m_format, 9);
    // A full chain for 8 x 8 would have four levels; the file's own two are kept and none are
    // added.
    EXPECT_EQ(dds.m_texture->GetLevelCount(), 2u);
    for (const char* bad : {"short.dds", "junk.png"}) {
        // The short file has 10 of the 32 bytes its 8 x 8 level needs. Any failure leaves format
        // 255 and no texture, and a null file below ends the same way.
        Quarn3D_DeviceTexture t(bad, Find(bad));
        EXPECT_EQ(t.m_format, 255) << bad;
        EXPECT_EQ(t.m_texture, nullptr) << bad;
    }
    Quarn3D_DeviceTexture none("none", nullptr);
    EXPECT_EQ(none.m_format, 255);
}

}  // namespace
