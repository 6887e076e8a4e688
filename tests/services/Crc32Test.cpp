/*
 * Checks the checksum routines: a running sum fed by bytes, strings and 32-bit integers, and
 * helpers that sum a file, an addon override or a folder tree. CrcOf gives the reference value, so
 * file and folder results are compared with the sum of the bytes they should have taken, in order.
 * The file tests work in a scratch folder that is made the current folder, because they pass
 * relative paths. The last test covers the rounding of map transfer sizes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/Crc32.h"

namespace {

namespace fs = std::filesystem;

uint32_t CrcOf(const std::string& bytes) {
    Crc32 crc;
    crc.AddBytes(bytes.data(), int64_t(bytes.size()));
    return crc.Get();
}

TEST(Crc32Test, KnownValuesAndConcatenation) {
    // 0xFC891918 is the check value of CRC-32 taken high bit first, as in bzip2; the reflected
    // form used by zlib gives 0xCBF43926.
    EXPECT_EQ(CrcOf("123456789"), 0xFC891918u);
    EXPECT_EQ(CrcOf(""), 0u);
    Crc32 parts;
    parts.AddString("1234");
    parts.AddBytes("5", 1);
    parts.AddString("6789");
    EXPECT_EQ(parts.Get(), 0xFC891918u);
}

TEST(Crc32Test, AddIntIsItsBytesLowFirst) {
    for (int32_t v : {0, 1, -1, 0x12345678, int32_t(0x80000000u)}) {
        Crc32 byInt;
        byInt.AddInt(v);
        const uint32_t u = uint32_t(v);
        const uint8_t bytes[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        Crc32 byBytes;
        byBytes.AddBytes(bytes, 4);
        EXPECT_EQ(byInt.Get(), byBytes.Get()) << v;
        Crc32 byPointer;
        byPointer.AddIntAt(&v);
        EXPECT_EQ(byPointer.Get(), byInt.Get());
    }
}

class Crc32FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_old = fs::current_path();
        m_dir =
            fs::temp_directory_path() /
            ("palisade_crc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left files here, and a stray q3d file would change the
        // folder sums.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::current_path(m_dir);
    }
    void TearDown() override {
        // Step out before deleting: m_dir is still the current folder of the process.
        fs::current_path(m_old);
        fs::remove_all(m_dir);
    }
    static void Put(const std::string& path, const std::string& bytes) {
        const fs::path parent = fs::path(path).parent_path();
        if (!parent.empty()) fs::create_directories(parent);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    fs::path m_old, m_dir;
};

TEST_F(Crc32FileTest, FilesAreReadInBlocks) {
    for (size_t size : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(40000)}) {
        std::string bytes(size, '\0');
        // 7 * i alone repeats every 256 bytes, so all 16384-byte blocks would look alike; i / 300
        // makes them differ, and a block read twice or out of order changes the sum.
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + i / 300);
        Put("f.bin", bytes);
        EXPECT_EQ(ChecksumFile("f.bin"), CrcOf(bytes)) << size;
    }
    EXPECT_EQ(ChecksumFile("missing.bin"), 0u);
}

TEST_F(Crc32FileTest, AddonFileComesFirst) {
    Put("odf/a.odf", "local");
    EXPECT_EQ(ChecksumAddonFile("a.odf", "odf"), CrcOf("local"));
    Put("Addon/a.odf", "addon");
    EXPECT_EQ(ChecksumAddonFile("a.odf", "odf"), CrcOf("addon"));
    EXPECT_EQ(ChecksumAddonFile("none.odf", "odf"), 0u);
}

TEST_F(Crc32FileTest, FolderTreeOrderCaseAndSkippedChunks) {
    Put("q3d/b.q3d", "B");
    Put("q3d/a.q3d", "A");
    Put("q3d/a.txt", "not me");
    Put("q3d/chunks/c.q3d", "skipped");
    Put("q3d/chunks/deep/d.q3d", "D");
    Put("q3d/.hidden/h.q3d", "hidden");
    Put("addon/z.q3d", "Z");
    // Sorted folders: addon, q3d, q3d\chunks (skipped), q3d\chunks\deep.
    EXPECT_EQ(ChecksumFolderTree("q3d", "q3d"), CrcOf("ZABD"));

    // Case in names does not change the result.
    fs::rename("q3d/b.q3d", "q3d/B.Q3D");
    fs::rename("q3d/chunks/deep", "q3d/chunks/DEEP");
    // Sorted by raw bytes, B.Q3D would come before a.q3d and give ZBAD.
    EXPECT_EQ(ChecksumFolderTree("q3d", "q3d"), CrcOf("ZABD"));
}

TEST_F(Crc32FileTest, FolderLinkLoopsEndTheWalk) {
    Put("q3d/a.q3d", "A");
    Put("q3d/sub/b.q3d", "B");
    fs::create_directory_symlink("..", "q3d/sub/up");  // back to q3d: a loop
    fs::create_directory_symlink("sub", "q3d/again");  // sub a second time, no loop
    // Folders: q3d, q3d\again, q3d\sub (q3d\sub\up and q3d\again\up lead back).
    EXPECT_EQ(ChecksumFolderTree("q3d", "q3d"), CrcOf("ABB"));
}

TEST(Crc32Test, MapTransferSizeRoundsToBlocks) {
    struct Case {
        uint32_t a, b, c;
        bool pa, pb, pc;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 480, 0, true, true, false, 960},     {0, 0, 0, false, false, false, 0},
        {480, 0, 0, true, false, false, 480},    {1, 1, 1, true, true, true, 480},
        {100, 999, 5, false, true, false, 1440},
    };
    for (const Case& c : cases) {
        MapTransferSizes s;
        s.files[0] = {c.a, c.pa};
        s.files[1] = {c.b, c.pb};
        s.files[2] = {c.c, c.pc};
        // The flagged sizes are added first and the total is rounded up to a multiple of 480: 1 +
        // 1 + 1 = 3 gives 480, not 1440.
        EXPECT_EQ(MapTransferSize(s), c.expected);
    }
}

}  // namespace
