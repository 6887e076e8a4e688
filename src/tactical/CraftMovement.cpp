// The craft process's movement: the go family from intake to arrival, the
// primary and planned paths with the look-ahead goal, move-to-point and the
// speed limits behaviours put on the flight control.
#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "tactical/EllipsoidalForceAvoidance.h"
#include "tactical/FormationManager.h"
#include "tactical/PathPlanner.h"
#include "terrain/Wormhole.h"

// Carries a move order from intake to the flight control. StartGo settles the command kind, the
// route and the destination, and UpdateGo then runs each cycle to fire, request warp and steer.
// PrimaryPath holds the route of the order, PlannedPath the detailed way to its current point, and
// UpdateLookahead derives from the latter the goal and velocity that MoveToPoint passes on.
// MoveToPoint may call MoveTo, which calls FollowPath, which calls MoveToPoint again with the path
// hook off; that flag keeps the chain from looping.
LCONFIG_DEFINE_FLOAT(cfg_MIN_MOVE_DISTANCE_FOR_CLOAK, 1500.0f, true);
// Both tether ranges multiply a squared radius, so they are squares themselves: 100 means 10 radii
// and 25 means 5 radii.
LCONFIG_DEFINE_FLOAT(cfg_FollowTetherMaxRange, 100.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_FollowTetherMinRange, 25.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_FollowTetherMinRangeSpeedReduction, 0.7f, true);
LCONFIG_DEFINE_INT(cfg_METHOD, 0, true);

namespace {
constexpr int32_t kVoiceMove = 2;
constexpr int32_t kVoiceArrived = 30;
// Compared with chosenAttackMode in FollowPath, where it turns off the arrival stop.
constexpr int32_t kAttackChase = 8;

const CraftProcessServices& S() { return GetCraftProcessServices(); }

double Dist2(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared(); }

float Radius(const GameObject& o) { return o.GetSphere().radius; }

float TooCloseToWarp(const GameObject& o) { return o.GetTooCloseToWarpDistance(); }

// The top speed of the craft's engines as the go family reads it.
float EngineTopSpeed(const GameObject& o) {
    const auto* e = static_cast<const EngineSystem*>(o.GetSystem(SYSTEM_ENGINES));
    return e ? e->GetMaxSpeed(10000.0f, true) : 0.0f;
}
}  // namespace

// ---- paths ----

void CraftProcess::TakeCommandPath() {
    DeleteUnnamedAiPath(&PlannedPath);
    // Makes the next MoveTo or MoveToFar lay a new route even if its point is close to the last
    // one; RouteStraightTo clears the flag.
    InitPathPlanning = true;
    DeleteUnnamedAiPath(&PrimaryPath);
    // The route of the command: an unnamed copy the process owns (a named
    // path stays in the global list).
    if (owner && owner->GetNewOrder().wherePtr) {
        PrimaryPath = new AiPath(*owner->GetNewOrder().wherePtr);
        PrimaryPath->SetLabel(nullptr);
    }
    PrimaryPathNum = 0;
    PlannedPathDistance = 0.0f;
}

// The flight control's own value wins when it is positive. Otherwise the distance grows with size
// and speed so that a fast craft does not overshoot: radius 20 and speed 100 give max(120, 200),
// squared 40000.
float CraftProcess::WaypointRadiusSquared() const {
    if (me && me->GetControl()) {
        const float r2 = me->GetControl()->GetArrivalDistanceSquared();
        if (r2 > 0.0f) return r2;
    }
    if (!me) return 0.0f;
    const float r = std::max(6.0f * Radius(*me), 2.0f * me->GetSpeed());
    return r * r;
}

// Returns the seconds since the craft last left a sphere around the stored position; the argument
// is a squared distance, so 10000 means 100 units. The call also moves that position and restarts
// the time, so asking changes the state. Slow drift adds up, because the position stays put until
// the limit is passed.
float CraftProcess::TimeSinceProgress(float distanceSquared) {
    const float now = GameClockGetTime();
    if (me && Dist2(me->GetTransformPosition(), lastProgressPosition) > distanceSquared) {
        lastProgressTime = now;
        lastProgressPosition = me->GetTransformPosition();
    }
    return now - lastProgressTime;
}

