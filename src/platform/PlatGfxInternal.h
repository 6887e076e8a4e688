// What the device's files share among themselves: the drawing half
// (PlatGfxDraw.cpp) and the effects (PlatEffect.cpp) reach the resources'
// memory and the GL names through these. Not for use outside the platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatGfx.h"

namespace plat::gfx {

// Memory of one level (or a plain surface). Volume levels hold their depth
// slices and cube levels their six faces one after another, each slice
// pitch x rows bytes.
struct Level {
    uint32_t width = 0, height = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> bytes;
    uint32_t depth = 1;  // slices of a volume level
};
uint32_t LevelPitch(Format f, uint32_t w);
uint32_t LevelRows(Format f, uint32_t h);
// Where a lock of rect starts in a level (0 for the whole level); false for
// a rect outside the level, empty, or off the 4 x 4 blocks of a DXT level.
bool LockOffset(Format f, const Level& l, const Rect* rect, size_t* offset);

struct Texture::Imp {
    Format format = FMT_UNKNOWN;
    uint32_t usage = 0;
    std::vector<Level> levels;
    std::vector<bool> locked;  // per level; per level and face for cubes
    bool dirty = true;         // uploaded at first bind on the owning thread
    uint32_t glName = 0;
    TextureType type = TEXTYPE_2D;
};

}  // namespace plat::gfx

namespace plat::gfx::detail {

struct DrawState;

bool OnOwner();
bool IsLost();
uint32_t BackBufferFbo(Device* device);
// The framebuffer the draws and clears go to (the back buffer's, or the one
// the set render target and depth-stencil surface are attached to).
uint32_t CurrentFbo(Device* device);
DrawState*& DrawStateOf(Device* device);
// The scissor rectangle while the scissor test is on (false when off).
bool ScissorOf(Device* device, Rect* out);
void FreeDrawState(Device* device);
Texture* StageTexture(const Device* device, uint32_t stage);
uint32_t StageCount(const Device* device);
const uint8_t* LevelBytes(const Texture* texture, uint32_t level, int32_t* pitch);
bool TakeDirty(Texture* texture);
uint32_t& GLName(Texture* texture);
void DeleteGLTexture(uint32_t name);
const std::vector<uint8_t>& BufferBytes(const Buffer* buffer);
// A compiled shader, or 0 with the compiler's words added to log.
uint32_t CompileShader(uint32_t kind, const char* text, std::string* log);
// Binds the buffer's GL copy to target, refreshed after an unlock (owning
// thread only); freed names wait for the next draw when off that thread.
uint32_t UploadBuffer(Buffer* buffer, uint32_t target);
void DeleteGLBuffer(uint32_t name);

// The program an effect pass draws with. The alpha-test ending reads
// alphaFunc (0 off, else a Cmp) and alphaRef (0..255).
struct PassProgram {
    uint32_t program = 0;
    int32_t alphaFuncLocation = -1;
    int32_t alphaRefLocation = -1;
    Effect* effect = nullptr;
    uint32_t samplerMask = 0xFF;  // the texture units the program reads
};
void SetPassProgram(Device* device, const PassProgram* pass);

// The GL upload format of a texture format (internal, format and type as
// GL's enums); false when GL cannot take it.
struct GLFormat {
    int32_t internal;
    uint32_t format, type;
    bool compressed;
    bool opaque;  // alpha reads as one
};
bool FormatOf(Format f, GLFormat* out);

// Volume and cube textures (PlatGfxVolume.cpp): the GL target of a texture,
// the upload of its levels (the texture bound to that target) and white
// 1 x 1 stand-ins for an empty sampler of either kind.
uint32_t GLTargetOf(const Texture* texture);
void UploadVolumeOrCube(Texture* texture, std::vector<uint8_t>* scratch);
uint32_t MakeWhiteTexture(uint32_t target);

}  // namespace plat::gfx::detail
