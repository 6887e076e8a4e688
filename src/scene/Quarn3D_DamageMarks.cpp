/*
 * Turns hits on a mesh into triangles with volume-texture coordinates. The raycast tree of each
 * face group finds the faces near a spot or path, and those faces are copied whole rather than cut
 * to the mark's outline. A caller asks IsDamageSpotBlocked before AddDamageSpot; a streak starts
 * with AddDamageStreak and grows through ExtendDamageStreak by the index that returned. Both kinds
 * of change delete the matching buffer, and the Fill methods write out the current triangles.
 * Clone gives a separate mesh with the marks rebuilt on its own faces, while the instance list
 * pairs such meshes with their owners.
 */
#include "scene/Quarn3D_DamageMarks.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/LConfigValue.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_MeshVB.h"
#include "scene/Quarn3D_SimpleMesh.h"

LCONFIG_DEFINE_INT(g_iMaxStreaksCount, 8, true);
LCONFIG_DEFINE_INT(g_iMaxSpotCount, 16, true);
LCONFIG_DEFINE_FLOAT(cfg_DAMAGE_DECAL_SCALE, 4.0f, true);

namespace {

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The unit vector of v, or v itself when its length is 0.
Vector3 UnitOrSelf(const Vector3& v) {
    const double len = v.Length();
    if (len <= 0.0) return v;
    return Vector3(float(v.x / len), float(v.y / len), float(v.z / len));
}

const Vector3& CornerPosition(const Quarn3D_SimpleMesh& mesh, const Quarn3D_FaceGroup& g, int face, int k) {
    return mesh.positions[size_t(g.corners[size_t(g.faces[size_t(face)].c[k])].positionIndex)];
}

// Writes 18 floats per triangle: three corners of position and texture coordinate. The pointer is
// taken by reference and left after the last float, which lets FillStreakVertices pack several
// streaks end to end; 10 triangles need room for 180 floats.
void WriteVertices(const std::vector<DamageMarkTriangle>& list, float*& out) {
    for (const DamageMarkTriangle& t : list)
        for (int k = 0; k < 3; ++k) {
            *out++ = t.p[k].x;
            *out++ = t.p[k].y;
            *out++ = t.p[k].z;
            *out++ = t.t[k][0];
            *out++ = t.t[k][1];
            *out++ = t.t[k][2];
        }
}

}  // namespace

// Joins each point to the one before it, so n points give n - 1 segments and a lone point gives no
// triangles.
void DamageStreak::Rebuild(const Quarn3D_SimpleMesh& mesh) {
    triangles.clear();
    for (size_t i = 1; i < points.size(); ++i) BuildSegment(mesh, int(i - 1), int(i));
}

void DamageStreak::BuildSegment(const Quarn3D_SimpleMesh& mesh, int a, int b) {
    const Vector3 r = points[size_t(a)], s = points[size_t(b)];
    const float w = width;
    const Vector3 delta = s - r;
    const float h = float(delta.Length());
    const Vector3 dir = h > 0.0f ? delta * (1.0f / h) : delta;
    // With only two points the one segment is both first and last and gets an end cap on either
    // side.
    const bool first = a == 0;
    const bool last = b == int(points.size()) - 1;
    std::vector<int> faces;
    for (const Quarn3D_FaceGroup* g : mesh.faceGroups) {
        if (!g->raycastTree) continue;
        g->raycastTree->CollectFacesNearSegment(faces, *g, mesh.positions.data(), r, s, w);
        for (int f : faces) {
            DamageMarkTriangle tri;
            for (int k = 0; k < 3; ++k) tri.p[k] = CornerPosition(mesh, *g, f, k);
            // A runs across the path within the face's plane and B is square to both A and the
            // path. If the path runs exactly along the face normal, both come out as zero vectors
            // and the two cross coordinates stay at 0.5.
            const Vector3 n = UnitOrSelf(Vector3Cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]));
            const Vector3 A = UnitOrSelf(Vector3Cross(dir, n));
            const Vector3 B = UnitOrSelf(Vector3Cross(A, dir));
            for (int k = 0; k < 3; ++k) {
                const Vector3& p = tri.p[k];
                // J is the distance along the path from r, negative before its start. Clamping it
                // makes c the nearest point of the segment, so o is the corner's offset from the
                // path itself.
                const float J = float(Dot(p - r, dir));
                const Vector3 c = r + dir * std::clamp(J, 0.0f, h);
                const Vector3 o = p - c;
                // Depth 0.25 to 0.75 runs along the segment and 0.75 to 1 covers a cap one width
                // long. A corner halfway along gets 0.5; one lying a full width before the first
                // point gets 1 * 0.25 + 0.75 = 1.
                float z;
                if (first && J < 0.0f) {
                    z = std::fabs(J) / w * 0.25f + 0.75f;
                } else if (J > h && last) {
                    z = (J - h) / w * 0.25f + 0.75f;
                } else {
                    z = J / h;
                    if (J >= 0.0f && J <= h) z = z * 0.5f + 0.25f;
                }
                // The path's centre line maps to 0.5 and an offset of a quarter width reaches the
                // edge: with w = 4, an offset of 1 gives 1 * 2 / 4 + 0.5 = 1.
                tri.t[k][0] = float(Dot(o, A)) * 2.0f / w + 0.5f;
                tri.t[k][1] = float(Dot(o, B)) * 2.0f / w + 0.5f;
                tri.t[k][2] = z;
            }
            triangles.push_back(tri);
        }
    }
}

