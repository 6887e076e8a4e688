// The scripting table's unit orders and world slots on the starter
// skirmish, headless, every call through the table a module is handed: who
// obeys a script order and what it becomes, the freeze of the game cycle,
// the objects a script builds, fades and places, and what a save in the
// freeze keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "StillComputer.h"
#include "StarterGameFixture.h"
#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/TacticalCamera.h"
#include "hud/ChatDisplay.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "net/Replay.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "object/HotVariables.h"
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "support/LogCapture.h"
#include "terrain/CargoShip.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "ui/OverlayText.h"
#include "tactical/CraftProcess.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

const PalScriptTable& T() { return GetScriptTable(); }

class ScriptOrdersSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_scriptorders_");
        if (HasFatalFailure()) return;
        // The program's own wiring: the freeze is its game cycle's pause.
        InstallProgramHooks();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        HoldComputerStill(*GetGlobalAI(), 2);
    }
    void TearDown() override {
        g_Program.SetScriptPaused(false);
        // The crafts' commands point at the paths until the game closes, and
        // the close frees every path.
        if (m_entered) {
            LeaveSkirmish();
            m_paths.clear();
        }
        for (AiPath* p : m_paths) delete p;
    }
    AiPath* Path(const char* name, std::initializer_list<Vector3> points, int32_t type) {
        AiPath* p = new AiPath(name);
        p->pathType = type;
        for (const Vector3& v : points) p->AppendPoint(v);
        m_paths.push_back(p);
        return p;
    }
    static void Cycles(int n) {
        for (int i = 0; i < n; ++i) g_Program.GameCycle(33);
    }
    // A weapon the craft carries, by its definition file.
    static const char* CarriedWeapon(const Craft& c) {
        for (const Weapon* w : Weapon::GlobalWeaponList())
            if (w->GetOwnerHandle() == c.GetHandle()) return w->GetClass()->GetOdfId().GetName();
        return nullptr;
    }
    std::vector<AiPath*> m_paths;
};

TEST_F(ScriptOrdersSkirmish, ScriptOrdersObeyTakenCraftsAndTakingNeverGivesACraftTwice) {
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_GE(mine.size(), 3u);
    Craft& a = *mine[0];
    Craft& b = *mine[1];
    ASSERT_FALSE(a.SpecialForces);

    // Not taken: OrderStop gives nothing; OrderOnTarget does not ask.
    uint32_t serial = a.GetNewOrderSerial();
    T().OrderStop(a.GetHandle());
    EXPECT_EQ(a.GetNewOrderSerial(), serial) << "a craft without SpecialForces takes no script order";
    EXPECT_EQ(T().OrderOnTarget(a.GetHandle(), CMD_GO, b.GetHandle(), 0, 0), static_cast<PalPtr>(&b));
    EXPECT_EQ(a.GetNewOrderSerial(), serial + 1);
    EXPECT_EQ(a.GetNewOrder().what, CMD_GO);
    EXPECT_EQ(a.GetNewOrder().who, b.GetHandle());
    // Kinds outside the table: nothing, one line.
    {
        LogCapture log({&LOG_SYSTEM});
        EXPECT_EQ(T().OrderOnTarget(a.GetHandle(), CMD_COUNT, b.GetHandle(), 0, 0), nullptr);
        T().OrderTeam(-3, 1, nullptr, 0, 0);
        T().OrderTeam(-3, 1, nullptr, 0, 0);
        const std::string text = log.Finish();
        EXPECT_NE(text.find("Script error: command kind 53 in OrderOnTarget"), std::string::npos) << text;
        EXPECT_NE(text.find("Script error: command kind -3 in OrderTeam"), std::string::npos) << text;
    }
    EXPECT_EQ(a.GetNewOrderSerial(), serial + 1);

    // A craft standing in a build queue is never taken.
    b.queueStage = 1;
    std::vector<uint32_t> taken;
    uint32_t h = 1;
    while (T().TakeFreeShip(1, &h)) {
        ASSERT_NE(h, 0u);
        for (uint32_t t : taken) ASSERT_NE(t, h) << "taken twice";
        ASSERT_NE(h, b.GetHandle()) << "a craft in a build queue was taken";
        taken.push_back(h);
        ASSERT_LT(taken.size(), 1000u);
    }
    EXPECT_EQ(h, 0u);
    int32_t free = 0;
    for (const Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == 1 && c->queueStage <= 0) ++free;
    EXPECT_EQ(int32_t(taken.size()), free);
    EXPECT_TRUE(a.SpecialForces);
    EXPECT_FALSE(b.SpecialForces);
    EXPECT_EQ(T().IsInBuildQueue(b.GetHandle()), 1);
    b.queueStage = 0;
    // Released, a craft is free again.
    T().SetSpecialForces(a.GetHandle(), 0);
    ASSERT_TRUE(T().TakeFreeShip(1, &h));
    EXPECT_TRUE(h == a.GetHandle() || h == b.GetHandle());
    EXPECT_EQ(T().TakeFreeShip(1, nullptr), 0);
    EXPECT_EQ(T().TakeFreeShipOfKind(a.GetClass().GetOdfName(), 1, nullptr), 0);
    h = 7;
    EXPECT_EQ(T().TakeFreeShip(9, &h), 0);
    EXPECT_EQ(h, 0u);
    T().SetSpecialForces(a.GetHandle(), 1);
    T().SetSpecialForces(b.GetHandle(), 1);

    // Every script craft of every team stops, but the starbases.
    Craft* base = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == 1 && c->GetCraftClass().m_isStarbase) base = c;
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(base->SpecialForces) << "TakeFreeShip took the starbase too";
    // A computer's craft outside its strike forces (the spawn's lockstep
    // draw may enlist every one): the script releases it.
    Craft* theirs = TeamCrafts(2).at(0);
    T().SetSpecialForces(theirs->GetHandle(), 0);
    ASSERT_FALSE(theirs->SpecialForces);
    const uint32_t baseSerial = base->GetNewOrderSerial(), theirSerial = theirs->GetNewOrderSerial();
    std::vector<uint32_t> before;
    for (uint32_t t : taken) before.push_back(HandleToGameObject(t)->GetNewOrderSerial());
    T().OrderTeam(CMD_STOP, -1, nullptr, 1, 1);
    EXPECT_EQ(base->GetNewOrderSerial(), baseSerial);
    EXPECT_EQ(theirs->GetNewOrderSerial(), theirSerial);
    for (size_t i = 0; i < taken.size(); ++i) {
        const GameObject* o = HandleToGameObject(taken[i]);
        if (o == base) continue;
        EXPECT_EQ(o->GetNewOrderSerial(), before[i] + 1) << o->GetOdfName();
        EXPECT_EQ(o->GetNewOrder().what, CMD_STOP) << o->GetOdfName();
    }

    // A weapon it does not carry: no command; one it carries: the special
    // attack with that weapon's class.
    serial = a.GetNewOrderSerial();
    T().OrderFireWeapon(a.GetHandle(), "no_such_weapon");
    EXPECT_EQ(a.GetNewOrderSerial(), serial);
    const char* weapon = CarriedWeapon(a);
    ASSERT_NE(weapon, nullptr);
    T().OrderFireWeapon(a.GetHandle(), weapon);
    EXPECT_EQ(a.GetNewOrderSerial(), serial + 1);
    EXPECT_EQ(a.GetNewOrder().what, CMD_SPECIAL_ATTACK);
    ASSERT_NE(a.GetNewOrder().weaponClass, nullptr);

    // Tactics outside 0..2 change nothing.
    Cycles(2);
    CraftProcess* process = GetCraftProcessOf(&a);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(T().SetTactics(a.GetHandle(), 2), static_cast<PalPtr>(process));
    EXPECT_EQ(process->Tactics, 2);
    T().SetTactics(a.GetHandle(), 3);
    T().SetTactics(a.GetHandle(), -1);
    EXPECT_EQ(process->Tactics, 2);
}

