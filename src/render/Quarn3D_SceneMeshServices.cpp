// What the scene engine's meshes read of this engine: the frame time, the
// instance being drawn, the current camera's culling and viewport, the
// default lighting material, the instance spheres of instance trees, the
// engine's textures, texture materials and effects, the tangent frames and
// texture gradients, and the triangle distances.
#include "render/Quarn3D_SceneMeshServices.h"

#include "render/Quarn3D_DistanceQueries.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteNode.h"
#include "render/Quarn3D_TangentFrames.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/PlatGfx.h"
#include "render/Quarn3D_Device.h"
#include "core/Matrix44.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "services/GameClock.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_DecalMaterial.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_MeshServices.h"

namespace {

// Asked anew at each hook call instead of being kept, so the hooks follow whatever engine is
// current and must cope with null.
Quarn3D_GraphicsEngine* Engine() { return Quarn3D_GraphicsEngine::Get(); }

// The face group's set in the materials' terms.
Quarn3D_TextureSet ToMaterialSet(const TextureSet& t) {
    // The texture pointers are passed on as they are; detailBlend becomes the strength and
    // detailTexCoordScale the tiling.
    Quarn3D_TextureSet out;
    out.m_diffuse = t.diffuse;
    out.m_normal = t.normal;
    out.m_detail = t.detail;
    out.m_specular = t.specular;
    out.m_glow = t.glow;
    out.m_detailStrength = t.detailBlend;
    out.m_detailTiling = t.detailTexCoordScale;
    return out;
}

void InstallTextureHooks(Quarn3D_MeshServices& s) {
    s.findOrCreateTexture = Quarn3D_FindOrCreateTexture;
    s.isTextureFileName = Quarn3D_IsTextureFileName;
    // The lambdas from here on accept a null texture and answer null for the name, 0 for the
    // flags, false for ready and -1 for the width, so a width of -1 must not be used as a size.
    s.textureName = [](const Quarn3D_Texture* t) { return t ? t->GetName() : nullptr; };
    s.textureLoadFlags = [](const Quarn3D_Texture* t) { return t ? t->m_flags : 0u; };
    s.textureReady = [](const Quarn3D_Texture* t) { return t && t->HasDeviceTexture(); };
    s.textureWidth = [](const Quarn3D_Texture* t) { return t ? t->m_width : -1; };
    s.ensureTextureLoaded = [](Quarn3D_Texture* t) {
        if (t) t->EnsureLoaded();
    };
    s.requestTexture = [](Quarn3D_Texture* t, int group) {
        if (t) t->Request(group);
    };
}

void InstallMaterialHooks(Quarn3D_MeshServices& s) {
    // Read once at install, unlike the hooks that look things up per call; if the default material
    // is replaced, this field keeps the old pointer until the next install.
    s.defaultTextureMaterial = Quarn3D_DefaultMaterial();
    s.findTextureMaterial = Quarn3D_FindTextureMaterial;
    s.textureMaterialName = [](const Quarn3D_TextureMaterial* m) { return m ? m->m_name.c_str() : nullptr; };
    // The texture is looked up first, and no material is made when that gives null. The
    // constructor takes the hook's numbers in another order, c ahead of a and b, and its last
    // argument is derived: a = 2 and b = 2 give 0, while a = 5 and b = 2 give 1. The new material
    // is handed to the caller and not remembered here.
    s.createTextureMaterial = [](Quarn3D_Database* database, const char* name, const char* textureName,
                                 float f, int a, int b, int c) -> Quarn3D_TextureMaterial* {
        if (!Quarn3D_FindOrCreateTexture(nullptr, textureName,
                                         Quarn3D_GetMeshServices().defaultTextureLoadFlags))
            return nullptr;
        return new Quarn3D_TextureMaterial(database, name, 3, f, c, 2, a, b, (a == 2 && b == 2) ? 0 : 1);
    };
    s.destroyTextureMaterials = [](Quarn3D_Database* database) {
        if (database) Quarn3D_DestroyMaterials(database);
    };
    // The set is converted for each call, and a null material gives a null name, which callers
    // must test before comparing it.
    s.effectName = [](Quarn3D_TextureMaterial* m, const TextureSet& t, uint32_t flags,
                      bool hasTangents) -> const char* {
        return m ? m->GetEffectName(ToMaterialSet(t), flags, hasTangents) : nullptr;
    };
    s.applyTextureMaterial = [](Quarn3D_TextureMaterial* m, Quarn3D_Effect* e, const TextureSet& t,
                                uint32_t flags) {
        if (!m || !e) return;
        // A group without a diffuse texture draws untextured: the material
        // leaves the effect's last diffuse texture in place, which would be
        // the previous group's (a chunk cap's interior on the next hull).
        if (!t.diffuse) Quarn3D_SetTextureParameter(e, kEP_DiffuseTexture, nullptr);
        m->Apply(e, ToMaterialSet(t), flags);
    };
}

// Index of a parameter semantic in the engine's table; -1 when unknown.
int ParameterIndex(const char* name) {
    if (!name) return -1;
    // An exact, case-sensitive search from the start of the table on each call. The hooks below
    // hand the result straight to Uses, so they depend on Uses answering false for -1.
    for (int i = 0; i < kEP_Count; ++i)
        if (std::strcmp(Quarn3D_EffectParameterName(i), name) == 0) return i;
    return -1;
}

// Null both without an engine and with an engine that has no device yet.
Quarn3D_Device* Device() { return Engine() ? Engine()->m_device : nullptr; }

// world34 must point to as many floats as Matrix34::m holds, in the same order; they are copied
// into a real matrix because the parameter setter takes one.
void SetWorld(Quarn3D_Effect* e, const float* world34) {
    if (!e || !world34) return;
    Matrix34 world;
    std::memcpy(&world.m[0][0], world34, sizeof(world.m));
    Quarn3D_SetWorldParameters(e, world);
}

// Picks the lights around the mesh's bounding sphere. The centre is in mesh space and goes through
// the scene's currentWorld, which must therefore already be this mesh's matrix. Under a world that
// only moves by (10, 0, 0), a centre of (0, 0, 5) selects lights at (10, 0, 5).
void SetLights(Quarn3D_Effect* e, Quarn3D_SimpleMesh* mesh) {
    if (!e || !mesh) return;
    Vector3 w;
    Matrix34::TransformPoint(w, mesh->boundingSphere.centre, Quarn3D_Scene().currentWorld);
    Quarn3D_SelectEffectLightsAt(e, w, mesh->boundingSphere.radius);
}

void InstallEffectHooks(Quarn3D_MeshServices& s) {
    s.flatDiffuseEffect = Quarn3D_GetFlatDiffuseEffect;
    s.selfIlluminationEffect = Quarn3D_GetSelfIlluminationEffect;
    s.hasParameter = [](Quarn3D_Effect* e, const char* name) { return e && e->Uses(ParameterIndex(name)); };
    // Null data, a size of 0 or less and parameters the effect does not use are skipped without a
    // report, so callers may offer a value to any effect.
    s.setParameter = [](Quarn3D_Effect* e, const char* name, const void* data, int bytes) {
        const int i = ParameterIndex(name);
        if (e && data && bytes > 0 && e->Uses(i)) e->SetParameter(i, data, bytes);
    };
    // Unlike setParameter this lets null through, which is how a texture is taken off the effect.
    // The untyped pointer must be the platform's texture, not a Quarn3D_Texture, as the cast
    // cannot tell them apart.
    s.setTextureParameter = [](Quarn3D_Effect* e, const char* name, void* texture) {
        const int i = ParameterIndex(name);
        if (e && e->Uses(i)) e->SetTexture(i, static_cast<plat::gfx::Texture*>(texture));
    };
    // Gives -1 when there is no effect or its technique index lies outside the list, so the result
    // needs a test before it is used as a format.
    s.techniqueVertexFormat = [](Quarn3D_Effect* e) {
        if (!e || e->m_technique < 0 || size_t(e->m_technique) >= e->m_techniques.size()) return -1;
        return e->m_techniques[size_t(e->m_technique)].m_vertexFormat;
    };
    s.setWorld = SetWorld;
    s.setCamera = Quarn3D_SetViewParameters;
    // The number goes to the render state unchanged, so callers must pass the platform's own cull
    // mode values.
    s.setCullState = [](Quarn3D_Effect* e, int cull) {
        if (e) e->SetRenderState(plat::gfx::RS_CULLMODE, uint32_t(cull));
    };
    s.setLights = SetLights;
    s.setLightingMaterial = Quarn3D_SetLightingMaterialParameters;
    s.acquireEffect = Quarn3D_AcquireEffect;
    s.releaseEffect = Quarn3D_ReleaseEffect;
    s.damagedEffect = Quarn3D_GetDamagedEffect;
    // Already the platform's texture type, so the result can go straight to setTextureParameter.
    s.damageSpotVolumeTexture = []() -> void* { return Quarn3D_GetDamageSpotTexture(); };
    // A null effect reports 0 passes, so a loop over the passes does not run. The calls nest as in
    // the quad batch's Flush: depth states, begin, then beginPass and endPass around each pass's
    // draws, then end.
    s.begin = [](Quarn3D_Effect* e) { return e ? e->Begin() : 0; };
    s.beginPass = [](Quarn3D_Effect* e, int pass) {
        if (e) e->BeginPass(pass);
    };
    s.endPass = [](Quarn3D_Effect* e) {
        if (e) e->EndPass();
    };
    s.end = [](Quarn3D_Effect* e) {
        if (e) e->End();
    };
    s.commitDepthStates = [](Quarn3D_Effect* e) {
        if (e) Quarn3D_ApplyDepthState(e);
    };
    s.setElapsedTime = Quarn3D_SetEffectElapsedTime;
}

}  // namespace

