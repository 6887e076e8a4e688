/*
 * Runs the old-style screens as modal dialogs inside the game window, with their fonts, background
 * capture and text drawing. RunScreenDialog shows the newest Shell::Screen and calls RunFrame
 * until something marks the run as ended; a frame takes messages, the timer, sound, drawing and
 * the capture in that order. Screens link through m_previous and runs through DialogRun::outer, so
 * a screen's wait can draw frames or open a further dialog inside the first. Positions are in 800
 * x 600 units and are scaled to the device at the edges: mouse input and drawing.
 */
#include "shell/ShellScreen.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "audio/AudioManager.h"
#include "audio/JukeBox.h"
#include "core/LLog.h"
#include "net/Transport.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMessages.h"
#include "platform/PlatTime.h"
#include "program/IniText.h"
#include "program/Program.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "shell/ShellBitmap.h"
#include "shell/ShellLoopBase.h"
#include "ui/InputSampling.h"

// Milliseconds WaitForTransportStatus waits for the lobby's answer: 30000 is half a minute.
LCONFIG_DEFINE_INT(cfg_lobbyWaitTimeoutMs, 30000, false);

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr uint32_t kTimerMs = 100;
// Headless, or while nothing is drawn, a frame still takes this long.
constexpr uint32_t kIdleFrameMs = 10;
constexpr uint32_t WM_SYSDEADCHAR = 0x0109;

// The newest living screen. The Screen constructor and destructor keep it, so a screen must exist
// before RunScreenDialog is called.
Shell::Screen* s_current = nullptr;

// One running dialog (a screen's wait may open another inside it).
struct DialogRun {
    Shell::Screen* screen = nullptr;
    plat::WindowHandle window = nullptr;
    bool ended = false;
    // A run that ends without a result from EndDialog counts as cancelled.
    intptr_t result = IDCANCEL;
    uint32_t lastTimer = 0;
    // OnTimer runs (its waits draw frames without a timer of their own).
    bool inTimer = false;
    // The run this one was opened from. Runs live in the stack frames of RunScreenDialog, so the
    // chain is valid only while those calls last.
    DialogRun* outer = nullptr;
};
DialogRun* s_run = nullptr;

// ---- fonts -------------------------------------------------------------------------------------

struct BakedFace {
    const char* face;
    const char* namePart;
    std::vector<int32_t> sizes;
};
// Sizes must rise within a row, since FindBakedFont takes the last one that fits. The first row
// must stay first and keep every height ShellFontHeightFor returns, because SelectShellFont loads
// from it without a search.
const BakedFace kBakedFaces[] = {
    {kShellFontFace, "ShellBold_", {8, 10, 12, 14, 16, 20}},
    {"DejaVu Sans", "Final4_", {10, 12, 13, 15, 16, 17, 19, 20, 21, 24, 26, 32, 40}},
};

std::map<std::string, Quarn3D_Font*>& LoadedFonts() {
    static auto* s_fonts = new std::map<std::string, Quarn3D_Font*>;
    return *s_fonts;
}

// Loads each file once: "ShellBold_" and 14 give FontShellBold_14.spr. A file that cannot be read
// is remembered as null, so its warning comes once and not per frame, until ReleaseShellFonts
// clears the map.
Quarn3D_Font* LoadFont(const char* namePart, int32_t px) {
    char file[64];
    std::snprintf(file, sizeof(file), "Font%s%d.spr", namePart, px);
    auto& fonts = LoadedFonts();
    auto it = fonts.find(file);
    if (it != fonts.end()) return it->second;
    auto* font = new Quarn3D_Font(file);
    if (font->IsEmpty()) {
        LLOG(LogDefaultSource(), LOG_WARN, "Shell font %s could not be read\n", file);
        delete font;
        font = nullptr;
    } else {
        font->SetTextureMaterial("font");
        font->m_hScale = font->m_vScale = 1.0f;
    }
    fonts[file] = font;
    return font;
}

