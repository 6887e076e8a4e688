// Image files for textures: our own DDS reader (DXT1 to DXT5, the 16-, 24-
// and 32-bit RGB formats, mip chains, volumes and whole cubes) and TGA, BMP, PNG and JPG through
// stb_image. Image files are outside input: sizes are checked against the
// header and the bytes present, and a bad file is refused with a reason.
// Threads: any (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/PlatGfx.h"

namespace plat::image {

// A level of a volume holds its depth slices, a level of a cube its six
// faces (in CubeFace order), one after another, each pitch x rows bytes.
struct Level {
    uint32_t width = 0, height = 0;
    uint32_t pitch = 0;  // bytes of a row (of 4 x 4 blocks for DXT)
    std::vector<uint8_t> bytes;
    uint32_t depth = 1;  // slices of a volume level
};

// Pixels in the layout of the device's format: FMT_R8G8B8 rows are B, G, R
// bytes; FMT_A8R8G8B8 rows are 0xAARRGGBB words.
struct Image {
    gfx::Format format = gfx::FMT_UNKNOWN;
    std::vector<Level> levels;
    gfx::TextureType type = gfx::TEXTYPE_2D;
};

// Slices of a level: its depth for volumes, 6 for cubes, else 1.
uint32_t SliceCount(const Image& image, const Level& level);
// Bytes of one slice of a level.
size_t SliceBytes(gfx::Format format, const Level& level);

constexpr uint32_t kMaxSide = gfx::kMaxTextureSide;

// Any of the supported kinds, by content; false with a reason otherwise.
bool ReadImage(const uint8_t* data, size_t size, Image* out, std::string* error);
bool ReadDDS(const uint8_t* data, size_t size, Image* out, std::string* error);
// The size and format of a DDS, TGA, BMP, PNG or JPG without decoding it.
bool ReadImageInfo(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, gfx::Format* format);

// Adds box-filtered levels down to 1 x 1 to a one-level 24- or 32-bit image.
void BuildMipChain(Image* image, uint32_t maxLevels);

// Replaces every level below level 0 of an A8R8G8B8 image by a triangle
// (tent) filtered reduction of the level above it, down to 1 x 1 (x 1):
// volumes are filtered in depth too, cube faces each on their own.
void RebuildMipsTriangle(Image* image);

// An A8R8G8B8 image of w x h, level 0 only, with each texel computed from
// its texel centre ((x + 0.5) / w, (y + 0.5) / h) and the texel size
// (1 / w, 1 / h), as D3DX's fill does; channels are clamped to [0, 1].
using FillFunction = void (*)(float out[4], const float uv[2], const float texel[2], void* data);
void FillImage(Image* image, uint32_t width, uint32_t height, FillFunction fill, void* data);

// Volume and cube fills, as D3DX's: a volume texel gets its centre
// ((x + 0.5) / w, (y + 0.5) / h, (z + 0.5) / d) and size (1 / w, 1 / h,
// 1 / d); a cube texel the unnormalised direction through its centre on
// the cube [-1, 1]^3 (CubeTexelDirection) and size 2 / edge in each axis.
using FillFunction3D = void (*)(float out[4], const float coord[3], const float texel[3], void* data);
void FillVolumeImage(Image* image, uint32_t width, uint32_t height, uint32_t depth, FillFunction3D fill,
                     void* data);
void FillCubeImage(Image* image, uint32_t edge, FillFunction3D fill, void* data);
// The direction through the centre of texel (x, y) of a cube face, row 0
// at the top: +X is (1, -t, -s), -X (-1, -t, s), +Y (s, 1, t), -Y (s, -1,
// -t), +Z (s, -t, 1), -Z (-s, -t, -1), with s and t the centre over [-1, 1].
void CubeTexelDirection(gfx::CubeFace face, uint32_t x, uint32_t y, uint32_t edge, float out[3]);

// Every level (every slice and face) of an A8R8G8B8 image compressed to
// DXT5 blocks.
bool CompressDXT5(const Image& in, Image* out);

// A DDS file of an A8R8G8B8 or DXT5 image (2D, volume or cube) with its
// levels; false for other formats, an empty image or one whose levels do
// not hold their slices.
bool WriteDDS(const Image& image, std::vector<uint8_t>* out);

// A bottom-up 24-bit BMP of w x h 0xAARRGGBB words given top row first.
bool WriteBMP24(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>* out);

}  // namespace plat::image
