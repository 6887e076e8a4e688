// The device's immediate drawing: rectangle clears, triangle lists and fans,
// screen lines, filled and outlined rectangles, the transparent pass and the
// mouse cursor. Every draw runs through an effect pass by pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "platform/PlatInput.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_EffectUtils.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_QuadBatch.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_AdditiveObject.h"
#include "scene/Quarn3D_ZSort.h"

using namespace plat::gfx;

// Nonzero makes DrawPrimitive, the triangle-list draw, return without drawing. DrawTriangleFanUP
// does not read it.
int g_DisableTriangleFan = 0;
LCONFIG_INT(g_DisableTriangleFan, 0, true);

namespace {

// A plain copy of the installed table. Entries may be null, so the cursor code tests each pointer
// before calling through it.
Quarn3D_CursorSpriteHooks s_spriteHooks;
// The line effect and the "pixel" texture, fetched once per engine.
Quarn3D_Effect* s_lineEffect = nullptr;
Quarn3D_Texture* s_pixel = nullptr;
// Tells "not asked yet" from "asked and not found", which a null s_pixel alone could not.
bool s_pixelLooked = false;

// The vertex that the screen draws build in memory and hand over raw, so field order and size must
// match the kPosRHWColorTex1 declaration. Positions are already in clip space: -1 to 1 across the
// viewport, y upwards, w 1.
struct ScreenVertex {
    float x, y, z, w;
    uint32_t color;
    float u, v;
};
// Four position floats, a packed colour and two texture floats: 16 + 4 + 8 = 28. DrawScreenLines
// passes 28 as a literal stride, so a changed layout has to stop the build here.
static_assert(sizeof(ScreenVertex) == 28, "vertex format 7");

// Builds 0xAARRGGBB. Channels are clamped and then truncated, so 0.5 becomes 127, and (1, 0.5, 0)
// with alpha 255 gives 0xFFFF7F00. The alpha is shifted in as it comes, so callers must pass 0 to
// 255.
uint32_t Pack(const Quarn3D_Color& c, uint32_t alpha) {
    auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f) & 0xFF; };
    return (alpha << 24) | (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

// A failed call is reported and the draw goes on. The line comes from the caller because __LINE__
// in here would name this function for every failure.
void Report(Result r, const char* call, int line) {
    if (Failed(r)) Quarn3D_ReportD3DFailure(call, r, __FILE__, line);
}

// Asked once per engine, found or not: a missing file is not looked for
// again on every draw.
Quarn3D_Texture* PixelTexture() {
    if (!s_pixelLooked) {
        s_pixelLooked = true;
        s_pixel = Quarn3D_FindOrCreateTexture(nullptr, "pixel", 0);
    }
    return s_pixel;
}

// The rectangle inside the viewport; false when nothing is left.
bool ClipToViewport(const Quarn3D_Rect& view, Quarn3D_Rect& r) {
    const float x0 = std::max(r.x, view.x), y0 = std::max(r.y, view.y);
    const float x1 = std::min(r.x + r.w, view.x + view.w), y1 = std::min(r.y + r.h, view.y + view.h);
    // The negated test also turns away rectangles with a NaN in them, since comparisons with NaN
    // are false. r is left as it was when nothing remains.
    if (!(x1 > x0 && y1 > y0)) return false;
    // With a viewport of 800 x 600 at the origin, {-10, 590, 50, 20} becomes {0, 590, 40, 10}.
    r = {x0, y0, x1 - x0, y1 - y0};
    return true;
}

}  // namespace

void Quarn3D_SetCursorSpriteHooks(const Quarn3D_CursorSpriteHooks& hooks) { s_spriteHooks = hooks; }

// Only the pointers are dropped; nothing is deleted here. Clearing s_pixelLooked too lets the next
// engine look the texture up again.
void Quarn3D_ForgetDrawingResources() {
    s_lineEffect = nullptr;
    s_pixel = nullptr;
    s_pixelLooked = false;
}

Quarn3D_Rect Quarn3D_Device::GetViewportRect() const {
    Viewport v;
    if (Device* d = GetD3DDevice()) d->GetViewport(&v);
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.width),
            static_cast<float>(v.height)};
}

