/*
 * Carries out the orders given to one game object, such as a craft or a producer. Update picks up
 * the owner's next order, StartCommand checks it with CanAcceptCommand, clears the state of the
 * old order and sets PrimaryCommand, and UpdateByKind then runs the step for that kind on each
 * update. Steps that end or fail do not change course themselves but give the owner a new order,
 * which starts in a later update. Game rules outside this class are reached through optional hooks
 * in CraftProcessServices. After Init or PostLoad the owner, the craft pointer and the two helper
 * objects agree with one another; the other methods rely on that.
 */
#include "tactical/CraftProcess.h"
#include "terrain/Producer.h"
#include "terrain/Shipyard.h"
#include "tactical/EllipsoidalForceAvoidance.h"

#include <cstring>
#include <vector>

#include "core/LittleEndian.h"
#include "core/LLog.h"
#include "object/AdvisorEvents.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/GameObjectServices.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "services/Localized_Strings.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "net/TacticalServices.h"

// The neutral distance applies at Tactics 1 and the defensive one at Tactics 2; with other values
// GetAggroRange falls back on the sensor range.
LCONFIG_DEFINE_FLOAT(cfg_NEUTRAL_AGGRO_RANGE, 2000.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_DEFENSIVE_AGGRO_RANGE, 1000.0f, true);
LCONFIG_DEFINE_INT(cfg_useAltGoalPointModification, 0, true);

namespace {

SObject* NewCraftProcess() { return new CraftProcess(); }
// Ties the class name to its factory, and is the same object that GetClass returns.
const SObjectRegistrar s_craftProcessClass("CraftProcess", &NewCraftProcess);

// The number the next started command will get. StartCommand stores it in m_this_command and then
// counts up, so a later command has a higher number than an earlier one.
int32_t g_commandCounter = 0;

// Short access to the hooks. A hook may be unset, so test it before the call, as the code below
// does.
const CraftProcessServices& S() { return GetCraftProcessServices(); }

// The formation table has 16 entries.
constexpr int32_t kFormationTableSize = 16;

constexpr int32_t kStatusKindCount = CMD_COUNT;
// The status key of every kind 0..52.
const char* StatusKey(int32_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 24:
            return "GUI_SS_CMD_IDLE";
        case 5:
        case 6:
        case 8:
        case 9:
        case 45:
        case 46:
        case 52:
            return "GUI_SS_CMD_GO";
        case 7:
            return "GUI_SS_CMD_RADAR";
        case 10:
        case 47:
            return "GUI_SS_CMD_ATTACK";
        case 11:
            return "GUI_SS_CMD_S_ATTACK";
        case 12:
            return "GUI_SS_CMD_A_ATTACK";
        case 13:
            return "GUI_SS_CMD_T_ATTACK";
        case 14:
            return "GUI_SS_CMD_FIRE_VORLANCE";
        case 15:
            return "GUI_SS_CMD_CEASE_FIRE_VORLANCE";
        case 16:
            return "GUI_SS_CMD_FIRE_VEXON";
        case 23:
        case 49:
        case 50:
            return "PLACEHOLDER_REPLACE_OR_REMOVE";
        case 25:
            return "GUI_SS_CMD_SCOUT";
        case 26:
            return "GUI_SS_CMD_PATROL";
        case 27:
            return "GUI_SS_CMD_S_AND_D";
        case 28:
            return "GUI_SS_CMD_GUARD";
        case 29:
            return "GUI_SS_CMD_SHADOW";
        case 30:
            return "GUI_SS_CMD_QUEUE";
        case 31:
        case 32:
        case 33:
        case 34:
            return "GUI_SS_CMD_FORMATION";
        case 35:
            return "GUI_SS_CMD_FOLLOW";
        case 36:
            return "GUI_SS_CMD_TRANSPORT";
        case 37:
            return "GUI_SS_CMD_TRANSPORT_SPECIAL";
        case 38:
        case 44:
            return "GUI_SS_CMD_RALLY";
        case 39:
            return "GUI_SS_CMD_CANCEL_BUILD";
        case 40:
        case 42:
            return "GUI_SS_CMD_BUILD";
        case 41:
            return "GUI_SS_CMD_DECOMISSION";
        case 43:
            return "GUI_SS_CMD_WORMHOLE";
        case 48:
            return "GUI_SS_CMD_Q_WEAP";
        case 51:
            return "GUI_SS_CMD_REPAIR";
        // Null tells GetStatusText that the kind has no text, and the status then stays empty.
        default:
            return nullptr;
    }
}

// The localized text with the first "%s" replaced by the name: the table's
// text is never used as a format.
std::string WithName(const char* key, const char* name) {
    std::string text = LocalizedText(key);
    // Just the first "%s" is filled in, so "Attack %s" with "Foo" becomes "Attack Foo". A text
    // without the mark comes back unchanged, and a null name counts as empty.
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name ? name : "");
    return text;
}

// Tries the craft's own name first, then the object's name, then its ODF name. An empty craft name
// counts as missing, so such a craft still shows something.
const char* NameOf(const GameObject& object) {
    if (object.IsCraft()) {
        const char* n = static_cast<const Craft&>(object).GetCraftName();
        if (n && *n) return n;
    }
    return object.GetName() ? object.GetName() : object.GetOdfName();
}

// The result is null when the object has no engine system, so callers test it.
EngineSystem* EnginesOf(GameObject& o) { return static_cast<EngineSystem*>(o.GetSystem(SYSTEM_ENGINES)); }

bool IsShipyard(const GameObject& o) { return (o.m_kindFlags & 0x200u) != 0; }

// The class ability "TRANSPORTER": the craft may make transport attacks.
constexpr uint32_t kTransporterFlag = 1u << 5;

}  // namespace

// The static is built on the first call, so hooks can be installed during start-up without
// depending on the order in which source files are initialised. The reference is writable: whoever
// installs the hooks assigns to its members.
CraftProcessServices& GetCraftProcessServices() {
    static CraftProcessServices s;
    return s;
}

int32_t GetCommandCounter() { return g_commandCounter; }
void SetCommandCounter(int32_t value) { g_commandCounter = value; }

// ---- CommandInfo ----

CommandInfo CommandInfo::FromCommand(const AiCmdInfo& c) {
    CommandInfo info;
    info.ArgType = c.ArgType;
    info.what = c.what;
    info.who = c.who;
    if (c.wherePtr && c.wherePtr->GetPointCount() > 0)
        info.endPoint = c.wherePtr->GetPoint(c.wherePtr->GetPointCount() - 1);
    info.param = c.param;
    info.turnOn = c.turnOn ? 1 : 0;
    return info;
}

