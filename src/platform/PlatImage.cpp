/*
 * Turns image files held in memory into levels of texels and, for the device, into managed
 * textures. The first four bytes choose the path: a DDS has its header checked and its levels
 * copied as they are, while other data is sized first and then decoded by stb_image into one
 * level. The device calls at the end build on these readers; they add mip levels to images that
 * are not DDS and widen 24-bit rows to 32 bits while filling the locked texture.
 */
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

// Builds a little-endian word byte by byte, so p needs no alignment and the host's byte order does
// not matter. The casts come before the shifts because a byte promoted to int could overflow when
// shifted by 24.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns false in every case, so a check can refuse and give its reason in one statement. A null
// error is allowed; ReadImageInfo passes one.
bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// DDS header words (after the four magic bytes), by their offsets.
constexpr size_t kHeaderBytes = 4 + 124;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;

// The colour masks must match exactly, so a layout with red and blue swapped comes out as
// FMT_UNKNOWN. For the 32-bit and 5-5-5 layouts the alpha mask only picks between the A and X
// formats, but 4-4-4-4 is accepted only with its alpha mask.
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

// A DXT row is a row of 4 x 4 blocks, rounded up: 10 texels of DXT1 take 3 blocks, 24 bytes, and
// 48 bytes in the other DXT formats. The result is 64 bits wide because ReadDDS multiplies it by
// rows, depth and faces.
uint64_t LevelPitch(Format f, uint32_t w) {
    if (IsBlock(f)) return static_cast<uint64_t>((w + 3) / 4) * (f == gfx::FMT_DXT1 ? 8 : 16);
    return static_cast<uint64_t>(w) * static_cast<uint64_t>(gfx::FormatBytes(f));
}
// Rows as stored, to go with LevelPitch: a DXT level 10 texels high has 3 rows of blocks.
uint64_t LevelRows(Format f, uint32_t h) { return IsBlock(f) ? (h + 3) / 4 : h; }

struct DDSShape {
    uint32_t w = 0, h = 0, depth = 1, mips = 1;
    Format format = gfx::FMT_UNKNOWN;
    gfx::TextureType type = gfx::TEXTYPE_2D;
};

