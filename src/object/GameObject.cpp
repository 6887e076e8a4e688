/*
 * Runs the life of world objects: cell storage, building, team changes, the simulation cycle,
 * drawing, effects, map limits and teardown. All of it shares one World record, which holds a
 * linked list of objects with the newest first, one current object kept outside that list, the
 * retired ones, the scanner grid and the damage reports. A cycle goes through BeginCycleAll,
 * SimulateAll and EndCycleAll; objects marked dead are skipped until the last of these cleans them
 * up and deletes them. Cleanup must precede delete, since the destructor does not leave the team
 * or the grid. Game services are reached through optional hooks, each tested before its call.
 */
#include "object/GameObject.h"
#include "services/UserProfile.h"
#include "object/ResourceInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "object/Captain.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/EnergyDistribution.h"
#include "object/EngineSystem.h"
#include "object/SensorSystem.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/WeaponSystem.h"
#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectInstance.h"
#include "object/GameObjectServices.h"
#include "object/ModelRay.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "tactical/AiProcess.h"
#include "tactical/CraftProcess.h"
#include "platform/PlatSync.h"
#include "services/DamageInfo.h"
#include "rules/Race.h"
#include "services/SRandom.h"
#include "rules/RtsConfig.h"
#include "rules/ScannerGrid.h"
#include "services/Crc32.h"
#include "services/GameClock.h"
#include "services/NamedId.h"
#include "net/AiPath.h"
#include "weapons/CloakingDevice.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/Weapon.h"

float cfg_explosionImpulseDamageThreshold = 0.01f;
// Share of the hull's maximum health that each other system receives in ResetSystemHitPoints.
float cfg_percentOfHullHPs = 0.35f;
float cfg_cloakDiminish = 0.05f;  // registered only; nothing reads it
// Opacity change per second of the hide fade: at 0.2 a full fade takes 5 seconds.
float g_fHideSpeed = 0.2f;
// Seconds an interaction flag with m_autoReset stays used before Simulate clears it.
float cfg_fUseReset = 1.5f;
static const char kConfigPath[] = "Game Object/GameObject";
static LConfigValue::Registrar s_reg1("cfg_explosionImpulseDamageThreshold", kConfigPath,
                                      &cfg_explosionImpulseDamageThreshold, 0.01f, true);
static LConfigValue::Registrar s_reg2("cfg_percentOfHullHPs", kConfigPath, &cfg_percentOfHullHPs, 0.35f,
                                      true);
static LConfigValue::Registrar s_reg3("cfg_cloakDiminish", kConfigPath, &cfg_cloakDiminish, 0.05f, true);
static LConfigValue::Registrar s_reg4("g_fHideSpeed", kConfigPath, &g_fHideSpeed, 0.2f, true);
static LConfigValue::Registrar s_reg5("cfg_fUseReset", kConfigPath, &cfg_fUseReset, 1.5f, true);

namespace {

// --- the cell pool ---
constexpr int kCellClasses = 3;
// Must stay in ascending order, because CellClassOf takes the first size that fits.
constexpr size_t kCellSizes[kCellClasses] = {1024, 2048, 4096};

// Cells are carved from the newest block alone; cellsLeft counts those at its end that have not
// been handed out yet. Freed cells go onto freeList, whichever block they came from.
struct CellClass {
    std::vector<unsigned char*> blocks;
    void* freeList = nullptr;
    size_t cellsLeft = 0;
};
struct Pool {
    plat::CriticalSection lock;
    CellClass classes[kCellClasses];
    int32_t inUse = 0;
};
Pool& ThePool() {
    static Pool s_pool;
    return s_pool;
}

// The smallest class that holds the size, or -1: 1024 gives class 0, 1500 gives class 1 and 5000
// gives -1.
int CellClassOf(size_t size) {
    for (int i = 0; i < kCellClasses; ++i)
        if (size <= kCellSizes[i]) return i;
    return -1;
}

// --- the world's object state ---
struct World {
    GameObject* head = nullptr;
    GameObject* tail = nullptr;
    int32_t count = 0;
    // This machine's own object. It is neither linked into the list nor counted, so each pass has
    // to handle it separately.
    GameObject* current = nullptr;
    std::vector<GameObject*> retired;
    ScannerGrid* grid = nullptr;
    // Owned here; an object's m_damageReport merely points at one of these.
    std::vector<DamageReport*> reports;
};
World& W() {
    static World s_world;
    return s_world;
}

const GameObjectServices& Hooks() { return GetGameObjectServices(); }

int32_t LocalPlayerTeam() { return Hooks().localPlayerTeam ? Hooks().localPlayerTeam() : -1; }

// Without a hook the answer is 1, which IsMutualAlly does not accept as an alliance.
int32_t Relation(int32_t a, int32_t b) { return Hooks().teamRelation ? Hooks().teamRelation(a, b) : 1; }

const char* Localize(const char* key) { return Hooks().localize ? Hooks().localize(key) : key; }

// The lower of the two directions decides: 2 one way and 1 the other gives 1, so a one-sided
// alliance does not count.
bool IsMutualAlly(int32_t a, int32_t b) { return std::min(Relation(a, b), Relation(b, a)) == 2; }

void DeleteReports() {
    for (DamageReport* r : W().reports) delete r;
    W().reports.clear();
}

}  // namespace

// --- pool ---
void* GameObjectPool::Allocate(size_t size) {
    const int k = CellClassOf(size);
    if (k < 0) {
        LLOG(LogDefaultSource(), LOG_FATAL, "Game object of %zu bytes does not fit a pool cell\n", size);
        return nullptr;
    }
    Pool& p = ThePool();
    plat::ScopedLock lock(p.lock);
    CellClass& c = p.classes[k];
    ++p.inUse;
    // A freed cell is reused first.
    if (void* cell = c.freeList) {
        // A free cell stores the pointer to the next free cell in its own first bytes, so the list
        // needs no memory of its own.
        std::memcpy(&c.freeList, cell, sizeof(void*));
        return cell;
    }
    const size_t perBlock = kBlockSize / kCellSizes[k];
    if (c.cellsLeft == 0) {
        // The cell sizes are multiples of 64, so aligning the block aligns every cell in it.
        // Release must pass the same alignment to operator delete.
        c.blocks.push_back(static_cast<unsigned char*>(::operator new(kBlockSize, std::align_val_t(64))));
        c.cellsLeft = perBlock;
    }
    // The index counts up as cellsLeft counts down: a fresh block has cellsLeft equal to perBlock
    // and gives cell 0, the next call cell 1.
    return c.blocks.back() + (perBlock - c.cellsLeft--) * kCellSizes[k];
}

// The size must fall in the same class as at allocation, or the cell would join the list of
// another cell size. The block itself stays allocated until Release.
void GameObjectPool::Free(void* cell, size_t size) {
    if (!cell) return;
    const int k = CellClassOf(size);
    if (k < 0) return;
    Pool& p = ThePool();
    plat::ScopedLock lock(p.lock);
    CellClass& c = p.classes[k];
    --p.inUse;
    std::memcpy(cell, &c.freeList, sizeof(void*));
    c.freeList = cell;
}

