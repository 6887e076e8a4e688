/*
 * Feeds engine state to shader effects: depth, blend and filter choices become render-state
 * overrides or integer parameters, while matrices, material colours, time and textures go to
 * parameters looked up by table index. For lighting, the engine's lights are gathered around a
 * sphere, ordered by score, cut to a limit and handed to the effect as records. Specular falloff
 * can also come from five shared lookup textures, which must be created before a material asks for
 * one. Apart from the small SetIfUsed helper, a null effect makes each function that takes one
 * return without touching anything.
 */
#include "render/Quarn3D_EffectUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/LConfigValue.h"
#include "core/LMemory.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "services/GameClock.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"

using namespace plat::gfx;

int g_bEnableTVRender = 1;
int g_bUseAnisotropicFiltering = 1;
// Multiplies a light's range to get its falloff distance when the light's own falloff is below 1;
// a range of 20 then gives 60.
float g_fRangeToFallOfRatio = 3.0f;
// Upper bound on lights per draw. It is clamped to 0..kMaxLights where it is used, so a larger
// configured value cannot overrun the record array.
int g_MaxLights = 3;
// When set, alpha-blended materials with a positive alpha reference write it too; otherwise only
// materials that do not use texture alpha do.
bool g_Quarn3D_CraftAlphaTest = false;
LCONFIG_INT(g_bEnableTVRender, 1, true);
LCONFIG_INT(g_bUseAnisotropicFiltering, 1, true);
LCONFIG_FLOAT(g_fRangeToFallOfRatio, 3.0f, true);
LCONFIG_INT(g_MaxLights, 3, true);

// Mode 3 has no case of its own: it shares the default with out-of-range values, so an unknown
// mode still gives the usual less-or-equal test.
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

// Values 2 to 11 already match the platform's blend numbering and pass straight through. The rest,
// including 0 and 1, become BLEND_ZERO.
uint32_t Quarn3D_BlendToD3D(int blend) {
    return blend >= 2 && blend <= 11 ? static_cast<uint32_t>(blend) : BLEND_ZERO;
}

// Mode 1 and unknown modes both end as wrap.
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

// The numbering is shared with the platform, so 0..3 is only range-checked; anything else degrades
// to point sampling.
uint32_t Quarn3D_FilterToD3D(int filter) {
    return filter >= 0 && filter <= 3 ? static_cast<uint32_t>(filter) : TEXF_POINT;
}

void Quarn3D_ApplyDepthState(Quarn3D_Effect* effect) {
    if (!effect) return;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Without a device the mode falls back to 3, which maps to less-or-equal.
    const int mode = engine && engine->m_device ? engine->m_device->m_depthFunction : 3;
    effect->SetRenderState(RS_ZWRITEENABLE, Quarn3D_Device::GetZWriteEnable() ? 1 : 0);
    effect->SetRenderState(RS_ZFUNC, Quarn3D_DepthCompareToD3D(mode));
    effect->SetRenderState(RS_ZENABLE, Quarn3D_Device::GetZEnable() ? 1 : 0);
}

void Quarn3D_ApplyMaterialBlend(Quarn3D_Effect* effect, const Quarn3D_TextureMaterial* m) {
    if (!effect || !m) return;
    int src = m->m_sourceBlend, dst = m->m_destBlend;
    // Decided from the material's own blend factors, before the translucency change below. An
    // opaque material on a translucent instance therefore still reports 0, and its fade comes from
    // the diffuse alpha set in Quarn3D_SetLightingMaterialParameters.
    const int useAlpha = (src == BLEND_SRCALPHA || dst == BLEND_INVSRCALPHA) ? 1 : 0;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // A translucent instance forces source alpha, but only a destination of zero is replaced. A
    // ONE/ZERO material goes out as SRCALPHA/INVSRCALPHA, while ONE/ONE becomes SRCALPHA/ONE and
    // stays additive.
    if (engine && engine->m_instanceTranslucent) {
        src = BLEND_SRCALPHA;
        if (dst == BLEND_ZERO) dst = BLEND_INVSRCALPHA;
    }
    effect->SetIntParameter(kEP_UseTextureAlpha, useAlpha);
    effect->SetRenderState(RS_SRCBLEND, Quarn3D_BlendToD3D(src));
    effect->SetRenderState(RS_DESTBLEND, Quarn3D_BlendToD3D(dst));
    // Blended materials reach this write only with the craft alpha test on and a positive
    // reference; in the other cases the effect's current alpha reference is left as it was.
    if (useAlpha == 0 || (g_Quarn3D_CraftAlphaTest && m->m_alphaRef > 0))
        effect->SetRenderState(RS_ALPHAREF, static_cast<uint32_t>(m->m_alphaRef));
}