// A new route of the one point p, planned afresh as it is followed.
void CraftProcess::RouteStraightTo(const Vector3& p) {
    DeleteUnnamedAiPath(&PrimaryPath);
    PrimaryPath = new AiPath(p);
    // A negative index makes FollowPath start at point 0 and drop the old planned path.
    PrimaryPathNum = -1;
    PlannedPathDistance = 0.0f;
    InitPathPlanning = false;
    FollowPath();
}

// Returns true when a path took over the movement of this cycle and false when the caller should
// steer straight. Beyond 1000 units a path is used in any case; between 200 and 1000 it takes more
// than 4 seconds without progress, or an earlier stall with a planned path still present.
bool CraftProcess::MoveTo(float x, float y, float z) {
    if (!me) return false;
    const Vector3 p(x, y, z);
    const double d = (p - me->GetTransformPosition()).Length();
    const float s = TimeSinceProgress(10000.0f);
    if (s > 4.0f) stuck = true;
    const bool far = d > 200.0 && (s > 4.0f || (stuck && PlannedPath));
    if (d <= 1000.0 && !far) return false;
    // The route is kept while the point is within 800 units of the one it was laid for. That
    // position is renewed just when a route is laid, so small moves of a target add up until a new
    // route is due.
    if (!InitPathPlanning && Dist2(p, GotoObjectLastPosition) <= 800.0 * 800.0) {
        FollowPath();
        return true;
    }
    GotoObjectLastPosition = p;
    RouteStraightTo(p);
    return true;
}

bool CraftProcess::MoveToFar(float x, float y, float z) {
    if (!me) return false;
    const Vector3 p(x, y, z);
    const double d = (p - me->GetTransformPosition()).Length();
    const float s = TimeSinceProgress(10000.0f);
    // An existing planned path needs a distance above 500. Without one the stall must pass 8
    // seconds beyond 1000 units, or 16 beyond 500: at 700 units a stall of 10 seconds is not
    // enough, at 1200 it is.
    const bool go = (d > 1000.0 && (s > 8.0f || PlannedPath)) || (d > 500.0 && (s > 16.0f || PlannedPath));
    if (!go) return false;
    if (!InitPathPlanning && Dist2(p, GotoObjectLastPosition) <= 1500.0 * 1500.0) {
        FollowPath();
        return true;
    }
    GotoObjectLastPosition = p;
    // Puts the progress time ahead by a random delay; a draw of 2 makes the stall count start at
    // -2 seconds. Crafts that were stuck together thus do not all plan again at once.
    lastProgressTime = GameClockGetTime() + (g_syncRandom ? g_syncRandom->RandScaled(3.0f) : 0.0f);
    RouteStraightTo(p);
    return true;
}

