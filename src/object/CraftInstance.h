// The render instance of a craft: the class's system effect nodes shown
// while their systems work, the logo texture on the name plates, the crew
// fraction for the shaders, and the scale factors stored for the instance
// applied to the owner's own scale at every draw.
// Threads: main thread. State: presentation only.
#pragma once

#include <cstdint>

#include "object/GameObjectInstance.h"
#include "scene/Quarn3D_InstanceWalks.h"

class Craft;
class CraftClass;
class Quarn3D_Texture;

class CraftInstance : public GameObjectInstance {
public:
    bool GetOpacityOverride(float* /*alpha*/) override { return false; }
    // The factors go onto the scale the owner set, for this draw only.
    bool Draw(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) override;
    void Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) override;
    bool IsCraftInstance() const override { return true; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void UpdateFromObject(GameObject& object) override;

    CraftClass* m_class = nullptr;
    Quarn3D_Texture* m_logoTexture = nullptr;
    bool m_shieldsActive = true;
    bool m_enginesActive = true;
    bool m_weaponsActive = true;
    bool m_sensorsActive = true;
    bool m_skarnified = false;
    float m_crewDamage = 1.0f;
};

// The logo meshes ("vxlogo", "logo", "l_logo", "r_logo") take the texture;
// without one, meshes that have face groups are left as they are.
class UpdateLogoTextureCallback : public NodeLODCallback {
public:
    UpdateLogoTextureCallback(int level, Quarn3D_Texture* texture)
        : NodeLODCallback(level), m_texture(texture) {}
    int Visit(Quarn3D_Node* node) override;
    uint32_t GetTypeMask() override { return 0x802; }
    Quarn3D_Texture* m_texture;
};
