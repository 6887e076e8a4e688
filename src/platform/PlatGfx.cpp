/*
 * Runs a Direct3D-style device on an OpenGL 3.3 core context made through SDL, with the framework
 * that owns its window. FrameworkInit comes first, then FrameworkCreateWindow, then a create call,
 * which passes through ChangeDevice to size the window and reset or remake the device. Drawing
 * goes to an offscreen framebuffer with row 0 at the top, and Present puts it on the window
 * through the gamma ramp. Textures and buffers keep their bytes in system memory beside a GL copy.
 * s_lossState carries a loss from any thread to RecoveryStep, while GL work is guarded by
 * OnOwnerThread.
 */
#include "platform/PlatGfx.h"
#include "platform/PlatInput.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlatFramePacer.h"
#include "platform/PlatGfxInternal.h"
#include "platform/PlatMessages.h"
#include "platform/PlatTime.h"

namespace plat {
SDL_Window* SdlWindowOf(WindowHandle window);
WindowHandle CreateGameWindow(const char* title, int width, int height);
bool RemakeGameWindow(WindowHandle window, int width, int height, SDL_GLContext context);
}  // namespace plat

namespace plat::gfx {

namespace {

// Main thread only, as Present is.
FramePacer& PresentPacer() {
    // SetPresentPacingPeriod and Present share this one instance, so a period set before a device
    // exists already applies to its first frame.
    static FramePacer pacer;
    return pacer;
}

// Presents that got as far as the buffer swap. Relaxed order is enough because readers take
// nothing but the number itself.
std::atomic<uint64_t> s_presentCount{0};

// SDL gives no driver name while video is not initialised; that counts as not offscreen.
bool IsOffscreenDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") == 0;
}

// Asks for the interval in force rather than the one requested, since a driver may refuse a
// request. An adaptive interval of -1 counts as waiting.
bool PresentWaitsForRetrace() { return !IsOffscreenDriver() && SDL_GL_GetSwapInterval() != 0; }

// Back buffers are textures: no side beyond what a texture may have.
constexpr int kMaxBackBufferSide = kMaxTextureSide;

FrameworkLogHook s_logHook = nullptr;

// format may hold at most two %s, filled by a and b; spare arguments are ignored. The text is cut
// at 511 characters and needs its own newline.
void Report(const char* format, const char* a = "", const char* b = "") {
    char text[512];
    std::snprintf(text, sizeof(text), format, a, b);
    if (s_logHook)
        s_logHook(text);
    else
        std::fprintf(stderr, "%s", text);
}

// Default-pool resources, which keep a device from resetting.
std::mutex s_liveLock;
// Plain pointers without a reference: the Resource constructor adds them and the destructor takes
// them out, both under s_liveLock. Surfaces from GetBackBuffer are in here too, so a caller still
// holding one blocks Device::Reset.
std::set<Resource*> s_liveDefault;

// Makes CreateDeviceImp fail. ChangeDevice then also avoids the reset road, so the refusal is met
// even where an existing device could have been reset.
std::atomic<bool> s_creationRefused{false};

std::mutex s_formatLock;
// Formats the Direct3D checks report as unavailable and CreateTexture and
// CreateOffscreenPlainSurface refuse. Guarded by s_formatLock.
std::set<uint32_t> s_disabledFormats;

bool FormatDisabled(Format f) {
    std::lock_guard<std::mutex> lock(s_formatLock);
    return s_disabledFormats.count(f) != 0;
}

// The one window, context and device with the settings they run on. device holds one reference,
// given up by RemakeDevice and FrameworkShutdown. settings.pp is read back from the device after
// it is made or reset, because the sample count and flags may differ from what was asked. There is
// no lock here, which is why state that other threads raise lives in separate atomics.
struct Framework {
    bool inited = false;
    bool altEnter = true;
    bool showErrorBoxes = false;
    FrameworkOverrides overrides;
    DeviceCreatedCallback created = nullptr;
    DeviceResetCallback reset = nullptr;
    DeviceLostCallback lost = nullptr;
    DeviceDestroyedCallback destroyed = nullptr;
    MsgProcCallback msgProc = nullptr;
    void* context = nullptr;
    WindowHandle window = nullptr;
    SDL_GLContext gl = nullptr;
    // The size of the window's GL surface (the offscreen driver never
    // changes it after the window is made).
    int surfaceWidth = 0, surfaceHeight = 0;
    bool clipControl = false;
    int maxSamples = 0;
    Device* device = nullptr;
    DeviceSettings settings;
    // The framework's own note of a loss. FramePresent, RecoveryStep and a Reset that reports a
    // loss set it; a device made or reset clears it. IsDeviceLost joins it with s_lossState.
    bool deviceLost = false;
    bool active = true;
    int frames = 0;
    // Keeps CountFrame from posting WM_CLOSE again on the frames that run before the loop ends.
    bool quitPosted = false;
    // Saved windowed settings while Alt+Enter's desktop full screen runs.
    bool haveWindowedSettings = false;
    DeviceSettings windowedSettings;
    Direct3D d3d;
};
Framework s_fw;

// Loss state shared by the device calls; the message pump and any thread
// may raise it.
std::atomic<int> s_lossState{0};  // 0 fine, 1 lost resettable, 2 lost for good

}  // namespace

// Bytes per pixel; 0 stands for a block format or an unknown one. LevelPitch, LevelRows and
// LockOffset take 0 to mean blocks of 4 x 4, so CreateTexture has to turn unknown formats away
// before they reach them.
int FormatBytes(Format format) {
    switch (format) {
        case FMT_P8:
        case FMT_R3G3B2:
            return 1;
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
        case FMT_A4R4G4B4:
        case FMT_D16:
            return 2;
        case FMT_R8G8B8:
            return 3;
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
        case FMT_D24S8:
        case FMT_D24X8:
        case FMT_D32:
        case FMT_R32F:
            return 4;
        default:
            return 0;
    }
}

// Affects later checks and creations; resources that already use the format stay as they are.
void SetFormatDisabled(Format format, bool disabled) {
    std::lock_guard<std::mutex> lock(s_formatLock);
    if (disabled)
        s_disabledFormats.insert(format);
    else
        s_disabledFormats.erase(format);
}

// ---- resources -----------------------------------------------------------------------

Resource::Resource(Pool pool) : m_pool(pool) {
    // Managed resources are not tracked: they may live through a Reset, so they must not be found
    // by its check for survivors.
    if (pool == POOL_DEFAULT) {
        std::lock_guard<std::mutex> lock(s_liveLock);
        s_liveDefault.insert(this);
    }
}

Resource::~Resource() {
    if (m_pool == POOL_DEFAULT) {
        std::lock_guard<std::mutex> lock(s_liveLock);
        s_liveDefault.erase(this);
    }
}

void Resource::AddRef() { m_refs.fetch_add(1); }

uint32_t Resource::Release() {
    // The result is kept in a local because the object may be gone by the time it is returned. The
    // caller that brings the count to 0 does the delete.
    const uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

uint32_t Resource::RefCount() const { return m_refs.load(); }
void Resource::SetName(const char* name) { m_name = name ? name : ""; }

// Rows are packed without padding. Example for a width of 10: A8R8G8B8 takes 10 * 4 = 40 bytes;
// DXT1 takes (10 + 3) / 4 = 3 blocks of 8 bytes, so 24.
uint32_t LevelPitch(Format f, uint32_t w) {
    const int bpp = FormatBytes(f);
    if (bpp > 0) return w * static_cast<uint32_t>(bpp);
    // Block formats: a row of 4 x 4 blocks.
    const uint32_t blocks = (w + 3) / 4;
    return blocks * (f == FMT_DXT1 ? 8u : 16u);
}

// Counts stored rows, not pixels: a block format 10 pixels high has (10 + 3) / 4 = 3 rows of
// blocks. Pitch times this is the size of a level.
uint32_t LevelRows(Format f, uint32_t h) { return FormatBytes(f) > 0 ? h : (h + 3) / 4; }

// level points at own, or into the levels of the owner texture; that vector keeps its size after
// CreateTexture, so the pointer holds as long as the owner's reference does. On a depth-stencil
// surface own.pitch is a mark: SetDepthStencilSurface takes 0 to mean the device's own depth
// buffer.
struct Surface::Imp {
    enum Kind { Plain, TextureLevel, BackBuffer, DepthStencil } kind = Plain;
    Format format = FMT_UNKNOWN;
    Level own;
    Level* level = &own;
    Texture* owner = nullptr;  // a texture level keeps its texture alive
    Device* device = nullptr;  // the back buffer's device
    bool locked = false;
    GLuint renderbuffer = 0;  // a depth-stencil surface of its own, made at first use
};

// bytes is the master copy: Lock hands out pointers into it and UploadBuffer sends it to GL. dirty
// asks for a whole upload. A dynamic buffer that already has a GL copy collects a byte range in
// dirtyLow and dirtyHigh instead, where equal bounds mean that nothing is pending.
struct Buffer::Imp {
    std::vector<uint8_t> bytes;
    bool locked = false;
    Format indexFormat = FMT_INDEX16;
    // The GL copy, made and refreshed on the owning thread at first draw.
    GLuint gl = 0;
    bool dirty = true;
    // Dynamic buffers refresh only the range written since the last draw.
    bool dynamic = false;
    // Set by a lock with LOCK_DISCARD and kept until UploadBuffer, so several locks between two
    // draws add up to one discard.
    bool discard = false;
    uint32_t lockOffset = 0, lockSize = 0;
    uint32_t dirtyLow = 0, dirtyHigh = 0;
};

struct VertexDeclaration::Imp {
    std::vector<VertexElement> elements;
};

Texture::Texture(Pool pool, Imp* imp) : Resource(pool), m_imp(imp) {}
Texture::~Texture() {
    if (m_imp->glName) detail::DeleteGLTexture(m_imp->glName);
    delete m_imp;
}
uint32_t Texture::GetLevelCount() const { return static_cast<uint32_t>(m_imp->levels.size()); }
uint32_t Texture::Width(uint32_t level) const {
    return level < m_imp->levels.size() ? m_imp->levels[level].width : 0;
}
uint32_t Texture::Height(uint32_t level) const {
    return level < m_imp->levels.size() ? m_imp->levels[level].height : 0;
}
Format Texture::GetFormat() const { return m_imp->format; }

// Makes a new Surface on each call that points straight into the texture's bytes. The surface is
// managed whatever the texture's pool, because the texture already stands in s_liveDefault itself
// when it belongs there.
Result Texture::GetSurfaceLevel(uint32_t level, Surface** out) {
    if (!out || level >= m_imp->levels.size() || m_imp->type != TEXTYPE_2D) return D3DERR_INVALIDCALL;
    auto* imp = new Surface::Imp;
    imp->kind = Surface::Imp::TextureLevel;
    imp->format = m_imp->format;
    imp->level = &m_imp->levels[level];
    imp->owner = this;
    // Given back in the Surface destructor, so the texture outlives the caller's own reference
    // while the surface exists.
    AddRef();
    *out = new Surface(POOL_MANAGED, imp);
    return S_OK;
}

// Turns a rectangle into the byte offset of its top-left corner; no rectangle means offset 0.
// Example with A8R8G8B8, pitch 256, left 3 and top 2: 2 * 256 + 3 * 4 = 524. With DXT1, left 8 and
// top 4: one row of blocks plus 2 blocks of 8 bytes, so pitch + 16. Empty, reversed or outlying
// rectangles are refused.
bool LockOffset(Format f, const Level& l, const Rect* rect, size_t* offset) {
    *offset = 0;
    if (!rect) return true;
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(l.width) ||
        rect->bottom > static_cast<int32_t>(l.height) || rect->left >= rect->right ||
        rect->top >= rect->bottom)
        return false;
    const int bpp = FormatBytes(f);
    // A block can't be addressed in part, so the corner must sit on a multiple of 4. The right and
    // bottom edges are not held to that.
    if (bpp == 0 && ((rect->left | rect->top) & 3) != 0) return false;
    *offset =
        static_cast<size_t>(LevelRows(f, static_cast<uint32_t>(rect->top))) * static_cast<size_t>(l.pitch) +
        (bpp > 0 ? static_cast<size_t>(rect->left) * static_cast<size_t>(bpp)
                 : LevelPitch(f, static_cast<uint32_t>(rect->left)));
    return true;
}