// Reads the header alone and never compares it with the texel data; ReadDDS does that afterwards.
// On failure shape may be partly filled, so callers drop it.
bool DDSHeader(const uint8_t* data, size_t size, DDSShape* shape, std::string* error) {
    // The size test must come first: it puts all 128 header bytes in reach, and with them every
    // Read32 below.
    if (size < kHeaderBytes || std::memcmp(data, "DDS ", 4) != 0) return Fail(error, "not a DDS file");
    const uint8_t* hd = data + 4;
    if (Read32(hd) != 124 || Read32(hd + 72) != 32) return Fail(error, "bad DDS header size");
    shape->h = Read32(hd + 8);
    shape->w = Read32(hd + 12);
    shape->mips = Read32(hd + 24);
    const uint32_t pf = Read32(hd + 76);
    const uint32_t caps2 = Read32(hd + 108);
    // The sides are bounded here, before the level sizes are worked out from them.
    if (shape->w == 0 || shape->h == 0 || shape->w > kMaxSide || shape->h > kMaxSide)
        return Fail(error, "DDS size out of range");
    shape->depth = 1;
    shape->type = gfx::TEXTYPE_2D;
    // The cube flag is tested before the volume flag, so a header with both is read as a cube. The
    // depth word is read only for volumes; otherwise depth stays 1 whatever the header holds.
    if (caps2 & DDSCAPS2_CUBEMAP) {
        // Only whole cubes: a face left out has no texels to stand in.
        if ((caps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES)
            return Fail(error, "a cube DDS without all six faces");
        if (shape->w != shape->h) return Fail(error, "a cube DDS with faces that are not square");
        shape->type = gfx::TEXTYPE_CUBE;
    } else if (caps2 & DDSCAPS2_VOLUME) {
        shape->depth = Read32(hd + 20);
        if (shape->depth == 0 || shape->depth > kMaxSide) return Fail(error, "DDS volume depth out of range");
        shape->type = gfx::TEXTYPE_VOLUME;
    }
    if (pf & DDPF_FOURCC) {
        const uint32_t cc = Read32(hd + 80);
        // The DXT format values are equal to their four-character codes, which is why cc can be
        // cast straight to Format.
        switch (cc) {
            case gfx::FMT_DXT1:
            case gfx::FMT_DXT2:
            case gfx::FMT_DXT3:
            case gfx::FMT_DXT4:
            case gfx::FMT_DXT5:
                shape->format = static_cast<Format>(cc);
                break;
            default:
                return Fail(error, "unsupported DDS compression");
        }
    } else if (pf & DDPF_RGB) {
        // The alpha mask counts only when the header flags alpha; otherwise 0 is passed and
        // RgbFormat picks an X format.
        shape->format = RgbFormat(Read32(hd + 84), Read32(hd + 88), Read32(hd + 92), Read32(hd + 96),
                                  (pf & DDPF_ALPHAPIXELS) ? Read32(hd + 100) : 0);
        if (shape->format == gfx::FMT_UNKNOWN) return Fail(error, "unsupported DDS pixel format");
    } else {
        return Fail(error, "unsupported DDS pixel format");
    }
    // Counts the levels of a full chain from the largest side: 256 gives 9 and 5 gives 3 (5, 2,
    // 1).
    uint32_t full = 1;
    for (uint32_t s = std::max({shape->w, shape->h, shape->depth}); s > 1; s >>= 1) ++full;
    // A count of 0 is taken as one level, so an accepted DDS has at least level 0, which
    // GetImageInfoFromFileInMemory relies on.
    if (shape->mips == 0) shape->mips = 1;
    if (shape->mips > full) return Fail(error, "more DDS mip levels than the size allows");
    return true;
}

// Rounds down but stops at 1, so a 5 x 1 level is followed by 2 x 1 and then 1 x 1.
uint32_t Half(uint32_t v) { return std::max(1u, v / 2); }

}  // namespace

uint32_t SliceCount(const Image& image, const Level& level) {
    if (image.type == gfx::TEXTYPE_CUBE) return 6;
    return image.type == gfx::TEXTYPE_VOLUME ? level.depth : 1;
}

// Works from width and height rather than the stored pitch, so WriteDDS can use it to check a
// level's byte count.
size_t SliceBytes(Format format, const Level& level) {
    return static_cast<size_t>(LevelPitch(format, level.width) * LevelRows(format, level.height));
}

// Measures all levels, then allocates them, then copies. out is assigned only at the end, so a
// refused file leaves it as it was.
bool ReadDDS(const uint8_t* data, size_t size, Image* out, std::string* error) {
    DDSShape shape;
    if (!data || !DDSHeader(data, size, &shape, error)) return false;
    const Format format = shape.format;
    const uint32_t faces = shape.type == gfx::TEXTYPE_CUBE ? 6 : 1;
    // Every level must be present before anything is kept.
    uint64_t need = kHeaderBytes;
    // Sums in 64 bits what the header promises. A 4 x 4 DXT1 image with 3 levels needs 8 bytes for
    // each, since even a 1 x 1 level fills a block: 128 + 24 = 152 bytes.
    for (uint32_t l = 0, lw = shape.w, lh = shape.h, ld = shape.depth; l < shape.mips;
         ++l, lw = Half(lw), lh = Half(lh), ld = Half(ld))
        need += LevelPitch(format, lw) * LevelRows(format, lh) * ld * faces;
    // Only a short file is refused; bytes after the last level are ignored.
    if (need > size) return Fail(error, "DDS file shorter than its levels");
    Image result;
    result.format = format;
    result.type = shape.type;
    for (uint32_t l = 0, lw = shape.w, lh = shape.h, ld = shape.depth; l < shape.mips;
         ++l, lw = Half(lw), lh = Half(lh), ld = Half(ld)) {
        Level level;
        level.width = lw;
        level.height = lh;
        level.depth = ld;
        level.pitch = static_cast<uint32_t>(LevelPitch(format, lw));
        // One buffer holds all depth slices or all six faces of the level.
        level.bytes.resize(SliceBytes(format, level) * ld * faces);
        result.levels.push_back(std::move(level));
    }
    // The file holds a cube face by face, each with its levels; a level of
    // ours holds the six faces.
    size_t at = kHeaderBytes;
    // For a cube with two levels, at walks through face 0 level 0, face 0 level 1, face 1 level 0
    // and so on, while f * bytes finds the face's place inside each level. 2D images and volumes
    // have one face here, so each level is copied whole.
    for (uint32_t f = 0; f < faces; ++f) {
        for (Level& level : result.levels) {
            const size_t bytes = level.bytes.size() / faces;
            std::memcpy(level.bytes.data() + f * bytes, data + at, bytes);
            at += bytes;
        }
    }
    *out = std::move(result);
    return true;
}

