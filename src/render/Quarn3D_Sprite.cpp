/*
 * Turns sprites into coloured, textured quads and fans, placed either in screen pixels or in the
 * world, and hands them to the device, the sprite batch or the depth sorter. Screen draws work out
 * pixel corners with the shared scale and offset, then convert to clip space themselves; world
 * draws go through DrawWorldQuad, which splits crossfades into passes, and DrawWorldQuadOnce,
 * which culls, transforms and sorts. Submit is the common exit, except for depth-sorted quads and
 * DrawPolygon. Animate or SetAnimationFrame must run before a draw, because they write straight
 * into the fields the draw reads. The batching flag, scratch buffer and glow picker are shared by
 * all sprites.
 */
#include "render/Quarn3D_Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "render/Quarn3D_EngineConstants.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_ZSort.h"

// Nonzero turns off the two-pass crossfades of DrawWorldQuad: the sprite is then drawn once, with
// its "from" texture and offset.
int g_PuntBlend = 0;

namespace {

constexpr float kEighthTurn = 3.14159265358979323846f / 4.0f;

// Applied to pixel positions and sizes of screen draws as position * scale + offset. They hold for
// all sprites until the next set call.
Vector2 s_screenScale{1.0f, 1.0f};
Vector2 s_screenOffset{0.0f, 0.0f};
std::vector<Quarn3D_SpriteVertex>* s_scratch = nullptr;
// True from BeginBatch to Quarn3D_EndSpriteBatch; Submit then copies vertices into the batch
// instead of drawing.
bool s_batching = false;
Quarn3D_GlowLevelPicker s_glowPicker = nullptr;
Quarn3D_TextureMaterial* s_lightMaterial = nullptr;

// Makes the buffer on first use and grows it when needed, never shrinking it. A later call with a
// larger count may move the storage, so the pointer must not be kept across calls.
Quarn3D_SpriteVertex* Scratch(int n) {
    if (!s_scratch) s_scratch = new std::vector<Quarn3D_SpriteVertex>(4);
    if (s_scratch->size() < size_t(n)) s_scratch->resize(size_t(n));
    return s_scratch->data();
}

uint32_t Channel255(float v) {
    // Overbright and negative channels clamp instead of wrapping.
    const float f = v * 255.0f;
    // Written as a negated test so that NaN gives 0 too; converting NaN to an integer is
    // undefined. In range the value is truncated: 0.5 gives 127.
    if (!(f > 0.0f)) return 0;
    if (f >= 255.0f) return 255;
    return uint32_t(f);
}

// The part of a texture its image fills: an image whose width is not a
// power of two lies at the top left of a texture made to one, so u runs
// over width / (the power of two not below it); the same for v. Textures
// made at the image's own size need no correction.
void ImageFraction(Quarn3D_Texture* t, float* fu, float* fv) {
    *fu = *fv = 1.0f;
    if (!t) return;
    // A 300 pixel wide image in a 512 wide texture gives 300 / 512, about 0.586. A texture whose
    // width is still negative, not loaded yet, fails the test and keeps the fraction 1.
    if (t->m_imageWidth > 0 && t->m_width > t->m_imageWidth) *fu = float(t->m_imageWidth) / float(t->m_width);
    if (t->m_imageHeight > 0 && t->m_height > t->m_imageHeight)
        *fv = float(t->m_imageHeight) / float(t->m_height);
}

// The viewport in pixels: the current camera's if there is one, else the device's. With neither it
// is empty, which the screen draws take as nothing to draw and so avoid dividing by its size.
Quarn3D_Rect CurrentViewport() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_camera) {
        const Rect2f& v = engine->m_camera->m_viewport;
        return {v.x, v.y, v.width, v.height};
    }
    if (engine && engine->m_device) return engine->m_device->GetViewportRect();
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

Quarn3D_Camera* CurrentCamera() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_camera : nullptr;
}

// Value sizes of the bound targets, and whether a blended animation's
// whole record may be written there.
bool TargetFits(int32_t code, int32_t typeCode) {
    // AddAnimation admits a channel by this test, and the raw copies in Animate and
    // SetAnimationFrame depend on it. A new target code needs an entry here as well as in
    // AddAnimation.
    switch (code) {
        case Quarn3D_Sprite::kTargetColor:
            return typeCode == Quarn3D_AnimationData::TYPE_COLOR;
        case Quarn3D_Sprite::kTargetTexture:
            return typeCode == Quarn3D_AnimationData::TYPE_TEXTURE;
        case Quarn3D_Sprite::kTargetOffset:
            return typeCode == Quarn3D_AnimationData::TYPE_VECTOR2;
        case Quarn3D_Sprite::kTargetOffsetU:
        case Quarn3D_Sprite::kTargetOffsetV:
        case Quarn3D_Sprite::kTargetWidth:
            return typeCode == Quarn3D_AnimationData::TYPE_FLOAT;
        default:
            return false;
    }
}