void Quarn3D_ApplyMaterialFilters(Quarn3D_Effect* effect, const Quarn3D_TextureMaterial* m) {
    if (!effect || !m) return;
    int mip = m->m_mipFilter;
    // Mip filtering is never switched off or anisotropic here: 0 is raised to point and 3 is
    // lowered to linear.
    if (mip == 0) mip = TEXF_POINT;
    if (mip == 3) mip = TEXF_LINEAR;
    int minMag = m->m_minMagFilter;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const bool aniso = g_bUseAnisotropicFiltering != 0 && engine && engine->m_device &&
                       engine->m_device->m_anisotropySupported;
    // Anisotropic needs the config switch, an engine with a device, and the device's support flag.
    // If one is missing the material drops to linear, and the same result serves both minification
    // and magnification.
    if (minMag == TEXF_ANISOTROPIC && !aniso) minMag = TEXF_LINEAR;
    effect->SetIntParameter(kEP_MipFilter, static_cast<int>(Quarn3D_FilterToD3D(mip)));
    effect->SetIntParameter(kEP_MinFilter, static_cast<int>(Quarn3D_FilterToD3D(minMag)));
    effect->SetIntParameter(kEP_MagFilter, static_cast<int>(Quarn3D_FilterToD3D(minMag)));
}

// A null texture, or one with no device texture, sets the parameter to null. Addressing is sent
// afterwards, and is skipped when the texture itself is null.
void Quarn3D_SetTextureParameter(Quarn3D_Effect* effect, int index, Quarn3D_Texture* texture) {
    if (!effect) return;
    Quarn3D_DeviceTexture* dt = texture ? texture->GetDeviceTexture() : nullptr;
    effect->SetTexture(index, dt ? dt->m_texture : nullptr);
    Quarn3D_ApplyTextureAddressing(effect, index, texture);
}

// Only the five texture parameters listed in the switch have address parameters. Others, such as
// the specular lookup texture, return without sending any.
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
    // Relies on each V entry following its U entry directly in Quarn3D_EffectParameter; reordering
    // the enum would send the V mode to the wrong parameter.
    effect->SetIntParameter(u + 1, static_cast<int>(Quarn3D_AddressToD3D(texture->m_addressV)));
}

void Quarn3D_SetDetailParameters(Quarn3D_Effect* effect, const Quarn3D_TextureSet& set) {
    if (!effect) return;
    const float s = set.m_detailStrength, t = set.m_detailTiling;
    // Offset and scalar are paired so that offset + scalar * 0.5 equals 1 for every strength. With
    // strength 0.5 they are 0.75 and 0.5, so values 0..1 map to 0.75..1.25.
    const float offset[4] = {1 - s / 2, 1 - s / 2, 1 - s / 2, 1 - s / 2};
    const float scalar[4] = {s, s, s, s};
    const float tiling[3] = {t, t, t};
    effect->SetParameter(kEP_DetailColorOffset, offset, sizeof(offset));
    effect->SetParameter(kEP_DetailColorScalar, scalar, sizeof(scalar));
    effect->SetParameter(kEP_DetailTexCoordScalar, tiling, sizeof(tiling));
}

