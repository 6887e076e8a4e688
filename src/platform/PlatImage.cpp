#include "platform/PlatImage.h"

#include <algorithm>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plat::image {

namespace {

using gfx::Format;

uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// DDS header words (after the four magic bytes), by their offsets.
constexpr size_t kHeaderBytes = 4 + 124;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_VOLUME = 0x200000;

Format RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
        return a == 0xFF000000u ? gfx::FMT_A8R8G8B8 : gfx::FMT_X8R8G8B8;
    if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return gfx::FMT_R8G8B8;
    if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) return gfx::FMT_R5G6B5;
    if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
        return a == 0x8000 ? gfx::FMT_A1R5G5B5 : gfx::FMT_X1R5G5B5;
    if (bits == 16 && r == 0xF00 && g == 0xF0 && b == 0xF && a == 0xF000) return gfx::FMT_A4R4G4B4;
    return gfx::FMT_UNKNOWN;
}

bool IsBlock(Format f) {
    return f == gfx::FMT_DXT1 || f == gfx::FMT_DXT2 || f == gfx::FMT_DXT3 || f == gfx::FMT_DXT4 ||
           f == gfx::FMT_DXT5;
}

uint64_t LevelPitch(Format f, uint32_t w) {
    if (IsBlock(f)) return static_cast<uint64_t>((w + 3) / 4) * (f == gfx::FMT_DXT1 ? 8 : 16);
    return static_cast<uint64_t>(w) * static_cast<uint64_t>(gfx::FormatBytes(f));
}
uint64_t LevelRows(Format f, uint32_t h) { return IsBlock(f) ? (h + 3) / 4 : h; }

bool DDSHeader(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h, uint32_t* mips, Format* format,
               std::string* error) {
    if (size < kHeaderBytes || std::memcmp(data, "DDS ", 4) != 0) return Fail(error, "not a DDS file");
    const uint8_t* hd = data + 4;
    if (Read32(hd) != 124 || Read32(hd + 72) != 32) return Fail(error, "bad DDS header size");
    *h = Read32(hd + 8);
    *w = Read32(hd + 12);
    *mips = Read32(hd + 24);
    const uint32_t pf = Read32(hd + 76);
    const uint32_t caps2 = Read32(hd + 108);
    if (*w == 0 || *h == 0 || *w > kMaxSide || *h > kMaxSide) return Fail(error, "DDS size out of range");
    if (caps2 & (DDSCAPS2_CUBEMAP | DDSCAPS2_VOLUME))
        return Fail(error, "cube and volume DDS files are not read");
    if (pf & DDPF_FOURCC) {
        const uint32_t cc = Read32(hd + 80);
        switch (cc) {
            case gfx::FMT_DXT1:
            case gfx::FMT_DXT2:
            case gfx::FMT_DXT3:
            case gfx::FMT_DXT4:
            case gfx::FMT_DXT5:
                *format = static_cast<Format>(cc);
                break;
            default:
                return Fail(error, "unsupported DDS compression");
        }
    } else if (pf & DDPF_RGB) {
        *format = RgbFormat(Read32(hd + 84), Read32(hd + 88), Read32(hd + 92), Read32(hd + 96),
                            (pf & DDPF_ALPHAPIXELS) ? Read32(hd + 100) : 0);
        if (*format == gfx::FMT_UNKNOWN) return Fail(error, "unsupported DDS pixel format");
    } else {
        return Fail(error, "unsupported DDS pixel format");
    }
    uint32_t full = 1;
    for (uint32_t s = std::max(*w, *h); s > 1; s >>= 1) ++full;
    if (*mips == 0) *mips = 1;
    if (*mips > full) return Fail(error, "more DDS mip levels than the size allows");
    return true;
}

}  // namespace

bool ReadDDS(const uint8_t* data, size_t size, Image* out, std::string* error) {
    uint32_t w = 0, h = 0, mips = 0;
    Format format = gfx::FMT_UNKNOWN;
    if (!data || !DDSHeader(data, size, &w, &h, &mips, &format, error)) return false;
    // Every level must be present before anything is kept.
    uint64_t need = kHeaderBytes;
    for (uint32_t l = 0, lw = w, lh = h; l < mips; ++l, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2))
        need += LevelPitch(format, lw) * LevelRows(format, lh);
    if (need > size) return Fail(error, "DDS file shorter than its levels");
    out->format = format;
    out->levels.clear();
    size_t at = kHeaderBytes;
    for (uint32_t l = 0, lw = w, lh = h; l < mips;
         ++l, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2)) {
        Level level;
        level.width = lw;
        level.height = lh;
        level.pitch = static_cast<uint32_t>(LevelPitch(format, lw));
        const size_t bytes = static_cast<size_t>(level.pitch) * LevelRows(format, lh);
        level.bytes.assign(data + at, data + at + bytes);
        at += bytes;
        out->levels.push_back(std::move(level));
    }
    return true;
}

bool ReadImageInfo(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, Format* format) {
    if (!data || size == 0) return false;
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) {
        uint32_t mips = 0;
        return DDSHeader(data, size, width, height, &mips, format, nullptr);
    }
    if (size > 0x7FFFFFFF) return false;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) return false;
    if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxSide || static_cast<uint32_t>(h) > kMaxSide)
        return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    *format = (comp == 2 || comp == 4) ? gfx::FMT_A8R8G8B8 : gfx::FMT_R8G8B8;
    return true;
}

