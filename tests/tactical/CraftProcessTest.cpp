// Unit processes and the craft process: creation by the class's aiName, the
// mission's update pass, the command intake (acceptance, serials, the
// start table), the standing orders, the status text and the save record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mission/AiMission.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/ObjectFixture.h"
#include "services/Localized_Strings.h"
#include "services/WorldSave.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "net/AiPath.h"
#include "object/SensorSystem.h"
#include "tactical/CombatSituation.h"
#include "object/WeaponSystem.h"
#include "tactical/CraftProcess.h"
#include "tactical/EllipsoidalForceAvoidance.h"
#include "tactical/PathPlanner.h"
#include "CraftProcessFixture.h"
#include "support/MissionGameScope.h"

using namespace craft_process_test;

// Exact equality of the saved and loaded points.
static bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

namespace {

// A process kind of the tests: it logs its updates and can exit in one.
class LoggingProcess : public AiProcess {
public:
    // Defined further down, because the registrar it returns needs the factory function, which in
    // turn needs the complete class.
    const SObjectRegistrar* GetClass() const override;
    void Update(float) override {
        // An object without a name is logged as "?", so each update leaves exactly one line.
        UpdateLog().push_back(owner && owner->GetName() ? owner->GetName() : "?");
        // Only the flag is set here. The mission takes the process away after its pass, so the
        // processes behind this one still get their update.
        if (exitInUpdate) exited = true;
    }
    bool exitInUpdate = false;
};
SObject* NewLoggingProcess() { return new LoggingProcess(); }
// The name must match the aiName in logged.odf letter for letter, as that is how the mission finds
// the factory.
const SObjectRegistrar s_loggingClass("TestLoggingProcess", &NewLoggingProcess);
const SObjectRegistrar* LoggingProcess::GetClass() const { return &s_loggingClass; }

TEST_F(CraftProcessWorld, TheClassNameChoosesTheProcessExactly) {
    GameObject* ship = Spawn("ship.odf");
    ASSERT_NE(ship->GetCraftProcess(), nullptr);
    EXPECT_EQ(std::string(ship->GetCraftProcess()->GetClass()->GetClassName()), "CraftProcess");
    EXPECT_EQ(ship->GetCraftProcess()->owner, ship);
    // Three ways to end up without a process: a name in the wrong case, no name, and a name nobody
    // registered. The objects themselves are still built.
    for (const char* file : {"lower.odf", "noai.odf", "unknown.odf"}) {
        GameObject* o = Spawn(file);
        EXPECT_EQ(o->m_aiProcess, nullptr) << file;
        EXPECT_FALSE(o->HasAiProcess()) << file;
    }
    // Only ship.odf added a process; the three others left no entry behind.
    EXPECT_EQ(AiMission::GetCurrent()->GetProcessCount(), 1);
}

TEST_F(CraftProcessWorld, ProcessesRunInCreationOrderAndOneThatExitsGoesAfterThePass) {
    GameObject* a = Spawn("logged.odf", 1, "A");
    GameObject* b = Spawn("logged.odf", 1, "B");
    GameObject* c = Spawn("logged.odf", 1, "C");
    // B is given a current command first, so that CMD_NONE after the tick shows that the exit
    // cleared it rather than that there was none.
    b->SetCommand(AiCmdInfo(CMD_STOP));
    b->AcceptNewOrder();
    static_cast<LoggingProcess*>(b->m_aiProcess)->exitInUpdate = true;
    Tick();
    // B still logs in the tick in which it exits, and C behind it is not skipped. From the next
    // tick on the log holds only A and C.
    EXPECT_EQ(UpdateLog(), (std::vector<std::string>{"A", "B", "C"}));
    // The owner's pointer is cleared along with the process, so nothing is left pointing at a
    // deleted one.
    EXPECT_EQ(b->m_aiProcess, nullptr);
    EXPECT_EQ(b->GetCurrentCommand().what, CMD_NONE);
    EXPECT_EQ(AiMission::GetCurrent()->GetProcessCount(), 2);
    UpdateLog().clear();
    Tick();
    EXPECT_EQ(UpdateLog(), (std::vector<std::string>{"A", "C"}));
    EXPECT_NE(a->m_aiProcess, nullptr);
    EXPECT_NE(c->m_aiProcess, nullptr);
}

TEST_F(CraftProcessWorld, ACraftProcessExitsWhenItsOwnerIsRemoved) {
    Craft* ship = Ship();
    // Remove only marks the craft here; the tick lets the process see that its owner is gone, and
    // the object pass then frees both.
    ship->Remove();
    Tick();
    // Removed objects are freed by the object pass, which deletes the process.
    Cycle();
    EXPECT_EQ(AiMission::GetCurrent()->GetProcessCount(), 0);
}

TEST_F(CraftProcessWorld, AcceptanceCodesByKindAndState) {
    Craft* ship = Ship();
    Craft* base = Ship("base.odf");
    CraftProcess& p = P(ship);
    EXPECT_EQ(p.CanAcceptCommand(CMD_GO, false), CraftProcess::ACCEPTED);
    // A starbase can't move, so GO is refused as something it is unable to do, while STOP is still
    // taken.
    EXPECT_EQ(P(base).CanAcceptCommand(CMD_GO, false), CraftProcess::REFUSE_UNABLE);
    EXPECT_EQ(P(base).CanAcceptCommand(CMD_STOP, false), CraftProcess::ACCEPTED);
    EXPECT_EQ(p.CanAcceptCommand(CMD_BUILD, false), CraftProcess::REFUSE_UNABLE);
    // The hook answers for every object, so from here on the same ship counts as a producer and
    // BUILD changes from refused to accepted.
    g_producer = true;
    EXPECT_EQ(p.CanAcceptCommand(CMD_BUILD, false), CraftProcess::ACCEPTED);
    // A queue stage other than 0 blocks even a command that the ship accepted one line earlier.
    ship->queueStage = 1;
    EXPECT_EQ(p.CanAcceptCommand(CMD_BUILD, false), CraftProcess::REFUSE_QUEUE);
    // A craft that is being decommissioned can't be taken out of its queue.
    ship->m_decommissionID = 2;
    EXPECT_FALSE(p.Deque(false));
    // Both fields go back to their idle values, -1 and 0. If one stayed, the next check would be
    // decided by it and not by the state under test.
    ship->m_decommissionID = -1;
    ship->queueStage = 0;
    EXPECT_EQ(p.CanAcceptCommand(CMD_GO, false), CraftProcess::ACCEPTED);
    // Building: a BUILD in progress at a producer.
    p.PrimaryCommand = CMD_BUILD;
    // It takes both halves: BUILD as the primary command and a producer that says it is building.
    g_building = true;
    EXPECT_EQ(p.CanAcceptCommand(CMD_GO, false), CraftProcess::REFUSE_BUILDING);
    // TACTICS is a standing order that leaves the build running, so it passes where GO is refused.
    EXPECT_EQ(p.CanAcceptCommand(CMD_TACTICS, false), CraftProcess::ACCEPTED);
    // The script lock comes before decommissioning.
    ship->m_decommissionID = 4;
    EXPECT_EQ(p.CanAcceptCommand(CMD_TACTICS, false), CraftProcess::REFUSE_DECOMMISSIONING);
    // The decommission mark is still set, so two refusals apply at once and the code returned
    // shows which check comes first.
    p.scriptLocked = true;
    EXPECT_EQ(p.CanAcceptCommand(CMD_TACTICS, false), CraftProcess::REFUSE_SCRIPT_LOCKED);
}

TEST_F(CraftProcessWorld, CommandsTakeConsecutiveSerialsAcrossCraftsAndSelectTakesNone) {
    Craft* a = Ship();
    Craft* b = Ship();
    // Serials are handed out when the update takes the commands in. With crafts updated in
    // creation order, a gets 0 and b gets 1, and the counter then stands at 2.
    a->SetCommand(AiCmdInfo(CMD_STOP));
    b->SetCommand(AiCmdInfo(CMD_GO, Vector3(100, 0, 0), 0, false));
    Tick();
    EXPECT_EQ(P(a).m_this_command, 0);
    EXPECT_EQ(P(b).m_this_command, 1);
    a->SetCommand(AiCmdInfo(CMD_SELECT));
    Tick();
    // The SELECT leaves the old serial and the old current command in place. As it used no number,
    // the STOP given to b below gets 2 and not 3.
    EXPECT_EQ(P(a).m_this_command, 0);
    EXPECT_EQ(GetCommandCounter(), 2);
    EXPECT_EQ(a->GetCurrentCommand().what, CMD_STOP);  // a SELECT is only cleared
    b->SetCommand(AiCmdInfo(CMD_STOP));
    Tick();
    EXPECT_EQ(P(b).m_this_command, 2);
    // A new game numbers afresh.
    MissionGameOpen();
    EXPECT_EQ(GetCommandCounter(), 0);
}

TEST_F(CraftProcessWorld, TheNextCommandBecomesCurrentAndItsSummaryIsKept) {
    Craft* a = Ship();
    // The point, the parameter 3 and the kind are chosen so that each can be found again in the
    // summary the process keeps.
    a->SetCommand(AiCmdInfo(CMD_GO, Vector3(100, 5, -7), 3, false));
    Tick();
    const CraftProcess& p = P(a);
    EXPECT_EQ(a->GetCurrentCommand().what, CMD_GO);
    // The slot for the new order is emptied when the order is taken in, otherwise the next tick
    // would start the same command again.
    EXPECT_EQ(a->GetNewOrder().what, CMD_NONE);
    EXPECT_EQ(p.CurrentCommandInfo.what, CMD_GO);
    // The summary also records which sort of argument came with the command, here a point, so that
    // the command can be issued again later.
    EXPECT_EQ(p.CurrentCommandInfo.ArgType, ARG_POINT);
    EXPECT_EQ(p.CurrentCommandInfo.param, 3);
    EXPECT_EQ(p.CurrentCommandInfo.endPoint, Vector3(100, 5, -7));
    EXPECT_EQ(p.PrimaryCommand, CMD_GO);
}

TEST_F(CraftProcessWorld, AProcessWithoutACommandGivesItselfAStop) {
    Craft* a = Ship();
    // It takes two ticks: the first finds nothing to do and places a STOP as the new order, and
    // the second takes that order in like any other command.
    Tick();
    EXPECT_EQ(a->GetNewOrder().what, CMD_STOP);
    Tick();
    EXPECT_EQ(P(a).PrimaryCommand, CMD_STOP);
    EXPECT_EQ(a->GetCurrentCommand().what, CMD_STOP);
}

TEST_F(CraftProcessWorld, TacticsWhileAttackingKeepsTheTarget) {
    // Teams 1 and 2 are at war: an attack keeps only a hostile target.
    GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    Craft* a = Ship();
    Craft* enemy = Ship("ship.odf", 2);
    a->SetCommand(AiCmdInfo(CMD_ATTACK, enemy, 0, false));
    Tick();
    // The target is set by hand after the attack has been taken in, so the test doesn't depend on
    // how an attack picks its target.
    P(a).SetTarget(enemy->GetHandle());
    a->SetCommand(AiCmdInfo(CMD_TACTICS, 0, true));
    Tick();
    // The parameter of the TACTICS order, 0, has become the setting, while the primary command is
    // still the attack.
    EXPECT_EQ(P(a).Tactics, 0);
    EXPECT_EQ(P(a).PrimaryCommand, CMD_ATTACK);
    EXPECT_EQ(P(a).GetTargetHandle(), enemy->GetHandle());
    EXPECT_EQ(P(a).GetTarget(), enemy);
    // Any other command drops it.
    a->SetCommand(AiCmdInfo(CMD_STOP));
    Tick();
    // Handle 0 stands for no target.
    EXPECT_EQ(P(a).GetTargetHandle(), 0u);
}

TEST_F(CraftProcessWorld, DockOnAPlanetIsOrbitAndOnACraftNothing) {
    // The prototype must exist before world.odf is spawned, since that file names its label.
    PlanetClass planetPrototype;
    Craft* a = Ship();
    Craft* other = Ship();
    GameObject* planet = Spawn("world.odf", 1);
    ASSERT_TRUE(planet && planet->IsPlanet());
    a->SetCommand(AiCmdInfo(CMD_DOCK, other, 0, false));
    Tick();
    // The order is taken in but comes to nothing: no primary command and no object to go to,
    // rather than a dock at a craft.
    EXPECT_EQ(P(a).PrimaryCommand, CMD_NONE);
    EXPECT_EQ(P(a).GotoObject, 0u);
    a->SetCommand(AiCmdInfo(CMD_DOCK, planet, 0, false));
    Tick();
    // The kind is changed on the way in, so code that looks at the primary command sees ORBIT
    // although DOCK was ordered. The planet is kept as the object to go to.
    EXPECT_EQ(P(a).PrimaryCommand, CMD_ORBIT);
    EXPECT_EQ(P(a).GotoObject, planet->GetHandle());
    EXPECT_EQ(P(a).OrbitStatus, 0);
    std::string text;
    P(a).GetStatusText(text);
    EXPECT_EQ(text, "GUI_SS_CMD_ORBITING");  // the key stands for its text without a table
}

TEST_F(CraftProcessWorld, MovesAtSpeedSettingZeroStartTheEnginesFirst) {
    // A new ship for each kind, so that engines started by one command can't hide that the next
    // one failed to start them.
    for (int32_t kind : {CMD_GO, CMD_GO_WARP, CMD_STOP}) {
        Craft* a = Ship();
        EngineSystem* engines = static_cast<EngineSystem*>(a->GetSystem(SYSTEM_ENGINES));
        ASSERT_NE(engines, nullptr);
        engines->SetSpeedSetting(0.0f);
        a->SetCommand(AiCmdInfo(kind, Vector3(500, 0, 0), 0, false));
        Tick();
        // From setting 0 both moves bring the engines to 1, while a STOP leaves them at 0.
        EXPECT_EQ(engines->GetSpeedSetting(), kind == CMD_STOP ? 0.0f : 1.0f) << kind;
    }
}

TEST_F(CraftProcessWorld, HumanCraftsAreDefensiveAndManualComputerOnesNeutralAndAutomatic) {
    // Must be set before the crafts are made: the defaults are read below without any tick, so
    // they are settled when the process is created.
    g_computerTeam2 = true;
    Craft* human = Ship("ship.odf", 1);
    Craft* computer = Ship("ship.odf", 2);
    // In these settings 0 is aggressive, 1 neutral and 2 defensive.
    EXPECT_EQ(P(human).Tactics, 2);
    EXPECT_EQ(P(human).EnergyTriangleAutonomy, 0);
    EXPECT_EQ(P(computer).Tactics, 1);
    EXPECT_EQ(P(computer).EnergyTriangleAutonomy, 1);
    EXPECT_EQ(P(computer).WeaponAutonomy, 2);
    // An aggressive AI slot outside a mission game.
    GetCraftProcessServices().isAggressiveAiSlot = [](int32_t) { return true; };
    // A new craft is needed, since the hook is asked when a process is made and the earlier ones
    // keep what they have.
    EXPECT_EQ(P(Ship("ship.odf", 2)).Tactics, 0);
    // In a mission game the slot's aggressiveness doesn't count: the hook still answers true, yet
    // the new craft is neutral again.
    MissionGameScope missionGame(true);
    EXPECT_EQ(P(Ship("ship.odf", 2)).Tactics, 1);
}

TEST_F(CraftProcessWorld, ScoutsDecideTheirRoleFromTheLockstepGenerator) {
    Craft* plain = Ship();
    P(plain).DecideScoutRole();
    EXPECT_EQ(P(plain).m_scoutReservedForRegularAttacks, 0);  // no scout class flag
    Craft* scout = Ship("scoutship.odf");
    // A copy taken before the decision makes the same draw as the real generator, which predicts
    // the role: a draw of 0 gives 1, a draw of 1 gives 2. The value 0 means undecided.
    SRandom copy = *g_syncRandom;
    P(scout).DecideScoutRole();
    EXPECT_EQ(P(scout).m_scoutReservedForRegularAttacks, copy.Rand(2) == 0 ? 1 : 2);
    // The state after the first decision. If the second call drew a number as well, the shared
    // generator would be one step ahead and its next draw would come from another place in the
    // sequence. A needless draw would put lockstep machines out of step.
    const SRandom after = *g_syncRandom;
    P(scout).DecideScoutRole();  // decided once
    // Rand changes the generator, so the constant copy is copied once more to draw from.
    EXPECT_EQ(g_syncRandom->Rand(1000), SRandom(after).Rand(1000));
}

TEST_F(CraftProcessWorld, AggroRangeFollowsTactics) {
    Craft* a = Ship();
    CraftProcess& p = P(a);
    p.Tactics = 1;
    EXPECT_EQ(p.GetAggroRange(), cfg_NEUTRAL_AGGRO_RANGE);
    p.Tactics = 2;
    EXPECT_EQ(p.GetAggroRange(), cfg_DEFENSIVE_AGGRO_RANGE);
    // The limit itself is outside: a distance of exactly 1000 counts as too far, 999 does not.
    EXPECT_TRUE(p.IsOutsideAggroRange(Vector3(0, 0, 0), Vector3(1000, 0, 0)));
    EXPECT_FALSE(p.IsOutsideAggroRange(Vector3(0, 0, 0), Vector3(999, 0, 0)));
    // Aggressive crafts have no fixed range; theirs is whatever the sensors report, so the ship
    // file needs sensors.
    p.Tactics = 0;
    const SensorSystem* sensors = static_cast<const SensorSystem*>(a->GetSystem(SYSTEM_SENSORS));
    ASSERT_NE(sensors, nullptr);
    EXPECT_EQ(p.GetAggroRange(), sensors->GetRange());
}

TEST_F(CraftProcessWorld, SetFormationOutsideTheTableIsIgnoredAndAMissingWeaponClassGivesMinusOne) {
    Craft* a = Ship();
    // The valid number comes first, so that 5 is still there after the two others proves that 16
    // and -1 were ignored and not stored or clamped.
    for (int32_t param : {5, 16, -1}) {
        a->SetCommand(AiCmdInfo(CMD_SET_FORMATION, param, true));
        Tick();
    }
    EXPECT_EQ(P(a).FormationNum, 5);
    Craft* target = Ship();
    // A value other than -1 is planted, so that the -1 below must have been written by the
    // command.
    P(a).weaponQueueIndex = 7;
    a->SetCommand(AiCmdInfo(CMD_WEAPON_QUEUE, target, 0, false));
    Tick();
    EXPECT_EQ(P(a).weaponQueueIndex, -1);
    // The destination is kept and the command becomes primary even though no weapon class was
    // found.
    EXPECT_EQ(P(a).weaponQueueDest, target->GetHandle());
    EXPECT_EQ(P(a).PrimaryCommand, CMD_WEAPON_QUEUE);
}

TEST_F(CraftProcessWorld, ResumeAfterWormholeReissuesTheKeptCommand) {
    Craft* a = Ship();
    Craft* t = Ship();
    CraftProcess& p = P(a);
    // Starts from an empty summary, so only the fields set here can shape the command that comes
    // out.
    p.PostWormholeCommandInfo = CommandInfo{};
    p.PostWormholeCommandInfo.ArgType = ARG_POINT;
    p.PostWormholeCommandInfo.what = CMD_GO;
    p.PostWormholeCommandInfo.endPoint = Vector3(7, 8, 9);
    p.ResumeAfterWormhole();
    EXPECT_EQ(a->GetNewOrder().what, CMD_GO);
    EXPECT_EQ(a->GetNewOrder().actualWhere, Vector3(7, 8, 9));
    // The same summary is turned into one with a target. The argument type decides whether the
    // point or the handle is used, and the old point left in it plays no part.
    p.PostWormholeCommandInfo.ArgType = ARG_TARGET;
    p.PostWormholeCommandInfo.what = CMD_FOLLOW;
    p.PostWormholeCommandInfo.who = t->GetHandle();
    p.ResumeAfterWormhole();
    EXPECT_EQ(a->GetNewOrder().what, CMD_FOLLOW);
    EXPECT_EQ(a->GetNewOrder().who, t->GetHandle());
    // The summary is not used up by resuming, so it still holds the handle, but the object behind
    // it is gone. The craft is then told to stop instead of following nothing.
    t->Remove();
    p.ResumeAfterWormhole();
    EXPECT_EQ(a->GetNewOrder().what, CMD_STOP);
}

TEST_F(CraftProcessWorld, ClearCommandKeepTargetDropsTheOrderButNotTheTarget) {
    Craft* a = Ship();
    Craft* enemy = Ship("ship.odf", 2);
    a->SetCommand(AiCmdInfo(CMD_ATTACK, enemy, 0, false));
    Tick();
    // Compare the STOP command, which drops the target: this call clears the order alone.
    P(a).SetTarget(enemy->GetHandle());
    P(a).ClearCommandKeepTarget();
    EXPECT_EQ(P(a).PrimaryCommand, CMD_NONE);
    EXPECT_EQ(P(a).GetTargetHandle(), enemy->GetHandle());
}

struct FireLog {
    // One line for each shot that reaches a hook, in order, so the comparison also catches shots
    // too many.
    std::vector<std::string> lines;
};
// A global, because the hooks that write to it capture nothing.
FireLog g_fire;

TEST_F(CraftProcessWorld, FireOrdersFireAtAHostileTargetOnly) {
    g_fire.lines.clear();
    // The line holds the mode and both teams: "regular 1 1>2" is mode 1, fired by team 1 at team
    // 2.
    GetCraftProcessServices().fireAtRegular = [](Craft& c, GameObject& t, int32_t mode) {
        g_fire.lines.push_back("regular " + std::to_string(mode) + " " + std::to_string(c.GetTeam()) + ">" +
                               std::to_string(t.GetTeam()));
    };
    GetCraftProcessServices().fireWeaponByTag = [](Craft&, uint32_t tag, GameObject* t) {
        g_fire.lines.push_back("tag " + std::to_string(tag) + (t ? " at" : " none"));
    };
    // The same team gives 2 and different teams give 0, which makes team 2 hostile to team 1.
    GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    Craft* a = Ship("ship.odf", 1);
    Craft* enemy = Ship("ship.odf", 2);
    Craft* friendly = Ship("ship.odf", 1);
    CraftProcess& p = P(a);
    // The tag is the four letters packed into one number, and the fire order is told apart by it.
    const uint32_t beam = CraftProcess::KindTag("VORL"), torpedo = CraftProcess::KindTag("VXTP");
    p.OnFireOrder(beam, true);  // no target
    // The cloak needs no target, so it reaches its hook at once, where the beam order just above
    // is dropped.
    p.OnFireOrder(CraftProcess::KindTag("CLOK"), true);
    p.SetTarget(enemy->GetHandle());
    p.OnFireOrder(beam, true);
    p.OnFireOrder(torpedo, true);
    // Letting go of the torpedo key fires nothing, but letting go of the cloak key below is passed
    // on, now with the target that has been set.
    p.OnFireOrder(torpedo, false);
    p.OnFireOrder(CraftProcess::KindTag("CLOK"), false);
    // The target is of the same team, so the order is dropped although the target exists.
    p.SetTarget(friendly->GetHandle());
    p.OnFireOrder(beam, true);
    // Without a direct-control proxy the linked order fires nothing.
    p.SetTarget(enemy->GetHandle());
    p.OnLinkedFireOrder(beam, true);
    const std::string clok = std::to_string(CraftProcess::KindTag("CLOK"));
    // Eight orders give four lines: the cloak without a target, the beam in mode 1, the torpedo in
    // mode 2, and the cloak's release with the target. The beam without a target, the torpedo's
    // release, the friendly target and the linked order leave no line.
    EXPECT_EQ(g_fire.lines, (std::vector<std::string>{"tag " + clok + " none", "regular 1 1>2",
                                                      "regular 2 1>2", "tag " + clok + " at"}));
    // Releasing the beam stops it.
    WeaponSystem* w = static_cast<WeaponSystem*>(a->GetSystem(SYSTEM_WEAPONS));
    ASSERT_NE(w, nullptr);
    // Set by hand, since the hooks above only log and start no beam.
    w->m_beamsFiring = true;
    p.OnFireOrder(beam, false);
    EXPECT_FALSE(w->m_beamsFiring);
}

TEST_F(CraftProcessWorld, LeavingDockAtAnOwnPlanetWithoutCommandPostHandsItBack) {
    PlanetClass planetPrototype;
    // Static so that a lambda without captures can count in it, and set to 0 separately because a
    // static keeps its value if the test is run again in the same process.
    static int s_handed = 0;
    s_handed = 0;
    // The answer 0 means that the planet has no command post.
    GetCraftProcessServices().planetCommandPost = [](const GameObject&) { return 0; };
    GetCraftProcessServices().handPlanetToTeam0 = [](GameObject&) { ++s_handed; };
    Craft* a = Ship();
    GameObject* planet = Spawn("world.odf", 1);
    CraftProcess& p = P(a);
    // The dock state is written straight into the fields, because a DOCK order on a planet would
    // be turned into ORBIT on its way in.
    p.PrimaryCommand = CMD_DOCK;
    p.GotoObject = planet->GetHandle();
    // From DOCK to DOCK is not leaving, so nothing is handed over. The change to STOP below is the
    // first that counts.
    p.SetPrimaryCommand(CMD_DOCK);
    EXPECT_EQ(s_handed, 0);
    p.SetPrimaryCommand(CMD_STOP);
    EXPECT_EQ(s_handed, 1);
    // Another team's planet stays.
    GameObject* theirs = Spawn("world.odf", 2);
    p.PrimaryCommand = CMD_DOCK;
    p.GotoObject = theirs->GetHandle();
    p.SetPrimaryCommand(CMD_GO);
    EXPECT_EQ(s_handed, 1);
}

// ---- status text ----

TEST_F(CraftProcessWorld, EveryKindHasAStatusKeyAndTheNamedCasesTakeTheName) {
    Craft* a = Ship();
    Craft* other = Ship("ship.odf", 2, "Other");
    CraftProcess& p = P(a);
    std::string text;
    // Walks the whole command table, so a new kind without a status text fails here. The object is
    // set to 0 each time to get the text without a name.
    for (int32_t kind = 0; kind < CMD_COUNT; ++kind) {
        p.PrimaryCommand = kind;
        p.GotoObject = 0;
        p.GetStatusText(text);
        // These two have nothing to say without an object to dock at or orbit, so their text is
        // empty.
        if (kind == CMD_DOCK || kind == CMD_ORBIT)
            EXPECT_TRUE(text.empty()) << kind;
        else
            EXPECT_FALSE(text.empty()) << kind;
    }
    // Without a string table the keys stand for their texts.
    p.PrimaryCommand = CMD_ATTACK;
    p.GetStatusText(text);
    EXPECT_EQ(text, "GUI_SS_CMD_ATTACK_NO_TARGET");
    // With a target that has a name the key changes from the "no target" form to the one that
    // takes the name.
    p.SetTarget(other->GetHandle());
    p.GetStatusText(text);
    EXPECT_EQ(text, "GUI_SS_CMD_ATTACK");
    p.PrimaryCommand = CMD_GO;
    p.GetStatusText(text);
    EXPECT_EQ(text, "GUI_SS_CMD_GO_NO_TARGET");
    p.GotoObject = other->GetHandle();
    p.GetStatusText(text);
    EXPECT_EQ(text, "GUI_SS_CMD_GO");
    p.PrimaryCommand = CMD_DOCK;
    // The object set for GO is still there, so DOCK now has a text where the loop above found
    // none.
    p.GetStatusText(text);
    EXPECT_EQ(text, "GUI_SS_CMD_DOCKING");
    // TACTICS changes a setting and is no activity of its own, so it reads as idle.
    p.PrimaryCommand = CMD_TACTICS;
    p.GetStatusText(text);
    EXPECT_EQ(text, "GUI_SS_CMD_IDLE");
}

// ---- the save record ----

// Each test process writes its round trips into a folder of its own (ctest
// runs the tests of this file side by side), removed when the process ends.
const std::filesystem::path& ScratchFolder() {
    // Made at the first call and destroyed at normal exit, when the destructor removes the folder.
    // The process id in the name keeps tests that run at the same time apart.
    static const struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("palisade_craftprocess_" + std::to_string(getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            // With an error code the removal reports a failure instead of throwing, which inside a
            // destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}
std::string RoundTripPath(const char* name) { return (ScratchFolder() / name).string(); }

// Saves one process in the form given, reads it back into a new one.
bool RoundTrip(CraftProcess& from, CraftProcess& to, bool binary, int32_t version, std::string* text) {
    const std::string path = RoundTripPath(binary ? "craftprocess.bin" : "craftprocess.txt");
    {
        // The inner block closes the writer, so the file is complete on disk before the reader
        // opens it.
        FileWriterDisk w(path);
        w.SetBinary(binary);
        w.SetSavedGame(true);
        if (!from.Save(w)) return false;
    }
    FileReader r(path);
    // The reader is told the same form as the writer. The version is separate, so a caller can
    // have the record read as one of another version.
    r.SetBinary(binary);
    r.SetSavedGame(true);
    r.SetVersion(version);
    if (text) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        *text = s.str();
    }
    // Pointers are stored as ids and only become addresses in ApplyFixups, so that comes after the
    // load. The result is false if either the save or the load refuses.
    const bool ok = to.Load(r);
    r.ApplyFixups();
    return ok;
}

void Fill(CraftProcess& p) {
    // The text fixture is made from these values, so changing one means changing
    // craftprocess_record.txt too. The fractions used, such as 1.5, 3.25 and 120.5, are exact in
    // binary, which lets the comparison ask for equality after a trip through text.
    p.m_this_command = 41;
    p.Tactics = 0;
    p.EnergyTriangleAutonomy = 1;
    p.WeaponAutonomy = 1;
    p.PrimaryCommand = CMD_ORBIT;
    p.ReturnToCommand = CMD_GUARD;
    p.CurrentCommandInfo.ArgType = ARG_TARGET;
    p.CurrentCommandInfo.what = CMD_DOCK;
    // The handles differ in their last digit from field to field, so two fields swapped in the
    // record would show. No object stands behind them; the record carries them as plain numbers.
    p.CurrentCommandInfo.who = 0x80004001u;
    p.CurrentCommandInfo.endPoint = Vector3(1.5f, -2.0f, 3.25f);
    p.CurrentCommandInfo.param = 9;
    p.CurrentCommandInfo.turnOn = 1;
    p.PostWormholeCommandInfo.what = CMD_GO;
    p.CommandedTarget = 0x80004002u;
    p.GotoObject = 0x80004003u;
    p.formationLeader = 0x80004004u;
    p.m_scoutReservedForRegularAttacks = 2;
    p.ScoutRadius = 750.0f;
    p.OffsetToTarget = Vector3(10, 0, -10);
    p.FormationNum = 4;
    p.FormationSlot = 2;
    p.FormationScale = 1.5f;
    p.OrbitStatus = 3;
    p.NextOrbitPoint = Vector3(100, 0, 200);
    p.leashSet = true;
    p.attackFlagA = true;
    p.m_desiredAttackMode = 2;
    p.SetTarget(0x80004005u);
    p.param = 7;
    p.stuck = true;
    p.pendingWarp = true;
    p.timeSinceAttackMessage = 12.5f;
    p.lastProgressPosition = Vector3(1, 2, 3);
    // The situation belongs to the process and exists from its construction, so it can be filled
    // without a mission.
    SpecialSituation& fight = p.combat->special;
    fight.friendlyCount = 2;
    fight.hostileCount = 4;
    fight.hostileAttackTotal = 120.5f;
    fight.nearestHostileDistance = 800.0f;
    fight.nearestHostile = 0x80004006u;
    fight.hostileCentroid = Vector3(5, 0, -5);
}

void ExpectSame(const CraftProcess& a, const CraftProcess& b, bool unsavedToo) {
    // Ends after the target handle if unsavedToo is false; otherwise the running state and the
    // counted fight are compared as well. Floats and points must be exactly equal.
    EXPECT_EQ(a.m_this_command, b.m_this_command);
    EXPECT_EQ(a.Tactics, b.Tactics);
    EXPECT_EQ(a.PrimaryCommand, b.PrimaryCommand);
    EXPECT_EQ(a.ReturnToCommand, b.ReturnToCommand);
    EXPECT_EQ(a.CurrentCommandInfo.who, b.CurrentCommandInfo.who);
    EXPECT_EQ(a.CurrentCommandInfo.endPoint, b.CurrentCommandInfo.endPoint);
    EXPECT_EQ(a.CurrentCommandInfo.turnOn, b.CurrentCommandInfo.turnOn);
    EXPECT_EQ(a.PostWormholeCommandInfo.what, b.PostWormholeCommandInfo.what);
    EXPECT_EQ(a.CommandedTarget, b.CommandedTarget);
    EXPECT_EQ(a.GotoObject, b.GotoObject);
    EXPECT_EQ(a.formationLeader, b.formationLeader);
    EXPECT_EQ(a.m_scoutReservedForRegularAttacks, b.m_scoutReservedForRegularAttacks);
    EXPECT_EQ(a.FormationNum, b.FormationNum);
    EXPECT_EQ(a.FormationScale, b.FormationScale);
    EXPECT_EQ(a.OrbitStatus, b.OrbitStatus);
    EXPECT_EQ(a.NextOrbitPoint, b.NextOrbitPoint);
    EXPECT_EQ(a.leashSet, b.leashSet);
    EXPECT_EQ(a.attackFlagA, b.attackFlagA);
    EXPECT_EQ(a.m_desiredAttackMode, b.m_desiredAttackMode);
    EXPECT_EQ(a.GetTargetHandle(), b.GetTargetHandle());
    if (!unsavedToo) return;
    EXPECT_EQ(a.param, b.param);
    EXPECT_EQ(a.stuck, b.stuck);
    EXPECT_EQ(a.pendingWarp, b.pendingWarp);
    EXPECT_EQ(a.timeSinceAttackMessage, b.timeSinceAttackMessage);
    EXPECT_EQ(a.lastProgressPosition, b.lastProgressPosition);
    // The fight as the situation last counted it rates the special weapons
    // until its next count.
    const SpecialSituation &x = a.combat->special, &y = b.combat->special;
    EXPECT_EQ(x.friendlyCount, y.friendlyCount);
    EXPECT_EQ(x.hostileCount, y.hostileCount);
    EXPECT_EQ(x.hostileAttackTotal, y.hostileAttackTotal);
    EXPECT_EQ(x.nearestHostileDistance, y.nearestHostileDistance);
    EXPECT_EQ(x.nearestHostile, y.nearestHostile);
    EXPECT_EQ(x.hostileCentroid, y.hostileCentroid);
}

TEST(CraftProcessRecord, CommandInfoIs32LittleEndianBytes) {
    CommandInfo info;
    info.ArgType = 2;
    info.what = CMD_ATTACK;
    info.who = 0x80012345u;
    info.endPoint = Vector3(1.0f, 0.0f, -2.0f);
    info.param = -1;
    info.turnOn = 1;
    uint8_t bytes[CommandInfo::kBytes];
    info.ToBytes(bytes);
    // Eight fields of four bytes, lowest byte first. The handle 0x80012345 becomes 45 23 01 80,
    // 1.0 (0x3f800000) becomes 00 00 80 3f, -2.0 (0xc0000000) ends in c0, and -1 is four times ff.
    // The flag turnOn also takes four bytes, which makes 32 in all.
    const uint8_t expected[CommandInfo::kBytes] = {2,    0,    0,    0,    10,   0,    0, 0, 0x45, 0x23, 0x01,
                                                   0x80, 0,    0,    0x80, 0x3f, 0,    0, 0, 0,    0,    0,
                                                   0,    0xc0, 0xff, 0xff, 0xff, 0xff, 1, 0, 0,    0};
    // Vectors are compared rather than the arrays, as comparing arrays would compare their
    // addresses.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 32), std::vector<uint8_t>(expected, expected + 32));
    const CommandInfo back = CommandInfo::FromBytes(bytes);
    EXPECT_EQ(back.who, info.who);
    EXPECT_EQ(back.endPoint, info.endPoint);
    EXPECT_EQ(back.param, -1);
}

TEST(CraftProcessRecord, RoundTripsInTextAndBinary) {
    for (bool binary : {false, true}) {
        // Both processes are built without an owner or a mission; the record doesn't need either.
        CraftProcess from, to;
        Fill(from);
        ASSERT_TRUE(RoundTrip(from, to, binary, kSaveCurrentVersion, nullptr)) << binary;
        ExpectSame(from, to, true);
    }
}

TEST(CraftProcessRecord, TheTextFormMatchesTheFixture) {
    CraftProcess from, to;
    Fill(from);
    std::string text;
    // The text is taken from the file before the load, so it is what the writer produced and
    // nothing the reader touched.
    ASSERT_TRUE(RoundTrip(from, to, false, kSaveCurrentVersion, &text));
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/tests/tactical/fixtures/craftprocess_record.txt",
                     std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream fixture;
    fixture << in.rdbuf();
    // Compared byte for byte, with both files opened in binary mode so that line ends count too.
    // Any change of key, order or number format fails here.
    EXPECT_EQ(text, fixture.str());
    // The key that comes twice, and the second copy of the orbit point.
    size_t first = text.find("\nGotoObject [1] =");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("\nGotoObject [1] =", first + 1), std::string::npos);
    EXPECT_NE(text.find("undefvector_3d"), std::string::npos);
}

TEST(CraftProcessRecord, OlderVersionsLeaveTheirMissingFieldsAtConstructorValues) {
    // A version to imitate, with the scout role and orbit status expected after the load. The role
    // is in the record from 2175 on, the orbit fields from 2196 and the state section from 3022,
    // so 2174, 2195 and 3021 are each the last version without one of them.
    struct Case {
        int32_t version;
        int32_t scoutRole;
        int32_t orbitStatus;
        bool unsaved;
    };
    // The writer of each version leaves out what it did not know.
    for (const Case& c : {Case{2174, 0, 0, false}, Case{2195, 2, 0, false}, Case{3021, 2, 3, false}}) {
        CraftProcess from, to;
        Fill(from);
        const std::string path = RoundTripPath("craftprocess_old.txt");
        {
            // Write the record as that version would: the test writes it with
            // the current writer and drops the fields line by line.
            FileWriterDisk w(path);
            w.SetSavedGame(true);
            ASSERT_TRUE(from.Save(w));
        }
        // The text form: an entry is its key line and the value lines under it.
        std::ifstream in(path, std::ios::binary);
        std::string line, kept;
        bool state = false, dropping = false;
        // The key must be followed by a space or a carriage return, so a longer key with the same
        // beginning doesn't match. The carriage return is there because getline removes only the
        // line feed.
        const auto starts = [&line](const char* key) {
            return line.rfind(std::string(key) + " ", 0) == 0 || line.rfind(std::string(key) + "\r", 0) == 0;
        };
        while (std::getline(in, line)) {
            // An entry starts with a section in brackets or with an unindented line that has an
            // equals sign. Other lines are values of the entry above. On an empty line line[0] is
            // the terminating null, which matches neither.
            const bool entry = line[0] == '[' || (line[0] != ' ' && line.find('=') != std::string::npos);
            if (entry) {
                // Once the state section is reached the flag stays on, so for versions before 3022
                // everything from there to the end is dropped.
                if (starts("[CraftProcessState]")) state = true;
                // Decided anew at each entry and left alone on value lines, so the values go or
                // stay together with their key.
                dropping = (state && c.version < 3022) ||
                           (c.version < 2175 && starts("m_scoutReservedForRegularAttacks")) ||
                           (c.version < 2196 &&
                            (starts("OrbitStatus") || starts("NextOrbitPoint") || starts("undefvector_3d")));
            }
            if (!dropping) kept += line + "\n";
        }
        // The reader works on the text in memory, so kept has to outlive it.
        FileReader r(kept.data(), static_cast<int32_t>(kept.size()));
        r.SetSavedGame(true);
        r.SetVersion(c.version);
        ASSERT_TRUE(to.Load(r)) << c.version;
        EXPECT_EQ(to.m_scoutReservedForRegularAttacks, c.scoutRole) << c.version;
        EXPECT_EQ(to.OrbitStatus, c.orbitStatus) << c.version;
        // Version 3021 gets the filled point (100, 0, 200); 2174 and 2195 keep the zero point of
        // the constructor.
        EXPECT_EQ(to.NextOrbitPoint, c.version >= 2196 ? from.NextOrbitPoint : Vector3()) << c.version;
        // Fill set param to 7 and pendingWarp to true, but both belong to the state section that
        // all three versions lack.
        EXPECT_EQ(to.param, 0) << c.version;
        EXPECT_FALSE(to.pendingWarp) << c.version;
        // These two are older than all three versions, so they must come through; this shows that
        // the filter above did not drop too much.
        EXPECT_EQ(to.leashSet, true) << c.version;
        EXPECT_EQ(to.m_desiredAttackMode, 2) << c.version;
    }
}

TEST(CraftProcessRecord, AKindOutsideTheTableIsRefused) {
    // The stored kinds and the two command summaries (the one after a
    // wormhole is given again as a command), kind and argument type.
    const std::vector<std::pair<const char*, void (*)(CraftProcess&)>> cases = {
        {"PrimaryCommand 53", [](CraftProcess& p) { p.PrimaryCommand = 53; }},
        {"post-wormhole kind 53", [](CraftProcess& p) { p.PostWormholeCommandInfo.what = 53; }},
        {"post-wormhole kind -2", [](CraftProcess& p) { p.PostWormholeCommandInfo.what = -2; }},
        {"current kind 99", [](CraftProcess& p) { p.CurrentCommandInfo.what = 99; }},
        {"post-wormhole argument 4", [](CraftProcess& p) { p.PostWormholeCommandInfo.ArgType = 4; }},
        {"current argument -1", [](CraftProcess& p) { p.CurrentCommandInfo.ArgType = -1; }},
        {"hostile count -1", [](CraftProcess& p) { p.combat->special.hostileCount = -1; }},
        {"shield total NaN", [](CraftProcess& p) { p.combat->special.friendlyShieldTotal = std::nanf(""); }},
    };
    // Each case gets a new process with one field spoiled, so a refusal can only come from that
    // field. Both forms are tried because the text and the binary form are read in different ways.
    for (bool binary : {false, true})
        for (const auto& [name, spoil] : cases) {
            CraftProcess from, to;
            spoil(from);
            EXPECT_FALSE(RoundTrip(from, to, binary, kSaveCurrentVersion, nullptr)) << name << " " << binary;
        }
    // The last kind and argument type of the table load.
    CraftProcess from, to;
    // The upper edge: CMD_COUNT - 1 and ARG_CLASS must still load, so a limit that is one too
    // strict fails here.
    from.PostWormholeCommandInfo.what = CMD_COUNT - 1;
    from.PostWormholeCommandInfo.ArgType = ARG_CLASS;
    ASSERT_TRUE(RoundTrip(from, to, true, kSaveCurrentVersion, nullptr));
    EXPECT_EQ(to.PostWormholeCommandInfo.what, CMD_COUNT - 1);
    // The same process that has just loaded, with a single field changed, is now refused.
    from.PrimaryCommand = 53;
    EXPECT_FALSE(RoundTrip(from, to, true, kSaveCurrentVersion, nullptr));
}

}  // namespace

namespace {

// The process's paths go out with the world's path block and come back as
// the loaded paths, equal point for point.
TEST(CraftProcessRecord, OwnedPathsComeBackEqualAfterALoad) {
    for (bool binary : {false, true}) {
        // The paths are kept in a program-wide list. Any left from before would be written into
        // the block and spoil the count below.
        DeleteAllAiPaths();
        const std::string path = RoundTripPath(binary ? "craftpaths.bin" : "craftpaths.txt");
        std::vector<Vector3> primary, planned;
        {
            // The process lives only in this block and takes its paths with it when it goes, which
            // the count of 0 below confirms. The points are therefore copied out while it exists.
            CraftProcess from;
            from.PrimaryPath = new AiPath(Vector3(0, 0, 0), Vector3(3000, 0, 0), nullptr);
            from.PlannedPath = new AiPath(Vector3(0, 0, 0), Vector3(1200, 0, 900.5f), nullptr);
            // Index 1 is between the two ends, so this path turns at a middle point and tests more
            // than a straight line.
            from.PlannedPath->InsertPoint(1, Vector3(600, 10, 1100));
            primary = from.PrimaryPath->GetPoints();
            planned = from.PlannedPath->GetPoints();
            FileWriterDisk w(path);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            ASSERT_TRUE(from.Save(w));
            // The path block follows the process record in the file, and the load below has to
            // read them in the same order.
            ASSERT_TRUE(SaveAiPaths(w));
        }
        ASSERT_EQ(AiPath::Count(), 0);
        CraftProcess to;
        FileReader r(path);
        r.SetBinary(binary);
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(to.Load(r)) << binary;
        ASSERT_TRUE(LoadAiPaths(r)) << binary;
        // The record holds only the ids of its paths, and the paths arrive after it. Linking has
        // to wait until both have been read.
        r.ApplyFixups();
        ASSERT_TRUE(to.PostLoad());
        ASSERT_NE(to.PrimaryPath, nullptr) << binary;
        ASSERT_NE(to.PlannedPath, nullptr) << binary;
        // Two ids must lead to two paths, and neither field may end up with the other's.
        EXPECT_NE(to.PrimaryPath, to.PlannedPath);
        EXPECT_EQ(to.PrimaryPath->GetPoints(), primary) << binary;
        EXPECT_EQ(to.PlannedPath->GetPoints(), planned) << binary;
        // A path without a label comes back with a null label, not with an empty one.
        EXPECT_EQ(to.PlannedPath->GetLabel(), nullptr);
    }
    DeleteAllAiPaths();
}

}  // namespace

namespace {

// Installing the processes' hooks alone makes the world save carry the
// paths their records point at.
TEST(CraftProcessRecord, TheProcessHooksInstallThePathBlock) {
    // The services belong to the whole program, so they are copied here and put back at the end.
    const SaveGameServices saved = GetSaveGameServices();
    // The block is emptied first. Otherwise functions installed by an earlier test could make the
    // check pass without the call under test.
    ASSERT_TRUE(SetWorldBlock("AiPaths", nullptr, nullptr));
    InstallCraftProcessHooks();
    bool installed = false;
    // The name alone is not enough: both the save and the load function must be the ones for
    // paths.
    for (const WorldBlock& b : GetWorldBlocks())
        if (std::string(b.name) == "AiPaths") installed = b.save == &SaveAiPaths && b.load == &LoadAiPaths;
    EXPECT_TRUE(installed);
    GetSaveGameServices() = saved;
}

// A path field takes only an object loaded as a path.
TEST(CraftProcessRecord, APathIdMappedToAnotherKindLeavesTheFieldNull) {
    DeleteAllAiPaths();
    CraftProcess from, to;
    from.PlannedPath = new AiPath(Vector3(0, 0, 0), Vector3(10, 0, 0), nullptr);
    const std::string path = RoundTripPath("craftpaths_forged.txt");
    uint32_t id = 0;
    {
        // No path block is written, so nothing in the file itself can claim the id.
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        ASSERT_TRUE(from.Save(w));
        // The id the writer gave to the path, which is also the number in the record.
        id = w.GetPointerId(from.PlannedPath);
    }
    FileReader r(path);
    r.SetSavedGame(true);
    r.SetVersion(kSaveCurrentVersion);
    ASSERT_TRUE(to.Load(r));
    CraftProcess other;
    // The id from the record now leads to a real object, but one registered as a different kind.
    // The kind is compared when the fix-ups run, so the field stays null instead of pointing at a
    // process as if it were a path.
    r.MapPointer(id, &other, "SObject");
    r.ApplyFixups();
    EXPECT_EQ(to.PlannedPath, nullptr);
}

// A station's queue as the save sees it: its own id, mapped as a queue
// when it loads.
struct SavedQueue {
    // Tells the two queues apart after the load, when their addresses are new.
    int32_t number = 0;
    bool Save(FileWriter& w) const {
        // The id comes first, taken from the queue's own address, so a craft that points at this
        // address writes the same id.
        return FileWritePointer(w, this, "QueueManager") && FileWriteInt(w, number, "number");
    }
    bool Load(FileReader& r, const char* mappedAs) {
        uint32_t id = 0;
        if (!FileReadPointerValue(r, id) || !FileReadInt(r, number)) return false;
        // Joins the stored id to the new address. The kind comes from the caller, so a case can
        // register the queue as something else.
        r.MapPointer(id, this, mappedAs);
        return true;
    }
};

// Crafts standing in two queues come back each pointing at its own queue,
// whether the queues load before or after the crafts; a queue's id mapped
// as another kind leaves the field null.
TEST(CraftProcessRecord, ACraftInAQueuePointsAtTheSameQueueAfterALoad) {
    // The order of the queues and the crafts in the file, the form, the kind the queues are mapped
    // as, and whether the crafts should find them again.
    struct Case {
        bool binary, queuesFirst;
        const char* mappedAs;
        bool relinked;
    } cases[] = {
        {false, false, "QueueManager", true}, {true, false, "QueueManager", true},
        {false, true, "QueueManager", true},  {true, true, "QueueManager", true},
        {false, false, "GameObject", false},  {true, false, "GameObject", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.binary ? "binary " : "text ") + (k.queuesFirst ? "queues first " : "") +
                     k.mappedAs);
        SavedQueue queues[2];
        queues[0].number = 10;
        queues[1].number = 20;
        CraftProcess crafts[3];
        // Crafts 0 and 2 share the second queue and craft 1 has the first, so neither linking in
        // file order nor giving each craft its own queue could pass.
        crafts[0].QueueManagerPtr = &queues[1];
        crafts[1].QueueManagerPtr = &queues[0];
        crafts[2].QueueManagerPtr = &queues[1];
        for (CraftProcess& c : crafts) c.PrimaryCommand = CMD_QUEUE;
        const std::string path = RoundTripPath(k.binary ? "craftqueues.bin" : "craftqueues.txt");
        {
            FileWriterDisk w(path);
            w.SetBinary(k.binary);
            w.SetSavedGame(true);
            bool ok = true;
            auto saveQueues = [&] {
                // The save is on the left of the and, so the remaining queues are still written
                // after a failure and ok stays false.
                for (const SavedQueue& q : queues) ok = q.Save(w) && ok;
            };
            if (k.queuesFirst) saveQueues();
            for (CraftProcess& c : crafts) ok = c.Save(w) && ok;
            if (!k.queuesFirst) saveQueues();
            ASSERT_TRUE(ok);
        }
        FileReader r(path);
        r.SetBinary(k.binary);
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        // Declared before loading and left in place, because the reader keeps their addresses
        // until the fix-ups run.
        SavedQueue loadedQueues[2];
        CraftProcess loaded[3];
        bool ok = true;
        auto loadQueues = [&] {
            // Here ok is on the left, so reading stops at the first failure, as the position in
            // the file can't be relied on after it.
            for (SavedQueue& q : loadedQueues) ok = ok && q.Load(r, k.mappedAs);
        };
        if (k.queuesFirst) loadQueues();
        for (CraftProcess& c : loaded) ok = ok && c.Load(r);
        if (!k.queuesFirst) loadQueues();
        ASSERT_TRUE(ok);
        // This holds even when the queues were read first and their ids are already known: linking
        // happens only in ApplyFixups.
        for (const CraftProcess& c : loaded) EXPECT_EQ(c.QueueManagerPtr, nullptr) << "before the fix-ups";
        r.ApplyFixups();
        ASSERT_EQ(loadedQueues[0].number, 10);
        ASSERT_EQ(loadedQueues[1].number, 20);
        // The same pattern as above, but with the new queues: 1, 0, 1.
        const SavedQueue* expected[3] = {&loadedQueues[1], &loadedQueues[0], &loadedQueues[1]};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(loaded[i].QueueManagerPtr, k.relinked ? expected[i] : nullptr) << i;
            // The command loads in all cases, so a queue that can't be linked costs only the
            // pointer and not the rest of the record.
            EXPECT_EQ(loaded[i].PrimaryCommand, CMD_QUEUE) << i;
        }
    }
}

}  // namespace

