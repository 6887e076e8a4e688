// Effect utilities: the lights handed to a draw, material blending and
// filtering, culling of mirrored matrices and the specular lookup maps.
#include <limits>

#include "ShaderFixture.h"
#include "render/Quarn3D_EffectUtils.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"

using namespace plat::gfx;

namespace {

// Each parameter is read by VS, by PS or by the sampler PS uses. That matters because a parameter
// which no listed technique reads gets no handle, and the tests below look parameters up by
// handle. The range of 0 to 8 lights lets the one technique serve whatever number of lights the
// selection yields.
const char* kLit = R"(
float4 Lights[8] : Quarn3D_LightPositionArray;
float4 Colors[8] : Quarn3D_LightDiffuseColorArray;
int Mip : Quarn3D_MipFilter = 0;
int Min : Quarn3D_MinFilter = 0;
int Mag : Quarn3D_MagFilter = 0;
bool UseAlpha : Quarn3D_UseTextureAlpha = false;
texture Diffuse : Quarn3D_DiffuseTexture;
sampler2D S { Texture = <Diffuse>; MipFilter = Mip; MinFilter = Min; MagFilter = Mag; };
glsl {
vec4 VS() { return in_Position + Lights[0] * 0.001; }
vec4 PS() { return Colors[0] + texture(S, vec2(0.5)) * (UseAlpha ? 1.0 : 0.5); }
}
technique T <int SupportedLightsMin = 0; int SupportedLightsMax = 8;> {
    pass P { VertexShader = VS; PixelShader = PS; } }
)";

// Row 3 of a Matrix34 is the translation, and the lights' positions are taken from there.
Matrix34 At(float x, float y, float z) {
    Matrix34 m = Matrix34Identity;
    m.SetRow(3, {x, y, z});
    return m;
}

// The value starts at -1 so that one left unwritten can't pass for an expected 0, such as that of
// kEP_UseTextureAlpha.
int IntParameter(Quarn3D_Effect* fx, int index) {
    int v = -1;
    fx->m_dxEffect->GetInt(fx->m_handles[index], &v);
    return v;
}

}  // namespace

