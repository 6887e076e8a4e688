// One team's slot of the AI manager: the switches the manager reads and
// sets (computer control, enabled, transport and wormhole use), the
// distress-call radius, the special-weapon timer and the craft the team
// lets use a special weapon, the recompute flag, and the team's distress
// grid (the time of the last distress call per cell). The
// strategic AI (profile, strategic map, scheduler, fleets) joins through
// StrategicAIServices; its unset entries do nothing or answer "not ready".
//
// Threads: main thread (the game cycle). State: simulation state, saved in
// "[AI_Team]".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Vector3.h"

class AI_Team;
class FileReader;
class FileWriter;

// The time of the last distress call per cell of 1000 units over the
// playable box: rows from the box's top z downwards, columns from its left
// x; kNever marks a cell never called from.
class DistressGrid {
public:
    static constexpr float kCellSize = 1000.0f;
    static constexpr float kNever = -99999.0f;
    // Each grid keeps at most this many cells (a box of 1000 x 1000 cells).
    static constexpr int32_t kMaxCells = 1000000;

    void Create(float minX, float minZ, float maxX, float maxZ, float cellSize = kCellSize);
    // kNever for a cell never written; now outside the grid.
    float GetDistressTime(const Vector3& position, float now) const;
    // The 3 x 3 cells around the position's cell that lie inside the grid.
    void SetDistressTime(const Vector3& position, float time);
    // The cell of a position; false outside the grid.
    bool CellOf(const Vector3& position, int32_t& row, int32_t& column) const;

    // A saved grid as it was: its own geometry, not the map box of the game
    // that loads it (which may not be worked out yet). False, and the grid
    // unchanged, for a geometry out of range or cells that do not fit it.
    bool Restore(int32_t size, int32_t rows, int32_t columns, float top, float left,
                 std::vector<float> cells);
    int32_t GetCellSize() const { return m_size; }
    float GetTop() const { return m_top; }
    float GetLeft() const { return m_left; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetColumns() const { return m_columns; }
    const std::vector<float>& GetCells() const { return m_cells; }
    std::vector<float>& GetCells() { return m_cells; }

private:
    int32_t m_size = 1000;  // the cell size taken as an integer
    int32_t m_rows = 0, m_columns = 0;
    float m_top = 0.0f, m_left = 0.0f;
    std::vector<float> m_cells;
};

// What the strategic AI (src/strategy) serves the manager and its slots.
// Installed by the strategic AI when it opens; unset entries do nothing,
// answer "not ready" or no value, so the manager runs without it.
struct StrategicAIServices {
    // The team record's own parts (profile, strategic map, scheduler):
    // made by Init, destroyed with the record.
    void (*initTeam)(AI_Team& team) = nullptr;
    void (*closeTeam)(AI_Team& team) = nullptr;
    // The team's tick (the strategic-map update), its strategic cycle and
    // the simple targeting of game types 0, 3 and 9.
    void (*teamTick)(AI_Team& team) = nullptr;
    void (*strategicCycle)(AI_Team& team) = nullptr;
    void (*simpleTargeting)(AI_Team& team, float dt) = nullptr;
    // The team's strategic map has been updated once (unset: not ready).
    bool (*isReady)(const AI_Team& team) = nullptr;
    // The agent of a unit the team takes (AddUnit).
    void (*addUnitAgent)(AI_Team& team, uint32_t handle) = nullptr;
    // The profile switch by file name, and the profile's own sections.
    void (*switchProfile)(AI_Team& team, const char* name) = nullptr;
    bool (*isCurrentProfile)(const AI_Team& team, const char* name) = nullptr;
    bool (*saveProfile)(AI_Team& team, FileWriter& w) = nullptr;
    bool (*loadProfile)(AI_Team& team, FileReader& r) = nullptr;
    // The AIP manager: made and deleted with the AI, its section, the
    // choice code 1..3 and the current profile kind 1..3 of team j against
    // its strongest opponent k (unset, or nothing scores: 0).
    void (*createAIPManager)() = nullptr;
    void (*deleteAIPManager)() = nullptr;
    bool (*saveAIPManager)(FileWriter& w) = nullptr;
    bool (*loadAIPManager)(FileReader& r) = nullptr;
    void (*chooseProfile)(int32_t team, int32_t code) = nullptr;
    int32_t (*currentProfileKind)(int32_t team, int32_t opponent) = nullptr;
    // The strategic scheduler's match table takes a pair.
    void (*addSchedulerPair)(int32_t a, int32_t b) = nullptr;
    // Fleets: the counters reset, the per-cycle update of every fleet, and
    // every fleet of a team that has not answered a call sent to a point.
    void (*resetFleetCounters)() = nullptr;
    void (*processAIForAllFleets)(float dt) = nullptr;
    void (*sendFleetsToDistress)(int32_t team, const Vector3& point) = nullptr;
    // Every fleet is deleted as the AI closes.
    void (*shutDownFleets)() = nullptr;
    // The profile choice's counts: the team's own objects, and the objects
    // of teams neither allied nor mutually allied, in the last object count
    // of the team's strategic map; the planets a team owns.
    bool (*lastObjectCounts)(int32_t team, int32_t& own, int32_t& hostile) = nullptr;
    int32_t (*planetsOwned)(int32_t team) = nullptr;
    // The centre of the strategic map's enemy-base peak cell (y = 0).
    bool (*peakCellCenter)(int32_t team, Vector3& point) = nullptr;
    // Scouting: the strategic map learns a point cannot be reached; its
    // next unexplored point within the radius of a start point (false:
    // none); the AI profile's scouting chance (unset: 0); the team's home
    // point (false: none).
    void (*reportUnreachable)(int32_t team, const Vector3& point) = nullptr;
    bool (*nextUnexploredPoint)(int32_t team, const Vector3& from, float radius, Vector3& out) = nullptr;
    float (*profileScoutChance)(int32_t team) = nullptr;
    bool (*homePoint)(int32_t team, Vector3& out) = nullptr;
    // The threat of the team's strategic map in the cell of a point (unset:
    // none).
    float (*threatAt)(int32_t team, const Vector3& point) = nullptr;
    // Debug views (presentation): the team's text, and views 1..4.
    void (*drawDebugInfo)(const AI_Team& team) = nullptr;
    void (*drawDebugView)(const AI_Team& team, int32_t mode, const void* camera) = nullptr;
};
StrategicAIServices& GetStrategicAIServices();

// The craft the team's AI currently lets use a special weapon.
struct SpecialWeaponUser {
    float rangeOrTime = -1.0f;
    uint32_t handle = 0;
    int32_t first = 0;
    bool flag = false;
    Vector3 position;
    int32_t second = 0;
    bool seenThisTick = false;
    bool seenLastTick = false;
    void Clear() { *this = SpecialWeaponUser(); }
};

// A craft's offer of a special-weapon shot to its team (score -1: empty).
struct SpecialWeaponProposal {
    float score = -1.0f;
    uint32_t craft = 0;
    uint32_t target = 0;
    bool isPoint = false;
    Vector3 point;
    int32_t weapon = -1;
};

class AI_Team {
public:
    // The oldest files keep a longer special-weapon user in the record.
    static constexpr int32_t kOldSpecialWeaponUserVersion = 2172;

