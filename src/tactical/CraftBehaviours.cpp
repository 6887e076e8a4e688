// The craft process's behaviours other than moving and attacking: following
// another craft, guarding an object, patrolling a path, searching, scouting
// and the idle behaviour of a stopped craft (which still defends itself,
// its allies and its position).
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/SensorSystem.h"
#include "rules/GameType.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "rules/Terramap.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "terrain/Producer.h"
#include "tactical/FormationManager.h"
#include "tactical/PathPlanner.h"

// Start methods reset the state left by the previous order and record the primary command; the
// matching Update methods then pick a target, fire and steer. A behaviour gives way by setting a
// new command on the owner and returning at once, so steering code further down does not run in
// that update. Targets are kept as handles and looked up again on use, which is how a dead leader
// or guarded craft is noticed. Following and guarding share GotoObject, OffsetToTarget and
// followedWormhole; searching and scouting share ScoutHuntTarget, which their Start methods must
// seed before the first update.
LCONFIG_DEFINE_FLOAT(cfgTOO_CLOSE_TO_WARP_TO_GUARD2, 9000000.0f, true);

namespace {
constexpr int32_t kVoiceAckn = 0;
constexpr int32_t kVoiceMove = 2;
constexpr int32_t kVoiceWarpStop = 28;
constexpr int32_t kVoiceStop = 29;
constexpr float kRecentHit = 1.0f;
constexpr float kStuckTime = 6.0f;
constexpr float kMapEdgeBuffer = 100.0f;
constexpr float kMapEdgeEpsilon = 0.1f;

// The members of the service structs are optional callbacks. Test each one before calling it, as
// the code below does; an absent one means the feature is skipped or, for wormholes, refused.
const CraftProcessServices& S() { return GetCraftProcessServices(); }
const StrategicAIServices& Strategy() { return GetStrategicAIServices(); }

float Radius(const GameObject& o) { return o.GetSphere().radius; }

bool IsCargoOrFreighter(const GameObject& o) { return (o.m_kindFlags & (0x40000000u | 0x80u)) != 0; }

float EngineTopSpeed(const GameObject& o) {
    const auto* e = static_cast<const EngineSystem*>(o.GetSystem(SYSTEM_ENGINES));
    return e ? e->GetMaxSpeed(10000.0f, true) : 0.0f;
}

// Accepts null, so the result of a handle lookup can be passed in directly.
bool IsLiveCraft(const GameObject* o) { return o && o->IsCraft() && !o->IsDying() && !o->IsDead(); }

bool EnginesPermanentlyDisabled(const GameObject& o) {
    const ShipSystem* e = o.GetSystem(SYSTEM_ENGINES);
    return e && e->m_permanentlyDisabled;
}

// Tries a non-empty craft name first, then the object's name, and falls back to the ODF name.
const char* NameOf(const GameObject& o) {
    if (o.IsCraft()) {
        const char* n = static_cast<const Craft&>(o).GetCraftName();
        if (n && *n) return n;
    }
    return o.GetName() ? o.GetName() : o.GetOdfName();
}
}  // namespace

// ---- small operations ----

void CraftProcess::SetMovingToObject(const GameObject* object) {
    // Stores the handle instead of the pointer, so a target that dies later does not leave a
    // dangling reference. Old goals are cleared only when a new object is given.
    if (object) {
        MovingToObject = true;
        GotoObject = object->GetHandle();
        if (me && me->GetControl()) me->GetControl()->ClearGoals();
    } else {
        GotoObject = 0;
        MovingToObject = false;
    }
}

GameObject* CraftProcess::GetMovingToObject() const {
    return MovingToObject ? HandleToLiveGameObject(GotoObject) : nullptr;
}

// Reads the position once and orders a move to it, so the craft returns to the spot where it was
// at the time of the call if it drifts.
void CraftProcess::HoldPosition() {
    if (!me) return;
    const Vector3 at = me->GetPosition();
    MoveToPoint(at, false, at, false);
}

bool CraftProcess::IsTransportingTo(const GameObject*) const {
    // Call site: the craft's crew transport destination (crew transport);
    // no transport is under way.
    return false;
}

// Gives the span left for a random draw once a buffer of 100 is kept at both edges. For an axis
// from -1000 to 1000 it is 2000 - 200.1 = 1799.9, so a point starting at -900 ends at most at
// 899.9. A width of 150 gives -50.1, which is raised to 0.
float CraftProcess::HuntScale(float minV, float maxV) {
    // A box narrower than the two buffers draws nothing (not a negative scale).
    return std::max(0.0f, maxV - minV - (2.0f * kMapEdgeBuffer + kMapEdgeEpsilon));
}

