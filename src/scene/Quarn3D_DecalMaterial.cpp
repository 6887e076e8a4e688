/*
 * Draws a decal as a base texture with optional spark and fire layers. Quarn3D_MakeDecalMaterial
 * builds a material from a settings block, and its constructor requests the textures. At draw time
 * Apply lets the animations write the layer slots, runs the base class, picks the technique from
 * the slots that are filled and binds them. The slots belong to the material, so decals that use
 * the same one share them.
 */
#include "scene/Quarn3D_DecalMaterial.h"

#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_Texture.h"
#include "scene/Quarn3D_Animation.h"

namespace {

// Animation target code of a texture slot.
constexpr int32_t kTargetTexture = 1;

// The type code is what makes the cast valid, so animations of other types are left alone. Null
// entries among the values are allowed.
void PinTextures(Quarn3D_AnimationData* animation) {
    if (!animation || animation->GetTypeCode() != Quarn3D_AnimationData::TYPE_TEXTURE) return;
    auto* textures = static_cast<AnimationData<Quarn3D_Texture*>*>(animation);
    for (Quarn3D_Texture* t : textures->GetValues()) {
        if (!t) continue;
        t->Request(1);
        t->m_pinned = 1;
    }
}

// Evaluate writes straight into the slot, so only a texture animation aimed at a texture may run;
// otherwise the slot keeps its value.
void Play(Quarn3D_AnimationData* animation, float time, Quarn3D_Texture*& slot) {
    if (animation && animation->m_targetCode == kTargetTexture &&
        animation->GetTypeCode() == Quarn3D_AnimationData::TYPE_TEXTURE)
        animation->Evaluate(time, 0.0f, &slot, Quarn3D_AnimationData::PLAY_DEFAULT);
}

}  // namespace

// The spark has no still texture: its slot starts null and is filled by animation only.
Quarn3D_DecalMaterial::Quarn3D_DecalMaterial(Quarn3D_Database* database, const char* name,
                                             Quarn3D_Texture* base, Quarn3D_Texture* fire1,
                                             Quarn3D_Texture* fire2, Quarn3D_AnimationData* sparkAnimation,
                                             Quarn3D_AnimationData* fire1Animation,
                                             Quarn3D_AnimationData* fire2Animation)
    : Quarn3D_TextureMaterial(database, name, 3, 0.0f, 3, 3, 5, 6, 0),
      m_base(base),
      m_fire1(fire1),
      m_fire2(fire2),
      m_sparkAnimation(sparkAnimation),
      m_fire1Animation(fire1Animation),
      m_fire2Animation(fire2Animation) {
    PinTextures(sparkAnimation);
    PinTextures(fire1Animation);
    PinTextures(fire2Animation);
    for (Quarn3D_Texture* t : {base, fire1, fire2})
        if (t) t->Request(0);
}

Quarn3D_DecalMaterial::~Quarn3D_DecalMaterial() = default;

// One effect serves all texture sets and flags; the layers only change the technique.
const char* Quarn3D_DecalMaterial::GetEffectName(const Quarn3D_TextureSet&, uint32_t, bool) const {
    return "decal";
}

// Only the listed combinations have a technique of their own. Others, such as a spark with one
// fire or the second fire alone, fall back to "BaseOnly", as does a missing base.
const char* Quarn3D_DecalMaterial::TechniqueName() const {
    if (!m_base) return "BaseOnly";
    if (m_spark && !m_fire1 && !m_fire2) return "BaseSpark";
    if (!m_spark && m_fire1 && !m_fire2) return "BaseFire1";
    if (!m_spark && m_fire1 && m_fire2) return "BaseFire2";
    if (m_spark && m_fire1 && m_fire2) return "BaseSparkFire2";
    return "BaseOnly";
}

void Quarn3D_DecalMaterial::Apply(Quarn3D_Effect* effect, const Quarn3D_TextureSet& set,
                                  uint32_t drawFlags) const {
    if (!effect) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const float now = engine ? engine->GetTime() : 0.0f;
    // Must run before TechniqueName, which looks at the slots these calls may change.
    Play(m_sparkAnimation, now, m_spark);
    Play(m_fire1Animation, now, m_fire1);
    Play(m_fire2Animation, now, m_fire2);
    // The material's own blend and filters first: they also set the slots
    // of the face group's (empty) texture set.
    Quarn3D_TextureMaterial::Apply(effect, set, drawFlags);
    if (!effect->SelectTechnique(TechniqueName())) return;  // a plain texture material then
    // The layers travel in parameters named for other maps: spark as normal, first fire as
    // specular, second as detail. Empty slots are passed on as null.
    Quarn3D_SetTextureParameter(effect, kEP_DiffuseTexture, m_base);
    Quarn3D_SetTextureParameter(effect, kEP_NormalTexture, m_spark);
    Quarn3D_SetTextureParameter(effect, kEP_SpecularTexture, m_fire1);
    Quarn3D_SetTextureParameter(effect, kEP_DetailTexture, m_fire2);
    // Black with alpha 1 replaces the diffuse and ambient colours in the glow pass, each only if
    // the effect uses it; 16 is the size of four floats in bytes.
    if (drawFlags & kDrawGlowPass) {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (effect->Uses(kEP_MaterialDiffuseColor)) effect->SetParameter(kEP_MaterialDiffuseColor, black, 16);
        if (effect->Uses(kEP_MaterialAmbientColor)) effect->SetParameter(kEP_MaterialAmbientColor, black, 16);
    }
}

void Quarn3D_MakeDecalMaterial(const char* name, const Quarn3D_DecalMaterialSettings& s) {
    // Only a decal material counts as already made; another kind under the same name does not stop
    // the new one. The addressing below is set on the textures themselves, not on the material.
    if (!name || !*name) return;
    // A table read again names materials it made before.
    if (dynamic_cast<Quarn3D_DecalMaterial*>(Quarn3D_FindTextureMaterial(nullptr, name))) return;
    // A decal's texture covers its box once: a wrapping sampler would
    // repeat the scorch over the hull around it.
    for (Quarn3D_Texture* t : {s.baseTexture, s.fireTexture1, s.fireTexture2})
        if (t) t->m_addressU = t->m_addressV = 3;
    // The pointer is not kept here: the material is found again by name under the null database,
    // as AddDecal does.
    new Quarn3D_DecalMaterial(nullptr, name, s.baseTexture, s.fireTexture1, s.fireTexture2, s.sparkAnimation,
                              s.fireAnimation1, s.fireAnimation2);
}

// Sprite table blocks reach Quarn3D_MakeDecalMaterial through this hook, so it has to be set
// before they are read.
void Quarn3D_InstallDecalMaterialMaker() { Quarn3D_SetDecalMaterialMaker(&Quarn3D_MakeDecalMaterial); }