    AI_Team() = default;
    virtual ~AI_Team();
    AI_Team(const AI_Team&) = delete;
    AI_Team& operator=(const AI_Team&) = delete;

    virtual bool Save(FileWriter& w);
    virtual bool Load(FileReader& r);

    // Team number, computer control, the special-weapon timer, the
    // distress grid over the playable box; the strategic parts after.
    void Init(int32_t team, bool aiControlled);
    // Enables the team and switches it to the named profile (the profile
    // keeps its name when it is the current one or no file has the name).
    void SetAIP(const char* name);
    // The profile choice's switch: to the current profile it changes
    // nothing, so a team a script switched off stays off.
    void ChooseAIP(const char* name);
    void ForceRecompute() { m_forceRecompute = true; }
    void TickSpecialWeaponTimer(float dt) { SpecialWeaponTimer -= dt; }
    // The remembered craft stays while it is a live craft with working
    // weapons and was not seen on two ticks in a row.
    void CheckSpecialWeaponUser();
    // Offers a live craft to the agent pool; every team recomputes.
    void AddUnit(uint32_t handle);

    DistressGrid& GetDistressGrid() { return m_distress; }
    const DistressGrid& GetDistressGrid() const { return m_distress; }

    int32_t TeamID = 0;
    bool AIControlled = false;
    bool Enabled = false;
    bool UseWormholes = false;
    bool FriendTransport = true;
    bool EnemyTransport = false;
    bool MultipleFire = false;
    float m_distressCallDistance = -1.0f;
    float SpecialWeaponTimer = 0.0f;
    SpecialWeaponUser specialWeaponUser;
    bool m_forceRecompute = false;
    // The slot's aggressive flag: its crafts start with aggressive tactics
    // (off until a profile sets it).
    bool m_aggressive = false;
    float weaponModifier = 1.0f;
    float unmodifiedTimer = 5.0f;
    // The team's best special-weapon offer and the strategic AI's order to
    // fire it now.
    SpecialWeaponProposal proposal;
    bool fireNowFlag = false;
    // The strategic AI's own state for this team (its profile and map).
    void* strategic = nullptr;

private:
    DistressGrid m_distress;
};