// Rejection sampling with at most 100 tries. On failure it returns false and leaves out untouched,
// so callers can keep their old target.
bool CraftProcess::PickRandomHuntPoint(Vector3& out) const {
    if (!me || !g_syncRandom) return false;
    const Terramap& map = GetTerramap();
    const float height = map.playMaxY - map.playMinY;
    PathPlanner* planner = GetPathPlanner();
    for (int32_t i = 0; i < 100; ++i) {
        Vector3 p;
        // Each try takes three draws from g_syncRandom. Changing their number or order, or the
        // tests that reject a point, changes what later users of that generator receive.
        p.x = map.playMinX + kMapEdgeBuffer + g_syncRandom->RandScaled(HuntScale(map.playMinX, map.playMaxX));
        // Height is drawn from the middle half of the playable box: with playMinY 0 and playMaxY
        // 800, the base is 200 and the scale 400, so y runs from 200 to 600.
        p.y = map.playMinY + 0.25f * height + g_syncRandom->RandScaled(0.5f * height);
        p.z = map.playMinZ + kMapEdgeBuffer + g_syncRandom->RandScaled(HuntScale(map.playMinZ, map.playMaxZ));
        if (planner && !planner->IsPointFree(p)) continue;
        // A player's scout would lose sight of its own hunt point.
        if (!IsComputerTeam() && S().insideConcealingNebula && S().insideConcealingNebula(p)) continue;
        out = p;
        return true;
    }
    return false;
}

// Returns a point behind the nearest shipyard as seen from the craft, so the yard lies between the
// craft and where it came from. A computer team's home point replaces it when that is nearer.
// Without a shipyard the craft's own position is the starting point.
Vector3 CraftProcess::GetRetreatPoint() const {
    if (!me) return Vector3();
    const Vector3 at = me->GetPosition();
    Vector3 point = at;
    if (GameObject* yard = S().nearestShipyard ? S().nearestShipyard(*me, me->GetTeam()) : nullptr) {
        const Vector3 across = yard->GetPosition() - at;
        // On the shipyard's centre any far side will do: +x is used.
        const Vector3 u = across.LengthSquared() > 1e-12 ? Vector3Normalized(across) : Vector3(1, 0, 0);
        // The factor 1.2 leaves a gap beyond touching spheres: radii of 200 and 50 give a point
        // 300 from the yard's centre, on the far side.
        point = yard->GetPosition() + u * (1.2f * (Radius(*yard) + Radius(*me)));
    }
    Vector3 home;
    if (IsComputerTeam() && Strategy().homePoint && Strategy().homePoint(me->GetTeam(), home) &&
        (home - at).LengthSquared() < (point - at).LengthSquared())
        point = home;
    return point;
}

// Returns true only if the wormhole order was given. A refusal replaces the present behaviour with
// a stop, so callers should return afterwards in either case.
bool CraftProcess::GoThroughWormhole(GameObject& wormhole) {
    if (!me) return false;
    if (!S().wormholeUsableBy || !S().wormholeUsableBy(wormhole, *me)) {
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        return false;
    }
    owner->SetCommand(AiCmdInfo(CMD_WORMHOLE, &wormhole, 0, false));
    followedWormhole = wormhole.GetHandle();
    // SetCommand above only files the next order, so CurrentCommandInfo still holds the follow or
    // guard command here. That is the command kept for the far side, and a value other than
    // CMD_NONE also tells craft following this one that it is going through.
    PostWormholeCommandInfo = CurrentCommandInfo;
    return true;
}

