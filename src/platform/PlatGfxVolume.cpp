// Volume (GL_TEXTURE_3D) and cube (GL_TEXTURE_CUBE_MAP) textures: made and
// locked in memory like the 2D ones, uploaded at first bind on the owning
// thread, and read from DDS files.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/PlatGfx.h"
#include "platform/PlatGfxInternal.h"
#include "platform/PlatImage.h"

namespace plat::gfx {

namespace {

// Five formats store 4 x 4 texel blocks instead of single texels. Code that steps by bytes per
// texel has to branch on this first.
bool IsBlockFormat(Format f) {
    return f == FMT_DXT1 || f == FMT_DXT2 || f == FMT_DXT3 || f == FMT_DXT4 || f == FMT_DXT5;
}

// Counts the halvings from side down to 1, rounding down: 256 gives 9 levels, and 5 gives 3 (5, 2,
// 1). Callers pass the longest side, so the shorter ones have already reached 1 by the last level.
uint32_t FullChain(uint32_t side) {
    uint32_t full = 1;
    for (uint32_t s = side; s > 1; s >>= 1) ++full;
    return full;
}

// Volumes are kept far smaller than 2D textures may be: 2048 texels a side
// and a level 0 of at most 256 MiB.
constexpr uint32_t kMaxVolumeSide = 2048;
// The side limit alone would still let through 2048 x 2048 x 2048, which is 32 GiB at four bytes a
// texel, so the total is capped as well. The cap itself is allowed: 512 x 512 x 256 at four bytes
// is exactly 256 MiB.
constexpr uint64_t kMaxVolumeBytes = 256ull << 20;

// The bytes hold slices images, while depth is only what the level reports. A volume passes the
// same number for both; a cube passes depth 1 and slices 6, so its faces take up memory without
// counting as depth. The memory starts zeroed.
Level MakeLevel(Format format, uint32_t w, uint32_t h, uint32_t depth, uint32_t slices) {
    Level l;
    l.width = w;
    l.height = h;
    l.depth = depth;
    l.pitch = static_cast<int32_t>(LevelPitch(format, w));
    l.bytes.assign(static_cast<size_t>(l.pitch) * LevelRows(format, h) * slices, 0);
    return l;
}

// Bytes of one depth slice or one cube face. It is the same product MakeLevel sizes the memory
// with, so slice z starts at z times this value, and the locks and the upload must both step by
// it.
size_t SliceSize(Format format, const Level& l) {
    return static_cast<size_t>(l.pitch) * LevelRows(format, l.height);
}

bool FormatAccepted(Format format) { return FormatBytes(format) > 0 || IsBlockFormat(format); }

}  // namespace

TextureType Texture::GetType() const { return m_imp->type; }

// Cubes, 2D textures and levels out of range all answer 1, so a caller can multiply by the depth
// without checking the type.
uint32_t Texture::Depth(uint32_t level) const {
    return level < m_imp->levels.size() && m_imp->type == TEXTYPE_VOLUME ? m_imp->levels[level].depth : 1;
}

// Every check comes before the locked flag is set, so a refused call leaves the level as it was. A
// level takes one lock at a time, even for boxes that do not overlap.
Result Texture::LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t) {
    if (!out || m_imp->type != TEXTYPE_VOLUME || level >= m_imp->levels.size() || m_imp->locked[level])
        return D3DERR_INVALIDCALL;
    Level& l = m_imp->levels[level];
    const size_t slice = SliceSize(m_imp->format, l);
    size_t offset = 0;
    if (box) {
        if (box->left >= box->right || box->top >= box->bottom || box->front >= box->back ||
            box->right > l.width || box->bottom > l.height || box->back > l.depth)
            return D3DERR_INVALIDCALL;
        const int bpp = FormatBytes(m_imp->format);
        // Block formats lock whole blocks.
        if (bpp == 0 && ((box->left | box->top) & 3) != 0) return D3DERR_INVALIDCALL;
        // Whole slices, then whole rows, then texels within the row. With four bytes a texel, a
        // 64-byte pitch and 1024-byte slices, a box at left 2, top 3, front 1 starts at 1024 + 192
        // + 8 = 1224. Block formats have no bytes per texel, so the distance along the row comes
        // from LevelPitch.
        offset = box->front * slice + static_cast<size_t>(LevelRows(m_imp->format, box->top)) * l.pitch +
                 (bpp > 0 ? box->left * static_cast<uint32_t>(bpp) : LevelPitch(m_imp->format, box->left));
    }
    m_imp->locked[level] = true;
    out->rowPitch = l.pitch;
    out->slicePitch = static_cast<int32_t>(slice);
    out->bits = l.bytes.data() + offset;
    return S_OK;
}