void Quarn3D_Device::SetClipRect(const Quarn3D_Rect* rect) {
    Device* d = GetD3DDevice();
    if (!d) return;
    // The scissor rectangle acts when a draw is issued, not when a sprite is queued, so the flush
    // has to come before any change to the state below.
    if (Quarn3D_SpriteBatch* batch = Quarn3D_GetSpriteBatch())
        if (batch->HasPending()) {
            batch->Flush();
            batch->BeginPending();
        }
    // Null only switches the test off. GetClipRect goes by that switch, so it then reports no
    // rectangle.
    if (!rect) {
        d->SetRenderState(RS_SCISSORTESTENABLE, 0);
        return;
    }
    // The edges are rounded outwards so partly covered pixels stay visible: x 10.4 with width 5.2
    // gives left 10 and right 16. The max calls turn a negative width or height into an empty
    // rectangle rather than an inverted one.
    const int32_t left = static_cast<int32_t>(std::floor(rect->x));
    const int32_t top = static_cast<int32_t>(std::floor(rect->y));
    const Rect r{left, top, std::max(left, static_cast<int32_t>(std::ceil(rect->x + rect->w))),
                 std::max(top, static_cast<int32_t>(std::ceil(rect->y + rect->h)))};
    d->SetScissorRect(&r);
    d->SetRenderState(RS_SCISSORTESTENABLE, 1);
}

// Gives back the whole-pixel rectangle the device holds, not the floats passed to SetClipRect: x
// 10.4 with width 5.2 returns as 10 and 6. out is untouched when the result is false.
bool Quarn3D_Device::GetClipRect(Quarn3D_Rect& out) const {
    Device* d = GetD3DDevice();
    if (!d || !d->GetRenderState(RS_SCISSORTESTENABLE)) return false;
    Rect r{};
    d->GetScissorRect(&r);
    out = {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
           static_cast<float>(r.bottom - r.top)};
    return true;
}

void Quarn3D_Device::Clear(const Quarn3D_Rect& rect, const Quarn3D_Color& color) {
    Device* d = GetD3DDevice();
    if (!d) return;
    // Edges are truncated towards zero, unlike the outward rounding of SetClipRect.
    const Rect r{static_cast<int32_t>(rect.x), static_cast<int32_t>(rect.y),
                 static_cast<int32_t>(rect.x + rect.w), static_cast<int32_t>(rect.y + rect.h)};
    // Depth goes back to 1.0, the far end, together with the colour, so whatever is drawn next in
    // the rectangle starts with no older depth in its way.
    Report(d->Clear(1, &r, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, Pack(color, 255), 1.0f, 0),
           "GetD3DDevice()->Clear", __LINE__);
}

// Leaves the colour alone, and hands the result to the caller instead of reporting a failure as
// Clear does.
Result Quarn3D_Device::ClearDepthStencil(const Quarn3D_Rect& rect, float depth) {
    Device* d = GetD3DDevice();
    if (!d) return D3DERR_INVALIDCALL;
    const Rect r{static_cast<int32_t>(rect.x), static_cast<int32_t>(rect.y),
                 static_cast<int32_t>(rect.x + rect.w), static_cast<int32_t>(rect.y + rect.h)};
    return d->Clear(1, &r, CLEAR_ZBUFFER | CLEAR_STENCIL, 0, depth, 0);
}

// Draws from the vertex stream, declaration and effect pass already set on the device, so the
// caller must have set them. primitives counts triangles: 10 of them read 30 vertices from
// startVertex on.
void Quarn3D_Device::DrawPrimitive(int startVertex, int primitives) {
    Device* d = GetD3DDevice();
    if (!d || g_DisableTriangleFan || startVertex < 0 || primitives <= 0) return;
    Report(d->DrawPrimitive(PT_TRIANGLELIST, static_cast<uint32_t>(startVertex),
                            static_cast<uint32_t>(primitives)),
           "GetD3DDevice()->DrawPrimitive", __LINE__);
}

void Quarn3D_Device::DrawTriangleFanUP(const void* vertices, int count, int vertexFormat,
                                       Quarn3D_Texture* texture, const Quarn3D_TextureMaterial* material,
                                       uint32_t materialFlags, Quarn3D_Effect* effect) {
    Device* d = GetD3DDevice();
    // A fan needs three vertices.
    if (!d || !vertices || count < 3) return;
    if (!effect) effect = Quarn3D_GetScreenGeometryEffect();
    if (!effect) return;
    // The texture reaches the effect only through the material. With a null material it is ignored
    // and the effect keeps the parameters it already has.
    if (material) {
        Quarn3D_TextureSet set;
        set.m_diffuse = texture;
        material->Apply(effect, set, materialFlags);
    }
    Quarn3D_ApplyDepthState(effect);
    // The format decides both the declaration and the stride, so it must describe the memory
    // behind vertices exactly. An unknown format ends the call before the effect is begun, which
    // keeps Begin and End paired.
    VertexDeclaration* decl = Quarn3D_GetVertexDeclaration(vertexFormat);
    const int stride = Quarn3D_GetVertexSize(vertexFormat);
    if (!decl || stride <= 0) return;
    Report(d->SetVertexDeclaration(decl), "GetD3DDevice()->SetVertexDeclaration", __LINE__);
    const int passes = effect->Begin();
    for (int p = 0; p < passes; ++p) {
        effect->BeginPass(p);
        // Each vertex after the second adds a triangle, so 4 vertices make 2.
        Report(d->DrawPrimitiveUP(PT_TRIANGLEFAN, static_cast<uint32_t>(count - 2), vertices,
                                  static_cast<uint32_t>(stride)),
               "GetD3DDevice()->DrawPrimitiveUP", __LINE__);
        effect->EndPass();
    }
    effect->End();
}

