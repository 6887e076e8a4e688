// The image writers and texel fills of the procedural textures: DDS files
// (A8R8G8B8 or DXT5 with mips), 24-bit BMP captures, D3DX-style fills over
// texel centres and a triangle-filtered mip rebuild.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/PlatImage.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb/stb_dxt.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plat::image {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

uint32_t Texel(const Level& l, uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, l.bytes.data() + static_cast<size_t>(y) * l.pitch + x * 4u, 4);
    return v;
}

}  // namespace

void FillImage(Image* image, uint32_t width, uint32_t height, FillFunction fill, void* data) {
    image->format = gfx::FMT_A8R8G8B8;
    image->levels.assign(1, Level{});
    Level& l = image->levels[0];
    l.width = width;
    l.height = height;
    l.pitch = width * 4u;
    l.bytes.assign(static_cast<size_t>(l.pitch) * height, 0);
    const float texel[2] = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float uv[2] = {(static_cast<float>(x) + 0.5f) * texel[0],
                                 (static_cast<float>(y) + 0.5f) * texel[1]};
            float c[4] = {0, 0, 0, 0};
            fill(c, uv, texel, data);
            const uint32_t v = static_cast<uint32_t>(ToByte(c[3])) << 24 |
                               static_cast<uint32_t>(ToByte(c[0])) << 16 |
                               static_cast<uint32_t>(ToByte(c[1])) << 8 | ToByte(c[2]);
            std::memcpy(l.bytes.data() + static_cast<size_t>(y) * l.pitch + x * 4u, &v, 4);
        }
    }
}

