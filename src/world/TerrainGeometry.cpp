/*
 * Turns map bounds, the camera kind and a few installed hooks into batches of single 3D lines.
 * TerrainGeometry::Draw sets the render state, hands over to DrawGridContents, which picks grid or
 * compass, and then puts fixed state back. The free functions can also be called on their own;
 * they leave render state alone and use the camera without a null check. The stored box feeds the
 * map ring and the red border grid, while the navigation grid reads the Terramap on each call, so
 * SetBounds or SetBox must run before the first two show anything useful.
 */
#include "world/TerrainGeometry.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_ZSort.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

int cfgGRID_RADIUS = 1500;
int cfg_SHOW_GRID_NON_PLAYABLE = 0;
// The default 1500 appears here and in the variable's initialiser; change both together.
static LConfigValue::Registrar s_gridRadius("cfgGRID_RADIUS", "Render/TerrainGeometry", &cfgGRID_RADIUS, 1500,
                                            false);
static LConfigValue::Registrar s_nonPlayable("cfg_SHOW_GRID_NON_PLAYABLE", "Render/TerrainGeometry",
                                             &cfg_SHOW_GRID_NON_PLAYABLE, 0, false);

namespace {

TerrainGeometryHooks s_hooks;
// The box is all zeros until SetBounds or SetBox runs, which shrinks the map ring to a point at
// the origin.
TerrainGeometry s_geometry;

// A grid far wider than any map would still end.
constexpr int kMaxGridLines = 4096;
// With one arrowhead per 100 units, a line longer than 100,000 units carries no heads past that
// distance.
constexpr int kMaxArrowheads = 1000;

uint32_t GridColour() { return PackLineColor(0.5f, 0.5f, 0.6f); }

void Line(Quarn3D_Camera* camera, const Vector3& a, const Vector3& b, uint32_t colour) {
    const Rect2f view = camera->GetViewport();
    camera->DrawLine3D(a, b, colour, &view, false);
}

// The floor of 1 keeps the grid loops advancing when the setting is zero or negative.
int Spacing() { return std::max(1, cfgGRID_RADIUS); }

// The last step lands on the full turn, so the polyline closes on its starting point without an
// extra segment.
void HorizontalCircle(Quarn3D_Camera* camera, const Vector3& c, float radius, int segments, uint32_t colour) {
    Vector3 previous(c.x + radius, c.y, c.z);
    for (int i = 1; i <= segments; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / segments;
        const Vector3 next(c.x + float(radius * std::cos(a)), c.y, c.z + float(radius * std::sin(a)));
        Line(camera, previous, next, colour);
        previous = next;
    }
}

// Does nothing while there is no engine or device.
void SetDepthFunction(int function) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_device) engine->m_device->m_depthFunction = function;
}

}  // namespace

TerrainGeometryHooks& GetTerrainGeometryHooks() { return s_hooks; }
TerrainGeometry& GetTerrainGeometry() { return s_geometry; }

// Takes a copy, so it has to be called again after the Terramap's playable limits change.
void TerrainGeometry::SetBounds() {
    const Terramap& m = GetTerramap();
    SetBox(m.playMinX, m.playMinZ, m.playMaxX, m.playMaxZ);
}

void TerrainGeometry::SetBox(float minX, float minZ, float maxX, float maxZ) {
    m_minX = minX;
    m_minZ = minZ;
    m_maxX = maxX;
    m_maxZ = maxZ;
}

void TerrainGeometry::Draw(Quarn3D_Camera* camera) {
    const bool gridOn = s_hooks.gridSwitchOn && s_hooks.gridSwitchOn();
    if (!camera || !(gridOn || g_cameraKind == CAMERA_KIND_MAP)) return;
    Quarn3D_ZSort* z = Quarn3D_GetZSort();
    if (z) z->SetEnabled(false);
    Quarn3D_Device::SetZWriteEnable(true);
    SetDepthFunction(1);
    DrawGridContents(camera);
    // The state set here is fixed, not what was in force before Draw: sorting ends up on and the
    // depth function at 3.
    if (z) z->SetEnabled(true);
    Quarn3D_Device::SetZWriteEnable(true);
    SetDepthFunction(3);
}

