/*
 * Plans flight paths through an octree of free space whose leaves carry a cost, using an A* graph
 * that links the leaves. Obstacles live in a sorted list of shapes; adding or removing one marks
 * what is out of date, and the next query brings octree and graph up to date through EnsureOctree
 * and Update. PlanPath finds a coarse route from leaf to leaf, and Refine shortens and smooths it.
 * Inside, points are relative to m_origin and are shifted back for the result. Crafts reach the
 * one global planner through service entries that are set and cleared along with it.
 */
#include "tactical/PathPlanner.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/LLog.h"
#include "net/MPMapDescriptor.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "services/WorldSave.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "net/AiPath.h"

namespace {
PathPlanner* s_planner = nullptr;
bool s_planningEnabled = true;

bool DefaultPositionQuery(uint32_t handle, Vector3& position) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    if (!e) return false;
    position = e->GetTransformPosition();
    return true;
}
// Gives the positions of wormhole ends by handle. SetPositionQuery can replace it, and a null
// there restores the default.
bool (*s_positionQuery)(uint32_t, Vector3&) = &DefaultPositionQuery;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The words of a shape in field order: the list is sorted by these.
int Compare(const PathPlanner::Shape& a, const PathPlanner::Shape& b, bool withValue) {
    // Compares bit patterns and not numbers, which gives a strict order for sorting. A shape is
    // therefore found again only with exactly the same floats: 0.0 and -0.0 differ.
    auto word = [](float f) { return std::bit_cast<uint32_t>(f); };
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    for (int i = 0; i < 12; ++i)
        if (word(a.params[i]) != word(b.params[i])) return word(a.params[i]) < word(b.params[i]) ? -1 : 1;
    if (word(a.margin) != word(b.margin)) return word(a.margin) < word(b.margin) ? -1 : 1;
    if (word(a.resolution) != word(b.resolution)) return word(a.resolution) < word(b.resolution) ? -1 : 1;
    // Left out when removing, since the caller of a removal does not give the value.
    if (withValue && a.value != b.value) return a.value < b.value ? -1 : 1;
    return 0;
}

float Euclid(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Both nodes leave the graph and drop their links before either is freed, because links are plain
// pointers between nodes.
void DropTemporary(A_Star_Graph_Map& graph, A_Star_Node* a, A_Star_Node* b) {
    graph.RemoveNode(a);
    graph.RemoveNode(b);
    a->Unlink();
    b->Unlink();
    FreeAStarNode(a);
    FreeAStarNode(b);
}
}  // namespace

PathPlanner::~PathPlanner() { Clear(); }

void PathPlanner::SetPositionQuery(bool (*query)(uint32_t, Vector3&)) {
    s_positionQuery = query ? query : &DefaultPositionQuery;
}

// ---- build and rebuild ----

void PathPlanner::Build() {
    const Terramap& map = GetTerramap();
    Build(Vector3(map.playMinX, map.playMinY, map.playMinZ),
          Vector3(map.playMaxX, map.playMaxY, map.playMaxZ));
}

// The list of shapes survives the Clear, so obstacles added earlier are applied to the new octree;
// wormhole pairs do not survive it.
void PathPlanner::Build(const Vector3& playableMin, const Vector3& playableMax) {
    Clear();
    m_changed = false;
    m_defaultValue = cfg_DEFAULT_TERRAIN_VALUE;
    m_blockedValue = kBlockedValue;
    m_playMin = playableMin;
    m_playMax = playableMax;
    m_width = playableMax.x - playableMin.x;
    // When the box is refused, m_built stays false, and PlanPath and IsPointFree then answer null
    // and false.
    if (!Finite(playableMin) || !Finite(playableMax) || !(m_width > 0.0f)) {
        LLOG(LogDefaultSource(), LOG_WARN,
             "PathPlanner::Build(): the playable box is empty; no path planning\n");
        return;
    }
    // The cube starts one map width below the playable corner and has an edge of four widths. For
    // x from -1000 to 1000 the origin is -3000, the cube reaches 5000, and the map begins at 2000
    // inside it.
    m_origin = Vector3(playableMin.x - m_width, playableMin.y - m_width, playableMin.z - m_width);
    m_built = true;
    m_shapesDirty = true;
    EnsureOctree();
    if (m_octree->IsChanged() || m_changed) RebuildGraph();
}

// Brings the octree up to date by the cheaper of two ways: with an octree present and no full
// rebuild due, just the marked tiles are redone. Otherwise the whole tree is made anew, which also
// settles the marked tiles.
void PathPlanner::EnsureOctree() {
    if (!m_built) return;
    if (m_octree && !m_shapesDirty) {
        if (!m_dirtyTiles.empty()) UpdateTiles();
        return;
    }
    const float root = 4.0f * m_width;
    m_octree = std::make_unique<FreeSpaceOctree>(root, HIGHEST_OCTTREE_GRID_RESOLUTION, m_defaultValue,
                                                 m_blockedValue);
    // A shallow tree may have fewer levels than kTileLevel, so the deepest one is the limit.
    m_octree->SetTileLevel(std::min(kTileLevel, m_octree->GetLevelCount() - 1));
    ApplyBase();
    for (const Shape& s : m_shapes) ApplyShape(s);
    m_shapesDirty = false;
    m_dirtyTiles.clear();
}