// The types TargetFits accepts are these three and float, so the default case stands for a plain
// float.
size_t ValueSize(int32_t typeCode) {
    switch (typeCode) {
        case Quarn3D_AnimationData::TYPE_COLOR:
            return sizeof(Quarn3D_Color);
        case Quarn3D_AnimationData::TYPE_TEXTURE:
            return sizeof(Quarn3D_Texture*);
        case Quarn3D_AnimationData::TYPE_VECTOR2:
            return sizeof(Vector2);
        default:
            return sizeof(float);
    }
}

// Zero means the type has no blend record here: colour and float channels get just their plain
// value, even from a blended animation.
size_t BlendSize(int32_t typeCode) {
    switch (typeCode) {
        case Quarn3D_AnimationData::TYPE_TEXTURE:
            return sizeof(Quarn3D_AnimationBlend<Quarn3D_Texture*>);
        case Quarn3D_AnimationData::TYPE_VECTOR2:
            return sizeof(Quarn3D_AnimationBlend<Vector2>);
        default:
            return 0;
    }
}

}  // namespace

LCONFIG_INT(g_PuntBlend, 0, true);

// A null database means the scene's global one; if that is null too, the sprite is registered
// nowhere. The first scratch buffer is made here as well.
Quarn3D_Sprite::Quarn3D_Sprite(Quarn3D_Database* database, const char* name) : Quarn3D_DatabaseElement(name) {
    Scratch(4);
    if (!database) database = Quarn3D_Scene().globalDatabase;
    if (database) database->AddSprite(this);
    m_material = Quarn3D_FindTextureMaterial(nullptr, "default");
}

Quarn3D_Sprite::~Quarn3D_Sprite() = default;

// Replaces the "from" texture alone; a blend's "to" texture and fraction stay as they were.
void Quarn3D_Sprite::SetTexture(const char* name, uint32_t textureFlags) {
    m_texture.from = Quarn3D_FindOrCreateTexture(nullptr, name, textureFlags);
}

void Quarn3D_Sprite::SetTextureMaterial(const char* name) {
    m_material = Quarn3D_FindTextureMaterial(nullptr, name);
}

// The width is read from the texture once and then kept. Negative means not known yet: the first
// call may load the texture, and if the width is still negative afterwards, the next call tries
// again.
int Quarn3D_Sprite::GetPixelWidth() {
    if (m_pixelWidth >= 0 || !m_texture.from) return m_pixelWidth;
    if (m_texture.from->m_width < 0) m_texture.from->EnsureLoaded();
    m_pixelWidth = m_texture.from->m_width;
    return m_pixelWidth;
}

int Quarn3D_Sprite::GetPixelHeight() {
    if (m_pixelHeight >= 0 || !m_texture.from) return m_pixelHeight;
    if (m_texture.from->m_height < 0) m_texture.from->EnsureLoaded();
    m_pixelHeight = m_texture.from->m_height;
    return m_pixelHeight;
}

// Binds an animation to one field of this sprite. The channel keeps the data pointer and a raw
// address inside the sprite, so the data must outlive the channel's use and the sprite must stay
// where it is in memory. Null data and mismatched types are ignored.
void Quarn3D_Sprite::AddAnimation(Quarn3D_AnimationData* data) {
    if (!data) return;
    const int32_t code = data->m_targetCode;
    // A target of another value type would be written past its field.
    if (!TargetFits(code, data->GetTypeCode())) return;
    void* target = nullptr;
    switch (code) {
        case kTargetColor:
            target = &m_color;
            break;
        case kTargetTexture:
            target = &m_texture;
            break;
        case kTargetOffset:
            target = &m_offset;
            break;
        case kTargetOffsetU:
            // The U and V targets move one axis of the offset and leave the other alone, so two
            // channels can scroll them independently.
            target = &m_offset.from.x;
            break;
        case kTargetOffsetV:
            target = &m_offset.from.y;
            break;
        case kTargetWidth:
            target = &m_uExtent;
            break;
        default:
            return;
    }
    // Grows by a quarter plus five: a full list of 0 reserves 5, and a full list of 5 reserves 5 *
    // 5 / 4 + 5 = 11.
    if (m_channels.size() == m_channels.capacity()) m_channels.reserve(m_channels.size() * 5 / 4 + 5);
    m_channels.push_back({data, target, nullptr});
}

// Evaluates the channels in the order they were added, so when two share a field the later one
// wins.
void Quarn3D_Sprite::Animate(float time) {
    for (Channel& c : m_channels) {
        // Zeroed so that bytes Evaluate does not write reach the sprite as zero. A value or blend
        // record larger than this buffer would overrun it.
        alignas(16) unsigned char value[64] = {};
        c.m_data->Evaluate(time, 0.0f, value, Quarn3D_AnimationData::PLAY_DEFAULT);
        const int32_t type = c.m_data->GetTypeCode();
        const size_t blend = BlendSize(type);
        // A blended texture or offset sets the next value and the weight too.
        const bool whole = c.m_data->m_kind == Quarn3D_AnimationData::KIND_BLEND && blend > 0 &&
                           (c.m_target == &m_texture || c.m_target == &m_offset);
        // A plain texture or vector value lands at the start of the blend record, so this works
        // only while "from" is the record's first member. Next value and fraction then keep what
        // they had.
        std::memcpy(c.m_target, value, whole ? blend : ValueSize(type));
    }
}

