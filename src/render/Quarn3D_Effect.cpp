/*
 * Loads .fx shader effects, chooses a technique for the light count and detail setting, and feeds
 * parameters and render states to it. Loading reads the usable techniques first, then picks one,
 * then looks up the parameter handles, because a handle is kept only if some technique uses it. To
 * draw, callers set lights and states, call Begin, run BeginPass and EndPass for each index below
 * the count Begin returned, and call End. A name-keyed cache in static storage owns the effects
 * that Quarn3D_AcquireEffect hands out; the functions at the end apply device loss, reload and
 * shutdown to all of them.
 */
#include "render/Quarn3D_Effect.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/LFileSystem.h"
#include "core/LHashString.h"
#include "core/LLog.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ShaderList.h"

using namespace plat::gfx;

LogSource g_effectLog("Quarn3DEffect");

namespace {

// Semantic names, indexed by the kEP_ values. The order has to follow that enumeration, or a
// handle gets bound to the wrong parameter without an error.
const char* const kParameterNames[kEP_Count] = {
    "World",
    "View",
    "Projection",
    "WorldInverse",
    "WorldTranspose",
    "WorldInverseTranspose",
    "ViewInverse",
    "ViewProjection",
    "WorldViewProjection",
    "CameraPosition",
    "Quarn3D_LightPositionArray",
    "Quarn3D_LightDiffuseColorArray",
    "Quarn3D_LightPositionBase",
    "Quarn3D_LightDiffuseColorBase",
    "Quarn3D_LightPositionPerPass",
    "Quarn3D_LightDiffuseColorPerPass",
    "Quarn3D_MaterialAmbientColor",
    "Quarn3D_MaterialDiffuseColor",
    "Quarn3D_MaterialSpecularColor",
    "Quarn3D_MaterialSpecularColorPower",
    "Quarn3D_UseSpecular",
    "Quarn3D_BloomThreshold",
    "Quarn3D_GlowFactor",
    "Quarn3D_ElapsedTime",
    "Quarn3D_CloakTime",
    "Quarn3D_EnableCloakDistortion",
    "Quarn3D_CloakColor",
    "Quarn3D_DistortionWaveAmplitude",
    "Quarn3D_ShieldImpactPoint",
    "Quarn3D_ShieldColor",
    "Quarn3D_ShieldCoverage",
    "Quarn3D_ShieldElapsedTime",
    "Quarn3D_DecalTiling",
    "Quarn3D_MaterialEmissiveColor",
    "Quarn3D_DiffuseTexture",
    "Quarn3D_DiffuseTextureUVOffset",
    "Quarn3D_NormalTexture",
    "Quarn3D_SpecularTexture",
    "Quarn3D_SpecularLookupTexture",
    "Quarn3D_DetailTexture",
    "Quarn3D_DetailColorOffset",
    "Quarn3D_DetailColorScalar",
    "Quarn3D_DetailTexCoordScalar",
    "Quarn3D_UseTextureAlpha",
    "Quarn3D_BackBufferTexture",
    "Quarn3D_GaussianFilter",
    "Quarn3D_BinkLuminance",
    "Quarn3D_BinkChrominanceR",
    "Quarn3D_BinkChrominanceB",
    "Quarn3D_BinkToR",
    "Quarn3D_BinkToG",
    "Quarn3D_BinkToB",
    "Quarn3D_BinkConstants",
    "Quarn3D_VolumeScale",
    "Quarn3D_VolumeTexture",
    "Quarn3D_Opacity",
    "Quarn3D_Shadow1",
    "Quarn3D_Shadow2",
    "Quarn3D_ShadowMapTexelSize",
    "Quarn3D_ShadowMapSize",
    "Quarn3D_DamagedSpot",
    "Quarn3D_DamageStreakPos",
    "Quarn3D_DamageStreakDir",
    "Quarn3D_ClipPlanePosition",
    "Quarn3D_ClipPlaneNormal",
    "Quarn3D_MipFilter",
    "Quarn3D_MinFilter",
    "Quarn3D_MagFilter",
    "Quarn3D_DiffuseU",
    "Quarn3D_DiffuseV",
    "Quarn3D_NormalU",
    "Quarn3D_NormalV",
    "Quarn3D_SpecularU",
    "Quarn3D_SpecularV",
    "Quarn3D_DetailU",
    "Quarn3D_DetailV",
    "Quarn3D_BackBufferU",
    "Quarn3D_BackBufferV",
};

// Override slots: the state of each and its value after every End.
const uint32_t kSlotDefaults[Quarn3D_Effect::kOverrideSlots][2] = {
    {RS_ALPHABLENDENABLE, 1},   {RS_SRCBLEND, BLEND_ONE}, {RS_DESTBLEND, BLEND_ZERO}, {RS_ZWRITEENABLE, 1},
    {RS_ZFUNC, CMP_ALWAYS},     {RS_ZENABLE, 1},          {RS_CULLMODE, CULL_NONE},   {RS_ALPHATESTENABLE, 0},
    {RS_ALPHAFUNC, CMP_ALWAYS}, {RS_ALPHAREF, 0},         {RS_STENCILENABLE, 0},
};

// Evaluates the call once, reports a failure and carries on. The do/while makes it a single
// statement, so it can stand under an if without braces, and __LINE__ gives the line of the use.
#define Q3D_CHECK(call, text)                                                                 \
    do {                                                                                      \
        const Result q3dResult = (call);                                                      \
        if (Failed(q3dResult)) Quarn3D_ReportD3DFailure(text, q3dResult, __FILE__, __LINE__); \
    } while (0)

// Highest technique quality allowed by the detail setting: 0 or less gives 2, 1 and 2 give 3,
// anything above gives 5. Without an engine or settings, detail counts as 3, so the cap is 5.
int DetailCap() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const int detail = engine && engine->m_settings ? engine->m_settings->m_detail : 3;
    if (detail <= 0) return 2;
    if (detail <= 2) return 3;
    return 5;
}