void PathPlanner::ApplyBase() {
    const float root = m_octree->GetRootSize();
    // The map's faces go outward onto the planes of the first level of
    // cells of at least kMapFaceCell (its minimum corner is on one already).
    float face = root;
    for (int32_t i = 0; i < m_octree->GetLevelCount(); ++i)
        if (m_octree->GetLevelSize(i) >= kMapFaceCell) face = m_octree->GetLevelSize(i);
    const Vector3 lo(m_width, m_width, m_width);
    Vector3 hi = lo + (m_playMax - m_playMin);
    // Rounds each upper face up to a whole multiple of the cell size, but not beyond the cube:
    // with cells of 500 a face at 3300 moves to 3500.
    for (int axis = 0; axis < 3; ++axis)
        Axis(hi, axis) = std::min(std::ceil(Axis(hi, axis) / face) * face, root);
    m_octree->SetTileRegion(lo, hi);
    // Order matters: the whole cube is blocked first and the map then opened inside it, so that
    // everything outside the map stays blocked.
    m_octree->ApplyBox(Vector3Zero, Vector3(root, root, root), 0.0f, m_blockedValue, false);
    m_octree->ApplyBox(lo, hi, 0.0f, m_defaultValue, false);
}

// Runs the shape with a collecting list set, to learn which tiles it touches. Coordinates are kept
// instead of cell pointers, which lets UpdateTiles sort them and drop duplicates. When a full
// rebuild is already due there is nothing to mark.
void PathPlanner::MarkTiles(const Shape& shape) {
    if (!m_octree || m_shapesDirty) return;
    std::vector<OctreeCell*> tiles;
    m_octree->SetCollect(&tiles);
    ApplyShape(shape);
    m_octree->SetCollect(nullptr);
    for (const OctreeCell* t : tiles) m_dirtyTiles.push_back({t->x, t->y, t->z});
}

// Redoes the marked tiles and patches the graph round them in place of a full rebuild. The order
// is fixed: cut the links, free the nodes, refill the tiles, link again.
void PathPlanner::UpdateTiles() {
    // Both the removal of duplicates and the binary search in dirty() need the list sorted.
    std::sort(m_dirtyTiles.begin(), m_dirtyTiles.end());
    m_dirtyTiles.erase(std::unique(m_dirtyTiles.begin(), m_dirtyTiles.end()), m_dirtyTiles.end());
    FreeSpaceOctree& tree = *m_octree;
    const int32_t n = tree.GetTilesPerAxis();
    auto dirty = [&](const std::array<int32_t, 3>& t) {
        return std::binary_search(m_dirtyTiles.begin(), m_dirtyTiles.end(), t);
    };
    // The faces of the clean tiles beside the marked ones.
    struct Face {
        std::array<int32_t, 3> tile;
        int32_t axis;
        bool upper;
    };
    std::vector<Face> beside;
    for (const auto& t : m_dirtyTiles)
        for (int axis = 0; axis < 3; ++axis)
            for (int step : {-1, 1}) {
                std::array<int32_t, 3> b = t;
                b[size_t(axis)] += step;
                if (b[size_t(axis)] < 0 || b[size_t(axis)] >= n || dirty(b)) continue;
                // The neighbour below touches the marked tile with its upper face, the one above
                // with its lower face.
                beside.push_back({b, axis, step < 0});
            }
    auto tile = [&](const std::array<int32_t, 3>& t) { return tree.TileAt(t[0], t[1], t[2]); };

    // Patching makes sense only on a graph that matches the tree. If there is none, or the tree
    // already counts as changed, the links are left to a full rebuild.
    const bool linked = m_graph && !tree.IsChanged();
    if (linked) {
        // Wormhole nodes are linked to leaf nodes, so they go before any leaf node is freed.
        // LinkWormholes makes them again at the end.
        for (WormholePair& pair : m_wormholes) FreeWormholeNodes(pair);
        std::vector<A_Star_Node*> gone;
        for (const auto& t : m_dirtyTiles)
            FreeSpaceOctree::ForEachCellOf(*tile(t), [&](const OctreeCell& c) {
                if (!c.children && c.node) gone.push_back(c.node);
            });
        // DropLinksTo gets a copy sorted by address, while the nodes are freed in the order in
        // which the tree was walked.
        std::vector<A_Star_Node*> sorted = gone;
        std::sort(sorted.begin(), sorted.end());
        // Links only cross the faces of tiles: the tiles beside hold every
        // link from outside into the marked ones (one way, from blocked
        // cells, included).
        for (const Face& f : beside)
            FreeSpaceOctree::ForEachFaceLeaf(*tile(f.tile), f.axis, f.upper, [&](const OctreeCell& c) {
                if (c.node) c.node->DropLinksTo(sorted);
            });
        m_graph->FreeSomeNodes(gone);
    }
    // Shapes can overlap, so one cannot simply be taken out of a tile: the tile is reset and the
    // base and all shapes are applied again. The apply root confines that work to this tile.
    for (const auto& t : m_dirtyTiles) {
        OctreeCell* cell = tile(t);
        tree.ResetTile(*cell);
        tree.SetApplyRoot(cell);
        ApplyBase();
        for (const Shape& s : m_shapes) ApplyShape(s);
        tree.SetApplyRoot(nullptr);
    }
    if (linked) {
        for (const auto& t : m_dirtyTiles) tree.LinkTile(*tile(t), *m_graph);
        for (const auto& t : m_dirtyTiles)
            for (int axis = 0; axis < 3; ++axis) {
                std::array<int32_t, 3> up = t, down = t;
                up[size_t(axis)] += 1;
                down[size_t(axis)] -= 1;
                if (up[size_t(axis)] < n) tree.LinkFace(*tile(t), *tile(up), axis, *m_graph);
                // Each shared face is linked once. Between two marked neighbours the lower tile
                // does it through its upper side, so the upper tile skips a marked tile below it.
                if (down[size_t(axis)] >= 0 && !dirty(down))
                    tree.LinkFace(*tile(down), *tile(t), axis, *m_graph);
            }
        // Links were added in the order of the work above; they are sorted as RebuildGraph sorts
        // them, in the marked tiles and in the clean faces beside them.
        for (const auto& t : m_dirtyTiles)
            FreeSpaceOctree::ForEachCellOf(*tile(t), [](const OctreeCell& c) {
                if (!c.children && c.node) c.node->SortLinks();
            });
        for (const Face& f : beside)
            FreeSpaceOctree::ForEachFaceLeaf(*tile(f.tile), f.axis, f.upper, [](const OctreeCell& c) {
                if (c.node) c.node->SortLinks();
            });
        LinkWormholes();
        // Refilling the tiles may have flagged the tree as changed. The graph now matches it, so
        // the flag is cleared to keep Update from rebuilding everything.
        tree.SetChanged(false);
    }
    m_dirtyTiles.clear();
}

