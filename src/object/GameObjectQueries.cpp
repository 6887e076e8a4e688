// The questions the rest of the game asks game objects: teams and
// hostility, combat memory, the command block, and the bounding ellipsoid.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "net/NetOrderObjectsCommand.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "rules/Race.h"
#include "rules/ScannerGrid.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Instance.h"
#include "core/Plane.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "net/AiPath.h"
#include "weapons/SpecialObjectEffect.h"

// Answers team and hostility questions, keeps the memory of attacks, holds an object's orders and
// tests points, segments and bodies against its ellipsoid. An order passes through three places:
// IssueCommand sends it into the network round, SetCommand stores it in m_newOrder, and
// AcceptNewOrder moves it to m_currentCommand, while m_savedOrders is a stack of owned records to
// resume later. The shape tests share WorldToUnit and UnitToWorld, which turn the class ellipsoid
// into a unit sphere and back. Entries of GameObjectServices may be unset, so each is tested
// before it is called.
extern float cfg_explosionImpulseDamageThreshold;

namespace {

const GameObjectServices& Hooks() { return GetGameObjectServices(); }
// Without a teamRelation entry the answer is 1, so neither the ally tests (== 2) nor the enemy
// tests (== 0) hold and everybody is neutral.
int32_t Relation(int32_t a, int32_t b) { return Hooks().teamRelation ? Hooks().teamRelation(a, b) : 1; }

}  // namespace

// --- teams ---
void GameObject::SetTeam(int32_t team) {
    m_teamIndex = team;
    // A negative index means no team: addMember is skipped, yet the target flags are still cleared
    // and the change is still announced. Nothing here takes the object out of its former team;
    // that is LeaveTeam's work.
    m_hasTeam = team >= 0;
    if (m_hasTeam && Hooks().addMember) Hooks().addMember(team, *this);
    invalidAsTargetFlags = 0;
    if (Hooks().teamChanged) Hooks().teamChanged(m_handle);
}

void GameObject::LeaveTeam() {
    // Far enough in the past that WasHitWithin answers false: at clock 50 the difference is 10050
    // seconds, beyond any window shorter than that.
    WhenLastHit = -10000.0f;
    RemoveEffects(REMOVE_PREDICATE,
                  [](SpecialObjectEffect& e) { return std::strcmp(e.GetTypeName(), "TimedScramble") == 0; });
    // Must run before the index is reset, because the entry needs the old team. m_hasTeam makes a
    // second call harmless to the membership.
    if (m_hasTeam && Hooks().removeMember) Hooks().removeMember(m_teamIndex, *this);
    m_hasTeam = false;
    m_teamIndex = -1;
}

// The fallback gives 8 for team 3 and 256 for team 8. The range test also keeps a negative index
// out of the shift.
uint32_t GameObject::GetTeamMask() const {
    if (Hooks().teamMask) return Hooks().teamMask(m_teamIndex);
    return m_teamIndex >= 0 && m_teamIndex < 9 ? 1u << m_teamIndex : 0u;
}

Vector3 GameObject::GetTeamColor() const {
    return Hooks().teamColor ? Hooks().teamColor(m_teamIndex) : Vector3(1.0f, 1.0f, 1.0f);
}

Vector3 GameObject::GetTeamSecondColor() const {
    return Hooks().teamSecondColor ? Hooks().teamSecondColor(m_teamIndex) : Vector3(1.0f, 1.0f, 1.0f);
}

// In a mission (type 2) an object with a race shows the race's colour; without a race, or in
// another game type, it shows the team's.
Vector3 GameObject::GetRenderColor() const {
    const int32_t type = Hooks().gameType ? Hooks().gameType() : 0;
    if (type == 2 && m_race) return m_race->raceColor;
    return GetTeamColor();
}

void* GameObject::GetTeamAiInfo() const {
    return Hooks().teamAiInfo ? Hooks().teamAiInfo(m_teamIndex) : nullptr;
}

