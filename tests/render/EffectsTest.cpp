// Engine effects: the starter effects, technique choice, lights per pass,
// render-state overrides, the cache and the shader list.
#include <cstring>

#include "ShaderFixture.h"

using namespace plat::gfx;

// Each effect is built twice: straight from its source text, where a compile error shows up with
// its message, and then through the cache, as the engine loads it. The cached one must have a
// technique, and each of its techniques must validate.
TEST_F(ShaderFixture, EveryStarterEffectValidatesOnLlvmpipe) {
    Start();
    const std::vector<std::string> names = StarterEffects();
    // The fixed count makes an effect that drops out of the list fail here, instead of quietly
    // shortening the loop.
    ASSERT_EQ(names.size(), 33u);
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
        // This copy only proves that the text compiles; the rest of the loop works on the cached
        // effect.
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
        // Techniques that fail to compile are left out of m_techniques, so equal counts mean that
        // none was dropped.
        EXPECT_EQ(fx->m_techniques.size(), desc.techniques) << name;
    }
}

namespace {

// The techniques differ in light range and Quality, so each choice has one right answer. Broken
// names an undefined identifier and can't compile; it also has the widest range and the highest
// quality, so if it stayed listed it would win the choices below. NeverRead is declared but no
// shader reads it.
const char* kChoice = R"(
float4 Tint : Quarn3D_MaterialDiffuseColor = {1, 1, 1, 1};
float4 NeverRead : Quarn3D_ShieldColor = {1, 1, 1, 1};
glsl {
vec4 VS() { return in_Position; }
vec4 PS() { return Tint; }
vec4 PSBad() { return nonsense; }
}
technique NoLights <int SupportedLightsMin = 0; int SupportedLightsMax = 0; int Quality = 1;> {
    pass P { VertexShader = VS; PixelShader = PS; } }
technique Low <int SupportedLightsMin = 1; int SupportedLightsMax = 8; int Quality = 2;> {
    pass P { VertexShader = VS; PixelShader = PS; } }
technique High <int SupportedLightsMin = 1; int SupportedLightsMax = 8; int Quality = 4;> {
    pass P { VertexShader = VS; PixelShader = PS; } }
technique Broken <int SupportedLightsMin = 0; int SupportedLightsMax = 8; int Quality = 5;> {
    pass P { VertexShader = VS; PixelShader = PSBad; } }
)";

// Annotations mark the base pass and the pass repeated per light; the pass without one is the
// ordinary pass. ConvertPixelsToTexels names the parameter whose pixel values are the source.
// Texels has two elements against four in Offsets, and Lost names a source that doesn't exist. PS
// reads all three arrays so that they keep their handles.
const char* kPerPass = R"(
float4 LightBase : Quarn3D_LightPositionBase;
float4 ColorBase : Quarn3D_LightDiffuseColorBase;
float4 LightPass : Quarn3D_LightPositionPerPass;
float4 ColorPass : Quarn3D_LightDiffuseColorPerPass;
float2 Offsets[4] : Quarn3D_DecalTiling = {1, 2, 3, 4, 5, 6, 7, 8};
float2 Texels[2] : Quarn3D_DiffuseTextureUVOffset <string ConvertPixelsToTexels = "Offsets";>;
float2 Lost[2] : Quarn3D_DamagedSpot <string ConvertPixelsToTexels = "NoSuchParameter";> = {9, 9, 9, 9};
glsl {
vec4 VS() { return in_Position + LightBase * 0.001 + LightPass * 0.001; }
vec4 PS() { return ColorBase + ColorPass + vec4(Offsets[1], Texels[1]) + vec4(Lost[0], 0, 0); }
}
technique Lit <int SupportedLightsMin = 0; int SupportedLightsMax = 8;> {
    pass Ordinary { VertexShader = VS; PixelShader = PS; }
    pass Base <bool bBasePass = true;> { VertexShader = VS; PixelShader = PS; }
    pass PerLight <bool bPerLightPass = true;> { VertexShader = VS; PixelShader = PS; }
}
)";

// Every value is derived from v, so a value read back tells which light it came from. Light(1) has
// position 1, 2, 3, colour 0.1, 0.05, 0.025 and range 101.
Quarn3D_EffectLightRecord Light(float v) {
    Quarn3D_EffectLightRecord l{};
    l.position[0] = v, l.position[1] = v + 1, l.position[2] = v + 2;
    l.color[0] = v / 10, l.color[1] = v / 20, l.color[2] = v / 40;
    l.range = 100 + v;
    l.positionW = 1.0f;
    return l;
}

