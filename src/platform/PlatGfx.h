// A Direct3D-9-shaped graphics device over an OpenGL 3.3 core context in an
// SDL2 window, and the window framework the engine drives it through.
//
// Drawing conventions every render layer relies on:
// - glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE): row 0 and v = 0 are the top,
//   rectangles are top-left, clip z runs over [0, w] with glDepthRange(0, 1).
//   Without clip control the shader fallback appends y = -y, z = 2z - w
//   (ShaderEpilogue()) and the front face flips.
// - Front faces are clockwise (GL_CW; GL_CCW in the fallback).
// - Matrices are row-vector matrices uploaded as stored (transpose GL_FALSE);
//   GLSL writes M * v.
// - Packed colours are read with size GL_BGRA; no half-pixel shift.
//
// The device draws into a back buffer of its own (a framebuffer object);
// Present runs it through the gamma ramp into the window. The desktop's own
// ramp is never touched. The back buffer is lockable only without MSAA.
//
// Resources are reference counted and may be created or locked on any
// thread: they keep their bytes in memory and GL objects are made on the
// device-owning thread at first use. GL itself runs only on the thread that
// owns the device (the one that created it, or the one that claimed it).
//
// Without a display and without SDL_VIDEODRIVER the "offscreen" driver is
// used (PlatWindow.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/PlatWindow.h"

namespace plat::gfx {

// Results, named as Direct3D 9 names them.
using Result = int32_t;
constexpr Result MakeD3DResult(uint32_t code) { return static_cast<Result>(0x88760000u | code); }
constexpr Result S_OK = 0;
constexpr Result E_FAIL = static_cast<Result>(0x80004005u);
constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
constexpr Result E_INVALIDARG = static_cast<Result>(0x80070057u);
constexpr Result D3DERR_OUTOFVIDEOMEMORY = MakeD3DResult(380);
constexpr Result D3DERR_WRONGTEXTUREFORMAT = MakeD3DResult(2072);
constexpr Result D3DERR_UNSUPPORTEDCOLOROPERATION = MakeD3DResult(2073);
constexpr Result D3DERR_UNSUPPORTEDCOLORARG = MakeD3DResult(2074);
constexpr Result D3DERR_UNSUPPORTEDALPHAOPERATION = MakeD3DResult(2075);
constexpr Result D3DERR_UNSUPPORTEDALPHAARG = MakeD3DResult(2076);
constexpr Result D3DERR_TOOMANYOPERATIONS = MakeD3DResult(2077);
constexpr Result D3DERR_CONFLICTINGTEXTUREFILTER = MakeD3DResult(2078);
constexpr Result D3DERR_UNSUPPORTEDFACTORVALUE = MakeD3DResult(2079);
constexpr Result D3DERR_CONFLICTINGRENDERSTATE = MakeD3DResult(2081);
constexpr Result D3DERR_UNSUPPORTEDTEXTUREFILTER = MakeD3DResult(2082);
constexpr Result D3DERR_DRIVERINTERNALERROR = MakeD3DResult(2087);
constexpr Result D3DERR_NOTFOUND = MakeD3DResult(2150);
constexpr Result D3DERR_MOREDATA = MakeD3DResult(2151);
constexpr Result D3DERR_DEVICELOST = MakeD3DResult(2152);
constexpr Result D3DERR_DEVICENOTRESET = MakeD3DResult(2153);
constexpr Result D3DERR_NOTAVAILABLE = MakeD3DResult(2154);
constexpr Result D3DERR_INVALIDDEVICE = MakeD3DResult(2155);
constexpr Result D3DERR_INVALIDCALL = MakeD3DResult(2156);
inline bool Failed(Result r) { return r < 0; }

// Formats, by their Direct3D 9 numbers.
enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_R3G3B2 = 27,
    FMT_P8 = 41,
    FMT_D32 = 71,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D16 = 80,
    FMT_R32F = 114,          // one float channel: render targets and their read-back
    FMT_DXT1 = 0x31545844u,  // 'DXT1'
    FMT_DXT2 = 0x32545844u,
    FMT_DXT3 = 0x33545844u,
    FMT_DXT4 = 0x34545844u,
    FMT_DXT5 = 0x35545844u,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
};
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST,
    PT_LINESTRIP,
    PT_TRIANGLELIST,
    PT_TRIANGLESTRIP,
    PT_TRIANGLEFAN
};
// Bytes of one pixel, 0 for block-compressed and unknown formats.
int FormatBytes(Format format);

enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2 };
enum Usage : uint32_t {
    USAGE_RENDERTARGET = 1,
    USAGE_DEPTHSTENCIL = 2,
    USAGE_WRITEONLY = 8,
    USAGE_DYNAMIC = 0x200
};
enum ResourceType : uint32_t { RTYPE_SURFACE = 1, RTYPE_TEXTURE = 3 };
// Lock flags of dynamic buffers: NOOVERWRITE promises not to touch what
// earlier draws read (the GL copy is written unsynchronised at the locked
// range); DISCARD gives up the old contents (the GL copy is invalidated and
// written again from 0).
enum LockFlags : uint32_t { LOCK_NOOVERWRITE = 0x1000, LOCK_DISCARD = 0x2000 };
enum ClearFlags : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };
constexpr uint32_t PRESENTFLAG_LOCKABLE_BACKBUFFER = 1;
constexpr int kMaxTextureSide = 8192;

struct Rect {
    int32_t left, top, right, bottom;
};
struct LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};
struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};
struct GammaRamp {
    uint16_t red[256], green[256], blue[256];
};
struct Caps {
    bool anisotropy = true;
    uint32_t maxAnisotropy = 16;
    uint32_t maxSimultaneousTextures = 8;
    uint32_t maxTextureWidth = kMaxTextureSide;
    uint32_t maxTextureHeight = kMaxTextureSide;
    bool dynamicTextures = true;  // textures may be made with USAGE_DYNAMIC
};

// What the device is asked for.
struct PresentParameters {
    uint32_t backBufferWidth = 800;
    uint32_t backBufferHeight = 600;
    Format backBufferFormat = FMT_A8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    WindowHandle deviceWindow = nullptr;
    bool windowed = true;
    bool autoDepthStencil = true;
    Format autoDepthStencilFormat = FMT_D24S8;
    uint32_t flags = 0;
    uint32_t refreshRate = 0;
    bool vsync = true;  // presentation interval default (one)
};

// A reference-counted device resource.
class Resource {
public:
    void AddRef();
    // Returns the count left; deletes at zero.
    uint32_t Release();
    uint32_t RefCount() const;
    Pool GetPool() const { return m_pool; }
    // A name for the device's reports (Reset names the default-pool
    // resources that keep it from resetting).
    void SetName(const char* name);
    const std::string& GetName() const { return m_name; }

protected:
    explicit Resource(Pool pool);
    virtual ~Resource();

private:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    std::atomic<uint32_t> m_refs{1};
    Pool m_pool;
    std::string m_name;
};

class Surface;

// Texture kinds, as the procedural textures number them.
enum TextureType : uint32_t { TEXTYPE_2D = 0, TEXTYPE_VOLUME = 1, TEXTYPE_CUBE = 2 };
// Cube faces in Direct3D's (and GL's) order.
enum CubeFace : uint32_t {
    CUBEMAP_FACE_POSITIVE_X = 0,
    CUBEMAP_FACE_NEGATIVE_X,
    CUBEMAP_FACE_POSITIVE_Y,
    CUBEMAP_FACE_NEGATIVE_Y,
    CUBEMAP_FACE_POSITIVE_Z,
    CUBEMAP_FACE_NEGATIVE_Z
};
struct Box {
    uint32_t left, top, right, bottom, front, back;
};
struct LockedBox {
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

// A 2D, volume or cube texture (the base texture the effects and stages
// take). The 2D calls refuse volume and cube textures, which lock through
// their own calls (PlatGfxVolume.cpp).
class Texture : public Resource {
public:
    uint32_t GetLevelCount() const;
    Result GetSurfaceLevel(uint32_t level, Surface** out);
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockRect(uint32_t level);
    uint32_t Width(uint32_t level = 0) const;
    uint32_t Height(uint32_t level = 0) const;
    Format GetFormat() const;
    TextureType GetType() const;
    // Slices of a volume level (1 for 2D and cube textures).
    uint32_t Depth(uint32_t level = 0) const;
    // Volume textures; a null box locks the whole level.
    Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags);
    Result UnlockBox(uint32_t level);
    // Cube textures, a face's level at a time.
    Result LockRect(CubeFace face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockRect(CubeFace face, uint32_t level);

    struct Imp;
    Imp* m_imp;

private:
    friend class Device;
    Texture(Pool pool, Imp* imp);
    ~Texture() override;
};

class Surface : public Resource {
public:
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockRect();
    uint32_t Width() const;
    uint32_t Height() const;
    Format GetFormat() const;

