/*
 * Builds noise textures from a lattice gradient noise and hands them out through a
 * reference-counted cache. A request is first matched against the cache by its parameters, then
 * looked for as a DDS file in the procedural folder, and is generated when neither has it. A
 * generated image is filled texel by texel through callbacks, given mips, uploaded to the device
 * and written back to that folder, so a later run can load it. The two Gaussian textures and the
 * damage spot take the same route but sit in their own slots without a count. The noise depends
 * only on its arguments and a hash table built from a constant, which the first noise call fills
 * if needed.
 */
#include "render/Quarn3D_ProceduralTextures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/LFileSystem.h"
#include "platform/PlatImage.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Log.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

const char* const kQuarn3D_ProceduralFolder = "textures\\dds\\Procedural";

namespace {

int32_t s_hash[256];
bool s_hashReady = false;

// Gradient i: zero in component 3 - (i & 3); the other three, in x-to-w
// order, negated by bits 4, 3 and 2.
struct Gradients {
    float g[32][4];
    Gradients() {
        for (int i = 0; i < 32; ++i) {
            // Example: i = 6 has low bits 2, so component 1 is zero. Bits 4 and 3 are clear and
            // bit 2 is set, which gives (1, 0, 1, -1).
            const int zero = 3 - (i & 3);
            int k = 0;
            for (int c = 0; c < 4; ++c) {
                if (c == zero) {
                    g[i][c] = 0.0f;
                    continue;
                }
                // k counts only the components already given a sign, so the zero component uses up
                // no bit and the three signs always come from bits 4, 3 and 2.
                const int bit = 4 - k++;
                g[i][c] = (i >> bit) & 1 ? -1.0f : 1.0f;
            }
        }
    }
};
const Gradients s_gradients;

// Cell below v, with zero and negative whole numbers put one lower: 2.25 gives 2, -0.5 gives -1
// and 0 also gives -1. In that last case the fraction becomes 1, Fade returns 1 and the blend
// takes the upper corner, which is the same lattice point, so the noise stays continuous there.
int Cell(float v) { return v > 0.0f ? static_cast<int>(v) : static_cast<int>(v - 1.0f); }
// Quintic with zero first and second derivatives at 0 and 1, so neighbouring cells join without a
// visible crease. Fade(0.5) = 0.125 * 4 = 0.5 and Fade(0.25) is about 0.104.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }

// Contribution of one lattice corner: its gradient dotted with the offset from that corner to the
// sample. The coordinates are hashed one after another, each lookup feeding the next, so their
// order matters. Masking with 255 also folds negative coordinates into the table, and the low five
// bits of the result choose one of the 32 gradients.
float Corner(int i, int j, int k, int l, float fx, float fy, float fz, float fw) {
    const int h = s_hash[(s_hash[(s_hash[(s_hash[i & 255] + j) & 255] + k) & 255] + l) & 255];
    const float* g = s_gradients.g[h & 31];
    return g[0] * fx + g[1] * fy + g[2] * fz + g[3] * fw;
}

// One distinct request and the number of holders it has. The texture stays null when the request
// failed; the entry is kept all the same, so repeating the request returns null at once instead of
// trying the disk and the generator again.
struct CacheEntry {
    int refs = 0;
    Quarn3D_NoiseParameters params;
    int depth = 0;
    Texture* texture = nullptr;
    int kind = 0;
    int type = 0;
};
std::vector<CacheEntry> s_cache;
Texture* s_gaussian = nullptr;
Texture* s_gaussianSmall = nullptr;
Texture* s_damageSpot = nullptr;
// Counts images filled, not textures delivered: it goes up before the upload, so a failed upload
// is counted too, and releasing textures does not lower it.
int s_generated = 0;

// Generated textures are refused beyond this much level 0 memory: the sizes
// come from effect files.
constexpr uint64_t kMaxGeneratedBytes = 256ull << 20;

// With the memory statistics under the texture's file name, in its
// category (2D, volume or cube).
void Track(const std::string& name, const Texture* texture) {
    if (!texture) return;
    const MemTrackTextureDesc desc = MemTrackDescribe(texture);
    switch (texture->GetType()) {
        case TEXTYPE_VOLUME:
            MemTrackAddVolumeTexture(name.c_str(), texture, desc);
            break;
        case TEXTYPE_CUBE:
            MemTrackAddCubeTexture(name.c_str(), texture, desc);
            break;
        default:
            MemTrackAddTexture(name.c_str(), texture);
            break;
    }
}

// Takes the slot by reference so that the owner's pointer is cleared as well. The statistics entry
// goes first, while the pointer still names a live texture; after Release the address may belong
// to something else.
void Drop(Texture*& texture) {
    if (!texture) return;
    MemTrackRemoveResource(texture);
    texture->Release();
    texture = nullptr;
}

// The device's reader for a DDS of the texture type.
Result CreateOfType(int type, const void* data, uint32_t size, Texture** out) {
    Device* device = GetD3DDevice();
    switch (type) {
        case TEXTYPE_VOLUME:
            return CreateVolumeTextureFromFileInMemory(device, data, size, out, nullptr);
        case TEXTYPE_CUBE:
            return CreateCubeTextureFromFileInMemory(device, data, size, out, nullptr);
        default:
            return CreateTextureFromFileInMemory(device, data, size, out, nullptr);
    }
}

// Floats are compared exactly, which works because equal requests build their parameters from the
// same integers. The name takes no part, so requests that differ only in name share the texture
// made for the first of them.
bool SameKey(const CacheEntry& e, const Quarn3D_NoiseParameters& p, int depth, int kind, int type) {
    // Volumes of different depths are different textures.
    return e.params.scale == p.scale && e.params.offset == p.offset && e.params.multiplier == p.multiplier &&
           e.params.size == p.size && e.params.octaves == p.octaves && e.params.normalise == p.normalise &&
           e.kind == kind && e.type == type && (type != 1 || e.depth == depth);
}

// A bare file name: no separators, no drive, no leading dot.
bool IsBareName(const char* name) {
    if (!name || !*name || name[0] == '.') return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

// Returns null quietly when the file is absent, since that is the normal first run and the caller
// then generates the texture. Only a file that was read but could not be turned into a texture is
// logged.
Texture* LoadFromDataFiles(const std::string& fileName, int type) {
    if (!g_pDataFileSystem || !GetD3DDevice()) return nullptr;
    const std::string path = std::string(kQuarn3D_ProceduralFolder) + "\\" + fileName;
    LFileSystem::File* f = g_pDataFileSystem->FindFileByPath(path.c_str());
    if (!f) return nullptr;
    uint8_t* bytes = g_pDataFileSystem->LoadFile(f, nullptr, 0);
    if (!bytes) return nullptr;
    Texture* texture = nullptr;
    const Result r = CreateOfType(type, bytes, f->m_size, &texture);
    // The loaded bytes belong to this function and are freed before the result is checked, so the
    // failure path does not leak them.
    delete[] bytes;
    if (Failed(r)) {
        Quarn3D_LogWarning("Quarn3D_GetProceduralTexture(): can't load %s\n", fileName.c_str());
        return nullptr;
    }
    return texture;
}

// The folder on disk and in the data file system.
bool EnsureFolder() {
    std::error_code ec;
    std::filesystem::create_directories("textures/dds/Procedural", ec);
    if (ec) return false;
    if (!g_pDataFileSystem) return true;
    // Goes from the outermost folder inwards: each missing level is picked up by rescanning its
    // parent, and that parent has to be known before its own child can be found. The disk path
    // above uses forward slashes, while the data file system is asked with backslashes.
    const char* levels[] = {"textures", "textures\\dds", kQuarn3D_ProceduralFolder};
    const char* parents[] = {"", "textures", "textures\\dds"};
    for (int i = 0; i < 3; ++i)
        if (!g_pDataFileSystem->FindDirectory(levels[i])) g_pDataFileSystem->Rescan(parents[i]);
    return g_pDataFileSystem->FindDirectory(kQuarn3D_ProceduralFolder) != nullptr;
}

// Writes the image as a DDS file beside the data and makes it findable.
void SaveImage(const plat::image::Image& image, const std::string& fileName) {
    std::vector<uint8_t> bytes;
    const bool folder = EnsureFolder();
    const std::string path = "textures/dds/Procedural/" + fileName;
    // The file is opened only once the folder exists and WriteDDS has filled the bytes, so a
    // failure in either does not truncate a file already there. A non-null f therefore means the
    // bytes are ready to write.
    std::FILE* f = folder && plat::image::WriteDDS(image, &bytes) ? std::fopen(path.c_str(), "wb") : nullptr;
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0)
        Quarn3D_LogWarning("Quarn3D procedural textures: can't close %s\n", path.c_str());
    // Failing to save is only logged. The texture has already been uploaded by then, so the
    // current run goes on with it and just has no file to load next time.
    if (!written) {
        Quarn3D_LogWarning("Quarn3D procedural textures: can't save %s\n", path.c_str());
        return;
    }
    if (g_pDataFileSystem) g_pDataFileSystem->Rescan(kQuarn3D_ProceduralFolder);
}

// Uploads by encoding the image as DDS in memory and passing it to the same reader that serves
// files, so a fresh texture and one loaded from disk are created the same way. Returns null
// without a device, for an image without levels, or when encoding or creation fails.
Texture* UploadImage(const plat::image::Image& image) {
    Device* device = GetD3DDevice();
    if (!device || image.levels.empty()) return nullptr;
    std::vector<uint8_t> bytes;
    if (!plat::image::WriteDDS(image, &bytes)) return nullptr;
    Texture* texture = nullptr;
    const Result r = CreateOfType(image.type, bytes.data(), static_cast<uint32_t>(bytes.size()), &texture);
    if (Failed(r)) Quarn3D_ReportD3DFailure("D3DXCreateTexture", r, __FILE__, __LINE__);
    return Failed(r) ? nullptr : texture;
}

// Passed to the fill callback as untyped data. It only points at the parameters, so both must
// outlive the fill call; Generate keeps them on its stack for that long.
struct Fill2D {
    const Quarn3D_NoiseParameters* params;
    int kind;
};
void FillNoise2D(float out[4], const float uv[2], const float*, void* data) {
    const Fill2D* f = static_cast<const Fill2D*>(data);
    Quarn3D_NoiseFill2D(out, uv[0], uv[1], f->kind, *f->params);
}

struct Fill3D {
    const Quarn3D_NoiseParameters* params;
    int kind;
};
void FillNoise3D(float out[4], const float coord[3], const float*, void* data) {
    const Fill3D* f = static_cast<const Fill3D*>(data);
    Quarn3D_NoiseFill3D(out, coord[0], coord[1], coord[2], f->kind, *f->params);
}
void FillNothing2D(float*, const float*, const float*, void*) {}
void FillNothing3D(float*, const float*, const float*, void*) {}

// Level 0 bytes of the request, 0 when a side is out of the device's range.
uint64_t RequestBytes(int type, uint32_t size, int depth) {
    if (size == 0 || size > static_cast<uint32_t>(kMaxTextureSide)) return 0;
    // Four bytes per texel, in 64 bits so that large sides cannot wrap. Size 256 gives 262144
    // bytes for a 2D texture and 1572864 for the six faces of a cube.
    const uint64_t face = 4ull * size * size;
    if (type == TEXTYPE_VOLUME) return depth > 0 && depth <= kMaxTextureSide ? face * uint64_t(depth) : 0;
    return type == TEXTYPE_CUBE ? face * 6 : face;
}

// Type and size are checked before any image memory is allocated. A failed upload makes this
// return null, yet the image is still saved, so a later run may load it.
Texture* Generate(int type, int kind, const Quarn3D_NoiseParameters& p, int depth,
                  const std::string& fileName) {
    if (type < 0 || type > 2) {
        Quarn3D_LogWarning("Quarn3D_GetProceduralTexture(): unknown texture type %d: %s\n", type,
                           fileName.c_str());
        return nullptr;
    }
    const uint64_t bytes = RequestBytes(type, p.size, depth);
    if (bytes == 0 || bytes > kMaxGeneratedBytes) {
        Quarn3D_LogWarning("Quarn3D_GetProceduralTexture(): bad size for %s\n", fileName.c_str());
        return nullptr;
    }
    plat::image::Image image;
    // Other kinds than 0 to 5 leave the texels zero.
    const bool filled = kind >= 0 && kind <= 5;
    if (type == TEXTYPE_2D) {
        Fill2D fill{&p, kind};
        plat::image::FillImage(&image, p.size, p.size, filled ? &FillNoise2D : &FillNothing2D, &fill);
    } else {
        Fill3D fill{&p, kind};
        const plat::image::FillFunction3D fn = filled ? &FillNoise3D : &FillNothing3D;
        if (type == TEXTYPE_VOLUME)
            plat::image::FillVolumeImage(&image, p.size, p.size, static_cast<uint32_t>(depth), fn, &fill);
        else
            plat::image::FillCubeImage(&image, p.size, fn, &fill);
    }
    // Has to come before the upload and the save, since both write out the image as it stands,
    // mips included.
    plat::image::RebuildMipsTriangle(&image);
    ++s_generated;
    Texture* texture = UploadImage(image);
    Track(fileName, texture);
    SaveImage(image, fileName);
    return texture;
}

struct GaussianFill {
    int n;
};
void FillGaussian(float out[4], const float uv[2], const float* texel, void* data) {
    // Entry n r + c of the n x n array, row r from v = -1 in steps of 2 / n.
    const int n = static_cast<const GaussianFill*>(data)->n;
    const int width = static_cast<int>(1.0f / texel[0]);
    // The index is recovered from the coordinate and held to the last column so that a coordinate
    // of 1 stays inside. With n = 16 the step is 0.125: column 0 lies at u = -1, column 8 exactly
    // at 0 and column 15 at 0.875.
    const int c = std::min(width - 1, static_cast<int>(uv[0] * static_cast<float>(width)));
    const int r = std::min(width - 1, static_cast<int>(uv[1] * static_cast<float>(width)));
    const float step = 2.0f / static_cast<float>(n);
    const float u = -1.0f + step * static_cast<float>(c), v = -1.0f + step * static_cast<float>(r);
    const float value = Quarn3D_GaussianValue(std::sqrt(u * u + v * v));
    out[0] = out[1] = out[2] = out[3] = value;
}

// Fills the slot on first use and returns the same pointer afterwards, without counting holders;
// the slot keeps ownership. If compression or upload fails the slot stays null, so the next call
// tries again, unlike a failed request in the cache.
Texture* GetGaussian(Texture*& slot, const char* fileName, int n) {
    if (slot) return slot;
    slot = LoadFromDataFiles(fileName, TEXTYPE_2D);
    if (!slot) {
        plat::image::Image image, dxt;
        GaussianFill fill{n};
        plat::image::FillImage(&image, static_cast<uint32_t>(n), static_cast<uint32_t>(n), &FillGaussian,
                               &fill);
        plat::image::RebuildMipsTriangle(&image);
        ++s_generated;
        // Compression comes after the mips are built, because it is the compressed copy, not the
        // source image, that is uploaded and saved.
        if (plat::image::CompressDXT5(image, &dxt)) {
            slot = UploadImage(dxt);
            SaveImage(dxt, fileName);
        }
    }
    Track(fileName, slot);
    return slot;
}

struct VolumeArrayFill {
    const std::vector<float>* values;
};
void FillFromVolumeArray(float out[4], const float coord[3], const float* texel, void* data) {
    // Entry x + n (y + n z), n = trunc(1 / texel size) per axis.
    const std::vector<float>& values = *static_cast<const VolumeArrayFill*>(data)->values;
    int index[3], n[3];
    for (int a = 0; a < 3; ++a) {
        n[a] = std::max(1, static_cast<int>(1.0f / texel[a]));
        index[a] = std::clamp(static_cast<int>(coord[a] * static_cast<float>(n[a])), 0, n[a] - 1);
    }
    // The x index runs fastest, matching the loops that fill the array in
    // Quarn3D_GetDamageSpotTexture. With 64 per axis, (1, 2, 3) is entry 1 + 64 * (2 + 64 * 3) =
    // 12417. An index past the array reads as zero.
    const size_t i = static_cast<size_t>(index[0]) +
                     static_cast<size_t>(n[0]) * (static_cast<size_t>(index[1]) +
                                                  static_cast<size_t>(n[1]) * static_cast<size_t>(index[2]));
    const float value = i < values.size() ? values[i] : 0.0f;
    out[0] = out[1] = out[2] = out[3] = value;
}

}  // namespace

