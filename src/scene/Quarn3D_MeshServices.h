// What meshes and face groups need of the rendering engine's textures,
// texture materials and effects, and of the engine's draw state. The
// rendering engine installs these when its effect, texture and material
// modules start; until then the hooks are null and meshes keep their names
// and indices but choose no effect and draw nothing.
// Threads: installed at start-up; read on the thread that draws or loads.
// State: presentation only.
#pragma once

#include <cstdint>

#include "scene/Quarn3D_Color.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

class Quarn3D_Database;
class Quarn3D_Texture;
class Quarn3D_TextureMaterial;
class Quarn3D_LightingMaterial;
class Quarn3D_Effect;
class Quarn3D_AnimationData;
class Quarn3D_Instance;
class Quarn3D_Node;
class Quarn3D_SimpleMesh;
class Quarn3D_FaceGroup;
struct TextureSet;

struct Quarn3D_MeshServices {
    // Textures.
    Quarn3D_Texture* (*findOrCreateTexture)(Quarn3D_Database* database, const char* name,
                                            uint32_t loadFlags) = nullptr;
    bool (*isTextureFileName)(const char* name) = nullptr;
    const char* (*textureName)(const Quarn3D_Texture* texture) = nullptr;
    uint32_t (*textureLoadFlags)(const Quarn3D_Texture* texture) = nullptr;
    bool (*textureReady)(const Quarn3D_Texture* texture) = nullptr;
    // Negative until the texture is loaded.
    int (*textureWidth)(const Quarn3D_Texture* texture) = nullptr;
    void (*ensureTextureLoaded)(Quarn3D_Texture* texture) = nullptr;
    void (*requestTexture)(Quarn3D_Texture* texture, int usageGroup) = nullptr;
    uint32_t defaultTextureLoadFlags = 0;

    // Materials.
    Quarn3D_LightingMaterial* defaultLightingMaterial = nullptr;
    Quarn3D_TextureMaterial* defaultTextureMaterial = nullptr;
    // Set for special passes (glow); null normally.
    Quarn3D_LightingMaterial* overrideLightingMaterial = nullptr;
    // In the database (null: the "Global" database).
    Quarn3D_TextureMaterial* (*findTextureMaterial)(Quarn3D_Database* database, const char* name) = nullptr;
    const char* (*textureMaterialName)(const Quarn3D_TextureMaterial* material) = nullptr;
    // An old model file's texture-material record: made in the database when
    // its texture is found or made in "Global"; null (nothing made) if not.
    Quarn3D_TextureMaterial* (*createTextureMaterial)(Quarn3D_Database* database, const char* name,
                                                      const char* textureName, float f, int a, int b,
                                                      int c) = nullptr;
    // A database going takes the texture materials made in it along.
    void (*destroyTextureMaterials)(Quarn3D_Database* database) = nullptr;
    const char* (*effectName)(Quarn3D_TextureMaterial* material, const TextureSet& textures,
                              uint32_t lightingFlags, bool hasTangents) = nullptr;
    void (*applyTextureMaterial)(Quarn3D_TextureMaterial* material, Quarn3D_Effect* effect,
                                 const TextureSet& textures, uint32_t lightingFlags) = nullptr;
    bool (*isDepthSorted)(Quarn3D_TextureMaterial* material) = nullptr;
    // A decal material's spark animation and the texture slot it drives;
    // false for any other material (chunk meshes play it at their age).
    bool (*decalSpark)(Quarn3D_TextureMaterial* material, Quarn3D_AnimationData** animation,
                       void** target) = nullptr;
    // The current instance's texture-material override, or null (object:
    // the craft render instances).
    Quarn3D_TextureMaterial* (*instanceTextureMaterial)(Quarn3D_Instance* instance) = nullptr;

    // Geometry of the rendering engine: texture gradients of a face (false
    // for a degenerate one) and per-corner tangent frames (may add corners).
    bool (*triangleTextureGradients)(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                     const Vector2& t0, const Vector2& t1, const Vector2& t2, Vector3* du,
                                     Vector3* dv) = nullptr;
    // The counts bound the indices that the group's corners hold.
    void (*computeTangentFrames)(Quarn3D_FaceGroup& group, const Vector3* positions, int positionCount,
                                 const Vector3* normals, int normalCount, const Vector2* texCoords,
                                 int texCoordCount) = nullptr;

