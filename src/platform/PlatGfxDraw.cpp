// The drawing half of the device: its render-state and sampler tables, the
// texture uploads at first bind, vertex declarations and streams, and the
// draws, each through the program of the effect pass in progress.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/PlatEffect.h"
#include "platform/PlatGfx.h"
#include "platform/PlatGfxInternal.h"

namespace plat::gfx {

namespace detail {

// Sizes the sampler table and bounds SetSamplerState, and it is also the number of texture units
// PrepareDraw considers. A unit is picked by its bit in the pass's samplerMask.
constexpr uint32_t kSamplers = 8;
constexpr uint64_t kMaxDrawBytes = 256ull * 1024ull * 1024ull;

// State creates this on first use and FreeDrawState destroys it. The setters only write here, and
// PrepareDraw turns the contents into GL calls at the next draw, so a setter needs no GL work of
// its own.
struct DrawState {
    // rs and samp have no initialisers. State must fill both before anyone reads them.
    uint32_t rs[RS_COUNT];
    uint32_t samp[kSamplers][SAMP_COUNT];
    // The declaration, both streams and the index buffer are counted references, swapped through
    // Hold and given back in FreeDrawState. Assigning one of these directly would upset the
    // counts.
    VertexDeclaration* decl = nullptr;
    VertexBuffer* streams[2] = {nullptr, nullptr};
    uint32_t streamOffsets[2] = {0, 0}, strides[2] = {0, 0};
    IndexBuffer* indices = nullptr;
    // Top-left, as Direct3D's: the render target's rows run top down.
    Rect scissor = {0, 0, 0, 0};
    // A copy of the caller's struct, meaningful only while havePass is true; the old contents stay
    // behind after a pass ends.
    PassProgram pass;
    bool havePass = false;
    // A nonzero vao also means that vbo and the samplers exist, since PrepareDraw generates all
    // three together and FreeDrawState tests vao alone.
    GLuint vao = 0, vbo = 0;
    GLuint samplers[kSamplers] = {};
    GLuint white = 0;
    GLuint whiteVolume = 0, whiteCube = 0;  // empty 3D and cube samplers read white too
    uint64_t draws = 0;
    // Kept between uploads so that its allocation can be reused from one level or texture to the
    // next.
    std::vector<uint8_t> decoded;  // DXT decoded when the driver lacks S3TC
};

namespace {

// Guards the two lists below. Names go in when a delete is asked for while OnOwner() is false, and
// PrepareDraw deletes them later, where OnOwner() is known to hold. The lists are shared by all
// devices.
std::mutex s_deadLock;
std::vector<GLuint> s_deadTextures;
std::vector<GLuint> s_deadBuffers;

// Starts every sampler wrapping and point filtered. With TEXF_NONE as the mip filter, ApplySampler
// picks a minifying filter that reads the base level alone.
void DefaultSamplers(DrawState& d) {
    for (uint32_t s = 0; s < kSamplers; ++s) {
        for (uint32_t t = 0; t < SAMP_COUNT; ++t) d.samp[s][t] = 0;
        d.samp[s][SAMP_ADDRESSU] = d.samp[s][SAMP_ADDRESSV] = d.samp[s][SAMP_ADDRESSW] = TADDRESS_WRAP;
        d.samp[s][SAMP_MAGFILTER] = d.samp[s][SAMP_MINFILTER] = TEXF_POINT;
        d.samp[s][SAMP_MIPFILTER] = TEXF_NONE;
        d.samp[s][SAMP_MAXANISOTROPY] = 1;
    }
}

// Takes the device's slot by reference, so the new state is stored there and later calls find it.
// Because it may allocate, even a getter can be the call that creates the state.
DrawState& State(Device* device) {
    DrawState*& d = DrawStateOf(device);
    if (!d) {
        d = new DrawState;
        for (uint32_t i = 0; i < RS_COUNT; ++i) d->rs[i] = DefaultRenderState(i);
        DefaultSamplers(*d);
    }
    return *d;
}

GLenum GLCompare(uint32_t c) {
    switch (c) {
        case CMP_NEVER:
            return GL_NEVER;
        case CMP_LESS:
            return GL_LESS;
        case CMP_EQUAL:
            return GL_EQUAL;
        case CMP_LESSEQUAL:
            return GL_LEQUAL;
        case CMP_GREATER:
            return GL_GREATER;
        case CMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case CMP_GREATEREQUAL:
            return GL_GEQUAL;
        // CMP_ALWAYS lands here together with any value that has no case, so an unknown comparison
        // passes rather than rejects.
        default:
            return GL_ALWAYS;
    }
}

GLenum GLBlend(uint32_t b) {
    switch (b) {
        case BLEND_ZERO:
            return GL_ZERO;
        case BLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case BLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case BLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case BLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case BLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case BLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case BLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case BLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case BLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
        // BLEND_ONE has no case of its own and arrives here, as does any factor not listed above.
        default:
            return GL_ONE;
    }
}

GLenum GLStencilOp(uint32_t op) {
    switch (op) {
        case STENCILOP_ZERO:
            return GL_ZERO;
        case STENCILOP_REPLACE:
            return GL_REPLACE;
        // The names cross over: Direct3D's INCRSAT clamps, which is plain GL_INCR, while its INCR
        // wraps, which is GL_INCR_WRAP. The decrements pair up the same way.
        case STENCILOP_INCRSAT:
            return GL_INCR;
        case STENCILOP_DECRSAT:
            return GL_DECR;
        case STENCILOP_INVERT:
            return GL_INVERT;
        case STENCILOP_INCR:
            return GL_INCR_WRAP;
        case STENCILOP_DECR:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

GLenum GLAddress(uint32_t a) {
    switch (a) {
        case TADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case TADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case TADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}

// Every state each draw: the device's own clears and Present touch GL
// state behind the table's back.
void ApplyStates(const DrawState& d) {
    const uint32_t* rs = d.rs;
    if (rs[RS_ZENABLE])
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(GLCompare(rs[RS_ZFUNC]));
    // GL writes no depth while the depth test is disabled, so this mask matters only when
    // RS_ZENABLE is set.
    glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (rs[RS_ALPHABLENDENABLE])
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    // One pair of factors serves both colour and alpha.
    glBlendFunc(GLBlend(rs[RS_SRCBLEND]), GLBlend(rs[RS_DESTBLEND]));
    // Value 2 gives source minus destination and 3 the reverse. The minimum and maximum of 4 and 5
    // ignore the blend factors. The default value 1, like any other number, adds.
    switch (rs[RS_BLENDOP]) {
        case 2:
            glBlendEquation(GL_FUNC_SUBTRACT);
            break;
        case 3:
            glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
            break;
        case 4:
            glBlendEquation(GL_MIN);
            break;
        case 5:
            glBlendEquation(GL_MAX);
            break;
        default:
            glBlendEquation(GL_FUNC_ADD);
            break;
    }
    // Direct3D culls by screen winding; GL's front face is set to match it.
    if (rs[RS_CULLMODE] == CULL_CW) {
        // CULL_CW drops GL's front faces and CULL_CCW its back faces. Both branches rely on the
        // same glFrontFace setting, which is not made here; changing it would swap their meaning.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    } else if (rs[RS_CULLMODE] == CULL_CCW) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                     : rs[RS_FILLMODE] == FILL_POINT   ? GL_POINT
                                                                       : GL_FILL);
    if (rs[RS_STENCILENABLE]) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GLCompare(rs[RS_STENCILFUNC]), static_cast<GLint>(rs[RS_STENCILREF]),
                      rs[RS_STENCILMASK]);
        glStencilOp(GLStencilOp(rs[RS_STENCILFAIL]), GLStencilOp(rs[RS_STENCILZFAIL]),
                    GLStencilOp(rs[RS_STENCILPASS]));
        glStencilMask(rs[RS_STENCILWRITEMASK]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const uint32_t mask = rs[RS_COLORWRITEENABLE];
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha. The default 0xF writes all four, while 7
    // leaves the target's alpha as it was.
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    if (rs[RS_SCISSORTESTENABLE]) {
        const Rect& r = d.scissor;
        glEnable(GL_SCISSOR_TEST);
        // glScissor wants a corner and a size. As rows run top down, top serves directly as y with
        // no flip: {10, 20, 110, 70} becomes x 10, y 20, width 100, height 50. A negative size
        // would be a GL error, hence the clamps.
        glScissor(r.left, r.top, std::max<int32_t>(0, r.right - r.left),
                  std::max<int32_t>(0, r.bottom - r.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

bool HasS3TC() {
    // Asked once and remembered for the whole process, so the first call must come with a GL
    // context current.
    static const bool has = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    return has;
}

// Binds the texture to whichever unit is active and refills its GL copy when that copy is new or
// out of date. The caller must choose the unit first. An unchanged texture costs one bind.
void Upload(DrawState& d, Texture* texture) {
    GLuint& name = GLName(texture);
    const bool fresh = name == 0;
    if (fresh) glGenTextures(1, &name);
    if (texture->GetType() != TEXTYPE_2D) {
        glBindTexture(GLTargetOf(texture), name);
        // TakeDirty stands first so that it is called for a fresh texture too; with the operands
        // swapped, the short circuit would skip it. The 2D test below keeps the same order.
        if (TakeDirty(texture) || fresh) UploadVolumeOrCube(texture, &d.decoded);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    if (!TakeDirty(texture) && !fresh) return;
    GLFormat gf;
    // A format without a GL equivalent leaves the name bound with no image defined.
    if (!FormatOf(texture->GetFormat(), &gf)) return;
    const uint32_t levels = texture->GetLevelCount();
    // Rows are stepped exactly by the pitch. Under GL's default alignment of 4, a 9-byte row would
    // be stepped as 12 and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t l = 0; l < levels; ++l) {
        int32_t pitch = 0;
        const uint8_t* bytes = LevelBytes(texture, l, &pitch);
        const GLsizei w = static_cast<GLsizei>(texture->Width(l));
        const GLsizei h = static_cast<GLsizei>(texture->Height(l));
        if (gf.compressed) {
            // For block formats this treats pitch as the bytes in one row of 4x4 blocks, so the
            // height is rounded up to whole blocks: 5 texels high takes 2 block rows, and a
            // 1-texel mip level still takes 1.
            const GLsizei size = pitch * static_cast<GLsizei>((h + 3) / 4);
            if (HasS3TC()) {
                glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), static_cast<GLenum>(gf.internal),
                                       w, h, 0, size, bytes);
            } else {
                // Four bytes for each texel of this level. DecodeDXT writes 32-bit words with
                // alpha on top, which lie in memory as B, G, R, A on a little-endian machine,
                // hence GL_BGRA with bytes in the upload.
                d.decoded.assign(static_cast<size_t>(w) * h * 4, 0);
                DecodeDXT(texture->GetFormat(), bytes, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                          reinterpret_cast<uint32_t*>(d.decoded.data()));
                glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), GL_RGBA8, w, h, 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, d.decoded.data());
            }
        } else {
            const int bpp = FormatBytes(texture->GetFormat());
            // GL counts row length in pixels, not bytes: a pitch of 512 at 4 bytes a pixel gives
            // 128. Zero tells GL to take the image width instead.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, bpp > 0 ? pitch / bpp : 0);
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), gf.internal, w, h, 0, gf.format, gf.type,
                         bytes);
        }
    }
    // Pixel store settings belong to the context, not to the texture. Left changed, they would
    // alter how later uploads read their rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's own limit is 1000 levels, so a chain that stops early would count as incomplete and
    // could not be sampled with a mipmap filter. Naming the real last level prevents that.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels > 0 ? levels - 1 : 0));
    // Opaque formats such as X8R8G8B8 may carry anything in their spare bits. Reading alpha as one
    // hides those bits from the shader and from blending.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, gf.opaque ? GL_ONE : GL_ALPHA);
}

// Writes one unit's table row into its sampler object. A bound sampler object overrides the
// texture's own filter and wrap settings, so one texture can be sampled differently on two units.
void ApplySampler(DrawState& d, uint32_t unit) {
    const uint32_t* s = d.samp[unit];
    const GLuint sampler = d.samplers[unit];
    // In Direct3D's numbering anisotropic comes after linear, so this comparison treats both as
    // linear.
    const bool linearMin = s[SAMP_MINFILTER] >= TEXF_LINEAR;
    // GL joins the minifying and mip filters in one value. Linear with a point mip filter becomes
    // GL_LINEAR_MIPMAP_NEAREST; with no mip filter the plain value set here stands.
    GLenum min = linearMin ? GL_LINEAR : GL_NEAREST;
    if (s[SAMP_MIPFILTER] == TEXF_POINT)
        min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (s[SAMP_MIPFILTER] >= TEXF_LINEAR)
        min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        s[SAMP_MAGFILTER] >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(GLAddress(s[SAMP_ADDRESSU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(GLAddress(s[SAMP_ADDRESSV])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(GLAddress(s[SAMP_ADDRESSW])));
    const uint32_t c = s[SAMP_BORDERCOLOR];
    // The colour is packed as ARGB and GL wants RGBA floats: 0x80FF0000 becomes {1, 0, 0, 0.502}.
    const float border[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                             ((c >> 24) & 0xFF) / 255.0f};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    static const bool s_aniso = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    if (s_aniso) {
        // GL rejects an anisotropy below 1, so a stored 0 is raised. For other filters 1 is
        // written explicitly, because the sampler object would otherwise keep the value of an
        // earlier draw.
        const float aniso = s[SAMP_MINFILTER] == TEXF_ANISOTROPIC
                                ? static_cast<float>(std::max<uint32_t>(1, s[SAMP_MAXANISOTROPY]))
                                : 1.0f;
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
    }
}

// Attribute locations by usage, as the effect compiler declares them.
int LocationOf(uint8_t usage, uint8_t index) {
    // Gives -1 for a usage with no shader input, and PrepareDraw then skips the element. The
    // locations run from 0 to 7, the same eight that PrepareDraw disables before each draw; a new
    // location must extend that loop too.
    switch (usage) {
        case DECLUSAGE_POSITION:
            return index == 0 ? 0 : -1;
        case DECLUSAGE_NORMAL:
            return index == 0 ? 1 : -1;
        case DECLUSAGE_COLOR:
            return index == 0 ? 2 : index == 1 ? 7 : -1;
        case DECLUSAGE_TEXCOORD:
            return index == 0 ? 3 : index == 1 ? 4 : -1;
        case DECLUSAGE_TANGENT:
            return index == 0 ? 5 : -1;
        case DECLUSAGE_BINORMAL:
            return index == 0 ? 6 : -1;
        default:
            return -1;
    }
}

// Ten triangles need 30 vertices as a list and 12 as a strip or fan. The sums are done in 64 bits
// because a list of 2,000,000,000 triangles needs 6,000,000,000 vertices, more than 32 bits hold.
// An unknown type gives 0, which the draw calls refuse.
uint64_t VertexCount(PrimitiveType type, uint32_t primitives) {
    switch (type) {
        case PT_POINTLIST:
            return primitives;
        case PT_LINELIST:
            return 2ull * primitives;
        case PT_LINESTRIP:
            return primitives + 1ull;
        case PT_TRIANGLELIST:
            return 3ull * primitives;
        case PT_TRIANGLESTRIP:
        case PT_TRIANGLEFAN:
            return primitives + 2ull;
        default:
            return 0;
    }
}

GLenum GLPrimitive(PrimitiveType type) {
    switch (type) {
        case PT_POINTLIST:
            return GL_POINTS;
        case PT_LINELIST:
            return GL_LINES;
        case PT_LINESTRIP:
            return GL_LINE_STRIP;
        case PT_TRIANGLELIST:
            return GL_TRIANGLES;
        case PT_TRIANGLESTRIP:
            return GL_TRIANGLE_STRIP;
        // Unknown types do not reach this in a draw, since VertexCount has already returned 0 for
        // them, so the default can stand for the fan.
        default:
            return GL_TRIANGLE_FAN;
    }
}

// Where a draw's vertices come from: the caller's bytes (stream 0 only) or
// the streams set, whose GL copies are bound with the base vertex folded in.
struct VertexSource {
    // A non-null pointer selects the caller's bytes; null selects the streams, and size and stride
    // then go unused.
    const void* bytes = nullptr;
    uint64_t size = 0;
    uint32_t stride = 0;
    // The draws in this file all leave this at 0 and hand their start or base vertex to the GL
    // draw call instead. Setting it as well would apply the shift twice.
    int32_t baseVertex = 0;
};

// Everything a draw needs; false when nothing can be drawn.
bool PrepareDraw(Device* device, DrawState& d, const VertexSource& source) {
    // Refuses before any GL call is made. After this point a missing stream is the one cause of
    // failure, and it is found only once the vertex array is bound.
    if (!OnOwner() || !d.havePass || !d.decl) return false;
    // Created at the first real draw, not in State, because the tables may be filled before any GL
    // work is possible.
    if (!d.vao) {
        glGenVertexArrays(1, &d.vao);
        glGenBuffers(1, &d.vbo);
        glGenSamplers(static_cast<GLsizei>(kSamplers), d.samplers);
    }
    {
        // Names queued while OnOwner() was false are deleted here, ahead of this draw's own binds.
        std::lock_guard<std::mutex> lock(s_deadLock);
        if (!s_deadTextures.empty()) {
            glDeleteTextures(static_cast<GLsizei>(s_deadTextures.size()), s_deadTextures.data());
            s_deadTextures.clear();
        }
        if (!s_deadBuffers.empty()) {
            glDeleteBuffers(static_cast<GLsizei>(s_deadBuffers.size()), s_deadBuffers.data());
            s_deadBuffers.clear();
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, CurrentFbo(device));
    // Must precede the uniform calls below, since glUniform writes to the program in use.
    glUseProgram(d.pass.program);
    if (d.pass.effect) d.pass.effect->FlushUniforms();
    // Core GL has no alpha test, so the comparison goes to the program as a uniform, with 0
    // standing for a disabled test. A negative location means there is no such uniform to set.
    if (d.pass.alphaFuncLocation >= 0)
        glUniform1i(d.pass.alphaFuncLocation,
                    d.rs[RS_ALPHATESTENABLE] ? static_cast<GLint>(d.rs[RS_ALPHAFUNC]) : 0);
    // The reference is passed as the raw number, not scaled to 0..1: a state of 128 arrives as
    // 128.0.
    if (d.pass.alphaRefLocation >= 0)
        glUniform1f(d.pass.alphaRefLocation, static_cast<float>(d.rs[RS_ALPHAREF]));
    ApplyStates(d);
    for (uint32_t unit = 0; unit < kSamplers && unit < StageCount(device); ++unit) {
        // Units the program does not sample are left alone. A mask of 5 handles units 0 and 2.
        if (!(d.pass.samplerMask & (1u << unit))) continue;
        Texture* t = StageTexture(device, unit);
        // Every bind below, including the one inside Upload, acts on the active unit, so this has
        // to come first.
        glActiveTexture(GL_TEXTURE0 + unit);
        if (t) {
            Upload(d, t);
        } else {
            // An empty sampler reads white, so untextured geometry shows its
            // vertex colour.
            if (!d.white) {
                const uint32_t white = 0xFFFFFFFFu;
                glGenTextures(1, &d.white);
                glBindTexture(GL_TEXTURE_2D, d.white);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
                // With a single level declared, the texture is complete under any mip filter the
                // sampler asks for.
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            }
            glBindTexture(GL_TEXTURE_2D, d.white);
            // With no texture set, nothing here tells whether the program samples this unit as 2D,
            // volume or cube, so white is bound to all three targets.
            if (!d.whiteVolume) d.whiteVolume = MakeWhiteTexture(GL_TEXTURE_3D);
            if (!d.whiteCube) d.whiteCube = MakeWhiteTexture(GL_TEXTURE_CUBE_MAP);
            glBindTexture(GL_TEXTURE_3D, d.whiteVolume);
            glBindTexture(GL_TEXTURE_CUBE_MAP, d.whiteCube);
        }
        glBindSampler(unit, d.samplers[unit]);
        ApplySampler(d, unit);
    }
    glActiveTexture(GL_TEXTURE0);
    // Attribute enables, pointers and the index buffer binding are all recorded in the bound
    // vertex array, so it must be bound before any of them is set.
    glBindVertexArray(d.vao);
    if (source.bytes) {
        glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
        // glBufferData copies the bytes before it returns, so the caller may reuse its memory
        // straight away. Replacing the whole store each time also spares the driver from waiting
        // on a draw still reading the old one.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(source.size), source.bytes, GL_STREAM_DRAW);
    }
    // One vertex array serves every draw, so arrays enabled for the last declaration would still
    // be on. A disabled location reads its constant attribute, which is what makes the colour
    // default below work.
    for (GLuint loc = 0; loc < 8; ++loc) glDisableVertexAttribArray(loc);
    glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);  // a missing colour is white
    const int count = d.decl->ElementCount();
    const VertexElement* e = d.decl->Elements();
    for (int i = 0; i < count; ++i) {
        const int loc = LocationOf(e[i].usage, e[i].usageIndex);
        // Skips usages without a location, streams past the second and, when the caller supplies
        // the bytes, anything outside stream 0.
        if (loc < 0 || e[i].stream > 1 || (source.bytes && e[i].stream != 0)) continue;
        const uint32_t stride = source.bytes ? source.stride : d.strides[e[i].stream];
        // An element must start inside its vertex. This also drops every element when the stride
        // is 0, which GL would take to mean tightly packed.
        if (e[i].offset >= stride) continue;
        uint64_t at = e[i].offset;
        if (!source.bytes) {
            VertexBuffer* stream = d.streams[e[i].stream];
            if (!stream) return false;
            // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at that moment, so
            // each element's own stream must be bound just before its pointer is set.
            UploadBuffer(stream, GL_ARRAY_BUFFER);
            // A stream offset of 64 and an element offset of 12 give byte 76 when the base vertex
            // is 0.
            at += d.streamOffsets[e[i].stream] + static_cast<uint64_t>(source.baseVertex) * stride;
        } else {
            glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
        }
        // With a buffer bound, GL reads this pointer argument as a byte offset into it.
        const GLvoid* offset = reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(at));
        glEnableVertexAttribArray(static_cast<GLuint>(loc));
        // The packed colour lies in memory as B, G, R, A; GL_BGRA puts the channels in order, and
        // normalising maps 255 to 1.0. The float types number from 0 in Direct3D, so type + 1 is
        // the component count: FLOAT3 is 2 and gives 3.
        if (e[i].type == DECLTYPE_D3DCOLOR)
            glVertexAttribPointer(static_cast<GLuint>(loc), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE,
                                  static_cast<GLsizei>(stride), offset);
        else if (e[i].type <= DECLTYPE_FLOAT4)
            glVertexAttribPointer(static_cast<GLuint>(loc), e[i].type + 1, GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(stride), offset);
    }
    return true;
}

// The vertices every declared stream holds (from the stream offsets on);
// false when a declared stream is missing.
bool StreamVertexCount(const DrawState& d, uint64_t* out) {
    // Stream 0 is required even if the declaration does not name it; stream 1 counts only when
    // some element reads from it.
    if (!d.streams[0] || d.strides[0] == 0) return false;
    uint64_t n = ~0ull;
    bool used[2] = {true, false};
    if (d.decl) {
        const VertexElement* e = d.decl->Elements();
        for (int i = 0; i < d.decl->ElementCount(); ++i)
            if (e[i].stream == 1) used[1] = true;
    }
    for (int s = 0; s < 2; ++s) {
        if (!used[s]) continue;
        if (!d.streams[s] || d.strides[s] == 0) return false;
        const uint64_t size = BufferBytes(d.streams[s]).size();
        // Checked before the subtraction below, which is unsigned and would wrap to a huge count.
        if (d.streamOffsets[s] > size) return false;
        // A buffer of 1000 bytes with offset 40 and stride 32 holds 30 vertices. If the other
        // stream holds 24, the result is 24. A partial vertex at the end is not counted.
        n = std::min<uint64_t>(n, (size - d.streamOffsets[s]) / d.strides[s]);
    }
    *out = n;
    return true;
}

}  // namespace

// Each entry gives the internal format, the pixel format, the pixel type, whether it is compressed
// and whether alpha must read as one. False means no mapping, and out is then left untouched.
// Compressed entries carry 0 for format and type, which glCompressedTexImage2D does not take.
bool FormatOf(Format f, GLFormat* out) {
    switch (f) {
        case FMT_A8R8G8B8:
            *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, false};
            return true;
        case FMT_X8R8G8B8:
            *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, true};
            return true;
        case FMT_R8G8B8:
            *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, false, true};
            return true;
        case FMT_R5G6B5:
            *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, true};
            return true;
        // The _REV types put the first component in the lowest bits, so with GL_BGRA blue sits at
        // the bottom and alpha in the top bit. Here that top bit is unused and the opaque flag
        // masks it.
        case FMT_X1R5G5B5:
            *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, true};
            return true;
        case FMT_A1R5G5B5:
            *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false};
            return true;
        case FMT_A4R4G4B4:
            *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false};
            return true;
        case FMT_R3G3B2:
            *out = {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_2_3_3_REV, false, true};
            return true;
        case FMT_R32F:
            *out = {GL_R32F, GL_RED, GL_FLOAT, false, true};
            return true;
        case FMT_DXT1:
            *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, false};
            return true;
        // DXT2 and DXT3 share one block layout and differ only in whether colour is premultiplied
        // by alpha, which does not affect the upload. DXT4 and DXT5 pair up likewise.
        case FMT_DXT2:
        case FMT_DXT3:
            *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false};
            return true;
        case FMT_DXT4:
        case FMT_DXT5:
            *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, false};
            return true;
        default:
            return false;
    }
}

