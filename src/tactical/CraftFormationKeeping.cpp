// The craft process's placing relative to another object: circling a
// planet and keeping a place beside a leader (formation keeping, also the
// follow and guard behaviours'). Docking is CraftDocking.cpp's.
#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "net/AiPath.h"
#include "tactical/AvoidanceInterface.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"

// Gap between the two spheres' surfaces on the orbit, not the distance from the planet's centre.
LCONFIG_DEFINE_FLOAT(cfg_OrbitOffset, 700.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_ORBITAL_VELOCITY, 50.0f, true);

namespace {
const CraftProcessServices& S() { return GetCraftProcessServices(); }

float Radius(const GameObject& o) { return o.GetSphere().radius; }

float EngineTopSpeed(const GameObject& o) {
    const auto* e = static_cast<const EngineSystem*>(o.GetSystem(SYSTEM_ENGINES));
    return e ? e->GetMaxSpeed(10000.0f, true) : 0.0f;
}

bool IsLiveCraft(const GameObject* o) { return o && o->IsCraft() && !o->IsDying() && !o->IsDead(); }

// For a leader with one of these commands the place is laid beside its goal; with others it is
// laid beside the leader's own position.
bool IsUnderWay(int32_t kind) {
    return kind == CMD_GO || kind == CMD_PATROL || kind == CMD_GO_SINGLE || kind == CMD_GO_WARP;
}

// The result is in radians, from 0 to pi. A vector of nearly no length yields 0, as if aligned,
// and the clamp catches rounding such as 1.0000001, which has no arc cosine.
double AngleBetween(const Vector3& a, const Vector3& b) {
    const double la = a.Length(), lb = b.Length();
    if (la < 1e-9 || lb < 1e-9) return 0.0;
    const double c = (double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z) / (la * lb);
    return LDetMath::Acos(std::clamp(c, -1.0, 1.0));
}
}  // namespace

// ---- formation keeping ----

