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

// Low byte first on any host, as DDS and BMP headers need: 124 is written as 7C 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The negated test also catches NaN, for which every comparison is false, and turns it into 0
// before lround could see it. Values between are rounded: 0.5 gives 127.5 and so 128.
uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// Texel (x, y) of slice z (a volume's depth slice or a cube's face).
uint32_t Texel(const Level& l, uint32_t x, uint32_t y, uint32_t z = 0) {
    // Slices follow one another, so slice z starts z * height rows in. In a 4 x 4 level, texel (3,
    // 2) of slice 1 lies at (4 + 2) * 16 + 12 = 108. memcpy reads the word without asking for
    // alignment.
    uint32_t v;
    std::memcpy(&v, l.bytes.data() + (static_cast<size_t>(z) * l.height + y) * l.pitch + x * 4u, 4);
    return v;
}

// c holds R, G, B, A, and the word is packed as 0xAARRGGBB: (1, 0.5, 0, 1) becomes 0xFFFF8000.
void PutTexel(Level& l, uint32_t x, uint32_t y, uint32_t z, const float c[4]) {
    const uint32_t v = static_cast<uint32_t>(ToByte(c[3])) << 24 | static_cast<uint32_t>(ToByte(c[0])) << 16 |
                       static_cast<uint32_t>(ToByte(c[1])) << 8 | ToByte(c[2]);
    std::memcpy(l.bytes.data() + (static_cast<size_t>(z) * l.height + y) * l.pitch + x * 4u, &v, 4);
}

// depth is what the level records, slices what it has room for. They differ for a cube, which has
// depth 1 but six slices.
Level BlankLevel(uint32_t width, uint32_t height, uint32_t depth, uint32_t slices) {
    Level l;
    l.width = width;
    l.height = height;
    l.depth = depth;
    l.pitch = width * 4u;
    l.bytes.assign(static_cast<size_t>(l.pitch) * height * slices, 0);
    return l;
}

// The centre of texel i on a 0 to 1 scale: the four texels of a side of 4 lie at 0.125, 0.375,
// 0.625 and 0.875.
float Centre(uint32_t i, uint32_t n) { return (static_cast<float>(i) + 0.5f) / static_cast<float>(n); }

// The triangle filter of a halving: source texels 2i - 1 .. 2i + 2 weigh
// 1, 3, 3, 1 (eighths); an edge of one texel keeps its single texel. Taps
// past the edge are left out and the rest renormalised.
const float kTent[4] = {0.125f, 0.375f, 0.375f, 0.125f};
// The source texels one output texel reads along one axis. A null weight stands for a single tap
// of weight 1.
struct Taps {
    int first = 0, count = 1;
    const float* weight = nullptr;
    float Weight(int k) const { return weight ? weight[k] : 1.0f; }
};
// first is -1 for output texel 0, and the last tap can lie past the far edge, so the caller must
// test each index.
Taps TapsOf(uint32_t dst, uint32_t srcSize) {
    if (srcSize <= 1) return {0, 1, nullptr};
    return {static_cast<int>(2 * dst) - 1, 4, kTent};
}

