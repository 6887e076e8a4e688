// Texture materials: how a textured surface is blended, filtered and
// filled, and which effect a face group with a given set of textures needs.
// The engine makes 23 built-in materials in the "Global" database.
// Threads: the device-owning thread.
#pragma once

#include <cstdint>
#include <string>

class Quarn3D_Database;
class Quarn3D_Effect;
class Quarn3D_Texture;

// The textures a draw hands to a material.
struct Quarn3D_TextureSet {
    Quarn3D_Texture* m_diffuse = nullptr;
    Quarn3D_Texture* m_normal = nullptr;
    Quarn3D_Texture* m_detail = nullptr;
    Quarn3D_Texture* m_specular = nullptr;
    Quarn3D_Texture* m_glow = nullptr;
    float m_detailStrength = 0.0f;
    float m_detailTiling = 1.0f;
};

class Quarn3D_TextureMaterial {
public:
    static constexpr int kElementType = 2;
    enum : int { kFlagAlphaThreshold = 1 };
    // Draw flags.
    enum : uint32_t { kDrawGlowPass = 4, kDrawGlowZeroDest = 8, kDrawGlowAlpha = 0x10 };

    Quarn3D_TextureMaterial(Quarn3D_Database* database, const char* name, int fillMode, float transparency,
                            int minMagFilter, int mipFilter, int sourceBlend, int destBlend, int flags);
    virtual ~Quarn3D_TextureMaterial();
    Quarn3D_TextureMaterial(const Quarn3D_TextureMaterial&) = delete;
    Quarn3D_TextureMaterial& operator=(const Quarn3D_TextureMaterial&) = delete;
    virtual int GetType() const { return kElementType; }
    virtual void Hook(int, int) {}
    virtual const char* GetEffectName(const Quarn3D_TextureSet& set, uint32_t drawFlags,
                                      bool bumpAllowed) const;
    virtual void Apply(Quarn3D_Effect* effect, const Quarn3D_TextureSet& set, uint32_t drawFlags) const;

    std::string m_name;
    Quarn3D_Database* m_database = nullptr;
    int m_flags = 0;
    int m_sourceBlend = 2;
    int m_destBlend = 1;
    float m_alpha = 1.0f;
    int m_fillMode = 3;
    int m_mipFilter = 2;
    int m_minMagFilter = 3;
    int m_alphaRef = 0;
};

Quarn3D_TextureMaterial* Quarn3D_FindTextureMaterial(Quarn3D_Database* database, const char* name);
// The 23 built-in materials in "Global", and the engine's shortcuts to six.
void Quarn3D_CreateBuiltinMaterials();
void Quarn3D_DestroyMaterials(Quarn3D_Database* database);
Quarn3D_TextureMaterial* Quarn3D_DefaultMaterial();
Quarn3D_TextureMaterial* Quarn3D_AdditiveMaterial();
Quarn3D_TextureMaterial* Quarn3D_TranslucentMaterial();
Quarn3D_TextureMaterial* Quarn3D_AlphaThresholdMaterial();
Quarn3D_TextureMaterial* Quarn3D_WireframeMaterial();
Quarn3D_TextureMaterial* Quarn3D_CloakedMaterial();
