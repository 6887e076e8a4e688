/*
 * Splits triangle meshes by planes and shortens homogeneous segments to a clip volume. For a mesh,
 * a context marks on which side of each plane the source vertices lie, uses the marks to keep,
 * reject or cut each triangle, then copies the two triangle lists into the destination meshes; the
 * steps must run in that order. Corners made by cuts live in a separate store mesh, and the sign
 * of a corner reference tells which mesh it belongs to. The BSP functions repeat this split down
 * the tree, with temporary meshes between the levels.
 */
#include "scene/Quarn3D_PlaneClip.h"

#include <array>
#include <memory>

#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"

namespace {

// Signed value of the plane for a point: >= 0 is kept.
double PlaneValue(const Quarn3D_HomogeneousPoint& p, uint32_t bit) {
    // The default branch serves the far plane; SnapToPlane has to keep the same mapping from bits
    // to planes.
    switch (bit) {
        case QUARN3D_CLIP_LEFT:
            return p.x;
        case QUARN3D_CLIP_RIGHT:
            return double(p.w) - p.x;
        case QUARN3D_CLIP_TOP:
            return p.y;
        case QUARN3D_CLIP_BOTTOM:
            return double(p.w) - p.y;
        case QUARN3D_CLIP_NEAR:
            return p.z;
        default:
            return double(p.w) - p.z;
    }
}

// The clipped coordinate lands exactly on its plane.
void SnapToPlane(Quarn3D_HomogeneousPoint& p, uint32_t bit) {
    // Rounding in the interpolation could leave the point a hair outside. Writing the coordinate
    // makes PlaneValue exactly 0, which counts as kept. The right, bottom and far cases copy w, so
    // w must be interpolated first.
    switch (bit) {
        case QUARN3D_CLIP_LEFT:
            p.x = 0.0f;
            break;
        case QUARN3D_CLIP_RIGHT:
            p.x = p.w;
            break;
        case QUARN3D_CLIP_TOP:
            p.y = 0.0f;
            break;
        case QUARN3D_CLIP_BOTTOM:
            p.y = p.w;
            break;
        case QUARN3D_CLIP_NEAR:
            p.z = 0.0f;
            break;
        default:
            p.z = p.w;
            break;
    }
}

}  // namespace

int Quarn3D_ClipSegmentHomogeneous(Quarn3D_HomogeneousPoint buffers[2][2], int& current, uint32_t bits) {
    for (uint32_t bit = 1; bit <= QUARN3D_CLIP_FAR; bit <<= 1) {
        if (!(bits & bit)) continue;
        const Quarn3D_HomogeneousPoint* in = buffers[current];
        Quarn3D_HomogeneousPoint* out = buffers[current ^ 1];
        const double f[2] = {PlaneValue(in[0], bit), PlaneValue(in[1], bit)};
        // Only a segment wholly outside one plane is rejected here; past this line at least one
        // end is kept.
        if (f[0] < 0.0 && f[1] < 0.0) return 0;
        for (int i = 0; i < 2; ++i) {
            const Quarn3D_HomogeneousPoint& p = in[i];
            if (f[i] >= 0.0) {
                out[i] = p;
                continue;
            }
            const Quarn3D_HomogeneousPoint& q = in[i ^ 1];
            // Reached only when this end is negative and the other is not, so the divisor is never
            // zero. With x = -1 here and x = 3 at the other end of a left clip, t = -1 / (-1 - 3)
            // = 0.25, and the new x is -1 + 0.25 * 4 = 0.
            const double t = f[i] / (f[i] - f[i ^ 1]);
            out[i] = {float(p.x + t * (double(q.x) - p.x)), float(p.y + t * (double(q.y) - p.y)),
                      float(p.z + t * (double(q.z) - p.z)), float(p.w + t * (double(q.w) - p.w))};
            SnapToPlane(out[i], bit);
        }
        // Only a plane that was applied swaps the buffers, so the next one reads this one's output
        // and skipped planes cost no copy.
        current ^= 1;
    }
    return 2;
}