// The compiled effect of the file "name.fx", or null.
Effect* LoadEffectFile(const std::string& name) {
    if (!g_pDataFileSystem) return nullptr;
    const std::string file = name + ".fx";
    LLOG(g_effectLog, LOG_LOG, "Loaded uncompiled effect file '%s'\n", file.c_str());
    LFileSystem::File* entry = g_pDataFileSystem->FindFileByPath(file.c_str());
    Device* device = GetD3DDevice();
    if (!entry || !device) return nullptr;
    // Checked before the file is loaded; the includer applies the same limit to included files.
    if (entry->m_size > kMaxEffectSourceBytes) {
        LLOG(g_effectLog, LOG_ERROR, "Effect file '%s' is larger than 4 MB: refused\n", file.c_str());
        return nullptr;
    }
    uint8_t* data = g_pDataFileSystem->LoadFile(entry, nullptr, 0);
    if (!data) return nullptr;
    // The list ends with a null pair, which is how the compiler finds its end. Effect sources can
    // test _WIN32 in their preprocessor lines.
    const Macro macros[] = {{"_WIN32", "Win32 version"}, {nullptr, nullptr}};
    Quarn3D_Includer includer;
    Effect* fx = nullptr;
    std::string errors;
    const Result r = CreateEffect(device, data, entry->m_size, macros, &includer, 0, &fx, &errors);
    if (Failed(r) && !errors.empty())
        LLOG(g_effectLog, LOG_ERROR, "D3DXCreateEffect() error:\n%sIn effect file: \n <%s>\n\n ",
             errors.c_str(), file.c_str());
    // The source text is needed only during the compile, so it is freed whether that worked or
    // not; fx starts as null for the failing case.
    delete[] data;
    return fx;
}

// A null name becomes an empty string. The cast to unsigned char is needed because tolower is
// undefined for negative values, which a plain char above 127 may be.
std::string Lower(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// An index outside the table gives null, so callers can pass unchecked numbers.
const char* Quarn3D_EffectParameterName(int index) {
    return index >= 0 && index < kEP_Count ? kParameterNames[index] : nullptr;
}

// w = 1 makes the vector a position, so that a 4x4 matrix applies its translation to it.
void Quarn3D_ToVector4(const float v[3], float out[4]) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    out[3] = 1.0f;
}

// Called by the effect compiler for each #include. The buffer handed out belongs to the compiler
// until it calls Close with the same pointer.
Result Quarn3D_Includer::Open(const char* name, const void** data, uint32_t* bytes) {
    if (!g_pDataFileSystem || !name) return E_INVALIDARG;
    LFileSystem::File* f = g_pDataFileSystem->FindFileByPath(name);
    if (!f || f->m_size > kMaxEffectSourceBytes) return E_INVALIDARG;
    uint8_t* bytesRead = g_pDataFileSystem->LoadFile(f, nullptr, 0);
    // A null buffer is an error only when the file has content. For an empty file a one-byte array
    // is handed out, so the compiler gets a valid pointer with length 0 and Close has something to
    // delete.
    if (!bytesRead && f->m_size > 0) return E_INVALIDARG;
    *data = bytesRead ? bytesRead : new uint8_t[1];
    *bytes = f->m_size;
    return S_OK;
}