// The entries are separate draws from 0 to 255, not a shuffled permutation, so values may repeat.
// Changing the constants changes newly generated textures only: files already saved are loaded
// before the generator is tried.
void Quarn3D_InitNoiseTable() {
    // A private fixed sequence: the same table, and so the same generated
    // files, on every machine and run.
    uint32_t state = 0x2545F491u;
    for (int32_t& h : s_hash) {
        state = state * 1103515245u + 12345u;
        h = static_cast<int32_t>((state >> 16) & 255u);
    }
    s_hashReady = true;
}

// Reads the table as it stands and does not fill it, unlike Quarn3D_Noise4, so the table must have
// been initialised first.
int Quarn3D_NoiseHash(int i) { return s_hash[i & 255]; }

// Blends the 16 corners of the cell around the point, innermost along w, then z, y and x. At x =
// 2.25 the cell is 2, and the corners at 2 and 3 see offsets 0.25 and -0.75. Where all four
// coordinates are whole numbers the result is 0, because the one corner that counts has a zero
// offset.
float Quarn3D_Noise4(float x, float y, float z, float w) {
    if (!s_hashReady) Quarn3D_InitNoiseTable();
    const int X = Cell(x), Y = Cell(y), Z = Cell(z), W = Cell(w);
    const float fx = x - static_cast<float>(X), fy = y - static_cast<float>(Y);
    const float fz = z - static_cast<float>(Z), fw = w - static_cast<float>(W);
    const float tx = Fade(fx), ty = Fade(fy), tz = Fade(fz), tw = Fade(fw);
    float vx[2];
    for (int a = 0; a < 2; ++a) {
        float vy[2];
        for (int b = 0; b < 2; ++b) {
            float vz[2];
            for (int c = 0; c < 2; ++c) {
                const float w0 = Corner(X + a, Y + b, Z + c, W, fx - a, fy - b, fz - c, fw);
                const float w1 = Corner(X + a, Y + b, Z + c, W + 1, fx - a, fy - b, fz - c, fw - 1);
                vz[c] = Lerp(tw, w0, w1);
            }
            vy[b] = Lerp(tz, vz[0], vz[1]);
        }
        vx[a] = Lerp(ty, vy[0], vy[1]);
    }
    return Lerp(tx, vx[0], vx[1]);
}

