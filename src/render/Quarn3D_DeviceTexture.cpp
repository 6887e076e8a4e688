/*
 * Creates the Direct3D object behind a texture, gives the CPU access to its pixels, and logs
 * failed device calls with readable text. One constructor makes an empty texture or plain surface
 * of a given size; the other two share one path, which loads an image file into memory and has the
 * texture built from those bytes. Failure is not thrown: the object pointers stay null and the
 * caller has to look at the members. Lock and Unlock work as a pair around m_surface, which is a
 * borrowed mip level for a texture but the owned object itself for a plain surface.
 */
#include "render/Quarn3D_DeviceTexture.h"

#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_Log.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

namespace {

// Larger image files are refused before they are read.
constexpr uint32_t kMaxImageFileBytes = 256u * 1024 * 1024;

struct ResultText {
    Result result;
    const char* text;
};
const ResultText kResultTexts[] = {
    {S_OK, "No error occurred."},
    {E_FAIL, "An undetermined error occurred inside the Direct3D subsystem."},
    {E_OUTOFMEMORY, "Direct3D could not allocate sufficient memory to complete the call."},
    {E_INVALIDARG, "An invalid parameter was passed to the returning function."},
    {D3DERR_OUTOFVIDEOMEMORY, "Direct3D does not have enough display memory to perform the operation."},
    {D3DERR_WRONGTEXTUREFORMAT, "The pixel format of the texture surface is not valid."},
    {D3DERR_UNSUPPORTEDCOLOROPERATION,
     "The device does not support a specified texture-blending operation for color values."},
    {D3DERR_UNSUPPORTEDCOLORARG,
     "The device does not support a specified texture-blending argument for color values."},
    {D3DERR_UNSUPPORTEDALPHAOPERATION,
     "The device does not support a specified texture-blending operation for the alpha channel."},
    {D3DERR_UNSUPPORTEDALPHAARG,
     "The device does not support a specified texture-blending argument for the alpha channel."},
    {D3DERR_TOOMANYOPERATIONS,
     "The application is requesting more texture-filtering operations than the device supports."},
    {D3DERR_CONFLICTINGTEXTUREFILTER, "The current texture filters cannot be used together."},
    {D3DERR_UNSUPPORTEDFACTORVALUE, "The device does not support the specified texture factor value."},
    {D3DERR_CONFLICTINGRENDERSTATE, "The currently set render states cannot be used together."},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "The device does not support the specified texture filter."},
    {D3DERR_DRIVERINTERNALERROR, "Internal driver error."},
    {D3DERR_NOTFOUND, "The requested item was not found."},
    {D3DERR_MOREDATA, "There is more data available than the specified buffer size can hold."},
    {D3DERR_DEVICELOST,
     "The device is lost and cannot be restored at the current time, so rendering is not possible."},
    {D3DERR_DEVICENOTRESET, "The device cannot be reset."},
    {D3DERR_NOTAVAILABLE, "This device does not support the queried technique."},
    {D3DERR_INVALIDDEVICE, "The requested device type is not valid."},
    {D3DERR_INVALIDCALL,
     "The method call is invalid. For example, a method's parameter may have an invalid value."},
};

// The smallest power of two not below v, from 1; 0 when there is none in range.
int PowerOfTwoAtLeast(int v) {
    // Doubles p from 1 until it reaches v: 300 gives 512, 256 stays 256, and zero or a negative v
    // gives 1 because the loop never runs.
    int p = 1;
    while (p < v) {
        // 1 << 30 is the largest power of two an int holds. When p is there and still below v, one
        // more shift would overflow, so 0 is returned instead.
        if (p > (1 << 29)) return 0;
        p <<= 1;
    }
    return p;
}

}  // namespace

// A linear search that returns static strings and never null, so the result can go straight into a
// format string and needs no freeing.
const char* Quarn3D_D3DResultText(Result result) {
    for (const ResultText& t : kResultTexts)
        if (t.result == result) return t.text;
    return "Unrecognized error value.";
}

void Quarn3D_ReportD3DFailure(const char* call, Result result, const char* file, int line) {
    // The location has to be recorded before the warning is sent, so that the message goes out
    // with the place of the failed call and not an earlier one.
    Quarn3D_SetLogLocation(file, line);
    Quarn3D_LogWarning("method: %s : %s", call ? call : "", Quarn3D_D3DResultText(result));
}

Quarn3D_DeviceTexture::Quarn3D_DeviceTexture(const char* name, int format, int width, int height, int levels,
                                             uint32_t flags) {
    // 255 is the value for "no texture"; the size members keep their zeros too.
    if (format == 255) return;
    // Both branches raise zero or negative sizes to 1. With the flag 300 by 200 becomes 512 by
    // 256; without it the size stays as asked.
    if (flags & kFlagPowerOfTwo) {
        width = PowerOfTwoAtLeast(width);
        height = PowerOfTwoAtLeast(height);
    } else {
        width = width < 1 ? 1 : width;
        height = height < 1 ? 1 : height;
    }
    // Stored before the device is asked, so the size is set even when creation fails. m_format is
    // the member that shows whether an object was made.
    m_width = width;
    m_height = height;
    Device* device = GetD3DDevice();
    if (!device) return;
    // A size beyond what the device takes fails like any refused creation.
    const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0xFFFFFFFFu;
    const uint32_t h = height > 0 ? static_cast<uint32_t>(height) : 0xFFFFFFFFu;
    if (flags & kFlagPlainSurface) {
        const Result r = device->CreateOffscreenPlainSurface(w, h, Quarn3D_FormatToD3D(format),
                                                             POOL_SYSTEMMEM, &m_surface);
        if (Failed(r))
            Quarn3D_ReportD3DFailure("pD3DDevice->CreateOffscreenPlainSurface", r, __FILE__, __LINE__);
    } else {
        // A level count of 0 would ask Direct3D for the full mip chain, so zero and negative
        // counts are turned into a single level here.
        const Result r = device->CreateTexture(w, h, levels <= 0 ? 1u : static_cast<uint32_t>(levels), 0,
                                               Quarn3D_FormatToD3D(format), POOL_MANAGED, &m_texture);
        if (Failed(r)) Quarn3D_ReportD3DFailure("pD3DDevice->CreateTexture", r, __FILE__, __LINE__);
    }
    if (m_texture || m_surface) m_format = format;
    if (m_surface)
        MemTrackAddSurface(name, m_surface);
    else
        MemTrackAddTexture(name, m_texture);
}

