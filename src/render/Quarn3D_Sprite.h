// The engine's 2D picture: a rectangle of a texture with a colour, a texture
// material, an optional effect and animation channels, drawn as a screen
// quad (clipped to the viewport or rotated), a polygon, a world or
// camera-space quad, a beam, a billboard or a point light's glow. Screen
// quads go straight to the device or, while batching is on, into the
// device's sprite batch. Sprites are database elements of type 0.
// Threads: the device-owning thread; the scratch vertices, the screen scale
// and offset and the batching switch are shared without locks.
// State: presentation only.
#pragma once

#include <cstdint>
#include <vector>

#include "render/Quarn3D_QuadBatch.h"
#include "core/Matrix44.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Color.h"
#include "scene/Quarn3D_Database.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

class Quarn3D_Camera;
class Quarn3D_Effect;
class Quarn3D_Texture;
class Quarn3D_TextureMaterial;

// "PuntBlend": cross-fades of blended animations draw one plain quad.
extern int g_PuntBlend;

class Quarn3D_Sprite : public Quarn3D_DatabaseElement {
public:
    enum : uint32_t {
        kCenterH = 1,
        kCenterV = 2,
        kRight = 4,
        kBottom = 8,
        kTileU = 0x20,
        kTileV = 0x40,
        kSnapToPixel = 0x80,
        kSwapV = 0x100,
    };
    // Draw flag handed to the material.
    static constexpr uint32_t kDrawOverbright = 0x40;

    // Target codes of animation data (sprite-table destinations).
    enum : int32_t {
        kTargetColor = 0,
        kTargetTexture = 1,
        kTargetOffset = 2,
        kTargetOffsetU = 3,
        kTargetOffsetV = 4,
        kTargetWidth = 5,
    };

    struct Channel {
        Quarn3D_AnimationData* m_data = nullptr;
        void* m_target = nullptr;
        const char* m_name = nullptr;
    };

    // A null database means the engine's "Global" database.
    Quarn3D_Sprite(Quarn3D_Database* database, const char* name);
    ~Quarn3D_Sprite() override;
    int32_t GetType() const override { return QUARN3D_ELEMENT_SPRITE; }

    void SetTexture(const char* name, uint32_t textureFlags);
    void SetTexture(Quarn3D_Texture* texture) { m_texture.from = texture; }
    Quarn3D_Texture* GetTexture() const { return m_texture.from; }
    void SetTextureMaterial(const char* name);
    void SetTextureMaterial(Quarn3D_TextureMaterial* material) { m_material = material; }
    Quarn3D_TextureMaterial* GetTextureMaterial() const { return m_material; }
    void SetColor(const Quarn3D_Color& color) { m_color = color; }
    const Quarn3D_Color& GetColor() const { return m_color; }
    void SetPixelWidth(int width) { m_pixelWidth = width; }
    void SetPixelHeight(int height) { m_pixelHeight = height; }
    int GetPixelWidth();
    int GetPixelHeight();
    float GetWidth() { return float(GetPixelWidth()) * m_uExtent; }
    float GetHeight() { return float(GetPixelHeight()) * m_vExtent; }

    void AddAnimation(Quarn3D_AnimationData* data);
    void Animate(float time);
    void SetAnimationFrame(int key);
    Quarn3D_AnimationData* GetAnimationChannel(int index) const;
    int GetAnimationChannelCount() const { return int(m_channels.size()); }
    void RequestTextures(int group, bool pinned);

    void Draw(float x, float y, float depth, float width, float height);
    void DrawSubRect(const Vector2& position, const Vector2& size, const Vector2& fraction,
                     const Vector2& fractionSize, float depth);
    void DrawClipped(float x, float y, float depth, float width, float height, float u, float v, float du,
                     float dv);
    void DrawRotated(float x, float y, float depth, float width, float height, float u, float v, float du,
                     float dv, float pivotX, float pivotY, float angle);
    // points: count (s, t) pairs across the rectangle.
    void DrawPolygon(float x, float y, float w, float h, int count, const Vector2* points, float depth);
    void DrawAtWorldPoint(Quarn3D_Camera* camera, const Vector3 corners[4]);
    // With the cross-fade of blended texture and offset animations. A caller
    // that tested the frustum itself (corners in some other space) passes
    // cull false.
    // fill below 1: only the part of the quad a hand sweeps through
    // fill x 360 degrees from the middle of the edge from corner 3 to corner
    // 2, turning towards 2 (a billboard: from twelve o'clock, clockwise);
    // 0 or less: nothing.
    void DrawWorldQuad(const Matrix44& m, const Vector3 corners[4], float depthKey, bool cull = true,
                       float fill = 1.0f);
    void DrawBeam(const Vector3& start, const Vector3& end, float startWidth, float endWidth);
    void DrawBillboard(Quarn3D_Camera* camera, const Vector3& position, float halfWidth, float halfHeight,
                       float fill = 1.0f);
    void DrawScaled(Quarn3D_Camera* camera, const Vector3& position, float halfSize) {
        DrawBillboard(camera, position, halfSize, halfSize);
    }
    void DrawLightGlow(Quarn3D_Camera* camera, const Vector3& position, float scale);

