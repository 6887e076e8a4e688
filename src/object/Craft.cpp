/*
 * Carries a craft from construction through its game cycle to removal, and keeps the list and
 * scanner grid through which crafts are found. Build and BuildAsCurrent make the controller and
 * impulse interface that the craft owns. Simulate runs a tick in a fixed order: pending attack and
 * speed cap, then the controller moves the craft, PostBuild takes the new position to the grid,
 * and dying, systems, timers and the bounds check follow. Calls to AI, sound and planner go
 * through service tables whose entries are tested for null first. CraftFeatureOpen must run before
 * a game's crafts are built, because it empties the list and makes the grid.
 */
#include "object/Craft.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/LConfigValue.h"
#include "object/CraftInstance.h"
#include "core/LLog.h"
#include "net/AiPath.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "tactical/CraftProcess.h"
#include "object/Captain.h"
#include "object/ControlInterface.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/ImpulseInterface.h"
#include "object/SkarnControl.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/WorldEffectHooks.h"
#include "object/GameObjectServices.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "services/NamedId.h"
#include "services/SRandom.h"
#include "object/GameFeature.h"
#include "terrain/BuildingEffect.h"

// The defaults of the registered settings are written twice, here and in the registrars below;
// change both together.
float cfg_IdleShipSoundTimeMin = 2.0f;
float cfg_IdleShipSoundTimeMax = 8.0f;
int cfg_MPCraftNameSize = 20;
int cfg_DIRECTCONTROL_INVISIBLE_PHYSICS_SHIP = 1;
// Time between two warp-suppression tests in Simulate, in the same unit as dt.
float cfg_WARP_SUPRESSION_TIMER = 1.0f;
float cfg_maxScanTime = 15.0f;                // registered; nothing reads it
float g_destinationSpriteSize = 10.0f;        // registered; nothing reads it
int g_useSpriteForDestinationIndication = 1;  // registered; nothing reads it
// Zero makes SimulateResourcesAndEffects skip ResolveCollisions.
uint8_t g_craftCollisions = 1;

static const char kConfigPath[] = "Game Object/Craft/Craft";
static LConfigValue::Registrar s_reg1("cfg_IdleShipSoundTimeMin", kConfigPath, &cfg_IdleShipSoundTimeMin,
                                      2.0f, true);
static LConfigValue::Registrar s_reg2("cfg_IdleShipSoundTimeMax", kConfigPath, &cfg_IdleShipSoundTimeMax,
                                      8.0f, true);
static LConfigValue::Registrar s_reg3("cfg_MPCraftNameSize", kConfigPath, &cfg_MPCraftNameSize, 20, true);
static LConfigValue::Registrar s_reg4("cfg_DIRECTCONTROL_INVISIBLE_PHYSICS_SHIP", kConfigPath,
                                      &cfg_DIRECTCONTROL_INVISIBLE_PHYSICS_SHIP, 1, true);
static LConfigValue::Registrar s_reg5("cfg_maxScanTime", kConfigPath, &cfg_maxScanTime, 15.0f, true);
static LConfigValue::Registrar s_reg6("g_destinationSpriteSize", kConfigPath, &g_destinationSpriteSize, 10.0f,
                                      true);
static LConfigValue::Registrar s_reg7("g_useSpriteForDestinationIndication", kConfigPath,
                                      &g_useSpriteForDestinationIndication, 1, true);

namespace {

const CraftServices& CS() { return GetCraftServices(); }
const GameObjectServices& GS() { return GetGameObjectServices(); }

// Without the service the answer is -1, which callers compare with m_teamIndex to decide what is
// shown, heard or sent on this machine.
int32_t LocalPlayerTeam() { return GS().localPlayerTeam ? GS().localPlayerTeam() : -1; }

// The list does not own its crafts: the constructor adds a craft and the destructor takes it off.
// The grid is owned here and exists only between CraftFeatureOpen and CraftFeatureClose, so code
// that uses it must allow for null.
struct CraftWorld {
    std::vector<Craft*> list;
    ScannerGrid* grid = nullptr;
};
// A function-local static is built at first use, so it is ready even if another file's static
// initialiser asks for it early.
CraftWorld& CW() {
    static CraftWorld s_world;
    return s_world;
}

class CraftFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "CraftFeature"; }
    void GameOpenPreLoad() override { CraftFeatureOpen(); }
    void GameClose() override { CraftFeatureClose(); }
};
CraftFeature s_craftFeature;

}  // namespace

// Stops the build when a new field makes the class larger than the fixed pool cell it has to fit
// in.
static_assert(sizeof(Craft) <= GameObjectPool::kCellSize, "Craft outgrew the game-object pool cell");