// Makes the noise repeat with period p in x, y and z by blending each sample with the one a period
// earlier. For p = 4, x = 5 gives 0.75 of the noise at 1 plus 0.25 of the noise at -3, and x = 4
// gives the noise at 0, just as x = 0 does. w is passed through and does not repeat. p divides, so
// it must not be zero; one call costs eight Quarn3D_Noise4 calls.
float Quarn3D_TileableNoise(float x, float y, float z, float w, float p) {
    const float rz = std::fmod(z, p), tz = rz / p;
    const float ry = std::fmod(y, p), ty = ry / p;
    const float rx = std::fmod(x, p), tx = rx / p;
    auto alongX = [&](float yy, float zz) {
        return (1.0f - tx) * Quarn3D_Noise4(rx, yy, zz, w) + tx * Quarn3D_Noise4(rx - p, yy, zz, w);
    };
    auto alongY = [&](float zz) { return (1.0f - ty) * alongX(ry, zz) + ty * alongX(ry - p, zz); };
    return (1.0f - tz) * alongY(rz) + tz * alongY(rz - p);
}

// The scale s is also the period, so moving x, y or z by 1 crosses exactly one tile and a texture
// covering 0 to 1 wraps without a seam. The last step maps -1..1 to 0..1.
float Quarn3D_Noise01(float x, float y, float z, float w, float s, float o) {
    return (Quarn3D_TileableNoise(o + s * x, o + s * y, o + s * z, o + s * w, s) + 1.0f) / 2.0f;
}

