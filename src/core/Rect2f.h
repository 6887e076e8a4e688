// A floating-point rectangle: x, y, width, height (screen pixels for the
// camera's viewport, interface pixels for resolved component rectangles).
#pragma once

#include "core/Vector2.h"

class Rect2f {
public:
    Rect2f() = default;
    Rect2f(float x_, float y_, float width_, float height_) : x(x_), y(y_), width(width_), height(height_) {}
    virtual ~Rect2f();
    Rect2f(const Rect2f&) = default;
    Rect2f& operator=(const Rect2f&) = default;

    // False, and unchanged, when the two do not overlap (touching edges do
    // not); otherwise this becomes the overlap.
    bool Intersect(const Rect2f& other);
    // The same test on closed rectangles (touching edges overlap); false
    // leaves out alone, otherwise out is the overlap.
    bool Intersect(Rect2f& out, const Rect2f& other) const;

    virtual Vector2 GetCenter() const;
    // Edges included.
    bool Contains(const Vector2& point) const;
    // Closed rectangles: touching counts.
    bool Overlaps(const Rect2f& other) const;

    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};