bool GameObject::IsAiTeam() const {
    return Hooks().isTeamAiControlled && Hooks().isTeamAiControlled(m_teamIndex);
}

// An unset entry answers false, so an object without a team (-1) does not pass for the local
// player's.
bool GameObject::IsOwnedByLocalNode() const {
    return Hooks().localPlayerTeam && Hooks().localPlayerTeam() == m_teamIndex;
}

// A worn hologram replaces the real team. An object of team 2 posing as team 5 is friendly to team
// 5 and not to its own team 2; other teams go by the relation of team 2. Without a hologram H is
// -1, so a query for team -1 is answered true.
bool GameObject::IsFriendlyToTeam(int32_t t) const {
    const int32_t H = m_holoEffect ? m_holoTeam : -1;
    if (t == H) return true;
    if (m_holoEffect && H >= 0 && t == m_teamIndex) return false;
    return Relation(m_teamIndex, t) == 2;
}

// The mirror of IsFriendlyToTeam: the posed team is spared and the real one becomes hostile. Both
// must keep the same order of tests, or one team could be friend and enemy at once.
bool GameObject::IsHostileToTeam(int32_t t) const {
    const int32_t H = m_holoEffect ? m_holoTeam : -1;
    if (t == H) return false;
    if (m_holoEffect && H >= 0 && t == m_teamIndex) return true;
    return Relation(m_teamIndex, t) == 0;
}

bool GameObject::IsFriendlyTo(const GameObject& other) const {
    const int32_t H = m_holoEffect ? m_holoTeam : -1;
    const int32_t otherHolo = other.m_holoEffect ? other.m_holoTeam : -1;
    // Tested first, so that neither a hologram nor a shared team makes a rabid object anybody's
    // friend.
    if (goneRabid) return false;
    // -1 stands for both "no hologram" and "no team", so this also holds when this object wears
    // none and the other has no team.
    if (H == other.m_teamIndex) return true;
    if (m_holoEffect && H >= 0 && other.m_teamIndex == m_teamIndex) return false;
    if (otherHolo == m_teamIndex) return true;
    // With EnemyOfAllUnlike set, class decides instead of team: only an object of the same class
    // is a friend. Objects of team 0 are left to the relation below.
    if (EnemyOfAllUnlike != 0 && other.m_teamIndex != 0) return m_class == other.m_class;
    // The real team of this object is compared with the perceived team of the other, so the answer
    // can differ when the two are swapped.
    return Relation(m_teamIndex, other.m_perceivedTeam) == 2;
}

bool GameObject::IsHostileTo(const GameObject& other) const {
    const int32_t H = m_holoEffect ? m_holoTeam : -1;
    const int32_t otherHolo = other.m_holoEffect ? other.m_holoTeam : -1;
    if (goneRabid) return true;
    if (H == other.m_teamIndex) return false;
    if (m_holoEffect && H >= 0 && other.m_teamIndex == m_teamIndex) return true;
    if (otherHolo == m_teamIndex) return false;
    // The flag of either side counts, provided the opposite side is not team 0. If no earlier test
    // decides, a flagged object of team 4 and an object of team 2 with another class are hostile
    // to each other; with the same class they are not.
    if ((EnemyOfAllUnlike != 0 && other.m_teamIndex != 0) ||
        (m_teamIndex != 0 && other.EnemyOfAllUnlike != 0))
        return m_class != other.m_class;
    return Relation(m_teamIndex, other.m_perceivedTeam) == 0;
}

// Holograms, goneRabid and EnemyOfAllUnlike play no part in the neutral tests; only the relation
// value 1 does.
bool GameObject::IsNeutralToTeam(int32_t team) const { return Relation(m_teamIndex, team) == 1; }

bool GameObject::IsNeutralTo(const GameObject& other) const {
    return Relation(m_teamIndex, other.m_perceivedTeam) == 1;
}

