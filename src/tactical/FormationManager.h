// The formation manager: the table of formations (ids 0..5 built-in and
// file shapes, 6..15 added at run time), the grouping of ships that are
// close together, the slot assignment and the unit commands of a move or a
// form-up. One manager exists from a game's opening to its closing.
//
// What it reads of crafts and their processes and what it asks of the
// fleet AI goes through FormationServices; unset, there are no fleets, a
// player's move assigns slots afresh and a new-fleet form-up does nothing.
//
// Threads: game thread. State: simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"
#include "tactical/Formation.h"

class FileReader;
class FileWriter;

// What a formation call reads of one ship.
struct FormationShip {
    uint32_t handle = 0;
    Vector3 position;
    Vector3 forward{0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
    int32_t team = 0;
    int32_t classCode = FCLASS_OTHER;
    bool starbase = false;
    bool engineDisabled = false;
    bool derelict = false;
    bool atWarp = false;
    // The craft process: its formation index and slot and its leader.
    bool hasProcess = false;
    int32_t formationNum = 3;
    int32_t formationSlot = -1;
    uint32_t formationLeader = 0;
    int32_t fleetId = -1;  // the AI fleet, -1 for none
};

struct FormationServices {
    // A live game object (not flagged dead): false otherwise.
    bool (*describe)(uint32_t handle, FormationShip& out) = nullptr;
    // The team is computer-controlled.
    bool (*isComputerTeam)(int32_t team) = nullptr;
    // GameObject::SetCommand with (kind, target, point, param, voiceOvers).
    void (*setCommand)(uint32_t ship, int32_t kind, uint32_t target, const Vector3& point, int32_t param,
                       bool voiceOvers) = nullptr;
    // GO_WARP pushed onto the saved-order stack, with the process's
    // pending-warp flag set.
    void (*pushPendingWarp)(uint32_t ship, int32_t kind, const Vector3& point) = nullptr;
    // The craft process stores its slot and scale (only the fleets set a
    // leader).
    void (*setSlot)(uint32_t ship, int32_t slot, float scale, int32_t formation) = nullptr;

    // Fleets (the fleet AI, src/strategy, installs every entry below): the
    // fleet is a
    // UserFormationFleet (and its m_formationlessMove flag).
    bool (*isUserFormationFleet)(int32_t fleet, bool& formationlessMove) = nullptr;
    // A new UserFormationFleet for the formation holding the ships, its
    // rally location at the point; formationless sets m_formationlessMove,
    // rally puts it in its rally stage. Returns the fleet id, -1 for none.
    int32_t (*newUserFleet)(int32_t formation, const uint32_t* ships, int32_t count, const Vector3& rally,
                            bool formationless, bool rally_) = nullptr;
    // The user fleet's fleet for exactly these ships (it may split).
    int32_t (*fleetOfGroup)(int32_t fleet, const uint32_t* ships, int32_t count) = nullptr;
    // AIFleet::SetLeadShip; the fleet's formation orientation.
    void (*setLeadShip)(int32_t fleet, uint32_t ship) = nullptr;
    bool (*fleetOrientation)(int32_t fleet, Vector3& out) = nullptr;
    // The fleet's lead ship (0 none); its slowest ship's speed, at warp or
    // at impulse.
    uint32_t (*fleetLeader)(int32_t fleet) = nullptr;
    float (*fleetSlowestSpeed)(int32_t fleet, bool warp) = nullptr;
    // The fleet's "maxFormationWarpSpeed" or "maxFormationImpulseSpeed".
    float (*fleetFormationSpeed)(int32_t fleet, bool warp) = nullptr;
    // A user formation fleet's "m_leadersCommandWhat" or
    // "m_lastMovementCommandWhat" is GO_WARP.
    bool (*fleetMovesAtWarp)(int32_t fleet) = nullptr;
    // The fleet holds (either of its two hold states).
    bool (*fleetHolding)(int32_t fleet) = nullptr;
};
FormationServices& GetFormationServices();

extern float cfg_MAX_DISTANCE_FROM_CLUSTER;

class ShipGroup {
public:
    // Starbases, ships with a disabled engine and derelicts are refused.
    bool Add(const FormationShip& ship);
    uint32_t CentreShip() const;
    void Recentre();

    std::vector<FormationShip> ships;
    Vector3 centre;
    int32_t formation = -111;
    int32_t fleetId = -1;
    bool playerGroup = false;
    bool mixed = false;

private:
    Vector3 m_sum;
};

class FormationManager {
public:
    static constexpr int32_t kTableSize = 16;
    static constexpr int32_t kFirstDynamic = 6;

    // The built-in X and SHEET.
    FormationManager();
    ~FormationManager();
    FormationManager(const FormationManager&) = delete;
    FormationManager& operator=(const FormationManager&) = delete;

    // Every ".frm" file of the folder, in name order; a failing file stops
    // the loading of later ones.
    void LoadFormationFiles(const char* folder);
    // A formation of a file takes the entry of its id (the table owns it).
    void Install(Formation* formation);

    Formation* Get(int32_t id) const;
    Formation* FindFormationByName(const char* name) const;
    int32_t AddDynamicFormation(Formation* formation);

    void MoveGroupInFormation(int32_t kind, const Vector3& destination, const uint32_t* handles,
                              int32_t count, int32_t follow, int32_t formationOverride, bool voiceOvers);
    void FormFormation(const uint32_t* handles, int32_t count, int32_t formation, bool newFleet);

    std::vector<ShipGroup> GroupShips(const std::vector<FormationShip>& ships, bool force) const;
    // The leader's index in ships (-1 with none) and its offset.
    int32_t AssignSlots(std::vector<FormationShip>& ships, const Vector3& centre, Formation& formation,
                        float scale, Vector3& leaderOffset) const;
    void MoveGroup(int32_t kind, ShipGroup& group, const Vector3& point, int32_t follow, int32_t shipCount,
                   int32_t formationId, bool formUp, bool voiceOvers);

    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

private:
    void IssueSlotOrders(int32_t kind, Formation& formation, const std::vector<FormationShip>& ships,
                         int32_t leader, const Vector3& leaderOffset, const Vector3& destination,
                         const Vector3& orientation, float scale, int32_t follow, int32_t shipCount,
                         bool formUp, bool voiceOvers);

    Formation* m_table[kTableSize] = {};
};

// The game's manager (null outside a game).
FormationManager* GetFormationManager();
void CreateFormationManager();
void DeleteFormationManager();
// The order hooks and the "Formations" world block.
void InstallFormationHooks();