// One dirty flag covers the whole texture, so changing a single level makes the next upload send
// all of them again.
Result Texture::UnlockBox(uint32_t level) {
    if (m_imp->type != TEXTYPE_VOLUME || level >= m_imp->levels.size() || !m_imp->locked[level])
        return D3DERR_INVALIDCALL;
    m_imp->locked[level] = false;
    m_imp->dirty = true;
    return S_OK;
}

Result Texture::LockRect(CubeFace face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t) {
    if (!out || m_imp->type != TEXTYPE_CUBE || face > CUBEMAP_FACE_NEGATIVE_Z ||
        level >= m_imp->levels.size())
        return D3DERR_INVALIDCALL;
    // Flags run face by face within each level: level 2, face 3 is flag 15. Faces of one level can
    // therefore be locked at the same time.
    const size_t index = level * 6u + face;
    if (m_imp->locked[index]) return D3DERR_INVALIDCALL;
    Level& l = m_imp->levels[level];
    size_t offset = 0;
    if (!LockOffset(m_imp->format, l, rect, &offset)) return D3DERR_INVALIDCALL;
    // LockOffset works within a single image, so the faces stored ahead of this one are added
    // afterwards.
    offset += face * SliceSize(m_imp->format, l);
    m_imp->locked[index] = true;
    out->pitch = l.pitch;
    out->bits = l.bytes.data() + offset;
    return S_OK;
}

Result Texture::UnlockRect(CubeFace face, uint32_t level) {
    if (m_imp->type != TEXTYPE_CUBE || face > CUBEMAP_FACE_NEGATIVE_Z || level >= m_imp->levels.size())
        return D3DERR_INVALIDCALL;
    const size_t index = level * 6u + face;
    if (!m_imp->locked[index]) return D3DERR_INVALIDCALL;
    m_imp->locked[index] = false;
    m_imp->dirty = true;
    return S_OK;
}

Result Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                   uint32_t usage, Format format, Pool pool, Texture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The product is taken in 64 bits, because sides within the limit can still overflow 32 bits.
    // Zero sides are refused here, before any level is made.
    if (width == 0 || height == 0 || depth == 0 || width > kMaxVolumeSide || height > kMaxVolumeSide ||
        depth > kMaxVolumeSide ||
        static_cast<uint64_t>(LevelPitch(format, width)) * LevelRows(format, height) * depth >
            kMaxVolumeBytes)
        return D3DERR_INVALIDCALL;
    if (!FormatAccepted(format)) return D3DERR_WRONGTEXTUREFORMAT;
    if (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    const uint32_t full = FullChain(std::max({width, height, depth}));
    // Zero asks for the full chain, and a count beyond it is cut down to it, so a texture can end
    // up with fewer levels than requested.
    if (levels == 0 || levels > full) levels = full;
    auto* imp = new Texture::Imp;
    imp->format = format;
    imp->usage = usage;
    imp->type = TEXTYPE_VOLUME;
    // Each side halves on its own and stops at 1: 8 x 4 x 2 is followed by 4 x 2 x 1, 2 x 1 x 1
    // and 1 x 1 x 1.
    for (uint32_t i = 0, w = width, h = height, d = depth; i < levels;
         ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2))
        imp->levels.push_back(MakeLevel(format, w, h, d, d));
    imp->locked.assign(levels, false);
    *out = new Texture(pool, imp);
    return S_OK;
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                 Texture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (edge == 0 || edge > static_cast<uint32_t>(kMaxTextureSide)) return D3DERR_INVALIDCALL;
    if (!FormatAccepted(format)) return D3DERR_WRONGTEXTUREFORMAT;
    if (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    const uint32_t full = FullChain(edge);
    if (levels == 0 || levels > full) levels = full;
    auto* imp = new Texture::Imp;
    imp->format = format;
    imp->usage = usage;
    imp->type = TEXTYPE_CUBE;
    for (uint32_t i = 0, e = edge; i < levels; ++i, e = std::max(1u, e / 2))
        imp->levels.push_back(MakeLevel(format, e, e, 1, 6));
    // Six flags a level, matching the level * 6 + face index of LockRect and UnlockRect.
    imp->locked.assign(static_cast<size_t>(levels) * 6, false);
    *out = new Texture(pool, imp);
    return S_OK;
}

