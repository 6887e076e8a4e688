// Particle systems: the smoke, sparks, trails and debris of the world. A
// definition is an object definition file named by its OdfId, loaded on first
// use; running systems are made from it at a position and addressed through
// integer handles afterwards. The game cycle updates every system; the scene
// draws the visible ones through sprites.
//
// Determinism: this is presentation. Systems draw only from the free-running
// generator or from a definition's own "randomSeed" generator, never from the
// lockstep one, and nothing here writes simulation state; the simulation only
// holds handles.
// Threads: the game loop's thread; only the system-object pool is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Matrix34.h"
#include "scene/Quarn3D_Color.h"
#include "core/Vector3.h"
#include "services/OdfId.h"

class SRandom;
class Quarn3D_Sprite;

// Upper bound on "maxParticles": a definition asking for more (or for a
// negative count) is warned about and emits nothing.
constexpr int32_t kQuarn3D_MaxParticlesPerSystem = 100000;

struct Quarn3D_ParticleDefinition {
    OdfId m_id;
    std::string m_name;
    float m_lifetime = 0.0f, m_lifetimeVariance = 0.0f;
    float m_size = 0.0f, m_sizeVariance = 0.0f, m_startSize = 0.0f;
    float m_growthRate = 0.0f;
    int32_t m_growthInterpolant = 0;
    float m_velocity = 0.0f, m_velocityVariance = 0.0f;
    float m_angularMax = 0.0f, m_angularMin = 0.0f;
    std::vector<Quarn3D_Color> m_colors;
    int32_t m_colorInterpolant = 1;
    Vector3 m_colorVariance{0.0f, 0.0f, 0.0f};
    bool m_uniformColorVariance = false;
    bool m_infiniteLifetime = false;
    float m_speedModifier = 1.0f;
    float m_directionSpread = 1.0f;
    bool m_uniformBurstDirection = false;
    bool m_randomizeStartFrame = false;
    bool m_textureAnimation = true;
    bool m_trackHost = true;
    int32_t m_maxParticles = 0;  // 0 after a refused count
    float m_launchPeriod = 0.0f, m_launchDelay = 0.0f;
    int32_t m_burstAmount = 1;
    float m_launchRadius = 0.0f, m_burstLaunchRadius = 0.0f;
    bool m_velocityRegulatesEmission = false;
    float m_hostVelocityScale = 1.0f;
    float m_friction = 0.0f;
    float m_systemLifetime = 100000000.0f;
    float m_stretchFactor = 0.0f;
    float m_opacity = 1.0f;
    bool m_alwaysVisible = false;
    int32_t m_renderMode = 0;  // 0 billboard, 1 rotate, 2 stretch, 3 full 3D
    int32_t m_randomSeed = 0;
    std::vector<OdfId> m_dependents;
    float m_fadeIn = 0.0f, m_fadeOut = 0.0f;
    float m_emitterFollow = 0.0f;
    Quarn3D_Color m_lightColor{0.0f, 0.0f, 0.0f};
    std::vector<Quarn3D_Sprite*> m_sprites;
    // Owned when "randomSeed" is set, else the free-running generator.
    std::unique_ptr<SRandom> m_ownRandom;
    SRandom* m_random = nullptr;
};

struct Quarn3D_ParticleRecord {
    Vector3 m_colorOffset;
    Vector3 m_velocity;
    Vector3 m_hostVelocity;
    float m_size = 0.0f, m_sizeFactor = 0.0f;
    int32_t m_sprite = 0, m_startFrame = 0;
    float m_life = 0.0f, m_age = 0.0f;
    // Modes 0 to 2 use the position (mode 1 also spin and angle); mode 3 the
    // frame's rows and position and the spin vector.
    Vector3 m_position;
    float m_spin = 0.0f, m_angle = 0.0f;
    Matrix34 m_frame = Matrix34Identity;
    Vector3 m_spinVector;
};

struct Quarn3D_ParticleSystem {
    Quarn3D_ParticleDefinition* m_definition = nullptr;
    float m_radius = 0.0f;
    float m_alpha = 1.0f;
    Vector3 m_position, m_burstOffset, m_hostVelocity, m_lastMove, m_followOffset;
    Vector3 m_direction, m_burstDirection;
    float m_endTime = 0.0f, m_lastBurst = 0.0f, m_time = 0.0f, m_scale = 1.0f;
    int32_t m_emitted = 0;
    int32_t m_handle = 0;
    std::vector<Quarn3D_ParticleRecord> m_particles;  // the ring, capacity "maxParticles"
    int32_t m_first = 0, m_count = 0;
    std::vector<int32_t> m_dependents;

    Quarn3D_ParticleRecord& At(int32_t i) {
        return m_particles[size_t((m_first + i) % int32_t(m_particles.size()))];
    }
    void Update(float dt);
    bool Finished() const { return m_time >= m_endTime && m_count == 0; }
};

// Configuration variables.
extern float cfg_minParticleEmissionInterval;
extern float cfg_useParticleSystem;
extern int g_ParticleCullRadius;
extern int g_fZortDistanceSQR;

// Interpolant of kind over x in [0, 1]; an unknown kind warns and gives 0.
float Quarn3D_ParticleInterpolant(int32_t kind, float x);

void Quarn3D_PreloadParticleSystem(OdfId id);
int32_t Quarn3D_CreateParticleSystem(OdfId id, const Vector3& position, const Vector3& hostVelocity,
                                     const Vector3& direction, float scale);
void Quarn3D_ParticleSystemStop(int32_t handle);
void Quarn3D_ParticleSystemSetPosition(int32_t handle, const Vector3& position);
void Quarn3D_ParticleSystemSetDirection(int32_t handle, const Vector3& direction);
void Quarn3D_ParticleSystemSetHostVelocity(int32_t handle, const Vector3& velocity);
bool Quarn3D_ParticleSystemSetAlpha(int32_t handle, float alpha);
void Quarn3D_ParticleSystemSetParticleVelocity(int32_t handle, const Vector3& velocity);
bool Quarn3D_ParticleSystemExists(int32_t handle);
float Quarn3D_ParticleSystemGetTime(int32_t handle);
Quarn3D_ParticleSystem* Quarn3D_GetParticleSystem(int32_t handle);
void Quarn3D_UpdateParticleSystems(float seconds);
void Quarn3D_RenderParticleSystems();
void Quarn3D_ResetParticleSystems();
void Quarn3D_ResetParticleSystemsAndDefinitions();
const char* Quarn3D_ParticleSystemReset();

// The definition of an id, loaded when needed (null for id 0).
Quarn3D_ParticleDefinition* Quarn3D_FindParticleDefinition(OdfId id);
int Quarn3D_ParticleSystemCount();
// The handle the next creation issues after this one (tests of the wrap).
void Quarn3D_SetParticleHandleCounter(int32_t counter);

// The scene engine's instances reach the systems through these hooks.
void Quarn3D_InstallParticleSystemHooks();