TEST_F(ScriptOrdersSkirmish, APatrolLoopsItsPathAndAScriptCraftGoesAlongAPath) {
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_GE(mine.size(), 2u);
    Craft& a = *mine[0];
    Craft& free = *mine[1];
    const Vector3 from = a.GetPosition();
    const Vector3 far = from + Vector3(1500.0f, 0.0f, 1500.0f);
    AiPath* oneWay = Path("one_way", {from, from + Vector3(400.0f, 0.0f, 0.0f)}, AiPath::TYPE_PLAIN);
    AiPath* route = Path("route", {from + Vector3(700.0f, 0.0f, 700.0f), far}, AiPath::TYPE_PLAIN);

    // The path loops even when the craft will not take the order.
    const uint32_t freeSerial = free.GetNewOrderSerial();
    T().OrderPatrol(free.GetHandle(), "one_way");
    EXPECT_EQ(oneWay->pathType, AiPath::TYPE_PATROLLED);
    EXPECT_EQ(free.GetNewOrderSerial(), freeSerial);
    T().SetPathType("one_way", AiPath::TYPE_PLAIN);
    T().SetSpecialForces(a.GetHandle(), 1);
    T().OrderPatrol(a.GetHandle(), "one_way");
    EXPECT_EQ(oneWay->pathType, AiPath::TYPE_PATROLLED);
    EXPECT_EQ(a.GetNewOrder().what, CMD_PATROL);
    EXPECT_EQ(a.GetNewOrder().wherePtr, oneWay);

    // Along the route: the order becomes the craft's command, and it goes.
    T().OrderGotoPath(a.GetHandle(), "route", 0);
    Cycles(10);
    EXPECT_EQ(T().GetCurrentCommand(a.GetHandle()), CMD_GO);
    const double start = (a.GetPosition() - far).Length();
    Cycles(600);
    EXPECT_LT((a.GetPosition() - far).Length(), start - 500.0) << "the craft did not go along the route";
    (void)route;
}

// A rule on ALWAYS_EVALUATE: it steps in every rule-engine tick.
struct Steps {
    static inline int count = 0;
    static int32_t Always(PalPtr) { return 1; }
    static void Count(PalPtr) { ++count; }
};