namespace {
// Adds n octaves, each with its frequency multiplied by m and its weight divided by the same
// factor. The period stays s, so the sum tiles over a unit step when m is a whole number. With m =
// 2 and n = 3 the weights are 1, 0.5 and 0.25, adding up to 1.75; the sum is not divided by that,
// so callers may get values outside the usual range. n of zero or less gives 0.
float OctaveSum(float x, float y, float z, float w, float s, float o, int n, float m, bool absolute) {
    float f = 1.0f, sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float v =
            Quarn3D_TileableNoise(f * (o + s * x), f * (o + s * y), f * (o + s * z), f * (o + s * w), s);
        sum += (absolute ? std::fabs(v) : v) / f;
        f *= m;
    }
    return sum;
}
}  // namespace

float Quarn3D_Turbulence(float x, float y, float z, float w, float s, float o, int n, float m) {
    return OctaveSum(x, y, z, w, s, o, n, m, true);
}

float Quarn3D_FractalNoise(float x, float y, float z, float w, float s, float o, int n, float m) {
    return (OctaveSum(x, y, z, w, s, o, n, m, false) + 1.0f) / 2.0f;
}

int Quarn3D_LimitOctaves(int octaves, uint32_t size) {
    // The count comes from effect annotations: a one-texel texture would
    // otherwise sum as many octaves as the file asks.
    constexpr int kMostOctaves = 32;
    if (size <= 1) return std::min(octaves, kMostOctaves);
    int limit = 1;
    // Allows one octave more for each halving that starts from at least 4 texels: size 4 allows 2
    // and size 256 allows 8. Finer octaves would vary faster than the texels can show.
    for (uint32_t s = size; s > 3; s /= 2) ++limit;
    return std::min(octaves, limit);
}