bool ReadImage(const uint8_t* data, size_t size, Image* out, std::string* error) {
    if (!data || size == 0) return Fail(error, "empty image file");
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return ReadDDS(data, size, out, error);
    uint32_t w = 0, h = 0;
    Format format = gfx::FMT_UNKNOWN;
    // Sized first, so that nothing too large is decoded.
    if (!ReadImageInfo(data, size, &w, &h, &format)) return Fail(error, "not a readable image, or too large");
    int iw = 0, ih = 0, comp = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &iw, &ih, &comp, 4);
    if (!pixels || static_cast<uint32_t>(iw) != w || static_cast<uint32_t>(ih) != h) {
        if (pixels) stbi_image_free(pixels);
        return Fail(error, "the image could not be decoded");
    }
    out->format = format;
    out->levels.assign(1, Level{});
    Level& l = out->levels[0];
    l.width = w;
    l.height = h;
    const bool alpha = format == gfx::FMT_A8R8G8B8;
    l.pitch = w * (alpha ? 4 : 3);
    l.bytes.resize(static_cast<size_t>(l.pitch) * h);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        const stbi_uc* s = pixels + i * 4;
        uint8_t* d = l.bytes.data() + i * (alpha ? 4 : 3);
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (alpha) d[3] = s[3];
    }
    stbi_image_free(pixels);
    return true;
}

void BuildMipChain(Image* image, uint32_t maxLevels) {
    if (image->levels.size() != 1) return;
    const int bpp = gfx::FormatBytes(image->format);
    if (bpp != 3 && bpp != 4) return;
    while (image->levels.size() < maxLevels) {
        const Level& src = image->levels.back();
        if (src.width == 1 && src.height == 1) break;
        Level dst;
        dst.width = std::max(1u, src.width / 2);
        dst.height = std::max(1u, src.height / 2);
        dst.pitch = dst.width * static_cast<uint32_t>(bpp);
        dst.bytes.resize(static_cast<size_t>(dst.pitch) * dst.height);
        for (uint32_t y = 0; y < dst.height; ++y)
            for (uint32_t x = 0; x < dst.width; ++x)
                for (int c = 0; c < bpp; ++c) {
                    uint32_t sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx) {
                            const uint32_t sx = std::min(src.width - 1, x * 2 + dx);
                            const uint32_t sy = std::min(src.height - 1, y * 2 + dy);
                            sum += src.bytes[static_cast<size_t>(sy) * src.pitch + sx * bpp + c];
                        }
                    dst.bytes[static_cast<size_t>(y) * dst.pitch + x * bpp + c] =
                        static_cast<uint8_t>((sum + 2) / 4);
                }
        image->levels.push_back(std::move(dst));
    }
}

}  // namespace plat::image

namespace plat::gfx {

// The device's own image-file calls read through the image reader above;
// 24-bit images become X8R8G8B8, the device having no 24-bit textures.
Result GetImageInfoFromFileInMemory(const void* data, uint32_t size, ImageInfo* out) {
    if (!data || !out || size == 0) return D3DERR_INVALIDCALL;
    const auto* bytes = static_cast<const uint8_t*>(data);
    ImageInfo info;
    if (!image::ReadImageInfo(bytes, size, &info.width, &info.height, &info.format))
        return D3DERR_INVALIDCALL;
    info.mipLevels = 1;
    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) {
        image::Image dds;
        if (!image::ReadDDS(bytes, size, &dds, nullptr)) return D3DERR_INVALIDCALL;
        info.mipLevels = static_cast<uint32_t>(dds.levels.size());
    }
    if (info.format == FMT_R8G8B8) info.format = FMT_X8R8G8B8;
    *out = info;
    return S_OK;
}

Result CreateTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                     ImageInfo* info) {
    if (!device || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!data || size == 0) return D3DERR_INVALIDCALL;
    image::Image img;
    std::string error;
    if (!image::ReadImage(static_cast<const uint8_t*>(data), size, &img, &error) || img.levels.empty())
        return D3DERR_INVALIDCALL;
    const bool block = FormatBytes(img.format) == 0;
    const bool dds = std::memcmp(data, "DDS ", std::min<uint32_t>(size, 4)) == 0;
    if (!dds) image::BuildMipChain(&img, 32);  // a DDS keeps the levels it has
    const Format format = img.format == FMT_R8G8B8 ? FMT_X8R8G8B8 : img.format;
    Texture* texture = nullptr;
    const Result r =
        device->CreateTexture(img.levels[0].width, img.levels[0].height,
                              static_cast<uint32_t>(img.levels.size()), 0, format, POOL_MANAGED, &texture);
    if (Failed(r)) return r;
    const uint32_t rowsPerBlock = block ? 4 : 1;
    for (uint32_t l = 0; l < texture->GetLevelCount() && l < img.levels.size(); ++l) {
        const image::Level& src = img.levels[l];
        LockedRect locked;
        if (Failed(texture->LockRect(l, &locked, nullptr, 0))) break;
        auto* dst = static_cast<uint8_t*>(locked.bits);
        const uint32_t rows = (src.height + rowsPerBlock - 1) / rowsPerBlock;
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* from = src.bytes.data() + static_cast<size_t>(y) * src.pitch;
            uint8_t* to = dst + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch);
            if (img.format == FMT_R8G8B8) {
                for (uint32_t x = 0; x < src.width; ++x) {
                    to[x * 4 + 0] = from[x * 3 + 0];
                    to[x * 4 + 1] = from[x * 3 + 1];
                    to[x * 4 + 2] = from[x * 3 + 2];
                    to[x * 4 + 3] = 0xFF;
                }
            } else {
                std::memcpy(to, from, std::min<size_t>(src.pitch, static_cast<size_t>(locked.pitch)));
            }
        }
        texture->UnlockRect(l);
    }
    *out = texture;
    if (info) {
        *info = ImageInfo{img.levels[0].width, img.levels[0].height, texture->GetLevelCount(), format};
    }
    return S_OK;
}

}  // namespace plat::gfx