// Deletes a grid left by an earlier open first, so opening twice in a row does not leak. Clearing
// the list frees no craft. The warp switch is set back to true here, otherwise a mission that
// cleared it would also bind the next one.
void CraftFeatureOpen() {
    CraftWorld& w = CW();
    delete w.grid;
    w.grid = new ScannerGrid(96.0f, 4, 128);
    w.list.clear();
    g_missionAllowWarp = true;
    ResetTeamWarpWatches();
}

// The pointer is set to null after the delete because crafts may be cleaned up or destroyed later:
// Cleanup then only drops its entry, and the destructor finds nothing to erase in the empty list.
void CraftFeatureClose() {
    CraftWorld& w = CW();
    if (w.grid) {
        w.grid->Shutdown();
        delete w.grid;
        w.grid = nullptr;
    }
    w.list.clear();
}

const std::vector<Craft*>& Craft::GetCraftList() { return CW().list; }

void Craft::BindPathArcs() {
    const GameObjectServices& s = GetGameObjectServices();
    for (Craft* c : CW().list) {
        if (!c->m_aiProcess || c->IsDead()) continue;
        Vector3 anchor = Vector3Zero;
        // The anchor is set to zero again when the service refuses, so a value it may have half
        // written never reaches the arc.
        if (!s.processSafeAnchor || !s.processSafeAnchor(c->m_aiProcess, anchor)) anchor = Vector3Zero;
        c->m_pathArc.SetTarget(*c, anchor);
    }
}

int32_t Craft::PredictMotionWithUp(float duration, float step, std::vector<Vector3>& positions,
                                   std::vector<Vector3>& forwards, std::vector<Vector3>* ups) const {
    return m_pathArc.Predict(*this, duration, step, positions, forwards, ups);
}
ScannerGrid* Craft::GetCraftGrid() { return CW().grid; }

ScannerGridEntry* Craft::FindCraftsInSphere(const Vector3& point, float radius) {
    return CW().grid ? CW().grid->FindAt(point, radius) : nullptr;
}

// Walks the whole list, so the cost grows with the crafts of all teams. Death is not tested: a
// dying craft counts for as long as it is listed under the team.
int32_t Craft::CountCraftsOfTeam(int32_t team) {
    int32_t n = 0;
    for (const Craft* c : CW().list)
        if (c->GetTeam() == team && !c->GetCraftClass().m_isStarbase && !c->IsPhysicsShip()) ++n;
    return n;
}

// Reverses the list, then takes out and re-inserts the grid entries in that new order, so list and
// grid agree on one order. It is its own inverse for the list, so call it once per load.
void Craft::RestoreSavedOrder() {
    CraftWorld& w = CW();
    std::reverse(w.list.begin(), w.list.end());
    if (!w.grid) return;
    for (Craft* c : w.list) {
        // Crafts without an entry, such as those built outside lockstep, change place in the list
        // only.
        if (!c->m_craftGridEntry) continue;
        w.grid->Remove(c->m_craftGridEntry);
        // Insert puts the entry at the origin, as in the constructor; the Move after it takes the
        // entry to the craft's real position.
        c->m_craftGridEntry = w.grid->Insert(c, Vector3Zero, c->GetCraftClass().GetRadius());
        w.grid->Move(c->m_craftGridEntry, c->m_transform.GetRow(3), -1.0f);
    }
}

// --- construction ---
Craft::Craft(CraftClass& c, bool outsideLockstep) : GameObject(c, outsideLockstep) {
    // Call site: the steering state is initialised (tactical AI).
    m_kindFlags |= KIND_CRAFT;
    // Remembered so that ResetFromClass can pass the same lockstep flag to assign_craft_name
    // again.
    m_countsNames = !outsideLockstep;
    m_maximumCrew = c.m_maximumCrew;
    // Never more crew than the class holds (a load clamps to it, so a craft
    // built with more would play otherwise after a save).
    if (m_curCrew > m_maximumCrew) m_curCrew = m_maximumCrew;
    // Holds a multiplier, not a distance; GetWarpSuppressionRadius turns it into one.
    m_warpSuppressionRadius = c.m_warpSuppressionRadiusMultiplier;
    m_selfDestructRadius = c.m_selfDestructRadius;
    m_boardingPartyMultiplier = c.m_boardingPartyStrength;
    m_percentNebulaWarn = c.m_percentNebulaWarn;
    // Must follow the clamp above, so that the crew state is worked out from the final crew count.
    UpdateCrewState();
    CW().list.push_back(this);
    // Only lockstep crafts enter the grid. The transform is not set yet, so the entry waits at the
    // origin until PostBuild moves it.
    if (!outsideLockstep && CW().grid) m_craftGridEntry = CW().grid->Insert(this, Vector3Zero, c.GetRadius());
    m_velocity = Vector3Zero;
    assign_craft_name(false, -1, outsideLockstep);
    // The first wait is the minimum; PlayIdleBridgeSound draws the later ones at random.
    m_idleSoundInterval = cfg_IdleShipSoundTimeMin;
}

