/*
 * Turns a triangle mesh into plane BSP trees whose leaves are convex solid cells, and builds and
 * measures the box meshes used on the way. Quarn3D_ConvexifyMesh gathers the triangles in a soup,
 * finds connected components and gives each a winged-edge mesh. Quarn3D_BuildPlaneBSP cuts that
 * mesh along its own faces until no face has another in front of it, and IsSolid decides whether
 * the cell becomes a leaf. Plane and vertex lists are shared by all the cuts. Signed references
 * carry a second meaning: ~i marks a leaf, an edge used backwards, or the front side of a plane.
 */
#include "scene/Quarn3D_WingedEdgeMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_SimpleMesh.h"

LogSource LOG_CHUNKDB("LOG_CHUNKDB");

// ---- plane BSP ----------------------------------------------------------------

int32_t Quarn3D_PlaneBSP_Imp::GetNextRoot(int32_t node) const {
    // References of 0 and up index m_nodes, and negative ones hold the complement of an index into
    // m_leaves, so leaf 0 is -1 and leaf 2 is -3. kNone has to be ruled out before the sign is
    // looked at.
    if (node == kNone) return kNone;
    return node >= 0 ? m_nodes[size_t(node)].nextRoot : m_leaves[size_t(~node)].nextRoot;
}

int32_t Quarn3D_PlaneBSP_Imp::GetNegativeChild(int32_t node) const {
    return node >= 0 && node != kNone ? m_nodes[size_t(node)].negative : kNone;
}

int32_t Quarn3D_PlaneBSP_Imp::GetPositiveChild(int32_t node) const {
    return node >= 0 && node != kNone ? m_nodes[size_t(node)].positive : kNone;
}

// A node yields its single splitting plane, a leaf its whole run in m_leafPlanes, and an empty
// leaf null with count 0. The pointer goes straight into the arrays, so adding nodes or leaves can
// invalidate it.
const int32_t* Quarn3D_PlaneBSP_Imp::GetPlanes(int32_t node, int& count) const {
    count = 0;
    if (node == kNone) return nullptr;
    if (node >= 0) {
        count = 1;
        return &m_nodes[size_t(node)].plane;
    }
    const Leaf& l = m_leaves[size_t(~node)];
    count = l.planeCount;
    return count ? &m_leafPlanes[size_t(l.first)] : nullptr;
}

void Quarn3D_PlaneBSP_Imp::SetNextRoot(int32_t node, int32_t next) {
    if (node == kNone) return;
    if (node >= 0)
        m_nodes[size_t(node)].nextRoot = next;
    else
        m_leaves[size_t(~node)].nextRoot = next;
}

int32_t Quarn3D_PlaneBSP_Imp::AddNode(int32_t plane, int32_t negative, int32_t positive) {
    // A subtree with nothing solid on either side vanishes here, and repeated up the recursion
    // this prunes whole empty branches. One missing child is kept as kNone.
    if (negative == kNone && positive == kNone) return kNone;
    m_nodes.push_back({plane, negative, positive, kNone});
    return int32_t(m_nodes.size() - 1);
}

int32_t Quarn3D_PlaneBSP_Imp::AddLeaf(const std::vector<int32_t>& planeReferences) {
    // The leaf record goes in before its planes because it takes the current array size as its
    // start: with 5 references stored, a list of 3 gets start 5 and count 3.
    m_leaves.push_back({int32_t(planeReferences.size()), kNone, int32_t(m_leafPlanes.size())});
    m_leafPlanes.insert(m_leafPlanes.end(), planeReferences.begin(), planeReferences.end());
    return ~int32_t(m_leaves.size() - 1);
}

