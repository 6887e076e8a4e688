// Render-target surfaces that stand alone, made from the device's own
// render-target textures.
#include "platform/PlatGfx.h"

namespace plat::gfx {

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                  uint32_t, bool, Surface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (multiSample > 1) return D3DERR_NOTAVAILABLE;
    Texture* texture = nullptr;
    const Result r = CreateTexture(width, height, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &texture);
    if (Failed(r)) return r;
    // The level keeps its texture alive: the surface's release frees both.
    const Result level = texture->GetSurfaceLevel(0, out);
    texture->Release();
    return level;
}

}  // namespace plat::gfx
