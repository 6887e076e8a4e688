/*
 * Draws text, markers, lines and wire spheres for the panels, at points of the world or beside
 * interface rectangles. World points go through the camera from GetInterfaceCamera and text
 * through the font FontOf picks; when the one a call needs is null, it draws nothing. The text
 * functions write colour and alpha into the shared font object just before printing and do not put
 * the old values back.
 */
#include "ui/InterfaceDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "scene/Quarn3D_Camera.h"
#include "ui/CursorObject.h"
#include "ui/StandardContainer.h"

namespace {

float Dot3(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A null handle means the default font, but a given handle without a font yields null, so callers
// must test the result.
Quarn3D_Font* FontOf(FontHandle* font) {
    FontHandle* handle = font ? font : GetDefaultFontHandle();
    return handle ? handle->font : nullptr;
}

constexpr float kTwoPi = 6.28318530718f;

}  // namespace

// Each channel is clamped to 0..1 and rounded to the nearest of 0..255, so (1, 0.5, 0) gives
// 0xFFFF8000.
uint32_t PackInterfaceColor(const Quarn3D_Color& color) {
    auto c = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000u | c(color.r) << 16 | c(color.g) << 8 | c(color.b);
}

void DrawTextAtWorldPoint(const char* format, const Vector3& world, float dx, float dy, uint32_t alignment,
                          const Quarn3D_Color& color, FontHandle* font, ...) {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    Quarn3D_Font* f = FontOf(font);
    if (!camera || !f || !format) return;
    char text[Quarn3D_Font::kTextBufferSize];
    va_list args;
    va_start(args, font);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const Vector2 p = camera->ProjectToScreen(world);
    f->m_textColor = color;
    f->m_textAlpha = 1.0f;
    // The finished text goes through "%s", so a percent sign in it is not taken as a format again.
    f->PrintAligned(Vector2(p.x + dx, p.y + dy), alignment, "%s", text);
}

void DrawTextBesideRect(const char* text, const Rect2f& rect, int side, const Quarn3D_Color& color,
                        FontHandle* font) {
    Quarn3D_Font* f = FontOf(font);
    if (!f || !text) return;
    Vector2 size;
    f->MeasureText(&size, text);
    const Rect2f r = ToViewportRect(rect);
    Vector2 at;
    // With a viewport rectangle at (100, 50) of 200 by 20 and a text of 60 by 10, the text starts
    // at (40, 55), (300, 55), (170, 40) or (170, 70) for sides 0 to 3; other values act as 3.
    switch (side) {
        case 0:
            at = Vector2(r.x - size.x, r.y + (r.height - size.y) * 0.5f);
            break;
        case 1:
            at = Vector2(r.x + r.width, r.y + (r.height - size.y) * 0.5f);
            break;
        case 2:
            at = Vector2(r.x + (r.width - size.x) * 0.5f, r.y - size.y);
            break;
        default:
            at = Vector2(r.x + (r.width - size.x) * 0.5f, r.y + r.height);
            break;
    }
    f->m_textColor = color;
    f->m_textAlpha = 1.0f;
    f->Print(at, "%s", text);
}

void DrawWorldMarker(const Vector3& world, const Quarn3D_Color& color, float size, int segments) {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return;
    const Vector3 forward = camera->m_cameraMatrix.GetRow(2);
    // A point behind the camera's plane gets no marker; one exactly on the plane passes.
    if (Dot3(world - camera->GetPosition(), forward) < 0.0f) return;
    const Rect2f view = camera->GetViewport();
    camera->DrawCircle2D(camera->ProjectToScreen(world), size, segments, PackInterfaceColor(color), &view);
}

void DrawWorldLine(const Vector3& a, const Vector3& b, const Quarn3D_Color& color) {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return;
    const Rect2f view = camera->GetViewport();
    camera->DrawLine3D(a, b, PackInterfaceColor(color), &view, false);
}

int WireSphereRings(float radius, int rings, float* offsets, float* radii, int max) {
    if (rings <= 0 || max <= 0) return 0;
    // One ring has no spread to divide: it is the circle at the centre.
    if (rings == 1) {
        offsets[0] = 0.0f;
        radii[0] = radius;
        return 1;
    }
    const int n = std::min(rings, max);
    for (int i = 0; i < n; ++i) {
        // Radius 10 with 5 rings gives offsets -10, -5, 0, 5, 10 and radii 0, 8.66, 10, 8.66, 0.
        // The max below keeps a rounding error near the poles from reaching sqrt as a negative
        // number.
        const float offset = radius * (2.0f * float(i) / float(rings - 1) - 1.0f);
        offsets[i] = offset;
        radii[i] = std::sqrt(std::max(0.0f, radius * radius - offset * offset));
    }
    return n;
}

void DrawWireSphere(const Matrix34& transform, const Quarn3D_Color& color, float radius, int rings,
                    int segments) {
    Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera || rings <= 0 || segments < 0) return;
    constexpr int kMaxRings = 256;
    float offsets[kMaxRings], radii[kMaxRings];
    const int count = WireSphereRings(radius, rings, offsets, radii, kMaxRings);
    const Vector3 right = transform.GetRow(0), up = transform.GetRow(1), axis = transform.GetRow(2);
    const Vector3 centre = transform.GetRow(3);
    const uint32_t packed = PackInterfaceColor(color);
    const Rect2f view = camera->GetViewport();
    // segments + 1 chords close each circle: 7 segments give steps of 45 degrees, and 0 still
    // leaves a valid divisor.
    const float step = kTwoPi / float(segments + 1);
    for (int i = 0; i < count; ++i) {
        const Vector3 c = centre + axis * offsets[i];
        // A ring at a pole has no radius and its chords no length, so the pole is drawn as a
        // marker instead.
        if (radii[i] < 0.000001f) {
            DrawWorldMarker(c, color, 1.0f, 8);
            continue;
        }
        Vector3 last = c + right * radii[i];
        for (int k = 1; k <= segments + 1; ++k) {
            const float a = step * float(k);
            const Vector3 p = c + right * (radii[i] * std::cos(a)) + up * (radii[i] * std::sin(a));
            camera->DrawLine3D(last, p, packed, &view, false);
            last = p;
        }
    }
}