// Shows a fixed key in place of a time. A channel with no such key keeps its present value, and
// just the plain value is copied, so an earlier blend fraction stays in force.
void Quarn3D_Sprite::SetAnimationFrame(int key) {
    for (Channel& c : m_channels) {
        if (key < 0 || key >= c.m_data->GetValueCount()) continue;
        alignas(16) unsigned char value[64] = {};
        c.m_data->GetKey(key, value);
        std::memcpy(c.m_target, value, ValueSize(c.m_data->GetTypeCode()));
    }
}

Quarn3D_AnimationData* Quarn3D_Sprite::GetAnimationChannel(int index) const {
    if (index < 0 || index >= int(m_channels.size())) return nullptr;
    return m_channels[size_t(index)].m_data;
}

// Covers what the sprite shows now and the key values of its texture channels, so that an
// animation does not reach a texture nobody asked for. Passing pinned as false clears a pin set
// earlier.
void Quarn3D_Sprite::RequestTextures(int group, bool pinned) {
    auto request = [&](Quarn3D_Texture* t) {
        if (!t) return;
        t->Request(group);
        t->m_pinned = pinned ? 1 : 0;
    };
    request(m_texture.from);
    for (Channel& c : m_channels) {
        if (c.m_data->GetTypeCode() != Quarn3D_AnimationData::TYPE_TEXTURE) continue;
        // The cast rests on the type code checked just above.
        for (Quarn3D_Texture* t : static_cast<AnimationData<Quarn3D_Texture*>*>(c.m_data)->GetValues())
            request(t);
    }
}

// Alpha is the product of material alpha, sprite alpha and, while the engine marks the instance
// translucent, its opacity; the engine's multiplier scales red, green and blue but not alpha. The
// result is packed as ARGB: opaque red at multiplier 1 is 0xFFFF0000.
uint32_t Quarn3D_Sprite::PackedColor() const {
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    float a = (m_material ? m_material->m_alpha : 1.0f) * m_alpha;
    if (engine && engine->m_instanceTranslucent) a *= engine->m_instanceOpacity;
    const float k = engine ? engine->m_colorMultiplier : 1.0f;
    return Channel255(a) << 24 | Channel255(m_color.r * k) << 16 | Channel255(m_color.g * k) << 8 |
           Channel255(m_color.b * k);
}