const BakedFace* FindFace(const char* face) {
    if (!face) return nullptr;
    for (const BakedFace& f : kBakedFaces)
        if (strcasecmp(f.face, face) == 0) return &f;
    return nullptr;
}

ShellFontSettings s_settings;
Quarn3D_Font* s_dialogFont = nullptr;
bool s_dialogFontMade = false;
int32_t s_textSize = 14;
// The fonts the selections replaced, innermost last.
std::vector<Quarn3D_Font*> s_replaced;

// ---- the background capture -------------------------------------------------------------------

ShellPicture* s_capture = nullptr;

// Falls back to the screen's own width without a device, which makes the drawing scale 1; the
// result is above 0 in either case.
int32_t DeviceWidth() {
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    return device && device->m_deviceWidth > 0 ? device->m_deviceWidth : kScreenWidth;
}
int32_t DeviceHeight() {
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    return device && device->m_deviceHeight > 0 ? device->m_deviceHeight : kScreenHeight;
}

// The frame last presented, as a picture of the screen's size.
ShellPicture* CopyPresentedFrame() {
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    if (!device) return nullptr;
    plat::gfx::Surface* back = nullptr;
    if (device->GetBackBuffer(0, 0, &back) != plat::gfx::S_OK || !back) return nullptr;
    const int w = int(back->Width()), h = int(back->Height());
    // Starts as opaque black, so a surface that cannot be locked still yields a picture.
    std::vector<uint32_t> argb(size_t(kScreenWidth) * kScreenHeight, 0xFF000000u);
    plat::gfx::LockedRect r;
    if (w > 0 && h > 0 && back->LockRect(&r, nullptr, 0) == plat::gfx::S_OK) {
        for (int y = 0; y < kScreenHeight; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.bits) +
                                                                ptrdiff_t(y * h / kScreenHeight) * r.pitch);
            for (int x = 0; x < kScreenWidth; ++x)
                argb[size_t(y) * kScreenWidth + size_t(x)] = row[x * w / kScreenWidth] | 0xFF000000u;
        }
        back->UnlockRect();
    }
    // Gives back the reference GetBackBuffer took.
    back->Release();
    return new ShellPicture(kScreenWidth, kScreenHeight, std::move(argb), "capture");
}

// ---- the dialog's frame -----------------------------------------------------------------------

bool IsMouseMessage(uint32_t message) {
    return message == plat::WM_MOUSEMOVE || message == plat::WM_LBUTTONDOWN ||
           message == plat::WM_LBUTTONUP || message == plat::WM_LBUTTONDBLCLK;
}

void HandMouse(DialogRun& run, const plat::Msg& msg) {
    // The halves are read as signed 16-bit values, so a position left of or above the window stays
    // negative. On a 1600 x 1200 device (800, 600) becomes (400, 300).
    const int wx = int(int16_t(msg.lParam & 0xFFFF)), wy = int(int16_t((msg.lParam >> 16) & 0xFFFF));
    const int x = wx * kScreenWidth / std::max(1, DeviceWidth());
    const int y = wy * kScreenHeight / std::max(1, DeviceHeight());
    Shell::Screen* screen = Shell::Screen::GetCurrent();
    // Once another screen has become the newest, mouse input for this run is dropped.
    if (!screen || screen != run.screen) return;
    switch (msg.message) {
        case plat::WM_MOUSEMOVE:
            screen->OnMouseMove(x, y);
            screen->Invalidate();
            break;
        case plat::WM_LBUTTONDOWN:
        // Windows sends a double click in place of the second press, so it must count as a press
        // or fast clicks would lose every other one.
        case plat::WM_LBUTTONDBLCLK:
            screen->OnLeftButtonDown(x, y);
            break;
        case plat::WM_LBUTTONUP:
            screen->OnLeftButtonUp(x, y);
            break;
        default:
            break;
    }
}