TEST_F(ScriptOrdersSkirmish, AFrozenWorldStandsWhileItsTimerRunsAndItsRulesStep) {
    PalPtr rule = T().IIIE_AddRule(T().character_GetRuleSet(T().GetWorldCharacter()), &Steps::Always,
                                   &Steps::Count, "steps");
    T().hot_type_AddWatcher(T().GetAlwaysEvaluate(), rule);
    PalPtr timer = T().NewTimerInt("t");
    T().timer_int_Start(timer, 2.0f);
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_FALSE(mine.empty());
    T().SetSpecialForces(mine[0]->GetHandle(), 1);
    const Vector3 from = mine[0]->GetPosition();
    Path("away", {from + Vector3(2000.0f, 0.0f, 2000.0f)}, AiPath::TYPE_PLAIN);
    T().OrderGotoPath(mine[0]->GetHandle(), "away", 0);
    Cycles(60);  // under way

    T().FreezeWorld();
    EXPECT_TRUE(g_Program.IsScriptPaused());
    std::vector<Vector3> at;
    for (const Craft* c : Craft::GetCraftList()) at.push_back(c->GetPosition());
    const float clock = GameClockGetTime();
    const uint32_t state = g_syncRandom->GetState();
    Steps::count = 0;
    Cycles(100);
    EXPECT_EQ(Steps::count, 100) << "the rules step in every frozen cycle";
    EXPECT_LT(T().timer_int_GetRemaining(timer), 0.001f) << "the timer ran out in the freeze";
    EXPECT_FALSE(static_cast<timer_int*>(static_cast<hot_type*>(timer))->IsRunning()) << "and fired";
    EXPECT_EQ(GameClockGetTime(), clock);
    EXPECT_EQ(g_syncRandom->GetState(), state);
    size_t i = 0;
    for (const Craft* c : Craft::GetCraftList()) {
        ASSERT_LT(i, at.size());
        EXPECT_EQ((c->GetPosition() - at[i++]).LengthSquared(), 0.0)
            << c->GetOdfName() << " moved in the freeze";
    }
    T().UnfreezeWorld();
    EXPECT_FALSE(g_Program.IsScriptPaused());
    const Vector3 frozenAt = mine[0]->GetPosition();
    Cycles(10);
    EXPECT_GT((mine[0]->GetPosition() - frozenAt).Length(), 1.0) << "the world goes on after the freeze";
    EXPECT_GT(GameClockGetTime(), clock);
    T().IIIE_DeleteRule(T().character_GetRuleSet(T().GetWorldCharacter()), rule);
    T().DeleteTimerInt(timer);
}

TEST_F(ScriptOrdersSkirmish, ObjectsAreBuiltFadedAndPlacedAsTheirSlotsSay) {
    const Vector3 o(4000.0f, TeamCrafts(1).at(0)->GetPosition().y, 4000.0f);
    Path("p", {o, o + Vector3(300.0f, 0.0f, 0.0f), o + Vector3(600.0f, 0.0f, 0.0f)}, AiPath::TYPE_PLAIN);

    // One beyond the last point builds nothing.
    const int32_t objects = GameObject::GetObjectCount();
    EXPECT_EQ(T().CreateAtPathPoint("concord_frigate", 1, "p", 3, 0.0f, 0.0f, 0.0f), 0u);
    EXPECT_EQ(T().CreateAtPath("no_such_class", 1, "p", 1.0f), 0u);
    EXPECT_EQ(T().CreateAtPathPoint("concord_frigate", 9, "p", 0, 0.0f, 0.0f, 0.0f), 0u);
    EXPECT_EQ(GameObject::GetObjectCount(), objects);

    // At the last point with the offset; given its process by the mission.
    const uint32_t h = T().CreateAtPathPoint("concord_frigate", 1, "p", 2, 0.0f, 0.0f, 100.0f);
    ASSERT_NE(h, 0u);
    GameObject* built = HandleToGameObject(h);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetTeam(), 1);
    EXPECT_TRUE(built->HasAiProcess());
    EXPECT_EQ(built->m_FleetIndex, 0);
    EXPECT_NEAR((built->GetTransformPosition() - (o + Vector3(600.0f, 0.0f, 100.0f))).Length(), 0.0, 0.01);

    // Faded in over 2 s at the path's start.
    const uint32_t faded = T().CreateAtPath("concord_frigate", 1, "p", 2.0f);
    ASSERT_NE(faded, 0u);
    GameObject* f = HandleToGameObject(faded);
    EXPECT_EQ(f->m_transitionDuration, 2.0f);
    EXPECT_EQ(f->m_transitionIn, 1);
    EXPECT_EQ(f->m_transitionTime, 0.0f);
    Cycles(30);
    EXPECT_GT(f->m_transitionTime, 0.5f);
    EXPECT_LT(f->m_transitionTime, 2.0f);

    // A fade-out of 0 s removes in the call; a timed one when it ends.
    T().FadeOutObject(h, 0.0f);
    EXPECT_EQ(T().IsLiveObject(h), 0);
    T().FadeOutObjectKind1(faded, 0.5f);
    EXPECT_EQ(T().IsLiveObject(faded), 1);
    Cycles(25);
    EXPECT_EQ(T().IsLiveObject(faded), 0);

    // Three lockstep draws, z first.
    SRandom copy = *g_syncRandom;
    const PalVector3 v = T().RandomVector(10.0f);
    const float z = copy.RandScaled(10.0f), y = copy.RandScaled(10.0f), x = copy.RandScaled(10.0f);
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(g_syncRandom->GetState(), copy.GetState());

    // Beyond the point count (or before the first): the script error, and
    // the object stays.
    Craft& c = *TeamCrafts(1).at(0);
    const Vector3 stood = c.GetPosition();
    {
        LogCapture log({&LOG_SYSTEM});
        T().SetPosition(c.GetHandle(), "p", 3);
        T().SetPosition(c.GetHandle(), "p", -1);
        const std::string text = log.Finish();
        const std::string line =
            std::string("Script Error: Path p has 3 points in it.  Can't SetPosition for ") +
            (c.GetName() ? c.GetName() : c.GetOdfName());
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_NE(text.find(line, text.find(line) + 1), std::string::npos) << "the negative index too";
    }
    EXPECT_EQ((c.GetPosition() - stood).LengthSquared(), 0.0);
    c.m_velocity = Vector3(5.0f, 0.0f, 0.0f);
    T().SetPosition(c.GetHandle(), "p", 1);
    // The position setter places the object's frame there.
    EXPECT_NEAR((c.GetTransformPosition() - (o + Vector3(300.0f, 0.0f, 0.0f))).Length(), 0.0, 0.01);
    EXPECT_EQ(c.m_velocity.LengthSquared(), 0.0);

    // On one spot: +X beside it, the orientation kept.
    const PalVector3 beside = T().GetPointBesideObject(c.GetHandle(), c.GetHandle());
    EXPECT_NEAR(beside.x, c.GetPosition().x + c.GetRadius(), 0.01f);
    EXPECT_EQ(beside.z, c.GetPosition().z);
    const Matrix34 kept = c.GetMatrix();
    T().TurnToFaceObject(c.GetHandle(), c.GetHandle());
    EXPECT_TRUE(Matrix34NearlyEqual(c.GetMatrix(), kept));
    T().TurnToFacePathStart(c.GetHandle(), "p");
    const Vector3 dir = (o - c.GetPosition()) * float(1.0 / (o - c.GetPosition()).Length());
    EXPECT_NEAR(c.GetMatrix().GetRow(2).x, dir.x, 0.01f);
    EXPECT_NEAR(c.GetMatrix().GetRow(2).z, dir.z, 0.01f);

    // The interface's copies: a later change of the path leaves the copy.
    const PalVector3* point = static_cast<const PalVector3*>(T().GetPathPointRef("p", 1));
    EXPECT_EQ(point->x, o.x + 300.0f);
    EXPECT_NE(static_cast<const void*>(point), static_cast<const void*>(&m_paths[0]->GetPoints()[1]));
    const PalVector3* none = static_cast<const PalVector3*>(T().GetPathPointRef("p", 7));
    EXPECT_EQ(none->x, 0.0f);

    // Out of range: nothing.
    T().SetObjectTeam(c.GetHandle(), 9);
    EXPECT_EQ(c.GetTeam(), 1);
    T().SetObjectTeam(c.GetHandle(), 2);
    EXPECT_EQ(c.GetTeam(), 2);
    EXPECT_EQ(c.GetNewOrder().what, CMD_STOP);
}

