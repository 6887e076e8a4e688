// Bitmap fonts: a font is a sprite table of its own, read into a private
// "FontDb" database. Its sprites are the pages ("pagea", "pageb", ...);
// each page carries an "offset" and a "width" animation whose keys are the
// glyphs of the page. Fonts print printf-style text at a point or in a
// rectangle with alignment, word wrapping, a background box and a caret
// that underlines the next character.
// Text is bytes: codes 32 to 255 are Windows-1252 glyphs; a well-formed
// UTF-8 sequence draws its Windows-1252 glyph ("?" when it has none).
// Threads: the device-owning thread (one shared text buffer).
// State: presentation only.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/Quarn3D_Color.h"
#include "core/Rect2f.h"
#include "core/Vector2.h"

class Quarn3D_Database;
class Quarn3D_Sprite;

// "g_bBatchFont": the glyphs of one page are drawn through one sprite batch.
extern int g_bBatchFont;

class Quarn3D_Font {
public:
    static constexpr int kTextBufferSize = 4096;
    enum : uint32_t {
        kRight = 1,
        kCenter = 2,
        kBottom = 4,
        kMiddle = 8,
        kEachLine = 0x10,
    };

    struct Page {
        Quarn3D_Sprite* sprite = nullptr;
        int firstCode = 0;
        int lastCode = 0;
    };

    explicit Quarn3D_Font(const char* fontFile);
    ~Quarn3D_Font();
    Quarn3D_Font(const Quarn3D_Font&) = delete;
    Quarn3D_Font& operator=(const Quarn3D_Font&) = delete;

    bool IsEmpty() const { return m_pages.empty(); }
    int GetPageCount() const { return int(m_pages.size()); }
    const Page& GetPage(int i) const { return m_pages[size_t(i)]; }
    void SetTextureMaterial(const char* name);
    float GetLineHeight();
    // Advances of one line in texture units; rest gets the text after the
    // line's new-line, or null at the end.
    float MeasureLine(const char* text, const char** rest);
    float GetTextHeight(const char* text);
    void MeasureText(Vector2* size, const char* text);
    // Breaks lines in place at blanks and records the measured size.
    void WrapText(char* text, float width);

    const char* Format(float wrapWidth, Vector2* size, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    const char* FormatAndMeasure(float wrapWidth, Vector2* size, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void Print(const Vector2& position, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void PrintAligned(const Vector2& position, uint32_t flags, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void PrintInRect(const Rect2f& rect, uint32_t flags, float wrapWidth, Vector2* size, const char* format,
                     ...) __attribute__((format(printf, 6, 7)));
    // Draws the last formatted text.
    void Draw(const Rect2f& rect, uint32_t flags, Vector2* size);

    // The glyph code of the next character and the text after it.
    static int NextCode(const char*& text);
    // The page sprite set to the glyph of code, or null (no room taken).
    Quarn3D_Sprite* SelectGlyph(int code, int* pageIndex = nullptr);

    std::vector<Page> m_pages;
    Quarn3D_Database* m_database = nullptr;
    Quarn3D_Color m_textColor{1.0f, 1.0f, 1.0f};
    float m_textAlpha = 1.0f;
    Quarn3D_Color m_backgroundColor{0.0f, 0.0f, 0.0f};
    float m_backgroundAlpha = 1.0f;
    uint8_t m_background = 0;
    float m_hScale = 2.0f;
    float m_vScale = 2.0f;
    float m_measuredWidth = -1.0f;
    float m_measuredHeight = -1.0f;
    const char* m_lastText = nullptr;

private:
    void FormatInto(const char* format, va_list args);
    float LineWidth(const char* text) { return MeasureLine(text, nullptr); }
    float PixelWidth();
};

// The shared text buffer (tests).
const char* Quarn3D_FontTextBuffer();
// Tests: every text a font draws, with where it goes; null stops.
using Quarn3D_FontDrawRecorder = void (*)(const Quarn3D_Font& font, const char* text, const Rect2f& rect);
void SetQuarn3D_FontDrawRecorder(Quarn3D_FontDrawRecorder recorder);