    // Until Quarn3D_EndSpriteBatch every sprite drawn goes into the device's
    // sprite batch with this sprite's texture, material, draw flags and effect.
    static void BeginBatch(Quarn3D_Sprite* sprite);

    // The packed colour of a draw (clamped channels).
    uint32_t PackedColor() const;

    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    float m_alpha = 1.0f;
    Vector2 m_origin{0.0f, 0.0f};
    float m_u = 0.0f, m_v = 0.0f, m_uExtent = 1.0f, m_vExtent = 1.0f;
    // The texture offset, the next one and their blend weight, laid out as a
    // blended animation writes them.
    Quarn3D_AnimationBlend<Vector2> m_offset{{0.0f, 0.0f}, {0.0f, 0.0f}, 0.0f};
    int m_pixelWidth = -1;
    int m_pixelHeight = -1;
    uint32_t m_flags = 0;
    uint32_t m_drawFlags = 0;
    Quarn3D_TextureMaterial* m_material = nullptr;
    Quarn3D_Effect* m_effect = nullptr;
    // The texture, the next one and their blend weight.
    Quarn3D_AnimationBlend<Quarn3D_Texture*> m_texture{nullptr, nullptr, 0.0f};
    std::vector<Channel> m_channels;

private:
    void DrawWorldQuadOnce(const Matrix44& m, const Vector3 corners[4], float depthKey, bool cull,
                           float fill);
    void Submit(const Quarn3D_SpriteVertex* v, int count);
};

class Quarn3D_SpriteInstance {
public:
    explicit Quarn3D_SpriteInstance(Quarn3D_Sprite* sprite) : m_sprite(sprite) {}
    virtual ~Quarn3D_SpriteInstance() = default;
    virtual void Advance(float seconds) { m_time += seconds; }
    void DrawScaled(Quarn3D_Camera* camera, const Vector3& position, float halfSize);

    Quarn3D_Sprite* m_sprite;
    float m_time = 0.0f;
};

// The fan of a radial wipe over the unit square: the centre, then the
// outline from the top middle through fraction x 360 degrees (clamped to
// 0..1), counter-clockwise with y down unless clockwise; returns the count.
int RadialWipeFan(float fraction, bool clockwise, Vector2 out[10]);

void Quarn3D_EndSpriteBatch();
bool Quarn3D_IsSpriteBatching();
void Quarn3D_SetSpriteScreenScale(const Vector2& scale);
void Quarn3D_SetSpriteScreenOffset(const Vector2& offset);
Vector2 Quarn3D_GetSpriteScreenScale();
Vector2 Quarn3D_GetSpriteScreenOffset();
void Quarn3D_FreeSpriteScratch();
// The cursor's and the movie's use of sprites (installed at engine start).
void Quarn3D_InstallSpriteHooks();

// What a glow of size k looks like (the point-light manager's choice of
// level): the texture and rectangle of the glow image, its image size and
// the colour scale. False: nothing is drawn.
struct Quarn3D_GlowLevel {
    Quarn3D_Texture* texture = nullptr;
    float u = 0.0f, v = 0.0f, du = 1.0f, dv = 1.0f;
    float imageSize = 256.0f;
    float scale = 1.0f;
};
using Quarn3D_GlowLevelPicker = bool (*)(float size, Quarn3D_GlowLevel* out);
// Installed by the point-light manager (not built yet: no glow is drawn).
void Quarn3D_SetGlowLevelPicker(Quarn3D_GlowLevelPicker picker, Quarn3D_TextureMaterial* lightMaterial);