// Fills the one shared service record. The engine argument supplies only the default lighting
// material; the other hooks find the engine themselves, so null is accepted here. Each field set
// here needs its counterpart in Quarn3D_RemoveSceneMeshServices.
void Quarn3D_InstallSceneMeshServices(Quarn3D_GraphicsEngine* engine) {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    s.defaultLightingMaterial = engine ? engine->m_defaultLightingMaterial : nullptr;
    InstallTextureHooks(s);
    InstallMaterialHooks(s);
    InstallEffectHooks(s);
    // Time stands at 0 while there is no engine.
    s.engineTime = [] { return Engine() ? Engine()->GetTime() : 0.0f; };
    s.currentInstance = []() -> Quarn3D_Instance* { return Engine() ? Engine()->m_instance : nullptr; };
    // Returns false and leaves the output untouched for an instance that is not cloaked, so
    // callers may read it only after true. The radius is that of the local sphere, without the
    // instance's transform.
    s.instanceCloak = [](Quarn3D_Instance* i, Quarn3D_MeshServices::Cloak* out) {
        if (!i || !out || !i->m_cloaked) return false;
        out->on = true;
        out->color = i->m_cloakColor;
        out->opacity = i->m_opacity;
        out->distortion = i->m_cloakDistortion;
        out->boundingRadius = i->m_localSphere.radius;
        return true;
    };
    s.instanceDrawsWhole = [](Quarn3D_Instance* i) { return i && i->m_drawBrokenWhole; };
    // The cast gives null for a null material as well as for one of another class, so both answer
    // false. The target points into the decal itself and is valid only as long as the decal lives;
    // both output pointers must be non-null.
    s.decalSpark = [](Quarn3D_TextureMaterial* material, Quarn3D_AnimationData** animation, void** target) {
        auto* decal = dynamic_cast<Quarn3D_DecalMaterial*>(material);
        if (!decal || !decal->m_sparkAnimation) return false;
        *animation = decal->m_sparkAnimation;
        *target = &decal->m_spark;
        return true;
    };
    // A shadow of size 0 or less counts as none. The copy sizes come from the output's arrays, so
    // the two records must keep these arrays the same size.
    s.instanceShadow = [](Quarn3D_Instance* i, Quarn3D_MeshServices::Shadow* out) {
        if (!i || !out || !i->m_shadow || i->m_shadow->size <= 0) return false;
        std::memcpy(out->first, i->m_shadow->first, sizeof(out->first));
        std::memcpy(out->second, i->m_shadow->second, sizeof(out->second));
        out->texture = i->m_shadow->texture;
        out->size = i->m_shadow->size;
        return true;
    };
    // The meshes' depth-sorted question is the device's sort test.
    s.isDepthSorted = [](Quarn3D_TextureMaterial* m) {
        // Without a device nothing counts as sorted.
        Quarn3D_Device* d = Device();
        return d && d->ShouldSortDraw(m);
    };
    // Call sites: drawsSharedUnderCopy and instanceTextureMaterial are the
    // game's instance classes' answers (craft render instances; not built yet).
    s.sphereOutsideView = [](const Vector3& centre, float radius) {
        // With no camera everything counts as inside, so meshes are drawn rather than culled.
        Quarn3D_Camera* camera = Engine() ? Engine()->m_camera : nullptr;
        return camera ? camera->SphereInFrustum(centre, radius, true) : int(Quarn3D_Camera::INSIDE);
    };
    // On false neither output is written, so the caller needs its own fallback values.
    s.cameraViewport = [](float* width, float* fov) {
        Quarn3D_Camera* camera = Engine() ? Engine()->m_camera : nullptr;
        if (!camera) return false;
        *width = camera->GetViewport().width;
        *fov = camera->m_fov;
        return true;
    };
    // Draws a sprite node's billboard at a given centre, moved towards the camera. The cast is
    // unchecked: the node must be non-null and really a sprite node.
    s.drawSpriteNodeAt = [](Quarn3D_Node* node, const Vector3& centre, float sizeScale, float distance) {
        Quarn3D_SpriteNodeData* d = static_cast<Quarn3D_SpriteNode*>(node)->m_definition;
        Quarn3D_Camera* camera = Engine() ? Engine()->m_camera : nullptr;
        if (!d || !d->m_sprite || !camera) return;
        // The centre is shifted by distance along the line to the camera. With the camera at (0,
        // 0, 10), the centre at the origin and distance 2, the factor is 2 / 10 and the shift (0,
        // 0, 2). A camera exactly at the centre gives no direction, and the test avoids dividing
        // by 0.
        const Vector3 away = camera->GetPosition() - centre;
        const double length = away.Length();
        const Vector3 towards =
            length > 0.0 ? away * float(double(distance) / length) : Vector3(0.0f, 0.0f, 0.0f);
        // The engine needs no test of its own here, since a non-null camera can only have come
        // from it.
        const float time = Engine()->GetTime();
        // The definition is animated before its colour and size are read, so whatever this changes
        // in them shows in the same draw.
        d->Animate(time, Quarn3D_SpriteNodePhase(Engine()->m_instance));
        d->m_sprite->SetColor(d->m_color);
        d->m_sprite->Animate(time);
        d->m_sprite->DrawBillboard(camera, centre + towards, sizeScale * d->m_size.x,
                                   sizeScale * d->m_size.y);
    };
    Quarn3D_InstanceTreeHooks tree;
    // Takes the local centre to world space with the instance's own transform, while the radius is
    // handed over as stored.
    tree.worldSphere = [](Quarn3D_Instance* instance, Vector3* centre, float* radius) {
        if (!instance) return false;
        Matrix34::TransformPoint(*centre, instance->m_localSphere.centre, instance->m_transform);
        *radius = instance->m_localSphere.radius;
        return true;
    };
    // Each listed instance tests the segment itself; with the nearest flag
    // a farther instance's hit must not replace a nearer one.
    tree.raycastSegment = [](Quarn3D_Instance* instance, BSPRay& ray) {
        float fraction = 1.0f;
        Vector3 normal;
        // Each instance gets the full segment, not one cut at the best hit, so that all fractions
        // measure the same length and can be compared.
        if (!instance || !instance->RaycastSegment(ray.start, ray.end, &fraction, &normal)) return false;
        // With a best of 0.4, a hit at 0.6 is refused and one at 0.25 replaces it. An equal
        // fraction keeps the earlier hit, and the negated test also refuses a NaN.
        if (!(fraction < ray.bestFraction)) return false;
        ray.bestFraction = fraction;
        ray.hitNormal = normal;
        return true;
    };
    Quarn3D_SetInstanceTreeHooks(tree);
    s.triangleTextureGradients = Quarn3D_TriangleTextureGradients;
    s.computeTangentFrames = Quarn3D_ComputeTangentFrames;
    Quarn3D_TriangleDistanceHooks distances;
    // The triangle arrives as a corner and two edge vectors, not as three corners, and is only
    // repacked for the query, which fills the caller's s and t.
    distances.pointTriangle = [](const Vector3& point, const Vector3& origin, const Vector3& edge0,
                                 const Vector3& edge1, float* s, float* t) {
        return Quarn3D_PointTriangleSqrDistance(point.x, point.y, point.z, {origin, edge0, edge1}, s, t);
    };
    distances.segmentTriangle = [](const Vector3& start, const Vector3& direction, const Vector3& origin,
                                   const Vector3& edge0, const Vector3& edge1) {
        // The query needs somewhere to write its parameters; they are dropped, and the caller gets
        // only the returned value.
        float u = 0.0f, s = 0.0f, t = 0.0f;
        return Quarn3D_SegmentTriangleSqrDistance({start, direction}, {origin, edge0, edge1}, &u, &s, &t);
    };
    Quarn3D_SetTriangleDistanceHooks(distances);
}