// Fixed little-endian layout: ArgType at 0, what at 4, who at 8, the point at 12, 16 and 20, param
// at 24 and turnOn at 28. FromBytes reads the same offsets, so change both together.
void CommandInfo::ToBytes(uint8_t (&b)[kBytes]) const {
    // Clearing first gives any byte not written below a defined value, so equal commands give
    // equal bytes.
    std::memset(b, 0, sizeof(b));
    LEPutU32(b + 0, uint32_t(ArgType));
    LEPutU32(b + 4, uint32_t(what));
    LEPutU32(b + 8, who);
    LEPutU32(b + 12, FloatBits(endPoint.x));
    LEPutU32(b + 16, FloatBits(endPoint.y));
    LEPutU32(b + 20, FloatBits(endPoint.z));
    LEPutU32(b + 24, uint32_t(param));
    b[28] = turnOn;
}

// The reverse of ToBytes. The floats travel as bit patterns and so come back exactly as they were
// written.
CommandInfo CommandInfo::FromBytes(const uint8_t (&b)[kBytes]) {
    CommandInfo info;
    info.ArgType = int32_t(LEGetU32(b + 0));
    info.what = int32_t(LEGetU32(b + 4));
    info.who = LEGetU32(b + 8);
    info.endPoint =
        Vector3(BitsFloat(LEGetU32(b + 12)), BitsFloat(LEGetU32(b + 16)), BitsFloat(LEGetU32(b + 20)));
    info.param = int32_t(LEGetU32(b + 24));
    info.turnOn = b[28];
    return info;
}

// ---- construction and links ----

CraftProcess::CraftProcess() : combat(new CombatSituation()), avoidance(new EllipsoidalForceAvoidance()) {}

// The process owns its two paths as well as the two helpers, so a path stored in PrimaryPath or
// PlannedPath must not be freed by someone else.
CraftProcess::~CraftProcess() {
    DeleteUnnamedAiPath(&PrimaryPath);
    DeleteUnnamedAiPath(&PlannedPath);
    delete combat;
    combat = nullptr;
    delete avoidance;
    avoidance = nullptr;
}

const SObjectRegistrar* CraftProcess::GetClass() const { return &s_craftProcessClass; }

bool CraftProcess::IsComputerTeam() const { return owner && owner->IsAiTeam(); }

bool CraftProcess::IsHumanControlled() const {
    return owner && (owner->m_IsCurrentlyFocusEntity || owner->IsPhysicsShip());
}

bool CraftProcess::IsMissionGameNow() const { return IsMissionGame(); }

// Sets the starting behaviour for the owner's kind of team. The base Init comes first because the
// lines after it read owner. For an owner that is not a craft, me and control stay null, and later
// code tests me before using it.
void CraftProcess::Init(AiMission* mission_, GameObject* owner_, uint8_t param_) {
    AiProcess::Init(mission_, owner_, param_);
    me = owner && owner->IsCraft() ? static_cast<Craft*>(owner) : nullptr;
    control = me ? me->m_control : nullptr;
    // Computer teams start at Tactics 1, the neutral range. Outside mission games an aggressive
    // slot changes that to 0, which makes GetAggroRange use the sensor range. Other teams start at
    // 2, the defensive range.
    if (owner && IsComputerTeam()) {
        Tactics = 1;
        EnergyTriangleAutonomy = 1;
        WeaponAutonomy = 2;
        if (!IsMissionGameNow()) {
            const int32_t team = owner->GetTeam();
            if (S().isAggressiveAiSlot && S().isAggressiveAiSlot(team)) Tactics = 0;
            if (S().hasAiProfile && S().hasAiProfile(team)) {
                // The role must be settled before the strike force test below, which leaves out a
                // scout whose value came out as 1.
                DecideScoutRole();
                // The number is drawn before the other conditions are looked at, so the shared
                // random sequence advances the same way whether or not the craft is enlisted. With
                // a ratio of 0.25 a draw of 0.1 passes and one of 0.6 does not.
                const float r = g_syncRandom ? g_syncRandom->RandScaled(1.0f) : 0.0f;
                const float ratio = S().profileFleetAIRatio ? S().profileFleetAIRatio(team) : 0.0f;
                if (r < ratio && m_scoutReservedForRegularAttacks != 1 && me && S().enlistInStrikeForce)
                    S().enlistInStrikeForce(*me);
            }
        }
    } else if (owner) {
        Tactics = 2;
    }
    combat->owner = me;
    if (avoidance) avoidance->SetOwner(me);
    initTime = GameClockGetTime();
}

// Rebuilds the pointers that follow from owner, so CheckLoadedOwner has to run before they are
// derived. The helpers get their owner again for the same reason.
bool CraftProcess::PostLoad() {
    CheckLoadedOwner();
    me = owner && owner->IsCraft() ? static_cast<Craft*>(owner) : nullptr;
    control = me ? me->m_control : nullptr;
    // Owned paths must be paths of the global list (ids can be forged).
    for (AiPath** p : {&PrimaryPath, &PlannedPath}) {
        if (!*p) continue;
        bool found = false;
        for (AiPath* q = AiPath::First(); q && !found; q = q->Next()) found = q == *p;
        // An unknown pointer is set to null and not deleted, since nothing shows that it points to
        // a path. Left in place, it would reach DeleteUnnamedAiPath in the destructor.
        if (!found) {
            LWARN("CraftProcess: a saved path is no path of the world; dropped\n");
            *p = nullptr;
        }
    }
    combat->owner = me;
    if (avoidance) avoidance->SetOwner(me);
    return true;
}

Craft* CraftProcess::GetTarget() { return combat->GetTargetCraft(); }

// Packs four letters into one number, so "VORL" gives 0x564F524C. The array type of length 5 makes
// the compiler reject a literal of another length, and the uint8_t casts keep a negative char from
// spilling into the higher bytes.
uint32_t CraftProcess::KindTag(const char (&tag)[5]) {
    // The weapons' layout: the first letter in the most significant byte,
    // as the interface and the weapon classes write the fire orders' tags.
    return uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
           uint32_t(uint8_t(tag[2])) << 8 | uint32_t(uint8_t(tag[3]));
}

// ---- the update ----