    // Effects.
    Quarn3D_Effect* (*acquireEffect)(const char* name) = nullptr;
    void (*releaseEffect)(Quarn3D_Effect*& effect) = nullptr;
    Quarn3D_Effect* (*flatDiffuseEffect)() = nullptr;
    Quarn3D_Effect* (*selfIlluminationEffect)() = nullptr;
    // The shared "damaged" effect of the damage marks and its volume texture
    // "DamageSpot.dds".
    Quarn3D_Effect* (*damagedEffect)() = nullptr;
    void* (*damageSpotVolumeTexture)() = nullptr;
    // Parameter by its name; nothing when the effect lacks it.
    bool (*hasParameter)(Quarn3D_Effect* effect, const char* name) = nullptr;
    void (*setParameter)(Quarn3D_Effect* effect, const char* name, const void* data, int bytes) = nullptr;
    void (*setTextureParameter)(Quarn3D_Effect* effect, const char* name, void* texture) = nullptr;
    // The current technique's vertex format, or -1 without techniques.
    int (*techniqueVertexFormat)(Quarn3D_Effect* effect) = nullptr;
    int (*begin)(Quarn3D_Effect* effect) = nullptr;
    void (*beginPass)(Quarn3D_Effect* effect, int pass) = nullptr;
    void (*endPass)(Quarn3D_Effect* effect) = nullptr;
    void (*end)(Quarn3D_Effect* effect) = nullptr;
    // World, camera, cull, lights, lighting material, depth states, time.
    void (*setWorld)(Quarn3D_Effect* effect, const float* world34) = nullptr;
    void (*setCamera)(Quarn3D_Effect* effect) = nullptr;
    void (*setCullState)(Quarn3D_Effect* effect, int cullState) = nullptr;
    void (*setLights)(Quarn3D_Effect* effect, Quarn3D_SimpleMesh* mesh) = nullptr;
    void (*setLightingMaterial)(Quarn3D_Effect* effect, Quarn3D_LightingMaterial* material) = nullptr;
    void (*commitDepthStates)(Quarn3D_Effect* effect) = nullptr;
    void (*setElapsedTime)(Quarn3D_Effect* effect, float seconds) = nullptr;

    // Draw state: the engine time, the instance being drawn, its cloak and
    // shadow values (the instance's), the device's mirror switch.
    float (*engineTime)() = nullptr;
    Quarn3D_Instance* (*currentInstance)() = nullptr;
    struct Cloak {
        bool on = false;
        Quarn3D_Color color;
        float opacity = 1.0f;
        float distortion = 0.0f;
        float boundingRadius = 0.0f;
    };
    bool (*instanceCloak)(Quarn3D_Instance* instance, Cloak* out) = nullptr;
    // The instance's whole-drawing flag (its broken parts drawn whole).
    bool (*instanceDrawsWhole)(Quarn3D_Instance* instance) = nullptr;
    struct Shadow {
        float first[16];
        float second[16];
        void* texture = nullptr;
        int size = 0;
    };
    bool (*instanceShadow)(Quarn3D_Instance* instance, Shadow* out) = nullptr;
    bool mirror = false;
    // The per-instance copy's instance asks for the shared geometry to be
    // drawn under its copy (object: the craft render instances).
    bool (*drawsSharedUnderCopy)(Quarn3D_Instance* instance) = nullptr;

    // A sprite node's sprite, animated and coloured for the engine time,
    // drawn facing the engine's camera at centre moved distance towards it,
    // sizeScale times the node's size.
    void (*drawSpriteNodeAt)(Quarn3D_Node* spriteNode, const Vector3& centre, float sizeScale,
                             float distance) = nullptr;

    // The current camera (null hooks: every sphere is in view and the
    // screen-size factor has no camera to scale by).
    // 1 when the camera-space sphere lies outside the view (far plane tested).
    int (*sphereOutsideView)(const Vector3& centre, float radius) = nullptr;
    // Viewport width in pixels and vertical field of view in radians.
    bool (*cameraViewport)(float* width, float* fieldOfView) = nullptr;
};

Quarn3D_MeshServices& Quarn3D_GetMeshServices();