// Leaves this tree unchanged and returns two new copies that the caller owns. Each copy gets the
// plane appended and a new root above the old one: the negative result keeps the old tree on the
// negative side only, the positive result on the positive side only. An empty tree stays empty,
// since AddNode then returns kNone.
void Quarn3D_PlaneBSP_Imp::Split(const Quarn3D_PlaneD& plane, Quarn3D_PlaneBSP*& negative,
                                 Quarn3D_PlaneBSP*& positive) const {
    auto* a = new Quarn3D_PlaneBSP_Imp(*this);
    auto* b = new Quarn3D_PlaneBSP_Imp(*this);
    a->m_planes.push_back(plane);
    b->m_planes.push_back(plane);
    // The size before the append, which is the index the plane has in both copies.
    const int32_t p = int32_t(m_planes.size());
    a->m_root = a->AddNode(p, m_root, kNone);
    b->m_root = b->AddNode(p, kNone, m_root);
    negative = a;
    positive = b;
}

// ---- winged-edge sub-mesh ---------------------------------------------------------

namespace {

// Signed and not divided by the normal's length. Planes from FacePlane have normals as long as
// twice the triangle's area, so the tolerances below are scaled by that factor and are not plain
// lengths.
double Distance(const Quarn3D_PlaneD& p, const Quarn3D_Vector3D& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

const double kNotchTolerance = double(0.001f);
const double kSplitTolerance = double(0.0001f);

}  // namespace

// Keeps only the pointer to the plane list, so the list must outlive the mesh and every mesh split
// from it.
Quarn3D_WEMesh_Imp::Quarn3D_WEMesh_Imp(const std::vector<Quarn3D_PlaneD>* planes_, const float box_[6])
    : planes(planes_) {
    std::copy(box_, box_ + 6, box);
}

// Lists the vertex at which each edge reference ends, so loop[k] is the end of edge k and
// loop[k-1] its start. SplitByFace depends on this pairing.
void Quarn3D_WEMesh_Imp::LoopOf(const Face& f, std::vector<int32_t>& loop) const {
    loop.clear();
    for (int32_t r : f.edges) loop.push_back(r >= 0 ? edges[size_t(r)].to : edges[size_t(~r)].from);
}

// Joins a face to the mesh by reusing an edge whose matching direction is still free, and adds a
// new edge otherwise. If both sides of an edge are taken, a further face on the same two vertices
// gets an edge of its own. The loop must not be empty.
void Quarn3D_WEMesh_Imp::AddFace(int32_t plane, const std::vector<int32_t>& loop,
                                 const std::vector<Quarn3D_Vector3D>& vertices) {
    const int32_t face = int32_t(faces.size());
    faces.push_back({{}, plane});
    std::vector<int32_t> refs;
    // Starting from the last vertex makes edge k end at loop[k]: the loop 3, 7, 9 gives the edges
    // 9 to 3, 3 to 7 and 7 to 9.
    int32_t prev = loop.back();
    for (int32_t v : loop) {
        int32_t ref = 0;
        bool found = false;
        for (size_t i = 0; i < edges.size() && !found; ++i) {
            Edge& e = edges[i];
            if (e.from == prev && e.to == v && e.forwardFace < 0) {
                e.forwardFace = face;
                ref = int32_t(i);
                found = true;
            } else if (e.from == v && e.to == prev && e.backwardFace < 0) {
                e.backwardFace = face;
                ref = ~int32_t(i);
                found = true;
            }
        }
        if (!found) {
            edges.push_back({prev, v, face, -1, 0});
            ref = int32_t(edges.size() - 1);
        }
        refs.push_back(ref);
        prev = v;
    }
    // Stored before the notch test, because IsNotch rebuilds the loops of both faces from these
    // references.
    faces[size_t(face)].edges = refs;
    for (int32_t r : refs) {
        const int i = r >= 0 ? r : ~r;
        Edge& e = edges[size_t(i)];
        if (e.forwardFace >= 0 && e.backwardFace >= 0) e.notch = IsNotch(i, vertices) ? 1 : 0;
    }
}

namespace {

// 0 on the face's own loop or within the tolerance, 1 in front, 2 behind.
int VertexClass(const Quarn3D_WEMesh_Imp& m, const std::vector<int32_t>& loop, int32_t plane, int32_t vertex,
                const std::vector<Quarn3D_Vector3D>& vertices) {
    if (std::find(loop.begin(), loop.end(), vertex) != loop.end()) return 0;
    const double x = Distance((*m.planes)[size_t(plane)], vertices[size_t(vertex)]);
    if (x < -kNotchTolerance) return 2;
    if (x > kNotchTolerance) return 1;
    return 0;
}

// The OR of the vertex classes: 0 when the face lies in the other's plane, 1 when it is in front,
// 2 when behind, 3 when the plane cuts through it.
int FaceClass(const Quarn3D_WEMesh_Imp& m, int face, int against,
              const std::vector<Quarn3D_Vector3D>& vertices) {
    std::vector<int32_t> loop, againstLoop;
    m.LoopOf(m.faces[size_t(face)], loop);
    m.LoopOf(m.faces[size_t(against)], againstLoop);
    int c = 0;
    for (int32_t v : loop) c |= VertexClass(m, againstLoop, m.faces[size_t(against)].plane, v, vertices);
    return c;
}

}  // namespace

// An edge is a notch when either of its faces reaches in front of the other's plane, which does
// not happen on a convex solid with outward normals. Both sides of the edge must have a face.
bool Quarn3D_WEMesh_Imp::IsNotch(int edge, const std::vector<Quarn3D_Vector3D>& vertices) const {
    const Edge& e = edges[size_t(edge)];
    const int c = FaceClass(*this, e.forwardFace, e.backwardFace, vertices) |
                  FaceClass(*this, e.backwardFace, e.forwardFace, vertices);
    return (c & 1) != 0;
}

int Quarn3D_WEMesh_Imp::NotchCount() const {
    int n = 0;
    for (const Edge& e : edges) n += e.notch ? 1 : 0;
    return n;
}

// Picks the face whose plane is to cut the mesh next, or -1 when no face has another in front of
// it and the cell needs no more cutting. Notches are dealt with first; the balance of the tree
// counts only once none are left.
int Quarn3D_WEMesh_Imp::ChooseSplitFace(const std::vector<Quarn3D_Vector3D>& vertices) const {
    std::vector<int32_t> loop;
    if (NotchCount() > 0) {
        int best = -1, bestScore = 0;
        for (const Edge& candidateEdge : edges) {
            if (!candidateEdge.notch) continue;
            for (int32_t f : {candidateEdge.forwardFace, candidateEdge.backwardFace}) {
                LoopOf(faces[size_t(f)], loop);
                const int32_t plane = faces[size_t(f)].plane;
                // The lowest score wins, and the first one on a tie. Each notch edge the plane
                // would cut in two adds 1, and each one lying in the plane takes 1 off because the
                // cut resolves it: two resolved and one cut gives -1.
                int score = 0;
                for (const Edge& e : edges) {
                    if (!e.notch) continue;
                    const int a = VertexClass(*this, loop, plane, e.from, vertices);
                    const int b = VertexClass(*this, loop, plane, e.to, vertices);
                    if ((a | b) == 3) ++score;
                    if (a == 0 && b == 0) --score;
                }
                if (best < 0 || score < bestScore) {
                    best = f;
                    bestScore = score;
                }
            }
        }
        return best;
    }
    // The starting bound shuts out no eligible face, since a score is at most the number of other
    // faces.
    int best = -1, bestScore = int(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        int split = 0, behind = 0, front = 0;
        for (size_t j = 0; j < faces.size(); ++j) {
            if (j == i) continue;
            const int c = FaceClass(*this, int(j), int(i), vertices);
            if (c == 3) ++split;
            if (c == 2) ++behind;
            if (c == 1) ++front;
        }
        if (front + split > 0) {
            // Prefers few cut faces and even halves: with 2 cut, 6 behind and 3 in front the score
            // is 2 + 3 = 5.
            const int score = split + std::abs(behind - front);
            if (score < bestScore) {
                best = int(i);
                bestScore = score;
            }
        }
    }
    return best;
}

// Sends what lies behind the face's plane to first and what lies in front to second, cutting the
// faces that cross it. New points are appended to the shared vertex list, so existing indices stay
// valid. No face is added to close the cut, so both halves stay open along it.
void Quarn3D_WEMesh_Imp::SplitByFace(int face, std::vector<Quarn3D_Vector3D>& vertices,
                                     Quarn3D_WEMesh_Imp& first, Quarn3D_WEMesh_Imp& second) const {
    const Quarn3D_PlaneD& plane = (*planes)[size_t(faces[size_t(face)].plane)];
    std::vector<int32_t> loop;
    LoopOf(faces[size_t(face)], loop);
    const size_t original = vertices.size();
    std::vector<uint8_t> cls(original);
    std::vector<double> dist(original);
    for (size_t v = 0; v < original; ++v) {
        dist[v] = Distance(plane, vertices[v]);
        // These bits run opposite to VertexClass: here 1 is behind and 2 is in front.
        cls[v] = dist[v] < -kSplitTolerance ? 1 : dist[v] > kSplitTolerance ? 2 : 0;
    }
    // Keeps rounding from pushing the face's own corners off its plane.
    for (int32_t v : loop) cls[size_t(v)] = 0;
    // One cut point per edge, shared by the faces on both sides, lets AddFace join the pieces
    // again along the same vertices.
    std::vector<int32_t> splitVertex(edges.size(), -1);
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        if ((cls[size_t(e.from)] | cls[size_t(e.to)]) != 3) continue;
        const double dt = dist[size_t(e.to)], df = dist[size_t(e.from)];
        // The ends lie on opposite sides, so dt - df cannot be zero. With dt = 3 and df = -1, t is
        // 0.75 and the point is a quarter of the to vertex plus three quarters of the from vertex,
        // at distance 0.
        const double t = dt / (dt - df), w = 1.0 - t;
        const Quarn3D_Vector3D& a = vertices[size_t(e.to)];
        const Quarn3D_Vector3D& b = vertices[size_t(e.from)];
        // Computed in full before the push_back, which may move the array that a and b refer to.
        const Quarn3D_Vector3D nv{w * a.x + t * b.x, w * a.y + t * b.y, w * a.z + t * b.z};
        vertices.push_back(nv);
        cls.push_back(0);
        splitVertex[i] = int32_t(vertices.size() - 1);
    }
    std::vector<int32_t> one, two;
    for (const Face& f : faces) {
        LoopOf(f, loop);
        int c = 0;
        for (int32_t v : loop) c |= cls[size_t(v)];
        // Faces of class 0 lie in the plane and go to neither half. The splitting face is one of
        // them, so it cannot be chosen again further down.
        if (c == 1) {
            first.AddFace(f.plane, loop, vertices);
        } else if (c == 2) {
            second.AddFace(f.plane, loop, vertices);
        } else if (c == 3) {
            one.clear();
            two.clear();
            for (size_t k = 0; k < f.edges.size(); ++k) {
                const int32_t r = f.edges[k];
                const int32_t s = splitVertex[size_t(r >= 0 ? r : ~r)];
                // The cut point comes before the edge's end vertex, which keeps the winding. For a
                // triangle with A behind and B and C in front, one becomes s1, A, s2 and two
                // becomes s1, s2, B, C, where s1 is on CA and s2 on AB. End vertices on the plane
                // go to both.
                if (s >= 0) {
                    one.push_back(s);
                    two.push_back(s);
                }
                const int32_t end = loop[k];
                if (cls[size_t(end)] != 2) one.push_back(end);
                if (cls[size_t(end)] != 1) two.push_back(end);
            }
            if (one.size() >= 3) first.AddFace(f.plane, one, vertices);
            if (two.size() >= 3) second.AddFace(f.plane, two, vertices);
        }
    }
}

