/*
 * Loads the flare settings and draws the flash and flare chain of one source per call. Each call
 * projects the source, draws and decays its flash, samples how much of it is unhidden, and moves
 * the stored visibility towards that result before drawing the chain. Timers and levels live in
 * the source between frames, so the order of steps matters: the brightness drawn comes from the
 * visibility of the frame before, and a flash triggered now is first drawn on the next call. The
 * lists are created on demand, while the settings are a static object that outlives them.
 */
#include "scene/Quarn3D_LensFlare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_SceneLink.h"
#include "services/ParameterDB.h"

namespace {

std::vector<Quarn3D_LensFlareSource>* s_sources = nullptr;
std::vector<Quarn3D_LensFlareSprite>* s_sprites = nullptr;
Quarn3D_LensFlareSettings s_settings;

constexpr float kTiny = 0.000001f;
constexpr float kFarPlaneDistance = 20000.0f;
constexpr float kFadeDelay = 0.1f;

Quarn3D_Sprite* FindSprite(const char* name) {
    Quarn3D_Database* global = Quarn3D_Scene().globalDatabase;
    if (!global || !name || !*name) return nullptr;
    return static_cast<Quarn3D_Sprite*>(global->FindElement(name, QUARN3D_ELEMENT_SPRITE));
}

// The sprite named by a key's quoted value, its textures requested.
Quarn3D_Sprite* LoadSprite(const ParameterDB& db, const char* key) {
    char name[256] = {};
    db.GetString(key, name, int(sizeof(name)));
    Quarn3D_Sprite* sprite = FindSprite(name);
    if (sprite) sprite->RequestTextures(1, true);
    return sprite;
}

// The source position times view and projection: x, y, z, w.
void Project(const Matrix44& viewProjection, const Vector3& p, float out[4]) {
    Matrix44TransformPoint(out, p, viewProjection);
}

struct DepthStates {
    bool z;
    bool write;
    // Both states are saved before the body switches them off, and the destructor puts them back
    // at the end of the scope, early returns included.
    DepthStates() : z(Quarn3D_Device::GetZEnable()), write(Quarn3D_Device::GetZWriteEnable()) {
        Quarn3D_Device::SetZEnable(false);
        Quarn3D_Device::SetZWriteEnable(false);
    }
    ~DepthStates() {
        Quarn3D_Device::SetZEnable(z);
        Quarn3D_Device::SetZWriteEnable(write);
    }
};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// Assigning a fresh object resets the timers too: the flash level starts at 1, so a new source
// flashes the first time it is drawn in front of the camera.
void Quarn3D_LensFlareSource::Init(const Vector3& position, float radius, Quarn3D_Instance* owner) {
    *this = Quarn3D_LensFlareSource();
    m_position = position;
    m_radius = radius;
    m_owner = owner;
}

std::vector<Quarn3D_LensFlareSource>& Quarn3D_GetLensFlareSources() {
    if (!s_sources) s_sources = new std::vector<Quarn3D_LensFlareSource>;
    return *s_sources;
}

std::vector<Quarn3D_LensFlareSprite>& Quarn3D_GetLensFlareSprites() {
    if (!s_sprites) s_sprites = new std::vector<Quarn3D_LensFlareSprite>;
    return *s_sprites;
}

Quarn3D_LensFlareSettings& Quarn3D_GetLensFlareSettings() { return s_settings; }

// References handed out earlier dangle after this. The next getter call starts an empty list, and
// the flare sprites stay empty until they are loaded again.
void Quarn3D_ReleaseCameraGlobals() {
    delete s_sources;
    s_sources = nullptr;
    delete s_sprites;
    s_sprites = nullptr;
}

void Quarn3D_LoadLensFlares() {
    ParameterDB db("lens_flare.odf");
    Quarn3D_LensFlareSettings& s = s_settings;
    db.GetFloat("flareFadeSpeed", s.m_fadeSpeed, 4.0f);
    db.GetFloat("flashSize", s.m_flashSize, 0.0f);
    db.GetFloat("flashSpeed", s.m_flashSpeed, 1.0f);
    db.GetFloat("flashBrightness", s.m_flashBrightness, 1.0f);
    db.GetFloat("flashTriggerSpeed", s.m_flashTriggerSpeed, 0.3f);
    db.GetFloat("flareMinVisibility", s.m_minVisibility, 0.0f);
    s.m_flashSprite = LoadSprite(db, "flashSprite");

    // Entries are appended without clearing, so a second load without a release in between would
    // double the chain.
    std::vector<Quarn3D_LensFlareSprite>& list = Quarn3D_GetLensFlareSprites();
    char key[32];
    for (int i = 0;; ++i) {
        std::snprintf(key, sizeof(key), "sprite%d", i);
        // The first missing key ends the list.
        if (!db.FindValue(key)) break;
        Quarn3D_LensFlareSprite entry;
        // An entry whose sprite isn't found is still stored with a null pointer; drawing skips it.
        entry.m_sprite = LoadSprite(db, key);
        std::snprintf(key, sizeof(key), "size%d", i);
        float size = 0.5f;
        // A size key makes the sprite square and wins over width and height, which are read only
        // without it.
        if (db.GetFloat(key, size, 0.5f)) {
            entry.m_width = entry.m_height = size;
        } else {
            std::snprintf(key, sizeof(key), "width%d", i);
            db.GetFloat(key, entry.m_width, 0.5f);
            std::snprintf(key, sizeof(key), "height%d", i);
            db.GetFloat(key, entry.m_height, 0.5f);
        }
        std::snprintf(key, sizeof(key), "distance%d", i);
        db.GetFloat(key, entry.m_distance, 0.0f);
        std::snprintf(key, sizeof(key), "color%d", i);
        Vector3 color(1.0f, 1.0f, 1.0f);
        db.GetTriple(key, color, Vector3(1.0f, 1.0f, 1.0f));
        entry.m_color = Quarn3D_Color(color.x, color.y, color.z);
        std::snprintf(key, sizeof(key), "resize%d", i);
        db.GetBool(key, entry.m_resize, false);
        list.push_back(entry);
    }
}

void Quarn3D_RenderLensFlare(Quarn3D_LensFlareSource* source, const Quarn3D_LensFlareHiders& hiders) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!source || !engine || !engine->m_device || !engine->m_camera) return;
    Quarn3D_Device* device = engine->m_device;
    Quarn3D_Camera* camera = engine->m_camera;
    const Quarn3D_LensFlareSettings& s = s_settings;
    const float vw = camera->m_viewport.width, vh = camera->m_viewport.height;
    if (!(vw > 0.0f) || !(vh > 0.0f)) return;
    const float dt = engine->GetFrameTime();
    Quarn3D_LensFlareSource& f = *source;

    Quarn3D_SetSpriteScreenScale(Vector2(1.0f, 1.0f));
    Matrix44 viewProjection;
    Matrix44Multiply(viewProjection, device->m_view, device->m_projection);
    float h[4];
    Project(viewProjection, f.m_position, h);
    if (!(h[3] > 0.0f)) {
        // At or behind the camera plane the projection divides by zero or
        // mirrors through the centre: the flash only decays.
        f.m_flashLevel = std::max(0.0f, f.m_flashLevel - dt * s.m_flashSpeed);
        f.m_hiddenLastFrame = true;
        return;
    }
    // Clip space becomes 0..1 screen space with y pointing down: a projected (0.5, 0.5) lands at
    // (0.75, 0.25).
    const float sx = (h[0] / h[3] + 1.0f) / 2.0f;
    const float sy = (1.0f - h[1] / h[3]) / 2.0f;
    const float ex = std::fabs(sx - 0.5f), ey = std::fabs(sy - 0.5f);
    // The edge factor is 1 at the screen centre and 0.5 at an edge; at sx 0.75 it is (0.5 -
    // 0.0625) * 2 = 0.875.
    const float fx = (0.5f - ex * ex) * 2.0f, fy = (0.5f - ey * ey) * 2.0f;
    const float intensity = Clamp01(fx * f.m_visibility * fy);

    if (std::fabs(f.m_flashLevel) > kTiny && s.m_flashSprite) {
        DepthStates off;
        // Squaring makes the flash die away faster than its level: level 0.5 at brightness 1 draws
        // at 0.25.
        const float k = f.m_flashLevel * f.m_flashLevel * s.m_flashBrightness;
        s.m_flashSprite->SetColor(Quarn3D_Color(k, k, k));
        const float side = s.m_flashSize * vh;
        s.m_flashSprite->Draw(sx * vw - side * 0.5f, sy * vh - side * 0.5f, 0.0f, side, side);
    }
    f.m_flashLevel = std::max(0.0f, f.m_flashLevel - dt * s.m_flashSpeed);

    // The screen rectangle of the cube around the source.
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The bits of c pick the signs, so c = 5 is +x, -y, +z. One corner in front of the near plane
    // or behind the camera drops the flares for this frame, as its projection would spoil the
    // rectangle.
    for (int c = 0; c < 8; ++c) {
        const Vector3 corner(f.m_position.x + ((c & 1) ? f.m_radius : -f.m_radius),
                             f.m_position.y + ((c & 2) ? f.m_radius : -f.m_radius),
                             f.m_position.z + ((c & 4) ? f.m_radius : -f.m_radius));
        float p[4];
        Project(viewProjection, corner, p);
        if (p[2] < 0.0f || !(p[3] > 0.0f)) {
            f.m_hiddenLastFrame = true;
            return;
        }
        const float x = p[0] / p[3], y = p[1] / p[3];
        if (c == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    const float x0 = Clamp01((minX + 1.0f) / 2.0f), x1 = Clamp01((maxX + 1.0f) / 2.0f);
    // The flip of y swaps the ends, so maxY gives the top edge. Clamping collapses a rectangle
    // that lies off screen, which the next test catches.
    const float y0 = Clamp01((1.0f - maxY) / 2.0f), y1 = Clamp01((1.0f - minY) / 2.0f);
    if (!(x1 - x0 >= kTiny) || !(y1 - y0 >= kTiny)) {
        f.m_hiddenLastFrame = true;
        return;
    }

    // 5 x 5 rays from the camera through the rectangle to a far plane.
    const Vector3 eye = camera->GetPosition();
    const Vector3 forward = camera->m_cameraMatrix.GetRow(2);
    // The plane faces along the view direction, 20000 units ahead of the eye.
    const Plane far(forward.x, forward.y, forward.z,
                    -float(double(forward.x) * eye.x + double(forward.y) * eye.y + double(forward.z) * eye.z +
                           kFarPlaneDistance));
    // A margin of a fifth on each side puts the samples at 0.2, 0.35, 0.5, 0.65 and 0.8 of the
    // rectangle.
    const float mx = 0.2f * (x1 - x0), my = 0.2f * (y1 - y0);
    int visible = 0;
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            const float x = x0 + mx + float(i) * (x1 - x0 - 2.0f * mx) / 4.0f;
            const float y = y0 + my + float(j) * (y1 - y0 - 2.0f * my) / 4.0f;
            if (x < 0.0f || x > 1.0f || y < 0.0f || y > 1.0f) continue;
            bool ok = false;
            const Vector3 end = camera->ScreenRayToPlane(Vector2(x * vw, y * vh), far, &ok, false);
            if (!ok) continue;
            bool hidden = false;
            if (hiders.instanceOf && hiders.first) {
                const auto* record = static_cast<const unsigned char*>(hiders.first);
                for (int k = 0; k < hiders.count && !hidden; ++k, record += hiders.stride) {
                    Quarn3D_Instance* instance = hiders.instanceOf(record);
                    // The source sits inside or on its owner, which would otherwise block its own
                    // rays.
                    if (!instance || instance == f.m_owner) continue;
                    hidden = instance->RaycastSegment(eye, end, nullptr, nullptr);
                }
            }
            if (!hidden) ++visible;
        }
    }
    // Each of the 25 rays counts 0.04, so m is the visible fraction; a ray that misses the far
    // plane counts as hidden.
    float m = 0.04f * float(visible);
    // Seven visible rays (0.28) reset the trigger, eight (0.32) start its timer. The timer thus
    // measures how long the source has been in view.
    if (m <= 0.3f) {
        f.m_triggerTimer = 0.0f;
        f.m_flashArmed = false;
    } else {
        f.m_triggerTimer += dt;
    }
    if (m < s.m_minVisibility) m = 0.0f;

    const double distance = (f.m_position - eye).Length();
    float z = float(double(f.m_radius) / (distance * std::tan(double(camera->m_fov) * 0.5)));
    // Apparent size has a floor of 0.96, so a small source needs 21 visible rays (0.84 * 0.96 =
    // 0.806) to pass 0.8; 20 give only 0.768.
    if (!(z > 0.96f)) z = 0.96f;
    if (z * m > 0.8f && f.m_triggerTimer < s.m_flashTriggerSpeed) {
        // Arming happens even when an older flash is still fading, which allows one flash at most
        // per appearance.
        if (!f.m_flashArmed && std::fabs(f.m_flashLevel) < kTiny) f.m_flashLevel = 1.0f;
        f.m_flashArmed = true;
    }

    // Visibility moves only after it has differed from m for 0.1 seconds, so a brief obstruction
    // causes no flicker.
    if (f.m_fadeDelay >= kFadeDelay) {
        const float gap = m - f.m_visibility;
        // The step shrinks with the gap but not below the 0.05 rate, so the fade finishes. At
        // speed 4 and dt 0.02, a gap of 0.4 moves 0.032; the min and max below prevent overshoot.
        const float step = dt * std::max(std::fabs(gap), 0.05f) * s.m_fadeSpeed;
        if (gap > 0.0f)
            f.m_visibility = std::min(m, f.m_visibility + step);
        else
            f.m_visibility = std::max(m, f.m_visibility - step);
    }
    if (std::fabs(m - f.m_visibility) < kTiny)
        f.m_fadeDelay = 0.0f;
    else if (f.m_fadeDelay < kFadeDelay)
        f.m_fadeDelay += dt;
    f.m_visibility = Clamp01(f.m_visibility);

    // Coming back from off screen counts as a new appearance unless a flash is still bright. This
    // runs after the trigger test, so a flash started above is kept.
    if (f.m_hiddenLastFrame && f.m_flashLevel < 0.3f) {
        f.m_triggerTimer = 0.0f;
        f.m_flashArmed = false;
    }
    f.m_hiddenLastFrame = false;

    DepthStates off;
    const float e = std::min(fx, fy);
    for (const Quarn3D_LensFlareSprite& sprite : Quarn3D_GetLensFlareSprites()) {
        if (!sprite.m_sprite) continue;
        float w, hgt;
        if (sprite.m_resize) {
            w = 3.0f * (x1 - x0);
            hgt = 3.0f * (y1 - y0);
        } else {
            w = camera->m_aspect * e * sprite.m_width;
            hgt = e * sprite.m_height;
        }
        // The a corner centres the sprite on the source, the b corner on its mirror point. With sx
        // 0.8 and w 0.1 they are 0.75 and 0.15; distance 0.5 gives 0.45, which centres the sprite
        // on the screen.
        const float ax = sx - w / 2.0f, ay = sy - hgt / 2.0f;
        const float bx = 1.0f - sx - w / 2.0f, by = 1.0f - sy - hgt / 2.0f;
        const float px = ax + (bx - ax) * sprite.m_distance, py = ay + (by - ay) * sprite.m_distance;
        sprite.m_sprite->SetColor(Quarn3D_Color(sprite.m_color.r * intensity, sprite.m_color.g * intensity,
                                                sprite.m_color.b * intensity));
        sprite.m_sprite->Draw(px * vw, py * vh, 0.0f, w * vw, hgt * vh);
    }
}