// In a batch the vertices are copied and the texture, material and effect are those BeginBatch
// took from its sprite, not this one's. If the batch is absent or gives no room, the quad is
// dropped.
void Quarn3D_Sprite::Submit(const Quarn3D_SpriteVertex* v, int count) {
    if (s_batching) {
        if (Quarn3D_SpriteBatch* batch = Quarn3D_GetSpriteBatch())
            if (Quarn3D_SpriteVertex* to = batch->Reserve(count))
                std::memcpy(to, v, sizeof(Quarn3D_SpriteVertex) * size_t(count));
        return;
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    Quarn3D_SpriteVertex* scratch = Scratch(count);
    // The caller may have built its vertices in the scratch buffer itself; memcpy must not be
    // given overlapping ranges.
    if (scratch != v) std::memcpy(scratch, v, sizeof(Quarn3D_SpriteVertex) * size_t(count));
    engine->m_device->DrawTriangleFanUP(scratch, count, kPosRHWColorTex1, m_texture.from, m_material,
                                        m_drawFlags, m_effect);
}

void Quarn3D_Sprite::Draw(float x, float y, float depth, float width, float height) {
    DrawClipped(x, y, depth, width, height, m_u, m_v, m_uExtent, m_vExtent);
}

// Here f and fs are fractions of the sprite's own texture frame. With m_u 0.25 and m_uExtent 0.5,
// f.x 0.5 and fs.x 0.5 give a start of 0.5 and a width of 0.25.
void Quarn3D_Sprite::DrawSubRect(const Vector2& position, const Vector2& size, const Vector2& f,
                                 const Vector2& fs, float depth) {
    DrawClipped(position.x, position.y, depth, size.x, size.y, m_u + f.x * m_uExtent, m_v + f.y * m_vExtent,
                m_uExtent * fs.x, m_vExtent * fs.y);
}

namespace {

// The screen position of a quad's top-left corner: the sprite's alignment
// flags, the screen scale and offset, and the optional pixel snap.
void ScreenCorner(uint32_t flags, float x, float y, float width, float height, float& sx, float& sy) {
    // Alignment works on unscaled pixels, before the screen scale. At x 100 a width of 64 starts
    // at 100 - 31 = 69 when centred and at 100 - 63 = 37 when right-aligned; centring wins if both
    // flags are set.
    if (flags & Quarn3D_Sprite::kCenterH)
        x -= width * 0.5f - 1.0f;
    else if (flags & Quarn3D_Sprite::kRight)
        x -= width - 1.0f;
    if (flags & Quarn3D_Sprite::kCenterV)
        y -= height * 0.5f - 1.0f;
    else if (flags & Quarn3D_Sprite::kBottom)
        y -= height - 1.0f;
    sx = x * s_screenScale.x + s_screenOffset.x;
    sy = y * s_screenScale.y + s_screenOffset.y;
    // Snapping comes after scale and offset, so it acts on final pixels: 10.7 becomes 10.25.
    if (flags & Quarn3D_Sprite::kSnapToPixel) {
        sx = std::floor(sx) + 0.25f;
        sy = std::floor(sy) + 0.25f;
    }
}

// Cuts a span [s, s + size) to [lo, hi), its texture range [t, t + dt) cut
// alike; false when nothing of it is left.
bool ClipSpan(float& s, float& size, float& t, float& dt, float lo, float hi) {
    // With s -10, size 40 and lo 0, f is 0.25: the span becomes 0 to 30 and the texture range
    // loses its first quarter. The size must be above zero on entry, as it is the divisor.
    if (s < lo) {
        const float f = (lo - s) / size;
        if (f > 1.0f) return false;
        size *= 1.0f - f;
        t += f * dt;
        dt *= 1.0f - f;
        s = lo;
    }
    // With s 90, size 40 and hi 100, f is 0.75, leaving size 10 and a quarter of the texture
    // range. A value of f above 1 means the span starts beyond hi.
    if (s + size >= hi) {
        const float f = (s + size - hi) / size;
        if (f > 1.0f) return false;
        size *= 1.0f - f;
        dt *= 1.0f - f;
    }
    return true;
}

}  // namespace

void Quarn3D_Sprite::DrawClipped(float x, float y, float depth, float width, float height, float u, float v,
                                 float du, float dv) {
    if (m_texture.from) {
        u += m_offset.from.x;
        v += m_offset.from.y;
        // The correction needs the texture's real sizes, so it waits until a device texture
        // exists.
        if (m_texture.from->HasDeviceTexture()) {
            float fu, fv;
            ImageFraction(m_texture.from, &fu, &fv);
            u *= fu;
            du *= fu;
            v *= fv;
            dv *= fv;
        }
    }
    float sx, sy;
    ScreenCorner(m_flags, x, y, width, height, sx, sy);
    const Quarn3D_Rect view = CurrentViewport();
    if (view.w <= 0.0f || view.h <= 0.0f) return;
    if (sy >= view.y + view.h || sx >= view.x + view.w) return;
    float W = width * s_screenScale.x;
    float H = height * s_screenScale.y;
    // The negated tests turn away NaN along with zero and negative sizes, before ClipSpan divides
    // by them.
    if (!(W > 0.0f) || !(H > 0.0f)) return;
    if (!ClipSpan(sx, W, u, du, view.x, view.x + view.w) || !ClipSpan(sy, H, v, dv, view.y, view.y + view.h))
        return;
    // Pixels become clip coordinates from -1 to 1: in a viewport 800 wide starting at 0, pixel 400
    // maps to 0. The y result is negated because pixels count downwards and clip space upwards.
    auto cx = [&](float px) { return (px - view.x) / view.w * 2.0f - 1.0f; };
    auto cy = [&](float py) { return -((py - view.y) / view.h * 2.0f - 1.0f); };
    const uint32_t c = PackedColor();
    const Quarn3D_SpriteVertex quad[4] = {{cx(sx), cy(sy), depth, 1.0f, c, u, v},
                                          {cx(sx + W), cy(sy), depth, 1.0f, c, u + du, v},
                                          {cx(sx + W), cy(sy + H), depth, 1.0f, c, u + du, v + dv},
                                          {cx(sx), cy(sy + H), depth, 1.0f, c, u, v + dv}};
    // A screen quad is drawn in place, never queued among the depth-sorted.
    Quarn3D_ZSort* zsort = Quarn3D_GetZSort();
    // SetEnabled's result is passed back after the draw, so the queue returns to the state it had.
    const bool queuing = zsort && zsort->SetEnabled(false);
    Submit(quad, 4);
    if (zsort) zsort->SetEnabled(queuing);
}

// Turns the quad about a pivot given in unscaled pixels from its aligned top-left corner. The
// angle is in radians, and a positive one turns clockwise on screen because y runs down. Unlike
// DrawClipped, it does not cut the quad to the viewport.
void Quarn3D_Sprite::DrawRotated(float x, float y, float depth, float width, float height, float u, float v,
                                 float du, float dv, float pivotX, float pivotY, float angle) {
    if (m_texture.from) {
        u += m_offset.from.x;
        v += m_offset.from.y;
        // Loaded first so that ImageFraction reads real sizes.
        m_texture.from->EnsureLoaded();
        float fu, fv;
        ImageFraction(m_texture.from, &fu, &fv);
        u *= fu;
        du *= fu;
        v *= fv;
        dv *= fv;
    }
    float sx, sy;
    ScreenCorner(m_flags, x, y, width, height, sx, sy);
    const Quarn3D_Rect view = CurrentViewport();
    if (view.w <= 0.0f || view.h <= 0.0f) return;
    const float W = width * s_screenScale.x, H = height * s_screenScale.y;
    const float px = sx + pivotX * s_screenScale.x, py = sy + pivotY * s_screenScale.y;
    const float cs = std::cos(angle), sn = std::sin(angle);
    const float corners[4][2] = {{sx, sy}, {sx + W, sy}, {sx + W, sy + H}, {sx, sy + H}};
    const float uv[4][2] = {{u, v}, {u + du, v}, {u + du, v + dv}, {u, v + dv}};
    const uint32_t c = PackedColor();
    Quarn3D_SpriteVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0] - px, dy = corners[i][1] - py;
        // Rotation follows the screen scale, so the quad stays a rectangle even when the two
        // scales differ.
        const float rx = px + cs * dx - sn * dy, ry = py + sn * dx + cs * dy;
        quad[i] = {
            rx / view.w * 2.0f - 1.0f, -(ry / view.h * 2.0f - 1.0f), depth, 1.0f, c, uv[i][0], uv[i][1]};
    }
    Submit(quad, 4);
}