bool Quarn3D_WEMesh_Imp::IsSolid() const {
    // Tests the cell by clipping a box with the cuts that led here and the planes of the remaining
    // faces. It is solid when in receives none of the box's surface and out holds at least 99.99
    // percent of it, which leaves room for rounding in the cut pieces.
    std::vector<int32_t> list = path;
    for (const Face& f : faces) list.push_back(f.plane);
    Quarn3D_SimpleMesh cube, in, out;
    const Vector3 centre(0.5f * (box[0] + box[3]), 0.5f * (box[1] + box[4]), 0.5f * (box[2] + box[5]));
    // Half extents of 0.6 instead of 0.5 make the box 1.2 times the mesh's size, so its sides
    // stand clear of the outermost faces: a range of 0 to 10 becomes -1 to 11.
    const Vector3 half(0.6f * (box[3] - box[0]), 0.6f * (box[4] - box[1]), 0.6f * (box[5] - box[2]));
    Quarn3D_BuildBoxMesh(cube, centre, half, nullptr);
    in.CopyLayoutFrom(cube);
    out.CopyLayoutFrom(cube);
    Quarn3D_ClipMeshByPlanes(cube, *planes, list, &in, &out, false, nullptr);
    const double a = Quarn3D_MeshSurfaceArea(cube), ai = Quarn3D_MeshSurfaceArea(in),
                 ao = Quarn3D_MeshSurfaceArea(out);
    if (ai > 0.0) return false;
    return ao >= 0.9999 * a;
}

