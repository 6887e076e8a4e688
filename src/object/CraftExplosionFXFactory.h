// How debris asks a craft's class for its explosions, smoke and fire: the
// chunk manager holds a reference for as long as a chunk that uses it
// lives; the last release deletes the factory.
// Threads: main thread. State: presentation only: what it makes is never
// simulated, so it pushes no lockstep craft.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/Entity.h"
#include "scene/Quarn3D_ChunkManager.h"

class CraftExplosionFXFactory : public Quarn3D_ExplosionFXFactory {
public:
    enum : uint32_t { PUSH_OWNER = 1, MAJOR = 2, MINOR = 4, SECONDARY = 8 };

    // The lists are the class's and outlive the factory (class records live
    // until the program closes).
    CraftExplosionFXFactory(const std::vector<std::string>* smoke, const std::vector<std::string>* fire,
                            const std::vector<std::string>* major, const std::vector<std::string>* minor,
                            const std::vector<std::string>* secondary, std::string majorSounds,
                            std::string minorSounds, EntityHandle owner);

    void SpawnExplosion(const Vector3& point, const Vector3& velocity, const Vector3& direction, float size,
                        uint32_t flags) override {
        CreateEffects(point, velocity, direction, size, flags);
    }
    void CreateEffects(const Vector3& point, const Vector3& velocity, const Vector3& direction, float size,
                       uint32_t flags);
    void AddRef() override { ++m_refCount; }
    void Release() override;
    void GetFireEffects(const char* const*& items, int& count) override;
    void GetSmokeEffects(const char* const*& items, int& count) override;

    int32_t GetRefCount() const { return m_refCount; }
    void SetSecondary(const std::vector<std::string>* list) { m_secondary = list; }
    // Deleted factories, for tests.
    static int32_t DeletedCount();

private:
    ~CraftExplosionFXFactory() override;
    int32_t m_refCount = 1;
    std::vector<const char*> m_smoke, m_fire;
    const std::vector<std::string>* m_major;
    const std::vector<std::string>* m_minor;
    const std::vector<std::string>* m_secondary;
    std::string m_majorSounds, m_minorSounds;
    EntityHandle m_owner;
};