// Undoes the install on the shared record, so that meshes no longer reach into this engine. The
// two default materials matter most, as they are stored pointers and not looked up per call.
void Quarn3D_RemoveSceneMeshServices() {
    Quarn3D_MeshServices& s = Quarn3D_GetMeshServices();
    // Only what was installed here goes back to null.
    const Quarn3D_MeshServices none;
    // These are copied from a freshly built record, so a field that has a default of its own gets
    // that default back.
    s.findOrCreateTexture = none.findOrCreateTexture;
    s.isTextureFileName = none.isTextureFileName;
    s.textureName = none.textureName;
    s.textureLoadFlags = none.textureLoadFlags;
    s.textureReady = none.textureReady;
    s.textureWidth = none.textureWidth;
    s.ensureTextureLoaded = none.ensureTextureLoaded;
    s.requestTexture = none.requestTexture;
    s.defaultTextureMaterial = none.defaultTextureMaterial;
    s.findTextureMaterial = none.findTextureMaterial;
    s.textureMaterialName = none.textureMaterialName;
    s.createTextureMaterial = none.createTextureMaterial;
    s.destroyTextureMaterials = none.destroyTextureMaterials;
    s.effectName = none.effectName;
    s.applyTextureMaterial = none.applyTextureMaterial;
    s.acquireEffect = none.acquireEffect;
    s.flatDiffuseEffect = none.flatDiffuseEffect;
    s.selfIlluminationEffect = none.selfIlluminationEffect;
    s.hasParameter = none.hasParameter;
    s.setParameter = none.setParameter;
    s.setTextureParameter = none.setTextureParameter;
    s.techniqueVertexFormat = none.techniqueVertexFormat;
    s.setWorld = none.setWorld;
    s.setCamera = none.setCamera;
    s.setCullState = none.setCullState;
    s.setLights = none.setLights;
    s.setLightingMaterial = none.setLightingMaterial;
    s.releaseEffect = none.releaseEffect;
    s.damagedEffect = none.damagedEffect;
    s.damageSpotVolumeTexture = none.damageSpotVolumeTexture;
    s.instanceDrawsWhole = none.instanceDrawsWhole;
    s.decalSpark = none.decalSpark;
    s.begin = none.begin;
    s.beginPass = none.beginPass;
    s.endPass = none.endPass;
    s.end = none.end;
    s.commitDepthStates = none.commitDepthStates;
    s.setElapsedTime = none.setElapsedTime;
    // Stored by value at install, so it would otherwise keep pointing at the engine's material
    // after the engine is gone.
    s.defaultLightingMaterial = nullptr;
    s.engineTime = nullptr;
    s.currentInstance = nullptr;
    s.instanceCloak = nullptr;
    s.instanceDrawsWhole = nullptr;
    s.instanceShadow = nullptr;
    s.isDepthSorted = nullptr;
    s.sphereOutsideView = nullptr;
    s.cameraViewport = nullptr;
    s.drawSpriteNodeAt = nullptr;
    // An empty record replaces both tree hooks at once, the sphere and the ray test, so neither is
    // left installed alone.
    Quarn3D_SetInstanceTreeHooks({});
    s.triangleTextureGradients = nullptr;
    s.computeTangentFrames = nullptr;
    Quarn3D_SetTriangleDistanceHooks({});
}