void GameObjectPool::Release() {
    Pool& p = ThePool();
    plat::ScopedLock lock(p.lock);
    if (p.inUse != 0) return;  // cells still hold objects: keep the blocks
    for (CellClass& c : p.classes) {
        for (unsigned char* b : c.blocks) ::operator delete(b, std::align_val_t(64));
        c.blocks.clear();
        c.freeList = nullptr;
        c.cellsLeft = 0;
    }
}

int32_t GameObjectPool::CellsInUse() { return ThePool().inUse; }

// The "GameObject" type node (parent "Entity") is the game rules' cached one.

// --- construction ---
GameObject::GameObject(GameObjectClass& objectClass, bool outsideLockstep)
    : Entity(outsideLockstep), m_class(&objectClass) {
    avoidMe = objectClass.m_avoidMe ? 1 : 0;
    m_race = objectClass.m_race;
    GetGameObjectTypeNode();
}

GameObject::~GameObject() {
    if (Hooks().forgetEditedObject) Hooks().forgetEditedObject(*this);
    // The current object was not linked, and FreeRetired makes each retired object current while
    // deleting it. For any other object Unlink takes it off the list, which DeleteAllObjects
    // relies on.
    if (W().current != this) Unlink();
    if (W().current == this) W().current = nullptr;
    for (AiCmdInfo* r : m_savedOrders) delete r;
    m_savedOrders.clear();
    DeleteModelRayInstance(m_rayInstance);
    m_rayInstance = nullptr;
    // Effects still listed are the object's own.
    while (!m_effects.empty()) {
        // Taken off the list and told to forget its victim before it is deleted, so the effect's
        // end does not act on an object that is being destroyed.
        SpecialObjectEffect* e = m_effects.back();
        m_effects.pop_back();
        e->ForgetVictim();
        delete e;
    }
    delete m_resources;
    m_resources = nullptr;
    // Call site: the extension is deleted (its kinds).
    DeleteSystems();
    delete m_upgradeHandler;
    m_upgradeHandler = nullptr;
}

const NamedId* GameObject::GetType() const { return GetGameObjectTypeNode(); }

// New objects go to the front, so the head is the newest and the tail the oldest. DeleteAllObjects
// and RestoreSavedOrder depend on this.
void GameObject::LinkFront() {
    World& w = W();
    m_prev = nullptr;
    m_next = w.head;
    if (w.head)
        w.head->m_prev = this;
    else
        w.tail = this;
    w.head = this;
    ++w.count;
    m_linked = true;
}

// m_linked makes a repeated call, or one on an object that was never linked, do nothing; without
// it the head and tail would be overwritten with null.
void GameObject::Unlink() {
    if (!m_linked) return;
    World& w = W();
    if (m_prev)
        m_prev->m_next = m_next;
    else
        w.head = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    else
        w.tail = m_prev;
    m_prev = m_next = nullptr;
    --w.count;
    m_linked = false;
}

void GameObject::DeleteAiProcess() {
    delete m_aiProcess;
    m_aiProcess = nullptr;
    m_aiProcessPending = false;
}

void GameObject::ResetBuildState() {
    // A race set before the build wins over the class's.
    if (!m_race) m_race = m_class->m_race;
    m_teamIndex = -1;
    m_hasTeam = false;
    WhenIShot = WhenLastHit = -10000.0f;
    m_aiProcess = nullptr;
    m_aiProcessPending = false;
    m_label.clear();
    WhoShotMe = WhoIShot = 0;
    m_lastAttackReport = -300.0f;
    EnemyOfAllUnlike = 0;
    invalidAsTargetFlags = ignoredAsTargetFlags = 0;
    isSelected = reflectMissile = reflectBeam = 0;
    m_newOrderFlag = 0;
    m_transitionKind = 0;
    m_transitionCurve = 2;
    // A duration of 0 means no transition: DrawObject leaves scale and opacity alone below 1e-6.
    m_transitionDuration = m_transitionTime = 0.0f;
    m_transitionIn = 1;
    reflectMissileRatio = reflectBeamRatio = 0.0f;
    m_reflectHitOwnerRatio = 1.0f;
    m_holoEffect = nullptr;
    m_holoTeam = -1;
    isHidden = 0;
    selectGroup = -1;
    m_specialFlag = nullptr;
    m_force_onto_map = 0;
    m_attachedOrdnance = 0;
    m_commandButtons7.Init(7);
    m_commandButtons16.Init(16);
    // An interface that exists already is kept, so a repeated reset does not replace it.
    if (m_class->m_resourceClass && !m_resources) m_resources = m_class->m_resourceClass->NewInterface(*this);
    if (m_class->m_lightKind != GameObjectClass::LIGHT_NONE)
        SetLightColor(m_class->m_lightColor);
    else
        m_lit = 0;
    // The weapons find their hardpoints in the model as the systems are made.
    SetModelDatabase(m_class->m_model);
    CreateSystems();
    delete m_upgradeHandler;
    m_upgradeHandler = new UpgradeHandler(this);
}

void GameObject::CreateSystems() {
    // Clears the earlier set first, so the method can run again on a built object without leaking
    // systems.
    DeleteSystems();
    ShipSystemClass* const* c = m_class->m_systemClasses;
    // One energy distribution serves the object when it has a hull, shields or engines; with
    // sensors or weapons alone m_energy stays null.
    if (c[SYSTEM_HULL] || c[SYSTEM_SHIELDS] || c[SYSTEM_ENGINES]) m_energy = new EnergyDistribution();
    if (c[SYSTEM_HULL])
        m_systems[SYSTEM_HULL] = new HullSystem(this, static_cast<HullSystemClass*>(c[SYSTEM_HULL]));
    if (c[SYSTEM_SHIELDS])
        m_systems[SYSTEM_SHIELDS] =
            new ShieldSystem(this, static_cast<ShieldSystemClass*>(c[SYSTEM_SHIELDS]));
    if (c[SYSTEM_ENGINES])
        m_systems[SYSTEM_ENGINES] =
            new EngineSystem(this, static_cast<EngineSystemClass*>(c[SYSTEM_ENGINES]));
    if (c[SYSTEM_SENSORS])
        m_systems[SYSTEM_SENSORS] =
            new SensorSystem(this, static_cast<SensorSystemClass*>(c[SYSTEM_SENSORS]));
    if (c[SYSTEM_WEAPONS])
        m_systems[SYSTEM_WEAPONS] =
            new WeaponSystem(this, static_cast<WeaponSystemClass*>(c[SYSTEM_WEAPONS]));
}

void GameObject::DeleteSystems() {
    delete m_energy;
    m_energy = nullptr;
    for (ShipSystem*& system : m_systems) {
        delete system;
        system = nullptr;
    }
}

