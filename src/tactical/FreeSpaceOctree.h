// The free-space octree of the path planner: a cube round the whole map cut
// adaptively into cubic cells, each leaf holding one traversal value (the
// default for open space, higher for costly space, the blocked value outside
// the map). Obstacle shapes are rasterised into it; its leaves become the
// nodes of the A* graph. Coordinates are relative to the cube's minimum
// corner.
//
// Threads: game thread only. State: derived from the obstacles; never saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Matrix34.h"
#include "core/Vector3.h"

struct A_Star_Node;
class A_Star_Graph_Map;

struct OctreeCell {
    int32_t value;
    A_Star_Node* node;
    int16_t level;
    int16_t x, y, z;
    OctreeCell** children;  // eight, or null for a leaf
};

class FreeSpaceOctree {
public:
    enum : int32_t { SHAPE_SPHERE = 0, SHAPE_BOX = 1, SHAPE_ELLIPSOID = 2 };

    FreeSpaceOctree(float rootSize, float minimumCellSize, int32_t defaultValue, int32_t blockedValue);
    ~FreeSpaceOctree();
    FreeSpaceOctree(const FreeSpaceOctree&) = delete;
    FreeSpaceOctree& operator=(const FreeSpaceOctree&) = delete;

    void ApplyBox(const Vector3& minCorner, const Vector3& maxCorner, float resolution, int32_t value,
                  bool raiseOnly);
    void ApplySphere(const Vector3& centre, float radius, float resolution, int32_t value, bool raiseOnly);
    // The matrix maps the ellipsoid onto the unit sphere.
    void ApplyEllipsoid(const Matrix34& matrix, float resolution, int32_t value, bool raiseOnly);

    OctreeCell* FindLeaf(const Vector3& point) const;
    // A point on a dividing plane goes to the side the direction points to
    // (a zero component counts as the upper side).
    OctreeCell* FindLeaf(const Vector3& point, const Vector3& direction) const;
    // Clamps into [0, rootSize]; true when nothing had to move.
    bool ClampToCube(const Vector3& in, Vector3& out) const;
    // False when a leaf crossed before the one holding "to" is above the
    // threshold.
    bool IsSegmentWithin(const Vector3& from, const Vector3& to, int32_t threshold) const;

    void CellBox(const OctreeCell& cell, Vector3& minCorner, Vector3& maxCorner) const;
    Vector3 CellCentre(const OctreeCell& cell) const;
    float CellSize(const OctreeCell& cell) const { return m_levelSize[size_t(cell.level)]; }

    // The cost of the link between two leaves at planner distance d.
    static float JoinCost(float d, float sizeA, int32_t valueA, float sizeB, int32_t valueB) {
        return d * (sizeA * float(valueA) + sizeB * float(valueB)) / (sizeA + sizeB);
    }

    void LinkChildren(A_Star_Graph_Map& graph);
    void ClearNodes();

    // Tiles: the cells of one level that stay divided above them, so each
    // holds what its own shapes made of it, whatever happened elsewhere;
    // a changed shape is applied again only to the tiles it touches. Level
    // 0 (the default) has one tile, the root.
    void SetTileLevel(int32_t level) { m_tileLevel = level; }
    // Only cells overlapping this box (the map's) stay divided down to the
    // tiles; outside it the cells are as the shapes make them.
    void SetTileRegion(const Vector3& lo, const Vector3& hi) {
        m_regionMin = lo;
        m_regionMax = hi;
    }
    int32_t GetTileLevel() const { return m_tileLevel; }
    int32_t GetTilesPerAxis() const { return 1 << m_tileLevel; }
    // While set, the Apply operations change nothing and list the tiles
    // the shape reaches instead (in visiting order).
    void SetCollect(std::vector<OctreeCell*>* tiles) { m_collect = tiles; }
    // The tile at tile coordinates (within 0 .. tiles per axis - 1).
    OctreeCell* TileAt(int32_t x, int32_t y, int32_t z) const;
    // Gives the tile's children back and makes it a fresh leaf; the Apply
    // operations then start at it until SetApplyRoot(nullptr).
    void ResetTile(OctreeCell& tile);
    void SetApplyRoot(OctreeCell* cell) { m_applyRoot = cell; }
    // The graph of one tile's leaves, and the links across the face between
    // a tile and its upper neighbour on the axis.
    void LinkTile(OctreeCell& tile, A_Star_Graph_Map& graph);
    void LinkFace(OctreeCell& lower, OctreeCell& upper, int32_t axis, A_Star_Graph_Map& graph);