// Takes ownership of sub and deletes it, so the caller must not use it afterwards. Children are
// built before their node because AddNode needs their references, and kNone comes back when
// nothing below is solid.
int32_t Quarn3D_BuildPlaneBSP(Quarn3D_WEMesh_Imp* sub, std::vector<Quarn3D_Vector3D>& vertices,
                              Quarn3D_PlaneBSP_Imp& bsp) {
    const int f = sub->ChooseSplitFace(vertices);
    int32_t result = Quarn3D_PlaneBSP::kNone;
    if (f < 0) {
        if (sub->IsSolid()) {
            std::vector<int32_t> list;
            for (const Quarn3D_WEMesh_Imp::Face& face : sub->faces) list.push_back(face.plane);
            result = bsp.AddLeaf(list);
        }
    } else {
        const int32_t plane = sub->faces[size_t(f)].plane;
        auto* first = new Quarn3D_WEMesh_Imp(sub->planes, sub->box);
        auto* second = new Quarn3D_WEMesh_Imp(sub->planes, sub->box);
        first->path = sub->path;
        // The path records each cut with its side, the plane itself for the half behind and its
        // complement for the half in front, since that face is missing from both halves but still
        // bounds their cells.
        first->path.push_back(plane);
        second->path = sub->path;
        second->path.push_back(~plane);
        sub->SplitByFace(f, vertices, *first, *second);
        const int32_t a = Quarn3D_BuildPlaneBSP(first, vertices, bsp);
        const int32_t b = Quarn3D_BuildPlaneBSP(second, vertices, bsp);
        result = bsp.AddNode(plane, a, b);
    }
    delete sub;
    return result;
}