namespace {

// Null when either the engine or its device is absent, so callers need one check for both.
Quarn3D_Device* EngineDevice() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_device : nullptr;
}

// Skips parameters the effect does not declare. The caller must have checked the effect for null
// and must pass the exact byte size of the data.
void SetIfUsed(Quarn3D_Effect* e, int index, const void* data, int bytes) {
    if (e->Uses(index)) e->SetParameter(index, data, bytes);
}

}  // namespace

// Full 4x4 inverse by cofactors: inv is filled with the adjugate, then divided by the determinant.
// For a diagonal of 2, 2, 2, 1 the first cofactor is 4 and the determinant 8, giving 0.5. No
// affine shortcut is taken, so projection matrices work as well.
Matrix44 Quarn3D_InvertMatrix44(const Matrix44& a) {
    const float* m = &a.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Reuses the first column of the adjugate, which holds the cofactors of the input's first row.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    Matrix44 out;
    // A singular or non-finite input yields the identity instead of infinities. Only the diagonal
    // is written, so this relies on a new Matrix44 starting out zeroed. A tiny nonzero determinant
    // still goes through the division.
    if (det == 0.0f || !std::isfinite(det)) {
        for (int i = 0; i < 4; ++i) out.m[i][i] = 1.0f;
        return out;
    }
    for (int i = 0; i < 16; ++i) (&out.m[0][0])[i] = inv[i] / det;
    return out;
}

Matrix44 Quarn3D_TransposeMatrix44(const Matrix44& a) {
    Matrix44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = a.m[c][r];
    return out;
}

void Quarn3D_SetViewParameters(Quarn3D_Effect* e) {
    Quarn3D_Device* d = EngineDevice();
    if (!e || !d) return;
    SetIfUsed(e, kEP_View, &d->m_view, 64);
    SetIfUsed(e, kEP_ViewInverse, &d->m_cameraToWorld, 64);
    SetIfUsed(e, kEP_Projection, &d->m_projection, 64);
    // Translation sits in row 3 of these matrices, so the eye position is the last row of the
    // camera-to-world matrix.
    const float eye[4] = {d->m_cameraToWorld.m[3][0], d->m_cameraToWorld.m[3][1], d->m_cameraToWorld.m[3][2],
                          1.0f};
    SetIfUsed(e, kEP_CameraPosition, eye, 16);
}

// Multiplies in row-vector order, world * (view * projection). With no device, out is simply the
// world matrix.
void Quarn3D_ComputeWorldViewProjection(Matrix44& out, const Matrix44& world) {
    out = world;
    if (Quarn3D_Device* d = EngineDevice()) {
        Matrix44 vp;
        Matrix44Multiply(vp, d->m_view, d->m_projection);
        Matrix44Multiply(out, world, vp);
    }
}

void Quarn3D_WorldViewProjectionOf(const Matrix34& world, Matrix44& out) {
    Matrix44 w;
    Matrix34ToD3DMatrix(w, world);
    Quarn3D_ComputeWorldViewProjection(out, w);
}

