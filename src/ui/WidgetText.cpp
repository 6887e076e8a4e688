/*
 * Draws and measures widget text by converting between interface pixels, which the callers use,
 * and device pixels, in which the font works. Rectangles go through ToViewportRect on the way in,
 * and measured sizes are divided by the viewport scale on the way out. Colour and alpha are set on
 * the font object itself just before printing, so each draw has to set both.
 */
#include "ui/WidgetText.h"

#include <strings.h>

#include "core/Vector2.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "services/Localized_Strings.h"
#include "ui/StandardContainer.h"
#include "ui/UIFramework.h"

namespace {

struct JustifyName {
    const char* name;
    uint32_t code;
};
// The codes are sums: 0 left, 1 right or 2 centre across, 0 top, 4 bottom or 8 centre down, and 16
// for by line. CENTER_RIGHT_BY_LINE is 8 + 1 + 16 = 25.
constexpr JustifyName kJustifyNames[] = {
    {"TOP_LEFT", 0},
    {"TOP_RIGHT", 1},
    {"TOP_CENTER", 2},
    {"BOTTOM_LEFT", 4},
    {"BOTTOM_RIGHT", 5},
    {"BOTTOM_CENTER", 6},
    {"CENTER_LEFT", 8},
    {"CENTER_RIGHT", 9},
    {"CENTER", 10},
    {"TOP_LEFT_BY_LINE", 16},
    {"TOP_RIGHT_BY_LINE", 17},
    {"TOP_CENTER_BY_LINE", 18},
    {"BOTTOM_LEFT_BY_LINE", 20},
    {"BOTTOM_RIGHT_BY_LINE", 21},
    {"BOTTOM_CENTER_BY_LINE", 22},
    {"CENTER_LEFT_BY_LINE", 24},
    {"CENTER_RIGHT_BY_LINE", 25},
    {"CENTER_BY_LINE", 26},
};

Quarn3D_Font* FontOf(FontHandle* font) {
    FontHandle* handle = font ? font : GetDefaultFontHandle();
    return handle ? handle->font : nullptr;
}

// Device pixels per interface pixel, across.
float ViewportScaleX() {
    const Rect2f unit = ToViewportRect(Rect2f(0.0f, 0.0f, 1.0f, 1.0f));
    // The fallback of 1 keeps the callers from dividing by zero while the viewport has no width.
    return unit.width > 0.0f ? unit.width : 1.0f;
}
float ViewportScaleY() {
    const Rect2f unit = ToViewportRect(Rect2f(0.0f, 0.0f, 1.0f, 1.0f));
    return unit.height > 0.0f ? unit.height : 1.0f;
}

}  // namespace

uint32_t ParseJustification(const char* name, uint32_t current) {
    if (!name) return current;
    for (const JustifyName& j : kJustifyNames)
        if (strcasecmp(j.name, name) == 0) return j.code;
    return current;
}

const char* LocalizeKey(const char* key) { return key ? LocalizedText(key) : nullptr; }

float DrawWidgetText(const char* text, const Rect2f& screenRect, uint32_t justify, const Quarn3D_Color& color,
                     float alpha, FontHandle* font, bool wrap) {
    // Written as a negated comparison so that a NaN alpha also draws nothing.
    if (!(alpha > 0.0f) || !text) return 0.0f;
    Quarn3D_Font* f = FontOf(font);
    if (!f) return 0.0f;
    const Rect2f screen = ToViewportRect(screenRect);
    f->m_textColor = color;
    f->m_textAlpha = alpha;
    Vector2 size(0.0f, 0.0f);
    f->PrintInRect(screen, justify, wrap ? screen.width : 0.0f, &size, "%s", text);
    return size.x / ViewportScaleX();
}

float MeasureWidgetText(const char* text, FontHandle* font) {
    Quarn3D_Font* f = FontOf(font);
    if (!f || !text) return 0.0f;
    Vector2 size(0.0f, 0.0f);
    f->MeasureText(&size, text);
    return size.x / ViewportScaleX();
}

float WidgetLineHeight(FontHandle* font) {
    Quarn3D_Font* f = FontOf(font);
    return f ? f->GetLineHeight() / ViewportScaleY() : 0.0f;
}
