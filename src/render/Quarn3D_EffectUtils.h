// The free functions that copy engine state into an effect's well-known
// parameters and render-state overrides just before a draw: the depth state,
// a texture material's blending, filtering and texture addressing, and the
// textures themselves.
// Threads: the device-owning thread.
#pragma once

#include <cstdint>
#include <vector>

class Quarn3D_Effect;
class Quarn3D_Texture;
class Quarn3D_TextureMaterial;
struct Quarn3D_TextureSet;

extern int g_bEnableTVRender;
extern int g_bUseAnisotropicFiltering;
extern float g_fRangeToFallOfRatio;
extern int g_MaxLights;
// Set by the craft renderer around its alpha-tested draw.
extern bool g_Quarn3D_CraftAlphaTest;

uint32_t Quarn3D_DepthCompareToD3D(int mode);
uint32_t Quarn3D_BlendToD3D(int blend);
uint32_t Quarn3D_AddressToD3D(int mode);
uint32_t Quarn3D_FilterToD3D(int filter);

void Quarn3D_ApplyDepthState(Quarn3D_Effect* effect);
void Quarn3D_ApplyMaterialBlend(Quarn3D_Effect* effect, const Quarn3D_TextureMaterial* material);
void Quarn3D_ApplyMaterialFilters(Quarn3D_Effect* effect, const Quarn3D_TextureMaterial* material);
void Quarn3D_SetTextureParameter(Quarn3D_Effect* effect, int index, Quarn3D_Texture* texture);
void Quarn3D_ApplyTextureAddressing(Quarn3D_Effect* effect, int index, Quarn3D_Texture* texture);
void Quarn3D_SetDetailParameters(Quarn3D_Effect* effect, const Quarn3D_TextureSet& set);

// ---- the rest of the engine state an effect reads ------------------------------

#include "render/Quarn3D_Texture.h"
#include "core/Matrix44.h"
#include "core/Vector3.h"

class Quarn3D_LightingMaterial;
class Quarn3D_SimpleMesh;

// One light handed to a draw; a draw's list is kept in ascending score
// order (smaller is more important).
struct Quarn3D_EffectLight {
    float position[3];
    float color[3];
    float range;
    float falloff;
    float score;
    uint8_t primary;
};

// General 4 x 4 inverse; the identity for a singular matrix.
Matrix44 Quarn3D_InvertMatrix44(const Matrix44& m);
Matrix44 Quarn3D_TransposeMatrix44(const Matrix44& m);

void Quarn3D_SetViewParameters(Quarn3D_Effect* effect);
void Quarn3D_ComputeWorldViewProjection(Matrix44& out, const Matrix44& world);
void Quarn3D_WorldViewProjectionOf(const Matrix34& world, Matrix44& out);
void Quarn3D_SetWorldParameters(Quarn3D_Effect* effect, const Matrix34& world);
void Quarn3D_SetLightingMaterialParameters(Quarn3D_Effect* effect, Quarn3D_LightingMaterial* material);
// Negative seconds take the game clock's real milliseconds.
void Quarn3D_SetEffectElapsedTime(Quarn3D_Effect* effect, float seconds);
// The frame's lights that reach a sphere at centre (world space) with the
// radius, in ascending score order; the whole list, not yet limited.
std::vector<Quarn3D_EffectLight> Quarn3D_GatherEffectLights(const Vector3& centre, float radius);
// Hands the first min(count, g_MaxLights) lights to the effect; only for
// effects that read light positions. Returns the count handed over.
int Quarn3D_SelectEffectLightsAt(Quarn3D_Effect* effect, const Vector3& centre, float radius);
// The mesh's bounding sphere through the scene renderer's current world.
int Quarn3D_SelectEffectLights(Quarn3D_Effect* effect, Quarn3D_SimpleMesh* mesh);

// Every parameter carrying all seven procedural annotations gets its
// generated texture. Returns 0.
int Quarn3D_LoadProceduralTextureAnnotations(Quarn3D_Effect* effect);

// The specular lookup maps: n = 1 .. 5 has specular power 10 n.
class IlluminationMapLoader : public Quarn3D_TextureLoader {
public:
    void Load(Quarn3D_Texture* texture) override;
};
class Quarn3D_IlluminationMap : public Quarn3D_Texture {
public:
    static constexpr int kType = 5;
    explicit Quarn3D_IlluminationMap(float power);
    ~Quarn3D_IlluminationMap() override;
    int GetType() const override { return kType; }
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    IlluminationMapLoader m_mapLoader;
    float m_specularPower;
};
// The texel of a map of power p at column x, row y (0xAARRGGBB).
uint32_t Quarn3D_IlluminationTexel(float power, int x, int y);
void Quarn3D_CreateIlluminationMaps();
void Quarn3D_FreeIlluminationMaps();
// Map n (1 .. 5), null outside or before creation.
Quarn3D_IlluminationMap* Quarn3D_GetIlluminationMap(int n);
