/*
 * Draws and drives the text labels and push buttons of the shell screens. A widget copies its
 * strings into fixed buffers, resolving prefix and key pairs to localized text on construction,
 * and its drawing methods run inside a frame with the frame's ShellDc. Mouse handlers go through a
 * hit test to a state change or a click; the state then selects the picture and text colour of the
 * next frame. Setters therefore change members and at most invalidate the current screen, and do
 * no drawing themselves. Labels and buttons share one current text size, which each sets before
 * selecting a font and restores the previous font afterwards.
 */
#include "shell/ShellWidgets.h"

#include <cstring>

#include "audio/AudioSound.h"
#include "core/LLog.h"
#include "program/LoopMode.h"
#include "services/Localized_Strings.h"
#include "shell/FrontEndGameManager.h"
#include "shell/ShellBitmap.h"

namespace {

// Interface sounds: they play while a game is paused (8) and free
// themselves (4).
constexpr uint32_t kButtonSoundFlags = 8 | 4;

// Without a front-end manager the lookup name is the prefix and key joined with no separator:
// "main_menu" and "button_font" give "main_menubutton_font".
LStr StringOf(const char* prefix, const char* key) {
    LStr out;
    if (const FrontEndGameManager* manager = GetFrontEndGameManager()) {
        manager->LookupLocalizedPair(prefix, key, out);
        return out;
    }
    LStr name(prefix ? prefix : "");
    name.Append(key ? key : "");
    out.Set(LocalizedText(name.c_str()));
    return out;
}

// Swaps red and blue, since a ShellColour holds red in the low byte, and makes the pixel opaque:
// ShellRgb(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000.
uint32_t Argb(ShellColour c) {
    return 0xFF000000u | (c & 0xFFu) << 16 | ((c >> 8) & 0xFFu) << 8 | ((c >> 16) & 0xFFu);
}

// Clamps to 0 .. 255 and truncates: 0.5 at scale 255 gives 127, not 128.
int Channel(float v, float scale) {
    const float x = v * scale;
    return x <= 0.0f ? 0 : x >= 255.0f ? 255 : int(x);
}

}  // namespace

