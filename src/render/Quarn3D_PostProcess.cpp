// The device's post-processing resources and the off-screen target switch
// the glow and bloom passes draw through.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/LConfigValue.h"
#include "platform/PlatImage.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/RenderableManager.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

// The enable switches are read twice: when the targets are made and again in each
// RenderPostProcess. The LCONFIG lines below repeat these initial values, so change both together.
int g_EnableGlows = 1;
int g_bEnableBloom = 1;
float g_fBloomThreshold = 0.08f;
float g_fGlowScale = 2.0f;
float g_fBloomScale = 1.1f;
// The number of vertical and horizontal blur pairs in bloomBlur, used for bloom and for separate
// glows alike. Zero or less leaves the picture unblurred.
int g_BloomPassCount = 3;
// Works as a pair with g_fBloomUV, which has to be its reciprocal: fraction 2 draws into a corner
// half as wide and half as high, and 0.5 samples just that corner.
int g_iBloomFractionOfMain = 2;
float g_fBloomUV = 0.5f;
int g_iGlowFractionOfMain = 1;
float g_fGlowUV = 1.0f;
// Nonzero makes both composites of step 7 replace the back buffer instead of blending with it, so
// the glow picture drawn last stands alone until bloom is added.
int g_debugGlow = 0;
int g_OrdnanceGlow = 1;
LCONFIG_INT(g_EnableGlows, 1, true);
LCONFIG_INT(g_bEnableBloom, 1, true);
LCONFIG_FLOAT(g_fBloomThreshold, 0.08f, true);
LCONFIG_FLOAT(g_fGlowScale, 2.0f, true);
LCONFIG_FLOAT(g_fBloomScale, 1.1f, true);
LCONFIG_INT(g_BloomPassCount, 3, true);
LCONFIG_INT(g_iBloomFractionOfMain, 2, true);
LCONFIG_FLOAT(g_fBloomUV, 0.5f, true);
LCONFIG_INT(g_iGlowFractionOfMain, 1, true);
LCONFIG_FLOAT(g_fGlowUV, 1.0f, true);
LCONFIG_INT(g_debugGlow, 0, true);
LCONFIG_INT(g_OrdnanceGlow, 1, true);

namespace {

// Nulling the pointer lets a release run again, or run after a creation that failed, without
// touching a dead resource.
template <class T>
void ReleaseNull(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Returns null after reporting a failure. Callers store that null, and RenderPostProcess then
// leaves out the passes that need the target. The caller owns the reference and must take the
// texture out of MemTrack before releasing it.
Texture* MakeTarget(Device* device, uint32_t w, uint32_t h, Format format, const char* name) {
    Texture* t = nullptr;
    const Result r = device->CreateTexture(w, h, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &t);
    if (Failed(r)) {
        Quarn3D_ReportD3DFailure("GetD3DDevice()->CreateTexture", r, __FILE__, __LINE__);
        return nullptr;
    }
    t->SetName(name);
    MemTrackAddRenderTarget(name, t);
    return t;
}

// A null texture passes through quietly, since MakeTarget has already reported it. The surface is
// a reference of its own and is released separately from the texture.
Surface* LevelZero(Texture* t, const char* call) {
    if (!t) return nullptr;
    Surface* s = nullptr;
    const Result r = t->GetSurfaceLevel(0, &s);
    if (Failed(r)) Quarn3D_ReportD3DFailure(call, r, __FILE__, __LINE__);
    return Failed(r) ? nullptr : s;
}

// With a camera, this rewrites the camera's own viewport, and the change outlasts the call. That
// is why RenderPostProcess saves the viewport before its first pass. Without one, the rectangle
// goes straight to the device, with fractions cut off.
void ApplyCameraViewport(Quarn3D_Device* device, const Quarn3D_Rect& rect) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (camera) {
        camera->SetViewport(Rect2f{rect.x, rect.y, rect.w, rect.h});
        device->SetCamera(camera);
        return;
    }
    Device* d = GetD3DDevice();
    if (d)
        d->SetViewport(Viewport{static_cast<uint32_t>(rect.x), static_cast<uint32_t>(rect.y),
                                static_cast<uint32_t>(rect.w), static_cast<uint32_t>(rect.h), 0.0f, 1.0f});
}

}  // namespace

