/*
 * Checks what replay records write, how the lockstep checksum is drawn, what a sync dump is called
 * and holds, and how the replay objects are released. Record tests write into a RecordArchive,
 * which keeps every written value as a separate record, so positions and counts can be compared
 * one by one. The other tests install objects in globals such as g_syncRandom and
 * g_replayRecorder, and these must be null again when a test ends.
 */
#include "net/Replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/SavedGameDetails.h"
#include "services/WorldSave.h"
#include "RecordArchive.h"
#include "services/File.h"
#include "services/SRandom.h"

namespace fs = std::filesystem;

namespace {

// Copies the bytes out, so the record needs no int alignment. There is no size check: the caller
// must pass a record of at least four bytes.
int32_t IntOf(const std::vector<uint8_t>& r) {
    int32_t v = 0;
    std::memcpy(&v, r.data(), 4);
    return v;
}

TEST(ReplayActionTest, RecordsWriteTypeThenFields) {
    RecordArchive archive;
    const uint8_t bytes[3] = {9, 8, 7};
    ASSERT_TRUE(Replay::ActionRound(2, bytes, 3).WriteFields(archive));
    // Type, node and length take one record each, then each byte has its own: 3 + 3 = 6.
    ASSERT_EQ(archive.records.size(), 6u);
    EXPECT_EQ(IntOf(archive.records[0]), Replay::ACTION_ROUND);
    EXPECT_EQ(IntOf(archive.records[1]), 2);
    EXPECT_EQ(IntOf(archive.records[2]), 3);
    EXPECT_EQ(archive.records[3], std::vector<uint8_t>{9});
    EXPECT_EQ(archive.records[5], std::vector<uint8_t>{7});

    archive.records.clear();
    ASSERT_TRUE(Replay::ActionRender(17).WriteFields(archive));
    ASSERT_TRUE(Replay::ActionGameCycle(33).WriteFields(archive));
    ASSERT_EQ(archive.records.size(), 4u);
    EXPECT_EQ(IntOf(archive.records[0]), Replay::ACTION_RENDER);
    EXPECT_EQ(IntOf(archive.records[1]), 17);
    EXPECT_EQ(IntOf(archive.records[2]), Replay::ACTION_GAME_CYCLE);
    EXPECT_EQ(IntOf(archive.records[3]), 33);

    // Without a recorder nothing is written.
    EXPECT_FALSE(Replay::Record(Replay::ActionRender(1)));
}

TEST(StateChecksumTest, DrawsFromTheLockstepGenerator) {
    g_syncRandom = new SRandom(1234, false);
    const uint32_t first = ComputeStateChecksum();
    const uint32_t second = ComputeStateChecksum();
    // The first call moved the generator on, so the second draws other values.
    EXPECT_NE(first, second);
    // The same generator state gives the same value on every machine.
    g_syncRandom->Seed(1234);
    EXPECT_EQ(ComputeStateChecksum(), first);
    // Each call takes one Rand and one table float.
    SRandom reference(1234, false);
    reference.Rand(100000);
    reference.NextTableFloat();
    // The generator was reseeded and used once, the reference is new and used once. They agree
    // only if Seed resets the table cursor as well as the state.
    EXPECT_EQ(g_syncRandom->GetState(), reference.GetState());
    EXPECT_EQ(g_syncRandom->GetCursor(), reference.GetCursor());

    // The other parts are mixed in.
    g_syncRandom->Seed(1234);
    // After the reseed the random draws equal those behind first, so a difference can come only
    // from this source. The sources are shared, hence the reset to null below.
    GetStateChecksumSources().gameObjects = [] { return 77u; };
    EXPECT_NE(ComputeStateChecksum(), first);
    GetStateChecksumSources().gameObjects = nullptr;
    delete g_syncRandom;
    g_syncRandom = nullptr;
}

// A 10-byte round: kind 3, node, 10, ten one-character fields, from the
// record's own copy (the round may be begun anew before the record is written).
TEST(ReplayActionTest, ARoundRecordKeepsItsOwnBytes) {
    uint8_t bytes[10];
    for (int i = 0; i < 10; ++i) bytes[i] = uint8_t(0xF0 + i);
    const Replay::ActionRound record(4, bytes, 10);
    // Wipes the caller's array between construction and writing. A record that kept only the
    // pointer would now write zeros instead of 0xF0 to 0xF9.
    std::memset(bytes, 0, sizeof bytes);
    RecordArchive archive;
    ASSERT_TRUE(record.WriteFields(archive));
    ASSERT_EQ(archive.records.size(), 13u);
    EXPECT_EQ(IntOf(archive.records[0]), 3);
    EXPECT_EQ(IntOf(archive.records[1]), 4);
    EXPECT_EQ(IntOf(archive.records[2]), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(archive.records[3 + size_t(i)], std::vector<uint8_t>{uint8_t(0xF0 + i)});
}

// A chapter: kind 4, the 256-character begin marker, the saved game, the end marker.
TEST(ReplayActionTest, AChapterBracketsTheSavedGameWithItsMarkers) {
    const std::string& begin = Replay::ChapterBeginMarker();
    // 239 dashes and the 17 letters of the marker make 256.
    ASSERT_EQ(begin.size(), 256u);
    EXPECT_EQ(begin.substr(239), "ChapterSaveBegins");
    EXPECT_EQ(begin.find_first_not_of('-'), 239u);

    RecordArchive archive;
    ASSERT_TRUE(Replay::ActionNewChapter().WriteFields(archive));
    ASSERT_GE(archive.records.size(), 4u);
    EXPECT_EQ(IntOf(archive.records[0]), Replay::ACTION_NEW_CHAPTER);
    auto text = [](const std::vector<uint8_t>& r) { return std::string(r.begin(), r.end()); };
    // Binary texts: a length record, then the characters.
    EXPECT_EQ(IntOf(archive.records[1]), 256);
    EXPECT_EQ(text(archive.records[2]), begin);
    EXPECT_EQ(text(archive.records.back()), Replay::kChapterEndMarker);
    // The saved game's own header fields follow the marker: its description
    // and kind, a saved game.
    bool sawKind = false;
    // Starts after kind, length and marker text, and stops before the last record, the end marker.
    // The size test comes first because IntOf needs four bytes.
    for (size_t i = 3; i + 1 < archive.records.size() && !sawKind; ++i)
        sawKind = archive.records[i].size() == 4 && IntOf(archive.records[i]) == SAVEGAME_SAVED_GAME;
    EXPECT_TRUE(sawKind);
}

TEST(SyncDumpTest, FileNameAndContents) {
    plat::LocalTime when{};
    // Months count from zero, so 2 is printed as 03.
    when.mon = 2;
    when.mday = 5;
    when.hour = 7;
    when.min = 8;
    when.sec = 9;
    EXPECT_EQ(MakeSyncDumpFileName(42, "alice", when), "logs/SYNC_DUMP_42_alice_(03_05)_(07_08)09.txt");
    // A user name never leaves the folder.
    EXPECT_EQ(MakeSyncDumpFileName(1, "../x", when), "logs/SYNC_DUMP_1__._x_(03_05)_(07_08)09.txt");

    char pattern[] = "/tmp/palisade_syncdump_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path oldCwd = fs::current_path();
    // The dump goes to a relative logs folder, so the working directory decides where it lands. It
    // is put back before the assertions below, which may leave the test early.
    fs::current_path(dir);
    g_syncRandom = new SRandom(5, false);
    EXPECT_TRUE(WriteSyncDump(12));
    delete g_syncRandom;
    g_syncRandom = nullptr;
    fs::current_path(oldCwd);

    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(dir / "logs")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].filename().string().rfind("SYNC_DUMP_12_", 0), 0u);
    std::ifstream in(dumps[0]);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("Randoms ", 0), 0u);
    fs::remove_all(dir);
}

TEST(ReplayObjectsTest, ReleaseDeletesAndClears) {
    struct CountedRecorder : Replay::Recorder {
        explicit CountedRecorder(int* deaths) : m_deaths(deaths) {}
        ~CountedRecorder() override { ++*m_deaths; }
        FileWriter* GetArchive() override { return nullptr; }
        int* m_deaths;
    };
    int deaths = 0;
    // Must come from new, since ReleaseReplayObjects deletes it. The destructor counts through a
    // pointer to a local, which outlives the recorder.
    g_replayRecorder = new CountedRecorder(&deaths);
    ReleaseReplayObjects();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(g_replayRecorder, nullptr);
    EXPECT_EQ(g_replayPlayer, nullptr);
}

}  // namespace
