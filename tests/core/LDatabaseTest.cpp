// Typed databases: indexes and names, replacement and removal, the global
// list, and the game's sound, music and sound-group tables from data/.
#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "LDataTestFixture.h"
#include "../../data/DbMusicDefs.h"
#include "../../data/DbSoundDefs.h"
#include "../../data/DbSoundGroupDefs.h"

namespace {

// Tests rows and name lookup on plain databases first, then loads the game's sound, music and
// group tables into typed ones. Row indexes are fixed positions: removing a row leaves a gap and
// does not move the others. Every database is also found by name in a global list while it lives.
// GameTablesTest points g_pDataFileSystem at the data folder and reads the record headers before
// its tests build typed databases, which need those classes to be registered.
TEST(LDatabase, InsertFindAndReplace) {
    LDatabase db("DbUnitInsert", 16);
    const int32_t a = 11, b = 22;
    db.InsertObj(5, "Fifth", &a, 4, nullptr);
    // The count is the highest used index plus one, not the number of rows: one insert at 5 gives
    // 6, with null objects below it.
    EXPECT_EQ(db.GetCount(), 6);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(db.GetObj(i), nullptr);
    EXPECT_EQ(db.FindIndex("Fifth"), 5);
    EXPECT_EQ(db.FindIndex("fIFTH"), 5);
    EXPECT_EQ(db.FindIndex("Sixth"), -1);
    db.InsertObj(5, "Other", &b, 4, nullptr);  // replaces, with a warning
    // Replacing a row must also take its old name out of the index, or "Fifth" would lead to the
    // record of "Other".
    EXPECT_EQ(db.FindIndex("Fifth"), -1);
    EXPECT_EQ(db.FindIndex("Other"), 5);
    EXPECT_EQ(*static_cast<int32_t*>(db.GetObj(5)), 22);
}

TEST(LDatabase, RemoveRange) {
    LDatabase db("DbUnitRange", 8);
    for (int32_t i = 0; i < 10; ++i) db.InsertObj(i, ("r" + std::to_string(i)).c_str(), &i, 4, nullptr);
    // Both ends are included, so this removes rows 2 and 3. It is not a start and a length: r4 is
    // still found, at its old index. The count stays 10 because the last row still stands.
    db.RemoveRange(2, 3);
    EXPECT_EQ(db.GetCount(), 10);
    EXPECT_EQ(db.GetObj(2), nullptr);
    EXPECT_EQ(db.FindIndex("r3"), -1);
    EXPECT_EQ(db.FindIndex("r4"), 4);
    // An end beyond the last row is allowed, and with no row left the count falls to 0.
    db.RemoveRange(0, 100);
    EXPECT_EQ(db.GetCount(), 0);
    EXPECT_EQ(db.FindIndex("r4"), -1);
    // Freed nodes are reused.
    db.InsertObj(0, "again", "x", 1, nullptr);
    EXPECT_EQ(db.FindIndex("again"), 0);
}

// A small index that grows far past its buckets: every name is still found
// without regard to case, and of two rows with one name the first inserted
// is found while both stand, the other once it is removed.
TEST(LDatabase, NameIndexGrowsAndKeepsTheFirstOfAName) {
    LDatabase db("DbGrowTest", 4);
    constexpr int32_t kRows = 3000;
    for (int32_t i = 0; i < kRows; ++i)
        db.InsertObj(i, ("Unit_" + std::to_string(i) + "_odf").c_str(), &i, 4, nullptr);
    // Has the name of row 7 in other case, but its own index, 3000.
    db.InsertObj(kRows, "unit_7_ODF", "dup", 4, nullptr);
    // Steps of 7 take in row 7 itself, whose name is held twice at this point and must still give
    // 7.
    for (int32_t i = 0; i < kRows; i += 7) {
        EXPECT_EQ(db.FindIndex(("UNIT_" + std::to_string(i) + "_ODF").c_str()), i);
    }
    EXPECT_EQ(db.FindIndex("Unit_7_odf"), 7);
    // Row 3000 exists but carries the name of row 7, so no row has this one.
    EXPECT_EQ(db.FindIndex("Unit_3000_odf"), -1);
    db.RemoveObj(7);  // takes the first node of the name, row 7's
    EXPECT_EQ(db.FindIndex("Unit_7_odf"), kRows);
    db.RemoveObj(kRows);
    EXPECT_EQ(db.FindIndex("Unit_7_odf"), -1);
    EXPECT_EQ(db.FindIndex("Unit_2999_odf"), 2999);
}

// Names are kept to 63 characters: the kept name is found in any case, a
// longer or shorter text is not.
TEST(LDatabase, NamesAtTheLengthLimitAndInAnyCase) {
    LDatabase db("DbNameLimits", 16);
    const std::string long63(63, 'q');
    // 63 + 7 = 70 characters, of which the database keeps the first 63.
    const std::string long70 = long63 + "tail_xy";
    db.InsertObj(0, long70.c_str(), "a", 1, nullptr);
    db.InsertObj(1, "Mixed_Case_Name_Over_Sixteen", "b", 1, nullptr);
    // Lookup does not cut its argument: the full 70-character text misses the row it was inserted
    // under, so a caller has to search by the kept name. The misses around the 28-character name
    // have one character more, one fewer, or a different last one.
    struct Case {
        std::string name;
        int32_t index;
    } cases[] = {
        {long63, 0},
        {std::string(63, 'Q'), 0},
        {long70, -1},
        {std::string(62, 'q'), -1},
        {"mixed_case_name_over_sixteen", 1},
        {"MIXED_CASE_NAME_OVER_SIXTEEN", 1},
        {"Mixed_Case_Name_Over_Sixteen_", -1},
        {"Mixed_Case_Name_Over_Sixtee", -1},
        {"Mixed_Case_Name_Over_Sixteem", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(db.FindIndex(c.name.c_str()), c.index) << c.name;
    // A null name is accepted and simply not found.
    EXPECT_EQ(db.FindIndex(nullptr), -1);
}

TEST(LDatabase, GlobalListFindsTheFirstOfAName) {
    // Held by pointer so that it can be destroyed while the second database still lives.
    auto first = std::make_unique<LDatabase>("DbUnitTwin", 8);
    LDatabase second("dbunittwin", 8);
    EXPECT_EQ(FindDatabase("DBUNITTWIN"), first.get());
    first.reset();
    // The destructor took the first one off the list, so the same name now leads to the other,
    // again without regard to case.
    EXPECT_EQ(FindDatabase("DbUnitTwin"), &second);
    EXPECT_EQ(FindDatabase("DbUnitNone"), nullptr);
}

// The game's own headers and tables, found through the data file system as
// the program finds them.
class GameTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDataTypes();
        m_saved = g_pDataFileSystem;
        // The configured data folder is used if it holds the sound table, otherwise the one in the
        // source tree.
        const std::string root = std::filesystem::exists(PALISADE_DATA_DIR "/dbsound.csv")
                                     ? PALISADE_DATA_DIR
                                     : PALISADE_SOURCE_DIR "/data";
        m_fs = std::make_unique<LFileSystem>(root.c_str());
        g_pDataFileSystem = m_fs.get();
        static bool s_read = false;
        // The classes stay registered for the whole process, so the headers are read once. A
        // failing ASSERT leaves SetUp before the flag is set, and the next test tries again.
        if (!s_read) {
            // Declared before the parser, which is given its address, so that it is destroyed
            // after it.
            LSymbolTableUVal defs(101, 0);
            LHandParser parser;
            parser.SetDefinitionTable(&defs);
            for (const char* header : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"})
                ASSERT_TRUE(LHandParserDb::ReadHeaderFile(parser, header)) << header;
            EXPECT_EQ(parser.GetTotalErrorCount(), 0) << parser.GetMostSignificantReport().c_str();
            s_read = true;
        }
    }
    // Runs before m_fs is destroyed, so the global pointer is not left aimed at a dead file
    // system.
    void TearDown() override { g_pDataFileSystem = m_saved; }
    LFileSystem* m_saved = nullptr;
    std::unique_ptr<LFileSystem> m_fs;
};

// The do/while makes the macro a single statement and keeps e local, so it can be used repeatedly
// in one test. Its ASSERT leaves the calling test when the field is missing.
#define EXPECT_FIELD(type, cls, m)                                 \
    do {                                                           \
        const LDataClassElem* e = (cls)->FindElement(#m);          \
        ASSERT_NE(e, nullptr) << #m;                               \
        EXPECT_EQ(size_t(e->m_offset), offsetof(type, m)) << #m;   \
        EXPECT_EQ(size_t(e->RecordSize()), sizeof(type::m)) << #m; \
    } while (0)

TEST_F(GameTablesTest, LayoutsMatchTheCompiledRecords) {
    const LDataClass* sound = FindDataClassByName("DbSoundInfo");
    ASSERT_NE(sound, nullptr);
    // The whole size is compared too, because matching fields say nothing about the bytes after
    // the last one.
    EXPECT_EQ(size_t(sound->GetSize()), sizeof(DbSoundInfo));
    EXPECT_FIELD(DbSoundInfo, sound, fileName);
    EXPECT_FIELD(DbSoundInfo, sound, volume);
    EXPECT_FIELD(DbSoundInfo, sound, looping);
    EXPECT_FIELD(DbSoundInfo, sound, maxInstances);
    EXPECT_FIELD(DbSoundInfo, sound, minDistance);
    EXPECT_FIELD(DbSoundInfo, sound, maxDistance);
    EXPECT_FIELD(DbSoundInfo, sound, volumeType);
    EXPECT_FIELD(DbSoundInfo, sound, fadeTime);
    EXPECT_FIELD(DbSoundInfo, sound, instanceCount);
    const LDataClass* music = FindDataClassByName("DbMusicInfo");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(size_t(music->GetSize()), sizeof(DbMusicInfo));
    EXPECT_FIELD(DbMusicInfo, music, fileName);
    EXPECT_FIELD(DbMusicInfo, music, volume);
    EXPECT_FIELD(DbMusicInfo, music, looping);
    EXPECT_FIELD(DbMusicInfo, music, extra);
    const LDataClass* group = FindDataClassByName("DbSoundGroupInfo");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(size_t(group->GetSize()), sizeof(DbSoundGroupInfo));
    EXPECT_FIELD(DbSoundGroupInfo, group, sounds);
}

TEST_F(GameTablesTest, TablesLoadIntoTheirTypedDatabases) {
    // The first name is the database's own, the second the DATACLASS its rows are read against.
    LDatabaseTyped<DbSoundInfo> sounds("DbSound", "DbSoundInfo");
    LDatabaseTyped<DbMusicInfo> music("DbMusic", "DbMusicInfo");
    LDatabaseTyped<DbSoundGroupInfo> groups("DbSoundGroup", "DbSoundGroupInfo");
    ASSERT_NE(sounds.GetRecordClass(), nullptr);
    EXPECT_TRUE(sounds.ReadCsvSetFromFilename("dbsound.csv", sounds.GetRecordClass()));
    EXPECT_TRUE(music.ReadCsvSetFromFilename("dbmusic.csv", music.GetRecordClass()));
    EXPECT_TRUE(groups.ReadCsvSetFromFilename("DBSOUNDGROUPS.CSV", groups.GetRecordClass()));
    // Lower bounds, so the tables can gain rows without breaking the test.
    EXPECT_GE(sounds.GetCount(), 5);
    EXPECT_GE(music.GetCount(), 3);
    EXPECT_GE(groups.GetCount(), 2);

    const DbSoundInfo* click = sounds.Find("UI_Click");
    ASSERT_NE(click, nullptr);
    EXPECT_STREQ(click->fileName, "ui_click.wav");
    // The volume is a parsed float, so it is compared within a tolerance.
    EXPECT_NEAR(click->volume, 0.8f, 1e-4f);
    EXPECT_FALSE(click->looping);
    EXPECT_EQ(click->volumeType, kSoundVolumeType_Interface);
    EXPECT_EQ(click->instanceCount, 0);
    const DbSoundInfo* hum = sounds.Find("engine_hum");
    ASSERT_NE(hum, nullptr);
    EXPECT_TRUE(hum->looping);
    EXPECT_EQ(hum->volumeType, kSoundVolumeType_Effects);
    EXPECT_GT(hum->maxDistance, hum->minDistance);

    const DbMusicInfo* menu = music.Find("music_menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->fileName, "VX_PalisadeMainMenu.ogg");
    EXPECT_TRUE(menu->looping);

    // Every group member names a row of the sound table.
    for (int32_t i = 0; i < groups.GetCount(); ++i) {
        const DbSoundGroupInfo* group = groups.Get(i);
        ASSERT_NE(group, nullptr);
        // An empty group would pass the inner loop without a single check.
        ASSERT_GT(group->sounds.Count(), 0) << groups.GetObjName(i);
        // Members are stored as names and not as row indexes, so looking each one up is what
        // exposes a name with no sound.
        for (int32_t j = 0; j < group->sounds.Count(); ++j)
            EXPECT_NE(sounds.Find(group->sounds[j]), nullptr) << group->sounds[j];
    }
    EXPECT_EQ(music.Find("no_such_track"), nullptr);
    // A missing file is reported and skipped; it does not fail the set.
    EXPECT_TRUE(groups.ReadCsvSetFromFilename("no_such_table.csv", groups.GetRecordClass()));
}

TEST_F(GameTablesTest, RecordClassOfTheWrongSizeIsNotUsed) {
    // The class is there, and of another size than the record type.
    const LDataClass* music = FindDataClassByName("DbMusicInfo");
    ASSERT_NE(music, nullptr);
    // If the two sizes were equal, the mismatch below could not arise and the test would prove
    // nothing.
    ASSERT_NE(size_t(music->GetSize()), sizeof(DbSoundInfo));
    // Started before the database is built, so that a report made during construction is caught.
    LogCapture capture;
    LDatabaseTyped<DbSoundInfo> wrong("DbUnitWrong", "DbMusicInfo");
    // With no class set, rows cannot be laid out in one size and then read through a struct of
    // another.
    EXPECT_EQ(wrong.GetRecordClass(), nullptr);
    EXPECT_THAT(capture.Finish(), ::testing::HasSubstr("DATACLASS DbMusicInfo is"));
    // The same class is taken for the matching record type, so the refusal above was about size
    // and not about the name.
    LDatabaseTyped<DbMusicInfo> right("DbUnitRight", "DbMusicInfo");
    EXPECT_EQ(right.GetRecordClass(), music);
}

}  // namespace