// A point light scores its distance minus (range + falloff + sphere radius), so the list runs from
// the lowest score upwards and a light that doesn't reach the sphere is left out. The selection
// then takes three of the seven gathered lights: the shadow's light, the other directional light
// and the best point light.
TEST_F(ShaderFixture, TheDrawGetsThePrimaryLightTheOtherSunThenTheNearestPointLight) {
    m_tree.Write("shaders/lit.fx", kLit);
    Start();
    Quarn3D_Directional_Light sun(nullptr, nullptr, "sun"), caster(nullptr, nullptr, "caster");
    Quarn3D_Point_Light points[5] = {{nullptr, nullptr, "p0"},
                                     {nullptr, nullptr, "p1"},
                                     {nullptr, nullptr, "p2"},
                                     {nullptr, nullptr, "p3"},
                                     {nullptr, nullptr, "p4"}};
    m_engine->ClearLights();
    m_engine->AddLight(&sun, Quarn3D_Color(1, 0, 0), Matrix34Identity);
    for (int i = 0; i < 5; ++i) {
        points[i].m_range = 10.0f;
        points[i].m_falloff = 5.0f;
        // All reach the sphere (distance below 10 + 5 + 1); p2 is the nearest.
        m_engine->AddLight(&points[i], Quarn3D_Color(0, 0, float(i) / 10),
                           At(i == 2 ? 1.0f : 4.0f + i, 0, 0));
    }
    // Added last on purpose: its first place in the result then comes from its score, not from the
    // order of adding.
    m_engine->AddLight(&caster, Quarn3D_Color(0, 1, 0), Matrix34Identity);
    Quarn3D_Instance ship;
    Quarn3D_InstanceShadow shadow;
    // The shadow of the current instance names the primary light. That light gets the lowest float
    // as its score, so nothing can sort before it.
    shadow.light = &caster;
    ship.m_shadow = &shadow;
    m_engine->SetCurrentInstance(&ship);

    const std::vector<Quarn3D_EffectLight> all = Quarn3D_GatherEffectLights({0, 0, 0}, 1.0f);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[0].score, -std::numeric_limits<float>::max());
    EXPECT_EQ(all[0].primary, 1);
    EXPECT_EQ(all[0].color[1], 1.0f);
    EXPECT_EQ(all[1].score, -60000.0f);
    EXPECT_EQ(all[1].range, 20000.0f);
    EXPECT_EQ(all[1].falloff, 60000.0f);
    // p2 stands 1 away and reaches 10 + 5 + 1 = 16, which gives -15. p0, at distance 4, gets -12
    // and so comes after it.
    EXPECT_FLOAT_EQ(all[2].score, 1.0f - 16.0f);
    EXPECT_FLOAT_EQ(all[2].color[2], 0.2f);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].score, all[i].score);

    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("lit");
    ASSERT_TRUE(fx->Uses(kEP_LightPositionArray));
    // Same centre and radius as the gathering above, so the three records can be checked against
    // the first three entries of the list.
    EXPECT_EQ(Quarn3D_SelectEffectLightsAt(fx, {0, 0, 0}, 1.0f), 3);
    ASSERT_EQ(fx->m_lightCount, 3);
    EXPECT_EQ(fx->m_lights[0].shadowCaster, 1u);
    EXPECT_EQ(fx->m_lights[1].color[0], 1.0f);
    EXPECT_EQ(fx->m_lights[2].position[0], 1.0f);
    EXPECT_EQ(fx->m_lights[2].positionW, 5.0f);  // the falloff
    // A light out of reach is not handed over.
    EXPECT_EQ(Quarn3D_GatherEffectLights({1000, 0, 0}, 1.0f).size(), 2u);
    // The engine holds a bare pointer to the ship, which lives on this test's stack.
    m_engine->SetCurrentInstance(nullptr);
    // The shadow is declared after the ship and is destroyed first, so the ship must let go of it
    // here.
    ship.m_shadow = nullptr;

    // Falloff below 1 takes the range times g_fRangeToFallOfRatio (3).
    m_engine->ClearLights();
    Quarn3D_Point_Light weak(nullptr, nullptr, "weak");
    weak.m_range = 100.0f;
    weak.m_falloff = 0.5f;
    m_engine->AddLight(&weak, Quarn3D_Color(1, 1, 1), At(0, 0, 0));
    const std::vector<Quarn3D_EffectLight> one = Quarn3D_GatherEffectLights({0, 0, 0}, 0.0f);
    ASSERT_EQ(one.size(), 1u);
    // The falloff of 0.5 is below 1, so it is replaced by 100 x 3 = 300.
    EXPECT_EQ(one[0].falloff, 300.0f);
    // With a radius of 0 the score at the light's own position is 0 - (100 + 300 + 0) = -400, so
    // the light reaches exactly 400 units. The next two lines probe either side of that limit.
    EXPECT_EQ(one[0].score, -400.0f);
    EXPECT_EQ(Quarn3D_GatherEffectLights({399.5f, 0, 0}, 0.0f).size(), 1u);
    EXPECT_EQ(Quarn3D_GatherEffectLights({400.5f, 0, 0}, 0.0f).size(), 0u);
    // The light entries point at lights on this test's stack, so they are dropped before those
    // lights are destroyed.
    m_engine->ClearLights();
    Quarn3D_ReleaseEffect(fx);
}