// Hands out the system-memory bytes. The pitch is that of the whole level even for a part of it,
// so the caller must step rows by it and not by the rectangle's width. Locks are kept per level,
// so two levels can be open at once but one level not twice.
Result Texture::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t) {
    if (!out || level >= m_imp->levels.size() || m_imp->locked[level] || m_imp->type != TEXTYPE_2D)
        return D3DERR_INVALIDCALL;
    Level& l = m_imp->levels[level];
    size_t offset = 0;
    if (!LockOffset(m_imp->format, l, rect, &offset)) return D3DERR_INVALIDCALL;
    m_imp->locked[level] = true;
    out->pitch = l.pitch;
    out->bits = l.bytes.data() + offset;
    return S_OK;
}

Result Texture::UnlockRect(uint32_t level) {
    if (level >= m_imp->levels.size() || !m_imp->locked[level] || m_imp->type != TEXTYPE_2D)
        return D3DERR_INVALIDCALL;
    m_imp->locked[level] = false;
    // One flag covers the whole texture, so changing a single level has all of them taken as
    // changed.
    m_imp->dirty = true;
    return S_OK;
}

Surface::Surface(Pool pool, Imp* imp) : Resource(pool), m_imp(imp) {}
namespace {
// Declared ahead of the framework section that defines it, because the surface code has to ask it
// before it touches GL.
bool OnOwnerThread();
}
Surface::~Surface() {
    // Deleting a GL name needs the context current on this thread. Elsewhere the renderbuffer is
    // left for the context to take along.
    if (m_imp->renderbuffer && OnOwnerThread()) glDeleteRenderbuffers(1, &m_imp->renderbuffer);
    // This may delete the texture that m_imp->level points into, so the level must not be read
    // after it.
    if (m_imp->owner) m_imp->owner->Release();
    delete m_imp;
}
uint32_t Surface::Width() const { return m_imp->level->width; }
uint32_t Surface::Height() const { return m_imp->level->height; }
Format Surface::GetFormat() const { return m_imp->format; }

Buffer::Buffer(Pool pool, Imp* imp) : Resource(pool), m_imp(imp) {}
Buffer::~Buffer() {
    if (m_imp->gl) detail::DeleteGLBuffer(m_imp->gl);
    delete m_imp;
}
uint32_t Buffer::Size() const { return static_cast<uint32_t>(m_imp->bytes.size()); }

Result Buffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    if (!out || m_imp->locked) return D3DERR_INVALIDCALL;
    const size_t total = m_imp->bytes.size();
    // size 0 means up to the end. Comparing size with total - offset avoids a sum that could wrap:
    // with total 100 and offset 60, a size of 50 is refused because 50 > 40.
    if (offset > total || (size != 0 && size > total - offset)) return D3DERR_INVALIDCALL;
    m_imp->locked = true;
    m_imp->lockOffset = offset;
    m_imp->lockSize = size != 0 ? size : static_cast<uint32_t>(total - offset);
    if (flags & LOCK_DISCARD) m_imp->discard = true;
    *out = m_imp->bytes.data() + offset;
    return S_OK;
}

Result Buffer::Unlock() {
    if (!m_imp->locked) return D3DERR_INVALIDCALL;
    m_imp->locked = false;
    // A static buffer, or one without a GL copy yet, is sent whole at the next draw, so no range
    // is needed.
    if (!m_imp->dynamic || !m_imp->gl) {
        m_imp->dirty = true;
        return S_OK;
    }
    const uint32_t lo = m_imp->lockOffset, hi = m_imp->lockOffset + m_imp->lockSize;
    // Later ranges widen the pending one, gaps included: locks of 0 to 64 and 256 to 320 leave 0
    // to 320 to upload.
    if (m_imp->dirtyLow == m_imp->dirtyHigh) {
        m_imp->dirtyLow = lo;
        m_imp->dirtyHigh = hi;
    } else {
        m_imp->dirtyLow = std::min(m_imp->dirtyLow, lo);
        m_imp->dirtyHigh = std::max(m_imp->dirtyHigh, hi);
    }
    return S_OK;
}

void Buffer::SetIndexFormat(Format format) {
    // Anything but the 32-bit index format is taken as 16-bit.
    m_imp->indexFormat = format == FMT_INDEX32 ? FMT_INDEX32 : FMT_INDEX16;
}
Format Buffer::GetIndexFormat() const { return m_imp->indexFormat; }

VertexDeclaration::VertexDeclaration(Imp* imp) : Resource(POOL_MANAGED), m_imp(imp) {}
VertexDeclaration::~VertexDeclaration() { delete m_imp; }
int VertexDeclaration::ElementCount() const { return static_cast<int>(m_imp->elements.size()); }
const VertexElement* VertexDeclaration::Elements() const { return m_imp->elements.data(); }

// ---- the adapters -----------------------------------------------------------------------

uint32_t Direct3D::GetAdapterCount() const {
    // Each SDL display stands for one adapter. Asking SDL before its video part is up would be an
    // error, so that case counts 0.
    const int n = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0;
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

Result Direct3D::CheckDeviceFormat(uint32_t adapter, Format, uint32_t usage, ResourceType type,
                                   Format format) const {
    // Taking at least 1 lets adapter 0 be answered for even when SDL lists no display. The usage
    // is then tested in turn: depth-stencil, render target, and last plain textures, so R32F is
    // reported as a render target but not as a plain texture.
    if (adapter >= std::max<uint32_t>(GetAdapterCount(), 1) || FormatDisabled(format))
        return D3DERR_NOTAVAILABLE;
    if (usage & USAGE_DEPTHSTENCIL) {
        switch (format) {
            case FMT_D16:
            case FMT_D24S8:
            case FMT_D24X8:
            case FMT_D32:
                return S_OK;
            default:
                return D3DERR_NOTAVAILABLE;
        }
    }
    if (usage & USAGE_RENDERTARGET)
        return (format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8 || format == FMT_R32F) ? S_OK
                                                                                        : D3DERR_NOTAVAILABLE;
    (void)type;
    switch (format) {
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_R8G8B8:
        case FMT_X8R8G8B8:
        case FMT_A4R4G4B4:
        case FMT_A1R5G5B5:
        case FMT_A8R8G8B8:
        case FMT_DXT1:
        case FMT_DXT2:
        case FMT_DXT3:
        case FMT_DXT4:
        case FMT_DXT5:
            return S_OK;
        default:
            return D3DERR_NOTAVAILABLE;
    }
}

// Answers from fixed lists rather than from the driver. The 8-bit-per-channel colour formats go
// with the four depth formats; an R32F target matches none of them.
Result Direct3D::CheckDepthStencilMatch(uint32_t adapter, Format, Format renderTarget,
                                        Format depthStencil) const {
    if (adapter >= std::max<uint32_t>(GetAdapterCount(), 1)) return D3DERR_NOTAVAILABLE;
    if (FormatDisabled(renderTarget) || FormatDisabled(depthStencil)) return D3DERR_NOTAVAILABLE;
    const bool rt = renderTarget == FMT_A8R8G8B8 || renderTarget == FMT_X8R8G8B8;
    const bool ds = depthStencil == FMT_D24S8 || depthStencil == FMT_D24X8 || depthStencil == FMT_D16 ||
                    depthStencil == FMT_D32;
    return rt && ds ? S_OK : D3DERR_NOTAVAILABLE;
}

Direct3D* GetD3DObject() { return &s_fw.d3d; }

// ---- the device ------------------------------------------------------------------------------

struct Device::Imp {
    // Starts at 1 for whoever created the device. Release deletes it at 0.
    std::atomic<uint32_t> refs{1};
    PresentParameters pp;
    // 0 means the back buffer is a texture that can be read directly. Above 0 it is a multisampled
    // renderbuffer, which must be resolved into resolveTex before it can be sampled.
    int samples = 0;
    GLuint fbo = 0, color = 0, depth = 0;  // color: texture, or renderbuffer with MSAA
    GLuint resolveFbo = 0, resolveTex = 0;
    GLuint program = 0, vao = 0, gammaTex = 0;
    GammaRamp ramp;
    // True from the start so that the first Present uploads the ramp.
    bool rampDirty = true;
    Viewport viewport;
    bool inScene = false;
    bool capture = false;
    // The window's pixels as of the last captured Present, top row first, capturedW by capturedH.
    std::vector<uint32_t> captured;
    uint32_t capturedW = 0, capturedH = 0;
    // Each stage that is set holds one reference on its texture. The vector's size is the limit
    // SetTexture checks and StageCount reports.
    std::vector<Texture*> stages = std::vector<Texture*>(8, nullptr);
    detail::DrawState* draw = nullptr;  // PlatGfxDraw.cpp
    // The set render target (null: the back buffer) and depth-stencil
    // surface (null with ownDepth: the back buffer's own; null without it:
    // none); each held by one reference.
    Surface* target = nullptr;
    Surface* depthSurface = nullptr;
    bool ownDepth = true;
    // Set when target, depthSurface or ownDepth changes. TargetFbo attaches afresh on its next
    // call and clears it.
    bool targetDirty = false;
    GLuint targetFbo = 0, blitFbo[2] = {0, 0};
};

namespace {

// One triangle with corners (-1, -1), (3, -1) and (-1, 3) covers the whole clip square, so no
// vertex buffer is needed; the positions come from gl_VertexID.
const char* kPresentVertex =
    "#version 330 core\n"
    "void main() {\n"
    "    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";
// The back buffer's row 0 is the top; the window's row 0 is the bottom.
const char* kPresentFragment =
    "#version 330 core\n"
    "uniform sampler2D u_back;\n"
    "uniform sampler1D u_ramp;\n"
    "uniform vec2 u_scale;\n"
    "uniform float u_windowHeight;\n"
    "out vec4 o_color;\n"
    "void main() {\n"
    "    ivec2 size = textureSize(u_back, 0);\n"
    "    vec2 w = vec2(gl_FragCoord.x, u_windowHeight - gl_FragCoord.y);\n"
    "    ivec2 t = clamp(ivec2(w * u_scale), ivec2(0), size - 1);\n"
    "    vec4 c = texelFetch(u_back, t, 0);\n"
    "    ivec3 i = ivec3(c.rgb * 255.0 + 0.5);\n"
    "    o_color = vec4(texelFetch(u_ramp, i.r, 0).r, texelFetch(u_ramp, i.g, 0).g,\n"
    "                   texelFetch(u_ramp, i.b, 0).b, 1.0);\n"
    "}\n";

void IdentityRamp(GammaRamp& ramp) {
    // Multiplying by 257 spreads 0..255 evenly over 0..65535: 128 gives 32896 and 255 gives 65535,
    // so the ramp leaves colours as they are.
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 257);
}

// Makes the back buffer from d.pp and d.samples, which must be set beforehand. True needs a
// complete framebuffer and no pending GL error, so storage that could not be allocated is noticed
// too. On failure the names made so far stay in d for FreeTargets to delete.
bool MakeTargets(Device::Imp& d) {
    const GLsizei w = static_cast<GLsizei>(d.pp.backBufferWidth);
    const GLsizei h = static_cast<GLsizei>(d.pp.backBufferHeight);
    glGenFramebuffers(1, &d.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    if (d.samples > 0) {
        glGenRenderbuffers(1, &d.color);
        glBindRenderbuffer(GL_RENDERBUFFER, d.color);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, d.samples, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d.color);
    } else {
        glGenTextures(1, &d.color);
        glBindTexture(GL_TEXTURE_2D, d.color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.color, 0);
    }
    // The storage is 24-bit depth with 8-bit stencil whatever autoDepthStencilFormat says;
    // GetDepthStencilSurface still reports the format that was asked for.
    if (d.pp.autoDepthStencil) {
        glGenRenderbuffers(1, &d.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, d.depth);
        if (d.samples > 0)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, d.samples, GL_DEPTH24_STENCIL8, w, h);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d.depth);
    }
    // Has to be asked while d.fbo is bound, since the resolve framebuffer takes its place just
    // below.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (d.samples > 0) {
        // Same size and format as the multisampled buffer but with one sample per pixel, so a blit
        // into it averages the samples.
        glGenFramebuffers(1, &d.resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, d.resolveFbo);
        glGenTextures(1, &d.resolveTex);
        glBindTexture(GL_TEXTURE_2D, d.resolveTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.resolveTex, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    // A new back buffer starts with the viewport over all of it, in the stored copy as well as in
    // GL.
    d.viewport = Viewport{0, 0, d.pp.backBufferWidth, d.pp.backBufferHeight, 0.0f, 1.0f};
    glViewport(0, 0, w, h);
    return complete && glGetError() == GL_NO_ERROR;
}

