// The free functions that copy engine state into an effect's well-known
// parameters and render-state overrides just before a draw: the depth state,
// a texture material's blending, filtering and texture addressing, and the
// textures themselves.
// Threads: the device-owning thread.
#pragma once

#include <cstdint>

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
