#include "core/Rect2f.h"

#include <algorithm>

Rect2f::~Rect2f() = default;

bool Rect2f::Intersect(const Rect2f& o) {
    if (x >= o.x + o.width || o.x >= x + width || y >= o.y + o.height || o.y >= y + height) return false;
    const float right = std::min(x + width, o.x + o.width);
    const float bottom = std::min(y + height, o.y + o.height);
    x = std::max(x, o.x);
    y = std::max(y, o.y);
    width = right - x;
    height = bottom - y;
    return true;
}
