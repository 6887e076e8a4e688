// What crafts need of parts of the game that are built apart from them: the
// flight controller, the ship systems, the dying sequence's effects, the
// game events, sounds, chat, the debriefing and the transport's kind. The
// owners install the entries when they open; an unset entry answers
// neutrally, so crafts live and simulate before those exist and tests can
// record what a craft asks of them.
// Threads: main thread only.
#pragma once

#include <cstdint>

class Craft;
class FileReader;
class FileWriter;
struct Matrix34;
struct Vector3;

struct CraftServices {
    // Told after the flight model's tick (tests watch the step order; the
    // game installs nothing).
    void (*controlTick)(Craft& craft, float dt) = nullptr;

    // Presentation of warp: the world renderer's flash at an offset along
    // the forward axis; the race's warp-enter or warp-exit sound on the
    // craft; the captain's arrival line for the local focus craft.
    void (*warpFlash)(Craft& craft, float forwardOffset) = nullptr;
    void (*warpSound)(Craft& craft, bool enter) = nullptr;
    void (*warpArrivalVoice)(Craft& craft) = nullptr;
    // The owner's machine asks for direct control of this craft again
    // after a warp begun from direct control (command interface).
    void (*requestDirectControl)(Craft& craft) = nullptr;

    // Direct control: the off order for a mirrored craft of the local team
    // (command interface).
    void (*sendDirectControlOff)(Craft& craft) = nullptr;
    // The command the craft's behaviour process executes; -1 without a
    // process (tactical AI).
    int32_t (*processCommand)(const Craft& craft) = nullptr;
    // The running mission makes the class's behaviour process for a physics
    // ship and keeps it off its own list (mission: it runs the process with
    // a local generator).
    void (*attachLocalProcess)(Craft& ship) = nullptr;
    // The behaviour process takes a target (0 clears; tactical AI).
    void (*setProcessTarget)(Craft& craft, uint32_t target) = nullptr;

    // Ship systems: told after the five destruction effects followed the
    // craft; the engine system's glow value (object: the craft render
    // instances).
    void (*systemEffectsFollow)(Craft& craft) = nullptr;
    float (*engineGlow)(const Craft& craft) = nullptr;

    // Special effects: a 3-second deconstruction of the craft (terrain: the
    // construction effects).
    void (*startDeconstruction)(Craft& craft, float seconds) = nullptr;

    // Audio: a 2D sound of a sound group; the advisor event for a race.
    void (*playSoundGroup)(const char* group) = nullptr;
    void (*advisorEvent)(int32_t kind, const Craft& craft) = nullptr;
    // HUD chat: a coloured line.
    void (*chatLine)(const char* text, float r, float g, float b) = nullptr;
    // The ship icon of the craft's handle flashes while its captain speaks
    // (command interface).
    void (*flashShipIcon)(uint32_t handle) = nullptr;
    // The current transport is in a script cut-scene; unset: no.
    bool (*inScriptCutscene)() = nullptr;
    // The current game is a single-player mission; unset: the world
    // transport's answer, a mission without one.
    bool (*isSinglePlayerMission)() = nullptr;

    // Debriefing: a craft's new name; a new craft of a team and the team's
    // count of crafts (space terrain: the debriefing statistics).
    void (*reportName)(const Craft& craft, const char* name) = nullptr;
    void (*recordNewCraft)(const Craft& craft, int32_t team, int32_t count) = nullptr;
    // Space terrain: the shipyard keeps a repair bay ships may dock in;
    // unset: no. The repair-sprite width and height of the repairing
    // shipyard's class (false when its class names none).
    bool (*shipyardDocks)(const Craft& shipyard) = nullptr;
    bool (*repairSpriteSize)(const void* shipyard, float& width, float& height) = nullptr;
    // The AI manager registers a craft for its new team.
    void (*registerWithAi)(Craft& craft, int32_t team) = nullptr;
    // A craft leaves the game: the strategic maps record the loss (strategy).
    void (*recordDeath)(const Craft& craft) = nullptr;
    // The craft's AI fleet (strategy): the fleet it leaves lets it go
    // (RemoveShipByHandle); whether an id names a fleet (FindByID; unset:
    // every id is kept).
    void (*leaveAIFleet)(int32_t fleet, uint32_t craft) = nullptr;
    bool (*aiFleetExists)(int32_t fleet) = nullptr;
    // The behaviour process forgets its fleet leader (tactical AI).
    void (*forgetFleetLeader)(Craft& craft) = nullptr;

    // The local player's subsystem-target request: true with the system
    // index (1..4 aims at that system) while active (command interface).
    bool (*subsystemTargetRequest)(int32_t& index) = nullptr;

    // The interface's Ctrl key ("control"), for the interface's own asks
    // (installed by the input layer, ui).
    bool (*controlKeyHeld)() = nullptr;
};
CraftServices& GetCraftServices();

// The path planner as crafts reach it (tactical AI). The planner sets the
// entries when it is made and clears them when it is deleted, so they are set
// exactly while a planner exists; unset: no planner (nothing is added, every
// point is free). A craft's obstacle is a world box or the matrix that maps
// the world onto the unit sphere of an ellipsoid; adding is true when the
// planner took the shape.
struct CraftPlannerServices {
    bool (*addObstacleBox)(const Vector3& minCorner, const Vector3& maxCorner, float resolution) = nullptr;
    void (*removeObstacleBox)(const Vector3& minCorner, const Vector3& maxCorner, float resolution) = nullptr;
    bool (*addObstacleEllipsoid)(const Matrix34& toUnitSphere, float resolution) = nullptr;
    void (*removeObstacleEllipsoid)(const Matrix34& toUnitSphere, float resolution) = nullptr;
    // The point lies outside the planner's blocked space.
    bool (*isPointFree)(const Vector3& point) = nullptr;
    // A box grown by the margin on every side with its own path cost (null:
    // the planner's default cost): what terrain lays over the free space.
    bool (*addCostBox)(const Vector3& minCorner, const Vector3& maxCorner, float margin, float resolution,
                       const int32_t* cost) = nullptr;
    void (*removeCostBox)(const Vector3& minCorner, const Vector3& maxCorner, float margin,
                          float resolution) = nullptr;
    // A wormhole pair (the two ends' handles) as a link of the graph, and
    // the link gone again.
    int32_t (*addWormholePair)(uint32_t a, uint32_t b) = nullptr;
    void (*removeWormholePair)(uint32_t a, uint32_t b) = nullptr;
};
CraftPlannerServices& GetCraftPlannerServices();