Quarn3D_DeviceTexture::Quarn3D_DeviceTexture(const char* name, LFileSystem::File* file, uint32_t flags)
    : Quarn3D_DeviceTexture(name, LFileSystem::GetSource(file), flags) {}

Quarn3D_DeviceTexture::Quarn3D_DeviceTexture(const char* name, const LFileSystem::FileSource& source,
                                             uint32_t flags) {
    // An unnamed source or an absent file system leaves the members at their defaults, with no
    // warning logged.
    if (source.m_name.IsEmpty() || !g_pDataFileSystem) return;
    const char* fileName = source.m_name.c_str();
    // The size is checked before loading, so a wrong size in the source can't cause a huge
    // allocation. Exactly 268435456 bytes is still accepted.
    if (source.m_size == 0 || source.m_size > kMaxImageFileBytes) {
        Quarn3D_LogWarning("Quarn3D_DeviceTexture: '%s' refused: %u bytes", fileName, source.m_size);
        return;
    }
    uint8_t* data = g_pDataFileSystem->LoadFile(source);
    if (!data) return;
    ImageInfo info;
    // The header is read first: data that is no known image is refused here, without a device
    // call.
    if (!Failed(GetImageInfoFromFileInMemory(data, source.m_size, &info))) {
        if (Device* device = GetD3DDevice()) {
            const Result r = CreateTextureFromFileInMemory(device, data, source.m_size, &m_texture, &info,
                                                           (flags & kFlagPowerOfTwo) != 0);
            if (Failed(r))
                Quarn3D_ReportD3DFailure("D3DXCreateTextureFromFileInMemoryEx", r, __FILE__, __LINE__);
        }
        if (m_texture) {
            m_format = Quarn3D_FormatFromD3D(info.format);
            // Taken from the created texture's top level, so it includes rounding, while
            // m_imageWidth and m_imageHeight keep the file's size. A 300 pixel wide image in a 512
            // wide texture covers 300/512 of its width.
            m_width = static_cast<int>(m_texture->Width(0));
            m_height = static_cast<int>(m_texture->Height(0));
            m_imageWidth = static_cast<int>(info.width);
            m_imageHeight = static_cast<int>(info.height);
        }
        MemTrackAddTexture(name, m_texture);
    } else {
        Quarn3D_LogWarning("Quarn3D_DeviceTexture: '%s' refused: not a readable image", fileName);
    }
    // Reached on success and failure alike; the returns above it all happen before there is a
    // buffer to free.
    delete[] data;
}

Quarn3D_DeviceTexture::~Quarn3D_DeviceTexture() {
    // The tracker is told first, while the objects still exist, and only then are the references
    // dropped.
    MemTrackRemoveResource(m_texture);
    MemTrackRemoveResource(m_surface);
    if (m_texture) m_texture->Release();
    if (m_surface) m_surface->Release();
}

void* Quarn3D_DeviceTexture::Lock(int* pitch, const Rect* rect, int level) {
    if (m_texture) {
        if (m_surface) return nullptr;  // a level is locked already
        // GetSurfaceLevel adds a reference to the level's surface. It is kept in m_surface until
        // Unlock releases it, which is also what marks the texture as locked.
        const Result r = m_texture->GetSurfaceLevel(static_cast<uint32_t>(level < 0 ? 0 : level), &m_surface);
        if (Failed(r)) {
            Quarn3D_ReportD3DFailure("m_pD3DTexture->GetSurfaceLevel", r, __FILE__, __LINE__);
            return nullptr;
        }
    }
    // For a plain surface the block above is skipped and m_surface is already set; it is null here
    // when creation failed.
    if (!m_surface) return nullptr;
    LockedRect locked;
    const Result r = m_surface->LockRect(&locked, rect, 0);
    if (Failed(r)) {
        Quarn3D_ReportD3DFailure("m_pD3DSurface->LockRect", r, __FILE__, __LINE__);
        return nullptr;
    }
    if (pitch) *pitch = locked.pitch;
    return locked.bits;
}

void Quarn3D_DeviceTexture::Unlock() {
    if (!m_surface) return;
    const Result r = m_surface->UnlockRect();
    if (Failed(r)) Quarn3D_ReportD3DFailure("m_pD3DSurface->UnlockRect", r, __FILE__, __LINE__);
    // Only a texture's borrowed level is given back, which lets the next Lock through. A plain
    // surface is kept, since m_surface is its only reference and the destructor releases it.
    if (m_texture) {
        m_surface->Release();
        m_surface = nullptr;
    }
}
