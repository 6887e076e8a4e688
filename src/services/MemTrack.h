// Bookkeeping of video and geometry memory: the engine reports every
// texture, surface, render target and shadow map it creates or releases, and
// every geometry and particle buffer. Running totals per category and a
// texture list written to the log source "Textures"; the interface draws
// the on-screen summary (ui/MemTrackStats.h) from the totals.
//
// Threads: the main thread and the texture loading worker add and remove
// resources (under the resource lock); the geometry and particle tables are
// main-thread only. Presentation state: never read by the simulation.
#pragma once

#include <cstdint>

namespace plat::gfx {
class Texture;
class Surface;
}  // namespace plat::gfx

// "g_bDebugMemStats": the on-screen summary is drawn each frame. Kept with
// the bookkeeping, which the engine always links, so the variable exists.
extern int g_bDebugMemStats;

enum MemTrackCategory : int {
    MEMTRACK_TEXTURE = 0,
    MEMTRACK_SURFACE = 1,
    MEMTRACK_RENDERTARGET = 2,
    MEMTRACK_SHADOWMAP = 3,
    MEMTRACK_CATEGORY_COUNT = 4,
};

// A resource's own description: its format's Direct3D code and each level's
// size.
struct MemTrackTextureDesc {
    static constexpr int kMaxLevels = 16;
    struct Level {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 1;
    };
    uint32_t format = 0;
    int levelCount = 0;
    Level levels[kMaxLevels];
};

// The description of a device texture (levels, sizes, volume depths and
// format).
MemTrackTextureDesc MemTrackDescribe(const plat::gfx::Texture* texture);
// A full chain from level 0, each level half the one before (at least 1).
MemTrackTextureDesc MemTrackDescribeChain(uint32_t format, int levels, uint32_t width, uint32_t height,
                                          uint32_t depth = 1);
// Bits per texel of a Direct3D format code.
int MemTrackBitsPerTexel(uint32_t format);

void MemTrackInit();
void MemTrackShutdown();

// Category 0. Nothing for no resource, and nothing when its key is tracked.
void MemTrackAddTexture(const char* name, const plat::gfx::Texture* texture);
// Volume and cube textures, with their description (MemTrackDescribe gives
// a volume's depths) and their identity.
void MemTrackAddVolumeTexture(const char* name, const void* key, const MemTrackTextureDesc& desc);
void MemTrackAddCubeTexture(const char* name, const void* key, const MemTrackTextureDesc& desc);
// Category 1.
void MemTrackAddSurface(const char* name, const plat::gfx::Surface* surface);
// Category 2: a render-target surface, or a texture made as a render target
// (its level 0).
void MemTrackAddRenderTarget(const char* name, const plat::gfx::Surface* surface);
void MemTrackAddRenderTarget(const char* name, const plat::gfx::Texture* texture);
// Category 3, sized as a flat texture.
void MemTrackAddShadowMap(const char* name, const plat::gfx::Texture* texture);
// Key null, or one not tracked, changes nothing.
void MemTrackRemoveResource(const void* key);

void MemTrackAddGeometry(const char* name, uint32_t bytes, const void* key);
void MemTrackRemoveGeometry(const void* key);
// Particle buffers count in the geometry total too.
void MemTrackAddParticles(const char* name, uint32_t bytes, const void* key);
void MemTrackRemoveParticles(const void* key);

uint64_t MemTrackGetTotal(int category);
uint64_t MemTrackGetGeometryTotal();
int MemTrackGetParticleCount();
int MemTrackGetResourceCount();
int MemTrackGetGeometryCount();
// Every category's total, taken together under the resource lock.
void MemTrackGetTotals(uint64_t (&totals)[MEMTRACK_CATEGORY_COUNT]);
// "Texture", "Video Surface", "RenderTarget", "Shadow Map"; "" outside.
const char* MemTrackCategoryName(int category);

// The texture list on the log source "Textures".
void MemTrackWriteReport();