// Sets maximum and present health of every system but the hull from the hull's maximum: with 1000
// hull points and a share of 0.35 each gets 350. Without a hull they get 0. The loop relies on the
// hull's index being lower than SYSTEM_SHIELDS.
void GameObject::ResetSystemHitPoints() {
    const float h = m_systems[SYSTEM_HULL] ? m_systems[SYSTEM_HULL]->m_maxHealth : 0.0f;
    for (int32_t i = SYSTEM_SHIELDS; i < SYSTEM_COUNT; ++i)
        if (m_systems[i]) m_systems[i]->m_maxHealth = m_systems[i]->m_health = h * cfg_percentOfHullHPs;
}

// On a team change the weapons go through Rebuild in place of Initialize; the other systems are
// initialised either way. Hit points are reset first in both cases.
void GameObject::InitializeSystems(bool teamChange) {
    ResetSystemHitPoints();
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        if (!m_systems[i]) continue;
        if (teamChange && i == SYSTEM_WEAPONS)
            static_cast<WeaponSystem*>(m_systems[i])->Rebuild();
        else
            m_systems[i]->Initialize();
    }
}

void GameObject::Build() {
    Entity::Build();
    m_kindFlags |= KIND_GAME_OBJECT;
    // The position is not known yet, so the entry starts at the origin; PostBuild moves it once a
    // transform is set.
    if (ScannerGrid* grid = W().grid) m_gridEntry = grid->Insert(this, Vector3Zero, m_class->GetRadius());
    LinkFront();
    ResetBuildState();
}

void GameObject::BuildAsCurrent() {
    Entity::Build();
    m_kindFlags |= KIND_GAME_OBJECT;
    if (GameObject* previous = W().current) {
        // The slot is emptied before the teardown, so nothing called from Cleanup or the
        // destructor finds the outgoing object as the current one. Its Unlink then does nothing,
        // as it was not linked.
        W().current = nullptr;
        previous->Cleanup();
        delete previous;
    }
    W().current = this;
    ResetBuildState();
}

// Cleanup calls objectRemoved again with the same handle, so the hook can hear of one object
// twice.
void GameObject::Remove() {
    if (Hooks().objectRemoved) Hooks().objectRemoved(m_handle);
    Entity::Remove();
}

// The order of the tests sets their rank: editor mode and showAll reveal even a class marked
// hidden, while the cut-scene camera does not. The team mask is consulted last, and with no mask
// hook nothing is visible.
bool GameObject::IsVisibleToLocalTeam() const {
    // The editor sees everything: its world does not run the scanners.
    if (g_pUserProfile && g_pUserProfile->IsEditorMode()) return true;
    const GameObjectServices& s = Hooks();
    if (s.showAll && s.showAll()) return true;
    if (m_class->m_hidden) return false;
    // The cut-scene camera shows everything but the fully cloaked.
    if (s.cutsceneCamera && s.cutsceneCamera()) return !IsFullyCloaked() || cfg_ShowAllCloakedShips != 0;
    const uint32_t mask = s.localTeamMask ? s.localTeamMask() : 0u;
    return (mask & isVisible) != 0;
}

void GameObject::SetPosition(const Vector3& position) {
    Vector3 p = position;
    if (m_force_onto_map) ClampToMap(p, true, nullptr);
    Entity::SetPosition(p);
    PostBuild();
}

void GameObject::SetTransform(const Matrix34& transform) {
    Entity::SetTransform(transform);
    // Comes before PostBuild, which for some physics ships reads the control transform instead of
    // m_transform.
    ResyncControl();
    PostBuild();
}

void GameObject::SetDirection(const Vector3& direction) {
    Entity::SetDirection(direction);
    ResyncControl();
    PostBuild();
}

float GameObject::GetRadius() const { return m_sphere.radius * m_class->m_cameraRadiusScale; }

Quarn3D_Instance* GameObject::CreateRenderInstance() { return new GameObjectInstance(); }

namespace {
// The craft a physics ship mirrors, when it still exists.
const GameObject* MirroredCraft(const GameObject& ship) {
    return HandleToLiveCraft(static_cast<const Craft&>(ship).m_mirroredCraft);
}

// Whether the craft's opacity is the cloak's: a physics ship asks its
// mirrored craft, and keeps its opacity when that one is gone.
bool CloakingForDrawing(const GameObject& craft) {
    if (!craft.IsPhysicsShip()) return craft.IsCloaking();
    const GameObject* mirrored = MirroredCraft(craft);
    return !mirrored || mirrored->IsCloaking();
}
}  // namespace

void GameObject::Render(Quarn3D_Camera* camera) {
    if (m_dead) return;
    // Presentation only: what the local team sees decides the fade.
    GameObjectInstance* instance = dynamic_cast<GameObjectInstance*>(m_instance);
    if (IsVisibleToLocalTeam()) {
        if (instance) {
            // A fade in progress decides the alpha. At full opacity a cloaking craft is left as it
            // is, since its alpha belongs to the cloak; anything else is reset to 1.
            if (m_hideOpacity < 1.0f)
                instance->SetAlpha(m_hideOpacity);
            else if (!IsCraft() || !CloakingForDrawing(*this))
                instance->SetAlpha(1.0f);
            instance->UpdateFromObject(*this);
        }
        DrawObject(camera);
    } else if (isHidden && m_hideOpacity > 0.0f) {
        // Hidden from the local team but still fading out. The alpha is set last, so nothing in
        // UpdateFromObject can override the fade.
        if (instance) {
            instance->UpdateFromObject(*this);
            instance->SetAlpha(m_hideOpacity);
        }
        DrawObject(camera);
    }
}

namespace {

// The engine values a transition changes, put back after the draw.
struct TransitionState {
    bool scaleOn = false, opacityOn = false;
    Vector3 scale;
    float opacity = 1.0f;
};

// Bends the linear fraction: at 0.5 curve 0 gives 0.5, curve 1 gives 0.25 (slow start) and curve 2
// gives 0.75 (fast start). An unknown curve gives 0, which draws the object at no size or fully
// transparent.
float ShapedFraction(int32_t curve, float f) {
    switch (curve) {
        case 0:
            return f;
        case 1:
            return f * f;
        case 2:
            return 1.0f - (1.0f - f) * (1.0f - f);
        default:
            return 0.0f;
    }
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v >= 1.0f ? 1.0f : v); }

}  // namespace