void CraftProcess::FollowPath() {
    if (!me) return;
    const Vector3 position = me->GetTransformPosition();
    const float waypoint2 = WaypointRadiusSquared();
    const int32_t n = PrimaryPath ? PrimaryPath->GetPointCount() : 0;
    // Call site: while the avoidance switch is set the last primary point
    // is pushed clear first (the switch is never set).
    if (n == 0 || PrimaryPathNum < 0) {
        PrimaryPathNum = 0;
        // FollowPath plans when PlannedPath is null, so dropping it here and at each change of
        // waypoint is what asks for a new plan.
        DeleteUnnamedAiPath(&PlannedPath);
    } else if (PrimaryPathNum < n - 1) {
        // The index moves on inside the waypoint radius, before the exact point is reached. The
        // last point of an ordinary path is not passed this way; it is left to the arrival test.
        if (Dist2(position, PrimaryPath->GetPoint(PrimaryPathNum)) < waypoint2) {
            ++PrimaryPathNum;
            DeleteUnnamedAiPath(&PlannedPath);
        }
    } else if (PrimaryPath->pathType == AiPath::TYPE_PATROLLED) {
        if (Dist2(position, PrimaryPath->GetPoint(PrimaryPathNum)) < waypoint2) {
            // A patrol starts again at its first point.
            PrimaryPathNum = 0;
            DeleteUnnamedAiPath(&PlannedPath);
        }
    }
    if (n == 0) return;
    // A route shorter than the stored index would otherwise be read past its end.
    PrimaryPathNum = std::min(PrimaryPathNum, n - 1);

    // Throws away a plan that has brought no progress for 15 seconds, unless the craft is near its
    // end, held by asteroids or without working engines. TimeSinceProgress comes after the
    // distance test, so its update of the stored position does not happen near the end.
    if (PlannedPath && PlannedPath->GetPointCount() > 0 &&
        Dist2(position, PlannedPath->GetPoints().back()) > waypoint2 && TimeSinceProgress(10000.0f) > 15.0f &&
        !BlockedByAsteroids && me->EnginesWork()) {
        DeleteUnnamedAiPath(&PlannedPath);
        lastProgressTime = GameClockGetTime() + (g_syncRandom ? g_syncRandom->RandScaled(3.0f) : 0.0f);
    }

    if (!PlannedPath) {
        const Vector3 target = PrimaryPath->GetPoint(PrimaryPathNum);
        const bool keepExact = me->m_warpForever || attackFlagC || !me->m_force_onto_map;
        const bool direct = me->m_targetingExcluded || me->m_warpForever || attackFlagC;
        const AI* ai = GetGlobalAI();
        const AI_Team* slot = ai ? ai->GetTeam(me->GetTeam()) : nullptr;
        const bool allowWormholes = slot && slot->UseWormholes;
        float unused = 0.0f;
        // Without a planner a straight two-point path is used, so the steps below have a path to
        // follow either way.
        PathPlanner* planner = GetPathPlanner();
        AiPath* path = planner
                           ? planner->PlanPath(position, target, keepExact, direct, unused, allowWormholes)
                           : new AiPath(position, target, nullptr);
        if (!path) {
            // The team's strategic map counts the point as unreachable for a
            // craft on a strategic task of kind 5.
            const StrategicAIServices& strategy = GetStrategicAIServices();
            if (me->GetStrategicGoalType() == 5 && strategy.reportUnreachable)
                strategy.reportUnreachable(me->GetTeam(), target);
            // With no way to the point the order ends in a stop, except for search-and-destroy and
            // scouting, which keep their command. PlannedPath stays null, so a later call tries to
            // plan again.
            if (PrimaryCommand != CMD_SEARCH_AND_DESTROY && PrimaryCommand != CMD_SCOUT)
                owner->SetCommandType(CMD_STOP);
            return;
        }
        PlannedPath = path;
        CurrentPlannedPathPoint = -1;
        PlannedPathDistance = 0.0f;
    }

    // Must run before MoveToPoint, which uses the CurrentGoal and VelocityAtGoal set here.
    UpdateLookahead();
    const Vector3 last = PrimaryPath->GetPoints().back();
    // The destination is the end of the whole route, not the current waypoint, while the craft
    // aims at the look-ahead goal. Guarding and chasing skip the arrival test, whose stop order
    // would end them.
    Vector3 end = last;
    PushPointClear(end, *me, last, last - position, false, true);
    MoveToPoint(end, PrimaryCommand != CMD_GUARD && chosenAttackMode != kAttackChase, CurrentGoal, true);
}