void Quarn3D_Device::DrawScreenLines(const void* points, const Quarn3D_Color& color, int count) {
    Device* d = GetD3DDevice();
    // A strip needs two points.
    if (!d || !points || count < 2) return;
    const Quarn3D_Rect view = GetViewportRect();
    if (view.w <= 0 || view.h <= 0) return;
    if (!s_lineEffect) s_lineEffect = Quarn3D_GetScreenGeometryEffect();
    Quarn3D_Effect* effect = s_lineEffect;
    if (!effect) return;
    Quarn3D_ApplyDepthState(effect);
    std::vector<ScreenVertex> v(static_cast<size_t>(count));
    const uint32_t packed = Pack(color, 255);
    for (int i = 0; i < count; ++i) {
        float xy[2];
        // Points lie 16 bytes apart and only the first 8 are read. memcpy makes no demand on the
        // alignment or type of the caller's data.
        std::memcpy(xy, static_cast<const uint8_t*>(points) + i * 16, sizeof(xy));
        // Pixels become clip space with y turned over, as pixel rows count downwards. In an 800 x
        // 600 viewport, (400, 150) maps to x 0 and y 0.5.
        v[static_cast<size_t>(i)] = {xy[0] * (1.0f / view.w) * 2.0f - 1.0f,
                                     -(xy[1] * (1.0f / view.h) * 2.0f - 1.0f),
                                     0.0f,
                                     1.0f,
                                     packed,
                                     0.0f,
                                     0.0f};
    }
    Quarn3D_SetTextureParameter(effect, kEP_DiffuseTexture, PixelTexture());
    VertexDeclaration* decl = Quarn3D_GetVertexDeclaration(kPosRHWColorTex1);
    if (!decl) return;
    Report(d->SetVertexDeclaration(decl), "GetD3DDevice()->SetVertexDeclaration", __LINE__);
    const int passes = effect->Begin();
    for (int p = 0; p < passes; ++p) {
        effect->BeginPass(p);
        // A strip of count points has count - 1 segments. The vertices are read during the call,
        // so the local vector can go afterwards.
        Report(d->DrawPrimitiveUP(PT_LINESTRIP, static_cast<uint32_t>(count - 1), v.data(), 28),
               "GetD3DDevice()->DrawPrimitiveUP", __LINE__);
        effect->EndPass();
    }
    effect->End();
}

// Does no clipping itself; FillRect cuts the rectangle first. Opacity comes from the material's
// m_alpha, and a null material means the default one.
void Quarn3D_Device::FillRectQuad(const Quarn3D_Rect& r, const Quarn3D_Color& color,
                                  const Quarn3D_TextureMaterial* material) {
    if (!material) material = Quarn3D_DefaultMaterial();
    const Quarn3D_Rect view = GetViewportRect();
    if (!material || view.w <= 0 || view.h <= 0) return;
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(material->m_alpha, 0.0f, 1.0f) * 255.0f);
    const uint32_t packed = Pack(color, alpha);
    auto sx = [&](float px) { return px * (1.0f / view.w) * 2.0f - 1.0f; };
    auto sy = [&](float py) { return -(py * (1.0f / view.h) * 2.0f - 1.0f); };
    // The corners run round the rectangle from the top left, as a fan needs; any other order would
    // make the two triangles overlap or leave a gap.
    const ScreenVertex quad[4] = {{sx(r.x), sy(r.y), 0, 1, packed, 0, 0},
                                  {sx(r.x + r.w), sy(r.y), 0, 1, packed, 0, 0},
                                  {sx(r.x + r.w), sy(r.y + r.h), 0, 1, packed, 0, 0},
                                  {sx(r.x), sy(r.y + r.h), 0, 1, packed, 0, 0}};
    // A flat rectangle samples the white texel, not whatever the previous
    // draw left bound.
    DrawTriangleFanUP(quad, 4, kPosRHWColorTex1, PixelTexture(), material, 0,
                      Quarn3D_GetScreenGeometryEffect());
}

