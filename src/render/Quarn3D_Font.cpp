/*
 * Turns printf-style text into sprite glyphs. A print call formats into one static buffer, may
 * wrap it in place and then draws from it. The size kept in the font is -1 while unknown, which
 * tells the drawing step that it may have to measure first. Measuring, wrapping and drawing decode
 * characters and pick glyphs through the same two methods, so their widths agree. Picking a glyph
 * sets the animation frame of the page's one sprite, so it must be used before the next pick from
 * that page.
 */
#include "render/Quarn3D_Font.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_SpriteTable.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "render/Quarn3D_EngineConstants.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"

int g_bBatchFont = 1;
static LConfigValue::Registrar s_batchFont("g_bBatchFont", "Source\\Quarn3D\\Source\\Quarn3D_Font",
                                           &g_bBatchFont, 1, true);

namespace {

// Every font formats into this buffer, so the next formatting call on any font replaces the text;
// draw before formatting again.
char s_text[Quarn3D_Font::kTextBufferSize];

constexpr int kCaret = 94;

// Windows-1252 bytes 0x80 to 0x9F by their Unicode code points (0: none).
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and 0xA0 to 0xFF are equal in Unicode and Windows-1252; the rest is looked up, so U+20AC
// at index 0 gives 0x80. Control codes 0x80 to 0x9F are not in the table and give '?'.
int FromCodePoint(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] && kCp1252High[i] == cp) return 0x80 + i;
    return '?';
}

}  // namespace

const char* Quarn3D_FontTextBuffer() { return s_text; }

namespace {
Quarn3D_FontDrawRecorder s_drawRecorder = nullptr;
}  // namespace

void SetQuarn3D_FontDrawRecorder(Quarn3D_FontDrawRecorder recorder) { s_drawRecorder = recorder; }

// Bytes that form no valid UTF-8 are taken one at a time as Windows-1252, so 0xE9 before a plain
// letter gives code 0xE9. A zero byte is stepped over like any other, so callers must test for the
// end first.
int Quarn3D_Font::NextCode(const char*& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char b = p[0];
    if (b < 0xC2 || b > 0xF4) {
        text += 1;
        return b;
    }
    // A well-formed UTF-8 sequence (no overlong forms, no surrogates).
    const int n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte keeps 5, 4 or 3 bits and each later byte adds 6: E2 82 AC goes 2, 0x82, 0x20AC
    // and ends as code 0x80.
    uint32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (int i = 1; i < n; ++i) {
        // The terminating zero fails this test too, so a sequence cut off by the end of the text
        // is not read past it.
        if ((p[i] & 0xC0) != 0x80) {
            text += 1;
            return b;
        }
        cp = cp << 6 | (p[i] & 0x3F);
    }
    const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        text += 1;
        return b;
    }
    text += n;
    return FromCodePoint(cp);
}

Quarn3D_Font::Quarn3D_Font(const char* fontFile) {
    m_database = new Quarn3D_Database("FontDb", 1.0f);
    m_database->AddRef();
    Quarn3D_SpriteTableParser parser;
    parser.Parse(m_database, fontFile);
    int sprites = 0;
    for (Quarn3D_DatabaseElement* e = m_database->GetFirstElement(QUARN3D_ELEMENT_SPRITE); e;
         e = m_database->GetNextElement(e))
        ++sprites;
    // Codes run on from page to page, starting at the space: 96 keys on the first page cover 32 to
    // 127, and the second starts at 128.
    int next = 32;
    for (int i = 0; i < sprites && i < 26; ++i) {
        char name[8] = {'p', 'a', 'g', 'e', char('a' + i), 0};
        auto* sprite = static_cast<Quarn3D_Sprite*>(m_database->FindElement(name, QUARN3D_ELEMENT_SPRITE));
        if (!sprite) break;
        Page page;
        page.sprite = sprite;
        page.firstCode = next;
        // A page without animation channels has no glyphs.
        Quarn3D_AnimationData* first = sprite->GetAnimationChannel(0);
        const int count = first ? first->GetKeyCount() : 0;
        // Without keys lastCode is firstCode - 1, an empty range that SelectGlyph passes over.
        page.lastCode = next + count - 1;
        next = page.lastCode + 1;
        m_pages.push_back(page);
        sprite->RequestTextures(0, true);
    }
}