bool CraftProcess::KeepStationRelative(GameObject& L, const Vector3& h, float s) {
    // True means that the craft is in its place or is itself the leader; false covers both "still
    // on the way" and "no place could be formed". The heading h turns the stored offset, and s is
    // the formation speed that the limit below is worked out from.
    WhereIAmHeadingNow = Vector3();
    if (!me) return false;
    if (&L == owner) {
        if (me->IsAtWarp()) me->ExitWarp(false);
        return true;
    }
    // A heading of nearly zero length cannot define the frame that the offset is rotated by.
    if (std::fabs(h.x) + std::fabs(h.y) + std::fabs(h.z) <= 0.0001f) return false;
    ControlInterface* c = me->GetControl();
    const float arrival = c ? c->m_arrivalRadius : 20.0f;
    Matrix34 frame;
    Matrix34LookDirection(frame, Vector3(), h);
    Vector3 o;
    Matrix34::RotateVector(o, frame, OffsetToTarget);
    const int32_t leaderKind = L.GetCurrentCommand().what;
    const bool underWay = IsUnderWay(leaderKind);
    const CraftProcess* lead = L.GetCraftProcess();
    // Aiming beside the leader's goal lets the craft fly parallel to the leader instead of
    // trailing the spot it has just left.
    const Vector3 B = underWay && lead ? lead->CurrentGoal : L.GetPosition();
    WhereIAmHeadingNow = B + o;
    if (me->m_force_onto_map) GetTerramap().Clamp(WhereIAmHeadingNow, true);
    // The shift may change the destination and so has to run for moving leaders too; keep it first
    // in the condition. Only beside a stopped leader does a shift end the step, with the craft
    // halted.
    if (ShiftDestinationFromCrowd(*me, leaderKind != CMD_STOP, WhereIAmHeadingNow) &&
        leaderKind == CMD_STOP) {
        if (c) c->SetDesiredSpeed(0.0f);
        return false;
    }
    const Vector3 position = me->GetPosition();
    // Measured after the map clamp and the crowd shift, so it refers to the point really flown to.
    formationSlotDistance = float((WhereIAmHeadingNow - position).Length());
    inFormationSlot = formationSlotDistance <= arrival;
    if (L.GetSpeed() > 5.0f) {
        inFormationSlot = false;
        // Beside a moving leader a place more than about a quarter turn off the heading lies
        // behind the craft. No move is given, so the craft does not turn back and the leader's
        // motion can bring the place forward.
        if (AngleBetween(WhereIAmHeadingNow - position, h) > 1.57) {
            if (c) c->SetTryWarp(false);
            return false;
        }
    }
    if (inFormationSlot) return true;
    VelocityAtGoal = L.m_velocity;
    const float G = float((B - L.GetPosition()).Length());
    const Craft* leaderCraft = L.IsCraft() ? static_cast<const Craft*>(&L) : nullptr;
    const ControlInterface* lc = leaderCraft ? leaderCraft->GetControl() : nullptr;
    // Warp is wanted when the leader tries it or, outside AI teams, when the craft's user
    // formation fleet moves at warp.
    bool W = lc && lc->m_tryWarp;
    const FormationServices& f = GetFormationServices();
    const int32_t fleet = me->m_AIFleet;
    bool formationless = false;
    if (!W && !owner->IsAiTeam() && fleet >= 0 && f.isUserFormationFleet &&
        f.isUserFormationFleet(fleet, formationless) && f.fleetMovesAtWarp)
        W = f.fleetMovesAtWarp(fleet);
    if (c) c->SetTryWarp(W && !wasAtWarp);
    // N is the place beside the leader now, while WhereIAmHeadingNow can lie beside its goal; n is
    // how far the craft is from the former.
    const Vector3 N = L.GetPosition() + o;
    const float n = float((N - position).Length());
    // The limit applies only to a craft that is level or ahead, with no farther to go than the
    // leader, or already close to its present place. One lagging behind gets no limit here and can
    // catch up.
    if (leaderCraft && (formationSlotDistance <= G || n <= arrival)) {
        float v = s;
        const float G2 = float((WhereIAmHeadingNow - N).Length());
        if ((underWay && n < G2) || formationSlotDistance <= arrival) {
            float ratio = 1.0f;
            if (formationSlotDistance <= arrival)
                ratio = arrival > 0.0f ? formationSlotDistance / arrival : 0.0f;
            else if (G2 > 0.0001f)
                ratio = 1.0f - n / G2;
            // The speed runs from 0.2 to 1.0 of s. With G2 = 1000 and n = 250 the ratio is 0.75
            // and the limit 0.8 s; the farther the craft has run ahead of its present place, the
            // slower it goes.
            v = (0.8f * ratio + 0.2f) * s;
            if (W) {
                // Without a fleet record the leader's top speed.
                v = fleet >= 0 && f.fleetFormationSpeed
                        ? FORMATION_LEADER_SLOWDOWN * f.fleetFormationSpeed(fleet, true)
                        : EngineTopSpeed(L);
            }
        }
        v = std::min(v, EngineTopSpeed(*me));
        if (c) c->LimitSpeed(v);
    }
    // The end of the leader's path plus the offset, or the place itself when there is no path to
    // read. It goes to MoveToPoint beside the nearer point.
    Vector3 A = WhereIAmHeadingNow;
    if (underWay && lead && lead->PrimaryPath && lead->PrimaryPath->GetPointCount() > 0) {
        A = lead->PrimaryPath->GetPoints().back() + o;
        if (me->m_force_onto_map) GetTerramap().Clamp(A, true);
    }
    // When the far move takes over, formationSlotPoint keeps its earlier value and no ordinary
    // move is given.
    if (MoveToFar(WhereIAmHeadingNow.x, WhereIAmHeadingNow.y, WhereIAmHeadingNow.z)) return false;
    formationSlotPoint = A;
    MoveToPoint(WhereIAmHeadingNow, false, A, true);
    return false;
}

bool CraftProcess::KeepFormationPlace(bool useFleetOrientation) {
    GameObject* leader = HandleToLiveCraft(formationLeader);
    if (!me || !IsLiveCraft(leader) || me->m_AIFleet < 0) return false;
    Vector3 heading;
    Vector3 fleetHeading;
    const FormationServices& f = GetFormationServices();
    // The fleet's orientation is used only when asked for and not of zero length; otherwise the
    // leader's control supplies the heading.
    if (useFleetOrientation && f.fleetOrientation && f.fleetOrientation(me->m_AIFleet, fleetHeading) &&
        fleetHeading.Length() > 0.0001)
        heading = fleetHeading;
    else if (const ControlInterface* lc = static_cast<Craft*>(leader)->GetControl())
        heading = lc->GetHeading();
    // Until the fleets keep their formation speeds: the slowest member's
    // impulse speed, or the leader's top speed.
    const float speed = f.fleetFormationSpeed ? f.fleetFormationSpeed(me->m_AIFleet, false)
                        : f.fleetSlowestSpeed ? f.fleetSlowestSpeed(me->m_AIFleet, false)
                                              : EngineTopSpeed(*leader);
    return KeepStationRelative(*leader, heading, speed);
}

bool CraftProcess::UpdateFormationOffset() {
    Vector3 offset;
    // On failure the earlier offset stays in force for KeepStationRelative.
    if (!SlotOffsetFromLeader(offset)) return false;
    OffsetToTarget = offset;
    return true;
}