// --- combat memory ---
void GameObject::OnAttacked(EntityHandle attacker, int32_t attackerTeam) {
    // The attacker is remembered even when its team is 0 or negative; the return below skips only
    // what follows.
    WhoShotMe = attacker;
    m_attackerTeam = attackerTeam;
    if (attackerTeam <= 0) return;
    const int32_t localTeam = Hooks().localPlayerTeam ? Hooks().localPlayerTeam() : -1;
    // The advisor line is sound on this machine only.
    if (IsCraft() && localTeam >= 0 && Hooks().advisorEvent) {
        const uint32_t flags = m_class->m_flags;
        const auto* craftClass = dynamic_cast<const CraftClass*>(m_class);
        // The first match wins: a class with bit 19 reports "PlanetAttack" even if it is also a
        // starbase. A class that is not a CraftClass leaves the cast null and ends at
        // "EnemyEngaged".
        const char* event = (flags & (1u << 19))                     ? "PlanetAttack"
                            : craftClass && craftClass->m_isStarbase ? "BaseUnderAttack"
                                                                     : "EnemyEngaged";
        Hooks().advisorEvent(event, *this);
    }
    // Fire from a team that is not hostile ends here, so it does not restart WasHitWithin, call
    // for help or enter the debriefing.
    if (!IsHostileToTeam(attackerTeam)) return;
    WhenLastHit = GameClockGetTime();
    if (Hooks().hostileHit) Hooks().hostileHit(*this);
    // The source may be gone already, for instance when its shot outlives it. It is then null, no
    // distress call goes out, and the record below falls back to attackerTeam and group -1.
    GameObject* source = HandleToLiveGameObject(attacker);
    if (source && !source->IsDying() && Hooks().sendDistressCall) Hooks().sendDistressCall(*this, attacker);
    // Limits the debriefing to one record per craft in 300 seconds. After a record at 1000, a hit
    // at 1300 is left out (300 is not above 300) and one at 1301 is kept.
    if (IsCraft() && GameClockGetTime() - m_lastAttackReport > 300.0f) {
        m_lastAttackReport = GameClockGetTime();
        if (Hooks().recordEngagement)
            Hooks().recordEngagement(m_handle, m_teamIndex, selectGroup, attacker,
                                     source ? source->GetTeam() : attackerTeam,
                                     source ? source->selectGroup : -1);
    }
}

bool GameObject::WasHitWithin(float seconds) const { return GameClockGetTime() - WhenLastHit < seconds; }
bool GameObject::HasShotWithin(float seconds) const { return HasShotWithin(seconds, GameClockGetTime()); }

// The amount must be above the threshold; an equal amount does not count. Stations are refused
// although they may carry the craft flag too.
bool GameObject::CanBeDamaged(float amount) const {
    return (m_kindFlags & KIND_CRAFT) && !(m_kindFlags & KIND_STATIONS) &&
           amount > cfg_explosionImpulseDamageThreshold;
}

bool GameObject::ShouldReflectMissile(bool& hitsOwner) {
    hitsOwner = true;
    if (!reflectMissile || !g_syncRandom) return false;
    const float r1 = g_syncRandom->RandScaled(1.0f);
    if (r1 > reflectMissileRatio) return false;
    const float r2 = g_syncRandom->RandScaled(1.0f);
    hitsOwner = r2 <= m_reflectHitOwnerRatio;
    return true;
}

// --- commands ---
void GameObject::SetCommand(const AiCmdInfo& record) {
    m_newOrderFlag = 0;
    // Counts every call, even one that repeats the same order.
    ++m_newOrderSerial;
    // Cleared before the copy, so record must not be a reference to m_newOrder itself.
    m_newOrder.Clear();
    // The copy takes its own copy of an unnamed path and of the mates list;
    // a named path is shared.
    m_newOrder = record;
    // An order without a path gets one here, so whoever carries it out finds a path in every case:
    // to the given point, to the target, or a single point at the object's own position.
    if (!record.wherePtr) {
        if (record.HasPoint()) {
            m_newOrder.wherePtr = new AiPath(m_position, record.actualWhere, nullptr);
        } else if (record.ArgType == ARG_TARGET && HandleToGameObject(record.who)) {
            // The target's position is taken once, at the time of the order; pointFromTarget
            // records that actualWhere came from a target and not from the giver of the order.
            const Vector3 target = HandleToGameObject(record.who)->GetPosition();
            m_newOrder.wherePtr = new AiPath(m_position, target, nullptr);
            m_newOrder.actualWhere = target;
            m_newOrder.pointFromTarget = true;
        } else {
            m_newOrder.wherePtr = new AiPath(m_position);
        }
    }
}

