// The drawing helpers panels share: text at a world point or beside a
// rectangle, world markers, world lines and wire spheres through the
// interface's camera. Coordinates are interface pixels unless stated; a null
// font is the default font.
//
// Main thread (the device-owning thread). Presentation only.
#pragma once

#include <cstdint>

#include "core/Matrix34.h"
#include "core/Rect2f.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_Color.h"

struct FontHandle;

// 0xAARRGGBB of an opaque colour.
uint32_t PackInterfaceColor(const Quarn3D_Color& color);

void DrawTextAtWorldPoint(const char* format, const Vector3& world, float dx, float dy, uint32_t alignment,
                          const Quarn3D_Color& color, FontHandle* font, ...)
    __attribute__((format(printf, 1, 8)));
// side 0 left of the rectangle, 1 right, 2 above, 3 below.
void DrawTextBesideRect(const char* text, const Rect2f& rect, int side, const Quarn3D_Color& color,
                        FontHandle* font);
void DrawWorldMarker(const Vector3& world, const Quarn3D_Color& color, float size, int segments);
void DrawWorldLine(const Vector3& a, const Vector3& b, const Quarn3D_Color& color);
// rings circles across the sphere along the transform's third axis.
void DrawWireSphere(const Matrix34& transform, const Quarn3D_Color& color, float radius, int rings,
                    int segments);

// The circles DrawWireSphere draws: offset along the axis and radius of
// each (at most max); the count written.
int WireSphereRings(float radius, int rings, float* offsets, float* radii, int max);