namespace {

// A managed texture of the file's kind with the file's levels; 24-bit
// files become X8R8G8B8.
Result CreateFromDDS(Device* device, const void* data, uint32_t size, TextureType type, Texture** out,
                     ImageInfo* info) {
    if (!device || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!data || size < 4 || std::memcmp(data, "DDS ", 4) != 0) return D3DERR_INVALIDCALL;
    image::Image img;
    std::string error;
    // A readable file of another kind is refused too, so a cube file cannot come back from the
    // volume loader. The reader's error text is dropped; callers see only the result code.
    if (!image::ReadDDS(static_cast<const uint8_t*>(data), size, &img, &error) || img.levels.empty() ||
        img.type != type)
        return D3DERR_INVALIDCALL;
    const bool rgb24 = img.format == FMT_R8G8B8;
    const Format format = rgb24 ? FMT_X8R8G8B8 : img.format;
    const image::Level& top = img.levels[0];
    const uint32_t levels = static_cast<uint32_t>(img.levels.size());
    Texture* texture = nullptr;
    const Result r = type == TEXTYPE_VOLUME
                         ? device->CreateVolumeTexture(top.width, top.height, top.depth, levels, 0, format,
                                                       POOL_MANAGED, &texture)
                         : device->CreateCubeTexture(top.width, levels, 0, format, POOL_MANAGED, &texture);
    if (Failed(r)) return r;
    // The loop follows the texture's level count, not the file's: creation may have cut the chain,
    // and any further levels in the file are ignored.
    for (uint32_t l = 0; l < texture->GetLevelCount(); ++l) {
        const image::Level& src = img.levels[l];
        Level& dst = texture->m_imp->levels[l];
        if (!rgb24) {
            // Same layout: rows, slices (or faces) one after another.
            std::memcpy(dst.bytes.data(), src.bytes.data(), std::min(src.bytes.size(), dst.bytes.size()));
            continue;
        }
        // Counted in whole texels, three bytes in and four out, so the shorter side ends the copy.
        // Texel 5 is read from byte 15 and written to byte 20.
        const size_t texels = std::min(src.bytes.size() / 3, dst.bytes.size() / 4);
        for (size_t i = 0; i < texels; ++i) {
            dst.bytes[i * 4 + 0] = src.bytes[i * 3 + 0];
            dst.bytes[i * 4 + 1] = src.bytes[i * 3 + 1];
            dst.bytes[i * 4 + 2] = src.bytes[i * 3 + 2];
            dst.bytes[i * 4 + 3] = 0xFF;
        }
    }
    texture->m_imp->dirty = true;
    *out = texture;
    // Reports the format the texture was made with, so a 24-bit file shows as X8R8G8B8. Failed
    // calls leave info untouched.
    if (info) *info = ImageInfo{top.width, top.height, levels, format, top.depth, type};
    return S_OK;
}

}  // namespace