// ---- convexifying ---------------------------------------------------------------

namespace {

// The order a, b is that of the first triangle to use the edge; forward heads the triangles
// running a to b, backward those running b to a.
struct SoupEdge {
    int32_t a, b;
    int32_t forward = -1, backward = -1;  // newest triangle of each direction's chain
};
// Edge k runs from v[k] to the next corner, and chain[k] is the next older triangle using that
// edge in the same direction, or -1.
struct SoupTriangle {
    int32_t v[3];
    int32_t edge[3];
    int32_t chain[3];
    int32_t component = -1;
    int32_t plane;
};
struct SoupComponent {
    int32_t first, count = 0, openEdges = 0;
};

class Quarn3D_TriangleSoup {
public:
    // The three corners must differ, as the direction test cannot tell the two ways along an edge
    // whose ends are equal.
    void Add(int32_t a, int32_t b, int32_t c, int32_t plane) {
        SoupTriangle t{{a, b, c}, {}, {}, -1, plane};
        const int32_t index = int32_t(triangles.size());
        const int32_t vs[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const int32_t from = vs[k], to = vs[(k + 1) % 3];
            // Sorting the ends gives both directions one key, so 2 to 5 and 5 to 2 find the same
            // edge.
            const auto key = std::minmax(from, to);
            auto it = m_lookup.find({key.first, key.second});
            int32_t e;
            if (it == m_lookup.end()) {
                e = int32_t(edges.size());
                edges.push_back({from, to});
                m_lookup[{key.first, key.second}] = e;
            } else {
                e = it->second;
            }
            SoupEdge& se = edges[size_t(e)];
            if (se.a == from) {
                t.edge[k] = e;
                // Pushes the triangle onto the front of its chain: if 4 and then 9 run the same
                // way, forward is 9, the link of 9 is 4 and the link of 4 is -1.
                t.chain[k] = se.forward;
                se.forward = index;
            } else {
                t.edge[k] = ~e;
                t.chain[k] = se.backward;
                se.backward = index;
            }
        }
        triangles.push_back(t);
    }