// The window's messages: the mouse goes to the screen, the rest to the
// program (a close request among them).
void PumpDialogMessages(DialogRun& run) {
    plat::Msg msg;
    while (plat::PeekMessage(msg, nullptr, 0, 0, plat::PM_REMOVE | plat::PM_NOYIELD)) {
        // A quit message that names a window is dropped; one without a window goes on to the
        // dispatch.
        if (msg.message == plat::WM_QUIT && msg.hwnd) continue;
        if (IsMouseMessage(msg.message) && (!run.window || msg.hwnd == run.window)) {
            HandMouse(run, msg);
            continue;
        }
        // The window coming back to the front is the application's activation.
        if (msg.message == plat::WM_ACTIVATE && (msg.wParam & 0xFFFFu) != plat::WA_INACTIVE)
            RestoreGameWindowOnActivate(WM_ACTIVATEAPP, 1);
        plat::TranslateMessage(msg);
        plat::DispatchMessage(msg);
    }
    // The test of ended keeps a result that EndDialog set during the same pump.
    if (g_Program.IsCloseRequested() && !run.ended) {
        LLOG(LOG_SYSTEM, LOG_LOG, "The shell screen closes with the window\n");
        run.ended = true;
        run.result = IDCANCEL;
    }
}

void RunTimer(DialogRun& run) {
    const uint32_t now = plat::GetTickCount();
    // The unsigned difference holds when the tick count wraps. With inTimer set, frames drawn from
    // within OnTimer skip this whole step, so OnTimer cannot enter itself; a dialog opened from it
    // has its own run and timer.
    if (run.inTimer || now - run.lastTimer < kTimerMs) return;
    run.lastTimer = now;
    if (Transport* transport = Transport::GetSessionTransport()) transport->Service();
    // Serving the transport can end the run or bring up another screen, so both are checked again
    // before OnTimer.
    if (run.ended || run.screen != Shell::Screen::GetCurrent()) return;
    run.inTimer = true;
    run.screen->OnTimer();
    run.inTimer = false;
}

using DialogFrameHook = void (*)(int32_t frame, void* context);
DialogFrameHook s_frameHook = nullptr;
void* s_frameContext = nullptr;
int32_t s_frameNumber = 0;

// The dc of the frame being drawn, or null.
ShellDc* s_frameDc = nullptr;

// One frame through the device's 2D state over the whole window: cleared
// black when asked, then paint, then presented. Nothing headless.
template <class Paint>
void DrawFrame(bool clear, Paint&& paint) {
    if (!g_Program.WantsFrameDrawn()) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (!device || !camera) return;
    camera->SetViewportToDevice();
    camera->UpdateProjection();
    // On failure nothing was begun, so the End calls and the depth setting are skipped.
    if (device->BeginScene(camera) != 0) return;
    // The 3D part is closed empty; everything paint draws belongs to the platform part that
    // follows.
    device->EndScene3D();
    device->BeginScenePlatform(camera);
    ShellDc dc;
    dc.drawing = true;
    // A device 1600 wide gives 2.0: one screen unit covers two pixels.
    dc.scaleX = float(DeviceWidth()) / float(kScreenWidth);
    dc.scaleY = float(DeviceHeight()) / float(kScreenHeight);
    Quarn3D_Device::SetZEnable(false);
    if (clear)
        device->Clear({0.0f, 0.0f, float(DeviceWidth()), float(DeviceHeight())},
                      Quarn3D_Color{0.0f, 0.0f, 0.0f});
    // Set only while paint runs. RedrawBackground looks at it to draw into this frame instead of
    // starting a second one inside it.
    s_frameDc = &dc;
    paint(dc);
    s_frameDc = nullptr;
    device->FlushTransparent(true);
    Quarn3D_Device::SetZEnable(true);
    device->EndScene();
    device->EndFrame();
}

void DrawDialog(DialogRun& run) {
    // A scratch dc: only the brush that comes back is used, to choose whether the window is
    // cleared.
    ShellDc colours;
    const bool clear = run.screen->OnColourDialog(colours) == SHELL_BRUSH_BLACK;
    DrawFrame(clear, [&run](ShellDc& dc) {
        // The background goes first and without transparency, so the widgets lie on top of it.
        if (ShellBitmap* background = run.screen->GetBackground()) background->DrawDib(dc);
        run.screen->Draw(dc);
    });
}