Craft::~Craft() {
    // The shield hits and decal lists of the craft go with it.
    if (GetWorldEffectHooks().forgetCraft) GetWorldEffectHooks().forgetCraft(*this);
    delete m_control;
    m_control = nullptr;
    delete m_impulse;
    m_impulse = nullptr;
    UseName(m_nameIndex, -1);
    std::vector<Craft*>& list = CW().list;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // A craft freed without leaving the world first: its captain must not
    // speak through it.
    if (m_captain && m_captain->GetCraft() == this) m_captain->Reset();
}

const NamedId* Craft::GetType() const { return NamedIdRegister("Craft", GetGameObjectTypeNode()); }

void Craft::Build() {
    // The kind flag is set after the base call, so the craft bit is there whatever the base class
    // leaves in m_kindFlags.
    GameObject::Build();
    m_kindFlags |= KIND_CRAFT;
    // The cast gives null for a missing instance or one of another type, and the class link is
    // then skipped.
    if (CraftInstance* instance = dynamic_cast<CraftInstance*>(m_instance))
        instance->m_class = &GetCraftClass();
    MakeControl();
    // A skarn craft makes its trails at its first tick; the physics ship
    // built as the current object never gets any.
    if (SkarnControl* skarn = dynamic_cast<SkarnControl*>(m_control)) skarn->m_trailsCreated = false;
}

// Can run more than once for a craft, so the old pair is deleted first; deleting null does
// nothing. The new controller is used unchecked, so the factory must return one for every craft,
// while m_impulse may come back null and is tested by its users.
void Craft::MakeControl() {
    delete m_control;
    delete m_impulse;
    m_control = CreateControlInterface(*this, m_impulse);
    m_control->RefreshAttitude();
}

// A physics ship keeps its flight state in m_directControlTransform and not in the object's
// transform, and its controller has to be told of the change.
void Craft::SetFlightTransform(const Matrix34& t) {
    if (m_isPhysicsShip) {
        m_directControlTransform = t;
        ResyncControl();
    } else {
        SetTransform(t);
    }
}

// Under a SkarnControl a craft can face away from its line of flight. The relative facing is
// applied before the craft's own transform, so the model turns about its own Y axis and its
// position is unchanged. With any other controller, or none, the plain transform is returned.
Matrix34 Craft::GetFacingMatrix() const {
    const SkarnControl* skarn = dynamic_cast<const SkarnControl*>(m_control);
    if (!skarn) return m_transform;
    Matrix34 out;
    Matrix34::Multiply(out, Matrix34RotationY(-skarn->m_desiredRelativeFacing), m_transform);
    return out;
}

void Craft::ResetControl(float /*dt*/) {
    if (m_control) m_control->Reset();
}

void Craft::ResyncControl() {
    if (m_control) m_control->RefreshAttitude();
}

// Without a controller nothing is written and the result is success. Loading follows the same
// rule, so a craft needs its controller before its record is read, or the reader would stay in
// front of unread data.
bool Craft::SaveControlRecord(FileWriter& w) const { return !m_control || m_control->Save(w); }

bool Craft::LoadControlRecord(FileReader& r) { return !m_control || m_control->Load(r); }

// The impulse interface's record replaces the base class's extension, it is not added to it. Save
// and load choose by m_impulse, so it must be null or set alike on both sides for the data to
// match.
bool Craft::SaveExtension(FileWriter& w) const {
    return m_impulse ? m_impulse->Save(w) : GameObject::SaveExtension(w);
}

bool Craft::LoadExtension(FileReader& r) {
    return m_impulse ? m_impulse->Load(r) : GameObject::LoadExtension(r);
}

// Returns false and leaves out untouched when there is no process or neither path has a point.
bool Craft::GetProcessPathEnd(Vector3& out) const {
    const CraftProcess* p = GetCraftProcess();
    if (!p) return false;
    // The planned path reaches only the primary path's next point: the
    // move's end is the primary path's last point.
    const AiPath* path =
        p->PrimaryPath && p->PrimaryPath->GetPointCount() > 0 ? p->PrimaryPath : p->PlannedPath;
    if (!path || path->GetPointCount() == 0) return false;
    out = path->GetPoint(path->GetPointCount() - 1);
    return true;
}

void Craft::BuildAsCurrent() {
    GameObject::BuildAsCurrent();
    m_kindFlags |= KIND_CRAFT;
    MakeControl();
}

void Craft::Remove() {
    // Called before the base class removes the craft, while its data can still be read.
    if (CS().recordDeath) CS().recordDeath(*this);
    m_isDestroyed = 1;
    GameObject::Remove();
}

bool Craft::IsVisibleToLocalTeam() const { return m_alwaysVisible || GameObject::IsVisibleToLocalTeam(); }