void Quarn3D_Includer::Close(const void* data) { delete[] static_cast<const uint8_t*>(data); }

// ---- the effect --------------------------------------------------------------------------------

Quarn3D_Effect::Quarn3D_Effect(const char* name) : m_name(Lower(name)) {
    // Load resets only the light count, so the light records have to get their first values here.
    ClearLights();
    Load();
}

Quarn3D_Effect::~Quarn3D_Effect() { Unload(); }

void Quarn3D_Effect::ClearLights() {
    m_lightCount = 0;
    std::memset(m_lights, 0, sizeof(m_lights));
    // Unused records are positions at the origin, which needs w = 1 after the memset.
    for (Quarn3D_EffectLightRecord& l : m_lights) l.positionW = 1.0f;
}

// Gives up the device effect but leaves the object usable: with m_technique at -1 and no effect,
// the drawing and setter methods return early until Load is called again.
void Quarn3D_Effect::Unload() {
    m_techniques.clear();
    m_lightCount = 0;
    m_technique = -1;
    // Handles belong to the effect released below and mean nothing afterwards, so they are cleared
    // together with it.
    for (int i = 0; i < kEP_Count; ++i) {
        m_handles[i] = nullptr;
        m_sizes[i] = 0;
    }
    if (m_dxEffect) {
        m_dxEffect->Release();
        m_dxEffect = nullptr;
    }
}

void Quarn3D_Effect::Load() {
    Unload();
    // A slot whose state is 0 means "no override" and is skipped by Begin. That holds until the
    // first End, which fills the slots with defaults.
    std::memset(m_overrides, 0, sizeof(m_overrides));
    m_dxEffect = LoadEffectFile(m_name);
    // A missing or broken effect is drawn with "diffuse" instead. m_name keeps the requested name,
    // so a later reload tries the right file again.
    if (!m_dxEffect && m_name != "diffuse") m_dxEffect = LoadEffectFile("diffuse");
    LLOG(g_effectLog, LOG_LOG, "Constructing effect '%s'\n", m_name.c_str());
    if (!m_dxEffect) return;
    ReadTechniques();
    m_technique = ChooseTechniqueIndex(0);
    // ChooseTechniqueIndex returns 0 even for an empty list, so the index has to be set back to -1
    // here before anything uses it.
    if (m_techniques.empty()) {
        m_technique = -1;
        return;
    }
    Q3D_CHECK(m_dxEffect->SetTechnique(m_techniques[static_cast<size_t>(m_technique)].m_technique),
              "m_pDxEffect->SetTechnique");
    // Needs the filled technique list, because it asks for each parameter whether one of those
    // techniques uses it.
    BindParameters();
    Quarn3D_LoadProceduralTextureAnnotations(this);
}

