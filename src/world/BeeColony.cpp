/*
 * Moves and draws swarms of small bees, each a state machine that leaves a hardpoint, passes an
 * anchor point, works at a target and flies home. In each step SimulateBees picks a destination by
 * state, moves the bee, and lets AdvanceState use the arrival or the timer to change state or end
 * the bee. DroneColony and WorkerBee share this cycle and differ in how they spawn bees and choose
 * work points. Bees are stored under a key, many to one key, and the key that SpawnBees returns
 * addresses the group in the release, count and removal calls.
 */
#include "world/BeeColony.h"

#include <algorithm>
#include <cmath>

#include "core/Matrix34.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "services/SRandom.h"
#include "services/UserProfile.h"
#include "terrain/BuildingEffect.h"
#include "terrain/ConstructionRig.h"
#include "weapons/Drones.h"
#include "weapons/Weapon.h"

namespace {
DroneColony s_droneColony;
WorkerBee s_workerBee;

// The game object of the handle while it lives.
GameObject* LiveObject(EntityHandle handle) {
    Entity* e = handle ? GetEntityPointerManager().Lookup(handle) : nullptr;
    // The flag test must precede the cast, since a handle may name an entity that is no game
    // object.
    if (!e || e->IsDead() || !(e->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    return static_cast<GameObject*>(e);
}

// The cut-scene and editor views draw every drone.
constexpr int32_t kCutSceneCamera = 8;

Quarn3D_Sprite* FindBeamSprite(const char* name) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Database* global = engine ? engine->m_globalDatabase : nullptr;
    // A null result is allowed: RenderBees then draws the bee without a beam.
    if (!global || !name || !name[0]) return nullptr;
    return static_cast<Quarn3D_Sprite*>(global->FindElement(name, QUARN3D_ELEMENT_SPRITE));
}

// A drone is a few units across: the engine's smallest-on-screen cull (a
// projected radius of 25 pixels) would hide every drone seen from play
// distance and leave a swarm of bare beams, so only the view decides.
bool InView(BeeColony::Bee& bee, Quarn3D_Camera* camera) {
    if (!camera || !(bee.m_flags & Quarn3D_Instance::FLAG_VISIBLE)) return false;
    Vector3 centre, view;
    float radius = 0.0f;
    bee.GetBoundingSphere(centre, radius);
    // The sphere's centre is moved into view space for the test; a sphere partly inside still
    // counts as in view.
    Matrix34::TransformPoint(view, centre, camera->GetViewMatrix());
    return camera->SphereInFrustum(view, radius, true) != Quarn3D_Camera::OUTSIDE;
}

void LoadBeeModel(BeeColony::Bee& bee, const char* model) {
    bee.SetFlagBits(Quarn3D_Instance::FLAG_LISTED, false);
    // A bee without a model is still simulated; RenderBees skips its body by testing GetDatabase.
    if (Quarn3D_GraphicsEngine::Get() && model && model[0]) bee.SetModel(model);
}
}  // namespace

DroneColony& GetDroneColony() { return s_droneColony; }
WorkerBee& GetWorkerBee() { return s_workerBee; }

BeeColony::Bee::~Bee() = default;

// Works in two ways. With a leash entity, the point is always moved onto the sphere's surface: at
// radius 15, points 5 and 30 away both end 15 away. Without one, only points inside are pushed
// out: 5 becomes 15, 30 stays 30.
Vector3 BeeColony::Bee::ClampToLeash(const Vector3& p) const {
    if (leashEntity) {
        GameObject* e = LiveObject(leashEntity);
        // Once the entity is gone, the last stored centre serves.
        const Vector3 centre = e ? e->GetPosition() : leashCentre;
        const Vector3 d = p - centre;
        if (d.LengthSquared() == 0.0) return centre;
        return centre + Vector3Normalized(d) * leashRadius;
    }
    const Vector3 d = p - leashCentre;
    if (!(d.LengthSquared() < double(leashRadius) * leashRadius)) return p;
    // The centre itself gives no direction to push in, so the x axis is taken.
    if (d.LengthSquared() == 0.0) return leashCentre + Vector3(leashRadius, 0.0f, 0.0f);
    return leashCentre + Vector3Normalized(d) * leashRadius;
}

// Sets only place, owner, hardpoint and state; the spawning code must fill in timers, key and
// leash before the bee enters the table.
std::unique_ptr<BeeColony::Bee> BeeColony::NewBee(GameObject& owner, Quarn3D_Node* node) {
    auto bee = std::make_unique<Bee>();
    Matrix34 m;
    owner.GetNodeWorldMatrix(m, node);
    bee->SetTransform(m);
    bee->owner = owner.GetHandle();
    bee->hardpoint = node;
    bee->state = WAITING;
    return bee;
}

// Depends on the order of the state values: those from RETURNING on count as heading home and are
// left alone. A bee still waiting at its hardpoint is sent too, and flies out to the anchor before
// it docks.
void BeeColony::ReleaseWorkers(int32_t key) {
    auto range = GetBees().equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->state < RETURNING) it->second->state = RETURNING;
}