void GameObject::DrawObject(Quarn3D_Camera* camera) {
    if (m_instance) {
        if (m_cloakingDevice) m_instance->m_cloakLevel = m_cloakingDevice->GetCloakState();
        // For a physics ship the mirrored craft's device comes second and replaces the level set
        // from its own.
        if (IsPhysicsShip())
            if (const GameObject* mirrored = MirroredCraft(*this))
                if (const CloakingDevice* device = mirrored->GetCloakingDevice())
                    m_instance->m_cloakLevel = device->GetCloakState();
    }
    if (m_renderDisabled) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    TransitionState saved;
    // The duration test also keeps the division below away from zero.
    if (engine && m_instance && std::fabs(m_transitionDuration) >= 1e-6f) {
        // These are engine-wide values, saved so that one object's transition does not carry over
        // to the objects drawn after it.
        saved.scaleOn = engine->m_globalScaleOn;
        saved.scale = engine->m_globalScale;
        saved.opacityOn = engine->m_globalOpacityOn;
        saved.opacity = engine->m_globalOpacity;
        const float f = ShapedFraction(m_transitionCurve, m_transitionTime / m_transitionDuration);
        const int32_t kind = m_transitionKind;
        if (kind < 0 || kind > 2) {
            LWARN("An invalid transition type has been specified.\n");
        } else {
            if (kind == TRANSITION_SCALE || kind == TRANSITION_BOTH) {
                // The transition multiplies a global scale already in force instead of replacing
                // it: an outer scale of 2 at fraction 0.5 draws at 1. Opacity below works alike,
                // so 0.5 under an outer 0.8 gives 0.4.
                const float k = Clamp01(f);
                const Vector3 scale = engine->m_globalScaleOn ? engine->m_globalScale * k : Vector3(k, k, k);
                m_instance->m_scale = scale;
                m_instance->SetFlagBits(Quarn3D_Instance::FLAG_SCALED, true);
                engine->m_globalScaleOn = true;
                engine->m_globalScale = scale;
            }
            if (kind == TRANSITION_OPACITY || kind == TRANSITION_BOTH) {
                const float a = Clamp01(engine->m_globalOpacityOn ? f * engine->m_globalOpacity : f);
                m_instance->SetAlpha(a);
                engine->m_globalOpacityOn = true;
                engine->m_globalOpacity = a;
            }
        }
    }
    if (engine) {
        const Vector3 c = GetRenderColor();
        engine->m_teamColor = Quarn3D_Color{c.x, c.y, c.z};
    }
    Entity::Render(camera);
    if (engine && std::fabs(m_transitionDuration) >= 1e-6f) {
        engine->m_globalScaleOn = saved.scaleOn;
        engine->m_globalScale = saved.scale;
        engine->m_globalOpacityOn = saved.opacityOn;
        engine->m_globalOpacity = saved.opacity;
    }
    // The billboard comes after the engine values are put back, so the object's transition is no
    // longer in force for it.
    if (IsCraft() && engine && engine->m_globalDatabase && camera) {
        const std::string& name = static_cast<Craft*>(this)->GetBillboard();
        if (!name.empty())
            if (auto* sprite = static_cast<Quarn3D_Sprite*>(
                    engine->m_globalDatabase->FindElement(name.c_str(), QUARN3D_ELEMENT_SPRITE)))
                sprite->DrawScaled(camera, m_position, m_sphere.radius);
    }
}

void GameObject::DrawAiDebugInfo(const float rect[4], int32_t kind) {
    if (m_aiProcess && Hooks().drawProcessDebug) Hooks().drawProcessDebug(m_aiProcess, rect, kind);
}

// Undoes what ties the object to the world: grid entry, effects, orders, AI process and team. It
// runs while the object is whole and its handle is still known, and every path that deletes an
// object here calls it first.
void GameObject::Cleanup() {
    if (!m_outsideLockstep && m_gridEntry && W().grid) W().grid->Remove(m_gridEntry);
    m_gridEntry = nullptr;
    while (!m_effects.empty()) {
        SpecialObjectEffect* e = m_effects.front();
        m_effects.erase(m_effects.begin());
        // The victim is forgotten first, unlike in RemoveEffect, so an effect cut short by
        // teardown does not act on this object.
        e->ForgetVictim();
        delete e;
    }
    // The loop above bypasses UnlinkEffect, which would have cleared these two.
    m_holoEffect = nullptr;
    m_holoTeam = -1;
    if (m_specialFlag && GetGameObjectServices().deleteSpecialFlag)
        GetGameObjectServices().deleteSpecialFlag(*this);
    m_specialFlag = nullptr;
    DeleteUnnamedAiPath(&m_currentCommand.wherePtr);
    DeleteUnnamedAiPath(&m_newOrder.wherePtr);
    ClearSavedOrders();
    // The process unlinks itself from its mission and from this object.
    delete m_aiProcess;
    m_aiProcess = nullptr;
    m_aiProcessPending = false;
    if (Hooks().objectRemoved) Hooks().objectRemoved(m_handle);
    // Only the pointer is dropped here; nothing is deleted through it.
    m_cloakingDevice = nullptr;
    LeaveTeam();
    m_label.clear();
    RemovePlannerObstacle();
}

void GameObject::InitTeam(int32_t team) {
    SetTeam(team);
    InitializeSystems(false);
    // LocalPlayerTeam answers -1 without a hook, so the second test keeps an object with no team
    // from passing as the local player's.
    if (team == LocalPlayerTeam() && team >= 0) {
        RefreshCommandButtons();
        RefreshCommandButtonsSpare();
    }
    FindCloakingDevice();
    if (m_class->m_ambientSound[0] && Hooks().startAmbientSound)
        Hooks().startAmbientSound(*this, m_class->m_ambientSound);
    // Records whether the object starts inside the map; if so, SetPosition clamps later positions
    // before it applies them.
    m_force_onto_map = IsInsideMap() ? 1 : 0;
}

// Recomputed at each call. The reference is to a member, so its contents change with the next
// refresh.
const ModeInfoList& GameObject::GetCommandButtons() {
    RefreshCommandButtons();
    return m_commandButtons16;
}

// Differs from InitTeam in having the weapons rebuilt. The cloaking device has to be looked up
// again afterwards, since the old pointer may belong to the previous weapons.
void GameObject::ChangeTeam(int32_t team) {
    SetTeam(team);
    InitializeSystems(true);
    if (team == LocalPlayerTeam() && team >= 0) {
        RefreshCommandButtons();
        RefreshCommandButtonsSpare();
    }
    FindCloakingDevice();
    if (m_class->m_ambientSound[0] && Hooks().startAmbientSound)
        Hooks().startAmbientSound(*this, m_class->m_ambientSound);
    m_force_onto_map = IsInsideMap() ? 1 : 0;
}

void GameObject::OpenEditDisplay() {
    if (Hooks().openEditDisplay) Hooks().openEditDisplay(*this);
}

const char* GameObject::GetDisplayName() const { return Localize(m_class->m_unitName); }

void GameObject::SetRaceAndTeam(Race* race, int32_t team) {
    // The old team is left before the new index is stored, because leaving depends on the
    // membership the object still has.
    LeaveTeam();
    m_race = race;
    SetTeam(team);
    SetCommand(AiCmdInfo(CMD_STOP));
}