void CraftProcess::Update(float dt) {
    if (!owner) return;
    cycleDt = dt;
    // A dead or dying owner takes no further orders; exited marks the process as finished.
    if (owner->IsDead() || owner->IsDying()) {
        exited = true;
        return;
    }
    if (owner->GetNewOrder().what != CMD_NONE) {
        // A start routine may give the craft a new command at once: that one
        // stays next and starts in the following update.
        const AiCmdInfo next = owner->GetNewOrder();
        // The serial tells a replaced order from the one just started even when both are of the
        // same kind, which comparing the kinds could not do.
        const uint32_t serial = owner->GetNewOrderSerial();
        StartCommand(next);
        if (owner->GetNewOrderSerial() == serial) owner->AcceptNewOrder();
    }
    if (me && S().captainTick) S().captainTick(*me, dt);
    timeSinceAttackMessage += dt;
    // A derelict runs no command step. It is first brought to CMD_STOP, and once that is the
    // primary command the hook is called in each further update for as long as the craft stays
    // derelict.
    if (me && me->IsDerelict()) {
        if (PrimaryCommand == CMD_STOP) {
            if (S().derelictStopped) S().derelictStopped(*me);
        } else {
            owner->SetCommandType(CMD_STOP);
        }
        return;
    }
    UpdateByKind(dt);
}

// Both parts are needed: the current command must be BUILD and the producer must report a build
// under way. A producer that is still waiting to begin does not count.
bool CraftProcess::IsBuilding() const {
    return PrimaryCommand == CMD_BUILD && owner && S().isProducer && S().isProducer(*owner) &&
           S().producerBuilding && S().producerBuilding(*owner);
}

// Gives the reason for a refusal or ACCEPTED; StartCommand treats results below 10 as refusals.
// The tests run from the special to the general through the fallthroughs, so a transport attack
// must also pass the tests of an ordinary attack. Kinds without a case are accepted once the
// script lock and decommission tests have passed.
int32_t CraftProcess::CanAcceptCommand(int32_t kind, bool leaveQueue) {
    if (scriptLocked) return REFUSE_SCRIPT_LOCKED;
    if (me && me->m_decommissionID != -1) return REFUSE_DECOMMISSIONING;
    const CraftClass* cls = me ? &me->GetCraftClass() : nullptr;
    const int32_t queueStage = me ? me->queueStage : 0;
    const bool producer = owner && S().isProducer && S().isProducer(*owner);
    switch (kind) {
        case CMD_STOP:
        case CMD_DOCK:
            return Deque(leaveQueue) ? ACCEPTED : REFUSE_QUEUE;
        case CMD_TRANSPORT_ATTACK:
            if (!cls || !(cls->m_flags & kTransporterFlag)) return REFUSE_UNABLE;
            [[fallthrough]];
        case CMD_ATTACK:
        case CMD_ANCHORED_ATTACK:
            if (!cls || !cls->m_canAttack) return REFUSE_UNABLE;
            [[fallthrough]];
        case CMD_SPECIAL_ATTACK:
            // The queue is asked before the building, holo and weapon tests, so REFUSE_QUEUE is
            // reported even if one of those would refuse as well.
            if (!Deque(leaveQueue)) return REFUSE_QUEUE;
            if (IsBuilding()) return REFUSE_BUILDING;
            if (owner && S().hasCreatingHoloEffect && S().hasCreatingHoloEffect(*owner)) return REFUSE_HOLO;
            if (!owner || !owner->GetSystem(SYSTEM_WEAPONS)) return REFUSE_UNABLE;
            return ACCEPTED;
        case CMD_SEARCH_AND_DESTROY:
            if (!cls || !cls->m_canAttack) return REFUSE_UNABLE;
            [[fallthrough]];
        case CMD_GO:
        case CMD_GO_SINGLE:
        case CMD_SCOUT:
        case CMD_PATROL:
        case CMD_GUARD:
        case CMD_FORMFORMATION:
        case CMD_FOLLOW:
        case CMD_WORMHOLE:
        case CMD_GORALLY:
        case CMD_GO_WARP:
        case CMD_GO_WARP_SINGLE:
            // Starbases refuse the moving kinds. An owner that is not a craft has no class here
            // and passes this test.
            if (cls && cls->m_isStarbase) return REFUSE_UNABLE;
            if (!Deque(leaveQueue)) return REFUSE_QUEUE;
            if (IsBuilding()) return REFUSE_BUILDING;
            return ACCEPTED;
        case CMD_CANCEL_BUILD:
        case CMD_BUILD:
            if (!producer) return REFUSE_UNABLE;
            if (queueStage > 0) return REFUSE_QUEUE;
            return ACCEPTED;
        case CMD_DECOMMISSION:
            if (!me || !me->m_canBeDecommissioned || me->dorvathState) return REFUSE_UNABLE;
            [[fallthrough]];
        case CMD_GET_SUPER_REPAIR:
            // This must stay ahead of the queue test: a craft already on its way to super repair
            // could have a queueStage above 0 and would otherwise be refused. A decommission order
            // reaches this line too, after its own tests.
            if (PrimaryCommand == CMD_GET_SUPER_REPAIR) return ACCEPTED;
            if (IsBuilding()) return REFUSE_BUILDING;
            if (queueStage > 0) return REFUSE_QUEUE;
            return ACCEPTED;
        default:
            return ACCEPTED;
    }
}

// Clears what the previous command left behind. Selection and the settings kinds return at once,
// so that clicking a craft or changing its tactics does not interrupt a running attack.
void CraftProcess::OnNewCommand(const AiCmdInfo& command) {
    const int32_t kind = command.what;
    if (kind == CMD_SELECT || kind == CMD_TACTICS || kind == CMD_ENERGY_TRIANGLE_AUTONOMY ||
        kind == CMD_WEAPON_AUTONOMY || kind == CMD_SET_ATTACK_MODE)
        return;
    stuck = false;
    scoutState = false;
    movedThisCycle = false;
    WhereIAmHeadingNow = Vector3();
    formationSlotPoint = Vector3();
    // The order saved for after a wormhole outlives just the two kinds named here; with another
    // kind it is cancelled, so the craft does not take up an outdated plan on the far side.
    if (kind != CMD_WORMHOLE && kind != CMD_QUEUE) PostWormholeCommandInfo.what = CMD_NONE;
    CurrentWeaponNum = -1;
    m_anchoredAttack = m_forceAttackOnDerelict = movingToAttack = m_attackingLocation = attackState = false;
    // A craft held by a drone swarm keeps its target across new orders.
    if (!(owner && S().heldByDroneSwarm && S().heldByDroneSwarm(*owner))) {
        SetTarget(0);
        CommandedTarget = 0;
    }
    // PrimaryCommand still names the old command at this point, because StartCommand calls this
    // method before the start routine sets the new one.
    if (PrimaryCommand == CMD_ORBIT && kind != CMD_ORBIT && OrbitStatus != 0) OrbitStatus = 0;
}