// Sends nobody home; it only lets bees be erased once they have docked and their wait is over.
void BeeColony::AllowWorkersHome(int32_t key) {
    auto range = GetBees().equal_range(key);
    for (auto it = range.first; it != range.second; ++it) it->second->removable = true;
}

// False as soon as the whole group is heading home, while CountOf still counts those bees until
// they are erased.
bool BeeColony::HoldsKey(int32_t key) {
    auto range = GetBees().equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->state < RETURNING) return true;
    return false;
}

int32_t BeeColony::CountOf(int32_t key) { return int32_t(GetBees().count(key)); }

Vector3 BeeColony::GetHardpointPosition(const Bee& bee) const {
    GameObject* owner = LiveObject(bee.owner);
    if (!owner) return bee.m_transform.GetRow(3);
    Vector3 p;
    owner->GetNodeWorldPosition(p, bee.hardpoint);
    return p;
}

Vector3 BeeColony::GetAnchorPoint(const Bee& bee) const {
    GameObject* owner = LiveObject(bee.owner);
    if (!owner) return bee.m_transform.GetRow(3);
    Matrix34 m;
    owner->GetNodeWorldMatrix(m, bee.hardpoint);
    const Vector3 up = Vector3Normalized(m.GetRow(1));
    // An owner of radius 40 gives a point 50 units from the hardpoint along the node's up axis.
    // The leash then applies: a bee with a leash entity gets its anchor on that entity's sphere.
    return bee.ClampToLeash(m.GetRow(3) + up * (owner->GetRadius() + 10.0f));
}

// Asked anew in each step, so a moving owner or target is followed. The zero vector of the default
// case is never flown to, as Step ignores the destination of waiting and docked bees.
Vector3 BeeColony::ChooseDestination(Bee& bee) {
    switch (bee.state) {
        case TO_ANCHOR:
        case RETURNING:
            return GetAnchorPoint(bee);
        case TO_TARGET:
        case WORKING:
            return GetWorkTarget(bee);
        case TO_HARDPOINT:
            return GetHardpointPosition(bee);
        default:
            return Vector3(0.0f, 0.0f, 0.0f);
    }
}