// Finds the nearest point on the planned path and sets the goal one waypoint radius further along
// it. Returns false and leaves the goal as it was when there is no path to follow.
bool CraftProcess::UpdateLookahead() {
    if (!me || !PlannedPath || PlannedPath->GetPointCount() == 0) return false;
    AiPath& path = *PlannedPath;
    const Vector3 position = me->GetTransformPosition();
    Vector3 nearest;
    int32_t j = 0;
    float fraction = 0.0f;
    path.NearestOnPath(position, nearest, j, fraction);
    path.GetLength();  // builds the cumulative lengths
    // Distance along the path up to the nearest point: with segments of 300 and 500 and the
    // nearest point at 0.2 of the second it is 300 + 100 = 400, and a radius of 200 puts the goal
    // at 600.
    float s0 = 0.0f;
    for (int32_t i = 0; i < j; ++i) s0 += path.SegmentLength(i, 1.0f);
    s0 += path.SegmentLength(j, 1.0f) * fraction;
    const float L = std::sqrt(WaypointRadiusSquared());
    int32_t hint = j;
    Vector3 goal = path.PointAtDistance(s0 + L, hint);
    const int32_t n = path.GetPointCount();
    const int32_t k = std::clamp(hint, 0, std::max(n - 1, 0));
    const float arrival = me->GetControl() ? me->GetControl()->m_arrivalRadius : 0.0f;
    // Not moved out when it is the path's end (else the arrival test, which
    // is tighter, could never pass) or when it lies on the craft.
    const Vector3 offset = goal - position;
    const bool atEnd = Dist2(goal, path.GetPoints().back()) == 0.0;
    // A goal inside the arrival radius is pushed out along the same line: 15 units away with an
    // arrival radius of 20 becomes 20.
    if (!atEnd && offset.LengthSquared() > 0.0 && offset.LengthSquared() < double(arrival) * arrival)
        goal = position + Vector3Normalized(offset) * arrival;
    CurrentGoal = goal;

    // The direction is that of the segment at the goal. At the last point of a path with more than
    // two points the difference is zero, and the unit vector below stands in; this also avoids
    // normalising a zero vector.
    Vector3 direction;
    if (k + 1 < n)
        direction = path.GetPoint(k + 1) - path.GetPoint(k);
    else if (n == 2 && k == 1)
        direction = path.GetPoint(1) - path.GetPoint(0);
    else
        direction = path.GetPoint(n - 1) - path.GetPoint(k);
    const float top = me->GetControl() ? me->GetControl()->GetMaxSpeed() : 0.0f;
    if (direction.LengthSquared() < 1e-12 || me->GetSpeed() < 1e-6f)
        VelocityAtGoal = Vector3(1, 0, 0);
    else
        VelocityAtGoal = Vector3Normalized(direction) * top;
    CurrentPlannedPathPoint = k;
    PlannedPathDistance = s0 + L;
    ClosestPointToPath = nearest;
    return true;
}

// ---- move-to-point ----

bool CraftProcess::HasArrived(const Vector3& point) const {
    if (!me) return false;
    const float arrival = me->GetControl() ? me->GetControl()->m_arrivalRadius : 20.0f;
    // Arrival is much tighter than the waypoint radius: a craft of radius 50 with an arrival
    // radius of 20 must be closer than min(20, 10) = 10.
    const float r = std::min(arrival, 0.2f * Radius(*me));
    return Dist2(me->GetTransformPosition(), point) < double(r) * r;
}

// Takes one step towards the destination by way of the aim point. The order matters: the aim is
// pushed clear, then arrival is tested, then a path may take over, and after that avoidance has
// the last word on the aim. Callers that already follow a path, or want a straight line, set
// skipPathHook.
void CraftProcess::MoveToPoint(const Vector3& destination, bool checkArrival, const Vector3& aimPoint,
                               bool skipPathHook) {
    if (!me) return;
    ControlInterface* c = me->GetControl();
    movedThisCycle = true;
    const Vector3 position = me->GetTransformPosition();
    MoveRequest request{aimPoint, destination, cycleDt};
    PushPointClear(request.aimPoint, *me, aimPoint, aimPoint - position, false, true);

    // The test uses the aim point after it was pushed clear, so a point inside an obstacle can
    // still count as reached.
    if (checkArrival && HasArrived(request.aimPoint)) {
        owner->SetCommandType(CMD_STOP);
        // The voice draws nothing from the lockstep and changes only its own
        // presentation record: the voice switch is a local setting.
        const bool human = !owner->IsAiTeam();
        // Without the service the switch counts as 1. A value other than 1 silences human teams,
        // and an active warp effect silences both kinds.
        const int32_t voiceSwitch = S().voiceSwitch ? S().voiceSwitch() : 1;
        if (!(c && c->IsWarpEffectActive()) && !(human && voiceSwitch != 1))
            me->PlayCaptainVoice(kVoiceArrived);
        return;
    }
    // Once MoveTo reports true, FollowPath has already gone through its own MoveToPoint, so a
    // second request here would overwrite it.
    if (!skipPathHook && MoveTo(request.aimPoint.x, request.aimPoint.y, request.aimPoint.z)) return;
    if (cfg_useAltGoalPointModification && c) {
        // The goal is the step's current point and the aim its next one.
        ControlPathStep step{request.destination, request.aimPoint, request.aimPoint - position};
        c->AdjustPathStep(step);
        request.aimPoint = step.next;
    }

    bool refused = false;
    bool storeChase = true;
    if (avoidanceEnabled && avoidance && avoidance->IsAvoidanceOn()) {
        // A craft that is almost at rest skips the avoidance step; its aim is stored as the last
        // safe one and SafeAnchor keeps its old value.
        if (me->GetSpeed() > 0.1f) {
            avoidance->BeginUpdate();
            Vector3 chase = request.aimPoint;
            // If no clear aim is found, the speed goes to 0, the last safe aim is put back, and
            // the refused flag later holds back the GoTo so that the zero speed stands.
            if (!avoidance->ComputeChase(chase, request.aimPoint, request)) {
                if (c) c->SetDesiredSpeed(0.0f);
                chase = avoidance->GetLastSafeChase();
                refused = true;
            }
            request.aimPoint = chase;
            avoidance->SetLastSafeChase(request.aimPoint);
            avoidance->EndUpdate();
        } else {
            avoidance->SetLastSafeChase(request.aimPoint);
            storeChase = false;
        }
    }
    if (storeChase) SafeAnchor = request.destination;
    // The flight control learns how far the goal is, so that warp ends there.
    if (c) c->TrackWarpTarget(request.destination);
    if (BlockedByAsteroids) {
        if (c) {
            c->SetDesiredSpeed(0.0f);
            c->SetTryWarp(false);
        }
        // The flag holds the craft for one cycle and is used up here; whoever wants it to stay
        // stopped must set it again.
        BlockedByAsteroids = false;
        return;
    }
    // The distance is squared, so this skips the request within 0.001 units of the destination,
    // where there is no direction to fly.
    if (Dist2(position, request.destination) < 1e-6 || !c) return;
    if (refused) {
        c->SetTryWarp(false);
        return;
    }
    c->GoTo(ControlGoToStep{request.destination, request.aimPoint, VelocityAtGoal});
}