// A script craft's goals, builds, billboards and weapons, and the computer
// team's switches, each through its slot; a craft not taken obeys none of
// the script's orders.
TEST_F(ScriptOrdersSkirmish, ScriptCraftsGoBuildAndCarryBillboardsAndTheTeamSwitchesHold) {
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_GE(mine.size(), 2u);
    Craft& a = *mine[0];
    Craft& free = *mine[1];
    Craft& target = *TeamCrafts(2).at(0);
    const uint32_t h = a.GetHandle();
    T().SetSpecialForces(h, 1);

    struct Order {
        const char* name;
        void (*give)(uint32_t craft, uint32_t target);
        int32_t kind;
        bool atTarget;
    };
    const Order orders[] = {
        {"OrderGotoObject at warp", [](uint32_t c, uint32_t t) { T().OrderGotoObject(c, t, 1); }, CMD_GO_WARP,
         true},
        {"OrderGotoObject", [](uint32_t c, uint32_t t) { T().OrderGotoObject(c, t, 0); }, CMD_GO, true},
        {"OrderAttack", [](uint32_t c, uint32_t t) { T().OrderAttack(c, t); }, CMD_ATTACK, true},
        {"OrderAttackAlt", [](uint32_t c, uint32_t t) { T().OrderAttackAlt(c, t); }, CMD_ATTACK, true},
        {"OrderScout", [](uint32_t c, uint32_t) { T().OrderScout(c); }, CMD_SCOUT, false},
        {"OrderSearchAndDestroy", [](uint32_t c, uint32_t) { T().OrderSearchAndDestroy(c); },
         CMD_SEARCH_AND_DESTROY, false},
        {"OrderAttackAnything", [](uint32_t c, uint32_t) { T().OrderAttackAnything(c); }, CMD_ATTACK, false},
        {"OrderAttackPointAlt", [](uint32_t c, uint32_t) { T().OrderAttackPointAlt(c, 10.0f, 0.0f, 20.0f); },
         CMD_ATTACK, false},
    };
    for (const Order& o : orders) {
        const uint32_t freeSerial = free.GetNewOrderSerial();
        o.give(free.GetHandle(), target.GetHandle());
        EXPECT_EQ(free.GetNewOrderSerial(), freeSerial) << o.name << " given to a craft not taken";
        const uint32_t serial = a.GetNewOrderSerial();
        o.give(h, target.GetHandle());
        ASSERT_EQ(a.GetNewOrderSerial(), serial + 1) << o.name;
        EXPECT_EQ(a.GetNewOrder().what, o.kind) << o.name;
        EXPECT_EQ(a.GetNewOrder().who, o.atTarget ? target.GetHandle() : 0u) << o.name;
    }
    EXPECT_EQ(a.GetNewOrder().actualWhere.z, 20.0f) << "the attack's point";

    // BUILD with the class of that name; an unknown name builds nothing.
    uint32_t serial = a.GetNewOrderSerial();
    T().OrderBuild(h, "no_such_class");
    EXPECT_EQ(a.GetNewOrderSerial(), serial);
    T().OrderBuild(h, "concord_frigate");
    ASSERT_EQ(a.GetNewOrderSerial(), serial + 1);
    EXPECT_EQ(a.GetNewOrder().what, CMD_BUILD);
    ASSERT_NE(a.GetNewOrder().gameObjectClass, nullptr);
    EXPECT_EQ(a.GetNewOrder().gameObjectClass, GameObjectClass::FindRuntimeClassByName("concord_frigate"));

    // The first billboard stays until it is cleared; a name that is not
    // bare is refused.
    T().SetTransportBillboard(h);
    T().SetBillboard(h, "other");
    EXPECT_EQ(a.GetBillboard(), "ftransport");
    EXPECT_EQ(T().ClearBillboard(h), static_cast<PalPtr>(&a));
    EXPECT_EQ(a.GetBillboard(), "");
    T().SetBillboard(h, "../other");
    EXPECT_EQ(a.GetBillboard(), "");
    T().SetBillboard(h, "other");
    EXPECT_EQ(a.GetBillboard(), "other");

    // A weapon it carries is ready at the start; one it lacks never is.
    const char* weapon = CarriedWeapon(a);
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(T().IsWeaponReady(h, weapon), 1);
    EXPECT_EQ(T().IsWeaponReady(h, "no_such_weapon"), 0);
    EXPECT_EQ(T().WasHitWithin(h, 5.0f), 0) << "nothing has hit it";

    // Stopped, and after a cycle its process holds the stop.
    T().OrderStop(h);
    Cycles(2);
    EXPECT_EQ(T().IsStopped(h), 1);
    EXPECT_EQ(T().IsAttacking(h), 0);
    EXPECT_EQ(T().IsNotSpecialAttacking(h), 1);

    // The computer team's switches; a team outside the table or a NaN time
    // changes nothing.
    AI_Team* computer = GetGlobalAI()->GetTeam(2);
    ASSERT_NE(computer, nullptr);
    T().SetTeamUnmodifiedTimer(2, 30.0f);
    T().SetTeamUnmodifiedTimer(2, std::nanf(""));
    T().SetTeamUnmodifiedTimer(9, 1.0f);
    EXPECT_EQ(computer->unmodifiedTimer, 30.0f);
    T().SetTeamMultipleFire(2, 1);
    EXPECT_TRUE(computer->MultipleFire);
    T().SetTeamMultipleFire(2, 0x100);  // a bool is its low byte
    EXPECT_FALSE(computer->MultipleFire);
}