void FreeDrawState(Device* device) {
    DrawState*& d = DrawStateOf(device);
    if (!d) return;
    if (d->decl) d->decl->Release();
    for (VertexBuffer* b : d->streams)
        if (b) b->Release();
    if (d->indices) d->indices->Release();
    // GL objects exist only if some draw got as far as creating them, and GL may be called only
    // where OnOwner() holds.
    if (d->vao && OnOwner()) {
        glDeleteVertexArrays(1, &d->vao);
        glDeleteBuffers(1, &d->vbo);
        glDeleteSamplers(static_cast<GLsizei>(kSamplers), d->samplers);
        if (d->white) glDeleteTextures(1, &d->white);
        if (d->whiteVolume) glDeleteTextures(1, &d->whiteVolume);
        if (d->whiteCube) glDeleteTextures(1, &d->whiteCube);
    }
    delete d;
    // The slot is a reference into the device, so clearing it lets a later State call start again
    // from defaults.
    d = nullptr;
}

// Deletes at once where GL may be called, and otherwise queues the name for the next PrepareDraw.
// DeleteGLTexture works the same way with its own list.
void DeleteGLBuffer(uint32_t name) {
    if (OnOwner()) {
        glDeleteBuffers(1, &name);
        return;
    }
    std::lock_guard<std::mutex> lock(s_deadLock);
    s_deadBuffers.push_back(name);
}