bool BeeColony::Step(Bee& bee, const Vector3& destination, float dt, Vector3& position) {
    // Bees at rest are carried along with the owner's hardpoint.
    if (bee.state == WAITING || bee.state == DOCKED) {
        position = GetHardpointPosition(bee);
        return true;
    }
    const Vector3 current = bee.m_transform.GetRow(3);
    const float step = dt * kSpeed;
    const Vector3 d = destination - current;
    const double distance = d.Length();
    // Lands exactly on the destination instead of overshooting. With a step of 5, a distance of 3
    // arrives, while a distance of 20 covers a quarter of the way.
    if (distance < step) {
        position = destination;
        return true;
    }
    const Vector3 moved = current + d * float(step / distance);
    // The leash bends only the flights at the target; the ways out and home run straight.
    if (bee.state != TO_TARGET && bee.state != WORKING) {
        position = moved;
        return false;
    }
    const Vector3 leashed = bee.ClampToLeash(moved);
    const Vector3 off = leashed - current;
    // The limit is a squared length, so this means less than 0.1 units of movement. It happens
    // when the leash pushes the bee back to where it was, as with a destination straight through
    // the sphere; the random nudge gets it off that spot.
    if (off.LengthSquared() < 0.01) {
        position = leashed + g_freeRandom->RandUnitVector();
    } else {
        // Only the direction comes from the leashed point; the length is one full step, which
        // keeps the speed constant along the sphere.
        position = current + Vector3Normalized(off) * step;
    }
    return false;
}

// Returns false when the bee is finished and the caller must erase it.
bool BeeColony::AdvanceState(Bee& bee, bool arrived) {
    switch (bee.state) {
        case WAITING:
            if (bee.timer < 0.0f) bee.state = TO_ANCHOR;
            break;
        case TO_ANCHOR:
            if (arrived) {
                // Chosen before the state changes, so that the next step already flies to the new
                // point.
                ChooseTarget(bee);
                bee.state = TO_TARGET;
            }
            break;
        case TO_TARGET:
            if (arrived) {
                // A workTime of 1 with steps of 0.25 brings the timer to 0 after four steps and
                // below 0 in the fifth, when the next target is chosen.
                bee.timer = bee.workTime;
                bee.state = WORKING;
            }
            break;
        case WORKING:
            if (bee.timer < 0.0f) {
                ChooseTarget(bee);
                bee.state = TO_TARGET;
            }
            break;
        case RETURNING:
            if (arrived) bee.state = TO_HARDPOINT;
            break;
        case TO_HARDPOINT:
            if (arrived) {
                bee.state = DOCKED;
                // Called once per docking, because the state has already left TO_HARDPOINT.
                OnDocked(bee);
                bee.timer = bee.returnWait;
            }
            break;
        case DOCKED:
            // Restarting the timer in each step makes the closing wait begin only after
            // AllowWorkersHome.
            if (!bee.removable)
                bee.timer = bee.returnWait;
            else if (bee.timer < 0.0f)
                return false;
            break;
        default:
            break;
    }
    return true;
}

void BeeColony::SimulateBees(float dt) {
    BeeTable& bees = GetBees();
    for (auto it = bees.begin(); it != bees.end();) {
        Bee& bee = *it->second;
        // Bees of a dead owner vanish at once in whatever state they are, without OnDocked. Here
        // and below, erase hands back the next iterator, so the increment must be skipped.
        if (!LiveObject(bee.owner)) {
            it = bees.erase(it);
            continue;
        }
        bee.timer -= dt;
        const Vector3 destination = ChooseDestination(bee);
        Vector3 position;
        const bool arrived = Step(bee, destination, dt, position);
        // A working bee holds the place where it stopped: the position from Step is dropped.
        // Choosing the destination was still needed, since it moves the end of a drone's beam
        // along with the target.
        if (bee.state != WORKING) {
            Matrix34 m;
            if (bee.state == TO_TARGET || bee.state == RETURNING) {
                const Vector3 to = destination - position;
                // On arrival the remaining vector is about zero and gives no heading, so the old
                // orientation is kept.
                if (std::fabs(to.x) + std::fabs(to.y) + std::fabs(to.z) < 0.01f) {
                    m = bee.m_transform;
                    m.SetRow(3, position);
                } else {
                    Matrix34LookDirection(m, position, to);
                }
            } else {
                // Not tested for null, because the start of the loop has already dropped bees
                // without a live owner.
                GameObject* owner = LiveObject(bee.owner);
                owner->GetNodeWorldMatrix(m, bee.hardpoint);
                m.SetRow(3, position);
            }
            bee.SetTransform(m);
        }
        if (!AdvanceState(bee, arrived)) {
            it = bees.erase(it);
            continue;
        }
        ++it;
    }
}