void RebuildMipsTriangle(Image* image) {
    if (image->format != gfx::FMT_A8R8G8B8 || image->levels.empty()) return;
    image->levels.resize(1);
    static const float kTent[4] = {0.125f, 0.375f, 0.375f, 0.125f};
    while (image->levels.back().width > 1 || image->levels.back().height > 1) {
        const Level& src = image->levels.back();
        Level dst;
        dst.width = std::max(1u, src.width / 2);
        dst.height = std::max(1u, src.height / 2);
        dst.pitch = dst.width * 4u;
        dst.bytes.assign(static_cast<size_t>(dst.pitch) * dst.height, 0);
        const int sw = static_cast<int>(src.width), sh = static_cast<int>(src.height);
        for (uint32_t y = 0; y < dst.height; ++y) {
            for (uint32_t x = 0; x < dst.width; ++x) {
                float sum[4] = {0, 0, 0, 0}, weight = 0.0f;
                for (int j = 0; j < 4; ++j) {
                    const int sy = src.height > 1 ? static_cast<int>(2 * y) - 1 + j : 0;
                    if (sy < 0 || sy >= sh) continue;
                    for (int i = 0; i < 4; ++i) {
                        const int sx = src.width > 1 ? static_cast<int>(2 * x) - 1 + i : 0;
                        if (sx < 0 || sx >= sw) continue;
                        const float w =
                            (src.width > 1 ? kTent[i] : 0.25f) * (src.height > 1 ? kTent[j] : 0.25f);
                        const uint32_t v = Texel(src, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
                        for (int c = 0; c < 4; ++c) sum[c] += w * static_cast<float>((v >> (8 * c)) & 0xFF);
                        weight += w;
                    }
                }
                uint32_t v = 0;
                for (int c = 0; c < 4; ++c)
                    v |= static_cast<uint32_t>(std::lround(std::clamp(sum[c] / weight, 0.0f, 255.0f)))
                         << (8 * c);
                std::memcpy(dst.bytes.data() + static_cast<size_t>(y) * dst.pitch + x * 4u, &v, 4);
            }
        }
        image->levels.push_back(std::move(dst));
    }
}

bool CompressDXT5(const Image& in, Image* out) {
    if (in.format != gfx::FMT_A8R8G8B8 || in.levels.empty()) return false;
    Image result;
    result.format = gfx::FMT_DXT5;
    for (const Level& src : in.levels) {
        Level dst;
        dst.width = src.width;
        dst.height = src.height;
        const uint32_t bw = (src.width + 3) / 4, bh = (src.height + 3) / 4;
        dst.pitch = bw * 16u;
        dst.bytes.assign(static_cast<size_t>(dst.pitch) * bh, 0);
        for (uint32_t by = 0; by < bh; ++by) {
            for (uint32_t bx = 0; bx < bw; ++bx) {
                unsigned char rgba[64];
                for (uint32_t j = 0; j < 4; ++j) {
                    for (uint32_t i = 0; i < 4; ++i) {
                        // Small levels repeat their edge texels over the block.
                        const uint32_t x = std::min(bx * 4 + i, src.width - 1);
                        const uint32_t y = std::min(by * 4 + j, src.height - 1);
                        const uint32_t v = Texel(src, x, y);
                        unsigned char* p = rgba + (j * 4 + i) * 4;
                        p[0] = static_cast<unsigned char>(v >> 16);
                        p[1] = static_cast<unsigned char>(v >> 8);
                        p[2] = static_cast<unsigned char>(v);
                        p[3] = static_cast<unsigned char>(v >> 24);
                    }
                }
                stb_compress_dxt_block(dst.bytes.data() + static_cast<size_t>(by) * dst.pitch + bx * 16u,
                                       rgba, 1, STB_DXT_HIGHQUAL);
            }
        }
        result.levels.push_back(std::move(dst));
    }
    *out = std::move(result);
    return true;
}

bool WriteDDS(const Image& image, std::vector<uint8_t>* out) {
    const bool dxt = image.format == gfx::FMT_DXT5;
    if ((!dxt && image.format != gfx::FMT_A8R8G8B8) || image.levels.empty()) return false;
    const Level& top = image.levels[0];
    out->clear();
    Put32(*out, 0x20534444u);  // "DDS "
    const uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                   kMipCount = 0x20000, kLinearSize = 0x80000;
    const uint32_t mips = static_cast<uint32_t>(image.levels.size());
    Put32(*out, 124);
    Put32(*out, kCaps | kHeight | kWidth | kPixelFormat | (mips > 1 ? kMipCount : 0) |
                    (dxt ? kLinearSize : kPitch));
    Put32(*out, top.height);
    Put32(*out, top.width);
    Put32(*out, dxt ? static_cast<uint32_t>(top.bytes.size()) : top.pitch);
    Put32(*out, 0);  // depth
    Put32(*out, mips);
    for (int i = 0; i < 11; ++i) Put32(*out, 0);
    // Pixel format.
    Put32(*out, 32);
    if (dxt) {
        Put32(*out, 0x4);  // FOURCC
        Put32(*out, gfx::FMT_DXT5);
        for (int i = 0; i < 5; ++i) Put32(*out, 0);
    } else {
        Put32(*out, 0x41);  // RGB + alpha
        Put32(*out, 0);
        Put32(*out, 32);
        Put32(*out, 0x00FF0000u);
        Put32(*out, 0x0000FF00u);
        Put32(*out, 0x000000FFu);
        Put32(*out, 0xFF000000u);
    }
    Put32(*out, 0x1000 | (mips > 1 ? 0x400008u : 0u));  // texture, complex + mipmap
    for (int i = 0; i < 4; ++i) Put32(*out, 0);
    for (const Level& l : image.levels) out->insert(out->end(), l.bytes.begin(), l.bytes.end());
    return true;
}

bool WriteBMP24(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
    if (!pixels || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    const uint32_t row = (width * 3u + 3u) & ~3u;
    const uint32_t bytes = row * height;
    out->clear();
    out->push_back('B');
    out->push_back('M');
    Put32(*out, 54 + bytes);
    Put32(*out, 0);
    Put32(*out, 54);
    Put32(*out, 40);
    Put32(*out, width);
    Put32(*out, height);
    Put16(*out, 1);
    Put16(*out, 24);
    Put32(*out, 0);
    Put32(*out, bytes);
    Put32(*out, 2835);
    Put32(*out, 2835);
    Put32(*out, 0);
    Put32(*out, 0);
    for (uint32_t y = height; y-- > 0;) {
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            out->push_back(static_cast<uint8_t>(src[x]));
            out->push_back(static_cast<uint8_t>(src[x] >> 8));
            out->push_back(static_cast<uint8_t>(src[x] >> 16));
        }
        for (uint32_t p = width * 3u; p < row; ++p) out->push_back(0);
    }
    return true;
}

}  // namespace plat::image