void PathPlanner::ApplyShape(const Shape& s) {
    const float* p = s.params;
    switch (s.kind) {
        case FreeSpaceOctree::SHAPE_BOX: {
            // The margin widens the box on all six sides, in world units, before it is moved into
            // the cube.
            const Vector3 m(s.margin, s.margin, s.margin);
            m_octree->ApplyBox(ToCube(Vector3(p[0], p[1], p[2]) - m), ToCube(Vector3(p[3], p[4], p[5]) + m),
                               s.resolution, s.value, true);
            break;
        }
        case FreeSpaceOctree::SHAPE_SPHERE:
            m_octree->ApplySphere(ToCube(Vector3(p[0], p[1], p[2])), p[3], s.resolution, s.value, true);
            break;
        default: {
            Matrix34 m;
            for (int i = 0; i < 12; ++i) m.m[i / 3][i % 3] = p[i];
            // Planner coordinates: world = local + origin.
            Vector3 shift;
            // Only the translation row has to change: adding the transformed origin gives a local
            // point the result its world point had. On one axis with scale 0.5, translation 1 and
            // origin 10, local 4 is world 14 and maps to 8; the new translation is 6, and 4 * 0.5
            // + 6 is 8 too.
            Matrix34::RotateVector(shift, m, m_origin);
            m.SetRow(3, m.GetRow(3) + shift);
            m_octree->ApplyEllipsoid(m, s.resolution, s.value, true);
            break;
        }
    }
}

// The wormhole nodes go first, while the old graph is still there to be unlinked from. The cells'
// node pointers are cleared before linking, because they belong to the graph just deleted.
void PathPlanner::RebuildGraph() {
    for (WormholePair& pair : m_wormholes) FreeWormholeNodes(pair);
    m_graph.reset();
    m_graph = std::make_unique<A_Star_Graph_Map>();
    m_graph->weight = float(m_defaultValue);
    m_octree->ClearNodes();
    m_octree->LinkChildren(*m_graph);
    for (A_Star_Node* node : m_graph->GetNodes()) node->SortLinks();
    LinkWormholes();
    m_changed = false;
}

void PathPlanner::LinkWormholes() {
    m_graph->ClearForeignNodes();
    for (WormholePair& pair : m_wormholes) {
        Vector3 wa, wb, ca, cb;
        // A pair with an end that cannot be found or lies outside the cube gets no nodes this
        // time; it stays registered and is tried at the next linking.
        if (!s_positionQuery(pair.a, wa) || !s_positionQuery(pair.b, wb)) continue;
        if (!m_octree->ClampToCube(wa - m_origin, ca) || !m_octree->ClampToCube(wb - m_origin, cb)) continue;
        pair.nodeA = NewAStarNode(ca, 2);
        pair.nodeB = NewAStarNode(cb, 2);
        // The jump itself costs nothing in either direction; only the way from each leaf's node to
        // the wormhole end is charged, by its length.
        pair.nodeA->AddLink(pair.nodeB, 0.0f);
        pair.nodeB->AddLink(pair.nodeA, 0.0f);
        for (A_Star_Node* n : {pair.nodeA, pair.nodeB}) {
            A_Star_Node* leaf = m_octree->FindLeaf(n->position)->node;
            const float d = Euclid(n->position, leaf->position);
            n->AddLink(leaf, d);
            leaf->AddLink(n, d);
            leaf->SortLinks();
            m_graph->AddForeignNode(n);
        }
    }
    // Goes by the registered pairs, so one pair that was skipped above is enough to select the
    // weight of 1.
    m_graph->weight = m_wormholes.empty() ? float(m_defaultValue) : 1.0f;
}

