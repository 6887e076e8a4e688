/*
 * Culls, draws, ray-tests and regroups a mesh that is both a scene node and a holder of geometry.
 * Render places the bounding sphere in camera space, drops the mesh if it is out of view,
 * refreshes the detail blends and then draws either the shared geometry or the copy belonging to
 * the current instance. View and world matrices and the instance scale come from the shared scene
 * state, so they must be set before a mesh is drawn or ray-tested. The two database-wide functions
 * walk all nodes under the database lock and build buffers, or just the geometry that queries
 * need.
 */
#include "scene/Quarn3D_Mesh.h"

#include <algorithm>
#include <cmath>

#include "core/LDetMath.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"

namespace {

Quarn3D_MeshServices& Services() { return Quarn3D_GetMeshServices(); }

// A sphere has one radius, so the largest axis is used to keep the whole stretched mesh inside:
// scale (1, 2, 0.5) gives 2, and a radius of 3 becomes 6.
float LargestInstanceScale() {
    const Quarn3D_InstanceScaleState& s = Quarn3D_Scene().instanceScale;
    return std::max({s.scale.x, s.scale.y, s.scale.z});
}

}  // namespace

Quarn3D_Mesh::Quarn3D_Mesh(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name)
    : Quarn3D_Node(database, parent, name, true) {
    // Called from this body because virtual calls made during the base constructor would not yet
    // reach the overrides of Quarn3D_Mesh.
    RefreshParentMasks();
}

Quarn3D_Mesh::~Quarn3D_Mesh() = default;

Sphere Quarn3D_Mesh::GetViewSphere() const {
    Sphere s;
    Matrix34::TransformPoint(s.centre, boundingSphere.centre, Quarn3D_Scene().currentWorldView);
    s.radius = boundingSphere.radius;
    if (Quarn3D_Scene().instanceScale.active) s.radius *= LargestInstanceScale();
    return s;
}

// The order matters: the cull comes first, so a mesh out of view pays for neither the blend update
// nor the plane rebuild. A null cull hook counts as in view.
void Quarn3D_Mesh::Render() {
    Quarn3D_MeshServices& sv = Services();
    const Sphere s = GetViewSphere();
    if (sv.sphereOutsideView && sv.sphereOutsideView(s.centre, s.radius) == 1) return;
    UpdateScreenSize();
    // Planes are rebuilt late, on the first draw in view after the flag is set, and the flag is
    // cleared so that this happens once per request.
    if (flags & FLAG_RECOMPUTE_PLANES) {
        for (Quarn3D_FaceGroup* g : faceGroups) g->ComputeFacePlanes(positions.data(), true);
        flags &= ~uint32_t(FLAG_RECOMPUTE_PLANES);
    }
    if (Quarn3D_Instance* instance = sv.currentInstance ? sv.currentInstance() : nullptr) {
        // The copy is drawn under the lock: the chunk worker swaps in a new
        // copy and frees the old one under it.
        std::lock_guard<std::recursive_mutex> guard(lock);
        Quarn3D_SimpleMesh* copy = nullptr;
        for (auto& entry : instanceCopies)
            if (entry.second == instance) {
                copy = entry.first;
                break;
            }
        if (copy) {
            // Some instances want the shared geometry as well; it goes first and the copy follows.
            // An instance without a copy falls out of this block, releasing the lock, and draws
            // the shared mesh below.
            if (sv.drawsSharedUnderCopy && sv.drawsSharedUnderCopy(instance))
                Quarn3D_SimpleMesh::Render(nullptr, nullptr);
            copy->Render(nullptr, nullptr);
            return;
        }
    }
    Quarn3D_SimpleMesh::Render(nullptr, nullptr);
}

// Without a camera the last size and the blends stay as they were. With the centre at distance 10,
// radius 6, a width of 800 and a 90 degree view, f is 1 / sqrt(100 - 36) = 0.125 and the size is
// 0.125 * 800 / tan(45) = 100.
void Quarn3D_Mesh::UpdateScreenSize() {
    const Sphere s = GetViewSphere();
    const double d = std::sqrt(s.centre.LengthSquared());
    // With the eye inside or on the sphere, the root would be of a negative number or zero, so a
    // factor from the distance alone takes over.
    const double f = d <= s.radius ? 4.0 / d : 1.0 / std::sqrt(d * d - double(s.radius) * s.radius);
    float width = 0.0f, fov = 0.0f;
    Quarn3D_MeshServices& sv = Services();
    if (!sv.cameraViewport || !sv.cameraViewport(&width, &fov)) return;
    double size = f * width / LDetMath::Tan(double(fov) * 0.5);
    if (Quarn3D_Scene().instanceScale.active) size *= LargestInstanceScale();
    m_lastScreenSize = float(size);
    for (Quarn3D_FaceGroup* g : faceGroups) g->UpdateDetailBlend(m_lastScreenSize);
}

