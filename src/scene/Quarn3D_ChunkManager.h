// Debris of shattered hulls: a fixed ring of live chunks that fly, spin,
// smoke, fade and break again into the chunk sets the chunk worker reads.
// Explosions, smoke and fire are asked of a factory the game supplies.
// Threads: the main thread only; chunk sets are read after their request is
// seen finished. State: presentation only. Every draw here takes the
// free-running generator (debris is what one machine shows), and Update,
// though it runs in the game cycle, writes no simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Matrix34.h"
#include "scene/Quarn3D_ChunkDatabase.h"
#include "core/Vector3.h"

class Quarn3D_Node;
class Quarn3D_ChunkManager;

extern int max_chunks;
extern float chunk_delay;
extern float chunk_lifetime_avg;
extern float chunk_lifetime_deviation;
extern float chunk_reexplode_lifetime_fraction;
extern float chunk_fade;
extern float chunk_explosion;
extern float chunk_explosion_offset;
extern float chunk_force;
extern float chunk_torque;
extern float chunk_mass_power;
extern int chunk_smoke_chance;
extern float chunk_trail_req_speed;
extern float chunk_max_trail_particle_size;
extern float chunk_camera_factor;
extern float cfg_LARGE_OBJECT_EXPLOSION_CUTOFF;
extern float cfg_LARGE_OBJECT_EXPLOSION_SCALE;

// Reference-counted; a debris chunk holds one reference.
class Quarn3D_ExplosionFXFactory {
public:
    virtual void SpawnExplosion(const Vector3& point, const Vector3& velocity, const Vector3& vector,
                                float size, uint32_t flags) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Particle-system definition names.
    virtual void GetFireEffects(const char* const*& items, int& count) = 0;
    virtual void GetSmokeEffects(const char* const*& items, int& count) = 0;

protected:
    virtual ~Quarn3D_ExplosionFXFactory() = default;
};

class Quarn3D_DebrisChunk {
public:
    Quarn3D_DebrisChunk() = default;
    ~Quarn3D_DebrisChunk();
    Quarn3D_DebrisChunk(const Quarn3D_DebrisChunk&) = delete;
    Quarn3D_DebrisChunk& operator=(const Quarn3D_DebrisChunk&) = delete;

    void Update(float dt);
    void Render();
    void SpawnExplosionEffect(uint32_t flags);
    void SpawnChildren(Quarn3D_ChunkManager& manager, const Vector3& viewer);
    void ApplyExplosion(const Vector3& point, float strength);
    bool AimAtCamera(const Vector3& viewer);
    Matrix34 WorldMatrix() const;

    Quarn3D_ChunkDatabase_Imp* database = nullptr;
    Vector3 originPoint;
    Quarn3D_ChunkSet set;
    Quarn3D_ExplosionFXFactory* factory = nullptr;
    Vector3 velocity;
    Vector3 spin;
    float life = 0.0f;
    float initialLife = 0.0f;
    float fade = 1.0f;
    uint8_t breaks = 0;
    uint8_t waitingForSet = 0;
    float mass = 0.0f;
    int32_t smoke = 0;
    int32_t fire = 0;
    Matrix34 transform = Matrix34Identity;
    Matrix34 spinRotation = Matrix34Identity;
};

class Quarn3D_ChunkManager {
public:
    // A ring of max_chunks slots (at least one); starts the chunk worker.
    Quarn3D_ChunkManager();
    virtual ~Quarn3D_ChunkManager();
    Quarn3D_ChunkManager(const Quarn3D_ChunkManager&) = delete;
    Quarn3D_ChunkManager& operator=(const Quarn3D_ChunkManager&) = delete;

    // The caller's factory reference is released in every case.
    void Shatter(const char* name, Quarn3D_Node* node, const Matrix34& transform, const Vector3& originPoint,
                 const Vector3& velocity, const Vector3& spin, const Matrix34* orientation,
                 Quarn3D_ExplosionFXFactory* factory);
    void Update(float seconds);
    void RenderAll();
    void ClearAll();

    int Capacity() const { return int(m_ring.size()); }
    int Count() const { return m_count; }
    // Entry i in ring order (null for a removed chunk).
    Quarn3D_DebrisChunk* Entry(int i) const { return m_ring[size_t((m_head + i) % Capacity())]; }
    int LiveCount() const;

    void Append(Quarn3D_DebrisChunk* chunk);
    void RemoveFront();

private:
    std::vector<Quarn3D_DebrisChunk*> m_ring;
    int m_head = 0;
    int m_count = 0;
};

Quarn3D_DebrisChunk* Quarn3D_SpawnDebrisChunk(const Vector3& originPoint, Quarn3D_ChunkDatabase_Imp* database,
                                              const Matrix34& parent, const Vector3& parentCentre,
                                              const Vector3& velocity, const Vector3& spin, float life,
                                              Quarn3D_ChunkManager& manager,
                                              Quarn3D_ExplosionFXFactory* factory);

// The graphics engine's one manager (null before it is made).
Quarn3D_ChunkManager* Quarn3D_GetChunkManager();
void Quarn3D_SetChunkManager(Quarn3D_ChunkManager* manager);