// Sets both pointers to null, so a second call does no harm. It empties the graph's whole foreign
// list, not just this pair's entries, so a caller that keeps other pairs must list them again.
void PathPlanner::FreeWormholeNodes(WormholePair& pair) {
    // The graph's nodes still link to them only while that graph lives.
    for (A_Star_Node** n : {&pair.nodeA, &pair.nodeB}) {
        if (!*n) continue;
        if (m_graph) (*n)->Unlink();
        FreeAStarNode(*n);
        *n = nullptr;
    }
    if (m_graph) m_graph->ClearForeignNodes();
}

void PathPlanner::Update(bool force) {
    if (!m_built) return;
    // Comes before the test because refreshing the octree can itself set or clear the changed
    // flag.
    EnsureOctree();
    if (m_octree->IsChanged() || m_changed || force) RebuildGraph();
}

// The wormhole nodes must go before the graph they are unlinked from. m_shapes is left as it is.
void PathPlanner::Clear() {
    for (WormholePair& pair : m_wormholes) FreeWormholeNodes(pair);
    m_wormholes.clear();
    m_corridor.reset();
    m_graph.reset();
    m_octree.reset();
    m_built = false;
}

// The octree stays the planner's own, and a later full rebuild replaces it, so the pointer should
// not be kept.
const FreeSpaceOctree* PathPlanner::GetOctree() {
    EnsureOctree();
    return m_octree.get();
}

A_Star_Graph_Map* PathPlanner::GetGraph() {
    Update(false);
    return m_graph.get();
}

// ---- shapes ----

bool PathPlanner::AddShape(const Shape& shape) {
    // One value that is not finite is enough to refuse the shape, before it can reach the list or
    // the octree.
    bool finite = std::isfinite(shape.margin) && std::isfinite(shape.resolution);
    for (float p : shape.params) finite = finite && std::isfinite(p);
    if (!finite) {
        LLOG(LogDefaultSource(), LOG_WARN,
             "PathPlanner: an obstacle of kind %d that is not finite is refused\n", int(shape.kind));
        return false;
    }
    // The sorted place makes the list independent of the order in which obstacles came. Equal
    // shapes are stored side by side, one for each call, so each needs its own removal.
    auto at = std::upper_bound(m_shapes.begin(), m_shapes.end(), shape,
                               [](const Shape& a, const Shape& b) { return Compare(a, b, true) < 0; });
    m_shapes.insert(at, shape);
    if (m_octree)
        MarkTiles(shape);
    else
        m_shapesDirty = true;
    return true;
}

// Matches on geometry alone and takes out one entry. As the value is the last sort key, of two
// equal boxes with values 5 and 9 the one with 5 goes first.
bool PathPlanner::RemoveShape(const Shape& shape) {
    for (auto it = m_shapes.begin(); it != m_shapes.end(); ++it)
        if (Compare(*it, shape, false) == 0) {
            // Copied because the erase below ends the entry's life, and its tiles still have to be
            // marked.
            const Shape gone = *it;
            m_shapes.erase(it);
            if (m_octree)
                MarkTiles(gone);
            else
                m_shapesDirty = true;
            return true;
        }
    return false;
}