void Quarn3D_Effect::ReadTechniques() {
    EffectDesc desc;
    m_dxEffect->GetDesc(&desc);
    for (uint32_t i = 0; i < desc.techniques; ++i) {
        Handle t = m_dxEffect->GetTechnique(i);
        TechniqueDesc td;
        if (Failed(m_dxEffect->GetTechniqueDesc(t, &td))) continue;
        // A technique the device can't run is logged and left out. List positions can therefore
        // differ from the effect's own numbering: if the second of three fails, the third gets
        // index 1. This is why each record stores its handle.
        if (Failed(m_dxEffect->ValidateTechnique(t))) {
            LLOG(g_effectLog, LOG_WARN, "Effect '%s': technique '%s' did not validate:\n%s\n", m_name.c_str(),
                 td.name, m_dxEffect->GetTechniqueErrors(t));
            uint32_t passes = 0;
            if (m_dxEffect->SetTechnique(t) == S_OK && m_dxEffect->Begin(&passes, 0) == S_OK) {
                for (uint32_t p = 0; p < passes; ++p) {
                    m_dxEffect->BeginPass(p);
                    m_dxEffect->EndPass();
                }
                m_dxEffect->End();
            }
            continue;
        }
        Technique rec;
        rec.m_technique = t;
        rec.m_name = td.name;
        rec.m_passCount = static_cast<int>(td.passes);
        const char* format = nullptr;
        // Annotations are optional. One that is absent leaves the record's field at its initial
        // value.
        if (Handle a = m_dxEffect->GetAnnotationByName(t, "Quarn3D_VertexFormat")) {
            Q3D_CHECK(m_dxEffect->GetString(a, &format), "m_pDxEffect->GetString");
            if (format) rec.m_vertexFormat = Quarn3D_VertexFormatFromName(format);
        }
        if (Handle a = m_dxEffect->GetAnnotationByName(t, "SupportedLightsMin"))
            Q3D_CHECK(m_dxEffect->GetInt(a, &rec.m_minLights), "m_pDxEffect->GetInt");
        if (Handle a = m_dxEffect->GetAnnotationByName(t, "SupportedLightsMax"))
            Q3D_CHECK(m_dxEffect->GetInt(a, &rec.m_maxLights), "m_pDxEffect->GetInt");
        if (Handle a = m_dxEffect->GetAnnotationByName(t, "Quality"))
            Q3D_CHECK(m_dxEffect->GetInt(a, &rec.m_quality), "m_pDxEffect->GetInt");
        for (uint32_t p = 0; p < td.passes; ++p) {
            Handle pass = m_dxEffect->GetPass(t, p);
            // Maps each pass annotation to the record fields it fills. A pass may carry several of
            // them, and if two passes carry the same one, the later pass wins.
            const struct {
                const char* name;
                Handle* handle;
                int* index;
            } kinds[] = {{"bBasePass", &rec.m_basePass, &rec.m_basePassIndex},
                         {"bPerLightPass", &rec.m_perLightPass, &rec.m_perLightPassIndex},
                         {"bShadowPass", &rec.m_shadowPass, &rec.m_shadowPassIndex}};
            for (const auto& k : kinds) {
                Handle a = m_dxEffect->GetAnnotationByName(pass, k.name);
                // Starts at 0 for each annotation, so a pass without it, or with a failed read,
                // counts as not marked.
                int on = 0;
                if (a) Q3D_CHECK(m_dxEffect->GetBool(a, &on), "m_pDxEffect->GetBool");
                if (on) {
                    *k.handle = pass;
                    *k.index = static_cast<int>(p);
                }
            }
        }
        m_techniques.push_back(rec);
    }
}

void Quarn3D_Effect::BindParameters() {
    for (int i = 0; i < kEP_Count; ++i) {
        // Looked up by semantic, not by variable name, so effect files may name their variables
        // freely. Null means that the effect has no such parameter.
        Handle h = m_dxEffect->GetParameterBySemantic(nullptr, kParameterNames[i]);
        m_handles[i] = h;
        m_sizes[i] = 0;
        if (!h) continue;
        ParameterDesc d;
        const Result r = m_dxEffect->GetParameterDesc(h, &d);
        if (Failed(r)) Quarn3D_ReportD3DFailure("in_pEffect->GetParameterDesc", r, __FILE__, __LINE__);
        // Begin uses this size to keep its light arrays within what the effect declares.
        m_sizes[i] = static_cast<int>(d.bytes);
        bool used = false;
        // A parameter that is declared but used by none of the kept techniques loses its handle,
        // so the setters skip it instead of sending values no shader reads.
        for (const Technique& t : m_techniques) used = used || m_dxEffect->IsParameterUsed(h, t.m_technique);
        if (!used) m_handles[i] = nullptr;
    }
}

// Takes the best quality among the techniques whose light range holds n and whose quality is
// within the cap; ties keep the earlier one. With n = 2 and cap 3, techniques for 0-1 lights at
// quality 3, 1-4 at quality 2 and 1-4 at quality 5 give index 1.
int Quarn3D_Effect::ChooseTechniqueIndex(int n) const {
    const int cap = DetailCap();
    int best = -1;
    for (size_t i = 0; i < m_techniques.size(); ++i) {
        const Technique& t = m_techniques[i];
        if (n < t.m_minLights || n > t.m_maxLights || t.m_quality > cap) continue;
        if (best < 0 || t.m_quality > m_techniques[static_cast<size_t>(best)].m_quality)
            best = static_cast<int>(i);
    }
    // When nothing fits, the first technique is used, so drawing goes on even with an unsuitable
    // light count.
    return best < 0 ? 0 : best;
}