// Remembers the target and depth surface bound at this moment as the ones RestoreBackBuffer
// returns to, so it must run while the real back buffer is bound. Both getters overwrite the held
// pointers; call ReleasePostProcessSurfaces before calling this again.
void Quarn3D_Device::CreatePostProcessSurfaces() {
    Device* device = GetD3DDevice();
    if (!device) return;
    Result r = device->GetRenderTarget(0, &m_savedBackBuffer);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->GetRenderTarget", r, __FILE__, __LINE__);
    r = device->GetDepthStencilSurface(&m_savedDepthStencil);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->GetDepthStencilSurface", r, __FILE__, __LINE__);
    m_postProcessTargetsMade = false;
}

void Quarn3D_Device::MakePostProcessTargets() {
    Device* device = GetD3DDevice();
    // Once per reset: a target that failed is not asked for again each frame.
    if (!device || !m_savedBackBuffer || m_postProcessTargetsMade) return;
    m_postProcessTargetsMade = true;
    Result r = S_OK;
    const DeviceSettings settings = GetDeviceSettings();
    const uint32_t w = settings.pp.backBufferWidth, h = settings.pp.backBufferHeight;
    const Format format = settings.pp.backBufferFormat;
    // The flag is already set here, so turning glow or bloom on later creates nothing until the
    // next release or reset clears it.
    if (!g_EnableGlows && !g_bEnableBloom) return;
    // Targets have the full back buffer size even when passes are reduced; a reduced pass uses
    // only their top left corner.
    m_sceneTexture = MakeTarget(device, w, h, format, "3DSceneTexture");
    m_squareSceneTexture = MakeTarget(device, 512, 512, format, "3DSceneTextureSquare");
    m_glowTexture = MakeTarget(device, w, h, format, "GlowPassTexture");
    // Only glows need this depth surface. When it is missing, RenderPostProcess skips both kinds
    // of glow but can still run bloom.
    if (g_EnableGlows) {
        r = device->CreateDepthStencilSurface(w, h, settings.pp.autoDepthStencilFormat, 0, 0, true,
                                              &m_postProcessDepth);
        if (Failed(r)) {
            Quarn3D_ReportD3DFailure("GetD3DDevice()->CreateDepthStencilSurface", r, __FILE__, __LINE__);
        } else {
            m_postProcessDepth->SetName("PostProcessDepthStencil");
            MemTrackAddSurface("PostProcessDepthStencil", m_postProcessDepth);
        }
    }
    m_bloomTexture = MakeTarget(device, w, h, format, "BloomPassTexture");
    m_glowSurface = LevelZero(m_glowTexture, "m_pGlowTexture->GetSurfaceLevel");
    m_bloomSurface = LevelZero(m_bloomTexture, "m_pBloomTexture->GetSurfaceLevel");
    m_squareSceneSurface = LevelZero(m_squareSceneTexture, "m_p3DSquareSceneTexture->GetSurfaceLevel");
}

// Default pool resources have to be released before a device reset, so everything taken or made
// above is dropped here. Any pointer may be null.
void Quarn3D_Device::ReleasePostProcessSurfaces() {
    m_postProcessTargetsMade = false;
    ReleaseNull(m_savedBackBuffer);
    ReleaseNull(m_savedDepthStencil);
    // MemTrack knows the resources by address, so they are taken out while those addresses are
    // still valid.
    for (const void* key :
         {static_cast<const void*>(m_sceneTexture), static_cast<const void*>(m_squareSceneTexture),
          static_cast<const void*>(m_glowTexture), static_cast<const void*>(m_bloomTexture),
          static_cast<const void*>(m_postProcessDepth)})
        if (key) MemTrackRemoveResource(key);
    ReleaseNull(m_glowSurface);
    ReleaseNull(m_bloomSurface);
    ReleaseNull(m_squareSceneSurface);
    ReleaseNull(m_sceneTexture);
    ReleaseNull(m_squareSceneTexture);
    ReleaseNull(m_glowTexture);
    ReleaseNull(m_bloomTexture);
    ReleaseNull(m_postProcessDepth);
    // Points to one of the textures just released and owns no reference.
    m_currentTarget = nullptr;
}