// The capture follows the background's image (kept while it is the same).
void RefreshCapture(ShellBitmap* dib) {
    // The pixels are compared by content every frame. A change of size needs a new picture, a
    // change of content goes through SetPixels, and an equal image leaves the capture alone.
    ShellPicture* picture = dib->GetDibPicture();
    if (!s_capture || s_capture->GetWidth() != picture->GetWidth() ||
        s_capture->GetHeight() != picture->GetHeight()) {
        delete s_capture;
        s_capture =
            new ShellPicture(picture->GetWidth(), picture->GetHeight(), picture->GetPixels(), "capture");
    } else if (s_capture->GetPixels() != picture->GetPixels()) {
        s_capture->SetPixels(picture->GetPixels());
    }
}

// The sounds go on while a screen is shown: the audio manager hands the
// buttons' sounds their buffers and the jukebox streams on, with the front
// end's frame step.
void UpdateSound() {
    // Takes from the timer the loops share, so time spent in a dialog is not counted again by the
    // loop below when it resumes.
    const float step = float(kShellStepScale * GetShellFrameTimer().Take().step);
    if (AudioManager* audio = GetAudioManager()) audio->Update(step);
    GetJukeBox().Update(step);
}

// One pass of the modal loop, also used by waits through RunScreenDialogFrame. Messages and the
// timer can both end the run, so each is followed by a check, and an ended screen is not drawn
// again. False means the run is over.
bool RunFrame(DialogRun& run) {
    PumpDialogMessages(run);
    if (run.ended) return false;
    RunTimer(run);
    if (run.ended) return false;
    UpdateSound();
    DrawDialog(run);
    // The background capture follows the frame.
    if (ShellBitmap* background = run.screen->GetBackground()) RefreshCapture(background);
    if (s_frameHook) s_frameHook(s_frameNumber, s_frameContext);
    ++s_frameNumber;
    // Drawn or not, each frame gives up 10 ms here.
    plat::Sleep(kIdleFrameMs);
    return !run.ended;
}

}  // namespace

// The steps around a run, kept together because they set the screen's own members. RunScreenDialog
// calls Open before the first frame and Close after the last, even when no frame ran.
struct DialogAccess {
    static void Open(Shell::Screen& screen, plat::WindowHandle window) {
        PlaceOverGameWindow(window);
        // The background, the capture and the dialog font are ready before OnInit, so a screen can
        // use them there.
        screen.m_background = new ShellBitmap(screen.m_backgroundPath.c_str(), 0, 0);
        Shell::CaptureBackground(window, screen.m_background);
        screen.m_window = window;
        SetDialogFont(window);
        screen.OnInit(window);
        screen.m_timerId = 1;
        DropPendingKeys();
    }
    static void Close(Shell::Screen& screen) {
        // The capture is shown before it is released, as RedrawBackground does nothing without
        // one. An outer dialog gets its capture back from RefreshCapture in its next frame.
        Shell::RedrawBackground();
        Shell::ReleaseBackground();
        delete screen.m_background;
        // Cleared so that the destructor does not delete it again. OnDestroy runs after this and
        // finds no background.
        screen.m_background = nullptr;
        screen.m_timerId = 0;
        screen.OnDestroy();
        // What the input thread sampled while the screen had the mouse is
        // not the loop's below.
        if (InputIsSampling() && !InputIsSamplingPaused()) InputResumeSampling();
    }
    // Only counts: a running dialog is redrawn every frame anyway.
    static void Invalidated(Shell::Screen& screen) { ++screen.m_invalidations; }
};

// ---- widgets and screens ------------------------------------------------------------------------

bool Shell::Widget::Draw(ShellDc&) { return false; }
bool Shell::Widget::OnLeftButtonUp(int, int) { return false; }
bool Shell::Widget::OnLeftButtonDown(int, int) { return false; }
bool Shell::Widget::OnMouseMove(int, int) { return false; }