// Gives a fleet index only to an object that has none (below 0), so a craft that changes hands
// keeps its number. Without the hook the index is 0.
void GameObject::ChangeTeamAndStop(int32_t team, bool assignFleet) {
    LeaveTeam();
    if (assignFleet && m_FleetIndex < 0)
        m_FleetIndex = Hooks().nextFleetIndex ? Hooks().nextFleetIndex(team) : 0;
    SetTeam(team);
    SetCommand(AiCmdInfo(CMD_STOP));
}

void GameObject::NotifySelected() {
    if (Hooks().closeCommandPalette) Hooks().closeCommandPalette();
    if (Hooks().markObject) Hooks().markObject(m_handle);
}

void GameObject::NotifyDeselected() {
    if (Hooks().unmarkObject) Hooks().unmarkObject(m_handle);
}

// --- the cycle ---
void GameObject::Simulate(float dt) {
    // Transition clock; an object faded out removes itself.
    m_transitionTime += m_transitionIn ? dt : -dt;
    // The clock is held between 0 and the duration: with 2 seconds it climbs to 2 and stays there
    // while fading in, or runs back to 0 while fading out.
    if (m_transitionTime > m_transitionDuration) m_transitionTime = m_transitionDuration;
    if (m_transitionTime < 0.0f) m_transitionTime = 0.0f;
    // Remove does not delete the object, so the rest of this step still runs on it; EndCycleAll
    // does the deleting.
    if (!m_transitionIn && std::fabs(m_transitionTime) < 1e-6f) Remove();

    // BeginCycleAll deletes the reports of the last cycle, so the old pointer must not be used
    // again.
    m_damageReport = nullptr;
    if (m_energy) m_energy->Update(dt);
    if (m_systems[SYSTEM_SHIELDS]) static_cast<ShieldSystem*>(m_systems[SYSTEM_SHIELDS])->Recharge(dt);
    if (m_systems[SYSTEM_WEAPONS]) static_cast<WeaponSystem*>(m_systems[SYSTEM_WEAPONS])->Simulate(dt);
    if (m_systems[SYSTEM_ENGINES]) static_cast<EngineSystem*>(m_systems[SYSTEM_ENGINES])->UpdateSound();

    // Presentation: the hide fade follows what the local team sees; nothing
    // of the simulation reads it.
    if (isHidden && !IsVisibleToLocalTeam())
        m_hideOpacity = std::max(0.0f, m_hideOpacity - g_fHideSpeed * dt);
    else
        m_hideOpacity = std::min(1.0f, m_hideOpacity + g_fHideSpeed * dt);

    if (m_specialFlag && GetGameObjectServices().updateSpecialFlag)
        GetGameObjectServices().updateSpecialFlag(*this, dt);
    // Call site: the render instance's trail velocity takes m_velocity.
    // An ordnance holding the object gives interaction flag 3 to its owner;
    // without one the flag is cleared.
    const GameObjectServices& holders = GetGameObjectServices();
    // SetUseFlag ignores a flag already in use, so calling it each cycle keeps the first holder
    // until the flag is cleared.
    const EntityHandle holder =
        m_attachedOrdnance && holders.ordnanceOwner ? holders.ordnanceOwner(m_attachedOrdnance) : 0;
    if (holder)
        SetUseFlag(3, holder);
    else
        ClearUseFlag(3);

    const int32_t localTeam = LocalPlayerTeam();
    // Indexed by flag number, so the table needs at least INTERACTION_FLAGS entries.
    static const char* const kMessages[6] = {"MSG_USE_NORESPONSE_HAIL",  "MSG_USE_NORESPONSE_SCAN",
                                             "MSG_USE_NORESPONSE_BOARD", "MSG_USE_NORESPONSE_BLANK",
                                             "MSG_USE_NORESPONSE_BLANK", "MSG_USE_NORESPONSE_BLANK"};
    for (int32_t k = 0; k < INTERACTION_FLAGS; ++k) {
        UseFlag& f = m_useFlags[k];
        // Flags without m_autoReset are left out of the countdown and stay used until something
        // clears them.
        if (!f.m_used || !f.m_autoReset) continue;
        // A timer that lands exactly on 0 expires too: kept there, the flag
        // would stay used for ever.
        if (f.m_secUntilReset <= 0.0f) {
            // The message and taunt are presentation on the user team's
            // machine; the flag clears on every machine alike.
            if (localTeam == f.m_userTeam) {
                GameObject* user = HandleToLiveGameObject(f.m_userId);
                // A dying user counts as gone.
                if (user && user->IsDying()) user = nullptr;
                const int32_t raceNumber = m_class->m_race ? m_class->m_race->instantActionSlot : -1;
                // A craft in race slot 0, 2 or 3 answers with its own captain's taunt unless the
                // user is a mutual ally; a user who is gone counts as no ally. In every other case
                // the user's team gets a chat line, and the user's captain speaks only while that
                // craft has the focus.
                if (IsCraft() && (raceNumber == 0 || raceNumber == 2 || raceNumber == 3) &&
                    (!user || !IsMutualAlly(user->GetTeam(), m_teamIndex))) {
                    Craft* self = dynamic_cast<Craft*>(this);
                    if (Captain* own = self ? self->GetCaptain() : nullptr) own->Taunt(k);
                } else {
                    if (Hooks().teamChat) Hooks().teamChat(f.m_userTeam, Localize(kMessages[k]));
                    Craft* userCraft =
                        user && user->m_IsCurrentlyFocusEntity ? dynamic_cast<Craft*>(user) : nullptr;
                    Captain* theirs = userCraft ? userCraft->GetCaptain() : nullptr;
                    if (theirs) theirs->AnnounceCommFailure(k);
                }
            }
            ClearUseFlag(k);
        } else if (f.m_secUntilReset > 0.0f) {
            // Counted down after the test, so expiry is noticed one step later: 1.5 seconds at
            // steps of 0.5 reaches 0 in the third step and clears in the fourth.
            f.m_secUntilReset -= dt;
        }
    }
}

void GameObject::SimulateResourcesAndEffects(float dt) {
    if (m_resources) m_resources->Update(dt);
    // Walks by index against the live size, so an effect added during an Update is reached in the
    // same pass. Finished effects are removed after the loop to keep the indices steady.
    for (size_t i = 0; i < m_effects.size(); ++i) m_effects[i]->Update(dt);
    RemoveEffects(REMOVE_FINISHED);
}

// Whatever marks the object an invalid target has to set the flags again each cycle.
void GameObject::BeginCycle(float /*dt*/) { invalidAsTargetFlags = 0; }

namespace {

// One object's step of the simulation pass: a paused object runs only its
// pause.
void SimulateOne(GameObject& o, float dt) {
    if (SpecialObjectEffect* pause = o.FindTimedPauseEffect()) {
        pause->Update(dt);
        // Removed at once, so EndCycleAll of the same cycle finds no pause and runs the object's
        // resources and effects again, unless another pause is listed.
        if (pause->IsFinished()) o.RemoveEffects(GameObject::REMOVE_FINISHED);
        return;
    }
    o.Simulate(dt);
}

}  // namespace