// ---- mesh clipping ------------------------------------------------------------

Quarn3D_PlaneD Quarn3D_ResolvePlane(const std::vector<Quarn3D_PlaneD>& planes, int32_t reference) {
    // Using ~ instead of a minus sign lets plane 0 be negated too: reference -1 means plane 0 with
    // its sides swapped.
    if (reference >= 0) return planes[size_t(reference)];
    const Quarn3D_PlaneD& p = planes[size_t(~reference)];
    return {-p.a, -p.b, -p.c, -p.d};
}

namespace {

using Tri = std::array<int32_t, 3>;

// Positive is outside. The value is not divided by the normal's length: callers use just its sign
// and the ratio of two values for the same plane, where the length cancels out.
double Distance(const Quarn3D_PlaneD& p, const Vector3& v) {
    return p.a * double(v.x) + p.b * double(v.y) + p.c * double(v.z) + p.d;
}

// One cut edge: a and b are its corner references with the smaller first, entry is the index into
// m_resolved, and result is the negative reference of the corner made there.
struct SplitEntry {
    int32_t a, b, entry, result;
};

// Work lists of one face group. Triangles hold corner references, not positions, and the cache is
// per group because those references mean nothing outside their group.
struct GroupLists {
    std::vector<Tri> input, inside, outside;
    std::vector<SplitEntry> cache[256];
};

// A corner reference r >= 0 is corner r of the current source group; r < 0 is corner ~r of the
// same group in m_store. This lets cut polygons mix original and new corners without changing the
// source.
class Quarn3D_ClipContext {
public:
    Quarn3D_ClipContext(const Quarn3D_SimpleMesh& source, const std::vector<Quarn3D_PlaneD>& planes,
                        const std::vector<int32_t>& list)
        : m_source(source), m_groups(source.faceGroups.size()) {
        for (int32_t r : list) m_resolved.push_back(Quarn3D_ResolvePlane(planes, r));
        for (size_t g = 0; g < source.faceGroups.size(); ++g) {
            const Quarn3D_FaceGroup& group = *source.faceGroups[g];
            for (const Quarn3D_FaceGroup::Face& f : group.faces)
                m_groups[g].input.push_back({f.c[0], f.c[1], f.c[2]});
            m_store.faceGroups.push_back(Quarn3D_FaceGroup::CopyMaterialsFrom(group));
        }
        // One bit per plane, rounded up to whole 32-bit words: 32 planes need 1 word and 33 need
        // 2. An empty list gives 0 words, so no triangle is then rejected or cut by a plane.
        m_words = list.empty() ? 0 : int((list.size() - 1) / 32 + 1);
    }

    void ComputeSideMasks() {
        const size_t n = m_source.positions.size();
        // Each vertex owns a row of m_words words. Plane 37 is bit 5 of word 1 in the row. A
        // vertex exactly on a plane leaves the bit clear and counts as inside.
        m_masks.assign(n * size_t(m_words), 0u);
        for (size_t i = 0; i < m_resolved.size(); ++i)
            for (size_t v = 0; v < n; ++v)
                if (Distance(m_resolved[i], m_source.positions[v]) > 0.0)
                    m_masks[v * size_t(m_words) + i / 32] |= 1u << (i % 32);
    }

