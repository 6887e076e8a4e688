// A duel on the starter map: from cycle 10 each side's damage order (type 24)
// hits the other's cruiser until one dies. The state checksums agree over
// two runs and from a save taken mid-fight (retaliation and dedicated repair
// under way), loaded in text and in binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/Replay.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "net/SaveGameFile.h"
#include "StarterGameFixture.h"
#include "support/LogCapture.h"

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kFirstHit = 10;
constexpr int kSaveAt = 150;
constexpr int kMaxCycles = 4000;

struct DuelRun {
    std::vector<uint32_t> checksums;  // after each cycle, 1-based
    int endedAt = 0;                  // the cycle in which one cruiser was gone
};

class DuelTest : public StarterLocalSessionFixture {
protected:
    void SetUp() override {
        Enter("palisade_duel_");
        if (HasFatalFailure()) return;
        GameSetupDetails& d = OpenLocalSession();
        d.m_slots[1].m_type = SetupSlotType::Human;
        d.m_slots[1].m_team = 2;
    }
    void TearDown() override {
        if (!m_entered) return;
        CloseLocalSession();
        Leave();
    }

    static Craft* CruiserOf(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDead() && c->GetCraftClass().m_shipClass == SHIPCLASS_CRUISER)
                return c;
        return nullptr;
    }
    void OpenNew() {
        // Both games draw from the same lockstep seed, with a fleet as new
        // (an opening names the fleet's ships in it).
        m_transport->GetGameSetup()->GetDetails().m_seed = 4242;
        m_state.ClearFleet();
        auto* ship = new FleetObject;
        OdfId cruiser;
        cruiser.SetName("concord_cruiser");
        ship->SetPrjID(cruiser);
        m_state.GetFleet().Add(ship);
        ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
        // The other side's cruiser, facing ours.
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("sorvani_cruiser");
        ASSERT_NE(c, nullptr);
        Matrix34 t;
        Matrix34LookDirection(t, Vector3(600.0f, 0.0f, 600.0f), Vector3(-1.0f, 0.0f, -1.0f));
        ASSERT_NE(c->BuildObject(t, 2, 0, nullptr, false, 0, 0.0f, 2, -1), nullptr);
        ASSERT_NE(CruiserOf(1), nullptr);
        ASSERT_NE(CruiserOf(2), nullptr);
    }
    // Each side's order as its own place sends it: the source is of the
    // node's team.
    void Fire(int32_t node, Craft& from, Craft& to, int cycle) {
        const uint8_t kind = uint8_t(cycle % 3);  // other, beam, torpedo in turn
        NetOrderDamage order(from.GetHandle(), to.GetHandle(), 3.0f, kind, 0, 0, -1, false, Vector3Zero,
                             Vector3Zero);
        order.Execute(*m_transport, node);
    }
    void Run(int first, DuelRun& run, const std::string* saveText, const std::string* saveBinary) {
        for (int cycle = first; cycle <= kMaxCycles; ++cycle) {
            Craft* ours = CruiserOf(1);
            Craft* theirs = CruiserOf(2);
            if (!ours || !theirs) {
                run.endedAt = cycle;
                return;
            }
            if (cycle >= kFirstHit) {
                if (!ours->IsDying()) Fire(0, *ours, *theirs, cycle);
                if (!theirs->IsDying()) Fire(1, *theirs, *ours, cycle);
            }
            if (cycle == kSaveAt - 20) {
                // Both sides put their engines and hull under dedicated repair.
                ours->SetDedicatedRepair(true, true, false, false, false);
                theirs->SetDedicatedRepair(true, true, false, false, false);
            }
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            if (cycle == kSaveAt && saveText) {
                EXPECT_GT(CruiserOf(1)->m_dedicatedRepairCount + CruiserOf(2)->m_dedicatedRepairCount, 0);
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(saveText->c_str(), "text", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(saveBinary->c_str(), "binary", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    }
};

TEST_F(DuelTest, DamageOrdersEndTheDuelTheSameWayEveryTime) {
    const std::string text = (m_dir / "duel_text.sav").string();
    const std::string binary = (m_dir / "duel_binary.sav").string();
    DuelRun first, second;
    // The first opening in a process draws the lockstep generator once more
    // than later ones (before the game's own steps): a game opened and
    // closed first puts both runs on the same footing.
    ASSERT_NO_FATAL_FAILURE(OpenNew());
    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();
    ASSERT_NO_FATAL_FAILURE(OpenNew());
    const float hull = CruiserOf(2)->GetSystem(SYSTEM_HULL)->m_health;
    ASSERT_NO_FATAL_FAILURE(Run(1, first, &text, &binary));
    EXPECT_GT(first.endedAt, kSaveAt) << "one cruiser died, after the save; hull " << hull;
    EXPECT_LT(first.endedAt, kMaxCycles);
    g_Program.GameClose();
    // The class records keep their name counters from game to game in one
    // process; a second process would start from fresh ones.
    GameObjectClass::DeleteAllClassRecords();

    ASSERT_NO_FATAL_FAILURE(OpenNew());
    ASSERT_NO_FATAL_FAILURE(Run(1, second, nullptr, nullptr));
    g_Program.GameClose();
    EXPECT_EQ(second.endedAt, first.endedAt);
    ASSERT_EQ(second.checksums, first.checksums);

    // The dying explosions are presentation: without their particle lists
    // the lockstep game is the same.
    GameObjectClass::DeleteAllClassRecords();
    ASSERT_NO_FATAL_FAILURE(OpenNew());
    for (Craft* c : Craft::GetCraftList())
        for (std::vector<std::string>& list : c->GetCraftClass().m_particleLists) list.clear();
    DuelRun plain;
    ASSERT_NO_FATAL_FAILURE(Run(1, plain, nullptr, nullptr));
    g_Program.GameClose();
    EXPECT_EQ(plain.checksums, first.checksums);

    for (const std::string& file : {text, binary}) {
        SCOPED_TRACE(file);
        LogCapture log({&LogDefaultSource(), &LOG_SYSTEM, &LOG_DAMAGE});
        const bool opened = g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame);
        const std::string text = log.Finish();
        ASSERT_TRUE(opened) << text;
        DuelRun loaded;
        ASSERT_NO_FATAL_FAILURE(Run(kSaveAt + 1, loaded, nullptr, nullptr));
        EXPECT_EQ(loaded.endedAt, first.endedAt);
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAt);
        g_Program.GameClose();
    }
}

}  // namespace