// One level reduced from the level above, slice group by slice group.
Level Reduce(const Level& src, bool volume, uint32_t faces) {
    // Only a volume shrinks in depth. A cube's faces are not depth slices and are never mixed, so
    // its depth stays 1 and faces counts them.
    const uint32_t depth = volume ? std::max(1u, src.depth / 2) : 1u;
    Level dst = BlankLevel(std::max(1u, src.width / 2), std::max(1u, src.height / 2), depth, depth * faces);
    const int sw = static_cast<int>(src.width), sh = static_cast<int>(src.height);
    // Source slices per face: a volume's depth, or 1. With it, f * sd + sz below picks face f of a
    // cube and slice sz of a volume.
    const int sd = static_cast<int>(volume ? src.depth : 1);
    for (uint32_t f = 0; f < faces; ++f) {
        for (uint32_t z = 0; z < depth; ++z) {
            const Taps tz = TapsOf(z, volume ? src.depth : 1);
            for (uint32_t y = 0; y < dst.height; ++y) {
                const Taps ty = TapsOf(y, src.height);
                for (uint32_t x = 0; x < dst.width; ++x) {
                    const Taps tx = TapsOf(x, src.width);
                    float sum[4] = {0, 0, 0, 0}, weight = 0.0f;
                    for (int k = 0; k < tz.count; ++k) {
                        const int sz = tz.first + k;
                        if (sz < 0 || sz >= sd) continue;
                        for (int j = 0; j < ty.count; ++j) {
                            const int sy = ty.first + j;
                            if (sy < 0 || sy >= sh) continue;
                            for (int i = 0; i < tx.count; ++i) {
                                const int sx = tx.first + i;
                                if (sx < 0 || sx >= sw) continue;
                                // The filter is separable, so a tap's weight is the product of its
                                // three axis weights.
                                const float w = tx.Weight(i) * ty.Weight(j) * tz.Weight(k);
                                const uint32_t v =
                                    Texel(src, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy),
                                          f * static_cast<uint32_t>(sd) + static_cast<uint32_t>(sz));
                                // Channels are handled by their byte position, and each goes back
                                // to the same position below, so their order does not matter here.
                                for (int c = 0; c < 4; ++c)
                                    sum[c] += w * static_cast<float>((v >> (8 * c)) & 0xFF);
                                // Sums the weights really used. At the left edge of a wide level,
                                // tap -1 is skipped and 3/8 + 3/8 + 1/8 = 7/8 remains; dividing by
                                // it keeps a plain colour unchanged up to the border.
                                weight += w;
                            }
                        }
                    }
                    // weight cannot be 0 here: on an axis of two or more texels, taps 2i and 2i +
                    // 1 are always inside, and an axis of one texel has its single tap. The clamp
                    // holds each channel within its own byte before it is shifted into place.
                    uint32_t v = 0;
                    for (int c = 0; c < 4; ++c)
                        v |= static_cast<uint32_t>(std::lround(std::clamp(sum[c] / weight, 0.0f, 255.0f)))
                             << (8 * c);
                    // The row index counts all slices before this one, f * depth + z of them, the
                    // same layout Texel reads.
                    std::memcpy(dst.bytes.data() +
                                    ((static_cast<size_t>(f) * depth + z) * dst.height + y) * dst.pitch +
                                    x * 4u,
                                &v, 4);
                }
            }
        }
    }
    return dst;
}

}  // namespace

// Drops any levels the image had; callers that want mips run RebuildMipsTriangle afterwards. For 4
// x 2 texels the texel size is (0.25, 0.5) and the first centre (0.125, 0.25).
void FillImage(Image* image, uint32_t width, uint32_t height, FillFunction fill, void* data) {
    image->format = gfx::FMT_A8R8G8B8;
    image->type = gfx::TEXTYPE_2D;
    image->levels.assign(1, BlankLevel(width, height, 1, 1));
    Level& l = image->levels[0];
    const float texel[2] = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float uv[2] = {(static_cast<float>(x) + 0.5f) * texel[0],
                                 (static_cast<float>(y) + 0.5f) * texel[1]};
            // Cleared for each texel, so a channel the fill does not set becomes 0 instead of
            // keeping the previous texel's value.
            float c[4] = {0, 0, 0, 0};
            fill(c, uv, texel, data);
            PutTexel(l, x, y, 0, c);
        }
    }
}

void FillVolumeImage(Image* image, uint32_t width, uint32_t height, uint32_t depth, FillFunction3D fill,
                     void* data) {
    image->format = gfx::FMT_A8R8G8B8;
    image->type = gfx::TEXTYPE_VOLUME;
    // depth goes in twice, as the recorded depth and as the number of slices to allocate.
    image->levels.assign(1, BlankLevel(width, height, depth, depth));
    Level& l = image->levels[0];
    const float texel[3] = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height),
                            1.0f / static_cast<float>(depth)};
    // The fill is called slice by slice, row by row, once per texel, which matters to a fill that
    // keeps state in data.
    for (uint32_t z = 0; z < depth; ++z) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const float coord[3] = {Centre(x, width), Centre(y, height), Centre(z, depth)};
                float c[4] = {0, 0, 0, 0};
                fill(c, coord, texel, data);
                PutTexel(l, x, y, z, c);
            }
        }
    }
}

