/*
 * Ties the renderer to the window and Direct3D framework: it creates the device, picks formats,
 * sets up cameras and projections, opens and closes scenes, and presents frames.
 * Quarn3D_StartWindowFramework registers the callbacks and makes the window, and must come before
 * Quarn3D_Device::Create, which needs that window. From then on the framework drives the device's
 * life through the created, reset, lost and destroyed callbacks, which reach the device through
 * the engine singleton and do nothing without it. A frame runs from BeginScene through EndScene or
 * EndScene3D to EndFrame. Hook structs let other modules take part without being called by name.
 */
#include "render/Quarn3D_Device.h"

#include <cfloat>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/LSystemUtils.h"
#include "platform/PlatMessages.h"
#include "render/Quarn3D_CloudUtil.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_ProceduralTextures.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_QuadBatch.h"
#include "render/Quarn3D_Shadow.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_EngineConstants.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_MeshVB.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

int cfg_showDXUTILerrorBox = 0;
// Values not above 0 are raised to 1 in Quarn3D_Device::Create.
int g_BackBufferCount = 2;
float g_fGammaLevelBiasPC = 0.0f;
// Contrast and brightness act in Quarn3D_GammaRampValue after the power, on the 0 .. 1 scale: a
// bias of 0.1 lifts every ramp entry by about 6553 of 65535 before clamping.
float g_fContrastScale = 1.0f;
float g_fBrightnessBias = 0.0f;
LCONFIG_INT(cfg_showDXUTILerrorBox, 0, true);
LCONFIG_INT(g_BackBufferCount, 2, true);
LCONFIG_FLOAT(g_fGammaLevelBiasPC, 0.0f, true);
LCONFIG_FLOAT(g_fContrastScale, 1.0f, true);
LCONFIG_FLOAT(g_fBrightnessBias, 0.0f, true);

namespace {

// Only records of the wanted depth state: the setters at the end of the file store them and the
// getters read them back, with no device call in between.
bool s_zWrite = true;
bool s_zTest = true;

Quarn3D_MovieHooks s_movieHooks;
Quarn3D_NebulaDeviceHooks s_nebulaHooks;

// Engine format numbers in order of preference for FindTextureFormat, which takes the first one
// the adapter accepts. Each list must end in 255, the mark that stops its loop. The low and middle
// opaque lists are equal; the alpha lists differ in order only.
constexpr uint8_t kOpaqueLow[] = {2, 3, 4, 5, 255};
constexpr uint8_t kAlphaLow[] = {6, 7, 8, 255};
constexpr uint8_t kOpaqueMid[] = {2, 3, 4, 5, 255};
constexpr uint8_t kAlphaMid[] = {6, 8, 7, 255};
constexpr uint8_t kOpaqueHigh[] = {4, 5, 2, 3, 255};
constexpr uint8_t kAlphaHigh[] = {8, 6, 7, 255};

// Null until the engine exists and holds its device. The callbacks below test this first, because
// the framework may call them at a time when there is nothing to act on.
Quarn3D_Device* EngineDevice() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_device : nullptr;
}

// ---- device callbacks -----------------------------------------------------------------

Result OnDeviceCreated(Device*, void*) {
    // Success is returned even when the work is skipped, so the framework does not take the
    // missing engine device for a failed creation.
    if (!EngineDevice()) return S_OK;
    // Every cached effect is re-created from its file, and the shader list
    // re-reads both shader folders.
    Quarn3D_ReloadAllEffects();
    Quarn3D_CreateIlluminationMaps();
    Quarn3D_InstallShadowSwitch();
    return S_OK;
}

// The counterpart of OnDeviceLost: what is dropped there comes back here, or is left to be made at
// first use.
Result OnDeviceReset(Device* device, void*) {
    if (!EngineDevice()) return S_OK;
    // The meshes' dynamic buffers live in the default pool: they go when the
    // device is lost and come back here, so a reset is never blocked by them.
    if (Quarn3D_MeshVB::DynamicSetCount() == 0) Quarn3D_MeshVB::CreateDynamicBuffers(device);
    // The back-buffer and depth-stencil surfaces are taken, and the cursor is
    // set again from its source, forced (its texture went with the old
    // device). The nebulas are told (their impostors come back when next
    // drawn). The post-processing targets, the
    // shadow depth surface, the cloud illumination buffers and the
    // damage-spot volume are made when they are first drawn with instead:
    // most resets never use them, and they are large.
    EngineDevice()->CreatePostProcessSurfaces();
    EngineDevice()->RestoreCursorAfterReset();
    // Both nebula hooks are optional; an empty one is skipped.
    if (s_nebulaHooks.restoreNebulaDeviceResources) s_nebulaHooks.restoreNebulaDeviceResources();
    Quarn3D_ResetAllEffects();
    // Each quad batch gets its dynamic buffer pairs in the default pool.
    Quarn3D_CreateBatchBuffers(device);
    return S_OK;
}

