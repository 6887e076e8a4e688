/*
 * Keeps every texture material in one list, made by its constructor and taken out by its
 * destructor, so lookups and clean-up by database need no other registry. A draw asks a material
 * for the name of the effect that fits its textures, then calls Apply with that effect to hand
 * over blending, filters and textures. The built-in materials belong to the null database. Six of
 * them are also reached through the shortcut table, which is null until they are created and again
 * after they are destroyed.
 */
#include "render/Quarn3D_TextureMaterial.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "platform/PlatGfx.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"

using namespace plat::gfx;

namespace {

// Every material; stands in for the material elements of the databases
// until the scene engine's databases hold them.
std::vector<Quarn3D_TextureMaterial*> s_materials;
// These point into s_materials and own nothing. The index is the shortcut column of the built-in
// table.
Quarn3D_TextureMaterial* s_shortcuts[6] = {};

// Values from 2 to 11 pass unchanged and all others become 1, so 6 stays 6 while 0 or 12 gives 1.
int ValidBlend(int b) { return b >= 2 && b <= 11 ? b : 1; }

}  // namespace

// Takes transparency but stores its complement: 0.3 becomes an alpha of 0.7. A null name is kept
// as an empty one.
Quarn3D_TextureMaterial::Quarn3D_TextureMaterial(Quarn3D_Database* database, const char* name, int fillMode,
                                                 float transparency, int minMagFilter, int mipFilter,
                                                 int sourceBlend, int destBlend, int flags)
    : m_name(name ? name : ""),
      m_database(database),
      m_flags(flags),
      m_sourceBlend(ValidBlend(sourceBlend)),
      m_destBlend(ValidBlend(destBlend)),
      m_alpha(1.0f - transparency),
      m_fillMode(fillMode),
      m_mipFilter(mipFilter),
      m_minMagFilter(minMagFilter) {
    s_materials.push_back(this);
}

// Clears any shortcut to this material as well, so the accessors return null rather than a
// dangling pointer.
Quarn3D_TextureMaterial::~Quarn3D_TextureMaterial() {
    s_materials.erase(std::remove(s_materials.begin(), s_materials.end(), this), s_materials.end());
    for (Quarn3D_TextureMaterial*& s : s_shortcuts)
        if (s == this) s = nullptr;
}

// In the glow pass only the glow texture decides. Otherwise the textures present form an index
// into the name table.
const char* Quarn3D_TextureMaterial::GetEffectName(const Quarn3D_TextureSet& set, uint32_t drawFlags,
                                                   bool bumpAllowed) const {
    if (drawFlags & kDrawGlowPass) return set.m_glow ? "glow" : "blackzfill";
    // Without a diffuse texture the plain effect is used, even if normal, specular or detail
    // textures are set.
    if (!set.m_diffuse) return "diffuse";
    // The order follows the bits below: 1 bump, 2 specular, 4 detail. A normal and a detail
    // texture with bump allowed give 1 + 4 = 5, "diffusebumpdetail".
    static const char* const kNames[8] = {
        "diffuse",       "diffusebump",       "diffusespecular",       "diffusebumpspecular",
        "diffusedetail", "diffusebumpdetail", "diffusespeculardetail", "diffusebumpspeculardetail"};
    const int bump = set.m_normal && bumpAllowed ? 1 : 0;
    const int specular = set.m_specular ? 2 : 0;
    const int detail = set.m_detail ? 4 : 0;
    return kNames[bump | specular | detail];
}

// The glow settings come last because they replace the diffuse texture and the blend states for
// that pass.
void Quarn3D_TextureMaterial::Apply(Quarn3D_Effect* effect, const Quarn3D_TextureSet& set,
                                    uint32_t drawFlags) const {
    if (!effect) return;
    Quarn3D_ApplyMaterialBlend(effect, this);
    // A missing diffuse texture leaves the effect's parameter as it was, while the three below are
    // passed on even when null.
    if (set.m_diffuse) Quarn3D_SetTextureParameter(effect, kEP_DiffuseTexture, set.m_diffuse);
    Quarn3D_SetTextureParameter(effect, kEP_NormalTexture, set.m_normal);
    Quarn3D_SetTextureParameter(effect, kEP_SpecularTexture, set.m_specular);
    Quarn3D_SetTextureParameter(effect, kEP_DetailTexture, set.m_detail);
    Quarn3D_SetDetailParameters(effect, set);
    Quarn3D_ApplyMaterialFilters(effect, this);
    if (drawFlags & kDrawGlowPass) {
        Quarn3D_Texture* g = set.m_glow;
        int usesAlpha = 0;
        uint32_t src = BLEND_ONE;
        // Glow is weighted by texture alpha only if the draw asks for it and the texture was made
        // with the alpha flag; otherwise the source factor is one.
        if ((drawFlags & kDrawGlowAlpha) && g && (g->m_flags & Quarn3D_Texture::kNeedsAlpha)) {
            usesAlpha = 1;
            src = BLEND_SRCALPHA;
        }
        effect->SetIntParameter(kEP_UseTextureAlpha, usesAlpha);
        Quarn3D_SetTextureParameter(effect, kEP_DiffuseTexture, g);
        // Without a glow texture the factor is 0, which goes with the "blackzfill" effect chosen
        // for that case.
        effect->SetFloatParameter(kEP_GlowFactor, g ? 1.0f : 0.0f);
        effect->SetRenderState(RS_SRCBLEND, src);
        effect->SetRenderState(RS_DESTBLEND, (drawFlags & kDrawGlowZeroDest) ? BLEND_ZERO : BLEND_ONE);
    }
}