void Quarn3D_Effect::ChooseTechnique(int lights) {
    if (m_techniques.empty()) return;
    m_technique = ChooseTechniqueIndex(lights);
    Q3D_CHECK(m_dxEffect->SetTechnique(m_techniques[static_cast<size_t>(m_technique)].m_technique),
              "m_pDxEffect->SetTechnique");
}

void Quarn3D_Effect::SetLights(int count, const Quarn3D_EffectLightRecord* records) {
    // The storage holds eight.
    count = std::clamp(count, 0, kMaxLights);
    // A null record pointer means no lights, whatever count was passed.
    if (!records) count = 0;
    for (int i = 0; i < count; ++i) m_lights[i] = records[i];
    m_lightCount = count;
    // The technique depends on the light count, so it is chosen anew here. This replaces an
    // earlier SelectTechnique, which therefore has to come after SetLights.
    ChooseTechnique(count);
}

// Names are compared exactly, including case. An unknown name returns false and leaves the current
// technique in place.
bool Quarn3D_Effect::SelectTechnique(const char* name) {
    if (!name) return false;
    for (size_t i = 0; i < m_techniques.size(); ++i) {
        if (m_techniques[i].m_name != name) continue;
        m_technique = static_cast<int>(i);
        Q3D_CHECK(m_dxEffect->SetTechnique(m_techniques[i].m_technique), "m_pDxEffect->SetTechnique");
        return true;
    }
    return false;
}

// Returns how many indices the caller has to pass to BeginPass. For techniques with a pass per
// light this is not the effect's own pass count, which m_beginPasses keeps for the mapping in
// BeginPass.
int Quarn3D_Effect::Begin() {
    m_beginPasses = 0;
    if (!m_dxEffect || m_technique < 0 || m_techniques.empty()) return 0;
    const Technique& t = m_techniques[static_cast<size_t>(m_technique)];
    if (m_handles[kEP_LightPositionArray] || m_handles[kEP_LightPositionBase]) {
        // With a pass per light, the base pass handles light 0 and gets it here; BeginPass
        // supplies the later lights one by one. The fourth colour component carries the light's
        // range.
        if (t.LightsPerPass()) {
            float pos[4] = {0, 0, 0, 0}, col[4] = {0, 0, 0, 0};
            if (m_lightCount > 0) {
                const Quarn3D_EffectLightRecord& l = m_lights[0];
                pos[0] = l.position[0], pos[1] = l.position[1], pos[2] = l.position[2], pos[3] = l.positionW;
                col[0] = l.color[0], col[1] = l.color[1], col[2] = l.color[2], col[3] = l.range;
            }
            SetParameter(kEP_LightPositionBase, pos, sizeof(pos));
            SetParameter(kEP_LightDiffuseColorBase, col, sizeof(col));
        } else {
            float pos[kMaxLights][4], col[kMaxLights][4];
            for (int i = 0; i < kMaxLights; ++i) {
                const Quarn3D_EffectLightRecord& l = m_lights[i];
                if (i < m_lightCount) {
                    pos[i][0] = l.position[0], pos[i][1] = l.position[1], pos[i][2] = l.position[2];
                    pos[i][3] = l.positionW;
                    col[i][0] = l.color[0], col[i][1] = l.color[1], col[i][2] = l.color[2],
                    col[i][3] = l.range;
                } else {
                    // Slots past the light count are black lights at the origin with range 1, so a
                    // shader that loops over the whole array finds no values left from an earlier
                    // draw.
                    pos[i][0] = pos[i][1] = pos[i][2] = 0.0f, pos[i][3] = 1.0f;
                    col[i][0] = col[i][1] = col[i][2] = 0.0f, col[i][3] = 1.0f;
                }
            }
            // An effect may declare fewer lights than the storage holds. If it has an array of
            // four float4, 64 of the 128 bytes are sent.
            SetParameter(kEP_LightPositionArray, pos,
                         std::min<int>(sizeof(pos), m_sizes[kEP_LightPositionArray]));
            SetParameter(kEP_LightDiffuseColorArray, col,
                         std::min<int>(sizeof(col), m_sizes[kEP_LightDiffuseColorArray]));
        }
    }
    Device* device = GetD3DDevice();
    // Sent before the effect begins, so a state that a pass sets for itself takes the place of the
    // override.
    for (const auto& slot : m_overrides)
        if (slot[0] != 0 && device) device->SetRenderState(slot[0], slot[1]);
    Q3D_CHECK(m_dxEffect->SetTechnique(t.m_technique), "m_pDxEffect->SetTechnique");
    uint32_t p = 0;
    Q3D_CHECK(m_dxEffect->Begin(&p, 0), "m_pDxEffect->Begin");
    m_beginPasses = p;
    // The special passes are taken out and one index is added for each light. With 4 effect
    // passes, 3 of them special, and 2 lights the result is 4 - 3 + 2 = 3.
    if (t.LightsPerPass()) return static_cast<int>(p) - t.SpecialPasses() + m_lightCount;
    return static_cast<int>(p);
}