// Direct3D 9 refuses to reset a device while default-pool resources are alive. Whoever adds such a
// resource must release it here, and make it again in OnDeviceReset or when it is next needed. One
// left behind keeps the device from coming back.
void OnDeviceLost(void*) {
    if (!EngineDevice()) return;
    Quarn3D_ReleaseVertexDeclarations();
    EngineDevice()->ReleasePostProcessSurfaces();
    Quarn3D_MeshVB::ReleaseDynamicBuffers();
    // Paired with Quarn3D_ResetAllEffects in OnDeviceReset: the effects stay cached across the
    // loss and only give up what they hold on the device.
    Quarn3D_LoseAllEffects();
    Quarn3D_ReleaseCloudIlluminationBuffers();
    Quarn3D_ReleaseNebulaImpostors();
    if (s_nebulaHooks.releaseNebulaDeviceResources) s_nebulaHooks.releaseNebulaDeviceResources();
    // The post-processing textures and surfaces went above; the cursor is
    // dropped, forced, its source kept for the reset.
    EngineDevice()->DropCursorForLoss();
    // The shadow maps are default-pool targets too: they go with the surface;
    // then the shared procedural textures and the movie's texture.
    Quarn3D_ReleaseShadowResources();
    Quarn3D_ReleaseSharedProceduralTextures();
    if (s_movieHooks.releaseMovie) s_movieHooks.releaseMovie();
    // Made again by Quarn3D_CreateBatchBuffers at the end of OnDeviceReset.
    Quarn3D_ReleaseBatchBuffers();
}

// The final release, for things that outlive a mere loss, such as managed textures and effect
// objects. The mesh buffers and shadow resources are also released by OnDeviceLost, so here they
// may already be gone.
void OnDeviceDestroyed(void*) {
    Quarn3D_Device* device = EngineDevice();
    if (!device) return;
    device->ReleaseAllTextures();
    Quarn3D_MeshVB::ReleaseDynamicBuffers();
    // The device object of every cached effect goes. Call site (terrain): the
    // nebula terrain textures.
    Quarn3D_ReleaseAllEffectObjects();
    Quarn3D_FreeIlluminationMaps();
    Quarn3D_ReleaseAllProceduralTextures();
    Quarn3D_ReleaseShadowResources();
    // The engine pointer needs no test of its own: EngineDevice returned a device, which it can do
    // only when the engine exists.
    Quarn3D_GraphicsEngine::Get()->ClearLightPool();
}

// Hands window messages to the input hooks and the engine. The result is 0 throughout; only a
// close request sets noFurther, so other messages, input included, go on to the framework's own
// handling.
intptr_t OnMessage(plat::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                   bool* noFurther, void*) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const Quarn3D_InputHooks& input = Quarn3D_GetInputHooks();
    // Both ranges include their ends and return early, so key and mouse messages never reach the
    // switch below.
    if (message >= 0x100 && message <= 0x108) {
        if (input.keyMessage) input.keyMessage(message, wParam, lParam);
        return 0;
    }
    if (message >= 0x200 && message <= 0x20D) {
        if (input.mouseMessage) input.mouseMessage(window, message, wParam, lParam);
        return 0;
    }
    switch (message) {
        case plat::WM_ACTIVATE:
            // Only the low word of wParam tells active from inactive; the high word tells whether
            // the window is minimised. Without the mask, 0x10000 (inactive and minimised) would
            // count as active.
            if (engine) engine->SetActive((wParam & 0xFFFF) != 0);
            if (input.activated) input.activated((wParam & 0xFFFF) != 0);
            break;
        case plat::WM_SETFOCUS:
            if (input.focused) input.focused();
            break;
        case plat::WM_CLOSE:
            LLOG(LOG_SYSTEM, LOG_LOG, "Close requested\n");
            // Closing is left to the hook: noFurther, set below, keeps the framework from acting
            // on the message itself. With no hook set, the request is only logged.
            if (Quarn3D_GetDeviceHooks().requestClose) Quarn3D_GetDeviceHooks().requestClose();
            *noFurther = true;
            break;
        // Windows uses the low four bits of wParam for itself in this message, so they are masked
        // off before the command is compared.
        case plat::WM_SYSCOMMAND:
            // The framework restores and raises the window.
            if ((wParam & 0xFFF0u) == plat::SC_RESTORE)
                LLOG(LOG_SYSTEM, LOG_LOG, "Another copy was started: raising the window\n");
            break;
        default:
            break;
    }
    return 0;
}

