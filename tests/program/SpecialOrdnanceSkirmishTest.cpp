// The special weapons of the starter ships in the starter skirmish,
// headless: a skarn frigate alone among concord cruisers opens its
// singularity through the computer's special-weapon proposals, and the
// player's holding beam, ordered as a round orders it, freezes a skarn
// cruiser and boards it, the same on every run and from a save mid-hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StillComputer.h"
#include "StarterGameFixture.h"
#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/Transport.h"
#include "net/Replay.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "support/LogCapture.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "weapons/HoldingBeam.h"
#include "weapons/Ordnance.h"
#include "weapons/RegionOrdnance.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int kCycleMs = 33;

class SpecialOrdnanceSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_specialord_");
        if (HasFatalFailure()) return;
        // The detection pass, as the program's system open makes it, with
        // the sensor range the starter config gives.
        OpenScanners();
        // The weapons' save blocks and hooks, as the game systems' open installs them.
        InstallWeaponHooks();
        m_savedSensorRange = cfg_baseSensorRange;
        cfg_baseSensorRange = 2000.0f;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
        CloseScanners();
        cfg_baseSensorRange = m_savedSensorRange;
    }
    float m_savedSensorRange = 0.0f;
    static std::vector<Craft*> Cruisers(int32_t team) {
        std::vector<Craft*> out;
        for (Craft* c : TeamCrafts(team))
            if (c->GetCraftClass().m_shipClass == SHIPCLASS_CRUISER && !c->IsDying()) out.push_back(c);
        return out;
    }
    static void Place(GameObject& o, const Vector3& at, const Vector3& facing) {
        Matrix34 t;
        Matrix34LookDirection(t, at, facing);
        o.SetTransform(t);
    }
    static Craft* Build(const char* name, int32_t team, const Vector3& at, const Vector3& facing) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(name);
        EXPECT_NE(c, nullptr) << name;
        if (!c) return nullptr;
        Matrix34 t;
        Matrix34LookDirection(t, at, facing);
        GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        EXPECT_TRUE(o && o->IsCraft());
        if (o && !o->HasAiProcess()) AiMission::GetCurrent()->AddProcessFor(o, 0);
        return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
    }
    template <class T>
    static T* FindShot() {
        for (Ordnance* o : OrdnanceLockstepList())
            if (auto* s = dynamic_cast<T*>(o); s && !s->IsDead()) return s;
        return nullptr;
    }
    static int32_t WeaponIndex(Craft& c, const char* name) {
        const std::vector<Weapon*>& list = c.GetWeaponSystem()->GetWeapons();
        OdfId id;
        id.SetName(name);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->GetClass() && list[i]->GetClass()->GetOdfId() == id) return int32_t(i);
        return -1;
    }
};

TEST_F(SpecialOrdnanceSkirmish, ALoneSkarnFrigateOpensItsSingularityAmongThreeConcordCruisers) {
    // The computer's strategy sends nobody elsewhere; its crafts still fight.
    HoldComputerStill(*GetGlobalAI(), 2);
    const std::vector<Craft*> cruisers = Cruisers(1);
    ASSERT_GE(cruisers.size(), 3u);
    // Beside the first cruiser's post, well away from the computer's fleet.
    const Vector3 at = cruisers[0]->GetPosition();
    for (size_t i = 0; i < 3; ++i)
        Place(*cruisers[i], at + Vector3(float(i) * 60.0f - 60.0f, 0.0f, 0.0f), Vector3(0, 0, 1));
    Craft* frigate = Build("skarn_frigate", 2, at + Vector3(0.0f, 0.0f, 250.0f), Vector3(0, 0, -1));
    ASSERT_NE(frigate, nullptr);
    ASSERT_GE(WeaponIndex(*frigate, "skarn_singularity"), 0);
    frigate->SetCommand(AiCmdInfo(CMD_ATTACK, cruisers[1], 0, false));
    BlackHoleCreator* core = nullptr;
    for (int cycle = 0; cycle < 600 && !core; ++cycle) {
        g_Program.GameCycle(kCycleMs);
        core = FindShot<BlackHoleCreator>();
    }
    ASSERT_NE(core, nullptr) << "the frigate never opened its singularity";
    std::vector<float> before;
    for (size_t i = 0; i < 3; ++i) before.push_back(cruisers[i]->GetHullHealth());
    const EntityHandle frigateHandle = frigate->GetHandle();
    for (int cycle = 0; cycle < 150; ++cycle) g_Program.GameCycle(kCycleMs);
    // Given up: dying, or already gone from the world.
    const GameObject* left = HandleToGameObject(frigateHandle);
    EXPECT_TRUE(!left || left->IsDying() || left->IsDead()) << "the frigate is given up";
    int hurt = 0;
    for (size_t i = 0; i < 3; ++i) hurt += cruisers[i]->GetHullHealth() < before[i] ? 1 : 0;
    EXPECT_GE(hurt, 1) << "crafts inside the singularity lose hull";
}