// The cameras a script places and points: the tactical camera's shot from
// a place at a point or an object, and the current camera looking at an
// object, a point or a path point (a path it lacks: the object dropped,
// the point kept).
TEST_F(ScriptOrdersSkirmish, TheScriptPlacesAndPointsTheGameCameras) {
    GameCameraManager& cameras = GetGameCameraManager();
    GameCamera* was = cameras.GetCurrent();
    cameras.SetCurrent(&GetTacticalCamera());
    const Craft& c = *TeamCrafts(1).at(0);
    const uint32_t h = c.GetHandle();
    const Vector3 at = c.GetPosition();
    Path("p", {at + Vector3(100.0f, 0.0f, 0.0f), at + Vector3(200.0f, 0.0f, 0.0f)}, AiPath::TYPE_PLAIN);

    T().PlaceTacticalCamera(at.x + 300.0f, at.y + 200.0f, at.z, at.x, at.y, at.z);
    EXPECT_EQ((GetTacticalCamera().GetEyePosition() - (at + Vector3(300.0f, 200.0f, 0.0f))).LengthSquared(),
              0.0);
    EXPECT_EQ((GetTacticalCamera().GetTargetPosition() - at).LengthSquared(), 0.0);
    T().PlaceTacticalCameraOnObject(at.x, at.y + 300.0f, at.z + 300.0f, h);
    EXPECT_EQ(GetTacticalCamera().GetTargetHandle(), h);
    T().PlaceTacticalCameraOnObject(at.x, at.y, at.z, 0);
    EXPECT_EQ(GetTacticalCamera().GetTargetHandle(), h) << "a handle that resolves to nothing";

    T().CameraLookAtObject(h);
    EXPECT_EQ(T().GetCameraLookObject(), h);
    T().CameraLookAtPathPoint("p", 1);
    EXPECT_EQ(T().GetCameraLookObject(), 0u);
    PalVector3 look = T().GetCameraLookPoint();
    EXPECT_EQ(look.x, at.x + 200.0f);
    T().CameraLookAtObject(h);
    T().CameraLookAtPathPoint("no_such_path", 0);
    EXPECT_EQ(T().GetCameraLookObject(), 0u) << "the camera drops its object";
    T().CameraLookAtPoint(at.x, at.y, at.z + 50.0f);
    look = T().GetCameraLookPoint();
    EXPECT_EQ(look.z, at.z + 50.0f);
    T().CameraLookAtPoint(std::nanf(""), 0.0f, 0.0f);
    EXPECT_EQ(T().GetCameraLookPoint().z, at.z + 50.0f) << "a NaN point is refused";
    cameras.SetCurrent(was);
}

