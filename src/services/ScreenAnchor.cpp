/*
 * Turns an anchor name from a layout into its number by a linear search through a table indexed by
 * anchor value.
 */
#include "services/ScreenAnchor.h"

#include "core/LStr.h"

namespace {

// The position is the value, so entries must not move: BOTTOM_CENTER is 4 + 2 = 6 and
// CENTER_BY_LINE is 16 + 8 + 2 = 26. Null marks values without a name, which the search skips.
const char* const kAnchorNames[kScreenAnchorCount] = {
    "TOP_LEFT",
    "TOP_RIGHT",
    "TOP_CENTER",
    nullptr,
    "BOTTOM_LEFT",
    "BOTTOM_RIGHT",
    "BOTTOM_CENTER",
    nullptr,
    "CENTER_LEFT",
    "CENTER_RIGHT",
    "CENTER",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "TOP_LEFT_BY_LINE",
    "TOP_RIGHT_BY_LINE",
    "TOP_CENTER_BY_LINE",
    nullptr,
    "BOTTOM_LEFT_BY_LINE",
    "BOTTOM_RIGHT_BY_LINE",
    "BOTTOM_CENTER_BY_LINE",
    nullptr,
    "CENTER_LEFT_BY_LINE",
    "CENTER_RIGHT_BY_LINE",
    "CENTER_BY_LINE",
};

}  // namespace

int32_t ScreenAnchorFromName(const char* name) {
    if (!name) return kScreenAnchorCount;
    for (int32_t i = 0; i < kScreenAnchorCount; ++i)
        if (kAnchorNames[i] && EqualsNoCase(kAnchorNames[i], name)) return i;
    return kScreenAnchorCount;
}