// A full list blocks further spots, since spots are not replaced as streaks are. Otherwise the new
// spot's scaled radius is the least distance between centres: at scale 4 and r = 2, a centre 7
// units away blocks and one exactly 8 away does not.
bool Quarn3D_SimpleMesh::IsDamageSpotBlocked(float x, float y, float z, float r) const {
    if (int(damageSpots.size()) >= g_iMaxSpotCount) return true;
    const Vector3 p(x, y, z);
    const double limit = double(cfg_DAMAGE_DECAL_SCALE) * r;
    for (const DamageSpot& s : damageSpots)
        if (std::sqrt(Vector3DistanceSquared(s.centre, p)) < limit) return true;
    return false;
}

// Does not test the limit or the spacing itself. The stored radius is already scaled, so
// BuildSpotTriangles must not scale it again.
void Quarn3D_SimpleMesh::AddDamageSpot(float x, float y, float z, float r) {
    damageSpots.push_back({Vector3(x, y, z), cfg_DAMAGE_DECAL_SCALE * r});
    BuildSpotTriangles(damageSpots.back());
    delete spotBuffer;
    spotBuffer = nullptr;
}

void Quarn3D_SimpleMesh::BuildSpotTriangles(const DamageSpot& spot) {
    std::vector<int> faces;
    const float inv = 1.0f / spot.radius;
    for (const Quarn3D_FaceGroup* g : faceGroups) {
        if (!g->raycastTree) continue;
        g->raycastTree->CollectFacesInSphere(faces, *g, positions.data(), spot.centre, spot.radius);
        for (int f : faces) {
            DamageMarkTriangle tri;
            for (int k = 0; k < 3; ++k) {
                tri.p[k] = CornerPosition(*this, *g, f, k);
                const Vector3 d = (tri.p[k] - spot.centre) * inv;
                // Maps the sphere's box to 0..1: the centre gives 0.5 and a corner one radius
                // along +x gives 1. Corners of large faces can fall outside that range.
                tri.t[k][0] = d.x * 0.5f + 0.5f;
                tri.t[k][1] = d.y * 0.5f + 0.5f;
                tri.t[k][2] = d.z * 0.5f + 0.5f;
            }
            spotTriangles.push_back(tri);
        }
    }
}

// The returned index names a slot, not a streak: once the slot is reused, the same index reaches
// the newer streak.
int Quarn3D_SimpleMesh::AddDamageStreak(const Vector3& from, const Vector3& to, float timeStamp,
                                        float width) {
    int index;
    if (int(damageStreaks.size()) >= g_iMaxStreaksCount && !damageStreaks.empty()) {
        // Takes the slot with the smallest time; on a tie the lowest index wins, so times 30, 10,
        // 10 pick slot 1. The old triangles need no clearing here because Rebuild does it.
        index = 0;
        for (size_t i = 1; i < damageStreaks.size(); ++i)
            if (damageStreaks[i].timeStamp < damageStreaks[size_t(index)].timeStamp) index = int(i);
        DamageStreak& s = damageStreaks[size_t(index)];
        s.width = width;
        s.timeStamp = timeStamp;
        s.points.clear();
    } else {
        index = int(damageStreaks.size());
        damageStreaks.push_back(DamageStreak{width, timeStamp, {}, {}});
    }
    DamageStreak& s = damageStreaks[size_t(index)];
    s.points.push_back(from);
    s.points.push_back(to);
    s.Rebuild(*this);
    delete streakBuffer;
    streakBuffer = nullptr;
    streakTriangleCount = CountStreakTriangles();
    return index;
}