// Points are fractions of the w by h box and pick the texture position as well, so the image stays
// fixed while the shape changes. They are drawn as a fan from the first point, which must
// therefore see the whole outline. Alignment flags are not applied, and the draw goes straight to
// the device even while a batch is open.
void Quarn3D_Sprite::DrawPolygon(float x, float y, float w, float h, int count, const Vector2* points,
                                 float depth) {
    if (!points || count < 3) return;
    const Quarn3D_Rect view = CurrentViewport();
    if (view.w <= 0.0f || view.h <= 0.0f) return;
    const uint32_t c = PackedColor();
    std::vector<Quarn3D_SpriteVertex> fan(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Vector2& p = points[i];
        const float px = x * s_screenScale.x + s_screenOffset.x + p.x * w * s_screenScale.x;
        const float py = y * s_screenScale.y + s_screenOffset.y + p.y * h * s_screenScale.y;
        // The sprite effect passes positions through: pixels become clip space here.
        fan[size_t(i)] = {
            (px - view.x) / view.w * 2.0f - 1.0f,    -((py - view.y) / view.h * 2.0f - 1.0f), depth, 1.0f, c,
            m_u + m_offset.from.x + p.x * m_uExtent, m_v + m_offset.from.y + p.y * m_vExtent};
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    engine->m_device->DrawTriangleFanUP(fan.data(), count, kPosRHWColorTex1, m_texture.from, m_material,
                                        m_drawFlags, m_effect);
}

// Fills out with the centre, the outline points passed so far and an end point, and returns the
// count, 10 at most. The outline starts at the top middle and runs towards x 0; clockwise mirrors
// x. For fraction 0.25, s is 2 and steps back to k 1 with f 1, giving the centre, the top middle,
// a corner and a side middle: 4 points, a quarter of the square.
int RadialWipeFan(float fraction, bool clockwise, Vector2 out[10]) {
    static const Vector2 kOutline[9] = {{0.5f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f},
                                        {1.0f, 1.0f}, {1.0f, 0.5f}, {1.0f, 0.0f}, {0.5f, 0.0f}};
    // Outside 0..1 (or NaN) the octant index would run past the outline.
    if (!(fraction > 0.0f)) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;
    const float s = fraction * 8.0f;
    int k = int(s);
    float f = s - float(k);
    // Just past an outline point the wipe ends on that point instead of adding a sliver triangle.
    // This also brings fraction 1, where k would be 8, back to 7, inside the outline.
    if (f < 0.01f && s >= 1.0f) {
        k -= 1;
        f = 1.0f;
    }
    if (k > 7) {
        k = 7;
        f = 1.0f;
    }
    auto point = [&](int i) {
        Vector2 p = kOutline[i];
        if (clockwise) p.x = 1.0f - p.x;
        return p;
    };
    out[0] = Vector2(0.5f, 0.5f);
    for (int i = 0; i <= k; ++i) out[i + 1] = point(i);
    const float g = (k % 2 == 0) ? 1.0f - std::tan((1.0f - f) * kEighthTurn) : std::tan(f * kEighthTurn);
    const Vector2 a = point(k), b = point(k + 1);
    out[k + 2] = Vector2(a.x + (b.x - a.x) * g, a.y + (b.y - a.y) * g);
    return k + 3;
}

// Corners are in world space. The zero depth key asks DrawWorldQuadOnce to work the key out from
// the quad's centre.
void Quarn3D_Sprite::DrawAtWorldPoint(Quarn3D_Camera* camera, const Vector3 corners[4]) {
    if (!camera) return;
    DrawWorldQuad(camera->m_deviceViewProjection, corners, 0.0f);
}

// Crossfades by drawing twice: at fraction 0.25, the "from" state at opacity 0.75, then the "to"
// state at 0.25. A texture blend takes precedence, and an offset blend running at the same time is
// then not shown. A fill of zero, below zero or NaN draws nothing.
void Quarn3D_Sprite::DrawWorldQuad(const Matrix44& m, const Vector3 corners[4], float depthKey, bool cull,
                                   float fill) {
    if (!(fill > 0.0f)) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const float b = m_texture.fraction, e = m_offset.fraction;
    if (engine && b > 0.0f && !g_PuntBlend) {
        // PackedColor reads these two fields when the vertices are built, so they must be set
        // before each pass.
        engine->m_instanceTranslucent = 1;
        engine->m_instanceOpacity = 1.0f - b;
        DrawWorldQuadOnce(m, corners, depthKey, cull, fill);
        Quarn3D_Texture* kept = m_texture.from;
        m_texture.from = m_texture.to;
        engine->m_instanceOpacity = b;
        DrawWorldQuadOnce(m, corners, depthKey, cull, fill);
        m_texture.from = kept;
    } else if (engine && e > 0.0f && !g_PuntBlend) {
        engine->m_instanceTranslucent = 1;
        engine->m_instanceOpacity = 1.0f - e;
        DrawWorldQuadOnce(m, corners, depthKey, cull, fill);
        const Vector2 kept = m_offset.from;
        m_offset.from = m_offset.to;
        engine->m_instanceOpacity = e;
        DrawWorldQuadOnce(m, corners, depthKey, cull, fill);
        m_offset.from = kept;
    } else {
        DrawWorldQuadOnce(m, corners, depthKey, cull, fill);
    }
    // Whichever branch ran, the engine is left opaque, so an opacity set by the caller lasts for
    // one call.
    if (engine) {
        engine->m_instanceTranslucent = 0;
        engine->m_instanceOpacity = 1.0f;
    }
}

void Quarn3D_Sprite::DrawWorldQuadOnce(const Matrix44& m, const Vector3 corners[4], float d, bool cull,
                                       float fill) {
    Vector3 centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    float radius = 0.0f;
    for (int i = 0; i < 4; ++i) radius = std::max(radius, float((corners[i] - centre).Length()));
    Quarn3D_Camera* camera = CurrentCamera();
    // A key near zero means world-space corners: the centre is moved to view space and its z
    // becomes the key. Otherwise the centre reaches the frustum test as given, so a caller with
    // its own key must pass view-space corners, as DrawBillboard and DrawLightGlow do.
    if (std::fabs(d) < 0.000001f) {
        if (camera) {
            Vector3 c;
            Matrix34::TransformPoint(c, centre, camera->m_viewMatrix);
            centre = c;
        }
        d = centre.z;
    }
    if (cull && camera && camera->SphereInFrustum(centre, radius, true) == Quarn3D_Camera::OUTSIDE) return;
    float left = m_u + m_offset.from.x, top = m_v + m_offset.from.y;
    float right = left + m_uExtent, bottom = top + m_vExtent;
    // Tiling repeats the texture by the length of the edge from corner 0 to 1: length 10 with an
    // extent of 2.5 spans 4 repeats. In DrawBeam that edge runs along the beam.
    if ((m_flags & kTileU) && m_uExtent != 0.0f)
        right = left + float((corners[0] - corners[1]).Length()) / m_uExtent;
    if (m_flags & kSwapV) std::swap(top, bottom);
    const uint32_t c = PackedColor();
    // A whole quad, or the fan of its swept part: (s, t) across the quad from
    // corner 0 towards 1 and towards 3, the texture likewise. The sweep starts
    // at the middle of the edge from corner 3 to 2 and turns towards 2: on a
    // billboard, from the top of the screen, clockwise.
    Vector2 st[10] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const bool whole = !(fill < 1.0f);
    const int n = whole ? 4 : RadialWipeFan(fill, true, st);
    // RadialWipeFan starts at y 0, but the sweep has to start on the edge between corners 3 and 2,
    // where t is 1. For fill 0.25 the outline points become (0.5, 1), (1, 1) and (1, 0.5).
    if (!whole)
        for (int i = 0; i < n; ++i) st[i].y = 1.0f - st[i].y;
    Quarn3D_SpriteVertex quad[10];
    for (int i = 0; i < n; ++i) {
        const float a = st[i].x, b = st[i].y;
        // Swept points are weighted averages of the four corners, so the fan lies on the quad
        // whatever its shape.
        const Vector3 at = whole ? corners[i]
                                 : corners[0] * ((1 - a) * (1 - b)) + corners[1] * (a * (1 - b)) +
                                       corners[2] * (a * b) + corners[3] * ((1 - a) * b);
        float p[4];
        Matrix44TransformPoint(p, at, m);
        // A whole quad keeps its exact edges.
        const float u = whole ? (a > 0.5f ? right : left) : left + (right - left) * a;
        const float v = whole ? (b > 0.5f ? bottom : top) : top + (bottom - top) * b;
        quad[i] = {p[0], p[1], p[2], p[3], c, u, v};
    }
    if (s_batching) {
        Submit(quad, n);
        return;
    }
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // A quad that needs sorting is copied into a record with its material and texture, since the
    // sprite may change before the record is drawn. The opacity is already in the vertex colours.
    // If no record can be had, the quad is skipped.
    if (engine && engine->m_device && engine->m_device->m_zSort &&
        engine->m_device->ShouldSortDraw(m_material)) {
        Quarn3D_ZSort* zsort = engine->m_device->m_zSort;
        if (Quarn3D_ZSortPrimitive* record = zsort->AllocPrimitive(d, n, 0)) {
            record->m_material = m_material;
            record->m_texture = m_texture.from;
            std::memcpy(record->Vertices(), quad, sizeof(Quarn3D_SpriteVertex) * size_t(n));
            zsort->Submit(record);
        }
        return;
    }
    Submit(quad, n);
}

// Draws a ribbon from p0 to p1 with full widths w0 and w1 at its ends. The cross product is
// perpendicular to both lines of sight, so widening along it turns the ribbon's flat side to the
// viewer.
void Quarn3D_Sprite::DrawBeam(const Vector3& p0, const Vector3& p1, float w0, float w1) {
    Quarn3D_Camera* camera = CurrentCamera();
    if (!camera) return;
    const Vector3 eye = camera->GetPosition();
    Vector3 side = Vector3Cross(p0 - eye, p1 - eye);
    const double length = side.Length();
    // Seen end-on the beam has no width to draw.
    if (!(length > 1e-12)) return;
    side = side * float(1.0 / length);
    const Vector3 a = side * (w0 * 0.5f), b = side * (w1 * 0.5f);
    const Vector3 corners[4] = {p0 + a, p1 + b, p1 - b, p0 - a};
    DrawWorldQuad(camera->m_deviceViewProjection, corners, 0.0f);
}

// The quad is built in view space around the transformed position, which keeps it facing the
// camera; hence the projection matrix alone is used. Here hw and hh are half sizes, and the
// instance's x scale applies to both.
void Quarn3D_Sprite::DrawBillboard(Quarn3D_Camera* camera, const Vector3& position, float hw, float hh,
                                   float fill) {
    if (!camera) return;
    Vector3 p;
    Matrix34::TransformPoint(p, position, camera->m_viewMatrix);
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_instance && engine->m_instance->m_scale.x != 1.0f) {
        hw *= engine->m_instance->m_scale.x;
        hh *= engine->m_instance->m_scale.x;
    }
    const Vector3 corners[4] = {{p.x - hw, p.y - hh, p.z},
                                {p.x + hw, p.y - hh, p.z},
                                {p.x + hw, p.y + hh, p.z},
                                {p.x - hw, p.y + hh, p.z}};
    DrawWorldQuad(camera->m_deviceProjection, corners, p.z, true, fill);
}