// ---- the go family ----

void CraftProcess::CancelWarpRequest() {
    if (me && me->GetControl()) me->GetControl()->SetTryWarp(false);
}

void CraftProcess::MaybeCloakForLongMove() {
    if (!owner || !IsComputerTeam() || owner->IsFullyCloaked() || !owner->CanUseCloak()) return;
    // The draw comes before the team is looked up, so a craft that passed the first test uses one
    // number from the generator whether or not it cloaks. Without the generator x is 100, and a
    // percentage up to 100 does not cloak.
    const float x = g_syncRandom ? g_syncRandom->RandScaled(100.0f) : 100.0f;
    const Team* team = GetTeam(owner->GetTeam());
    float percent = 0.0f;
    switch (team ? team->slotType : 0) {
        case 3:
            percent = EASY_AI_CLOAK_PERCENT;
            break;
        case 4:
            percent = MEDIUM_AI_CLOAK_PERCENT;
            break;
        case 5:
            percent = HARD_AI_CLOAK_PERCENT;
            break;
        default:
            break;
    }
    if (x < percent) owner->Cloak();
}

// Gives the place of this craft relative to the leader as the difference of their slots times the
// scale: slot x of 100 and 20 at scale 1.5 give 120. Both must be in the same formation and hold
// slots inside its list; on failure the offset is left alone.
bool CraftProcess::SlotOffsetFromLeader(Vector3& offset) const {
    const GameObject* leader = HandleToLiveCraft(formationLeader);
    const CraftProcess* lead = leader ? leader->GetCraftProcess() : nullptr;
    const FormationManager* manager = GetFormationManager();
    if (!lead || !manager || lead->FormationNum != FormationNum) return false;
    const Formation* formation = manager->Get(FormationNum);
    if (!formation) return false;
    const auto slots = int32_t(formation->slots.size());
    if (FormationSlot < 0 || FormationSlot >= slots || lead->FormationSlot < 0 ||
        lead->FormationSlot >= slots)
        return false;
    offset = (formation->slots[size_t(FormationSlot)].position -
              formation->slots[size_t(lead->FormationSlot)].position) *
             FormationScale;
    return true;
}