void Quarn3D_SimpleMesh::ExtendDamageStreak(int index, const Vector3& point) {
    if (index < 0 || index >= int(damageStreaks.size())) return;
    DamageStreak& s = damageStreaks[size_t(index)];
    s.points.push_back(point);
    // The whole streak is rebuilt because the segment that used to be last has lost its end cap,
    // which changes its depth coordinates.
    s.Rebuild(*this);
    delete streakBuffer;
    streakBuffer = nullptr;
    streakTriangleCount = CountStreakTriangles();
}

int Quarn3D_SimpleMesh::CountStreakTriangles() const {
    int n = 0;
    for (const DamageStreak& s : damageStreaks) n += int(s.triangles.size());
    return n;
}

void Quarn3D_SimpleMesh::FillSpotVertices(float* out) const { WriteVertices(spotTriangles, out); }

void Quarn3D_SimpleMesh::FillStreakVertices(float* out) const {
    for (const DamageStreak& s : damageStreaks) WriteVertices(s.triangles, out);
}

void Quarn3D_SimpleMesh::AddInstanceCopy(Quarn3D_SimpleMesh* copy, Quarn3D_Instance* instance) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    instanceCopies.emplace_back(copy, instance);
}

// Takes no lock itself. A caller that adds a copy after getting null should hold the lock across
// both calls; the mutex is recursive, so AddInstanceCopy can take it again.
Quarn3D_SimpleMesh* Quarn3D_SimpleMesh::FindInstanceCopy(const Quarn3D_Instance* instance) const {
    for (const auto& [copy, owner] : instanceCopies)
        if (owner == instance) return copy;
    return nullptr;
}

void Quarn3D_SimpleMesh::RemoveInstanceCopy(const Quarn3D_Instance* instance) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (size_t i = 0; i < instanceCopies.size(); ++i)
        if (instanceCopies[i].second == instance) {
            // The list owns the copies, so the mesh is destroyed with its entry. The last entry
            // then fills the gap, which changes the order of the list.
            delete instanceCopies[i].first;
            instanceCopies[i] = instanceCopies.back();
            instanceCopies.pop_back();
            return;
        }
}

Quarn3D_SimpleMesh* Quarn3D_SimpleMesh::Clone() const {
    auto* m = new Quarn3D_SimpleMesh;
    m->positions = positions;
    m->normals = normals;
    m->texCoords = texCoords;
    for (const Quarn3D_FaceGroup* g : faceGroups) m->faceGroups.push_back(g->Clone());
    m->boundingSphere = boundingSphere;
    m->boundsMin = boundsMin;
    m->boundsMax = boundsMax;
    m->flags = flags;
    m->reserved = reserved;
    m->cullMode = cullMode;
    m->totalFaces = totalFaces;
    m->BuildBuffers(0x7fffffffu);
    // Comes after the positions and face groups are in place, because the marks are rebuilt from
    // them. Instance copies are not carried over.
    m->CopyDamageFrom(*this);
    return m;
}

void Quarn3D_SimpleMesh::CopyDamageFrom(const Quarn3D_SimpleMesh& source) {
    damageSpots = source.damageSpots;
    for (const DamageStreak& s : source.damageStreaks) {
        damageStreaks.push_back(s);
        // The copied triangles are discarded and computed again from this mesh's own faces, using
        // the streak's stored points and width.
        damageStreaks.back().Rebuild(*this);
    }
    delete streakBuffer;
    delete spotBuffer;
    streakBuffer = spotBuffer = nullptr;
    spotTriangles.clear();
    for (const DamageSpot& spot : damageSpots) BuildSpotTriangles(spot);
    streakTriangleCount = CountStreakTriangles();
}

void Quarn3D_SimpleMesh::ClearDamageMarks() {
    damageSpots.clear();
    spotTriangles.clear();
    damageStreaks.clear();
    streakTriangleCount = 0;
}