namespace {
// Adding and removing build their key through the same helper, so equal arguments give bits that
// Compare finds equal.
PathPlanner::Shape BoxShape(const Vector3& lo, const Vector3& hi, float margin, float resolution) {
    PathPlanner::Shape s;
    s.kind = FreeSpaceOctree::SHAPE_BOX;
    const float p[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    std::copy(p, p + 6, s.params);
    s.margin = margin;
    s.resolution = resolution;
    return s;
}
PathPlanner::Shape SphereShape(const Vector3& c, float radius, float resolution) {
    PathPlanner::Shape s;
    s.kind = FreeSpaceOctree::SHAPE_SPHERE;
    const float p[4] = {c.x, c.y, c.z, radius};
    std::copy(p, p + 4, s.params);
    s.resolution = resolution;
    return s;
}
PathPlanner::Shape EllipsoidShape(const Matrix34& m, float resolution) {
    PathPlanner::Shape s;
    s.kind = FreeSpaceOctree::SHAPE_ELLIPSOID;
    for (int i = 0; i < 12; ++i) s.params[i] = m.m[i / 3][i % 3];
    s.resolution = resolution;
    return s;
}
bool RefuseNoValue() {
    LLOG(LogDefaultSource(), LOG_WARN, "PathPlanner: an obstacle without a value is refused\n");
    return false;
}
}  // namespace

bool PathPlanner::AddObstacleBox(const Vector3& lo, const Vector3& hi, float margin, float resolution,
                                 const int32_t* value) {
    if (!value) return RefuseNoValue();
    Shape s = BoxShape(lo, hi, margin, resolution);
    s.value = *value;
    return AddShape(s);
}

bool PathPlanner::RemoveObstacleBox(const Vector3& lo, const Vector3& hi, float margin, float resolution) {
    return RemoveShape(BoxShape(lo, hi, margin, resolution));
}

bool PathPlanner::AddObstacleSphere(const Vector3& centre, float radius, float resolution,
                                    const int32_t* value) {
    if (!value) return RefuseNoValue();
    Shape s = SphereShape(centre, radius, resolution);
    s.value = *value;
    return AddShape(s);
}

bool PathPlanner::RemoveObstacleSphere(const Vector3& centre, float radius, float resolution) {
    return RemoveShape(SphereShape(centre, radius, resolution));
}

bool PathPlanner::AddObstacleEllipsoid(const Matrix34& matrix, float resolution, int32_t value) {
    Shape s = EllipsoidShape(matrix, resolution);
    s.value = value;
    return AddShape(s);
}

bool PathPlanner::RemoveObstacleEllipsoid(const Matrix34& matrix, float resolution) {
    return RemoveShape(EllipsoidShape(matrix, resolution));
}

// ---- wormholes ----

int32_t PathPlanner::AddWormholePair(uint32_t a, uint32_t b) {
    // A pair is the same whichever end is named first, and adding it again returns the existing
    // index without a rebuild.
    for (size_t i = 0; i < m_wormholes.size(); ++i) {
        const WormholePair& p = m_wormholes[i];
        if ((p.a == a && p.b == b) || (p.a == b && p.b == a)) return int32_t(i);
    }
    m_wormholes.push_back({a, b, nullptr, nullptr});
    m_changed = true;
    // The index is the present place in the list; removing an earlier pair moves the later ones
    // down.
    return int32_t(m_wormholes.size() - 1);
}

void PathPlanner::RemoveWormholePair(uint32_t a, uint32_t b) {
    for (auto it = m_wormholes.begin(); it != m_wormholes.end(); ++it)
        if ((it->a == a && it->b == b) || (it->a == b && it->b == a)) {
            // Unlinked and freed while the graph is still alive, before the entry that holds the
            // node pointers is erased.
            FreeWormholeNodes(*it);
            m_wormholes.erase(it);
            // The graph's foreign list named the pairs' nodes: list the rest again.
            if (m_graph) {
                m_graph->ClearForeignNodes();
                for (const WormholePair& p : m_wormholes)
                    for (A_Star_Node* n : {p.nodeA, p.nodeB})
                        if (n) m_graph->AddForeignNode(n);
            }
            m_changed = true;
            return;
        }
}

// ---- queries ----

Vector3 PathPlanner::ClampToPlayable(const Vector3& p) const {
    return Vector3(std::clamp(p.x, m_playMin.x, m_playMax.x), std::clamp(p.y, m_playMin.y, m_playMax.y),
                   std::clamp(p.z, m_playMin.z, m_playMax.z));
}

// With an octree the point is also clamped to the cube; before there is one it is only shifted.
Vector3 PathPlanner::ToCube(const Vector3& world) const {
    Vector3 out;
    if (m_octree)
        m_octree->ClampToCube(world - m_origin, out);
    else
        out = world - m_origin;
    return out;
}

OctreeCell* PathPlanner::LeafToward(const Vector3& cubePoint) const {
    const Vector3 centre = ToCube((m_playMin + m_playMax) * 0.5f);
    return m_octree->FindLeaf(cubePoint, centre - cubePoint);
}

// Anything short of the blocked value counts as free, so a point within a costly but passable
// obstacle is free too. Points exactly on the box's faces are still inside.
bool PathPlanner::IsPointFree(const Vector3& point) {
    if (!m_built || !Finite(point)) return false;
    EnsureOctree();
    // The octree's map reaches past the box onto coarse planes: beyond the
    // box is still outside.
    const Vector3 clamped = ClampToPlayable(point);
    if (clamped.x != point.x || clamped.y != point.y || clamped.z != point.z) return false;
    Vector3 inside;
    if (!m_octree->ClampToCube(point - m_origin, inside)) return false;
    return LeafToward(inside)->value != m_blockedValue;
}

// Returns a new path, or null when a point is not finite, the planner is not built, the goal's
// leaf is blocked or no route is found. A straight two-point path is given when the caller asks
// for a direct one, when planning is switched off, or when both ends lie in one leaf.
AiPath* PathPlanner::PlanPath(const Vector3& start, const Vector3& goal, bool keepExactGoal, bool direct,
                              float& out, bool allowWormholes) {
    out = 0.0f;
    if (!Finite(start) || !Finite(goal)) {
        LLOG(LogDefaultSource(), LOG_WARN, "PathPlanner::PlanPath(): a start or goal that is not finite\n");
        return nullptr;
    }
    if (!m_built) return nullptr;
    Update(false);
    m_lastExpanded = 0;
    // Ordinary nodes carry mask 1 and wormhole nodes mask 2, so 3 lets the search use both and 1
    // keeps it off the wormholes.
    m_graph->mask = allowWormholes ? 3 : 1;
    const Vector3 clampedGoal = ClampToPlayable(goal);
    // The search runs to the clamped goal, but with keepExactGoal the path still ends at the point
    // asked for, even outside the box.
    const Vector3 endGoal = keepExactGoal ? goal : clampedGoal;
    const Vector3 s = ToCube(start);
    const Vector3 g = ToCube(clampedGoal);

    if (!direct && IsPathPlanningEnabled()) {
        OctreeCell* goalLeaf = LeafToward(g);
        if (goalLeaf->value == m_blockedValue) return nullptr;
        OctreeCell* startLeaf = LeafToward(s);
        if (startLeaf != goalLeaf) {
            if (!startLeaf->node || !goalLeaf->node) return nullptr;
            // Two passing nodes stand at the exact start and goal and take their connections from
            // the nodes of their leaves. Every way out from here must drop them again, or the next
            // search would find them in the graph.
            A_Star_Node* ts = NewAStarNode(s, 1);
            A_Star_Node* tg = NewAStarNode(g, 1);
            ts->ConnectLike(*startLeaf->node);
            tg->ConnectLike(*goalLeaf->node);
            m_graph->AddNode(ts);
            m_graph->AddNode(tg);
            const int32_t result = m_graph->Run(ts, tg, true);
            m_lastExpanded = m_graph->expanded;
            if (result != A_Star_Search::RESULT_FOUND) {
                DropTemporary(*m_graph, ts, tg);
                return nullptr;
            }
            const std::vector<A_Star_Node*> coarse = m_graph->path;
            std::vector<Vector3> points;
            // Two nodes leave nothing to refine. If refining fails, the positions of the coarse
            // nodes serve as the path.
            if (coarse.size() <= 2 || !Refine(coarse, points)) {
                points.clear();
                for (const A_Star_Node* n : coarse) points.push_back(n->position);
            }
            auto* path = new AiPath();
            path->pathType = AiPath::TYPE_DEFAULT;
            for (const Vector3& p : points) path->AppendPoint(ClampToPlayable(p + m_origin));
            std::vector<Vector3> final = path->GetPoints();
            // Clamping and the shift to the cube and back may have moved the ends, so the exact
            // points are put back.
            final.front() = start;
            final.back() = endGoal;
            path->ReplacePoints(final);
            // Not sooner: coarse holds pointers to both nodes, and Refine reads their positions.
            DropTemporary(*m_graph, ts, tg);
            return path;
        }
    }
    return new AiPath(start, endGoal, nullptr);
}

// Builds a small graph through the leaves of the coarse path, with four points at each crossing,
// and searches it for the cheapest way. It then drops points that can be skipped in a straight
// line and smooths the rest. On false the output is left alone and the caller uses the coarse
// path.
bool PathPlanner::Refine(const std::vector<A_Star_Node*>& coarse, std::vector<Vector3>& out) {
    const size_t n = coarse.size();
    std::vector<const OctreeCell*> leaves(n);
    std::vector<int32_t> values(n);
    for (size_t i = 0; i < n; ++i) {
        // A wormhole jump has no face between its leaves: keep the coarse path.
        if (coarse[i]->mask & 2) return false;
        leaves[i] = m_octree->FindLeaf(coarse[i]->position);
        values[i] = leaves[i]->value;
    }
    // Two neighbours on the path within one leaf have no face between them to cross.
    for (size_t i = 0; i + 1 < n; ++i)
        if (leaves[i] == leaves[i + 1]) return false;

    m_corridor = std::make_unique<A_Star_Graph_Map>();
    A_Star_Graph_Map& corridor = *m_corridor;
    corridor.weight = float(m_defaultValue);
    corridor.mask = 1;
    A_Star_Node* startNode = NewAStarNode(coarse[0]->position, 1);
    corridor.AddNode(startNode);
    std::vector<A_Star_Node*> previous{startNode};
    for (size_t i = 0; i + 1 < n; ++i) {
        const OctreeCell& a = *leaves[i];
        const OctreeCell& b = *leaves[i + 1];
        const Vector3 diff = m_octree->CellCentre(b) - m_octree->CellCentre(a);
        const float ax = std::fabs(diff.x), ay = std::fabs(diff.y), az = std::fabs(diff.z);
        // Between cubes that share a face, the centres differ most along the axis across it. With
        // edges of 8 and 4 that is 6, against at most 2 on the other axes.
        const int axis = (ax > ay && ax > az) ? 0 : (ay > ax && ay > az) ? 1 : 2;
        Vector3 aLo, aHi, fLo, fHi;
        m_octree->CellBox(a, aLo, aHi);
        // The deeper level is the smaller cell, and its side is the whole opening between the two.
        const OctreeCell& smaller = a.level > b.level ? a : b;
        m_octree->CellBox(smaller, fLo, fHi);
        // The crossing points lie one unit beyond the side of a, so they fall inside b and not on
        // the border. If a ends at 100 the points stand at 101, and an opening from 100 to 150
        // gets its corners at 101 and 149.
        const float across = Axis(diff, axis) > 0.0f ? Axis(aHi, axis) + 1.0f : Axis(aLo, axis) - 1.0f;
        const int u = axis == 0 ? 1 : 0;
        const int v = axis == 2 ? 1 : 2;
        std::vector<A_Star_Node*> face;
        for (int corner = 0; corner < 4; ++corner) {
            Vector3 p;
            Axis(p, axis) = across;
            Axis(p, u) = (corner & 1) ? Axis(fHi, u) - 1.0f : Axis(fLo, u) + 1.0f;
            Axis(p, v) = (corner & 2) ? Axis(fHi, v) - 1.0f : Axis(fLo, v) + 1.0f;
            A_Star_Node* node = NewAStarNode(p, 1);
            corridor.AddNode(node);
            face.push_back(node);
        }
        // Every point of the last layer is linked to all four of this one. The stretch between
        // them runs through leaf i, so its value scales the cost.
        for (A_Star_Node* from : previous)
            for (A_Star_Node* to : face)
                from->AddLink(to, PlannerDistance(from->position, to->position) * float(values[i]));
        previous = face;
    }
    A_Star_Node* endNode = NewAStarNode(coarse[n - 1]->position, 1);
    corridor.AddNode(endNode);
    for (A_Star_Node* from : previous)
        from->AddLink(endNode, PlannerDistance(from->position, endNode->position) * float(values[n - 1]));
    if (corridor.Run(startNode, endNode, true) != A_Star_Search::RESULT_FOUND) return false;

    std::vector<Vector3> refined;
    for (const A_Star_Node* node : corridor.path) refined.push_back(node->position);
    // The refined path has the start, one point for each crossing and the end, which is one more
    // than the leaves. The last value is repeated for the end: three leaves give four points with
    // values v0, v1, v2, v2.
    values.push_back(m_octree->FindLeaf(coarse[n - 1]->position)->value);
    if (refined.size() != values.size()) return false;

    // Line of sight within each run of equal values.
    const size_t count = refined.size();
    std::vector<size_t> kept{0};
    for (size_t first = 0; first < count;) {
        size_t last = first;
        while (last + 1 < count && values[last + 1] == values[first]) ++last;
        size_t current = first;
        while (current < last) {
            // Halves the range to find a far point that can be reached in a straight line: lo is
            // known to be reachable or is the current point, hi is known not to be or lies past
            // the run. From 0 with a last point of 8, the first try is 4.
            size_t lo = current, hi = last + 1;
            while (hi - lo > 1) {
                const size_t mid = (lo + hi) / 2;
                if (m_octree->IsSegmentWithin(refined[current], refined[mid], values[first]))
                    lo = mid;
                else
                    hi = mid;
            }
            // Moves on by at least one point even when the very next one fails the test, so the
            // loop ends.
            current = std::max(lo, current + 1);
            kept.push_back(current);
        }
        first = last + 1;
        if (first < count) kept.push_back(first);
    }
    std::vector<Vector3> points;
    std::vector<int32_t> keptValues;
    for (size_t k : kept) {
        points.push_back(refined[k]);
        keptValues.push_back(values[k]);
    }

    // Smoothing: runs share their end points; the first point of a run stays.
    std::vector<size_t> runStarts;
    for (size_t i = 0; i < points.size(); ++i)
        if (i == 0 || keptValues[i] != keptValues[i - 1]) runStarts.push_back(i);
    for (size_t r = 0; r < runStarts.size(); ++r) {
        const size_t s = runStarts[r];
        // A run reaches up to the first point of the next one, which therefore stays fixed while
        // this run is smoothed.
        const size_t e = r + 1 < runStarts.size() ? runStarts[r + 1] : points.size() - 1;
        // Needs at least one point between the ends; runs of 256 steps or more are left
        // unsmoothed.
        if (e < s + 2 || e - s >= 256) continue;
        const int32_t threshold = keptValues[s];
        std::vector<float> fraction(e - s + 1, 0.5f);
        for (size_t i = s + 1; i < e; ++i) {
            const float before = Euclid(points[i], points[i - 1]);
            const float after = Euclid(points[i + 1], points[i]);
            // The share of the way at which the point sits between its neighbours: 30 before and
            // 10 after gives 0.75. It is worked out once, so the passes keep the spacing roughly
            // as it was. Points that coincide keep 0.5.
            if (before + after > 0.0f) fraction[i - s] = before / (before + after);
        }
        // Works in place, so each point already sees its predecessor's new position. A point moves
        // only if both stretches beside it stay within cells of the run's value.
        for (int pass = 0; pass < 6; ++pass)
            for (size_t i = s + 1; i < e; ++i) {
                const Vector3 candidate = points[i - 1] + (points[i + 1] - points[i - 1]) * fraction[i - s];
                if (m_octree->IsSegmentWithin(points[i - 1], candidate, threshold) &&
                    m_octree->IsSegmentWithin(candidate, points[i + 1], threshold))
                    points[i] = candidate;
            }
    }
    out = std::move(points);
    return true;
}

void PathPlanner::DebugDraw(void (*drawBox)(void*, const Vector3&, const Vector3&, const float[3]),
                            void* context) {
    if (!m_built || !drawBox) return;
    EnsureOctree();
    const FreeSpaceOctree& tree = *m_octree;
    tree.ForEachCell([&](const OctreeCell& c) {
        // Draws only leaves below level 5 that cost more than the default, which leaves out open
        // space and the large cells.
        if (c.children || c.level <= 5 || c.value <= tree.GetDefaultValue()) return;
        Vector3 lo, hi;
        tree.CellBox(c, lo, hi);
        float rgb[3];
        tree.DebugColour(c.value, rgb);
        drawBox(context, lo + m_origin, hi + m_origin, rgb);
    });
}

// ---- the game's planner ----

PathPlanner* GetPathPlanner() { return s_planner; }

namespace {
// Every game object built before the planner (a loaded game builds its
// objects first) registers with the new one.
void RegisterEveryObject() {
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) o->AddPlannerObstacle();
}

// The crafts reach the planner through these while it exists.
void SetCraftPlannerEntries(bool on) {
    // The entries use s_planner without a check, so they may be set only while a planner exists.
    // DeletePathPlanner resets them for that reason.
    CraftPlannerServices& s = GetCraftPlannerServices();
    if (!on) {
        s = CraftPlannerServices();
        return;
    }
    s.addObstacleBox = [](const Vector3& lo, const Vector3& hi, float resolution) {
        // The margin of 0 is part of the key, so the removal below must pass the same one.
        return s_planner->AddObstacleBox(lo, hi, 0.0f, resolution, &cfg_ALMOST_INTRAVERSIBLE);
    };
    s.removeObstacleBox = [](const Vector3& lo, const Vector3& hi, float resolution) {
        s_planner->RemoveObstacleBox(lo, hi, 0.0f, resolution);
    };
    s.addObstacleEllipsoid = [](const Matrix34& toUnitSphere, float resolution) {
        return s_planner->AddObstacleEllipsoid(toUnitSphere, resolution, cfg_ALMOST_INTRAVERSIBLE);
    };
    s.removeObstacleEllipsoid = [](const Matrix34& toUnitSphere, float resolution) {
        s_planner->RemoveObstacleEllipsoid(toUnitSphere, resolution);
    };
    s.isPointFree = [](const Vector3& point) { return s_planner->IsPointFree(point); };
    s.addCostBox = [](const Vector3& lo, const Vector3& hi, float margin, float resolution,
                      const int32_t* cost) {
        // A null cost means the planner's default value, so such a box is stored like any other
        // and needs its own removal.
        const int32_t value = cost ? *cost : s_planner->GetDefaultValue();
        return s_planner->AddObstacleBox(lo, hi, margin, resolution, &value);
    };
    s.removeCostBox = [](const Vector3& lo, const Vector3& hi, float margin, float resolution) {
        s_planner->RemoveObstacleBox(lo, hi, margin, resolution);
    };
    s.addWormholePair = [](uint32_t a, uint32_t b) { return s_planner->AddWormholePair(a, b); };
    s.removeWormholePair = [](uint32_t a, uint32_t b) { s_planner->RemoveWormholePair(a, b); };
}
}  // namespace