// d.samples must still be the value MakeTargets used, because it tells whether color names a
// renderbuffer or a texture; Reset therefore calls this before it stores the new count. The names
// are set to 0, so the destructor running after a failed Reset deletes nothing twice. The scratch
// framebuffers go as well and are made again on demand.
void FreeTargets(Device::Imp& d) {
    if (d.fbo) glDeleteFramebuffers(1, &d.fbo);
    if (d.resolveFbo) glDeleteFramebuffers(1, &d.resolveFbo);
    if (d.samples > 0) {
        if (d.color) glDeleteRenderbuffers(1, &d.color);
    } else if (d.color) {
        glDeleteTextures(1, &d.color);
    }
    if (d.resolveTex) glDeleteTextures(1, &d.resolveTex);
    if (d.depth) glDeleteRenderbuffers(1, &d.depth);
    if (d.targetFbo) glDeleteFramebuffers(1, &d.targetFbo);
    if (d.blitFbo[0]) glDeleteFramebuffers(2, d.blitFbo);
    d.fbo = d.resolveFbo = d.color = d.resolveTex = d.depth = 0;
    d.targetFbo = d.blitFbo[0] = d.blitFbo[1] = 0;
}

// Types 0 and 1 mean no multisampling here. With a limit of 4 samples, a type of 8 gives 4 and a
// type of 2 stays 2.
int SamplesFor(uint32_t type) {
    if (type < 2) return 0;
    return std::min<int>(static_cast<int>(type), std::max(s_fw.maxSamples, 0));
}

// The part of a display a window may take: its usable bounds (without task
// bars), else its whole bounds.
bool DesktopArea(int display, SDL_Rect& area) {
    // SDL reports a negative index when it can't tell a window's display; the first display stands
    // in.
    if (display < 0) display = 0;
    if (SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0) return true;
    return SDL_GetDisplayBounds(display, &area) == 0 && area.w > 0 && area.h > 0;
}

// Where a window's client area starts along one axis of the area so that the
// client and its frame (before, after) are centred in it; a window larger
// than the area starts at the area's start.
int CentredStart(int start, int length, int before, int client, int after) {
    // Example: an area starting at 0 and 1920 long, borders of 8 and a client of 800. The whole is
    // 816, half of the rest is 552, and the client starts at 0 + 8 + 552 = 560.
    const int whole = before + client + after;
    return start + before + std::max(0, (length - whole) / 2);
}

// A window larger than the desktop it opens on is made smaller, its shape
// kept, until it and its frame fit the usable area (the back buffer is the
// window's size, so the layouts scale to it). Nothing on the offscreen
// driver, which has no desktop.
void FitWindowedSize(PresentParameters& pp, int display) {
    SDL_Rect area;
    if (IsOffscreenDriver() || !DesktopArea(display, area)) return;
    // Borders can be read only from an existing window on a system that reports them; otherwise
    // they count as 0.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_Window* w = SdlWindowOf(s_fw.window))
        if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    const double roomW = std::max(1, area.w - left - right), roomH = std::max(1, area.h - top - bottom);
    const double width = pp.backBufferWidth, height = pp.backBufferHeight;
    if (width <= roomW && height <= roomH) return;
    // The tighter side sets the factor for both. Example: 1600 x 1200 in a room of 1264 x 900
    // gives min(0.79, 0.75) = 0.75, so 1200 x 900. Rounding down keeps the result inside the room.
    const double f = std::min(roomW / width, roomH / height);
    pp.backBufferWidth = static_cast<uint32_t>(std::max(1.0, std::floor(width * f)));
    pp.backBufferHeight = static_cast<uint32_t>(std::max(1.0, std::floor(height * f)));
    char text[160];
    std::snprintf(text, sizeof text, "PlatGfx: a %ux%u window does not fit the %dx%d desktop: %ux%u\n",
                  static_cast<unsigned>(width), static_cast<unsigned>(height), area.w, area.h,
                  pp.backBufferWidth, pp.backBufferHeight);
    Report("%s", text);
}

bool ValidSize(uint32_t w, uint32_t h) {
    return w >= 1 && h >= 1 && w <= kMaxBackBufferSide && h <= kMaxBackBufferSide;
}

// Sizes the window for the settings: a window of the back-buffer size,
// centred for that size on the desktop's usable area and wholly on it (its
// frame included, where a window manager draws one); or full screen on the
// nearest mode (desktop full screen when asked). The window is shown once it
// has its size and place.
void ApplyWindowMode(const PresentParameters& pp, bool desktop) {
    SDL_Window* w = SdlWindowOf(s_fw.window);
    if (!w) return;
    if (pp.windowed) {
        // Full screen is left first, so that the size and place below apply to the window itself.
        SDL_SetWindowFullscreen(w, 0);
        const int width = static_cast<int>(pp.backBufferWidth),
                  height = static_cast<int>(pp.backBufferHeight);
        SDL_SetWindowSize(w, width, height);
        SDL_Rect area;
        if (!IsOffscreenDriver() && DesktopArea(SDL_GetWindowDisplayIndex(w), area)) {
            int top = 0, left = 0, bottom = 0, right = 0;
            if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0)
                top = left = bottom = right = 0;
            const int x = CentredStart(area.x, area.w, left, width, right);
            const int y = CentredStart(area.y, area.h, top, height, bottom);
            SDL_SetWindowPosition(w, x, y);
        }
    } else if (desktop) {
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_DisplayMode mode{};
        mode.w = static_cast<int>(pp.backBufferWidth);
        mode.h = static_cast<int>(pp.backBufferHeight);
        SDL_DisplayMode closest{};
        // The format and refresh rate left at 0 are for SDL to fill in. When it finds no mode
        // large enough, the display mode set earlier stays and full screen is entered all the
        // same.
        if (SDL_GetClosestDisplayMode(SDL_GetWindowDisplayIndex(w), &mode, &closest)) {
            SDL_SetWindowDisplayMode(w, &closest);
        }
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
    }
    if (IsOffscreenDriver()) {
        int width = 0, height = 0;
        SDL_GetWindowSize(w, &width, &height);
        // The offscreen surface can't follow a resize, so the window is made again at the new size
        // and keeps the GL context. The SDL window behind the handle may then be another one,
        // which is why it is looked up again and put into full screen a second time.
        if ((width != s_fw.surfaceWidth || height != s_fw.surfaceHeight) &&
            RemakeGameWindow(s_fw.window, width, height, s_fw.gl)) {
            s_fw.surfaceWidth = width;
            s_fw.surfaceHeight = height;
            w = SdlWindowOf(s_fw.window);
            if (!pp.windowed)
                SDL_SetWindowFullscreen(w, desktop ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN);
        }
    }
    SDL_ShowWindow(SdlWindowOf(s_fw.window));
    int interval = pp.vsync ? 1 : 0;
    // An override of 0 or 1 from the command line beats the setting; a negative value means none
    // was given.
    if (s_fw.overrides.forceVsync >= 0) interval = s_fw.overrides.forceVsync;
    SDL_GL_SetSwapInterval(interval);
}

bool OnOwnerThread();

}  // namespace

// Makes no GL objects; those come in CreateDeviceImp, once the parameters are known.
Device::Device() : m_imp(new Imp) { IdentityRamp(m_imp->ramp); }

// Frees the GL objects while the context can be made current, then gives back the references taken
// by SetTexture, SetRenderTarget and SetDepthStencilSurface. m_imp goes last, since FreeDrawState
// is still handed the device.
Device::~Device() {
    // GL objects go with the context when this is not the owning thread.
    if (s_fw.gl && OnOwnerThread() && SDL_GL_MakeCurrent(SdlWindowOf(s_fw.window), s_fw.gl) == 0) {
        FreeTargets(*m_imp);
        if (m_imp->program) glDeleteProgram(m_imp->program);
        if (m_imp->vao) glDeleteVertexArrays(1, &m_imp->vao);
        if (m_imp->gammaTex) glDeleteTextures(1, &m_imp->gammaTex);
    }
    for (Texture* t : m_imp->stages)
        if (t) t->Release();
    if (m_imp->target) m_imp->target->Release();
    if (m_imp->depthSurface) m_imp->depthSurface->Release();
    detail::FreeDrawState(this);
    delete m_imp;
}

uint32_t Device::AddRef() { return m_imp->refs.fetch_add(1) + 1; }

uint32_t Device::Release() {
    const uint32_t left = m_imp->refs.fetch_sub(1) - 1;
    if (left == 0) {
        // Keeps GetD3DDevice from handing out a device that is being deleted.
        if (s_fw.device == this) s_fw.device = nullptr;
        delete this;
    }
    return left;
}

void SetCreationRefused(bool refused) { s_creationRefused.store(refused); }

