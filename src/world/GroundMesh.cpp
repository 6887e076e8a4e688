/*
 * Makes spheres by pushing the grid points of six cube faces out to a radius, and draws them in up
 * to three passes. BuildCubeSphere gives a mesh six face groups, then either fills the mesh's own
 * vertices or points it at one unit sphere that is kept here and counted by its users. In the
 * shared case the mesh's groups supply textures and materials, the unit sphere supplies the
 * vertices, and the radius goes into the world matrix for each draw. Render draws the surface,
 * then borrows the same groups for the overlay and atmosphere passes.
 */
#include "world/GroundMesh.h"

#include <cmath>
#include <vector>

#include <algorithm>

#include "core/LLog.h"
#include "platform/PlatTime.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_ZSort.h"

// A grid point is N + x * U + y * V with x and y from -1 to 1. In all six rows U cross V equals
// -N, so one winding order in BuildFaces suits every face; flipping a single sign here would turn
// that face inside out.
const CubeSphereFace kCubeSphereFaces[6] = {
    {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}}, {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
};

namespace {

constexpr int kMaxCells = 64;

// Made by the first BuildCubeSphere call that wants shared geometry and deleted by the destructor
// of the last mesh using it.
Quarn3D_SimpleMesh* s_shared = nullptr;
int s_sharedUses = 0;
// tan((i / n - 0.5) * pi / 2), cached for the last cell count.
int s_tangentCount = -1;
double s_tangents[kMaxCells + 1];
double s_buildSeconds = 0.0;

// Spaces the grid by equal angles, not equal lengths, so cells near a face's corners do not shrink
// as much on the sphere. For n = 4 the values are -1, -0.414, 0, 0.414 and 1; the ends of exactly
// one cube half-width make neighbouring faces meet. n must already be within 1 .. kMaxCells, or
// the table overflows.
void FillTangents(int n) {
    if (n == s_tangentCount) return;
    for (int i = 0; i <= n; ++i) s_tangents[i] = std::tan((double(i) / n - 0.5) * M_PI * 0.5);
    s_tangentCount = n;
}

float Inset(float value, int t) {
    if (t <= 0) return value;
    return 0.5f / float(t) + float(t - 1) / float(t) * value;
}

void CopyRecord(Quarn3D_FaceGroup& g, const GroundFaceRecord& r) {
    g.textures.diffuse = r.diffuse;
    g.textures.normal = r.normal;
    g.textures.detail = r.detail;
    g.textures.specular = r.specular;
}

// The six faces into target: positions scaled by radius, one corner per
// vertex, triangles wound outward (shared) or inward (own).
void BuildFaces(Quarn3D_SimpleMesh& target, std::vector<Quarn3D_FaceGroup*>& groups, int n, float radius,
                bool inward, int inset) {
    // n cells need n + 1 points an edge: n = 2 gives 9 vertices a face and 54 in all. Faces do not
    // share their edge vertices, because each face has its own texture coordinates there.
    const int side = n + 1;
    const int perFace = side * side;
    target.positions.resize(size_t(6 * perFace));
    target.normals.resize(size_t(6 * perFace));
    target.texCoords.resize(size_t(6 * perFace));
    for (int f = 0; f < 6; ++f) {
        const CubeSphereFace& face = kCubeSphereFaces[f];
        Quarn3D_FaceGroup& g = *groups[size_t(f)];
        const int base = f * perFace;
        g.corners.resize(size_t(perFace));
        for (int j = 0; j <= n; ++j)
            for (int k = 0; k <= n; ++k) {
                const int local = j * side + k;
                // On face 0 the point j = k = 0 is N - U - V = (1, 1, 1), which the next line
                // shortens to (0.577, 0.577, 0.577). That unit vector serves as the normal too, so
                // normals point outward even on a mesh wound inward.
                const Vector3 d = face.n + face.u * float(s_tangents[k]) + face.v * float(s_tangents[j]);
                const Vector3 p = d * (1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
                target.positions[size_t(base + local)] = p * radius;
                target.normals[size_t(base + local)] = p;
                target.texCoords[size_t(base + local)] =
                    Vector2(Inset(float(k) / float(n), inset), Inset(float(j) / float(n), inset));
                // Corners hold indices into the whole mesh, while SetFace below takes indices into
                // this group's corners, so base is added here and not there.
                g.corners[size_t(local)] = {base + local, base + local, base + local};
            }
        const Quarn3D_LightingMaterial* keep = g.GetLightingMaterial();
        g.SetFaceCountAndMaterial(2 * n * n, const_cast<Quarn3D_LightingMaterial*>(keep));
        int t = 0;
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                // The cell's four points: for n = 2, j = 1, k = 0 they are 3, 4, 6 and 7. Inward
                // triangles are (3, 6, 4) and (4, 6, 7); outward ones swap the order to (3, 4, 6)
                // and (4, 7, 6).
                const int a = j * side + k, b = a + 1, c = a + side, d = c + 1;
                if (inward) {
                    g.SetFace(t++, a, c, b);
                    g.SetFace(t++, b, c, d);
                } else {
                    g.SetFace(t++, a, b, c);
                    g.SetFace(t++, b, d, c);
                }
            }
    }
}

void FinishGeometry(Quarn3D_SimpleMesh& target) {
    const double start = plat::MonotonicSeconds();
    for (Quarn3D_FaceGroup* g : target.faceGroups) {
        g->ComputeFacePlanes(target.positions.data(), false);
        g->ComputeCentroids(target.positions.data());
    }
    target.ComputeBounds();
    s_buildSeconds += plat::MonotonicSeconds() - start;
    target.totalFaces = 0;
    for (const Quarn3D_FaceGroup* g : target.faceGroups) target.totalFaces += g->GetFaceCount();
}

}  // namespace