// A true result does not promise a victim. If the first match by handle has merely fired recently,
// both handles stay 0: with craft 5 firing and craft 9 being hit, craft 5 decides the answer.
// Callers must resolve and test both handles.
bool CraftProcess::FindAllyUnderAttack(uint32_t& shooter, uint32_t& victim) const {
    shooter = victim = 0;
    if (!me) return false;
    const auto* sensors = static_cast<const SensorSystem*>(me->GetSystem(SYSTEM_SENSORS));
    const double range = sensors ? sensors->GetRange() : 0.0;
    const int32_t team = me->GetTeam();
    // A team outside 0 to 31 gets an empty mask, which avoids an invalid shift and makes every
    // craft count as unseen.
    const uint32_t bit = team >= 0 && team < 32 ? 1u << team : 0u;
    std::vector<GameObject*> near;
    // The craft grid answers every craft that may lie within the range; the
    // exact distance test follows.
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(me->GetPosition(), float(range)); e;
         e = e->resultLink) {
        GameObject* o = static_cast<Craft*>(e->owner);
        if (!o || o->IsDying() || o->IsDead() || !(o->isVisible & bit)) continue;
        if ((o->GetPosition() - me->GetPosition()).LengthSquared() > range * range) continue;
        // The craft itself stays in the list, so its own hits and shots count too.
        if (o != me && !o->IsFriendlyTo(*me)) continue;
        near.push_back(o);
    }
    // The grid's own order depends on where objects fell: ascending handles
    // keep every machine alike.
    std::sort(near.begin(), near.end(),
              [](const GameObject* a, const GameObject* b) { return a->GetHandle() < b->GetHandle(); });
    for (GameObject* o : near) {
        if (o->WasHitWithin(kRecentHit) && o->IsHostileToTeam(o->m_attackerTeam)) {
            shooter = o->WhoShotMe;
            victim = o->GetHandle();
            return true;
        }
        if (o->HasShotWithin(kRecentHit)) return true;
    }
    return false;
}

// Builds a route parallel to the leader's planned path and orders the craft along it. The route
// begins at the craft's own position in place of the leader's first point; each later point is the
// leader's point plus the offset turned to the direction of the leg that ends there. A leader
// without a plan leads to a stop.
void CraftProcess::FollowPathOffset(GameObject& leader, const Vector3& offset) {
    if (!me) return;
    const CraftProcess* lp = leader.GetCraftProcess();
    if (!lp || !lp->PlannedPath || lp->PlannedPath->GetPointCount() == 0) {
        owner->SetCommand(AiCmdInfo(CMD_STOP));
        return;
    }
    const std::vector<Vector3>& plan = lp->PlannedPath->GetPoints();
    std::vector<Vector3> points{me->GetPosition()};
    for (size_t k = 1; k < plan.size(); ++k) {
        Matrix34 frame;
        Matrix34LookDirection(frame, Vector3(), plan[k] - plan[k - 1]);
        Vector3 o;
        Matrix34::RotateVector(o, frame, offset);
        points.push_back(plan[k] + o);
    }
    // Leaving before the allocation below means no AiPath is created that nobody would take over.
    if (owner == GameObject::GetCurrent()) return;
    auto* path = new AiPath(points.front());
    path->ReplacePoints(points);
    const ControlInterface* lc = leader.IsCraft() ? static_cast<Craft&>(leader).GetControl() : nullptr;
    // Copies the leader's warp setting, so that the follower does not fall behind a leader that
    // travels at warp.
    const AiCmdInfo go(lc && lc->m_tryWarp ? CMD_GO_WARP : CMD_GO, path, false, true);
    owner->SetCommand(go);
}

// ---- follow and guard ----

void CraftProcess::StartFollow(const AiCmdInfo& command, bool speak) {
    if (!owner) return;
    owner->ClearSavedOrders();
    ClearLeash();
    CancelWarpRequest();
    wasAtWarp = false;
    if (speak && me) me->PlayCaptainVoice(kVoiceMove);
    SetPrimaryCommand(command.what);
    FormationMove = command.param != 0 ? 1 : 0;
    MovingToObject = true;
    if (me && me->GetControl()) me->GetControl()->ClearGoals();
    if (GameObject* t = HandleToLiveGameObject(command.who)) GotoObject = t->GetHandle();
    // Starts the count that UpdateFollow raises: -3 becomes -2 and waits, then -2 becomes -1 and
    // the leader's route is examined. The delay is therefore one update.
    FollowThisCommand = -3;
    if (command.what == CMD_GUARD) {
        if (GameObject* G = HandleToLiveGameObject(GotoObject)) {
            const Vector3 away = owner->GetPosition() - G->GetPosition();
            // Sitting on the guarded centre: any side will do, +x is used.
            const Vector3 u = away.LengthSquared() > 1e-12 ? Vector3Normalized(away) : Vector3(1, 0, 0);
            // For guarding, the offset points from the guarded object to the craft along the world
            // axes. Radii of 100 and 150 give 1.25 * 250 = 312.5; radii of 80 and 100 give 225,
            // which is raised to 300.
            OffsetToTarget = u * std::max(300.0f, 1.25f * (Radius(*owner) + Radius(*G)));
        }
        TakeCommandPath();
        return;
    }
    if (owner->IsAtWarp()) wasAtWarp = true;
    // The path of the pending order takes precedence over the one in the command. Its second point
    // is not a place to go but carries the offset.
    const AiPath* path = owner->GetNewOrder().wherePtr ? owner->GetNewOrder().wherePtr : command.wherePtr;
    GameObject* F = HandleToLiveGameObject(command.who);
    if (command.pointFromTarget && F) {
        // The command named no offset (the palette's FOLLOW): the craft
        // keeps the place it has beside the followed craft, in that craft's
        // frame (the frame the station keeping turns the offset by).
        Matrix34 frame;
        Matrix34LookDirection(frame, Vector3(), F->GetMatrix().GetRow(2));
        Matrix34::InverseRotateVector(OffsetToTarget, frame, owner->GetPosition() - F->GetPosition());
    } else if (path && path->GetPointCount() >= 2) {
        OffsetToTarget = path->GetPoint(1);
    } else {
        LWARN("%s is CMD_FOLLOW without GetPoint(1)\n", NameOf(*owner));
        OffsetToTarget = Vector3();
    }
    TakeCommandPath();
}

