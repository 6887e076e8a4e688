// Node-based particle emitters: definitions declared by sprite tables
// ("@emitter") and instances placed in scenes by models or by code. An
// instance spawns small particles into the graphics engine's one particle
// list, which the engine advances and draws every frame. Four kinds: spray
// (a stream along the emitter's forward axis), cloud (drifting in a sphere),
// beam (running to a target) and dust (the space dust around the focus craft
// that stretches into streaks at warp).
//
// Determinism: presentation only. Every draw comes from the free-running
// generator; nothing here writes simulation state.
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Matrix34.h"
#include "scene/Quarn3D_Color.h"
#include "scene/Quarn3D_Node.h"
#include "core/Vector3.h"

class Quarn3D_Camera;
class Quarn3D_SpriteNodeData;
class Quarn3D_Particle;
struct Quarn3D_EmitterSettings;

extern float cfg_dustParticleWarpColorVariance;
extern float cfg_spaceDustMovementSpeed;
extern float cfg_spaceDustMotionTrailModifier;
extern float cfg_spaceDustMaxMotionTrailLength;
extern float cfg_spaceDustMaxMotionTrailLengthInWarp;
extern float cfg_spaceDustMotionTrailLengthStretchSpeed;
extern int g_bBatchParticles;

class Quarn3D_ParticleEmitter : public Quarn3D_Node {
public:
    enum : int { kRandom = 0, kSpray = 1, kStraight = 2, kDust = 3 };

    Quarn3D_ParticleEmitter(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                            Quarn3D_SpriteNodeData* look, float spread, float expansionRate);

    int32_t GetNodeType() const override {
        return m_definition ? QUARN3D_NODE_PARTICLE_EMITTER : QUARN3D_NODE_PARTICLE_DEFINITION;
    }
    virtual Quarn3D_ParticleEmitter* CreateInstance(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                    const char* name) = 0;
    // The definition's name, so that a model read back finds it again.
    void Write(Quarn3D_Stream& stream) override;
    virtual void Update(float /*seconds*/) {}
    virtual void ParticleAdded(Quarn3D_Particle* /*particle*/) {}
    virtual void ParticleRemoved(Quarn3D_Particle* /*particle*/) {}
    // A new particle of the kind, born at the current world matrix.
    Quarn3D_Particle* CreateParticle(int kind);
    // A new instance of this definition: its colour, its definition pointer
    // and the masks of its parents.
    Quarn3D_ParticleEmitter* AdoptInstance(Quarn3D_ParticleEmitter* instance);
    // The definition an instance was made from, or this definition.
    Quarn3D_ParticleEmitter* Definition() { return m_definition ? m_definition : this; }
    Vector3 WorldPosition();

    Quarn3D_ParticleEmitter* m_definition = nullptr;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    Quarn3D_SpriteNodeData* m_look = nullptr;
    float m_spread = 0.0f;
    float m_expansionRate = 0.0f;
    uint8_t m_particleEnded = 0;
    float m_reservedA = -1.0f;
    float m_velocity = 0.0f;
    float m_lifespan = 0.0f;
    float m_reservedB = 2.0f;
    uint8_t m_emitting = 1;
};

class Quarn3D_ParticleEmitter_Spray : public Quarn3D_ParticleEmitter {
public:
    Quarn3D_ParticleEmitter_Spray(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                                  Quarn3D_SpriteNodeData* look, float spread, float expansionRate,
                                  float period, float velocity, float lifespan, uint8_t flag);
    Quarn3D_ParticleEmitter* CreateInstance(Quarn3D_Database* database, Quarn3D_Node* parent,
                                            const char* name) override;
    void Update(float seconds) override;
    float m_rateMultiplier = 1.0f;
    float m_countdown = 0.0f;
    float m_period = 0.0f;
    uint8_t m_flag = 1;
};

class Quarn3D_ParticleEmitter_Cloud : public Quarn3D_ParticleEmitter {
public:
    Quarn3D_ParticleEmitter_Cloud(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                                  Quarn3D_SpriteNodeData* look, float spread, float velocity,
                                  float expansionRate, float lifespan, int count, float radius, int value);
    Quarn3D_ParticleEmitter* CreateInstance(Quarn3D_Database* database, Quarn3D_Node* parent,
                                            const char* name) override;
    void Update(float seconds) override;
    void AddTransformedVertices(Collector& collector, const Matrix34& world) override;
    int m_count = 0;
    int m_value = 0;
    float m_radius = 0.0f;
};