    // The chain link of triangle t in the direction it uses edge e.
    int32_t ChainNext(int32_t t, int32_t e) const {
        const SoupTriangle& tri = triangles[size_t(t)];
        for (int k = 0; k < 3; ++k)
            if ((tri.edge[k] >= 0 ? tri.edge[k] : ~tri.edge[k]) == e) return tri.chain[k];
        return -1;
    }
    int ChainLength(int32_t head, int32_t e) const {
        int n = 0;
        for (int32_t t = head; t >= 0; t = ChainNext(t, e)) ++n;
        return n;
    }

    // Labels the triangles by flood fill, with an explicit stack in place of recursion, and then
    // counts each component's open edges. The count needs the finished labels, so it is a second
    // pass.
    void FindComponents() {
        for (size_t i = 0; i < triangles.size(); ++i) {
            if (triangles[i].component >= 0) continue;
            const int32_t c = int32_t(components.size());
            components.push_back({int32_t(i)});
            std::vector<int32_t> stack{int32_t(i)};
            triangles[i].component = c;
            while (!stack.empty()) {
                const int32_t t = stack.back();
                stack.pop_back();
                ++components[size_t(c)].count;
                for (int k = 0; k < 3; ++k) {
                    const int32_t r = triangles[size_t(t)].edge[k];
                    const int32_t e = r >= 0 ? r : ~r;
                    const SoupEdge& se = edges[size_t(e)];
                    // Crosses an edge only when exactly one triangle runs each way. Borders, edges
                    // shared by more triangles and neighbours wound the wrong way all separate
                    // components.
                    if (ChainLength(se.forward, e) != 1 || ChainLength(se.backward, e) != 1) continue;
                    const int32_t n = r >= 0 ? se.backward : se.forward;
                    if (triangles[size_t(n)].component >= 0) continue;
                    // Labelled when pushed, not when popped, so no triangle is stacked twice.
                    triangles[size_t(n)].component = c;
                    stack.push_back(n);
                }
            }
        }
        for (size_t e = 0; e < edges.size(); ++e) {
            std::set<int32_t> fwd, bwd;
            for (int32_t t = edges[e].forward; t >= 0; t = ChainNext(t, int32_t(e)))
                fwd.insert(triangles[size_t(t)].component);
            for (int32_t t = edges[e].backward; t >= 0; t = ChainNext(t, int32_t(e)))
                bwd.insert(triangles[size_t(t)].component);
            // An edge is open for a component that uses it in one direction only: with components
            // 0 and 1 forward and 0 backward, component 1 gains an open edge and 0 does not.
            for (int32_t c : fwd)
                if (!bwd.count(c)) ++components[size_t(c)].openEdges;
            for (int32_t c : bwd)
                if (!fwd.count(c)) ++components[size_t(c)].openEdges;
        }
    }