// Binds the surfaces, clears them if asked, and then narrows the viewport to rect. A null depth
// means the pass draws without a depth buffer; a null surface makes the whole call do nothing.
void Quarn3D_Device::SetRenderTarget(Texture* texture, Surface* surface, Surface* depth, bool clearTarget,
                                     bool clearDepth, const Quarn3D_Rect* rect, uint32_t color) {
    Device* device = GetD3DDevice();
    if (!device || !surface) return;
    m_currentTarget = texture;
    Result r = device->SetRenderTarget(0, surface);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetRenderTarget", r, __FILE__, __LINE__);
    r = device->SetDepthStencilSurface(depth);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetDepthStencilSurface", r, __FILE__, __LINE__);
    // Clear reaches only as far as the viewport, so the whole surface is set first and rect
    // applied after the clear. Otherwise a reduced pass would leave old pixels outside its corner.
    ApplyCameraViewport(this, Quarn3D_Rect{0.0f, 0.0f, static_cast<float>(surface->Width()),
                                           static_cast<float>(surface->Height())});
    if (clearTarget || clearDepth) {
        // Depth and stencil bits are set only when a depth surface is bound. Asking for both
        // clears without one clears just the colour, and asking for depth alone then clears
        // nothing.
        uint32_t flags = 0;
        if (clearTarget && !clearDepth)
            flags = CLEAR_TARGET;
        else if (clearTarget && depth)
            flags = CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL;
        else if (clearTarget)
            flags = CLEAR_TARGET;
        else if (depth)
            flags = CLEAR_ZBUFFER | CLEAR_STENCIL;
        if (flags) {
            r = device->Clear(0, nullptr, flags, color, 1.0f, 0);
            if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->Clear", r, __FILE__, __LINE__);
        }
    }
    if (rect) ApplyCameraViewport(this, *rect);
}

// With a null rect the camera keeps the viewport of the last pass, so RenderPostProcess passes its
// saved view each time.
void Quarn3D_Device::RestoreBackBuffer(const Quarn3D_Rect* rect) {
    Device* device = GetD3DDevice();
    if (!device || !m_savedBackBuffer) return;
    Result r = device->SetRenderTarget(0, m_savedBackBuffer);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetRenderTarget", r, __FILE__, __LINE__);
    r = device->SetDepthStencilSurface(m_savedDepthStencil);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetDepthStencilSurface", r, __FILE__, __LINE__);
    if (rect) ApplyCameraViewport(this, *rect);
}

namespace {

// Copies the whole surface onto level zero of the texture, scaling with a linear filter where
// sizes differ: a 1280 by 720 picture is squeezed into the 512 by 512 square copy. Does nothing
// when either side is missing.
void CopyInto(Surface* back, Texture* texture) {
    Device* device = GetD3DDevice();
    if (!device || !back || !texture) return;
    Surface* level = nullptr;
    Result r = texture->GetSurfaceLevel(0, &level);
    if (Failed(r)) {
        Quarn3D_ReportD3DFailure("GetSurfaceLevel", r, __FILE__, __LINE__);
        return;
    }
    r = device->StretchRect(back, nullptr, level, nullptr, TEXF_LINEAR);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->StretchRect", r, __FILE__, __LINE__);
    // GetSurfaceLevel added a reference, which would keep the texture alive through a reset if it
    // were not returned.
    level->Release();
}

}  // namespace