// Starts an order in a fixed sequence: acceptance test, engines, reset of the old state, fleet
// rules, command number, then the start routine for the kind. The reset must precede the start
// routines, since it would wipe the targets and flags they set.
void CraftProcess::StartCommand(const AiCmdInfo& command) {
    const int32_t kind = command.what;
    // A refused order changes nothing further here, and Update still hands it to AcceptNewOrder
    // afterwards.
    if (CanAcceptCommand(kind, true) < 10) return;
    switch (kind) {
        case CMD_GO:
        case CMD_GO_SINGLE:
        case CMD_GO_DIRECTION:
        case CMD_GO_WOK:
        case CMD_ATTACK:
        case CMD_SPECIAL_ATTACK:
        case CMD_DOCK:
        case CMD_UNDOCK:
        case CMD_SCOUT:
        case CMD_PATROL:
        case CMD_SEARCH_AND_DESTROY:
        case CMD_GUARD:
        case CMD_FOLLOW:
        case CMD_GO_WARP:
        case CMD_GO_WARP_SINGLE:
        case CMD_ORBIT:
        // A craft ordered into a wormhole flies to it as a move does.
        case CMD_WORMHOLE:
            if (EngineSystem* engines = owner ? EnginesOf(*owner) : nullptr) {
                // Just a setting of exactly 0 is raised, since the craft could not carry out the
                // move with it. A setting such as 0.5 is kept.
                if (engines->GetSpeedSetting() == 0.0f) {
                    engines->SetSpeedSetting(1.0f);
                    if (me && owner->m_race && S().playEngineStart)
                        S().playEngineStart(*me, owner->m_race->engineStartOneSound);
                }
            }
            break;
        default:
            break;
    }
    OnNewCommand(command);
    const int32_t fleet = me ? me->m_AIFleet : -1;
    // Orders to the leader of a user formation are passed on to its fleet. Computer teams are left
    // out.
    if (owner && formationLeader == owner->GetHandle() && !IsComputerTeam() && fleet >= 0 &&
        S().isUserFormationFleet && S().isUserFormationFleet(fleet) && S().noteLeaderCommand)
        S().noteLeaderCommand(fleet, command);
    // Asks the fleet two separate questions, 0 and 1. If either is true the order dissolves the
    // fleet unless the kind is exempt. GO, FOLLOW and GO_WARP are exempt just when question 1 is
    // true: a fleet with only question 0 true dissolves on GO.
    if (fleet >= 0 && S().fleetDissolvesOnCommand) {
        const bool first = S().fleetDissolvesOnCommand(fleet, 0);
        const bool second = S().fleetDissolvesOnCommand(fleet, 1);
        if (first || second) {
            const bool kept = kind == CMD_SELECT || kind == CMD_STOP || kind == CMD_SPECIAL_ATTACK ||
                              kind == CMD_FORMFORMATION ||
                              (second && (kind == CMD_GO || kind == CMD_FOLLOW || kind == CMD_GO_WARP));
            if (!kept && S().dissolveFleet) S().dissolveFleet(fleet);
        }
    }
    // Selecting a craft uses up no number, so m_this_command keeps naming the last other command.
    if (kind != CMD_SELECT) m_this_command = g_commandCounter++;
    CurrentCommandInfo = CommandInfo::FromCommand(command);
    const bool speak = command.voiceOvers && !(me && me->IsDerelict());
    attackFlagA = attackFlagB = false;
    // The lowest bit of param sets this flag: 3 sets it and 2 does not.
    attackFlagC = (command.param & 1) != 0;
    GameObject* who = HandleToLiveGameObject(command.who);

    switch (kind) {
        case CMD_SELECT:
            if (speak && me) me->PlayCaptainVoice(8);
            break;
        case CMD_STOP:
            StartStop(command, speak);
            break;
        case CMD_GO_WOK:
            StartGoWok(command, speak);
            break;
        case CMD_ATTACK:
        case CMD_TRANSPORT_ATTACK:
            CancelWarpRequest();
            StartAttack(command, speak);
            break;
        case CMD_ANCHORED_ATTACK:
            // OnNewCommand has just cleared this flag, so it is set again here, ahead of
            // StartAttack.
            m_anchoredAttack = true;
            CancelWarpRequest();
            StartAttack(command, speak);
            break;
        case CMD_SPECIAL_ATTACK:
            StartAttack(command, speak);
            break;
        case CMD_TACTICS:
            // The settings kinds store their value and leave PrimaryCommand alone, so the running
            // command goes on.
            Tactics = command.param;
            if (speak && me) me->PlayCaptainVoice(0);
            break;
        case CMD_ENERGY_TRIANGLE_AUTONOMY:
            EnergyTriangleAutonomy = command.param;
            if (speak && me) me->PlayCaptainVoice(0);
            break;
        case CMD_WEAPON_AUTONOMY:
            WeaponAutonomy = command.param;
            break;
        case CMD_DOCK:
            if (speak && me) me->PlayCaptainVoice(0);
            // A planet as the goal turns the order into an orbit, begun at status 0, while a
            // shipyard is docked at. With another goal, or one that is gone, the current primary
            // command stays.
            if (who && (who->IsPlanet() || IsShipyard(*who))) {
                if (who->IsPlanet()) {
                    SetPrimaryCommand(CMD_ORBIT);
                    OrbitStatus = 0;
                } else {
                    SetPrimaryCommand(CMD_DOCK);
                }
                // Set after SetPrimaryCommand, which still reads the old GotoObject when a dock
                // command is being left.
                GotoObject = command.who;
                TakeCommandPath();
            }
            break;
        case CMD_UNDOCK:
            if (me && S().undockCraft) S().undockCraft(*me);
            break;
        case CMD_SCOUT:
            StartScout(command, speak);
            break;
        case CMD_PATROL:
            StartPatrol(command, speak);
            break;
        case CMD_SEARCH_AND_DESTROY:
            StartSearchAndDestroy(command, speak);
            break;
        case CMD_GUARD:
        case CMD_FOLLOW:
            StartFollow(command, speak);
            break;
        case CMD_QUEUE:
            CancelWarpRequest();
            // Must be saved before the next line overwrites PrimaryCommand.
            ReturnToCommand = PrimaryCommand;
            SetPrimaryCommand(CMD_QUEUE);
            if (owner) owner->WhenLastHit = -10000.0f;
            if (me && S().joinQueue) S().joinQueue(*me, command.who);
            break;
        case CMD_SET_FORMATION:
            if (me && !me->GetCraftClass().m_isStarbase) {
                // Valid numbers are 0 to 15. A 16 is logged and ignored, and the formation stays
                // as it was.
                if (command.param < 0 || command.param >= kFormationTableSize) {
                    LWARN("CraftProcess: SET_FORMATION %d is outside the formation table; ignored\n",
                          int(command.param));
                    break;
                }
                SetFormationNum(command.param);
                flyByPending = false;
            }
            break;
        case CMD_SET_FORMATION_ORIENTATION:
            if (me && me->m_AIFleet >= 0) {
                const AiPath* path = command.wherePtr;
                const Vector3 orientation =
                    path && path->GetPointCount() > 0 ? path->GetPoint(path->GetPointCount() - 1) : Vector3();
                if (speak) me->PlayCaptainVoice(0);
                if (S().setFleetOrientation) S().setFleetOrientation(me->m_AIFleet, orientation);
                // The stop order replaces the one being started, so the serial changes and Update
                // leaves the stop in place for the next update.
                owner->SetCommand(AiCmdInfo(CMD_STOP));
            }
            break;
        // Switching on needs a live target craft and the consent of canTransportTo; a transport
        // already running is cancelled before the new one starts. If one of the conditions fails,
        // the running transport is just cancelled, which is also how turnOn false switches it off.
        case CMD_TRANSPORT: {
            GameObject* target = command.ArgType == ARG_TARGET ? HandleToLiveCraft(command.who) : nullptr;
            Craft* t = target && !target->IsDying() ? static_cast<Craft*>(target) : nullptr;
            if (me && command.turnOn && t && S().canTransportTo && S().canTransportTo(*me, *t)) {
                if (S().cancelTransport) S().cancelTransport(*me);
                if (S().startTransport) S().startTransport(*me, *t);
                if (speak && !me->GetCraftClass().m_isStarbase && S().unitVoice) S().unitVoice(*me, 8);
            } else if (me && S().cancelTransport) {
                S().cancelTransport(*me);
            }
            break;
        }
        case CMD_TRANSPORT_SPECIAL: {
            GameObject* target = command.ArgType == ARG_TARGET ? HandleToLiveCraft(command.who) : nullptr;
            if (me && target && !target->IsDying()) {
                if (S().startSpecialTransport) S().startSpecialTransport(*me, *static_cast<Craft*>(target));
                if (speak && !me->GetCraftClass().m_isStarbase && S().unitVoice) S().unitVoice(*me, 8);
            }
            break;
        }
        case CMD_SET_RALLY_POINT: {
            const AiPath* path = command.wherePtr;
            // The last point of the path becomes the rally point. Owners that are neither shipyard
            // nor producer ignore the order.
            if (owner && path && path->GetPointCount() > 0 && S().setRallyPoint &&
                (IsShipyard(*owner) || (S().isProducer && S().isProducer(*owner))))
                S().setRallyPoint(*owner, path->GetPoint(path->GetPointCount() - 1));
            break;
        }
        case CMD_CANCEL_BUILD:
        case CMD_BUILD:
        case CMD_CANCEL_BUILD_QUEUE_ITEM:
            StartBuild(command, speak);
            break;
        case CMD_DECOMMISSION:
            SetPrimaryCommand(CMD_DECOMMISSION);
            if (speak && me && S().advisorEvent)
                S().advisorEvent(me->GetCraftClass().m_isStarbase ? 20 : 19, *me, owner->GetTeam());
            if (me && S().startDecommission) S().startDecommission(*me);
            break;
        // Becomes an ordinary move once the destination is settled: the last path point, clamped
        // to the playable box, or the owner's own position if there is no point.
        case CMD_GORALLY: {
            Vector3 destination = owner ? owner->GetPosition() : Vector3();
            AiPath* path = command.wherePtr;
            if (path && path->GetPointCount() > 0) {
                destination = path->GetPoint(path->GetPointCount() - 1);
                if (GetTacticalServices().clampToPlayableBox)
                    GetTacticalServices().clampToPlayableBox(destination);
            }
            // The copy handed in and the object's own next command both take
            // the rally destination.
            auto rally = [&destination](AiPath* p) {
                // Replaces the last point and keeps the rest, so A, B, C becomes A, B,
                // destination. An empty path gets the destination as its one point.
                if (!p) return;
                std::vector<Vector3> points = p->GetPoints();
                if (points.empty())
                    points.push_back(destination);
                else
                    points.back() = destination;
                p->ReplacePoints(points);
            };
            rally(path);
            // The comparison of pointers keeps a path shared by both orders from being rewritten
            // twice.
            if (owner && owner->GetNewOrder().what == CMD_GORALLY && owner->GetNewOrder().wherePtr != path)
                rally(owner->GetNewOrder().wherePtr);
            StartGo(command, speak);
            break;
        }
        case CMD_GO:
        case CMD_GO_SINGLE:
        case CMD_FORMFORMATION:
        case CMD_WORMHOLE:
        case CMD_GO_WARP:
        case CMD_GO_WARP_SINGLE:
            StartGo(command, speak);
            break;
        case CMD_SET_ATTACK_MODE:
            SetAttackMode(command);
            break;
        case CMD_WEAPON_QUEUE:
            SetPrimaryCommand(CMD_WEAPON_QUEUE);
            TakeCommandPath();
            weaponQueueDest = command.who;
            // A weapon class the weapons lack gives -1, which users test.
            if (who) weaponQueueIndex = S().weaponIndex ? S().weaponIndex(*who, command.weaponClass) : -1;
            BuildingState = 0;
            break;
        case CMD_UPGRADE:
        case CMD_PLANET_UPGRADE:
            StartUpgrade(command, speak);
            break;
        case CMD_GET_SUPER_REPAIR:
            StartSuperRepair(command, speak);
            break;
        default:
            break;
    }
}

