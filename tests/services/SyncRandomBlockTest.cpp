// The saved game's lockstep generator block: every state a live generator
// can be in loads back and goes on with the same draws; a cursor none can
// hold is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;

// Sends a generator through the world save's "SyncRandom" block and back, then compares what was
// loaded with the one still running. SetUp finds the block in the save table, RoundTrip writes and
// reads one file and returns the loader's verdict, and TakeLoadedSyncRandom then hands over the
// loaded state and cursor. The save code reads the generator from the global g_syncRandom, so the
// fixture points it at the test's generator for the write and puts the old pointer back. A loaded
// state waits in the services until it is taken or dropped.
class SyncRandomBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/palisade_syncrandom_block_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        for (const WorldBlock& b : GetWorldBlocks())
            if (std::string(b.name) == "SyncRandom") m_block = &b;
        ASSERT_NE(m_block, nullptr);
        ASSERT_NE(m_block->save, nullptr);
        ASSERT_NE(m_block->load, nullptr);
        m_saved = g_syncRandom;
        // A state still waiting from an earlier load would let TakeLoadedSyncRandom succeed after
        // a refused one.
        DropLoadedSyncRandom();
    }
    void TearDown() override {
        g_syncRandom = m_saved;
        DropLoadedSyncRandom();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // The block of generator g written in binary form; the loader's verdict.
    bool RoundTrip(SRandom& g) {
        const std::string path = (m_dir / "block.bin").string();
        g_syncRandom = &g;
        {
            // The inner scope destroys the writer before the reader opens the same path.
            FileWriterDisk w(path);
            if (w.IsFailed()) return false;
            w.SetBinary(true);
            w.SetSavedGame(true);
            if (!m_block->save(w)) return false;
        }
        g_syncRandom = m_saved;
        FileReader r(path);
        if (r.IsFailed()) return false;
        r.SetBinary(true);
        r.SetSavedGame(true);
        // Just the block is in the file, so the version is given by hand.
        r.SetVersion(kSaveCurrentVersion);
        return m_block->load(r);
    }

    fs::path m_dir;
    const WorldBlock* m_block = nullptr;
    SRandom* m_saved = nullptr;
};

TEST_F(SyncRandomBlockTest, EveryReachableCursorLoadsAndDrawsOnAlike) {
    struct Case {
        int32_t seed;
        int tableDraws;
    };
    // Cursors -255, -1, 0, 255 and 256: the last is where a generator stands
    // once it has drawn the table's last entry.
    const Case cases[] = {{-255, 0}, {-1, 0}, {256, 0}, {255, 0}, {255, 1}, {0, 256}, {1000, 24}};
    for (const Case& c : cases) {
        // Seed 1000 leaves 232 as its remainder by 256, and 24 table draws then bring the cursor
        // to 256.
        SRandom live(c.seed, false);
        for (int i = 0; i < c.tableDraws; ++i) live.NextTableFloat();
        live.Rand(1000);
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", cursor " + std::to_string(live.GetCursor()));
        ASSERT_TRUE(RoundTrip(live));
        uint32_t state = 0;
        int32_t cursor = 0;
        ASSERT_TRUE(TakeLoadedSyncRandom(state, cursor));
        EXPECT_EQ(state, live.GetState());
        EXPECT_EQ(cursor, live.GetCursor());
        SRandom loaded(1, false);
        // The seed 1 differs from the seeds of the cases, so equal draws can come from SetState
        // alone.
        loaded.SetState(state, cursor);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(loaded.NextTableFloat(), live.NextTableFloat()) << "table draw " << i;
            EXPECT_EQ(loaded.Rand(1u << 20), live.Rand(1u << 20)) << "draw " << i;
        }
    }
}

TEST_F(SyncRandomBlockTest, CursorsNoGeneratorHoldsAreRefused) {
    // 257 and -256 lie one step outside the range -255 to 256.
    for (const int32_t cursor : {257, -256, 100000, -100000}) {
        SRandom forged(7, false);
        forged.SetState(12345u, cursor);
        LogCapture log;
        EXPECT_FALSE(RoundTrip(forged)) << cursor;
        // RoundTrip is also false when the file can't be opened; the message shows that the loader
        // refused the cursor.
        EXPECT_NE(log.Finish().find("can't be right"), std::string::npos) << cursor;
        uint32_t state = 0;
        int32_t taken = 0;
        EXPECT_FALSE(TakeLoadedSyncRandom(state, taken)) << cursor;
    }
}

}  // namespace