Quarn3D_Font::~Quarn3D_Font() {
    if (!m_database) return;
    // The engine's shutdown deletes every database: release ours only while
    // the engine's list still has it.
    Quarn3D_DatabaseLock lock;
    // Compares pointers only, since m_database may already be deleted and must not be read before
    // it is found.
    for (Quarn3D_Database* d = Quarn3D_GetFirstDatabase(); d; d = d->GetNextInList())
        if (d == m_database) {
            m_database->Release();
            break;
        }
}

void Quarn3D_Font::SetTextureMaterial(const char* name) {
    for (Page& p : m_pages) p.sprite->SetTextureMaterial(name);
}

float Quarn3D_Font::PixelWidth() {
    return m_pages.empty() ? 0.0f : float(m_pages[0].sprite->GetPixelWidth());
}

// Pages lie in ascending code order, so the first one whose lastCode reaches the code is the only
// candidate.
Quarn3D_Sprite* Quarn3D_Font::SelectGlyph(int code, int* pageIndex) {
    if (code < 32) return nullptr;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        Page& p = m_pages[i];
        if (p.lastCode < code) continue;
        if (code < p.firstCode) return nullptr;
        p.sprite->SetAnimationFrame(code - p.firstCode);
        if (pageIndex) *pageIndex = int(i);
        return p.sprite;
    }
    return nullptr;
}

// Uses the first glyph for all lines: pixel height 256, extent 0.125 and scale 2 give 64.
float Quarn3D_Font::GetLineHeight() {
    if (m_pages.empty()) return 0.0f;
    Quarn3D_Sprite* a = m_pages[0].sprite;
    a->SetAnimationFrame(0);
    return float(a->GetPixelHeight()) * a->m_vExtent * m_vScale;
}

// Carets and codes without a glyph add nothing. The sum is unscaled; callers multiply it by
// PixelWidth() and m_hScale.
float Quarn3D_Font::MeasureLine(const char* text, const char** rest) {
    float sum = 0.0f;
    const char* p = text ? text : "";
    while (*p && *p != '\n') {
        const int code = NextCode(p);
        if (code == kCaret) continue;
        if (Quarn3D_Sprite* g = SelectGlyph(code)) sum += g->m_uExtent;
    }
    // For "ab\n" rest is the empty string, not null, so a final new-line counts as one more line,
    // as in GetTextHeight.
    if (rest) *rest = *p == '\n' ? p + 1 : nullptr;
    return sum;
}

float Quarn3D_Font::GetTextHeight(const char* text) {
    int lines = 1;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p == '\n') ++lines;
    return float(lines) * GetLineHeight();
}

void Quarn3D_Font::MeasureText(Vector2* size, const char* text) {
    float widest = 0.0f;
    int lines = 0;
    const char* p = text ? text : "";
    while (p) {
        const char* rest = nullptr;
        widest = std::max(widest, MeasureLine(p, &rest));
        ++lines;
        p = rest;
    }
    m_measuredWidth = widest * PixelWidth() * m_hScale;
    m_measuredHeight = float(lines) * GetLineHeight();
    if (size) *size = {m_measuredWidth, m_measuredHeight};
}

// Turns blanks into new-lines, so the length stays the same and the buffer cannot overflow. A word
// wider than the limit is not split and runs over it.
void Quarn3D_Font::WrapText(char* text, float width) {
    if (!text || m_pages.empty()) return;
    const float unit = PixelWidth() * m_hScale;
    const float limit = unit > 0.0f ? width / unit : 0.0f;
    const float lineHeight = GetLineHeight();
    float widest = 0.0f;
    float height = 0.0f;
    char* p = text;
    for (;;) {
        float sum = 0.0f;
        char* blank = nullptr;
        float atBlank = 0.0f;
        float lineWidth = 0.0f;
        bool broke = false;
        while (*p && *p != '\n') {
            if (*p == ' ') {
                // Noted before the blank's own advance is added, so a broken line's width leaves
                // its last blank out.
                blank = p;
                atBlank = sum;
            }
            const char* q = p;
            const int code = NextCode(q);
            if (code != kCaret)
                if (Quarn3D_Sprite* g = SelectGlyph(code)) sum += g->m_uExtent;
            p = const_cast<char*>(q);
            // With advances of 1 and a limit of 5, "aaa bbb" passes the limit at the second b: the
            // blank becomes a new-line, the line's width is 3 and measuring restarts at the first
            // b.
            if (sum > limit && blank) {
                *blank = '\n';
                lineWidth = atBlank;
                p = blank + 1;
                broke = true;
                break;
            }
        }
        if (!broke) lineWidth = sum;
        widest = std::max(widest, lineWidth);
        height += lineHeight;
        // p is already past the inserted new-line; falling through would swallow a new-line that
        // directly follows the blank and lose its empty line.
        if (broke) continue;
        if (*p == '\n') {
            ++p;
            continue;
        }
        break;
    }
    m_measuredWidth = widest * unit;
    m_measuredHeight = height;
}