// Runs one step of the current command. Craft under direct control, and their proxies, leave
// before the switch and so run none of the automatic command steps. PrepareCombat comes before the
// switch, so the steps find the combat state of this update.
void CraftProcess::UpdateByKind(float dt) {
    inFormationSlot = false;
    if (me && S().isDirectControlProxy && S().isDirectControlProxy(*me)) {
        if (S().updateDirectControlProxy) S().updateDirectControlProxy(*me, dt);
        UpdateDirectControl(dt);
        return;
    }
    if (me && S().isUnderDirectControl && S().isUnderDirectControl(*me)) {
        // A target that is no longer valid is dropped before the direct control steps run.
        if (const uint32_t t = GetTargetHandle(); t && !IsValidTarget(HandleToLiveGameObject(t), false, true))
            SetTarget(0);
        // Local timing: the steps only send orders, from the machine flying
        // the craft.
        if (S().isRoundDue && S().isRoundDue() && S().directControlSteps) S().directControlSteps(*me, dt);
        return;
    }
    if (owner && owner->IsInsideMap() && S().markExplored) {
        const int32_t team = owner->GetTeam();
        S().markExplored(team, owner->GetPosition());
        // Allies see what this owner explores, but just when both teams hold relation 2 towards
        // each other. If team 1 holds 2 towards team 3 and team 3 does not return it, nothing is
        // shared.
        for (int32_t other = 1; other <= 8; ++other) {
            if (other == team) continue;
            const GameObjectServices& g = GetGameObjectServices();
            const bool mutual =
                g.teamRelation && g.teamRelation(team, other) == 2 && g.teamRelation(other, team) == 2;
            if (mutual) S().markExplored(other, owner->GetPosition());
        }
    }
    // Tested after the exploration above, so a craft locked by a script still uncovers the map.
    if (scriptLocked) return;
    SafeAnchor = Vector3();
    ClosestPointToPath = Vector3();
    PrepareCombat();
    switch (PrimaryCommand) {
        case CMD_NONE:
            // A process without a command asks for a stop, which the next update starts.
            if (owner) owner->SetCommand(AiCmdInfo(CMD_STOP));
            break;
        case CMD_STOP:
            UpdateStop(dt);
            break;
        case CMD_GO:
        case CMD_FORMFORMATION:
        case CMD_GORALLY:
        case CMD_GO_WARP:
            UpdateGo(dt);
            break;
        case CMD_GO_DIRECTION:
        case CMD_GO_WOK:
            UpdateGoDirection(dt);
            break;
        case CMD_ATTACK:
        case CMD_SPECIAL_ATTACK:
        case CMD_ANCHORED_ATTACK:
        case CMD_TRANSPORT_ATTACK:
            UpdateAttack(dt);
            break;
        case CMD_DOCK:
        case CMD_GET_SUPER_REPAIR:
            UpdateDock(dt);
            break;
        case CMD_SCOUT:
            UpdateScout(dt);
            break;
        case CMD_PATROL:
            UpdatePatrol(dt);
            break;
        case CMD_SEARCH_AND_DESTROY:
            UpdateSearchAndDestroy(dt);
            break;
        case CMD_GUARD:
            UpdateGuard(dt);
            break;
        case CMD_QUEUE:
            UpdateQueue(dt);
            break;
        case CMD_FOLLOW:
            UpdateFollow(dt);
            break;
        case CMD_CANCEL_BUILD:
            UpdateCancelBuild(dt);
            break;
        case CMD_BUILD:
            UpdateBuild(dt);
            break;
        case CMD_WEAPON_QUEUE:
            UpdateWeaponQueue(dt);
            break;
        case CMD_ORBIT:
            UpdateOrbit(dt);
            break;
        // Kinds without a case, CMD_DECOMMISSION among them, have no step here; what they do is
        // set off by StartCommand.
        default:
            break;
    }
}