void Craft::Cleanup() {
    if (m_decommissionID != -1)
        GetBuildingEffect().DestroyConstruction(m_decommissionID, this, "Craft::Cleanup");
    if (m_isTransporting) EndTransport();
    SetFleetIndex(-1);
    // A physics ship never takes an entry out of the grid, and with the grid already closed there
    // is nothing to take it from; in both cases only the pointer is dropped.
    if (!m_isPhysicsShip && m_craftGridEntry && CW().grid) CW().grid->Remove(m_craftGridEntry);
    m_craftGridEntry = nullptr;
    GameObject::Cleanup();
    // The captain stays with the pool (or nobody); it speaks for nobody now.
    if (m_captain && !IsInCaptainPool(*m_captain, m_teamIndex)) m_captain->Reset();
    m_captain = nullptr;
}

void Craft::InitTeam(int32_t team) {
    GameObject::InitTeam(team);
    // m_FleetIndex is a different field from m_AIFleet, which SetFleetIndex writes.
    if (GetCraftClass().m_isHero) m_FleetIndex = 0;
    m_originalTeam = team;
    m_nearObject = false;
    m_killer = 0;
    m_directControlGoal = Vector3Zero;
    m_steering[0] = m_steering[1] = 0.0f;
    if (CS().registerWithAi) CS().registerWithAi(*this, team);
    if (CS().recordNewCraft) CS().recordNewCraft(*this, team, CountCraftsOfTeam(team));
    if (HasEngines() && CS().engineGlow) m_engineGlow = CS().engineGlow(*this);
    // Call site: the class's seven particle-system lists are preloaded
    // (rendering engine).
    if (GetCraftClass().m_hasCaptain) {
        // An empty result from the pool is not an error: the craft then gets a new captain.
        Captain* c = ChooseFromPool(team, GetCraftClass().m_shipClass);
        SetCaptain(c ? c : NewCaptain(this));
    }
}

void Craft::ChangeTeam(int32_t team) {
    GameObject::ChangeTeam(team);
    // InitTeam and ChangeTeam both move the original team along; SetTeam does not assign it.
    m_originalTeam = team;
    if (HasEngines() && CS().engineGlow) m_engineGlow = CS().engineGlow(*this);
}

// A bounding sphere of radius 50 with a multiplier of 3 gives 150.
float Craft::GetWarpSuppressionRadius() const { return m_sphere.radius * m_warpSuppressionRadius; }

// Simulate calls this every tick after the flight model has run, so anything added here must bear
// repeating and not only serve the end of building. The object being built as the current one is
// left where it is in the grid.
void Craft::PostBuild() {
    GameObject::PostBuild();
    if (GameObject::GetCurrent() != this && m_craftGridEntry && CW().grid)
        CW().grid->Move(m_craftGridEntry, m_transform.GetRow(3), -1.0f);
}

// Refills the crew, names the craft afresh and restores the self-destruct radius. Other values the
// constructor copied from the class, such as the boarding-party multiplier, keep what they have
// now.
void Craft::ResetFromClass() {
    const CraftClass& c = GetCraftClass();
    m_maximumCrew = m_curCrew = c.m_maximumCrew;
    UpdateCrewState();
    assign_craft_name(false, -1, !m_countsNames);
    m_selfDestructRadius = c.m_selfDestructRadius;
}

void Craft::BeginCycle(float dt) {
    // A craft without an AI process skips the base class's work too.
    if (!HasAiProcess()) return;
    GameObject::BeginCycle(dt);
    m_steeringReset = false;
    // Call site: the steering state is re-initialised from the craft
    // process (tactical AI).
}

// A negative amount takes value away. Team numbers outside the table, an absent team table and
// empty team slots are ignored, so callers may pass a craft's team unchecked.
void Craft::AddFleetValue(int32_t team, float amount) {
    if (team >= 0 && team < kTeamTableSize && TeamsExist())
        if (Team* t = ::GetTeam(team)) t->fleetValue += amount;
}

void Craft::SetTeam(int32_t team) {
    // The craft's value (its cost and its upgrades') goes with it from the
    // old team to the new one.
    if (team != m_teamIndex) {
        SetFleetIndex(-1);
        // Has to come before the base call, while m_teamIndex still names the old team; afterwards
        // the value would be taken from the new one.
        AddFleetValue(m_teamIndex, -GetDefenceValue());
    }
    GameObject::SetTeam(team);
    AddFleetValue(team, GetDefenceValue());
    // Special-forces status is cleared on every call, so it does not follow a craft to another
    // team.
    SpecialForces = false;
    m_countAgainstBuildTotalEvenInSpecialForces = false;
}

void Craft::LeaveTeam() {
    SetFleetIndex(-1);
    GameObject::LeaveTeam();
}