// Reads 16 bytes, which is one float4. The index must belong to a parameter the effect uses.
std::vector<float> Read4(Quarn3D_Effect* fx, int index) {
    std::vector<float> v(4);
    fx->m_dxEffect->GetValue(fx->m_handles[index], v.data(), 16);
    return v;
}

}  // namespace

// A technique qualifies when the light count lies in its range and its Quality is within the cap
// set by the detail level; the highest Quality among those wins.
TEST_F(ShaderFixture, TechniqueFollowsLightCountAndDetailCapAndBrokenOnesAreDropped) {
    m_tree.Write("shaders/choice.fx", kChoice);
    Start();
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("choice");
    ASSERT_EQ(fx->m_techniques.size(), 3u) << "the technique that fails to compile is not listed";
    EXPECT_EQ(fx->m_techniques[static_cast<size_t>(fx->ChooseTechniqueIndex(0))].m_name, "NoLights");
    // Low and High both accept two lights, and High wins with quality 4 against 2.
    EXPECT_EQ(fx->m_techniques[static_cast<size_t>(fx->ChooseTechniqueIndex(2))].m_name, "High");
    EXPECT_EQ(fx->m_techniques[static_cast<size_t>(fx->ChooseTechniqueIndex(9))].m_name, "NoLights")
        << "none qualifies: technique 0";
    m_settings.m_detail = 0;  // quality cap 2
    // High's quality of 4 is above the cap, which leaves Low. The cap is looked up at each choice,
    // so the effect needn't be loaded again.
    EXPECT_EQ(fx->m_techniques[static_cast<size_t>(fx->ChooseTechniqueIndex(2))].m_name, "Low");
    m_settings.m_detail = 3;
    // Parameters no listed technique reads have no handle; setting them does nothing.
    EXPECT_TRUE(fx->Uses(kEP_MaterialDiffuseColor));
    EXPECT_FALSE(fx->Uses(kEP_ShieldColor));
    const float v[4] = {0, 0, 0, 0};
    // Callers may set a parameter without asking Uses first; without a handle the call must simply
    // do nothing.
    fx->SetParameter(kEP_ShieldColor, v, 16);
    // This effect doesn't declare a world matrix at all, which gives the same answer as a declared
    // parameter that isn't read.
    EXPECT_FALSE(fx->Uses(kEP_World));
}

// With lights per pass, light 0 goes into the base pass at index 1 and light n into pass n + 1.
// The values are read back between BeginPass and EndPass, because each pass loads its own light
// into the same parameters.
TEST_F(ShaderFixture, ThreeLightsPerPassDrawBaseThenOnePassPerLight) {
    m_tree.Write("shaders/perpass.fx", kPerPass);
    Start();
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("perpass");
    ASSERT_EQ(fx->m_techniques.size(), 1u);
    ASSERT_TRUE(fx->m_techniques[0].LightsPerPass());
    const Quarn3D_EffectLightRecord lights[3] = {Light(1), Light(2), Light(3)};
    fx->SetLights(3, lights);
    // Three lights make four: index 0 for the ordinary pass, 1 for the base pass, and 2 and 3 for
    // the remaining two lights.
    ASSERT_EQ(fx->Begin(), 4);
    fx->BeginPass(1);
    EXPECT_EQ(Read4(fx, kEP_LightPositionBase), (std::vector<float>{1, 2, 3, 1}));
    // The fourth component of the colour carries the light's range, here 100 + 1. The fourth
    // component of the position carries positionW.
    EXPECT_EQ(Read4(fx, kEP_LightDiffuseColorBase), (std::vector<float>{0.1f, 0.05f, 0.025f, 101}));
    fx->EndPass();
    for (int pass = 2; pass <= 3; ++pass) {
        fx->BeginPass(pass);
        // Pass 2 shows lights[1], which was built as Light(2), so the pass number is also the
        // expected v.
        const float v = static_cast<float>(pass);
        EXPECT_EQ(Read4(fx, kEP_LightPositionPerPass), (std::vector<float>{v, v + 1, v + 2, 1})) << pass;
        EXPECT_EQ(Read4(fx, kEP_LightDiffuseColorPerPass)[3], 100 + v) << pass;
        fx->EndPass();
    }
    fx->End();
    // No lights: the ordinary pass only.
    fx->SetLights(0, nullptr);
    EXPECT_EQ(fx->Begin(), 1);
    fx->End();
    // More lights than the records hold are clamped to eight.
    Quarn3D_EffectLightRecord many[12];
    for (int i = 0; i < 12; ++i) many[i] = Light(static_cast<float>(i));
    fx->SetLights(12, many);
    EXPECT_EQ(fx->m_lightCount, 8);

    // Pixels to texels: the smaller array is converted; an unknown name does nothing.
    fx->ConvertPixelsToTexels(2.0f, 4.0f);
    float texels[8] = {};
    // GetVectorArray writes four floats per element, so the second float2 starts at index 4. With
    // divisors 2 and 4, the pixel pair (1, 2) becomes (0.5, 0.5) and (3, 4) becomes (1.5, 1). Only
    // two of the four source pairs are converted, because the target has two elements.
    fx->m_dxEffect->GetVectorArray(fx->m_handles[kEP_DiffuseTextureUVOffset], texels, 2);
    EXPECT_FLOAT_EQ(texels[0], 0.5f);
    EXPECT_FLOAT_EQ(texels[1], 0.5f);
    EXPECT_FLOAT_EQ(texels[4], 1.5f);
    EXPECT_FLOAT_EQ(texels[5], 1.0f);
    float lost[2] = {};
    fx->m_dxEffect->GetValue(fx->m_handles[kEP_DamagedSpot], lost, 8);
    EXPECT_FLOAT_EQ(lost[0], 9.0f);
}