// Names match without regard to case, and only within the given database. With duplicates the one
// created first is found.
Quarn3D_TextureMaterial* Quarn3D_FindTextureMaterial(Quarn3D_Database* database, const char* name) {
    if (!name) return nullptr;
    for (Quarn3D_TextureMaterial* m : s_materials)
        if (m->m_database == database && strcasecmp(m->m_name.c_str(), name) == 0) return m;
    return nullptr;
}

// A second call does nothing while "default" exists in the null database.
void Quarn3D_CreateBuiltinMaterials() {
    if (Quarn3D_FindTextureMaterial(nullptr, "default")) return;
    struct Def {
        const char* name;
        int minMag, mip, src, dst;
        float transparency;
        int fill, flags, shortcut;
    };
    // Columns follow Def: name, min/mag filter, mip filter, source and destination blend,
    // transparency, fill mode, flags, shortcut. A shortcut of -1 means none; any other must be an
    // index of s_shortcuts.
    static const Def kDefs[] = {
        {"default", 3, 2, 2, 1, 0.0f, 3, 0, 0},
        {"opaque", 3, 2, 2, 1, 0.0f, 3, 0, -1},
        {"bink", 2, 2, 2, 1, 0.0f, 3, 0, -1},
        {"nofilter", 1, 1, 2, 1, 0.0f, 3, 0, -1},
        {"additive", 3, 2, 2, 2, 0.0f, 3, 0, 1},
        {"alpha_additive", 3, 2, 2, 6, 0.0f, 3, 0, -1},
        {"add_nomipf", 3, 1, 2, 2, 0.0f, 3, 0, -1},
        {"translucent", 3, 2, 5, 6, 0.5f, 3, 0, 2},
        {"atmosphere", 3, 2, 5, 6, 0.0f, 3, 0, -1},
        {"fog", 3, 2, 5, 6, 0.3f, 3, 0, -1},
        {"alphathreshold", 3, 2, 2, 1, 0.0f, 3, 1, 3},
        {"wireframe", 3, 2, 2, 1, 0.0f, 2, 0, 4},
        {"interface", 1, 1, 5, 6, 0.0f, 3, 0, -1},
        {"font", 1, 0, 5, 6, 0.0f, 3, 0, -1},
        {"fontScaled", 2, 2, 5, 6, 0.0f, 3, 0, -1},
        {"cursor", 1, 0, 5, 6, 0.0f, 3, 0, -1},
        {"cursorScaled", 2, 2, 5, 6, 0.0f, 3, 0, -1},
        {"corona", 3, 2, 2, 6, 0.0f, 3, 0, -1},
        {"cloaked", 3, 2, 2, 2, 0.0f, 3, 0, 5},
        {"wormhole", 3, 2, 5, 6, 0.0f, 3, 0, -1},
        {"alpha", 3, 2, 5, 6, 0.0f, 3, 0, -1},
        {"alpha_nof", 1, 1, 5, 6, 0.0f, 3, 0, -1},
        {"self_illuminating", 3, 2, 2, 1, 0.0f, 3, 0, -1},
    };
    for (const Def& d : kDefs) {
        auto* m = new Quarn3D_TextureMaterial(nullptr, d.name, d.fill, d.transparency, d.minMag, d.mip, d.src,
                                              d.dst, d.flags);
        if (d.shortcut >= 0) s_shortcuts[d.shortcut] = m;
    }
}

void Quarn3D_DestroyMaterials(Quarn3D_Database* database) {
    // Collected first because each delete erases from s_materials, which would invalidate a loop
    // over it.
    std::vector<Quarn3D_TextureMaterial*> doomed;
    for (Quarn3D_TextureMaterial* m : s_materials)
        if (m->m_database == database) doomed.push_back(m);
    for (Quarn3D_TextureMaterial* m : doomed) delete m;
}

Quarn3D_TextureMaterial* Quarn3D_DefaultMaterial() { return s_shortcuts[0]; }
Quarn3D_TextureMaterial* Quarn3D_AdditiveMaterial() { return s_shortcuts[1]; }
Quarn3D_TextureMaterial* Quarn3D_TranslucentMaterial() { return s_shortcuts[2]; }
Quarn3D_TextureMaterial* Quarn3D_AlphaThresholdMaterial() { return s_shortcuts[3]; }
Quarn3D_TextureMaterial* Quarn3D_WireframeMaterial() { return s_shortcuts[4]; }
Quarn3D_TextureMaterial* Quarn3D_CloakedMaterial() { return s_shortcuts[5]; }