// The text goes through "%s" so that a percent sign in a framework message is printed, not read as
// a format.
void FrameworkLog(const char* text) { Quarn3D_LogWarning("%s", text); }

FlipToWindowedOnError s_flipToWindowed;

}  // namespace

void Quarn3D_SetMovieHooks(const Quarn3D_MovieHooks& hooks) { s_movieHooks = hooks; }
// Returns the live struct, so a caller can fill in one hook and leave the other, whereas
// Quarn3D_SetMovieHooks replaces the whole set.
Quarn3D_NebulaDeviceHooks& Quarn3D_GetNebulaDeviceHooks() { return s_nebulaHooks; }

// A higher gamma gives a lower exponent and so a brighter picture. With no level bias, 0 gives
// 1.4, 0.5 gives 0.9 and 1 gives 0.4.
float Quarn3D_GammaExponent(float gamma) {
    // Outside 0 .. 1, and NaN, count as 0.5.
    if (!(gamma >= 0.0f && gamma <= 1.0f)) gamma = 0.5f;
    return g_fGammaLevelBiasPC + 1.4f - gamma;
}

// One entry of the 256-step ramp, for i from 0 to 255. With default settings and gamma 0.5, i =
// 128 becomes 0.502 to the power 0.9, about 0.538, and so roughly 35240 of 65535.
uint16_t Quarn3D_GammaRampValue(float gamma, int i) {
    const float exponent = Quarn3D_GammaExponent(gamma);
    float v = std::pow(static_cast<float>(i) * (1.0f / 255.0f), exponent);
    v = (v * g_fContrastScale + g_fBrightnessBias) * 65535.0f;
    // A negative bias would wrap the ramp: clamp at both ends.
    if (!(v >= 0.0f)) v = 0.0f;
    // The negated test above also turns a NaN into 0. After both clamps the value fits 16 bits,
    // which the cast needs: converting a float out of range is undefined.
    if (v > 65535.0f) v = 65535.0f;
    return static_cast<uint16_t>(v);
}

// A function-local static is built at the first call, so hooks can be installed even from another
// file's static initialisers, whatever order those run in.
Quarn3D_DeviceHooks& Quarn3D_GetDeviceHooks() {
    static Quarn3D_DeviceHooks s_hooks;
    return s_hooks;
}

Quarn3D_InputHooks& Quarn3D_GetInputHooks() {
    static Quarn3D_InputHooks s_hooks;
    return s_hooks;
}

// Returns 0 on success and 1 on failure. The log hook and callbacks go in before the window is
// made, and so before any device, because the first device creation already relies on them.
int Quarn3D_StartWindowFramework(const char* title) {
    const Quarn3D_DeviceHooks& hooks = Quarn3D_GetDeviceHooks();
    const char* commandLine = hooks.commandLine ? hooks.commandLine() : nullptr;
    if (Failed(FrameworkInit(commandLine, cfg_showDXUTILerrorBox != 0, true))) return 1;
    SetLogHook(&FrameworkLog);
    SetCallbacks(&OnDeviceCreated, &OnDeviceReset, &OnDeviceLost, &OnDeviceDestroyed, &OnMessage, nullptr);
    if (Failed(FrameworkCreateWindow(title))) return 1;
    SetCursorSettings(false, false);
    return 0;
}

// Details 0 and 1 share the low list and 4 has the high one; 2, 3 and any value out of range fall
// to the middle list.
const uint8_t* Quarn3D_Device::OpaqueCandidates(int detail) {
    if (detail == 0 || detail == 1) return kOpaqueLow;
    if (detail == 4) return kOpaqueHigh;
    return kOpaqueMid;
}

