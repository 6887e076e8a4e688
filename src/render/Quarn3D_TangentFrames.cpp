// Per face the gradients of u and v; per corner the faces' gradients summed
// with their corner angles, split where the faces' directions oppose.
#include "render/Quarn3D_TangentFrames.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/LDetMath.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_SceneLink.h"
#include "services/GameParameter.h"

// Both ints are constant-initialised, so they hold their defaults before the registrations below
// pass on their addresses at start-up.
int g_gradNormal = 1;
int g_gradGrad = 0;

namespace {

const IntGameParameter s_gradNormalParam = RegisterIntGameParameter("GradNormal", &g_gradNormal);
const IntGameParameter s_gradGradParam = RegisterIntGameParameter("GradGrad", &g_gradGrad);

// Conflict masks hold one bit per face around a corner.
constexpr int kMaxFacesAroundCorner = 64;

std::mutex& TangentBuilderLock() {
    static std::mutex lock;
    return lock;
}

// One face's share in a corner's frame. Bit j of a mask means this face's direction opposes that
// of record j in the same corner's list; bits count list positions, not face numbers.
struct CornerRecord {
    uint64_t sMask;
    uint64_t tMask;
    int face;
    float weight;
};

// Faces around a corner with the same pair of masks; they share one output corner. s and t gather
// the weighted sums.
struct Group {
    uint64_t sMask;
    uint64_t tMask;
    int corner;
    Vector3 s;
    Vector3 t;
};

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Expects unit vectors. Rounding can push their dot product just past 1 or -1, where the arc
// cosine has no value, hence the clamp.
float Angle(const Vector3& a, const Vector3& b) {
    float d = Dot(a, b);
    if (d < -1.0f) d = -1.0f;
    if (d > 1.0f) d = 1.0f;
    return LDetMath::AcosF(d);
}

bool InRange(int32_t index, int count) { return index >= 0 && index < count; }

}  // namespace

// Finds the vector in the face's plane whose dot products with the two edges equal the texture
// changes along them. With edges (2,0,0) and (0,4,0), a=4, b=16, c=0 and det=64, so q=(0.5,0,0)
// and p=(0,0.25,0). If u grows by 1 along the first edge only, du is (0.5,0,0).
bool Quarn3D_TriangleTextureGradients(const Vector3& q0, const Vector3& q1, const Vector3& q2,
                                      const Vector2& t0, const Vector2& t1, const Vector2& t2, Vector3* du,
                                      Vector3* dv) {
    const Vector3 e1 = q1 - q0, e2 = q2 - q0;
    const float a = Dot(e1, e1), b = Dot(e2, e2), c = Dot(e1, e2);
    const float det = a * b - c * c;
    // det is the square of twice the face's area. The negated test also turns away NaN. The
    // outputs stay unwritten on false, so callers must check the result.
    if (!(det >= 1e-12f)) return false;
    const Vector3 p =
        Vector3ScalarMultiply(1.0f / det, Vector3ScalarMultiply(a, e2) - Vector3ScalarMultiply(c, e1));
    const Vector3 q =
        Vector3ScalarMultiply(1.0f / det, Vector3ScalarMultiply(b, e1) - Vector3ScalarMultiply(c, e2));
    *du = Vector3ScalarMultiply(t2.x - t0.x, p) + Vector3ScalarMultiply(t1.x - t0.x, q);
    *dv = Vector3ScalarMultiply(t2.y - t0.y, p) + Vector3ScalarMultiply(t1.y - t0.y, q);
    return true;
}

