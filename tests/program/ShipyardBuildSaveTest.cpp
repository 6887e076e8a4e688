// The starter skirmish with the player's starbase building three scouts: a
// game saved while the first is half built and two more wait in the queue,
// loaded in text and in binary, keeps its queue, its build time and its next
// build id, starts the construction effect again and goes on with the
// uninterrupted game's checksums every cycle, finishing each scout in the
// same cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "TwoPlaceCycle.h"
#include "net/AiCmdInfo.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "program/SaveGame.h"
#include "terrain/BuildingEffect.h"
#include "terrain/Shipyard.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int kOrderAt = 5;
constexpr int kSaveAt = 300;   // 10 s into the first 20 s build
constexpr int kCycles = 2100;  // past the third scout
constexpr int32_t kCycleMs = 33;

struct BuildRun {
    std::vector<uint32_t> checksums;
    std::vector<int> builtAt;
    float doneAtSave = 0.0f;
    int32_t queuedAtSave = 0, buildIdAtSave = 0, nextIdAtSave = 0;
};

class ShipyardBuildSaveTest : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_yardsave_");
        if (!HasFatalFailure()) InstallWeaponHooks();
    }
    void TearDown() override {
        if (m_entered) LeaveSkirmish();
    }
    static Starbase* Base() {
        for (Starbase* b : Starbase::GetStarbaseList())
            if (b->GetTeam() == 1 && !b->IsDying()) return b;
        return nullptr;
    }
    static int Scouts() {
        const GameObjectClass* scout = GameObjectClass::BuildRuntimeClassByName("concord_scout.odf");
        int n = 0;
        for (Craft* c : Craft::GetCraftList())
            if (&c->GetClass() == scout && c->GetTeam() == 1 && !c->IsDying()) ++n;
        return n;
    }
    void Run(int first, BuildRun& run, bool save) {
        const int before = Scouts() - int(run.builtAt.size());
        for (int cycle = first; cycle <= kCycles; ++cycle) {
            // A BUILD in each of three cycles, as three presses of the button.
            if (cycle >= kOrderAt && cycle < kOrderAt + 3) {
                Starbase* base = Base();
                ASSERT_NE(base, nullptr);
                GameObjectClass* scout = GameObjectClass::BuildRuntimeClassByName("concord_scout.odf");
                ASSERT_NE(scout, nullptr);
                base->SetCommand(AiCmdInfo(CMD_BUILD, scout));
            }
            PlayTwoPlaceCycle(cycle, kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            while (Scouts() > before + int(run.builtAt.size())) run.builtAt.push_back(cycle);
            if (cycle == kSaveAt && save) {
                Starbase* base = Base();
                ASSERT_NE(base, nullptr);
                ASSERT_TRUE(base->IsBusy()) << "the first scout is being built at the save";
                run.doneAtSave = base->m_buildDoneTime;
                run.queuedAtSave = base->GetQueueLength();
                run.buildIdAtSave = base->m_buildId;
                run.nextIdAtSave = base->m_nextBuildId;
                ASSERT_NO_FATAL_FAILURE(SaveTextAndBinary(SavePath(true), SavePath(false), "yard"));
            }
        }
    }
    std::string SavePath(bool text) const { return (m_dir / (text ? "yard_text.sav" : "yard.sav")).string(); }
    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }
};

TEST_F(ShipyardBuildSaveTest, AGameSavedMidBuildWithAQueueGoesOnAsTheUninterruptedGame) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    BuildRun whole;
    Run(1, whole, true);
    ASSERT_FALSE(HasFatalFailure());
    CloseGame();
    ASSERT_EQ(whole.queuedAtSave, 3) << "the build and two more in the queue at the save";
    ASSERT_EQ(whole.builtAt.size(), 3u) << "three scouts, one after the other";
    ASSERT_GT(whole.builtAt[0], kSaveAt);

    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        Starbase* base = Base();
        ASSERT_NE(base, nullptr);
        EXPECT_TRUE(base->IsBusy());
        EXPECT_EQ(base->GetQueueLength(), whole.queuedAtSave);
        EXPECT_FLOAT_EQ(base->m_buildDoneTime, whole.doneAtSave);
        EXPECT_EQ(base->m_buildId, whole.buildIdAtSave);
        EXPECT_EQ(base->m_nextBuildId, whole.nextIdAtSave);
        EXPECT_NE(GetBuildingEffect().Find(base->m_constructionEffectId), nullptr)
            << "the effect starts again";
        BuildRun after;
        Run(kSaveAt + 1, after, false);
        ASSERT_FALSE(HasFatalFailure());
        ExpectChecksumsGoOnFrom(after.checksums, whole.checksums, kSaveAt);
        EXPECT_EQ(after.builtAt, whole.builtAt);
        CloseGame();
    }
}

}  // namespace