void GameObject::SetCommandType(int32_t kind) {
    // While attacking or warping with orders saved, kind is ignored and the most recently saved
    // order is resumed. With GO and then PATROL saved, the first call brings back PATROL.
    if ((m_currentCommand.what == CMD_ATTACK || m_currentCommand.what == CMD_GO_WARP) &&
        !m_savedOrders.empty()) {
        AiCmdInfo* saved = m_savedOrders.back();
        m_savedOrders.pop_back();
        // SetCommand works on a copy, so the saved record can be deleted right after it.
        SetCommand(*saved);
        delete saved;  // frees its own path
        return;
    }
    SetCommand(AiCmdInfo(kind));
}

void GameObject::AcceptNewOrder() {
    // A select order is swallowed: the object keeps its current command. SetFocusEntity(true)
    // sends this kind, so taking the focus does not interrupt what the object was doing.
    if (m_newOrder.what == CMD_SELECT) {
        m_newOrder.what = CMD_NONE;
        return;
    }
    m_currentCommand.Clear();
    // These fields are read before the move and written back after the reset, so m_newOrder still
    // shows the values of the accepted order without sharing its path or mates.
    const AiCmdInfo kept = [this] {
        AiCmdInfo k;
        k.ArgType = m_newOrder.ArgType;
        k.amount = m_newOrder.amount;
        k.actualWhere = m_newOrder.actualWhere;
        k.weaponClass = m_newOrder.weaponClass;
        k.voiceOvers = m_newOrder.voiceOvers;
        k.fullyPlannedPath = m_newOrder.fullyPlannedPath;
        k.turnOn = m_newOrder.turnOn;
        return k;
    }();
    m_currentCommand = std::move(m_newOrder);
    m_newOrder.Reset();  // the path and mates now belong to the current command
    m_newOrder.ArgType = kept.ArgType;
    m_newOrder.amount = kept.amount;
    m_newOrder.actualWhere = kept.actualWhere;
    m_newOrder.weaponClass = kept.weaponClass;
    m_newOrder.voiceOvers = kept.voiceOvers;
    m_newOrder.fullyPlannedPath = kept.fullyPlannedPath;
    m_newOrder.turnOn = kept.turnOn;
}

void GameObject::ReleaseCurrentCommandPath() { DeleteUnnamedAiPath(&m_currentCommand.wherePtr); }

void GameObject::PushSavedCommand(int32_t kind, const Vector3& point) {
    // The list owns the record; SetCommandType frees it when it is resumed, ClearSavedOrders
    // otherwise.
    m_savedOrders.push_back(new AiCmdInfo(kind, point, 0, false));
}

void GameObject::SaveCurrentCommand(AiPath* path) {
    AiCmdInfo* copy = new AiCmdInfo(m_currentCommand);
    // With a labelled path the copy gives up its own and takes the listed one of that label. If
    // wherePtr ends up null, SetCommand builds a path when the order is resumed.
    if (path && path->GetLabel() && path->GetLabel()[0]) {
        DeleteUnnamedAiPath(&copy->wherePtr);
        copy->wherePtr = AiPath::Find(path->GetLabel());
    }
    m_savedOrders.push_back(copy);
}

