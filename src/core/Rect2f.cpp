/*
 * Overlap, containment and centre of rectangles stored as corner plus size. The in-place Intersect
 * rejects touching edges; the const one goes through Overlaps and accepts them, so its result can
 * have zero width or height.
 */
#include "core/Rect2f.h"

#include <algorithm>

Rect2f::~Rect2f() = default;

bool Rect2f::Intersect(const Rect2f& o) {
    if (x >= o.x + o.width || o.x >= x + width || y >= o.y + o.height || o.y >= y + height) return false;
    // The far edges must be taken before x and y change: spans 0..10 and 6..16 give right 10, then
    // x 6 and width 4.
    const float right = std::min(x + width, o.x + o.width);
    const float bottom = std::min(y + height, o.y + o.height);
    x = std::max(x, o.x);
    y = std::max(y, o.y);
    width = right - x;
    height = bottom - y;
    return true;
}

bool Rect2f::Intersect(Rect2f& out, const Rect2f& o) const {
    if (!Overlaps(o)) return false;
    const float left = std::max(x, o.x);
    const float top = std::max(y, o.y);
    out = Rect2f(left, top, std::min(x + width, o.x + o.width) - left,
                 std::min(y + height, o.y + o.height) - top);
    return true;
}

Vector2 Rect2f::GetCenter() const { return Vector2(x + width / 2.0f, y + height / 2.0f); }

bool Rect2f::Contains(const Vector2& p) const {
    return x <= p.x && p.x <= x + width && y <= p.y && p.y <= y + height;
}

bool Rect2f::Overlaps(const Rect2f& o) const {
    return x <= o.x + o.width && o.x <= x + width && y <= o.y + o.height && o.y <= y + height;
}
