// One computer team's strategic map: regular grids over the playable
// box's x-z plane in which the team sums what it knows of the world
// (hostile strength, value and presence, its own and the enemy's bases and
// the distance to them, losses, resources, exploration), rebuilt from the
// object list on the team's recompute cycles; the lookups, markers, the
// unexplored-cell search and the debug views the rest of the AI reads it
// through. Some grids are held once for all teams: each update refills
// them, so they hold what the last updated team found. The distress times
// live in the team slot's DistressGrid.
//
// Threads: main thread (the game cycle). State: simulation state, saved
// with the team's "[AI_Team]" record and (the shared grids) in "[Global
// AI]"; the debug views are presentation and only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class AI_Team;
class Craft;
class FileReader;
class FileWriter;
class GameObject;
class Quarn3D_Camera;

// Where a grid lies: cells of `size` world units, rows from the map's top z
// downwards, columns from its left x.
struct StrategicGridGeometry {
    // No grid holds more cells (1000 x 1000).
    static constexpr int64_t kMaxCells = 1000000;

    int32_t size = 1;
    int32_t rows = 1, columns = 1;
    float top = 0.0f, left = 0.0f;

    // Rows and columns of the cell size over the box: at least one of each;
    // a box too large for kMaxCells cells widens the cell size until they fit.
    static StrategicGridGeometry Over(float minX, float minZ, float maxX, float maxZ, int32_t size);
    // The cell of a position; false outside the grid (and for a position no
    // int holds, as NaN or 1e30).
    bool CellOf(float x, float z, int32_t& row, int32_t& column) const;
    // The same, clamped into the grid; false only for a position no int holds.
    bool ClampedCellOf(float x, float z, int32_t& row, int32_t& column) const;
    // Clamps a pair into the grid; true when it had to.
    bool ClampCell(int32_t& row, int32_t& column) const;
    float CenterX(int32_t column) const { return float(size) * (float(column) + 0.5f) + left; }
    float CenterZ(int32_t row) const { return top - float(size) * (float(row) + 0.5f); }
    size_t Cells() const { return size_t(rows) * size_t(columns); }
    bool Valid() const;
};

template <typename T>
struct StrategicGrid {
    StrategicGridGeometry g;
    std::vector<T> cells;

    void Make(const StrategicGridGeometry& geometry) {
        g = geometry;
        cells.assign(g.Cells(), T());
    }
    void Zero() { cells.assign(cells.size(), T()); }
    T& At(int32_t row, int32_t column) { return cells[size_t(row) * size_t(g.columns) + size_t(column)]; }
    const T& At(int32_t row, int32_t column) const {
        return cells[size_t(row) * size_t(g.columns) + size_t(column)];
    }
    // The clamped cell of a position; null for a position no int holds.
    T* Clamped(const Vector3& p) {
        int32_t r = 0, c = 0;
        return g.ClampedCellOf(p.x, p.z, r, c) ? &At(r, c) : nullptr;
    }
    const T* Clamped(const Vector3& p) const { return const_cast<StrategicGrid*>(this)->Clamped(p); }
    // The cell of a position inside the grid, else null.
    T* Inside(const Vector3& p) {
        int32_t r = 0, c = 0;
        return g.CellOf(p.x, p.z, r, c) ? &At(r, c) : nullptr;
    }
};

// The two-pass raster distance transform with the 8-neighbour metric and
// no wrapping: each cell gets the steps to the nearest feature cell (0 on
// one), capped at max(rows, columns), which is also what lies past the
// border. `feature` says which source values are features.
void ChessboardDistance(const int32_t* source, int32_t* out, int32_t rows, int32_t columns,
                        bool (*feature)(int32_t value));

// The values of "strategic_AI_config.txt", checked: resolutions above 0,
// cycles not below 0, a finite coefficient.
struct StrategicMapConfig {
    int32_t threatResolution = 250;
    int32_t deathResolution = 500;
    int32_t empireResolution = 500;
    int32_t explorationResolution = 500;
    int32_t goalResolution = 1000;
    double relaxationCoefficient = 0.5;
    int32_t relaxationCycles = 3;

    // Reads the file through the parameter-script parser; a value that
    // cannot be used takes its default with one error line.
    static StrategicMapConfig Read(const char* fileName);
};