// Makes the device and everything Present needs: the shader program, an empty vertex array, the
// ramp texture and the back buffer. *out is written on success alone; when the back buffer fails,
// Release runs the destructor, which clears up what was made.
Result CreateDeviceImp(const PresentParameters& params, Device** out) {
    if (s_creationRefused.load()) return D3DERR_NOTAVAILABLE;
    if (!s_fw.window || !s_fw.gl || !ValidSize(params.backBufferWidth, params.backBufferHeight))
        return D3DERR_INVALIDCALL;
    Device* device = new Device;
    Device::Imp& d = *device->m_imp;
    d.pp = params;
    d.samples = SamplesFor(params.multiSampleType);
    // The count really used is written back, so GetPresentParameters tells the caller what it got
    // and not what it asked for.
    d.pp.multiSampleType = static_cast<uint32_t>(d.samples);
    // GL can't read pixels straight from a multisampled framebuffer, and Surface::LockRect refuses
    // such a back buffer, so the flag must not promise it.
    if (d.samples > 0) d.pp.flags &= ~PRESENTFLAG_LOCKABLE_BACKBUFFER;
    std::string shaderLog;
    GLuint vs = detail::CompileShader(GL_VERTEX_SHADER, kPresentVertex, &shaderLog);
    GLuint fs = detail::CompileShader(GL_FRAGMENT_SHADER, kPresentFragment, &shaderLog);
    if (!vs || !fs) Report("PlatGfx: present shader: %s\n", shaderLog.c_str());
    d.program = glCreateProgram();
    glAttachShader(d.program, vs);
    glAttachShader(d.program, fs);
    glLinkProgram(d.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    // The core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes.
    glGenVertexArrays(1, &d.vao);
    glGenTextures(1, &d.gammaTex);
    glBindTexture(GL_TEXTURE_1D, d.gammaTex);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAX_LEVEL, 0);
    // Gives GL the Direct3D clip space: y running down the buffer and depth from 0 to 1. Without
    // this function ShaderEpilogue makes the same change in the vertex shaders.
    if (s_fw.clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDepthRange(0.0, 1.0);
    // Negating y in the shader mirrors the triangles, so the front winding turns to GL_CCW on that
    // road.
    glFrontFace(s_fw.clipControl ? GL_CW : GL_CCW);
    if (!MakeTargets(d)) {
        Report("PlatGfx: the back buffer could not be made\n");
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    *out = device;
    return S_OK;
}

// Both kinds of loss answer the same. For a loss that can't be reset, RecoveryStep goes on to
// Reset, which fails and so leads to RemakeDevice.
Result Device::TestCooperativeLevel() {
    switch (s_lossState.load()) {
        case 0:
            return S_OK;
        default:
            return D3DERR_DEVICENOTRESET;
    }
}

Result Device::Reset(const PresentParameters& params) {
    if (!OnOwnerThread()) return D3DERR_INVALIDCALL;
    // As Direct3D's: the back buffer and its own depth-stencil come back.
    if (m_imp->target) m_imp->target->Release();
    // The device's own references go before the check for survivors. A surface from
    // CreateDepthStencilSurface is in the default pool, so the device holding it would otherwise
    // block its own Reset.
    if (m_imp->depthSurface) m_imp->depthSurface->Release();
    m_imp->target = m_imp->depthSurface = nullptr;
    m_imp->ownDepth = true;
    m_imp->targetDirty = false;
    {
        std::lock_guard<std::mutex> lock(s_liveLock);
        if (!s_liveDefault.empty()) {
            // Names one survivor and counts the rest: with three alive, the message shows one name
            // and 2 more. The set is ordered by address, so which one is named carries no meaning.
            Resource* r = *s_liveDefault.begin();
            Report("Reset failed: the default-pool resource '%s' is still alive (%s more)\n",
                   r->GetName().empty() ? "(unnamed)" : r->GetName().c_str(),
                   std::to_string(s_liveDefault.size() - 1).c_str());
            return D3DERR_INVALIDCALL;
        }
    }
    // State 2 stands for a device lost for good; the error sends ResetDevice on to make a new one.
    if (s_lossState.load() == 2) return D3DERR_NOTAVAILABLE;
    if (!ValidSize(params.backBufferWidth, params.backBufferHeight)) return D3DERR_INVALIDCALL;
    FreeTargets(*m_imp);
    m_imp->pp = params;
    m_imp->samples = SamplesFor(params.multiSampleType);
    m_imp->pp.multiSampleType = static_cast<uint32_t>(m_imp->samples);
    if (m_imp->samples > 0) m_imp->pp.flags &= ~PRESENTFLAG_LOCKABLE_BACKBUFFER;
    // A scene left open when the device was lost must not make the next BeginScene fail.
    m_imp->inScene = false;
    if (!MakeTargets(*m_imp)) return D3DERR_NOTAVAILABLE;
    // Cleared after the new targets stand, so a Reset that fails leaves the device marked as lost.
    s_lossState.store(0);
    return S_OK;
}

// Scenes don't nest. On the owner thread the current target is bound again, as other code may have
// bound another framebuffer since; on another thread nothing but the flag changes.
Result Device::BeginScene() {
    if (m_imp->inScene) return D3DERR_INVALIDCALL;
    m_imp->inScene = true;
    if (OnOwnerThread()) glBindFramebuffer(GL_FRAMEBUFFER, detail::CurrentFbo(this));
    return S_OK;
}

Result Device::EndScene() {
    if (!m_imp->inScene) return D3DERR_INVALIDCALL;
    m_imp->inScene = false;
    return S_OK;
}

Result Device::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                     uint32_t stencil) {
    if (!OnOwnerThread()) return D3DERR_INVALIDCALL;
    if (s_lossState.load() != 0) return D3DERR_DEVICELOST;
    // Depth comes either from a surface that was set or from the back buffer's own, and the latter
    // exists only if the device was made with one.
    const bool hasDepth = m_imp->depthSurface || (m_imp->ownDepth && m_imp->pp.autoDepthStencil);
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !hasDepth) return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, detail::CurrentFbo(this));
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) {
        // color is packed as 0xAARRGGBB. Example: 0xFF804000 gives red 128 / 255, green 64 / 255,
        // blue 0 and alpha 1.
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                     ((color >> 24) & 0xFF) / 255.0f);
        // glClear obeys the write masks, so one narrowed by an earlier draw would leave parts
        // uncleared. The depth and stencil masks below are opened for the same reason.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_ZBUFFER) {
        glClearDepth(z);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CLEAR_STENCIL) {
        glClearStencil(static_cast<GLint>(stencil));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // Clears are limited to the viewport, as Direct3D's are, and to the
    // scissor rectangle while its test is on; each rectangle further,
    // top-left based.
    const Viewport& v = m_imp->viewport;
    // The edges as left, top, right, bottom, with right and bottom just outside. Example: a
    // viewport from x 100 to 700 and a clear rectangle from 0 to 200 leave 100 to 200.
    Rect bound = {static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.x + v.width),
                  static_cast<int32_t>(v.y + v.height)};
    Rect scissor;
    if (detail::ScissorOf(this, &scissor)) {
        bound.left = std::max(bound.left, scissor.left);
        bound.top = std::max(bound.top, scissor.top);
        bound.right = std::min(bound.right, scissor.right);
        bound.bottom = std::min(bound.bottom, scissor.bottom);
    }
    glEnable(GL_SCISSOR_TEST);
    const Rect whole = {bound.left, bound.top, bound.right, bound.bottom};
    // A count of 0 or no list means one clear of the whole bound.
    const uint32_t n = count == 0 || !rects ? 1 : count;
    for (uint32_t i = 0; i < n; ++i) {
        const Rect& r = count == 0 || !rects ? whole : rects[i];
        const int32_t left = std::max<int32_t>(r.left, bound.left);
        const int32_t top = std::max<int32_t>(r.top, bound.top);
        const int32_t right = std::min<int32_t>(r.right, bound.right);
        const int32_t bottom = std::min<int32_t>(r.bottom, bound.bottom);
        // What lies outside the bound shrinks to nothing or below. It must be passed over, as
        // glScissor takes a negative size as an error.
        if (right <= left || bottom <= top) continue;
        glScissor(left, top, right - left, bottom - top);
        glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    return S_OK;
}

void SetPresentPacingPeriod(double seconds) { PresentPacer().SetPeriod(seconds); }

uint64_t GetPresentCount() { return s_presentCount.load(std::memory_order_relaxed); }

// Resolves the samples, brings the ramp up to date, draws the picture to the window, reads it back
// if asked, swaps and then waits. The capture has to come before the swap, after which the
// window's back buffer is undefined.
Result Device::Present() {
    if (!OnOwnerThread()) return D3DERR_INVALIDCALL;
    if (s_lossState.load() != 0) return D3DERR_DEVICELOST;
    Imp& d = *m_imp;
    SDL_Window* window = SdlWindowOf(s_fw.window);
    if (!window) return D3DERR_INVALIDCALL;
    const GLsizei w = static_cast<GLsizei>(d.pp.backBufferWidth);
    const GLsizei h = static_cast<GLsizei>(d.pp.backBufferHeight);
    GLuint source = d.color;
    if (d.samples > 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.resolveFbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        source = d.resolveTex;
    }
    if (d.rampDirty) {
        // The ramp becomes a 256-texel texture that the shader indexes by each channel's 8-bit
        // value. Alpha is filler, since the shader writes 1.0 itself. This is done again only
        // after SetGammaRamp.
        uint16_t texels[256 * 4];
        for (int i = 0; i < 256; ++i) {
            texels[i * 4 + 0] = d.ramp.red[i];
            texels[i * 4 + 1] = d.ramp.green[i];
            texels[i * 4 + 2] = d.ramp.blue[i];
            texels[i * 4 + 3] = 65535;
        }
        glBindTexture(GL_TEXTURE_1D, d.gammaTex);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA16, 256, 0, GL_RGBA, GL_UNSIGNED_SHORT, texels);
        d.rampDirty = false;
    }
    int ww = 0, wh = 0;
    // The drawable is measured in pixels and may differ from the window's size on high-density
    // displays. A size of 0 falls back on the back buffer's, which also keeps the divisions below
    // from dividing by 0.
    SDL_GL_GetDrawableSize(window, &ww, &wh);
    if (ww <= 0 || wh <= 0) {
        ww = w;
        wh = h;
    }
    // Nobody sees an offscreen window: its picture is drawn only when a
    // caller captures it (on a software rasteriser the ramp pass is most of
    // a frame's cost).
    if (PresentWaitsForRetrace() || !IsOffscreenDriver() || d.capture) {
        // Framebuffer 0 is the window. The tests are switched off because what the last draw left
        // could hide parts of the picture, and they stay off after this pass.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, ww, wh);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(d.program);
        // A draw's sampler objects stay bound to their units; the ramp pass
        // samples with the textures' own state (a sampler asking for mip
        // levels would make both textures read black).
        glBindSampler(0, 0);
        glBindSampler(1, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_1D, d.gammaTex);
        glUniform1i(glGetUniformLocation(d.program, "u_back"), 0);
        glUniform1i(glGetUniformLocation(d.program, "u_ramp"), 1);
        // Back-buffer pixels per window pixel. Example: 800 pixels shown 1600 wide give 0.5, so
        // the window pixel at x 100.5 reads texel 50.
        glUniform2f(glGetUniformLocation(d.program, "u_scale"),
                    static_cast<float>(w) / static_cast<float>(ww),
                    static_cast<float>(h) / static_cast<float>(wh));
        glUniform1f(glGetUniformLocation(d.program, "u_windowHeight"), static_cast<float>(wh));
        glBindVertexArray(d.vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
    }
    if (d.capture) {
        d.capturedW = static_cast<uint32_t>(ww);
        d.capturedH = static_cast<uint32_t>(wh);
        // glReadPixels returns the bottom row first, while captured runs from the top. With 600
        // rows, row 0 is copied from row 599.
        d.captured.assign(static_cast<size_t>(ww) * wh, 0);
        std::vector<uint32_t> rows(d.captured.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, ww, wh, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < wh; ++y)
            std::memcpy(&d.captured[static_cast<size_t>(y) * ww], &rows[static_cast<size_t>(wh - 1 - y) * ww],
                        static_cast<size_t>(ww) * 4);
    }
    // Running out of memory is the one GL error reported; FramePresent treats it as a loss. The
    // swap, the wait and the count still happen.
    const bool glFailed = glGetError() == GL_OUT_OF_MEMORY;
    SDL_GL_SwapWindow(window);
    // Where the swap doesn't wait for the display, the pacer holds the frame instead, so the two
    // don't add up.
    if (!PresentWaitsForRetrace()) PresentPacer().Wait();
    s_presentCount.fetch_add(1, std::memory_order_relaxed);
    // Puts back the framebuffer and the viewport that the picture pass replaced, so drawing can go
    // on as before the call.
    glBindFramebuffer(GL_FRAMEBUFFER, detail::CurrentFbo(this));
    glViewport(static_cast<GLint>(d.viewport.x), static_cast<GLint>(d.viewport.y),
               static_cast<GLsizei>(d.viewport.width), static_cast<GLsizei>(d.viewport.height));
    return glFailed ? D3DERR_DRIVERINTERNALERROR : S_OK;
}

// The limit is the set render target's size, else the back buffer's; empty or overhanging
// viewports are refused and leave the old one. y goes to GL unflipped because rows run from the
// top. Off the owner thread the value is merely stored.
Result Device::SetViewport(const Viewport& v) {
    const uint32_t tw = m_imp->target ? m_imp->target->Width() : m_imp->pp.backBufferWidth;
    const uint32_t th = m_imp->target ? m_imp->target->Height() : m_imp->pp.backBufferHeight;
    if (v.width == 0 || v.height == 0 || v.x + v.width > tw || v.y + v.height > th) return D3DERR_INVALIDCALL;
    m_imp->viewport = v;
    if (OnOwnerThread()) {
        glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
                   static_cast<GLsizei>(v.height));
        glDepthRange(v.minZ, v.maxZ);
    }
    return S_OK;
}

Result Device::GetViewport(Viewport* out) const {
    if (!out) return D3DERR_INVALIDCALL;
    *out = m_imp->viewport;
    return S_OK;
}

Result Device::SetGammaRamp(uint32_t, uint32_t, const GammaRamp& ramp) {
    m_imp->ramp = ramp;
    // The ramp takes effect at the next Present, which uploads it. The pixels in the back buffer
    // do not change.
    m_imp->rampDirty = true;
    return S_OK;
}