// Longer text is cut at 4095 bytes. The size is set to -1 because the old one belongs to other
// text.
void Quarn3D_Font::FormatInto(const char* format, va_list args) {
    std::vsnprintf(s_text, sizeof(s_text), format ? format : "", args);
    s_text[kTextBufferSize - 1] = '\0';
    m_lastText = s_text;
    m_measuredWidth = m_measuredHeight = -1.0f;
}

// Without a wrap width nothing is measured, and size receives -1 for both; FormatAndMeasure
// measures in that case.
const char* Quarn3D_Font::Format(float wrapWidth, Vector2* size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
    if (wrapWidth > 0.0f) WrapText(s_text, wrapWidth);
    if (size) *size = {m_measuredWidth, m_measuredHeight};
    return s_text;
}

const char* Quarn3D_Font::FormatAndMeasure(float wrapWidth, Vector2* size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
    if (wrapWidth > 0.0f)
        WrapText(s_text, wrapWidth);
    else
        MeasureText(nullptr, s_text);
    if (size) *size = {m_measuredWidth, m_measuredHeight};
    return s_text;
}

void Quarn3D_Font::Print(const Vector2& position, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
    Draw(Rect2f(position.x, position.y, 0.0f, 0.0f), 0, nullptr);
}

void Quarn3D_Font::PrintAligned(const Vector2& position, uint32_t flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
    Draw(Rect2f(position.x, position.y, 0.0f, 0.0f), flags, nullptr);
}

void Quarn3D_Font::PrintInRect(const Rect2f& rect, uint32_t flags, float wrapWidth, Vector2* size,
                               const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(format, args);
    va_end(args);
    if (wrapWidth > 0.0f) WrapText(s_text, wrapWidth);
    Draw(rect, flags, size);
}