void CubeTexelDirection(gfx::CubeFace face, uint32_t x, uint32_t y, uint32_t edge, float out[3]) {
    // Maps the centres to -1 to 1: with an edge of 2 they lie at -0.5 and 0.5, so texel (0, 0) of
    // the +X face has the direction (1, 0.5, 0.5).
    const float s = Centre(x, edge) * 2.0f - 1.0f, t = Centre(y, edge) * 2.0f - 1.0f;
    switch (face) {
        case gfx::CUBEMAP_FACE_POSITIVE_X:
            out[0] = 1.0f, out[1] = -t, out[2] = -s;
            break;
        case gfx::CUBEMAP_FACE_NEGATIVE_X:
            out[0] = -1.0f, out[1] = -t, out[2] = s;
            break;
        case gfx::CUBEMAP_FACE_POSITIVE_Y:
            out[0] = s, out[1] = 1.0f, out[2] = t;
            break;
        case gfx::CUBEMAP_FACE_NEGATIVE_Y:
            out[0] = s, out[1] = -1.0f, out[2] = -t;
            break;
        case gfx::CUBEMAP_FACE_POSITIVE_Z:
            out[0] = s, out[1] = -t, out[2] = 1.0f;
            break;
        // Takes -Z, and also any value outside the other five faces, so out is set in every case.
        default:
            out[0] = -s, out[1] = -t, out[2] = -1.0f;
            break;
    }
}

void FillCubeImage(Image* image, uint32_t edge, FillFunction3D fill, void* data) {
    image->format = gfx::FMT_A8R8G8B8;
    image->type = gfx::TEXTYPE_CUBE;
    // Depth 1 with six slices, the layout SliceCount expects of a cube.
    image->levels.assign(1, BlankLevel(edge, edge, 1, 6));
    Level& l = image->levels[0];
    // A face spans -1 to 1, a length of 2, so a texel is 2 / edge wide: 0.5 for an edge of 4.
    const float size = 2.0f / static_cast<float>(edge);
    const float texel[3] = {size, size, size};
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t y = 0; y < edge; ++y) {
            for (uint32_t x = 0; x < edge; ++x) {
                float coord[3];
                // f is both the face and the slice index, so faces are stored in the order of the
                // CubeFace values.
                CubeTexelDirection(static_cast<gfx::CubeFace>(f), x, y, edge, coord);
                float c[4] = {0, 0, 0, 0};
                fill(c, coord, texel, data);
                PutTexel(l, x, y, f, c);
            }
        }
    }
}

// Needs level 0 in A8R8G8B8, because Reduce works on 4-byte texels; for other formats or an empty
// image it does nothing.
void RebuildMipsTriangle(Image* image) {
    if (image->format != gfx::FMT_A8R8G8B8 || image->levels.empty()) return;
    // Old lower levels go first, so that the new chain is built from level 0 alone.
    image->levels.resize(1);
    const bool volume = image->type == gfx::TEXTYPE_VOLUME;
    const uint32_t faces = image->type == gfx::TEXTYPE_CUBE ? 6 : 1;
    // Matches the depth of 1 that Reduce gives each later level of a 2D image or cube.
    if (!volume) image->levels[0].depth = 1;
    for (;;) {
        const Level& top = image->levels.back();
        // A volume goes on until its depth is 1 as well: 2 x 2 x 8 is followed by 1 x 1 x 4, 1 x 1
        // x 2 and 1 x 1 x 1.
        if (top.width == 1 && top.height == 1 && (!volume || top.depth == 1)) break;
        // The new level is finished before the push_back, which may move the vector's storage and
        // leave top dangling.
        Level next = Reduce(top, volume, faces);
        image->levels.push_back(std::move(next));
    }
}

