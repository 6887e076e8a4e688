/*
 * Keeps the interface's bitmap fonts, one file per text size and reference screen width, and picks
 * from each set the font that suits the current screen. Loading computes the pixel sizes, opens
 * the files that exist and then selects; a later selection only changes what each handle points
 * to. The sets live in one static table that owns both fonts and handles, and a flag keeps
 * selection from running before a load.
 */
#include "render/FontSets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_TextFileParser.h"

// Ascending order matters: it makes the pixel sizes of a set ascend too, and ChooseFont takes the
// last one that fits.
const int kFontReferenceWidths[kFontReferenceWidthCount] = {800, 1024, 1280, 1600};

const FontSetInfo kFontSets[kFontSetCount] = {
    {"tiny", 10}, {"smallish", 12}, {"default", 13}, {"title", 16}, {"big", 20},
};

// Rounds to the nearest pixel. At width 800 the result is the base size itself; width 1024 with
// base 13 gives 16.64, so 17.
int FontPixelSize(int width, int baseSize) {
    return static_cast<int>(std::floor(double(width) * double(baseSize) * 0.00125 + 0.5));
}

void FontFileName(char* buffer, int size, const char* namePart, int pixelSize) {
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, size_t(size), "Font%s%d.spr", namePart ? namePart : "", pixelSize);
}

FontChoice ChooseFont(const int32_t* pixelSizes, int count, int baseSize, int width, int height) {
    FontChoice choice;
    if (!pixelSizes || count <= 0) return choice;
    if (count > kFontReferenceWidthCount) count = kFontReferenceWidthCount;
    const int wanted = FontPixelSize(width, baseSize);
    int entry = 0;
    // No early exit: the last size that fits wins. With base 13 the sizes are 13, 17, 21 and 26,
    // so a width of 1920 wants 31 and gets entry 3.
    for (int i = 0; i < count; ++i)
        if (pixelSizes[i] <= wanted) entry = i;
    choice.entry = entry;
    // Compared by products in 64 bits, without rounding: 1024 x 768 gives 3072 on both sides.
    const bool fourByThree = int64_t(3) * width == int64_t(4) * height;
    choice.material = (pixelSizes[entry] == wanted && fourByThree) ? "font" : "fontScaled";
    // Entry 1 gives 1600 / 1024 = 1.5625, entry 3 gives 1.
    choice.scale = 1600.0f / float(kFontReferenceWidths[entry]);
    return choice;
}

namespace {

// Owns its handle and fonts. Only the first count slots of fonts and pixelSizes are filled, and
// the same index in both means the same font.
struct FontSet {
    FontHandle* handle = nullptr;
    Quarn3D_Font* fonts[kFontReferenceWidthCount] = {};
    int32_t pixelSizes[kFontReferenceWidthCount] = {};
    int count = 0;
};
FontSet s_fontSets[kFontSetCount];
bool s_fontSetsLoaded = false;

}  // namespace

void LoadFontSets(int width, int height, const char* namePart) {
    ReleaseFontSets();
    for (int i = 0; i < kFontSetCount; ++i) {
        FontSet& set = s_fontSets[i];
        // The handle is made even when no font file loads, so a lookup still finds the set and
        // sees a null font.
        set.handle = new FontHandle;
        set.handle->name = kFontSets[i].handleName;
        for (int w = 0; w < kFontReferenceWidthCount; ++w) {
            const int px = FontPixelSize(kFontReferenceWidths[w], kFontSets[i].baseSize);
            char file[64];
            FontFileName(file, sizeof(file), namePart, px);
            // A missing font file is skipped.
            if (!Quarn3D_TextFileParser::FileExists(file)) continue;
            auto* font = new Quarn3D_Font(file);
            if (font->IsEmpty()) {
                delete font;
                continue;
            }
            set.fonts[set.count] = font;
            set.pixelSizes[set.count] = px;
            ++set.count;
        }
        if (set.count == 0)
            LLOG(LogDefaultSource(), LOG_LOG, "Font set '%s': no font loaded\n", set.handle->name);
    }
    s_fontSetsLoaded = true;
    SelectFonts(width, height);
}

// Changes the handles in place, so whoever holds a handle sees the new font without asking again.
void SelectFonts(int width, int height) {
    if (!s_fontSetsLoaded) return;
    for (int i = 0; i < kFontSetCount; ++i) {
        FontSet& set = s_fontSets[i];
        if (!set.handle) continue;
        // A set with no font is never selected.
        const FontChoice c = ChooseFont(set.pixelSizes, set.count, kFontSets[i].baseSize, width, height);
        if (c.entry < 0) {
            set.handle->font = nullptr;
            continue;
        }
        Quarn3D_Font* font = set.fonts[c.entry];
        font->SetTextureMaterial(c.material);
        font->m_hScale = font->m_vScale = c.scale;
        set.handle->font = font;
    }
}

// Handles and fonts handed out earlier are dead after this, also when LoadFontSets calls it to
// reload.
void ReleaseFontSets() {
    for (FontSet& set : s_fontSets) {
        for (int i = 0; i < set.count; ++i) delete set.fonts[i];
        delete set.handle;
        set = FontSet{};
    }
    s_fontSetsLoaded = false;
}

FontHandle* GetFontHandle(int set) {
    return set >= 0 && set < kFontSetCount ? s_fontSets[set].handle : nullptr;
}

FontHandle* FindFontHandle(const char* name) {
    if (!name) return nullptr;
    for (FontSet& set : s_fontSets)
        if (set.handle && std::strcmp(set.handle->name, name) == 0) return set.handle;
    return nullptr;
}

FontHandle* GetDefaultFontHandle() { return FindFontHandle("default"); }

Quarn3D_Font* GetDefaultFont() {
    FontHandle* handle = GetDefaultFontHandle();
    return handle ? handle->font : nullptr;
}

int GetFontSetCount(int set) { return set >= 0 && set < kFontSetCount ? s_fontSets[set].count : 0; }

int32_t GetFontSetPixelSize(int set, int entry) {
    if (set < 0 || set >= kFontSetCount || entry < 0 || entry >= s_fontSets[set].count) return 0;
    return s_fontSets[set].pixelSizes[entry];
}
