// Nebula clouds, the engine side: prelighting a nebula's puffs once against
// the brightest sun-like light, drawing the puffs back to front with their
// prelit colour and a scattering term, and the impostors that stand in for
// distant nebulas (the puffs drawn into a 256 x 256 texture from the camera,
// redrawn only when the picture goes stale).
// The puffs, the nebula's values and the choice of when to prelight and
// which nebulas to update come from the terrain code, through the view below.
// Threads: the device-owning thread; the module state has no lock.
// State: presentation only (prelit colours and impostors are local).
#pragma once

#include <cstdint>

#include "platform/PlatGfx.h"
#include "render/Quarn3D_QuadBatch.h"
#include "core/Matrix34.h"
#include "core/Matrix44.h"
#include "core/Sphere.h"
#include "core/Vector3.h"

class Quarn3D_Camera;
struct Quarn3D_LightEntry;

extern int g_bAlwaysUpdate;
extern int g_bUseSprite;
extern float g_fImposterSpriteScale;
extern int g_fFadeOutStart;
extern int g_fFadeOutEnd;

// One puff: nine floats, in this order.
struct Quarn3D_CloudPuff {
    float x, y, z;   // centre, nebula's local frame
    float size;      // half the billboard's edge
    float r, g, b;   // written by prelighting
    float a;         // written by prelighting
    float distance;  // sort key of the current pass
};
static_assert(sizeof(Quarn3D_CloudPuff) == 36, "nine floats");

// The impostor texture of a render instance.
struct Quarn3D_Imposter {
    plat::gfx::Texture* m_pImposter = nullptr;
};

// What the cloud code keeps in a nebula's render instance: the impostor, its
// staleness and fade, the placement it is measured from and the quad it is
// drawn on. The render instance owns it (and releases the impostor).
struct Quarn3D_NebulaImpostorState {
    // Every live state is known, so a lost device can free the impostors
    // (default-pool targets, which would block its reset).
    Quarn3D_NebulaImpostorState();
    ~Quarn3D_NebulaImpostorState();
    Quarn3D_NebulaImpostorState(const Quarn3D_NebulaImpostorState&) = delete;
    Quarn3D_NebulaImpostorState& operator=(const Quarn3D_NebulaImpostorState&) = delete;

    Quarn3D_Imposter& GetImposter() { return m_imposter; }
    // The instance's placement changed: the impostor is stale.
    void SetPlacement(const Vector3& centre, float radius);
    // Frees the impostor texture (removed from the memory statistics).
    void ReleaseImposter();

    Quarn3D_Imposter m_imposter;
    bool m_dirty = true;
    float m_lastCameraPosition[3] = {0.0f, 0.0f, 0.0f};
    float m_fade = 0.0f;
    Vector3 m_boundCentre;
    float m_boundRadius = 0.0f;
    Quarn3D_BatchVertex32 m_corners[4] = {};
    // The procedural volume texture "nebula" (the instance's; may be null).
    plat::gfx::Texture* m_volumeTexture = nullptr;
};

// What the cloud code reads from a nebula (the terrain code fills it from
// the nebula object and its definition).
struct Quarn3D_NebulaView {
    Matrix34 m_matrix = Matrix34Identity;  // local to world
    Sphere m_sphere;                       // centre in the local frame
    Quarn3D_CloudPuff* m_puffs = nullptr;
    int m_puffCount = 0;
    float m_albedo = 1.0f;
    float m_extinction = 1.0f;
    float m_perlinTiling = 1.0f;
    float m_primaryColor[3] = {1.0f, 1.0f, 1.0f};
    float m_secondaryColor[3] = {1.0f, 1.0f, 1.0f};
    Quarn3D_NebulaImpostorState* m_instance = nullptr;  // GetNebInstance
    plat::gfx::Texture* m_splatTexture = nullptr;       // the class's; may be null
};

// A game object as the light choice sees it: whether its class defines a
// light, the light's type (1 directional), colour and range, and its world
// matrix.
struct Quarn3D_CloudLightObject {
    bool m_hasLight = false;
    int m_lightType = 0;
    float m_color[3] = {0.0f, 0.0f, 0.0f};
    float m_range = 0.0f;
    Matrix34 m_matrix = Matrix34Identity;
};

// The neighbours the cloud code reads: the world's game objects (each one
// handed to visit) and the dominant light. Without a light hook the clouds
// take the engine's dominant light, the one the shadows choose; tests set
// fakes. Without an object walk there are no light objects.
using Quarn3D_CloudLightVisitor = void (*)(const Quarn3D_CloudLightObject& object, void* context);
struct Quarn3D_CloudHooks {
    void (*forEachLightObject)(Quarn3D_CloudLightVisitor visit, void* context) = nullptr;
    const Quarn3D_LightEntry* (*findDominantLight)() = nullptr;
};
void Quarn3D_SetCloudHooks(const Quarn3D_CloudHooks& hooks);

// Device loss: every nebula's impostor texture is freed and marked stale,
// so the next update makes it again.
void Quarn3D_ReleaseNebulaImpostors();

// The illumination target and its system-memory copy: made (those missing)
// at the first prelight after a reset, released when the device is lost.
void Quarn3D_CreateCloudIlluminationBuffers();
void Quarn3D_ReleaseCloudIlluminationBuffers();
plat::gfx::Surface* Quarn3D_GetCloudIlluminationTarget();

// Prelights the puffs (a non-empty array); nothing changes without a light.
void Quarn3D_PrelightNebula(Quarn3D_NebulaView& nebula);
// Sets the fade value; true when the impostor must be redrawn.
bool Quarn3D_ImpostorNeedsUpdate(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera);
plat::gfx::Result Quarn3D_BeginImpostorScene();
void Quarn3D_EndImpostorScene();
void Quarn3D_UpdateNebulaImpostor(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera);
void Quarn3D_RenderNebula(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera);
void Quarn3D_RenderNebulaDirect(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera);
void Quarn3D_RenderNebulaPuffs(Quarn3D_NebulaView& nebula, const Vector3& viewpoint, const Matrix44& view,
                               const Matrix44& projection);
void Quarn3D_RenderNebulaImpostor(Quarn3D_NebulaView& nebula, Quarn3D_Camera* camera);

// Sort orders over puff pointers (true: a goes first). Equal distances put
// the puff later in the array first.
bool CompareCloudPuffNearFirst(const Quarn3D_CloudPuff* a, const Quarn3D_CloudPuff* b);
bool CompareCloudPuffFarFirst(const Quarn3D_CloudPuff* a, const Quarn3D_CloudPuff* b);

// The packed ARGB colour of a drawn puff: each channel times 255, clamped.
uint32_t Quarn3D_PackPuffColor(float a, float r, float g, float b);
// The prelight footprint edge in pixels (at least 1) for a depth and scale.
int Quarn3D_CloudFootprint(float depth, float scale);
// The footprint rectangle about (x, y): corners cut at 0 and 255.
plat::gfx::Rect Quarn3D_CloudFootprintRect(float x, float y, int n);
// The light view's up vector for a light direction.
Vector3 Quarn3D_CloudLightUp(const Vector3& direction);

// The effects, sprite and material the module keeps go (engine shutdown).
void Quarn3D_ForgetCloudResources();