    void ClassifyTriangles(const Quarn3D_ClipBox* box) {
        std::vector<int> collected;
        for (size_t g = 0; g < m_groups.size(); ++g) {
            m_group = g;
            const Quarn3D_FaceGroup& group = *m_source.faceGroups[g];
            for (const Tri& t : m_groups[g].input) {
                int32_t pos[3];
                for (int k = 0; k < 3; ++k) pos[k] = group.corners[size_t(t[size_t(k)])].positionIndex;
                if (box && !InBox(*box, pos[0]) && !InBox(*box, pos[1]) && !InBox(*box, pos[2])) {
                    m_groups[g].outside.push_back(t);
                    continue;
                }
                const uint32_t* r0 = m_masks.data() + size_t(pos[0]) * size_t(m_words);
                const uint32_t* r1 = m_masks.data() + size_t(pos[1]) * size_t(m_words);
                const uint32_t* r2 = m_masks.data() + size_t(pos[2]) * size_t(m_words);
                bool rejected = false;
                // A bit set in all three rows means that every corner is beyond the same plane, so
                // the whole triangle is too. Corners beyond different planes do not reject it,
                // since its middle may still reach inside.
                for (int w = 0; w < m_words && !rejected; ++w) rejected = (r0[w] & r1[w] & r2[w]) != 0;
                if (rejected) {
                    m_groups[g].outside.push_back(t);
                    continue;
                }
                collected.clear();
                for (int w = 0; w < m_words; ++w) {
                    // A plane with no corner beyond it cannot cut the triangle, so only planes in
                    // the union of the rows are collected, in ascending order.
                    const uint32_t any = r0[w] | r1[w] | r2[w];
                    for (int b = 0; b < 32; ++b)
                        if (any & (1u << b)) collected.push_back(w * 32 + b);
                }
                if (collected.empty())
                    m_groups[g].inside.push_back(t);
                else
                    ClipTriangle(t, collected);
            }
        }
    }

    void Emit(Quarn3D_SimpleMesh* inside, Quarn3D_SimpleMesh* outside, bool weld) {
        Quarn3D_EmitClippedTriangles(inside, weld, true);
        Quarn3D_EmitClippedTriangles(outside, weld, false);
    }

private:
    // Maps old attribute indices to their indices in one destination; -1 means not copied yet.
    // Each emit call needs a new one, since the two destinations number their attributes
    // separately.
    struct AttributeCache {
        std::vector<int32_t> positions, normals, texCoords;
        explicit AttributeCache(const Quarn3D_SimpleMesh& m)
            : positions(m.positions.size(), -1),
              normals(m.normals.size(), -1),
              texCoords(m.texCoords.size(), -1) {}
    };

    bool InBox(const Quarn3D_ClipBox& box, int32_t position) const {
        const Vector3& p = m_source.positions[size_t(position)];
        return box.v[0] <= p.x && p.x <= box.v[3] && box.v[1] <= p.y && p.y <= box.v[4] && box.v[2] <= p.z &&
               p.z <= box.v[5];
    }

    // m_group must already name the group the reference came from, here and in CornerOf.
    const Vector3& PositionOf(int32_t ref) const {
        if (ref >= 0)
            return m_source
                .positions[size_t(m_source.faceGroups[m_group]->corners[size_t(ref)].positionIndex)];
        return m_store.positions[size_t(m_store.faceGroups[m_group]->corners[size_t(~ref)].positionIndex)];
    }
    const Quarn3D_FaceGroup::Corner& CornerOf(int32_t ref) const {
        if (ref >= 0) return m_source.faceGroups[m_group]->corners[size_t(ref)];
        return m_store.faceGroups[m_group]->corners[size_t(~ref)];
    }
    const Quarn3D_SimpleMesh& MeshOf(int32_t ref) const { return ref >= 0 ? m_source : m_store; }

    // Works because the polygons are convex, being triangles cut by planes. Corners 0, 1, 2, 3
    // give (0, 1, 2) and (0, 2, 3), with the winding kept; fewer than three corners give nothing.
    static void Fan(const std::vector<int32_t>& poly, std::vector<Tri>& out) {
        for (size_t i = 2; i < poly.size(); ++i) out.push_back({poly[0], poly[i - 1], poly[i]});
    }