// The local selection as the interface's own copy, ended by 0, and its
// first entry; a craft made the focus.
TEST_F(ScriptOrdersSkirmish, TheSelectionIsHandedAsACopyAndACraftTakesTheFocus) {
    OverViewImp* overview = GetMainOverview();
    ASSERT_NE(overview, nullptr);
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_GE(mine.size(), 2u);
    EntityHandle picked[2] = {mine[1]->GetHandle(), mine[0]->GetHandle()};
    overview->SetSelectionHandles(picked, 2);
    const uint32_t* copy = static_cast<const uint32_t*>(T().GetSelection());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], picked[0]);
    EXPECT_EQ(copy[1], picked[1]);
    EXPECT_EQ(copy[2], 0u) << "ended by 0";
    EXPECT_NE(static_cast<const void*>(copy), static_cast<const void*>(overview->GetSelectionHandles()));
    EXPECT_EQ(T().GetFirstSelected(), picked[0]);
    overview->SetSelectionHandles(nullptr, 0);
    EXPECT_EQ(T().GetFirstSelected(), 0u);
    EXPECT_EQ(static_cast<const uint32_t*>(T().GetSelection())[0], 0u);

    T().SetFocusCraft(mine[1]->GetHandle(), 0);
    EXPECT_EQ(GetFocusCraft(false), mine[1]);
    T().SetFocusCraft(mine[0]->GetHandle(), 0);
    EXPECT_EQ(GetFocusCraft(false), mine[0]);
    T().SetFocusCraft(0, 0);
    EXPECT_EQ(GetFocusCraft(false), mine[0]) << "a handle that resolves to nothing";
}

// Everything but the lights goes (planets and starbases too); the slot a
// module should not use says so.
TEST_F(ScriptOrdersSkirmish, RemovingAllButTheLightsLeavesOnlyLights) {
    {
        LogCapture log({&LOG_SYSTEM});
        EXPECT_EQ(T().DontUse(1, 2), 0);
        const std::string text = log.Finish();
        EXPECT_NE(text.find("Don't Use"), std::string::npos) << text;
    }
    EXPECT_EQ(T().ToBool(0x100), 1);
    EXPECT_EQ(T().ToBool(0), 0);
    int32_t lights = 0;
    for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (std::string(o->GetOdfName()) == "dlight.odf") ++lights;
    ASSERT_GT(GameObject::GetObjectCount(), lights + 10);
    T().RemoveAllButLights();
    int32_t left = 0;
    for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsDead() || o->IsOutsideLockstep()) continue;
        ++left;
        EXPECT_EQ(std::string(o->GetOdfName()), "dlight.odf");
    }
    EXPECT_EQ(left, lights);
}