// Takes the craft out of its old fleet before storing the new index, and passing -1 only leaves.
// It stores the index but does not enrol the craft with the new fleet. If the service that knows
// the fleets is absent, the index is taken as given.
void Craft::SetFleetIndex(int32_t index) {
    if (m_AIFleet != -1 && CS().leaveAIFleet) CS().leaveAIFleet(m_AIFleet, GetHandle());
    if (CS().forgetFleetLeader) CS().forgetFleetLeader(*this);
    // An id that names no fleet leaves the craft in none.
    if (index != -1 && CS().aiFleetExists && !CS().aiFleetExists(index)) index = -1;
    m_AIFleet = index;
}

void Craft::LeaveFleetAndCommands() {
    SetFleetIndex(-1);
    // Call site: the craft process drops its queued commands (tactical AI).
}

namespace {
// Shared by every craft: portraits blink in step.
uint32_t s_voiceBlinkBase = 0;
// How long a captain counts as having just spoken: four blink periods of 512 ms.
constexpr uint32_t kVoiceFreshMs = 2048;
}  // namespace

// Moves the shared blink base close to now without shifting its phase. With base 1000 and now
// 1700, 1536 | 488 gives 2024, which lies ahead of now, so 512 comes off and the base is 1512,
// exactly one period after 1000.
void Craft::StampVoiceTime(uint32_t nowMs) {
    m_voiceTime = nowMs;
    // Unsigned subtraction keeps the age right when the millisecond counter wraps. A base this old
    // has no visible blink to preserve, so the rhythm restarts at now.
    if (nowMs - s_voiceBlinkBase >= kVoiceFreshMs) {
        s_voiceBlinkBase = nowMs;
    } else {
        // The base keeps its low 9 bits, so a blink under way keeps its rhythm.
        uint32_t base = (nowMs & ~0x1FFu) | (s_voiceBlinkBase & 0x1FFu);
        if (base > nowMs) base -= 0x200u;
        s_voiceBlinkBase = base;
    }
}

bool Craft::RecentlySpokeBlink(uint32_t nowMs) const {
    // Bit 8 of the time since the base is clear for 256 ms and set for the next 256: at 100 ms the
    // portrait is lit, at 300 ms dark, at 600 ms lit again.
    return nowMs - m_voiceTime < kVoiceFreshMs && ((nowMs - s_voiceBlinkBase) & 0x100u) == 0;
}

void Craft::AddPlannerObstacle() {
    if (!IsPlannerObstacle()) return;
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    // Both calls are required up front because the kind of shape is only known once it has been
    // made.
    if (!planner.addObstacleBox || !planner.addObstacleEllipsoid) return;
    // The shape remembers a single registration, so the old one has to go before another is added.
    RemovePlannerObstacle();
    PlannerShape& shape = m_plannerShape;
    if (!shape.made && !MakePlannerShape()) return;
    // Keeps the planner's answer, so an obstacle it refused is never handed back for removal. The
    // stored shape is reused by later calls.
    shape.registered = shape.ellipsoid ? planner.addObstacleEllipsoid(shape.matrix, shape.resolution)
                                       : planner.addObstacleBox(shape.lo, shape.hi, shape.resolution);
}

bool Craft::MakePlannerShape() {
    PlannerShape& shape = m_plannerShape;
    Vector3 lo, hi;
    GetBoundingBox(lo, hi);
    // These half-axes also set the resolution below: 10, 4 and 30 give 30 * 0.25 = 7.5.
    const Vector3 half = (hi - lo) * 0.5f;
    // Written as a negated test so that NaN fails as well as a flat or empty box. The starbase
    // branch divides by these values.
    if (!(half.x > 0.0f && half.y > 0.0f && half.z > 0.0f)) return false;
    const Vector3 centre = (lo + hi) * 0.5f;
    // A quarter of the largest half-axis, as planets take a quarter of
    // their radius.
    shape.resolution = std::max(half.x, std::max(half.y, half.z)) * 0.25f;
    shape.made = true;
    const Matrix34& t = GetMatrix();
    if (GetCraftClass().m_isStarbase) {
        // World onto the unit sphere: into the model's frame, then each
        // axis divided by its half-axis.
        Matrix34 inverse;
        // Valid only for a transform without scale or shear.
        Matrix34InverseOrthonormal(inverse, t);
        const float h[3] = {half.x, half.y, half.z};
        const float c[3] = {centre.x, centre.y, centre.z};
        // Points are row vectors, so a column makes one output coordinate: dividing it by the
        // half-axis scales that coordinate, and the centre comes off the translation first. With
        // centre x 10 and half-axis 50, a model point at x = 60 maps to (60 - 10) / 50 = 1, on the
        // sphere.
        for (int col = 0; col < 3; ++col) {
            for (int row = 0; row < 3; ++row) inverse.m[row][col] /= h[col];
            inverse.m[3][col] = (inverse.m[3][col] - c[col]) / h[col];
        }
        shape.ellipsoid = true;
        shape.matrix = inverse;
        return true;
    }
    // The world box round the oriented model box.
    Vector3 wlo, whi;
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i choose the corner: i = 5, binary 101, takes hi.x, lo.y and hi.z.
        // Corner 0 starts both bounds, so no artificial limits are needed.
        const Vector3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        Vector3 w;
        Matrix34::TransformPoint(w, corner, t);
        wlo = i ? Vector3(std::min(wlo.x, w.x), std::min(wlo.y, w.y), std::min(wlo.z, w.z)) : w;
        whi = i ? Vector3(std::max(whi.x, w.x), std::max(whi.y, w.y), std::max(whi.z, w.z)) : w;
    }
    shape.ellipsoid = false;
    shape.lo = wlo;
    shape.hi = whi;
    return true;
}