    std::vector<SoupEdge> edges;
    std::vector<SoupTriangle> triangles;
    std::vector<SoupComponent> components;

private:
    std::map<std::pair<int32_t, int32_t>, int32_t> m_lookup;
};

// The normal is (p3 - p1) x (p2 - p1), left unnormalized. For (1,1,1), (1,1,-1), (1,-1,-1) it is
// (4,0,0) with d = -4, so the point x = 2 evaluates to 4 although it is 1 away.
Quarn3D_PlaneD FacePlane(const Vector3& p1, const Vector3& p2, const Vector3& p3) {
    const double ux = double(p3.x) - p1.x, uy = double(p3.y) - p1.y, uz = double(p3.z) - p1.z;
    const double vx = double(p2.x) - p1.x, vy = double(p2.y) - p1.y, vz = double(p2.z) - p1.z;
    Quarn3D_PlaneD p;
    p.a = uy * vz - uz * vy;
    p.b = uz * vx - ux * vz;
    p.c = ux * vy - uy * vx;
    p.d = -(p.a * p1.x + p.b * p1.y + p.c * p1.z);
    return p;
}

}  // namespace

// Returns a new tree set that the caller owns, even when no part of the mesh proved solid. With
// skipOpen, components that have open edges are left out.
Quarn3D_PlaneBSP_Imp* Quarn3D_ConvexifyMesh(const Quarn3D_SimpleMesh& mesh, bool skipOpen) {
    std::vector<Quarn3D_PlaneD> planes;
    Quarn3D_TriangleSoup soup;
    std::set<std::array<int32_t, 3>> seen;
    for (const Quarn3D_FaceGroup* g : mesh.faceGroups) {
        for (size_t i = 0; i < g->faces.size(); ++i) {
            const Quarn3D_FaceGroup::Face& f = g->faces[i];
            int32_t v[3];
            for (int k = 0; k < 3; ++k) v[k] = g->corners[size_t(f.c[k])].positionIndex;
            // Every face adds its plane, including those skipped below, so that the index
            // g->firstFace + i used for the soup stays in step with the list.
            planes.push_back(FacePlane(mesh.positions[size_t(v[0])], mesh.positions[size_t(v[1])],
                                       mesh.positions[size_t(v[2])]));
            if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
            // Drops a repeat of the same corners in the same order; after 4, 5, 6 a second 4, 5, 6
            // is skipped but 6, 5, 4 is kept.
            if (!seen.insert({v[0], v[1], v[2]}).second) continue;
            soup.Add(v[0], v[1], v[2], g->firstFace + int32_t(i));
        }
    }
    std::vector<Quarn3D_Vector3D> vertices;
    vertices.reserve(mesh.positions.size());
    float box[6] = {0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const Vector3& p = mesh.positions[i];
        vertices.push_back({p.x, p.y, p.z});
        const float c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            // The first position seeds both ends of the box, so the initial zeros do not widen it;
            // they remain only for a mesh without positions.
            if (i == 0 || c[k] < box[k]) box[k] = c[k];
            if (i == 0 || c[k] > box[k + 3]) box[k + 3] = c[k];
        }
    }
    soup.FindComponents();
    std::vector<Quarn3D_WEMesh_Imp*> subs;
    std::vector<int32_t> loop(3);
    for (size_t c = 0; c < soup.components.size(); ++c) {
        if (skipOpen && soup.components[c].openEdges != 0) continue;
        auto* sub = new Quarn3D_WEMesh_Imp(&planes, box);
        subs.push_back(sub);
        for (const SoupTriangle& t : soup.triangles) {
            if (t.component != int32_t(c)) continue;
            loop.assign(t.v, t.v + 3);
            sub->AddFace(t.plane, loop, vertices);
        }
    }
    auto* bsp = new Quarn3D_PlaneBSP_Imp(planes);
    int totalEdges = 0, totalNotches = 0;
    for (Quarn3D_WEMesh_Imp* sub : subs) {
        // The counts must be taken before Quarn3D_BuildPlaneBSP, which deletes sub.
        totalEdges += int(sub->edges.size());
        totalNotches += sub->NotchCount();
        const int32_t tree = Quarn3D_BuildPlaneBSP(sub, vertices, *bsp);
        if (tree != Quarn3D_PlaneBSP::kNone) {
            // Links the new tree in front of the earlier ones, so the last component that gave a
            // tree is the first root.
            bsp->SetNextRoot(tree, bsp->GetRoot());
            bsp->SetRoot(tree);
        }
    }
    LLOG(LOG_CHUNKDB, LOG_LOG, "Convexified mesh: %i connected meshes with %i edges and %i notches.\n",
         int(subs.size()), totalEdges, totalNotches);
    return bsp;
}