// Worked out afresh from the groups on each call; one group with a glow texture is enough to set
// the glow bit.
uint32_t Quarn3D_Mesh::GetTypeMask() const {
    uint32_t mask = 1u << QUARN3D_NODE_MESH;
    for (const Quarn3D_FaceGroup* g : faceGroups)
        if (g->textures.glow) mask |= kGlowMaskBit;
    return mask;
}

// The ray-cast trees are scaled along with the positions because Raycast uses both together.
void Quarn3D_Mesh::Scale(float x, float y, float z) {
    for (Vector3& p : positions) p = Vector3(p.x * x, p.y * y, p.z * z);
    for (Quarn3D_FaceGroup* g : faceGroups) g->ScaleRaycastTree(x, y, z);
}

// Appends to the collector without clearing it, one point per stored position, however many
// corners share it.
void Quarn3D_Mesh::AddTransformedVertices(Collector& collector, const Matrix34& world) {
    for (const Vector3& p : positions) {
        Vector3 out;
        Matrix34::TransformPoint(out, p, world);
        collector.push_back(out);
    }
}

int Quarn3D_Mesh::Read(Quarn3D_Stream& stream) {
    if (Quarn3D_SimpleMesh::Read(stream, true) != 0) return 1;
    // Set only after a successful read, so a failed one does not ask for geometry to be built.
    flags |= FLAG_BUILD_GEOMETRY;
    return 0;
}

void Quarn3D_BuildMeshBuffers(Quarn3D_Database* database) {
    if (!database) return;
    Quarn3D_DatabaseLock guard;
    for (Quarn3D_Node* n = database->GetFirstNode(); n; n = database->GetNextNode(n))
        if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n)) mesh->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
}

void Quarn3D_PrepareMeshGeometry(Quarn3D_Database* database) {
    if (!database) return;
    constexpr uint32_t kSteps = Quarn3D_SimpleMesh::BUILD_PLANES | Quarn3D_SimpleMesh::BUILD_TREES |
                                Quarn3D_SimpleMesh::BUILD_CENTROIDS;
    Quarn3D_DatabaseLock guard;
    for (Quarn3D_Node* n = database->GetFirstNode(); n; n = database->GetNextNode(n))
        if (auto* mesh = dynamic_cast<Quarn3D_Mesh*>(n)) {
            // The qualified name calls the simple mesh's own version, bypassing any override.
            mesh->Quarn3D_SimpleMesh::ComputeBounds();
            mesh->totalFaces = 0;
            for (Quarn3D_FaceGroup* g : mesh->faceGroups) {
                g->Prepare(*mesh, kSteps, database->GetName());
                // Faces are numbered through the whole mesh: groups of 10, 5 and 7 faces start at
                // 0, 10 and 15, and the total ends at 22.
                g->firstFace = mesh->totalFaces;
                mesh->totalFaces += g->GetFaceCount();
            }
        }
}

void Quarn3D_Mesh::Write(Quarn3D_Stream& stream) { Quarn3D_SimpleMesh::Write(stream, true); }

// A hidden mesh leaves out its own triangles but still passes on the count from the base call.
int Quarn3D_Mesh::SelectLODRecursive(int level) {
    const int below = Quarn3D_Node::SelectLODRecursive(level);
    return (m_flags & FLAG_HIDDEN) ? below : below + GetTriangleCount();
}

bool Quarn3D_Mesh::HasDepthSortedGeometry() {
    Quarn3D_MeshServices& sv = Services();
    if (!sv.isDepthSorted) return false;
    for (const Quarn3D_FaceGroup* g : faceGroups)
        if (sv.isDepthSorted(g->GetEffectiveTextureMaterial())) return true;
    return false;
}