void Craft::RemovePlannerObstacle() {
    PlannerShape& shape = m_plannerShape;
    if (!shape.registered) return;
    // Cleared before the services are tested: if they are gone the craft just forgets the
    // registration. The removal passes the stored values that were used to add it.
    shape.registered = false;
    const CraftPlannerServices& planner = GetCraftPlannerServices();
    if (!planner.removeObstacleBox || !planner.removeObstacleEllipsoid) return;
    if (shape.ellipsoid)
        planner.removeObstacleEllipsoid(shape.matrix, shape.resolution);
    else
        planner.removeObstacleBox(shape.lo, shape.hi, shape.resolution);
}

// --- the cycle ---
void Craft::Simulate(float dt) {
    const CraftServices& s = CS();
    // 1. The idle bridge-sound clock.
    m_idleSoundClock += dt;
    if (m_pendingAttack) IssuePendingAttack();
    // 2. The local player's own mirrored craft keeps its instance's
    // visibility as the physics-ship switch says.
    if (m_mirror && !m_isPhysicsShip && m_teamIndex == LocalPlayerTeam() && m_instance &&
        (m_instance->m_flags & Quarn3D_Instance::FLAG_VISIBLE)) {
        if (cfg_DIRECTCONTROL_INVISIBLE_PHYSICS_SHIP) m_instance->m_flags &= ~Quarn3D_Instance::FLAG_VISIBLE;
    }
    // 3. A crew transport makes the hostile destination no target for us.
    if (m_isTransporting) {
        // The handle gives null once the destination is gone. Only our own team's bit is set, so
        // other teams may still target it.
        GameObject* d = HandleToLiveCraft(m_transportDestination);
        if (d && !d->IsDying() && IsHostileTo(*d)) d->invalidAsTargetFlags |= GetTeamMask();
    }
    // 4. Under direct control the controller's speed cap follows the engines.
    if ((m_mirror || m_isPhysicsShip) && m_control) {
        if (const EngineSystem* e = static_cast<const EngineSystem*>(GetSystem(SYSTEM_ENGINES))) {
            // 10000 is a ceiling that stands for no limit. A result of 450 lowers the cap to 450.
            // LimitSpeed never raises a cap, so recovered engines show only after the controller's
            // cap is reset. This must precede the controller's tick to count in it.
            const float top = e->GetMaxSpeed(10000.0f, true);
            if (top < 10000.0f) m_control->LimitSpeed(top);
        }
    }
    // 5. The flight model moves the craft.
    if (m_control) m_control->Simulate(dt);
    // Runs after the controller, so it sees the position reached in this tick.
    if (s.controlTick) s.controlTick(*this, dt);
    // 6. A mirrored craft that lost the focus leaves direct control; only
    // the machine of the craft's team sends the order, for this craft.
    if (m_mirror && !m_IsCurrentlyFocusEntity && !m_isPhysicsShip && m_teamIndex == LocalPlayerTeam() &&
        s.sendDirectControlOff)
        s.sendDirectControlOff(*this);
    // 7. The grid entries follow.
    PostBuild();
    // 8. The systems' destruction effects follow.
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i)
        if (ShipSystem* system = GetSystem(i)) system->UpdateDestructionEffect();
    if (s.systemEffectsFollow) s.systemEffectsFollow(*this);
    // 9. Call site: the render instance's derelict marker = m_derelict
    // (craft instances).
    // 10. A decommission counts down; at its end the craft goes.
    if (m_decommissionID != -1) {
        m_recycleTimer -= dt;
        if (m_recycleTimer <= 0.0f) {
            CompleteDecommission();
            // The craft has been taken down, so the rest of the tick must not run on it.
            return;
        }
    }
    // 11. The dying sequence.
    if (m_isDestroyed) {
        // Death takes several ticks: the first starts it, later ones count it down, and the last
        // finishes it and leaves. Until then the craft still goes through the steps below.
        if (m_dying) {
            if (m_dyingTimeLeft > 0.0f) {
                DyingTick(dt);
            } else {
                FinishDying();
                return;
            }
        } else {
            StartDying();
        }
    }
    // 12. Energy, shields, weapons, engines and the rest of the object.
    SimulateGameObject(dt);
    // 13. The dorvath state ends in a deconstruction.
    if (dorvathState && dorvathTimer < 0.0f) {
        if (s.startDeconstruction) s.startDeconstruction(*this, 3.0f);
        m_isDestroyed = 1;
        Remove();
        return;
    }
    // Falls whether or not dorvathState is set, so whoever sets the state must set the timer with
    // it. The test above comes first, so the end follows one tick after the timer drops below
    // zero.
    dorvathTimer -= dt;
    // 14. The countdowns.
    for (float& t : m_timers) t = std::max(0.0f, t - dt);
    // 15. The warp-suppression test.
    m_warpSuppressionTimer -= dt;
    if (HasEngines() && m_warpSuppressionTimer < 0.0f) {
        // Set to the full interval, without carrying over the excess: at dt 0.3 and interval 1.0
        // the timer runs 0.7, 0.4, 0.1, -0.2, so a test comes every fourth tick.
        m_warpSuppressionTimer = cfg_WARP_SUPRESSION_TIMER;
        TestWarpSuppression();
    }
    // 16. Engine glow and the idle bridge sound.
    if (HasEngines()) {
        if (m_isPhysicsShip) {
            Craft* mirrored = static_cast<Craft*>(HandleToLiveCraft(m_mirroredCraft));
            // If either of the pair is cloaking, both keep their last glow.
            if (mirrored && !IsCloaking() && !mirrored->IsCloaking()) {
                // An active warp effect gives full glow; otherwise the service decides, and
                // without it the old value stays. The result goes to both crafts so that they look
                // alike.
                const float glow = m_control && m_control->IsWarpEffectActive() ? 1.0f
                                   : s.engineGlow                               ? s.engineGlow(*this)
                                                                                : m_engineGlow;
                m_engineGlow = mirrored->m_engineGlow = glow;
            }
        }
        PlayIdleBridgeSound();
    }
    // 17. An attached object that drifted away is let go.
    if (m_attached) {
        GameObject* a = HandleToLiveGameObject(m_attachedObject);
        // A lost handle counts as away. Otherwise the limit is the other object's radius, compared
        // in squares: with radius 20, a squared distance of 401 lets go and 400 does not.
        const bool away = !a || Vector3DistanceSquared(a->GetPosition(), m_position) >
                                    double(a->GetRadius()) * a->GetRadius();
        if (away) {
            PlayCaptainVoice(43);
            m_attached = false;
            m_attachedObject = 0;
        }
    }
    // 18.
    CheckOutOfBounds();
}