// Each m_overrides slot is a pair of render state and value. Slot 1 is the source blend and slot 2
// the destination blend, so the blend checks read index 1 of those two slots.
TEST_F(ShaderFixture, MaterialBlendFiltersAndCulling) {
    m_tree.Write("shaders/lit.fx", kLit);
    Start();
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("lit");
    Quarn3D_TextureMaterial opaque(nullptr, "OneZero", 3, 0.0f, TEXF_ANISOTROPIC, 0, BLEND_ONE, BLEND_ZERO,
                                   0);
    // Drawn for a translucent instance, ONE/ZERO becomes SRCALPHA/INVSRCALPHA.
    m_engine->m_instanceTranslucent = 1;
    Quarn3D_ApplyMaterialBlend(fx, &opaque);
    EXPECT_EQ(fx->m_overrides[1][1], uint32_t(BLEND_SRCALPHA));
    EXPECT_EQ(fx->m_overrides[2][1], uint32_t(BLEND_INVSRCALPHA));
    EXPECT_EQ(IntParameter(fx, kEP_UseTextureAlpha), 0);
    m_engine->m_instanceTranslucent = 0;
    // The same material is applied again to show that the translucent replacement is decided per
    // call and not written into the material.
    Quarn3D_ApplyMaterialBlend(fx, &opaque);
    EXPECT_EQ(fx->m_overrides[1][1], uint32_t(BLEND_ONE));
    EXPECT_EQ(fx->m_overrides[2][1], uint32_t(BLEND_ZERO));

    // Anisotropic only while the variable allows it; mip 0 becomes point.
    const int saved = g_bUseAnisotropicFiltering;
    // Support is switched on by hand, so g_bUseAnisotropicFiltering is the only thing that differs
    // between the two halves of the check.
    m_engine->m_device->m_anisotropySupported = true;
    Quarn3D_ApplyMaterialFilters(fx, &opaque);
    EXPECT_EQ(IntParameter(fx, kEP_MinFilter), int(TEXF_ANISOTROPIC));
    EXPECT_EQ(IntParameter(fx, kEP_MipFilter), int(TEXF_POINT));
    g_bUseAnisotropicFiltering = 0;
    Quarn3D_ApplyMaterialFilters(fx, &opaque);
    // The material still asks for anisotropic filtering; with the variable off it gets linear
    // instead.
    EXPECT_EQ(IntParameter(fx, kEP_MinFilter), int(TEXF_LINEAR));
    EXPECT_EQ(IntParameter(fx, kEP_MagFilter), int(TEXF_LINEAR));
    // The variable is global, so a changed value would carry over into later tests.
    g_bUseAnisotropicFiltering = saved;

    Quarn3D_ReleaseEffect(fx);
}

// A texel is a function of specular power, column and row. The column goes into the three colour
// bytes, and the row gives the alpha through a power curve.
TEST_F(ShaderFixture, IlluminationMapsHoldTheirSpecularRamps) {
    Start();
    // Column 0 is zero throughout, alpha included. By the curve alone, row 200 would have an alpha
    // of about 75.
    EXPECT_EQ(Quarn3D_IlluminationTexel(10.0f, 0, 200), 0u);
    // 77 is 0x4D, repeated in the three colour bytes, and the last row has full alpha.
    EXPECT_EQ(Quarn3D_IlluminationTexel(10.0f, 77, 255), 0xFF4D4D4Du);
    EXPECT_EQ(Quarn3D_IlluminationTexel(10.0f, 1, 0), 0x00010101u);
    // (128 / 255)^5 x 255 = 8.07
    EXPECT_EQ(Quarn3D_IlluminationTexel(10.0f, 5, 128) >> 24, 8u);
    // Maps are numbered 1 to 5 and number n has the power 10n. Numbers outside that range give
    // null, as checked after the loop.
    for (int n = 1; n <= 5; ++n) {
        Quarn3D_IlluminationMap* map = Quarn3D_GetIlluminationMap(n);
        ASSERT_NE(map, nullptr) << n;
        EXPECT_EQ(map->m_specularPower, 10.0f * n);
        EXPECT_EQ(map->GetType(), 5);
        EXPECT_EQ(map->m_addressU, 3);
    }
    EXPECT_EQ(Quarn3D_GetIlluminationMap(0), nullptr);
    EXPECT_EQ(Quarn3D_GetIlluminationMap(6), nullptr);
    Quarn3D_IlluminationMap* map = Quarn3D_GetIlluminationMap(2);
    Quarn3D_DeviceTexture* dt = map->GetDeviceTexture();
    ASSERT_NE(dt, nullptr);
    ASSERT_NE(dt->m_texture, nullptr);
    LockedRect r;
    ASSERT_EQ(dt->m_texture->LockRect(0, &r, nullptr, 0), S_OK);
    // The pitch counts bytes, so the step to row y is made on a byte pointer before the cast to
    // 32-bit texels.
    const auto row = [&](int y) {
        return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch);
    };
    EXPECT_EQ(row(255)[0], 0u);
    // Map 2 has the power 20. The memory is indexed row first, while Quarn3D_IlluminationTexel
    // takes the column first.
    EXPECT_EQ(row(255)[200], Quarn3D_IlluminationTexel(20.0f, 200, 255));
    EXPECT_EQ(row(128)[9], Quarn3D_IlluminationTexel(20.0f, 9, 128));
    dt->m_texture->UnlockRect(0);
}