// Turns the caller's index into an effect pass. For a technique with a pass per light, indices
// below k are ordinary passes, k is the base or shadow pass with light 0, and each index after it
// is the per-light pass again with the next light.
void Quarn3D_Effect::BeginPass(int i) {
    if (!m_dxEffect || m_techniques.empty() || m_technique < 0 || i < 0) return;
    const Technique& t = m_techniques[static_cast<size_t>(m_technique)];
    if (!t.LightsPerPass()) {
        Q3D_CHECK(m_dxEffect->BeginPass(static_cast<uint32_t>(i)), "m_pDxEffect->BeginPass");
        return;
    }
    const int k = static_cast<int>(m_beginPasses) - t.SpecialPasses();
    int pass = -1;
    // The index is used unchanged, so an effect file has to place its ordinary passes before the
    // special ones.
    if (i < k) {
        pass = i;
    } else if (i == k) {
        // The shadow pass takes the place of the base pass when light 0 casts a shadow and the
        // technique has such a pass.
        if (m_lightCount > 0 && m_lights[0].shadowCaster != 0 && t.m_shadowPass)
            pass = t.m_shadowPassIndex;
        else
            pass = t.m_basePassIndex;
    } else if (i - k < m_lightCount) {
        // i - k is at least 1 here, because light 0 was handled at index k. With k = 1 and 2
        // lights, index 2 draws light 1.
        const Quarn3D_EffectLightRecord& l = m_lights[i - k];
        const float pos[4] = {l.position[0], l.position[1], l.position[2], l.positionW};
        const float col[4] = {l.color[0], l.color[1], l.color[2], l.range};
        // Set before the pass begins; a parameter changed inside an active pass reaches the shader
        // only through CommitChanges.
        SetParameter(kEP_LightPositionPerPass, pos, sizeof(pos));
        SetParameter(kEP_LightDiffuseColorPerPass, col, sizeof(col));
        pass = t.m_perLightPassIndex;
    }
    // An index beyond the last light leaves pass at -1, and no pass is started.
    if (pass >= 0) Q3D_CHECK(m_dxEffect->BeginPass(static_cast<uint32_t>(pass)), "m_pDxEffect->BeginPass");
}

void Quarn3D_Effect::EndPass() {
    if (m_dxEffect && !m_techniques.empty() && m_technique >= 0) m_dxEffect->EndPass();
}

void Quarn3D_Effect::End() {
    if (m_dxEffect && !m_techniques.empty() && m_technique >= 0)
        Q3D_CHECK(m_dxEffect->End(), "m_pDxEffect->End");
    // Overrides last for one Begin and End. The slots now hold the defaults, which the next Begin
    // sends to the device, so SetRenderState has to be called again before each Begin that needs
    // other values.
    for (int s = 0; s < kOverrideSlots; ++s) {
        m_overrides[s][0] = kSlotDefaults[s][0];
        m_overrides[s][1] = kSlotDefaults[s][1];
    }
}

// Needed after a parameter is changed between BeginPass and EndPass, before the next draw call.
void Quarn3D_Effect::CommitChanges() {
    if (m_dxEffect && m_technique >= 0) m_dxEffect->CommitChanges();
}

void Quarn3D_Effect::SetParameter(int index, const void* data, int bytes) {
    // Parameters the effect doesn't use are ignored without a message, so callers can set the same
    // list on every effect. The other setters do the same.
    if (!m_dxEffect || m_techniques.empty() || m_technique < 0 || !Uses(index) || bytes < 0) return;
    Q3D_CHECK(m_dxEffect->SetValue(m_handles[index], data, static_cast<uint32_t>(bytes)),
              "m_pDxEffect->SetValue");
}

void Quarn3D_Effect::SetTexture(int index, Texture* texture) {
    if (!m_dxEffect || m_technique < 0 || !Uses(index)) return;
    Q3D_CHECK(m_dxEffect->SetTexture(m_handles[index], texture), "m_pDxEffect->SetTexture");
}