void GameObject::BeginCycleAll(float dt) {
    DeleteReports();
    for (GameObject* o = W().head; o; o = o->m_next)
        if (!o->m_dead) o->BeginCycle(dt);
    if (GameObject* c = W().current) {
        // The current object is this machine's alone: its draws are local.
        LocalRandomScope local;
        if (!c->m_dead) c->BeginCycle(dt);
    }
}

void GameObject::SimulateAll(float dt) {
    if (GameObject* c = W().current) {
        LocalRandomScope local;
        // The current object is also skipped once destroyed, while a listed object is skipped only
        // when dead.
        if (!c->m_isDestroyed && !c->m_dead) SimulateOne(*c, dt);
    }
    // The next pointer is read after the step, so objects must not be deleted during this pass.
    // One built meanwhile is linked in front of the walk and has its first step in the next cycle.
    for (GameObject* o = W().head; o; o = o->m_next)
        if (!o->m_dead) SimulateOne(*o, dt);
}

void GameObject::EndCycleAll(float dt) {
    for (GameObject* o = W().head; o;) {
        // Fetched before the object can be deleted, since its own link goes with it.
        GameObject* next = o->m_next;
        if (o->m_dead) {
            o->Cleanup();
            delete o;
        } else if (!o->m_isDestroyed && !o->FindTimedPauseEffect()) {
            o->SimulateResourcesAndEffects(dt);
        }
        o = next;
    }
    // A dead current object is not deleted here; BuildAsCurrent, Retire with FreeRetired, or
    // DeleteAllObjects disposes of it.
    if (GameObject* c = W().current) {
        LocalRandomScope local;
        if (!c->m_dead && !c->m_isDestroyed && !c->FindTimedPauseEffect()) c->SimulateResourcesAndEffects(dt);
    }
}

void GameObject::DeleteAllObjects() {
    // Deletes oldest first. The loop advances because the destructor unlinks the object and so
    // moves the tail.
    while (GameObject* o = W().tail) {
        o->Cleanup();
        delete o;
    }
    if (GameObject* c = W().current) {
        c->Cleanup();
        delete c;
        W().current = nullptr;
    }
    DeleteReports();
}

std::vector<DamageReport*>& GameObject::GetDamageReports() { return W().reports; }

// The world keeps ownership. A second report in one cycle takes over the object's pointer, while
// the first stays in the list.
DamageReport* GameObject::NewDamageReport(GameObject& object) {
    DamageReport* r = new DamageReport();
    r->m_value = static_cast<int32_t>(object.GetHandle());
    W().reports.push_back(r);
    object.m_damageReport = r;
    return r;
}

// Searches newest first, so of several objects sharing a label the latest built is found. The
// current object is not searched. 0 means none.
EntityHandle GameObject::FindByLabel(const char* label) {
    if (!label) return 0;
    for (GameObject* o = W().head; o; o = o->m_next)
        if (o->m_label == label) return o->m_handle;
    return 0;
}

GameObject* GameObject::GetFirst() { return W().head; }
GameObject* GameObject::GetCurrent() { return W().current; }
int32_t GameObject::GetObjectCount() { return W().count; }
ScannerGrid* GameObject::GetGrid() { return W().grid; }

// Takes the current object out of play without deleting it; the retired list owns it until
// FreeRetired. Any other object is ignored.
void GameObject::Retire(GameObject& current) {
    if (W().current != &current) return;
    current.SetDying(true);
    W().retired.push_back(&current);
    W().current = nullptr;
}

void GameObject::FreeRetired() {
    World& w = W();
    std::vector<GameObject*> retired;
    // Swapped out first, so the loop does not run over a vector that a Retire call during teardown
    // could grow.
    retired.swap(w.retired);
    for (GameObject* o : retired) {
        GameObject* previous = w.current;
        // Each retired object is made current again for its teardown, so the destructor treats it
        // as one. The destructor clears the slot, hence the restore afterwards.
        w.current = o;
        o->Cleanup();
        delete o;
        w.current = previous;
    }
}

void GameObject::RestoreSavedOrder() {
    World& w = W();
    // Newest first in the file, each built in front: reversed in place, the
    // list is the saved game's again.
    for (GameObject* o = w.head; o;) {
        GameObject* next = o->m_next;
        std::swap(o->m_prev, o->m_next);
        o = next;
    }
    std::swap(w.head, w.tail);
    // The grid and the team lists take their members oldest first, as the
    // saved game built them.
    const GameObjectServices& s = Hooks();
    // From here the tail is the oldest object. Each entry is taken out and inserted again in that
    // order, which leaves the whole grid in building order.
    for (GameObject* o = w.tail; o; o = o->m_prev) {
        if (o->m_gridEntry && w.grid) {
            w.grid->Remove(o->m_gridEntry);
            o->m_gridEntry = w.grid->Insert(o, Vector3Zero, o->m_class->GetRadius());
            w.grid->Move(o->m_gridEntry, o->m_transform.GetRow(3), -1.0f);
        }
        if (o->m_hasTeam && s.removeMember) s.removeMember(o->m_teamIndex, *o);
    }
    // A second loop, so that every member has left its team before the first is added back; adding
    // in the loop above would mix old and new positions.
    for (GameObject* o = w.tail; o; o = o->m_prev)
        if (o->m_hasTeam && s.addMember) s.addMember(o->m_teamIndex, *o);
    Craft::RestoreSavedOrder();
    Weapon::RestoreSavedOrder();
}

// Hashes the raw bits of the position, so the smallest rounding difference between machines
// changes the result, as does +0 against -0.
uint32_t GameObject::GetSyncChecksum() const {
    Crc32 crc;
    crc.AddInt(static_cast<int32_t>(m_handle));
    int32_t bits[3];
    std::memcpy(bits, &m_position, sizeof(bits));
    for (int32_t b : bits) crc.AddInt(b);
    return crc.Get();
}

// Objects are hashed in list order, so a different order gives a different sum even with equal
// contents. The current object is left out, being this machine's alone.
uint32_t WorldSyncChecksum() {
    Crc32 crc;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        crc.AddInt(static_cast<int32_t>(o->GetSyncChecksum()));
    return crc.Get();
}

bool GameObject::IsWithinReach(const GameObject& other) const {
    // The reach is the two radii plus the transporter range; comparing squares avoids a square
    // root.
    const double reach = double(GetRadius()) + other.GetRadius() + TRANSPORTER_RANGE;
    return Vector3DistanceSquared(m_position, other.m_position) < reach * reach;
}

void GameObject::TouchSpecialFlag(GameObject& other) {
    // Without a flag there is nothing to hand over.
    if (!m_specialFlag || !IsWithinReach(other)) return;
    if (GetGameObjectServices().passSpecialFlag) GetGameObjectServices().passSpecialFlag(*this, other);
}