const uint8_t* Quarn3D_Device::AlphaCandidates(int detail) {
    if (detail == 0 || detail == 1) return kAlphaLow;
    if (detail == 4) return kAlphaHigh;
    return kAlphaMid;
}

Quarn3D_Device::Quarn3D_Device() {
    for (float& p : m_clipPlanePosition) p = -FLT_MAX;
    for (int r = 0; r < 4; ++r) {
        m_cameraToWorld.m[r][r] = 1.0f;
        m_view.m[r][r] = 1.0f;
        m_projection.m[r][r] = 1.0f;
    }
    m_zSort = Quarn3D_ZSort::Create();
    Quarn3D_CreateDeviceBatches();
}

// The callbacks are cleared only after FrameworkShutdown, so a loss or destruction it reports can
// still free resources. The batches go last, because OnDeviceLost still releases their buffers.
Quarn3D_Device::~Quarn3D_Device() {
    Quarn3D_ZSort::Destroy(m_zSort);
    m_zSort = nullptr;
    FrameworkShutdown(0);
    SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    SetLogHook(nullptr);
    Quarn3D_DestroyDeviceBatches();
}

// Returns 0 when a device exists and 1 otherwise. The wanted settings are a request only: the
// framework looks for the nearest valid ones, and the members are then filled from what was really
// obtained.
int Quarn3D_Device::Create(int width, int height, int multisample, bool fullscreen) {
    ReleaseMouse();
    DeviceSettings wanted;
    wanted.adapterOrdinal = 0;
    wanted.adapterFormat = FMT_A8R8G8B8;
    wanted.behaviorFlags = 0x46;
    // A size not above 0 is asked for as 1, since a negative number would turn into a huge
    // unsigned one.
    wanted.pp.backBufferWidth = width > 0 ? static_cast<uint32_t>(width) : 1;
    wanted.pp.backBufferHeight = height > 0 ? static_cast<uint32_t>(height) : 1;
    wanted.pp.backBufferFormat = FMT_A8R8G8B8;
    wanted.pp.backBufferCount = static_cast<uint32_t>(g_BackBufferCount > 0 ? g_BackBufferCount : 1);
    wanted.pp.multiSampleType = multisample > 0 ? static_cast<uint32_t>(multisample) : 0;
    wanted.pp.deviceWindow = GetHWND();
    wanted.pp.windowed = !fullscreen;
    wanted.pp.autoDepthStencil = true;
    wanted.pp.autoDepthStencilFormat = FMT_D24S8;
    // Direct3D 9 does not allow a lockable back buffer together with multisampling, so the flag is
    // asked for only without it.
    wanted.pp.flags = multisample == 0 ? PRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    MatchOptions match;
    // The adapter may move to the closest match, but windowed or fullscreen must stay as the
    // caller asked.
    match.adapterOrdinal = MATCH_CLOSEST_TO_INPUT;
    match.windowed = MATCH_PRESERVE_INPUT;
    DeviceSettings found;
    bool haveSettings = FindValidDeviceSettings(&found, wanted, match);
    if (!haveSettings) haveSettings = FindValidDeviceSettings(&found, wanted, match);
    Result r;
    if (haveSettings) {
        r = CreateDeviceFromSettings(found, true, true);
    } else {
        // Reached only when no valid settings were found: first the asked size, then 800 x 600,
        // both keeping the windowed choice. If settings were found but creation from them fails,
        // there is no fallback and the function returns 1 below.
        r = CreateDevice(0, !fullscreen, width, height);
        if (Failed(r)) {
            r = CreateDevice(0, !fullscreen, 800, 600);
            Quarn3D_LogWarning("The device creation failed on the 800x600 fall back!");
        }
    }
    if (Failed(r) || !GetD3DDevice()) return 1;

    // Read back because the framework may have changed size, formats or multisampling.
    // FindTextureFormat later depends on the adapter format stored here.
    const DeviceSettings current = GetDeviceSettings();
    m_backBufferWidth = static_cast<int>(current.pp.backBufferWidth);
    m_backBufferHeight = static_cast<int>(current.pp.backBufferHeight);
    m_adapterFormat = Quarn3D_FormatFromD3D(current.adapterFormat);
    m_checkAdapterFormat = m_adapterFormat;
    m_depthStencilFormat = Quarn3D_FormatFromD3D(current.pp.autoDepthStencilFormat);
    m_multisample = static_cast<int>(current.pp.multiSampleType);
    Direct3D* d3d = GetD3DObject();
    // Two conditions: the adapter can render into an A8R8G8B8 texture, and that format works with
    // the depth-stencil format in use. Only both together give 3.
    const bool rtOk = !Failed(d3d->CheckDeviceFormat(current.adapterOrdinal, current.adapterFormat,
                                                     USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_A8R8G8B8)) &&
                      !Failed(d3d->CheckDepthStencilMatch(current.adapterOrdinal, current.adapterFormat,
                                                          FMT_A8R8G8B8, current.pp.autoDepthStencilFormat));
    m_renderTargetSupport = rtOk ? 3 : 1;
    m_deviceWidth = m_backBufferWidth;
    m_deviceHeight = m_backBufferHeight;
    Device* device = GetD3DDevice();
    r = device->Clear(0, nullptr, CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->Clear", r, __FILE__, __LINE__);
    const Caps caps = device->GetDeviceCaps();
    m_anisotropySupported = caps.anisotropy;
    m_maxAnisotropy = static_cast<int>(caps.maxAnisotropy);
    m_maxSimultaneousTextures = static_cast<int>(caps.maxSimultaneousTextures);
    // At most the first five samplers get the full anisotropy: a card with 8 textures sets 5, one
    // with 4 sets 4.
    const int samplers = m_maxSimultaneousTextures < 5 ? m_maxSimultaneousTextures : 5;
    for (int i = 0; i < samplers; ++i)
        device->SetSamplerMaxAnisotropy(static_cast<uint32_t>(i), static_cast<uint32_t>(m_maxAnisotropy));
    device->SetFVF(0x150);
    if (Quarn3D_GetInputHooks().deviceCreated) Quarn3D_GetInputHooks().deviceCreated(GetHWND());
    return 0;
}

// Returns the first candidate usable as a plain texture on the current adapter, or 255 when there
// is none or the list is null. Numbers with no Direct3D counterpart are skipped. Create must have
// run, as it supplies the adapter format checked against.
int Quarn3D_Device::FindTextureFormat(const uint8_t* candidates) {
    if (!candidates) return 255;
    Direct3D* d3d = GetD3DObject();
    const DeviceSettings current = GetDeviceSettings();
    for (int i = 0; candidates[i] != 255; ++i) {
        const Format f = Quarn3D_FormatToD3D(candidates[i]);
        if (f == FMT_UNKNOWN) continue;
        if (!Failed(d3d->CheckDeviceFormat(current.adapterOrdinal, Quarn3D_FormatToD3D(m_checkAdapterFormat),
                                           0, RTYPE_TEXTURE, f)))
            return candidates[i];
    }
    return 255;
}

// Returns true when the opaque or alpha format differs from before, which tells the caller that
// textures made in the old formats no longer fit the choice. A failed search stores 255 and logs
// an error.
bool Quarn3D_Device::ChooseTextureFormats() {
    const int oldOpaque = m_opaqueFormat;
    const int oldAlpha = m_alphaFormat;
    m_thirdFormat = 8;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Without an engine or settings the detail counts as 3, which selects the middle lists.
    const int detail = engine && engine->m_settings ? engine->m_settings->m_detail : 3;
    m_opaqueFormat = FindTextureFormat(OpaqueCandidates(detail));
    m_alphaFormat = FindTextureFormat(AlphaCandidates(detail));
    if (m_opaqueFormat == 255) Quarn3D_LogError("Couldn't find viable opaque texture format.");
    if (m_alphaFormat == 255)
        Quarn3D_LogError("Graphics card does not support alpha channels\nVisual quality will be affected.");
    return m_opaqueFormat != oldOpaque || m_alphaFormat != oldAlpha;
}

void Quarn3D_Device::SetGamma(float gamma) {
    Device* device = GetD3DDevice();
    if (!device) return;
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = Quarn3D_GammaRampValue(gamma, i);
    device->SetGammaRamp(0, 0, ramp);
}

// Without a camera or device, the previous view and projection stay in force. The viewport's
// fractions are cut off: a width of 100.7 becomes 100.
void Quarn3D_Device::SetCamera(Quarn3D_Camera* camera) {
    if (!camera || !GetD3DDevice()) return;
    const Rect2f& v = camera->m_viewport;
    ApplyView(static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.width),
              static_cast<int>(v.height), camera->m_orthographic,
              camera->m_orthographic ? camera->m_orthoWidth : camera->m_fov, camera->m_aspect, camera->m_near,
              camera->m_far);
    Matrix34ToD3DMatrix(m_cameraToWorld, camera->m_cameraMatrix);
    Matrix34ToD3DMatrix(m_view, camera->m_viewMatrix);
}