// m_previous takes the old s_current before the body replaces it, which builds the chain the
// destructor walks back.
Shell::Screen::Screen(const char* backgroundPath) : m_previous(s_current) {
    m_backgroundPath.Set(backgroundPath ? backgroundPath : "");
    s_current = this;
}

Shell::Screen::~Screen() {
    if (s_current == this) s_current = m_previous;
    for (Widget* w : m_widgets) delete w;
    m_widgets.clear();
    delete m_background;
}

Shell::Screen* Shell::Screen::GetCurrent() { return s_current; }

void Shell::Screen::OnInit(plat::WindowHandle) {}
void Shell::Screen::OnTimer() {}
void Shell::Screen::OnDestroy() {}
bool Shell::Screen::OnEraseBackground() { return true; }

bool Shell::Screen::Draw(ShellDc& dc) {
    // Widgets are drawn in the order they were added, so later ones cover earlier ones.
    for (Widget* w : m_widgets) w->Draw(dc);
    return true;
}

bool Shell::Screen::OnLeftButtonUp(int x, int y) {
    bool any = false;
    // The widget is called before any is tested. With the operands swapped, the first widget to
    // answer true would keep the release from the rest.
    for (Widget* w : m_widgets) any = w->OnLeftButtonUp(x, y) || any;
    return any;
}

bool Shell::Screen::OnLeftButtonDown(int x, int y) {
    bool any = false;
    for (Widget* w : m_widgets) any = w->OnLeftButtonDown(x, y) || any;
    return any;
}

bool Shell::Screen::OnMouseMove(int x, int y) {
    bool any = false;
    for (Widget* w : m_widgets) any = w->OnMouseMove(x, y) || any;
    return any;
}

ShellBrush Shell::Screen::OnColourStatic(ShellDc& dc) {
    dc.textColour = ShellRgb(255, 0, 0);
    dc.transparentBackground = false;
    dc.backgroundColour = ShellRgb(0, 0, 0);
    return SHELL_BRUSH_BLACK;
}

ShellBrush Shell::Screen::OnColourEdit(ShellDc& dc) {
    dc.textColour = ShellRgb(255, 0, 0);
    dc.transparentBackground = true;
    return SHELL_BRUSH_BLACK;
}

ShellBrush Shell::Screen::OnColourListBox(ShellDc& dc) { return OnColourEdit(dc); }
ShellBrush Shell::Screen::OnColourDialog(ShellDc&) { return SHELL_BRUSH_BLACK; }

// The screen takes ownership and its destructor deletes the widget, so a widget is added once and
// to one screen. Null is ignored.
void Shell::Screen::AddWidget(Widget* widget) {
    if (widget) m_widgets.push_back(widget);
}

void Shell::Screen::Invalidate() { DialogAccess::Invalidated(*this); }

// ---- the modal dialog ---------------------------------------------------------------------------

intptr_t RunScreenDialog(void* /*instance*/, plat::WindowHandle owner, int32_t /*templateId*/) {
    Shell::Screen* screen = Shell::Screen::GetCurrent();
    if (!screen) {
        LLOG(LogDefaultSource(), LOG_WARN, "RunScreenDialog: no shell screen to show\n");
        return -1;
    }
    DialogRun run;
    run.screen = screen;
    // Without an owner the dialog runs on the game's window.
    run.window = owner ? owner : g_Program.GetWindow();
    run.outer = s_run;
    run.lastTimer = plat::GetTickCount();
    // Linked in before Open, so OnInit can already call EndDialog or draw frames through
    // RunScreenDialogFrame.
    s_run = &run;
    DialogAccess::Open(*screen, run.window);
    // With the program already closing, no frame is run, but Close below still undoes Open.
    if (g_Program.IsCloseRequested()) {
        run.ended = true;
        run.result = IDCANCEL;
    }
    while (!run.ended) RunFrame(run);
    DialogAccess::Close(*screen);
    s_run = run.outer;
    // Only the outermost dialog lets the fonts and the sprite go; an outer one still running would
    // be left with deleted fonts.
    if (!s_run) {
        ReleaseShellFonts();
        ReleaseShellPictureSprite();
    }
    return run.result;
}