// Shapes and wormhole pairs go with the old planner, and pointers from GetPathPlanner become
// invalid. The entries are set and the planner built before the game objects register, so that
// they find the new one ready.
void ReplacePathPlanner() {
    delete s_planner;
    s_planner = new PathPlanner();
    SetCraftPlannerEntries(true);
    s_planner->Build();
    RegisterEveryObject();
}

void SyncPathPlannerWithMap() {
    if (!s_planner) return;
    const Terramap& map = GetTerramap();
    const Vector3 lo(map.playMinX, map.playMinY, map.playMinZ), hi(map.playMaxX, map.playMaxY, map.playMaxZ);
    // An unchanged box keeps the planner and its obstacles. The forced update then rebuilds the
    // graph in both cases.
    if (!s_planner->HasPlayableBox(lo, hi)) ReplacePathPlanner();
    s_planner->Update(true);
}

void DeletePathPlanner() {
    delete s_planner;
    s_planner = nullptr;
    SetCraftPlannerEntries(false);
}

void ResetPathPlanning() { ReplacePathPlanner(); }

// While off, PlanPath still checks its points but gives straight paths; obstacles go on being
// recorded.
void SetPathPlanningEnabled(bool on) { s_planningEnabled = on; }
bool IsPathPlanningEnabled() { return s_planningEnabled; }

// Lets loading a game and setting up a net game replace the planner through function pointers,
// without calling this code by name.
void InstallPathPlannerHooks() {
    GetSaveGameServices().replacePathPlanner = &ReplacePathPlanner;
    GetNetSetupServices().resetPathPlanning = &ResetPathPlanning;
}
