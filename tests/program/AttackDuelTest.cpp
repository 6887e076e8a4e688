// An attack on the starter map: at cycle 10 the computer place's round
// orders its cruiser (armed with the test gun kind) to ATTACK the player's
// cruiser. It flies fly-by runs on alternating sides and fires until the
// target dies, then stops. The checksums agree over two runs and from a
// save taken mid-fight, loaded in text and in binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/Replay.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "services/CampaignState.h"
#include "services/ParameterDB.h"
#include "StarterGameFixture.h"
#include "support/LogCapture.h"
#include "support/TestGun.h"
#include "tactical/CraftProcess.h"
#include "weapons/WeaponClass.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kOrderAt = 10;
constexpr int kSaveAt = 900;
constexpr int kMaxCycles = 6000;
constexpr float kDamagePerHit = 500.0f;

struct AttackRun {
    std::vector<uint32_t> checksums;  // after each cycle, 1-based
    int endedAt = 0;                  // the cycle in which the target was gone
    int stoppedAt = 0;                // the cycle the attacker's command became STOP after that
    int finishedRuns = 0;             // fly-by runs that ended at their end point
    int sideChanges = 0;              // planned runs whose side differs from the run before
    int shots = 0;
};

class AttackDuelTest : public StarterLocalSessionFixture {
protected:
    void SetUp() override {
        Enter("palisade_attack_duel_");
        if (HasFatalFailure()) return;
        InstallWeaponHooks();
        // As the system opening does: crafts see each other through their
        // scanners, and attack only what their team sees.
        OpenScanners();
        // The sensor range's defaults make it level / 2000 units: nobody
        // would see anybody. A range of the level itself.
        m_savedSensorRange = cfg_baseSensorRange;
        cfg_baseSensorRange = 2000.0f;
        for (const char* file : {"concord_vorlance.odf", "concord_vexon.odf"})
            ASSERT_NE(m_gunRecords.Make(m_gunPrototype, file), nullptr) << file;
        GameSetupDetails& d = OpenLocalSession();
        d.m_slots[1].m_type = SetupSlotType::ComputerMedium;
        d.m_slots[1].m_team = 2;
    }
    void TearDown() override {
        if (!m_entered) return;
        CloseLocalSession();
        m_gunRecords.Restore();
        ClearWeaponClassRegistries();
        CloseScanners();
        cfg_baseSensorRange = m_savedSensorRange;
        Leave();
    }

