// The interface's bitmap font sets: five sets ("tiny" .. "big"), each baked
// for the reference screen widths, and the choice of a set's font for the
// screen size. The program loads them when it opens; the engine re-chooses
// after the back buffer changes size.
// Threads: main thread only.
// State: presentation state.
#pragma once

#include <cstdint>

constexpr int kFontSetCount = 5;
constexpr int kFontReferenceWidthCount = 4;
// The screen widths the font files are made for, in the order of a set.
extern const int kFontReferenceWidths[kFontReferenceWidthCount];

struct FontSetInfo {
    const char* handleName;  // "tiny", "smallish", "default", "title", "big"
    int32_t baseSize;
};
extern const FontSetInfo kFontSets[kFontSetCount];
// The name part of the game's font files ("Font%s%d.spr").
inline constexpr const char kFontNamePart[] = "Final4_";

// floor(width x baseSize x 0.00125 + 0.5).
int FontPixelSize(int width, int baseSize);
// "Font<namePart><pixelSize>.spr" into buffer.
void FontFileName(char* buffer, int size, const char* namePart, int pixelSize);

struct FontChoice {
    int32_t entry = -1;              // index into the loaded fonts; -1: none loaded
    const char* material = nullptr;  // "font" or "fontScaled"
    float scale = 0.0f;              // horizontal and vertical
};
// The font of a set for a screen: the last loaded entry whose pixel size is
// at most the wanted one (the first when all are larger). pixelSizes are the
// loaded fonts' sizes in load order.
FontChoice ChooseFont(const int32_t* pixelSizes, int count, int baseSize, int width, int height);

class Quarn3D_Font;
// What the interface draws a set's text with: the set's currently selected
// font (null while the set has none) and the set's name.
struct FontHandle {
    Quarn3D_Font* font = nullptr;
    const char* name = nullptr;
};
// Loads the five sets ("Font" + namePart + pixel size + ".spr" for each
// reference width) and selects fonts for the screen.
void LoadFontSets(int width, int height, const char* namePart = kFontNamePart);
// Every handle re-chooses its font (only after LoadFontSets).
void SelectFonts(int width, int height);
// Deletes every loaded font and the five handles.
void ReleaseFontSets();
// The handle of a set by index (0 .. 4) or by name; null before loading.
FontHandle* GetFontHandle(int set);
FontHandle* FindFontHandle(const char* name);
// The set "default": the interface's default font (null before loading).
FontHandle* GetDefaultFontHandle();
// Its selected font, or null.
Quarn3D_Font* GetDefaultFont();
// The loaded fonts of a set and their pixel sizes (tests).
int GetFontSetCount(int set);
int32_t GetFontSetPixelSize(int set, int entry);