// Builds a box from its centre c and half extents e, replacing whatever geometry the mesh had. The
// index tables count from 0, so the arrays must be empty first.
void Quarn3D_BuildBoxMesh(Quarn3D_SimpleMesh& mesh, const Vector3& c, const Vector3& e,
                          const Quarn3D_FaceGroup* templateGroup) {
    mesh.FreeGeometry();
    // Each bit of k picks the negative side of one axis: corner 0 is +x +y +z and corner 5 is -x
    // +y -z.
    for (int k = 0; k < 8; ++k)
        mesh.positions.push_back(Vector3((k & 4) ? c.x - e.x : c.x + e.x, (k & 2) ? c.y - e.y : c.y + e.y,
                                         (k & 1) ? c.z - e.z : c.z + e.z));
    mesh.normals = {Vector3(1, 0, 0),  Vector3(-1, 0, 0), Vector3(0, 1, 0),
                    Vector3(0, -1, 0), Vector3(0, 0, 1),  Vector3(0, 0, -1)};
    mesh.texCoords = {Vector2(0, 0), Vector2(1, 0), Vector2(0, 1), Vector2(1, 1)};
    // Without a template: the damage-interior group (a plain one before the
    // hull damage is opened).
    const Quarn3D_FaceGroup* from = templateGroup ? templateGroup : Quarn3D_GetDamageInteriorFaceGroup();
    Quarn3D_FaceGroup* g = from ? Quarn3D_FaceGroup::CopyMaterialsFrom(*from) : new Quarn3D_FaceGroup();
    mesh.faceGroups.push_back(g);
    // Row s holds the four positions of the side whose normal is number s, so position, normal and
    // texture corner line up in the 24 corners pushed below.
    static const int kSides[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                     {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
    for (int s = 0; s < 6; ++s)
        for (int k = 0; k < 4; ++k) g->corners.push_back({kSides[s][k], s, k});
    // Indices into those corners, 4 for each side. Opposite sides are wound in opposite senses so
    // that the normal from FacePlane points outwards on all six.
    static const int kFaces[12][3] = {{0, 1, 3},    {0, 3, 2},    {4, 6, 7},    {4, 7, 5},
                                      {8, 10, 11},  {8, 11, 9},   {12, 13, 15}, {12, 15, 14},
                                      {16, 17, 19}, {16, 19, 18}, {20, 22, 23}, {20, 23, 21}};
    for (const auto& f : kFaces) {
        Quarn3D_FaceGroup::Face face{};
        face.c[0] = f[0];
        face.c[1] = f[1];
        face.c[2] = f[2];
        g->faces.push_back(face);
    }
    g->ComputeFacePlanes(mesh.positions.data(), true);
}

// Sums the triangles of every group; an empty mesh gives 0, the value IsSolid tests for.
double Quarn3D_MeshSurfaceArea(const Quarn3D_SimpleMesh& mesh) {
    double total = 0.0;
    for (const Quarn3D_FaceGroup* g : mesh.faceGroups)
        for (const Quarn3D_FaceGroup::Face& f : g->faces)
            total += TriangleArea(mesh.positions[size_t(g->corners[size_t(f.c[0])].positionIndex)],
                                  mesh.positions[size_t(g->corners[size_t(f.c[1])].positionIndex)],
                                  mesh.positions[size_t(g->corners[size_t(f.c[2])].positionIndex)]);
    return total;
}