// All index checks run before the first change to corners or faces, so a refused group keeps both
// as they were. One pass then records the usable faces at each corner, and a second splits corners
// and sums frames.
void Quarn3D_ComputeTangentFrames(Quarn3D_FaceGroup& group, const Vector3* positions, int positionCount,
                                  const Vector3* normals, int normalCount, const Vector2* texCoords,
                                  int texCoordCount) {
    std::lock_guard<std::mutex> hold(TangentBuilderLock());
    using Corner = Quarn3D_FaceGroup::Corner;
    const int cornerCount = int(group.corners.size());
    const int faceCount = int(group.faces.size());
    // A null array counts as empty, so any corner then fails the range check below and the group
    // is refused.
    if (!positions) positionCount = 0;
    if (!normals) normalCount = 0;
    if (!texCoords) texCoordCount = 0;
    for (int i = 0; i < cornerCount; ++i) {
        const Corner& c = group.corners[size_t(i)];
        if (!InRange(c.positionIndex, positionCount) || !InRange(c.normalIndex, normalCount) ||
            !InRange(c.texCoordIndex, texCoordCount)) {
            QUARN3D_ERROR("Tangent frames refused: corner %d indexes outside the mesh's arrays", i);
            group.tangentFrames.clear();
            return;
        }
    }
    for (int f = 0; f < faceCount; ++f) {
        for (int32_t c : group.faces[size_t(f)].c) {
            if (!InRange(c, cornerCount)) {
                QUARN3D_ERROR("Tangent frames refused: face %d names corner %d of %d", f, c, cornerCount);
                group.tangentFrames.clear();
                return;
            }
        }
    }

    // Untouched corners keep a zero frame.
    group.tangentFrames.assign(size_t(cornerCount), Quarn3D_FaceGroup::TangentFrame{});
    std::vector<Vector3> faceS(static_cast<size_t>(faceCount)), faceT(static_cast<size_t>(faceCount));
    std::vector<std::vector<CornerRecord>> records(static_cast<size_t>(cornerCount));
    for (int f = 0; f < faceCount; ++f) {
        const int32_t* c = group.faces[size_t(f)].c;
        const Corner& c0 = group.corners[size_t(c[0])];
        const Corner& c1 = group.corners[size_t(c[1])];
        const Corner& c2 = group.corners[size_t(c[2])];
        const Vector3 &q0 = positions[c0.positionIndex], &q1 = positions[c1.positionIndex],
                      &q2 = positions[c2.positionIndex];
        Vector3 s, t;
        if (!Quarn3D_TriangleTextureGradients(q0, q1, q2, texCoords[c0.texCoordIndex],
                                              texCoords[c1.texCoordIndex], texCoords[c2.texCoordIndex], &s,
                                              &t))
            continue;
        // Unit length keeps the texture's scale out of the sums. Faces skipped above leave no
        // record and go on naming their original corners.
        faceS[size_t(f)] = Vector3Normalized(s);
        faceT[size_t(f)] = Vector3Normalized(t);
        const Vector3 dA = Vector3Normalized(q1 - q0), dB = Vector3Normalized(q2 - q1),
                      dC = Vector3Normalized(q0 - q2);
        records[size_t(c[0])].push_back({0, 0, f, Angle(dC, dA)});
        records[size_t(c[1])].push_back({0, 0, f, Angle(dB, dA)});
        records[size_t(c[2])].push_back({0, 0, f, Angle(dB, dC)});
    }

    std::vector<Group> groups;
    // cornerCount was taken before splitting, so corners appended in this loop are not visited
    // themselves.
    for (int v = 0; v < cornerCount; ++v) {
        std::vector<CornerRecord>& list = records[size_t(v)];
        const int n = int(list.size());
        if (n == 0) continue;
        // Past the mask width every face keeps its own sign: one group.
        const bool split = n <= kMaxFacesAroundCorner;
        if (!split)
            QUARN3D_WARNING("Tangent frames: %d faces around corner %d, more than %d; not split", n, v,
                            kMaxFacesAroundCorner);
        for (int i = 0; split && i < n; ++i) {
            // Each pair is tested once and marks both faces. No face sets its own bit, so two
            // opposed faces can't have equal masks and land in different groups. S directions +x,
            // +x, -x give binary masks 100, 100 and 011: two groups.
            for (int j = 0; j < i; ++j) {
                const int fi = list[size_t(i)].face, fj = list[size_t(j)].face;
                if (Dot(faceS[size_t(fi)], faceS[size_t(fj)]) < 0.0f) {
                    list[size_t(i)].sMask |= uint64_t(1) << j;
                    list[size_t(j)].sMask |= uint64_t(1) << i;
                }
                if (Dot(faceT[size_t(fi)], faceT[size_t(fj)]) < 0.0f) {
                    list[size_t(i)].tMask |= uint64_t(1) << j;
                    list[size_t(j)].tMask |= uint64_t(1) << i;
                }
            }
        }
        groups.clear();
        for (const CornerRecord& r : list) {
            bool found = false;
            for (const Group& g : groups) found = found || (g.sMask == r.sMask && g.tMask == r.tMask);
            if (found) continue;
            // The first group keeps corner v and later ones get an appended copy. Corners and
            // frames must grow together, because one index serves both.
            int out = v;
            if (!groups.empty()) {
                out = int(group.corners.size());
                const Corner copy = group.corners[size_t(v)];
                group.corners.push_back(copy);
                group.tangentFrames.push_back({});
            }
            groups.push_back({r.sMask, r.tMask, out, Vector3Zero, Vector3Zero});
        }
        for (const CornerRecord& r : list) {
            for (size_t g = 1; g < groups.size(); ++g) {
                if (groups[g].sMask != r.sMask || groups[g].tMask != r.tMask) continue;
                for (int32_t& c : group.faces[size_t(r.face)].c)
                    if (c == v) c = groups[g].corner;
            }
        }
        const Vector3& normal = normals[group.corners[size_t(v)].normalIndex];
        // Each group sums all recorded faces around the corner, not just its own, and flips the
        // opposed ones. In the example above the first group flips the third face and sums to +x;
        // the second flips the first two and sums to -x.
        for (Group& g : groups) {
            for (int j = 0; j < n; ++j) {
                const CornerRecord& r = list[size_t(j)];
                // Shifting a 64-bit value by 64 or more is undefined. Such records occur only at
                // unsplit corners, whose masks are zero.
                const uint64_t bit = j < 64 ? uint64_t(1) << j : 0;
                const float ws = (g.sMask & bit) ? -r.weight : r.weight;
                const float wt = (g.tMask & bit) ? -r.weight : r.weight;
                g.s += Vector3ScalarMultiply(ws, faceS[size_t(r.face)]);
                g.t += Vector3ScalarMultiply(wt, faceT[size_t(r.face)]);
            }
            if (g_gradNormal) {
                // Takes out the part along the normal, which needs a normal of unit length. With
                // GradNormal zero the raw sums are stored instead.
                g.s = Vector3Normalized(g.s - Vector3ScalarMultiply(Dot(normal, g.s), normal));
                g.t = Vector3Normalized(g.t - Vector3ScalarMultiply(Dot(normal, g.t), normal));
                // Bounded: each round halves the overlap of unit-ish vectors.
                for (int round = 0; g_gradGrad && Dot(g.s, g.t) > 0.01f && round < 64; ++round) {
                    // For unit vectors overlapping by 0.8, k is 0.4 and the overlap falls to 0.4;
                    // k2 is then measured against the changed S.
                    const float k = Dot(g.t, g.s) / 2.0f;
                    g.s -= Vector3ScalarMultiply(k, g.t);
                    const float k2 = Dot(g.s, g.t) / 2.0f;
                    g.t -= Vector3ScalarMultiply(k2, g.s);
                }
            }
            group.tangentFrames[size_t(g.corner)] = {g.s, g.t};
        }
    }
}