// FollowThisCommand acts as the state: below -1 the craft is still waiting to examine the leader,
// from -1 upwards it keeps station. Losing the leader ends the behaviour with a stop.
void CraftProcess::UpdateFollow(float) {
    if (!me) return;
    GameObject* F = HandleToLiveCraft(GotoObject);
    if (!IsLiveCraft(F)) {
        CancelWarpRequest();
        owner->SetCommandType(CMD_STOP);
        return;
    }
    AutoFireAt(FindTarget(false, false), true);
    ControlInterface* c = me->GetControl();
    if (c) c->LimitSpeed(EngineTopSpeed(*me));
    if (FollowThisCommand >= -1) {
        Vector3 heading = F->GetMatrix().GetRow(2);
        Vector3 fleetHeading;
        const FormationServices& f = GetFormationServices();
        // When the followed craft leads the formation, the fleet's common heading is used, so
        // places in the formation need not swing with each turn of the leader's hull.
        if (formationLeader == F->GetHandle() && me->m_AIFleet >= 0 && f.fleetOrientation &&
            f.fleetOrientation(me->m_AIFleet, fleetHeading))
            heading = fleetHeading;
        KeepStationRelative(*F, heading, F->GetSpeed());
        if (!owner->m_hold) TryQueuedSpecial();
        return;
    }
    if (++FollowThisCommand != -1) return;
    const CraftProcess* fp = F->GetCraftProcess();
    // The followed craft's order for the wormhole is its next command for a
    // cycle, then its current one; a wormhole already gone for is not
    // taken twice.
    GameObject* hole = nullptr;
    if (fp && fp->PostWormholeCommandInfo.what != CMD_NONE) {
        hole = LiveQueueTaker(F->GetNewOrder().who);
        if (!hole) hole = LiveQueueTaker(F->GetCurrentCommand().who);
    }
    // Comparing with followedWormhole prevents a second order for the same hole while the leader
    // still shows its wormhole command.
    if (hole && hole->GetHandle() != followedWormhole) {
        GoThroughWormhole(*hole);
        return;
    }
    // Both craft have gone for the same hole, so the count restarts and followedWormhole is kept;
    // clearing it here would let the hole be ordered again.
    if (fp && fp->followedWormhole && fp->followedWormhole == followedWormhole) {
        FollowThisCommand = -3;
        return;
    }
    followedWormhole = 0;
    if (!FormationMove) {
        // A followed craft at rest has no route to copy: the craft waits
        // beside it and looks again, so that it follows when F moves on.
        const CraftProcess* lp = F->GetCraftProcess();
        if (!lp || !lp->PlannedPath || lp->PlannedPath->GetPointCount() < 2) {
            KeepStationRelative(*F, F->GetMatrix().GetRow(2), F->GetSpeed());
            FollowThisCommand = -3;
            return;
        }
        FollowPathOffset(*F, OffsetToTarget);
        return;
    }
    // Reached only for formation moves. Without a leader process, -1 is enough to select station
    // keeping on the next update.
    FollowThisCommand = fp ? fp->m_this_command : -1;
    // A computer-controlled craft cloaks with its leader.
    if (!IsHumanControlled() && F->IsCloaking()) owner->Cloak();
}

