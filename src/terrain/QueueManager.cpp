/*
 * Keeps craft in ordered lists around an owner object and moves them tick by tick: along a curve
 * to the end of a line, forward as the line shortens, into the dock, and out past the owner.
 * Entries are handles, looked up again at each use, so a craft that dies is dropped when next met.
 * A craft's queueStage drives the movement: 1 approaching, 2 in line or ready to go, 3 docked; the
 * Simulate methods throw out stage 0. Subclasses hook in through OnAdd, OnRemove, BuildPath,
 * OnDock and OnArrive. Mining and repair queues pass a finished craft to an exit queue, popping it
 * from their own list first.
 */
#include "terrain/QueueManager.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioSound.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ObjectAudio.h"
#include "object/WeaponSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "rules/Terramap.h"
#include "services/WorldSave.h"
#include "terrain/Nebula.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainServices.h"

LCONFIG_DEFINE_FLOAT(cfg_shipBufferMultiplier, 3.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_shipBufferSpacing, 200.0f, true);

namespace {

// Speed in world units per second, used both on the curves and for straight moves. The turn rate
// below it is in radians per second and slows a craft on tight bends.
constexpr float kQueueSpeed = 50.0f;
constexpr float kQueueTurnRate = 0.72f;

// A function-local static is built on first use, so a queue constructed during static
// initialisation still finds a valid list.
std::vector<QueueManager*>& Queues() {
    static std::vector<QueueManager*> s_queues;
    return s_queues;
}

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The craft of the handle while it is neither dead nor dying.
Craft* LiveCraft(EntityHandle h) {
    Entity* e = GetEntityPointerManager().Lookup(h);
    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT)) return nullptr;
    Craft* c = static_cast<Craft*>(e);
    return c->IsDead() || c->IsDying() ? nullptr : c;
}

const char* ClassName(const GameObject* o) {
    const char* name = o ? o->GetOdfName() : nullptr;
    return name ? name : "?";
}

// The hook is optional. A null queue tells it to forget the one the craft was in, as Clear does.
void Remember(Craft& craft, QueueManager* queue) {
    if (GetTerrainServices().rememberQueue) GetTerrainServices().rememberQueue(craft, queue);
}

// Returns false in every case, so that a Load can log the bad field and fail in one statement.
bool Refuse(const QueueManager& q, const char* field) {
    LERROR("%s on %s: the saved field \"%s\" is malformed; the queue is refused\n", q.GetName(),
           ClassName(q.GetOwner()), field);
    return false;
}

}  // namespace

// Length of line one craft takes up. With the default settings a radius of 50 needs 50 * 3 + 200 =
// 350 units.
float QueueBuffer(float radius) { return radius * cfg_shipBufferMultiplier + cfg_shipBufferSpacing; }

LogSource& QueueLog() {
    static LogSource s_log("LOG_QUEUE");
    return s_log;
}

LogSource& ShipyardLog() {
    static LogSource s_log("LOG_SHIPYARD");
    return s_log;
}

// ---- QueueManager ----

QueueManager::QueueManager(GameObject* owner, const Vector3& point) : m_point(point), m_owner(owner) {
    Queues().push_back(this);
}