// Objects placed beside, turned, given new motion, team, race and cargo,
// and replaced, each as its slot says; what does not resolve changes
// nothing.
TEST_F(ScriptOrdersSkirmish, ObjectsArePlacedTurnedRetypedAndReplacedAsTheirSlotsSay) {
    Craft& c = *TeamCrafts(1).at(0);
    const uint32_t h = c.GetHandle();

    // Beside it: the offset in its own frame, facing it.
    const uint32_t near = T().CreateNearObject("concord_frigate", 1, h, 0.0f, 0.0f, 400.0f);
    ASSERT_NE(near, 0u);
    GameObject* n = HandleToGameObject(near);
    Vector3 want;
    Matrix34::TransformPoint(want, Vector3(0.0f, 0.0f, 400.0f), c.GetMatrix());
    EXPECT_NEAR((n->GetTransformPosition() - want).Length(), 0.0, 0.01);
    Vector3 toward = c.GetPosition() - n->GetPosition();
    toward = toward * float(1.0 / toward.Length());
    const Vector3 facing = n->GetMatrix().GetRow(2);
    EXPECT_GT(facing.x * toward.x + facing.y * toward.y + facing.z * toward.z, 0.99f)
        << "the new object faces the old";
    EXPECT_EQ(T().CreateNearObject("concord_frigate", 1, 0, 0.0f, 0.0f, 400.0f), 0u);

    // Turned by degrees about Y, X and Z where it stands.
    const Vector3 stood = n->GetTransformPosition();
    EXPECT_EQ(T().SetOrientation(near, 90.0f, 0.0f, 0.0f), static_cast<PalPtr>(n));
    EXPECT_NEAR(n->GetMatrix().GetRow(2).x, 1.0f, 0.001f) << "a yaw of 90 faces +X";
    EXPECT_NEAR(n->GetMatrix().GetRow(1).y, 1.0f, 0.001f);
    EXPECT_EQ((n->GetTransformPosition() - stood).LengthSquared(), 0.0);
    T().SetOrientation(near, 0.0f, 90.0f, 0.0f);
    EXPECT_NEAR(n->GetMatrix().GetRow(2).y, -1.0f, 0.001f) << "a pitch of 90 faces down";
    const Matrix34 turned = n->GetMatrix();
    T().SetOrientation(near, std::nanf(""), 0.0f, 0.0f);
    EXPECT_TRUE(Matrix34NearlyEqual(n->GetMatrix(), turned)) << "NaN angles change nothing";

    // Motion from the module's vectors; a NaN one is refused.
    const PalVector3 v{3.0f, 0.0f, -4.0f}, spin{0.0f, 0.5f, 0.0f}, bad{std::nanf(""), 0.0f, 0.0f};
    EXPECT_EQ(T().SetVelocity(near, const_cast<PalVector3*>(&v)), static_cast<PalPtr>(n));
    EXPECT_EQ(n->m_velocity.z, -4.0f);
    T().SetVelocity(near, const_cast<PalVector3*>(&bad));
    EXPECT_EQ(n->m_velocity.x, 3.0f);
    T().SetAngularVelocity(near, const_cast<PalVector3*>(&spin));
    EXPECT_EQ(n->m_omega.y, 0.5f);
    EXPECT_EQ(T().SetVelocity(0, const_cast<PalVector3*>(&v)), nullptr);

    // Seen as another team; of another race, by bare name only.
    EXPECT_EQ(T().SetPerceivedTeam(near, 2), static_cast<PalPtr>(n));
    EXPECT_EQ(n->GetPerceivedTeam(), 2);
    T().SetPerceivedTeam(near, 9);
    EXPECT_EQ(n->GetPerceivedTeam(), 2);
    ASSERT_NE(T().GetClassRaceName(near), nullptr);
    EXPECT_STREQ(T().GetClassRaceName(near), "concord");
    T().SetObjectRace(near, "skarn");
    ASSERT_NE(T().GetRaceName(near), nullptr);
    EXPECT_STREQ(T().GetRaceName(near), "skarn");
    T().SetObjectRace(near, "../skarn");
    EXPECT_EQ(T().GetRaceName(near), nullptr) << "a name that is not bare finds no race";
    EXPECT_STREQ(T().GetClassRaceName(near), "concord") << "the class keeps its race";

    // Found by its name.
    ASSERT_NE(n->GetName(), nullptr);
    EXPECT_EQ(T().FindObjectByName(n->GetName()), near);
    EXPECT_EQ(T().FindObjectByName("no such object"), 0u);

    // Replaced: the new kind takes its frame and team; an unknown kind
    // leaves it.
    EXPECT_EQ(T().ReplaceObject(near, "no_such_class"), 0u);
    EXPECT_EQ(T().IsLiveObject(near), 1);
    const Matrix34 frame = n->GetMatrix();
    const uint32_t cruiser = T().ReplaceObject(near, "concord_cruiser");
    ASSERT_NE(cruiser, 0u);
    EXPECT_EQ(T().IsLiveObject(near), 0);
    GameObject* r = HandleToGameObject(cruiser);
    EXPECT_TRUE(T().IsObjectOfKind(cruiser, "concord_cruiser"));
    EXPECT_EQ(r->GetTeam(), 1);
    EXPECT_TRUE(Matrix34NearlyEqual(r->GetMatrix(), frame));
    EXPECT_TRUE(r->HasAiProcess());
    T().RemoveObject(cruiser);
    EXPECT_EQ(T().IsLiveObject(cruiser), 0);

    // A cargo ship's hold filled with a kind of the table; beyond it,
    // nothing.
    auto* ship = dynamic_cast<CargoShip*>(
        HandleToGameObject(T().CreateNearObject("concord_cargo", 1, h, 300.0f, 0.0f, 0.0f)));
    ASSERT_NE(ship, nullptr) << "the starter race's cargo ship";
    EXPECT_EQ(ship->GetCargo(), nullptr);
    T().SetCargo(ship->GetHandle(), 2);
    ASSERT_NE(ship->GetCargo(), nullptr);
    EXPECT_EQ(ship->GetCargoKind(), 2);
    EXPECT_TRUE(ship->IsFull());
    T().SetCargo(ship->GetHandle(), 6);
    T().SetCargo(ship->GetHandle(), -1);
    EXPECT_EQ(ship->GetCargoKind(), 2);
    T().SetCargo(h, 1);  // no cargo ship: nothing
}

// A team's crafts taken away: a planet it holds falls back to the neutral
// team and stays, its starbase stays unless asked for, the rest go, and no
// other team loses anything.
TEST_F(ScriptOrdersSkirmish, RemovingATeamsCraftsLeavesItsPlanetNeutralAndItsStarbaseUnlessAsked) {
    Craft* planet = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (c->IsPlanet() && c->GetTeam() == 0 && !planet) planet = c;
    ASSERT_NE(planet, nullptr);
    planet->ChangeTeam(1);
    planet->SetPerceivedTeam(1);
    Craft* base = nullptr;
    std::vector<uint32_t> ours, theirs;
    for (Craft* c : Craft::GetCraftList()) {
        if (c->IsPlanet() || c->IsOutsideLockstep()) continue;
        if (c->GetTeam() == 1 && c->GetCraftClass().m_isStarbase)
            base = c;
        else if (c->GetTeam() == 1)
            ours.push_back(c->GetHandle());
        else if (c->GetTeam() == 2)
            theirs.push_back(c->GetHandle());
    }
    ASSERT_NE(base, nullptr);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());

    T().RemoveTeamCraft(0, 1);
    EXPECT_EQ(T().IsLiveObject(planet->GetHandle()), 1) << "the planet stays";
    EXPECT_EQ(planet->GetTeam(), 0) << "and is neutral";
    EXPECT_EQ(planet->GetPerceivedTeam(), 0);
    EXPECT_EQ(T().IsLiveObject(base->GetHandle()), 1) << "the starbase stays unless asked for";
    for (uint32_t h : ours) EXPECT_EQ(T().IsLiveObject(h), 0) << "a team-1 craft stayed";
    for (uint32_t h : theirs) EXPECT_EQ(T().IsLiveObject(h), 1) << "another team's craft went";
    T().RemoveTeamCraft(1, 1);
    EXPECT_EQ(T().IsLiveObject(base->GetHandle()), 0) << "asked for, the starbase goes too";
    EXPECT_EQ(T().IsLiveObject(planet->GetHandle()), 1);
    EXPECT_EQ(T().IsCloaking(theirs[0]), 0) << "no craft cloaks on the starter map";
}