// Copies at most size - 1 bytes and always terminates; null text counts as empty. When the cut
// falls inside a UTF-8 sequence, it steps back over the continuation bytes to the lead byte and
// drops that too: "abé" (4 bytes) into a buffer of 4 gives "ab".
void CopyShellText(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    if (!text) text = "";
    size_t n = strnlen(text, size - 1);
    // Never half a UTF-8 sequence at the cut.
    if (text[n] != '\0')
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// ---- TextLabel ----------------------------------------------------------------------------------

TextLabel::TextLabel(plat::WindowHandle owner, const char* text, int32_t x, int32_t y, int32_t width,
                     int32_t height, uint32_t format)
    : Shell::Widget(owner), m_left(x), m_top(y), m_right(x + width), m_bottom(y + height) {
    // A format of 0 stands for the default, so a caller who passes no flags gets centred text.
    m_format = format == 0 ? kLabelCentred : format;
    CopyShellText(m_text, sizeof(m_text), text);
    CopyShellText(m_face, sizeof(m_face), GetShellFontSettings().face);
}

TextLabel::TextLabel(plat::WindowHandle owner, const char* prefix, const Record& record)
    : Shell::Widget(owner),
      m_left(record.x),
      m_top(record.y),
      m_right(record.x + record.width),
      m_bottom(record.y + record.height) {
    m_format = record.centred ? kLabelCentred : kLabelLeft;
    m_textSize = record.textSize;
    m_colour = ShellRgb(record.red, record.green, record.blue);
    CopyShellText(m_text, sizeof(m_text), StringOf(prefix, record.key).c_str());
    CopyShellText(m_face, sizeof(m_face), GetShellFontSettings().face);
}

bool TextLabel::Draw(ShellDc& dc) {
    DrawLabel(dc, nullptr, 0);
    return true;
}

void TextLabel::SetText(const char* text) { CopyShellText(m_text, sizeof(m_text), text); }

// Null text draws the label's own. Mode 0, used by Draw, needs a background capture and draws
// nothing without one. Modes 0 and 2 make the label's size current; any other mode draws in
// whatever size was set last. The size changes even when the label is hidden.
void TextLabel::DrawLabel(ShellDc& dc, const char* text, int32_t mode) {
    const char* shown = text ? text : m_text;
    if (mode == 0 && !Shell::HasBackgroundCapture()) return;
    if (mode == 0 || mode == 2) SetCurrentTextSize(m_textSize);
    SelectShellFont(dc, GetCurrentTextSize());
    dc.transparentBackground = true;
    dc.textColour = m_colour;
    if (m_visible) DrawShellText(dc, shown, GetRect(), m_format);
    RestoreShellFont(dc);
}

// ---- ShellButton --------------------------------------------------------------------------------

ShellButton::ShellButton(plat::WindowHandle owner, int32_t id, const char* normal, const char* highlighted,
                         const char* pressed, int32_t x, int32_t y, int32_t width, int32_t height,
                         bool hasText, const char* text)
    : Shell::Widget(owner) {
    Init(id, normal, highlighted, pressed, x, y, width, height, hasText, text);
}

ShellButton::ShellButton(plat::WindowHandle owner, const char* prefix, const char* key, int32_t x, int32_t y,
                         const Style& style)
    : Shell::Widget(owner) {
    Init(0, style.normal, style.highlighted, style.pressed, x, y, style.width, style.height, true,
         StringOf(prefix, key).c_str());
    m_textSize = style.textSize;
}

// Shared by both constructors. The rectangle must be set before the pictures, because the white
// fallback for a missing normal picture takes its size from it. Null text is stored as "NULL", the
// mark by which DrawText draws nothing.
void ShellButton::Init(int32_t id, const char* normal, const char* highlighted, const char* pressed,
                       int32_t x, int32_t y, int32_t width, int32_t height, bool hasText, const char* text) {
    m_id = id;
    m_left = x;
    m_top = y;
    m_right = x + width;
    m_bottom = y + height;
    m_textRect = GetRect();
    m_hasText = hasText;
    CopyShellText(m_text, sizeof(m_text), text ? text : "NULL");
    CopyShellText(m_face, sizeof(m_face), StringOf("main_menu", "button_font").c_str());
    if (normal && normal[0])
        m_images[STATE_NORMAL].cached = GetCachedBitmap(normal);
    else
        SetImage(STATE_NORMAL, MakeFilled(ShellRgb(255, 255, 255), false, 0));
    m_images[STATE_HIGHLIGHTED].cached = GetCachedBitmap(highlighted);
    m_images[STATE_PRESSED].cached = GetCachedBitmap(pressed);
    // Resets the size shared by all the widgets, not this button's own, which DrawText applies
    // when it draws.
    SetCurrentTextSize(14);
}

// Cached pictures go back to the cache, while those set through SetImage belong to the button and
// are deleted.
ShellButton::~ShellButton() {
    for (Image& image : m_images) {
        ReleaseCachedBitmap(image.cached);
        delete image.own;
    }
}

ShellButton::Style ShellButtonStyle() {
    ShellButton::Style style;
    style.normal = "bitmaps\\sharedbuttons\\Largeleft.bmp";
    style.highlighted = "bitmaps\\sharedbuttons\\Largeleft_high.BMP";
    style.pressed = "bitmaps\\sharedbuttons\\LargeleftH.bmp";
    // Width and height fix the clickable area and the default text rectangle; they are not read
    // from the bitmaps.
    style.width = 172;
    style.height = 22;
    style.textSize = 16;
    return style;
}

bool ShellButton::Draw(ShellDc& dc) {
    DrawTo(dc);
    return true;
}

// The click comes on release, not on press; derived buttons put their action in Click.
bool ShellButton::OnLeftButtonUp(int x, int y) {
    if (!HitTest(x, y)) return false;
    Click();
    return true;
}

bool ShellButton::OnLeftButtonDown(int x, int y) {
    if (!HitTest(x, y)) return false;
    SetState(STATE_PRESSED);
    return true;
}

// Runs for every move, but SetState ignores an unchanged state, so the highlight sound plays once
// on entry. A move after a press replaces the pressed state with the highlighted or normal one.
// The answer is false even on a hit, so the move is never reported as handled.
bool ShellButton::OnMouseMove(int x, int y) {
    SetState(HitTest(x, y) ? STATE_HIGHLIGHTED : STATE_NORMAL);
    return false;
}

void ShellButton::Click() {}

// A disabled or unclickable button misses everywhere, which blocks clicks and presses alike.
bool ShellButton::HitTest(int x, int y) {
    return m_enabled && m_clickable && PointInRectExclusive(GetRect(), x, y);
}

// True only when the state really changed. Disabled or unclickable buttons keep their old state,
// and an out-of-range state is refused, which keeps m_state a valid index into m_images.
bool ShellButton::SetState(int32_t state, bool /*overWindow*/, bool needsCapture) {
    if (!m_enabled || !m_clickable) return false;
    if (needsCapture && !Shell::HasBackgroundCapture()) return false;
    if (state == m_state || state < STATE_NORMAL || state > STATE_PRESSED) return false;
    // The next frame draws the new state's picture and text.
    m_state = state;
    if (m_soundsSet) {
        if (state == STATE_HIGHLIGHTED && m_highlightSound[0])
            AudioPlaySound2D(m_highlightSound, kButtonSoundFlags, nullptr);
        if (state == STATE_PRESSED && m_pressSound[0])
            AudioPlaySound2D(m_pressSound, kButtonSoundFlags, nullptr);
    }
    return true;
}

// A picture the button owns wins over the cached one, so generated colours replace the bitmap
// files without releasing them. Null when the state has neither.
ShellPicture* ShellButton::GetStatePicture(int32_t state) const {
    if (state < STATE_NORMAL || state > STATE_PRESSED) return nullptr;
    const Image& image = m_images[state];
    if (image.own) return image.own;
    return image.cached ? image.cached->picture : nullptr;
}

void ShellButton::DrawTo(ShellDc& dc) {
    // A disabled button is not drawn at all, neither picture nor text, rather than shown greyed.
    if (!m_enabled || !IsScreenDialogOpen(m_owner)) return;
    DrawTransparentBitmap(dc, GetStatePicture(m_state), m_left, m_top, nullptr);
    if (m_hasText) DrawText(dc, nullptr);
}

void ShellButton::Redraw() {
    if (Shell::Screen* screen = Shell::Screen::GetCurrent()) screen->Invalidate();
}

// A width or height of 0 means the button's own: on a 172 x 22 button, (10, 20, 0, 0) gives the
// rectangle 10, 20, 182, 42. Only the text moves; the clickable area stays.
void ShellButton::SetTextRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!m_hasText) return;
    if (width == 0) width = m_right - m_left;
    if (height == 0) height = m_bottom - m_top;
    m_textRect = {x, y, x + width, y + height};
    Redraw();
}