// Builds the whole result aside and moves it into out last. A refused image leaves out untouched,
// and in and out may be the same object.
bool CompressDXT5(const Image& in, Image* out) {
    if (in.format != gfx::FMT_A8R8G8B8 || in.levels.empty()) return false;
    Image result;
    result.format = gfx::FMT_DXT5;
    result.type = in.type;
    for (const Level& src : in.levels) {
        const uint32_t slices = SliceCount(in, src);
        // Texel trusts the pitch and reads without bounds checks, so rows must be packed and the
        // buffer must hold exactly all slices before any texel is read.
        if (src.bytes.size() != static_cast<size_t>(src.width) * 4u * src.height * slices ||
            src.pitch != src.width * 4u)
            return false;
        Level dst;
        dst.width = src.width;
        dst.height = src.height;
        dst.depth = src.depth;
        // Sides are rounded up to whole blocks of 16 bytes: a 10 x 6 level has 3 x 2 blocks, a
        // pitch of 48 and 96 bytes per slice.
        const uint32_t bw = (src.width + 3) / 4, bh = (src.height + 3) / 4;
        dst.pitch = bw * 16u;
        dst.bytes.assign(static_cast<size_t>(dst.pitch) * bh * slices, 0);
        for (uint32_t z = 0; z < slices; ++z) {
            uint8_t* slice = dst.bytes.data() + static_cast<size_t>(z) * dst.pitch * bh;
            for (uint32_t by = 0; by < bh; ++by) {
                for (uint32_t bx = 0; bx < bw; ++bx) {
                    // One block of 16 texels, 4 bytes each, in the row order stb_dxt expects.
                    unsigned char rgba[64];
                    for (uint32_t j = 0; j < 4; ++j) {
                        for (uint32_t i = 0; i < 4; ++i) {
                            // Small levels repeat their edge texels over the block.
                            const uint32_t x = std::min(bx * 4 + i, src.width - 1);
                            const uint32_t y = std::min(by * 4 + j, src.height - 1);
                            const uint32_t v = Texel(src, x, y, z);
                            // stb_dxt wants R, G, B, A bytes, so the 0xAARRGGBB word is taken
                            // apart by shifts rather than copied.
                            unsigned char* p = rgba + (j * 4 + i) * 4;
                            p[0] = static_cast<unsigned char>(v >> 16);
                            p[1] = static_cast<unsigned char>(v >> 8);
                            p[2] = static_cast<unsigned char>(v);
                            p[3] = static_cast<unsigned char>(v >> 24);
                        }
                    }
                    // The 1 asks for an alpha block ahead of the colour block; the two together
                    // make the 16 bytes of a DXT5 block.
                    stb_compress_dxt_block(slice + static_cast<size_t>(by) * dst.pitch + bx * 16u, rgba, 1,
                                           STB_DXT_HIGHQUAL);
                }
            }
        }
        result.levels.push_back(std::move(dst));
    }
    *out = std::move(result);
    return true;
}

