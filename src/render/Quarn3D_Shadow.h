// Shadows: each frame, every eligible object big enough on screen gets a
// square depth map rendered from the dominant light over its bounding
// sphere, with the objects whose spheres enter that light-space box drawn
// into it as occluders. The map and its matrices are attached to the
// object's render instance for the mesh shaders; at the end of the frame the
// records go and the maps return to a pool kept across frames. The same
// module picks the engine's dominant light (nebula clouds use it too).
// Threads: the main thread; the record pool takes its own lock.
// Presentation state only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Matrix44.h"
#include "scene/Quarn3D_Instance.h"
#include "core/Sphere.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_InstanceWalks.h"

namespace plat::gfx {
class Texture;
class Surface;
}  // namespace plat::gfx
struct Quarn3D_LightEntry;
class Quarn3D_Camera;
class Quarn3D_Effect;
class Quarn3D_Node;
class Quarn3D_SimpleMesh;

extern int g_bDisableShadows;
extern float g_fShadowSizeScale;
extern float g_fCamDist;
extern float g_fCamNear;
extern float g_fShadowReceiverCutoff;

// What the shadow rules read of one game object; the object model fills one
// per object (the entity kind bits: 0x4 craft, 0x8 game object, ...).
struct Quarn3D_ShadowCandidate {
    const void* object = nullptr;  // the game object, for identity only
    Quarn3D_Instance* instance = nullptr;
    bool hidden = false;
    uint32_t kindBits = 0;
    bool planet = false;
    bool scrap = false;
    bool emitsLight = false;  // the object's light colour is not black
    uint8_t noShadow = 0;     // the class's no-shadow byte
    bool cloaking = false;
    uint8_t objectFlag = 0;    // the game-object level byte flag
    Sphere sphere;             // the render instance's bounding sphere
    float planetShade = 1.0f;  // a planet's render-data value its occluder draw is tinted with
};

bool Quarn3D_ShadowReceiverEligible(const Quarn3D_ShadowCandidate& o);
bool Quarn3D_ShadowOccluderEligible(const Quarn3D_ShadowCandidate& o);
bool Quarn3D_ShadowAlwaysOccluder(const Quarn3D_ShadowCandidate& o);

// What shadows need of neighbours; each unset entry falls back as noted.
struct Quarn3D_ShadowHooks {
    // The world's object list (object model). Unset: no occluders.
    const std::vector<Quarn3D_ShadowCandidate*>* (*worldObjects)() = nullptr;
    // Draws one object into the bound map with the effect. Unset: a
    // ShadowCallback walks the object's render instance.
    void (*drawObject)(const Quarn3D_ShadowCandidate& object, Quarn3D_Effect* effect) = nullptr;
    // The world renderer's draw of meshes flagged 0x20, with the effect.
    // Unset: such meshes are not drawn.
    void (*drawFlaggedMesh)(Quarn3D_SimpleMesh* mesh, Quarn3D_Effect* effect) = nullptr;
};
void Quarn3D_SetShadowHooks(const Quarn3D_ShadowHooks& hooks);

// One shadowed object in one frame.
class Quarn3D_Shadow {
public:
    struct BoxPlane {
        Vector3 point;
        Vector3 normal;  // outward
    };
    enum { PLANE_NEAR, PLANE_FAR, PLANE_POS_X, PLANE_NEG_X, PLANE_POS_Y, PLANE_NEG_Y };

    void Build(const Quarn3D_LightEntry* light, int edge, Quarn3D_ShadowCandidate* object, bool small);
    void AddOccluder(Quarn3D_ShadowCandidate* p, const Vector3& centre, float radius, bool always);
    bool Render();

    Matrix44 m_lightView;
    Matrix44 m_lightProjection;
    plat::gfx::Texture* m_texture = nullptr;
    int m_edge = 0;
    const Quarn3D_LightEntry* m_light = nullptr;
    std::vector<Quarn3D_ShadowCandidate*> m_occluders;
    Quarn3D_ShadowCandidate* m_object = nullptr;
    BoxPlane m_box[6];
    uint8_t m_small = 0;
    // What the mesh renderer reads from the object's render instance.
    Quarn3D_InstanceShadow m_attached;
};

// Draws the meshes of a walk into a shadow map with one effect; logo and
// interior meshes cast nothing.
class ShadowCallback : public NodeLODCallback {
public:
    explicit ShadowCallback(Quarn3D_Effect* effect) : NodeLODCallback(-1), m_effect(effect) {}
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    Quarn3D_Effect* m_effect;
};
// True for the mesh names that cast no shadow ("in_..." and the logos).
bool Quarn3D_ShadowSkipsMesh(const char* name);

const Quarn3D_LightEntry* Quarn3D_FindDominantLight();
bool Quarn3D_ShadowsActive();
// The shared depth surface: made by the first shadow update that draws a
// map after a reset (or here, when shadows are active), released at loss.
void Quarn3D_CreateShadowDepthStencil();
void Quarn3D_ReleaseShadowResources();
void Quarn3D_ReleaseShadowMaps();
int Quarn3D_ShadowMapSizeFor(float projectedRadius);
void Quarn3D_UpdateShadows(const std::vector<Quarn3D_ShadowCandidate*>& candidates, Quarn3D_Camera* camera);
void Quarn3D_FreeFrameShadows();
// Gives the graphics settings' shadow switch its set-up and release steps.
void Quarn3D_InstallShadowSwitch();

// For tests and statistics: this frame's shadows, the shared depth-stencil
// surface, the pooled maps and how many map textures were ever made.
const std::vector<Quarn3D_Shadow*>& Quarn3D_FrameShadows();
plat::gfx::Surface* Quarn3D_ShadowDepthStencil();
int Quarn3D_PooledShadowMapCount();
int Quarn3D_ShadowMapsCreated();