void Quarn3D_Device::ApplyView(int x, int y, int width, int height, bool orthographic, float fovOrWidth,
                               float ratio, float nearZ, float farZ) {
    Device* device = GetD3DDevice();
    if (!device) return;
    // The viewport is a device call, so it is left alone on other threads and for an empty or
    // negative rectangle. The projection below is only a member and is computed in either case.
    if (Quarn3D_IsDeviceOwnerThread() && width > 0 && height > 0 && x >= 0 && y >= 0) {
        Viewport v{static_cast<uint32_t>(x),
                   static_cast<uint32_t>(y),
                   static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height),
                   0.0f,
                   1.0f};
        const Result r = device->SetViewport(v);
        if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetViewport", r, __FILE__, __LINE__);
    }
    // The ratio is height over width. An orthographic width of 800 with ratio 0.75 gives a height
    // of 600; the perspective matrix wants width over height, so 0.75 is turned into 1.333. A
    // ratio of 0 counts as square there, avoiding the division.
    if (orthographic)
        m_projection = Quarn3D_MatrixOrthoLH(fovOrWidth, ratio * fovOrWidth, nearZ, farZ);
    else
        m_projection =
            Quarn3D_MatrixPerspectiveFovLH(fovOrWidth, ratio != 0.0f ? 1.0f / ratio : 1.0f, nearZ, farZ);
}