void Quarn3D_NoiseFill3D(float out[4], float x, float y, float z, int kind,
                         const Quarn3D_NoiseParameters& p) {
    if (p.normalise) {
        // Moves the point onto the unit sphere, so the noise depends on direction alone. A zero
        // vector is left as it is, to avoid dividing by zero.
        const float len = std::sqrt(x * x + y * y + z * z);
        if (len > 0.0f) x /= len, y /= len, z /= len;
    }
    const int octaves = Quarn3D_LimitOctaves(p.octaves, p.size);
    float value = 0.0f;
    switch (kind) {
        case 0:
            value = Quarn3D_Noise01(x, y, z, 0.0f, p.scale, p.offset);
            break;
        case 1:
            value = Quarn3D_Turbulence(x, y, z, 0.0f, p.scale, p.offset, octaves, p.multiplier);
            break;
        case 2:
            value = Quarn3D_FractalNoise(x, y, z, 0.0f, p.scale, p.offset, octaves, p.multiplier);
            break;
        case 3:
        case 4:
        case 5: {
            // Forward differences over one texel give the slope of the noise along each axis.
            // Three extra samples are needed besides t, which also becomes the alpha.
            const float size = static_cast<float>(p.size), h = 1.0f / size;
            const float t = Quarn3D_Noise01(x, y, z, 0.0f, p.scale, p.offset);
            const float d[3] = {(Quarn3D_Noise01(x + h, y, z, 0.0f, p.scale, p.offset) - t) * size,
                                (Quarn3D_Noise01(x, y + h, z, 0.0f, p.scale, p.offset) - t) * size,
                                (Quarn3D_Noise01(x, y, z + h, 0.0f, p.scale, p.offset) - t) * size};
            // The slope is subtracted from a base normal: +z normally, or the direction itself
            // when normalising. The result is scaled to unit length and packed from -1..1 into
            // 0..1. A slope of (0.5, 0, 0) on +z gives (-0.5, 0, 1), stored as about (0.28, 0.5,
            // 0.95); no slope stores (0.5, 0.5, 1).
            float n[3] = {0.0f, 0.0f, 1.0f};
            if (p.normalise) n[0] = x, n[1] = y, n[2] = z;
            for (int i = 0; i < 3; ++i) n[i] -= d[i];
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int i = 0; i < 3; ++i) out[i] = (len > 0.0f ? n[i] / len : 0.0f) * 0.5f + 0.5f;
            out[3] = t;
            return;
        }
        default:
            break;
    }
    out[0] = out[1] = out[2] = out[3] = value;
}

