// The one path planner of a game: the free-space octree over the map, the
// A* graph of its leaves, and the search that turns a start and a goal into
// an unnamed path (refined through the faces of the cells it crosses,
// shortened by line of sight and smoothed). Game objects register obstacle
// shapes; linked wormholes add shortcut links.
//
// The planner keeps the registered shapes as a list sorted by their bits.
// The octree's top levels stay divided down to tiles; a shape added or
// removed has only the tiles it reaches built again from that list, and
// only their part of the graph linked again, before the octree is next read.
// Each tile, and every node's link order, depends only on which shapes are
// registered: never on the order they came in, and a removed shape leaves
// the ones it overlapped as they were.
//
// The map's box is widened outward onto the planes of cells of at least
// kMapFaceCell, so a face that lies on no coarse plane does not cut the
// whole face into the smallest cells; the path points are clamped into the
// playable box as before.
//
// Threads: game thread only. State: derived from simulation state (the map
// box and the obstacles); rebuilt on load, never saved or checksummed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "tactical/AStar.h"
#include "tactical/FreeSpaceOctree.h"

class AiPath;

// The mission's path-connectivity switch: while on, the planner is to test
// whether a goal can be reached before it plans (every load sets it on).
extern bool g_pathConnectivityCheck;

class PathPlanner {
public:
    static constexpr int32_t kBlockedValue = 2147483647;
    static constexpr int32_t kTileLevel = 6;
    static constexpr float kMapFaceCell = 500.0f;

    // One registered obstacle. params: sphere centre and radius; box
    // minimum and maximum corner; ellipsoid matrix (world space onto the
    // unit sphere), all in world coordinates.
    struct Shape {
        int32_t kind = FreeSpaceOctree::SHAPE_SPHERE;
        float params[12] = {};
        float margin = 0.0f;
        float resolution = 0.0f;
        int32_t value = 0;
    };

    PathPlanner() = default;
    ~PathPlanner();
    PathPlanner(const PathPlanner&) = delete;
    PathPlanner& operator=(const PathPlanner&) = delete;

    // From the playable map area.
    void Build();
    void Build(const Vector3& playableMin, const Vector3& playableMax);
    void Update(bool force);
    void Clear();

    // A new unnamed path the caller owns, or null (no way, a blocked goal,
    // a point that is not finite, no planner built).
    AiPath* PlanPath(const Vector3& start, const Vector3& goal, bool keepExactGoal, bool direct, float& out,
                     bool allowWormholes);
    bool IsPointFree(const Vector3& point);

    // False (logged) for a shape that is not finite or has no value.
    bool AddObstacleBox(const Vector3& minCorner, const Vector3& maxCorner, float margin, float resolution,
                        const int32_t* value);
    bool RemoveObstacleBox(const Vector3& minCorner, const Vector3& maxCorner, float margin,
                           float resolution);
    bool AddObstacleSphere(const Vector3& centre, float radius, float resolution, const int32_t* value);
    bool RemoveObstacleSphere(const Vector3& centre, float radius, float resolution);
    bool AddObstacleEllipsoid(const Matrix34& matrix, float resolution, int32_t value);
    bool RemoveObstacleEllipsoid(const Matrix34& matrix, float resolution);

    // Pairs of entity handles, in either order.
    int32_t AddWormholePair(uint32_t a, uint32_t b);
    void RemoveWormholePair(uint32_t a, uint32_t b);
    // Where a wormhole is; the default asks the handle table.
    static void SetPositionQuery(bool (*query)(uint32_t handle, Vector3& position));

    // The debug view: the outline of every leaf deeper than level 5 above
    // the default value, with its colour (world coordinates).
    void DebugDraw(void (*drawBox)(void* context, const Vector3& lo, const Vector3& hi, const float rgb[3]),
                   void* context);

    // Built on demand from the shape list.
    const FreeSpaceOctree* GetOctree();
    A_Star_Graph_Map* GetGraph();
    const Vector3& GetOrigin() const { return m_origin; }
    bool HasPlayableBox(const Vector3& lo, const Vector3& hi) const {
        return lo.x == m_playMin.x && lo.y == m_playMin.y && lo.z == m_playMin.z && hi.x == m_playMax.x &&
               hi.y == m_playMax.y && hi.z == m_playMax.z;
    }
    const std::vector<Shape>& GetShapes() const { return m_shapes; }
    int32_t GetDefaultValue() const { return m_defaultValue; }
    // Nodes expanded by the last search of PlanPath (benchmark figure).
    int32_t GetLastExpanded() const { return m_lastExpanded; }

private:
    struct WormholePair {
        uint32_t a, b;
        A_Star_Node* nodeA;
        A_Star_Node* nodeB;
    };

    bool AddShape(const Shape& shape);
    bool RemoveShape(const Shape& shape);
    // The tiles the shape reaches are built again before the octree is
    // next read.
    void MarkTiles(const Shape& shape);
    void EnsureOctree();
    void ApplyBase();
    void ApplyShape(const Shape& shape);
    // The marked tiles from the shape list, their part of the graph and the
    // links across their faces.
    void UpdateTiles();
    void RebuildGraph();
    void LinkWormholes();
    void FreeWormholeNodes(WormholePair& pair);
    Vector3 ClampToPlayable(const Vector3& p) const;
    Vector3 ToCube(const Vector3& world) const;
    // The leaf of a cube point; on a dividing plane, the one on the side of
    // the map's centre (a point on a face of the map is in the map).
    OctreeCell* LeafToward(const Vector3& cubePoint) const;
    // Refines, shortens and smooths the coarse path into points relative
    // to the origin; false when the corridor search fails.
    bool Refine(const std::vector<A_Star_Node*>& coarse, std::vector<Vector3>& out);

    bool m_built = false;
    int32_t m_defaultValue = 10;
    int32_t m_blockedValue = kBlockedValue;
    Vector3 m_origin;
    Vector3 m_playMin, m_playMax;
    float m_width = 0.0f;
    std::unique_ptr<FreeSpaceOctree> m_octree;
    std::unique_ptr<A_Star_Graph_Map> m_graph;
    std::unique_ptr<A_Star_Graph_Map> m_corridor;
    std::vector<WormholePair> m_wormholes;
    std::vector<Shape> m_shapes;  // sorted by their bits
    bool m_shapesDirty = false;
    std::vector<std::array<int32_t, 3>> m_dirtyTiles;
    bool m_changed = false;
    int32_t m_lastExpanded = 0;
};

// The game's planner; null while no game is open.
PathPlanner* GetPathPlanner();
// A new planner, built from the playable map area, replaces the current one.
void ReplacePathPlanner();
void DeletePathPlanner();
// The planner is replaced when the playable box has changed since it was
// built (a map's box is read after its planner is made, and a loaded game
// reads its box first), then its graph is rebuilt: every machine and every
// load plans on the box the game plays on.
void SyncPathPlannerWithMap();
// Deletes and rebuilds the planner and has every game object register its
// obstacles again.
void ResetPathPlanning();
// The mission's path-planning switch; on when a game opens.
void SetPathPlanningEnabled(bool on);
bool IsPathPlanningEnabled();
// Installs the save file's planner entry and the set-up's reset.
void InstallPathPlannerHooks();
