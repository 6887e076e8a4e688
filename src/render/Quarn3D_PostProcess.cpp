// The device's post-processing resources and the off-screen target switch
// the glow and bloom passes draw through.
#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "scene/Quarn3D_Camera.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

int g_EnableGlows = 1;
int g_bEnableBloom = 1;
LCONFIG_INT(g_EnableGlows, 1, true);
LCONFIG_INT(g_bEnableBloom, 1, true);

namespace {

template <class T>
void ReleaseNull(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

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

Surface* LevelZero(Texture* t, const char* call) {
    if (!t) return nullptr;
    Surface* s = nullptr;
    const Result r = t->GetSurfaceLevel(0, &s);
    if (Failed(r)) Quarn3D_ReportD3DFailure(call, r, __FILE__, __LINE__);
    return Failed(r) ? nullptr : s;
}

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

void Quarn3D_Device::CreatePostProcessSurfaces() {
    Device* device = GetD3DDevice();
    if (!device) return;
    Result r = device->GetRenderTarget(0, &m_savedBackBuffer);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->GetRenderTarget", r, __FILE__, __LINE__);
    r = device->GetDepthStencilSurface(&m_savedDepthStencil);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->GetDepthStencilSurface", r, __FILE__, __LINE__);
    const DeviceSettings settings = GetDeviceSettings();
    const uint32_t w = settings.pp.backBufferWidth, h = settings.pp.backBufferHeight;
    const Format format = settings.pp.backBufferFormat;
    if (!g_EnableGlows && !g_bEnableBloom) return;
    m_sceneTexture = MakeTarget(device, w, h, format, "3DSceneTexture");
    m_squareSceneTexture = MakeTarget(device, 512, 512, format, "3DSceneTextureSquare");
    m_glowTexture = MakeTarget(device, w, h, format, "GlowPassTexture");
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

void Quarn3D_Device::ReleasePostProcessSurfaces() {
    ReleaseNull(m_savedBackBuffer);
    ReleaseNull(m_savedDepthStencil);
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
    m_currentTarget = nullptr;
}

void Quarn3D_Device::SetRenderTarget(Texture* texture, Surface* surface, Surface* depth, bool clearTarget,
                                     bool clearDepth, const Quarn3D_Rect* rect, uint32_t color) {
    Device* device = GetD3DDevice();
    if (!device || !surface) return;
    m_currentTarget = texture;
    Result r = device->SetRenderTarget(0, surface);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetRenderTarget", r, __FILE__, __LINE__);
    r = device->SetDepthStencilSurface(depth);
    if (Failed(r)) Quarn3D_ReportD3DFailure("GetD3DDevice()->SetDepthStencilSurface", r, __FILE__, __LINE__);
    ApplyCameraViewport(this, Quarn3D_Rect{0.0f, 0.0f, static_cast<float>(surface->Width()),
                                           static_cast<float>(surface->Height())});
    if (clearTarget || clearDepth) {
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
    level->Release();
}

}  // namespace

void Quarn3D_Device::CopyBackBufferToSceneTexture() { CopyInto(m_savedBackBuffer, m_sceneTexture); }
void Quarn3D_Device::CopyBackBufferToSquareSceneTexture() {
    CopyInto(m_savedBackBuffer, m_squareSceneTexture);
}