void DeleteGLTexture(uint32_t name) {
    if (OnOwner()) {
        glDeleteTextures(1, &name);
        return;
    }
    std::lock_guard<std::mutex> lock(s_deadLock);
    s_deadTextures.push_back(name);
}

// Null ends the pass. The struct is copied, so a later change to the caller's own has no effect
// until this is called again.
void SetPassProgram(Device* device, const PassProgram* pass) {
    DrawState& d = State(device);
    d.havePass = pass != nullptr;
    if (pass) d.pass = *pass;
}

}  // namespace detail

// Source of the values State loads into a new table. Anything unlisted is 0, which leaves
// blending, stencil, scissor and alpha test switched off.
uint32_t DefaultRenderState(uint32_t state) {
    switch (state) {
        case RS_ZENABLE:
            return 1;
        case RS_FILLMODE:
            return FILL_SOLID;
        case RS_ZWRITEENABLE:
            return 1;
        case RS_SRCBLEND:
            return BLEND_ONE;
        case RS_DESTBLEND:
            return BLEND_ZERO;
        case RS_CULLMODE:
            return CULL_CCW;
        case RS_ZFUNC:
            return CMP_LESSEQUAL;
        case RS_ALPHAFUNC:
            return CMP_ALWAYS;
        case RS_STENCILFAIL:
        case RS_STENCILZFAIL:
        case RS_STENCILPASS:
            return STENCILOP_KEEP;
        case RS_STENCILFUNC:
            return CMP_ALWAYS;
        case RS_STENCILMASK:
        case RS_STENCILWRITEMASK:
            return 0xFFFFFFFFu;
        case RS_COLORWRITEENABLE:
            return 0xF;
        case RS_BLENDOP:
            return 1;
        default:
            return 0;
    }
}

