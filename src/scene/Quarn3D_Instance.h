// One placed copy of a model: the shared model database plus everything
// that differs between copies (placement, scale, opacity, detail level,
// animation clock, hidden components, riding particle systems, this copy's
// decals and glow trail). The game derives its instance classes from it.
// Threads: the main thread. State: presentation; the simulation writes
// placements in and never reads a decision back. Random surface points for
// the simulation draw from the lockstep generator and depend only on the
// model, the hidden components and the forced detail level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Matrix34.h"
#include "core/Plane.h"
#include "scene/Quarn3D_Color.h"
#include "core/Sphere.h"
#include "core/Vector3.h"

class Quarn3D_Camera;
class Quarn3D_Database;
class Quarn3D_DatabaseTraversalCallback;
class Quarn3D_DecalDatabase;
class Quarn3D_Effect;
class Quarn3D_Light;
class Quarn3D_LightingMaterial;
class Quarn3D_Node;
class MeshDamager;
class Quarn3D_ExplosionFXFactory;
class SRandom;
struct BSPRay;

// Configuration variables of the instance (sim-affecting: files cannot change them).
extern int g_bForceLOD;
extern int g_iLODOverride;
extern int g_bUseDamagerThread;
extern int g_bUseTrail;
extern float g_fPixelSizeMaxGlow;
extern float g_fPixelSizeMinGlow;
extern float g_CullScreenRadius;
extern int g_bDisableHullHoles;
extern int g_iMaxParticleSystem;
// Glow trail tunables of the parameter scripts (GlowMinFactor is read nowhere).
extern float g_glowLag;
extern float g_glowDensity;
extern int g_glowMaxPasses;
extern float g_glowPassFactor;
extern float g_glowMinFactor;

// What the instance needs of the particle systems (handles of the render
// engine's particle module, which installs these; until then every handle
// counts as alive and nothing moves).
struct Quarn3D_ParticleSystemHooks {
    void (*stop)(int32_t handle) = nullptr;
    void (*setPosition)(int32_t handle, const Vector3& position) = nullptr;
    void (*setDirection)(int32_t handle, const Vector3& direction) = nullptr;
    bool (*setAlpha)(int32_t handle, float alpha) = nullptr;
    bool (*isAlive)(int32_t handle) = nullptr;
    float (*getLife)(int32_t handle) = nullptr;
    int32_t (*create)(const char* definition, const Vector3& position, const Vector3& velocity,
                      const Vector3& direction, float size) = nullptr;
};
void Quarn3D_SetParticleSystemHooks(const Quarn3D_ParticleSystemHooks& hooks);
const Quarn3D_ParticleSystemHooks& Quarn3D_GetParticleSystemHooks();

// A model change the instance consumes once it is done.
class Quarn3D_ModelChangeRequest {
public:
    virtual ~Quarn3D_ModelChangeRequest() = default;
    bool m_done = false;
    Quarn3D_Database* m_database = nullptr;
};

// The "getrandomvertex" log counter restarts when a game opens.
void Quarn3D_ResetRandomVertexCounter();

// A shadow the game attaches to an instance: the two matrices whose product
// the mesh shaders take, the shadow texture (a device texture) and its size
// in texels, and the light that casts it (the draw's primary light).
class Quarn3D_Instance;

struct Quarn3D_InstanceShadow {
    float first[16] = {};
    float second[16] = {};
    void* texture = nullptr;
    int size = 0;
    const Quarn3D_Light* light = nullptr;
    // The instance that reads this map; an instance that goes first clears
    // it, so the frame's shadows never look at a deleted instance.
    mutable Quarn3D_Instance* owner = nullptr;
};

// A segment against the sphere of the instance's position and radius r:
// false when the start lies inside; the first crossing's fraction and normal.
bool SegmentHitsInstanceSphere(Quarn3D_Instance* instance, float radius, const Vector3& start,
                               const Vector3& end, float* hitFraction, Vector3* hitNormal);

class Quarn3D_Instance {
public:
    enum : uint32_t {
        FLAG_VISIBLE = 0x1,
        FLAG_ANIMATION_CLOCK = 0x2,
        FLAG_TRANSLUCENT = 0x4,
        FLAG_SCALED = 0x8,
        FLAG_LISTED = 0x10,
        // 0x20 is the point lights' (kept out of glow occlusion).
        FLAG_GLOW_BY_OPACITY = 0x40,
    };