void Quarn3D_Effect::SetIntParameter(int index, int value) {
    if (!m_dxEffect || m_techniques.empty() || m_technique < 0 || !Uses(index)) return;
    Q3D_CHECK(m_dxEffect->SetInt(m_handles[index], value), "m_pDxEffect->SetValue");
}

void Quarn3D_Effect::SetFloatParameter(int index, float value) {
    if (!m_dxEffect || m_techniques.empty() || m_technique < 0 || !Uses(index)) return;
    Q3D_CHECK(m_dxEffect->SetFloat(m_handles[index], value), "m_pDxEffect->SetValue");
}

// Only records the state; the device sees it at the next Begin. A call made after Begin has no
// effect on the current draw, and End discards it.
void Quarn3D_Effect::SetRenderState(uint32_t state, uint32_t value) {
    // The slot numbers follow the order of kSlotDefaults and have to change with it.
    auto set = [this](int slot, uint32_t s, uint32_t v) {
        m_overrides[slot][0] = s;
        m_overrides[slot][1] = v;
    };
    switch (state) {
        case RS_ZENABLE:
            set(5, state, value);
            break;
        case RS_ZWRITEENABLE:
            set(3, state, value);
            break;
        case RS_SRCBLEND:
            set(1, state, value);
            // A source factor other than BLEND_ONE, or a destination factor other than BLEND_ZERO,
            // is useless without blending, so it is switched on too. Setting the plain factors
            // doesn't switch it off again.
            if (value != BLEND_ONE) set(0, RS_ALPHABLENDENABLE, 1);
            break;
        case RS_DESTBLEND:
            set(2, state, value);
            if (value != BLEND_ZERO) set(0, RS_ALPHABLENDENABLE, 1);
            break;
        case RS_CULLMODE:
            set(6, state, value);
            break;
        case RS_ZFUNC:
            set(4, state, value);
            break;
        case RS_ALPHAREF:
            set(9, state, value);
            // A reference value turns on the alpha test: with 128, only pixels whose alpha is
            // above 128 are drawn. Zero leaves the two test slots as they are.
            if (value != 0) {
                set(7, RS_ALPHATESTENABLE, 1);
                set(8, RS_ALPHAFUNC, CMP_GREATER);
            }
            break;
        // States without a slot are ignored.
        default:
            break;
    }
}

// Fills each parameter that has a "ConvertPixelsToTexels" annotation from the parameter named
// there, scaled from pixels to texture coordinates. At 1024 by 512 the offset (2, 4) becomes
// (0.001953125, 0.0078125).
void Quarn3D_Effect::ConvertPixelsToTexels(float width, float height) {
    if (!m_dxEffect || width == 0.0f || height == 0.0f) return;
    EffectDesc desc;
    m_dxEffect->GetDesc(&desc);
    for (uint32_t i = 0; i < desc.parameters; ++i) {
        Handle target = m_dxEffect->GetParameter(nullptr, i);
        const char* sourceName = nullptr;
        Handle a = m_dxEffect->GetAnnotationByName(target, "ConvertPixelsToTexels");
        if (!a || m_dxEffect->GetString(a, &sourceName) != S_OK) continue;
        Handle source = m_dxEffect->GetParameterByName(nullptr, sourceName);
        if (!source) continue;  // an unknown name does nothing
        ParameterDesc sd, td;
        if (m_dxEffect->GetParameterDesc(source, &sd) != S_OK ||
            m_dxEffect->GetParameterDesc(target, &td) != S_OK)
            continue;
        // The smaller of the two arrays is copied.
        const uint32_t n =
            std::min({sd.bytes / 8, td.bytes / 8, std::max(sd.elements, 1u), std::max(td.elements, 1u)});
        // A parameter that is no array reports 0 elements and counts as one, so a single float2 of
        // 8 bytes gives n = 1. One smaller than 8 bytes gives 0 and is skipped.
        if (n == 0) continue;
        // The vector array calls work with four floats for each element, whatever the parameter's
        // own width.
        std::vector<float> v(static_cast<size_t>(n) * 4);
        if (m_dxEffect->GetVectorArray(source, v.data(), n) != S_OK) continue;
        for (uint32_t e = 0; e < n; ++e) {
            // Only x and y are scaled; z and w are copied as they are.
            v[e * 4] *= 1.0f / width;
            v[e * 4 + 1] *= 1.0f / height;
        }
        m_dxEffect->SetVectorArray(target, v.data(), n);
    }
}

// ---- the cache ---------------------------------------------------------------------------------