bool GameObject::ReleaseNamedPath(const AiPath* path) {
    // A null path would match every record that has none and clear them all.
    if (!path) return false;
    bool followed = false;
    for (AiCmdInfo* record : {&m_currentCommand, &m_newOrder})
        if (record->wherePtr == path) {
            // Named: the global list's, not the record's to delete.
            record->wherePtr = nullptr;
            record->Clear();
            followed = true;
        }
    // Saved orders are blanked in place and stay on the stack. They do not count as followed, so
    // they alone cause no stop order.
    for (AiCmdInfo* record : m_savedOrders)
        if (record->wherePtr == path) {
            record->wherePtr = nullptr;
            record->Clear();
        }
    if (followed) IssueCommand(AiCmdInfo(CMD_STOP));
    return followed;
}

void GameObject::ClearSavedOrders() {
    while (!m_savedOrders.empty()) {
        delete m_savedOrders.back();
        m_savedOrders.pop_back();
    }
}

// Only these four commands may be broken off for an attack the object starts itself, and never
// while it is the focus entity.
bool GameObject::MayAutoAttack(int32_t kind) const {
    if (kind != CMD_ATTACK || m_IsCurrentlyFocusEntity) return false;
    const int32_t k = m_currentCommand.what;
    return k == CMD_STOP || k == CMD_GO || k == CMD_PATROL || k == CMD_GUARD;
}

void IssueCommandToObjects(const uint32_t* handles, int32_t count, const AiCmdInfo& record) {
    // Reaches every machine through the round; nothing without one.
    NetOrderObjectsCommand(handles, count, record).Issue();
}

void GameObject::IssueCommand(const AiCmdInfo& record) {
    // The order takes an array of handles, so one object passes the address of a local copy. Its
    // command does not change here but when the round delivers the order.
    const uint32_t handle = m_handle;
    IssueCommandToObjects(&handle, 1, record);
}

void GameObject::SetFocusEntity(bool on) {
    m_IsCurrentlyFocusEntity = on ? 1 : 0;
    if (on) {
        IssueCommand(AiCmdInfo(CMD_SELECT));
        return;
    }
    // The focus order runs on every machine: so does leaving direct control.
    if (Craft* craft = IsCraft() ? dynamic_cast<Craft*>(this) : nullptr) {
        if (craft->m_mirror) craft->SetDirectControl(false);
        if (craft->m_warpForever && craft->GetControl() && craft->GetControl()->IsWarpEffectActive())
            SetCommand(AiCmdInfo(CMD_STOP));
    }
    if (IsDying()) return;
    const int32_t k = m_currentCommand.what;
    // After the focus is given up, a target the process still holds and can attack becomes a full
    // attack order. It goes into m_newOrder and so replaces a stop order set just above.
    if ((k == CMD_ATTACK || k == CMD_GO || k == CMD_STOP) && m_aiProcess && Hooks().processTarget) {
        const uint32_t target = Hooks().processTarget(m_aiProcess);
        GameObject* t = HandleToLiveGameObject(target);
        if (t && Hooks().processCanAttack && Hooks().processCanAttack(m_aiProcess, target)) {
            AiCmdInfo attack(CMD_ATTACK, t, 4, false);
            SetCommand(attack);
        }
    }
}

bool GameObject::SetSelected(bool on) {
    if (on && !isSelected) {
        // A paused object refuses the selection: the caller gets false and isSelected stays 0.
        if (FindTimedPauseEffect()) {
            NotifyDeselected();
            return false;
        }
        NotifySelected();
    } else if (!on && isSelected) {
        NotifyDeselected();
    }
    // Written after the notices, so their receivers still see the old state. Repeating the current
    // state sends none.
    isSelected = on ? 1 : 0;
    return true;
}

// --- shape ---
const Matrix34& GameObject::GetClassMatrix() const { return m_class->m_ellipsoid; }
const Matrix34& GameObject::GetClassMatrixInverse() const { return m_class->m_ellipsoidInverse; }