// Change PrimaryCommand through this method, because leaving a dock or a build has side effects.
// Setting the same kind again does none of them.
void CraftProcess::SetPrimaryCommand(int32_t kind) {
    if (kind == PrimaryCommand) return;
    if (PrimaryCommand == CMD_DOCK) {
        // GotoObject must still be the old goal here. Leaving the dock at a planet of the owner's
        // team for which planetCommandPost gives 0 hands that planet to team 0.
        GameObject* planet = HandleToLiveGameObject(GotoObject);
        if (planet && owner && planet->IsPlanet() && planet->GetTeam() == owner->GetTeam() &&
            S().planetCommandPost && S().planetCommandPost(*planet) == 0 && S().handPlanetToTeam0)
            S().handPlanetToTeam0(*planet);
    }
    // CANCEL_BUILD is left out because its own step still has to call CancelBuild on the running
    // build.
    if (PrimaryCommand == CMD_BUILD && kind != CMD_CANCEL_BUILD && owner && S().isProducer &&
        S().isProducer(*owner) && S().releaseBuildState)
        S().releaseBuildState(*owner);
    PrimaryCommand = kind;
}

// Drops the command but not the target. OnNewCommand may clear the target, so the handle is saved
// first and set again last. With PrimaryCommand at CMD_NONE, the next step in UpdateByKind asks
// for a stop.
void CraftProcess::ClearCommandKeepTarget() {
    const uint32_t target = GetTargetHandle();
    OnNewCommand(AiCmdInfo(CMD_NONE));
    SetPrimaryCommand(CMD_NONE);
    TakeCommandPath();
    SetTarget(target);
}

// Rebuilds an order from the values saved before the passage. Just the end point was saved, so the
// order leads straight there and not along the earlier path. A target that has died meanwhile, or
// an unknown ArgType, ends in a stop.
void CraftProcess::ResumeAfterWormhole() {
    if (!owner) return;
    const CommandInfo& c = PostWormholeCommandInfo;
    switch (c.ArgType) {
        case ARG_NONE:
            owner->SetCommand(AiCmdInfo(c.what, c.param, c.turnOn != 0));
            break;
        case ARG_POINT:
            owner->SetCommand(AiCmdInfo(c.what, c.endPoint, c.param, false));
            break;
        case ARG_TARGET:
            if (GameObject* who = HandleToLiveGameObject(c.who))
                owner->SetCommand(AiCmdInfo(c.what, who, c.endPoint, c.param, false));
            else
                owner->SetCommand(AiCmdInfo(CMD_STOP));
            break;
        default:
            owner->SetCommand(AiCmdInfo(CMD_STOP));
            break;
    }
}