// Returns 0 when the scene is open and 1 without a device or on failure. The camera and the sprite
// scale are set even then.
int Quarn3D_Device::BeginScene(Quarn3D_Camera* camera) {
    if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) engine->SetCamera(camera);
    // The interface is laid out for the game constants' screen size; while
    // they name none (not above 0) the scale is 1.
    m_spriteScale[0] =
        cfgSCREEN_WIDTH > 0.0f && m_deviceWidth > 0 ? float(m_deviceWidth) / cfgSCREEN_WIDTH : 1.0f;
    // For example, a device 1200 high with a screen height of 600 gives a scale of 2.
    m_spriteScale[1] =
        cfgSCREEN_HEIGHT > 0.0f && m_deviceHeight > 0 ? float(m_deviceHeight) / cfgSCREEN_HEIGHT : 1.0f;
    // Clears an offset that an earlier BeginScenePlatform may have left behind.
    m_spriteOffset[0] = m_spriteOffset[1] = 0.0f;
    Quarn3D_SetSpriteScreenScale({m_spriteScale[0], m_spriteScale[1]});
    Quarn3D_SetSpriteScreenOffset({m_spriteOffset[0], m_spriteOffset[1]});
    Device* device = GetD3DDevice();
    if (!device) return 1;
    const Result r = device->BeginScene();
    if (Failed(r)) {
        Quarn3D_ReportD3DFailure("GetD3DDevice()->BeginScene", r, __FILE__, __LINE__);
        return 1;
    }
    // EndScene3D compares against this count to tell whether the scene drew anything.
    m_sceneDrawStart = device->GetDrawCount();
    return 0;
}

// The offset has to be set after BeginScene, which zeroes it. It is set even when BeginScene
// failed; the result is passed on unchanged.
int Quarn3D_Device::BeginScenePlatform(Quarn3D_Camera* camera) {
    const int result = BeginScene(camera);
    // Screen sprites are placed within the camera's viewport.
    if (camera) {
        const Rect2f& v = camera->GetViewport();
        m_spriteOffset[0] = v.x;
        m_spriteOffset[1] = v.y;
        Quarn3D_SetSpriteScreenOffset({m_spriteOffset[0], m_spriteOffset[1]});
    }
    return result;
}

void Quarn3D_Device::EndScene() {
    Device* device = GetD3DDevice();
    if (!device) return;
    const Result r = device->EndScene();
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->EndScene", r, __FILE__, __LINE__);
}

void Quarn3D_Device::EndScene3D() {
    EndScene();
    // The scene texture feeds the bloom's bright pass only. The copy is
    // taken at the start of RenderPostProcess, before anything else draws,
    // so a frame that runs no bloom pass never pays for it (on a software
    // rasteriser the copy is most of a paced frame's cost).
    const Device* device = GetD3DDevice();
    // Without a device the scene counts as drawn. An empty scene leaves the draw count unchanged,
    // so no copy is requested for it.
    m_sceneDrew = !device || device->GetDrawCount() != m_sceneDrawStart;
    m_sceneCopyPending = g_bEnableBloom != 0 && m_sceneDrew;
}