void BeeColony::RenderBees(Quarn3D_Camera* camera) {
    const bool all = g_cameraKind == kCutSceneCamera;
    for (auto& [key, beePtr] : GetBees()) {
        Bee& bee = *beePtr;
        GameObject* owner = LiveObject(bee.owner);
        if (!owner || !(all || owner->IsVisibleToLocalTeam())) continue;
        // Body and beam are decided separately: a working bee outside the view still has its beam
        // drawn.
        if (bee.GetDatabase() && InView(bee, camera)) bee.Render(camera, nullptr);
        if (bee.state == WORKING && bee.beamSprite)
            bee.beamSprite->DrawBeam(bee.m_transform.GetRow(3), bee.workPoint, bee.beamWidth, bee.beamWidth);
    }
}

void BeeColony::CloseBees() { GetBees().clear(); }

// --- the drones weapon's swarm ---

DroneColony::DroneColony() = default;

// The drones beam the target's centre from points of the sphere around it:
// each new target is another point of the sphere (its centre alone, the
// leashed target, is a point no drone on the sphere could reach).
void DroneColony::ChooseTarget(Bee& bee) {
    bee.swarmOffset = g_freeRandom->RandUnitVector() * bee.leashRadius;
    // Brings the work and target points up to date with the new offset at once.
    GetWorkTarget(bee);
}

Vector3 DroneColony::GetWorkTarget(Bee& bee) {
    // While the target lives, its position is copied in each call; afterwards the swarm goes on
    // around the last one. With the centre at (100, 0, 50) and an offset of (0, 15, 0), the drone
    // flies to (100, 15, 50) and its beam ends at the centre.
    if (GameObject* target = LiveObject(bee.leashEntity)) bee.leashCentre = target->GetPosition();
    bee.workPoint = bee.leashCentre;
    bee.targetPoint = bee.leashCentre + bee.swarmOffset;
    return bee.targetPoint;
}

int32_t DroneColony::SpawnBees(void* owner) {
    // The pointer must have been a Weapon* before it became void*; nothing here can check it.
    return owner ? SpawnForWeapon(*static_cast<Weapon*>(owner)) : -1;
}

int32_t DroneColony::SpawnForWeapon(Weapon& weapon) {
    GameObject* owner = weapon.GetOwnerCraft();
    GameObject* target = weapon.GetTargetCraft();
    if (!owner || !target) return -1;
    // A weapon of another class still gets a swarm, with the fallback values below.
    const auto* c = dynamic_cast<const DronesClass*>(weapon.GetClass());
    std::vector<Quarn3D_Node*> nodes;
    for (const auto& h : weapon.GetHardpoints()) nodes.push_back(h.first);
    return SpawnSwarm(*owner, *target, nodes, c ? c->m_numDrones : 5, c ? c->m_workerBeeName : "fbee",
                      c ? c->m_weldingBeamSprite : "vorlance", c ? c->m_weldingBeamWidth : 1.0f);
}