void Device::GetGammaRamp(uint32_t, GammaRamp* out) const {
    if (out) *out = m_imp->ramp;
}

// Makes a new surface object on each call, which the caller must release before a Reset, being in
// the default pool. It holds no pixels until LockRect reads them, and keeps a bare pointer to the
// device without a reference.
Result Device::GetBackBuffer(uint32_t, uint32_t, Surface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    auto* imp = new Surface::Imp;
    imp->kind = Surface::Imp::BackBuffer;
    imp->format = m_imp->pp.backBufferFormat;
    imp->own.width = m_imp->pp.backBufferWidth;
    imp->own.height = m_imp->pp.backBufferHeight;
    // Four bytes per pixel whatever the format, because LockRect reads the back buffer as 8-bit
    // BGRA.
    imp->own.pitch = static_cast<int32_t>(imp->own.width * 4);
    imp->device = this;
    *out = new Surface(POOL_DEFAULT, imp);
    (*out)->SetName("back buffer");
    return S_OK;
}

Result Device::GetDepthStencilSurface(Surface** out) {
    if (!out || !m_imp->pp.autoDepthStencil) return D3DERR_NOTFOUND;
    auto* imp = new Surface::Imp;
    // own.pitch is left alone here, which is how SetDepthStencilSurface tells this surface from
    // one with storage of its own.
    imp->kind = Surface::Imp::DepthStencil;
    imp->format = m_imp->pp.autoDepthStencilFormat;
    imp->own.width = m_imp->pp.backBufferWidth;
    imp->own.height = m_imp->pp.backBufferHeight;
    imp->device = this;
    *out = new Surface(POOL_DEFAULT, imp);
    (*out)->SetName("depth-stencil surface");
    return S_OK;
}

// For a back buffer the pixels are fetched from GL at each lock, the whole picture even if rect
// asks for a part, since UnlockRect writes all of it back. It needs the lockable flag, no
// multisampling and the owner thread. Other kinds hand out the bytes they already have, and
// depth-stencil surfaces can't be locked.
Result Surface::LockRect(LockedRect* out, const Rect* rect, uint32_t) {
    if (!out || m_imp->locked) return D3DERR_INVALIDCALL;
    if (m_imp->kind == Imp::DepthStencil) return D3DERR_INVALIDCALL;
    Level& l = *m_imp->level;
    if (m_imp->kind == Imp::BackBuffer) {
        const PresentParameters& pp = m_imp->device->m_imp->pp;
        if (m_imp->device->m_imp->samples > 0 || !(pp.flags & PRESENTFLAG_LOCKABLE_BACKBUFFER) ||
            !OnOwnerThread())
            return D3DERR_INVALIDCALL;
        l.bytes.assign(static_cast<size_t>(l.pitch) * l.height, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_imp->device->m_imp->fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, static_cast<GLsizei>(l.width), static_cast<GLsizei>(l.height), GL_BGRA,
                     GL_UNSIGNED_BYTE, l.bytes.data());
        // Binds for reading and drawing both, so later draws land in the back buffer again.
        glBindFramebuffer(GL_FRAMEBUFFER, m_imp->device->m_imp->fbo);
    } else if (l.bytes.empty()) {
        return D3DERR_INVALIDCALL;
    }
    size_t offset = 0;
    if (!LockOffset(m_imp->format, l, rect, &offset)) return D3DERR_INVALIDCALL;
    m_imp->locked = true;
    out->pitch = l.pitch;
    out->bits = l.bytes.data() + offset;
    return S_OK;
}

Result Surface::UnlockRect() {
    if (!m_imp->locked) return D3DERR_INVALIDCALL;
    m_imp->locked = false;
    if (m_imp->kind == Imp::BackBuffer && OnOwnerThread()) {
        // LockRect lets through only a back buffer without multisampling, so d.color names a
        // texture here and can take the upload.
        Device::Imp& d = *m_imp->device->m_imp;
        glBindTexture(GL_TEXTURE_2D, d.color);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(m_imp->level->width),
                        static_cast<GLsizei>(m_imp->level->height), GL_BGRA, GL_UNSIGNED_BYTE,
                        m_imp->level->bytes.data());
    }
    // A texture level shares its bytes with the texture, which must learn that its GL copy is out
    // of date.
    if (m_imp->owner) m_imp->owner->m_imp->dirty = true;
    return S_OK;
}

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, Texture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return D3DERR_INVALIDCALL;
    // A format of 0 bytes per pixel passes only if it is one of the DXT formats, since the pitch
    // code would take any other for a block format too.
    if (FormatDisabled(format) || (FormatBytes(format) == 0 && format != FMT_DXT1 && format != FMT_DXT2 &&
                                   format != FMT_DXT3 && format != FMT_DXT4 && format != FMT_DXT5))
        return D3DERR_WRONGTEXTUREFORMAT;
    // Render targets must be in the default pool, so they count among the resources that have to
    // be gone before a Reset.
    if ((usage & USAGE_RENDERTARGET) && pool != POOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Counts the levels down to 1 x 1 by halving the longer side. Example: 256 x 64 gives 256, 128
    // and so on to 1, which is 9 levels. A request of 0 or of more than that gets the full chain.
    uint32_t full = 1;
    for (uint32_t s = std::max(width, height); s > 1; s >>= 1) ++full;
    if (levels == 0 || levels > full) levels = full;
    auto* imp = new Texture::Imp;
    imp->format = format;
    imp->usage = usage;
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        Level l;
        l.width = w;
        l.height = h;
        l.pitch = static_cast<int32_t>(LevelPitch(format, w));
        l.bytes.assign(static_cast<size_t>(l.pitch) * LevelRows(format, h), 0);
        imp->levels.push_back(std::move(l));
        // The shorter side stops at 1 while the longer one goes on: 256 x 64 reaches 4 x 1, then 2
        // x 1 and 1 x 1.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    imp->locked.assign(levels, false);
    *out = new Texture(pool, imp);
    return S_OK;
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                           Surface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Block formats are refused along with unknown ones, as both have 0 bytes per pixel. The
    // surface lives in system memory and can take the result of GetRenderTargetData.
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide ||
        FormatBytes(format) == 0 || FormatDisabled(format))
        return D3DERR_INVALIDCALL;
    auto* imp = new Surface::Imp;
    imp->format = format;
    imp->own.width = width;
    imp->own.height = height;
    imp->own.pitch = static_cast<int32_t>(LevelPitch(format, width));
    imp->own.bytes.assign(static_cast<size_t>(imp->own.pitch) * height, 0);
    *out = new Surface(pool, imp);
    return S_OK;
}

// ---- render targets ----------------------------------------------------------------------

namespace {

// A render-target texture's GL copy is what draws and copies write: it is
// made once from the bytes and never uploaded over afterwards.
void EnsureTargetTexture(Texture* texture) {
    Texture::Imp& t = *texture->m_imp;
    // While nothing has marked the bytes as changed, the GL copy is left alone, because what was
    // drawn exists there and not in the bytes.
    if (t.glName && !t.dirty) return;
    if (!t.glName) glGenTextures(1, &t.glName);
    glBindTexture(GL_TEXTURE_2D, t.glName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const bool single = t.format == FMT_R32F;
    for (size_t l = 0; l < t.levels.size(); ++l)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), single ? GL_R32F : GL_RGBA8,
                     static_cast<GLsizei>(t.levels[l].width), static_cast<GLsizei>(t.levels[l].height), 0,
                     single ? GL_RED : GL_BGRA, single ? GL_FLOAT : GL_UNSIGNED_BYTE,
                     t.levels[l].bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Tells GL how long the chain is; a short chain would otherwise count as incomplete and could
    // not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t.levels.size() - 1));
    // A format without alpha must read as opaque, so its alpha comes from the constant one and not
    // from the stored byte.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, t.format == FMT_A8R8G8B8 ? GL_ALPHA : GL_ONE);
    // A one-channel target reads as (r, 1, 1, 1), as Direct3D samples it.
    if (single) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    }
    t.dirty = false;
}

bool IsTargetLevel(const Surface* s) {
    return s && s->m_imp->kind == Surface::Imp::TextureLevel && s->m_imp->owner &&
           (s->m_imp->owner->m_imp->usage & USAGE_RENDERTARGET);
}

GLint LevelIndex(const Surface* s) {
    // Works because level points into the owner's vector, so the distance from its start is the
    // mip level. It must not be asked of a surface without an owner.
    return static_cast<GLint>(s->m_imp->level - s->m_imp->owner->m_imp->levels.data());
}

// Attaches the colour of surface (null: the back buffer) to the bound
// framebuffer target.
void AttachColor(Device::Imp& d, GLenum target, Surface* s) {
    if (s) {
        // The GL texture must exist before it can be attached; for a render target nothing may
        // have made it yet.
        EnsureTargetTexture(s->m_imp->owner);
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->m_imp->owner->m_imp->glName,
                               LevelIndex(s));
    } else if (d.samples > 0) {
        glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d.color);
    } else {
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d.color, 0);
    }
}

}  // namespace

// Gives the framebuffer that drawing should go to. With the back buffer and its own depth set,
// that is d.fbo; otherwise it is targetFbo, attached afresh when targetDirty is set. It may or may
// not leave the result bound, so callers bind it themselves.
GLuint TargetFbo(Device::Imp& d) {
    if (!d.target && !d.depthSurface && d.ownDepth) return d.fbo;
    if (!OnOwnerThread()) return d.fbo;
    if (!d.targetFbo) {
        glGenFramebuffers(1, &d.targetFbo);
        d.targetDirty = true;
    }
    if (d.targetDirty) {
        glBindFramebuffer(GL_FRAMEBUFFER, d.targetFbo);
        AttachColor(d, GL_FRAMEBUFFER, d.target);
        GLuint depth = 0;
        if (d.depthSurface) {
            Surface::Imp& ds = *d.depthSurface->m_imp;
            // Storage for a depth surface is made at its first use, because creating it needs no
            // GL and this point is known to be on the owner thread.
            if (!ds.renderbuffer) {
                glGenRenderbuffers(1, &ds.renderbuffer);
                glBindRenderbuffer(GL_RENDERBUFFER, ds.renderbuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8,
                                      static_cast<GLsizei>(ds.own.width),
                                      static_cast<GLsizei>(ds.own.height));
            }
            depth = ds.renderbuffer;
        } else if (d.ownDepth) {
            depth = d.depth;
        }
        // A name of 0 detaches the depth buffer, which is what setting no depth surface asks for.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        d.targetDirty = false;
    }
    return d.targetFbo;
}