Texture* Device::GetTexture(uint32_t stage) const { return detail::StageTexture(this, stage); }

Result Device::SetRenderState(uint32_t state, uint32_t value) {
    if (state >= RS_COUNT) return D3DERR_INVALIDCALL;
    // Any value is stored as given; the GL mapping functions deal with unknown ones when a draw
    // applies the table.
    detail::State(this).rs[state] = value;
    return S_OK;
}

Result Device::SetScissorRect(const Rect* rect) {
    // An inverted rectangle is refused, but an empty one is allowed and clips everything once the
    // scissor test is on.
    if (!rect || rect->right < rect->left || rect->bottom < rect->top) return D3DERR_INVALIDCALL;
    detail::State(this).scissor = *rect;
    return S_OK;
}

Result Device::GetScissorRect(Rect* out) const {
    if (!out) return D3DERR_INVALIDCALL;
    *out = detail::State(const_cast<Device*>(this)).scissor;
    return S_OK;
}

bool detail::ScissorOf(Device* device, Rect* out) {
    const DrawState& d = State(device);
    // When the test is off, false is returned and out is not written.
    if (!d.rs[RS_SCISSORTESTENABLE]) return false;
    *out = d.scissor;
    return true;
}

uint32_t Device::GetRenderState(uint32_t state) const {
    if (state >= RS_COUNT) return 0;
    return detail::State(const_cast<Device*>(this)).rs[state];
}