void Craft::PlayIdleBridgeSound() {
    // Presentation: only the local player's focus craft plays it, and the
    // interval draws from the free-running generator.
    if (!(m_velocity.x == 0.0f && m_velocity.y == 0.0f && m_velocity.z == 0.0f)) return;
    if (!m_IsCurrentlyFocusEntity || m_teamIndex != LocalPlayerTeam()) return;
    // The clock also runs while the craft moves, so after a long flight the sound can play as soon
    // as it stops.
    if (m_idleSoundClock < m_idleSoundInterval) return;
    m_idleSoundClock = 0.0f;
    const float spread = cfg_IdleShipSoundTimeMax - cfg_IdleShipSoundTimeMin;
    // With the default settings the wait lies between 2 and 8; without the generator it is the
    // minimum.
    m_idleSoundInterval = cfg_IdleShipSoundTimeMin + (g_freeRandom ? g_freeRandom->RandScaled(spread) : 0.0f);
    if (CS().playSoundGroup) CS().playSoundGroup("VX_GRP_CND_BridgeAmbients");
}

void Craft::SimulateResourcesAndEffects(float dt) {
    // A destroyed craft skips the base class's step too, while a derelict misses only transport
    // and repair and still collides.
    if (m_isDestroyed) return;
    if (!m_derelict) {
        TransportStep(dt);
        ChooseDedicatedRepair();
        SelfRepair(dt);
    }
    if (g_craftCollisions) ResolveCollisions();
    GameObject::SimulateResourcesAndEffects(dt);
}

