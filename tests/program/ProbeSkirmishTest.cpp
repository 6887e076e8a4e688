// The concord scout's probe in the starter skirmish, headless: the player
// orders it, as the palette orders it, at a point beyond the scout's
// sensors beside a computer cruiser; the probe flies there and parks, the
// player's side sees the cruiser while the probe lasts and no longer once
// it has expired, alike on every run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StillComputer.h"
#include "WeaponsSkirmishFixture.h"
#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "net/ModeInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "rules/Terramap.h"
#include "tactical/AI.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/SpecialMissiles.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int kCycleMs = 33;
// The probe flies 200 a second and lives a minute: its flight and life fit.
constexpr int kCycles = 2400;
// The aimed point this far from the scout, the cruiser beside it.
constexpr float kReach = 2300.0f;

struct ProbeRun {
    int firedAt = 0;    // first cycle with the probe out
    int parkedAt = 0;   // first cycle with the probe parked
    int goneAt = 0;     // first cycle without the probe after it flew
    int seenFrom = 0;   // first cycle the player's side saw the cruiser
    int seenUntil = 0;  // last cycle it saw it
    bool seenBefore = false;
    std::vector<uint32_t> checksums;
};

class ProbeSkirmish : public WeaponsSkirmishFixture {
protected:
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_probe_");
        if (HasFatalFailure()) return;
    }
    void Open() {
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        HoldComputerStill(*GetGlobalAI(), 2);
    }
    static bool SeenByPlayer(const GameObject& o) { return (o.isVisible & (1u << 1)) != 0; }
    static const ProbeTorpedo* LiveProbe() {
        for (const Ordnance* o : OrdnanceLockstepList())
            if (auto* p = dynamic_cast<const ProbeTorpedo*>(o))
                if (!p->IsDead()) return p;
        return nullptr;
    }
    // A concord scout of the player's, from the starter data, kReach short
    // of the computer's first cruiser on the player's side; the probe
    // ordered at a point beside the cruiser.
    void Play(ProbeRun& run) {
        std::vector<Craft*> theirs = CraftsOf(2, "skarn_cruiser.odf");
        std::vector<Craft*> mine = TeamCrafts(1);
        ASSERT_FALSE(theirs.empty());
        ASSERT_FALSE(mine.empty());
        Craft& cruiser = *theirs[0];
        const Vector3 at = cruiser.GetPosition();
        Vector3 away = at - mine[0]->GetPosition();
        away.y = 0.0f;
        ASSERT_GT(away.Length(), 1.0);
        away = Vector3Normalized(away);
        // The scout stands between the player's fleet and the cruiser.
        const Vector3 post = at - away * kReach;
        ASSERT_TRUE(GetTerramap().Contains(post));
        GameObjectClass* scoutClass = GameObjectClass::BuildRuntimeClassByName("concord_scout");
        ASSERT_NE(scoutClass, nullptr);
        Matrix34 frame;
        Matrix34LookDirection(frame, post, Vector3Normalized(at - post));
        GameObject* built = scoutClass->BuildObject(frame, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
        ASSERT_TRUE(built && built->IsCraft());
        if (!built->HasAiProcess()) AiMission::GetCurrent()->AddProcessFor(built, 0);
        Craft& scout = *static_cast<Craft*>(built);
        scout.SetCommand(AiCmdInfo(CMD_STOP));
        OdfId id;
        id.SetName("concord_probe");
        WeaponClass* probe = WeaponClass::GetWeaponClass(id);
        ASSERT_NE(probe, nullptr);
        ASSERT_NE(scout.GetWeaponSystem()->FindWeapon(*probe), nullptr)
            << "the starter concord scout carries the probe";
        // Beside the cruiser, inside the probe's sight of it.
        const Vector3 aim = at + Vector3Normalized(post - at) * 150.0f;
        ModeInfo request;
        request.m_modeType = Craft::kRequestWeaponClass;
        request.m_weaponClass = probe;
        ASSERT_EQ(scout.DefaultCommandForPoint(request, aim, false), int32_t(CMD_SPECIAL_ATTACK));

        bool flew = false;
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            if (cycle == 3) {
                const uint32_t h = scout.GetHandle();
                NetOrderObjectsCommand(
                    &h, 1, AiCmdInfo(CMD_SPECIAL_ATTACK, nullptr, &aim, probe, true, nullptr, true))
                    .Execute(*Transport::GetSessionTransport(), 0);
            }
            g_Program.GameCycle(kCycleMs);
            run.checksums.push_back(ComputeStateChecksum());
            const ProbeTorpedo* p = LiveProbe();
            if (p && !flew) run.firedAt = cycle;
            if (p) flew = true;
            if (p && p->m_parked && !run.parkedAt) run.parkedAt = cycle;
            if (!p && flew && !run.goneAt) run.goneAt = cycle;
            const bool seen = SeenByPlayer(cruiser);
            if (seen && cycle <= 3) run.seenBefore = true;
            if (seen && !run.seenFrom) run.seenFrom = cycle;
            if (seen) run.seenUntil = cycle;
        }
    }
};

TEST_F(ProbeSkirmish, ThePlayersProbeParksBesideAComputerCruiserAndShowsItUntilItExpires) {
    ProbeRun run;
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Play(run));
    EXPECT_FALSE(run.seenBefore) << "the cruiser stands beyond the player's sensors";
    ASSERT_GT(run.firedAt, 0) << "the scout never launched its probe";
    ASSERT_GT(run.parkedAt, run.firedAt) << "the probe never reached its point";
    ASSERT_GT(run.goneAt, run.parkedAt) << "the probe outlived its minute";
    // Seen once the probe came within its sight, not before it flew, and no
    // longer after it expired.
    EXPECT_GE(run.seenFrom, run.firedAt);
    EXPECT_LE(run.seenFrom, run.parkedAt);
    // A removed shot's scanner goes with the list pass that deletes it.
    EXPECT_NEAR(run.seenUntil, run.goneAt, 1);
    OdfId id;
    id.SetName("concord_probe_shot");
    const OrdnanceClass* shot = OrdnanceClass::Find(id);
    ASSERT_NE(shot, nullptr);
    EXPECT_NEAR(float(run.goneAt - run.firedAt) * float(kCycleMs) / 1000.0f, shot->m_lifeSpan, 0.1f);

    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();
    ProbeRun again;
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Play(again));
    EXPECT_EQ(again.checksums, run.checksums);
}

}  // namespace