Result CreateVolumeTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                           ImageInfo* info) {
    return CreateFromDDS(device, data, size, TEXTYPE_VOLUME, out, info);
}

Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                         ImageInfo* info) {
    return CreateFromDDS(device, data, size, TEXTYPE_CUBE, out, info);
}

}  // namespace plat::gfx

namespace plat::gfx::detail {

uint32_t GLTargetOf(const Texture* texture) {
    switch (texture->m_imp->type) {
        case TEXTYPE_VOLUME:
            return GL_TEXTURE_3D;
        case TEXTYPE_CUBE:
            return GL_TEXTURE_CUBE_MAP;
        default:
            return GL_TEXTURE_2D;
    }
}

// Block-compressed levels are decoded to BGRA words here: GL has no S3TC
// volumes, and one path serves cube faces with or without the extension.
void UploadVolumeOrCube(Texture* texture, std::vector<uint8_t>* scratch) {
    Texture::Imp& t = *texture->m_imp;
    const GLenum target = GLTargetOf(texture);
    const bool block = IsBlockFormat(t.format);
    // These values describe the decoded blocks; for other formats FormatOf overwrites them. If it
    // cannot, the function returns before touching any GL state.
    GLFormat uf{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false};
    if (!block && (!FormatOf(t.format, &uf) || uf.compressed)) return;
    const int bpp = FormatBytes(t.format);
    // Rows are read at their exact byte length; GL's default of 4 would skip padding bytes after a
    // 6-byte row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t l = 0; l < t.levels.size(); ++l) {
        const Level& level = t.levels[l];
        const GLsizei w = static_cast<GLsizei>(level.width), h = static_cast<GLsizei>(level.height);
        const uint32_t slices = t.type == TEXTYPE_CUBE ? 6u : level.depth;
        const size_t slice = SliceSize(t.format, level);
        const uint8_t* bytes = level.bytes.data();
        if (block) {
            // The buffer is refilled for every level, which is fine because glTexImage copies the
            // data before it returns.
            scratch->assign(static_cast<size_t>(w) * h * 4 * slices, 0);
            for (uint32_t z = 0; z < slices; ++z)
                DecodeDXT(t.format, bytes + z * slice, level.width, level.height,
                          reinterpret_cast<uint32_t*>(scratch->data() + static_cast<size_t>(w) * h * 4 * z));
            bytes = scratch->data();
        } else {
            // GL counts the row length in texels, not bytes, hence the division.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, level.pitch / bpp);
        }
        const size_t stride = block ? static_cast<size_t>(w) * h * 4 : slice;
        if (t.type == TEXTYPE_VOLUME) {
            glTexImage3D(GL_TEXTURE_3D, static_cast<GLint>(l), uf.internal, w, h,
                         static_cast<GLsizei>(level.depth), 0, uf.format, uf.type, bytes);
        } else {
            // GL's six face targets are consecutive values, so face f in memory goes to the target
            // f places after positive X.
            for (uint32_t f = 0; f < 6; ++f)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, static_cast<GLint>(l), uf.internal, w, h, 0,
                             uf.format, uf.type, bytes + f * stride);
        }
    }
    // Back to GL's defaults, since this state is shared by every later upload in the context.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const GLint last = static_cast<GLint>(t.levels.empty() ? 0 : t.levels.size() - 1);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // Without this limit a chain that stops short of 1 x 1 would be incomplete under mipmapped
    // filtering.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, last);
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, uf.opaque ? GL_ONE : GL_ALPHA);
}

// The new texture stays bound to target, and the caller owns the name.
uint32_t MakeWhiteTexture(uint32_t target) {
    const uint32_t white = 0xFFFFFFFFu;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    if (target == GL_TEXTURE_3D) {
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    } else if (target == GL_TEXTURE_CUBE_MAP) {
        // A cube map is complete only when all six faces are defined alike.
        for (GLenum f = 0; f < 6; ++f)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         &white);
    } else {
        glTexImage2D(target, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    }
    // GL's default minifying filter uses mipmaps, so the single level has to be declared the last
    // one.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
    return name;
}

}  // namespace plat::gfx::detail