// Takes in a move order and resets the movement state for it. The kind is rewritten on the way:
// formation orders need a live leader, warp orders may be downgraded, and single moves and
// wormhole orders become plain ones. The route, the queue and the warp request are then derived
// from the result.
void CraftProcess::StartGo(const AiCmdInfo& command, bool speak) {
    if (!owner) return;
    // Call site: "z47_mothership.odf" stops unless the set-up's
    // mothership-move switch (on by default) is on.
    owner->ClearSavedOrders();
    // Clears the warp request of the order before; a new one is made further down if this order
    // wants it.
    CancelWarpRequest();
    int32_t kind = command.what;
    SetPrimaryCommand(kind);
    const bool warpKind = kind == CMD_GO_WARP || kind == CMD_GO_WARP_SINGLE;
    if (speak && !warpKind && me) me->PlayCaptainVoice(kVoiceMove);
    // A record of the object kind without a handle moves along its path.
    MovingToObject = command.ArgType == ARG_TARGET && command.who != 0;
    if (me && me->GetControl()) me->GetControl()->ClearGoals();
    // A live target makes this an object move whatever the argument type says. If the handle is
    // dead, GotoObject is 0 while MovingToObject may still be set, and UpdateGo then stops the
    // craft.
    if (GameObject* target = HandleToLiveGameObject(command.who)) {
        GotoObject = target->GetHandle();
        MovingToObject = true;
    } else {
        GotoObject = 0;
    }
    // A form-up order drops the target object and the attack mode, so the craft goes by its path
    // and slot. Without a live leader it ends at once.
    if (kind == CMD_FORMFORMATION) {
        if (!HandleToLiveCraft(formationLeader)) {
            owner->SetCommandType(CMD_STOP);
            return;
        }
        // The form-up order carries the formation's number.
        if (command.param >= 0 && command.param < FormationManager::kTableSize)
            SetFormationNum(command.param);
        ShareHeadingWithFleet();
        Vector3 offset;
        if (SlotOffsetFromLeader(offset)) OffsetToTarget = offset;
        GotoObject = 0;
        MovingToObject = false;
        chosenAttackMode = m_desiredAttackMode = ATTACK_MODE_NONE;
    }
    bool wantWarp = false;
    if (warpKind) {
        // A cloaking craft flies a warp order as a single move without warp, which also takes it
        // out of its fleet below.
        if (owner->IsCloaking()) {
            kind = CMD_GO_SINGLE;
        } else {
            wantWarp = true;
            // Remembered so that neither this call nor the first pass of UpdateGo along a path
            // requests warp for a craft already in it; that pass then clears the flag.
            if (owner->IsAtWarp()) wasAtWarp = true;
        }
    }
    if (kind == CMD_GO_SINGLE || kind == CMD_GO_WARP_SINGLE) {
        kind = kind == CMD_GO_SINGLE ? CMD_GO : CMD_GO_WARP;
        // A single move takes the craft out of its AI fleet; its roster slot
        // stays.
        if (me) me->SetFleetIndex(-1);
    }
    if (kind == CMD_WORMHOLE) kind = CMD_GO;
    // Stores the kind a second time, now in its final form; UpdateGo compares against CMD_GO_WARP
    // and would miss the single variant.
    SetPrimaryCommand(kind);

    TakeCommandPath();
    // A route that is already fully planned is copied as the planned path, so FollowPath does not
    // ask the planner. The index must be 0 here, as a negative one would make FollowPath drop the
    // copy.
    if (command.fullyPlannedPath && PrimaryPath) {
        DeleteUnnamedAiPath(&PlannedPath);
        PlannedPath = new AiPath(*PrimaryPath);
        PlannedPath->SetLabel(nullptr);
        PrimaryPathNum = 0;
        PlannedPathDistance = 0.0f;
        CurrentPlannedPathPoint = -1;
        InitPathPlanning = false;
    }
    BuildingState = 0;
    QueueDestination = 0;

    // For an object the distance runs from hull to hull: centres 1000 apart with radii 100 and 20
    // give 880, and overlap gives 0. It stays 0 if the object is gone, so neither warp nor cloak
    // is triggered.
    float d = 0.0f;
    const Vector3 position = owner->GetTransformPosition();
    if (MovingToObject) {
        if (GameObject* target = HandleToLiveGameObject(GotoObject))
            d = std::max(0.0f, float((target->GetTransformPosition() - position).Length()) - Radius(*target) -
                                   Radius(*owner));
        if (GameObject* hole = LiveQueueTaker(GotoObject)) QueueDestination = hole->GetHandle();
        // A gate array queues its crafts for the wormhole it holds open.
        if (GameObject* gate = HandleToLiveCraft(GotoObject))
            if (Wormhole* hole = static_cast<Craft*>(gate)->GetGateWormhole())
                QueueDestination = hole->GetHandle();
    } else if (PrimaryPath && PrimaryPath->GetPointCount() > 0) {
        d = float((PrimaryPath->GetPoints().back() - position).Length());
        const Vector3 end = PrimaryPath->GetPoints().back();
        // A path that ends within 5 units of something that takes a queue (25 is squared) counts
        // as an order to enter it.
        if (GameObject* hole = NearestQueueTaker(end, 10000.0);
            hole && (hole->GetPosition() - end).LengthSquared() < 25.0)
            QueueDestination = hole->GetHandle();
    }
    if (wantWarp && !wasAtWarp) {
        SetTeamWarpWatch(owner->GetTeam());
        // Short trips set no warp request, though the team's warp watch is set before the distance
        // is known.
        if (d > TooCloseToWarp(*owner) && me && me->GetControl()) me->GetControl()->SetTryWarp(true);
    }
    if (d > cfg_MIN_MOVE_DISTANCE_FOR_CLOAK) MaybeCloakForLongMove();
    // A craft that is already at the end of its route and slower than half its top speed just
    // turns towards the point. Patrols are left out, since their end is not a goal to settle on.
    if (me && PrimaryPath && PrimaryPath->pathType != AiPath::TYPE_PATROLLED && me->GetControl() &&
        d < me->GetControl()->m_arrivalRadius && me->GetSpeed() < 0.5f * EngineTopSpeed(*me))
        PrimaryCommand = CMD_GO_DIRECTION;
}