// The flags are put back first, so a copy nobody took does not carry over into the next frame. The
// cursor is drawn just before presenting, to lie over everything else, and the clear afterwards
// prepares the next frame.
void Quarn3D_Device::EndFrame() {
    m_sceneCopyPending = false;
    m_sceneDrew = true;
    DrawCursor();
    Device* device = GetD3DDevice();
    if (!device) return;
    FramePresent();
    // A lost device is an expected state that the loss and reset callbacks deal with, so it is not
    // reported as an error.
    const Result r = device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0);
    if (Failed(r) && r != D3DERR_DEVICELOST)
        Quarn3D_ReportD3DFailure("GetD3DDevice()->Clear", r, __FILE__, __LINE__);
}

void Quarn3D_Device::Tick() { RecoveryStep(); }

plat::WindowHandle Quarn3D_Device::GetWindowHandle() { return GetHWND(); }

Format Quarn3D_Device::GetDepthStencilFormat() { return GetDeviceSettings().pp.autoDepthStencilFormat; }

// The device holds a reference to each bound texture, so the eight stages are emptied first;
// otherwise a bound texture would outlive its release.
void Quarn3D_Device::ReleaseAllTextures() {
    if (Device* device = GetD3DDevice())
        for (uint32_t stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
    Quarn3D_ReleaseAllDeviceTextures();
}

void Quarn3D_Device::SetCursorPosition(int x, int y) {
    m_cursorX = static_cast<float>(x);
    m_cursorY = static_cast<float>(y);
}

// Null when there is no device, the size is not above 0 or creation fails, so callers must check.
// The managed pool lets the buffer survive a device reset, which is why the loss callbacks do not
// deal with it.
VertexBuffer* Quarn3D_Device::CreateStaticVertexBuffer(int bytes) {
    Device* device = GetD3DDevice();
    VertexBuffer* buffer = nullptr;
    if (device && bytes > 0) {
        const Result r = device->CreateVertexBuffer(static_cast<uint32_t>(bytes), USAGE_WRITEONLY, 0,
                                                    POOL_MANAGED, &buffer);
        if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->CreateVertexBuffer", r, __FILE__, __LINE__);
    }
    // Recorded even when the buffer is null; a negative size counts as 0.
    MemTrackAddGeometry("StaticVB", static_cast<uint32_t>(bytes > 0 ? bytes : 0), buffer);
    return buffer;
}

// Follows the same terms as CreateStaticVertexBuffer: managed pool, and null on failure.
IndexBuffer* Quarn3D_Device::CreateStaticIndexBuffer(int bytes) {
    Device* device = GetD3DDevice();
    IndexBuffer* buffer = nullptr;
    if (device && bytes > 0) {
        const Result r = device->CreateIndexBuffer(static_cast<uint32_t>(bytes), USAGE_WRITEONLY, FMT_D16,
                                                   POOL_MANAGED, &buffer);
        if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->CreateIndexBuffer", r, __FILE__, __LINE__);
    }
    MemTrackAddGeometry("StaticIB", static_cast<uint32_t>(bytes > 0 ? bytes : 0), buffer);
    return buffer;
}

void Quarn3D_Device::SetZWriteEnable(bool on) { s_zWrite = on; }
void Quarn3D_Device::SetZEnable(bool on) { s_zTest = on; }
bool Quarn3D_Device::GetZWriteEnable() { return s_zWrite; }
bool Quarn3D_Device::GetZEnable() { return s_zTest; }

// A message box can stay hidden behind a fullscreen device, so the device is first made again in a
// window.
void FlipToWindowedOnError::BeforeMessageBox() {
    // The box may come from any thread; only the owner may touch the device.
    if (!Quarn3D_IsDeviceOwnerThread()) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_settings || !engine->m_settings->m_fullscreen) return;
    // Cleared before CreateDevice, so an error box raised while the device is being made finds the
    // setting off and returns above instead of starting over. The setting is not put back here, so
    // the game stays windowed.
    engine->m_settings->m_fullscreen = 0;
    engine->m_settings->m_dirty = 1;
    engine->CreateDevice();
}
