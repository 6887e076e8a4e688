/*
 * Holds one pointer per effect that the engine draws with by a fixed name. A getter hands its slot
 * to Get, which acquires the effect on first use and returns the stored pointer afterwards; a
 * failed attempt leaves the slot empty for the next call. Preloading acquires an effect for each
 * shader file in two folders and leaves the slots alone.
 */
#include "render/Quarn3D_ShaderList.h"

#include "render/Quarn3D_ProceduralTextures.h"

#include <cctype>
#include <cstring>
#include <string>

#include "render/Quarn3D_CloudUtil.h"
#include "render/Quarn3D_Effect.h"

namespace {

// Indexes both kNames and s_table, so a new entry goes before kSlots and its name at the same
// position in kNames. A name left out compiles and leaves a null pointer at the end of that array.
enum Slot {
    kScreenGeometry,
    kStencilWrite,
    kStencilTest,
    kSelfIllumination,
    kFlatDiffuse,
    kShieldBullet,
    kShieldBeam,
    kCloaking,
    kFarvaultPortal,
    kDamaged,
    kPlanetCapture,
    kZwrite,
    kSlots
};
const char* const kNames[kSlots] = {"screengeometry",
                                    "stencilwritescreengeometry",
                                    "stenciltestscreengeometry",
                                    "selfillumination",
                                    "flatdiffuse",
                                    "shieldbullet",
                                    "shieldbeam",
                                    "cloaking",
                                    "farvaultportal",
                                    "damaged",
                                    "planetcapture",
                                    "Zwrite"};
Quarn3D_Effect* s_table[kSlots] = {};

// An effect whose file is missing falls back to "diffuse", which is an
// effect too; only an effect with nothing compiled counts as failed.
Quarn3D_Effect* Get(Slot slot) { return Quarn3D_AcquireEffectInto(s_table[slot], kNames[slot]); }

// Lowers only the characters of s, so the suffix must be passed in lower case: "A.FXO" matches
// ".fxo", but nothing matches ".FXO".
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() <= n) return false;  // a bare suffix names nothing
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

// Returns null while the effect has nothing compiled, so callers must be ready for that on any
// call until the slot is filled.
Quarn3D_Effect* Quarn3D_AcquireEffectInto(Quarn3D_Effect*& slot, const char* name) {
    if (!slot) {
        Quarn3D_Effect* e = Quarn3D_AcquireEffect(name);
        if (e && !e->m_dxEffect) e->Load();  // the cache keeps a failed one: try its file again
        if (e && e->m_dxEffect)
            slot = e;
        else
            Quarn3D_ReleaseEffect(e);
    }
    return slot;
}

Quarn3D_Effect* Quarn3D_GetScreenGeometryEffect() { return Get(kScreenGeometry); }
Quarn3D_Effect* Quarn3D_GetStencilWriteScreenGeometryEffect() { return Get(kStencilWrite); }
Quarn3D_Effect* Quarn3D_GetStencilTestScreenGeometryEffect() { return Get(kStencilTest); }
Quarn3D_Effect* Quarn3D_GetSelfIlluminationEffect() { return Get(kSelfIllumination); }
Quarn3D_Effect* Quarn3D_GetFlatDiffuseEffect() { return Get(kFlatDiffuse); }
Quarn3D_Effect* Quarn3D_GetShieldBulletEffect() { return Get(kShieldBullet); }
Quarn3D_Effect* Quarn3D_GetShieldBeamEffect() { return Get(kShieldBeam); }
Quarn3D_Effect* Quarn3D_GetCloakingEffect() { return Get(kCloaking); }
Quarn3D_Effect* Quarn3D_GetFarvaultPortalEffect() { return Get(kFarvaultPortal); }
Quarn3D_Effect* Quarn3D_GetDamagedEffect() { return Get(kDamaged); }
Quarn3D_Effect* Quarn3D_GetPlanetCaptureEffect() { return Get(kPlanetCapture); }
Quarn3D_Effect* Quarn3D_GetZwriteEffect() { return Get(kZwrite); }

// Drops the pointers without releasing them, since the effects they named are already deleted. The
// next getter call acquires afresh.
void Quarn3D_ForgetShaderList() {
    for (Quarn3D_Effect*& e : s_table) e = nullptr;
    Quarn3D_ForgetCloudResources();
}

// Acquired effects are neither stored nor released here.
void Quarn3D_PreloadShaderFolder(LFileSystem::Directory* folder) {
    if (!folder) return;
    for (int32_t i = 0; i < folder->m_files.Count(); ++i) {
        const std::string name = folder->m_files[i]->m_name.c_str();
        if (EndsWithNoCase(name, ".fxo")) {
            // The name without its extension is the effect's name: "damaged.fxo" has 11
            // characters, and the first 7 give "damaged".
            Quarn3D_Effect* e = Quarn3D_AcquireEffect(name.substr(0, name.size() - 4).c_str());
            if (e && e->Uses(kEP_GaussianFilter))
                e->SetTexture(kEP_GaussianFilter, Quarn3D_GetSmallGaussianTexture());
        } else if (EndsWithNoCase(name, ".fx")) {
            Quarn3D_AcquireEffect(name.substr(0, name.size() - 3).c_str());
        }
    }
}

void Quarn3D_PreloadShaders() {
    if (!g_pDataFileSystem) return;
    // The walk reads a folder's own files and does not descend, so the subfolder needs its own
    // call. A folder that is not found comes back as null and is skipped.
    Quarn3D_PreloadShaderFolder(g_pDataFileSystem->FindDirectory("\\shaders"));
    Quarn3D_PreloadShaderFolder(g_pDataFileSystem->FindDirectory("\\shaders\\PostProcess"));
}