void Quarn3D_SetWorldParameters(Quarn3D_Effect* e, const Matrix34& world) {
    if (!e) return;
    Matrix44 w;
    Matrix34ToD3DMatrix(w, world);
    SetIfUsed(e, kEP_World, &w, 64);
    // The device's clip plane (the repair sweep moves it; at rest it lies
    // at -FLT_MAX and clips nothing).
    Quarn3D_Device* d = EngineDevice();
    // The plane is sent only if the effect declares both halves, since a point without its normal
    // defines nothing.
    if (d && e->Uses(kEP_ClipPlanePosition) && e->Uses(kEP_ClipPlaneNormal)) {
        float position[4], normal[4];
        Quarn3D_ToVector4(d->m_clipPlanePosition, position);
        Quarn3D_ToVector4(d->m_clipPlaneNormal, normal);
        e->SetParameter(kEP_ClipPlanePosition, position, 16);
        e->SetParameter(kEP_ClipPlaneNormal, normal, 16);
    }
    if (e->Uses(kEP_WorldViewProjection)) {
        Matrix44 wvp;
        Quarn3D_ComputeWorldViewProjection(wvp, w);
        e->SetParameter(kEP_WorldViewProjection, &wvp, 64);
    }
    // One inversion serves all three derived matrices, and it is avoided entirely when the effect
    // uses none of them.
    if (e->Uses(kEP_WorldInverse) || e->Uses(kEP_WorldTranspose) || e->Uses(kEP_WorldInverseTranspose)) {
        const Matrix44 inv = Quarn3D_InvertMatrix44(w);
        const Matrix44 invT = Quarn3D_TransposeMatrix44(inv);
        const Matrix44 t = Quarn3D_TransposeMatrix44(w);
        SetIfUsed(e, kEP_WorldInverseTranspose, &invT, 64);
        SetIfUsed(e, kEP_WorldTranspose, &t, 64);
        SetIfUsed(e, kEP_WorldInverse, &inv, 64);
    }
}

void Quarn3D_SetLightingMaterialParameters(Quarn3D_Effect* e, Quarn3D_LightingMaterial* m) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!e || !m) return;
    Quarn3D_Instance* instance = engine ? engine->m_instance : nullptr;
    // Scales only the engine's ambient share, not the material's own colour, so scene ambient
    // fades with the instance. Material 0.7 plus scene 0.5 is clamped from 1.2 to 1.0 at full
    // opacity and gives 0.95 at half.
    const float k = instance ? instance->m_opacity : 1.0f;
    float ambient[4] = {m->m_ambient.r, m->m_ambient.g, m->m_ambient.b, 1.0f};
    for (int i = 0; i < 3; ++i) ambient[i] += engine ? k * engine->m_ambient[i] : 0.0f;
    for (float& c : ambient) c = std::min(1.0f, std::max(0.0f, c));
    SetIfUsed(e, kEP_MaterialAmbientColor, ambient, 16);
    float diffuse[4] = {m->m_diffuse.r, m->m_diffuse.g, m->m_diffuse.b, 1.0f};
    // Team-coloured materials take the colour of the team being drawn.
    if (engine && (m->m_flags & Quarn3D_LightingMaterial::FLAG_TEAM)) {
        diffuse[0] = engine->m_teamColor.r;
        diffuse[1] = engine->m_teamColor.g;
        diffuse[2] = engine->m_teamColor.b;
    }
    // Opacity reaches the diffuse alpha only while the engine marks the instance translucent;
    // otherwise alpha stays 1 whatever the instance holds.
    if (instance && engine->m_instanceTranslucent) diffuse[3] = instance->m_opacity;
    SetIfUsed(e, kEP_MaterialDiffuseColor, diffuse, 16);
    const float specular[4] = {m->m_specular.r, m->m_specular.g, m->m_specular.b, 1.0f};
    SetIfUsed(e, kEP_MaterialSpecularColor, specular, 16);
    if (e->Uses(kEP_UseSpecular)) e->SetIntParameter(kEP_UseSpecular, (m->m_flags & 0x20) ? 1 : 0);
    // The same level drives both specular paths: level 3 picks the map built with power 30 and
    // sends 30 as the numeric power. Levels outside 1..5 have no map and set the lookup texture to
    // null.
    const int p = m->m_specularLevel;
    if (e->Uses(kEP_SpecularLookupTexture))
        Quarn3D_SetTextureParameter(e, kEP_SpecularLookupTexture, Quarn3D_GetIlluminationMap(p));
    if (e->Uses(kEP_MaterialSpecularColorPower))
        e->SetFloatParameter(kEP_MaterialSpecularColorPower, static_cast<float>(p) * 10.0f);
}

