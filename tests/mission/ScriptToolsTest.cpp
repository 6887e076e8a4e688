// The scripting table's last family as a module sees it: the teams' damage
// switch, the use flags of a live craft, the path edits and
// their messages, and the answers outside the tables.
#include <gtest/gtest.h>

#include <string>

#include "mission/AiMission.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "object/Upgrade.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "rules/Team.h"
#include "rules/GameType.h"
#include "support/LogCapture.h"
#include "support/MissionGameScope.h"

namespace {

// Calls the scripting table the way a loaded module would and then looks at the engine's own
// objects, not only at the table's answers, to see what each call did. Tests build their craft
// with Ship, hand its handle to the table and compare flags, health, upgrades or points
// afterwards; refusals are recognised by a neutral answer or by a line caught with LogCapture. The
// damage switch and the path list are global, so the fixture's TearDown puts them back before the
// next test.
const PalScriptTable& T() { return GetScriptTable(); }

class ScriptTools : public ObjectWorld {
protected:
    // Both upgrades of upship.odf share the key hullBoost but differ in name and in their last
    // number, 40 and 25. That lets the upgrade test tell a match by name from a match by key.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/ship.odf", "classLabel = \"craft\"\naiName = \"CraftProcess\"\nmaxHealth = 100\n"},
            {"odf/ships/upship.odf",
             "classLabel = \"craft\"\naiName = \"CraftProcess\"\nmaxHealth = 100\n"
             "upgrade0 = \"hullBoost UPGRADE_ARMOUR add 100 0 engineSystem 40\"\n"
             "upgrade1 = \"hullBoost UPGRADE_PLATING add 50 0 engineSystem 25\"\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        MissionGameOpen();
        FindMissionClass("test");
    }
    void TearDown() override {
        // Team -1 addresses every team at once, so one call undoes whatever a test switched off.
        // The objects go next, while the mission is still open, and the base fixture closes last
        // because the world beneath them is its own.
        SetDamageAllowed(-1, true);
        GameObject::DeleteAllObjects();
        MissionShutdown();
        while (AiPath::First()) delete AiPath::First();
        ObjectWorld::TearDown();
    }
    // Builds at the identity matrix, so all ships of a test share one place. The caller gets a
    // plain pointer and must not delete it: TearDown removes it with all other objects. The class
    // pointer is used unchecked, so file has to name a class the fixture can build.
    Craft* Ship(int32_t team, const char* file = "ship.odf") {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        return static_cast<Craft*>(c->BuildObject(Matrix34Identity, team, 0, nullptr, false, 0, 0.0f, 2, -1));
    }
};

TEST_F(ScriptTools, TheDamageSwitchOfEveryTeamAndThenOfOne) {
    T().SetTeamAllowDamage(-1, 0);
    for (int32_t team = 0; team <= 8; ++team) EXPECT_FALSE(IsDamageAllowed(team)) << team;
    T().SetTeamAllowDamage(3, 1);
    EXPECT_TRUE(IsDamageAllowed(3));
    EXPECT_FALSE(IsDamageAllowed(2));
    // Only team 3 is on at this point, and the loop expects exactly that pattern. Had 9 been
    // clamped to 8 or wrapped to 0, that team would now read true.
    T().SetTeamAllowDamage(9, 1);
    for (int32_t team = 0; team <= 8; ++team)
        EXPECT_EQ(IsDamageAllowed(team), team == 3) << "team 9 changes nothing: " << team;
}

TEST_F(ScriptTools, AUsedFlagKeepsItsUserAndAnIndexOutsideTheSixDoesNothing) {
    Craft* target = Ship(1);
    Craft* first = Ship(2);
    Craft* second = Ship(3);
    const uint32_t h = target->GetHandle();
    // Auto reset is switched on before the flag is used, because the check for 1.5 seconds expects
    // the countdown to be loaded by SetUseFlag. No simulation step runs in between, so the exact
    // float comparison holds.
    T().SetUseFlagAutoReset(h, 2, 1);
    T().SetUseFlag(h, 2, first->GetHandle());
    EXPECT_EQ(T().IsUseFlagSet(h, 2), 1);
    EXPECT_EQ(T().GetUseFlagUser(h, 2), first->GetHandle());
    // The team recorded is the user's, 2, and not the target's own, 1.
    EXPECT_EQ(target->GetUseFlag(2).m_userTeam, 2);
    EXPECT_EQ(target->GetUseFlag(2).m_secUntilReset, 1.5f) << "auto reset: cfg_fUseReset";
    T().SetUseFlag(h, 2, second->GetHandle());
    EXPECT_EQ(T().GetUseFlagUser(h, 2), first->GetHandle())
        << "a used flag changes nothing, not even the user";
    EXPECT_EQ(target->GetUseFlag(2).m_userTeam, 2);
    // Clearing also forgets the user: the handle falls back to 0 instead of keeping the last one.
    T().ClearUseFlag(h, 2);
    EXPECT_EQ(T().IsUseFlagSet(h, 2), 0);
    EXPECT_EQ(T().GetUseFlagUser(h, 2), 0u);
    // Valid indices are 0 to 5, so 6 and -1 are the nearest misses on either side.
    T().SetUseFlag(h, 6, first->GetHandle());
    T().SetUseFlag(h, -1, first->GetHandle());
    EXPECT_EQ(T().IsUseFlagSet(h, 6), 0);
    EXPECT_EQ(T().SetUseFlagAutoReset(h, 6, 1), nullptr);
}

TEST_F(ScriptTools, ScriptedDamageOfAnUnbuiltKindChangesNothing) {
    Craft* ship = Ship(1);
    const float health = ship->GetHullHealth();
    EXPECT_EQ(T().DamageObject(ship->GetHandle(), 1, 5), 0);
    EXPECT_EQ(ship->GetHullHealth(), health);
    // The capture starts after the call with kind 1, so the line found below can come only from
    // kind 7. Both kinds answer 0, but the unknown one is also reported.
    LogCapture log;
    EXPECT_EQ(T().DamageObject(ship->GetHandle(), 7, 5), 0);
    EXPECT_NE(log.Finish().find("UNHandled Damage type from script"), std::string::npos);
}

// A hull mark is drawn where a model is (a craft without one still takes
// the call); a craft without engines has nothing to break off.
TEST_F(ScriptTools, AHullMarkIsTakenAndACraftWithoutEnginesBreaksNothingOff) {
    Craft* ship = Ship(1);
    const float health = ship->GetHullHealth();
    // Kind 0 answers 1 for a call it accepted, although the health stays the same; the answer
    // therefore says nothing about damage done.
    EXPECT_EQ(T().DamageObject(ship->GetHandle(), 0, 5), 1);
    EXPECT_EQ(ship->GetHullHealth(), health) << "a mark, no damage";
    LogCapture log;
    EXPECT_EQ(T().DamageObject(ship->GetHandle(), 2, 5), 0);
    EXPECT_NE(log.Finish().find("No Engine System to fragment on"), std::string::npos);
    // The kind is the one that succeeded above, so the 0 here is due to the handle alone.
    EXPECT_EQ(T().DamageObject(0xdead, 0, 5), 0) << "no craft";
}

TEST_F(ScriptTools, AnUpgradeOfTheClassIsAppliedByItsNameOnceAndComesOffAgain) {
    Craft* ship = Ship(1, "upship.odf");
    const uint32_t h = ship->GetHandle();
    EXPECT_EQ(T().CanApplyUpgrade(h, "UPGRADE_ARMOUR"), 1);
    EXPECT_EQ(T().HasUpgrade(h, "UPGRADE_ARMOUR"), 0);
    EXPECT_EQ(T().ApplyUpgrade(h, "upgrade_armour"), 1) << "the name compared without regard to case";
    EXPECT_EQ(T().HasUpgrade(h, "UPGRADE_ARMOUR"), 1);
    EXPECT_EQ(T().HasUpgrade(h, "UPGRADE_PLATING"), 0) << "the other of the same key stays off";
    EXPECT_EQ(T().CanApplyUpgrade(h, "UPGRADE_ARMOUR"), 0) << "the craft has it";
    EXPECT_EQ(T().ApplyUpgrade(h, "UPGRADE_ARMOUR"), 0);
    // The refused second application must not leave an entry behind, hence one entry and not two.
    EXPECT_EQ(ship->GetUpgradeHandler()->GetList().size(), 1u);
    // Evaluated from a base of 0, the key gives the 40 that ends the upgrade0 line. The 25 of the
    // plating is absent although it feeds the same key.
    EXPECT_EQ(ship->GetUpgradeHandler()->Evaluate("hullBoost", 0.0f), 40.0f) << "its value only";
    EXPECT_EQ(T().ApplyUpgrade(h, "UPGRADE_NONE"), 0) << "not offered";
    EXPECT_EQ(T().RemoveUpgrade(h, "UPGRADE_ARMOUR"), 1);
    EXPECT_EQ(T().HasUpgrade(h, "UPGRADE_ARMOUR"), 0);
    EXPECT_EQ(ship->GetUpgradeHandler()->Evaluate("hullBoost", 0.0f), 0.0f) << "undone";
    EXPECT_EQ(T().RemoveUpgrade(h, "UPGRADE_ARMOUR"), 0) << "none left";
    EXPECT_EQ(T().CanApplyUpgrade(h, "UPGRADE_ARMOUR"), 1) << "offered again";
    // This craft comes from ship.odf, which lists no upgrades; the same question about upship.odf
    // was answered with 1 just before.
    EXPECT_EQ(T().CanApplyUpgrade(Ship(1)->GetHandle(), "UPGRADE_ARMOUR"), 0) << "a class without it";
    EXPECT_EQ(T().ApplyUpgrade(0xdead, "UPGRADE_ARMOUR"), 0);
    // A null name is a legal question and simply matches no upgrade.
    EXPECT_EQ(T().HasUpgrade(h, nullptr), 0);
}

TEST_F(ScriptTools, AnUnknownParticleSystemIsNamedAndTheSpaceDustSwitches) {
    LogCapture log;
    EXPECT_EQ(T().CreateParticleSystem("no_such_fx", 1.0f, 2.0f, 3.0f, 4.0f), 0);
    EXPECT_NE(log.Finish().find("Particle System no_such_fx not found"), std::string::npos);
    // Off and then on: whichever state the switch starts in, at least one of the two calls has to
    // change it. It is left on.
    T().SetSpaceDustEnabled(0);
    EXPECT_FALSE(Quarn3D_IsSpaceDustEnabled());
    T().SetSpaceDustEnabled(1);
    EXPECT_TRUE(Quarn3D_IsSpaceDustEnabled());
}

TEST_F(ScriptTools, PathEditsAsTheirMessagesAndCountsSay) {
    struct Case {
        const char* name;
        // The lambdas capture nothing, which is what allows them to be stored as plain function
        // pointers. They reach the path by its label only.
        void (*edit)();
        const char* path;
        // Points expected on path after the edit. Cases that edit "gone" still count "p", to show
        // that it was left alone.
        int32_t count;
        const char* message;  // null: none
    };
    // Every case starts from "p" with the points (0,0,0), (1,0,0) and (2,0,0). Index 1 exists, so
    // the count stays 3; index 7 lies past the end, so the point becomes the fourth. Appending "p"
    // to itself must give 3 + 3 = 6, which needs the source's length from before it grew.
    const Case cases[] = {
        {"index 1 of 3 replaces the second point", [] { T().InsertPointInPath("p", 1, 9, 9, 9); }, "p", 3,
         nullptr},
        {"index 7 appends", [] { T().InsertPointInPath("p", 7, 9, 9, 9); }, "p", 4, nullptr},
        {"a negative index is refused with a line", [] { T().InsertPointInPath("p", -1, 9, 9, 9); }, "p", 3,
         "Cannot InsertPointInPath"},
        {"appending a missing path names it", [] { T().AppendPathToPath("p", "missing"); }, "p", 3,
         "Path missing doesn't exist. Cannot AppendPathToPath"},
        {"appending to a missing path names that one", [] { T().AppendPathToPath("gone", "p"); }, "p", 3,
         "Path gone doesn't exist. Cannot AppendPathToPath"},
        {"a path appended to itself doubles once", [] { T().AppendPathToPath("p", "p"); }, "p", 6, nullptr},
        {"clearing empties it", [] { T().ClearPath("p"); }, "p", 0, nullptr},
        {"an existing label is emptied and gives null", [] { EXPECT_EQ(T().CreatePath("p"), nullptr); }, "p",
         0, nullptr},
        {"a point appended to a missing path", [] { T().AppendPointToPath("gone", 1, 2, 3); }, "p", 3,
         "Path gone doesn't exist. Cannot AppendPointToPath"},
    };
    for (const Case& c : cases) {
        while (AiPath::First()) delete AiPath::First();
        // The loop above ends only because deleting a path takes it off the list that First reads.
        // With the list empty, CreatePath makes a new path and returns it; for a label that exists
        // it returns null, as one of the cases shows.
        AiPath* p = static_cast<AiPath*>(T().CreatePath("p"));
        ASSERT_NE(p, nullptr) << c.name;
        for (int i = 0; i < 3; ++i) T().AppendPointToPath("p", float(i), 0.0f, 0.0f);
        // Capturing begins after the setup, so the text holds only what the edit itself logged.
        LogCapture log;
        c.edit();
        const std::string text = log.Finish();
        EXPECT_EQ(T().GetNumberOfPointsOnPath(c.path), c.count) << c.name;
        // A case without a message is checked too: no line with "Cannot" may appear, so an edit
        // that works but complains still fails.
        if (c.message)
            EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        else
            EXPECT_EQ(text.find("Cannot"), std::string::npos) << c.name << ": " << text;
    }
    // Uses the path left by the last case, which edited only the missing "gone", so "p" still has
    // its three points. A fourth is appended, and inserting at 0 then overwrites (0,0,0) with
    // (5,6,7), which makes y 6.
    AiPath* p = AiPath::Find("p");
    ASSERT_NE(p, nullptr);
    T().AppendPointToPath("p", 1, 0, 0);
    T().InsertPointInPath("p", 0, 5, 6, 7);
    EXPECT_EQ(p->GetPoint(0).y, 6.0f) << "the point at the index is replaced";
}

TEST_F(ScriptTools, AnEliminatedTeamLosesItsRespawnsAndAWinnerEndsTheGame) {
    // The teams are created only if there are none and destroyed at the end only in that case, so
    // teams that were there before the test survive it.
    const bool hadTeams = TeamsExist();
    if (!hadTeams) CreateTeams();
    MissionGameScope scope(false);  // the teams' game type, a general one
    auto* g = dynamic_cast<GameTypeGeneral*>(GetGameType());
    ASSERT_NE(g, nullptr);
    for (int32_t team = 1; team <= 2; ++team) g->SetTeamState(team, GameTypeGeneral::PLAYING);
    // A count above zero is needed here, or the later check for 0 would pass without the
    // elimination doing anything.
    GetTeam(2)->respawnsRemaining = 3;
    T().EliminateTeam(9);
    T().EliminateTeam(2);
    EXPECT_EQ(g->GetTeamState(2), GameTypeGeneral::ELIMINATED);
    EXPECT_EQ(GetTeam(2)->respawnsRemaining, 0);
    EXPECT_EQ(T().DeclareTeamWinner(-1), 0) << "a team outside 0..8: nothing";
    EXPECT_EQ(g->GetTeamState(1), GameTypeGeneral::PLAYING);
    EXPECT_EQ(T().DeclareTeamWinner(1), 1);
    EXPECT_EQ(g->GetTeamState(1), GameTypeGeneral::VICTORIOUS);
    EXPECT_EQ(T().DeclareTeamWinner(1), 1) << "over already: the game-over result";
    if (!hadTeams) DestroyTeams();
}

TEST_F(ScriptTools, AnswersOutsideTheTables) {
    // Teams run from 0 to 8; 9 and -1 get the same 0 a team without respawns would, so a script
    // cannot tell the two apart.
    EXPECT_EQ(T().GetRespawnsRemaining(9), 0);
    EXPECT_EQ(T().GetRespawnsRemaining(-1), 0);
    EXPECT_EQ(T().GetTeamFocusObject(9), 0u);
    EXPECT_EQ(T().GetNumberOfPointsOnPath(nullptr), 0);
    EXPECT_EQ(T().AwardAchievement("first", 0), 1);
    // Both ends are included, which makes 44 slots. The name in the message shows which one has no
    // function behind it.
    for (int32_t slot = 376; slot <= 419; ++slot)
        EXPECT_TRUE(IsScriptSlotBound(slot)) << slot << " " << GetScriptSlotName(slot);
}

// A free bit of the entity flag word is set and cleared; a bit saying what
// the object is stays as built, and a bit outside 0..31 changes nothing.
TEST_F(ScriptTools, AFlagBitOfTheObjectIsSetAndClearedButItsKindStays) {
    Craft* ship = Ship(1);
    const uint32_t h = ship->GetHandle();
    const uint32_t built = ship->m_kindFlags;
    // 0x12 covers bits 1 and 4. Bit 4 must start clear, or setting it below would change nothing
    // and prove nothing.
    ASSERT_EQ(built & 0x12u, 0u);
    // The cast to GameObject comes before the one to PalPtr because a base class may lie at
    // another address than the whole Craft, and an untyped pointer cannot be adjusted afterwards.
    EXPECT_EQ(T().SetObjectFlagBit(h, 4, 1), static_cast<PalPtr>(static_cast<GameObject*>(ship)));
    EXPECT_EQ(ship->m_kindFlags, built | 0x10u);
    T().SetObjectFlagBit(h, 16, 1);
    EXPECT_EQ(ship->m_kindFlags, built | 0x10u | Entity::KIND_OFF_MAP) << "off the map: a behaviour, no kind";
    T().SetObjectFlagBit(h, 16, 0);
    T().SetObjectFlagBit(h, 4, 0);
    EXPECT_EQ(ship->m_kindFlags, built);
    {
        LogCapture log;
        // One call tries to clear a kind bit the craft has, the other to set one it lacks, so the
        // refusal is tested in both directions. The log is searched for the line of bit 3 only.
        T().SetObjectFlagBit(h, 3, 0);
        T().SetObjectFlagBit(h, 9, 1);
        EXPECT_NE(log.Finish().find("SetObjectFlagBit(): bit 3 says what the object is"), std::string::npos);
    }
    EXPECT_EQ(ship->m_kindFlags, built) << "the craft bit and the shipyard bit";
    // -1 and 32 are the first values outside the word. They have to be turned away before any
    // shift, since shifting a 32-bit value by a negative count or by 32 and more is undefined in
    // C++.
    for (const int32_t bit : {-1, 32, 1000}) T().SetObjectFlagBit(h, bit, 1);
    EXPECT_EQ(ship->m_kindFlags, built);
    EXPECT_EQ(T().SetObjectFlagBit(0xdead, 4, 1), nullptr);
}

}  // namespace