// Overrides are collected in fixed slots, each a state and its value, where state 0 means unset.
// Begin writes them to the device and End fills every slot with a default. An effect that has been
// drawn therefore has no unset slots, unlike a new one.
TEST_F(ShaderFixture, RenderStateOverridesAndTheirDefaultsAfterEnd) {
    Start();
    Quarn3D_Effect* fx = Quarn3D_AcquireEffect("screengeometry");
    for (const auto& slot : fx->m_overrides) EXPECT_EQ(slot[0], 0u) << "a new effect has every slot unset";
    // Only the destination blend is set here; the blend enable in slot 0 follows from it.
    fx->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    EXPECT_EQ(fx->m_overrides[0][0], uint32_t{RS_ALPHABLENDENABLE});
    EXPECT_EQ(fx->m_overrides[0][1], 1u) << "additive turns blending on";
    fx->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    EXPECT_EQ(fx->m_overrides[0][1], 1u) << "and a source of one does not turn it off";
    fx->SetRenderState(RS_ALPHAREF, 0);
    EXPECT_EQ(fx->m_overrides[7][0], 0u) << "a reference of 0 leaves alpha testing alone";
    // A reference above 0 also fills slot 7, which enables alpha testing, and slot 8, the
    // comparison, so a caller needn't set those two.
    fx->SetRenderState(RS_ALPHAREF, 0x40);
    EXPECT_EQ(fx->m_overrides[7][1], 1u);
    EXPECT_EQ(fx->m_overrides[8][1], uint32_t{CMP_GREATER});
    fx->SetRenderState(RS_STENCILREF, 3);  // not an override: ignored
    // The device gets the opposite value first, so the 1 read back after Begin can only come from
    // the override.
    Dev()->SetRenderState(RS_ALPHABLENDENABLE, 0);
    fx->Begin();
    EXPECT_EQ(Dev()->GetRenderState(RS_ALPHABLENDENABLE), 1u) << "Begin applies the overrides";
    EXPECT_EQ(Dev()->GetRenderState(RS_DESTBLEND), uint32_t{BLEND_ONE});
    EXPECT_EQ(Dev()->GetRenderState(RS_ALPHAREF), 0x40u);
    fx->End();
    // The order of the rows is the slot order of m_overrides. Blending stays enabled by default,
    // but with ONE and ZERO the source replaces the destination, which looks the same as no
    // blending.
    const uint32_t defaults[11][2] = {
        {RS_ALPHABLENDENABLE, 1}, {RS_SRCBLEND, BLEND_ONE}, {RS_DESTBLEND, BLEND_ZERO},
        {RS_ZWRITEENABLE, 1},     {RS_ZFUNC, CMP_ALWAYS},   {RS_ZENABLE, 1},
        {RS_CULLMODE, CULL_NONE}, {RS_ALPHATESTENABLE, 0},  {RS_ALPHAFUNC, CMP_ALWAYS},
        {RS_ALPHAREF, 0},         {RS_STENCILENABLE, 0}};
    for (int s = 0; s < 11; ++s) {
        EXPECT_EQ(fx->m_overrides[s][0], defaults[s][0]) << s;
        EXPECT_EQ(fx->m_overrides[s][1], defaults[s][1]) << s;
    }
}