class Quarn3D_ParticleEmitter_Beam : public Quarn3D_ParticleEmitter {
public:
    Quarn3D_ParticleEmitter_Beam(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                                 Quarn3D_SpriteNodeData* look, float spread, float expansionRate,
                                 float period, float velocity);
    Quarn3D_ParticleEmitter* CreateInstance(Quarn3D_Database* database, Quarn3D_Node* parent,
                                            const char* name) override;
    // Without a target the beam does nothing (its user gives it one first).
    void Update(float seconds) override;
    Quarn3D_Node* m_target = nullptr;
    float m_period = 0.0f;
    float m_countdown = 0.0f;
    float m_length = 0.0f;
};

class Quarn3D_ParticleEmitter_Dust : public Quarn3D_ParticleEmitter {
public:
    Quarn3D_ParticleEmitter_Dust(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name,
                                 Quarn3D_SpriteNodeData* look, float spread, float expansionRate,
                                 float velocity, float lifespan, float maxStartDistance, int maxParticles,
                                 int mode);
    Quarn3D_ParticleEmitter* CreateInstance(Quarn3D_Database* database, Quarn3D_Node* parent,
                                            const char* name) override;
    void Update(float seconds) override;
    void ParticleAdded(Quarn3D_Particle* particle) override;
    void ParticleRemoved(Quarn3D_Particle* particle) override;
    // Once per game cycle on the game camera's dust instance.
    virtual void UpdateDust(float seconds);
    int m_mode = 3;
    Vector3 m_streak;
    float m_maxStartDistance = 0.0f;
    float m_streakLength = 0.0f;
    int m_maxParticles = 0;
    int m_liveCount = 0;
    uint8_t m_warp = 0;
    // The camera that shows the dust (recorded on the definition).
    Quarn3D_Node* m_camera = nullptr;
};

class Quarn3D_Particle {
public:
    explicit Quarn3D_Particle(Quarn3D_ParticleEmitter* emitter);
    virtual ~Quarn3D_Particle() = default;
    // False when the particle dies (its emitter's particle-ended flag is set).
    virtual bool Update(float seconds) = 0;
    virtual bool UpdateStreak() { return true; }
    Vector3 Position() const { return m_frame.GetRow(3); }

    Quarn3D_ParticleEmitter* m_emitter;  // the definition
    Matrix34 m_frame;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    Vector3 m_start;
    Vector3 m_streak;
    float m_age = 0.0f;
    uint8_t m_streakOn = 0;

protected:
    // A dying particle marks its emitter.
    bool Lives(bool alive) {
        if (!alive) m_emitter->m_particleEnded = 1;
        return alive;
    }
};

// The game's side of the dust: the focus craft and the chase camera
// (command interface), and whether the local transport is running (lockstep
// layer). Tests set fakes; without hooks there is no focus craft, the chase
// distance is 0 and the transport counts as running.
struct Quarn3D_DustHooks {
    bool (*focusCraft)(Vector3* position, Vector3* velocity, float* radius, bool* warp) = nullptr;
    float (*chaseDistance)() = nullptr;
    bool (*transportRunning)() = nullptr;
};
void Quarn3D_SetDustHooks(const Quarn3D_DustHooks& hooks);
// Owners install their own entries into the table in place.
Quarn3D_DustHooks& Quarn3D_GetDustHooks();
// The space-dust switch (mission scripting): on at start.
void Quarn3D_SetSpaceDustEnabled(bool on);
bool Quarn3D_IsSpaceDustEnabled();
// The game camera's dust instance (the game camera sets it).
void Quarn3D_SetCameraDust(Quarn3D_ParticleEmitter_Dust* dust);
Quarn3D_ParticleEmitter_Dust* Quarn3D_GetCameraDust();

// The engine's particle list.
std::vector<Quarn3D_Particle*>& Quarn3D_EngineParticles();
// Every particle advances by the engine's frame time; the dead are deleted.
void Quarn3D_UpdateEngineParticles();
void Quarn3D_RenderEngineParticles(Quarn3D_Camera* camera);
void Quarn3D_ReleaseEngineParticles();

// Makes the emitter an "@emitter" block declares (the sprite tables' maker).
Quarn3D_DatabaseElement* Quarn3D_MakeEmitterDefinition(Quarn3D_Database* database, const char* name,
                                                       const Quarn3D_EmitterSettings& settings);
// The sprite tables' maker and the particle-system hooks.
void Quarn3D_InstallParticleHooks();