void CraftProcess::UpdateGo(float) {
    if (!me) return;
    ControlInterface* c = me->GetControl();
    const Vector3 position = me->GetTransformPosition();
    GameObject* found = nullptr;
    // Tactics 0 and 1 both fire on the way, but a later test lets just 0 leave the route to
    // attack.
    if (Tactics == 0 || Tactics == 1) {
        found = FindTarget(false, true);
        AutoFireAt(found, false);
    }
    if (PrimaryPath && PrimaryPath->GetPointCount() > 0 && c) {
        const double dist = (PrimaryPath->GetPoints().back() - position).Length();
        // The warp request is renewed each cycle and falls away near the end of the route, unless
        // the craft is still at warp.
        c->SetTryWarp(PrimaryCommand == CMD_GO_WARP && !wasAtWarp &&
                      (dist > TooCloseToWarp(*me) || me->IsAtWarp()));
        wasAtWarp = false;
    }
    if (c) c->LimitSpeed(EngineTopSpeed(*me));
    // Comes before the steering, since a craft that starts its own attack must not also send a
    // move request in this cycle.
    if (PrimaryCommand != CMD_FORMFORMATION && Tactics == 0 && found && MayBreakOffToEngage() &&
        IsWithinAggroRange(*found)) {
        AttackOnOwnInitiative(*found);
        return;
    }
    if (PrimaryCommand != CMD_FORMFORMATION) {
        ShareHeadingWithFleet();
        // The leader is held to a share of its slowest member's speed so that the others can keep
        // up; it follows the full-speed cap above and lowers it.
        if (c && IsOwnFleetLeader()) {
            const FormationServices& f = GetFormationServices();
            if (f.fleetSlowestSpeed)
                c->LimitSpeed(FORMATION_LEADER_SLOWDOWN * f.fleetSlowestSpeed(me->m_AIFleet, c->m_tryWarp));
        }
    }
    // A queue destination replaces both path and object steering.
    if (QueueDestination) {
        JoinQueueAtEnd();
        return;
    }
    if (!MovingToObject) {
        FollowPath();
        TryQueuedSpecial();
        return;
    }
    GameObject* target = HandleToLiveGameObject(GotoObject);
    if (!target) {
        owner->SetCommandType(CMD_STOP);
        return;
    }
    Vector3 aim = target->GetTransformPosition();
    PushPointClear(aim, *me, target->GetTransformPosition(), target->GetTransformPosition() - position, false,
                   true);
    // Arrival ends the move at things that stand still or nearly so. A craft moving at 5 or faster
    // is followed without an end, with its speed as a tether; a starbase counts as standing
    // whatever its speed.
    bool check = !target->IsCraft() || target->IsPlanet() || (target->m_kindFlags & 0x80000) ||
                 target->GetSpeed() < 5.0f;
    if (target->IsCraft()) {
        const Craft& craft = static_cast<const Craft&>(*target);
        if (craft.GetCraftClass().m_isStarbase) check = true;
        LimitSpeedForTether(*target);
    }
    // The path hook stays on, so a distant target is reached by a planned route and a near one
    // directly.
    MoveToPoint(aim, check, aim, false);
}