    // Visits every cell, parents before children, children in index order.
    template <class F>
    void ForEachCell(F&& f) const {
        Visit(m_root, f);
    }
    template <class F>
    static void ForEachCellOf(const OctreeCell& cell, F&& f) {
        Visit(&cell, f);
    }
    // The leaves of the cell that touch its face on the axis (upper: the
    // face toward larger coordinates).
    template <class F>
    static void ForEachFaceLeaf(const OctreeCell& cell, int32_t axis, bool upper, F&& f) {
        if (!cell.children) {
            f(cell);
            return;
        }
        const int bit = 1 << axis;
        for (int i = 0; i < 8; ++i)
            if (((i & bit) != 0) == upper) ForEachFaceLeaf(*cell.children[i], axis, upper, f);
    }

    const OctreeCell& GetRoot() const { return *m_root; }
    float GetRootSize() const { return m_rootSize; }
    int32_t GetLevelCount() const { return m_levelCount; }
    float GetLevelSize(int32_t level) const { return m_levelSize[size_t(level)]; }
    int32_t GetDefaultValue() const { return m_defaultValue; }
    int32_t GetBlockedValue() const { return m_blockedValue; }
    int32_t GetLeafCount() const { return m_leafCount; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // The debug view's colour of a leaf value: red at the default, cyan at
    // eleven times the default and above.
    void DebugColour(int32_t value, float rgb[3]) const;

private:
    struct Shape {
        int32_t kind = SHAPE_SPHERE;
        Vector3 centre;
        float radius = 0.0f;
        Vector3 boxMin, boxMax;
        Matrix34 matrix;
    };

    template <class F>
    static void Visit(const OctreeCell* cell, F& f) {
        f(*cell);
        if (cell->children)
            for (int i = 0; i < 8; ++i) Visit(cell->children[i], f);
    }

    void Apply(int32_t deepest, int32_t value, bool raiseOnly);
    void ApplyCell(OctreeCell& cell);
    bool Contains(const OctreeCell& cell) const;
    bool Overlaps(const OctreeCell& cell) const;
    void SetLeaf(OctreeCell& cell);
    void Split(OctreeCell& cell);
    void FreeChildren(OctreeCell& cell);
    int32_t DeepestFor(float resolution) const;
    OctreeCell* Descend(const Vector3& point, const Vector3* direction) const;

    void LinkCell(OctreeCell& cell, int32_t depth);
    void LinkPair(OctreeCell& a, OctreeCell& b, int32_t axis);
    void JoinLeaves(OctreeCell& a, OctreeCell& b);

    OctreeCell* m_root = nullptr;
    float m_rootSize;
    int32_t m_levelCount = 1;
    std::vector<float> m_levelSize;
    int32_t m_defaultValue;
    int32_t m_blockedValue;
    int32_t m_leafCount = 1;
    bool m_changed = true;

    Shape m_shape;
    int32_t m_deepest = 0;
    int32_t m_value = 0;
    bool m_raiseOnly = false;
    A_Star_Graph_Map* m_graph = nullptr;
    int32_t m_tileLevel = 0;
    Vector3 m_regionMin, m_regionMax;
    bool InTileRegion(const OctreeCell& cell) const;
    std::vector<OctreeCell*>* m_collect = nullptr;
    OctreeCell* m_applyRoot = nullptr;
};
