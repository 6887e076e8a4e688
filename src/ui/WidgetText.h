// Text drawing shared by the widgets: justification names, the localized
// text of a key, and a text drawn (always as plain text, never as a format)
// in a rectangle of interface pixels.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/Rect2f.h"
#include "scene/Quarn3D_Color.h"

struct FontHandle;

enum : uint32_t {
    JUSTIFY_TOP_LEFT = 0,
    JUSTIFY_CENTER_LEFT = 8,
    JUSTIFY_CENTER = 10,
    JUSTIFY_TOP_CENTER_BY_LINE = 18,
};

// The code of a justification name (any case); current for other names.
uint32_t ParseJustification(const char* name, uint32_t current);
// The key's text in the string tables, or the key; null for null.
const char* LocalizeKey(const char* key);
// The width drawn, in interface pixels (0 when nothing is drawn). A null
// font is the default font.
float DrawWidgetText(const char* text, const Rect2f& screenRect, uint32_t justify, const Quarn3D_Color& color,
                     float alpha, FontHandle* font, bool wrap);
// Width and line height of the font in interface pixels.
float MeasureWidgetText(const char* text, FontHandle* font);
float WidgetLineHeight(FontHandle* font);