// The three results are written only on success. For a DDS only the header is checked, so a true
// result does not promise that its levels are present.
bool ReadImageInfo(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, Format* format) {
    if (!data || size == 0) return false;
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) {
        DDSShape shape;
        if (!DDSHeader(data, size, &shape, nullptr)) return false;
        *width = shape.w;
        *height = shape.h;
        *format = shape.format;
        return true;
    }
    // stb_image takes the length as an int, so a larger size must be refused before the casts here
    // and in ReadImage.
    if (size > 0x7FFFFFFF) return false;
    // comp receives the number of channels in the file: 2 is grey with alpha and 4 is colour with
    // alpha, and these two give a format with alpha.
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
    // Asks for four channels whatever the file holds, so every source texel is 4 bytes in R, G, B,
    // A order and one copy loop serves all files.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &iw, &ih, &comp, 4);
    // The decoded size must equal the size checked above, because the buffer and the loop below
    // are laid out from w and h.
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
    // Rows are packed without padding: 5 texels of 24 bits take 15 bytes.
    l.pitch = w * (alpha ? 4 : 3);
    l.bytes.resize(static_cast<size_t>(l.pitch) * h);
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        const stbi_uc* s = pixels + i * 4;
        uint8_t* d = l.bytes.data() + i * (alpha ? 4 : 3);
        // Red and blue change places, from stb_image's R, G, B order to the device's B, G, R.
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (alpha) d[3] = s[3];
    }
    stbi_image_free(pixels);
    return true;
}

// Leaves the image alone unless it has exactly one 2D level of 3 or 4 bytes per texel. maxLevels
// counts level 0 too.
void BuildMipChain(Image* image, uint32_t maxLevels) {
    if (image->levels.size() != 1 || image->type != gfx::TEXTYPE_2D) return;
    const int bpp = gfx::FormatBytes(image->format);
    if (bpp != 3 && bpp != 4) return;
    while (image->levels.size() < maxLevels) {
        // src refers into the vector, and the push_back that ends the loop body may move its
        // storage, so src must not be used after it; each pass takes it afresh.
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
                            // The clamp acts only when a source side is 1: its single row or
                            // column is then read twice, so the divisor can stay 4.
                            const uint32_t sx = std::min(src.width - 1, x * 2 + dx);
                            const uint32_t sy = std::min(src.height - 1, y * 2 + dy);
                            sum += src.bytes[static_cast<size_t>(sy) * src.pitch + sx * bpp + c];
                        }
                    // Adding 2 rounds to nearest: 10, 10, 11 and 11 sum to 42, and 44 / 4 gives
                    // 11.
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
    // The shape returned by ReadImageInfo carries no level count, depth or type, so the DDS is
    // read in full. This also refuses one whose levels are cut short.
    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) {
        image::Image dds;
        if (!image::ReadDDS(bytes, size, &dds, nullptr)) return D3DERR_INVALIDCALL;
        info.mipLevels = static_cast<uint32_t>(dds.levels.size());
        info.depth = dds.levels[0].depth;
        info.type = dds.type;
    }
    // Reports the format a texture made from this file will have, in step with
    // CreateTextureFromFileInMemory.
    if (info.format == FMT_R8G8B8) info.format = FMT_X8R8G8B8;
    *out = info;
    return S_OK;
}