GroundMesh::GroundMesh(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name, float radius,
                       bool hasBump)
    : Quarn3D_Mesh(database, parent, name), m_radius(radius) {
    if (hasBump) m_meshFlags |= MESH_BUMP;
    // Bounds come straight from the radius because a mesh on shared geometry has no positions of
    // its own to compute them from.
    boundsMin = Vector3(-radius, -radius, -radius);
    boundsMax = Vector3(radius, radius, radius);
    boundingSphere.centre = Vector3(0, 0, 0);
    boundingSphere.radius = radius;
    const Quarn3D_Color black{0.0f, 0.0f, 0.0f}, white{1.0f, 1.0f, 1.0f};
    m_atmosphereMaterial = new Quarn3D_LightingMaterial(
        database, "atmosphere", Quarn3D_LightingMaterial::KIND_PLAIN, black, white, black, 10.0f, 0);
    // Without a database to hold it (no engine) the mesh keeps it.
    m_ownsAtmosphereMaterial = m_atmosphereMaterial->GetDatabase() == nullptr;
}

GroundMesh::~GroundMesh() {
    if (m_ownsAtmosphereMaterial) delete m_atmosphereMaterial;
    // Gives back the use that BuildCubeSphere counted for this mesh. A mesh whose m_shared is set
    // without raising the count would bring the deletion forward while others still draw.
    if (m_shared && --s_sharedUses <= 0) {
        delete s_shared;
        s_shared = nullptr;
        s_sharedUses = 0;
    }
}

void GroundMesh::SetAtmosphereTexture(Quarn3D_Texture* texture, int face) {
    if (face < 0 || face >= 6) return;
    m_atmosphereTextures[face] = texture;
    if (texture) texture->Request(1);
}

void GroundMesh::SetOverlayTexture(Quarn3D_Texture* texture, int face) {
    if (face < 0 || face >= 6) return;
    m_overlayTextures[face] = texture;
    if (texture) texture->Request(1);
}

namespace {
// The shared unit geometry takes the mesh's size from a scaled world.
class ScaledWorld {
public:
    explicit ScaledWorld(float radius) {
        Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
        m_world = scene.currentWorld;
        m_worldView = scene.currentWorldView;
        // Scales the 3 x 3 part alone, so the sphere grows about its own centre and stays in
        // place. The world-view matrix is derived from the world matrix and has to be rebuilt
        // after it.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) scene.currentWorld.m[r][c] *= radius;
        Matrix34::Multiply(scene.currentWorldView, scene.currentWorld, scene.cameraView);
    }
    ~ScaledWorld() {
        Quarn3D_SceneEngineState& scene = Quarn3D_Scene();
        scene.currentWorld = m_world;
        scene.currentWorldView = m_worldView;
    }

private:
    Matrix34 m_world, m_worldView;
};
}  // namespace

