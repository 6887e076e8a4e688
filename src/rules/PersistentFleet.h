// Persistent fleets: per player slot, the ships offered for the next battle
// (from the mission's fleet file or the race's default fleet for the era),
// narrowed to the player's choice on the mission screen and created at the
// team's start position once the game has loaded.
// Threads: main thread only. State: set-up state until the fleet is created;
// the created ships are simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/LMemory.h"
#include "core/Matrix34.h"
#include "services/OdfId.h"

class PersistentFleet;

// What the program serves: building the selected ships of a fleet.
struct PersistentFleetHooks {
    // program: each selected entry whose definition has a class is built
    // for the team on a widening spiral around the transform's position,
    // named and labelled; the built entries leave the fleet.
    void (*spawn)(PersistentFleet& fleet, int32_t team, const Matrix34& transform, bool registerIt) = nullptr;
};
PersistentFleetHooks& GetPersistentFleetHooks();

class PersistentFleet {
public:
    static constexpr int32_t kFleetCount = 8;
    static constexpr int32_t kMaxShips = 1000;
    // Each quoted text of a mission fleet's ship line is cut to this.
    static constexpr int32_t kTextChars = 51;

    struct Ship {
        OdfId definition;  // 0 once the ship has been created
        const char* label = nullptr;
        const char* craftName = nullptr;
    };

    PersistentFleet() = default;
    PersistentFleet(const PersistentFleet&) = delete;
    PersistentFleet& operator=(const PersistentFleet&) = delete;

    // The mission form: "numShips" and "ship%i" lines. False for id 0.
    bool LoadFromOdf(OdfId id);
    bool LoadFromFile(const char* name);
    // The race form: the default fleet of the slot's race for the set-up's
    // era. True when the race's fleet file exists and lists the era.
    bool LoadForSlot(int32_t slot);
    void SetSelection(const std::vector<int32_t>& selection) { m_selection = selection; }
    // Ships, selection, texts and created ships go; the pending flag too.
    void Clear();
    // The selected ships built for the team (through the program's hook).
    void Spawn(int32_t team, const Matrix34& transform, bool registerIt);

    std::vector<Ship>& GetShips() { return m_ships; }
    const std::vector<Ship>& GetShips() const { return m_ships; }
    const std::vector<int32_t>& GetSelection() const { return m_selection; }
    std::vector<uint32_t>& GetCreatedShips() { return m_created; }
    const std::vector<uint32_t>& GetCreatedShips() const { return m_created; }
    bool IsPending() const { return m_pending; }
    void SetPending(bool pending) { m_pending = pending; }
    // A copy of the text in the fleet's pool (null for null).
    const char* KeepText(const char* text);

private:
    std::vector<Ship> m_ships;
    std::vector<int32_t> m_selection;
    LMemoryArena m_texts{256};
    std::vector<uint32_t> m_created;
    bool m_pending = false;
};

// The mission file's fleet file: "m01.sol" gives "m01_fleet.odf".
std::string FleetFileName(const char* missionFile);
bool LoadMissionFleet(int32_t index, const char* missionFile);
bool LoadSlotFleet(int32_t index);
bool MissionHasFleet(const char* missionFile);
// The fleet of a slot 0..7 (an index outside clamps to slot 0).
PersistentFleet& GetFleet(int32_t index);
void SetFleetPending(int32_t index, bool pending);
// Every pending fleet is built at its slot's team's start position and
// stops being pending; nothing without a transport and its set-up.
void CreatePendingFleets();
void ClearFleets();