void Quarn3D_NoiseFill2D(float out[4], float u, float v, int kind, const Quarn3D_NoiseParameters& p) {
    switch (kind) {
        case 0:
            for (int k = 0; k < 4; ++k) {
                // Each channel is shifted by whole periods. With offset 0, x, y and z fold back to
                // the same place, so it is w, which does not repeat, that makes the channels
                // differ: at scale 8, channel 2 samples w = 16.
                const float o = p.offset + static_cast<float>(k) * p.scale;
                out[k] =
                    (Quarn3D_TileableNoise(p.scale * u + o, p.scale * v + o, o, o, p.scale) + 1.0f) / 2.0f;
            }
            return;
        case 1:
        case 2:
            Quarn3D_NoiseFill3D(out, u, v, 0.0f, kind, p);
            return;
        default:
            Quarn3D_NoiseFill3D(out, u, v, 1.0f, kind, p);
            return;
    }
}

// This name is used both to save and to look up a texture, so changing the format leaves earlier
// files unfound. Name "noise", type 0, size 256, depth 0, scale 8, octaves 4 and kind 2 give
// noise02560842.dds. Six integers of at most 11 characters plus the extension fit the buffer.
std::string Quarn3D_ProceduralFileName(const char* name, int type, int size, int depth, int scale,
                                       int octaves, int kind) {
    char numbers[96];
    std::snprintf(numbers, sizeof(numbers), "%d%d%d%d%d%d.dds", type, size, depth, scale, octaves, kind);
    return std::string(name ? name : "") + numbers;
}

