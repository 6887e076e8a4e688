// The concord cruiser's repair team in the starter skirmish, headless: the
// player orders it, as a round orders it, at a friend whose shields are
// down, and the computer's concord cruiser sends it to its mate lowest on
// shields by the special-weapon ratings, alike on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MadeCrafts.h"
#include "StillComputer.h"
#include "WeaponsSkirmishFixture.h"
#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "net/ModeInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/Replay.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "object/ShieldSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "weapons/EffectBeams.h"
#include "weapons/Ordnance.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int kCycleMs = 33;

// What the cycles showed of a repair-team weapon. The team goes at its
// first step, inside the cycle that sends it: a send shows as the weapon's
// shot delay, which only a shot adds to a special weapon's shot timer.
struct TeamSeen {
    int sends = 0;
    EntityHandle target = 0;  // whom the first send went to
    bool tokenLeft = false;   // a team still in the shots' list after a cycle
    std::vector<uint32_t> checksums;
};
class RepairTeamSkirmish : public WeaponsSkirmishFixture {
protected:
    void SetUp() override {
        EnterWeaponsSkirmish("palisade_repairteam_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        HoldComputerStill(*GetGlobalAI(), 2);
    }
    static std::vector<Craft*> Cruisers(int32_t team) { return LiveCruisersOf(team); }
    static void Place(GameObject& o, const Vector3& at, const Vector3& facing) { PlaceFacing(o, at, facing); }
    static Craft* Build(const char* name, int32_t team, const Vector3& at, const Vector3& facing) {
        Craft* c = MakeStarterCraft(name, team, at, facing);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static Weapon* RepairTeam(Craft& c) {
        OdfId id;
        id.SetName("concord_repairteam");
        for (Weapon* w : c.GetWeaponSystem()->GetWeapons())
            if (w->GetClass() && w->GetClass()->GetOdfId() == id) return w;
        return nullptr;
    }
    // The craft's shields at a share of their most.
    static void SetShields(Craft& c, float share) {
        auto* s = static_cast<ShieldSystem*>(c.GetSystem(SYSTEM_SHIELDS));
        ASSERT_NE(s, nullptr);
        s->m_shieldHitPoints = s->m_maxShieldHitPoints * share;
    }
    static void LowerShields(Craft& c) { SetShields(c, 0.2f); }
    // One game cycle with the weapon watched.
    static void Cycle(Weapon& weapon, TeamSeen& seen) {
        const float before = weapon.m_shotTimer;
        g_Program.GameCycle(kCycleMs);
        if (weapon.m_shotTimer > before) {
            if (seen.sends++ == 0)
                if (const GameObject* t = weapon.GetTargetCraft()) seen.target = t->GetHandle();
        }
        for (Ordnance* o : OrdnanceLockstepList())
            if (dynamic_cast<ConRepairTeam*>(o) && !o->IsDead()) seen.tokenLeft = true;
        seen.checksums.push_back(ComputeStateChecksum());
    }
};

// The palette offers the repair team at a friend and refuses it at an
// enemy; the order, as a round orders it, sends it to the friend.
TEST_F(RepairTeamSkirmish, ThePlayersOrderSendsItToAFriendTheEnemyIsRefused) {
    std::vector<Craft*> mine = Cruisers(1);
    std::vector<Craft*> theirs = Cruisers(2);
    ASSERT_GE(mine.size(), 2u);
    ASSERT_FALSE(theirs.empty());
    Craft& own = *mine[0];
    Weapon* weapon = RepairTeam(own);
    ASSERT_NE(weapon, nullptr) << "the starter concord cruiser carries the repair team";
    const Vector3 post = own.GetPosition() + Vector3(0.0f, 0.0f, -700.0f);
    Place(own, post, Vector3(0, 0, -1));
    // The friend abeam on the side of the team's mount ("hp_weapon_1", right
    // of the bow): from there the cruiser's own bow never stands in the way.
    // Dead ahead, the line from the mount to the friend grazes the bow, and
    // the cruiser's smallest turn in the cycle decides whether it blocks.
    Place(*mine[1], post + Vector3(150.0f, 0.0f, 0.0f), Vector3(1, 0, 0));
    Place(*theirs[0], post + Vector3(0.0f, 0.0f, 150.0f), Vector3(1, 0, 0));
    for (Craft* c : {mine[1], theirs[0]}) ASSERT_NO_FATAL_FAILURE(LowerShields(*c));

    ModeInfo request;
    request.m_modeType = Craft::kRequestWeaponClass;
    request.m_weaponClass = const_cast<WeaponClass*>(weapon->GetClass());
    EXPECT_EQ(own.DefaultCommandForObject(request, *mine[1], false), int32_t(CMD_SPECIAL_ATTACK));
    EXPECT_EQ(own.DefaultCommandForObject(request, *theirs[0], false),
              int32_t(CMD_SPECIAL_ATTACK | kCommandRefused));

    const uint32_t h = own.GetHandle();
    NetOrderObjectsCommand(
        &h, 1, AiCmdInfo(CMD_SPECIAL_ATTACK, mine[1], nullptr, weapon->GetClass(), true, nullptr, true))
        .Execute(*Transport::GetSessionTransport(), 0);
    TeamSeen seen;
    for (int cycle = 0; cycle < 30; ++cycle) Cycle(*weapon, seen);
    EXPECT_EQ(seen.sends, 1) << "one team for one order";
    EXPECT_EQ(seen.target, mine[1]->GetHandle());
    EXPECT_FALSE(seen.tokenLeft) << "the team goes at its first step";
}

// Two of the computer's concord cruisers beside a player's cruiser: the
// one told to attack keeps its repair team while its mate's shields are up
// and sends it once they are down; the same cycles twice.
TEST_F(RepairTeamSkirmish, AComputerConcordCruiserSendsItToItsMateLowOnShields) {
    const auto play = [&](TeamSeen& seen) {
        std::vector<Craft*> mine = Cruisers(1);
        ASSERT_FALSE(mine.empty());
        const Vector3 at = mine[0]->GetPosition() + Vector3(0.0f, 0.0f, -700.0f);
        Place(*mine[0], at, Vector3(0, 0, 1));
        mine[0]->SetCommand(AiCmdInfo(CMD_STOP));
        Craft* helper = Build("concord_cruiser", 2, at + Vector3(0.0f, 0.0f, 350.0f), Vector3(0, 0, -1));
        Craft* mate = Build("concord_cruiser", 2, at + Vector3(150.0f, 0.0f, 350.0f), Vector3(0, 0, -1));
        ASSERT_TRUE(helper && mate);
        ASSERT_NE(RepairTeam(*helper), nullptr);
        // The scene is the repair team's: the cruiser's other specials, which
        // rate higher against the player's cruiser, are cooling down.
        for (Weapon* w : helper->GetWeaponSystem()->GetWeapons())
            if (w->IsSpecial() && w != RepairTeam(*helper)) w->m_specialCooldownTimer = 3600.0f;
        helper->SetCommand(AiCmdInfo(CMD_ATTACK, mine[0], 0, false));
        mate->SetCommand(AiCmdInfo(CMD_STOP));
        AI_Team* computer = GetGlobalAI()->GetTeam(2);
        ASSERT_NE(computer, nullptr);
        // The team fires its crafts' best offers at once (its profile's
        // "MultipleFire").
        computer->MultipleFire = true;
        Weapon* weapon = RepairTeam(*helper);
        // While the mate's shields are up the team stays home.
        TeamSeen early;
        for (int cycle = 0; cycle < 150; ++cycle) {
            ASSERT_NO_FATAL_FAILURE(SetShields(*mate, 1.0f));
            Cycle(*weapon, early);
        }
        EXPECT_EQ(early.sends, 0) << "sent to a mate whose shields are up";
        seen.checksums = early.checksums;
        for (int cycle = 0; cycle < 900 && seen.sends == 0; ++cycle) {
            ASSERT_NO_FATAL_FAILURE(LowerShields(*mate));
            Cycle(*weapon, seen);
        }
        ASSERT_GT(seen.sends, 0) << "the computer never sent its repair team";
        EXPECT_EQ(seen.target, mate->GetHandle());
        EXPECT_FALSE(seen.tokenLeft);
    };
    TeamSeen first;
    ASSERT_NO_FATAL_FAILURE(play(first));
    g_Program.GameClose();
    GameObjectClass::DeleteAllClassRecords();
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    HoldComputerStill(*GetGlobalAI(), 2);
    TeamSeen second;
    ASSERT_NO_FATAL_FAILURE(play(second));
    EXPECT_EQ(second.checksums, first.checksums);
}

}  // namespace
