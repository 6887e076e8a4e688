// The orders mission's script module keeps its rule over a saved game: the
// whole program plays missions/kld_mp04_orders.sol headless, the game is
// saved between two frames in the middle of the module's freeze (its
// state and its timer written by the module's save callback), and the save
// opened from the command line stands frozen, unfreezes when the module's
// rule counts out the rest of the freeze and from its first frame on gives
// the checksums of the game that was never interrupted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProgramProcessFixture.h"
#include "core/LLog.h"
#include "program/SaveGame.h"
#include "support/ChecksumLog.h"

namespace {

constexpr int kSaveTick = 200;  // the module freezes from its 150th tick for 100
constexpr int kLastTick = 600;

struct SaveRun {
    std::string savePath;  // empty: no save
    int ticks = 0;
    int frozenTicks = 0;
    bool saved = false;
};
SaveRun* s_run = nullptr;

void OnStep(const char* step, double, void*) {
    if (!s_run) return;
    SaveRun& r = *s_run;
    if (std::strcmp(step, "RuleEngineTick") == 0) {
        ++r.ticks;
        if (g_Program.IsScriptPaused()) ++r.frozenTicks;
        if (r.ticks == kLastTick) g_Program.RequestClose();
        return;
    }
    // Between two game cycles: the saved game is whole.
    if (std::strcmp(step, "InterfaceUpdate") == 0 && !r.savePath.empty() && !r.saved &&
        r.ticks >= kSaveTick) {
        r.saved = true;
        EXPECT_TRUE(g_Program.IsScriptPaused()) << "the save is not in the freeze";
        EXPECT_EQ(SaveGame(r.savePath.c_str(), "frozen", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
        LLOG(LOG_SYSTEM, LOG_LOG, "test: saved after %d ticks\n", r.ticks);
    }
}

class ScriptStateSave : public StarterLoggedRunFixture {
protected:
    void SetUp() override {
        m_commandLine = "-headless -SYNC_FIXED_GAMECYCLE missions/kld_mp04_orders.sol";
        StarterLoggedRunFixture::SetUp();
    }
    void TearDown() override {
        s_run = nullptr;
        StarterLoggedRunFixture::TearDown();
    }
    static std::string Run(SaveRun& run) {
        s_run = &run;
        const std::string log = RunLogged(&OnStep);
        s_run = nullptr;
        return log;
    }
};

TEST_F(ScriptStateSave, AGameSavedInTheModulesFreezeLoadsFrozenAndGoesOnAsTheUninterruptedGame) {
    SaveRun first;
    first.savePath = (m_config / "frozen.sav").string();
    const std::string played = Run(first);
    ASSERT_TRUE(first.saved);
    EXPECT_EQ(first.frozenTicks, 100) << "the module's freeze";
    const std::vector<uint32_t> sums = LoggedChecksums(played);
    const size_t marker = played.find("test: saved after");
    ASSERT_NE(marker, std::string::npos);
    const size_t framesBefore = LoggedChecksums(played.substr(0, marker)).size();
    ASSERT_GT(sums.size(), framesBefore + 200);

    CloseProgram();
    m_commandLine = "-headless -SYNC_FIXED_GAMECYCLE " + first.savePath;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    SaveRun loaded;
    const std::string after = Run(loaded);
    EXPECT_EQ(after.find("can't be read"), std::string::npos) << "the module's state did not load";
    EXPECT_EQ(g_Program.GetExitCode(), 0);
    // The rest of the freeze: only the module's rule, come back through its
    // load callback, ends it.
    EXPECT_EQ(loaded.frozenTicks, 150 + 100 - kSaveTick);
    const std::vector<uint32_t> resumed = LoggedChecksums(after);
    ASSERT_GE(resumed.size(), 200u);
    const std::vector<uint32_t> straight(sums.begin() + long(framesBefore),
                                         sums.begin() + long(framesBefore + 200));
    EXPECT_EQ(std::vector<uint32_t>(resumed.begin(), resumed.begin() + 200), straight);
}

}  // namespace