namespace {

// GO past a planet: the planned route goes round it, never into it, and the
// go ends in STOP at the point, at rest.
TEST_F(CraftProcessWorld, AGoPastAPlanetFliesRoundItAndStopsAtThePoint) {
    Terramap& map = GetTerramap();
    // The map is shared by the whole program, so a copy is kept to restore it at the end.
    const Terramap saved = map;
    map.playMinX = map.playMinY = map.playMinZ = 0.0f;
    map.playMaxX = map.playMaxZ = 20000.0f;
    map.playMaxY = 5000.0f;
    // A new planner is made after the bounds are set, and the obstacle is added after that, since
    // it belongs to the planner that is then in use.
    ReplacePathPlanner();
    const Vector3 centre(10000, 2500, 8000);
    const int32_t planet = 198;
    // The sphere has radius 1000 and lies on the straight line: start and goal share x and y with
    // the centre, and z runs from 6000 to 11000 past the centre at 8000. A direct flight would go
    // through the middle.
    ASSERT_TRUE(GetPathPlanner()->AddObstacleSphere(centre, 1000, 250, &planet));
    GameObject* o = Spawn("flyer.odf", 1, nullptr, Vector3(10000, 2500, 6000));
    ASSERT_TRUE(o && o->IsCraft());
    Craft* c = static_cast<Craft*>(o);
    c->SetImpulseSpeed(1.0f);
    static int32_t s_arrived = 0;
    s_arrived = 0;
    // Counts only reports of event 30; the comparison adds 1 or 0.
    GetCaptainVoiceOutput().reported = [](Craft&, int32_t event) { s_arrived += event == 30; };
    const Vector3 goal(10000, 2500, 11000);
    c->SetCommand(AiCmdInfo(CMD_GO, goal, 0, false));
    const float dt = 0.033f;
    double nearest = 1e30;
    int cycle = 0;
    // Ends when the process has gone over to STOP by itself, but not before the first cycle has
    // taken the GO in. The limit of 20000 cycles of 0.033 s is 660 s of game time, so a craft that
    // never arrives fails instead of hanging the test.
    for (; cycle < 20000 && !(cycle > 0 && P(c).PrimaryCommand == CMD_STOP); ++cycle) {
        // One full cycle: clear the controls, let the processes set them, then move the objects.
        // Clearing them after the update would throw away the steering.
        for (Craft* k : Craft::GetCraftList()) k->ResetControl(dt);
        Tick(dt);
        GameObject::BeginCycleAll(dt);
        GameObject::SimulateAll(dt);
        GameObject::EndCycleAll(dt);
        // Measured after every cycle, so a short dip into the sphere is caught too and not only
        // the position at the end.
        nearest = std::min(nearest, c->GetPosition().Distance(centre));
    }
    EXPECT_LT(cycle, 20000) << c->GetPosition().x << " " << c->GetPosition().y << " " << c->GetPosition().z;
    EXPECT_EQ(P(c).PrimaryCommand, CMD_STOP);
    EXPECT_GE(nearest, 1000.0);
    // The allowance grows with the craft: a fifth of its own radius.
    EXPECT_LT(c->GetPosition().Distance(goal), 0.2 * c->GetSphere().radius);
    EXPECT_LT(c->m_velocity.Length(), 0.01);
    // A few more cycles at rest: the stopped craft says "arr" only once.
    for (int i = 0; i < 30; ++i) Tick(dt);
    // The hook is taken out before the rest is put back, so it can't count reports from later
    // tests.
    GetCaptainVoiceOutput().reported = nullptr;
    EXPECT_EQ(s_arrived, 1);
    // The planner was made for this test's map, so it goes before the old map is restored.
    DeletePathPlanner();
    map = saved;
}

}  // namespace

namespace {

// Every craft process has its ellipsoidal avoidance, whose timer goes with
// the record.
TEST(CraftProcessRecord, TheAvoidanceAndItsTimerRoundTrip) {
    for (bool binary : {false, true}) {
        CraftProcess from, to;
        // The field has the type of the base class; the cast gives null if the process was built
        // with another kind of avoidance.
        auto* a = dynamic_cast<EllipsoidalForceAvoidance*>(from.avoidance);
        ASSERT_NE(a, nullptr);
        // A value that is exact in binary, so the text form can be compared for equality as well.
        a->LastCollisionTimer = 1.25f;
        ASSERT_TRUE(RoundTrip(from, to, binary, kSaveCurrentVersion, nullptr)) << binary;
        // The loaded process made its own avoidance when it was constructed, and the load fills in
        // the timer there.
        auto* b = dynamic_cast<EllipsoidalForceAvoidance*>(to.avoidance);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->LastCollisionTimer, 1.25f) << binary;
    }
}

}  // namespace