class StrategicMap {
public:
    static constexpr const char* kConfigFile = "strategic_AI_config.txt";
    // Threat below this neither propagates nor is kept by the relaxation.
    static constexpr float kRelaxFloor = 25.0f;

    // The owner's team; the map box as it is now.
    StrategicMap(AI_Team* owner, const char* configFile = nullptr);
    // A map of a given configuration over a given box (tests, benchmarks).
    StrategicMap(AI_Team* owner, const StrategicMapConfig& config, float minX, float minZ, float maxX,
                 float maxZ);
    ~StrategicMap();
    StrategicMap(const StrategicMap&) = delete;
    StrategicMap& operator=(const StrategicMap&) = delete;

    // Refills the shared resource map (just before Update).
    void Prepare();
    // Rebuilds the map from the world's objects.
    void Update();
    // The parts of Update, in its order (the benchmark times them apart).
    void UpdateObjectPass();
    void Relax();
    void UpdateDistances();
    void UpdateDerived();

    // A craft taken out of the game: the AI recomputes; losses and kills in
    // every team's death map.
    static void RecordDeath(const Craft& craft);
    // The map of a team's AI record, or null.
    static StrategicMap* Of(int32_t team);
    // Maps alive (the shared grids live while any is).
    static int32_t Count();

    // ---- lookups: each clamps the position into its grid ----
    float GetThreat(const Vector3& p) const;
    double GetHostileValue(const Vector3& p) const;
    double GetHostilePresence(const Vector3& p) const;
    float GetResources(const Vector3& p) const;
    double GetDeath(const Vector3& p) const;
    int32_t GetOwnBases(const Vector3& p) const;
    int32_t GetEnemyBases(const Vector3& p) const;
    int32_t GetOwnBaseDistance(const Vector3& p) const;
    int32_t GetEnemyBaseDistance(const Vector3& p) const;
    int32_t GetExplorationCount(const Vector3& p) const;
    bool IsExplorationFrontier(const Vector3& p) const;

    // ---- markers ----
    void AddExplorationCount(const Vector3& p);
    void MarkExplored(const Vector3& p);
    void MarkExploredAtObject(const GameObject& object);
    void ClearExploration();
    void AddDeath(double amount, const Vector3& p);
    // The owner's distress grid: -99999 for a cell never called from, the
    // current game time outside the grid.
    float GetDistressTime(const Vector3& p) const;
    void SetDistressTime(const Vector3& p, float time);

    // ---- derived points of the last update ----
    Vector3 GetLowestThreatPoint() const { return Vector3(m_lowestThreatX, 0.0f, m_lowestThreatZ); }
    Vector3 GetPeakCellCenter() const;
    Vector3 GetEnemyBaseBestPoint() const { return Vector3(m_enemyBestX, 0.0f, m_enemyBestZ); }
    bool CellOfObject(const GameObject& object, int32_t resolution, int32_t& row, int32_t& column) const;

    // ---- the search ----
    // An unexplored cell near the start: rings around its cell, up to 16
    // candidates, one drawn with the lockstep generator; the centre at a
    // drawn height within the box's middle half. maxRing below 0: no limit
    // but the visit cap.
    bool FindUnexploredCell(const Vector3& start, float height, bool allowNebulas, Vector3& out,
                            int32_t maxRing = -1) const;
    // The same with the nebula test given (null: none).
    bool FindUnexploredCellWith(const Vector3& start, float height, bool (*inNebula)(const Vector3&),
                                Vector3& out, int32_t maxRing) const;

    // A point a craft could not reach: counted, and logged on "AI_MAP_LOG".
    void ReportUnreachable(const Vector3& p);

    // ---- debug views (presentation) ----
    void DrawExplorationMap() const;
    void DrawThreatMap() const;
    void DrawDeathMap() const;