int32_t DroneColony::SpawnSwarm(GameObject& owner, GameObject& target,
                                const std::vector<Quarn3D_Node*>& nodes, int32_t count, const char* model,
                                const char* beamSprite, float beamWidth) {
    // The key is the target's handle, so swarms from several weapons on one target form one group:
    // releasing the key sends all of them home.
    const int32_t key = int32_t(target.GetHandle());
    Quarn3D_Sprite* sprite = FindBeamSprite(beamSprite);
    for (int32_t i = 0; i < count; ++i) {
        // Drone i starts at the weapon's hardpoint i, round the list.
        Quarn3D_Node* node = nodes.empty() ? nullptr : nodes[size_t(i) % nodes.size()];
        std::unique_ptr<Bee> bee = NewBee(owner, node);
        LoadBeeModel(*bee, model);
        bee->beamSprite = sprite;
        bee->beamWidth = beamWidth;
        bee->launchDelay = 0.0f;
        bee->returnWait = 0.0f;
        bee->workTime = 1.0f;
        // With no launch delay, the first step of positive length takes the timer below 0 and the
        // drone leaves.
        bee->timer = bee->launchDelay;
        // Drones may go as soon as they dock; nobody has to call AllowWorkersHome for them.
        bee->removable = true;
        bee->ownerKey = key;
        bee->leashEntity = target.GetHandle();
        bee->leashCentre = target.GetPosition();
        // A target of radius 8 is still circled at 15, one of radius 60 at 60.
        bee->leashRadius = std::max(15.0f, target.GetRadius());
        m_bees.emplace(key, std::move(bee));
    }
    return key;
}

// --- the construction rig's workers ---

WorkerBee::WorkerBee() = default;

void WorkerBee::ChooseTarget(Bee& bee) {
    Vector3 point = GetBuildingEffect().GetConstructionWorkPoint(bee.ownerKey);
    // A work point at the centre would always be pushed out to the same side by ClampToLeash; a
    // random offset spreads the workers around the building.
    if ((point - bee.leashCentre).LengthSquared() < 0.01) point = point + g_freeRandom->RandUnitVector();
    bee.workPoint = point;
    bee.targetPoint = bee.ClampToLeash(point);
}

void WorkerBee::OnDocked(Bee& bee) {
    if (auto* rig = dynamic_cast<ConstructionRig*>(LiveObject(bee.owner))) rig->OnWorkerBeeReturned();
}

int32_t WorkerBee::SpawnBees(void* owner) {
    // The pointer must have been converted to GameObject* before it became void*, as the
    // static_cast restores exactly that type.
    auto* rig = dynamic_cast<ConstructionRig*>(static_cast<GameObject*>(owner));
    if (!rig) return -1;
    const ConstructionRigClass& c = rig->GetRigClass();
    const int32_t key = rig->m_beeBindingId;
    Quarn3D_Sprite* sprite = FindBeamSprite(c.m_weldingBeamSprite);
    Vector3 centre = rig->GetBuildMatrix().GetRow(3);
    float radius = 15.0f;
    if (const GameObjectClass* built = rig->m_pBuildClassCurrent) {
        Vector3 offset;
        // Rotated only, because the centre already holds the position of the build matrix.
        Matrix34::RotateVector(offset, rig->GetBuildMatrix(), built->GetModelSphereCentre());
        centre = centre + offset;
        radius = std::max(15.0f, built->GetRadius());
    }
    for (int32_t i = 0; i < c.m_numberOfWorkerBees; ++i) {
        std::unique_ptr<Bee> bee = NewBee(*rig, rig->GetWorkerBeeHardpoint(i));
        LoadBeeModel(*bee, c.m_workerBeeName);
        if (!c.m_animateBees) bee->SetAnimationFlags(0);
        bee->beamSprite = sprite;
        bee->beamWidth = c.m_weldingBeamWidth;
        bee->launchDelay = c.m_timeUntilTakeoff;
        bee->returnWait = c.m_timeUntilClosure;
        bee->workTime = c.m_timeWelding;
        bee->timer = bee->launchDelay;
        // Workers stay docked until AllowWorkersHome is called for the key. They get no leash
        // entity, only the fixed centre and radius below.
        bee->removable = false;
        bee->ownerKey = key;
        bee->leashCentre = centre;
        bee->leashRadius = radius;
        m_bees.emplace(key, std::move(bee));
    }
    return key;
}