void Quarn3D_Sprite::DrawLightGlow(Quarn3D_Camera* camera, const Vector3& position, float s) {
    if (!camera) return;
    // The light material stays on the sprite after the call; colour, texture and frame are put
    // back.
    if (s_lightMaterial) m_material = s_lightMaterial;
    const float distance = float((position - camera->GetPosition()).Length());
    if (!(distance > 0.0f)) return;
    // Strength falls with distance to the power 1.25: twice as far gives about 0.42 of it. The
    // check above keeps the division away from zero.
    const float size = std::pow(cfgLIGHT_INTENSITY / distance * s * 6000.0f, 1.25f);
    Vector3 p;
    Matrix34::TransformPoint(p, position, camera->m_viewMatrix);
    const Quarn3D_Color kept = m_color;
    // Draws one glow in a single tint, with the picker choosing texture and frame for strength k.
    // DrawWorldQuad reads the sprite's fields, so they are swapped for the draw and restored after
    // it.
    auto pass = [&](const Quarn3D_Color& tint, float k) {
        Quarn3D_GlowLevel level;
        // Without the point-light manager there is no glow level to draw.
        if (!s_glowPicker || !s_glowPicker(k, &level)) return;
        m_color = {tint.r * level.scale, tint.g * level.scale, tint.b * level.scale};
        const Quarn3D_Texture* ownTexture = m_texture.from;
        const float ou = m_u, ov = m_v, odu = m_uExtent, odv = m_vExtent;
        m_texture.from = level.texture;
        m_u = level.u;
        m_v = level.v;
        m_uExtent = level.du;
        m_vExtent = level.dv;
        // Growing with depth cancels the perspective shrink, so the glow's size on screen depends
        // on the level's image and not on distance. An imageSize of 256 makes the last two factors
        // 1.
        const float h = std::fabs(p.z) * cfgLIGHT_WIDTH * 0.1f * level.imageSize * 0.00390625f;
        const Vector3 corners[4] = {{p.x - h, p.y - h, p.z},
                                    {p.x + h, p.y - h, p.z},
                                    {p.x + h, p.y + h, p.z},
                                    {p.x - h, p.y + h, p.z}};
        // The fixed nonzero key gives the glows one sort depth and marks the corners as already in
        // view space.
        DrawWorldQuad(camera->m_deviceProjection, corners, 0.2f);
        m_texture.from = const_cast<Quarn3D_Texture*>(ownTexture);
        m_u = ou;
        m_v = ov;
        m_uExtent = odu;
        m_vExtent = odv;
    };
    // A coloured light takes three passes, because each channel's strength picks its own glow
    // level: colour (1, 0.5, 0.5) asks for size, half and half. Equal channels need just one white
    // pass.
    if (kept.r != kept.g || kept.g != kept.b) {
        pass({1.0f, 0.0f, 0.0f}, size * kept.r);
        pass({0.0f, 1.0f, 0.0f}, size * kept.g);
        pass({0.0f, 0.0f, 1.0f}, size * kept.b);
    } else {
        pass({1.0f, 1.0f, 1.0f}, size * kept.r);
    }
    m_color = kept;
}

