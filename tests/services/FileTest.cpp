/*
 * Exercises the save-file writers and FileReader in the text and binary forms. WriteEverything and
 * ReadEverything are a matched pair: one writes the sample values of an Everything, the other
 * reads them back in the same order, since values are taken by position. Other tests compare exact
 * bytes, feed hand-made or cut-down input, and check that stored pointer ids become addresses only
 * once MapPointer has named the objects and ApplyFixups has run. A reader must be told the form
 * and version before it reads values that depend on them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named from the run's seed and the test's name, and removes it
// afterwards. Files written through Path are therefore kept apart from those of other tests.
class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("palisade_save_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Path(const char* name) const { return (m_dir / name).string(); }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
};

// Sample values at the edges of their types: the ends of the int32_t and uint16_t ranges, bytes
// with the high bit set, an empty string. The floating-point values are exact in a few decimal
// digits, so they survive the text form and can be compared with memcmp.
struct Everything {
    char name[64] = "abc";
    char c = 'q';
    bool bools[3] = {true, false, true};
    uint16_t ushorts[2] = {0, 65535};
    int32_t ints[3] = {-2147483647 - 1, 0, 2147483647};
    int32_t longs[2] = {-5, 7};
    uint32_t hex[2] = {0xDEADBEEFu, 0};
    float floats[3] = {1.5f, -0.25f, 1024.0f};
    double doubles[2] = {0.125, -3.0};
    Vector3 vectors[2] = {{1, 2, 3}, {-4, 5.5f, 0}};
    Matrix34 matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10.5f, -20, 30}};
    uint8_t bytes[5] = {0x00, 0x7f, 0x80, 0xab, 0xff};
    LStr emptyStr;
    LStr lstr = "Some name";
    std::string stdStr = "standard";
    LCalendarTime time{1, 2, 3, 4, 5, 106, 6, 7, 0};
    FilePhysicsState phys{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
};

// Writes the entries in a fixed order that ReadEverything and TruncatedFilesFail repeat; an entry
// added here must be added in both. self comes before other, and ids are handed out in order of
// first use, so two distinct objects get ids 1 and 2. Returns true only if all writes succeeded.
bool WriteEverything(FileWriter& w, const Everything& e, const void* self, const void* other) {
    LDynArrayBase<int32_t> none;
    LDynArrayBase<int32_t> some;
    some.Add(4);
    some.Add(-5);
    some.Add(6);
    bool ok = FileWriteSection(w, "[Teams]");
    // The call stands left of && so that it runs even after an earlier failure; with ok first, the
    // remaining entries would be skipped and the file would end early.
    ok = FileWriteString(w, e.name, 64, "scriptName") && ok;
    ok = FileWriteChar(w, e.c, "c") && ok;
    ok = FileWriteBools(w, e.bools, 3, "bools") && ok;
    // Bool counts are in elements; the numeric arrays below take their size in bytes, such as 4
    // for two ushorts and 12 for three ints. Empty entries are written too, because the reader
    // makes a matching call for them.
    ok = FileWriteBools(w, e.bools, 0, "noBools") && ok;
    ok = FileWriteUShorts(w, e.ushorts, 4, "ushorts") && ok;
    ok = FileWriteInts(w, e.ints, 12, "ints") && ok;
    ok = FileWriteInts(w, e.ints, 0, "noInts") && ok;
    ok = FileWriteLongs(w, e.longs, 8, "longs") && ok;
    ok = FileWriteHexLongs(w, e.hex, 8, "hex") && ok;
    ok = FileWriteFloats(w, e.floats, 12, "floats") && ok;
    ok = FileWriteDoubles(w, e.doubles, 16, "doubles") && ok;
    ok = FileWriteVectors(w, e.vectors, 24, "vectors") && ok;
    ok = FileWriteMatrix(w, e.matrix, "matrix") && ok;
    ok = FileWriteBytes(w, e.bytes, 5, "bytes") && ok;
    ok = FileWritePointer(w, self, "self") && ok;
    ok = FileWritePointer(w, other, "other") && ok;
    ok = FileWritePointer(w, nullptr, "none") && ok;
    ok = FileWriteLStr(w, e.emptyStr, "empty") && ok;
    ok = FileWriteLStr(w, e.lstr, "lstr") && ok;
    ok = FileWriteStdString(w, e.stdStr, "std") && ok;
    ok = FileWriteIntArray(w, none, "none") && ok;
    ok = FileWriteIntArray(w, some, "some") && ok;
    ok = FileWriteIntVector(w, {}, "noVec") && ok;
    ok = FileWriteIntVector(w, {8, 9}, "vec") && ok;
    ok = FileWriteTime(w, e.time, "date") && ok;
    ok = FileWritePhysicsState(w, e.phys, "phys") && ok;
    ok = FileWriteHotInt(w, 17, "hot") && ok;
    ok = FileWriteTimerInt(w, 3, 2.5f, "timer") && ok;
    // A plain int at the end shows that the entries before it were consumed exactly; a reader that
    // stopped short or ran on would miss 12345.
    ok = FileWriteInt(w, 12345, "last") && ok;
    return ok;
}

// Reads what WriteEverything wrote and checks every value.
void ReadEverything(FileReader& r, const Everything& e) {
    Everything got;
    // Fill with non-zero bytes so that the terminator after abc has to come from the reader.
    std::memset(got.name, 'x', sizeof(got.name));
    ASSERT_TRUE(FileReadSection(r, "[Teams]"));
    ASSERT_TRUE(FileReadString(r, got.name, 64));
    EXPECT_STREQ(got.name, "abc");
    ASSERT_TRUE(FileReadChar(r, got.c));
    EXPECT_EQ(got.c, 'q');
    bool bools[3] = {};
    ASSERT_TRUE(FileReadBools(r, bools, 3));
    EXPECT_TRUE(bools[0] && !bools[1] && bools[2]);
    ASSERT_TRUE(FileReadBools(r, bools, 0));
    uint16_t us[2] = {};
    ASSERT_TRUE(FileReadUShorts(r, us, 4));
    EXPECT_EQ(us[1], 65535);
    int32_t ints[3] = {};
    ASSERT_TRUE(FileReadInts(r, ints, 12));
    EXPECT_EQ(0, std::memcmp(ints, e.ints, 12));
    ASSERT_TRUE(FileReadInts(r, ints, 0));
    int32_t longs[2] = {};
    ASSERT_TRUE(FileReadLongs(r, longs, 8));
    EXPECT_EQ(longs[0], -5);
    uint32_t hex[2] = {};
    ASSERT_TRUE(FileReadHexLongs(r, hex, 8));
    EXPECT_EQ(hex[0], 0xDEADBEEFu);
    float floats[3] = {};
    ASSERT_TRUE(FileReadFloats(r, floats, 12));
    EXPECT_EQ(0, std::memcmp(floats, e.floats, 12));
    double doubles[2] = {};
    ASSERT_TRUE(FileReadDoubles(r, doubles, 16));
    EXPECT_EQ(doubles[0], 0.125);
    EXPECT_EQ(doubles[1], -3.0);
    Vector3 vectors[2];
    ASSERT_TRUE(FileReadVectors(r, vectors, 24));
    EXPECT_EQ(0, std::memcmp(vectors, e.vectors, 24));
    Matrix34 m;
    ASSERT_TRUE(FileReadMatrix(r, m));
    EXPECT_EQ(0, std::memcmp(&m, &e.matrix, 48));
    uint8_t bytes[5] = {};
    ASSERT_TRUE(FileReadBytes(r, bytes, 5));
    EXPECT_EQ(0, std::memcmp(bytes, e.bytes, 5));
    int dummy = 0;
    // All three start at a real address, so the targets and the null expected below must have been
    // assigned by the read and fixup steps.
    int* self = &dummy;
    int* other = &dummy;
    int* none = &dummy;
    ASSERT_TRUE(FileReadPointer(r, self, "self"));
    ASSERT_TRUE(FileReadPointer(r, other, "other"));
    ASSERT_TRUE(FileReadPointer(r, none, "none"));
    int target1 = 1, target2 = 2;
    // 1 and 2 are the ids the writer gave to self and other; null is stored as 0 and needs no
    // mapping.
    r.MapPointer(1, &target1, "int");
    r.MapPointer(2, &target2, "int");
    r.ApplyFixups();
    EXPECT_EQ(self, &target1);
    EXPECT_EQ(other, &target2);
    EXPECT_EQ(none, nullptr);
    // Starts non-empty: reading an empty string must clear the old text.
    LStr empty = "was here";
    ASSERT_TRUE(FileReadLStr(r, empty));
    EXPECT_EQ(empty.GetLength(), 0);
    LStr lstr;
    ASSERT_TRUE(FileReadLStr(r, lstr));
    EXPECT_STREQ(lstr.c_str(), "Some name");
    std::string stdStr;
    ASSERT_TRUE(FileReadStdString(r, stdStr));
    EXPECT_EQ(stdStr, "standard");
    LDynArrayBase<int32_t> a;
    ASSERT_TRUE(FileReadIntArray(r, a));
    EXPECT_EQ(a.Count(), 0);
    ASSERT_TRUE(FileReadIntArray(r, a));
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[1], -5);
    std::vector<int32_t> list;
    ASSERT_TRUE(FileReadIntList(r, list));
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(FileReadIntList(r, list));
    EXPECT_EQ(list, (std::vector<int32_t>{8, 9}));
    LCalendarTime t{};
    ASSERT_TRUE(FileReadTime(r, t));
    EXPECT_EQ(0, std::memcmp(&t, &e.time, sizeof(t)));
    FilePhysicsState phys{};
    phys.unsaved[0] = 42;
    ASSERT_TRUE(FileReadPhysicsState(r, phys));
    EXPECT_EQ(phys.vel.z, 12);
    EXPECT_EQ(phys.omega.x, 1);
    EXPECT_EQ(phys.accel.y, 5);
    EXPECT_EQ(phys.unsaved[0], 42);  // not in the file, left alone
    int32_t hot = 0, timer = 0;
    float remaining = 0;
    ASSERT_TRUE(FileReadHotInt(r, hot));
    EXPECT_EQ(hot, 17);
    ASSERT_TRUE(FileReadTimerInt(r, timer, remaining));
    EXPECT_EQ(timer, 3);
    EXPECT_EQ(remaining, 2.5f);
    int32_t last = 0;
    ASSERT_TRUE(FileReadInt(r, last));
    EXPECT_EQ(last, 12345);
    EXPECT_EQ(r.Remaining(), 0);
}

class SaveFileFormTest : public SaveFileTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveFileFormTest, EveryPrimitiveRoundTrips) {
    const bool binary = GetParam();
    Everything e;
    int a = 0, b = 0;
    {
        FileWriterDisk w(Path("all.sav"));
        ASSERT_FALSE(w.IsFailed());
        w.SetBinary(binary);
        ASSERT_TRUE(WriteEverything(w, e, &a, &b));
    }
    FileReader r(Path("all.sav"));
    ASSERT_FALSE(r.IsFailed());
    r.SetBinary(binary);
    // Must match what the writer produced: array and string layouts depend on the version, as
    // VersionGates shows.
    r.SetVersion(kSaveCurrentVersion);
    ReadEverything(r, e);
}

// Every prefix of a valid file fails somewhere without touching memory it
// doesn't own (the sanitizer build checks the "without").
TEST_P(SaveFileFormTest, TruncatedFilesFail) {
    const bool binary = GetParam();
    Everything e;
    int a = 0;
    {
        FileWriterDisk w(Path("all.sav"));
        w.SetBinary(binary);
        ASSERT_TRUE(WriteEverything(w, e, &a, &a));
    }
    const std::string bytes = Slurp(Path("all.sav"));
    for (size_t cut = 0; cut + 1 < bytes.size(); cut += (binary ? 1 : 3)) {
        // Text keeps going while the cut falls inside the final value's line.
        if (!binary && cut >= bytes.size() - 7) break;
        FileReader r(bytes.data(), int32_t(cut), true);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        bool all = true;
        {
            ::testing::ScopedTrace trace(__FILE__, __LINE__, "cut at " + std::to_string(cut));
            // Repeat the reads by hand: a prefix must never read whole.
            Everything got;
            bool b3[3];
            uint16_t us[2];
            int32_t i3[3], l2[2], last;
            uint32_t h2[2];
            float f3[3];
            double d2[2];
            Vector3 v2[2];
            Matrix34 m;
            uint8_t by[5];
            // The reader keeps this variable's address for later, and the variable ends with this
            // block, so ApplyFixups must not be called on r here.
            int* p = nullptr;
            LStr s1, s2;
            std::string ss;
            LDynArrayBase<int32_t> arr;
            std::vector<int32_t> list;
            LCalendarTime t;
            FilePhysicsState ph{};
            int32_t hot, tv;
            float rem;
            // Same order and sizes as in WriteEverything. && stops at the first failed read, so
            // all is true only if each read succeeded.
            all = FileReadSection(r, "[Teams]") && FileReadString(r, got.name, 64) &&
                  FileReadChar(r, got.c) && FileReadBools(r, b3, 3) && FileReadBools(r, b3, 0) &&
                  FileReadUShorts(r, us, 4) && FileReadInts(r, i3, 12) && FileReadInts(r, i3, 0) &&
                  FileReadLongs(r, l2, 8) && FileReadHexLongs(r, h2, 8) && FileReadFloats(r, f3, 12) &&
                  FileReadDoubles(r, d2, 16) && FileReadVectors(r, v2, 24) && FileReadMatrix(r, m) &&
                  FileReadBytes(r, by, 5) && FileReadPointer(r, p, "a") && FileReadPointer(r, p, "b") &&
                  FileReadPointer(r, p, "c") && FileReadLStr(r, s1) && FileReadLStr(r, s2) &&
                  FileReadStdString(r, ss) && FileReadIntArray(r, arr) && FileReadIntArray(r, arr) &&
                  FileReadIntList(r, list) && FileReadIntList(r, list) && FileReadTime(r, t) &&
                  FileReadPhysicsState(r, ph) && FileReadHotInt(r, hot) && FileReadTimerInt(r, tv, rem) &&
                  FileReadInt(r, last);
        }
        EXPECT_FALSE(all) << "prefix of " << cut << " bytes read whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SaveFileFormTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Binary" : "Text"; });

// A hand-made text file with CR LF lines reads back, and writing the same
// entries gives the same bytes.
TEST_F(SaveFileTest, GoldenTextFixture) {
    // Layout of the text form: a header with the key and an element count, then one value per
    // line. A string has its length first and then a quoted line; pointers and byte blocks sit on
    // one line with their key. The pointer is eight hex digits, while flags has no leading zeros.
    const std::string golden =
        "version [1] =\r\n3021\r\n"
        "BinaryMode [1] =\r\nfalse\r\n"
        "[SDCampaignState]\r\n"
        "CampaignName [1] =\r\n5\r\n"
        "CampaignName = \"Dawn1\"\r\n"
        "CommandPoints [1] =\r\n20000\r\n"
        "scale [2] =\r\n0.5\r\n-1e+06\r\n"
        "flags [1] =\r\nff00\r\n"
        "fMissionPtr = 00000001\r\n"
        "blob = 00ff10\r\n"
        "  position.x [1] =\r\n1.25\r\n";
    std::ofstream(Path("golden.sav"), std::ios::binary) << golden;

    FileReader r(Path("golden.sav"));
    ASSERT_FALSE(r.IsFailed());
    int32_t version = 0;
    bool binaryMode = true;
    LStr name;
    float points = 0, scale[2] = {};
    uint32_t flags = 0;
    void* mission = nullptr;
    uint8_t blob[3] = {};
    double pos = 0;
    ASSERT_TRUE(FileReadInt(r, version));
    EXPECT_EQ(version, 3021);
    // The version is the file's first entry, so the reader can be told it only after that entry
    // has been read.
    r.SetVersion(version);
    ASSERT_TRUE(FileReadBool(r, binaryMode));
    EXPECT_FALSE(binaryMode);
    ASSERT_TRUE(FileReadSection(r, "[SDCampaignState]"));
    ASSERT_TRUE(FileReadLStr(r, name));
    EXPECT_STREQ(name.c_str(), "Dawn1");
    ASSERT_TRUE(FileReadFloat(r, points));
    EXPECT_EQ(points, 20000.0f);
    ASSERT_TRUE(FileReadFloats(r, scale, 8));
    EXPECT_EQ(scale[1], -1e6f);
    ASSERT_TRUE(FileReadHexLong(r, flags));
    EXPECT_EQ(flags, 0xff00u);
    ASSERT_TRUE(FileReadPointer(r, mission, "fMissionPtr"));
    ASSERT_TRUE(FileReadBytes(r, blob, 3));
    EXPECT_EQ(blob[1], 0xff);
    ASSERT_TRUE(FileReadDouble(r, pos));
    EXPECT_EQ(pos, 1.25);
    EXPECT_EQ(r.Remaining(), 0);

    {
        FileWriterDisk w(Path("again.sav"));
        int object = 0;
        const uint8_t bytes[3] = {0x00, 0xff, 0x10};
        const float sc[2] = {0.5f, -1e6f};
        ASSERT_TRUE(FileWriteInt(w, 3021, "version"));
        ASSERT_TRUE(FileWriteBool(w, false, "BinaryMode"));
        ASSERT_TRUE(FileWriteSection(w, "[SDCampaignState]"));
        ASSERT_TRUE(FileWriteLStr(w, LStr("Dawn1"), "CampaignName"));
        ASSERT_TRUE(FileWriteFloat(w, 20000.0f, "CommandPoints"));
        ASSERT_TRUE(FileWriteFloats(w, sc, 8, "scale"));
        ASSERT_TRUE(FileWriteHexLong(w, 0xff00u, "flags"));
        ASSERT_TRUE(FileWritePointer(w, &object, "fMissionPtr"));
        ASSERT_TRUE(FileWriteBytes(w, bytes, 3, "blob"));
        ASSERT_TRUE(FileWriteDouble(w, 1.25, "  position.x"));
    }
    EXPECT_EQ(Slurp(Path("again.sav")), golden);
}

// A binary record is a 4-byte tag, a 4-byte payload length and the payload, with the numbers
// stored low byte first. Keys and section names are not stored, so a reader has only order, tag
// and length to go by.
TEST_F(SaveFileTest, BinaryRecordLayout) {
    {
        FileWriterDisk w(Path("b.sav"));
        w.SetBinary(true);
        char script[64] = "abc";
        int object = 0;
        ASSERT_TRUE(FileWriteSection(w, "[AiProcess]"));  // nothing in binary
        ASSERT_TRUE(FileWriteInt(w, 0x01020304, "v"));
        ASSERT_TRUE(FileWritePointer(w, &object, "p"));
        ASSERT_TRUE(FileWriteString(w, script, 64, "scriptName"));
        ASSERT_TRUE(FileWriteLStr(w, LStr(), "empty"));
    }
    const std::string b = Slurp(Path("b.sav"));
    // Int and pointer take 8 + 4 bytes, the script name 8 + 64 because the whole buffer is stored,
    // and the empty string 8 + 4. The records therefore start at 0, 12, 24 and 96.
    ASSERT_EQ(b.size(), size_t(12 + 12 + 72 + 12));
    // The explicit length of 12 keeps the zero bytes; built from the literal alone, the string
    // would end at the first one.
    EXPECT_EQ(b.substr(0, 12), std::string("\x04\0\0\0\x04\0\0\0\x04\x03\x02\x01", 12));
    EXPECT_EQ(b.substr(12, 12), std::string("\x08\0\0\0\x04\0\0\0\x01\0\0\0", 12));
    EXPECT_EQ(b.substr(24, 8), std::string("\x02\0\0\0\x40\0\0\0", 8));
    // An empty LStr is just its length, an int record holding 0, with no text record after it.
    EXPECT_EQ(b.substr(96, 12), std::string("\x04\0\0\0\x04\0\0\0\0\0\0\0", 12));
}

TEST_F(SaveFileTest, TextFormKeepsEveryBitAndThreeLetterBuffer) {
    {
        FileWriterDisk w(Path("t.sav"));
        char script[64] = "abc";
        // 3.1415927 has enough digits to give the same float back; 3.141593 would read as the next
        // float up.
        ASSERT_TRUE(FileWriteFloat(w, 3.14159265f, "pi"));
        ASSERT_TRUE(FileWriteString(w, script, 64, "scriptName"));
    }
    EXPECT_EQ(Slurp(Path("t.sav")), "pi [1] =\r\n3.1415927\r\nscriptName = \"abc\"\r\n");
}

// Ids count up in order of first request, whatever the addresses. Null is 0 and uses up no number,
// and asking again gives the same id, so fields that share an object store the same value.
TEST_F(SaveFileTest, PointerIdsAreStableAndUniquePerFile) {
    FileWriterNull w;
    int a = 0, b = 0;
    EXPECT_EQ(w.GetPointerId(nullptr), 0u);
    EXPECT_EQ(w.GetPointerId(&b), 1u);
    EXPECT_EQ(w.GetPointerId(&a), 2u);
    EXPECT_EQ(w.GetPointerId(&b), 1u);
}

// FileWriterNull takes the same calls as the disk writer in both forms but has no stream, and its
// position is still 0 after a full binary write, so Tell cannot measure a save here.
TEST_F(SaveFileTest, NullWriterAcceptsEverything) {
    Everything e;
    int a = 0;
    FileWriterNull text;
    EXPECT_TRUE(WriteEverything(text, e, &a, &a));
    FileWriterNull binary;
    binary.SetBinary(true);
    EXPECT_TRUE(WriteEverything(binary, e, &a, &a));
    EXPECT_EQ(binary.GetFILE(), nullptr);
    EXPECT_EQ(binary.Tell(), 0);
}

TEST_F(SaveFileTest, MissingFilesFail) {
    FileReader r(Path("absent.sav"));
    EXPECT_TRUE(r.IsFailed());
    int32_t v;
    EXPECT_FALSE(FileReadInt(r, v));
    FileWriterDisk w(Path("no/such/folder/x.sav"));
    EXPECT_TRUE(w.IsFailed());
    EXPECT_EQ(w.GetFILE(), nullptr);
}

FileReader TextReader(const std::string& text) { return FileReader(text.data(), int32_t(text.size()), true); }

// A failed match consumes nothing, so a caller can try one section name after another. A match
// takes the whole line, including the text after the bracket.
TEST_F(SaveFileTest, SectionMismatchLeavesTheLine) {
    FileReader r = TextReader("[Teams] trailing\r\n");
    EXPECT_FALSE(FileReadSection(r, "[Ghosts]"));
    EXPECT_FALSE(FileReadSection(r, "[teams]"));  // case matters
    EXPECT_TRUE(FileReadSection(r, "[Teams]"));
    EXPECT_EQ(r.Remaining(), 0);
}

// The text form has no escapes: a string it can't read back is refused at
// write time; the binary form keeps every byte.
TEST_F(SaveFileTest, StringsWithQuotesOrLineBreaksFailInTextAndRoundTripInBinary) {
    const char* texts[] = {"say \"hi\" now", "two\nlines", "cr\rhere"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        {
            FileWriterDisk w(Path("text.sav"));
            EXPECT_FALSE(FileWriteStdString(w, text, "s"));
        }
        {
            FileWriterDisk w(Path("bin.sav"));
            w.SetBinary(true);
            EXPECT_TRUE(FileWriteStdString(w, text, "s"));
        }
        FileReader r(Path("bin.sav"));
        r.SetBinary(true);
        r.SetVersion(kSaveCurrentVersion);
        std::string back;
        ASSERT_TRUE(FileReadStdString(r, back));
        EXPECT_EQ(back, text);
    }
    // A plain string still round-trips in text form.
    {
        FileWriterDisk w(Path("plain.sav"));
        EXPECT_TRUE(FileWriteStdString(w, "plain words", "s"));
    }
    FileReader r(Path("plain.sav"));
    r.SetVersion(kSaveCurrentVersion);
    std::string back;
    ASSERT_TRUE(FileReadStdString(r, back));
    EXPECT_EQ(back, "plain words");
}

// True, true and T count as true. The word yes is not recognized, yet it reads as false rather
// than failing the call.
TEST_F(SaveFileTest, TextBoolWords) {
    FileReader r = TextReader("b [5] =\r\nTrue\r\ntrue\r\nT\r\nyes\r\nFALSE\r\n");
    bool b[5];
    ASSERT_TRUE(FileReadBools(r, b, 5));
    EXPECT_TRUE(b[0] && b[1] && b[2]);
    EXPECT_FALSE(b[3] || b[4]);
}

TEST_F(SaveFileTest, AcceptsLfAndCrLineEnds) {
    FileReader r = TextReader("a [1] =\n7\nb [1] =\r8\r\n");
    int32_t a = 0, b = 0;
    ASSERT_TRUE(FileReadInt(r, a));
    ASSERT_TRUE(FileReadInt(r, b));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
}

// Stored counts that don't fit the destination fail without writing past it.
TEST_F(SaveFileTest, CountsBeyondTheDestinationFail) {
    struct Case {
        const char* text;
        int kind;  // 0 bools, 1 ushorts, 2 ints, 3 longs, 4 hex, 5 floats, 6 doubles, 7 vectors, 8 matrices
    };
    // The third case stores fewer ints than asked for, which fails because ints need the exact
    // count. The last two cover a negative count and one far larger than the text holds.
    const Case cases[] = {
        {"k [3] =\r\ntrue\r\ntrue\r\ntrue\r\n", 0},
        {"k [3] =\r\n1\r\n2\r\n3\r\n", 1},
        {"k [1] =\r\n1\r\n", 2},
        {"k [3] =\r\n1\r\n2\r\n3\r\n", 3},
        {"k [3] =\r\n1\r\n2\r\n3\r\n", 4},
        {"k [3] =\r\n1\r\n2\r\n3\r\n", 5},
        {"k [3] =\r\n1\r\n2\r\n3\r\n", 6},
        {"k [3] =\r\n  x [1] =\r\n1\r\n", 7},
        {"k [2] =\r\n", 8},
        {"k [-1] =\r\n", 5},
        {"k [99999999] =\r\n1\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Room for two elements, then a guard that must survive.
        alignas(8) uint8_t room[2 * 48 + 16];
        // 0xAB marks untouched bytes. The buffer is 8-aligned because it also serves as an array
        // of doubles, and its 112 bytes hold two matrices and 16 bytes more.
        std::memset(room, 0xAB, sizeof(room));
        FileReader r = TextReader(c.text);
        bool ok = true;
        // The last argument is the destination's size: elements for bools, bytes for the rest. The
        // matrix case offers 48 bytes, one matrix, against a stored count of 2.
        switch (c.kind) {
            case 0:
                ok = FileReadBools(r, reinterpret_cast<bool*>(room), 2);
                break;
            case 1:
                ok = FileReadUShorts(r, reinterpret_cast<uint16_t*>(room), 4);
                break;
            case 2:
                ok = FileReadInts(r, reinterpret_cast<int32_t*>(room), 8);
                break;
            case 3:
                ok = FileReadLongs(r, reinterpret_cast<int32_t*>(room), 8);
                break;
            case 4:
                ok = FileReadHexLongs(r, reinterpret_cast<uint32_t*>(room), 8);
                break;
            case 5:
                ok = FileReadFloats(r, reinterpret_cast<float*>(room), 8);
                break;
            case 6:
                ok = FileReadDoubles(r, reinterpret_cast<double*>(room), 16);
                break;
            case 7:
                ok = FileReadVectors(r, reinterpret_cast<Vector3*>(room), 24);
                break;
            case 8:
                ok = FileReadMatrices(r, reinterpret_cast<Matrix34*>(room), 48);
                break;
        }
        EXPECT_FALSE(ok);
        // Bytes the call was allowed to touch, by kind; a failed read may leave values there, so
        // only the bytes after them are checked.
        const size_t used[] = {2, 4, 8, 8, 8, 8, 16, 24, 48};
        for (size_t i = used[c.kind]; i < sizeof(room); ++i) ASSERT_EQ(room[i], 0xAB) << "byte " << i;
    }
}

TEST_F(SaveFileTest, FewerStoredElementsThanRoom) {
    // Ints need the exact count; the other arrays take the stored count.
    FileReader ints = TextReader("k [1] =\r\n5\r\n");
    int32_t i2[2] = {};
    EXPECT_FALSE(FileReadInts(ints, i2, 8));
    FileReader floats = TextReader("k [1] =\r\n5\r\n");
    float f2[2] = {};
    EXPECT_TRUE(FileReadFloats(floats, f2, 8));
    EXPECT_EQ(f2[0], 5.0f);
}

TEST_F(SaveFileTest, BinaryLengthMismatchFailsForEveryKind) {
    {
        FileWriterDisk w(Path("m.sav"));
        w.SetBinary(true);
        const int32_t three[3] = {1, 2, 3};
        ASSERT_TRUE(FileWriteInts(w, three, 12, "k"));
    }
    const std::string bytes = Slurp(Path("m.sav"));
    int32_t room[4] = {7, 7, 7, 7};
    for (int kind = 0; kind < 3; ++kind) {
        FileReader r(bytes.data(), int32_t(bytes.size()));
        r.SetBinary(true);
        // The record holds 12 bytes. Asking for 8 or for 16 must fail before anything is copied,
        // so room[0] keeps its 7.
        bool ok = kind == 0   ? FileReadInts(r, room, 8)
                  : kind == 1 ? FileReadFloats(r, reinterpret_cast<float*>(room), 8)
                              : FileReadLongs(r, room, 16);
        EXPECT_FALSE(ok);
        EXPECT_EQ(room[0], 7);
    }
}

TEST_F(SaveFileTest, OversizedStoredLengthsFail) {
    FileReader lstr = TextReader("s [1] =\r\n70000\r\ns = \"x\"\r\n");
    LStr s;
    EXPECT_FALSE(FileReadLStr(lstr, s));
    FileReader past = TextReader("s [1] =\r\n100\r\ns = \"x\"\r\n");
    EXPECT_FALSE(FileReadLStr(past, s));

    // A binary int array whose count would need more bytes than are left.
    const uint8_t rec[] = {4, 0, 0, 0, 4, 0, 0, 0, 0xff, 0xff, 0xff, 0x0f};
    // The count is 0x0FFFFFFF, or 268,435,455 elements of 4 bytes, yet the input ends right after
    // it.
    FileReader arr(rec, sizeof(rec));
    arr.SetBinary(true);
    arr.SetVersion(kSaveCurrentVersion);
    LDynArrayBase<int32_t> a;
    EXPECT_FALSE(FileReadIntArray(arr, a));
    // A capacity of 0 means the count was checked against the remaining bytes before memory was
    // reserved for it.
    EXPECT_EQ(a.Capacity(), 0);
    FileReader list(rec, sizeof(rec));
    list.SetBinary(true);
    std::vector<int32_t> v;
    EXPECT_FALSE(FileReadIntList(list, v));
    EXPECT_TRUE(v.empty());

    FileReader text = TextReader("a [500] =\r\n1\r\n");
    EXPECT_FALSE(FileReadIntArray(text, a));
}

TEST_F(SaveFileTest, BytesReaderStopsAtTheLineEnd) {
    FileReader r = TextReader("k = 0102\r\nffff\r\n");
    uint8_t b[4] = {9, 9, 9, 9};
    EXPECT_FALSE(FileReadBytes(r, b, 4));
    // 0102 fills b[0] and b[1]; the ffff on the next line must not be used to complete the four
    // bytes.
    EXPECT_EQ(b[2], 9);
}

TEST_F(SaveFileTest, KeysAndNameBuffersAtTheirLimits) {
    const std::string key63(63, 'k');
    const std::string name63(63, 'n');
    {
        FileWriterDisk w(Path("k.sav"));
        char buffer[64];
        std::memcpy(buffer, name63.c_str(), 64);
        ASSERT_TRUE(FileWriteInt(w, 5, key63.c_str()));
        ASSERT_TRUE(FileWriteString(w, buffer, 64, key63.c_str()));
        ASSERT_TRUE(FileWriteInt(w, 6, (key63 + "k").c_str()));
    }
    FileReader r(Path("k.sav"));
    int32_t v = 0;
    char buffer[64];
    ASSERT_TRUE(FileReadInt(r, v));
    ASSERT_TRUE(FileReadString(r, buffer, 64));
    EXPECT_EQ(std::string(buffer), name63);
    EXPECT_FALSE(FileReadInt(r, v));  // a 64-character key is not a key
    // A buffer smaller than the stored text keeps what fits, terminated.
    FileReader small = TextReader("s = \"abcdef\"\r\n");
    char four[4];
    ASSERT_TRUE(FileReadString(small, four, 4));
    EXPECT_STREQ(four, "abc");
}

// A key of several words (the hologram generator's look is one) reads back
// in the text form; a line without its '=' is still no entry.
TEST_F(SaveFileTest, AKeyOfSeveralWordsReadsBack) {
    {
        FileWriterDisk w(Path("w.sav"));
        char look[] = "concord_cruiser";
        ASSERT_TRUE(FileWriteInt(w, 7, "Desired Look PrjID"));
        ASSERT_TRUE(FileWriteString(w, look, int32_t(sizeof look), "Desired Look PrjID"));
    }
    FileReader r(Path("w.sav"));
    int32_t v = 0;
    char buffer[32];
    ASSERT_TRUE(FileReadInt(r, v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(FileReadString(r, buffer, 32));
    EXPECT_STREQ(buffer, "concord_cruiser");
    FileReader bare = TextReader("no key here 5\r\n");
    EXPECT_FALSE(FileReadInt(bare, v));
}

// Reading a pointer only records the field and its id. ApplyFixups then looks up each recorded id
// among the mapped objects and assigns the address, or null when the id has no object, so it must
// run after the objects have been mapped.
TEST_F(SaveFileTest, FixupsAndTheirMap) {
    FileReader r = TextReader("a = 00000005\r\nb = 00000005\r\nc = 00000009\r\nd = (nil)\r\n");
    int* a = nullptr;
    int* b = nullptr;
    int* c = nullptr;
    int* d = nullptr;
    ASSERT_TRUE(FileReadPointer(r, a, "a"));
    ASSERT_TRUE(FileReadPointer(r, b, "b"));
    ASSERT_TRUE(FileReadPointer(r, c, "c"));
    ASSERT_TRUE(FileReadPointer(r, d, "d"));
    int first = 1, second = 2, late = 3;
    r.MapPointer(5, &first, "int");
    r.MapPointer(5, &second, "int");  // the second mapping wins
    r.ApplyFixups();
    EXPECT_EQ(a, &second);
    EXPECT_EQ(b, &second);
    EXPECT_EQ(c, nullptr);  // no object for 9: cleared, never the raw id
    EXPECT_EQ(d, nullptr);
    // A second run changes nothing. The id of c is kept by the reader, not in the cleared field,
    // which is why mapping 9 later lets the next run fill it.
    r.ApplyFixups();
    EXPECT_EQ(a, &second);
    EXPECT_EQ(c, nullptr);
    r.MapPointer(9, &late, "int");
    r.ApplyFixups();
    EXPECT_EQ(c, &late);
    EXPECT_EQ(a, &second);
}

TEST_F(SaveFileTest, VersionGates) {
    // A count-0 growable array carries an element record before 3013.
    {
        FileWriterDisk w(Path("v.sav"));
        w.SetBinary(true);
        ASSERT_TRUE(FileWriteInt(w, 0, "count"));
        // Tag and length 0 with no payload: 8 bytes that sit between the count and 77.
        ASSERT_TRUE(w.WriteRecord(FILETAG_INT, 0, nullptr));
        ASSERT_TRUE(FileWriteInt(w, 77, "after"));
    }
    for (int32_t version : {3012, 3013}) {
        SCOPED_TRACE(version);
        FileReader r(Path("v.sav"));
        r.SetBinary(true);
        r.SetVersion(version);
        LDynArrayBase<int32_t> a;
        // 3012 reads the count and then the empty record, so the next record is 77. 3013 reads the
        // count alone, and the empty record's length of 0 does not match the 4 bytes of an int.
        ASSERT_TRUE(FileReadIntArray(r, a));
        EXPECT_EQ(a.Count(), 0);
        int32_t after = 0;
        // 3013 left the empty element record unread, so the int read fails.
        EXPECT_EQ(FileReadInt(r, after), version == 3012);
        if (version == 3012) {
            EXPECT_EQ(after, 77);
        }
    }

    // Standard strings before 3003: length, then hex bytes.
    FileReader old = TextReader("s [1] =\r\n3\r\ns = 414243\r\n");
    // 41, 42 and 43 are the hex codes of A, B and C; from 3003 on, the same entry is a quoted
    // string.
    old.SetVersion(3002);
    std::string s;
    ASSERT_TRUE(FileReadStdString(old, s));
    EXPECT_EQ(s, "ABC");
    FileReader now = TextReader("s [1] =\r\n3\r\ns = \"xyz\"\r\n");
    now.SetVersion(3003);
    ASSERT_TRUE(FileReadStdString(now, s));
    EXPECT_EQ(s, "xyz");
}

// The 8-byte names carry no terminator when full, so the comparisons build a string with an
// explicit length. Longer text is cut to 8 characters, and an empty line sets all 8 bytes to zero
// instead of keeping the previous name.
TEST_F(SaveFileTest, ShortNamesOfOldFiles) {
    FileReader r = TextReader("PrjID [1] =\r\nabcdefghij\r\n");
    char name[8];
    ASSERT_TRUE(FileReadShortNames(r, name));
    EXPECT_EQ(std::string(name, 8), "abcdefgh");
    FileReader empty = TextReader("PrjID [1] =\r\n\r\n");
    ASSERT_TRUE(FileReadShortNames(empty, name));
    EXPECT_EQ(std::string(name, 8), std::string(8, '\0'));
}

}  // namespace

namespace {

// The disk writer buffers: entries across many buffer-fulls, a record larger
// than the buffer, a text line and a patch at a told position all reach the
// file in order, and the stream handed out holds everything written so far.
TEST_F(SaveFileTest, BufferedWriterKeepsEveryByteInOrder) {
    std::string expected;
    auto le32 = [&expected](uint32_t v) {
        for (int k = 0; k < 4; ++k) expected.push_back(char(v >> (8 * k)));
    };
    std::vector<int32_t> big(40000);  // 160,000 bytes: more than two buffers
    // An odd multiplier gives a different 32-bit value for each index, so a lost, repeated or
    // moved chunk shows up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = int32_t(i * 2654435761u);
    {
        FileWriterDisk w(Path("buffered.sav"));
        w.SetBinary(true);
        const int64_t start = w.Tell();
        // Placeholder with the same 12-byte size as the final version record; the patch must
        // overwrite it without shifting what follows.
        ASSERT_TRUE(FileWriteInt(w, 9999, "version"));
        le32(FILETAG_INT), le32(4), le32(3021);  // after the patch below
        for (int32_t i = 0; i < 9000; ++i) {     // 108,000 bytes of small records
            ASSERT_TRUE(FileWriteInt(w, i, "i"));
            le32(FILETAG_INT), le32(4), le32(uint32_t(i));
        }
        // Tell counts bytes still waiting in the buffer: 9001 records of 12 bytes make 108012.
        ASSERT_EQ(w.Tell(), 12 + 9000 * 12);
        ASSERT_TRUE(w.WriteRecord(FILETAG_INT, int32_t(big.size() * 4), big.data()));
        le32(FILETAG_INT), le32(uint32_t(big.size() * 4));
        expected.append(reinterpret_cast<const char*>(big.data()), big.size() * 4);
        ASSERT_GT(w.Printf("%s\r\n", "tail"), 0);
        expected += "tail\r\n";
        const int64_t end = w.Tell();
        EXPECT_EQ(end, int64_t(expected.size()));
        // Bytes still buffered belong at the old position, so they have to reach it before the
        // patch is written at the start.
        w.Seek(start);
        ASSERT_TRUE(FileWriteInt(w, 3021, "version"));
        plat::FileStream* stream = w.GetFILE();
        ASSERT_NE(stream, nullptr);
        // GetFILE hands over the writer's own pending bytes; Flush then empties the stream, so
        // that Slurp, which opens the file separately, sees all of them.
        ASSERT_TRUE(stream->Flush());
        EXPECT_EQ(Slurp(Path("buffered.sav")), expected);
        EXPECT_FALSE(w.IsFailed());
    }
    // Checked again after the writer is gone: closing must not write old buffer contents a second
    // time.
    EXPECT_EQ(Slurp(Path("buffered.sav")), expected);
}

// A disk that takes nothing: the failure shows, never a silent success.
TEST_F(SaveFileTest, BufferedWriterReportsAFullDisk) {
    // /dev/full is a Linux device that opens normally but refuses writes as if the disk were full,
    // so the writer starts out without an error.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    FileWriterDisk w("/dev/full");
    w.SetBinary(true);
    ASSERT_FALSE(w.IsFailed());
    // Twice the buffer size, so the record cannot just wait in memory and the error has to show in
    // this call.
    std::vector<uint8_t> block(FileWriterDisk::kBufferSize * 2, 7);
    EXPECT_FALSE(w.WriteRecord(FILETAG_BYTES, int32_t(block.size()), block.data()));
    EXPECT_TRUE(w.IsFailed());
}

}  // namespace

namespace {

// Many ids, spread and at the ends of the range, past several growths of the
// map: each field gets its own object.
TEST_F(SaveFileTest, ManyMappedIdsAllResolve) {
    FileReader r("", 0);
    constexpr int kCount = 5000;
    std::vector<int> objects(kCount);
    // Fixups keep the addresses of these elements, so the vector must not be resized until
    // ApplyFixups has run.
    std::vector<int*> fields(kCount, nullptr);
    // Index 0 takes the largest id. The others are multiplied by an odd number modulo 2^32, which
    // gives distinct, widely spread ids and never 0, the id for null.
    auto idOf = [](int i) { return i == 0 ? 0xFFFFFFFFu : uint32_t(i) * 2654435761u; };
    for (int i = 0; i < kCount; ++i) {
        int** field = &fields[size_t(i)];
        r.AddFixup(
            field, [](void* f, void* o) { *static_cast<int**>(f) = static_cast<int*>(o); }, idOf(i), "f");
    }
    // Mapped in the opposite order to the fixups, so matching by position would fail.
    for (int i = kCount - 1; i >= 0; --i) r.MapPointer(idOf(i), &objects[size_t(i)], "int");
    r.ApplyFixups();
    int wrong = 0;
    for (int i = 0; i < kCount; ++i) wrong += fields[size_t(i)] != &objects[size_t(i)];
    EXPECT_EQ(wrong, 0);
}

}  // namespace

// The assign callback casts void* to the field's type without a check, so a typed fixup relies on
// the type name given to MapPointer. If that differs from the expected name, the field is set to
// null, as for an unknown id; an untyped fixup takes the object whatever its type.
TEST(FileReaderFixups, ATypedFieldTakesOnlyAnObjectMappedAsItsType) {
    FileReader r("", 0);
    int path = 0, object = 0;
    int* asPath = &object;
    int* asAny = nullptr;
    int* wrongId = &object;
    const auto assign = [](void* field, void* target) {
        *static_cast<int**>(field) = static_cast<int*>(target);
    };
    r.MapPointer(1, &path, "AIPath");
    r.MapPointer(2, &object, "GameObject");
    r.AddTypedFixup(&asPath, assign, 2, "AIPath", "where");  // a forged id of another type
    r.AddFixup(&asAny, assign, 2, "any");
    r.AddTypedFixup(&wrongId, assign, 1, "AIPath", "where");
    r.ApplyFixups();
    EXPECT_EQ(asPath, nullptr);
    EXPECT_EQ(asAny, &object);
    EXPECT_EQ(wrongId, &path);
}