bool CraftProcess::IsOwnFleetLeader() const {
    const FormationServices& f = GetFormationServices();
    // Without the leader service the answer is false, and a fleet craft is then treated as an
    // ordinary member.
    return me && me->m_AIFleet >= 0 && f.fleetLeader && f.fleetLeader(me->m_AIFleet) == me->GetHandle();
}

void CraftProcess::ShareHeadingWithFleet() {
    if (!IsOwnFleetLeader() || !me->GetControl() || !S().setFleetOrientation) return;
    S().setFleetOrientation(me->m_AIFleet, me->GetControl()->GetHeading());
}

// Keeps a follower from running into what it follows. With the larger radius 60 there is no cap
// beyond 600 units, the other's speed applies from there down to 300, and 0.7 of it within 300.
// Planets and stations are skipped, as matching their speed would halt the approach.
void CraftProcess::LimitSpeedForTether(const GameObject& o) {
    if (!me || !me->GetControl() || o.IsPlanet() || (o.m_kindFlags & Entity::KIND_STATIONS)) return;
    const double d2 = Dist2(me->GetTransformPosition(), o.GetTransformPosition());
    const double R = std::max(Radius(*me), Radius(o));
    if (d2 > cfg_FollowTetherMaxRange * R * R) return;
    const float f = d2 <= cfg_FollowTetherMinRange * R * R ? cfg_FollowTetherMinRangeSpeedReduction : 1.0f;
    me->GetControl()->LimitSpeed(f * o.GetSpeed());
}

// A shorter intake than StartGo: it sets the command and the route and leaves fleet, target
// object, queue and warp choice alone.
void CraftProcess::StartGoWok(const AiCmdInfo& command, bool speak) {
    CancelWarpRequest();
    SetPrimaryCommand(command.what);
    if (speak && me) me->PlayCaptainVoice(kVoiceMove);
    TakeCommandPath();
}

// Turns the craft towards the end of its path and adjusts its height without travelling there.
// With no path there is nothing to face, and the order ends.
void CraftProcess::UpdateGoDirection(float) {
    if (!me || !PrimaryPath || PrimaryPath->GetPointCount() == 0) {
        if (owner) owner->SetCommandType(CMD_STOP);
        return;
    }
    if (Tactics == 0 || Tactics == 1) AutoFireAt(FindTarget(false, true), false);
    Vector3 d = PrimaryPath->GetPoints().back() - me->GetTransformPosition();
    // For this command the height is ignored, so the heading alone decides when it is done.
    if (PrimaryCommand == CMD_GO_DIRECTION) d.y = 0.0f;
    // The heading is flat. If the point lies straight above or below, a fixed direction is used
    // instead, because a zero vector cannot be normalised.
    const Vector3 h = (d.x != 0.0f || d.z != 0.0f) ? Vector3Normalized(Vector3(d.x, 0.0f, d.z))
                                                   : Vector3Normalized(Vector3(1, 1, 1));
    ControlInterface* c = me->GetControl();
    const float arrival = c ? c->m_arrivalRadius : 20.0f;
    const Vector3 forward = me->GetMatrix().GetRow(2);
    const double dot = double(h.x) * forward.x + double(h.y) * forward.y + double(h.z) * forward.z;
    // Done when the height is within the arrival radius and the nose is within about 0.8 degrees
    // of the heading, the angle whose cosine is 0.9999.
    if (std::fabs(d.y) < arrival && dot > 0.9999) {
        owner->SetCommandType(CMD_STOP);
        return;
    }
    if (!c) return;
    c->SetDesiredDirection(h);
    // The displacement has just a vertical part, so the craft rises or sinks in place while it
    // turns.
    c->SetDesiredDisplacement(Vector3(0.0f, d.y, 0.0f));
}