// The batch takes its effect, material, texture and draw flags from this sprite, so sprites drawn
// before Quarn3D_EndSpriteBatch should share them. Without a batch or a sprite, batching is not
// switched on.
void Quarn3D_Sprite::BeginBatch(Quarn3D_Sprite* sprite) {
    Quarn3D_SpriteBatch* batch = Quarn3D_GetSpriteBatch();
    if (!batch || !sprite) return;
    batch->m_vertexFormat = kPosRHWColorTex1;
    batch->m_effect = sprite->m_effect;
    batch->m_callback = sprite->m_material;
    batch->m_callbackValue = sprite->m_texture.from;
    batch->m_callbackValue2 = sprite->m_drawFlags;
    batch->BeginPending();
    s_batching = true;
}

void Quarn3D_EndSpriteBatch() {
    Quarn3D_SpriteBatch* batch = Quarn3D_GetSpriteBatch();
    // Cleared before the null check, so later sprites draw directly even if the batch has gone.
    s_batching = false;
    if (!batch) return;
    if (batch->HasPending()) batch->Flush();
    batch->BeginPending();
    batch->ClearCallback();
}

bool Quarn3D_IsSpriteBatching() { return s_batching; }

void Quarn3D_SpriteInstance::DrawScaled(Quarn3D_Camera* camera, const Vector3& position, float halfSize) {
    if (m_sprite) m_sprite->DrawScaled(camera, position, halfSize);
}