// Works down a list of priorities: engage an attacker, follow the guarded craft through a
// wormhole, keep the formation place, circle a starbase, and finally hold a place beside the
// guarded craft.
void CraftProcess::UpdateGuard(float) {
    if (!me) return;
    GameObject* G = HandleToLiveCraft(GotoObject);
    if (!IsLiveCraft(G)) {
        CancelWarpRequest();
        owner->SetCommandType(CMD_STOP);
        return;
    }
    ControlInterface* c = me->GetControl();
    if (c) c->LimitSpeed(EngineTopSpeed(*me));
    const float s = Radius(*me) + Radius(*G) + 50.0f;
    GameObject* A = nullptr;
    if (G->WasHitWithin(kRecentHit)) {
        GameObject* a = HandleToLiveCraft(G->WhoShotMe);
        if (IsLiveCraft(a) && !a->IsFriendlyTo(*me) && IsWithinAggroRange(*a)) A = a;
    }
    // An attacker of the guarded craft comes first. The craft's own attacker is considered only if
    // there is none, and then the leash to the guarded craft is set only for Tactics 2.
    if (MayBreakOffToEngage()) {
        if (A) {
            if (IsOutsideAggroRange(A->GetPosition(), G->GetPosition())) {
                owner->Decloak();
                SetLeashObject(*G);
                AttackOnOwnInitiative(*A);
                return;
            }
        } else if (me->WasHitWithin(kRecentHit)) {
            GameObject* B = HandleToLiveGameObject(me->WhoShotMe);
            if (B && B->IsHostileTo(*me) && IsWithinAggroRange(*B) &&
                IsOutsideAggroRange(B->GetPosition(), G->GetPosition())) {
                if (Tactics == 2) SetLeashObject(*G);
                AttackOnOwnInitiative(*B);
                return;
            }
        }
    }
    GameObject* t = FindTarget(false, false);
    AutoFireAt(t, true);
    const AiCmdInfo& guarded = G->GetCurrentCommand();
    if (GameObject* hole = guarded.what != CMD_QUEUE ? LiveQueueTaker(guarded.who) : nullptr) {
        // Already gone for it: the detour is under way.
        if (followedWormhole != hole->GetHandle()) GoThroughWormhole(*hole);
        return;
    }
    followedWormhole = 0;
    // Fleet members other than the leader take their formation place instead of a guard position
    // of their own, provided the leader is alive.
    if (me->m_AIFleet >= 0 && formationLeader != me->GetHandle() &&
        IsLiveCraft(HandleToLiveCraft(formationLeader))) {
        UpdateFormationOffset();
        KeepFormationPlace(true);
        UpdateFormationHeading(cycleDt);
        return;
    }
    const Vector3 g = G->GetPosition();
    // With a target, P lies on the target's side of the guarded craft, which puts the guard
    // between them. Without one it lies on the side where the guard already is, so no needless
    // crossing is made.
    const Vector3 toward = (t ? t->GetPosition() : me->GetPosition()) - g;
    // On the guarded centre no direction can be formed: the start's offset serves.
    const Vector3 P = toward.Length() > 0.01 ? g + Vector3Normalized(toward) * s : g + OffsetToTarget;
    if (!t && c) c->SetTryWarp(G->IsAtWarp());
    if (G->IsCraft() && static_cast<Craft*>(G)->GetCraftClass().m_isStarbase && !t) {
        // The circle grows with the sizes but stays within half the aggro range: s = 600 and a
        // range of 2000 give min(1200, 1000) = 1000.
        SteerOnCircle(g, std::min(2.0f * s, 0.5f * GetAggroRange()), true);
        ShareHeadingWithFleet();
        return;
    }
    const double d2 = (P - me->GetPosition()).LengthSquared();
    if (d2 > 1000.0 * 1000.0) {
        // d2 is a squared distance, so the default limit of 9000000 means 3000. Between 1000 and
        // 3000 the craft closes in without asking for warp here.
        if (c && !me->IsAtWarp() && d2 > cfgTOO_CLOSE_TO_WARP_TO_GUARD2) c->SetTryWarp(true);
        MoveToPoint(P, false, P, false);
    } else if (!t) {
        KeepStationRelative(*G, G->GetMatrix().GetRow(2), G->GetSpeed());
    } else if (c) {
        // Close enough to P, the guard only turns towards the target; the length test avoids a
        // direction made from a zero vector.
        const Vector3 to = t->GetPosition() - me->GetPosition();
        if (to.LengthSquared() > 1e-12) c->SetDesiredDirection(to);
    }
    ShareHeadingWithFleet();
}