    struct Imp;
    Imp* m_imp;

private:
    friend class Device;
    friend class Texture;
    Surface(Pool pool, Imp* imp);
    ~Surface() override;
};

class Buffer : public Resource {
public:
    // size 0 locks the whole buffer.
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    Result Unlock();
    uint32_t Size() const;
    // Index buffers: FMT_INDEX16 (the default) or FMT_INDEX32.
    void SetIndexFormat(Format format);
    Format GetIndexFormat() const;

    struct Imp;
    Imp* m_imp;

private:
    friend class Device;
    Buffer(Pool pool, Imp* imp);
    ~Buffer() override;
};
using VertexBuffer = Buffer;
using IndexBuffer = Buffer;

// One element of a vertex declaration; stream 0xFF ends the list.
struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,
    DECLTYPE_UNUSED = 17
};
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_COLOR = 10
};

class VertexDeclaration : public Resource {
public:
    int ElementCount() const;
    const VertexElement* Elements() const;

    struct Imp;
    Imp* m_imp;

private:
    friend class Device;
    explicit VertexDeclaration(Imp* imp);
    ~VertexDeclaration() override;
};

// Presents pace themselves: with no retrace to wait on (the offscreen driver,
// vsync off) Present waits out the rest of the frame period. The period is a
// setting of the caller's (0 switches the wait off); the count tells a frame
// loop that a device presented, so it need not pace the frame again.
void SetPresentPacingPeriod(double seconds);
uint64_t GetPresentCount();

class Device;
class Effect;

// Render states, sampler states and their values, by their Direct3D 9 numbers.
enum RenderState : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_COLORWRITEENABLE = 168,
    RS_BLENDOP = 171,
    RS_SCISSORTESTENABLE = 174,
    RS_COUNT = 210
};
enum SamplerState : uint32_t {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MAXANISOTROPY = 10,
    SAMP_COUNT = 14
};
enum Blend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11
};
enum Cmp : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8
};
enum Cull : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum Fill : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum StencilOp : uint32_t {
    STENCILOP_KEEP = 1,
    STENCILOP_ZERO,
    STENCILOP_REPLACE,
    STENCILOP_INCRSAT,
    STENCILOP_DECRSAT,
    STENCILOP_INVERT,
    STENCILOP_INCR,
    STENCILOP_DECR
};
enum TextureAddress : uint32_t { TADDRESS_WRAP = 1, TADDRESS_MIRROR, TADDRESS_CLAMP, TADDRESS_BORDER };
enum TextureFilter : uint32_t { TEXF_NONE = 0, TEXF_POINT, TEXF_LINEAR, TEXF_ANISOTROPIC };
// Direct3D's defaults of the render states this device keeps.
uint32_t DefaultRenderState(uint32_t state);

// The adapters (displays) and what they support.
class Direct3D {
public:
    uint32_t GetAdapterCount() const;
    Result CheckDeviceFormat(uint32_t adapter, Format adapterFormat, uint32_t usage, ResourceType type,
                             Format format) const;
    Result CheckDepthStencilMatch(uint32_t adapter, Format adapterFormat, Format renderTarget,
                                  Format depthStencil) const;
};

class Device {
public:
    uint32_t AddRef();
    uint32_t Release();

