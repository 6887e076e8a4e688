// The device object behind an engine texture, and the reporter through which
// every failed device call is logged with its text and a readable result.
#pragma once

#include <cstdint>

#include "core/LFileSystem.h"
#include "platform/PlatGfx.h"

const char* Quarn3D_D3DResultText(plat::gfx::Result result);
// Records the location and sends "method: %s : %s" to the warning hook.
void Quarn3D_ReportD3DFailure(const char* call, plat::gfx::Result result, const char* file, int line);

class Quarn3D_DeviceTexture {
public:
    // Texture flags.
    enum : uint32_t { kFlagPlainSurface = 0x04, kFlagPowerOfTwo = 0x80 };

    // An empty texture (or, with 0x04, an off-screen plain surface).
    Quarn3D_DeviceTexture(const char* name, int format, int width, int height, int levels, uint32_t flags);
    // A texture made from an image file of the data file system, in the
    // file's own format with its full mip chain; nothing (format 255) when
    // the file can't be read or described. With 0x80 the texture is made to
    // powers of two and holds the image at its top left.
    Quarn3D_DeviceTexture(const char* name, LFileSystem::File* file, uint32_t flags = 0);
    // The same from a file source (any thread: the texture loading thread).
    Quarn3D_DeviceTexture(const char* name, const LFileSystem::FileSource& source, uint32_t flags);
    virtual ~Quarn3D_DeviceTexture();
    Quarn3D_DeviceTexture(const Quarn3D_DeviceTexture&) = delete;
    Quarn3D_DeviceTexture& operator=(const Quarn3D_DeviceTexture&) = delete;

    void* Lock(int* pitch, const plat::gfx::Rect* rect, int level);
    void Unlock();

    int m_format = 255;
    plat::gfx::Texture* m_texture = nullptr;
    plat::gfx::Surface* m_surface = nullptr;
    // The size asked of the device (after rounding).
    int m_width = 0;
    int m_height = 0;
    // An image file's own size (0 for an empty texture).
    int m_imageWidth = 0;
    int m_imageHeight = 0;
};