// Writes the 128-byte header and then the levels, in the layout ReadDDS takes. All checks come
// before out is cleared, so a refusal leaves its contents alone.
bool WriteDDS(const Image& image, std::vector<uint8_t>* out) {
    const bool dxt = image.format == gfx::FMT_DXT5;
    if ((!dxt && image.format != gfx::FMT_A8R8G8B8) || image.levels.empty()) return false;
    // Each level must hold exactly its slices; the copy at the end divides and offsets the buffers
    // on that assumption.
    for (const Level& l : image.levels)
        if (l.bytes.size() != SliceBytes(image.format, l) * SliceCount(image, l)) return false;
    const bool volume = image.type == gfx::TEXTYPE_VOLUME, cube = image.type == gfx::TEXTYPE_CUBE;
    if (cube && image.levels[0].width != image.levels[0].height) return false;
    const Level& top = image.levels[0];
    out->clear();
    Put32(*out, 0x20534444u);  // "DDS "
    const uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                   kMipCount = 0x20000, kLinearSize = 0x80000, kDepth = 0x800000;
    const uint32_t mips = static_cast<uint32_t>(image.levels.size());
    Put32(*out, 124);
    // The flags say which optional fields count. A single-level 2D DXT5 image gives 0x1 + 0x2 +
    // 0x4 + 0x1000 + 0x80000 = 0x81007.
    Put32(*out, kCaps | kHeight | kWidth | kPixelFormat | (mips > 1 ? kMipCount : 0) |
                    (dxt ? kLinearSize : kPitch) | (volume ? kDepth : 0));
    Put32(*out, top.height);
    Put32(*out, top.width);
    // This field has two meanings: the bytes of the whole top slice for DXT5 (65536 for 256 x 256)
    // but the bytes of one row for A8R8G8B8.
    Put32(*out, dxt ? static_cast<uint32_t>(SliceBytes(image.format, top)) : top.pitch);
    Put32(*out, volume ? top.depth : 0);
    Put32(*out, mips);
    // Reserved words. They bring the file to byte 76, where the pixel format must start and where
    // DDSHeader looks for its size of 32.
    for (int i = 0; i < 11; ++i) Put32(*out, 0);
    // Pixel format.
    Put32(*out, 32);
    // Both branches write seven words, so the caps words that follow stay at the same offset; a
    // change to one branch must keep that count.
    if (dxt) {
        Put32(*out, 0x4);  // FOURCC
        Put32(*out, gfx::FMT_DXT5);
        // The bit count and the four masks have no meaning for a compressed format.
        for (int i = 0; i < 5; ++i) Put32(*out, 0);
    } else {
        Put32(*out, 0x41);  // RGB + alpha
        Put32(*out, 0);
        Put32(*out, 32);
        // Red, green, blue and alpha masks, which RgbFormat maps back to A8R8G8B8 on reading.
        Put32(*out, 0x00FF0000u);
        Put32(*out, 0x0000FF00u);
        Put32(*out, 0x000000FFu);
        Put32(*out, 0xFF000000u);
    }
    const bool complex = mips > 1 || volume || cube;
    Put32(*out, 0x1000 | (complex ? 0x8u : 0u) | (mips > 1 ? 0x400000u : 0u));  // texture, complex, mipmap
    Put32(*out, cube ? 0x200u | 0xFC00u : volume ? 0x200000u : 0u);             // cube with all faces, volume
    // The last three words complete the 128 bytes; texels start right after them.
    for (int i = 0; i < 3; ++i) Put32(*out, 0);
    // A cube is stored face by face, each face with all its levels.
    const uint32_t faces = cube ? 6 : 1;
    for (uint32_t f = 0; f < faces; ++f) {
        for (const Level& l : image.levels) {
            // Faces are equal in size, so the division is exact: a 2 x 2 level of an A8R8G8B8 cube
            // has 96 bytes, 16 per face, and face 2 starts at byte 32. With one face, a volume's
            // level is written with all its slices at once.
            const size_t bytes = l.bytes.size() / faces;
            out->insert(out->end(), l.bytes.begin() + static_cast<std::ptrdiff_t>(f * bytes),
                        l.bytes.begin() + static_cast<std::ptrdiff_t>((f + 1) * bytes));
        }
    }
    return true;
}

// Invalid arguments are refused before out is cleared, so its contents survive a false result.
// pixels must hold width * height words without row padding.
bool WriteBMP24(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
    if (!pixels || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    // BMP rows are padded to a multiple of 4 bytes: 5 texels take 15 bytes and are stored in 16,
    // while 4 texels need just 12.
    const uint32_t row = (width * 3u + 3u) & ~3u;
    const uint32_t bytes = row * height;
    out->clear();
    out->push_back('B');
    out->push_back('M');
    // The file size: a 14-byte file header, a 40-byte info header and the padded rows.
    Put32(*out, 54 + bytes);
    Put32(*out, 0);
    // The offset of the first texel, equal to the two headers together, so adding a header field
    // would have to change it.
    Put32(*out, 54);
    Put32(*out, 40);
    Put32(*out, width);
    // A positive height marks the rows as stored bottom-up, which the loop below must match.
    Put32(*out, height);
    Put16(*out, 1);
    Put16(*out, 24);
    Put32(*out, 0);
    Put32(*out, bytes);
    Put32(*out, 2835);
    Put32(*out, 2835);
    Put32(*out, 0);
    Put32(*out, 0);
    // Runs from the last row to row 0. The test comes before the decrement, so the unsigned y ends
    // the loop at 0 without wrapping round into another pass.
    for (uint32_t y = height; y-- > 0;) {
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x) {
            // The low byte is blue, so this gives the B, G, R order of BMP; the alpha byte is
            // dropped.
            out->push_back(static_cast<uint8_t>(src[x]));
            out->push_back(static_cast<uint8_t>(src[x] >> 8));
            out->push_back(static_cast<uint8_t>(src[x] >> 16));
        }
        // Fills the row up to its padded length, so that the bytes written agree with the sizes in
        // the header.
        for (uint32_t p = width * 3u; p < row; ++p) out->push_back(0);
    }
    return true;
}

}  // namespace plat::image
