// What fleet buying and spawning of instant-action games (the program) need
// of the object model and the game rules: the craft class records, spawning
// craft and objects and the places of a team. The object model and the game
// rules install the hooks when they open.
//
// Threads: main thread only.
// State: the spawned craft are simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"
#include "services/OdfId.h"

// What fleet buying and spawning read of a craft class record.
struct FleetClassInfo {
    OdfId id;
    std::string name;
    int32_t kind = 0;
    float cost = 0.0f;
    int32_t race = -1;
    int32_t firstYear = 0;
    int32_t lastYear = 0;
    std::vector<std::string> shipNames;
    int32_t upgradeSlots = 0;
};

// One craft of a spawn: what the object model builds.
struct FleetSpawnRequest {
    int32_t team = 0;
    OdfId classId;
    Vector3 position;
    float heading = 0.0f;  // about the vertical axis
    std::vector<int32_t> upgrades;
    std::string name;
    int32_t captain = -1;
    bool registerWithMission = true;
    // The roster entry's index: a respawn rebuilds the craft from it, and
    // the team's craft list keeps this order. -1 for queued objects.
    int32_t fleetIndex = -1;
    // The object's label (none: the class's own), and where the built
    // craft's handle goes (none: nowhere).
    std::string label;
    uint32_t* builtHandle = nullptr;
};

// What the object model and the game rules provide; they install these when
// they open. An unset list gives no classes, an unset spawn builds nothing.
struct InstantActionServices {
    // Every "CraftClass" record.
    void (*listCraftClasses)(std::vector<FleetClassInfo>& out) = nullptr;
    bool (*findCraftClass)(OdfId id, FleetClassInfo& out) = nullptr;
    // Builds the craft; its class's upgrade slot count, or -1 when nothing
    // was built or it is not a craft.
    int32_t (*spawnCraft)(const FleetSpawnRequest& request) = nullptr;
    // Builds a queued object at a point; false when it was not built. It and
    // the point test are the object model's, to be installed with their
    // caller, the per-team spawn lists (rules: not built yet).
    bool (*spawnObject)(const FleetSpawnRequest& request, int32_t extra) = nullptr;
    // The class accepts the point as free (object, as the spawn above).
    bool (*acceptsPoint)(OdfId id, const Vector3& point) = nullptr;
    bool (*teamStartPosition)(int32_t team, Vector3& out) = nullptr;
    bool (*worldCentre)(Vector3& out) = nullptr;
    // The transport keeps the new campaign state of a computer slot (lockstep
    // layer); without it the state is dropped after it was built.
};
InstantActionServices& GetInstantActionServices();