// Clear calls OnRemove, which in a destructor no longer reaches a derived class. That is why
// SplineQueueManager clears in its own destructor; the list is then already empty here.
QueueManager::~QueueManager() {
    Clear();
    std::vector<QueueManager*>& all = Queues();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

const std::vector<QueueManager*>& QueueManager::GetAll() { return Queues(); }

// Applies the owner's rotation and position, while DirectionToWorld applies the rotation alone.
// Without an owner, the local value is taken as a world value already.
Vector3 QueueManager::LocalToWorld(const Vector3& local) const {
    if (!m_owner) return local;
    Vector3 out;
    Matrix34::TransformPoint(out, local, m_owner->GetMatrix());
    return out;
}

Vector3 QueueManager::DirectionToWorld(const Vector3& local) const {
    if (!m_owner) return local;
    Vector3 out;
    Matrix34::RotateVector(out, m_owner->GetMatrix(), local);
    return out;
}

// Compares squares to avoid a root. Radii of 10 and 40 give a reach of 50, so the squared distance
// must exceed 2500; exactly 50 apart does not count as clear.
bool QueueManager::IsClearOfOwner(const Craft& craft) const {
    if (!m_owner) return true;
    const double reach = double(craft.GetRadius()) + m_owner->GetRadius();
    return Vector3DistanceSquared(craft.GetPosition(), m_owner->GetPosition()) > reach * reach;
}

Vector3 QueueManager::GetQueuePosition(const Craft&) const { return LocalToWorld(m_point); }

bool QueueManager::CanLeave(const Craft& craft) const {
    return craft.queueStage == 2 || IsClearOfOwner(craft);
}

void QueueManager::OnAdd(Craft& craft) {
    if (auto* weapons = static_cast<WeaponSystem*>(craft.GetSystem(SYSTEM_WEAPONS)))
        weapons->StopWeaponsExceptCloak();
}

// A craft without a process is ignored and nothing is returned, so the overrides detect a refusal
// by comparing GetCount or by calling Contains afterwards. OnAdd runs before the handle is in the
// list.
void QueueManager::Add(Craft& craft) {
    if (!craft.GetCraftProcess()) return;
    LLOG_LOG(QueueLog(), "QueueManager:: Add Craft id %d, team %d, %s added to %s queue on %s\n",
             int(craft.GetHandle()), int(craft.GetTeam()), ClassName(&craft), GetName(), ClassName(m_owner));
    craft.m_velocity = craft.m_omega = craft.m_accel = craft.m_alpha = Vector3Zero;
    craft.JoinQueue(m_owner);
    craft.queueLeaveRequested = false;
    OnAdd(craft);
    Remember(craft, this);
    m_entries.push_back(craft.GetHandle());
}

// OnRemove runs while the craft is still listed, and a craft that is not in this queue is left
// untouched.
void QueueManager::Remove(Craft& craft) {
    const auto at = std::find(m_entries.begin(), m_entries.end(), craft.GetHandle());
    if (at == m_entries.end()) return;
    OnRemove(craft);
    const int32_t before = GetCount();
    m_entries.erase(at);
    LLOG_LOG(QueueLog(),
             "QueueManager::Remove(Craft*) Removing craft id %d from queue on %s, queueItems: %d -> %d\n",
             int(craft.GetHandle()), ClassName(m_owner), before, GetCount());
}

// Null means either an index out of range or an entry whose craft is gone, dead or dying. Callers
// that loop up to GetCount can therefore read null as a stale entry.
Craft* QueueManager::LiveCraftAt(int32_t index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return LiveCraft(m_entries[size_t(index)]);
}

void QueueManager::mPopFrontElement() {
    if (m_entries.empty()) return;
    if (Craft* front = LiveCraftAt(0)) {
        LLOG_LOG(QueueLog(), "QueueManager::mPopFrontElement Removing craft id %d from queue on %s\n",
                 int(front->GetHandle()), ClassName(m_owner));
        OnRemove(*front);
    }
    m_entries.erase(m_entries.begin());
}

// Not a plain getter: dead entries at the head are erased on the way to the first live one, so
// indices taken before the call may no longer fit.
Craft* QueueManager::GetFrontCraft() {
    while (!m_entries.empty()) {
        if (Craft* front = LiveCraftAt(0)) return front;
        m_entries.erase(m_entries.begin());
    }
    return nullptr;
}

void QueueManager::erase(int32_t index) {
    if (index < 0 || index >= GetCount()) return;
    const int32_t before = GetCount();
    const EntityHandle craft = m_entries[size_t(index)];
    m_entries.erase(m_entries.begin() + index);
    LLOG_LOG(QueueLog(),
             "QueueManager::erase(int) Removing craft id %d from queue on %s, queueItems: %d -> %d\n",
             int(craft), ClassName(m_owner), before, GetCount());
}

// Works from the back, so the front entry never shifts and a docked craft is not disturbed.
void QueueManager::RemoveAllButFront() {
    while (GetCount() >= 2) {
        if (Craft* c = LiveCraftAt(GetCount() - 1)) {
            LLOG_LOG(QueueLog(), "QueueManager::RemoveAllButFront remove id %d on %s\n", int(c->GetHandle()),
                     ClassName(m_owner));
            OnRemove(*c);
        }
        m_entries.pop_back();
    }
}

// The craft is looked up before the pop, since its handle is gone from the list afterwards. Each
// pass removes one entry, live or not, so the loop ends.
void QueueManager::Clear() {
    while (!m_entries.empty()) {
        Craft* c = LiveCraftAt(0);
        mPopFrontElement();
        if (!c) continue;
        // Its process forgets this queue before the stop would leave it.
        Remember(*c, nullptr);
        c->LeaveQueue();
        c->SetCommand(AiCmdInfo(CMD_STOP));
    }
}

bool QueueManager::Contains(EntityHandle craft) const {
    return std::find(m_entries.begin(), m_entries.end(), craft) != m_entries.end();
}

// Row 2 of the matrix is the forward axis. The movers use this as their arrival test: the result
// turns false once the craft is level with the target or past it, however far it lies to the side.
bool QueueManager::IsAhead(const Craft& craft, const Vector3& target) {
    return Dot(target - craft.GetPosition(), craft.GetMatrix().GetRow(2)) > 0.0;
}

// Moves along the craft's own heading without steering, so the heading must already be right when
// the straight part begins.
void QueueManager::MoveCraftForward(Craft& craft, float dt) {
    craft.SetPosition(craft.GetPosition() + craft.GetMatrix().GetRow(2) * (kQueueSpeed * dt));
}

// Load reads the same fields in the same order, and the subclasses append theirs after these.
bool QueueManager::Save(FileWriter& w) const {
    bool ok = FileWritePointer(w, this, "old_ptr");
    ok = FileWriteInt(w, GetCount(), "queueSize") && ok;
    for (EntityHandle h : m_entries) ok = FileWriteInt(w, int32_t(h), "handle") && ok;
    return ok;
}

// Reads into a local list and moves it over only when every handle has been read, so a failed read
// leaves the present entries alone. The count is checked before memory is reserved: 5 entries with
// 16 bytes left are refused, because 16 / 4 = 4.
bool QueueManager::Load(FileReader& r) {
    uint32_t old = 0;
    int32_t count = 0;
    if (!FileReadPointerValue(r, old) || !FileReadInt(r, count)) return false;
    // Every entry takes at least four bytes of what is left.
    if (count < 0 || int64_t(count) > r.Remaining() / 4) return Refuse(*this, "queueSize");
    std::vector<EntityHandle> entries(size_t(count), 0);
    for (EntityHandle& h : entries) {
        int32_t v = 0;
        if (!FileReadInt(r, v)) return false;
        h = EntityHandle(v);
    }
    m_entries = std::move(entries);
    // Ties the address stored in the save to this object, so that saved pointers to the old queue
    // can be resolved to it.
    if (old) r.MapPointer(old, this, "QueueManager");
    return true;
}

// ---- exit queues ----

Vector3 OutputQueueManager::GetQueuePosition(const Craft&) const { return LocalToWorld(m_point); }

bool OutputQueueManager::CanLeave(const Craft& craft) const { return QueueManager::CanLeave(craft); }

void OutputQueueManager::OnLeave(Craft& craft) {
    // Call site: a shipyard sends the craft to its rally point with GORALLY
    // (shipyards); any other owner stops it.
    craft.SetCommand(AiCmdInfo(CMD_STOP));
}

void OutputQueueManager::Simulate(float dt) {
    // The index advances only past an entry that stays; after an erase the next craft has moved
    // into the same slot.
    for (int32_t i = 0; i < GetCount();) {
        Craft* c = LiveCraftAt(i);
        if (!c) {
            erase(i);
            continue;
        }
        if (c->queueStage == 0) {
            LLOG_LOG(QueueLog(), "OutputQueueManager::Simulate bad Queue stage on craft id %d on %s\n",
                     int(c->GetHandle()), ClassName(m_owner));
            erase(i);
            continue;
        }
        if (c->queueStage == 1) {
            const float reach = (m_owner ? m_owner->GetRadius() : 0.0f) + c->GetRadius();
            // The goal lies along the craft's own heading, beyond the exit point. An owner radius
            // of 100 and a craft radius of 20 put it 120 * 1.1 = 132 units past that point.
            const Vector3 target = LocalToWorld(m_point) + c->GetMatrix().GetRow(2) * (reach * 1.1f);
            if (IsAhead(*c, target))
                MoveCraftForward(*c, dt);
            else
                c->queueStage = 2;
        } else if (c->queueStage == 2) {
            // Read before OnLeave, which gives the craft a new command.
            const int32_t command = c->GetCurrentCommand().what;
            if (command == CMD_DOCK || command == CMD_GET_SUPER_REPAIR) c->SpecialForces = false;
            OnLeave(*c);
            // The order may have taken the craft out already.
            if (i < GetCount() && m_entries[size_t(i)] != c->GetHandle()) continue;
        }
        // Not reached when OnLeave removed the craft and another slid into its slot; that one is
        // handled in this same pass.
        ++i;
    }
}

// ---- spline queues ----

SplineQueueManager::~SplineQueueManager() { Clear(); }

// The base Add may refuse the craft, which shows as an unchanged count; no path is made then.
// BuildPath comes last and fills in the path object created just before it.
void SplineQueueManager::Add(Craft& craft) {
    const int32_t before = GetCount();
    QueueManager::Add(craft);
    if (GetCount() == before) return;
    craft.m_queuePath = std::make_unique<QueueCraftPath>();
    BuildPath(craft);
}

void SplineQueueManager::OnRemove(Craft& craft) { craft.m_queuePath.reset(); }

// Turns a time step into a step of the curve parameter. With a parameter speed of 500 and dt 0.1,
// moving at 50 units per second gives 5 / 500 = 0.01. If the curvature is 0.05, the turn limit
// gives 0.072 / (0.05 * 500) = 0.00288, and the smaller step wins. A return of 1 makes Advance
// jump to the end of the path.
float SplineQueueManager::PathStep(const QueueCraftPath& path, float dt) {
    double speed = 0.0;
    const double kappa = path.Curvature(path.t, speed);
    // A path without speed (a craft added at its queue point) is done.
    if (!(speed > 0.0) || !std::isfinite(speed)) return 1.0f;
    double step = double(dt) * kQueueSpeed / speed;
    if (kappa > 0.0) step = std::min(step, double(kQueueTurnRate) * dt / (kappa * speed));
    return std::isfinite(step) ? float(step) : 1.0f;
}

// The parameter is clamped to 0..1, so an oversized step lands exactly on the end. A negative step
// runs the curve backwards with the craft still facing the way it moves.
void SplineQueueManager::Advance(Craft& craft, float step) {
    QueueCraftPath* path = craft.m_queuePath.get();
    if (!path) return;
    path->t = std::clamp(path->t + step, 0.0f, 1.0f);
    const Vector3 at = path->At(path->t);
    Vector3 facing = path->Velocity(path->t);
    if (step < 0.0f) facing = facing.Negate();
    // Without a direction on the path the craft keeps its facing.
    if (facing.LengthSquared() <= 1e-12) facing = craft.GetMatrix().GetRow(2);
    // The frame the flight controls would set for the heading; the
    // transform resyncs the control.
    Matrix34 m;
    Matrix34LookDirection(m, at, facing);
    craft.SetTransform(m);
}

// Builds a cubic that starts at the craft along its heading and ends at the target along the given
// direction. Each end velocity is 0.4 of the distance. In one dimension from 0 to 100 with both
// headings forward, the coefficients are 0, 40, 180 and -120, which sum to 100 at t = 1.
void SplineQueueManager::MakeTwoPointPath(QueueCraftPath& path, const Craft& craft, const Vector3& to,
                                          const Vector3& direction) {
    const Vector3 P0 = craft.GetPosition();
    const Vector3 P1 = to;
    const float s = float(0.4 * Vector3Length(P1 - P0));
    const Vector3 V0 = craft.GetMatrix().GetRow(2) * s;
    const Vector3 V1 = Vector3Normalized(direction) * s;
    path.c[0] = P0;
    path.c[1] = V0;
    path.c[2] = P1 * 3.0f - P0 * 3.0f - V0 * 2.0f - V1;
    path.c[3] = P0 * 2.0f + V0 + V1 - P1 * 2.0f;
    path.t = 0.0f;
}

// Each entry's path after the entries, from the first full-state saves on.
void SplineQueueManager::AttachLoadedPaths() const {
    // Hands paths kept back by Load to their craft, now that the handles can be looked up. A path
    // the craft already has wins, and the list is emptied afterwards even where no live craft was
    // found.
    for (auto& [h, path] : m_loadedPaths)
        if (Craft* c = LiveCraft(h); c && !c->m_queuePath)
            c->m_queuePath = std::make_unique<QueueCraftPath>(path);
    m_loadedPaths.clear();
}

bool SplineQueueManager::Save(FileWriter& w) const {
    // Needed first: a save made before the first tick after a load would otherwise write these
    // craft as having no path.
    AttachLoadedPaths();
    bool ok = QueueManager::Save(w);
    for (EntityHandle h : m_entries) {
        const Craft* c = LiveCraft(h);
        const QueueCraftPath* path = c ? c->m_queuePath.get() : nullptr;
        ok = FileWriteBool(w, path != nullptr, "hasPath") && ok;
        if (!path) continue;
        ok = FileWriteVectors(w, path->c, 48, "pathCoefficients") && ok;
        ok = FileWriteFloat(w, path->t, "pathT") && ok;
    }
    return ok;
}

bool SplineQueueManager::Load(FileReader& r) {
    if (!QueueManager::Load(r)) return false;
    // Older saves carry no paths. The entries are kept, and OrientedQueueManager::Simulate builds
    // a path for a craft that still lacks one.
    if (r.GetVersion() < kSaveFirstFullGameState) return true;
    for (EntityHandle h : m_entries) {
        bool has = false;
        if (!FileReadBool(r, has)) return false;
        if (!has) continue;
        QueueCraftPath path;
        if (!FileReadVectors(r, path.c, 48) || !FileReadFloat(r, path.t)) return false;
        bool finite = std::isfinite(path.t) && path.t >= 0.0f && path.t <= 1.0f;
        for (const Vector3& v : path.c) finite = finite && Vector3IsFinite(v);
        if (!finite) {
            // The base Load has already filled the list, so it is emptied here to leave a refused
            // queue without entries.
            m_entries.clear();
            return Refuse(*this, "pathCoefficients");
        }
        // The craft may not be available yet while loading; its path then waits in m_loadedPaths.
        if (Craft* c = LiveCraft(h))
            c->m_queuePath = std::make_unique<QueueCraftPath>(path);
        else
            m_loadedPaths.emplace_back(h, path);
    }
    return true;
}

// ---- oriented queues ----

OrientedQueueManager::OrientedQueueManager(GameObject* owner, const Vector3& dockingPoint,
                                           const Vector3& direction, uint32_t flags)
    : SplineQueueManager(owner, dockingPoint),
      m_flags(flags),
      m_direction(direction),
      m_dockingPoint(dockingPoint) {
    // The length test avoids dividing by zero. With the dock at the origin, direction (0,0,1) and
    // an owner radius of 100, the line first ends at (0,0,-200), two radii before the dock.
    const double length = Vector3Length(direction);
    const Vector3 d = length > 0.0 ? direction / float(length) : direction;
    const float radius = owner ? owner->GetRadius() : 0.0f;
    m_endOffset = dockingPoint - d * (2.0f * radius);
}

// Recomputes the end from the total length rather than shifting it, which replaces the
// constructor's two-radii start. A first craft of radius 50 puts the end 350 units behind the
// point.
void OrientedQueueManager::AddLength(float x) {
    m_queueLength += x;
    m_endOffset = m_point - m_direction * m_queueLength;
}

// Shifts a craft by its own bounding box so that its edge, not its centre, keeps to the line. For
// direction (0,0,1) the side vector is (-1,0,0), so a lo.x of -20 shifts it by +20 in x. The
// minimum flag wins if both flags of a pair are set.
Vector3 OrientedQueueManager::SideOffset(const Craft& craft) const {
    Vector3 lo, hi;
    craft.GetBoundingBox(lo, hi);
    Vector3 n = Vector3Normalized(Vector3(-m_direction.z, 0.0f, m_direction.x));
    Vector3 offset;
    if (m_flags & SIDE_MIN_X)
        offset = n * lo.x;
    else if (m_flags & SIDE_MAX_X)
        offset = n * hi.x;
    if (m_flags & HEIGHT_MIN_Y)
        offset.y -= lo.y;
    else if (m_flags & HEIGHT_MAX_Y)
        offset.y -= hi.y;
    return offset;
}

namespace {
bool PointInNebula(const Vector3& p) { return IsPointInNebula(p); }
bool InsidePlayableArea(const Vector3& p) { return GetTerramap().ContainsPlayable(p); }
}  // namespace

// L is the distance behind q and is also an output: for a starbase the search pushes it back past
// a nebula, and Simulate carries the larger value on to the craft that follow.
Vector3 OrientedQueueManager::LinePosition(const Craft& craft, const Vector3& q, float& L) {
    const Vector3 side = SideOffset(craft);
    Vector3 result;
    if (!m_owner || !m_owner->IsCraft() ||
        !static_cast<const Craft*>(m_owner)->GetCraftClass().m_isStarbase) {
        result = LocalToWorld(q - m_direction * L + side);
    } else {
        // Fallback for when even the first candidate lies outside the playable area. Later on, the
        // last candidate inside it is kept.
        result = LocalToWorld(q);
        // Each step moves at least 1 and the search gives up after 1000, so
        // that a craft of radius 0 or an endless nebula cannot hang it.
        const float advance = std::max(1.0f, 2.0f * craft.GetRadius());
        bool entered = false;
        for (int32_t steps = 0; steps < 1000; ++steps) {
            const Vector3 candidate = LocalToWorld(q - m_direction * L + side);
            if (!InsidePlayableArea(candidate)) break;
            result = candidate;
            if (!PointInNebula(candidate)) {
                // Distance from where the nebula was first met to the first clear spot, plus a
                // margin of 100. Met at 500 and clear at 700, this stores 300.
                if (entered) m_nebulaSize = L - m_nebulaDistance + 100.0f;
                break;
            }
            entered = true;
            if (!m_nebulaInWay) {
                m_nebulaInWay = true;
                m_nebulaDistance = L;
            }
            L += advance;
        }
    }
    LLOG_LOG(ShipyardLog(), "id: %d start: %6.2f,%6.2f,%6.2f desired: %6.2f,%6.2f,%6.2f length: %6.2f\n",
             int(craft.GetHandle()), double(q.x), double(q.y), double(q.z), double(result.x),
             double(result.y), double(result.z), double(L));
    return result;
}

Vector3 OrientedQueueManager::GetQueuePosition(const Craft& craft) const {
    // Once the line reaches the recorded nebula, the search starts that nebula's size further
    // back. The local L is dropped on return, so the caller gets just the position.
    float L = m_nebulaInWay && m_queueLength >= m_nebulaDistance ? m_nebulaSize : 0.0f;
    // The search records the nebula it meets, even when only asked.
    OrientedQueueManager& self = const_cast<OrientedQueueManager&>(*this);
    return self.LinePosition(craft, m_endOffset, L);
}

bool OrientedQueueManager::CanLeave(const Craft& craft) const {
    return craft.queueStage != 3 && IsClearOfOwner(craft);
}

// The path is built before the line grows, so the craft heads for the current end, behind those
// already counted, and the next one heads for the spot after it.
void OrientedQueueManager::Add(Craft& craft) {
    const int32_t before = GetCount();
    SplineQueueManager::Add(craft);
    if (GetCount() != before) AddLength(QueueBuffer(craft.GetRadius()));
}

// Takes back the same length that Add put on, so the craft's radius must not change while it is
// queued.
void OrientedQueueManager::OnRemove(Craft& craft) {
    AddLength(-QueueBuffer(craft.GetRadius()));
    SplineQueueManager::OnRemove(craft);
}

// Line length held by the ship in the dock. The kind flag must be checked before the cast, and an
// owner of another kind reserves nothing.
float OrientedQueueManager::FrontRoom() const {
    if (!m_owner || !(m_owner->m_kindFlags & Shipyard::KIND_SHIPYARD)) return 0.0f;
    const Craft* docked = LiveCraft(static_cast<const Shipyard*>(m_owner)->GetDockedShip());
    return docked ? QueueBuffer(docked->GetRadius()) : 0.0f;
}

void OrientedQueueManager::BuildPath(Craft& craft) {
    if (!craft.m_queuePath) craft.m_queuePath = std::make_unique<QueueCraftPath>();
    MakeTwoPointPath(*craft.m_queuePath, craft, GetQueuePosition(craft), DirectionToWorld(m_direction));
}

// First moves every entry, then deals with the front craft alone. L grows along the line: with a
// docked craft of radius 50 it starts at 350, the next craft waits there, and if that one's radius
// is 20 the one after it waits at 350 + 260 = 610, unless a nebula pushes it back.
void OrientedQueueManager::Simulate(float dt) {
    AttachLoadedPaths();
    float L = FrontRoom();
    Craft* front = GetFrontCraft();
    for (int32_t i = 0; i < GetCount();) {
        Craft* c = LiveCraftAt(i);
        if (!c) {
            erase(i);
            continue;
        }
        if (c->queueStage == 0) {
            LLOG_LOG(QueueLog(), "OrientedQueueManager::Simulate bad Queue stage on craft id %d on %s\n",
                     int(c->GetHandle()), ClassName(m_owner));
            erase(i);
            continue;
        }
        if (c->queueStage == 1) {
            if (!c->m_queuePath) BuildPath(*c);
            SplineQueueManager::Advance(*c, PathStep(*c->m_queuePath, dt));
            if (c->m_queuePath->t >= 1.0f) {
                // At the end of the curve the craft is set upright and squared to the line,
                // because from here on it moves straight ahead without steering.
                Matrix34 m;
                Matrix34FromUpForward(m, Vector3(0.0f, 1.0f, 0.0f), DirectionToWorld(m_direction));
                m.SetRow(3, c->GetPosition());
                c->SetTransform(m);
                c->queueStage = 2;
            }
        } else if (c->queueStage == 2 && c != front && front && front->queueStage > 1) {
            const Vector3 target = LinePosition(*c, m_point, L);
            if (IsAhead(*c, target)) MoveCraftForward(*c, dt);
        }
        // The front craft is left out because FrontRoom already counts it once it is docked.
        if (c != front) L += QueueBuffer(c->GetRadius());
        ++i;
    }
    // The loop may have erased the front craft for a bad stage; the saved pointer then no longer
    // belongs to this queue's head.
    if (!front || front != GetFrontCraft()) return;
    if (front->queueStage == 2) {
        if (IsAhead(*front, LocalToWorld(m_dockingPoint))) {
            MoveCraftForward(*front, dt);
        } else {
            OnDock(front);
            front->queueStage = 3;
        }
    } else if (front->queueStage == 3) {
        // Called on each tick while the craft is docked. The override pops the craft itself when
        // the work is done, so the result is not needed here.
        OnArrive(*front, dt);
    }
}

bool OrientedQueueManager::Save(FileWriter& w) const {
    bool ok = SplineQueueManager::Save(w);
    ok = FileWriteVector(w, m_endOffset, "endOffset") && ok;
    ok = FileWriteFloat(w, m_queueLength, "queueLength") && ok;
    ok = FileWriteBool(w, m_nebulaInWay, "NebulaInWay") && ok;
    // The two nebula values are written only when the flag is set, and Load must branch in the
    // same way to stay in step with the file.
    if (m_nebulaInWay) {
        ok = FileWriteFloat(w, m_nebulaDistance, "m_nebulaDistance") && ok;
        ok = FileWriteFloat(w, m_nebulaSize, "m_nebulaSize") && ok;
    }
    return ok;
}

bool OrientedQueueManager::Load(FileReader& r) {
    if (!SplineQueueManager::Load(r)) return false;
    Vector3 end;
    float length = 0.0f, distance = 0.0f, size = 0.0f;
    bool inWay = false;
    if (!FileReadVector(r, end) || !FileReadFloat(r, length)) return false;
    // Saves below this version lack the nebula fields, so the defaults of no nebula and zero sizes
    // stand.
    if (r.GetVersion() >= 2170) {
        if (!FileReadBool(r, inWay)) return false;
        if (inWay && !(FileReadFloat(r, distance) && FileReadFloat(r, size))) return false;
    }
    const char* bad = !Vector3IsFinite(end)                              ? "endOffset"
                      : !std::isfinite(length)                           ? "queueLength"
                      : !std::isfinite(distance) || !std::isfinite(size) ? "m_nebulaDistance"
                                                                         : nullptr;
    if (bad) {
        m_entries.clear();
        return Refuse(*this, bad);
    }
    // Assigned only after all checks, so a refused load does not leave half of these fields
    // changed.
    m_endOffset = end;
    m_queueLength = length;
    m_nebulaInWay = inWay;
    m_nebulaDistance = distance;
    m_nebulaSize = size;
    return true;
}

// ---- mining queues ----

bool MiningQueueManager::OnArrive(Craft& craft, float dt) {
    // False while there is no transfer partner or the transfer is still running, which keeps the
    // craft docked for another tick.
    if (!m_transfer || !m_transfer->TransferStep(craft, dt)) return false;
    // Popping first releases this queue's path and line length before the exit queue takes the
    // craft over. The dock is cleared last.
    mPopFrontElement();
    if (MiningOutputQueueManager* exit = m_transfer->GetExitQueue()) exit->Add(craft);
    OnDock(nullptr);
    return true;
}

void MiningQueueManager::OnDock(Craft* craft) {
    if (m_transfer) m_transfer->SetDockedShip(craft);
}

// ---- repair queues ----

namespace {

constexpr int32_t kVoiceRepairQueue = 39;
constexpr int32_t kVoiceRepairDone = 40;

// Without the hook, the craft's current command stands in for the one it queued with.
int32_t QueuedFor(const Craft& craft) {
    const auto queuedFor = GetTerrainServices().queuedForCommand;
    return queuedFor ? queuedFor(craft) : craft.GetCurrentCommand().what;
}

bool WantsRepair(const Craft& craft) {
    const int32_t command = QueuedFor(craft);
    return command == CMD_DOCK || command == CMD_GET_SUPER_REPAIR;
}

}  // namespace

RepairQueueManager::RepairQueueManager(Shipyard* owner, const Vector3& dockingPoint, const Vector3& direction,
                                       uint32_t flags)
    : OrientedQueueManager(owner, dockingPoint, direction, flags), m_yard(owner) {}

// Runs before the base destructors empty the list, so the front craft can still be found here.
RepairQueueManager::~RepairQueueManager() {
    // A craft still under repair is let go with its repair marks cleared.
    if (Craft* front = GetFrontCraft(); front && front->m_repairingShipyard == m_yard)
        front->EndShipyardRepair();
}

void RepairQueueManager::Add(Craft& craft) {
    OrientedQueueManager::Add(craft);
    // Add reports no refusal, so the list is checked before the voice is played.
    if (Contains(craft.GetHandle())) craft.PlayCaptainVoice(kVoiceRepairQueue);
}

// The craft stays docked until the repair finishes, the yard is derelict, or it asks to leave. A
// derelict yard repairs nothing and lets it go at once. A request to leave counts for CMD_DOCK
// alone; a super repair runs to its end.
bool RepairQueueManager::OnArrive(Craft& craft, float dt) {
    if (!m_yard || !WantsRepair(craft)) return false;
    const bool derelict = m_yard->IsDerelict();
    bool done = derelict;
    if (!derelict) {
        done = craft.RepairAtShipyard(dt, m_yard);
        if (!done) m_yard->PlayRepairSound();
    }
    // Must be read before the exit queue's Add, which resets queueLeaveRequested.
    const bool leaving = QueuedFor(craft) == CMD_DOCK && craft.queueLeaveRequested;
    if (!done && !leaving) return false;
    if (!done) craft.EndShipyardRepair();
    mPopFrontElement();
    if (OutputQueueManager* exit = m_yard->GetExitQueue()) exit->Add(craft);
    OnDock(nullptr);
    craft.PlayCaptainVoice(kVoiceRepairDone);
    if (const char* sound = AudioPickSoundFromSoundGroup("VX_GRP_Ship_Docking_Station"))
        AudioPlaySound3DOnEntity(sound, &craft, 0, nullptr);
    return true;
}

// A null craft frees the dock. FrontRoom reads the same docked ship to reserve room at the head of
// the line.
void RepairQueueManager::OnDock(Craft* craft) {
    if (m_yard) m_yard->SetDockedShip(craft);
}