// A negative time asks for the real clock, converted from milliseconds to seconds; zero or more is
// sent as given.
void Quarn3D_SetEffectElapsedTime(Quarn3D_Effect* e, float seconds) {
    if (!e || !e->Uses(kEP_ElapsedTime)) return;
    e->SetFloatParameter(kEP_ElapsedTime,
                         seconds < 0.0f ? static_cast<float>(GameClockGetRealMs()) * 0.001f : seconds);
}

// Returns the lights that reach the sphere of this centre and radius, lowest score first, so a
// caller can cut the list at its end and keep the strongest candidates. Without an engine the list
// is empty.
std::vector<Quarn3D_EffectLight> Quarn3D_GatherEffectLights(const Vector3& w, float radius) {
    std::vector<Quarn3D_EffectLight> list;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return list;
    // The primary light casts the shadow of the instance being drawn.
    const Quarn3D_Instance* instance = engine->m_instance;
    const Quarn3D_Light* primary = instance && instance->m_shadow ? instance->m_shadow->light : nullptr;
    // The lowest finite float puts the shadow-casting light ahead of everything, so it lands in
    // the first record, where the effect looks for the shadow marker.
    const float lowest = -std::numeric_limits<float>::max();
    for (int i = 0; i < engine->GetLightCount(); ++i) {
        const Quarn3D_LightEntry* entry = engine->GetLight(i);
        if (!entry || !entry->m_light) continue;
        const Quarn3D_Light* light = entry->m_light;
        const bool isPrimary = primary && light == primary;
        Quarn3D_EffectLight rec{};
        rec.color[0] = entry->m_color.r;
        rec.color[1] = entry->m_color.g;
        rec.color[2] = entry->m_color.b;
        rec.primary = isPrimary ? 1 : 0;
        const Vector3 at = entry->m_transform.GetRow(3);
        if (light->GetLightType() == Quarn3D_Light::LIGHT_DIRECTIONAL) {
            // A directional light is given a position 10000 units back along its axis from the lit
            // centre, so it differs per object. With axis (0,0,1) and centre (5,0,0) it sits at
            // (5,0,-10000), well inside the range of 20000 set below.
            const Vector3 p = w - entry->m_transform.GetRow(2) * 10000.0f;
            rec.position[0] = p.x, rec.position[1] = p.y, rec.position[2] = p.z;
            rec.range = 20000.0f;
            rec.falloff = 60000.0f;
            // Low enough to sort ahead of positional lights unless one's reach exceeds its
            // distance by more than 60000.
            rec.score = isPrimary ? lowest : -60000.0f;
        } else {
            const float falloff =
                light->m_falloff >= 1.0f ? light->m_falloff : light->m_range * g_fRangeToFallOfRatio;
            const Vector3 v = at - w;
            // Distance left after subtracting the light's reach and the sphere's radius; negative
            // means they overlap. At distance 100 with range 20 and falloff 60, a radius of 30
            // gives -10 and the light is kept, while a radius of 10 gives 10 and it is dropped.
            const float d =
                std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - (falloff + light->m_range + radius);
            // Written as a negation so that a NaN distance is rejected too. The primary light gets
            // no exemption and is also dropped when out of reach.
            if (!(d < 0.0f)) continue;
            rec.position[0] = at.x, rec.position[1] = at.y, rec.position[2] = at.z;
            rec.range = light->m_range;
            rec.falloff = falloff;
            rec.score = isPrimary ? lowest : d;
        }
        // Insertion stops at the first strictly greater score, keeping the list ascending and
        // leaving equal scores in engine order.
        auto it = list.begin();
        while (it != list.end() && !(it->score > rec.score)) ++it;
        list.insert(it, rec);
    }
    return list;
}