Result Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    if (sampler >= detail::kSamplers || type >= SAMP_COUNT) return D3DERR_INVALIDCALL;
    detail::State(this).samp[sampler][type] = value;
    return S_OK;
}

uint32_t Device::GetSamplerState(uint32_t sampler, uint32_t type) const {
    if (sampler >= detail::kSamplers || type >= SAMP_COUNT) return 0;
    return detail::State(const_cast<Device*>(this)).samp[sampler][type];
}

namespace {
template <class T>
void Hold(T*& slot, T* value) {
    // AddRef comes before Release so that setting the object already held cannot destroy it: a
    // count of 1 goes to 2 and back to 1, not to 0 first. A null value simply empties the slot.
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}
}  // namespace

Result Device::SetVertexDeclaration(VertexDeclaration* declaration) {
    Hold(detail::State(this).decl, declaration);
    return S_OK;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream > 1) return D3DERR_INVALIDCALL;
    detail::DrawState& d = detail::State(this);
    Hold(d.streams[stream], buffer);
    // Offset and stride are stored unchecked. StreamVertexCount tests them at draw time against
    // the buffer then set.
    d.streamOffsets[stream] = offset;
    d.strides[stream] = stride;
    return S_OK;
}

Result Device::SetIndices(IndexBuffer* buffer) {
    Hold(detail::State(this).indices, buffer);
    return S_OK;
}

