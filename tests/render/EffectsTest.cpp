// Engine effects: the starter effects, technique choice, lights per pass,
// render-state overrides, the cache and the shader list.
#include <cstring>

#include "ShaderFixture.h"

using namespace plat::gfx;

TEST_F(ShaderFixture, EveryStarterEffectValidatesOnLlvmpipe) {
    Start();
    const std::vector<std::string> names = StarterEffects();
    ASSERT_EQ(names.size(), 22u);
    for (const std::string& name : names) {
        // Compiled from its own file (the cache would fall back to diffuse).
        const std::string text = ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/shaders/" + name + ".fx");
        Quarn3D_Includer includer;
        Effect* own = nullptr;
        std::string errors;
        ASSERT_EQ(CreateEffect(Dev(), text.data(), static_cast<uint32_t>(text.size()), nullptr, &includer, 0,
                               &own, &errors),
                  S_OK)
            << name << ": " << errors;
        own->Release();
        Quarn3D_Effect* fx = Quarn3D_AcquireEffect(name.c_str());
        ASSERT_NE(fx->m_dxEffect, nullptr) << name;
        EffectDesc desc;
        fx->m_dxEffect->GetDesc(&desc);
        ASSERT_GE(desc.techniques, 1u) << name;
        for (uint32_t t = 0; t < desc.techniques; ++t) {
            Handle h = fx->m_dxEffect->GetTechnique(t);
            EXPECT_EQ(fx->m_dxEffect->ValidateTechnique(h), S_OK)
                << name << ": " << fx->m_dxEffect->GetTechniqueErrors(h);
        }
        EXPECT_EQ(fx->m_techniques.size(), desc.techniques) << name;
    }
}