// An effect with neither the light array nor the base light position gets no SetLights call and
// keeps the lights it had. Otherwise SetLights is called even for a count of zero.
int Quarn3D_SelectEffectLightsAt(Quarn3D_Effect* e, const Vector3& centre, float radius) {
    if (!e || (!e->Uses(kEP_LightPositionArray) && !e->Uses(kEP_LightPositionBase))) return 0;
    const std::vector<Quarn3D_EffectLight> list = Quarn3D_GatherEffectLights(centre, radius);
    const int limit = std::clamp(g_MaxLights, 0, static_cast<int>(Quarn3D_Effect::kMaxLights));
    const int count = std::min(static_cast<int>(list.size()), limit);
    Quarn3D_EffectLightRecord records[Quarn3D_Effect::kMaxLights] = {};
    for (int i = 0; i < count; ++i) {
        const Quarn3D_EffectLight& l = list[static_cast<size_t>(i)];
        Quarn3D_EffectLightRecord& r = records[i];
        std::memcpy(r.position, l.position, sizeof(r.position));
        std::memcpy(r.color, l.color, sizeof(r.color));
        r.range = l.range;
        // Falloff travels in the position's fourth component and range in the colour's.
        r.positionW = l.falloff;
        // Copies the score's float bits unchanged into the integer word; a cast would convert the
        // value instead.
        std::memcpy(&r.spare, &l.score, sizeof(r.spare));
        r.shadowCaster = l.primary;
    }
    e->SetLights(count, records);
    return count;
}

int Quarn3D_SelectEffectLights(Quarn3D_Effect* e, Quarn3D_SimpleMesh* mesh) {
    if (!e || !mesh) return 0;
    Vector3 w;
    // The sphere's centre is in mesh space, so the scene's current world matrix must already be
    // the one for this mesh.
    Matrix34::TransformPoint(w, mesh->boundingSphere.centre, Quarn3D_Scene().currentWorld);
    return Quarn3D_SelectEffectLightsAt(e, w, mesh->boundingSphere.radius);
}

// Walks the effect's top-level parameters and binds a generated texture to each one that carries
// all six integer annotations and a texture name.
int Quarn3D_LoadProceduralTextureAnnotations(Quarn3D_Effect* effect) {
    plat::gfx::Effect* fx = effect ? effect->m_dxEffect : nullptr;
    if (!fx) return 0;
    plat::gfx::EffectDesc desc;
    if (Failed(fx->GetDesc(&desc))) return 0;
    for (uint32_t i = 0; i < desc.parameters; ++i) {
        plat::gfx::Handle h = fx->GetParameter(nullptr, i);
        if (!h) continue;
        static const char* const kInts[] = {"PerlinScale", "TextureSize",  "TextureFormat",
                                            "NoiseType",   "TextureDepth", "Octaves"};
        int values[6] = {};
        bool complete = true;
        // Stops at the first missing or unreadable annotation, so ordinary parameters are passed
        // over quickly and a partly annotated one is never bound.
        for (int k = 0; k < 6 && complete; ++k) {
            plat::gfx::Handle a = fx->GetAnnotationByName(h, kInts[k]);
            complete = a && !Failed(fx->GetInt(a, &values[k]));
        }
        const char* name = nullptr;
        plat::gfx::Handle a = complete ? fx->GetAnnotationByName(h, "TextureName") : nullptr;
        if (!a || Failed(fx->GetString(a, &name)) || !name) continue;
        // The values array follows the order of kInts, not of these arguments: 2 is the format, 1
        // the size, 4 the depth, 0 the scale, 5 the octaves and 3 the noise type. Changing kInts
        // means changing these indices.
        Texture* texture = Quarn3D_GetProceduralTexture(values[2], values[1], values[4], name, values[0],
                                                        values[5], values[3]);
        fx->SetTexture(h, texture);
    }
    return 0;
}

// ---- illumination maps -----------------------------------------------------------

namespace {

LMemoryPool s_mapPool{static_cast<int32_t>(sizeof(Quarn3D_IlluminationMap)), 20};
Quarn3D_IlluminationMap* s_maps[5] = {};

}  // namespace

