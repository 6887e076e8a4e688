// A component's placement inside its parent: four numbers, each with a mode
// that ties it to the parent's size (an offset from the near edge, from the
// far edge, from the centre, a percentage, or a plain length), so one layout
// fits every screen size. Main thread; presentation state.
#pragma once

#include "core/Rect2f.h"

enum UIRegionMode : int {
    UIREGION_MIN = 0,
    UIREGION_MAX = 1,
    UIREGION_CENTER = 2,
    UIREGION_MIN_PCT = 3,
    UIREGION_MAX_PCT = 4,
    UIREGION_CENTER_PCT = 5,
    UIREGION_LEN = 6,
};

// The mode of a name, compared case-sensitively; 0 ("min") for any other text.
int UIRegionModeFromName(const char* name);

class UIRegion : public Rect2f {
public:
    UIRegion() = default;
    UIRegion(float x_, float y_, float width_, float height_) : Rect2f(x_, y_, width_, height_) {}

    // The rectangle relative to the parent's top-left corner.
    Rect2f Resolve(float parentWidth, float parentHeight) const;
    // The same as four numbers; inline for the plain offset-and-length modes
    // every component's update meets.
    void Resolve(float parentWidth, float parentHeight, float& rx, float& ry, float& rw, float& rh) const {
        if (xMode == UIREGION_MIN && yMode == UIREGION_MIN && widthMode == UIREGION_LEN &&
            heightMode == UIREGION_LEN) {
            rx = x;
            ry = y;
            rw = width;
            rh = height;
            return;
        }
        const Rect2f r = Resolve(parentWidth, parentHeight);
        rx = r.x;
        ry = r.y;
        rw = r.width;
        rh = r.height;
    }

    int xMode = UIREGION_MIN;
    int yMode = UIREGION_MIN;
    int widthMode = UIREGION_LEN;
    int heightMode = UIREGION_LEN;
};