// Goes from unit space through the class ellipsoid into the model, then into the world. A null
// objectMatrix means the current transform; another matrix tests the object as if it stood there.
void GameObject::UnitToWorld(const Vector3& point, const Matrix34* objectMatrix, Vector3& out) const {
    Vector3 model;
    Matrix34::TransformPoint(model, point, m_class->m_ellipsoid);
    Matrix34::TransformPoint(out, model, objectMatrix ? *objectMatrix : m_transform);
}

// Undoes UnitToWorld in the opposite order; swapping the two steps would give wrong points for a
// moved or turned object.
void GameObject::WorldToUnit(const Vector3& point, const Matrix34* objectMatrix, Vector3& out) const {
    Vector3 model;
    Matrix34::InverseTransformPoint(model, objectMatrix ? *objectMatrix : m_transform, point);
    Matrix34::TransformPoint(out, model, m_class->m_ellipsoidInverse);
}

bool GameObject::IsInsideEllipsoid(const Vector3& point, const Matrix34* objectMatrix, float radius) const {
    Vector3 u;
    WorldToUnit(point, objectMatrix, u);
    // The radius is in unit space: 1 is the class ellipsoid and 1.1 one that is a tenth larger
    // along each axis. A point exactly on the surface is outside.
    return u.LengthSquared() < double(radius) * radius;
}

void GameObject::ProjectOntoEllipsoid(const Vector3& point, const Matrix34* objectMatrix, Vector3& out,
                                      float radius) const {
    Vector3 u;
    WorldToUnit(point, objectMatrix, u);
    // The projection follows the line through the centre, which is not always the nearest surface
    // point. With half axes 2, 1, 1 and no rotation, (4, 0, 0) becomes (2, 0, 0) in unit space,
    // then (1, 0, 0), and returns as (2, 0, 0).
    UnitToWorld(Vector3Normalized(u) * radius, objectMatrix, out);
}

bool GameObject::IntersectSegmentEllipsoid(const Vector3& start, const Vector3& end, Vector3& hit,
                                           const Matrix34* objectMatrix, float radius,
                                           Matrix34* frame) const {
    Vector3 s, e;
    WorldToUnit(start, objectMatrix, s);
    WorldToUnit(end, objectMatrix, e);
    const Vector3 seg = e - s;
    const double L = seg.Length();
    // Keeps the division below from a zero length.
    if (L <= 0.0) return false;
    const Vector3 d = seg * static_cast<float>(1.0 / L);
    // b is the distance along d to the point nearest the centre, and disc the squared half chord.
    // From (-3, 0, 0) to (3, 0, 0) with radius 1: b = 3, disc = 1, t = 2, and the hit is (-1, 0,
    // 0).
    const double b = -(double(s.x) * d.x + double(s.y) * d.y + double(s.z) * d.z);
    const double disc = double(radius) * radius - (s.LengthSquared() - b * b);
    if (disc < 0.0) return false;
    const double t = b - std::sqrt(disc);
    // Only the entry point counts: a segment that starts inside has a negative t, and one that
    // stops short has t beyond L. Both report no hit.
    if (t < 0.0 || t > L) return false;
    const Vector3 unitHit = s + d * static_cast<float>(t);
    UnitToWorld(unitHit, objectMatrix, hit);
    if (frame) {
        Vector3 outward;
        Matrix34 combined;
        // Joins the class and object matrices so that the direction from the centre to the hit can
        // be turned into the world; the frame sits at the hit and looks along it.
        Matrix34::Multiply(combined, m_class->m_ellipsoid, objectMatrix ? *objectMatrix : m_transform);
        Matrix34::RotateVector(outward, combined, unitHit);
        Matrix34LookDirection(*frame, hit, outward);
    }
    return true;
}