// A null name is stored as empty, which silences that one sound.
void ShellButton::SetSounds(const char* highlight, const char* press) {
    CopyShellText(m_highlightSound, sizeof(m_highlightSound), highlight);
    CopyShellText(m_pressSound, sizeof(m_pressSound), press);
    m_soundsSet = true;
}

void ShellButton::SetText(const LStr& text) { SetText(text.c_str()); }

void ShellButton::SetText(const char* text) {
    CopyShellText(m_text, sizeof(m_text), text);
    Redraw();
}

void ShellButton::DrawText(ShellDc& dc, const char* text) {
    const char* shown = text ? text : m_text;
    if (std::strcmp(shown, "NULL") == 0 || !IsScreenDialogOpen(m_owner)) return;
    // A size of -1 means none was chosen and falls back to 14.
    SetCurrentTextSize(m_textSize != -1 ? m_textSize : 14);
    SelectShellFont(dc, GetCurrentTextSize());
    dc.transparentBackground = true;
    ShellColour colour = m_normalColour;
    // Until a highlight or pressed colour is set, all states use the normal colour. Setting either
    // one switches on both.
    if (m_stateColours)
        colour = m_state == STATE_HIGHLIGHTED ? m_highlightColour
                 : m_state == STATE_PRESSED   ? m_pressedColour
                                              : m_normalColour;
    dc.textColour = colour;
    uint32_t format = SHELL_DT_SINGLELINE | SHELL_DT_VCENTER | SHELL_DT_NOCLIP;
    if (m_alignRight)
        format |= SHELL_DT_RIGHT;
    else if (!m_alignLeft)
        format |= SHELL_DT_CENTER;
    DrawShellText(dc, shown, m_textRect, format);
    RestoreShellFont(dc);
}

