/*
 * Checks that a parameter pack generated from a tree of loose .odf files has the right bytes,
 * loads, and gives the same entries as the loose files do. Small put helpers build by hand the
 * image a two-file tree should produce; that image is compared with the generated files and,
 * damaged in many ways, offered to the loader. The tests write files, scan, generate and then load
 * with BuildParameterPackFile, in that order. They share the flag g_bUsePackFile, which decides
 * whether a ParameterDB may be answered from the pack.
 */
#include "services/ParameterPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "OdfTestTree.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first whatever the host's byte order: 7 becomes 07 00 00 00.
void PutLE(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutBE(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
// The length is passed in because the packed texts hold zero bytes in their middle, where strlen
// would stop.
void PutText(Bytes& b, const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(text[i]));
}
void PutName(Bytes& b, const char* name) {
    // The field starts as zeros, so a shorter name is padded and terminated; a name passed here
    // must stay below 100 characters.
    char field[100] = {};
    std::memcpy(field, name, std::strlen(name));
    PutText(b, field, 100);
}
// Overwrites four bytes in place, so at + 4 must not go past the end of b.
void SetLE(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

class ParameterPackTest : public OdfTestTree {
protected:
    Bytes ReadDisk(const char* name) {
        // A file that cannot be opened gives an empty vector, so a missing pack shows up as a
        // failed comparison.
        std::ifstream in(Root() / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void WriteTwoFiles() {
        Write("odf/ships/a.odf", "x = 1\n");
        // The include makes even this small tree cover a link between entries as well as plain
        // keys.
        Write("odf/ships/b.odf", "#include \"a.odf\"\ny = 2\n");
        Scan();
    }
    // The layout of the two-file tree, written out by hand.
    static Bytes ExpectedTwoFilePack(bool bigEndian) {
        auto put = bigEndian ? PutBE : PutLE;
        Bytes b;
        // The magic is reversed like the 32-bit numbers around it, so a big-endian file opens with
        // KPDM.
        PutText(b, bigEndian ? "KPDM" : "MDPK", 4);
        put(b, 2);
        PutName(b, "a.odf");
        // The numbers after a name are text offset, text size, key table offset, key count and
        // include count. Offsets count from the block behind the entries: a.odf has 7 bytes of
        // text at 0 and its key table at 31, after the 7 + 24 bytes of both texts.
        for (uint32_t v : {0u, 7u, 31u, 1u, 0u}) put(b, v);
        PutName(b, "b.odf");
        // A key row is three 32-bit numbers, so this table starts at 31 + 12 = 43 and the include
        // link follows it at 55.
        for (uint32_t v : {7u, 24u, 43u, 1u, 1u}) put(b, v);
        // The blank after the key and the line end become zeros, which terminates key and value in
        // place; one more zero closes the text, so 6 bytes on disk become 7.
        PutText(b, "x\0= 1\0\0", 7);
        PutText(b, "#include \"a.odf\"\0y\0= 2\0\0", 24);
        // A key row holds the owning entry, the key offset and the value offset, both counted from
        // the start of the owner's text.
        for (uint32_t v : {0u, 0u, 4u}) put(b, v);
        // The include line takes 16 bytes and a zero, so y stands at 17 and its value four bytes
        // on, at 21.
        for (uint32_t v : {1u, 17u, 21u}) put(b, v);
        // The include link is the entry index of a.odf.
        put(b, 0);
        return b;
    }
};

TEST_F(ParameterPackTest, TwoFilePackMatchesTheLayoutByteForByte) {
    WriteTwoFiles();
    ASSERT_TRUE(ParameterPackGenerate());
    EXPECT_EQ(ReadDisk("db.pak"), ExpectedTwoFilePack(false));
    EXPECT_EQ(ReadDisk("dbx.pak"), ExpectedTwoFilePack(true));

    BuildParameterPackFile();
    ASSERT_TRUE(ParameterPackIsLoaded());
    EXPECT_EQ(g_bUsePackFile, 1);
    // The result is the entry's position in the pack. Case is ignored, but the extension belongs
    // to the name, so "b" finds nothing.
    EXPECT_EQ(ParameterPackFind("a.ODF"), 0);
    EXPECT_EQ(ParameterPackFind("B.odf"), 1);
    EXPECT_EQ(ParameterPackFind("b"), -1);

    // The loose file changes (same size, listed anew); the pack still answers.
    Write("odf/ships/b.odf", "#include \"a.odf\"\ny = 9\n");
    Scan();
    ParameterDB b("b.odf");
    int32_t x = 0, y = 0;
    EXPECT_TRUE(b.GetInt("y", y));
    // b.odf has no x of its own; the value arrives through its include of a.odf.
    EXPECT_TRUE(b.GetInt("x", x));
    EXPECT_EQ(y, 2);
    EXPECT_EQ(x, 1);

    // Clearing the flag hides the loaded pack at once, so a ParameterDB made after it reads the
    // changed loose file.
    g_bUsePackFile = 0;
    EXPECT_EQ(ParameterPackFind("a.odf"), -1);
    ParameterDB loose("b.odf");
    loose.GetInt("y", y);
    EXPECT_EQ(y, 9);
}

TEST_F(ParameterPackTest, PackedEntriesEqualLooseEntries) {
    // The tree mixes both kinds of line end, a value continued on a tabbed line, a repeated key,
    // nested includes, a file included from two places and an include that does not exist.
    Write("odf/ships/ship.odf",
          "#include \"base.odf\"\r\nName = \"Corvette\"\r\nspeed = 5\r\nlong = one\r\n\ttwo\r\n"
          "#include \"weapon.odf\"\r\nspeed = 6\r\nflag = true\r\n");
    Write("odf/other/base.odf", "#include \"shared.odf\"\nhull = 100\nspeed = 1\n#include \"nowhere.odf\"\n");
    Write("odf/weapons/pulse/weapon.odf", "#include \"shared.odf\"\ndamage = 2.5\n");
    Write("odf/other/shared.odf", "team = 3\nhull = 1\n");
    Scan();

    const char* names[] = {"ship.odf", "base.odf", "weapon.odf", "shared.odf"};
    std::vector<std::vector<std::pair<std::string, std::string>>> loose;
    g_bUsePackFile = 0;
    for (const char* name : names) {
        ParameterDB db(name);
        auto& rows = loose.emplace_back();
        for (int32_t i = 0; i < db.EntryCount(); ++i) {
            const auto& e = db.EntryAt(i);
            // Key and value are offsets into text reached through db, so they are copied into
            // strings that outlive it.
            rows.emplace_back(e.m_text + e.m_keyOffset, e.m_text + e.m_valueOffset);
        }
    }
    g_bUsePackFile = 1;
    BuildParameterPackFile();
    EXPECT_EQ(g_bUsePackFile, 0) << "no db.pak yet";
    // The failed build has cleared the flag, so it must be set again before a pack can be used.
    g_bUsePackFile = 1;
    ASSERT_TRUE(ParameterPackGenerate());
    BuildParameterPackFile();
    ASSERT_TRUE(ParameterPackIsLoaded());
    for (size_t f = 0; f < std::size(names); ++f) {
        // Without this check a name absent from the pack would be read loose and match for the
        // wrong reason.
        ASSERT_GE(ParameterPackFind(names[f]), 0);
        ParameterDB db(names[f]);
        ASSERT_EQ(db.EntryCount(), int32_t(loose[f].size())) << names[f];
        for (int32_t i = 0; i < db.EntryCount(); ++i) {
            const auto& e = db.EntryAt(i);
            EXPECT_EQ(loose[f][i].first, e.m_text + e.m_keyOffset) << names[f];
            EXPECT_EQ(loose[f][i].second, e.m_text + e.m_valueOffset) << names[f];
        }
    }
    ParameterDB ship("ship.odf");
    int32_t speed = 0, hull = 0;
    bool flag = false;
    ship.GetInt("speed", speed);
    ship.GetInt("hull", hull);
    ship.GetBool("flag", flag);
    // The first of equal keys wins: 5 stands before 6 in ship.odf, and both come before the
    // included speed = 1.
    EXPECT_EQ(speed, 5);
    // A file's own keys come ahead of its included ones, so 100 beats the 1 of shared.odf although
    // the include line stands above it.
    EXPECT_EQ(hull, 100);
    EXPECT_TRUE(flag);
    EXPECT_STREQ(ship.FindValue("long"), "one \ttwo");
}

TEST_F(ParameterPackTest, DamagedPacksAreDroppedForLooseFiles) {
    WriteTwoFiles();
    const Bytes good = ExpectedTwoFilePack(false);
    ASSERT_TRUE(ParameterPackLoadFromMemory(good.data(), good.size()));

    // The header is 8 bytes and an entry 100 + 5 * 4 = 120, so entries start at 8 and 128 and the
    // block at 248. The block is 59 bytes long, the whole pack 307.
    const size_t entryA = 8, entryB = 128, block = 248;
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    // Several values sit exactly on a limit: key offset 7 in a text of 7 bytes, value offset 24 in
    // one of 24, include link 2 where the entries are 0 and 1. Others overrun the block, as text
    // offset 40 + 24 = 64 does with its 59 bytes. The key count 0x20000000 times 12 bytes no
    // longer fits in 32 bits.
    const Damage damages[] = {
        {"magic", [](Bytes& b) { b[0] = 'X'; }},
        {"short header", [](Bytes& b) { b.resize(6); }},
        {"entry count", [](Bytes& b) { SetLE(b, 4, 3); }},
        {"huge entry count", [](Bytes& b) { SetLE(b, 4, 0xffffffffu); }},
        {"name not terminated", [&](Bytes& b) { std::memset(&b[entryA], 'n', 100); }},
        {"text offset", [&](Bytes& b) { SetLE(b, entryB + 100, 40); }},
        {"text size", [&](Bytes& b) { SetLE(b, entryA + 104, 0xfffffff0u); }},
        {"empty text", [&](Bytes& b) { SetLE(b, entryA + 104, 0); }},
        {"text not terminated", [&](Bytes& b) { b[block + 6] = 'z'; }},
        {"key table offset", [&](Bytes& b) { SetLE(b, entryB + 108, 50); }},
        {"key count", [&](Bytes& b) { SetLE(b, entryA + 112, 0x20000000u); }},
        {"include count", [&](Bytes& b) { SetLE(b, entryB + 116, 2); }},
        {"key owner", [&](Bytes& b) { SetLE(b, block + 31, 2); }},
        {"key offset", [&](Bytes& b) { SetLE(b, block + 35, 7); }},
        {"value offset", [&](Bytes& b) { SetLE(b, block + 43 + 8, 24); }},
        {"include link", [&](Bytes& b) { SetLE(b, block + 55, 2); }},
        {"truncated block", [&](Bytes& b) { b.resize(b.size() - 1); }},
    };
    for (const Damage& d : damages) {
        Bytes bad = good;
        d.apply(bad);
        EXPECT_FALSE(ParameterPackLoadFromMemory(bad.data(), bad.size())) << d.what;
        // In the first round the good pack is still loaded, so this also shows that a refused load
        // drops the pack before it.
        EXPECT_FALSE(ParameterPackIsLoaded()) << d.what;
        EXPECT_EQ(ParameterPackFind("a.odf"), -1) << d.what;
        ParameterDB b("b.odf");
        int32_t x = 0;
        EXPECT_TRUE(b.GetInt("x", x)) << d.what;
        EXPECT_EQ(x, 1) << d.what;
    }

    // On disk: start-up drops the pack and goes on with loose files.
    Bytes bad = good;
    SetLE(bad, block + 55, 7);
    Write("db.pak", std::string(bad.begin(), bad.end()));
    // The loose x is now 3 while the packed text says 1, so the value read tells which source
    // answered.
    Write("odf/ships/a.odf", "x = 3\n");
    Scan();
    BuildParameterPackFile();
    EXPECT_FALSE(ParameterPackIsLoaded());
    EXPECT_EQ(g_bUsePackFile, 0);
    ParameterDB a("a.odf");
    int32_t x = 0;
    a.GetInt("x", x);
    EXPECT_EQ(x, 3);
}

TEST_F(ParameterPackTest, IncludeCyclesArePackedAndReadOnce) {
    Write("odf/ships/a.odf", "#include \"b.odf\"\na = 1\n");
    Write("odf/ships/b.odf", "#include \"a.odf\"\nb = 2\n");
    Scan();
    ASSERT_TRUE(ParameterPackGenerate());
    BuildParameterPackFile();
    ASSERT_TRUE(ParameterPackIsLoaded());
    ASSERT_GE(ParameterPackFind("a.odf"), 0);
    ParameterDB a("a.odf");
    // Each file gives its one entry once, although b.odf leads back to a.odf.
    EXPECT_EQ(a.EntryCount(), 2);
    int32_t v = 0;
    EXPECT_TRUE(a.GetInt("b", v));
    EXPECT_EQ(v, 2);
}

// Every entry of every name, read from loose files and then from the pack.
using Rows = std::vector<std::pair<std::string, std::string>>;
// Rows keep the entry order and repeated keys, so comparing two results checks those as well as
// the values.
Rows ReadRows(const char* name) {
    ParameterDB db(name);
    Rows rows;
    for (int32_t i = 0; i < db.EntryCount(); ++i) {
        const auto& e = db.EntryAt(i);
        rows.emplace_back(e.m_text + e.m_keyOffset, e.m_text + e.m_valueOffset);
    }
    return rows;
}

TEST_F(ParameterPackTest, PackAndLooseFilesReadTheSameOnAShadowedTree) {
    // ship.odf twice: the item cache serves the one of its first folder
    // (odf\ships); the copy of odf\stations is never read loose.
    Write("odf/ships/ship.odf", "#include \"base.txt\"\n#include \"hull.odf\"\nspeed = 5\n");
    Write("odf/stations/ship.odf", "speed = 99\nshadow = 1\n");
    // An include of a file that is not an .odf (in a folder the cache lists).
    Write("misc/base.txt", "armour = 7\nspeed = 1\n");
    Write("odf/other/hull.odf", "hull = 100\n#include \"missing.odf\"\n");
    // A file the cache does not list at all: not packed, not readable loose.
    Write("unlisted/extra.odf", "extra = 1\n");
    // A name too long to pack: its includer stays loose too.
    const std::string longName(110, 'l');
    // With its extension the name has 114 characters against a field of 100 bytes, so an include
    // link to it would have no entry to point at.
    Write("odf/other/" + longName + ".odf", "deep = 3\n");
    Write("odf/other/wide.odf", "#include \"" + longName + ".odf\"\nwide = 1\n");
    Scan();

    std::vector<std::string> names = {"ship.odf", "hull.odf",        "extra.odf",
                                      "wide.odf", longName + ".odf", "missing.odf"};
    std::vector<Rows> loose;
    g_bUsePackFile = 0;
    for (const std::string& name : names) loose.push_back(ReadRows(name.c_str()));
    // The speed of ship.odf itself leads, although its include lines stand above it.
    EXPECT_EQ(loose[0].size(), 4u);  // speed, armour, speed, hull: the first copy
    EXPECT_TRUE(loose[2].empty());

    g_bUsePackFile = 1;
    ASSERT_TRUE(ParameterPackGenerate());
    BuildParameterPackFile();
    ASSERT_TRUE(ParameterPackIsLoaded());
    EXPECT_GE(ParameterPackFind("ship.odf"), 0);
    EXPECT_GE(ParameterPackFind("hull.odf"), 0);
    EXPECT_LT(ParameterPackFind("extra.odf"), 0);
    EXPECT_LT(ParameterPackFind("wide.odf"), 0);
    // Names left out of the pack take the loose path here, so both routes are held to the same
    // reference.
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadRows(names[i].c_str()), loose[i]) << names[i];

    ParameterDB ship("ship.odf");
    int32_t speed = 0, armour = 0, shadow = 0;
    EXPECT_TRUE(ship.GetInt("speed", speed));
    EXPECT_EQ(speed, 5);
    EXPECT_TRUE(ship.GetInt("armour", armour));
    EXPECT_EQ(armour, 7);
    // The key shadow stands only in the stations copy; finding it would mean the wrong file was
    // packed.
    EXPECT_FALSE(ship.GetInt("shadow", shadow));
}

}  // namespace