    // Each plane cuts off its outside piece, which is final, and only the remainder meets the next
    // plane. What is left after the last plane is inside them all.
    void ClipTriangle(const Tri& t, const std::vector<int>& collected) {
        std::vector<int32_t> poly(t.begin(), t.end()), in, out;
        for (int entry : collected) {
            ClipPolygon(poly, entry, in, out);
            Fan(out, m_groups[m_group].outside);
            // Nothing remains to cut, and ClipPolygon needs a non-empty polygon because it starts
            // from the last corner.
            if (in.empty()) return;
            poly.swap(in);
        }
        Fan(poly, m_groups[m_group].inside);
    }

    // Walks the edges from the closing one and puts each crossing point into both results, so the
    // pieces share that border. For A and B inside and C outside, in becomes CA, A, B, BC and out
    // becomes CA, BC, C, where CA and BC are the cut points.
    void ClipPolygon(const std::vector<int32_t>& poly, int entry, std::vector<int32_t>& in,
                     std::vector<int32_t>& out) {
        in.clear();
        out.clear();
        const Quarn3D_PlaneD& plane = m_resolved[size_t(entry)];
        int32_t prev = poly.back();
        bool prevOut = Distance(plane, PositionOf(prev)) > 0.0;
        for (int32_t v : poly) {
            const bool vOut = Distance(plane, PositionOf(v)) > 0.0;
            if (vOut != prevOut) {
                const int32_t s = SplitEdge(prev, v, entry);
                in.push_back(s);
                out.push_back(s);
            }
            (vOut ? out : in).push_back(v);
            prev = v;
            prevOut = vOut;
        }
    }

    int32_t SplitEdge(int32_t a, int32_t b, int entry) {
        // Neighbouring triangles walk a shared edge in opposite directions. Sorting the ends makes
        // both find the same cache entry and so the same new corner, leaving no crack between
        // them.
        if (b < a) std::swap(a, b);
        // The hash only picks a bucket, and the full key is compared below. For a = 3, b = 5 and
        // entry = 1 it is 3 + 64 + 40 = 107; negative references wrap through the unsigned cast.
        std::vector<SplitEntry>& bucket = m_groups[m_group].cache[uint32_t(a + 64 * entry + 8 * b) & 0xFFu];
        for (const SplitEntry& e : bucket)
            if (e.a == a && e.b == b && e.entry == entry) return e.result;
        const Quarn3D_PlaneD& plane = m_resolved[size_t(entry)];
        // Corners and attributes are copied, not referenced, because the appends below can
        // reallocate the store arrays they may come from.
        const Quarn3D_FaceGroup::Corner ca = CornerOf(a), cb = CornerOf(b);
        const Quarn3D_SimpleMesh& ma = MeshOf(a);
        const Quarn3D_SimpleMesh& mb = MeshOf(b);
        const Vector3 pa = ma.positions[size_t(ca.positionIndex)],
                      pb = mb.positions[size_t(cb.positionIndex)];
        const double da = Distance(plane, pa), db = Distance(plane, pb);
        // The ends lie on different sides, one strictly positive, so the divisor is not zero. With
        // da = -1 and db = 3, t = 0.75 and w = 0.25: the point takes three quarters of a, the
        // nearer end, and its distance is 0.25 * 3 - 0.75 = 0.
        const double t = db / (db - da), w = 1.0 - t;
        const Vector3 na = ma.normals[size_t(ca.normalIndex)], nb = mb.normals[size_t(cb.normalIndex)];
        const Vector2 ta = ma.texCoords[size_t(ca.texCoordIndex)],
                      tb = mb.texCoords[size_t(cb.texCoordIndex)];
        const Vector3 p(float(w * pb.x + t * pa.x), float(w * pb.y + t * pa.y), float(w * pb.z + t * pa.z));
        // A blend of two unit normals that point different ways is shorter than one, hence the
        // renormalizing.
        const Vector3 n = Vector3Normalized(
            Vector3(float(w * nb.x + t * na.x), float(w * nb.y + t * na.y), float(w * nb.z + t * na.z)));
        const Vector2 uv(float(w * tb.x + t * ta.x), float(w * tb.y + t * ta.y));
        // The indices are the array sizes before the appends, so they name the elements about to
        // be added.
        Quarn3D_FaceGroup::Corner c{int32_t(m_store.positions.size()), int32_t(m_store.normals.size()),
                                    int32_t(m_store.texCoords.size())};
        m_store.positions.push_back(p);
        m_store.normals.push_back(n);
        m_store.texCoords.push_back(uv);
        std::vector<Quarn3D_FaceGroup::Corner>& corners = m_store.faceGroups[m_group]->corners;
        corners.push_back(c);
        const int32_t result = ~int32_t(corners.size() - 1);
        bucket.push_back({a, b, entry, result});
        return result;
    }