uint64_t Device::GetDrawCount() const { return detail::State(const_cast<Device*>(this)).draws; }

// Draws are checked whole before anything reaches GL. A checked draw is
// counted; without an effect pass in progress (or while the device is lost)
// it draws nothing, as there is no program to draw it with. In a pass whose
// technique did not compile it is refused.
Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitives, const void* vertices,
                               uint32_t stride) {
    const uint64_t n = detail::VertexCount(type, primitives);
    // 100 listed triangles at a stride of 24 make 300 vertices and 7200 bytes. This size is all
    // that is known of the caller's memory, so the pointer must cover that much.
    if (!vertices || n == 0 || stride == 0 || n * stride > detail::kMaxDrawBytes) return D3DERR_INVALIDCALL;
    detail::DrawState& d = detail::State(this);
    if (!detail::OnOwner() || !d.decl || (d.havePass && !d.pass.program)) return D3DERR_INVALIDCALL;
    ++d.draws;
    if (detail::IsLost() || !d.havePass) return S_OK;
    // Ownership, pass and declaration have been checked by now and caller bytes need no stream, so
    // this path has no failure that would leave the vertex array bound.
    if (!detail::PrepareDraw(this, d, detail::VertexSource{vertices, n * stride, stride, 0}))
        return D3DERR_INVALIDCALL;
    glDrawArrays(detail::GLPrimitive(type), 0, static_cast<GLsizei>(n));
    glBindVertexArray(0);
    return S_OK;
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitives) {
    detail::DrawState& d = detail::State(this);
    const uint64_t n = detail::VertexCount(type, primitives);
    uint64_t vertexCount = 0;
    if (n == 0 || !detail::StreamVertexCount(d, &vertexCount)) return D3DERR_INVALIDCALL;
    // With 100 vertices, a start of 90 and 30 more is refused. Widening the sum to 64 bits keeps a
    // large start from wrapping round to a small one.
    if (static_cast<uint64_t>(startVertex) + n > vertexCount) return D3DERR_INVALIDCALL;
    if (!detail::OnOwner() || !d.decl || (d.havePass && !d.pass.program)) return D3DERR_INVALIDCALL;
    ++d.draws;
    if (detail::IsLost() || !d.havePass) return S_OK;
    if (!detail::PrepareDraw(this, d, detail::VertexSource{})) {
        // PrepareDraw can fail on a missing stream after binding the vertex array, so it is
        // unbound here as well.
        glBindVertexArray(0);
        return D3DERR_INVALIDCALL;
    }
    glDrawArrays(detail::GLPrimitive(type), static_cast<GLint>(startVertex), static_cast<GLsizei>(n));
    // Unbinding keeps later buffer and attribute calls elsewhere from being recorded in this
    // vertex array.
    glBindVertexArray(0);
    return S_OK;
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t vertices,
                                    uint32_t startIndex, uint32_t primitives) {
    // The unnamed parameter is ignored. The checks use the given vertex range and then each index
    // itself, so a wrong range from the caller cannot let a bad index through.
    detail::DrawState& d = detail::State(this);
    const uint64_t n = detail::VertexCount(type, primitives);
    uint64_t vertexCount = 0;
    // Refusing a negative base vertex is what allows the casts to unsigned below.
    if (!d.indices || n == 0 || vertices == 0 || baseVertex < 0 ||
        !detail::StreamVertexCount(d, &vertexCount))
        return D3DERR_INVALIDCALL;
    if (static_cast<uint64_t>(baseVertex) + vertices > vertexCount) return D3DERR_INVALIDCALL;
    const uint32_t indexBytes = d.indices->GetIndexFormat() == FMT_INDEX32 ? 4 : 2;
    const std::vector<uint8_t>& ib = detail::BufferBytes(d.indices);
    // A start of 6 with 36 two-byte indices needs 84 bytes.
    if ((static_cast<uint64_t>(startIndex) + n) * indexBytes > ib.size()) return D3DERR_INVALIDCALL;
    // Every index must name a vertex of the buffers.
    const uint8_t* idx = ib.data() + static_cast<size_t>(startIndex) * indexBytes;
    // Walks every index on the CPU, so the cost of this check grows with the size of the draw. The
    // memcpy calls avoid assuming that the byte array is aligned for wider reads.
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t index = 0;
        if (indexBytes == 4) {
            std::memcpy(&index, idx + i * 4, 4);
        } else {
            uint16_t small = 0;
            std::memcpy(&small, idx + i * 2, 2);
            index = small;
        }
        // With 100 vertices and a base of 10, index 95 would read vertex 105 and the draw is
        // refused. The 64-bit sum cannot wrap even for the largest index.
        if (static_cast<uint64_t>(index) + static_cast<uint64_t>(baseVertex) >= vertexCount)
            return D3DERR_INVALIDCALL;
    }
    if (!detail::OnOwner() || !d.decl || (d.havePass && !d.pass.program)) return D3DERR_INVALIDCALL;
    ++d.draws;
    if (detail::IsLost() || !d.havePass) return S_OK;
    if (!detail::PrepareDraw(this, d, detail::VertexSource{nullptr, 0, 0, 0})) {
        glBindVertexArray(0);
        return D3DERR_INVALIDCALL;
    }
    // The index binding is stored in the vertex array, so this has to follow PrepareDraw, which
    // binds it. The draw below then takes its start as a byte offset: index 6 of two-byte indices
    // is byte 12.
    detail::UploadBuffer(d.indices, GL_ELEMENT_ARRAY_BUFFER);
    glDrawElementsBaseVertex(detail::GLPrimitive(type), static_cast<GLsizei>(n),
                             indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(startIndex) * indexBytes),
                             baseVertex);
    glBindVertexArray(0);
    return S_OK;
}

}  // namespace plat::gfx