// ---- patrol, search and scout ----

void CraftProcess::StartPatrol(const AiCmdInfo& command, bool speak) {
    if (!owner) return;
    owner->ClearSavedOrders();
    if (speak && me && me->GetCaptain()) me->PlayCaptainVoice(kVoiceMove);
    SetPrimaryCommand(CMD_PATROL);
    MovingToObject = false;
    if (me && me->GetControl()) me->GetControl()->ClearGoals();
    CancelWarpRequest();
    TakeCommandPath();
    QueueDestination = 0;
    BuildingState = 0;
    // Set after the command's path has been taken, so that the type lands on the path now to be
    // patrolled.
    if (PrimaryPath) PrimaryPath->pathType = AiPath::TYPE_PATROLLED;
    (void)command;
}

// Engages a target within aggro range, or else a hostile craft that hit this one recently and is
// in range. A target that is too far away is still fired at but does not pull the craft off its
// path.
void CraftProcess::UpdatePatrol(float) {
    if (!me) return;
    GameObject* t = FindTarget(false, false);
    AutoFireAt(t, true);
    ControlInterface* c = me->GetControl();
    if (c) c->LimitSpeed(EngineTopSpeed(*me));
    if (t && MayBreakOffToEngage()) {
        if (!IsWithinAggroRange(*t)) {
            t = nullptr;
            if (me->WasHitWithin(kRecentHit)) {
                GameObject* b = HandleToLiveCraft(me->WhoShotMe);
                if (IsLiveCraft(b) && b->IsHostileTo(*me) && IsWithinAggroRange(*b)) t = b;
            }
        }
        if (t) {
            AttackOnOwnInitiative(*t);
            return;
        }
    }
    ShareHeadingWithFleet();
    if (c && IsOwnFleetLeader()) {
        const FormationServices& f = GetFormationServices();
        // The leader is held to a fraction of the slowest member's speed, so that the others can
        // catch up and regain their places.
        if (f.fleetSlowestSpeed)
            c->LimitSpeed(FORMATION_LEADER_SLOWDOWN * f.fleetSlowestSpeed(me->m_AIFleet, c->m_tryWarp));
    }
    FollowPath();
    if (!owner->m_hold) TryQueuedSpecial();
}

void CraftProcess::StartSearchAndDestroy(const AiCmdInfo&, bool speak) {
    if (!owner) return;
    CancelWarpRequest();
    if (speak && me) me->PlayCaptainVoice(kVoiceAckn);
    SetPrimaryCommand(CMD_SEARCH_AND_DESTROY);
    if (me && me->GetControl()) me->GetControl()->ClearGoals();
    ScoutRadius = 500.0f;
    // Making the hunt target the present position means it counts as reached, so the first update
    // without an enemy picks a real point immediately.
    StartScoutPosition = ScoutHuntTarget = owner->GetPosition();
    MovingToObject = false;
    BuildingState = 0;
    TakeCommandPath();
}

void CraftProcess::UpdateSearchAndDestroy(float) {
    if (!me) return;
    GameObject* t = FindTarget(false, false);
    AutoFireAt(t, true);
    ControlInterface* c = me->GetControl();
    if (c) c->LimitSpeed(EngineTopSpeed(*me));
    if (!owner->m_hold) TryQueuedSpecial();
    if (t) {
        UpdateWeaponRange();
        const double R6 = combat->weaponRange;
        // Manoeuvring begins 50 inside weapon range, which leaves a margin against slipping out
        // again. Targets that are not craft are approached at any distance.
        if ((t->GetPosition() - me->GetPosition()).Length() < R6 - 50.0 && t->IsCraft()) {
            DoManeuver(static_cast<Craft*>(t));
            return;
        }
        const Craft* tc = t->IsCraft() ? static_cast<Craft*>(t) : nullptr;
        if (c && tc && tc->GetControl()) c->SetTryWarp(tc->GetControl()->m_tryWarp);
        const Vector3 at = t->GetPosition();
        MoveToPoint(at, false, at, false);
        return;
    }
    const float arrival = c ? c->m_arrivalRadius : 20.0f;
    const bool away = (ScoutHuntTarget - me->GetPosition()).Length() > arrival;
    const bool progress = TimeSinceProgress(10000.0f) <= kStuckTime || BlockedByAsteroids;
    // The old hunt point is kept only while it is still distant, a path exists and progress is
    // being made. Waiting on asteroids counts as progress, so it does not cause a new point to be
    // drawn.
    if (away && PlannedPath && progress) {
        CancelWarpRequest();
    } else {
        Vector3 p;
        if (!PickRandomHuntPoint(p)) return;
        ScoutHuntTarget = p;
    }
    MoveToPoint(ScoutHuntTarget, false, ScoutHuntTarget, false);
}