    // Copies an attribute on its first use and returns the recorded index afterwards, so unused
    // source attributes never reach the destination.
    static int32_t Map(std::vector<int32_t>& slot, int32_t index, auto& destArray, const auto& srcArray) {
        int32_t& s = slot[size_t(index)];
        if (s < 0) {
            s = int32_t(destArray.size());
            destArray.push_back(srcArray[size_t(index)]);
        }
        return s;
    }

    void Quarn3D_EmitClippedTriangles(Quarn3D_SimpleMesh* dest, bool weld, bool insideLists) {
        if (!dest) return;
        AttributeCache src(m_source), store(m_store);
        for (size_t g = 0; g < m_groups.size(); ++g) {
            m_group = g;
            Quarn3D_FaceGroup& out = *dest->faceGroups[g];
            CornerHash hash(out.corners);
            for (const Tri& t : insideLists ? m_groups[g].inside : m_groups[g].outside) {
                Quarn3D_FaceGroup::Face face{};
                for (int k = 0; k < 3; ++k) {
                    const int32_t ref = t[size_t(k)];
                    const Quarn3D_FaceGroup::Corner& c = CornerOf(ref);
                    const Quarn3D_SimpleMesh& m = MeshOf(ref);
                    // Source and store number their attributes independently, so index 0 of each
                    // is a different element and needs its own map.
                    AttributeCache& cache = ref >= 0 ? src : store;
                    const int32_t p = Map(cache.positions, c.positionIndex, dest->positions, m.positions);
                    const int32_t n = Map(cache.normals, c.normalIndex, dest->normals, m.normals);
                    const int32_t uv = Map(cache.texCoords, c.texCoordIndex, dest->texCoords, m.texCoords);
                    face.c[k] = hash.FindOrAdd(p, n, uv);
                }
                out.faces.push_back(face);
            }
        }
        // The count includes what dest held before this call: 20000 positions plus 13000 new ones
        // pass the limit.
        if (weld && dest->positions.size() > 32000) dest->Weld(0.1f, 0.001f, 0.001f);
    }

    const Quarn3D_SimpleMesh& m_source;
    std::vector<Quarn3D_PlaneD> m_resolved;
    std::vector<GroupLists> m_groups;
    // Holds the attributes and corners made by SplitEdge, with one face group per source group so
    // that m_group indexes both meshes.
    Quarn3D_SimpleMesh m_store;
    std::vector<uint32_t> m_masks;
    int m_words = 0;
    size_t m_group = 0;
};

}  // namespace

void Quarn3D_ClipMeshByPlanes(const Quarn3D_SimpleMesh& source, const std::vector<Quarn3D_PlaneD>& planes,
                              const std::vector<int32_t>& planeList, Quarn3D_SimpleMesh* inside,
                              Quarn3D_SimpleMesh* outside, bool weld, const Quarn3D_ClipBox* box) {
    Quarn3D_ClipContext context(source, planes, planeList);
    context.ComputeSideMasks();
    context.ClassifyTriangles(box);
    context.Emit(inside, outside, weld);
}