// The player's cruiser, ordered by the round as the palette orders it, holds
// a skarn cruiser: its transform stays as it was first held, a boarding
// party goes across; the run is the same twice and from a save mid-hold.
TEST_F(SpecialOrdnanceSkirmish, ThePlayersHoldingBeamFreezesAndBoardsASkarnCruiser) {
    HoldComputerStill(*GetGlobalAI(), 2);
    const std::string saved = (m_dir / "held.sav").string();
    constexpr int kSaveAt = 60, kCycles = 160;
    struct Run {
        std::vector<uint32_t> checksums;
        bool held = false, boarded = false;
    };
    const auto play = [&](int first, Run& run, bool save) {
        Craft* own = nullptr;
        Craft* target = nullptr;
        for (Craft* c : Cruisers(1)) own = own ? own : c;
        for (Craft* c : Cruisers(2)) target = target ? target : c;
        ASSERT_NE(own, nullptr);
        ASSERT_NE(target, nullptr);
        const int32_t index = WeaponIndex(*own, "concord_holding");
        ASSERT_GE(index, 0);
        Matrix34 held;
        for (int cycle = first; cycle <= kCycles; ++cycle) {
            if (cycle == 1) {
                // Out of the fleet's way, the target 180 ahead of the cruiser.
                const Vector3 post = own->GetPosition() + Vector3(0.0f, 0.0f, -700.0f);
                Place(*own, post, Vector3(0, 0, -1));
                Place(*target, post + Vector3(0.0f, 0.0f, -180.0f), Vector3(1, 0, 0));
                const uint32_t h = own->GetHandle();
                NetOrderObjectsCommand(
                    &h, 1,
                    AiCmdInfo(CMD_SPECIAL_ATTACK, target, nullptr,
                              own->GetWeaponSystem()->GetWeapons()[size_t(index)]->GetClass(), true, nullptr,
                              true))
                    .Execute(*Transport::GetSessionTransport(), 0);
            }
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            if (const HoldingBeam* beam = FindShot<HoldingBeam>()) {
                if (!run.held) held = beam->GetHeldTransform();
                run.held = true;
                EXPECT_EQ(target->GetMatrix().GetRow(3).x, beam->GetHeldTransform().GetRow(3).x) << cycle;
                EXPECT_EQ(target->GetMatrix().GetRow(3).z, beam->GetHeldTransform().GetRow(3).z) << cycle;
            }
            run.boarded = run.boarded || FindBoardingParty(target) != nullptr;
            if (save && cycle == kSaveAt) {
                ASSERT_TRUE(FindShot<HoldingBeam>()) << "the save is taken mid-hold";
                ASSERT_EQ(SaveGame(saved.c_str(), "held", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    };
    Run first;
    ASSERT_NO_FATAL_FAILURE(play(1, first, true));
    EXPECT_TRUE(first.held) << "the order reached the holding beam";
    EXPECT_TRUE(first.boarded);
    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();

    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    HoldComputerStill(*GetGlobalAI(), 2);
    Run second;
    ASSERT_NO_FATAL_FAILURE(play(1, second, false));
    EXPECT_EQ(second.checksums, first.checksums);
    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();

    LogCapture log({&LogDefaultSource(), &LOG_SYSTEM});
    const bool opened = g_Program.GameOpen(saved.c_str(), nullptr, Program::kLoadFlagsGame);
    const std::string lines = log.Finish();
    ASSERT_TRUE(opened) << lines;
    Run loaded;
    ASSERT_NO_FATAL_FAILURE(play(kSaveAt + 1, loaded, false));
    ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAt);
}

}  // namespace