// The counts show who holds an effect: 1 from the preload, 3 after two acquisitions, and back to 1
// once both are released. The name is lower-cased before the lookup, so any spelling finds the
// same entry.
TEST_F(ShaderFixture, CacheSharesByLowerCaseNameAndMissingEffectsFallBackToDiffuse) {
    Start();
    // The device's creation preloaded the shader folder: one reference each.
    EXPECT_EQ(Quarn3D_EffectRefCount("diffuse"), 1);
    Quarn3D_Effect* a = Quarn3D_AcquireEffect("Diffuse");
    Quarn3D_Effect* b = Quarn3D_AcquireEffect("diffuse");
    EXPECT_EQ(a, b);
    EXPECT_EQ(Quarn3D_EffectRefCount("DIFFUSE"), 3);
    Quarn3D_ReleaseEffect(a);
    // The release takes the pointer by reference and clears it, so the variable can't be used by
    // mistake afterwards.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Quarn3D_EffectRefCount("diffuse"), 2);
    Quarn3D_ReleaseEffect(b);
    Quarn3D_Effect* c = Quarn3D_AcquireEffect("diffuse");
    Quarn3D_ReleaseEffect(c);
    EXPECT_EQ(Quarn3D_EffectRefCount("diffuse"), 1);
    // An acquired effect stays cached at count 0.
    Quarn3D_Effect* once = Quarn3D_AcquireEffect("not_preloaded");
    Quarn3D_ReleaseEffect(once);
    // 0 means cached but held by nobody, while a name that isn't in the cache gives -1.
    EXPECT_EQ(Quarn3D_EffectRefCount("not_preloaded"), 0);
    Quarn3D_Effect* missing = Quarn3D_AcquireEffect("no_such_effect");
    ASSERT_NE(missing->m_dxEffect, nullptr);
    ASSERT_FALSE(missing->m_techniques.empty());
    EXPECT_EQ(missing->m_techniques[0].m_name, "Lit") << "the diffuse effect's technique";
    // Only the compiled effect is borrowed from diffuse. The entry keeps the name that was asked
    // for.
    EXPECT_EQ(missing->m_name, "no_such_effect");
    // Each character is shifted left by its position and XORed in, then the low byte is kept: 0x61
    // ^ 0xC4 = 0xA5, bucket 165.
    EXPECT_EQ(Quarn3D_EffectBucket("ab"), ('a' ^ ('b' << 1)) & 255);
}

TEST_F(ShaderFixture, ShaderListAcquiresOnceRetriesAfterFailureAndPreloadsFolders) {
    // No effect file at all: nothing compiles, so the accessor fails.
    std::filesystem::remove_all(m_tree.Root() / "shaders");
    // This leaves a shader folder that exists but has no effect in it, so not even the diffuse
    // fallback can be found.
    m_tree.Write("shaders/readme.txt", "not an effect");
    Start();
    // A failed acquisition must not be remembered as final, or the accessor would still return
    // null once the file is there.
    EXPECT_EQ(Quarn3D_GetZwriteEffect(), nullptr);
    // The file appears: the next call acquires it, and later calls keep it.
    m_tree.Write("shaders/Zwrite.fx", ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/shaders/Zwrite.fx"));
    m_tree.Write("shaders/common.fxh",
                 ReadAll(std::string(PALISADE_SOURCE_DIR) + "/data/shaders/common.fxh"));
    // The files were written after start-up; the rescan lets the data file system find them.
    g_pDataFileSystem->Rescan("");
    Quarn3D_Effect* z = Quarn3D_GetZwriteEffect();
    ASSERT_NE(z, nullptr);
    // The accessor keeps its pointer, so repeated calls don't add references; the count of 1 below
    // confirms it.
    EXPECT_EQ(Quarn3D_GetZwriteEffect(), z);
    EXPECT_EQ(Quarn3D_EffectRefCount("zwrite"), 1) << "acquired once";

    // Preload: ".fx" and ".fxo" files of the folder, in either case; a name
    // no longer than its suffix and other files are skipped.
    m_tree.Write("shaders/one.fx", "");
    m_tree.Write("shaders/two.FXO", "");
    // This name is nothing but the suffix, and stripping it would leave an empty effect name.
    m_tree.Write("shaders/.fx", "");
    // Effects in the PostProcess subfolder are cached under their bare name, without the folder.
    m_tree.Write("shaders/PostProcess/three.fx", "");
    g_pDataFileSystem->Rescan("");
    Quarn3D_PreloadShaders();
    EXPECT_EQ(Quarn3D_EffectRefCount("one"), 1);
    EXPECT_EQ(Quarn3D_EffectRefCount("two"), 1);
    EXPECT_EQ(Quarn3D_EffectRefCount("three"), 1);
    EXPECT_EQ(Quarn3D_EffectRefCount(""), -1);
    EXPECT_EQ(Quarn3D_EffectRefCount("readme"), -1);
    // A null folder must be accepted; the test passes if the call returns.
    Quarn3D_PreloadShaderFolder(nullptr);
}