// Clips the ray to the best hit so far, tests the world sphere, then moves the ray into local
// space for the face groups. A fraction along the segment means the same in both spaces, so
// bestFraction needs no conversion.
bool Quarn3D_Mesh::Raycast(BSPRay& ray) {
    const Matrix34& w = Quarn3D_Scene().currentWorld;
    const Vector3 d = ray.end - ray.start;
    // With bestFraction at 0.25 on a ray from x = 0 to x = 100, the segment ends at 25, and a mesh
    // wholly beyond that is rejected early.
    const Vector3 p(float(ray.start.x + double(d.x) * ray.bestFraction),
                    float(ray.start.y + double(d.y) * ray.bestFraction),
                    float(ray.start.z + double(d.z) * ray.bestFraction));
    Sphere world;
    Matrix34::TransformPoint(world.centre, boundingSphere.centre, w);
    world.radius = boundingSphere.radius;
    if (!SegmentTouchesSphere(ray.start, p, world)) return false;
    const Vector3 start = ray.start, end = ray.end;
    Matrix34::InverseTransformPoint(ray.start, w, start);
    Matrix34::InverseTransformPoint(ray.end, w, end);
    bool hit = false;
    for (const Quarn3D_FaceGroup* g : faceGroups) {
        // Any hit will do unless the nearest is asked for; then the remaining groups must be tried
        // too.
        if (hit && !(ray.flags & BSPRay::FLAG_NEAREST)) break;
        if (g->Raycast(ray, positions.data())) hit = true;
    }
    // Restored from the saved values, on a miss as well, so the caller's ray comes back without
    // rounding from a round trip.
    ray.start = start;
    ray.end = end;
    if (hit) {
        const Vector3 n = ray.hitNormal;
        Matrix34::RotateVector(ray.hitNormal, w, n);
    }
    return hit;
}

// Replaces the groups with one per distinct material set, in order of first appearance. Group
// indices change, so draw records made earlier by Quarn3D_MeshVB::Create no longer match.
void Quarn3D_Mesh::MergeFaceGroupsByMaterial() {
    if (faceGroups.empty()) return;
    struct Key {
        Quarn3D_FaceGroup* source;
        int faces;
        Quarn3D_FaceGroup* merged;
        CornerHash* hash;
    };
    std::vector<Key> keys;
    std::vector<size_t> keyOf(faceGroups.size());
    auto same = [](const Quarn3D_FaceGroup* a, const Quarn3D_FaceGroup* b) {
        return a->GetLightingMaterial() == b->GetLightingMaterial() &&
               a->GetEffectiveTextureMaterial() == b->GetEffectiveTextureMaterial() &&
               a->textures.diffuse == b->textures.diffuse && a->textures.normal == b->textures.normal &&
               a->textures.detail == b->textures.detail && a->textures.specular == b->textures.specular;
    };
    // Groups with materials A, B, A and 10, 4 and 6 faces give two keys with 16 and 4 faces, and
    // keyOf holds 0, 1, 0.
    for (size_t i = 0; i < faceGroups.size(); ++i) {
        size_t k = 0;
        while (k < keys.size() && !same(keys[k].source, faceGroups[i])) ++k;
        if (k == keys.size()) keys.push_back(Key{faceGroups[i], 0, nullptr, nullptr});
        keys[k].faces += faceGroups[i]->GetFaceCount();
        keyOf[i] = k;
    }
    for (Key& key : keys) {
        key.merged = Quarn3D_FaceGroup::CopyMaterialsFrom(*key.source);
        key.merged->AssignMaterials(key.source->GetLightingMaterial(),
                                    key.source->GetEffectiveTextureMaterial());
        key.merged->faces.reserve(size_t(key.faces));
        key.hash = new CornerHash(key.merged->corners);
    }
    for (size_t i = 0; i < faceGroups.size(); ++i) {
        Key& key = keys[keyOf[i]];
        const Quarn3D_FaceGroup* g = faceGroups[i];
        for (const Quarn3D_FaceGroup::Face& f : g->faces) {
            Quarn3D_FaceGroup::Face nf = f;
            for (int k = 0; k < 3; ++k) {
                const Quarn3D_FaceGroup::Corner& c = g->corners[size_t(f.c[k])];
                // Corners with the same three indices are shared within the merged group: two
                // triangles with a common edge need four corners, not six.
                nf.c[k] = key.hash->FindOrAdd(c.positionIndex, c.normalIndex, c.texCoordIndex);
            }
            key.merged->faces.push_back(nf);
        }
    }
    // The old groups can go only now, since the keys and the copying above read from them.
    for (Quarn3D_FaceGroup* g : faceGroups) delete g;
    faceGroups.clear();
    for (Key& key : keys) {
        delete key.hash;
        faceGroups.push_back(key.merged);
    }
}