// Marks the innermost run on that window, or the innermost of all for null, and stores its result.
// Nothing is torn down here: RunScreenDialog does that when its loop sees the mark, so a screen
// may call this from its own handlers.
void EndDialog(plat::WindowHandle dialog, intptr_t result) {
    for (DialogRun* run = s_run; run; run = run->outer)
        if (!dialog || run->window == dialog) {
            run->ended = true;
            run->result = result;
            return;
        }
}

bool IsScreenDialogOpen(plat::WindowHandle dialog) {
    for (DialogRun* run = s_run; run; run = run->outer)
        if (!run->ended && (!dialog || run->window == dialog)) return true;
    return false;
}

bool RunScreenDialogFrame() {
    // With no live dialog the program's messages are still pumped, and the sleep keeps a caller's
    // wait loop from spinning.
    if (!s_run || s_run->ended) {
        PumpMessages();
        plat::Sleep(kIdleFrameMs);
        return false;
    }
    return RunFrame(*s_run);
}

void SetScreenDialogFrameHook(void (*hook)(int32_t frame, void* context), void* context) {
    s_frameHook = hook;
    s_frameContext = context;
    // A new hook sees its first frame as number 0.
    s_frameNumber = 0;
}

// ---- fonts -------------------------------------------------------------------------------------

void LoadShellFontSettings() {
    // Read once, and for product language 2 only; otherwise the settings keep their defaults.
    if (s_settings.read || GetProductLanguage() != 2) return;
    s_settings.read = true;
    char face[256] = {};
    GetIniString("Config", "ShellFont", kShellFontFace, face, sizeof(face), "lang.ini");
    if (std::strlen(face) > sizeof(s_settings.face) - 1)
        LLOG(LogDefaultSource(), LOG_WARN, "lang.ini: the shell font's name is cut to %d characters\n",
             int(sizeof(s_settings.face) - 1));
    std::snprintf(s_settings.face, sizeof(s_settings.face), "%s", face);
    const int32_t size1 = GetIniInt("Config", "ShellFontSize1", 14, "lang.ini");
    const int32_t size2 = GetIniInt("Config", "ShellFontSize2", 12, "lang.ini");
    // A size of 60 is held to 48 and one of 3 to 6; the warning below compares with the unclamped
    // values.
    s_settings.size1 = std::clamp(size1, 6, 48);
    s_settings.size2 = std::clamp(size2, 6, 48);
    if (s_settings.size1 != size1 || s_settings.size2 != size2)
        LLOG(LogDefaultSource(), LOG_WARN, "lang.ini: shell font sizes are held to 6 .. 48\n");
}

const ShellFontSettings& GetShellFontSettings() { return s_settings; }

void ResetShellFontSettings() {
    s_settings = ShellFontSettings{};
    // The dialog font was chosen by the old settings, so the fonts go with them.
    ReleaseShellFonts();
}

void SetDialogFont(plat::WindowHandle) {
    if (GetProductLanguage() != 2) return;
    LoadShellFontSettings();
    // The font is kept for later dialogs. A null one is looked up again, though LoadFont still
    // answers null for a file it has already failed to read.
    if (s_dialogFontMade && s_dialogFont) return;
    s_dialogFontMade = true;
    const char* face = s_settings.face;
    if (!FindFace(face)) {
        LLOG(LogDefaultSource(), LOG_LOG, "lang.ini: no baked font '%s': the dialogs use %s\n", face,
             kShellFontFace);
        face = kShellFontFace;
    }
    s_dialogFont = FindBakedFont(face, s_settings.size1);
}

Quarn3D_Font* GetDialogFont() { return s_dialogFont; }