bool GameObject::CollideWith(GameObject& other, float& depth, Vector3& normal, Vector3& otherNormal,
                             Plane* plane, Plane* otherPlane) {
    const Vector3 p = m_transform.GetRow(3), q = other.m_transform.GetRow(3);
    const Vector3 d = p - q;
    const float r1 = GetSphere().radius, r2 = other.GetSphere().radius;
    const double len = d.Length();
    // A cheap rejection before the projections: with radii 10 and 20, centres 45 or more apart
    // cannot collide.
    if (len >= 1.5 * (double(r1) + r2)) return false;
    // Nearly equal centres give no usable direction, so the bodies are parted along the vertical.
    // The two planes are not written in this case.
    if (len < 0.01) {
        depth = r1;
        normal = Vector3(0.0f, r1, 0.0f);
        otherNormal = Vector3(0.0f, -r1, 0.0f);
        return true;
    }
    const Vector3 u = d * static_cast<float>(1.0 / len);
    Vector3 s1, s2;
    // Starts from a point towards the other body; the projection then gives the surface point
    // facing it. s2 is found the same way from the other side.
    ProjectOntoEllipsoid(p - u * (4.0f * r1), nullptr, s1, 1.0f);
    other.ProjectOntoEllipsoid(q + u * (4.0f * r2), nullptr, s2, 1.0f);
    const Vector3 n = u.Negate();
    if (plane) *plane = Plane{n.x, n.y, n.z, -(n.x * s1.x + n.y * s1.y + n.z * s1.z)};
    if (otherPlane) *otherPlane = Plane{u.x, u.y, u.z, -(u.x * s2.x + u.y * s2.y + u.z * s2.z)};
    // The overlap is the sum of both reaches minus the distance: reaches of 15 and 12 with centres
    // 25 apart give 2. The planes are already filled when this returns false; depth and normals
    // are not.
    const double dep = (s2 - q).Length() + (s1 - p).Length() - len;
    if (dep <= 0.0) return false;
    depth = static_cast<float>(dep);
    // The normal carries the depth as its length and points from the other body to this one.
    normal = u * depth;
    otherNormal = normal.Negate();
    return true;
}

ScannerGridEntry* FindGameObjectsInSphere(const Vector3& point, float radius) {
    ScannerGrid* grid = GameObject::GetGrid();
    return grid ? grid->FindAt(point, radius) : nullptr;
}

GameObject* FindFirstObjectOnSegment(const Vector3& a, const Vector3& b, const GameObject* excluded1,
                                     const GameObject* excluded2) {
    ScannerGrid* grid = GameObject::GetGrid();
    if (!grid) return nullptr;
    // The sphere around the midpoint with half the length covers the whole segment: from (0, 0, 0)
    // to (10, 0, 0) it is centre (5, 0, 0), radius 5.
    const Vector3 m = (a + b) * 0.5f;
    double r = (m - a).Length();
    // Written as a negation so that a NaN length also becomes 0.
    if (!(r > 0.0)) r = 0.0;
    // Candidates come in the grid's order and the first whose model is hit is returned; distances
    // from a are not compared.
    for (ScannerGridEntry* e = grid->FindAt(m, static_cast<float>(r)); e; e = e->resultLink) {
        GameObject* o = static_cast<GameObject*>(e->owner);
        if (!o || o->IsDying() || o->IsDead() || o == excluded1 || o == excluded2) continue;
        // The model itself (the simulation's copy, never the render
        // instance): a shot from one's own hardpoint is blocked only where
        // the hull stands in its way.
        if (o->RaycastModel(a, b, nullptr, nullptr)) return o;
    }
    return nullptr;
}

void CheckPlayableArea(Terramap& map, const char* mapName) {
    // A saved game keeps the arena it was played in: what strayed out of it
    // while playing does not widen it.
    if (TerramapBoxes::TakeSavedPlayable(map)) return;
    // The derived box must come first, since each object only widens it, and the clamping is noted
    // once the box is final.
    map.DerivePlayable();
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // Nebulas, and what is not held inside the map bounds (background
        // objects, exempt planets), do not widen the arena.
        if (o->IsNebulaSet() || (o->m_kindFlags & Entity::KIND_OFF_MAP)) continue;
        map.AccommodateObject(o->GetName(), o->GetPosition(), o->GetRadius(), mapName);
    }
    map.NoteClampedPlayable();
}