// The chat line's text: a format from the string table is filled in, one
// that would write ("%n") or take a width not passed ("*") is shown as it
// stands, and a line never passes 2047 characters (the panel keeps its last
// few lines: each is read as it comes).
TEST_F(ScriptOrdersSkirmish, ChatFormatsAreFilledInOrShownAsTheyStand) {
    const bool made = GetChatDisplay() == nullptr;
    CreateChatDisplay();
    ChatDisplay* chat = GetChatDisplay();
    ASSERT_NE(chat, nullptr);
    auto last = [chat] { return chat->GetLines().empty() ? std::string() : chat->GetLines().back().text; };
    std::string text;
    {
        LogCapture log({&LOG_SYSTEM});
        T().ChatMessage(0.4f, 1.0f, 0.4f, "Orders: %d frigates under way", 2);
        EXPECT_EQ(last(), "Orders: 2 frigates under way");
        T().ChatMessage(1.0f, 0.0f, 0.0f, "Lost %n ships", 3);
        EXPECT_EQ(last(), "Lost %n ships");
        T().ChatMessage(1.0f, 0.0f, 0.0f, "Width %*d", 3);
        EXPECT_EQ(last(), "Width %*d");
        const std::string wide(3000, 'w');
        T().ChatMessage(1.0f, 1.0f, 1.0f, "%s", wide.c_str());
        EXPECT_EQ(last().size(), 2047u);
        T().DebugMessage(0, "not shown %d", 1);
        EXPECT_EQ(last().size(), 2047u) << "DebugMessage without show adds nothing";
        text = log.Finish();
    }
    EXPECT_NE(text.find("Script error: the text of Lost %n ships is shown unformatted"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Script error: the text of Width %*d is shown unformatted"), std::string::npos)
        << text;
    if (made) CloseChatDisplay();
}

// An overlay text given 1 s starts to fade after 1 s of cycles, frozen or
// not; one without a time stays; a removal takes it at once.
TEST_F(ScriptOrdersSkirmish, OverlayTextsGoWhenTheirTimeIsUp) {
    const int32_t timed = T().AddOverlayText(0.1f, 0.1f, "Timed", 1.0f, 1.0f, 1.0f, 1.0f);
    const int32_t kept = T().AddCenteredOverlayText(-1.0f, 0.3f, "Kept", 0.0f);
    ASSERT_NE(GetOverlayText().FindText(timed), nullptr);
    EXPECT_STREQ(GetOverlayText().FindText(timed)->GetDisplayText(), "Timed");
    T().FreezeWorld();
    Cycles(20);
    EXPECT_TRUE(GetOverlayText().FindText(timed)->IsShown());
    Cycles(12);
    EXPECT_FALSE(GetOverlayText().FindText(timed)->IsShown()) << "its second ran out in the freeze";
    EXPECT_TRUE(GetOverlayText().FindText(kept)->IsShown());
    T().RemoveOverlayText(kept, 0);
    EXPECT_EQ(GetOverlayText().FindText(kept), nullptr);
}

TEST_F(ScriptOrdersSkirmish, AGameSavedInTheFreezeLoadsFrozenAndGoesOnAlike) {
    std::vector<Craft*> mine = TeamCrafts(1);
    ASSERT_FALSE(mine.empty());
    T().SetSpecialForces(mine[0]->GetHandle(), 1);
    const Vector3 from = mine[0]->GetPosition();
    Path("away", {from + Vector3(2000.0f, 0.0f, 2000.0f)}, AiPath::TYPE_PLAIN);
    T().OrderGotoPath(mine[0]->GetHandle(), "away", 0);
    Cycles(60);
    T().FreezeWorld();
    Cycles(5);
    const std::string save = (m_dir / "frozen.sav").string();
    ASSERT_EQ(SaveGame(save.c_str(), "frozen", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
    // The uninterrupted game: 20 more frozen cycles, then 60 running.
    auto goOn = [] {
        std::vector<uint32_t> sums;
        for (int i = 0; i < 80; ++i) {
            if (i == 20) T().UnfreezeWorld();
            g_Program.GameCycle(33);
            sums.push_back(ComputeStateChecksum());
        }
        return sums;
    };
    const std::vector<uint32_t> straight = goOn();

    g_Program.GameClose();
    m_paths.clear();  // the close freed every path
    EXPECT_FALSE(g_Program.IsScriptPaused());
    ASSERT_TRUE(g_Program.GameOpen(save.c_str(), nullptr, Program::kLoadFlagsGame));
    EXPECT_TRUE(g_Program.IsScriptPaused()) << "the game loaded running";
    EXPECT_EQ(goOn(), straight);
}

}  // namespace
