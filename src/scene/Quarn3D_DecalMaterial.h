// The texture material of damage decals: a scorch texture with up to three
// animated layers (a spark and two fires) drawn by the "decal" effect. The
// technique follows which layers are present.
// Threads: the device-owning thread. State: presentation only.
#pragma once

#include "render/Quarn3D_TextureMaterial.h"

class Quarn3D_AnimationData;
struct Quarn3D_DecalMaterialSettings;

class Quarn3D_DecalMaterial : public Quarn3D_TextureMaterial {
public:
    // The textures are requested; texture animations have every texture
    // they show requested and pinned.
    Quarn3D_DecalMaterial(Quarn3D_Database* database, const char* name, Quarn3D_Texture* base,
                          Quarn3D_Texture* fire1, Quarn3D_Texture* fire2,
                          Quarn3D_AnimationData* sparkAnimation, Quarn3D_AnimationData* fire1Animation,
                          Quarn3D_AnimationData* fire2Animation);
    ~Quarn3D_DecalMaterial() override;

    const char* GetEffectName(const Quarn3D_TextureSet& set, uint32_t drawFlags,
                              bool bumpAllowed) const override;
    void Apply(Quarn3D_Effect* effect, const Quarn3D_TextureSet& set, uint32_t drawFlags) const override;
    // The technique for the layers present now.
    const char* TechniqueName() const;

    Quarn3D_Texture* m_base = nullptr;
    // Written by the animations as the material is applied.
    mutable Quarn3D_Texture* m_fire1 = nullptr;
    mutable Quarn3D_Texture* m_fire2 = nullptr;
    mutable Quarn3D_Texture* m_spark = nullptr;
    Quarn3D_AnimationData* m_sparkAnimation = nullptr;
    Quarn3D_AnimationData* m_fire1Animation = nullptr;
    Quarn3D_AnimationData* m_fire2Animation = nullptr;
};

// The sprite tables' "@decalmaterial" blocks become decal materials in
// "Global" (clamped textures); a name already made is kept.
void Quarn3D_MakeDecalMaterial(const char* name, const Quarn3D_DecalMaterialSettings& settings);
// Installed as the engine starts.
void Quarn3D_InstallDecalMaterialMaker();