void TerrainGeometry::DrawGridContents(Quarn3D_Camera* camera) {
    const bool gridOn = s_hooks.gridSwitchOn && s_hooks.gridSwitchOn();
    if (gridOn) {
        Vector3 point;
        // An unset hook counts as no anchored point and falls through to the plain grid.
        if (s_hooks.gridPointAnchored && s_hooks.gridPointAnchored(&point))
            DrawNavCompass(camera, point, true);
        else
            DrawNavGrid(camera);
    } else {
        const Terramap& m = GetTerramap();
        DrawNavCompass(camera,
                       Vector3((m.minX + m.maxX) * 0.5f, (m.minY + m.maxY) * 0.5f, (m.minZ + m.maxZ) * 0.5f),
                       false);
    }
    if (g_cameraKind != CAMERA_KIND_MAP) return;
    // The radius is the full shorter side, not half of it: a box of 8000 by 6000 gets a ring of
    // radius 6000, reaching past its edges.
    const float r = std::min(m_maxX - m_minX, m_maxZ - m_minZ);
    const Vector3 c((m_minX + m_maxX) * 0.5f, 0.0f, (m_minZ + m_maxZ) * 0.5f);
    const uint32_t colour = GridColour();
    // Cosine and sine of 5 degrees. Rotating the offset 72 times makes the full 360 without
    // trigonometry calls; changing the step means changing the loop count too.
    const float cs = 0.9961947f, sn = 0.0871557f;
    float dx = r, dz = 0.0f;
    for (int i = 0; i < 72; ++i) {
        const float nx = dx * cs - dz * sn, nz = dx * sn + dz * cs;
        const Vector3 a(c.x + dx, 0.0f, c.z + dz), b(c.x + nx, 0.0f, c.z + nz);
        Line(camera, a, b, colour);
        // An upright tick at each ring vertex, r / 64 above and below the plane.
        Line(camera, Vector3(a.x, r / 64.0f, a.z), Vector3(a.x, -r / 64.0f, a.z), colour);
        dx = nx;
        dz = nz;
    }
    Line(camera, Vector3(c.x - 50.0f, 0.0f, c.z), Vector3(c.x - 50.0f, 0.0f, c.z + r), colour);
    Line(camera, Vector3(c.x + 50.0f, 0.0f, c.z), Vector3(c.x + 50.0f, 0.0f, c.z + r), colour);
}

void DrawNavGrid(Quarn3D_Camera* camera) {
    const Terramap& m = GetTerramap();
    const float s = float(Spacing());
    const uint32_t colour = GridColour();
    float last = m.minX;
    int n = 0;
    for (float x = m.minX; x < m.maxX && n < kMaxGridLines; x += s, ++n) {
        Line(camera, Vector3(x, 0.0f, m.minZ), Vector3(x, 0.0f, m.maxZ), colour);
        last = x;
    }
    // The loop stops short of the far edge, so this line closes the grid. From 0 to 4000 at
    // spacing 1500 the loop draws 0, 1500 and 3000, and this adds 4000.
    if (std::fabs(last - m.maxX) > 1e-6f)
        Line(camera, Vector3(m.maxX, 0.0f, m.minZ), Vector3(m.maxX, 0.0f, m.maxZ), colour);
    last = m.minZ;
    n = 0;
    for (float z = m.minZ; z < m.maxZ && n < kMaxGridLines; z += s, ++n) {
        Line(camera, Vector3(m.minX, 0.0f, z), Vector3(m.maxX, 0.0f, z), colour);
        last = z;
    }
    if (std::fabs(last - m.maxZ) > 1e-6f)
        Line(camera, Vector3(m.minX, 0.0f, m.maxZ), Vector3(m.maxX, 0.0f, m.maxZ), colour);
    if (cfg_SHOW_GRID_NON_PLAYABLE != 0) DrawNonPlayableGrid(camera);
}

void DrawNonPlayableGrid(Quarn3D_Camera* camera) {
    const TerrainGeometry& g = s_geometry;
    const Terramap& m = GetTerramap();
    const int s = Spacing();
    // Starting half a spacing in sets the red lines between grid lines when box and map share an
    // edge: 750, 2250, 3750 at spacing 1500. The integer division gives 0 at spacing 1.
    const float half = float(s / 2);
    const uint32_t red = PackLineColor(1.0f, 0.0f, 0.0f);
    int n = 0;
    for (float x = g.m_minX + half; x < g.m_maxX && n < kMaxGridLines; x += float(s), ++n) {
        if (x < m.playMinX || x > m.playMaxX) {
            Line(camera, Vector3(x, 0.0f, g.m_minZ), Vector3(x, 0.0f, g.m_maxZ), red);
        } else {
            // A line crossing the playable range is split in two, leaving the playable part free
            // of red. The pieces have length only where the box reaches beyond that range.
            Line(camera, Vector3(x, 0.0f, g.m_minZ), Vector3(x, 0.0f, m.playMinZ), red);
            Line(camera, Vector3(x, 0.0f, m.playMaxZ), Vector3(x, 0.0f, g.m_maxZ), red);
        }
    }
    n = 0;
    for (float z = g.m_minZ + half; z < g.m_maxZ && n < kMaxGridLines; z += float(s), ++n) {
        if (z < m.playMinZ || z > m.playMaxZ) {
            Line(camera, Vector3(g.m_minX, 0.0f, z), Vector3(g.m_maxX, 0.0f, z), red);
        } else {
            Line(camera, Vector3(g.m_minX, 0.0f, z), Vector3(m.playMinX, 0.0f, z), red);
            Line(camera, Vector3(m.playMaxX, 0.0f, z), Vector3(g.m_maxX, 0.0f, z), red);
        }
    }
}