    struct ParticleEntry {
        int32_t handle;
        Vector3 position;   // model space
        Vector3 direction;  // model space
    };

    Quarn3D_Instance();
    virtual ~Quarn3D_Instance();
    Quarn3D_Instance(const Quarn3D_Instance&) = delete;
    Quarn3D_Instance& operator=(const Quarn3D_Instance&) = delete;

    virtual void GetBoundingBox(Vector3& boxMin, Vector3& boxMax);
    virtual void SetPosition(const Vector3& position);
    virtual bool IsVisible(Quarn3D_Camera* camera);
    virtual bool GetOpacityOverride(float* alpha);
    virtual void Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback);
    virtual bool Draw(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback);
    virtual void RenderGlow(Quarn3D_Camera* camera, bool withInterior);
    virtual void RenderCloaked(Quarn3D_Camera* camera);
    virtual void UpdateBounds();
    virtual void SetTransform(const Matrix34& matrix);
    virtual void SetDirection(const Vector3& direction);
    virtual void GetLocalBox(Vector3& boxMin, Vector3& boxMax);
    virtual void RequestMips();
    // The meshes' own ray casts, after the local sphere; the nearest hit
    // when the ray asks for it, else the first.
    virtual bool Raycast(BSPRay& ray);
    // A ray from start to end; the nearest hit when a fraction is asked for.
    virtual bool RaycastSegment(const Vector3& start, const Vector3& end, float* hitFraction,
                                Vector3* hitNormal);

    // Takes the acquired model's reference.
    void SetModel(const char* name);
    // Takes over one reference on database; the previous model is released.
    void SetDatabase(Quarn3D_Database* database);
    Quarn3D_Database* GetDatabase() const { return m_model; }
    void SetAnimationFlags(int32_t flags) { m_animationFlags = flags; }
    void SetLODLevel(int32_t level) { m_lod = level; }
    void SetUniformScale(float s);
    void SetScale(float sx, float sy, float sz, float ox, float oy, float oz);
    void SetAlpha(float alpha);
    // ORs the mask into the flag word when on, else clears those bits.
    void SetFlagBits(uint32_t mask, bool on) { m_flags = on ? (m_flags | mask) : (m_flags & ~mask); }
    void StartAnimationClock();
    void UpdateAnimations();
    void PlayNamedAnimation(const char* name, float time);
    void GetBoundingSphere(Vector3& centre, float& radius);
    // The sprite node's sprite drawn at the bounding sphere's centre moved
    // distance towards the engine's camera, sizeScale times the node's size.
    void DrawSpriteAtCentre(Quarn3D_Node* spriteNode, float sizeScale, float distance);
    float GetPixelSize(Quarn3D_Camera* camera);
    int GetTriangleCount(int level);
    Matrix34 GetNodeWorldMatrix(Quarn3D_Node* node);
    Vector3 GetNodeWorldPosition(Quarn3D_Node* node);
    void HideNamedComponent(const char* name);
    void ShowNamedComponent(const char* name);
    void HideNode(Quarn3D_Node* node);
    void UnhideNode(Quarn3D_Node* node);
    void ShowInterior(bool show);
    void AddParticleSystem(int32_t handle, const Vector3& position, const Vector3& direction);
    void StopParticleSystems();
    void GetRandomVertex(Vector3& position, Vector3* normal, int range, SRandom& generator);
    void GetRandomVertexDefault(Vector3& position, Vector3* normal, int range);
    void GetRandomVertexSynced(Vector3& position, Vector3* normal, int range);
    void GetRandomVertexWorld(Vector3& position, Vector3* normal, int range);
    // -1 without a model; otherwise the decal database's id (made on first use).
    int32_t AddDecal(const Plane* planes, int planeCount, const Vector3& direction, const char* materialName,
                     Quarn3D_LightingMaterial* lighting, float startTime);
    void SetHullDamage(float level);
    // The instance is hidden; its debris is the chunk manager's.
    void ShatterIntoChunks(const Vector3& impact, const Vector3& velocity, const Vector3& angularVelocity,
                           Quarn3D_ExplosionFXFactory* factory = nullptr);
    // The component breaks off (its debris is the chunk manager's) and is
    // hidden; null when the model has no such component.
    Quarn3D_Node* ShatterComponent(const Vector3& impact, const Vector3& velocity,
                                   const Vector3& angularVelocity, const char* componentName,
                                   Quarn3D_ExplosionFXFactory* factory = nullptr);
    // Marks the hull at a model-space point and starts the hit's effects there.
    virtual void ApplyHullDamage(const std::vector<const char*>& effects, Vector3 point, float radius,
                                 Vector3 direction);
    // A scorch streak from start to end (model space) on every mesh; the id
    // of the last mesh's streak, -1 when none took it.
    int32_t AddStreak(const Vector3& start, const Vector3& end, float timeStamp, float width);
    // Carries the streak on to point on every mesh.
    void ExtendStreak(int32_t streakId, const Vector3& point);
    void CloneInto(Quarn3D_Instance* other);
    // The particle systems riding on other ride on this instance instead
    // (none is stopped); other's list is left empty.
    void TakeParticleEntriesFrom(Quarn3D_Instance& other);

    // Walks the model with the render scope around it; flags bit 0 links the decals.
    void WalkModel(Quarn3D_DatabaseTraversalCallback& callback, uint32_t flags);
    // The render scope: hidden components and broken parts as drawn.
    void BeginRenderScope();
    void EndRenderScope();

    const std::vector<Quarn3D_Node*>& GetHiddenComponents() const { return m_hiddenComponents; }
    const std::vector<ParticleEntry>& GetParticleEntries() const { return m_particles; }
    Quarn3D_DecalDatabase* GetDecalDatabase() const { return m_decals; }

    int32_t m_renderMode = 3;
    int32_t m_animationFlags = 3;
    int32_t m_lod = -1;
    float m_animationStart = 0.0f;
    Vector3 m_scale{1.0f, 1.0f, 1.0f};
    Vector3 m_scaleOffset;
    Sphere m_localSphere;
    Matrix34 m_transform = Matrix34Identity;
    Quarn3D_ModelChangeRequest* m_pendingModel = nullptr;
    bool m_showInterior = true;
    bool m_drawBrokenWhole = false;
    bool m_particlesAllowed = true;
    uint32_t m_flags = FLAG_VISIBLE | FLAG_ANIMATION_CLOCK | FLAG_LISTED;
    float m_opacity = 1.0f;
    int32_t m_deferred = 0;
    bool m_trailAllowed = true;
    float m_hullDamage = 1.0f;
    Vector3 m_velocity;
    float m_glowFactor = 1.0f;
    // Set by the game's instance classes; the meshes read the cloak (colour,
    // distortion factor, with the opacity and the local radius) and the
    // shadow while this instance draws.
    bool m_cloaked = false;
    Quarn3D_Color m_cloakColor;
    float m_cloakDistortion = 0.0f;
    const Quarn3D_InstanceShadow* m_shadow = nullptr;
    // Set and read only by the game's instance classes.
    int32_t m_teamValue = 0;
    int32_t m_cloakLevel = 0;
    int32_t m_gameWord = 0;
    float m_trailValue = 1.0f;
    uint8_t m_trailByte = 1;
    uint8_t m_gameBytes[2] = {0, 0};
    // Stand-alone instances of the renderable manager: cleared by the owner
    // to let the instance go; the colour override it draws with; the effect
    // every mesh draws with instead of its own (null: none).
    bool m_active = true;
    uint32_t m_overrideColor[3] = {0, 0, 0};
    Quarn3D_Effect* m_overrideEffect = nullptr;
    // Hull-hole jobs on the chunk worker; finished ones go at the next draw.
    std::vector<MeshDamager*> m_damagers;

protected:
    Quarn3D_Database* m_model = nullptr;
    std::vector<Quarn3D_Node*> m_hiddenComponents;
    std::vector<ParticleEntry> m_particles;
    Quarn3D_DecalDatabase* m_decals = nullptr;

private:
    void RemoveParticleEntry(size_t index);
    float LargestScale() const;
    bool m_inScope = false;
};
