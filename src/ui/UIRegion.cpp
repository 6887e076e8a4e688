/*
 * Turns a component's four placement numbers and their modes into a rectangle for a parent of a
 * given size. Resolve works out the position first and hands it to the size step, because a size
 * whose mode is not a plain length names a second edge, and the distance between the two edges is
 * the size.
 */
#include "ui/UIRegion.h"

#include <cstring>

namespace {

// Indexed by UIRegionMode: UIRegionModeFromName returns the index as the mode, so the order here
// has to match the enum.
const char* const kModeNames[] = {"min", "max", "center", "minPct", "maxPct", "centerPct", "len"};

float ResolvePosition(float value, int mode, float parent) {
    switch (mode) {
        case UIREGION_MIN:
            return value;
        case UIREGION_MAX:
            return parent - value;
        case UIREGION_CENTER:
            return parent / 2.0f + value;
        case UIREGION_MIN_PCT:
            return parent * value * 0.01f;
        case UIREGION_MAX_PCT:
            return parent * (1.0f - value * 0.01f);
        case UIREGION_CENTER_PCT:
            return parent * value * 0.01f + parent / 2.0f;
        default:
            return 0.0f;
    }
}

// With a position of 10, a parent of 800 and UIREGION_MAX with value 20, the edge is 780 and the
// size 770. Nothing clamps it, so an edge before the position gives a negative size.
float ResolveSize(float value, int mode, float parent, float position) {
    if (mode == UIREGION_LEN) return value;
    if (mode < UIREGION_MIN || mode > UIREGION_CENTER_PCT) return 0.0f;
    float edge = 0.0f;
    switch (mode) {
        case UIREGION_MIN:
            edge = value;
            break;
        case UIREGION_MAX:
            edge = parent - value;
            break;
        case UIREGION_CENTER:
            edge = parent / 2.0f + value;
            break;
        case UIREGION_MIN_PCT:
            edge = parent * value * 0.01f;
            break;
        case UIREGION_MAX_PCT:
            edge = parent * (1.0f - value * 0.01f);
            break;
        default:
            edge = parent / 2.0f + parent * value * 0.01f;
            break;
    }
    return edge - position;
}

}  // namespace

int UIRegionModeFromName(const char* name) {
    if (!name) return UIREGION_MIN;
    for (int i = 0; i < int(sizeof(kModeNames) / sizeof(kModeNames[0])); ++i)
        if (std::strcmp(name, kModeNames[i]) == 0) return i;
    return UIREGION_MIN;
}

Rect2f UIRegion::Resolve(float parentWidth, float parentHeight) const {
    const float rx = ResolvePosition(x, xMode, parentWidth);
    const float ry = ResolvePosition(y, yMode, parentHeight);
    return Rect2f(rx, ry, ResolveSize(width, widthMode, parentWidth, rx),
                  ResolveSize(height, heightMode, parentHeight, ry));
}