Result CreateTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                     ImageInfo* info, bool powerOfTwo) {
    if (!device || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!data || size == 0) return D3DERR_INVALIDCALL;
    image::Image img;
    std::string error;
    // A DDS cube or volume can be read but is refused here, since only a 2D texture is created.
    if (!image::ReadImage(static_cast<const uint8_t*>(data), size, &img, &error) || img.levels.empty() ||
        img.type != TEXTYPE_2D)
        return D3DERR_INVALIDCALL;
    // FormatBytes is 0 for the block formats, which have no whole number of bytes per texel.
    const bool block = FormatBytes(img.format) == 0;
    const bool dds = std::memcmp(data, "DDS ", std::min<uint32_t>(size, 4)) == 0;
    if (!dds) image::BuildMipChain(&img, 32);  // a DDS keeps the levels it has
    const Format format = img.format == FMT_R8G8B8 ? FMT_X8R8G8B8 : img.format;
    // Raises a side to the next power of two when asked: 300 becomes 512 and 256 stays. The 1 <<
    // 30 limit keeps the shift from running past 32 bits.
    auto raise = [powerOfTwo](uint32_t n) {
        if (!powerOfTwo) return n;
        uint32_t p = 1;
        while (p < n && p < (1u << 30)) p <<= 1;
        return p;
    };
    Texture* texture = nullptr;
    const Result r =
        device->CreateTexture(raise(img.levels[0].width), raise(img.levels[0].height),
                              static_cast<uint32_t>(img.levels.size()), 0, format, POOL_MANAGED, &texture);
    if (Failed(r)) return r;
    const uint32_t rowsPerBlock = block ? 4 : 1;
    // Stops at the smaller of the two level counts, so neither the texture nor the image is
    // indexed past its last level.
    for (uint32_t l = 0; l < texture->GetLevelCount() && l < img.levels.size(); ++l) {
        const image::Level& src = img.levels[l];
        LockedRect locked;
        if (Failed(texture->LockRect(l, &locked, nullptr, 0))) break;
        auto* dst = static_cast<uint8_t*>(locked.bits);
        // For DXT this counts rows of blocks: a height of 10 gives 13 / 4 = 3.
        const uint32_t rows = (src.height + rowsPerBlock - 1) / rowsPerBlock;
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* from = src.bytes.data() + static_cast<size_t>(y) * src.pitch;
            // The locked pitch may differ from the image's, so each row is placed by its own pitch
            // and copied separately.
            uint8_t* to = dst + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch);
            // B, G and R keep their order and the unused fourth byte becomes 0xFF, which turns
            // 3-byte texels into X8R8G8B8.
            if (img.format == FMT_R8G8B8) {
                for (uint32_t x = 0; x < src.width; ++x) {
                    to[x * 4 + 0] = from[x * 3 + 0];
                    to[x * 4 + 1] = from[x * 3 + 1];
                    to[x * 4 + 2] = from[x * 3 + 2];
                    to[x * 4 + 3] = 0xFF;
                }
            } else {
                // The smaller pitch bounds the copy, so neither the source row nor the locked row
                // is overrun.
                std::memcpy(to, from, std::min<size_t>(src.pitch, static_cast<size_t>(locked.pitch)));
            }
        }
        texture->UnlockRect(l);
    }
    *out = texture;
    // The size given is that of the image, before any raising to a power of two; the level count
    // is the texture's own.
    if (info) {
        *info = ImageInfo{img.levels[0].width, img.levels[0].height, texture->GetLevelCount(), format};
    }
    return S_OK;
}

}  // namespace plat::gfx
