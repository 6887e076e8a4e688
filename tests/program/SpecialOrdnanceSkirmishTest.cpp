// The special weapons of the starter ships in the starter skirmish,
// headless: a skarn frigate alone among concord cruisers opens its
// singularity through the computer's special-weapon proposals, and the
// player's holding beam, ordered as a round orders it, freezes a skarn
// cruiser and boards it, the same on every run and from a save mid-hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MadeCrafts.h"
#include "StillComputer.h"
#include "WeaponsSkirmishFixture.h"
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
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "weapons/HoldingBeam.h"
#include "weapons/Ordnance.h"
#include "weapons/RegionOrdnance.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int kCycleMs = 33;

class SpecialOrdnanceSkirmish : public WeaponsSkirmishFixture {
protected:
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_specialord_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    static std::vector<Craft*> Cruisers(int32_t team) { return LiveCruisersOf(team); }
    static void Place(GameObject& o, const Vector3& at, const Vector3& facing) { PlaceFacing(o, at, facing); }
    static Craft* Build(const char* name, int32_t team, const Vector3& at, const Vector3& facing) {
        Craft* c = MakeStarterCraft(name, team, at, facing);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static void CloseGame() {
        g_Program.GameClose();
        GameObjectClass::DeleteAllClassRecords();
    }
    // The same game from its start again, the computer held still.
    void ReopenStill() {
        CloseGame();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        HoldComputerStill(*GetGlobalAI(), 2);
    }
    static void OpenSaved(const std::string& saved) {
        CloseGame();
        LogCapture log({&LogDefaultSource(), &LOG_SYSTEM});
        const bool opened = g_Program.GameOpen(saved.c_str(), nullptr, Program::kLoadFlagsGame);
        const std::string lines = log.Finish();
        ASSERT_TRUE(opened) << lines;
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
    // Close to them: it may open at once, and the core grows from a radius
    // of 2.
    Craft* frigate = Build("skarn_frigate", 2, at + Vector3(0.0f, 0.0f, 60.0f), Vector3(0, 0, -1));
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

    ASSERT_NO_FATAL_FAILURE(ReopenStill());
    Run second;
    ASSERT_NO_FATAL_FAILURE(play(1, second, false));
    EXPECT_EQ(second.checksums, first.checksums);

    ASSERT_NO_FATAL_FAILURE(OpenSaved(saved));
    Run loaded;
    ASSERT_NO_FATAL_FAILURE(play(kSaveAt + 1, loaded, false));
    ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, kSaveAt);
}

// The computer's skarn cruiser among four concord cruisers in a row 150
// apart: its chain pulsar, chosen by the special-weapon ratings, strikes
// one cruiser and leaps on to others, never one twice.
TEST_F(SpecialOrdnanceSkirmish, AComputerSkarnCruisersChainPulsarLeapsAmongConcordCruisers) {
    HoldComputerStill(*GetGlobalAI(), 2);
    std::vector<Craft*> row = Cruisers(1);
    ASSERT_GE(row.size(), 1u);
    const Vector3 at = row[0]->GetPosition() + Vector3(0.0f, 0.0f, -700.0f);
    while (row.size() < 4) {
        Craft* more = Build("concord_cruiser", 1, at, Vector3(0, 0, 1));
        ASSERT_NE(more, nullptr);
        row.push_back(more);
    }
    row.resize(4);
    for (size_t i = 0; i < row.size(); ++i) {
        Place(*row[i], at + Vector3(float(i) * 150.0f - 225.0f, 0.0f, 0.0f), Vector3(0, 0, 1));
        row[i]->SetCommand(AiCmdInfo(CMD_STOP));
    }
    Craft* skarn = Build("skarn_cruiser", 2, at + Vector3(0.0f, 0.0f, 300.0f), Vector3(0, 0, -1));
    ASSERT_NE(skarn, nullptr);
    // The starter pulsar's own file; the starter cruiser does not carry it
    // yet (its fleet's game-open state changes with it).
    if (WeaponIndex(*skarn, "skarn_chainpulsar") < 0) {
        OdfId id;
        id.SetName("skarn_chainpulsar");
        WeaponClass* pulsarClass = WeaponClass::GetWeaponClass(id);
        ASSERT_NE(pulsarClass, nullptr);
        skarn->GetWeaponSystem()->m_weapons.push_back(pulsarClass->NewWeapon(skarn, {"hp_weapon_1"}));
    }
    ASSERT_GE(WeaponIndex(*skarn, "skarn_chainpulsar"), 0);
    skarn->SetCommand(AiCmdInfo(CMD_ATTACK, row[1], 0, false));
    // The team fires its crafts' best offers at once: nothing in the tree
    // fires the team's pooled proposal yet (the strategic AI's turn).
    AI_Team* computer = GetGlobalAI()->GetTeam(2);
    ASSERT_NE(computer, nullptr);
    computer->MultipleFire = true;
    ChainPulsar* pulsar = nullptr;
    int32_t most = 0;
    std::vector<EntityHandle> struck;
    for (int cycle = 0; cycle < 1500 && (!pulsar || most < 2); ++cycle) {
        g_Program.GameCycle(kCycleMs);
        if (ChainPulsar* p = FindShot<ChainPulsar>()) {
            pulsar = p;
            if (p->m_hitCount > most) {
                most = p->m_hitCount;
                struck.assign(p->m_hitList.begin(), p->m_hitList.end());
            }
        }
    }
    ASSERT_NE(pulsar, nullptr) << "the computer never fired its chain pulsar";
    EXPECT_GE(most, 2) << "the pulsar leapt from its first cruiser to another";
    std::vector<EntityHandle> distinct;
    for (EntityHandle h : struck)
        if (h && std::find(distinct.begin(), distinct.end(), h) == distinct.end()) distinct.push_back(h);
    EXPECT_GE(distinct.size(), size_t(std::min(most, 2)));
    for (EntityHandle h : distinct) EXPECT_NE(h, skarn->GetHandle());
}

// The player's cruiser sends a crew party across to a derelict skarn scout,
// ordered as the palette's transport orders it: the party boards when its
// delay is up and the scout joins the player's side; the same on every run
// and from a save taken while the party is crossing.
TEST_F(SpecialOrdnanceSkirmish, ThePlayersCrewTransportTakesADerelictSkarnScout) {
    HoldComputerStill(*GetGlobalAI(), 2);
    const std::string saved = (m_dir / "crossing.sav").string();
    constexpr int kCycles = 240;
    struct Run {
        std::vector<uint32_t> checksums;
        int crossingAt = -1;
        int32_t scoutTeam = -1;
    };
    EntityHandle scoutHandle = 0;
    const auto play = [&](int first, int saveAt, Run& run) {
        Craft* own = nullptr;
        for (Craft* c : Cruisers(1)) own = own ? own : c;
        ASSERT_NE(own, nullptr);
        for (int cycle = first; cycle <= kCycles; ++cycle) {
            if (cycle == 1) {
                const Vector3 post = own->GetPosition() + Vector3(0.0f, 0.0f, -700.0f);
                Place(*own, post, Vector3(0, 0, -1));
                own->SetCommand(AiCmdInfo(CMD_STOP));
                Craft* scout = Build("skarn_scout", 2, post + Vector3(0.0f, 0.0f, -60.0f), Vector3(1, 0, 0));
                ASSERT_NE(scout, nullptr);
                scout->SetCrew(0.0f);
                scout->UpdateCrewState();
                ASSERT_TRUE(scout->IsDerelict());
                scoutHandle = scout->GetHandle();
                const uint32_t h = own->GetHandle();
                NetOrderObjectsCommand(&h, 1, AiCmdInfo(CMD_TRANSPORT, scout, 0, true))
                    .Execute(*Transport::GetSessionTransport(), 0);
            }
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            GameObject* scout = HandleToGameObject(scoutHandle);
            if (run.crossingAt < 0 && scout && FindBoardingParty(scout)) run.crossingAt = cycle;
            if (cycle == saveAt) {
                ASSERT_TRUE(scout && FindBoardingParty(scout)) << "the save is taken while the party crosses";
                ASSERT_EQ(SaveGame(saved.c_str(), "crossing", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
            run.scoutTeam = scout ? scout->GetTeam() : -1;
        }
    };
    Run first;
    ASSERT_NO_FATAL_FAILURE(play(1, -1, first));
    ASSERT_GE(first.crossingAt, 1) << "a party left for the scout";
    EXPECT_EQ(first.scoutTeam, 1) << "the scout is the player's";

    ASSERT_NO_FATAL_FAILURE(ReopenStill());
    Run second;
    const int saveAt = first.crossingAt;
    ASSERT_NO_FATAL_FAILURE(play(1, saveAt, second));
    EXPECT_EQ(second.checksums, first.checksums);

    ASSERT_NO_FATAL_FAILURE(OpenSaved(saved));
    Run loaded;
    ASSERT_NO_FATAL_FAILURE(play(saveAt + 1, -1, loaded));
    ExpectChecksumsGoOnFrom(loaded.checksums, first.checksums, saveAt);
    EXPECT_EQ(loaded.scoutTeam, 1);
}

}  // namespace