void CraftProcess::UpdateFormationHeading(float) {
    if (!me || !IsLiveCraft(HandleToLiveCraft(formationLeader))) return;
    if (ControlInterface* c = me->GetControl()) c->SetDesiredDirection(m_formationOrientation);
    const Vector3 forward = me->GetMatrix().GetRow(2);
    // For unit vectors this is 1 when the craft faces the formation's way, 0 at a right angle and
    // -1 when it faces backwards.
    formationHeadingDot = m_formationOrientation.x * forward.x + m_formationOrientation.y * forward.y +
                          m_formationOrientation.z * forward.z;
}

void CraftProcess::SetFormationSlot(int32_t slot, float scale) {
    FormationSlot = slot;
    FormationScale = scale;
}

void CraftProcess::SetFleetLeader(uint32_t handle) {
    // A craft heading for its old leader is redirected to the new one, and one heading elsewhere
    // is left alone. The test needs the old value, so formationLeader is assigned last; it also
    // holds when both handles are 0.
    if (GotoObject == formationLeader) {
        if (GameObject* o = HandleToLiveGameObject(handle)) {
            MovingToObject = true;
            GotoObject = o->GetHandle();
            if (me && me->GetControl()) me->GetControl()->ClearGoals();
        } else {
            GotoObject = 0;
            MovingToObject = false;
        }
    }
    formationLeader = handle;
}

// ---- orbit ----

bool CraftProcess::IsOrbitingTarget(const GameObject* object) const {
    return object && PrimaryCommand == CMD_ORBIT && HandleToLiveGameObject(GotoObject) == object;
}

void CraftProcess::UpdateOrbit(float) {
    if (!me) return;
    GameObject* P = HandleToLiveGameObject(GotoObject);
    if (!P || (S().planetCommandPost && S().planetCommandPost(*P) != 0)) {
        owner->SetCommandType(CMD_STOP);
        return;
    }
    const Vector3 at = me->GetPosition();
    const Vector3 centre = P->GetPosition();
    // With radii of 50 and 500 and the default offset, R is 1250. The craft flies straight in
    // until it is within 1350 of the centre, then starts circling.
    const float R = Radius(*me) + Radius(*P) + cfg_OrbitOffset;
    const double D = (at - centre).Length();
    if (D > R + 100.0) {
        const Vector3 away = D > 1e-6 ? (at - centre) * float(1.0 / D) : Vector3(1, 0, 0);
        const Vector3 point = centre + away * R;
        MoveToPoint(point, false, point, false);
        return;
    }
    bool keep = OrbitStatus != 0 && OrbitStatus != 1 && OrbitStatus != 2;
    if (OrbitStatus == 1 || OrbitStatus == 2) {
        const Vector3 flat(me->m_velocity.x, 0.0f, me->m_velocity.z);
        const Vector3 ahead = NextOrbitPoint - at;
        // On the point, or without horizontal motion, no angle forms: the
        // point is chosen afresh.
        const bool angled = ahead.LengthSquared() > 1e-12 && flat.LengthSquared() > 1e-12;
        // The point is kept while it is more than about 447 away (the square root of 200000) or
        // still ahead of the horizontal motion; near and passed, it is replaced.
        keep = ahead.LengthSquared() > 200000.0 || (angled && AngleBetween(ahead, flat) < 1.5707964);
    }
    if (!keep) {
        const Vector3 to(centre.x - at.x, 0.0f, centre.z - at.z);
        // Straight above or below the centre no direction can be formed: the
        // point of the last cycle stays.
        if (to.LengthSquared() > 1e-12) {
            const Vector3 u = Vector3Normalized(to);
            // The new point lies across the planet at the craft's own height: with the centre at
            // the origin and R 1000, a craft at x = -1000 gets x = 1000.
            NextOrbitPoint = Vector3(centre.x + R * u.x, at.y, centre.z + R * u.z);
            // Status 0 means not yet registered, so the craft is added to the planet's orbiters
            // once; later points only switch the status between 1 and 2.
            if (OrbitStatus == 0) {
                if (S().addOrbiter) S().addOrbiter(*P, me->GetHandle());
                OrbitStatus = 1;
            } else {
                OrbitStatus = OrbitStatus == 1 ? 2 : 1;
            }
        }
    }
    if (ControlInterface* c = me->GetControl()) c->LimitSpeed(cfg_ORBITAL_VELOCITY);
    // Steering runs on every circling step, whether or not the point changed. The sign of the
    // planet's spin about y picks the direction, and a planet without spin counts with the
    // positive ones.
    SteerOnCircle(centre, R, P->m_omega.y < 0.0f);
}