Quarn3D_Font* FindBakedFont(const char* face, int32_t height) {
    const BakedFace* f = FindFace(face);
    if (!f) return nullptr;
    // Picks the largest baked size not above the height, or the smallest when none fits: for
    // "DejaVu Sans" 18 gives 17, 48 gives 40 and 6 gives 10.
    int32_t px = f->sizes.front();
    for (int32_t s : f->sizes)
        if (s <= height) px = s;
    return LoadFont(f->namePart, px);
}

int32_t ShellFontHeightFor(int32_t height) {
    switch (height) {
        case 8:
        case 10:
        case 14:
        case 16:
        case 20:
            return height;
        default:
            // Heights without a case of their own become 12, not the nearest size: 24 gives 12,
            // not 20.
            return 12;
    }
}

void SelectShellFont(ShellDc& dc, int32_t height) {
    // Each call needs one RestoreShellFont, in reverse order, as the fonts are kept on a stack.
    // The old font may be null and is stored all the same.
    s_replaced.push_back(dc.font);
    dc.font = LoadFont(kBakedFaces[0].namePart, ShellFontHeightFor(height));
}

void RestoreShellFont(ShellDc& dc) {
    if (s_replaced.empty()) return;
    dc.font = s_replaced.back();
    s_replaced.pop_back();
}

int32_t GetCurrentTextSize() { return s_textSize; }
void SetCurrentTextSize(int32_t height) { s_textSize = height; }

// Deletes every font LoadFont handed out, so the replaced fonts and the dialog font are forgotten
// too. A dc that still holds one must not draw with it afterwards.
void ReleaseShellFonts() {
    for (auto& entry : LoadedFonts()) delete entry.second;
    LoadedFonts().clear();
    s_replaced.clear();
    s_dialogFont = nullptr;
    s_dialogFontMade = false;
}

// ---- drawing helpers ----------------------------------------------------------------------------

void DrawTransparentBitmap(ShellDc& dc, ShellPicture* bitmap, int x, int y, ShellDc*) {
    DrawShellPicture(dc, bitmap, x, y, 0, 0, true);
}

// With a bitmap the capture copies its image; without one it takes the frame last presented. If
// that copy fails the earlier capture stays, and is what gets redrawn.
void Shell::CaptureBackground(plat::WindowHandle, ShellBitmap* dib) {
    if (dib) {
        RefreshCapture(dib);
    } else if (ShellPicture* frame = CopyPresentedFrame()) {
        delete s_capture;
        s_capture = frame;
    }
    RedrawBackground();
}

void Shell::RedrawBackground() {
    if (!s_capture) return;
    // Inside a frame it is the frame's bottom layer; otherwise the window
    // shows it alone (as a dialog opens, and after it until the next loop draws).
    if (s_frameDc) {
        DrawShellPicture(*s_frameDc, s_capture, 0, 0, kScreenWidth, kScreenHeight, false);
        return;
    }
    DrawFrame(true,
              [](ShellDc& dc) { DrawShellPicture(dc, s_capture, 0, 0, kScreenWidth, kScreenHeight, false); });
}

void Shell::ReleaseBackground() {
    delete s_capture;
    s_capture = nullptr;
}

bool Shell::HasBackgroundCapture() { return s_capture != nullptr; }
ShellPicture* Shell::GetBackgroundCapture() { return s_capture; }

void PlaceOverGameWindow(plat::WindowHandle window) {
    // The dialog draws into the game window itself, over its whole client area.
    static bool s_logged = false;
    if (window && window != g_Program.GetWindow() && !s_logged) {
        s_logged = true;
        LLOG(LogDefaultSource(), LOG_LOG, "A shell screen is shown over the game window\n");
    }
}

void DropPendingKeys() {
    plat::Msg msg;
    // The key messages are taken out of the queue and not dispatched, so keys pressed before the
    // dialog opened do not reach it.
    while (plat::PeekMessage(msg, nullptr, plat::WM_KEYDOWN, WM_SYSDEADCHAR, plat::PM_REMOVE))
        plat::TranslateMessage(msg);
}