    // ---- saves ----
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);
    // The shared grids as the last update left them.
    static bool SaveShared(FileWriter& w);
    static bool LoadShared(FileReader& r);

    // ---- what the update found ----
    bool IsUpdated() const { return m_updated; }
    int32_t GetOwnStarbaseCount() const { return m_ownStarbases; }
    int32_t GetOwnUnitCount() const { return m_ownUnits; }
    int32_t GetPreviousOwnUnitCount() const { return m_previousOwnUnits; }
    int32_t GetHostileUnitCount() const { return m_hostileUnits; }
    int32_t GetVisibleHostileCount() const { return m_visibleHostiles; }
    int32_t GetOrbitingHostileCount() const { return m_orbitingHostiles; }
    int32_t GetFightingHostileCount() const { return m_fightingHostiles; }
    float GetExploredFraction() const { return m_exploredFraction; }
    double GetThreatMaximum() const { return m_threatMax; }
    double GetResourceMaximum() const { return m_resourceMax; }
    double GetDeathMaximum() const { return m_deathMax; }
    double GetDeathMinimum() const { return m_deathMin; }
    int32_t GetEnemyBasePeakValue() const { return m_peakValue; }
    int32_t GetEnemyBaseBestValue() const { return m_enemyBestValue; }
    float GetHottestThreat() const { return m_hottestValue; }
    Vector3 GetHottestThreatPoint() const { return Vector3(m_hottestX, 0.0f, m_hottestZ); }
    int32_t GetUnreachableCount() const { return m_unreachable; }
    int32_t GetGoalRows() const { return m_goalRows; }
    int32_t GetGoalColumns() const { return m_goalColumns; }
    const StrategicMapConfig& GetConfig() const { return m_config; }
    int32_t GetTeam() const;

    // The grids, for tests and the views.
    StrategicGrid<float>& Threat() { return m_threat; }
    StrategicGrid<double>& Death() { return m_death; }
    StrategicGrid<int32_t>& Explored() { return m_explored; }
    StrategicGrid<int32_t>& ExplorationCounts() { return m_explorationCounts; }
    StrategicGrid<double>& HostileValue() { return m_hostileValue; }
    StrategicGrid<double>& HostilePresence() { return m_hostilePresence; }
    const StrategicGrid<float>& Threat() const { return m_threat; }
    const StrategicGrid<double>& Death() const { return m_death; }
    const StrategicGrid<int32_t>& Explored() const { return m_explored; }
    static StrategicGrid<int32_t>& SharedOwnBases();
    static StrategicGrid<int32_t>& SharedOwnBaseDistance();
    static StrategicGrid<int32_t>& SharedEnemyBases();
    static StrategicGrid<int32_t>& SharedEnemyBaseDistance();
    static StrategicGrid<int32_t>& SharedExploredDistance();
    static StrategicGrid<float>& SharedResources();

private:
    void CreateGrids(float minX, float minZ, float maxX, float maxZ);
    void AddObject(const GameObject& o, const bool (&friendly)[9], float now);

    AI_Team* m_owner = nullptr;
    int32_t m_team = 0;
    StrategicMapConfig m_config;
    int32_t m_goalRows = 0, m_goalColumns = 0;
    int32_t m_ownStarbases = 0, m_ownUnits = 0, m_previousOwnUnits = 0;
    int32_t m_hostileUnits = 0, m_visibleHostiles = 0, m_orbitingHostiles = 0, m_fightingHostiles = 0;
    bool m_updated = false;
    float m_exploredFraction = 0.0f;
    float m_lowestThreatX = 0.0f, m_lowestThreatZ = 0.0f;
    int32_t m_peakRow = 0, m_peakColumn = 0, m_peakValue = 0;
    float m_enemyBestX = 0.0f, m_enemyBestZ = 0.0f;
    int32_t m_enemyBestValue = 0;
    float m_hottestX = 0.0f, m_hottestZ = 0.0f, m_hottestValue = 0.0f;
    double m_resourceMax = 0.0, m_threatMax = 0.0, m_deathMax = 0.0, m_deathMin = 0.0;
    int32_t m_unreachable = 0;
    float m_mapTop = 0.0f, m_mapLeft = 0.0f;

    StrategicGrid<float> m_threat;
    StrategicGrid<double> m_hostileValue;
    StrategicGrid<double> m_hostilePresence;
    StrategicGrid<double> m_death;
    StrategicGrid<int32_t> m_explorationCounts;
    StrategicGrid<int32_t> m_explored;
};

// The debug views' rectangles: two world corners at height 10 and a colour.
// A recorder set here gets every rectangle the views draw (tests).
using StrategicRectRecorder = void (*)(const Vector3& a, const Vector3& b, float red, float green,
                                       float blue);
void SetStrategicRectRecorder(StrategicRectRecorder recorder);
// The outlines the views queued in this frame: dropped before a view draws,
// drawn (and dropped) over the scene with the AI's debug text.