// Only target 0 exists. The back buffer is stored as a null target, so no surface object is kept
// for it; a texture level must come from a texture made with USAGE_RENDERTARGET.
Result Device::SetRenderTarget(uint32_t index, Surface* surface) {
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    Imp& d = *m_imp;
    Surface* next = nullptr;
    if (surface->m_imp->kind == Surface::Imp::BackBuffer) {
        if (surface->m_imp->device != this) return D3DERR_INVALIDCALL;
    } else if (IsTargetLevel(surface)) {
        next = surface;
        // Taken before the old target is released, so setting the same surface again can't delete
        // it in between.
        next->AddRef();
    } else {
        return D3DERR_INVALIDCALL;
    }
    if (d.target) d.target->Release();
    d.target = next;
    d.targetDirty = true;
    // Changing the target sets the viewport to all of it, as in Direct3D, so callers must set
    // their own viewport afterwards.
    d.viewport = Viewport{0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
    if (OnOwnerThread()) {
        glBindFramebuffer(GL_FRAMEBUFFER, TargetFbo(d));
        glViewport(0, 0, static_cast<GLsizei>(surface->Width()), static_cast<GLsizei>(surface->Height()));
        glDepthRange(0.0, 1.0);
    }
    return S_OK;
}

// The caller gets a reference to release on either road. For the back buffer that is a new
// default-pool surface.
Result Device::GetRenderTarget(uint32_t index, Surface** out) {
    if (index != 0 || !out) return D3DERR_INVALIDCALL;
    if (m_imp->target) {
        m_imp->target->AddRef();
        *out = m_imp->target;
        return S_OK;
    }
    return GetBackBuffer(0, 0, out);
}

// Three outcomes: no surface means no depth at all, a surface with pitch 0 means the back buffer's
// own depth, and any other is held with a reference and attached by TargetFbo.
Result Device::SetDepthStencilSurface(Surface* surface) {
    Imp& d = *m_imp;
    Surface* next = nullptr;
    bool own = false;
    if (surface) {
        if (surface->m_imp->kind != Surface::Imp::DepthStencil || surface->m_imp->device != this)
            return D3DERR_INVALIDCALL;
        if (surface->m_imp->own.pitch == 0) {
            own = true;  // the back buffer's own
        } else {
            next = surface;
            next->AddRef();
        }
    }
    if (d.depthSurface) d.depthSurface->Release();
    d.depthSurface = next;
    d.ownDepth = own;
    d.targetDirty = true;
    if (OnOwnerThread()) glBindFramebuffer(GL_FRAMEBUFFER, TargetFbo(d));
    return S_OK;
}

// Records a description; the renderbuffer follows in TargetFbo. The unnamed multisample and
// discard parameters are ignored, so the surface has one sample per pixel.
Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t, uint32_t,
                                         bool, Surface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return D3DERR_INVALIDCALL;
    if (format != FMT_D24S8 && format != FMT_D24X8 && format != FMT_D16 && format != FMT_D32)
        return D3DERR_INVALIDCALL;
    auto* imp = new Surface::Imp;
    imp->kind = Surface::Imp::DepthStencil;
    imp->format = format;
    imp->own.width = width;
    imp->own.height = height;
    imp->own.pitch = static_cast<int32_t>(width * 4);  // marks a surface with storage of its own
    imp->device = this;
    *out = new Surface(POOL_DEFAULT, imp);
    return S_OK;
}

namespace {

// Binds the colour of s for reading or drawing: the back buffer's own
// framebuffer (resolved first when multisampled and read), or a scratch
// framebuffer with the render-target level attached.
bool BindColor(Device* device, Surface* s, GLenum target, GLuint scratch) {
    Device::Imp& d = *device->m_imp;
    if (s->m_imp->kind == Surface::Imp::BackBuffer) {
        if (s->m_imp->device != device) return false;
        // The resolve also changes the draw framebuffer, so StretchRect has to bind its source
        // before its destination.
        if (d.samples > 0 && target == GL_READ_FRAMEBUFFER) {
            const GLint w = static_cast<GLint>(d.pp.backBufferWidth),
                        h = static_cast<GLint>(d.pp.backBufferHeight);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.resolveFbo);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, d.resolveFbo);
            return true;
        }
        glBindFramebuffer(target, d.fbo);
        return true;
    }
    if (!IsTargetLevel(s)) return false;
    glBindFramebuffer(target, scratch);
    AttachColor(d, target, s);
    return true;
}

bool RectInside(const Rect& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<int32_t>(s->Width()) && r.bottom <= static_cast<int32_t>(s->Height());
}

}  // namespace

Result Device::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                           TextureFilter filter) {
    if (!source || !dest || source == dest || !OnOwnerThread()) return D3DERR_INVALIDCALL;
    if (s_lossState.load() != 0) return D3DERR_DEVICELOST;
    const Rect sr = sourceRect ? *sourceRect
                               : Rect{0, 0, static_cast<int32_t>(source->Width()),
                                      static_cast<int32_t>(source->Height())};
    const Rect dr =
        destRect ? *destRect
                 : Rect{0, 0, static_cast<int32_t>(dest->Width()), static_cast<int32_t>(dest->Height())};
    // A rectangle outside its surface, empty or reversed is refused, so a blit here can't mirror
    // the picture.
    if (!RectInside(sr, source) || !RectInside(dr, dest)) return D3DERR_INVALIDCALL;
    Imp& d = *m_imp;
    // Two scratch framebuffers, 0 for reading and 1 for drawing, so source and destination can be
    // attached at the same time.
    if (!d.blitFbo[0]) glGenFramebuffers(2, d.blitFbo);
    Result r = S_OK;
    // A multisampled back buffer copied to the same rectangle resolves
    // straight into the destination: the same averaged samples, one pass
    // instead of a resolve and a copy (the two-step road stays for the rest).
    const bool direct = source->m_imp->kind == Surface::Imp::BackBuffer && source->m_imp->device == this &&
                        d.samples > 0 && dest->m_imp->kind != Surface::Imp::BackBuffer &&
                        sr.left == dr.left && sr.top == dr.top && sr.right == dr.right &&
                        sr.bottom == dr.bottom;
    bool resolved = false;
    if (direct && BindColor(this, dest, GL_DRAW_FRAMEBUFFER, d.blitFbo[1])) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
        // A blit obeys the scissor test, which would cut the copy to the last draw's rectangle.
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // If GL refuses the direct resolve, the two-step copy below is tried instead. Reading the
        // error also clears it, so it is not mistaken for one of the second try.
        resolved = glGetError() == GL_NO_ERROR;
    }
    if (resolved) {
        // done
    } else if (!BindColor(this, source, GL_READ_FRAMEBUFFER, d.blitFbo[0]) ||
               !BindColor(this, dest, GL_DRAW_FRAMEBUFFER, d.blitFbo[1])) {
        r = D3DERR_INVALIDCALL;
    } else {
        // Rows run from the top in every framebuffer of this device, so the
        // rectangles go over as they are.
        glDisable(GL_SCISSOR_TEST);
        // Sizes may differ here, and the filter decides how the pixels between are found. Point
        // and none take the nearest; the others blend.
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          GL_COLOR_BUFFER_BIT,
                          filter == TEXF_POINT || filter == TEXF_NONE ? GL_NEAREST : GL_LINEAR);
        if (glGetError() != GL_NO_ERROR) r = D3DERR_INVALIDCALL;
    }
    // Both binding points were moved above, so the drawing target is bound again on success and
    // failure alike.
    glBindFramebuffer(GL_FRAMEBUFFER, TargetFbo(d));
    return r;
}

Result Device::GetRenderTargetData(Surface* renderTarget, Surface* dest) {
    if (!renderTarget || !dest || !OnOwnerThread()) return D3DERR_INVALIDCALL;
    if (s_lossState.load() != 0) return D3DERR_DEVICELOST;
    Surface::Imp& out = *dest->m_imp;
    // Copies without converting: the destination must be a plain, unlocked surface of the same
    // size with 4 bytes per pixel, and R32F goes with R32F alone.
    if (out.kind != Surface::Imp::Plain || FormatBytes(out.format) != 4 || out.locked ||
        dest->Width() != renderTarget->Width() || dest->Height() != renderTarget->Height() ||
        (out.format == FMT_R32F) != (renderTarget->GetFormat() == FMT_R32F))
        return D3DERR_INVALIDCALL;
    const bool single = out.format == FMT_R32F;
    Imp& d = *m_imp;
    if (!d.blitFbo[0]) glGenFramebuffers(2, d.blitFbo);
    Result r = S_OK;
    if (!BindColor(this, renderTarget, GL_READ_FRAMEBUFFER, d.blitFbo[0])) {
        r = D3DERR_INVALIDCALL;
    } else {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // GL counts the row length in pixels, hence the pitch divided by 4. It is set back to 0
        // below because the other readbacks expect tightly packed rows.
        glPixelStorei(GL_PACK_ROW_LENGTH, out.own.pitch / 4);
        glReadPixels(0, 0, static_cast<GLsizei>(dest->Width()), static_cast<GLsizei>(dest->Height()),
                     single ? GL_RED : GL_BGRA, single ? GL_FLOAT : GL_UNSIGNED_BYTE, out.own.bytes.data());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, TargetFbo(d));
    return r;
}

namespace {
// Also keeps the 32-bit sum of lock offset and lock size in Buffer::Unlock far from wrapping.
constexpr uint32_t kMaxBufferBytes = 256u * 1024u * 1024u;
}

Result Device::CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t, Pool pool, VertexBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (bytes == 0 || bytes > kMaxBufferBytes) return D3DERR_INVALIDCALL;
    auto* imp = new Buffer::Imp;
    imp->bytes.assign(bytes, 0);
    // Decides how writes travel later: a dynamic buffer uploads changed ranges, another one the
    // whole contents. The GL buffer itself is made by UploadBuffer.
    imp->dynamic = (usage & USAGE_DYNAMIC) != 0;
    *out = new Buffer(pool, imp);
    return S_OK;
}

Result Device::CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format format, Pool pool,
                                 IndexBuffer** out) {
    const Result r = CreateVertexBuffer(bytes, usage, 0, pool, out);
    // *out is set only on success, so the format must not be written after a failure.
    if (!Failed(r)) (*out)->SetIndexFormat(format);
    return r;
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    if (!elements || !out) return D3DERR_INVALIDCALL;
    auto* imp = new VertexDeclaration::Imp;
    // The list ends at a stream of 0xFF, which is not stored; copying stops after 64 elements if
    // no end mark comes.
    for (int i = 0; i < 64 && elements[i].stream != 0xFF; ++i) imp->elements.push_back(elements[i]);
    *out = new VertexDeclaration(imp);
    return S_OK;
}

Result Device::SetTexture(uint32_t stage, Texture* texture) {
    if (stage >= m_imp->stages.size()) return D3DERR_INVALIDCALL;
    // The new texture gains its reference before the old one loses its own, so setting the same
    // texture twice keeps it alive.
    if (texture) texture->AddRef();
    if (m_imp->stages[stage]) m_imp->stages[stage]->Release();
    m_imp->stages[stage] = texture;
    return S_OK;
}

Result Device::SetFVF(uint32_t) { return S_OK; }

Result Device::SetSamplerMaxAnisotropy(uint32_t sampler, uint32_t value) {
    return sampler < 16 && value >= 1 ? S_OK : D3DERR_INVALIDCALL;
}

Caps Device::GetDeviceCaps() const {
    Caps caps;
    GLfloat aniso = 0.0f;
    if (s_fw.gl && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
    }
    // aniso stays 0 without the extension or a context, which gives false and a maximum of 1. A
    // driver value of 16 gives true and 16.
    caps.anisotropy = aniso >= 2.0f;
    caps.maxAnisotropy = aniso >= 1.0f ? static_cast<uint32_t>(aniso) : 1;
    return caps;
}

const PresentParameters& Device::GetPresentParameters() const { return m_imp->pp; }

void Device::SetPresentCapture(bool on) {
    m_imp->capture = on;
    // Dropping the pixels makes GetPresentedPixels fail until a Present has captured again, so no
    // old picture is taken for a new one.
    if (!on) m_imp->captured.clear();
}

bool Device::GetPresentedPixels(uint32_t* out, uint32_t width, uint32_t height) const {
    // The size must equal the captured drawable's, which may differ from the back buffer's;
    // nothing is scaled or cut. out needs room for width * height values.
    if (!out || m_imp->captured.empty() || width != m_imp->capturedW || height != m_imp->capturedH)
        return false;
    std::memcpy(out, m_imp->captured.data(), m_imp->captured.size() * 4);
    return true;
}

// For row vectors, with w taken from z. At z = zn the depth is 0; at z = zf it is zf before the
// division by w and 1 after it. A fovY of 90 degrees gives a yScale of 1. zn and zf must differ
// and aspect must not be 0.
void MatrixPerspectiveFovLH(float m[4][4], float fovY, float aspect, float zn, float zf) {
    std::memset(m, 0, sizeof(float) * 16);
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    m[0][0] = yScale / aspect;
    m[1][1] = yScale;
    m[2][2] = zf / (zf - zn);
    m[2][3] = 1.0f;
    m[3][2] = -zn * zf / (zf - zn);
}

// Depth runs from 0 at zn to 1 at zf and w stays 1. Example: with a width of 800, x = 400 lands on
// 1, the right edge. width, height and the depth range must not be 0.
void MatrixOrthoLH(float m[4][4], float width, float height, float zn, float zf) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = 1.0f / (zf - zn);
    m[3][2] = zn / (zn - zf);
    m[3][3] = 1.0f;
}