void GroundMesh::DrawFaces(Quarn3D_Effect* effect) {
    if (!m_shared) {
        // The class names matter: a plain Render() would dispatch back to GroundMesh::Render and
        // recurse without end.
        if (effect)
            Quarn3D_SimpleMesh::Render(effect, nullptr);
        else
            Quarn3D_Mesh::Render();
        return;
    }
    m_shared->PrepareToDraw();
    if (!m_shared->geometryBuffer) return;
    ScaledWorld scaled(m_radius);
    Quarn3D_SimpleMesh::Render(effect, m_shared->geometryBuffer);
}

void GroundMesh::Render() {
    DrawFaces(nullptr);
    // Slot 0 decides for all six faces, so a texture set on another face alone does not start a
    // pass.
    const bool overlay = m_overlayTextures[0] != nullptr, atmosphere = m_atmosphereTextures[0] != nullptr;
    if (!overlay && !atmosphere) return;
    // The extra passes borrow the face groups' stages and put them back.
    struct Saved {
        TextureSet textures;
        Quarn3D_TextureMaterial* texture;
        Quarn3D_LightingMaterial* lighting;
    } saved[6];
    const size_t groups = std::min<size_t>(faceGroups.size(), 6);
    for (size_t i = 0; i < groups; ++i)
        saved[i] = {faceGroups[i]->textures, faceGroups[i]->GetTextureMaterial(),
                    faceGroups[i]->GetLightingMaterial()};
    Quarn3D_ZSort* zsort = Quarn3D_GetZSort();
    const bool queued = zsort && zsort->SetEnabled(false);
    // Keeps just the bump bit, so that OR-ing it back at the end restores it if it was set and
    // leaves the other flags as they are.
    const uint32_t bump = m_meshFlags & MESH_BUMP;
    m_meshFlags &= ~uint32_t(MESH_BUMP);
    Quarn3D_MeshServices& services = Quarn3D_GetMeshServices();

    if (overlay) {
        Quarn3D_TextureMaterial* threshold = Quarn3D_FindTextureMaterial(nullptr, "alphathreshold");
        const int keptRef = threshold ? threshold->m_alphaRef : 0;
        // The threshold falls and rises over a pulse of 2: 255 at 0, 74 at 0.5, 12 at 1, 74 at
        // 1.5, then 255 again. The 0.95 cap stops it from reaching 0. The material is looked up by
        // name and not owned here, hence the old value is put back after the draw.
        if (threshold)
            threshold->m_alphaRef =
                int((1.0f - std::min(float(std::sin(std::fmod(m_overlayPulse, 2.0f) * M_PI * 0.5)), 0.95f)) *
                    255.0f);
        for (size_t i = 0; i < groups; ++i) {
            TextureSet set;
            set.diffuse = m_overlayTextures[i] ? m_overlayTextures[i] : m_overlayTextures[0];
            faceGroups[i]->textures = set;
            faceGroups[i]->AssignMaterials(saved[i].lighting, threshold);
        }
        // The cache holds the effect; this draw takes and gives back a count.
        Quarn3D_Effect* capture = Quarn3D_AcquireEffect("planetcapture");
        Quarn3D_LightingMaterial* keptOverride = services.overrideLightingMaterial;
        services.overrideLightingMaterial = m_atmosphereMaterial;
        DrawFaces(capture);
        services.overrideLightingMaterial = keptOverride;
        Quarn3D_ReleaseEffect(capture);
        if (threshold) threshold->m_alphaRef = keptRef;
    }
    if (atmosphere) {
        Quarn3D_TextureMaterial* alpha = Quarn3D_FindTextureMaterial(nullptr, "alpha");
        for (size_t i = 0; i < groups; ++i) {
            TextureSet set;
            // Unlike the overlay, a face without an atmosphere texture does not fall back to face
            // 0.
            set.diffuse = m_atmosphereTextures[i];
            faceGroups[i]->textures = set;
            faceGroups[i]->AssignMaterials(m_atmosphereMaterial, alpha);
        }
        Quarn3D_Effect* lit = Quarn3D_AcquireEffect("diffuse");
        DrawFaces(lit);
        Quarn3D_ReleaseEffect(lit);
    }

    for (size_t i = 0; i < groups; ++i) {
        faceGroups[i]->textures = saved[i].textures;
        faceGroups[i]->AssignMaterials(saved[i].lighting, saved[i].texture);
    }
    m_meshFlags |= bump;
    if (zsort) zsort->SetEnabled(queued);
}