void CraftProcess::StartScout(const AiCmdInfo& command, bool speak) {
    // Reuses the search setup for the radius and start position, with speech off so that only the
    // scout's own reply is heard. The primary command must be set afterwards, since the call sets
    // the search command.
    StartSearchAndDestroy(command, false);
    SetPrimaryCommand(CMD_SCOUT);
    if (speak && me) me->PlayCaptainVoice(kVoiceMove);
    MaybeCloakForLongMove();
}

void CraftProcess::UpdateScout(float) {
    if (!me) return;
    ControlInterface* c = me->GetControl();
    if (c) c->LimitSpeed(EngineTopSpeed(*me));
    const bool stuckNow = TimeSinceProgress(10000.0f) > kStuckTime && !BlockedByAsteroids;
    // The start position lies within 100 of itself, so the first update already asks for a
    // scouting point. Arriving or getting stuck also ends a retreat.
    if ((ScoutHuntTarget - me->GetPosition()).Length() <= 100.0 || stuckNow) {
        scoutRetreat = false;
        NextScoutPoint(stuckNow);
    }
    // The scoutRetreat flag keeps the retreat point fixed while danger lasts; without it the point
    // would be worked out anew on every update under fire. Tactics 0 does not retreat.
    if ((me->WasHitWithin(kRecentHit) || combat->enemyArmed) && Tactics != 0 && !scoutRetreat) {
        ScoutHuntTarget = GetRetreatPoint();
        scoutRetreat = true;
    }
    MoveToPoint(ScoutHuntTarget, false, ScoutHuntTarget, false);
}

// May leave ScoutHuntTarget unchanged, either because no random point was found or because only
// the radius grew. A scout still close to its old target then asks again on the next update.
void CraftProcess::NextScoutPoint(bool stuckNow) {
    const int32_t team = me->GetTeam();
    if (stuckNow && Strategy().reportUnreachable) Strategy().reportUnreachable(team, ScoutHuntTarget);
    Vector3 p;
    if (IsComputerTeam() && !IsMissionGameNow() && g_syncRandom) {
        const float r = g_syncRandom->RandScaled(1.0f);
        const float chance = Strategy().profileScoutChance ? Strategy().profileScoutChance(team) : 0.0f;
        // A chance of 0.25 with a draw of 0.1 takes a random point, while a draw of 0.6 goes on to
        // the systematic search.
        if (chance > r) {
            if (PickRandomHuntPoint(p)) ScoutHuntTarget = p;
            return;
        }
    }
    if (Strategy().nextUnexploredPoint &&
        Strategy().nextUnexploredPoint(team, StartScoutPosition, ScoutRadius, p)) {
        ScoutHuntTarget = p;
        return;
    }
    const Terramap& map = GetTerramap();
    // The search widens by 500 per call until it passes the diagonal of a square map of this
    // width. A width of 2000 gives about 2828, so the radius stops at 3000 and random points take
    // over.
    if (ScoutRadius < (map.playMaxX - map.playMinX) * 1.4142135f)
        ScoutRadius += 500.0f;
    else if (PickRandomHuntPoint(p))
        ScoutHuntTarget = p;
}

// ---- stop: the idle behaviour ----

void CraftProcess::StartStop(const AiCmdInfo&, bool speak) {
    if (!owner) return;
    CancelWarpRequest();
    TakeCommandPath();
    if (me && me->IsAtWarp()) me->ExitWarp(false);
    owner->SetImpulseSpeed(0.0f);
    BuildingState = 0;
    QueueDestination = 0;
    const bool human = IsHumanControlled();
    if (human) SetTarget(0);
    // Has to run before SetPrimaryCommand replaces CMD_BUILD, because that value and IsBuilding
    // are what justify the cast to Producer.
    if (PrimaryCommand == CMD_BUILD && IsBuilding()) static_cast<Producer*>(owner)->CancelBuild();
    // Call site: the crew transport's own test (crew transport); cancelling
    // one that is not under way changes nothing.
    if (me && GetCraftProcessServices().cancelTransport) GetCraftProcessServices().cancelTransport(*me);
    SetPrimaryCommand(CMD_STOP);
    if (speak && human && me) me->PlayCaptainVoice(me->IsAtWarp() ? kVoiceWarpStop : kVoiceStop);
}