void Quarn3D_Device::CopyBackBufferToSceneTexture() { CopyInto(m_savedBackBuffer, m_sceneTexture); }
void Quarn3D_Device::CopyBackBufferToSquareSceneTexture() {
    CopyInto(m_savedBackBuffer, m_squareSceneTexture);
}

// ---- the post-processing step -------------------------------------------------------------------

namespace {

// Stays null until something installs a hook; step 7 then skips the call.
Quarn3D_OrdnanceGlowDraw s_ordnanceGlow = nullptr;

// These values index both kPostEffectNames and m_postEffects, so a new effect goes before
// kPostEffects and at the same position in the name table.
enum PostEffect { kGlowH, kGlowV, kBloomV, kBloomH, kBrightPass, kPostEffects };
const char* const kPostEffectNames[kPostEffects] = {"colorglowH", "colorglowV", "colorbloomV", "colorbloomH",
                                                    "colorbrightpass"};

// A pre-transformed vertex of format 7 (28 bytes).
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
// The size is also the stride given to the draw call: 16 bytes of position, 4 of colour and 8 of
// texture coordinates. Padding would shift each vertex after the first.
static_assert(sizeof(QuadVertex) == 28, "vertex format 7");

// The override sits in the shared mesh services and stays until replaced. Each pass that sets it
// must pass null afterwards, or later mesh draws would still find it.
void SetGlowOverride(Quarn3D_LightingMaterial* material) {
    Quarn3D_GetMeshServices().overrideLightingMaterial = material;
}

// Additive or blended onto the back buffer, no depth.
void CompositeStates(Quarn3D_Effect* composite, uint32_t source, uint32_t dest) {
    composite->SetRenderState(RS_SRCBLEND, source);
    composite->SetRenderState(RS_DESTBLEND, dest);
    composite->SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    composite->SetRenderState(RS_ZENABLE, 0);
    composite->SetRenderState(RS_ZWRITEENABLE, 0);
}

// A fraction of the device size; a fraction below 1 counts as 1.
Quarn3D_Rect Reduced(int width, int height, int fraction) {
    // Raising the fraction also rules out a division by zero. The division is on integers, so 1365
    // pixels at fraction 2 become 682.
    if (fraction < 1) fraction = 1;
    return {0.0f, 0.0f, static_cast<float>(width / fraction), static_cast<float>(height / fraction)};
}

// The render target's picture as a bottom-up 24-bit BMP file.
Result SaveTargetAsBMP(Texture* texture, const char* fileName) {
    Device* device = GetD3DDevice();
    if (!device || !texture) return D3DERR_INVALIDCALL;
    Surface* level = nullptr;
    Result r = texture->GetSurfaceLevel(0, &level);
    if (Failed(r)) return r;
    const uint32_t w = level->Width(), h = level->Height();
    Surface* plain = nullptr;
    // The picture is first copied to a system memory surface that can be locked. Each step runs
    // only if the one before succeeded, so r carries the first failure past the releases below.
    r = device->CreateOffscreenPlainSurface(w, h, FMT_A8R8G8B8, POOL_SYSTEMMEM, &plain);
    if (!Failed(r)) r = device->GetRenderTargetData(level, plain);
    level->Release();
    std::vector<uint32_t> pixels;
    if (!Failed(r)) {
        LockedRect locked;
        r = plain->LockRect(&locked, nullptr, 0);
        if (!Failed(r)) {
            pixels.resize(static_cast<size_t>(w) * h);
            // Copied row by row because the locked pitch may be larger than the w * 4 bytes of a
            // row.
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(&pixels[static_cast<size_t>(y) * w],
                            static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch,
                            w * 4u);
            plain->UnlockRect();
        }
    }
    if (plain) plain->Release();
    if (Failed(r)) return r;
    std::vector<uint8_t> bytes;
    if (!plat::image::WriteBMP24(pixels.data(), w, h, &bytes)) return E_FAIL;
    std::FILE* f = std::fopen(fileName, "wb");
    // Buffered data can still fail to reach the disk at closing, so success needs both results.
    // The file is closed even after a short write, and a failed write can leave a partial file
    // behind.
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = f && std::fclose(f) == 0;
    return written && closed ? S_OK : E_FAIL;
}

}  // namespace

