// A face group: the triangles of one mesh drawn with one material. It holds
// the faces, the corner table into its mesh's position, normal and
// texture-coordinate arrays, optional tangent frames, the materials and
// textures, the chosen effect and a face tree for ray and distance queries.
// Threads: one thread at a time (the main thread, or the hull-fracture
// worker for chunk meshes it alone holds); no lock of its own.
// State: faces, planes and ray queries serve the simulation's ray casts;
// materials and effects are presentation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Plane.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

class Quarn3D_Stream;
class Quarn3D_SimpleMesh;
class Quarn3D_Texture;
class Quarn3D_TextureMaterial;
class Quarn3D_LightingMaterial;
class Quarn3D_Effect;

// Tunables of the ray query and the detail blend (parameter scripts).
extern int bspRaycast;
extern bool puntdetail;

// The textures a texture material reads when it names and applies an effect.
struct TextureSet {
    Quarn3D_Texture* diffuse = nullptr;
    Quarn3D_Texture* normal = nullptr;
    Quarn3D_Texture* detail = nullptr;
    Quarn3D_Texture* specular = nullptr;
    Quarn3D_Texture* glow = nullptr;
    float detailTexCoordScale = 6.0f;
    float detailBlend = 0.0f;
};

class Quarn3D_FaceGroup {
public:
    static constexpr int kShaderNameSize = 64;
    // Read flag: the record holds a material record.
    static constexpr uint32_t kWithMaterials = 0x1;

    struct Face {
        int32_t c[3];  // c0, c1, c2: indices into the corners
        Vector3 centroid;
        Plane plane;  // normal (P2 - P0) x (P1 - P0), unnormalised
    };
    struct Corner {
        int32_t positionIndex;
        int32_t normalIndex;
        int32_t texCoordIndex;
        bool operator==(const Corner& o) const {
            return positionIndex == o.positionIndex && normalIndex == o.normalIndex &&
                   texCoordIndex == o.texCoordIndex;
        }
    };
    struct TangentFrame {
        Vector3 tangent;
        Vector3 binormal;
    };

    Quarn3D_FaceGroup();
    virtual ~Quarn3D_FaceGroup();
    Quarn3D_FaceGroup(const Quarn3D_FaceGroup&) = delete;
    Quarn3D_FaceGroup& operator=(const Quarn3D_FaceGroup&) = delete;
    // An empty group with other's material block.
    static Quarn3D_FaceGroup* CopyMaterialsFrom(const Quarn3D_FaceGroup& other);
    // This group takes other's material block (materials, textures, weight,
    // effect and shader name); faces and corners stay.
    void TakeMaterialBlockFrom(const Quarn3D_FaceGroup& other) { CopyMaterialBlock(other); }

    // 0, or 1 when the record is refused (a corner or index outside its
    // table, a bad face tree, or a cut-off record).
    int Read(Quarn3D_Stream& stream, Quarn3D_SimpleMesh& mesh, uint32_t flags);
    // False (error line) when the group cannot be written in the format.
    bool Write(Quarn3D_Stream& stream, Quarn3D_SimpleMesh& mesh, uint32_t flags);
    void ReadMaterials(Quarn3D_Stream& stream);
    void WriteMaterials(Quarn3D_Stream& stream) const;

    void SetFaceCount(int n);
    void SetFaceCountAndMaterial(int n, Quarn3D_LightingMaterial* material);
    Face& SetFace(int i, int a, int b, int c);
    void FlipWinding();
    bool ComputeFacePlanes(const Vector3* positions, bool removeDegenerate);
    void ComputeCentroids(const Vector3* positions);
    void AccumulateNormals(Vector3* normals) const;
    void ComputeTexelDensity(const Quarn3D_SimpleMesh& mesh);
    void Prepare(Quarn3D_SimpleMesh& mesh, uint32_t flags, const char* databaseName);
    void RebuildRaycastTree(const Vector3* positions, int positionCount);
    void ScaleRaycastTree(float x, float y, float z);
    bool Raycast(BSPRay& query, const Vector3* positions) const;
    bool RaycastFace(int faceIndex, BSPRay& query, const Vector3* positions) const;
    bool RaycastFaceList(int count, const uint16_t* faceIndices, BSPRay& query,
                         const Vector3* positions) const;

