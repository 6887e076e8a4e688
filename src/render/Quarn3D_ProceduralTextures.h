// Textures the engine makes itself: four-dimensional gradient noise with a
// tileable variant, turbulence and fractal sums; the noise textures effects
// ask for through parameter annotations, shared through a reference-counted
// cache; and the soft circular splats. Every generated texture is written as
// a DDS file under "textures/dds/Procedural/" and found there by name on
// later requests, also in later runs.
// Threads: the device-owning thread; the cache has no lock. State:
// presentation only (the noise hash comes from a fixed private sequence so
// generated files match on every machine).
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatGfx.h"

extern const char* const kQuarn3D_ProceduralFolder;  // "textures\dds\Procedural"

// The parameter record of the fills.
struct Quarn3D_NoiseParameters {
    float scale = 1.0f;  // also the tiling period
    float offset = 0.0f;
    float multiplier = 2.0f;
    uint32_t size = 1;
    int32_t octaves = 1;
    uint8_t normalise = 0;
};

void Quarn3D_InitNoiseTable();
// The hash table entry i (0 .. 255; tests).
int Quarn3D_NoiseHash(int i);
float Quarn3D_Noise4(float x, float y, float z, float w);
float Quarn3D_TileableNoise(float x, float y, float z, float w, float period);
float Quarn3D_Noise01(float x, float y, float z, float w, float scale, float offset);
float Quarn3D_Turbulence(float x, float y, float z, float w, float scale, float offset, int octaves,
                         float multiplier);
float Quarn3D_FractalNoise(float x, float y, float z, float w, float scale, float offset, int octaves,
                           float multiplier);
// The octaves a fill computes for a texture edge of size texels.
int Quarn3D_LimitOctaves(int octaves, uint32_t size);
// The volume and cube fill of a kind at a texel coordinate (normalised
// first when the record says so); the 2D fills are built on it.
void Quarn3D_NoiseFill3D(float out[4], float x, float y, float z, int kind, const Quarn3D_NoiseParameters& p);
void Quarn3D_NoiseFill2D(float out[4], float u, float v, int kind, const Quarn3D_NoiseParameters& p);

// name + type, size, depth, scale, octaves and kind in decimal + ".dds".
std::string Quarn3D_ProceduralFileName(const char* name, int type, int size, int depth, int scale,
                                       int octaves, int kind);

// The cached texture for the request (one more reference), null when it
// cannot be made (the null is cached too). Types: 0 2D, 1 volume (size x
// size x depth), 2 cube (edge size). A volume's depth is part of its key;
// 2D and cube requests of different depths share.
plat::gfx::Texture* Quarn3D_GetProceduralTexture(int type, int size, int depth, const char* name, int scale,
                                                 int octaves, int kind);
void Quarn3D_ReleaseProceduralTexture(plat::gfx::Texture** slot);
void Quarn3D_ReleaseSharedProceduralTextures();
void Quarn3D_ReleaseAllProceduralTextures();
// The reference count of a cached texture (0 when it is not cached; tests).
int Quarn3D_ProceduralRefCount(const plat::gfx::Texture* texture);
int Quarn3D_ProceduralCacheCount();
// How many textures were generated rather than loaded (tests, benchmarks).
int Quarn3D_ProceduralGeneratedCount();

// "DamageSpot.dds", the 64^3 volume blob of hull damage marks.
plat::gfx::Texture* Quarn3D_GetDamageSpotTexture();
plat::gfx::Texture* Quarn3D_GetGaussianTexture();
plat::gfx::Texture* Quarn3D_GetSmallGaussianTexture();
// The splat's value at a distance d from the centre (1 at 0, 0 from 1 on).
float Quarn3D_GaussianValue(float d);
// The damage blob's value at voxel (i, j, k) of an n-voxel cube.
float Quarn3D_DamageSpotValue(int i, int j, int k, int n);