    static WeaponClass* Record(const char* file) {
        OdfId id;
        id.SetName(file);
        return WeaponClass::GetWeaponClass(id);
    }
    static Craft* CruiserOf(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDead() && !c->IsDying() &&
                c->GetCraftClass().m_shipClass == SHIPCLASS_CRUISER)
                return c;
        return nullptr;
    }
    void OpenNew() {
        m_transport->GetGameSetup()->GetDetails().m_seed = 4343;
        m_state.ClearFleet();
        auto* ship = new FleetObject;
        OdfId cruiser;
        cruiser.SetName("concord_cruiser");
        ship->SetPrjID(cruiser);
        m_state.GetFleet().Add(ship);
        ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
        Craft* target = CruiserOf(1);
        ASSERT_NE(target, nullptr);
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("skarn_cruiser");
        ASSERT_NE(c, nullptr);
        Matrix34 t;
        const Vector3 at = target->GetTransformPosition() + Vector3(900.0f, 0.0f, 900.0f);
        Matrix34LookDirection(t, at, Vector3(-1.0f, 0.0f, -1.0f));
        GameObject* built = c->BuildObject(t, 2, 0, nullptr, false, 0, 0.0f, 2, -1);
        ASSERT_NE(built, nullptr);
        if (!built->HasAiProcess()) AiMission::GetCurrent()->AddProcessFor(built, 0);
        Craft* attacker = CruiserOf(2);
        ASSERT_NE(attacker, nullptr);
        ASSERT_TRUE(attacker->IsHostileTo(*target));
        WeaponSystem& ws = *attacker->GetWeaponSystem();
        // Only the test kind: the ship's own banks go.
        for (Weapon* w : ws.m_weapons) delete w;
        ws.m_weapons.clear();
        ws.m_selected = nullptr;
        for (const char* file : {"concord_vorlance.odf", "concord_vorlance.odf", "concord_vexon.odf"})
            ws.m_weapons.push_back(Record(file)->NewWeapon(attacker, {}));
        ws.FindVexonLaunchers();
        ws.RebuildRangeStats();
        ws.m_energyPool = 1.0f;
    }
    static int Hits(Craft& c) {
        int n = 0;
        for (const Weapon* w : c.GetWeaponSystem()->GetWeapons())
            if (const auto* g = dynamic_cast<const TestGun*>(w)) n += g->hits;
        return n;
    }
    void Run(int first, AttackRun& run, const std::string* saveText, const std::string* saveBinary) {
        bool planned = false, side = false, sideKnown = false;
        int hits = CruiserOf(2) ? Hits(*CruiserOf(2)) : 0;
        for (int cycle = first; cycle <= kMaxCycles; ++cycle) {
            Craft* attacker = CruiserOf(2);
            ASSERT_NE(attacker, nullptr) << "cycle " << cycle;
            Craft* target = CruiserOf(1);
            if (!target && run.endedAt == 0) run.endedAt = cycle;
            if (cycle == kOrderAt) {
                // The computer place's round: node 1, whose slot holds team 2.
                const uint32_t h = attacker->GetHandle();
                NetOrderObjectsCommand(&h, 1, AiCmdInfo(CMD_ATTACK, target, 0, false))
                    .Execute(*m_transport, 1);
            }
            // The shots' damage belongs to the ordnance, which is not built:
            // each hit of the test gun deals its damage through the damage
            // order of the attacker's place.
            if (target && Hits(*attacker) > hits)
                NetOrderDamage(attacker->GetHandle(), target->GetHandle(), kDamagePerHit, 1, 0, 0, -1, false,
                               Vector3Zero, Vector3Zero)
                    .Execute(*m_transport, 1);
            hits = Hits(*attacker);
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            CraftProcess* p = attacker->GetCraftProcess();
            ASSERT_NE(p, nullptr);
            if (run.endedAt == 0 && cycle > kOrderAt) {
                if (p->flyByPending && !planned) {
                    if (sideKnown && p->flyBySide != side) ++run.sideChanges;
                    side = p->flyBySide;
                    sideKnown = true;
                }
                if (planned && !p->flyByPending &&
                    (attacker->GetTransformPosition() - p->flyByPoints[CraftProcess::FLYBY_END])
                            .LengthSquared() < 400.0)
                    ++run.finishedRuns;
                planned = p->flyByPending;
            }
            if (run.endedAt != 0 && attacker->GetCurrentCommand().what == CMD_STOP) {
                run.stoppedAt = cycle;
                for (const Weapon* w : attacker->GetWeaponSystem()->GetWeapons())
                    if (const auto* g = dynamic_cast<const TestGun*>(w)) run.shots += g->hits + g->misses;
                return;
            }
            if (cycle == kSaveAt && saveText) {
                ASSERT_EQ(attacker->GetCurrentCommand().what, CMD_ATTACK);
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(saveText->c_str(), "text", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(saveBinary->c_str(), "binary", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    }

    TestGunClass m_gunPrototype;
    TestGunRecords m_gunRecords;
    float m_savedSensorRange = 1.0f;
};

TEST_F(AttackDuelTest, AnAttackOrderFliesFlyBysAndFiresUntilTheTargetDies) {
    const std::string text = (m_dir / "attack_text.sav").string();
    const std::string binary = (m_dir / "attack_binary.sav").string();
    // Both runs start from what closing a game leaves behind.
    ASSERT_NO_FATAL_FAILURE(OpenNew());
    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();
    ASSERT_NO_FATAL_FAILURE(OpenNew());
    AttackRun first;
    ASSERT_NO_FATAL_FAILURE(Run(1, first, &text, &binary));
    EXPECT_GT(first.endedAt, kSaveAt) << "the target died after the save";
    EXPECT_GT(first.stoppedAt, 0) << "the attacker stops once its target is gone";
    EXPECT_GT(first.shots, 0);
    EXPECT_GE(first.finishedRuns, 2);
    EXPECT_GE(first.sideChanges, 1) << "runs pass the target on alternating sides";
    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();

    ASSERT_NO_FATAL_FAILURE(OpenNew());
    AttackRun second;
    ASSERT_NO_FATAL_FAILURE(Run(1, second, nullptr, nullptr));
    g_Program.GameClose();
    EXPECT_EQ(second.endedAt, first.endedAt);
    ASSERT_EQ(second.checksums, first.checksums);

    for (const std::string& file : {text, binary}) {
        SCOPED_TRACE(file);
        GameObjectClass::DeleteAllClassRecords();
        LogCapture log({&LogDefaultSource(), &LOG_SYSTEM});
        const bool opened = g_Program.GameOpen(file.c_str(), nullptr, Program::kLoadFlagsGame);
        const std::string lines = log.Finish();
        ASSERT_TRUE(opened) << lines;
        AttackRun loaded;
        ASSERT_NO_FATAL_FAILURE(Run(kSaveAt + 1, loaded, nullptr, nullptr));
        EXPECT_EQ(loaded.endedAt, first.endedAt);
        ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAt);
        g_Program.GameClose();
    }
}

}  // namespace
