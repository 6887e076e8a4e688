/*
 * Rasterises obstacle boxes, spheres and ellipsoids into an adaptive tree of cubic cells, then
 * turns the leaves into graph nodes linked across shared faces. An Apply call parks its shape,
 * depth, value and raise-only flag in members, and ApplyCell reads them while it recurses, so one
 * shape is handled at a time. Linking comes after the shapes, since it creates the nodes and
 * prices the links from the leaf values of that moment. Tiles let a caller collect the cells a
 * shape reaches, reset one, apply shapes to it alone, and relink it and its faces. Cells and child
 * arrays come from the shared path planner pools, not the heap.
 */
#include "tactical/FreeSpaceOctree.h"

#include <algorithm>
#include <cmath>

#include "core/LMemory.h"
#include "services/WorldSave.h"
#include "tactical/AStar.h"

namespace {
// Pool memory arrives without a constructor call, so each field is set by hand. The result is a
// leaf with no graph node; the caller hooks it into the tree.
OctreeCell* NewCell(int32_t value, int32_t level, int32_t x, int32_t y, int32_t z) {
    auto* c = static_cast<OctreeCell*>(GetPathPlannerPools().cells->Alloc());
    c->value = value;
    c->node = nullptr;
    c->level = int16_t(level);
    c->x = int16_t(x);
    c->y = int16_t(y);
    c->z = int16_t(z);
    c->children = nullptr;
    return c;
}

float Component(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float& Component(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// |p * R + t|^2 for the ellipsoid's map.
float EllipsoidValue(const Matrix34& m, const Vector3& p) {
    Vector3 q;
    Matrix34::TransformPoint(q, p, m);
    return q.x * q.x + q.y * q.y + q.z * q.z;
}
}  // namespace

FreeSpaceOctree::FreeSpaceOctree(float rootSize, float minimumCellSize, int32_t defaultValue,
                                 int32_t blockedValue)
    : m_rootSize(rootSize), m_defaultValue(defaultValue), m_blockedValue(blockedValue) {
    // Halves until a cell is no larger than the minimum, so the finest size may fall below it:
    // 1000 with a minimum of 100 gives 1000, 500, 250, 125 and 62.5, five levels. With sixteen
    // levels the deepest is 15, whose largest coordinate is 32767, the limit of int16_t.
    float size = rootSize;
    m_levelCount = 1;
    // Bounded so that cell coordinates fit their 16 bits.
    while (size > minimumCellSize && m_levelCount < 16) {
        size *= 0.5f;
        ++m_levelCount;
    }
    m_levelSize.resize(size_t(m_levelCount));
    float s = rootSize;
    for (int32_t i = 0; i < m_levelCount; ++i, s *= 0.5f) m_levelSize[size_t(i)] = s;
    m_root = NewCell(defaultValue, 0, 0, 0, 0);
}

// FreeChildren releases what hangs below a cell but not the cell itself, so the root goes back to
// the pool separately.
FreeSpaceOctree::~FreeSpaceOctree() {
    FreeChildren(*m_root);
    GetPathPlannerPools().cells->Free(m_root);
}

// Does nothing on a leaf, so callers need not check first. The cell's own value is left as it was;
// a caller that wants another one sets it.
void FreeSpaceOctree::FreeChildren(OctreeCell& cell) {
    if (!cell.children) return;
    PathPlannerPools& pools = GetPathPlannerPools();
    for (int i = 0; i < 8; ++i) {
        OctreeCell* c = cell.children[i];
        if (c->children)
            FreeChildren(*c);
        else
            --m_leafCount;
        pools.cells->Free(c);
    }
    pools.childArrays->Free(cell.children);
    cell.children = nullptr;
    ++m_leafCount;
}

// The eight children inherit the value, so dividing alone alters no traversal cost. Bits 0, 1 and
// 2 of the child index choose the upper half on x, y and z: child 5 of cell (3, 1, 0) is (7, 2,
// 1). The caller must keep the cell above the last level, because the children's size is looked up
// in m_levelSize.
void FreeSpaceOctree::Split(OctreeCell& cell) {
    auto** children = static_cast<OctreeCell**>(GetPathPlannerPools().childArrays->Alloc());
    for (int i = 0; i < 8; ++i)
        children[i] = NewCell(cell.value, cell.level + 1, 2 * cell.x + (i & 1), 2 * cell.y + ((i >> 1) & 1),
                              2 * cell.z + ((i >> 2) & 1));
    cell.children = children;
    // One leaf turns into eight, a net gain of seven.
    m_leafCount += 7;
    m_changed = true;
}

// ---- shapes ----

int32_t FreeSpaceOctree::DeepestFor(float resolution) const {
    // Picks the first level strictly finer than the resolution: with sizes 1000, 500, 250 and 125,
    // a resolution of 200 gives level 3, and so does 250. A resolution finer than the last level
    // offers falls back to that level.
    for (int32_t i = 0; i < m_levelCount; ++i)
        if (m_levelSize[size_t(i)] < resolution) return i;
    return m_levelCount - 1;
}

void FreeSpaceOctree::ApplyBox(const Vector3& minCorner, const Vector3& maxCorner, float resolution,
                               int32_t value, bool raiseOnly) {
    m_shape.kind = SHAPE_BOX;
    m_shape.boxMin = minCorner;
    m_shape.boxMax = maxCorner;
    Apply(DeepestFor(resolution), value, raiseOnly);
}

void FreeSpaceOctree::ApplySphere(const Vector3& centre, float radius, float resolution, int32_t value,
                                  bool raiseOnly) {
    m_shape.kind = SHAPE_SPHERE;
    m_shape.centre = centre;
    m_shape.radius = radius;
    Apply(DeepestFor(resolution), value, raiseOnly);
}

void FreeSpaceOctree::ApplyEllipsoid(const Matrix34& matrix, float resolution, int32_t value,
                                     bool raiseOnly) {
    m_shape.kind = SHAPE_ELLIPSOID;
    m_shape.matrix = matrix;
    Apply(DeepestFor(resolution), value, raiseOnly);
}

void FreeSpaceOctree::Apply(int32_t deepest, int32_t value, bool raiseOnly) {
    m_deepest = deepest;
    m_value = value;
    m_raiseOnly = raiseOnly;
    // With an apply root set, only that cell's subtree is touched, which is how shapes are
    // replayed into one reset tile.
    ApplyCell(m_applyRoot ? *m_applyRoot : *m_root);
}

// Testing the eight corners is enough for the sphere and the ellipsoid, because both are convex.
// Touching the boundary still counts as contained.
bool FreeSpaceOctree::Contains(const OctreeCell& cell) const {
    Vector3 lo, hi;
    CellBox(cell, lo, hi);
    switch (m_shape.kind) {
        case SHAPE_BOX:
            return lo.x >= m_shape.boxMin.x && lo.y >= m_shape.boxMin.y && lo.z >= m_shape.boxMin.z &&
                   hi.x <= m_shape.boxMax.x && hi.y <= m_shape.boxMax.y && hi.z <= m_shape.boxMax.z;
        case SHAPE_SPHERE: {
            const float r2 = m_shape.radius * m_shape.radius;
            for (int i = 0; i < 8; ++i) {
                const Vector3 c((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
                const Vector3 d = c - m_shape.centre;
                if (d.x * d.x + d.y * d.y + d.z * d.z > r2) return false;
            }
            return true;
        }
        default:
            for (int i = 0; i < 8; ++i) {
                const Vector3 c((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
                if (EllipsoidValue(m_shape.matrix, c) > 1.0f) return false;
            }
            return true;
    }
}

// Strict comparisons throughout: a cell that merely touches the shape's surface does not overlap
// it, so a box ending on a cell face does not spill into the neighbour.
bool FreeSpaceOctree::Overlaps(const OctreeCell& cell) const {
    Vector3 lo, hi;
    CellBox(cell, lo, hi);
    switch (m_shape.kind) {
        case SHAPE_BOX:
            return lo.x < m_shape.boxMax.x && m_shape.boxMin.x < hi.x && lo.y < m_shape.boxMax.y &&
                   m_shape.boxMin.y < hi.y && lo.z < m_shape.boxMax.z && m_shape.boxMin.z < hi.z;
        case SHAPE_SPHERE: {
            const Vector3& c = m_shape.centre;
            // Clamping the centre into the cell gives the cell's nearest point; a centre inside
            // the cell gives distance zero.
            const Vector3 n(std::clamp(c.x, lo.x, hi.x), std::clamp(c.y, lo.y, hi.y),
                            std::clamp(c.z, lo.z, hi.z));
            const Vector3 d = n - c;
            return d.x * d.x + d.y * d.y + d.z * d.z < m_shape.radius * m_shape.radius;
        }
        default: {
            // The box point nearest the ellipsoid's centre in the mapped
            // space, by exact minimisation along one axis at a time (the
            // function is a convex quadratic).
            const Matrix34& m = m_shape.matrix;
            Vector3 p = (lo + hi) * 0.5f;
            float best = EllipsoidValue(m, p);
            // The loop stops as soon as a point inside the ellipsoid turns up, since the answer is
            // then settled; the pass limit bounds the work for cells that miss.
            for (int pass = 0; pass < 24 && best >= 1.0f; ++pass) {
                for (int axis = 0; axis < 3 && best >= 1.0f; ++axis) {
                    const Vector3 row = m.GetRow(axis);
                    const float rr = row.x * row.x + row.y * row.y + row.z * row.z;
                    if (!(rr > 0.0f)) continue;
                    Vector3 q;
                    Matrix34::TransformPoint(q, p, m);
                    // Moving p along one axis moves q along that matrix row, so this step makes q
                    // perpendicular to the row. With row (0.5, 0, 0) and q.x = 2 the step is 1 /
                    // 0.25 = 4, and moving back by 4 brings q.x to 0. On a convex curve, clamping
                    // the result gives the minimum within the cell.
                    const float step = (row.x * q.x + row.y * q.y + row.z * q.z) / rr;
                    Component(p, axis) =
                        std::clamp(Component(p, axis) - step, Component(lo, axis), Component(hi, axis));
                    best = std::min(best, EllipsoidValue(m, p));
                }
            }
            return best < 1.0f;
        }
    }
}

void FreeSpaceOctree::SetLeaf(OctreeCell& cell) {
    // In raise-only mode a higher value already present wins, so overlapping shapes give the same
    // leaf value in either order.
    if (!m_raiseOnly || cell.value < m_value) cell.value = m_value;
    m_changed = true;
}

void FreeSpaceOctree::ApplyCell(OctreeCell& cell) {
    // Collect mode and cells above the tile level share this descent. A cell at tile level or
    // below is listed whole when collecting; otherwise it falls through to the normal rasterising.
    if (m_collect || (cell.level < m_tileLevel && InTileRegion(cell))) {
        if (!Contains(cell) && !Overlaps(cell)) return;
        if (m_collect && cell.level >= m_tileLevel) {
            m_collect->push_back(&cell);
            return;
        }
        // Above the tiles cells stay divided: never set, never merged.
        if (!cell.children) {
            // Collecting must not alter the tree, so an undivided cell above the tile level is
            // passed over instead of split.
            if (m_collect) return;
            Split(cell);
        }
        for (int i = 0; i < 8; ++i) ApplyCell(*cell.children[i]);
        return;
    }
    if (Contains(cell)) {
        if (!cell.children) {
            SetLeaf(cell);
            return;
        }
        // Plain overwriting can drop the whole subtree for one value. Raise-only must go on into
        // the children, as some may hold higher values that have to survive.
        if (!m_raiseOnly) {
            FreeChildren(cell);
            cell.value = m_value;
            m_changed = true;
            return;
        }
    } else if (!Overlaps(cell)) {
        return;
    }
    // At the finest level a partly covered cell takes the value whole, so shapes grow outward to
    // cell bounds.
    if (cell.level == m_levelCount - 1) {
        SetLeaf(cell);
        return;
    }
    const bool hadChildren = cell.children != nullptr;
    if (cell.level < m_deepest) {
        if (!cell.children) {
            // Splitting would gain nothing here: no child could be raised above the value it
            // inherits.
            if (m_raiseOnly && cell.value >= m_value) return;
            Split(cell);
        }
    } else if (!cell.children) {
        // The requested resolution is reached, so a partly covered leaf is set whole. A cell
        // already divided more finely by an earlier shape is still followed down to its leaves.
        SetLeaf(cell);
        return;
    }
    for (int i = 0; i < 8; ++i) ApplyCell(*cell.children[i]);
    m_changed = true;
    // Merging is tried only on cells divided before this call; one split just above stays divided
    // even if its children come out equal.
    if (!hadChildren) return;
    const int32_t v = cell.children[0]->value;
    for (int i = 0; i < 8; ++i)
        if (cell.children[i]->children || cell.children[i]->value != v) return;
    // Eight equal leaves collapse into their parent, which takes the value over before they are
    // freed.
    cell.value = v;
    FreeChildren(cell);
}

// ---- queries ----

void FreeSpaceOctree::CellBox(const OctreeCell& cell, Vector3& minCorner, Vector3& maxCorner) const {
    const float s = m_levelSize[size_t(cell.level)];
    minCorner = Vector3(s * float(cell.x), s * float(cell.y), s * float(cell.z));
    maxCorner = Vector3(s * float(cell.x + 1), s * float(cell.y + 1), s * float(cell.z + 1));
}

Vector3 FreeSpaceOctree::CellCentre(const OctreeCell& cell) const {
    const float s = m_levelSize[size_t(cell.level)];
    return Vector3(s * (float(cell.x) + 0.5f), s * (float(cell.y) + 0.5f), s * (float(cell.z) + 0.5f));
}

// The dividing planes are computed as the cell boxes are, so a point on a
// box face is exactly on its plane.
OctreeCell* FreeSpaceOctree::Descend(const Vector3& p, const Vector3* direction) const {
    OctreeCell* cell = m_root;
    while (cell->children) {
        const float half = m_levelSize[size_t(cell->level) + 1];
        const int32_t c[3] = {cell->x, cell->y, cell->z};
        int index = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float plane = half * float(2 * c[axis] + 1);
            const float v = Component(p, axis);
            const bool upper = v > plane || (direction && v == plane && Component(*direction, axis) >= 0.0f);
            if (upper) index |= 1 << axis;
        }
        cell = cell->children[index];
    }
    return cell;
}

OctreeCell* FreeSpaceOctree::FindLeaf(const Vector3& point) const { return Descend(point, nullptr); }

OctreeCell* FreeSpaceOctree::FindLeaf(const Vector3& point, const Vector3& direction) const {
    return Descend(point, &direction);
}

bool FreeSpaceOctree::ClampToCube(const Vector3& in, Vector3& out) const {
    out = Vector3(std::clamp(in.x, 0.0f, m_rootSize), std::clamp(in.y, 0.0f, m_rootSize),
                  std::clamp(in.z, 0.0f, m_rootSize));
    return out.x == in.x && out.y == in.y && out.z == in.z;
}

bool FreeSpaceOctree::IsSegmentWithin(const Vector3& from, const Vector3& to, int32_t threshold) const {
    const Vector3 d = to - from;
    OctreeCell* current = FindLeaf(from, d);
    // The reversed direction assigns an end point lying on a face to the leaf the segment arrives
    // from, so the walk need not step past it. The target leaf's own value is not tested, and a
    // segment within one leaf passes at once.
    const OctreeCell* target = FindLeaf(to, d.Negate());
    // Every step enters a new leaf, so the leaf count bounds the walk.
    for (int32_t steps = 0; current != target && steps <= m_leafCount; ++steps) {
        if (threshold < current->value) return false;
        Vector3 lo, hi;
        CellBox(*current, lo, hi);
        // The exit: the nearest face the segment leaves through; the exit
        // point is put exactly on that face so the next leaf is found.
        float ta[3];
        // The fillers 2 and 3 differ so that an axis without movement can never match tMin below.
        // In a cell from 0 to 100, going from (20, 50) to (220, 90) gives 80 / 200 = 0.4 on x and
        // 50 / 40 = 1.25 on y, so the exit is through x = 100 at y = 66.
        float tMin = 2.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float da = Component(d, axis);
            ta[axis] = 3.0f;
            if (da == 0.0f) continue;
            const float face = da > 0.0f ? Component(hi, axis) : Component(lo, axis);
            ta[axis] = (face - Component(from, axis)) / da;
            tMin = std::min(tMin, ta[axis]);
        }
        const float t = std::clamp(tMin, 0.0f, 1.0f);
        Vector3 exit = from + d * t;
        for (int axis = 0; axis < 3; ++axis) {
            float& e = Component(exit, axis);
            e = std::clamp(e, Component(lo, axis), Component(hi, axis));
            // When axes tie, as at an edge or corner, each is snapped to its face and the walk
            // crosses diagonally into the next leaf.
            if (ta[axis] == tMin) e = Component(d, axis) > 0.0f ? Component(hi, axis) : Component(lo, axis);
        }
        Vector3 clamped;
        ClampToCube(exit, clamped);
        OctreeCell* next = FindLeaf(clamped, d);
        // No progress, as when the segment leaves the cube through this leaf; the walk ends and
        // the segment counts as within.
        if (next == current) break;
        current = next;
    }
    return true;
}

// ---- tiles ----

bool FreeSpaceOctree::InTileRegion(const OctreeCell& cell) const {
    Vector3 lo, hi;
    CellBox(cell, lo, hi);
    return lo.x < m_regionMax.x && m_regionMin.x < hi.x && lo.y < m_regionMax.y && m_regionMin.y < hi.y &&
           lo.z < m_regionMax.z && m_regionMin.z < hi.z;
}

// Reads the tile coordinates from the highest bit down, one per level: at tile level 3, x = 5
// (binary 101) goes upper, lower, upper. If the tree is undivided on the way, the larger leaf
// covering that tile is returned, so the result's level can be below the tile level.
OctreeCell* FreeSpaceOctree::TileAt(int32_t x, int32_t y, int32_t z) const {
    OctreeCell* cell = m_root;
    for (int32_t level = 0; level < m_tileLevel && cell->children; ++level) {
        const int32_t bit = m_tileLevel - 1 - level;
        cell = cell->children[((x >> bit) & 1) | (((y >> bit) & 1) << 1) | (((z >> bit) & 1) << 2)];
    }
    return cell;
}

void FreeSpaceOctree::ResetTile(OctreeCell& tile) {
    FreeChildren(tile);
    tile.value = m_defaultValue;
    // Only the pointer is dropped; the node itself is not released here.
    tile.node = nullptr;
    m_changed = true;
}

void FreeSpaceOctree::LinkTile(OctreeCell& tile, A_Star_Graph_Map& graph) {
    m_graph = &graph;
    // The large starting depth keeps LinkCell from reporting load bar steps, which it does for
    // depths under 5.
    LinkCell(tile, 1 << 20);
    m_graph = nullptr;
}

// Both tiles must have been through LinkTile first, because joining leaves uses their nodes. The
// lower tile has to come first, as LinkPair takes the upper side of its first cell.
void FreeSpaceOctree::LinkFace(OctreeCell& lower, OctreeCell& upper, int32_t axis, A_Star_Graph_Map& graph) {
    m_graph = &graph;
    LinkPair(lower, upper, axis);
    m_graph = nullptr;
}

// ---- graph ----

void FreeSpaceOctree::ClearNodes() {
    ForEachCell([](const OctreeCell& c) { const_cast<OctreeCell&>(c).node = nullptr; });
}

void FreeSpaceOctree::LinkChildren(A_Star_Graph_Map& graph) {
    m_graph = &graph;
    LinkCell(*m_root, 1);
    m_graph = nullptr;
    // The graph now matches the tree; later edits raise the flag again. The per-tile linking
    // leaves it alone.
    m_changed = false;
}

void FreeSpaceOctree::LinkCell(OctreeCell& cell, int32_t depth) {
    if (depth < 5) LoadBarStep(LOADBAR_GAME_OBJECT, "OctTree mLinkChildren level %d", depth);
    if (!cell.children) {
        cell.node = NewAStarNode(CellCentre(cell), 1);
        m_graph->AddNode(cell.node);
        return;
    }
    OctreeCell** c = cell.children;
    // The children are finished before they are paired, so the leaves on both sides of a face
    // already have nodes. Divided cells get none.
    for (int i = 0; i < 8; ++i) LinkCell(*c[i], depth + 1);
    static const int kPairs[3][4][2] = {
        {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, {{0, 2}, {1, 3}, {4, 6}, {5, 7}}, {{0, 4}, {1, 5}, {2, 6}, {3, 7}}};
    for (int axis = 0; axis < 3; ++axis)
        for (const auto& pair : kPairs[axis]) LinkPair(*c[pair[0]], *c[pair[1]], axis);
}

// Expects b to be a's neighbour on the upper side of the axis. Children of a that touch the face
// have the axis bit set, those of b have it clear: on x, a's 1, 3, 5, 7 meet b's 0, 2, 4, 6. A
// leaf facing a divided cell stands in for its own children, so a large leaf is joined to each
// small leaf on that face.
void FreeSpaceOctree::LinkPair(OctreeCell& a, OctreeCell& b, int32_t axis) {
    const int bit = 1 << axis;
    if (!a.children && !b.children) {
        JoinLeaves(a, b);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        if (i & bit) continue;
        OctreeCell& sideA = a.children ? *a.children[i | bit] : a;
        OctreeCell& sideB = b.children ? *b.children[i] : b;
        LinkPair(sideA, sideB, axis);
    }
}

// Two blocked leaves are linked both ways at a flat, very high cost. If just one is blocked, only
// the link out of it is made, so a path starting in blocked space can leave it but none can enter
// from open space.
void FreeSpaceOctree::JoinLeaves(OctreeCell& a, OctreeCell& b) {
    const bool aBlocked = a.value == m_blockedValue;
    const bool bBlocked = b.value == m_blockedValue;
    if (aBlocked && bBlocked) {
        const float cost = float(m_defaultValue) * 10000.0f;
        a.node->AddLink(b.node, cost);
        b.node->AddLink(a.node, cost);
        return;
    }
    const float sa = CellSize(a), sb = CellSize(b);
    const float d = PlannerDistance(a.node->position, b.node->position);
    // The cost is distance times the size-weighted mean value: sizes 100 and 50 with values 1 and
    // 4 at distance 75 give 75 * 300 / 150 = 150.
    const float cost = JoinCost(d, sa, a.value, sb, b.value);
    if (!bBlocked) a.node->AddLink(b.node, cost);
    if (!aBlocked) b.node->AddLink(a.node, cost);
}

void FreeSpaceOctree::DebugColour(int32_t value, float rgb[3]) const {
    // With a default of 10 the span is 100, so a value of 60 gives t = 0.5, a mid grey. A default
    // of zero or less has no usable span and shows as cyan.
    const float span = 10.0f * float(m_defaultValue);
    float t = span > 0.0f ? (float(value) - float(m_defaultValue)) / span : 1.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    rgb[0] = 1.0f - t;
    rgb[1] = t;
    rgb[2] = t;
}