void Quarn3D_Font::Draw(const Rect2f& rect, uint32_t flags, Vector2* out) {
    if (m_pages.empty()) return;
    const char* text = m_lastText ? m_lastText : "";
    if (s_drawRecorder) s_drawRecorder(*this, text, rect);
    // kCenter | kMiddle is 10 and gives 2 and 2. A value of 3 matches no branch and adds no
    // offset.
    const uint32_t horizontal = flags & 3, vertical = (flags >> 2) & 3;
    // Does the least work: widths matter for a background box or for aligning the block, vertical
    // alignment needs just the line count, and kEachLine measures its lines later. Sizes left by
    // WrapText or an earlier draw are reused.
    if (m_measuredWidth < 0.0f && (m_background || (horizontal && !(flags & kEachLine))))
        MeasureText(nullptr, text);
    else if (vertical && m_measuredHeight < 0.0f)
        m_measuredHeight = GetTextHeight(text);
    Quarn3D_Sprite* first = m_pages[0].sprite;
    if (!first->GetTexture()) return;
    if (Quarn3D_TextureMaterial* m = first->GetTextureMaterial()) m->m_alpha = m_textAlpha;
    const float width = m_measuredWidth, height = m_measuredHeight;
    float y = rect.y, x = rect.x;
    if (vertical == 1)
        y += rect.height - height;
    else if (vertical == 2)
        y += (rect.height - height) * 0.5f;
    if (horizontal == 1)
        x += rect.width - width;
    else if (horizontal == 2)
        x += (rect.width - width) * 0.5f;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    const float deviceWidth = device && device->m_deviceWidth > 0 ? float(device->m_deviceWidth) : 0.0f;
    const float deviceHeight = device && device->m_deviceHeight > 0 ? float(device->m_deviceHeight) : 0.0f;
    const float referenceWidth = cfgSCREEN_WIDTH > 0.0f ? cfgSCREEN_WIDTH : deviceWidth;
    const float referenceHeight = cfgSCREEN_HEIGHT > 0.0f ? cfgSCREEN_HEIGHT : deviceHeight;
    const float r = deviceWidth > 0.0f && referenceWidth > 0.0f ? referenceWidth / deviceWidth : 1.0f;
    // Rounds to whole device pixels, then adds a quarter unit. With reference width 800 on a 1600
    // wide device r is 0.5, and 10.3 becomes 10.5 + 0.25 = 10.75.
    auto snap = [r](float v) { return r * std::floor(v / r + 0.5f) + 0.25f; };
    x = snap(x);
    y = snap(y);
    const Vector2 scale = Quarn3D_GetSpriteScreenScale(), offset = Quarn3D_GetSpriteScreenOffset();
    if (m_background && device) {
        device->FillRect({x * scale.x + offset.x, y * scale.y + offset.y, width * scale.x, height * scale.y},
                         m_backgroundColor, m_backgroundAlpha);
    }
    for (Page& p : m_pages) p.sprite->SetColor(m_textColor);
    m_measuredWidth = m_measuredHeight = 0.0f;
    Quarn3D_Device::SetZEnable(false);
    const float lineHeight = GetLineHeight();
    const float unit = PixelWidth() * m_hScale;
    // Opaque ARGB whatever m_textAlpha says; a colour of 1, 0.5, 0 gives 0xFFFF7F00.
    const uint32_t lineColour = 0xFF000000u | uint32_t(std::clamp(m_textColor.r, 0.0f, 1.0f) * 255.0f) << 16 |
                                uint32_t(std::clamp(m_textColor.g, 0.0f, 1.0f) * 255.0f) << 8 |
                                uint32_t(std::clamp(m_textColor.b, 0.0f, 1.0f) * 255.0f);
    int batchPage = -1;
    const char* line = text;
    while (line) {
        float lx = x;
        if (flags & kEachLine) {
            // Starts again from rect.x, because x may already hold the offset of the whole block.
            const float own = LineWidth(line) * unit;
            if (horizontal == 1)
                lx = snap(rect.x + rect.width - own);
            else if (horizontal == 2)
                lx = snap(rect.x + (rect.width - own) * 0.5f);
        }
        float advance = 0.0f;
        bool underline = false;
        const char* p = line;
        while (*p && *p != '\n') {
            const int code = NextCode(p);
            if (code == kCaret) {
                underline = !underline;
                continue;
            }
            int pageIndex = -1;
            Quarn3D_Sprite* g = SelectGlyph(code, &pageIndex);
            if (!g) {
                // A code without a glyph uses up the caret, so the underline does not move on to a
                // later character.
                underline = false;
                continue;
            }
            // A batch serves one page, so a change of page ends the open batch first; -1 means
            // none is open.
            if (g_bBatchFont && pageIndex != batchPage) {
                if (batchPage >= 0) Quarn3D_EndSpriteBatch();
                Quarn3D_Sprite::BeginBatch(g);
                batchPage = pageIndex;
            }
            const float w = g->m_uExtent * unit;
            g->Draw(lx + advance, y, 0.0f, w, lineHeight);
            if (underline && engine && engine->m_camera && referenceWidth > 0.0f && referenceHeight > 0.0f) {
                const float kx = deviceWidth / referenceWidth, ky = deviceHeight / referenceHeight;
                const float ly = (y + lineHeight - 1.0f) * ky;
                engine->m_camera->DrawLine2D({(lx + advance) * kx, ly}, {(lx + advance + w) * kx, ly},
                                             lineColour);
            }
            underline = false;
            advance += w;
        }
        y += lineHeight;
        m_measuredHeight += lineHeight;
        m_measuredWidth = std::max(m_measuredWidth, advance);
        line = *p == '\n' ? p + 1 : nullptr;
    }
    Quarn3D_EndSpriteBatch();
    Quarn3D_Device::SetZEnable(true);
    if (out) *out = {m_measuredWidth, m_measuredHeight};
}
