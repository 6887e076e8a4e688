/*
 * Gives the program a Windows-style message loop on top of SDL. PeekMessage turns a pending
 * signal, instance requests and SDL events into Msg entries at the back of one process-wide queue,
 * then returns the first that matches. The caller passes it to TranslateMessage, which may queue a
 * WM_CHAR, and to DispatchMessage, which calls the window's procedure, or DefWindowProc when it
 * has none. A mutex guards the queue, so other threads can post; the SDL filter and the thread
 * procedure have no lock.
 */
#include "platform/PlatMessages.h"
#include "platform/PlatGfx.h"

#include <SDL.h>
#include <signal.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/PlatInput.h"
#include "platform/PlatTime.h"

namespace plat {

namespace {

// Guards s_queue alone. It is not recursive, so Queue must not be called while it is held.
std::mutex s_queueLock;
std::deque<Msg> s_queue;
WindowProc s_threadProc = nullptr;
SdlEventFilter s_sdlFilter = nullptr;
void* s_sdlFilterContext = nullptr;

// A type that the language lets a signal handler write; PeekMessage reads it later on its own
// thread.
volatile sig_atomic_t s_terminationPending = 0;
// The actions found at installation, meaningful only while s_signalsInstalled is true.
struct sigaction s_oldInt;
struct sigaction s_oldTerm;
bool s_signalsInstalled = false;

// Only sets a flag: taking the mutex or allocating in the deque is not allowed inside a signal
// handler.
void OnTerminationSignal(int) { s_terminationPending = 1; }

// Stamps the message with the time of queueing, not of delivery. A null window makes it a thread
// message, which DispatchMessage gives to s_threadProc.
void Queue(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    Msg m;
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    std::lock_guard<std::mutex> lock(s_queueLock);
    s_queue.push_back(m);
}

// Puts x in the low 16 bits and y in the next 16, as Windows does. Negative values keep their
// 16-bit pattern: (-1, 2) gives 0x0002FFFF, so readers must sign-extend each half.
int64_t PackPoint(int x, int y) {
    return static_cast<int64_t>((static_cast<uint32_t>(x) & 0xffffu) |
                                ((static_cast<uint32_t>(y) & 0xffffu) << 16));
}

// Windows virtual-key code of an SDL key; 0 for keys without one.
uint32_t VirtualKeyOf(SDL_Keycode key) {
    // Windows letter codes are the capital letters, while SDL's are lower case: SDLK_c gives 'C'.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<uint32_t>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<uint32_t>(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + static_cast<uint32_t>(key - SDLK_F1);
    // F13 to F15 follow F12 in the virtual keys (SDL numbers them apart).
    if (key >= SDLK_F13 && key <= SDLK_F15) return 0x7C + static_cast<uint32_t>(key - SDLK_F13);
    // SDL numbers keypad 0 after keypad 9, so it can't join this range and has its own case below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + static_cast<uint32_t>(key - SDLK_KP_1);
    switch (key) {
        case SDLK_BACKSPACE:
            return 0x08;
        case SDLK_TAB:
            return 0x09;
        case SDLK_RETURN:
            return 0x0D;
        case SDLK_KP_ENTER:
            return 0x0D;
        // Left and right modifiers share one code, as in Windows key messages.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return 0x10;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return 0x11;
        case SDLK_LALT:
        case SDLK_RALT:
            return 0x12;
        case SDLK_PAUSE:
            return 0x13;
        case SDLK_CAPSLOCK:
            return 0x14;
        case SDLK_ESCAPE:
            return 0x1B;
        case SDLK_SPACE:
            return 0x20;
        case SDLK_PAGEUP:
            return 0x21;
        case SDLK_PAGEDOWN:
            return 0x22;
        case SDLK_END:
            return 0x23;
        case SDLK_HOME:
            return 0x24;
        case SDLK_LEFT:
            return 0x25;
        case SDLK_UP:
            return 0x26;
        case SDLK_RIGHT:
            return 0x27;
        case SDLK_DOWN:
            return 0x28;
        case SDLK_PRINTSCREEN:
            return 0x2C;
        case SDLK_INSERT:
            return 0x2D;
        case SDLK_DELETE:
            return 0x2E;
        case SDLK_KP_0:
            return 0x60;
        case SDLK_KP_MULTIPLY:
            return 0x6A;
        case SDLK_KP_PLUS:
            return 0x6B;
        case SDLK_KP_MINUS:
            return 0x6D;
        case SDLK_KP_PERIOD:
            return 0x6E;
        case SDLK_KP_DIVIDE:
            return 0x6F;
        case SDLK_NUMLOCKCLEAR:
            return 0x90;
        case SDLK_SCROLLLOCK:
            return 0x91;
        case SDLK_SEMICOLON:
            return 0xBA;
        case SDLK_EQUALS:
            return 0xBB;
        case SDLK_COMMA:
            return 0xBC;
        case SDLK_MINUS:
            return 0xBD;
        case SDLK_PERIOD:
            return 0xBE;
        case SDLK_SLASH:
            return 0xBF;
        case SDLK_BACKQUOTE:
            return 0xC0;
        case SDLK_LEFTBRACKET:
            return 0xDB;
        case SDLK_BACKSLASH:
            return 0xDC;
        case SDLK_RIGHTBRACKET:
            return 0xDD;
        case SDLK_QUOTE:
            return 0xDE;
        default:
            return 0;
    }
}

// Mouse buttons come from the mask passed in, but Shift and Ctrl from SDL's state at the time of
// the call.
uint64_t ButtonState(uint32_t sdlState) {
    uint64_t state = 0;
    if (sdlState & SDL_BUTTON_LMASK) state |= MK_LBUTTON;
    if (sdlState & SDL_BUTTON_RMASK) state |= MK_RBUTTON;
    if (sdlState & SDL_BUTTON_MMASK) state |= MK_MBUTTON;
    const SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) state |= MK_SHIFT;
    if (mod & KMOD_CTRL) state |= MK_CONTROL;
    return state;
}

// One UTF-8 sequence as a code point; advances p. Malformed bytes give 0xFFFD.
uint32_t NextCodePoint(const unsigned char*& p) {
    const unsigned char c = *p++;
    if (c < 0x80) return c;
    // The lead byte tells how many bytes follow; a stray continuation byte (0x80 to 0xBF) gives
    // -1.
    int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
    // further bytes. For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // The offending byte is not consumed, so the next call starts with it. The terminator also
        // fails this test, which keeps p from running past the end of the string.
        if ((*p & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}

// Turns one SDL event into zero or more queued messages, or into a call to the input or graphics
// code. It calls no window procedure; that waits for DispatchMessage.
void TranslateSdlEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: {
            WindowHandle w = WindowFromSdlId(e.window.windowID);
            // Window events for a window that is not known here are dropped.
            if (!w) return;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    Queue(w, WM_CLOSE, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // Activation is queued before focus, so a procedure sees them in that order;
                    // losing focus follows the same pattern.
                    Queue(w, WM_ACTIVATE, WA_ACTIVE, 0);
                    Queue(w, WM_SETFOCUS, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    Queue(w, WM_ACTIVATE, WA_INACTIVE, 0);
                    Queue(w, WM_KILLFOCUS, 0, 0);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    Queue(w, WM_PAINT, 0, 0);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // Width and height packed like a point: 800 by 600 gives 0x02580320. The
                    // minimized and maximized messages below carry 0 instead, so a size can be
                    // read only from SIZE_RESTORED.
                    Queue(w, WM_SIZE, SIZE_RESTORED, PackPoint(e.window.data1, e.window.data2));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    Queue(w, WM_SIZE, SIZE_MINIMIZED, 0);
                    break;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    Queue(w, WM_SIZE, SIZE_MAXIMIZED, 0);
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const uint32_t vk = VirtualKeyOf(e.key.keysym.sym);
            const uint32_t scan = ScanCodeOfSdl(e.key.keysym.scancode);
            // A key with only one of the two codes is still reported; vk is then 0 or the scan
            // code is.
            if (!vk && !scan) return;
            // lParam as Windows builds it: repeat count, scan code, extended
            // flag (bit 24), previous state (bit 30) and transition (bit 31).
            int64_t lParam = 1 | (static_cast<int64_t>(scan & 0xff) << 16);
            // Bit 8 of the scan code marks an extended key and moves to bit 24: a scan value of
            // 0x148 gives an lParam of 0x01480001.
            if (scan & 0x100) lParam |= int64_t(1) << 24;
            if (e.type == SDL_KEYUP)
                lParam |= (int64_t(1) << 30) | (int64_t(1) << 31);
            else if (e.key.repeat)
                lParam |= int64_t(1) << 30;
            // The event's own modifier state: SDL's does not follow pushed events.
            const uint16_t mod = e.key.keysym.mod;
            // The key code shares wParam with modifier flags, so readers must mask with 0xFFFF
            // before comparing, as TranslateMessage does.
            uint64_t wParam = vk;
            if (mod & KMOD_CTRL) wParam |= KEYMOD_CONTROL;
            if (mod & KMOD_SHIFT) wParam |= KEYMOD_SHIFT;
            if (mod & KMOD_ALT) wParam |= KEYMOD_ALT;
            if (mod & KMOD_CAPS) wParam |= KEYMOD_CAPS;
            // The Alt keys are also tested by symbol, because the release of Alt can arrive with a
            // modifier state that no longer includes it.
            const bool alt =
                (mod & KMOD_ALT) || e.key.keysym.sym == SDLK_LALT || e.key.keysym.sym == SDLK_RALT;
            uint32_t message = e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP;
            if (alt) message = e.type == SDL_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSKEYUP;
            Queue(WindowFromSdlId(e.key.windowID), message, wParam, lParam);
            break;
        }
        case SDL_TEXTINPUT: {
            // The game's text is 8-bit: code points above 255 have no character.
            WindowHandle w = WindowFromSdlId(e.text.windowID);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text.text);
            const unsigned char* end = p + SDL_strlen(e.text.text);
            while (p < end && *p) {
                // One event can hold several characters, and each gets its own WM_CHAR. "é" gives
                // 233; a malformed sequence gives 0xFFFD, which the test below drops.
                const uint32_t cp = NextCodePoint(p);
                if (cp < 256) Queue(w, WM_CHAR, cp, 1);
            }
            break;
        }
        case SDL_MOUSEMOTION:
            NoteCursorPosition(WindowFromSdlId(e.motion.windowID), e.motion.x, e.motion.y);
            // Relative motion goes to the input code apart from the message; the third argument is
            // the wheel, unused here.
            NoteMouseMotion(e.motion.xrel, e.motion.yrel, 0);
            Queue(WindowFromSdlId(e.motion.windowID), WM_MOUSEMOVE, ButtonState(e.motion.state),
                  PackPoint(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            // From the second quick click on, the press is sent as a double click in place of the
            // button-down message. The release stays a plain button-up.
            const bool dbl = down && e.button.clicks >= 2;
            uint32_t message;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT:
                    message = dbl ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                    break;
                case SDL_BUTTON_RIGHT:
                    message = dbl ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                    break;
                case SDL_BUTTON_MIDDLE:
                    message = dbl ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                    break;
                default:
                    // Other buttons leave here, before the cursor position is noted or anything is
                    // queued.
                    return;
            }
            NoteCursorPosition(WindowFromSdlId(e.button.windowID), e.button.x, e.button.y);
            // The event names only the button that changed, so the full set of held buttons is
            // asked from SDL.
            Queue(WindowFromSdlId(e.button.windowID), message,
                  ButtonState(SDL_GetMouseState(nullptr, nullptr)), PackPoint(e.button.x, e.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            // The cursor as the events carried it.
            int x = 0;
            int y = 0;
            if (!GetCursorClientPosition(WindowFromSdlId(e.wheel.windowID), &x, &y))
                SDL_GetMouseState(&x, &y);
            NoteMouseMotion(0, 0, e.wheel.y);
            const int delta = e.wheel.y * kWheelDelta;
            // The wheel delta goes in bits 16 to 31, with the button state below. The uint16_t
            // step stops a negative delta from spreading its sign into the upper bits: -120
            // becomes 0xFF88.
            const uint64_t wParam =
                (static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) |
                ButtonState(SDL_GetMouseState(nullptr, nullptr));
            Queue(WindowFromSdlId(e.wheel.windowID), WM_MOUSEWHEEL, wParam, PackPoint(x, y));
            break;
        }
        case SDL_DISPLAYEVENT:
            gfx::OnDisplayChanged();
            break;
        // A pad plugged in or pulled while the game runs.
        case SDL_CONTROLLERDEVICEADDED:
            NoteGamePadAdded();
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // On removal, which is SDL's instance id; on arrival it is a device index.
            NoteGamePadRemoved(e.cdevice.which);
            break;
        // SDL_QUIT follows the close of the last window, which already gave
        // WM_CLOSE; the signals are ours.
        default:
            break;
    }
}

// A null filter accepts every window, and a range of 0 to 0 every message; otherwise both ends are
// included. With a window filter, messages without a window, such as WM_QUIT, do not match and
// stay queued.
bool Matches(const Msg& m, WindowHandle filter, uint32_t first, uint32_t last) {
    if (filter && m.hwnd != filter) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

}  // namespace

bool PeekMessage(Msg& out, WindowHandle filter, uint32_t first, uint32_t last, uint32_t flags) {
    if (s_terminationPending) {
        // Cleared before queueing, so a signal that arrives in between sets it again and is seen
        // by the next call. Several signals before one call give a single WM_CLOSE.
        s_terminationPending = 0;
        Queue(GetFirstWindow(), WM_CLOSE, 0, 0);
    }
    // Each request becomes a restore command, which DefWindowProc carries out with RestoreWindow.
    PollInstanceRequests([](WindowHandle w, void*) { Queue(w, WM_SYSCOMMAND, SC_RESTORE, 0); }, nullptr);
    // Must run before the lock below is taken: translating events calls Queue, which locks the
    // same mutex and would deadlock.
    PumpSdlEvents();
    std::lock_guard<std::mutex> lock(s_queueLock);
    for (auto it = s_queue.begin(); it != s_queue.end(); ++it) {
        // Messages that don't match keep their place for a later call.
        if (!Matches(*it, filter, first, last)) continue;
        out = *it;
        // Without PM_REMOVE the message stays, and the same call would return it again.
        if (flags & PM_REMOVE) s_queue.erase(it);
        return true;
    }
    return false;
}

// Hands back the old filter and its context, so a caller can restore both afterwards. Nothing
// locks the pair, so change it on the thread that pumps.
SdlEventFilter SetSdlEventFilter(SdlEventFilter filter, void* context, void** previousContext) {
    SdlEventFilter previous = s_sdlFilter;
    if (previousContext) *previousContext = s_sdlFilterContext;
    s_sdlFilter = filter;
    s_sdlFilterContext = context;
    return previous;
}

void PumpSdlEvents() {
    // Before SDL's video starts there is nothing to poll, but PeekMessage still delivers posted
    // messages.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // Warps and relative mode asked for by any thread.
    ApplyInputRequests();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // The filter sees each event first; only events it passes are translated, and with no
        // filter all are.
        const SdlEventVerdict verdict = s_sdlFilter ? s_sdlFilter(&e, s_sdlFilterContext) : SDL_EVENT_PASS;
        if (verdict == SDL_EVENT_PASS) TranslateSdlEvent(e);
        // Ends this round only; the remaining events wait in SDL's queue for the next pump.
        if (verdict == SDL_EVENT_TAKEN_STOP) break;
    }
}

// Returns at once; the window procedure runs only when the message is later dispatched.
void PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    Queue(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    // Goes behind the messages already queued. The code is sign-extended, so -1 survives the trip
    // through the unsigned wParam and reads as -1 again when cast to int.
    Queue(nullptr, WM_QUIT, static_cast<uint64_t>(static_cast<int64_t>(exitCode)), 0);
}

// Adds WM_CHAR for Backspace, Tab, Enter and Escape, whose key codes equal their character codes
// and which give no SDL_TEXTINPUT. Printable keys already get theirs from that event, so adding
// them here would double the text. With Alt held the message is WM_SYSKEYDOWN and nothing is
// added.
void TranslateMessage(const Msg& msg) {
    if (msg.message != WM_KEYDOWN) return;
    switch (msg.wParam & 0xFFFF) {
        case 0x08:
        case 0x09:
        case 0x0D:
        case 0x1B:
            Queue(msg.hwnd, WM_CHAR, msg.wParam & 0xFFFF, msg.lParam);
            break;
        default:
            break;
    }
}

intptr_t DispatchMessage(const Msg& msg) {
    // Thread messages go to the procedure set with SetThreadMessageProc, or are dropped with 0
    // when there is none.
    if (!msg.hwnd) return s_threadProc ? s_threadProc(nullptr, msg.message, msg.wParam, msg.lParam) : 0;
    // The window may have gone since the message was queued.
    if (!IsWindow(msg.hwnd)) return 0;
    if (WindowProc proc = GetWindowProc(msg.hwnd)) return proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    return DefWindowProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// The default actions. A window procedure that wants to keep its window open on WM_CLOSE must
// handle that message itself, since passing it on destroys the window.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t) {
    switch (message) {
        case WM_PAINT:
            PaintWindow(window);
            break;
        case WM_SYSCOMMAND:
            // Windows reserves the low four bits of a system command, so they are masked off
            // before comparing.
            if ((wParam & 0xFFF0u) == SC_RESTORE) RestoreWindow(window);
            break;
        case WM_CLOSE:
            DestroyWindow(window);
            break;
        default:
            break;
    }
    return 0;
}

// One procedure for the whole process, not one for each thread; null removes it.
void SetThreadMessageProc(WindowProc proc) { s_threadProc = proc; }

void InstallTerminationSignals() {
    // A second installation would save our own handler as the old one, and removal could then not
    // bring back the original.
    if (s_signalsInstalled) return;
    struct sigaction sa {};
    sa.sa_handler = &OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // System calls interrupted by the signal are restarted where the system allows it, instead of
    // failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &s_oldInt);
    sigaction(SIGTERM, &sa, &s_oldTerm);
    s_signalsInstalled = true;
}

// Leaves the pending flag alone, so a signal caught earlier still becomes WM_CLOSE at the next
// PeekMessage.
void RemoveTerminationSignals() {
    if (!s_signalsInstalled) return;
    sigaction(SIGINT, &s_oldInt, nullptr);
    sigaction(SIGTERM, &s_oldTerm, nullptr);
    s_signalsInstalled = false;
}

// Does not pump, so events still waiting in SDL are not counted.
int GetQueuedMessageCount() {
    std::lock_guard<std::mutex> lock(s_queueLock);
    return static_cast<int>(s_queue.size());
}

// Also forgets a caught signal that has not yet become WM_CLOSE; SDL's own event queue is left as
// it is.
void ClearMessageQueue() {
    std::lock_guard<std::mutex> lock(s_queueLock);
    s_queue.clear();
    s_terminationPending = 0;
}

}  // namespace plat
