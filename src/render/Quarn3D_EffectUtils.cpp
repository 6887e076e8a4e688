#include "render/Quarn3D_EffectUtils.h"

#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"

using namespace plat::gfx;

int g_bEnableTVRender = 1;
int g_bUseAnisotropicFiltering = 1;
float g_fRangeToFallOfRatio = 3.0f;
int g_MaxLights = 3;
bool g_Quarn3D_CraftAlphaTest = false;
LCONFIG_INT(g_bEnableTVRender, 1, true);
LCONFIG_INT(g_bUseAnisotropicFiltering, 1, true);
LCONFIG_FLOAT(g_fRangeToFallOfRatio, 3.0f, true);
LCONFIG_INT(g_MaxLights, 3, true);

uint32_t Quarn3D_DepthCompareToD3D(int mode) {
    switch (mode) {
        case 0:
            return CMP_NEVER;
        case 1:
            return CMP_LESS;
        case 2:
            return CMP_EQUAL;
        case 4:
            return CMP_GREATER;
        case 5:
            return CMP_NOTEQUAL;
        case 6:
            return CMP_GREATEREQUAL;
        case 7:
            return CMP_ALWAYS;
        default:
            return CMP_LESSEQUAL;
    }
}

uint32_t Quarn3D_BlendToD3D(int blend) {
    return blend >= 2 && blend <= 11 ? static_cast<uint32_t>(blend) : BLEND_ZERO;
}

uint32_t Quarn3D_AddressToD3D(int mode) {
    switch (mode) {
        case 2:
            return TADDRESS_MIRROR;
        case 3:
            return TADDRESS_CLAMP;
        case 4:
            return TADDRESS_BORDER;
        default:
            return TADDRESS_WRAP;
    }
}

uint32_t Quarn3D_FilterToD3D(int filter) {
    return filter >= 0 && filter <= 3 ? static_cast<uint32_t>(filter) : TEXF_POINT;
}

void Quarn3D_ApplyDepthState(Quarn3D_Effect* effect) {
    if (!effect) return;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const int mode = engine && engine->m_device ? engine->m_device->m_depthFunction : 3;
    effect->SetRenderState(RS_ZWRITEENABLE, Quarn3D_Device::GetZWriteEnable() ? 1 : 0);
    effect->SetRenderState(RS_ZFUNC, Quarn3D_DepthCompareToD3D(mode));
    effect->SetRenderState(RS_ZENABLE, Quarn3D_Device::GetZEnable() ? 1 : 0);
}

void Quarn3D_ApplyMaterialBlend(Quarn3D_Effect* effect, const Quarn3D_TextureMaterial* m) {
    if (!effect || !m) return;
    int src = m->m_sourceBlend, dst = m->m_destBlend;
    const int useAlpha = (src == BLEND_SRCALPHA || dst == BLEND_INVSRCALPHA) ? 1 : 0;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_instanceTranslucent) {
        src = BLEND_SRCALPHA;
        if (dst == BLEND_ZERO) dst = BLEND_INVSRCALPHA;
    }
    effect->SetIntParameter(kEP_UseTextureAlpha, useAlpha);
    effect->SetRenderState(RS_SRCBLEND, Quarn3D_BlendToD3D(src));
    effect->SetRenderState(RS_DESTBLEND, Quarn3D_BlendToD3D(dst));
    if (useAlpha == 0 || (g_Quarn3D_CraftAlphaTest && m->m_alphaRef > 0))
        effect->SetRenderState(RS_ALPHAREF, static_cast<uint32_t>(m->m_alphaRef));
}

void Quarn3D_ApplyMaterialFilters(Quarn3D_Effect* effect, const Quarn3D_TextureMaterial* m) {
    if (!effect || !m) return;
    int mip = m->m_mipFilter;
    if (mip == 0) mip = TEXF_POINT;
    if (mip == 3) mip = TEXF_LINEAR;
    int minMag = m->m_minMagFilter;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const bool aniso = g_bUseAnisotropicFiltering != 0 && engine && engine->m_device &&
                       engine->m_device->m_anisotropySupported;
    if (minMag == TEXF_ANISOTROPIC && !aniso) minMag = TEXF_LINEAR;
    effect->SetIntParameter(kEP_MipFilter, static_cast<int>(Quarn3D_FilterToD3D(mip)));
    effect->SetIntParameter(kEP_MinFilter, static_cast<int>(Quarn3D_FilterToD3D(minMag)));
    effect->SetIntParameter(kEP_MagFilter, static_cast<int>(Quarn3D_FilterToD3D(minMag)));
}

void Quarn3D_SetTextureParameter(Quarn3D_Effect* effect, int index, Quarn3D_Texture* texture) {
    if (!effect) return;
    Quarn3D_DeviceTexture* dt = texture ? texture->GetDeviceTexture() : nullptr;
    effect->SetTexture(index, dt ? dt->m_texture : nullptr);
    Quarn3D_ApplyTextureAddressing(effect, index, texture);
}

void Quarn3D_ApplyTextureAddressing(Quarn3D_Effect* effect, int index, Quarn3D_Texture* texture) {
    if (!effect || !texture || !effect->Uses(index)) return;
    int u = -1;
    switch (index) {
        case kEP_DiffuseTexture:
            u = kEP_DiffuseU;
            break;
        case kEP_NormalTexture:
            u = kEP_NormalU;
            break;
        case kEP_SpecularTexture:
            u = kEP_SpecularU;
            break;
        case kEP_DetailTexture:
            u = kEP_DetailU;
            break;
        case kEP_BackBufferTexture:
            u = kEP_BackBufferU;
            break;
        default:
            return;
    }
    effect->SetIntParameter(u, static_cast<int>(Quarn3D_AddressToD3D(texture->m_addressU)));
    effect->SetIntParameter(u + 1, static_cast<int>(Quarn3D_AddressToD3D(texture->m_addressV)));
}

void Quarn3D_SetDetailParameters(Quarn3D_Effect* effect, const Quarn3D_TextureSet& set) {
    if (!effect) return;
    const float s = set.m_detailStrength, t = set.m_detailTiling;
    const float offset[4] = {1 - s / 2, 1 - s / 2, 1 - s / 2, 1 - s / 2};
    const float scalar[4] = {s, s, s, s};
    const float tiling[3] = {t, t, t};
    effect->SetParameter(kEP_DetailColorOffset, offset, sizeof(offset));
    effect->SetParameter(kEP_DetailColorScalar, scalar, sizeof(scalar));
    effect->SetParameter(kEP_DetailTexCoordScalar, tiling, sizeof(tiling));
}