// Ignores the requested size because pool blocks are exactly one Quarn3D_IlluminationMap; a larger
// derived class would not fit.
void* Quarn3D_IlluminationMap::operator new(size_t) { return s_mapPool.Alloc(); }
void Quarn3D_IlluminationMap::operator delete(void* block) { s_mapPool.Free(block); }

Quarn3D_IlluminationMap::Quarn3D_IlluminationMap(float power)
    : Quarn3D_Texture(&m_mapLoader, nullptr, "Dot3 Illumination Map", 256, 256, kFixedA8R8G8B8, 1),
      m_specularPower(power) {
    m_group = 8;
    m_addressU = m_addressV = 3;  // clamp
}

// The texture list may delete a map (engine shutdown): its slot goes too.
Quarn3D_IlluminationMap::~Quarn3D_IlluminationMap() {
    // Clearing the slot keeps Quarn3D_FreeIlluminationMaps from deleting the map a second time and
    // lets Quarn3D_CreateIlluminationMaps build it again.
    for (Quarn3D_IlluminationMap*& m : s_maps)
        if (m == this) m = nullptr;
}

// Grey rises with x and alpha follows a power curve in y with half the given exponent. For power
// 10, x 64 and y 204, alpha is 0.8^5 * 255, truncated to 83 (0x53), so the texel is 0x53404040.
// Column 0 is zero in all channels, whatever y is.
uint32_t Quarn3D_IlluminationTexel(float power, int x, int y) {
    if (x == 0) return 0;
    const float e = power / 2.0f;
    const uint32_t alpha = static_cast<uint32_t>(std::pow(static_cast<float>(y) / 255.0f, e) * 255.0f);
    const uint32_t c = static_cast<uint32_t>(x) & 0xFF;
    return std::min(alpha, 255u) << 24 | c << 16 | c << 8 | c;
}

// Must only be given a Quarn3D_IlluminationMap, as the cast is unchecked. The format test matters
// because texels are written as 32-bit ARGB words.
void IlluminationMapLoader::Load(Quarn3D_Texture* texture) {
    auto* map = static_cast<Quarn3D_IlluminationMap*>(texture);
    Quarn3D_DeviceTexture* dt = texture ? texture->m_deviceTexture : nullptr;
    if (!dt || !dt->m_texture || dt->m_texture->GetFormat() != FMT_A8R8G8B8) return;
    int pitch = 0;
    auto* bits = static_cast<uint8_t*>(dt->Lock(&pitch, nullptr, 0));
    if (!bits) return;
    const int w = static_cast<int>(dt->m_texture->Width()), h = static_cast<int>(dt->m_texture->Height());
    for (int y = 0; y < h; ++y) {
        // Pitch is in bytes and may exceed the row's texel data, so rows are stepped on the byte
        // pointer before the cast.
        auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<ptrdiff_t>(y) * pitch);
        for (int x = 0; x < w; ++x) row[x] = Quarn3D_IlluminationTexel(map->m_specularPower, x, y);
    }
    dt->Unlock();
}

// Slot n holds power 10 * (n + 1), that is 10 to 50. Filled slots are kept, so repeated calls only
// replace missing maps.
void Quarn3D_CreateIlluminationMaps() {
    for (int n = 0; n < 5; ++n)
        if (!s_maps[n]) s_maps[n] = new Quarn3D_IlluminationMap(10.0f * static_cast<float>(n + 1));
}

void Quarn3D_FreeIlluminationMaps() {
    for (Quarn3D_IlluminationMap*& m : s_maps) {
        delete m;
        m = nullptr;
    }
    // Comes last: the maps live in this pool, so their destructors must have run before its memory
    // goes.
    s_mapPool.FreeAll();
}

// Levels count from 1. The result is null outside 1..5, and also before creation or after the maps
// are freed.
Quarn3D_IlluminationMap* Quarn3D_GetIlluminationMap(int n) {
    return n >= 1 && n <= 5 ? s_maps[n - 1] : nullptr;
}