namespace plat::gfx {

namespace {

// Widens each channel to 8 bits, rounding to nearest by adding half the divisor: 31 becomes 255
// and a 5-bit 16 becomes 132. The top byte stays 0 so that DecodeDXT can OR the alpha in.
uint32_t Expand565(uint16_t c) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((b * 255 + 15) / 31);
}

// Blends the three colour channels separately. The weights must add up to div, which keeps each
// result within 255 and out of its neighbour's bits. Weights 2 and 1 over 3 turn 255 and 0 into
// 170.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) out |= ((((a >> s) & 0xFF) * wa + ((b >> s) & 0xFF) * wb) / div) << s;
    return out;
}

}  // namespace

// Walks the blocks row by row, with p moving 8 bytes for DXT1 and 16 otherwise. out must hold
// width * height words. A format other than DXT1, DXT2 or DXT3 is read with the DXT5 alpha layout,
// and premultiplied colour is left as stored.
void DecodeDXT(Format format, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* out) {
    const bool dxt1 = format == FMT_DXT1;
    // Rounded up to whole blocks: a width of 5 takes 2.
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    const uint8_t* p = blocks;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            uint32_t alpha[16];
            for (uint32_t& a : alpha) a = 255;
            if (!dxt1) {
                if (format == FMT_DXT2 || format == FMT_DXT3) {
                    // Sixteen 4-bit alphas, the low half of each byte first. Multiplying by 17
                    // spreads 0..15 over 0..255, so 8 becomes 136 and 15 becomes 255.
                    for (int i = 0; i < 16; ++i) alpha[i] = ((p[i / 2] >> ((i & 1) * 4)) & 0xF) * 17;
                } else {
                    uint32_t a[8] = {p[0], p[1]};
                    if (a[0] > a[1]) {
                        // The order of the two end values selects the mode. Larger first gives six
                        // steps between them: 255 and 0 yield 218 for the first step and 36 for
                        // the last.
                        for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
                    } else {
                        // Otherwise there are four steps, and the last two codes mean fully clear
                        // and fully opaque. Ends of 0 and 255 give 51 as the first step.
                        for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
                        a[6] = 0;
                        a[7] = 255;
                    }
                    // The 3-bit codes cross byte borders (texel 2 uses bits 6 to 8), so the six
                    // bytes are joined into one number first.
                    uint64_t bits = 0;
                    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(p[2 + i]) << (8 * i);
                    for (int i = 0; i < 16; ++i) alpha[i] = a[(bits >> (3 * i)) & 7];
                }
                p += 8;
            }
            const uint16_t c0 = static_cast<uint16_t>(p[0] | p[1] << 8);
            const uint16_t c1 = static_cast<uint16_t>(p[2] | p[3] << 8);
            uint32_t c[4] = {Expand565(c0), Expand565(c1), 0, 0};
            bool transparent3 = false;
            // Only DXT1 has the three-colour mode, chosen when c0 is not greater than c1, equality
            // included. The other formats use four colours whatever the order.
            if (!dxt1 || c0 > c1) {
                c[2] = Mix(c[0], c[1], 2, 1, 3);
                c[3] = Mix(c[0], c[1], 1, 2, 3);
            } else {
                // The third colour is the midpoint, and the fourth is black with alpha 0, applied
                // below through transparent3.
                c[2] = Mix(c[0], c[1], 1, 1, 2);
                c[3] = 0;
                transparent3 = true;
            }
            // The last byte is widened to unsigned before its shift, because 0x80 or more shifted
            // by 24 does not fit in a signed int.
            const uint32_t bits =
                static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16) | static_cast<uint32_t>(p[7]) << 24;
            p += 8;
            for (int i = 0; i < 16; ++i) {
                // Texels run left to right, then down: i of 6 is column 2, row 1 of the block.
                const uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Blocks at the right and bottom edges may reach past the image. For a width of 5,
                // the second block adds only column 4; writing the rest would spill into the next
                // row or past the end of out.
                if (x >= width || y >= height) continue;
                const uint32_t index = (bits >> (2 * i)) & 3;
                uint32_t a = alpha[i];
                if (transparent3 && index == 3) a = 0;
                out[y * width + x] = (a << 24) | c[index];
            }
        }
    }
}

}  // namespace plat::gfx