// --- effects ---
void GameObject::AddEffect(SpecialObjectEffect* effect) {
    // From here the object owns the effect and deletes it on removal or in Cleanup.
    if (effect) m_effects.push_back(effect);
}

// Takes the effect off the list without deleting it; the caller then owns it. The hologram pointer
// is cleared with it so that it cannot outlive the effect.
void GameObject::UnlinkEffect(SpecialObjectEffect* effect) {
    m_effects.erase(std::remove(m_effects.begin(), m_effects.end(), effect), m_effects.end());
    if (m_holoEffect == effect) {
        m_holoEffect = nullptr;
        m_holoTeam = -1;
    }
}

SpecialObjectEffect* GameObject::FindTimedPauseEffect() const {
    for (SpecialObjectEffect* e : m_effects)
        if (std::strcmp(e->GetTypeName(), "TimedPause") == 0) return e;
    return nullptr;
}

SpecialObjectEffect* GameObject::FindLineOfSightEffect() const {
    for (SpecialObjectEffect* e : m_effects)
        if (std::strcmp(e->GetTypeName(), "LineOfSight") == 0) return e;
    return nullptr;
}

// Removes at most the first match and tells whether there was one. It stops there because the
// effect's end may change m_effects, which would make the index stale.
bool GameObject::RemoveEffect(int32_t kind, bool (*predicate)(SpecialObjectEffect&)) {
    for (size_t i = 0; i < m_effects.size(); ++i) {
        SpecialObjectEffect* e = m_effects[i];
        bool match = false;
        switch (kind) {
            case REMOVE_ANY:
                match = true;
                break;
            case REMOVE_FINISHED:
                match = e->IsFinished();
                break;
            case REMOVE_CLASS_A:
                match = e->mRemovalClassA;
                break;
            case REMOVE_CLASS_B:
                match = e->mRemovalClassB;
                break;
            case REMOVE_PREDICATE:
                // Without a predicate nothing matches.
                match = predicate && predicate(*e);
                break;
            default:
                break;
        }
        if (!match) continue;
        // The effect's end acts on its victim, which stays known to it.
        UnlinkEffect(e);
        delete e;
        return true;
    }
    return false;
}

void GameObject::RemoveEffects(int32_t kind, bool (*predicate)(SpecialObjectEffect&)) {
    // Each call searches again from the front, so the loop copes with a list that changes as
    // effects end.
    while (RemoveEffect(kind, predicate)) {
    }
}

void GameObject::SetHoloEffect(SpecialObjectEffect* effect, int32_t team) {
    m_holoEffect = effect;
    m_holoTeam = effect ? team : -1;
}

// --- placement ---
bool GameObject::ClampToMap(Vector3& position, bool apply, bool* horizontal) const {
    if (horizontal) *horizontal = false;
    // Planets and objects flagged off the map may lie outside the box.
    if ((m_kindFlags & KIND_OFF_MAP) || IsPlanet()) return false;
    Vector3 lo, hi;
    if (!Hooks().mapBox || !Hooks().mapBox(lo, hi)) return false;
    Vector3 p = position;
    bool fired = false, flat = false;
    // The x and z axes keep a buffer from the edge, y does not. With a maximum of 1000, an x
    // beyond the limit becomes 1000 less MAP_EDGE_BUFFER and MAP_EDGE_EPSILON, while a y beyond it
    // becomes 1000. On the low side a value lands exactly on the limit.
    const auto edge = [&](float& v, float mn, float mx, bool buffered) {
        const float low = buffered ? mn + MAP_EDGE_BUFFER : mn;
        const float high = buffered ? mx - MAP_EDGE_BUFFER : mx;
        if (v < low) {
            v = low;
            fired = true;
            flat = flat || buffered;
        } else if (v > high) {
            v = buffered ? high - MAP_EDGE_EPSILON : high;
            fired = true;
            flat = flat || buffered;
        }
    };
    edge(p.x, lo.x, hi.x, true);
    edge(p.y, lo.y, hi.y, false);
    edge(p.z, lo.z, hi.z, true);
    if (apply) position = p;
    if (horizontal) *horizontal = flat;
    return fired;
}

bool GameObject::ReadMapBox(Vector3& minCorner, Vector3& maxCorner) {
    return Hooks().mapBox && Hooks().mapBox(minCorner, maxCorner);
}

// Without a map box every position counts as inside.
bool GameObject::IsInsideMap() const {
    Vector3 lo, hi;
    return !ReadMapBox(lo, hi) || IsInsideBox(lo, hi);
}

void GameObject::PostBuild() {
    // A physics ship of a race other than the first works on the transform
    // its flight model moves.
    Craft* flown = W().current == this && IsPhysicsShip() && RaceLoader::GetRaceIndex(m_race) != 0
                       ? dynamic_cast<Craft*>(this)
                       : nullptr;
    // A reference, so the clamped position written below is also the one the bounds centre is
    // computed from.
    const Matrix34& working = flown ? flown->m_directControlTransform : m_transform;
    Vector3 p = working.GetRow(3);
    if (ClampToMap(p, true, nullptr)) {
        // The base class's SetPosition is named outright because GameObject's own would call
        // PostBuild again.
        if (flown)
            flown->m_directControlTransform.SetRow(3, p);
        else
            Entity::SetPosition(p);
        // Running into the map edge ends a craft's warp.
        if (IsCraft() && IsAtWarp()) static_cast<Craft*>(this)->ExitWarp(false);
    }
    // m_position is the centre of the bounding sphere in the world, not the origin of the
    // transform; the two differ when the model's sphere is off centre.
    Matrix34::TransformPoint(m_position, m_sphere.centre, working);
    if (W().current != this && m_gridEntry && W().grid)
        W().grid->Move(m_gridEntry, m_transform.GetRow(3), -1.0f);
}

void GameObject::InitTransform(const Matrix34& transform) {
    SetModelDatabase(m_class->m_model);
    // The sphere must be in place before SetTransform, whose PostBuild computes m_position from
    // its centre.
    m_sphere = m_class->GetModelSphere();
    RecomputeBounds();
    Matrix34 t = transform;
    // 0 - d, not -d: a depth of 0 gives +0, as the turning frame keeps it,
    // so a loaded object's frame is the saved one to the bit.
    if (m_class->m_moveBelowCombatArea) t.m[3][1] = 0.0f - m_class->m_distanceBelowGrid;
    SetTransform(t);
    // The class's numbers are not the engine's: 1 selects mode 2 and 2 selects mode 1. Values
    // outside 0 to 3 leave the animation as it is.
    switch (m_class->m_animation) {
        case 0:
        case 3:
            SetAnimating(false);
            break;
        case 1:
            SetAnimationMode(2);
            SetAnimating(true);
            break;
        case 2:
            SetAnimationMode(1);
            SetAnimating(true);
            break;
        default:
            break;
    }
    Matrix34::TransformPoint(m_position, m_sphere.centre, m_transform);
    // Call site: the class's damage particle systems are preloaded
    // (Quarn3D_PreloadParticleSystem).
}

