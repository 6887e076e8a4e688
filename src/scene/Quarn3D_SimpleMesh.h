// The engine's CPU-side triangle mesh: shared positions, normals and texture
// coordinates, the face groups that index them, bounds, drawing settings and
// the vertex buffers built from it. Mesh nodes, decal meshes and chunk
// meshes each hold one.
// Threads: drawn on the device-owning thread; the hull-fracture worker
// makes and prepares meshes it alone holds. The lock guards the
// per-instance copies and damage marks only.
// State: positions and faces serve the simulation's ray casts; buffers and
// materials are presentation.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Matrix34.h"
#include "scene/Quarn3D_DamageMarks.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "core/Sphere.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

class Quarn3D_Stream;
class Quarn3D_MeshVB;
class Quarn3D_Instance;
class Quarn3D_Effect;

// Tunables of the mesh (parameter scripts). The weld takes its thresholds
// from its callers; the three merge thresholds are registered for scripts
// and read nowhere.
extern float positionMergeThreshold;
extern float normalMergeThreshold;
extern float TexCoordMergeThreshold;
extern bool PreloadTextures;

class Quarn3D_SimpleMesh {
public:
    enum : uint32_t {
        FLAG_BUILD_GEOMETRY = 0x1,
        FLAG_TANGENTS = 0x2,
        FLAG_SELF_ILLUMINATING = 0x4,
        FLAG_RECOMPUTE_PLANES = 0x8,
        FLAG_STORED_NORMALS = 0x10,
    };
    enum : uint32_t {
        BUILD_GEOMETRY = 0x1,
        BUILD_BOUNDS = 0x2,
        BUILD_PLANES = 0x4,
        BUILD_TREES = 0x8,
        BUILD_CENTROIDS = 0x10,
        BUILD_TEXEL_DENSITY = 0x20,
        BUILD_PREPARE = 0x40,
        BUILD_ALL = 0xFFFFFFFFu,
    };

    Quarn3D_SimpleMesh();
    ~Quarn3D_SimpleMesh();
    Quarn3D_SimpleMesh(const Quarn3D_SimpleMesh&) = delete;
    Quarn3D_SimpleMesh& operator=(const Quarn3D_SimpleMesh&) = delete;
    // An empty mesh with one faceless group per group of other, each with
    // that group's materials.
    void CopyLayoutFrom(const Quarn3D_SimpleMesh& other);

    // 0, or 1 when the record is refused.
    int Read(Quarn3D_Stream& stream, bool withMaterials);
    // False (error line) when the mesh does not fit the format.
    bool Write(Quarn3D_Stream& stream, bool withMaterials);
    void Reset(int groupCount, int positionCount, int normalCount, int texCoordCount);
    void FreeGeometry();
    void BuildBuffers(uint32_t buildFlags);
    void ComputeBounds();
    void ComputeNormals();
    void RemoveEmptyFaceGroups();
    // Chooses the effects a worker left stale and asks for the textures it
    // could not (the device-owning thread).
    void RefreshStaleEffects();
    // Asks the texture manager to load the groups' textures (main thread).
    void RequestTextures();
    // Makes what the first draw needs: stale effects chosen, the geometry
    // buffer built and the effects picked for it. A mesh a worker reads
    // while it is drawn is prepared first, so drawing writes none of it.
    void PrepareToDraw();
    void Weld(float positionThreshold, float normalThreshold, float texCoordThreshold);
    void AppendTransformed(const Quarn3D_SimpleMesh& source, const Matrix34& m);
    Quarn3D_FaceGroup::Face* GetFace(int i);
    const Quarn3D_FaceGroup::Corner& GetCorner(int i, int k);
    const Vector3& GetCornerPosition(int i, int k);
    void Render(Quarn3D_Effect* forcedEffect, Quarn3D_MeshVB* buffer);
    void DrawFaceGroup(Quarn3D_Effect* effect, int groupIndex, Quarn3D_MeshVB* buffer);
    // Render unless the current camera sees the bounding sphere outside.
    void DrawIfVisible();

    // Damage marks (on an instance's copy; never on the shared mesh).
    bool IsDamageSpotBlocked(float x, float y, float z, float r) const;
    void AddDamageSpot(float x, float y, float z, float r);
    int AddDamageStreak(const Vector3& from, const Vector3& to, float timeStamp, float width);
    void ExtendDamageStreak(int index, const Vector3& point);
    int CountStreakTriangles() const;
    void FillSpotVertices(float* out) const;
    void FillStreakVertices(float* out) const;
    void AddInstanceCopy(Quarn3D_SimpleMesh* copy, Quarn3D_Instance* instance);
    // The caller holds the lock.
    Quarn3D_SimpleMesh* FindInstanceCopy(const Quarn3D_Instance* instance) const;
    void RemoveInstanceCopy(const Quarn3D_Instance* instance);
    // A full copy with its own face trees and marks rebuilt on it.
    Quarn3D_SimpleMesh* Clone() const;
    void CopyDamageFrom(const Quarn3D_SimpleMesh& source);
    void BuildSpotTriangles(const DamageSpot& spot);
    void ClearDamageMarks();
    // One mark buffer's passes; cloakSet is the spot pass's cloak parameters.
    void DrawDamageMarks(Quarn3D_MeshVB* buffer, const void* cloakSet);

    int GetTriangleCount() const { return totalFaces; }
    // The device cull state for a cull mode under a world matrix: 1 none,
    // 2 clockwise, 3 counter-clockwise.
    static int CullState(uint8_t cullMode, const Matrix34& world, bool deviceMirror);

    int32_t totalFaces = 0;
    // Part of the drawing path that adds per-instance copies holds it while
    // it adds a streak copy, so it is recursive.
    std::recursive_mutex lock;
    std::vector<std::pair<Quarn3D_SimpleMesh*, Quarn3D_Instance*>> instanceCopies;
    std::vector<Quarn3D_FaceGroup*> faceGroups;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> texCoords;
    Vector2 texCoordOffset;
    uint32_t flags = 0;
    Sphere boundingSphere;
    Vector3 boundsMin;
    Vector3 boundsMax;
    int32_t reserved = 0;
    uint8_t cullMode = 1;
    Quarn3D_MeshVB* geometryBuffer = nullptr;
    // Built under a deferred-effects scope: its textures are still to be asked for.
    bool texturesUnrequested = false;
    Quarn3D_MeshVB* streakBuffer = nullptr;
    int32_t streakTriangleCount = 0;
    float decalTiling = 1.0f;
    Quarn3D_MeshVB* spotBuffer = nullptr;
    std::vector<DamageSpot> damageSpots;
    std::vector<DamageMarkTriangle> spotTriangles;
    std::vector<DamageStreak> damageStreaks;
};