void Quarn3D_SetOrdnanceGlowDraw(Quarn3D_OrdnanceGlowDraw draw) { s_ordnanceGlow = draw; }

// Only notes the request; the next RenderPostProcess carries it out at its end. The name is
// copied, cut to the buffer's size, and a second request before then replaces the first.
void Quarn3D_Device::RequestSceneCapture(const char* fileName) {
    if (!fileName) return;
    std::snprintf(m_captureName, sizeof(m_captureName), "%s", fileName);
    m_captureRequested = true;
}

// Runs every pass of the effect over one quad. The corners are given as -1 to 1 instead of pixels,
// so the same vertices serve every target size. The u and v arguments say how much of the texture
// is sampled from its top left: 0.5 and 0.5 take a quarter of its area.
void Quarn3D_Device::DrawFullScreenQuad(Quarn3D_Effect* effect, float u, float v) {
    Device* device = GetD3DDevice();
    if (!device || !effect) return;
    const QuadVertex quad[4] = {{-1.0f, 1.0f, 0.001f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                {-1.0f, -1.0f, 0.001f, 1.0f, 0xFFFFFFFFu, 0.0f, v},
                                {1.0f, -1.0f, 0.001f, 1.0f, 0xFFFFFFFFu, u, v},
                                {1.0f, 1.0f, 0.001f, 1.0f, 0xFFFFFFFFu, u, 0.0f}};
    Result r = device->SetVertexDeclaration(Quarn3D_GetVertexDeclaration(kPosRHWColorTex1));
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetVertexDeclaration", r, __FILE__, __LINE__);
    const int passes = effect->Begin();
    for (int p = 0; p < passes; ++p) {
        effect->BeginPass(p);
        r = device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
        if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->DrawPrimitiveUP", r, __FILE__, __LINE__);
        effect->EndPass();
    }
    effect->End();
}

// Runs the passes in a fixed order on top of the drawn scene. The glow and bloom textures serve
// all of them as a pair of scratch buffers, so each pass must be composited onto the back buffer
// before the next one overwrites them. Returns 0, or the result of the capture if one was
// requested.
int Quarn3D_Device::RenderPostProcess() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Device* device = GetD3DDevice();
    // A missing device is no reason to return: composite then stays null, which turns all passes
    // off, and the instance lists are still emptied at the end.
    if (!engine) return 0;
    Quarn3D_Camera* camera = engine->m_camera;
    const Quarn3D_Rect view = camera ? Quarn3D_Rect{camera->m_viewport.x, camera->m_viewport.y,
                                                    camera->m_viewport.width, camera->m_viewport.height}
                                     : GetViewportRect();
    MakePostProcessTargets();
    if (m_sceneCopyPending) {
        // A copy still pending is taken now, before any glow reaches the back buffer, so step 8
        // finds a scene without glows. The request is dropped even when bloom is off.
        m_sceneCopyPending = false;
        if (g_bEnableBloom) CopyBackBufferToSceneTexture();
    }

    // 1, 2: the effects and their parameters.
    Quarn3D_Effect* composite = device ? Quarn3D_GetScreenGeometryEffect() : nullptr;
    // Acquired on first use and kept; an effect that came back null is asked for again in the next
    // frame.
    if (device)
        for (int i = 0; i < kPostEffects; ++i)
            if (!m_postEffects[i]) m_postEffects[i] = Quarn3D_AcquireEffect(kPostEffectNames[i]);
    Quarn3D_Effect* glowH = m_postEffects[kGlowH];
    Quarn3D_Effect* glowV = m_postEffects[kGlowV];
    Quarn3D_Effect* bloomV = m_postEffects[kBloomV];
    Quarn3D_Effect* bloomH = m_postEffects[kBloomH];
    Quarn3D_Effect* bright = m_postEffects[kBrightPass];
    const Quarn3D_Rect glowRect = Reduced(m_deviceWidth, m_deviceHeight, g_iGlowFractionOfMain);
    const Quarn3D_Rect bloomRect = Reduced(m_deviceWidth, m_deviceHeight, g_iBloomFractionOfMain);
    for (Quarn3D_Effect* e : {glowH, glowV}) {
        if (!e) continue;
        e->ConvertPixelsToTexels(glowRect.w, glowRect.h);
        e->SetFloatParameter(kEP_GlowFactor, g_fGlowScale);
    }
    // Each blur half reads the texture the other half writes: the first goes from glow to bloom,
    // the second from bloom to glow. The result thus ends in the glow texture, and no draw samples
    // its own target.
    if (glowH) glowH->SetTexture(kEP_DiffuseTexture, m_glowTexture);
    if (glowV) glowV->SetTexture(kEP_DiffuseTexture, m_bloomTexture);
    for (Quarn3D_Effect* e : {bloomV, bloomH})
        if (e) e->ConvertPixelsToTexels(bloomRect.w, bloomRect.h);
    if (bloomV) bloomV->SetTexture(kEP_DiffuseTexture, m_glowTexture);
    if (bloomH) bloomH->SetTexture(kEP_DiffuseTexture, m_bloomTexture);
    if (bright) bright->SetFloatParameter(kEP_BloomThreshold, g_fBloomThreshold);

    // A pass runs only with what it draws through; the resources are those
    // of the variables at the last reset, which may have changed since.
    const bool targets = composite && m_glowSurface && m_bloomSurface;
    // Separate glows are blurred with the bloom effects, so these are required here and the glow
    // effects are not.
    const bool separateGlows = targets && m_postProcessDepth && bloomV && bloomH;
    const bool glows = targets && m_postProcessDepth && m_squareSceneSurface && glowH && glowV;
    // Bloom asks for no depth surface, so it can run on targets made while glows were off.
    const bool bloom = targets && m_sceneTexture && bright && bloomV && bloomH && m_sceneDrew;

    // The composite is the effect of ordinary screen draws too, which may
    // run inside the passes and set its filters: it is set up for each
    // composite and holds the target only while compositing.
    auto compositeDraw = [&](Texture* texture, float extent, uint32_t source, uint32_t dest) {
        // Draws the part of texture from 0 to extent across the current viewport, so a reduced
        // picture is stretched back to full size.
        composite->SetTexture(kEP_DiffuseTexture, texture);
        composite->SetIntParameter(kEP_MipFilter, TEXF_POINT);
        composite->SetIntParameter(kEP_MinFilter, TEXF_LINEAR);
        composite->SetIntParameter(kEP_MagFilter, TEXF_LINEAR);
        // The reduced targets hold other pictures beyond the part sampled.
        composite->SetIntParameter(kEP_DiffuseU, TADDRESS_CLAMP);
        composite->SetIntParameter(kEP_DiffuseV, TADDRESS_CLAMP);
        CompositeStates(composite, source, dest);
        DrawFullScreenQuad(composite, extent, extent);
        composite->SetTexture(kEP_DiffuseTexture, nullptr);
        composite->SetIntParameter(kEP_DiffuseU, TADDRESS_WRAP);
        composite->SetIntParameter(kEP_DiffuseV, TADDRESS_WRAP);
    };
    // Blurs the glow texture in place, with the bloom texture as the halfway stop. Every round
    // ends in the glow texture, whatever the count; three rounds make six draws. Nothing is
    // cleared, since each quad covers all of rect.
    auto bloomBlur = [&](const Quarn3D_Rect& rect) {
        for (int i = 0; i < g_BloomPassCount; ++i) {
            SetRenderTarget(m_bloomTexture, m_bloomSurface, nullptr, false, false, &rect, 0);
            DrawFullScreenQuad(bloomV, g_fBloomUV, g_fBloomUV);
            SetRenderTarget(m_glowTexture, m_glowSurface, nullptr, false, false, &rect, 0);
            DrawFullScreenQuad(bloomH, g_fBloomUV, g_fBloomUV);
        }
        ClearRenderTargetTexture();
    };

    Quarn3D_Effect* cloaking = nullptr;

    // 3, 4.
    const bool queuing = m_zSort ? m_zSort->SetEnabled(false) : false;
    if (device) {
        // Only the cloak pass of the glow step reads the square copy.
        if (g_EnableGlows && glows && !engine->m_glowInstances.empty()) CopyBackBufferToSquareSceneTexture();
        // The second list is drawn after the copies above, so its pictures appear in neither of
        // them.
        RestoreBackBuffer(&view);
        if (engine->m_renderableManager && !engine->m_renderableManager->SecondList().empty())
            engine->m_renderableManager->RenderSecondList();
    }

    // 5: separate glows, each blurred and added on its own.
    if (separateGlows && !engine->m_separateGlowInstances.empty()) {
        SetGlowOverride(engine->m_glowLightingMaterial);
        m_depthFunction = 7;
        for (Quarn3D_Instance* instance : engine->m_separateGlowInstances) {
            if (!instance) continue;
            // Each instance starts from a cleared target because it has its own strength and its
            // own composite. One instance therefore costs a glow draw, a complete blur and a
            // full-screen quad.
            SetRenderTarget(m_glowTexture, m_glowSurface, m_postProcessDepth, true, true, &bloomRect, 0);
            instance->RenderGlow(camera, false);
            ClearRenderTargetTexture();
            bloomV->SetFloatParameter(kEP_GlowFactor, instance->m_glowFactor);
            bloomH->SetFloatParameter(kEP_GlowFactor, instance->m_glowFactor);
            bloomBlur(bloomRect);
            RestoreBackBuffer(&view);
            compositeDraw(m_glowTexture, g_fBloomUV, BLEND_ONE, BLEND_ONE);
        }
        SetGlowOverride(nullptr);
    }

    // 6.
    m_depthFunction = 3;
    SetZWriteEnable(true);

    // 7: the glow pass, the cloaked instances, and both composites.
    if (g_EnableGlows && glows && !engine->m_glowInstances.empty()) {
        // Depth is cleared as well and holds nothing of the scene, only what this pass draws.
        SetRenderTarget(m_glowTexture, m_glowSurface, m_postProcessDepth, true, true, &glowRect, 0);
        SetGlowOverride(engine->m_glowLightingMaterial);
        for (Quarn3D_Instance* instance : engine->m_glowInstances)
            if (instance) instance->RenderGlow(camera, true);
        // Depth writes are off just for the ordnance hook, so its glows leave no depth behind for
        // the chunks drawn next.
        SetZWriteEnable(false);
        if (g_OrdnanceGlow && s_ordnanceGlow) s_ordnanceGlow(camera);
        SetZWriteEnable(true);
        engine->RenderChunks();
        SetGlowOverride(nullptr);
        ClearRenderTargetTexture();

        SetRenderTarget(m_bloomTexture, m_bloomSurface, nullptr, false, false, &glowRect, 0);
        DrawFullScreenQuad(glowH, g_fGlowUV, g_fGlowUV);
        SetRenderTarget(m_glowTexture, m_glowSurface, nullptr, false, false, &glowRect, 0);
        DrawFullScreenQuad(glowV, g_fGlowUV, g_fGlowUV);

        // With the blur finished, the bloom texture is free to take the cloaked instances. Its
        // colour is cleared to 0, alpha included, so untouched pixels change nothing when blended.
        // The depth of the glow pass is kept on purpose: clearDepth is false.
        SetRenderTarget(m_bloomTexture, m_bloomSurface, m_postProcessDepth, true, false, &glowRect, 0);
        cloaking = Quarn3D_GetCloakingEffect();
        for (Quarn3D_Instance* instance : engine->m_deferredInstances) {
            if (!instance) continue;
            // The square copy was taken before the second list and the glows were drawn, so a
            // cloak shows neither through it.
            if (cloaking) cloaking->SetTexture(kEP_BackBufferTexture, m_squareSceneTexture);
            instance->RenderCloaked(camera);
        }
        ClearRenderTargetTexture();
        RestoreBackBuffer(&view);

        // The cloak refraction, blended by its own alpha; then the glow.
        composite->SetIntParameter(kEP_UseTextureAlpha, 1);
        compositeDraw(m_bloomTexture, 1.0f, BLEND_SRCALPHA, g_debugGlow ? BLEND_ZERO : BLEND_INVSRCALPHA);
        composite->SetIntParameter(kEP_UseTextureAlpha, 0);
        compositeDraw(m_glowTexture, 1.0f, BLEND_ONE, g_debugGlow ? BLEND_ZERO : BLEND_ONE);
    }

    // 8: bloom from the bright parts of the scene.
    if (g_bEnableBloom && bloom) {
        // The bright pass samples the whole scene texture but draws into the reduced corner, which
        // also scales it down: 1280 by 720 becomes 640 by 360 at fraction 2.
        SetRenderTarget(m_glowTexture, m_glowSurface, nullptr, true, false, &bloomRect, 0);
        bright->SetTexture(kEP_DiffuseTexture, m_sceneTexture);
        DrawFullScreenQuad(bright, 1.0f, 1.0f);
        ClearRenderTargetTexture();
        // Step 5 uses the same two effects and may have left the factor of its last instance in
        // them.
        bloomV->SetFloatParameter(kEP_GlowFactor, g_fBloomScale);
        bloomH->SetFloatParameter(kEP_GlowFactor, g_fBloomScale);
        bloomBlur(bloomRect);
        RestoreBackBuffer(&view);
        compositeDraw(m_glowTexture, g_fBloomUV, BLEND_ONE, BLEND_ONE);
    }

    // 9: every list is empty afterwards, whichever passes ran.
    m_depthFunction = 3;
    SetZWriteEnable(true);
    // The effects hold the targets they were given: let go of them, so a
    // lost device finds nothing of the default pool still held.
    for (Quarn3D_Effect* e : m_postEffects)
        if (e) e->SetTexture(kEP_DiffuseTexture, nullptr);
    if (cloaking) cloaking->SetTexture(kEP_BackBufferTexture, nullptr);
    // The point light Flush takes its occluders from m_frameInstances, so it has to run before
    // this in a frame or it finds none.
    engine->m_frameInstances.clear();
    engine->m_glowInstances.clear();
    engine->m_deferredInstances.clear();
    engine->m_separateGlowInstances.clear();
    if (m_zSort) m_zSort->SetEnabled(queuing);

    // 10: the capture of the finished picture.
    if (!m_captureRequested) return 0;
    // Dropped before anything can fail, so a capture that fails is reported once and not tried
    // again in each frame.
    m_captureRequested = false;
    // Missing when glow and bloom were both off as the targets were made, or when creating the
    // texture failed.
    if (!m_sceneTexture) {
        Quarn3D_LogWarning("RenderPostProcess(): no scene texture to capture into %s\n", m_captureName);
        return D3DERR_INVALIDCALL;
    }
    // Overwrites the scene copy with the finished picture, which is possible only now that bloom
    // has read it.
    CopyBackBufferToSceneTexture();
    const Result r = SaveTargetAsBMP(m_sceneTexture, m_captureName);
    if (Failed(r)) Quarn3D_ReportD3DFailure("D3DXSaveTextureToFileA", r, __FILE__, __LINE__);
    return r;
}