// Lines for the end of a vertex shader where clip control is missing. y is negated so that row 0
// is the top, and z goes from 0..w to -w..w: z = 0 becomes -w and z = w stays w.
const char* ShaderEpilogue() {
    return s_fw.clipControl ? ""
                            : "    gl_Position.y = -gl_Position.y;\n    gl_Position.z = 2.0 * gl_Position.z "
                              "- gl_Position.w;\n";
}

bool HasClipControl() { return s_fw.clipControl; }

void SimulateDeviceLost(bool resettable) { s_lossState.store(resettable ? 1 : 2); }

void OnDisplayChanged() {
    // A change of display is handled as a loss that can be reset. Nothing is rebuilt here;
    // RecoveryStep does that from the loop, with the callbacks.
    if (s_fw.device) s_lossState.store(1);
}

// ---- the framework ---------------------------------------------------------------------------

namespace {

std::atomic<std::thread::id> s_owner{};

// On the owning thread, and with the context current there: destroying
// another window (the splash) may leave no context current.
bool OnOwnerThread() {
    // Before SetOwnerThread has run, the stored id is that of no thread, so the answer is false
    // for everyone.
    if (s_owner.load() != std::this_thread::get_id()) return false;
    if (s_fw.gl && SDL_GL_GetCurrentContext() != s_fw.gl)
        return SDL_GL_MakeCurrent(SdlWindowOf(s_fw.window), s_fw.gl) == 0;
    return true;
}

void CallLost() {
    if (s_fw.lost) s_fw.lost(s_fw.context);
}
void CallDestroyed() {
    if (s_fw.destroyed) s_fw.destroyed(s_fw.context);
}
Result CallCreatedAndReset() {
    // created comes before reset, and a callback that isn't set counts as having succeeded.
    if (s_fw.created && Failed(s_fw.created(s_fw.device, s_fw.context))) return E_FAIL;
    if (s_fw.reset && Failed(s_fw.reset(s_fw.device, s_fw.context))) return E_FAIL;
    return S_OK;
}

// The old device goes (lost, destroyed); a new one is made (created, reset).
Result RemakeDevice(const DeviceSettings& settings, bool lostAlreadyCalled) {
    if (s_fw.device) {
        // ResetDevice has already called lost when it falls back to this function, so the
        // application is not told twice about one loss.
        if (!lostAlreadyCalled) CallLost();
        CallDestroyed();
        s_fw.device->Release();
        s_fw.device = nullptr;
    }
    s_lossState.store(0);
    Device* device = nullptr;
    const Result r = CreateDeviceImp(settings.pp, &device);
    // From here s_fw.device stays null, which RecoveryStep uses to tell a failed remake from a
    // device that is still there.
    if (Failed(r)) return r;
    s_fw.device = device;
    s_fw.settings = settings;
    s_fw.settings.pp = device->GetPresentParameters();
    s_fw.deviceLost = false;
    const Result cb = CallCreatedAndReset();
    if (Failed(cb)) {
        // A failed callback may have made part of its resources, so lost and destroyed run to let
        // the application drop them before the device goes.
        CallLost();
        CallDestroyed();
        s_fw.device->Release();
        s_fw.device = nullptr;
        return cb;
    }
    return S_OK;
}

// lost, Reset, reset; a failed Reset re-makes the device.
Result ResetDevice(const DeviceSettings& settings) {
    // The application's chance to release its default-pool resources. Whatever it keeps makes the
    // Reset below fail.
    CallLost();
    Result r = s_fw.device->Reset(settings.pp);
    if (Failed(r)) {
        if (r == D3DERR_DEVICELOST) {
            s_fw.deviceLost = true;
            return r;
        }
        return RemakeDevice(settings, true);
    }
    s_fw.settings = settings;
    s_fw.settings.pp = s_fw.device->GetPresentParameters();
    s_fw.deviceLost = false;
    // A failing reset callback is reported but the device stays, unlike in RemakeDevice, where it
    // is taken down.
    if (s_fw.reset && Failed(s_fw.reset(s_fw.device, s_fw.context))) return E_FAIL;
    return S_OK;
}

// Sizes the window first, then picks the cheaper road: a device on the same adapter that is not
// lost for good is reset, anything else is made anew. settings is a copy, so the window can be
// filled in without touching the caller's.
Result ChangeDevice(DeviceSettings settings, bool desktop) {
    settings.pp.deviceWindow = s_fw.window;
    ApplyWindowMode(settings.pp, desktop);
    if (s_fw.device && settings.adapterOrdinal == s_fw.settings.adapterOrdinal && s_lossState.load() != 2 &&
        !s_creationRefused.load())
        return ResetDevice(settings);
    return RemakeDevice(settings, false);
}

intptr_t FrameworkWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    // The application sees each message first, and by setting noFurther it keeps the framework
    // from acting on it.
    if (s_fw.msgProc) {
        bool noFurther = false;
        const intptr_t r = s_fw.msgProc(window, message, wParam, lParam, &noFurther, s_fw.context);
        if (noFurther) return r;
    }
    switch (message) {
        case WM_ACTIVATE:
            // The activation state is in the low 16 bits. RecoveryStep sleeps between frames while
            // this is false.
            s_fw.active = (wParam & 0xFFFF) != WA_INACTIVE;
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // The modifiers travel with the message (PlatInput.h).
            if ((wParam & 0xFFFF) == 0x0D && s_fw.altEnter && (wParam & KEYMOD_ALT)) ToggleFullScreen();
            return 0;
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
        case WM_PAINT:
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

// Reads a word such as -adapter:1, the prefix in any case. The rest must be a number up to the end
// of the word, from 0 to 1000000000: -adapter: and -adapter:1x are both refused, and out then
// keeps its value.
bool ParseIntAfter(const std::string& word, const char* prefix, int& out) {
    const size_t n = std::strlen(prefix);
    if (word.size() <= n || strncasecmp(word.c_str(), prefix, n) != 0) return false;
    char* end = nullptr;
    const long v = std::strtol(word.c_str() + n, &end, 10);
    if (!end || *end || v < 0 || v > 1000000000) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

FrameworkOverrides ParseFrameworkOverrides(const char* commandLine) {
    FrameworkOverrides o;
    if (!commandLine) return o;
    const char* p = commandLine;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        // Words are split at blanks, without regard to quotes. Unknown words are passed over, a
        // repeated option takes its last value, and -forcevsync above 1 is ignored.
        const std::string word(start, p);
        int v = 0;
        if (strcasecmp(word.c_str(), "-windowed") == 0)
            o.windowed = true;
        else if (ParseIntAfter(word, "-adapter:", v))
            o.adapter = v;
        else if (ParseIntAfter(word, "-forcevsync:", v) && v <= 1)
            o.forceVsync = v;
        else if (ParseIntAfter(word, "-quitafterframe:", v))
            o.quitAfterFrame = v;
    }
    return o;
}

// Has to come before FrameworkCreateWindow, which checks inited. The calling thread becomes the
// one allowed to use GL.
Result FrameworkInit(const char* commandLine, bool showErrorBoxes, bool handleAltEnter) {
    if (!VideoAvailable()) return E_FAIL;
    s_fw.overrides = ParseFrameworkOverrides(commandLine);
    s_fw.showErrorBoxes = showErrorBoxes;
    s_fw.altEnter = handleAltEnter;
    s_fw.inited = true;
    s_fw.active = true;
    s_fw.frames = 0;
    s_fw.quitPosted = false;
    SetOwnerThread();
    return S_OK;
}

void SetCallbacks(DeviceCreatedCallback created, DeviceResetCallback reset, DeviceLostCallback lost,
                  DeviceDestroyedCallback destroyed, MsgProcCallback msgProc, void* context) {
    s_fw.created = created;
    s_fw.reset = reset;
    s_fw.lost = lost;
    s_fw.destroyed = destroyed;
    s_fw.msgProc = msgProc;
    s_fw.context = context;
}

void SetLogHook(FrameworkLogHook hook) { s_logHook = hook; }

Result FrameworkCreateWindow(const char* title) {
    if (!s_fw.inited) return E_FAIL;
    if (s_fw.window) return S_OK;
    // SDL reads these when it makes the window and the context, so they must be set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window needs no depth buffer, because depth lives in the device's own framebuffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // A starting size; ApplyWindowMode gives the window its real one when a device is made. The
    // surface size is noted so that the offscreen road there can tell when it has to remake the
    // window.
    s_fw.window = CreateGameWindow(title, 800, 600);
    s_fw.surfaceWidth = 800;
    s_fw.surfaceHeight = 600;
    if (!s_fw.window) {
        Report("PlatGfx: the window could not be made: %s\n", SDL_GetError());
        return E_FAIL;
    }
    s_fw.gl = SDL_GL_CreateContext(SdlWindowOf(s_fw.window));
    if (!s_fw.gl) {
        Report("PlatGfx: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        // The window goes too, otherwise the next call would find it and report success without a
        // context.
        DestroyWindow(s_fw.window);
        s_fw.window = nullptr;
        return E_FAIL;
    }
    // Clip control is part of OpenGL 4.5 and an extension before it. The choice is made once here,
    // and the shaders, the winding and the overlay follow it.
    s_fw.clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    glGetIntegerv(GL_MAX_SAMPLES, &s_fw.maxSamples);
    SetWindowProc(s_fw.window, &FrameworkWindowProc);
    // FrameworkInit had no context to bind yet; this call makes the new one current.
    SetOwnerThread();
    return S_OK;
}

void SetCursorSettings(bool, bool) {}

// Turns a wish into settings that can work: the command line's overrides first, then the adapter,
// the size and the sample count. It works on a copy, so out is written on success alone.
bool FindValidDeviceSettings(DeviceSettings* out, const DeviceSettings& in, const MatchOptions& match) {
    if (!out || !VideoAvailable()) return false;
    DeviceSettings s = in;
    const uint32_t adapters = s_fw.d3d.GetAdapterCount();
    if (adapters == 0) return false;
    if (s_fw.overrides.adapter >= 0) s.adapterOrdinal = static_cast<uint32_t>(s_fw.overrides.adapter);
    if (s.adapterOrdinal >= adapters) {
        // An adapter that doesn't exist falls back to the first one, unless the caller asked for
        // its choice to be kept.
        if (match.adapterOrdinal == MATCH_PRESERVE_INPUT) return false;
        s.adapterOrdinal = 0;
    }
    if (s_fw.overrides.windowed) s.pp.windowed = true;
    if (s_fw.overrides.forceVsync >= 0) s.pp.vsync = s_fw.overrides.forceVsync != 0;
    if (s.pp.windowed) {
        // Clamped before the fitting, which divides by both sides and would fail on 0.
        s.pp.backBufferWidth = std::clamp<uint32_t>(s.pp.backBufferWidth, 1, kMaxBackBufferSide);
        s.pp.backBufferHeight = std::clamp<uint32_t>(s.pp.backBufferHeight, 1, kMaxBackBufferSide);
        FitWindowedSize(s.pp, static_cast<int>(s.adapterOrdinal));
    } else {
        const int display = static_cast<int>(s.adapterOrdinal);
        const int modes = SDL_GetNumDisplayModes(display);
        if (modes <= 0) return false;
        int best = -1;
        long bestDistance = 0;
        SDL_DisplayMode chosen{};
        for (int i = 0; i < modes; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
            // The distance is the sum of the differences in width and height. Example: for 1000 x
            // 700, the mode 1024 x 768 is 24 + 68 = 92 away and 800 x 600 is 300 away, so the
            // first wins. On a tie the mode listed earlier stays.
            const long distance = std::labs(m.w - static_cast<long>(s.pp.backBufferWidth)) +
                                  std::labs(m.h - static_cast<long>(s.pp.backBufferHeight));
            if (best < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
                chosen = m;
            }
        }
        if (best < 0) return false;
        s.pp.backBufferWidth = static_cast<uint32_t>(chosen.w);
        s.pp.backBufferHeight = static_cast<uint32_t>(chosen.h);
        s.pp.refreshRate = static_cast<uint32_t>(chosen.refresh_rate);
    }
    if (s.pp.multiSampleType >= 2) {
        // Without a context the limit isn't known, so 4 is assumed. SamplesFor clamps again when
        // the device is made.
        const int max = s_fw.gl ? s_fw.maxSamples : 4;
        s.pp.multiSampleType =
            static_cast<uint32_t>(std::min<int>(static_cast<int>(s.pp.multiSampleType), max));
        if (s.pp.multiSampleType < 2) s.pp.multiSampleType = 0;
    } else {
        s.pp.multiSampleType = 0;
    }
    if (s.pp.multiSampleType != 0) s.pp.flags &= ~PRESENTFLAG_LOCKABLE_BACKBUFFER;
    *out = s;
    return true;
}

Result CreateDeviceFromSettings(const DeviceSettings& settings, bool, bool) {
    if (!s_fw.window) return E_FAIL;
    if (!OnOwnerThread()) return D3DERR_INVALIDCALL;
    // New settings from outside replace the ones saved for Alt+Enter, so a later return to a
    // window must not bring the old ones back.
    s_fw.haveWindowedSettings = false;
    return ChangeDevice(settings, false);
}

Result CreateDevice(uint32_t adapter, bool windowed, int width, int height) {
    DeviceSettings s;
    s.adapterOrdinal = adapter;
    s.pp.windowed = windowed;
    s.pp.backBufferWidth = width > 0 ? static_cast<uint32_t>(width) : 640;
    s.pp.backBufferHeight = height > 0 ? static_cast<uint32_t>(height) : 480;
    s.pp.flags = PRESENTFLAG_LOCKABLE_BACKBUFFER;
    DeviceSettings found;
    MatchOptions match;
    if (!FindValidDeviceSettings(&found, s, match)) {
        // A window can be tried with the settings as asked, for instance when no display is
        // listed. Full screen needs a known display mode, so it fails.
        if (!windowed) return D3DERR_NOTAVAILABLE;
        found = s;
    }
    return CreateDeviceFromSettings(found, true, true);
}

DeviceSettings GetDeviceSettings() { return s_fw.settings; }
Device* GetD3DDevice() { return s_fw.device; }
WindowHandle GetHWND() { return s_fw.window; }
bool IsDeviceLost() { return s_fw.deviceLost || s_lossState.load() != 0; }
bool IsWindowed() { return s_fw.settings.pp.windowed; }

Result FramePresent() {
    if (!s_fw.device) return D3DERR_INVALIDCALL;
    const Result r = s_fw.device->Present();
    // A driver error counts as a loss that can be reset. A state already set is kept, so a loss
    // for good is not turned into a lesser one.
    if (r == D3DERR_DEVICELOST || r == D3DERR_DRIVERINTERNALERROR) {
        s_fw.deviceLost = true;
        if (s_lossState.load() == 0) s_lossState.store(1);
    }
    if (!Failed(r)) CountFrame();
    return r;
}

bool IsWindowSeen() { return !IsOffscreenDriver(); }

namespace {
// While false, CountFrame does nothing, so presented frames neither add to the count nor bring
// -quitafterframe closer.
bool s_frameCounting = true;
}  // namespace

void SetFrameCounting(bool on) { s_frameCounting = on; }

void CountFrame() {
    if (!s_frameCounting) return;
    ++s_fw.frames;
    if (s_fw.overrides.quitAfterFrame > 0 && s_fw.frames >= s_fw.overrides.quitAfterFrame &&
        !s_fw.quitPosted) {
        s_fw.quitPosted = true;
        // Posted as a close message instead of ending at once, so the application's message
        // callback sees it as it would a user's close.
        PostMessage(s_fw.window, WM_CLOSE, 0, 0);
    }
}

// One step of the loop's recovery, returning at once if there is nothing to do. The sleep of 50 ms
// keeps a lost or inactive program from taking a whole processor.
void RecoveryStep() {
    if (!s_fw.device) return;
    if (s_lossState.load() != 0) s_fw.deviceLost = true;
    if (s_fw.deviceLost || !s_fw.active) plat::Sleep(50);
    if (!s_fw.deviceLost) return;
    const Result level = s_fw.device->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST) return;
    // A copy, because ResetDevice writes s_fw.settings while it still reads its argument.
    DeviceSettings settings = s_fw.settings;
    if (!Failed(ResetDevice(settings))) return;
    // Said once: with the device gone, later calls return at the top. If a device remains and is
    // still lost, the next step tries again.
    if (!s_fw.device) {
        Report("PlatGfx: the device could not be restored%s%s\n");
    }
}

void ToggleFullScreen() {
    if (!s_fw.device) return;
    if (s_fw.settings.pp.windowed) {
        // Saved before anything changes, so that going back restores the window's size and not the
        // desktop's.
        s_fw.windowedSettings = s_fw.settings;
        s_fw.haveWindowedSettings = true;
        DeviceSettings s = s_fw.settings;
        SDL_DisplayMode desktop{};
        // Full screen here takes the desktop's own size, so the display mode need not change. If
        // SDL can't tell it, the window's size is used.
        if (SDL_GetDesktopDisplayMode(static_cast<int>(s.adapterOrdinal), &desktop) == 0) {
            s.pp.backBufferWidth = static_cast<uint32_t>(desktop.w);
            s.pp.backBufferHeight = static_cast<uint32_t>(desktop.h);
        }
        s.pp.windowed = false;
        ChangeDevice(s, true);
    } else {
        DeviceSettings s = s_fw.haveWindowedSettings ? s_fw.windowedSettings : s_fw.settings;
        s.pp.windowed = true;
        s_fw.haveWindowedSettings = false;
        ChangeDevice(s, false);
    }
}

void SetActive(bool active) { s_fw.active = active; }

// The order matters: the device deletes its GL objects while the context still lives, and the
// context goes before the window it was made for. The callbacks run first, so the application can
// release its resources while the device exists.
void FrameworkShutdown(int) {
    if (s_fw.device) {
        CallLost();
        CallDestroyed();
        s_fw.device->Release();
        s_fw.device = nullptr;
    }
    if (s_fw.gl) {
        SDL_GL_MakeCurrent(SdlWindowOf(s_fw.window), nullptr);
        SDL_GL_DeleteContext(s_fw.gl);
        s_fw.gl = nullptr;
    }
    if (s_fw.window) {
        DestroyWindow(s_fw.window);
        s_fw.window = nullptr;
    }
    s_lossState.store(0);
    s_fw.deviceLost = false;
    s_fw.inited = false;
    s_fw.settings = DeviceSettings();
}

int GetFrameCount() { return s_fw.frames; }

// A context can be current on one thread at a time, so a former owner must have let go of it
// before another thread calls this.
void SetOwnerThread() {
    s_owner.store(std::this_thread::get_id());
    if (s_fw.gl && s_fw.window) SDL_GL_MakeCurrent(SdlWindowOf(s_fw.window), s_fw.gl);
}

// Readies the back buffer for code that draws with plain GL: the whole buffer as viewport and GL's
// default clip space. After true, EndOverlay must be called before the device draws again, or its
// depth and y would be read by the wrong rules. It has to come before Present to be seen.
bool BeginOverlay(OverlayTarget* out) {
    Device* device = s_fw.device;
    if (!out || !device || !s_fw.gl || !OnOwnerThread()) return false;
    Device::Imp& d = *device->m_imp;
    out->sdlWindow = SdlWindowOf(s_fw.window);
    out->glContext = s_fw.gl;
    out->width = d.pp.backBufferWidth;
    out->height = d.pp.backBufferHeight;
    if (!out->sdlWindow) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    glViewport(0, 0, static_cast<GLsizei>(out->width), static_cast<GLsizei>(out->height));
    if (s_fw.clipControl) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    return true;
}

// Brings back the device's clip space and stored viewport after BeginOverlay.
void EndOverlay() {
    Device* device = s_fw.device;
    if (!device || !OnOwnerThread()) return;
    const Device::Imp& d = *device->m_imp;
    if (s_fw.clipControl) glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glBindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    const Viewport& v = d.viewport;
    glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
               static_cast<GLsizei>(v.height));
}

}  // namespace plat::gfx