// Decides once per craft: 0 means undecided, and a value other than 0 is left as it is. Mission
// games and craft that are no scouts are skipped.
void CraftProcess::DecideScoutRole() {
    if (IsMissionGameNow() || !me || !me->GetCraftClass().m_scout || m_scoutReservedForRegularAttacks != 0)
        return;
    const int32_t team = owner->GetTeam();
    int32_t n = 2;
    if (S().hasAiProfile && S().hasAiProfile(team) && S().profilePatrolOneInN)
        n = S().profilePatrolOneInN(team);
    // A draw of 0 gives the value 1, another draw gives 2; with n at 4, a draw of 3 gives 2.
    // Without a random source, or with n at 0 or below, the draw counts as 0, which also avoids
    // asking for a number out of none.
    const uint32_t draw = g_syncRandom && n > 0 ? g_syncRandom->Rand(static_cast<uint32_t>(n)) : 0;
    m_scoutReservedForRegularAttacks = draw == 0 ? 1 : 2;
}

// The craft in focus uses its sensor range whatever its Tactics. Without a sensor system that
// range is 0, and then IsWithinAggroRange is false for every object.
float CraftProcess::GetAggroRange() const {
    float sensorRange = 0.0f;
    if (owner)
        if (const SensorSystem* s = static_cast<const SensorSystem*>(owner->GetSystem(SYSTEM_SENSORS)))
            sensorRange = s->GetRange();
    if (owner && owner->m_IsCurrentlyFocusEntity) return sensorRange;
    if (Tactics == 1) return cfg_NEUTRAL_AGGRO_RANGE;
    if (Tactics == 2) return cfg_DEFENSIVE_AGGRO_RANGE;
    return sensorRange;
}

bool CraftProcess::IsWithinAggroRange(const GameObject& object) const {
    if (!owner) return false;
    const double range = GetAggroRange();
    // Compares squares to avoid a square root. The test is strict, so with a range of 1000 an
    // object at 999 is within and one at exactly 1000 is not.
    return Vector3DistanceSquared(owner->GetPosition(), object.GetPosition()) < range * range;
}

// Measures between two given points, not from the owner. Its limit matches IsWithinAggroRange: a
// distance equal to the range counts as outside.
bool CraftProcess::IsOutsideAggroRange(const Vector3& a, const Vector3& b) const {
    const double range = GetAggroRange();
    return range * range <= Vector3DistanceSquared(a, b);
}

// The text is cleared first, so a case that finds nothing to say leaves it empty and not with the
// previous status.
void CraftProcess::GetStatusText(std::string& text) {
    text.clear();
    GameObject* target = GetTarget();
    GameObject* goal = HandleToLiveGameObject(GotoObject);
    switch (PrimaryCommand) {
        case CMD_ATTACK:
            // The same attack command has two texts, depending on whether the craft is still on
            // its way or already attacking.
            if (target)
                text = WithName(movingToAttack ? "GUI_SS_CMD_GO_ATTACK" : StatusKey(CMD_ATTACK),
                                NameOf(*target));
            else
                text = LocalizedText("GUI_SS_CMD_ATTACK_NO_TARGET");
            return;
        case CMD_GO:
        case CMD_GO_SINGLE:
            // Just a craft as the goal is named; for a planet or an empty point the text without a
            // name is used.
            if (goal && goal->IsCraft()) {
                text = WithName(StatusKey(PrimaryCommand), NameOf(*goal));
                return;
            }
            [[fallthrough]];
        case CMD_GO_DIRECTION:
        case CMD_GO_WARP:
            text = LocalizedText("GUI_SS_CMD_GO_NO_TARGET");
            return;
        case CMD_DOCK:
            // If the goal has disappeared, the text stays empty.
            if (goal) text = WithName("GUI_SS_CMD_DOCKING", NameOf(*goal));
            return;
        case CMD_ORBIT:
            if (goal) text = WithName("GUI_SS_CMD_ORBITING", NameOf(*goal));
            return;
        default:
            if (PrimaryCommand >= 0 && PrimaryCommand < kStatusKindCount)
                if (const char* key = StatusKey(PrimaryCommand)) text = LocalizedText(key);
            return;
    }
}

// ---- fire orders ----

void CraftProcess::FireOrder(Craft& shooter, uint32_t tag, bool pressed) {
    Craft* t = GetTarget();
    const bool hostile = t && owner && !t->IsFriendlyTo(*owner);
    if (tag == KindTag("VORL")) {
        // Pressing fires and stamps the start time; releasing switches the firing off. The release
        // is not tied to a target, so firing can still be ended after the target is lost.
        if (pressed) {
            if (hostile && S().fireAtRegular) {
                S().fireAtRegular(shooter, *t, 1);
                if (WeaponSystem* w = static_cast<WeaponSystem*>(shooter.GetSystem(SYSTEM_WEAPONS)))
                    w->StampVorlanceStartTime();
            }
        } else if (WeaponSystem* w = static_cast<WeaponSystem*>(shooter.GetSystem(SYSTEM_WEAPONS))) {
            w->SetVorlanceFiring(false);
        }
        return;
    }
    if (tag == KindTag("VXTP")) {
        if (pressed && hostile && S().fireAtRegular) S().fireAtRegular(shooter, *t, 2);
        return;
    }
    // The target passed on may be null, and no hostility test has been made for these tags.
    if (S().fireWeaponByTag) S().fireWeaponByTag(shooter, tag, t);
}

void CraftProcess::OnFireOrder(uint32_t tag, bool pressed) {
    if (me) FireOrder(*me, tag, pressed);
}

// Fires from the craft named in m_physicsShip with this process's target. Nothing happens if that
// craft is gone or dying.
void CraftProcess::OnLinkedFireOrder(uint32_t tag, bool pressed) {
    if (!me) return;
    GameObject* proxy = HandleToLiveCraft(me->m_physicsShip);
    if (proxy && !proxy->IsDying()) FireOrder(*static_cast<Craft*>(proxy), tag, pressed);
}

// ---- the producers' routines ----

namespace {
constexpr uint32_t kConstructionRigKind = 0x40;

// The flag is tested before the cast, since static_cast itself checks nothing. Null means the
// owner is no producer, and the routines below test for it.
Producer* ProducerOf(GameObject* owner) {
    return owner && (owner->m_kindFlags & Producer::KIND_PRODUCER) ? static_cast<Producer*>(owner) : nullptr;
}
}  // namespace