namespace {

// The cache owns the effect. refs counts the users, but reaching 0 doesn't free anything.
struct CacheEntry {
    Quarn3D_Effect* effect;
    std::string name;
    int refs;
};
std::vector<CacheEntry> s_buckets[256];

}  // namespace

// The mask keeps the result within the 256 buckets. The cache functions hash the lower-case name,
// so a caller has to pass that to get the same bucket.
int Quarn3D_EffectBucket(const char* name) { return static_cast<int>(LHashStringShiftXor(name) & 255u); }

// "Glow" and "glow" share one effect, because names are lowered before hashing and comparing. Each
// call has to be matched by one Quarn3D_ReleaseEffect.
Quarn3D_Effect* Quarn3D_AcquireEffect(const char* name) {
    const std::string lower = Lower(name);
    std::vector<CacheEntry>& bucket = s_buckets[Quarn3D_EffectBucket(lower.c_str())];
    for (CacheEntry& e : bucket)
        if (e.name == lower) {
            ++e.refs;
            return e.effect;
        }
    auto* effect = new Quarn3D_Effect(lower.c_str());
    // An effect that failed to load is cached as well, so its file isn't tried again at every
    // request, only by Quarn3D_ReloadAllEffects.
    bucket.push_back({effect, lower, 1});
    return effect;
}

void Quarn3D_ReleaseEffect(Quarn3D_Effect*& effect) {
    if (!effect) return;
    // Found by identity, never read: an instance may outlive the cache
    // (Quarn3D_FreeAllEffects at the engine's close), its pointer then gone.
    for (auto& bucket : s_buckets)
        for (CacheEntry& e : bucket)
            if (e.effect == effect) {
                // The effect stays cached at zero references, and asking for it again needs no new
                // compile. The caller's pointer is cleared so that it can't be released twice.
                --e.refs;
                effect = nullptr;
                return;
            }
    effect = nullptr;
}

// 0 means cached but without users; -1 means that the name isn't in the cache.
int Quarn3D_EffectRefCount(const char* name) {
    const std::string lower = Lower(name);
    for (const CacheEntry& e : s_buckets[Quarn3D_EffectBucket(lower.c_str())])
        if (e.name == lower) return e.refs;
    return -1;
}

// Deletes the effects whatever their reference counts. Pointers still held elsewhere are dangling
// from here on and may only be passed to Quarn3D_ReleaseEffect.
void Quarn3D_FreeAllEffects() {
    for (auto& bucket : s_buckets) {
        for (CacheEntry& e : bucket) delete e.effect;
        bucket.clear();
    }
    Quarn3D_ForgetShaderList();
}

// Loads into the existing objects, so pointers held by callers stay valid, while techniques and
// handles are read anew.
void Quarn3D_ReloadAllEffects() {
    for (auto& bucket : s_buckets)
        for (CacheEntry& e : bucket) e.effect->Load();
    Quarn3D_PreloadShaders();
}

// Drops the device effects but keeps the cache entries and their counts; Quarn3D_ReloadAllEffects
// brings them back.
void Quarn3D_ReleaseAllEffectObjects() {
    for (auto& bucket : s_buckets)
        for (CacheEntry& e : bucket) e.effect->Unload();
}

// D3DX effects have to let go of their device resources before the device is reset, so this comes
// before the reset and Quarn3D_ResetAllEffects after it. Entries without an effect are skipped.
void Quarn3D_LoseAllEffects() {
    for (auto& bucket : s_buckets)
        for (CacheEntry& e : bucket)
            if (e.effect->m_dxEffect)
                Q3D_CHECK(e.effect->m_dxEffect->OnLostDevice(), "m_pDxEffect->OnLostDevice");
}

void Quarn3D_ResetAllEffects() {
    for (auto& bucket : s_buckets)
        for (CacheEntry& e : bucket)
            if (e.effect->m_dxEffect)
                Q3D_CHECK(e.effect->m_dxEffect->OnResetDevice(), "m_pDxEffect->OnResetDevice");
}

// Needed when the detail setting changes, since each effect keeps the index chosen under the old
// cap. Only the index is updated; Begin hands the technique to the device effect, and SetLights
// chooses again for its light count.
void Quarn3D_RechooseAllTechniques() {
    for (auto& bucket : s_buckets)
        for (CacheEntry& e : bucket)
            if (!e.effect->m_techniques.empty()) e.effect->m_technique = e.effect->ChooseTechniqueIndex(0);
}