// Each call that finds or adds an entry counts as one holder, to be paired with one
// Quarn3D_ReleaseProceduralTexture. The result may be null.
Texture* Quarn3D_GetProceduralTexture(int type, int size, int depth, const char* name, int scale, int octaves,
                                      int kind) {
    Quarn3D_NoiseParameters p;
    p.scale = static_cast<float>(scale);
    p.offset = 0.0f;
    p.multiplier = 2.0f;
    // A negative size becomes 0, which RequestBytes refuses, instead of wrapping to a huge
    // unsigned value.
    p.size = static_cast<uint32_t>(std::max(size, 0));
    p.octaves = octaves;
    p.normalise = type == 2 ? 1 : 0;
    for (CacheEntry& e : s_cache) {
        if (!SameKey(e, p, depth, kind, type)) continue;
        ++e.refs;
        return e.texture;
    }
    CacheEntry entry;
    entry.refs = 1;
    entry.params = p;
    entry.depth = depth;
    entry.kind = kind;
    entry.type = type;
    // The name becomes a file beside the data: it must stay in its folder.
    if (!IsBareName(name)) {
        Quarn3D_LogWarning("Quarn3D_GetProceduralTexture(): not a bare file name: %s\n",
                           name ? name : "(null)");
    } else {
        const std::string fileName =
            Quarn3D_ProceduralFileName(name, type, size, depth, scale, octaves, kind);
        // An unknown type skips the file lookup and goes to Generate, which logs it and returns
        // null.
        entry.texture = type >= 0 && type <= 2 ? LoadFromDataFiles(fileName, type) : nullptr;
        Track(fileName, entry.texture);
        if (!entry.texture) entry.texture = Generate(type, kind, p, depth, fileName);
    }
    s_cache.push_back(entry);
    return entry.texture;
}

void Quarn3D_ReleaseProceduralTexture(Texture** slot) {
    if (!slot) return;
    for (size_t i = 0; i < s_cache.size(); ++i) {
        if (s_cache[i].texture != *slot) continue;
        // The caller's pointer is cleared even while other holders remain; the texture itself goes
        // with the last of them. A texture that is not in the cache, such as a shared Gaussian, is
        // left alone and its slot keeps its value.
        if (--s_cache[i].refs <= 0) {
            Drop(s_cache[i].texture);
            s_cache.erase(s_cache.begin() + static_cast<std::ptrdiff_t>(i));
        }
        *slot = nullptr;
        return;
    }
}

void Quarn3D_ReleaseSharedProceduralTextures() {
    // The list holds the addresses of the slots, so Drop clears the slots themselves and the next
    // getter call loads or builds the texture again.
    for (Texture** slot : {&s_damageSpot, &s_gaussian, &s_gaussianSmall}) Drop(*slot);
}