// Keeps the clock m_transitionTime, so a fade can be reversed midway: 1 second into a 2 second
// fade-in, a fade-out of the same length starts at the halfway point and takes 1 second.
void GameObject::SetTransition(int32_t kind, float duration, bool directionIn, int32_t curve) {
    m_transitionKind = kind;
    m_transitionDuration = duration;
    m_transitionIn = directionIn ? 1 : 0;
    m_transitionCurve = curve;
}

int32_t GameObject::SetUseFlag(int32_t kind, EntityHandle user) {
    if (kind < 0 || kind >= INTERACTION_FLAGS) return 0;
    UseFlag& f = m_useFlags[kind];
    // The first user keeps the flag, and later callers are told that user's team. The answer 0 is
    // ambiguous: it also stands for an invalid kind and for a user who is gone or dying.
    if (f.m_used) return f.m_userTeam;
    ClearUseFlag(kind);
    f.m_used = 1;
    f.m_secUntilReset = f.m_autoReset ? cfg_fUseReset : 0.0f;
    f.m_userId = user;
    const GameObject* u = HandleToLiveGameObject(user);
    f.m_userTeam = u && !u->IsDying() ? u->GetTeam() : 0;
    return f.m_userTeam;
}

// The kind is not range-checked, so callers must pass 0 to INTERACTION_FLAGS - 1. m_autoReset is a
// setting, not state, and is kept.
void GameObject::ClearUseFlag(int32_t kind) {
    UseFlag& f = m_useFlags[kind];
    f.m_used = 0;
    f.m_secUntilReset = 0.0f;
    f.m_userId = 0;
    f.m_userTeam = 0;
}

void GameObject::SetName(const char* label) { m_label = label ? label : ""; }

const char* GameObject::GetOdfName() const { return m_class->GetOdfName(); }

int32_t GameObject::PredictMotion(float duration, float step, std::vector<Vector3>& positions,
                                  std::vector<Vector3>& forwards) const {
    return PredictMotionWithUp(duration, step, positions, forwards, nullptr);
}

int32_t GameObject::PredictMotionWithUp(float duration, float step, std::vector<Vector3>& positions,
                                        std::vector<Vector3>& forwards, std::vector<Vector3>* ups) const {
    // Counts both ends: a duration of 2 with a step of 0.5 gives 5 samples. The count is held
    // between 1 and 100, and a step of 0 or less gives one sample at the present position.
    int32_t n = step > 0.0f ? static_cast<int32_t>(duration / step) + 1 : 1;
    if (n > 100) n = 100;
    if (n < 1) n = 1;
    positions.resize(static_cast<size_t>(n));
    forwards.resize(static_cast<size_t>(n));
    if (ups) ups->resize(static_cast<size_t>(n));
    // A nearly motionless object has no usable direction of travel, so its facing (row 2 of the
    // transform) stands in, which also avoids dividing by zero.
    const double speed = m_velocity.Length();
    const Vector3 baseForward =
        speed < 1e-6 ? m_transform.GetRow(2) : m_velocity * static_cast<float>(1.0 / speed);
    const Vector3 baseUp = m_transform.GetRow(1);
    const bool turning = m_omega.LengthSquared() >= 1e-6;
    for (int32_t i = 0; i < n; ++i) {
        const float t = n == 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n - 1);
        positions[static_cast<size_t>(i)] = m_position + m_velocity * t;
        Vector3 f = baseForward, u = baseUp;
        if (turning) {
            // Each sample is turned from the base vectors, not from the sample before, so rounding
            // errors do not add up.
            Matrix34 r;
            Matrix34SetRotationEuler(r, m_omega.x * t, m_omega.y * t, m_omega.z * t);
            Matrix34::RotateVector(f, r, baseForward);
            Matrix34::RotateVector(u, r, baseUp);
        }
        forwards[static_cast<size_t>(i)] = f;
        if (ups) (*ups)[static_cast<size_t>(i)] = u;
    }
    return n;
}

// Copies plain values and handles, which carry no ownership. Team, orders, systems and effects are
// left as they are.
void GameObject::CopyCombatState(const GameObject& o) {
    selectGroup = o.selectGroup;
    wasVisible = o.wasVisible;
    m_isDestroyed = o.m_isDestroyed;
    m_force_onto_map = o.m_force_onto_map;
    invalidAsTargetFlags = o.invalidAsTargetFlags;
    ignoredAsTargetFlags = o.ignoredAsTargetFlags;
    reflectMissile = o.reflectMissile;
    reflectBeam = o.reflectBeam;
    reflectMissileRatio = o.reflectMissileRatio;
    reflectBeamRatio = o.reflectBeamRatio;
    m_reflectHitOwnerRatio = o.m_reflectHitOwnerRatio;
    avoidMe = o.avoidMe;
    m_renderDisabled = o.m_renderDisabled;
    CannotDie = o.CannotDie;
    WhoShotMe = o.WhoShotMe;
    WhoIShot = o.WhoIShot;
    WhenIShot = o.WhenIShot;
    WhenLastHit = o.WhenLastHit;
    m_lastAttackReport = o.m_lastAttackReport;
    EnemyOfAllUnlike = o.EnemyOfAllUnlike;
    goneRabid = o.goneRabid;
}

// --- the game-object feature ---
namespace {

class GameObjectFeature : public GameFeature {
public:
    // The registry leaves Update off by default, and this feature needs it for ResetControl.
    GameObjectFeature() { m_updateEnabled = 1; }
    const char* GetFeatureName() const override { return "GameObjectFeature"; }
    void GameOpenPreLoad() override {
        World& w = W();
        delete w.grid;
        w.grid = new ScannerGrid(96.0f, 4, 128);
        ResetGameObjectLabelCounters();
    }
    void GameClose() override {
        World& w = W();
        // The order matters: the Cleanup of retired objects may still remove grid entries, so the
        // grid goes after them, and the pool comes last because it gives its blocks back only when
        // no cell is in use. With the default close priority of 0 this runs before the entity
        // manager's -1, while handles still work.
        GameObject::FreeRetired();
        if (w.grid) {
            w.grid->Shutdown();
            delete w.grid;
            w.grid = nullptr;
        }
        GameObjectPool::Release();
    }
    void Update(float dt) override {
        for (GameObject* o = W().head; o; o = o->GetNextObject())
            if (!o->IsDead()) o->ResetControl(dt);
        if (GameObject* c = W().current)
            if (!c->IsDead()) c->ResetControl(dt);
    }
};

GameObjectFeature s_gameObjectFeature;

}  // namespace

// Null when there is no AI process or when it is of another kind.
CraftProcess* GameObject::GetCraftProcess() const { return dynamic_cast<CraftProcess*>(m_aiProcess); }