// Puts a class in the producer's queue and records where it is to be built; UpdateBuild does the
// actual start. Orders with an argument other than none or a class are ignored.
void CraftProcess::StartBuild(const AiCmdInfo& command, bool) {
    Producer* producer = ProducerOf(owner);
    if (!producer || (command.ArgType != ARG_NONE && command.ArgType != ARG_CLASS)) return;
    // Handled before anything is reset, so removing a queued item does not disturb the current
    // command.
    if (command.what == CMD_CANCEL_BUILD_QUEUE_ITEM) {
        // Only the queue hears of it.
        producer->CancelQueueItem(command.param);
        return;
    }
    const bool rig = (owner->m_kindFlags & kConstructionRigKind) != 0;
    // A rig builds one facility at a time: while it builds, a new BUILD
    // would move the running build's site, so it is not taken.
    if (rig && command.what == CMD_BUILD && producer->IsBusy()) return;
    // At 0, UpdateBuild goes on to look at the queue as soon as the producer is free.
    BuildingState = 0;
    TakeCommandPath();
    // A busy producer keeps its primary command, and the new class just joins the queue.
    if (!producer->IsBusy()) SetPrimaryCommand(command.what);
    if (command.what != CMD_BUILD) return;
    // BUILD queues its class, one the producer offers.
    auto* c = static_cast<GameObjectClass*>(command.gameObjectClass);
    // A BUILD order without a class ends here with nothing queued, having made BUILD the primary
    // command. UpdateBuild uses this to go on to the next queued class.
    if (!c || !producer->Offers(c)) return;
    // The rig's (and an evolver's) new order replaces the one it has not started.
    if (rig || producer->HoldsOneBuildOrder()) producer->ClearQueue();
    producer->Enqueue(c);
    // A producer with a placement record builds where the order points: a
    // rig every class, another producer a starbase (a planet: in its orbit).
    BuildPlacement* placement = producer->m_pBuildPlacement;
    if (placement && (rig || dynamic_cast<StarbaseClass*>(c)) && Vector3IsFinite(command.actualWhere)) {
        Vector3 at;
        c->AdjustPlacement(command.actualWhere, at, producer);
        Matrix34 m;
        // The finished building will face away from the producer. UpdateBuild later reads the site
        // back from row 3 of this matrix.
        Matrix34LookDirection(m, at, at - producer->GetPosition());
        placement->buildMatrix = m;
        // Cleared before the class is asked, so the record of an earlier site does not remain when
        // this class returns none.
        placement->cookie.clear();
        placement->hasCookie = false;
        // The class's record of the site (a starbase's: its planet).
        if (auto* site = static_cast<std::vector<uint8_t>*>(c->NewBuildSite(&at))) {
            placement->cookie = std::move(*site);
            placement->hasCookie = true;
            delete site;
        }
        placement->gotoPosition = true;
    }
}

void CraftProcess::StartUpgrade(const AiCmdInfo&, bool) {
    Producer* producer = ProducerOf(owner);
    if (producer && producer->CanAcceptCommand(CMD_UPGRADE)) producer->StartUpgrade();
}

// Works as a small state machine. While the producer is busy it waits; with BuildingState at 1 a
// build has just ended; at 0 the next queued class is brought to its start. Each way out that
// cannot go on orders a stop.
void CraftProcess::UpdateBuild(float) {
    Producer* producer = ProducerOf(owner);
    if (!producer) {
        owner->SetCommandType(CMD_STOP);
        return;
    }
    if (producer->IsBusy()) {
        // A producer under construction still fights.
        if (!(owner->m_kindFlags & kConstructionRigKind)) AutoFireAt(FindTarget(false, false), true);
        return;
    }
    if (BuildingState == 1) {
        // The build ended: the next queued class starts through BUILD again.
        BuildingState = 0;
        // The new BUILD order carries no class, so StartBuild queues nothing and resets the state,
        // and the following step takes the next class from the queue.
        owner->SetCommand(AiCmdInfo(producer->IsQueueEmpty() ? CMD_STOP : CMD_BUILD));
        return;
    }
    if (producer->IsQueueEmpty()) {
        owner->SetCommandType(CMD_STOP);
        return;
    }
    // A rig flies to its site first, then the site must take the class.
    BuildPlacement* placement = producer->m_pBuildPlacement;
    if (placement && placement->gotoPosition && (owner->m_kindFlags & kConstructionRigKind)) {
        GameObjectClass* c = producer->GetBuildClass();
        const Vector3 site = placement->buildMatrix.GetRow(3);
        // The rig stops outside the new building: with radii of 20 and 50 the distance from the
        // site's centre is 20 + 50 + 10 = 80.
        const float reach = owner->GetRadius() + (c ? c->GetRadius() : 0.0f) + 10.0f;
        Vector3 side = owner->GetPosition() - site;
        const double length = side.Length();
        // A rig standing almost exactly on the site gives no usable direction, so a fixed one is
        // taken and a division by nearly zero is avoided.
        side = length > 1e-3 ? side * float(1.0 / length) : Vector3(0.0f, 0.0f, -1.0f);
        const Vector3 approach = site + side * reach;
        const Vector3 d = owner->GetPosition() - approach;
        // Within 15 units of the approach point the rig goes on to build at whatever speed.
        // Farther away, it keeps flying until HasArrived agrees and its speed is 2 or less.
        if (d.LengthSquared() > 15.0 * 15.0 && (!HasArrived(approach) || owner->GetSpeed() > 2.0f)) {
            // A stopped rig's engines stand at no speed.
            if (auto* engines = me ? static_cast<EngineSystem*>(me->GetSystem(SYSTEM_ENGINES)) : nullptr;
                engines && engines->GetSpeedSetting() == 0.0f)
                engines->SetSpeedSetting(1.0f);
            MoveToPoint(approach, false, approach, false);
            return;
        }
        // Checked on arrival, since the site can have become occupied during the flight. A refusal
        // cancels the build and stops the rig, so it does not try the same place again and again.
        if (!c || !c->CanPlaceAt(site, nullptr, 0)) {
            if (me && S().advisorEvent)
                S().advisorEvent(AdvisorEventNumber("CantBuildThere"), *me, owner->GetTeam());
            producer->CancelBuild();
            owner->SetCommandType(CMD_STOP);
            return;
        }
    }
    if (!producer->StartBuild()) {
        owner->SetCommandType(CMD_STOP);
        return;
    }
    // Set just after a successful start, so a 1 found when the producer is no longer busy means
    // that this build has ended.
    BuildingState = 1;
}

// Done in a single step: the build is cancelled and a stop ordered. An owner that is no producer
// is just stopped.
void CraftProcess::UpdateCancelBuild(float) {
    if (Producer* producer = ProducerOf(owner)) producer->CancelBuild();
    owner->SetCommandType(CMD_STOP);
}
// Accepts null, so callers can pass on the result of a handle lookup without a test of their own.
CraftProcess* GetCraftProcessOf(const GameObject* object) {
    return object ? object->GetCraftProcess() : nullptr;
}
