// The sounds that belong to game objects: the default audio source of an
// entity, positional sounds played on an entity, and the ambient sound that
// stands for every object of a kind that hums, placed at the nearest of its
// emitters and loudened by how many are near.
// Threads: main thread only. State: presentation; nothing here is read by
// the simulation.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "audio/AudioSound3D.h"
#include "object/EntityPointerManager.h"

class Entity;
class GameObject;
class ScannerGrid;
struct ScannerGridEntry;

// An entity as a sound source: valid while its handle resolves, audible
// while the local team sees it.
class DefaultAudioEntity : public AudioEntity {
public:
    explicit DefaultAudioEntity(const Entity& entity);
    bool IsValid() override;
    bool IsAudible() override;
    void GetPositionAndVelocity(Vector3& position, Vector3& velocity, float elapsed) override;

private:
    Vector3 m_lastPosition;
    EntityHandle m_handle;
};

// The source of a debris sound: it starts at a point and moves on at a
// constant velocity, as the debris does; always valid and audible.
class ExplosionAudioEntity : public AudioEntity {
public:
    ExplosionAudioEntity(const Vector3& position, const Vector3& velocity)
        : m_position(position), m_velocity(velocity) {}
    bool IsValid() override { return true; }
    bool IsAudible() override { return true; }
    void GetPositionAndVelocity(Vector3& position, Vector3& velocity, float elapsed) override;

private:
    Vector3 m_position;
    Vector3 m_velocity;
};

// A sound picked from the group, played once at a new explosion source.
void AudioPlayGroupAtExplosion(const char* groupName, const Vector3& position, const Vector3& velocity);

// A positional sound following the entity (the 3D entry point over the
// sound table); the looping sound, or none.
AudioSound3D* AudioPlaySound3DOnEntity(const char* soundName, const Entity* entity, uint32_t flags,
                                       SoundEndNotification notify);

class AudioSound3DAmbient : public AudioSound3D {
public:
    AudioSound3DAmbient(const char* name, GameObject& first, DbSoundInfo* record);
    ~AudioSound3DAmbient() override;

    // An object already listed is not added twice (a team change adds again).
    void AddEmitter(GameObject& object);
    void UpdatePriority(float elapsed) override;
    void Apply3D() override;

    int32_t GetEmitterCount() const { return int32_t(m_handles.size()); }
    float GetReach() const { return m_reach; }
    bool Found() const { return m_found; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

private:
    ScannerGrid* m_grid;
    std::vector<ScannerGridEntry*> m_entries;
    std::set<EntityHandle> m_handles;
    float m_reach = 0.0f;
    bool m_found = false;
};

// At build and team change of an object whose class names an ambient sound.
void AudioRegisterAmbientEmitter(GameObject& object);
// The ambient sound of a file name, or none.
AudioSound3DAmbient* FindAmbientSound(const char* fileName);
void AudioReleaseAmbientPool();