void Quarn3D_SetSpriteScreenScale(const Vector2& scale) { s_screenScale = scale; }
void Quarn3D_SetSpriteScreenOffset(const Vector2& offset) { s_screenOffset = offset; }
Vector2 Quarn3D_GetSpriteScreenScale() { return s_screenScale; }
Vector2 Quarn3D_GetSpriteScreenOffset() { return s_screenOffset; }

// May be called at any time between draws; Scratch makes the buffer again when next needed.
void Quarn3D_FreeSpriteScratch() {
    delete s_scratch;
    s_scratch = nullptr;
}

// Both pointers are kept and used by later DrawLightGlow calls. A null picker means no glow is
// drawn; a null material leaves the sprite's own in place.
void Quarn3D_SetGlowLevelPicker(Quarn3D_GlowLevelPicker picker, Quarn3D_TextureMaterial* lightMaterial) {
    s_glowPicker = picker;
    s_lightMaterial = lightMaterial;
}

namespace {

Quarn3D_Texture* HookGetTexture(Quarn3D_Sprite* s) { return s->GetTexture(); }
void HookSetTexture(Quarn3D_Sprite* s, Quarn3D_Texture* t) { s->SetTexture(t); }
void HookSnap(Quarn3D_Sprite* s) { s->m_flags |= Quarn3D_Sprite::kSnapToPixel; }
// Gives the sprite the material, plain white and cleared low four flag bits; the other flags stay.
void HookPrepare(Quarn3D_Sprite* s, Quarn3D_TextureMaterial* m) {
    s->SetTextureMaterial(m);
    s->SetColor({1.0f, 1.0f, 1.0f});
    s->m_flags &= ~0xFu;
}
void HookSetMaterial(Quarn3D_Sprite* s, Quarn3D_TextureMaterial* m) { s->SetTextureMaterial(m); }
void HookAnimate(Quarn3D_Sprite* s, float time) { s->Animate(time); }
void HookFrame(Quarn3D_Sprite* s, float* ox, float* oy, float* ue, float* ve) {
    *ox = s->m_origin.x;
    *oy = s->m_origin.y;
    *ue = s->m_uExtent;
    *ve = s->m_vExtent;
}
// Scale and offset are reset so that x, y, w and h are true pixels, and they stay reset after the
// draw.
void HookDraw(Quarn3D_Sprite* s, float x, float y, float w, float h) {
    Quarn3D_SetSpriteScreenScale({1.0f, 1.0f});
    Quarn3D_SetSpriteScreenOffset({0.0f, 0.0f});
    s->Draw(x, y, 0.0f, w, h);
}

}  // namespace

// Hands the cursor code a table of plain functions through which it reads, sets up and draws its
// sprites.
void Quarn3D_InstallSpriteHooks() {
    Quarn3D_CursorSpriteHooks hooks;
    hooks.getTexture = &HookGetTexture;
    hooks.setTexture = &HookSetTexture;
    hooks.snapToPixel = &HookSnap;
    hooks.prepare = &HookPrepare;
    hooks.setMaterial = &HookSetMaterial;
    hooks.animate = &HookAnimate;
    hooks.getFrame = &HookFrame;
    hooks.draw = &HookDraw;
    Quarn3D_SetCursorSpriteHooks(hooks);
}