// Uses the shared sphere's own face groups instead of this mesh's, so the textures and materials
// set on this mesh play no part. The radius still comes from the scaled world.
void GroundMesh::DrawShadowGeometry(Quarn3D_Effect* effect) {
    if (!effect) return;
    if (!m_shared) {
        Quarn3D_SimpleMesh::Render(effect, nullptr);
        return;
    }
    ScaledWorld scaled(m_radius);
    m_shared->Quarn3D_SimpleMesh::Render(effect, nullptr);
}

uint32_t GroundMesh::GetTypeMask() const { return Quarn3D_Mesh::GetTypeMask() | kGroundTypeBit; }

bool BuildCubeSphere(GroundMesh& mesh, int n, Quarn3D_LightingMaterial* material, bool ownGeometry, int inset,
                     const GroundFaceRecord* records) {
    if (n < 1 || n > kMaxCells) {
        LWARN("BuildCubeSphere(): %d cells per face is outside 1 .. %d\n", n, kMaxCells);
        return false;
    }
    auto makeGroups = [&](Quarn3D_SimpleMesh& target) {
        // Old groups are deleted first, so a mesh can be filled again. The new ones follow the
        // order of kCubeSphereFaces, which the records and Render's texture slots also rely on.
        for (Quarn3D_FaceGroup* g : target.faceGroups) delete g;
        target.faceGroups.clear();
        for (int f = 0; f < 6; ++f) {
            auto* g = new Quarn3D_FaceGroup;
            if (material) g->SetLightingMaterial(material);
            if (records) CopyRecord(*g, records[f]);
            target.faceGroups.push_back(g);
        }
    };
    if (!ownGeometry) {
        makeGroups(mesh);
        mesh.UseSharedGeometry(nullptr);
        // An existing sphere is taken as it stands: n and inset shape it only when it is first
        // made.
        if (s_shared) {
            mesh.UseSharedGeometry(s_shared);
            ++s_sharedUses;
            return true;
        }
        s_shared = new Quarn3D_SimpleMesh;
        s_shared->flags = Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY | Quarn3D_SimpleMesh::FLAG_TANGENTS |
                          Quarn3D_SimpleMesh::FLAG_STORED_NORMALS;
        makeGroups(*s_shared);
        mesh.UseSharedGeometry(s_shared);
        ++s_sharedUses;
        FillTangents(n);
        BuildFaces(*s_shared, s_shared->faceGroups, n, 1.0f, false, inset);
        FinishGeometry(*s_shared);
        s_shared->BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL);
        mesh.totalFaces = s_shared->totalFaces;
        return true;
    }
    makeGroups(mesh);
    mesh.flags |= Quarn3D_SimpleMesh::FLAG_BUILD_GEOMETRY | Quarn3D_SimpleMesh::FLAG_STORED_NORMALS;
    FillTangents(n);
    // The radius goes into the positions themselves here, so DrawFaces draws such a mesh without
    // ScaledWorld.
    BuildFaces(mesh, mesh.faceGroups, n, mesh.GetRadius(), true, inset);
    FinishGeometry(mesh);
    return true;
}

Quarn3D_SimpleMesh* GetSharedCubeSphere() { return s_shared; }
int GetSharedCubeSphereUseCount() { return s_sharedUses; }

double TakeCubeSphereBuildSeconds() {
    const double s = s_buildSeconds;
    s_buildSeconds = 0.0;
    return s;
}