// ---- what the drawing half of the device reads -----------------------------------------------

namespace plat::gfx::detail {

bool OnOwner() { return OnOwnerThread(); }
bool IsLost() { return s_lossState.load() != 0; }
uint32_t BackBufferFbo(Device* device) { return device->m_imp->fbo; }
uint32_t CurrentFbo(Device* device) { return plat::gfx::TargetFbo(*device->m_imp); }
// A reference to the pointer, so the drawing code can store its state here. It is null until then.
DrawState*& DrawStateOf(Device* device) { return device->m_imp->draw; }
Texture* StageTexture(const Device* device, uint32_t stage) {
    return stage < device->m_imp->stages.size() ? device->m_imp->stages[stage] : nullptr;
}
uint32_t StageCount(const Device* device) { return static_cast<uint32_t>(device->m_imp->stages.size()); }
// Gives null for a level that doesn't exist, and pitch is then not written.
const uint8_t* LevelBytes(const Texture* texture, uint32_t level, int32_t* pitch) {
    if (level >= texture->m_imp->levels.size()) return nullptr;
    *pitch = texture->m_imp->levels[level].pitch;
    return texture->m_imp->levels[level].bytes.data();
}
// Reads the flag and clears it in one go, so a caller that gets true must upload the bytes, or the
// change is lost to later draws.
bool TakeDirty(Texture* texture) {
    const bool dirty = texture->m_imp->dirty;
    texture->m_imp->dirty = false;
    return dirty;
}
uint32_t& GLName(Texture* texture) { return texture->m_imp->glName; }
const std::vector<uint8_t>& BufferBytes(const Buffer* buffer) { return buffer->m_imp->bytes; }
uint32_t CompileShader(uint32_t kind, const char* text, std::string* log) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok) return s;
    char buffer[2048];
    GLsizei n = 0;
    glGetShaderInfoLog(s, sizeof(buffer), &n, buffer);
    // The message is appended, not assigned, so one string can gather the errors of several
    // shaders. The failed shader is deleted and 0 returned, so the caller has nothing to free.
    if (log) *log += std::string(buffer, static_cast<size_t>(std::max(n, 0)));
    glDeleteShader(s);
    return 0;
}
// Brings the GL copy up to date and leaves it bound to target. It must run with the context
// current.
uint32_t UploadBuffer(Buffer* buffer, uint32_t target) {
    Buffer::Imp& b = *buffer->m_imp;
    if (!b.gl) glGenBuffers(1, &b.gl);
    glBindBuffer(target, b.gl);
    // The whole contents go over, so a pending range or discard is settled with them.
    if (b.dirty) {
        glBufferData(target, static_cast<GLsizeiptr>(b.bytes.size()), b.bytes.data(),
                     b.dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        b.dirty = false;
        b.discard = false;
        b.dirtyLow = b.dirtyHigh = 0;
    } else if (b.dynamic && b.dirtyHigh > b.dirtyLow) {
        // DISCARD: the old contents go and the written part starts at 0;
        // NOOVERWRITE: only the new range, without waiting for the GPU.
        const uint32_t lo = b.discard ? 0 : b.dirtyLow;
        // Unsynchronized mapping doesn't wait for draws in flight, so a caller without
        // LOCK_DISCARD must not rewrite bytes that such a draw still reads. After a discard, what
        // lies beyond dirtyHigh is undefined in the GL copy.
        const GLbitfield access =
            GL_MAP_WRITE_BIT | (b.discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
        void* to = glMapBufferRange(target, lo, b.dirtyHigh - lo, access);
        // When the mapping fails, the whole buffer is sent from the master copy, which holds all
        // writes so far.
        if (to) {
            std::memcpy(to, b.bytes.data() + lo, b.dirtyHigh - lo);
            glUnmapBuffer(target);
        } else {
            glBufferData(target, static_cast<GLsizeiptr>(b.bytes.size()), b.bytes.data(), GL_STREAM_DRAW);
        }
        b.discard = false;
        b.dirtyLow = b.dirtyHigh = 0;
    }
    return b.gl;
}

}  // namespace plat::gfx::detail
