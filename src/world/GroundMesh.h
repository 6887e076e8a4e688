// The cube sphere: a sphere made of six subdivided cube faces, one face
// group each. Planets draw it from outside through one shared unit
// geometry; the space background's sky box owns its geometry and is seen
// from inside.
// Threads: the main thread. State: presentation only.
#pragma once

#include <cstdint>

#include "core/Vector3.h"
#include "scene/Quarn3D_Mesh.h"

class Quarn3D_Effect;
class Quarn3D_LightingMaterial;
class Quarn3D_Texture;

// One cube face: horizontal axis U, vertical axis V and centre N.
struct CubeSphereFace {
    Vector3 u, v, n;
};
extern const CubeSphereFace kCubeSphereFaces[6];

// What the planet class hands to each face group (its texture stages).
struct GroundFaceRecord {
    Quarn3D_Texture* diffuse = nullptr;
    Quarn3D_Texture* normal = nullptr;
    Quarn3D_Texture* detail = nullptr;
    Quarn3D_Texture* specular = nullptr;
};

class GroundMesh : public Quarn3D_Mesh {
public:
    static constexpr uint32_t kGroundTypeBit = 0x20;
    enum : uint32_t { MESH_ALWAYS = 0x1, MESH_BUMP = 0x2 };

    GroundMesh(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name, float radius,
               bool hasBump);
    ~GroundMesh() override;

    // The surface, then the capture overlay and the atmosphere when their
    // first face has a texture.
    void Render() override;
    // A mesh's type mask with kGroundTypeBit: the shadow pass draws such
    // meshes through DrawShadowGeometry.
    uint32_t GetTypeMask() const override;
    void DrawShadowGeometry(Quarn3D_Effect* effect);
    // Stores a face's texture and requests it (a null overlay clears it).
    void SetAtmosphereTexture(Quarn3D_Texture* texture, int face);
    void SetOverlayTexture(Quarn3D_Texture* texture, int face);
    Quarn3D_LightingMaterial* GetAtmosphereMaterial() const { return m_atmosphereMaterial; }

    float GetRadius() const { return m_radius; }
    // The shared unit sphere this mesh draws through, or null (own geometry).
    Quarn3D_SimpleMesh* GetSharedGeometry() const { return m_shared; }
    void UseSharedGeometry(Quarn3D_SimpleMesh* shared) { m_shared = shared; }

    uint32_t m_meshFlags = MESH_ALWAYS;
    Quarn3D_Texture* m_overlayTextures[6] = {};
    float m_overlayPulse = 0.0f;
    Quarn3D_Texture* m_atmosphereTextures[6] = {};

private:
    // Draws the face groups through the shared geometry scaled to the
    // radius (or the own geometry), with effect forced when given.
    void DrawFaces(Quarn3D_Effect* effect);

    float m_radius;
    Quarn3D_SimpleMesh* m_shared = nullptr;
    Quarn3D_LightingMaterial* m_atmosphereMaterial = nullptr;
    bool m_ownsAtmosphereMaterial = false;
};

// Fills a ground mesh with the cube sphere of n cells per face edge (1 ..
// 64): six face groups of (n + 1)^2 vertices and 2 n^2 triangles. Own
// geometry is scaled by the mesh radius and wound to be seen from inside;
// shared geometry goes into the shared unit sphere (made by the first mesh
// that needs it) and is seen from outside. With an inset t > 0 texture
// coordinates keep half a texel of t off the face edges. records (six, or
// null) are copied into the face groups. False when n is out of range.
bool BuildCubeSphere(GroundMesh& mesh, int n, Quarn3D_LightingMaterial* material, bool ownGeometry, int inset,
                     const GroundFaceRecord* records);

// The shared unit sphere and how many meshes use it (0: none exists).
Quarn3D_SimpleMesh* GetSharedCubeSphere();
int GetSharedCubeSphereUseCount();
// Seconds spent on the face groups' normals and bounds since the last reset
// (the game opening logs the total).
double TakeCubeSphereBuildSeconds();
