// Shader effects as the engine uses them: one compiled effect per effect
// file, its technique chosen by light count and detail, the handles of the
// well-known parameters (bound by semantic) that the engine sets by index,
// per-pass lighting, the render-state overrides the material code writes,
// and the cache that shares effects by name through device re-creation.
// Threads: the device-owning thread; the cache has no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatEffect.h"

class LogSource;

// Indices of the effect-parameter table.
enum Quarn3D_EffectParameter : int {
    kEP_World = 0,
    kEP_View,
    kEP_Projection,
    kEP_WorldInverse,
    kEP_WorldTranspose,
    kEP_WorldInverseTranspose,
    kEP_ViewInverse,
    kEP_ViewProjection,
    kEP_WorldViewProjection,
    kEP_CameraPosition,
    kEP_LightPositionArray,
    kEP_LightDiffuseColorArray,
    kEP_LightPositionBase,
    kEP_LightDiffuseColorBase,
    kEP_LightPositionPerPass,
    kEP_LightDiffuseColorPerPass,
    kEP_MaterialAmbientColor,
    kEP_MaterialDiffuseColor,
    kEP_MaterialSpecularColor,
    kEP_MaterialSpecularColorPower,
    kEP_UseSpecular,
    kEP_BloomThreshold,
    kEP_GlowFactor,
    kEP_ElapsedTime,
    kEP_CloakTime,
    kEP_EnableCloakDistortion,
    kEP_CloakColor,
    kEP_DistortionWaveAmplitude,
    kEP_ShieldImpactPoint,
    kEP_ShieldColor,
    kEP_ShieldCoverage,
    kEP_ShieldElapsedTime,
    kEP_DecalTiling,
    kEP_MaterialEmissiveColor,
    kEP_DiffuseTexture,
    kEP_DiffuseTextureUVOffset,
    kEP_NormalTexture,
    kEP_SpecularTexture,
    kEP_SpecularLookupTexture,
    kEP_DetailTexture,
    kEP_DetailColorOffset,
    kEP_DetailColorScalar,
    kEP_DetailTexCoordScalar,
    kEP_UseTextureAlpha,
    kEP_BackBufferTexture,
    kEP_GaussianFilter,
    kEP_BinkLuminance,
    kEP_BinkChrominanceR,
    kEP_BinkChrominanceB,
    kEP_BinkToR,
    kEP_BinkToG,
    kEP_BinkToB,
    kEP_BinkConstants,
    kEP_VolumeScale,
    kEP_VolumeTexture,
    kEP_Opacity,
    kEP_Shadow1,
    kEP_Shadow2,
    kEP_ShadowMapTexelSize,
    kEP_ShadowMapSize,
    kEP_DamagedSpot,
    kEP_DamageStreakPos,
    kEP_DamageStreakDir,
    kEP_ClipPlanePosition,
    kEP_ClipPlaneNormal,
    kEP_MipFilter,
    kEP_MinFilter,
    kEP_MagFilter,
    kEP_DiffuseU,
    kEP_DiffuseV,
    kEP_NormalU,
    kEP_NormalV,
    kEP_SpecularU,
    kEP_SpecularV,
    kEP_DetailU,
    kEP_DetailV,
    kEP_BackBufferU,
    kEP_BackBufferV,
    kEP_Count
};

// The semantic of a table entry (null outside the table).
const char* Quarn3D_EffectParameterName(int index);
extern LogSource g_effectLog;

// One light as an effect receives it (ten 32-bit words).
struct Quarn3D_EffectLightRecord {
    float position[3];
    float color[3];
    float range;      // sent as the colour's fourth component
    float positionW;  // sent as the position's fourth component
    uint32_t spare;
    uint32_t shadowCaster;  // first record: nonzero marks the shadow-casting light
};
static_assert(sizeof(Quarn3D_EffectLightRecord) == 40, "ten words");

class Quarn3D_Effect {
public:
    static constexpr int kMaxLights = 8;
    static constexpr int kOverrideSlots = 11;

    struct Technique {
        int m_minLights = 0;
        int m_maxLights = 0;
        int m_quality = 0;
        int m_vertexFormat = 10;
        plat::gfx::Handle m_technique = nullptr;
        plat::gfx::Handle m_basePass = nullptr;
        plat::gfx::Handle m_perLightPass = nullptr;
        plat::gfx::Handle m_shadowPass = nullptr;
        int m_basePassIndex = -1;
        int m_perLightPassIndex = -1;
        int m_shadowPassIndex = -1;
        int m_passCount = 0;
        std::string m_name;
        bool LightsPerPass() const { return (m_basePass && m_perLightPass) || m_shadowPass; }
        int SpecialPasses() const {
            return (m_basePass ? 1 : 0) + (m_perLightPass ? 1 : 0) + (m_shadowPass ? 1 : 0);
        }
    };

    explicit Quarn3D_Effect(const char* name);
    virtual ~Quarn3D_Effect();
    Quarn3D_Effect(const Quarn3D_Effect&) = delete;
    Quarn3D_Effect& operator=(const Quarn3D_Effect&) = delete;

    // Loads from the file of the name (falling back to "diffuse").
    void Load();
    // Drops the compiled effect and every handle (device destroyed).
    void Unload();

    void SetLights(int count, const Quarn3D_EffectLightRecord* records);
    int Begin();
    void BeginPass(int pass);
    void EndPass();
    void End();
    void CommitChanges();
    void SetParameter(int index, const void* data, int bytes);
    void SetRenderState(uint32_t state, uint32_t value);
    bool SelectTechnique(const char* name);
    void ConvertPixelsToTexels(float width, float height);
    // Chooses the technique for n lights and sets it.
    void ChooseTechnique(int lights);
    int ChooseTechniqueIndex(int lights) const;
    // Sets the texture parameter of the index (a held reference).
    void SetTexture(int index, plat::gfx::Texture* texture);
    // Scalars converted to the parameter's own type (int, bool or float).
    void SetIntParameter(int index, int value);
    void SetFloatParameter(int index, float value);
    bool Uses(int index) const { return index >= 0 && index < kEP_Count && m_handles[index] != nullptr; }

    std::string m_name;
    plat::gfx::Effect* m_dxEffect = nullptr;
    plat::gfx::Handle m_handles[kEP_Count] = {};
    int m_sizes[kEP_Count] = {};
    int m_technique = -1;
    std::vector<Technique> m_techniques;
    int m_lightCount = 0;
    Quarn3D_EffectLightRecord m_lights[kMaxLights];
    uint32_t m_overrides[kOverrideSlots][2] = {};

private:
    void ClearLights();
    void ReadTechniques();
    void BindParameters();
    uint32_t m_beginPasses = 0;
};

Quarn3D_Effect* Quarn3D_AcquireEffect(const char* name);
void Quarn3D_ReleaseEffect(Quarn3D_Effect*& effect);
void Quarn3D_FreeAllEffects();
void Quarn3D_ReloadAllEffects();
void Quarn3D_ReleaseAllEffectObjects();
void Quarn3D_LoseAllEffects();
void Quarn3D_ResetAllEffects();
void Quarn3D_RechooseAllTechniques();
// The reference count of a cached effect (-1 when not cached; tests).
int Quarn3D_EffectRefCount(const char* name);
int Quarn3D_EffectBucket(const char* name);

void Quarn3D_ToVector4(const float vector[3], float out[4]);

// Finds included effect files in the data file system.
class Quarn3D_Includer : public plat::gfx::IncludeHandler {
public:
    plat::gfx::Result Open(const char* name, const void** data, uint32_t* bytes) override;
    void Close(const void* data) override;
};