void RestoreGameWindowOnActivate(uint32_t message, uint64_t wParam) {
    if (message == WM_ACTIVATEAPP && wParam)
        if (plat::WindowHandle window = g_Program.GetWindow()) plat::RestoreWindow(window);
}

bool PointInRectExclusive(const ShellRect& rect, int32_t x, int32_t y) {
    // All four edges lie outside: with left 10 and right 20, x hits from 11 to 19.
    return rect.left < x && x < rect.right && rect.top < y && y < rect.bottom;
}

void DrawShellText(ShellDc& dc, const char* text, const ShellRect& rect, uint32_t format) {
    Quarn3D_Font* font = dc.font;
    if (!dc.drawing || !font || !text || !text[0]) return;
    // Maps a byte of the colour to 0 .. 1; the lowest byte is the first component.
    auto channel = [](ShellColour c, int shift) { return float((c >> shift) & 0xFFu) / 255.0f; };
    // Fonts are shared through the cache, so each call sets colours, alpha and background anew
    // instead of relying on the last user's.
    font->m_textColor =
        Quarn3D_Color{channel(dc.textColour, 0), channel(dc.textColour, 8), channel(dc.textColour, 16)};
    font->m_textAlpha = 1.0f;
    font->m_background = dc.transparentBackground ? 0 : 1;
    font->m_backgroundColor = Quarn3D_Color{channel(dc.backgroundColour, 0), channel(dc.backgroundColour, 8),
                                            channel(dc.backgroundColour, 16)};
    font->m_backgroundAlpha = 1.0f;
    uint32_t flags = 0;
    // Centre wins over right when both bits are set. A format of 5 centres the text both ways.
    if (format & 0x1u)
        flags |= Quarn3D_Font::kCenter;
    else if (format & 0x2u)
        flags |= Quarn3D_Font::kRight;
    if (format & 0x4u) flags |= Quarn3D_Font::kMiddle;
    // The sprite scale and offset are shared by all sprite drawing, so they are saved here and put
    // back after the text.
    const Vector2 scale = Quarn3D_GetSpriteScreenScale();
    const Vector2 offset = Quarn3D_GetSpriteScreenOffset();
    Quarn3D_SetSpriteScreenScale({dc.scaleX, dc.scaleY});
    Quarn3D_SetSpriteScreenOffset({0.0f, 0.0f});
    // The text goes through "%s", so a percent sign in it is printed and not read as a format.
    font->PrintInRect(Rect2f(float(rect.left), float(rect.top), float(rect.right - rect.left),
                             float(rect.bottom - rect.top)),
                      flags, 0.0f, nullptr, "%s", text);
    Quarn3D_SetSpriteScreenScale(scale);
    Quarn3D_SetSpriteScreenOffset(offset);
}

bool IsTransportStatusPending(int32_t status) { return status >= 11 && status <= 20; }

// Waits until the session transport's status leaves 11 .. 20, running dialog frames meanwhile so
// that the screen stays alive. True for 2 .. 8; false for another settled status, a lost
// transport, the timeout, a close request or a dialog that ended.
bool WaitForTransportStatus() {
    const uint32_t start = plat::GetTickCount();
    for (;;) {
        Transport* transport = Transport::GetSessionTransport();
        if (!transport) return false;
        transport->Service();
        // The service may have dropped the transport.
        transport = Transport::GetSessionTransport();
        if (!transport) return false;
        const int32_t status = transport->GetOutcome().kind;
        // Tested before the timeout, so an answer that comes at the last moment still counts.
        if (!IsTransportStatusPending(status)) return status >= 2 && status <= 8;
        if (int64_t(plat::GetTickCount() - start) >= int64_t(cfg_lobbyWaitTimeoutMs)) {
            LLOG(LogDefaultSource(), LOG_WARN, "The lobby gave no answer in %d ms (status %d)\n",
                 cfg_lobbyWaitTimeoutMs, status);
            return false;
        }
        if (g_Program.IsCloseRequested() || (s_run && s_run->ended)) return false;
        RunScreenDialogFrame();
    }
}