    Quarn3D_LightingMaterial* GetLightingMaterial() const { return m_lightingMaterial; }
    Quarn3D_TextureMaterial* GetTextureMaterial() const { return m_textureMaterial; }
    Quarn3D_TextureMaterial* GetEffectiveTextureMaterial() const;
    void SetLightingMaterial(Quarn3D_LightingMaterial* material);
    void SetTextureMaterial(Quarn3D_TextureMaterial* material);
    void SetTextureMaterialByName(const char* name, bool hasTangents);
    // Both materials stored; the effect is left as it is.
    void AssignMaterials(Quarn3D_LightingMaterial* lighting, Quarn3D_TextureMaterial* texture) {
        m_lightingMaterial = lighting;
        m_textureMaterial = texture;
    }
    // Names over 63 characters are cut there with a warning.
    void SetShaderName(const char* name);
    const char* GetShaderName() const { return m_shaderName; }
    // Under a deferred-effects scope only marks the effect stale.
    void RefreshEffect(bool hasTangents);
    // Chooses a stale effect again (the device-owning thread).
    void RefreshStaleEffect();
    bool IsEffectStale() const { return m_effectStale; }
    void SetEffect(Quarn3D_Effect* effect);
    Quarn3D_Effect* GetEffect() const { return m_effect; }
    Quarn3D_Effect* GetRenderEffect(bool allowSubstitute);
    void ApplyMaterials(Quarn3D_Effect* effect);
    void UpdateDetailBlend(float screenScale);
    Quarn3D_FaceGroup* Clone() const;

    int GetFaceCount() const { return int(faces.size()); }
    int GetCornerCount() const { return int(corners.size()); }
    bool HasTangents() const { return !tangentFrames.empty(); }
    // Lighting-material flags (0 without one).
    uint32_t LightingFlags() const;

    std::vector<Face> faces;
    std::vector<Corner> corners;
    std::vector<TangentFrame> tangentFrames;
    float texelDensity = 0.0f;
    int32_t firstFace = 0;
    TextureSet textures;
    float materialWeight = 1.0f;
    Quarn3D_AxisAlignedBSP* raycastTree = nullptr;

private:
    void CopyMaterialBlock(const Quarn3D_FaceGroup& other);

    Quarn3D_LightingMaterial* m_lightingMaterial = nullptr;
    Quarn3D_TextureMaterial* m_textureMaterial = nullptr;
    Quarn3D_Effect* m_effect = nullptr;
    char m_shaderName[kShaderNameSize] = {};
    bool m_effectStale = false;
    bool m_staleTangents = false;
};

// While one lives on a thread, face groups there leave the effect cache alone
// and mark their effects stale instead: workers build meshes, and the owner
// thread picks their effects when it collects them (or at their first draw).
class Quarn3D_DeferredEffectsScope {
public:
    Quarn3D_DeferredEffectsScope();
    ~Quarn3D_DeferredEffectsScope();
    Quarn3D_DeferredEffectsScope(const Quarn3D_DeferredEffectsScope&) = delete;
    Quarn3D_DeferredEffectsScope& operator=(const Quarn3D_DeferredEffectsScope&) = delete;
    static bool Active();

private:
    bool m_previous;
};

// Deduplicates corners: 256 buckets by the low 8 bits of the position index.
class CornerHash {
public:
    // Indexes every corner already in list, in order.
    explicit CornerHash(std::vector<Quarn3D_FaceGroup::Corner>& list);
    // A hash over a list of its own.
    CornerHash();
    int FindOrAdd(int32_t position, int32_t normal, int32_t texCoord);
    std::vector<Quarn3D_FaceGroup::Corner>& List() { return *m_list; }

private:
    struct Entry {
        Quarn3D_FaceGroup::Corner corner;
        int32_t index;
    };
    void Index(int corner);

    std::vector<Quarn3D_FaceGroup::Corner> m_own;
    std::vector<Quarn3D_FaceGroup::Corner>* m_list;
    std::vector<Entry> m_buckets[256];
};

// A texture reference of a material record: name then load flags.
Quarn3D_Texture* ReadTextureReference(Quarn3D_Stream& stream);
// e = plane.start + d; -1 when e < 0; f = plane.end + d; -1 when f > 0;
// else e / (e - f), or 0 when e equals f.
double RayPlaneFraction(const Vector3& start, const Vector3& end, const Plane& plane);
bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c,
                     const Vector3& normal);
float TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c);
Vector3 TriangleMedianPoint(const Vector3& a, const Vector3& b, const Vector3& c);