void Quarn3D_Device::FillRect(const Quarn3D_Rect& rect, const Quarn3D_Color& color, float alpha) {
    Quarn3D_Rect r = rect;
    if (!ClipToViewport(GetViewportRect(), r)) return;
    if (alpha >= 1.0f) {
        FillRectQuad(r, color, Quarn3D_DefaultMaterial());
        return;
    }
    Quarn3D_TextureMaterial* translucent = Quarn3D_TranslucentMaterial();
    if (!translucent) return;
    // The translucent material is shared, so its alpha is only borrowed. FillRectQuad reads it
    // during the call, hence set before and put back after; otherwise later users would inherit
    // this opacity.
    const float kept = translucent->m_alpha;
    translucent->m_alpha = alpha;
    FillRectQuad(r, color, translucent);
    translucent->m_alpha = kept;
}

void Quarn3D_Device::DrawRectOutline(const Quarn3D_Rect& rect, const Quarn3D_Color& color) {
    Quarn3D_Rect r = rect;
    if (!ClipToViewport(GetViewportRect(), r)) return;
    const float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    // Each point is four floats to match the 16-byte step DrawScreenLines reads. Each edge goes
    // out as its own two-point strip.
    const float edges[4][2][4] = {{{x0, y0, 0, 0}, {x1, y0, 0, 0}},
                                  {{x1, y0, 0, 0}, {x1, y1, 0, 0}},
                                  {{x1, y1, 0, 0}, {x0, y1, 0, 0}},
                                  {{x0, y1, 0, 0}, {x0, y0, 0, 0}}};
    for (const auto& e : edges) DrawScreenLines(e, color, 2);
}

// True means the draw belongs in the depth-sorted batch. A translucent instance is sorted whatever
// its material. Otherwise a destination blend other than zero decides, because such a draw mixes
// with what is behind it and so depends on order.
bool Quarn3D_Device::ShouldSortDraw(const Quarn3D_TextureMaterial* material) {
    if (!m_zSort || !m_zSort->IsEnabled()) return false;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_instanceTranslucent) return true;
    return material && material->m_destBlend != BLEND_ZERO;
}

void Quarn3D_Device::FlushTransparent(bool emptyFrameLists) {
    // Transparent surfaces still test depth but must not write it, or a nearer one would hide
    // those drawn after it.
    SetZWriteEnable(false);
    bool queuing = false;
    if (m_zSort) {
        m_zSort->Flush();
        // Queuing stays off while the additive objects and point lights draw. Otherwise
        // ShouldSortDraw could send their draws into the batch that was just flushed. The value
        // returned here is handed back at the end.
        queuing = m_zSort->SetEnabled(false);
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_additiveObjectManager) engine->m_additiveObjectManager->RenderAll();
    if (engine && engine->m_pointLightManager) engine->m_pointLightManager->Flush();
    if (emptyFrameLists && engine) {
        engine->m_frameInstances.clear();
        engine->m_deferredInstances.clear();  // the cloaked instances
    }
    if (m_zSort) m_zSort->SetEnabled(queuing);
    // Depth writing is switched on whatever it was before the call, so a caller that had it off
    // must set it again.
    SetZWriteEnable(true);
}