// Clears saved orders and the leash first, so any way back pushed further down belongs to this
// engagement alone. Outside the map nothing more is done.
void CraftProcess::UpdateStop(float) {
    if (!me) return;
    owner->ClearSavedOrders();
    ClearLeash();
    ControlInterface* c = me->GetControl();
    if (c) c->LimitSpeed(EngineTopSpeed(*me));
    if (!owner->IsInsideMap()) return;
    GameObject* t = nullptr;
    bool retreated = false;
    // With engines gone for good the craft neither looks for a target nor tries to retreat, so t
    // stays null.
    if (!EnginesPermanentlyDisabled(*me)) {
        t = FindTarget(false, false);
        if (Tactics == 0) AutoFireAt(t, true);
        if ((!t || Tactics == 2) && !IsMissionGameNow() && owner->m_race)
            retreated = RetreatForRepair(owner->m_race->retreatStrength, 0.0f, false);
    }
    CurrentGoal = me->GetPosition();
    const bool human = IsHumanControlled();
    if (!human) {
        if (IsCargoOrFreighter(*me) && !retreated) return;
        // A computer team's idle scout outside missions is sent scouting, unless its role value is
        // 2, in which case it stays idle.
        if (IsComputerTeam() && !IsMissionGameNow() && me->GetCraftClass().m_scout) {
            DecideScoutRole();
            if (m_scoutReservedForRegularAttacks == 2) return;
            owner->SetCommand(AiCmdInfo(CMD_SCOUT));
            owner->m_hold = 1;
            scoutState = true;
            return;
        }
    }
    const FormationServices& f = GetFormationServices();
    const bool fleetHolding = me->m_AIFleet >= 0 && f.fleetHolding && f.fleetHolding(me->m_AIFleet);
    if (!human && MayBreakOffToEngage() && !fleetHolding) {
        GameObject* e = t;
        if (!e || !IsWithinAggroRange(*e)) {
            e = nullptr;
            if (me->WasHitWithin(kRecentHit)) {
                GameObject* b = HandleToLiveCraft(me->WhoShotMe);
                if (IsLiveCraft(b) && b->IsHostileTo(*me) && IsWithinAggroRange(*b)) e = b;
            }
        }
        if (e) {
            t = e;
            if (Tactics == 2 && owner->MayAutoAttack(CMD_ATTACK)) {
                // Tactics 2 saves a move to the present spot and ties the leash to it before
                // attacking, so the craft has a post to return to.
                owner->PushSavedCommand(CMD_GO, me->GetPosition());
                SetLeashPoint(me->GetPosition());
            }
            owner->SetCommand(AiCmdInfo(CMD_ATTACK, t, 0, false));
            return;
        }
    }
    // Drops the target for Tactics 1 and 2, which keeps them from the manoeuvring at the end; they
    // can still go to the aid of an ally.
    if (Tactics == 1 || Tactics == 2) t = nullptr;
    uint32_t shooter = 0, victim = 0;
    if (MayBreakOffToEngage() && FindAllyUnderAttack(shooter, victim)) {
        GameObject* a = HandleToLiveGameObject(shooter);
        GameObject* v = HandleToLiveGameObject(victim);
        // Both handles may be 0 or no longer resolve, and the victim may be the craft itself. The
        // range test is on the victim, not the shooter, so help is limited to allies nearby.
        if (a && v && v != owner && a->IsHostileTo(*me) && IsValidTarget(a, false, false) &&
            IsWithinAggroRange(*v)) {
            if (Tactics == 2) {
                owner->PushSavedCommand(CMD_GO, me->GetPosition());
                SetLeashPoint(me->GetPosition());
            }
            owner->SetCommand(AiCmdInfo(CMD_ATTACK, a, 0, false));
        }
        // Ends the update even if no attack was ordered, so recent fighting nearby also skips the
        // manoeuvring below.
        return;
    }
    if (t && t->IsCraft()) {
        DoManeuver(static_cast<Craft*>(t));
        if (!owner->m_hold) TryQueuedSpecial();
    }
}
