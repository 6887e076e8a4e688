// Image files for device textures: DDS read here, the rest through stb_image.
// Files are untrusted: every size is checked against the bytes there are.
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/PlatGfx.h"

namespace plat::gfx {

namespace {

constexpr uint32_t kMaxSide = static_cast<uint32_t>(kMaxTextureSide);

uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct DdsLayout {
    ImageInfo info;
    uint32_t dataOffset = 0;
};

uint32_t LevelBytes(Format f, uint32_t w, uint32_t h) {
    const int bpp = FormatBytes(f);
    if (bpp > 0) return w * h * static_cast<uint32_t>(bpp);
    return ((w + 3) / 4) * ((h + 3) / 4) * (f == FMT_DXT1 ? 8u : 16u);
}

// The header of a DDS file; false when it is none or its pixels are not there.
bool ParseDds(const uint8_t* data, uint32_t size, DdsLayout& out) {
    if (size < 128 || std::memcmp(data, "DDS ", 4) != 0 || Read32(data + 4) != 124) return false;
    const uint32_t height = Read32(data + 12);
    const uint32_t width = Read32(data + 16);
    uint32_t mips = Read32(data + 28);
    const uint8_t* pf = data + 76;
    if (Read32(pf) != 32) return false;
    const uint32_t flags = Read32(pf + 4);
    Format format = FMT_UNKNOWN;
    if (flags & 0x4) {  // four-character code
        const uint32_t code = Read32(pf + 8);
        if (code == FMT_DXT1 || code == FMT_DXT3 || code == FMT_DXT5) format = static_cast<Format>(code);
    } else if (flags & 0x40) {  // RGB
        const uint32_t bits = Read32(pf + 12), r = Read32(pf + 16), a = Read32(pf + 28);
        if (bits == 32 && r == 0x00FF0000u)
            format = (flags & 0x1) && a == 0xFF000000u ? FMT_A8R8G8B8 : FMT_X8R8G8B8;
        if (bits == 16 && r == 0xF800u) format = FMT_R5G6B5;
        if (bits == 16 && r == 0x7C00u) format = (flags & 0x1) ? FMT_A1R5G5B5 : FMT_X1R5G5B5;
        if (bits == 16 && r == 0x0F00u) format = FMT_A4R4G4B4;
    }
    if (format == FMT_UNKNOWN || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    if (mips == 0) mips = 1;
    mips = std::min<uint32_t>(mips, 15);
    uint64_t need = 128;
    uint32_t w = width, h = height, levels = 0;
    for (; levels < mips; ++levels) {
        const uint64_t bytes = LevelBytes(format, w, h);
        if (need + bytes > size) break;
        need += bytes;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (levels == 0) return false;
    out.info = ImageInfo{width, height, levels, format};
    out.dataOffset = 128;
    return true;
}

// Halves an A8R8G8B8 level by a 2 x 2 box.
std::vector<uint8_t> HalfLevel(const std::vector<uint8_t>& src, uint32_t w, uint32_t h) {
    const uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    std::vector<uint8_t> dst(static_cast<size_t>(nw) * nh * 4);
    for (uint32_t y = 0; y < nh; ++y) {
        for (uint32_t x = 0; x < nw; ++x) {
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx) {
                        const uint32_t sx = std::min(w - 1, x * 2 + dx), sy = std::min(h - 1, y * 2 + dy);
                        sum += src[(static_cast<size_t>(sy) * w + sx) * 4 + c];
                    }
                dst[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    return dst;
}

}  // namespace

Result GetImageInfoFromFileInMemory(const void* data, uint32_t size, ImageInfo* out) {
    if (!data || !out || size == 0 || size > 0x7FFFFFFFu) return D3DERR_INVALIDCALL;
    const auto* bytes = static_cast<const uint8_t*>(data);
    DdsLayout dds;
    if (ParseDds(bytes, size, dds)) {
        *out = dds.info;
        return S_OK;
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels)) return D3DERR_INVALIDCALL;
    if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxSide || static_cast<uint32_t>(h) > kMaxSide)
        return D3DERR_INVALIDCALL;
    const bool alpha = channels == 2 || channels == 4;
    *out =
        ImageInfo{static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1, alpha ? FMT_A8R8G8B8 : FMT_X8R8G8B8};
    return S_OK;
}

Result CreateTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                     ImageInfo* info) {
    if (!device || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    ImageInfo image;
    Result r = GetImageInfoFromFileInMemory(data, size, &image);
    if (Failed(r)) return r;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Texture* texture = nullptr;
    DdsLayout dds;
    if (ParseDds(bytes, size, dds)) {
        r = device->CreateTexture(image.width, image.height, image.mipLevels, 0, image.format, POOL_MANAGED,
                                  &texture);
        if (Failed(r)) return r;
        uint32_t offset = dds.dataOffset;
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            LockedRect locked;
            if (Failed(texture->LockRect(level, &locked, nullptr, 0))) break;
            const uint32_t n = LevelBytes(image.format, texture->Width(level), texture->Height(level));
            std::memcpy(locked.bits, bytes + offset, n);  // ParseDds checked every level is there
            offset += n;
            texture->UnlockRect(level);
        }
    } else {
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
        if (!pixels) return D3DERR_INVALIDCALL;
        if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) != image.width ||
            static_cast<uint32_t>(h) != image.height) {
            stbi_image_free(pixels);
            return D3DERR_INVALIDCALL;
        }
        // RGBA bytes to A8R8G8B8 words (B, G, R, A in memory).
        std::vector<uint8_t> level(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < level.size(); i += 4) {
            level[i + 0] = pixels[i + 2];
            level[i + 1] = pixels[i + 1];
            level[i + 2] = pixels[i + 0];
            level[i + 3] = image.format == FMT_A8R8G8B8 ? pixels[i + 3] : 0xFF;
        }
        stbi_image_free(pixels);
        r = device->CreateTexture(image.width, image.height, 0, 0, image.format, POOL_MANAGED, &texture);
        if (Failed(r)) return r;
        uint32_t lw = image.width, lh = image.height;
        for (uint32_t l = 0; l < texture->GetLevelCount(); ++l) {
            LockedRect locked;
            if (Failed(texture->LockRect(l, &locked, nullptr, 0))) break;
            std::memcpy(locked.bits, level.data(), level.size());
            texture->UnlockRect(l);
            level = HalfLevel(level, lw, lh);
            lw = std::max(1u, lw / 2);
            lh = std::max(1u, lh / 2);
        }
        image.mipLevels = texture->GetLevelCount();
    }
    *out = texture;
    if (info) *info = image;
    return S_OK;
}

}  // namespace plat::gfx
