// What game objects and ordnance ask of the world's effect features: shield
// hits (presentation), explosions with their shockwaves (lockstep) and the
// references those features hold to a craft. The world layer installs the
// entries as the game opens; unset, nothing is shown, nothing explodes and
// a shield hit answers -1.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"
#include "core/Vector3.h"

class Craft;
class GameObject;
class Quarn3D_Node;
class Weapon;
struct Quarn3D_Color;

using EntityHandle = uint32_t;

struct WorldEffectHooks {
    // A shield hit on the owner at a point of its frame, oriented by a frame
    // relative to it; the hit's id, or -1 (no owner, no model).
    int32_t (*createShieldHit)(GameObject* owner, Vector3 point, const Matrix34& frame, int32_t effect,
                               float lifetime, int32_t flags, const void* value) = nullptr;
    void (*updateShieldHit)(int32_t id, const Vector3& point, const Matrix34& frame) = nullptr;
    void (*destroyShieldHit)(int32_t id) = nullptr;
    // The craft is going: the features forget it.
    void (*forgetCraft)(Craft& craft) = nullptr;
    // An explosion of the named kind ("xlarge"); false when the kind is
    // unknown.
    bool (*spawnExplosion)(const char* kind, const Matrix34& transform, float radius, const Vector3& velocity,
                           EntityHandle attacker, int32_t team, float damage) = nullptr;
    // A sprite flare on a node of the owner (node particle effects); its id,
    // 0 when refused. Removing 0 or an unknown id does nothing.
    int32_t (*createHardpointFlare)(const char* sprite, const Quarn3D_Color& colour, GameObject* owner,
                                    Quarn3D_Node* node, float size, float lifetime, bool queued) = nullptr;
    void (*removeHardpointFlare)(int32_t id) = nullptr;
    // The index of a shield model name in the shield-effect table, or -1.
    int32_t (*shieldEffectIndex)(const char* name) = nullptr;
    // Drone swarms (presentation). A drones weapon's swarm flies from its
    // owner to its target craft; the key it returns is the target's handle.
    int32_t (*spawnDroneSwarm)(Weapon& weapon) = nullptr;
    // The swarm of that key flies home (the drones' timed damage ended).
    void (*releaseDroneSwarm)(int32_t key) = nullptr;
    // A construction rig's worker drones, bound to its construction effect
    // id (the key returned); sent home; then let go once docked.
    int32_t (*spawnWorkerBees)(GameObject& rig) = nullptr;
    void (*releaseWorkers)(int32_t key) = nullptr;
    void (*allowWorkersHome)(int32_t key) = nullptr;
};
WorldEffectHooks& GetWorldEffectHooks();

// createShieldHit with no last value; -1 while it is unset.
int32_t CreateShieldHitVia(GameObject* owner, const Vector3& point, const Matrix34& frame, int32_t effect,
                           float lifetime, int32_t flags);

// A shield hit on the target where a shot meets its shields (a world
// point), turned along the line from the target's centre; -1 when none.
int32_t ShieldHitAtWorldPoint(GameObject& target, const Vector3& world, int32_t effect, float lifetime,
                              int32_t flags, const void* value = nullptr);
// The hit of that id moves to a new world point on the target.
void MoveShieldHitToWorldPoint(int32_t id, GameObject& target, const Vector3& world);
// The hit of that id goes; nothing for -1.
void DestroyShieldHitVia(int32_t id);