    Result TestCooperativeLevel();
    Result Reset(const PresentParameters& params);
    Result BeginScene();
    Result EndScene();
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil);
    Result Present();
    Result SetViewport(const Viewport& viewport);
    Result GetViewport(Viewport* out) const;
    Result SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp);
    void GetGammaRamp(uint32_t swapChain, GammaRamp* out) const;
    // The back buffer surface (one reference for the caller).
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, Surface** out);
    Result GetDepthStencilSurface(Surface** out);
    // Render targets: a render-target texture's level (or the back buffer)
    // takes the draws and clears; null depth draws without one. Setting
    // target 0 makes the viewport the whole target. Reset puts the back
    // buffer and its own depth-stencil back.
    Result SetRenderTarget(uint32_t index, Surface* surface);
    Result GetRenderTarget(uint32_t index, Surface** out);
    Result SetDepthStencilSurface(Surface* surface);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface** out);
    // Copies between the back buffer and render-target levels (null
    // rectangles: whole surfaces), scaled with the filter.
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter);
    // Reads a render target (or the back buffer) into a plain surface of
    // its size and a 4-byte format.
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest);
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                         Pool pool, Texture** out);
    // Volume and cube textures (PlatGfxVolume.cpp): managed or system
    // memory, no render targets.
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                               uint32_t usage, Format format, Pool pool, Texture** out);
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             Texture** out);
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       Surface** out);
    // A render-target surface of its own (a one-level render-target texture
    // in the default pool behind it): draws and clears go to it, and
    // GetRenderTargetData reads it back. Multisampling is not offered.
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                              uint32_t quality, bool lockable, Surface** out);
    Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** out);
    Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, Format format, Pool pool, IndexBuffer** out);
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out);
    Result SetTexture(uint32_t stage, Texture* texture);
    Texture* GetTexture(uint32_t stage) const;
    // The device's state and sampler tables; draws apply what changed.
    Result SetRenderState(uint32_t state, uint32_t value);
    uint32_t GetRenderState(uint32_t state) const;
    // The rectangle RS_SCISSORTESTENABLE cuts draws and clears to, in
    // render-target pixels from the top left.
    Result SetScissorRect(const Rect* rect);
    Result GetScissorRect(Rect* out) const;
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    uint32_t GetSamplerState(uint32_t sampler, uint32_t type) const;
    // Streams 0 and 1, the index buffer and the declaration the draws read.
    // Attributes go to fixed locations the effects' shaders declare:
    // position 0, normal 1, colour 2 (second colour 7), texture coordinates
    // 3 and 4, tangent 5, binormal 6.
    Result SetVertexDeclaration(VertexDeclaration* declaration);
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    Result SetIndices(IndexBuffer* buffer);
    // Draws through the program of the effect pass in progress. A draw past
    // its buffers, or in a pass that did not compile, is refused
    // (D3DERR_INVALIDCALL); a checked draw without a pass (or on a lost
    // device) is counted but rasterises nothing.
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitives);
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitives, const void* vertices, uint32_t stride);
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                                uint32_t startIndex, uint32_t primitives);
    // Draw calls made so far (tests and statistics).
    uint64_t GetDrawCount() const;
    Result SetFVF(uint32_t fvf);
    Result SetSamplerMaxAnisotropy(uint32_t sampler, uint32_t value);
    Caps GetDeviceCaps() const;
    const PresentParameters& GetPresentParameters() const;
    // The pixels last presented to the window, top row first, as
    // 0xAARRGGBB words (only while capturing: SetPresentCapture).
    void SetPresentCapture(bool on);
    bool GetPresentedPixels(uint32_t* out, uint32_t width, uint32_t height) const;

    struct Imp;
    Imp* m_imp;

private:
    friend Result CreateDeviceImp(const PresentParameters&, Device**);
    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
};

// D3DX's image files, read by the image reader (PlatImage.h).
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 0;  // in the file
    Format format = FMT_UNKNOWN;
    uint32_t depth = 1;  // slices of a volume file
    TextureType type = TEXTYPE_2D;
};
Result GetImageInfoFromFileInMemory(const void* data, uint32_t size, ImageInfo* out);
// A managed texture in the file's own format with the full mip chain (the
// file's levels for DDS, box-filtered levels otherwise). With powerOfTwo the
// texture is made to powers of two and holds the image at its top left; the
// description keeps the image's own size.
Result CreateTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                     ImageInfo* info, bool powerOfTwo = false);

// The same for volume and cube DDS files (PlatGfxVolume.cpp); a file of
// another kind is refused.
Result CreateVolumeTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                           ImageInfo* info);
Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, uint32_t size, Texture** out,
                                         ImageInfo* info);

// Decodes DXT1 to DXT5 blocks of a w x h level into 0xAARRGGBB words, top
// row first (the upload path of drivers without S3TC).
void DecodeDXT(Format format, const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t* out);

// D3DX's left-handed projections (depth 0 to 1, row vectors).
void MatrixPerspectiveFovLH(float out[4][4], float fovY, float aspect, float zn, float zf);
void MatrixOrthoLH(float out[4][4], float width, float height, float zn, float zf);

// The shader lines the fallback appends without clip control (empty with it).
const char* ShaderEpilogue();
// True when GL_ARB_clip_control (or GL 4.5) is in use.
bool HasClipControl();

// Emulates an adapter without a format (tests of the format choice).
void SetFormatDisabled(Format format, bool disabled);
// Emulates an adapter that makes no device at all (tests of the fallbacks).
void SetCreationRefused(bool refused);
// Called by the message pump when a display is added, removed or changed.
void OnDisplayChanged();