// Paints nothing itself: the text appears with the next frame. Null keeps the present text.
void ShellButton::DrawTextOwnDc(const char* text) {
    if (text) SetText(text);
    Redraw();
}

void ShellButton::Enable(bool redraw) {
    m_enabled = true;
    if (redraw) Redraw();
}

// The button is disabled in every case. Without a background capture no redraw is requested and
// the result is false; otherwise the result tells whether one was.
bool ShellButton::Disable(bool redraw) {
    m_enabled = false;
    if (!Shell::HasBackgroundCapture()) return false;
    if (redraw) Redraw();
    return redraw;
}

void ShellButton::SetTextColour(ShellColour colour, bool redraw) {
    m_normalColour = colour;
    if (redraw) Redraw();
}

void ShellButton::SetHighlightColour(ShellColour colour) {
    m_highlightColour = colour;
    m_stateColours = true;
}

void ShellButton::SetPressedColour(ShellColour colour) {
    m_pressedColour = colour;
    m_stateColours = true;
}

// The caller owns the result. Sides are held to at least 1 pixel, so an empty rectangle still
// gives a valid picture; the frame is one pixel wide.
ShellPicture* ShellButton::MakeFilled(ShellColour fill, bool framed, ShellColour frame) {
    const int w = std::max(1, m_right - m_left), h = std::max(1, m_bottom - m_top);
    std::vector<uint32_t> argb(size_t(w) * size_t(h), Argb(fill));
    if (framed)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                    argb[size_t(y) * size_t(w) + size_t(x)] = Argb(frame);
    return new ShellPicture(w, h, std::move(argb), "button");
}

// Takes ownership of the picture and deletes the one it replaces. The state is not range-checked
// here, so it must be one of the three button states.
void ShellButton::SetImage(int32_t state, ShellPicture* own) {
    Image& image = m_images[state];
    delete image.own;
    image.own = own;
}

// Components run from 0 to 1, and the highlight is about half as bright: (1, 0.5, 0) gives 255,
// 127, 0 for normal and pressed, and 128, 64, 0 for highlighted. The pressed picture differs from
// the normal one only by its frame.
void ShellButton::MakeColourImages(float r, float g, float b, bool darkBorder) {
    const ShellColour full = ShellRgb(Channel(r, 255.0f), Channel(g, 255.0f), Channel(b, 255.0f));
    const ShellColour half = ShellRgb(Channel(r, 128.0f), Channel(g, 128.0f), Channel(b, 128.0f));
    SetImage(STATE_NORMAL, MakeFilled(full, false, 0));
    SetImage(STATE_HIGHLIGHTED, MakeFilled(half, false, 0));
    SetImage(STATE_PRESSED, MakeFilled(full, true, darkBorder ? ShellRgb(0, 0, 0) : ShellRgb(255, 255, 255)));
}

// Leaves the normal picture as it is, so a button can keep its bitmap at rest and use flat colours
// for the other two states.
void ShellButton::MakeHighlightImages(float r, float g, float b) {
    const ShellColour full = ShellRgb(Channel(r, 255.0f), Channel(g, 255.0f), Channel(b, 255.0f));
    const ShellColour half = ShellRgb(Channel(r, 128.0f), Channel(g, 128.0f), Channel(b, 128.0f));
    SetImage(STATE_HIGHLIGHTED, MakeFilled(half, false, 0));
    SetImage(STATE_PRESSED, MakeFilled(full, true, ShellRgb(0, 0, 0)));
}

// Each alignment clears the other; with neither set DrawText centres the text.
void ShellButton::AlignLeft() {
    m_alignLeft = true;
    m_alignRight = false;
}

void ShellButton::AlignRight() {
    m_alignRight = true;
    m_alignLeft = false;
}

// Nothing to save: the dialog draws the background afresh in each frame before the widgets.
void ShellButton::CopyBackground(ShellDc&) {}

// ---- CLJButtonPreviousMenu ----------------------------------------------------------------------

CLJButtonPreviousMenu::CLJButtonPreviousMenu(plat::WindowHandle owner)
    : ShellButton(owner, "commandline_net", "cancel", 5, 568, ShellButtonStyle()) {}

// EndDialog lets the current frame finish, so the loop mode is popped while the dialog is still
// up, and the loop stack moves on only after it closes.
void CLJButtonPreviousMenu::Click() {
    EndDialog(m_owner, IDOK);
    LoopModePop();
}