void Quarn3D_Device::SetCursor(Quarn3D_Cursor* source, bool force) {
    // force rebuilds the cursor for an unchanged source, which is needed when the device size or
    // its resources have changed.
    if (!force && source == m_cursorSource) return;
    m_cursorSource = source;
    // Any new choice cancels the cursor remembered for a reset.
    m_cursorBeforeLoss = nullptr;
    m_cursorSprite = nullptr;
    if (source) {
        int refW = 0, refH = 0;
        // The scale is device size over reference size: art made for 800 wide on a 1600 wide
        // device is drawn at 2.
        m_cursorSprite = source->GetCursorSprite(m_deviceWidth, m_deviceHeight, &refW, &refH);
        // A reference size of 0 or less gives scale 1.
        m_cursorScaleX = refW > 0 ? static_cast<float>(m_deviceWidth) / static_cast<float>(refW) : 1.0f;
        m_cursorScaleY = refH > 0 ? static_cast<float>(m_deviceHeight) / static_cast<float>(refH) : 1.0f;
        if (m_cursorSprite && s_spriteHooks.snapToPixel) s_spriteHooks.snapToPixel(m_cursorSprite);
    }
    Quarn3D_Texture* spriteTexture =
        m_cursorSprite && s_spriteHooks.getTexture ? s_spriteHooks.getTexture(m_cursorSprite) : nullptr;
    // Loaded first because its width, height and pixels are read below for the copy.
    if (spriteTexture) spriteTexture->EnsureLoaded();
    // The device owns this copy, so the old one goes even when the new cursor has no texture.
    delete m_cursorTexture;
    m_cursorTexture = nullptr;
    // The drawn cursor takes the system pointer's place while it shows.
    plat::ShowSystemCursor(spriteTexture == nullptr || !m_softwareCursor);
    if (!spriteTexture) return;
    if (s_spriteHooks.prepare)
        s_spriteHooks.prepare(m_cursorSprite, Quarn3D_FindTextureMaterial(nullptr, "alphathreshold"));
    // Replaces the material that prepare has just set; without a software cursor the sprite keeps
    // that one.
    if (m_softwareCursor) {
        const bool unscaled = m_cursorScaleX == 1.0f && m_cursorScaleY == 1.0f;
        if (s_spriteHooks.setMaterial)
            s_spriteHooks.setMaterial(
                m_cursorSprite, Quarn3D_FindTextureMaterial(nullptr, unscaled ? "cursor" : "cursorScaled"));
        m_cursorTexture = new Quarn3D_Texture(nullptr, nullptr, "cursor_sprite_texture",
                                              spriteTexture->m_width, spriteTexture->m_height, 0x82, 1);
        m_cursorTexture->m_addressU = m_cursorTexture->m_addressV = 3;
        // The copy must exist on the device before pixels can be written into it.
        m_cursorTexture->EnsureLoaded();
        m_cursorTexture->CopyPixelsFrom(spriteTexture, 0);
    }
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (s_spriteHooks.animate) s_spriteHooks.animate(m_cursorSprite, engine ? engine->GetTime() : 0.0f);
}

void Quarn3D_Device::DropCursorForLoss() {
    Quarn3D_Cursor* source = m_cursorSource;
    SetCursor(nullptr, true);
    // Set after SetCursor, which clears it.
    m_cursorBeforeLoss = source;
}

void Quarn3D_Device::RestoreCursorAfterReset() {
    // Without a remembered cursor the current source is rebuilt. The call is forced because
    // SetCursor would otherwise return at once for the same source; it also works out the scale
    // for the new device size.
    Quarn3D_Cursor* source = m_cursorBeforeLoss ? m_cursorBeforeLoss : m_cursorSource;
    m_cursorBeforeLoss = nullptr;
    if (source) SetCursor(source, true);
}

void Quarn3D_Device::DrawCursor() {
    if (!m_cursorSprite) return;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Runs before the checks below, so the animation advances even when nothing is drawn here.
    if (s_spriteHooks.animate) s_spriteHooks.animate(m_cursorSprite, engine ? engine->GetTime() : 0.0f);
    Device* d = GetD3DDevice();
    // BeginScene comes last in the chain, so a scene is opened only when the draw can go ahead,
    // and each opened scene reaches the EndScene below. The cursor uses a scene of its own, so
    // call this after the frame's scene has ended.
    if (!m_softwareCursor || !m_cursorTexture || !d || !s_spriteHooks.draw || !s_spriteHooks.getTexture ||
        !s_spriteHooks.setTexture || Failed(d->BeginScene()))
        return;
    m_spriteScale[0] = m_spriteScale[1] = 1.0f;
    m_spriteOffset[0] = m_spriteOffset[1] = 0.0f;
    // The sprite shows the device's copy for this draw only. Its own texture goes back afterwards,
    // since SetCursor asks the sprite for it when building the next copy.
    Quarn3D_Texture* own = s_spriteHooks.getTexture(m_cursorSprite);
    s_spriteHooks.setTexture(m_cursorSprite, m_cursorTexture);
    // Without getFrame the origin is the top left corner and the whole texture is drawn.
    float ox = 0, oy = 0, ue = 1, ve = 1;
    if (s_spriteHooks.getFrame) s_spriteHooks.getFrame(m_cursorSprite, &ox, &oy, &ue, &ve);
    // The origin is scaled along with the picture so the hot spot stays under the pointer. At x
    // 400 with origin 8 and scale 2 the left edge is 384; a texture 64 wide with u extent 0.5 is
    // drawn 64 pixels wide.
    s_spriteHooks.draw(m_cursorSprite, m_cursorX - ox * m_cursorScaleX, m_cursorY - oy * m_cursorScaleY,
                       static_cast<float>(m_cursorTexture->m_width) * ue * m_cursorScaleX,
                       static_cast<float>(m_cursorTexture->m_height) * ve * m_cursorScaleY);
    s_spriteHooks.setTexture(m_cursorSprite, own);
    d->EndScene();
}