void Craft::CheckOutOfBounds() {
    if (IsPlanet()) return;
    Vector3 lo, hi;
    const Vector3 p = m_position;
    // Without a map box, everywhere counts as inside. The edges themselves are inside too.
    const bool inside =
        !GS().mapBox || !GS().mapBox(lo, hi) ||
        (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z);
    if (inside) {
        m_outOfBoundsWarned = false;
        return;
    }
    if (m_outOfBoundsWarned) return;
    const bool cutscene = CS().inScriptCutscene && CS().inScriptCutscene();
    if (m_teamIndex == LocalPlayerTeam() && m_IsCurrentlyFocusEntity && !cutscene) {
        if (CS().advisorEvent) CS().advisorEvent(25, *this);  // KIND_COMPUTER_YELLOW_ALERT
        const char* text =
            GS().localize ? GS().localize("OUTOFBOUNDS_NEAR_MAP_EDGE") : "OUTOFBOUNDS_NEAR_MAP_EDGE";
        if (CS().chatLine) CS().chatLine(text, 1.0f, 1.0f, 0.0f);
    }
    // Set even when no warning was shown, so a craft that gains the focus while already outside
    // stays silent until it has come back in and left again.
    m_outOfBoundsWarned = true;
}

float Craft::GetCrewDamageScale() const {
    // Call site: the race's crew-damage scale (races).
    return 1.0f;
}

// --- queries ---
bool Craft::HasEngines() const { return GetSystem(SYSTEM_ENGINES) != nullptr; }

bool Craft::EnginesWork() const { return IsSystemWorking(SYSTEM_ENGINES); }

// Stricter than having engines: they must be functional and have health left.
bool Craft::EnginesCanDock() const {
    const ShipSystem* e = GetSystem(SYSTEM_ENGINES);
    return e && e->IsFunctional() && e->m_health > 0.0f;
}

bool Craft::IsAtWarp() const {
    const EngineSystem* e = static_cast<const EngineSystem*>(GetSystem(SYSTEM_ENGINES));
    return e && e->GetSpeedSetting() > 1.0f;
}

int32_t Craft::GetRelationTo(const Craft& other) const {
    // Derelicts answer 1 whatever their team, and so does a game without the relation service.
    if (other.m_derelict) return 1;
    return GS().teamRelation ? GS().teamRelation(m_teamIndex, other.m_teamIndex) : 1;
}

float Craft::GetDefenceValue() const {
    // The installed upgrades count with what the craft cost.
    const float upgrades = m_upgradeHandler ? m_upgradeHandler->GetTotalCost() : 0.0f;
    // A cost of 100 with upgrades worth 25 gives 125, the amount SetTeam moves between teams.
    return GetCraftClass().m_commandPointCost + upgrades;
}

bool Craft::IsGettingSuperRepair() const {
    const CraftProcess* p = GetCraftProcess();
    return p && p->PrimaryCommand == CMD_GET_SUPER_REPAIR;
}

// Without a process the four getters from here on answer fixed defaults: 1, 1, 2 and 0.
int32_t Craft::GetTactics() const { return GetCraftProcess() ? GetCraftProcess()->Tactics : 1; }
int32_t Craft::GetEnergyAutonomy() const {
    return GetCraftProcess() ? GetCraftProcess()->EnergyTriangleAutonomy : 1;
}
int32_t Craft::GetWeaponAutonomy() const { return GetCraftProcess() ? GetCraftProcess()->WeaponAutonomy : 2; }
int32_t Craft::GetAttackMode() const {
    return GetCraftProcess() ? GetCraftProcess()->m_desiredAttackMode : 0;
}

void Craft::SetInNebula(bool on) {
    // Simulate subtracts dt and then tests for below zero, so zero brings the next suppression
    // test in the following tick. Only entering does this; repeated calls with true leave the
    // timer alone.
    if (on && !m_inNebula) m_warpSuppressionTimer = 0.0f;
    m_inNebula = on;
}

void Craft::SetAttachedObject(bool on, GameObject* object) {
    // Without a captain the call changes nothing. A second attach is ignored while one holds, and
    // a detach naming another object is ignored too; a null object detaches whatever is held.
    if (!m_captain) return;
    if (on && !m_attached && object) {
        m_attachedObject = object->GetHandle();
        m_attached = true;
        m_warpSuppressionTimer = 0.0f;
        PlayCaptainVoice(42);
    } else if (!on && m_attached && (!object || object->GetHandle() == m_attachedObject)) {
        PlayCaptainVoice(43);
        m_attached = false;
        m_attachedObject = 0;
    }
}

void Craft::PlayCaptainVoice(int32_t event) {
    // The report and m_lastVoiceEvent are kept up even for a craft with no captain to speak.
    if (GetCaptainVoiceOutput().reported) GetCaptainVoiceOutput().reported(*this, event);
    if (m_captain) m_captain->Speak(event, false);
    m_lastVoiceEvent = event;
}

void Craft::JoinQueue(GameObject* owner) {
    queueStage = 1;
    // A plain pointer, not a handle: the owner has to outlive the wait, or LeaveQueue must come
    // first.
    queueDestination = owner;
    if (m_control) m_control->m_frozen = true;
}

void Craft::LeaveQueue() {
    queueStage = 0;
    queueDestination = nullptr;
    // The path belongs to this wait, so it is dropped before the controller is released.
    m_queuePath.reset();
    if (m_control) m_control->m_frozen = false;
}