void DrawNavCompass(Quarn3D_Camera* camera, const Vector3& centre, bool withSprite) {
    const uint32_t colour = GridColour();
    // Doubling gives six rings, 250 to 8000; the spokes run on to 10000.
    for (float r = 250.0f; r <= 10000.0f; r *= 2.0f) HorizontalCircle(camera, centre, r, 64, colour);
    for (int i = 0; i < 16; ++i) {
        const double a = i * 3.14159265358979 / 8.0;
        // Spokes are 22.5 degrees apart. Those on the axes start at the centre, the diagonals at
        // the first ring and the rest at the second, which keeps the middle from crowding.
        const float inner = i % 4 == 0 ? 0.0f : (i % 4 == 2 ? 250.0f : 500.0f);
        const float c = float(std::cos(a)), s = float(std::sin(a));
        Line(camera, Vector3(centre.x + inner * c, centre.y, centre.z + inner * s),
             Vector3(centre.x + 10000.0f * c, centre.y, centre.z + 10000.0f * s), colour);
    }
    if (!withSprite) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_globalDatabase) return;
    auto* sprite = static_cast<Quarn3D_Sprite*>(
        engine->m_globalDatabase->FindElement("nav_circle", QUARN3D_ELEMENT_SPRITE));
    if (!sprite) return;
    // Growing with camera distance keeps the sprite's apparent size roughly steady. At distance
    // 4000 it extends 1000 each way and lies 1 unit below the rings.
    const float f = float((camera->GetPosition() - centre).Length()) * 0.25f;
    const float y = centre.y - 0.001f * f;
    const Vector3 corners[4] = {
        Vector3(centre.x - f, y, centre.z + f), Vector3(centre.x + f, y, centre.z + f),
        Vector3(centre.x + f, y, centre.z - f), Vector3(centre.x - f, y, centre.z - f)};
    sprite->DrawAtWorldPoint(camera, corners);
}

float GetGridPlaneHeight() { return s_hooks.gridPlaneHeight ? s_hooks.gridPlaneHeight() : 0.0f; }

int DrawDirectionLine(const Vector3& start, const Vector3& end, uint32_t colour, Quarn3D_Camera* camera) {
    Line(camera, start, end, colour);
    const Vector3 d = end - start;
    const double length = d.Length();
    // Short lines keep their shaft but get no heads; the finite check also keeps a bad length out
    // of the integer conversion.
    if (!std::isfinite(length) || length < 100.0) return 0;
    const int n = int(std::min(std::floor(length / 100.0), double(kMaxArrowheads)));
    // Crossing a near-vertical line with the down vector would give almost nothing, so lines
    // steeper than 30 degrees take the direction to the camera instead, which also turns their
    // heads towards the viewer.
    const Vector3 reference =
        std::fabs(d.y) > 0.5 * length ? camera->GetPosition() - start : Vector3(0.0f, -1.0f, 0.0f);
    Vector3 side = Vector3Cross(reference, d);
    const double sl = side.Length();
    // Half the head's base is 3 units, and with the tip 5.196 ahead the triangle is equilateral
    // with side 6. If reference and line are parallel, the side is zero and the head collapses
    // onto the shaft.
    side = sl > 0.0001 ? side * float(3.0 / sl) : Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 forward = d * float(1.0 / length);
    const Vector3 step = d * float(100.0 / length);
    for (int i = 1; i <= n; ++i) {
        const Vector3 c = start + step * float(i);
        const Vector3 tip = c + forward * 5.1961524f;
        Line(camera, c - side, c + side, colour);
        Line(camera, c + side, tip, colour);
        Line(camera, tip, c - side, colour);
    }
    return n;
}

void DrawHeightLine(const Vector3& point, Quarn3D_Camera* camera, bool toZero) {
    // Drawn from base to point, so the arrowheads aim at the point, whether it is above or below.
    // A point exactly on the plane takes the second colour.
    const Vector3 base(point.x, toZero ? 0.0f : GetGridPlaneHeight(), point.z);
    const uint32_t colour = point.y - base.y > 0.0f ? PackLineColor(254.0f / 255, 146.0f / 255, 56.0f / 255)
                                                    : PackLineColor(122.0f / 255, 67.0f / 255, 118.0f / 255);
    DrawDirectionLine(base, point, colour, camera);
}

void DrawViewFacingCircle(const Vector3& centre, uint32_t colour, Quarn3D_Camera* camera) {
    const Vector3 view = centre - camera->GetPosition();
    Vector3 a = Vector3Cross(view, Vector3(0.0f, 1.0f, 0.0f));
    // Looking straight up or down makes the first cross product vanish, so the x axis stands in
    // for the y axis.
    if (a.LengthSquared() < 1e-12) a = Vector3Cross(view, Vector3(1.0f, 0.0f, 0.0f));
    Vector3 b = Vector3Cross(view, a);
    // Both axes are perpendicular to the view and to each other; their raw lengths depend on
    // camera distance, so they are normalised before being scaled to the radius of 2.5.
    a = Vector3Normalized(a) * 2.5f;
    b = Vector3Normalized(b) * 2.5f;
    Vector3 previous = centre + a;
    for (int i = 1; i <= 16; ++i) {
        const double t = 2.0 * 3.14159265358979 * i / 16;
        const Vector3 next = centre + a * float(std::cos(t)) + b * float(std::sin(t));
        Line(camera, previous, next, colour);
        previous = next;
    }
}
