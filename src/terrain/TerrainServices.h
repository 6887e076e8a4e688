// What the planets and the docking queues ask of the folders above them:
// the behaviour processes (whether a ship orbits a planet; the AI teams told
// to recompute; the queue a craft's process stands in) and the world's
// planet geometry (the class's model, the capture layer, the corona).
// Installed by those owners when the game systems open; unset entries
// answer as for none.
// Threads: main thread.
#pragma once

#include <cstdint>

class Craft;
class GameObject;
class QueueManager;
class Wormhole;
class ParameterDB;
class Quarn3D_Database;
class Matrix34;
class GameObjectClass;
struct Quarn3D_Color;

struct TerrainServices {
    // The ship's behaviour process is orbiting the planet.
    bool (*isOrbiting)(const GameObject& ship, const GameObject& planet) = nullptr;
    void (*forceRecomputeAllTeams)() = nullptr;
    // The planet model of the class's model keys (one reference held by
    // the caller), or null.
    Quarn3D_Database* (*buildPlanetModel)(ParameterDB& file, float radius) = nullptr;
    // The model's capture overlay: the pulse and six face texture names
    // (null or "" for none).
    void (*setCaptureLayer)(Quarn3D_Database* model, float pulse, const char* const faces[6]) = nullptr;
    // The corona after the surface, for the instance's transform.
    void (*drawCorona)(Quarn3D_Database* model, const Matrix34& transform) = nullptr;
    // The craft's behaviour process stands in this queue now (none: it
    // forgets the one it stood in).
    void (*rememberQueue)(Craft& craft, QueueManager* queue) = nullptr;
    // The order that brought a queued craft to its queue (DOCK, GET_SUPER_
    // REPAIR, ...), which its QUEUE command stands in for; unset: the
    // craft's current command.
    int32_t (*queuedForCommand)(const Craft& craft) = nullptr;
    // A built object gets its behaviour process from the running mission.
    void (*giveProcess)(GameObject& object) = nullptr;
    // World (the build placeholder): a see-through copy of the class's
    // model for this frame, with a height line when asked.
    void (*drawBuildPlaceholder)(GameObjectClass* objectClass, const Matrix34& transform,
                                 const Quarn3D_Color& colour, float opacity, bool heightLine) = nullptr;
    // Command (the main overview): the object becomes the only one selected.
    void (*selectObjectAlone)(GameObject& object) = nullptr;
    // Command: a finished evolver's ship takes its place in the interface's
    // focus, the main overview's selections and its hotkey group.
    void (*takeOverIdentity)(GameObject& from, GameObject& to) = nullptr;
    // Strategy (the computer team's resource weights, 0 .. 255 x its
    // profile's tendency): what a mining class prefers for the team.
    int32_t (*resourceWeight)(int32_t team, int32_t kind) = nullptr;
    // Editor: the wormhole's link editor (partner, delete buddy, closing
    // and transport flags, compatible team), modal.
    void (*openWormholeLinkEditor)(Wormhole& wormhole) = nullptr;
};
TerrainServices& GetTerrainServices();
