// The old-style shell screens: a Shell::Screen is a fixed 800 x 600 screen
// of simple widgets over a background picture, run modally by
// RunScreenDialog over the game window. The dialog is a frame loop of its
// own on the main thread: it pumps the window's messages, hands the mouse
// (in 800 x 600 screen units) to the screen, runs the 100 ms timer (the
// transport's service, then OnTimer), draws the background and the screen
// through the device's 2D state and presents, until the screen ends the
// dialog or the window is closed (IDCANCEL; the program's close stands).
// Headless, nothing is drawn and the dialog runs alike. The loop stack does
// not advance while a screen is shown.
// Also here: the shell's bold font set, the dialog font of "lang.ini", the
// background capture and the helpers the command-line and log-on screens
// share.
// Threads: main thread only.
// State: presentation. Nothing here touches the simulation.
#pragma once

#include <cstdint>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "platform/PlatWindow.h"

class Quarn3D_Font;
class ShellBitmap;
class ShellPicture;
class Transport;
struct DialogAccess;  // the dialog's own access to a screen

// Dialog results.
constexpr intptr_t IDOK = 1;
constexpr intptr_t IDCANCEL = 2;

// A colour as a Windows COLORREF: red in the low byte, then green, blue.
using ShellColour = uint32_t;
constexpr ShellColour ShellRgb(int r, int g, int b) {
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

// What a colour hook answers the dialog with.
enum ShellBrush : int32_t { SHELL_BRUSH_NONE = 0, SHELL_BRUSH_BLACK = 1 };

// The drawing target of a frame (the device context of the screens): the
// device's 2D state over the game window, in 800 x 600 screen units.
struct ShellDc {
    // A frame is being drawn (false headless and outside a frame).
    bool drawing = false;
    // Screen units to device pixels.
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    Quarn3D_Font* font = nullptr;
    ShellColour textColour = ShellRgb(0, 0, 0);
    bool transparentBackground = false;
    ShellColour backgroundColour = ShellRgb(255, 255, 255);
};

// The wait for the lobby's answer, in milliseconds.
extern int cfg_lobbyWaitTimeoutMs;

namespace Shell {

class Widget {
public:
    explicit Widget(plat::WindowHandle owner = nullptr) : m_owner(owner) {}
    virtual ~Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    virtual bool Draw(ShellDc& dc);
    virtual bool OnLeftButtonUp(int x, int y);
    virtual bool OnLeftButtonDown(int x, int y);
    virtual bool OnMouseMove(int x, int y);

    plat::WindowHandle GetOwner() const { return m_owner; }

protected:
    plat::WindowHandle m_owner;
};

class Screen {
public:
    explicit Screen(const char* backgroundPath);
    // Restores the screen that was current before, deletes the widgets.
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    virtual void OnInit(plat::WindowHandle window);
    virtual void OnTimer();
    virtual void OnDestroy();
    virtual bool OnEraseBackground();
    virtual bool Draw(ShellDc& dc);
    virtual bool OnLeftButtonUp(int x, int y);
    virtual bool OnLeftButtonDown(int x, int y);
    virtual bool OnMouseMove(int x, int y);
    // Static texts: red on opaque black.
    virtual ShellBrush OnColourStatic(ShellDc& dc);
    // Edit fields and lists: red on a transparent background.
    virtual ShellBrush OnColourEdit(ShellDc& dc);
    virtual ShellBrush OnColourListBox(ShellDc& dc);
    virtual ShellBrush OnColourDialog(ShellDc& dc);

    // The screen owns the widget from here on.
    void AddWidget(Widget* widget);
    // The next frame redraws the whole 800 x 600 area.
    void Invalidate();
    plat::WindowHandle GetWindow() const { return m_window; }
    const char* GetBackgroundPath() const { return m_backgroundPath.c_str(); }
    ShellBitmap* GetBackground() const { return m_background; }
    const std::vector<Widget*>& GetWidgets() const { return m_widgets; }
    Screen* GetPreviousScreen() const { return m_previous; }
    // Invalidate requests since the dialog opened (tests).
    int32_t GetInvalidateCount() const { return m_invalidations; }

    // The current screen: the last one constructed and not yet destroyed.
    static Screen* GetCurrent();

private:
    friend struct ::DialogAccess;
    Screen* m_previous;
    int32_t m_timerId = 0;
    ShellBitmap* m_background = nullptr;
    LStr m_backgroundPath;
    plat::WindowHandle m_window = nullptr;
    std::vector<Widget*> m_widgets;
    int32_t m_invalidations = 0;
};

}  // namespace Shell

// Runs the current screen as a modal dialog over the owner (the game
// window); the result is what the screen's EndDialog gave, IDCANCEL when the
// window was closed, -1 when no screen is current. The instance and the
// template id are kept for the callers' sake.
intptr_t RunScreenDialog(void* instance, plat::WindowHandle owner, int32_t templateId);
// Ends the running dialog of that window with the result after this frame.
void EndDialog(plat::WindowHandle dialog, intptr_t result);
// True while a dialog of that window runs (the widgets' "window exists").
bool IsScreenDialogOpen(plat::WindowHandle dialog);

// Draws and presents one frame of the running dialog, after pumping the
// messages and running the timer when it is due (the waits of the screens
// call it between their polls). False when no dialog runs or it ends.
bool RunScreenDialogFrame();
// Tests: called after each frame of a dialog (drawn or not), numbered from
// the call that set it; null stops.
void SetScreenDialogFrameHook(void (*hook)(int32_t frame, void* context), void* context);

// The dialog font of the language: for language 2 reads "lang.ini" (once)
// and makes the dialog font (once); for other languages nothing.
void SetDialogFont(plat::WindowHandle window);
// The one-time reading of "lang.ini" (language 2 only).
void LoadShellFontSettings();
// The dialog-font settings: face name (63 characters at most), size 1 (the
// dialog font's height) and size 2, held to 6 .. 48.
struct ShellFontSettings {
    char face[64] = "bkant";
    int32_t size1 = 14;
    int32_t size2 = 12;
    bool read = false;
};
const ShellFontSettings& GetShellFontSettings();
// Forgets the settings and the dialog font (tests: another language).
void ResetShellFontSettings();
// The dialog font, or null (not language 2).
Quarn3D_Font* GetDialogFont();
// The font of a baked face at the height nearest below (the face's smallest
// when none is): null when the face is not baked.
Quarn3D_Font* FindBakedFont(const char* face, int32_t height);
// The face the shell's bold set is baked from.
inline constexpr const char kShellFontFace[] = "DejaVu Sans Bold";

// The font set: heights 8, 10, 14, 16 and 20 select their font, any other
// the 12-pixel one; the font it replaced is remembered.
void SelectShellFont(ShellDc& dc, int32_t height);
void RestoreShellFont(ShellDc& dc);
// The pixel height of the set's font that a height selects.
int32_t ShellFontHeightFor(int32_t height);
// The height the next text drawing selects (14 by default).
int32_t GetCurrentTextSize();
void SetCurrentTextSize(int32_t height);
// Deletes the loaded fonts of the set and the dialog font.
void ReleaseShellFonts();

// Draws the picture at (x, y) with magenta transparent. The background is
// what the frame already holds (the background dc is not needed).
void DrawTransparentBitmap(ShellDc& dc, ShellPicture* bitmap, int x, int y, ShellDc* backgroundDc);
// The background capture (in Shell: the world has a background of its own).
namespace Shell {
// Replaces the capture: the background's image when given, else the frame
// last presented over the window; then RedrawBackground.
void CaptureBackground(plat::WindowHandle window, ShellBitmap* dib);
// Draws the capture over the whole window when one exists.
void RedrawBackground();
void ReleaseBackground();
bool HasBackgroundCapture();
ShellPicture* GetBackgroundCapture();
}  // namespace Shell
// The dialog covers the game window's client area: it always does here (the
// dialog draws into the game window); logged once for a window that is not
// the game window.
void PlaceOverGameWindow(plat::WindowHandle window);
// Drops every pending key and character message.
void DropPendingKeys();
// WM_ACTIVATEAPP with true: the game window is restored.
void RestoreGameWindowOnActivate(uint32_t message, uint64_t wParam);
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;

struct ShellRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
bool PointInRectExclusive(const ShellRect& rect, int32_t x, int32_t y);
// Text in the dc's font and colour into the rectangle (screen units) with
// the labels' format flags (centred 0x1, right 0x2, vertically centred 0x4);
// an opaque background fills the text's box.
void DrawShellText(ShellDc& dc, const char* text, const ShellRect& rect, uint32_t format);
// A transport status from 11 to 20: the lobby is still working.
bool IsTransportStatusPending(int32_t status);
// Lets the current transport work (its service) and reads its outcome kind
// once per drawn frame while the kind is pending, at most
// cfg_lobbyWaitTimeoutMs; true when the final kind is from 2 to 8.
bool WaitForTransportStatus();
