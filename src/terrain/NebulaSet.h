// Nebula sets: decorative volumetric clouds read from a stack of texture
// slices ("<textureName>_00", "_01", ...). Every texel with some alpha is a
// cloud particle of the class; the class's model carries only the box the
// slices span. A set is always seen, takes no effect on crafts, and draws
// its box only in the editor. Every set is on one list, in creation order.
// Threads: main thread only. State: the box is simulation input (it sizes
// the object); the particles are presentation, jittered by a generator of
// their own so that every machine, with or without a device, reads the
// same set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "render/Quarn3D_CloudUtil.h"

class NebulaSetClass : public GameObjectClass {
public:
    static constexpr uint32_t kSignature = 0x4E425354;  // 'NBST'
    // What a file may make at most: slices, and particles over all of them.
    static constexpr int32_t kMaxSlices = 256;
    static constexpr int64_t kMaxParticles = 1000000;
    static constexpr uint32_t kMaxSliceBytes = 64u << 20;

    NebulaSetClass();
    NebulaSetClass(const NebulaSetClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "nebula_set"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
    // The slices become particles; the model holds their box.
    void LoadModel(ParameterDB& file) override;
    void ReleaseModel() override;
    // The sphere form: uniform scalings by the box's radius.
    void FitEllipsoid() override;

    const std::vector<Quarn3D_CloudPuff>& GetParticles() const { return m_particles; }
    int32_t GetSliceCount() const { return m_sliceCount; }

    std::string m_textureName;
    float m_unitsPerTexel = 400.0f;
    float m_radiusScale = 1.0f;

private:
    std::vector<Quarn3D_CloudPuff> m_particles;
    int32_t m_sliceCount = 0;
};

class NebulaSet : public GameObject {
public:
    static constexpr uint32_t KIND_NEBULA_SET = 0x2000;

    NebulaSet(NebulaSetClass& objectClass, bool outsideLockstep);
    ~NebulaSet() override;

    const NebulaSetClass& GetNebulaSetClass() const { return static_cast<const NebulaSetClass&>(*m_class); }
    const NamedId* GetType() const override;
    bool IsVisibleToLocalTeam() const override { return true; }
    bool IsNebulaSet() const override { return true; }
    bool IsIgnoredByCursor() const override { return false; }
    // In the editor only: the box in red lines.
    void Render(Quarn3D_Camera* camera) override;

    static const std::vector<NebulaSet*>& GetList();
};