void Quarn3D_ClipMeshByBSPNode(const Quarn3D_SimpleMesh& source, const Quarn3D_PlaneBSP& bsp,
                               Quarn3D_SimpleMesh* inside, Quarn3D_SimpleMesh* outside, int32_t node,
                               bool weld, const Quarn3D_ClipBox* box) {
    const std::vector<Quarn3D_PlaneD>& planes = bsp.GetPlaneArray();
    // With no planes, each triangle that passes the box test lands in the inside list, so the call
    // below names outside for both destinations.
    if (node == Quarn3D_PlaneBSP::kNone) {
        // Empty space: all of it is outside.
        Quarn3D_ClipMeshByPlanes(source, planes, {}, outside, outside, weld, box);
        return;
    }
    const int32_t next = bsp.GetNextRoot(node);
    std::unique_ptr<Quarn3D_SimpleMesh> treeOutsideOwn;
    Quarn3D_SimpleMesh* treeOutside = outside;
    // What this tree leaves outside may still be solid in the next one, so it is collected in a
    // mesh of its own first, even when outside is null.
    if (next != Quarn3D_PlaneBSP::kNone) {
        treeOutsideOwn = std::make_unique<Quarn3D_SimpleMesh>();
        treeOutsideOwn->CopyLayoutFrom(source);
        treeOutside = treeOutsideOwn.get();
    }
    int count = 0;
    const int32_t* refs = bsp.GetPlanes(node, count);
    // A negative node is a leaf whose planes bound a convex cell, so one clip settles it. Other
    // nodes split by their first plane and hand the halves to their children.
    if (node < 0) {
        const std::vector<int32_t> list(refs, refs + count);
        Quarn3D_ClipMeshByPlanes(source, planes, list, inside, treeOutside, weld, box);
    } else {
        const int32_t children[2] = {bsp.GetNegativeChild(node), bsp.GetPositiveChild(node)};
        Quarn3D_SimpleMesh* targets[2];
        std::unique_ptr<Quarn3D_SimpleMesh> fresh[2];
        for (int i = 0; i < 2; ++i) {
            const int32_t child = children[i];
            int childCount = 0;
            if (child == Quarn3D_PlaneBSP::kNone) {
                // Routing straight to a final mesh saves a temporary and a recursion. kNone is
                // empty space; a leaf without planes is solid throughout. The comma expression is
                // there to fill childCount before it is tested.
                targets[i] = treeOutside;
            } else if (child < 0 && (bsp.GetPlanes(child, childCount), childCount == 0)) {
                targets[i] = inside;
            } else {
                fresh[i] = std::make_unique<Quarn3D_SimpleMesh>();
                fresh[i]->CopyLayoutFrom(source);
                targets[i] = fresh[i].get();
            }
        }
        Quarn3D_ClipMeshByPlanes(source, planes, {refs[0]}, targets[0], targets[1], weld, box);
        for (int i = 0; i < 2; ++i)
            if (fresh[i]) {
                Quarn3D_ClipMeshByBSPNode(*fresh[i], bsp, inside, treeOutside, children[i], weld, box);
                // Frees this half before the other is processed, so less temporary geometry is
                // held at once.
                fresh[i].reset();
            }
    }
    // Must come last, because both children add to treeOutsideOwn. A piece reaches the real
    // outside only after the last tree has left it out.
    if (treeOutsideOwn) Quarn3D_ClipMeshByBSPNode(*treeOutsideOwn, bsp, inside, outside, next, weld, box);
}

void Quarn3D_ClipMeshByBSP(const Quarn3D_SimpleMesh& source, const Quarn3D_PlaneBSP& bsp,
                           Quarn3D_SimpleMesh* inside, Quarn3D_SimpleMesh* outside, bool weld,
                           const Quarn3D_ClipBox* box) {
    Quarn3D_ClipMeshByBSPNode(source, bsp, inside, outside, bsp.GetRoot(), weld, box);
}