// Ignores the reference counts, so pointers handed out earlier must not be used after this call.
void Quarn3D_ReleaseAllProceduralTextures() {
    for (CacheEntry& e : s_cache) Drop(e.texture);
    s_cache.clear();
    s_cache.shrink_to_fit();
    Quarn3D_ReleaseSharedProceduralTextures();
}

int Quarn3D_ProceduralRefCount(const Texture* texture) {
    for (const CacheEntry& e : s_cache)
        if (e.texture == texture) return e.refs;
    return 0;
}

int Quarn3D_ProceduralCacheCount() { return static_cast<int>(s_cache.size()); }
int Quarn3D_ProceduralGeneratedCount() { return s_generated; }

Texture* Quarn3D_GetGaussianTexture() { return GetGaussian(s_gaussian, "gaussian.dds", 256); }
Texture* Quarn3D_GetSmallGaussianTexture() { return GetGaussian(s_gaussianSmall, "gaussian_small.dds", 16); }

// Built once at 64 texels a side and then shared without a count, like the Gaussians. The values
// are computed into an array first, and the fill callback only copies them out. A failed upload
// leaves the slot empty, so the next call tries again.
Texture* Quarn3D_GetDamageSpotTexture() {
    if (s_damageSpot) return s_damageSpot;
    const char* const fileName = "DamageSpot.dds";
    s_damageSpot = LoadFromDataFiles(fileName, TEXTYPE_VOLUME);
    if (!s_damageSpot) {
        const int n = 64;
        std::vector<float> values(static_cast<size_t>(n) * n * n, 0.0f);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    values[static_cast<size_t>(i) +
                           n * (static_cast<size_t>(j) + n * static_cast<size_t>(k))] =
                        Quarn3D_DamageSpotValue(i, j, k, n);
        plat::image::Image image;
        VolumeArrayFill fill{&values};
        plat::image::FillVolumeImage(&image, n, n, n, &FillFromVolumeArray, &fill);
        plat::image::RebuildMipsTriangle(&image);
        ++s_generated;
        s_damageSpot = UploadImage(image);
        SaveImage(image, fileName);
    }
    Track(fileName, s_damageSpot);
    return s_damageSpot;
}

// Smooth falloff from 1 at distance 0 to 0 at distance 1, flat at both ends, with 0.5 halfway.
// Without the clamp the cubic rises again past 1: an image corner, at distance 1.414, would come
// out near 0.66 instead of 0.
float Quarn3D_GaussianValue(float d) {
    d = std::min(1.0f, d);
    return 2.0f * d * d * d - 3.0f * d * d + 1.0f;
}

float Quarn3D_DamageSpotValue(int i, int j, int k, int n) {
    // Keeps the two outer layers on every side at zero, so the spot does not reach the volume's
    // border. For n = 64 these are indices 0, 1, 62 and 63.
    if (i < 2 || j < 2 || k < 2 || i > n - 3 || j > n - 3 || k > n - 3) return 0.0f;
    const float fn = static_cast<float>(n);
    float p[3] = {-1.0f + 2.0f * static_cast<float>(i) / fn, -1.0f + 2.0f * static_cast<float>(j) / fn,
                  -1.0f + 2.0f * static_cast<float>(k) / fn};
    const float r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The turbulence is sampled on the unit direction, so it is the same along a ray from the
    // centre and moves the spot's edge in or out as a whole. The centre, index 32 on each axis for
    // n = 64, has no direction and skips the division.
    if (r > 0.0f)
        for (float& c : p) c /= r;
    // Turbulence is subtracted from the radius, so the spot reaches further out where it is
    // strong. The falloff is the curve of Quarn3D_GaussianValue, written out here. Only the upper
    // end is clamped: near the centre c can be negative, and -0.1 gives about 0.97.
    const float c =
        std::min(1.0f, r - 0.2f * Quarn3D_Turbulence(p[0], p[1], p[2], 1.0f, 2.0f, 0.0f, 4, 2.0f));
    return 2.0f * c * c * c - 3.0f * c * c + 1.0f;
}
