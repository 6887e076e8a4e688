// What the command records and paths need of subsystems that are built
// later: the object model's handle table and object queries, the command
// interface's mode and selection, the local player's team, the terrain laid
// along paths, the interface's path display and the playable map box. The
// owners install the entries when they open; an unset entry gives the stated
// default, so commands and paths work before those subsystems exist (and
// tests can stand in for them).
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "net/ModeInfo.h"
#include "core/Vector3.h"

class AiPath;
class GameObject;  // the object model's game object

struct TacticalServices {
    // EntityPointerManager::Lookup (object model): the object of a handle;
    // null when the handle is stale. Unset: nothing resolves.
    GameObject* (*lookup)(uint32_t handle) = nullptr;
    // The object's handle; unset: 0.
    uint32_t (*handleOf)(const GameObject* object) = nullptr;
    // Kind bits of the entity: game object (0x4), craft (0x8); unset: false.
    bool (*isGameObject)(const GameObject* object) = nullptr;
    bool (*isCraft)(const GameObject* object) = nullptr;
    // The object is flagged dead (removed from play); unset: false.
    bool (*isDead)(const GameObject* object) = nullptr;
    // The object's team number; unset: 0.
    int32_t (*teamOf)(const GameObject* object) = nullptr;
    // The object's selected flag (it is in the interface's selection).
    bool (*isSelected)(const GameObject* object) = nullptr;
    // GameObject::DefaultCommandForObject / ...ForPoint: the unit's own
    // default command word; unset: NONE.
    int32_t (*defaultCommandForObject)(GameObject* unit, const ModeInfo& mode, GameObject* target) = nullptr;
    int32_t (*defaultCommandForPoint)(GameObject* unit, const ModeInfo& mode, const Vector3& point) = nullptr;

    // The command interface (src/command: not built yet): the current mode
    // descriptor (unset: the plain
    // mode) and the handles of the current selection in order (unset: none).
    ModeInfo (*currentMode)() = nullptr;
    void (*currentSelection)(std::vector<uint32_t>& handles) = nullptr;
    // GetLocalPlayerTeam (teams); unset: 1.
    int32_t (*localPlayerTeam)() = nullptr;

    // Terrain (src/terrain installs both): the asteroid fields and the nebulas
    // generated along the path are freed and deleted; with a buffer, each
    // nebula's settings record is copied into it first.
    void (*deleteAsteroidFieldsAlong)(AiPath* path) = nullptr;
    void (*deleteNebulasAlong)(AiPath* path, void* settingsBuffer) = nullptr;
    // The spacing of an asteroid-field class ("mafield2"); false when the
    // class is not an asteroid field.
    bool (*asteroidFieldSpacing)(const char* className, float& spacing) = nullptr;
    // Builds and sets up an asteroid field of the class at the position with
    // identity orientation, generated along the path.
    void (*buildAsteroidField)(const char* className, const Vector3& position, AiPath* path) = nullptr;
    // The interface's path display (src/command): the position at
    // parameter t along the path's spline; false when it has no points.
    bool (*pathPositionAt)(const AiPath& path, float t, Vector3& position) = nullptr;
    // Terramap (rules): x and z clamped into the playable map box; unset:
    // the point stays.
    void (*clampToPlayableBox)(Vector3& point) = nullptr;
};
TacticalServices& GetTacticalServices();