// Makes the device lost, as a display change or a lost focus would:
// resettable devices come back through Reset; others fail Reset so that the
// framework re-makes them.
void SimulateDeviceLost(bool resettable);

// ---- window framework ------------------------------------------------------------

struct DeviceSettings {
    uint32_t adapterOrdinal = 0;
    Format adapterFormat = FMT_A8R8G8B8;
    uint32_t behaviorFlags = 0;
    PresentParameters pp;
};

enum MatchType { MATCH_IGNORE_INPUT, MATCH_PRESERVE_INPUT, MATCH_CLOSEST_TO_INPUT };
struct MatchOptions {
    MatchType adapterOrdinal = MATCH_CLOSEST_TO_INPUT;
    MatchType windowed = MATCH_PRESERVE_INPUT;
    MatchType resolution = MATCH_CLOSEST_TO_INPUT;
    MatchType multiSample = MATCH_CLOSEST_TO_INPUT;
};

using DeviceCreatedCallback = Result (*)(Device* device, void* context);
using DeviceResetCallback = Result (*)(Device* device, void* context);
using DeviceLostCallback = void (*)(void* context);
using DeviceDestroyedCallback = void (*)(void* context);
// Returns the result; sets *noFurtherProcessing to keep the framework's own
// handling off.
using MsgProcCallback = intptr_t (*)(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                     bool* noFurtherProcessing, void* context);
using FrameworkLogHook = void (*)(const char* text);

// The framework's flags, read from the command line: "-windowed",
// "-adapter:N", "-forcevsync:0|1", "-quitafterframe:N". Other words are left
// to the game's own command line.
struct FrameworkOverrides {
    bool windowed = false;
    int adapter = -1;
    int forceVsync = -1;
    int quitAfterFrame = 0;
};
FrameworkOverrides ParseFrameworkOverrides(const char* commandLine);

Result FrameworkInit(const char* commandLine, bool showErrorBoxes, bool handleAltEnter);
void SetCallbacks(DeviceCreatedCallback created, DeviceResetCallback reset, DeviceLostCallback lost,
                  DeviceDestroyedCallback destroyed, MsgProcCallback msgProc, void* context);
void SetLogHook(FrameworkLogHook hook);
Result FrameworkCreateWindow(const char* title);
void SetCursorSettings(bool showInFullScreen, bool clipInFullScreen);
// Closest valid settings; false when there are none.
bool FindValidDeviceSettings(DeviceSettings* out, const DeviceSettings& in, const MatchOptions& match);
Result CreateDeviceFromSettings(const DeviceSettings& settings, bool preserveInput, bool clipWindow);
Result CreateDevice(uint32_t adapter, bool windowed, int width, int height);
DeviceSettings GetDeviceSettings();
Device* GetD3DDevice();
Direct3D* GetD3DObject();
WindowHandle GetHWND();
bool IsDeviceLost();
bool IsWindowed();
// Presents and marks the device lost on a lost or driver-internal result.
Result FramePresent();
// False for the offscreen video driver: nobody sees its window.
bool IsWindowSeen();
// One finished frame (a present, or a frame of a game that draws nothing):
// "-quitafterframe:N" closes the window after the Nth.
void CountFrame();
// While off, presents are not counted: the loading screen's frames are not
// frames of the game "-quitafterframe" counts.
void SetFrameCounting(bool on);
// The device-loss half of a frame: sleeps 50 ms while lost, paused or
// inactive; when lost, tests the cooperative level and resets or re-makes
// the device.
void RecoveryStep();
// Alt+Enter's action: desktop full screen and back, by a reset.
void ToggleFullScreen();
void SetActive(bool active);
// Releases the device (lost then destroyed callbacks) and the window.
void FrameworkShutdown(int exitCode);
int GetFrameCount();
// The thread GL runs on.
void SetOwnerThread();

// For the platform's own dialogs drawn over the game (PlatDialog): the
// window's SDL window and GL context are made current, the back buffer is
// bound with a full viewport and GL's own lower-left clip origin (the caller
// draws with y running up from the bottom row of the back buffer's image).
// False without a device or off the owning thread.
struct OverlayTarget {
    void* sdlWindow = nullptr;  // SDL_Window*
    void* glContext = nullptr;  // SDL_GLContext
    uint32_t width = 0;         // back buffer
    uint32_t height = 0;
};
bool BeginOverlay(OverlayTarget* out);
// Puts the device's drawing conventions back.
void EndOverlay();

}  // namespace plat::gfx
