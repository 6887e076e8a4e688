/*
 * Turns keyboard and mouse window messages into the state that the input layer samples through two
 * GiddiDriver objects. Key messages set bits in atomic words and put typed characters into a ring,
 * while mouse messages go into a locked queue that the mouse driver's Read empties before it works
 * out positions, velocities and buttons. Read may run several times per sample, since velocities
 * and wheel add up until AfterSample clears them. Cursor lock, unlock and freeze are only flagged
 * by the free functions and take effect in the next suitable Read. The character ring is guarded
 * by the input lock, and the key names are filled in once, on first need.
 */
#include "ui/InputDrivers.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/PlatInput.h"
#include "platform/PlatMessages.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "services/Language.h"
#include "services/Localized_Strings.h"
#include "ui/InputBindings.h"

namespace {

// ---- keyboard ----

const char* kDefaultKeyNames[kKeyCount] = {"*Esc",
                                           "One",
                                           "Two",
                                           "Three",
                                           "Four",
                                           "Five",
                                           "Six",
                                           "Seven",
                                           "Eight",
                                           "Nine",
                                           "Zero",
                                           "Minus",
                                           "Equal",
                                           "Backspace",
                                           "Tab",
                                           "Q",
                                           "W",
                                           "E",
                                           "R",
                                           "T",
                                           "Y",
                                           "U",
                                           "I",
                                           "O",
                                           "P",
                                           "LeftBracket",
                                           "RightBracket",
                                           "Enter",
                                           "LeftControl",
                                           "A",
                                           "S",
                                           "D",
                                           "F",
                                           "G",
                                           "H",
                                           "J",
                                           "K",
                                           "L",
                                           "Semicolon",
                                           "Quote",
                                           "BackQuote",
                                           "LeftShift",
                                           "BackSlash",
                                           "Z",
                                           "X",
                                           "C",
                                           "V",
                                           "B",
                                           "N",
                                           "M",
                                           "Comma",
                                           "Period",
                                           "Slash",
                                           "RightShift",
                                           "GreyStar",
                                           "LeftAlt",
                                           "Space",
                                           "CAPSLock",
                                           "F1",
                                           "F2",
                                           "F3",
                                           "F4",
                                           "F5",
                                           "F6",
                                           "F7",
                                           "F8",
                                           "F9",
                                           "F10",
                                           "Pause",
                                           "ScrollLock",
                                           "Home",
                                           "UpArrow",
                                           "PageUp",
                                           "GreyMinus",
                                           "LeftArrow",
                                           "Keypad5",
                                           "RightArrow",
                                           "GreyPlus",
                                           "End",
                                           "DownArrow",
                                           "PageDown",
                                           "Insert",
                                           "Delete",
                                           "PrintScreen",
                                           "KeypadEnter",
                                           "LeftBackSlash",
                                           "F11",
                                           "F12",
                                           "GreySlash",
                                           "PA1",
                                           "F13",
                                           "F14",
                                           "F15",
                                           "GreyHome",
                                           "GreyUpArrow",
                                           "GreyPageUp",
                                           "GreyLeftArrow",
                                           "GreyRightArrow",
                                           "GreyEnd",
                                           "GreyDownArrow",
                                           "GreyPageDown",
                                           "GreyInsert",
                                           "GreyDelete",
                                           "F21",
                                           "F22",
                                           "F23",
                                           "F24",
                                           "UNNAMED_1",
                                           "EraseEOF",
                                           "Key110",
                                           "CopyPlay",
                                           "RightCtrl",
                                           "RightAlt",
                                           "CRSel",
                                           "Key115",
                                           "EXSel",
                                           "UNNAMED_2",
                                           "Clear",
                                           "Shift",
                                           "Control",
                                           "Alt",
                                           "Key122",
                                           "Key123",
                                           "Key124",
                                           "Key125"};

// These arrays are indexed by key number minus 1 and are empty until KeyboardSetupNames has run.
// s_longNames points into the strings of s_longNameText, so those strings must not change once the
// pointers have been handed out.
const char* s_keyNames[kKeyCount];
std::string s_longNameText[kKeyCount];
const char* s_longNames[kKeyCount];
bool s_namesSetUp = false;
// Set together with the names, so CharacterOfVirtualKey uses the common table alone until
// KeyboardSetupNames has run.
bool s_german = false;

// One bit per key number, 32 to a word. s_down holds what the next Read reports, and s_released
// holds releases that wait until that Read has copied the bits.
std::atomic<uint32_t> s_down[4];
std::atomic<uint32_t> s_released[4];
// 0x80 for a key that is down, else 0, indexed by the low 7 bits of the scan code plus 0x80 for
// extended keys. Unlike s_down it changes at once on a release, without waiting for a Read.
uint8_t s_directInputState[256];

struct RingEntry {
    uint8_t scanCode;
    uint16_t code;
};
// Guarded by the input lock. The next free slot is (s_ringRead + s_ringCount) % 64.
RingEntry s_ring[64];
// A count beside the indexes, so that a full ring holds all 64.
int s_ringRead = 0;
int s_ringCount = 0;

// Extended keys below 89 that have numbers of their own.
int32_t ExtendedNumber(uint32_t scan) {
    // Extended keys share scan codes with other keys, so they are moved to separate numbers: scan
    // 28 is 28 (Enter) when plain and 85 (KeypadEnter) when extended. The 0 for an unlisted code
    // makes KeyboardOnKeyMessage drop the key.
    switch (scan) {
        case 28:
            return 85;
        case 29:
            return 112;
        case 53:
            return 89;
        case 56:
            return 113;
        case 71:
            return 94;
        case 72:
            return 95;
        case 73:
            return 96;
        case 75:
            return 97;
        case 77:
            return 98;
        case 79:
            return 99;
        case 80:
            return 100;
        case 81:
            return 101;
        case 82:
            return 102;
        case 83:
            return 103;
        case 87:
            return 87;
        case 88:
            return 88;
        default:
            return 0;
    }
}

// Takes a number from 1 to 128; 112 gives bit 111, which is bit 15 of word 3. Anything outside
// that range would index past the four words, and KeyboardKeyNumber filters it out beforehand.
void SetKeyBit(int32_t number, bool down) {
    const int bit = number - 1;
    const uint32_t mask = 1u << (bit % 32);
    const int word = bit / 32;
    if (down) {
        // A press cancels a release still waiting from the same interval; otherwise the next Read
        // would clear the bit of a key that is held down again.
        s_released[word].fetch_and(~mask);
        s_down[word].fetch_or(mask);
    } else {
        // The down bit is left alone here, so that a tap shorter than the time between two reads
        // is still seen. KeyboardDriver::Read clears it.
        s_released[word].fetch_or(mask);
    }
}

// The character code of a virtual key, 0 when the table has none; -1 for a
// key that gives no character at all.
int32_t CharacterOfVirtualKey(uint32_t vk) {
    // Letters come out in lower case whatever the shift state, as the caller adds the modifiers as
    // flags.
    if (vk >= '0' && vk <= '9') return static_cast<int32_t>(vk);
    if (vk >= 'A' && vk <= 'Z') return static_cast<int32_t>(vk - 'A' + 'a');
    // A run of 15 codes: 0x70 gives 0xB1 and 0x7E gives 0xBF.
    if (vk >= 0x70 && vk <= 0x7E) return static_cast<int32_t>(0xB1 + (vk - 0x70));
    // These cases override the common table below; a key not listed here falls through to it.
    if (s_german) {
        switch (vk) {
            case 0xBA:
                return 0xFC;
            case 0xBB:
                return 0x2B;
            case 0xBD:
                return 0x2D;
            case 0xBF:
                return 0xE4;
            case 0xC0:
                return 0xF6;
            case 0xDB:
                return 0xDF;
            case 0xDC:
                return 0x60;
            case 0xDD:
                return 0x27;
            case 0xDE:
                return 0xE4;
            case 0xE2:
                return 0x3C;
            default:
                break;
        }
    }
    switch (vk) {
        case 0x08:
            return 8;
        case 0x09:
            return 9;
        case 0x0D:
            return 13;
        case 0x1B:
            return 27;
        case 0x20:
            return 32;
        case 0x2D:
            return 0xC0;
        case 0x2E:
            return 0xC1;
        case 0x24:
            return 0xC2;
        case 0x23:
            return 0xC3;
        case 0x21:
            return 0xC4;
        case 0x22:
            return 0xC5;
        case 0x26:
            return 0xC6;
        case 0x28:
            return 0xC7;
        case 0x27:
            return 0xC8;
        case 0x25:
            return 0xC9;
        case 0x6F:
            return 0xCA;
        case 0x6A:
            return 0xCB;
        case 0x6D:
            return 0xCC;
        case 0x6B:
            return 0xCD;
        case 0x2C:
            return 0xCE;
        case 0x13:
            return 0x1FF;
        // From here to 0x69 the codes repeat those of the navigation keys above, so 0x61 and 0x23
        // both give 0xC3. Code that reads the characters can't tell the two apart.
        case 0x60:
            return 0xC0;
        case 0x61:
            return 0xC3;
        case 0x62:
            return 0xC7;
        case 0x63:
            return 0xC5;
        case 0x64:
            return 0xC9;
        case 0x65:
            // Not 0, because 0 would send the caller on to ask the keyboard layout for a
            // character.
            return -1;
        case 0x66:
            return 0xC8;
        case 0x67:
            return 0xC2;
        case 0x68:
            return 0xC6;
        case 0x69:
            return 0xC4;
        case 0x6E:
        case 0x6C:
            return '.';
        default:
            return 0;
    }
}

void HandleKeyMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    switch (message) {
        case plat::WM_KEYDOWN:
        case plat::WM_SYSKEYDOWN:
            // Auto-repeat is filtered out only for the character. The key bit below is simply set
            // again, which changes nothing for a key already down.
            KeyboardOnKeyDownChar(wParam, lParam);
            KeyboardOnKeyMessage(lParam, true);
            break;
        case plat::WM_KEYUP:
        case plat::WM_SYSKEYUP:
            KeyboardOnKeyMessage(lParam, false);
            break;
        default:
            break;
    }
}

// Channel and device arguments are ignored, as there is one keyboard and it has no analog
// channels. Read needs room for four words in discrete.
class KeyboardDriver : public GiddiDriver {
public:
    int32_t GetDeviceCount() override { return 1; }
    void Describe(int32_t, InputDeviceDescription& d) override {
        // The name arrays must be filled before their addresses go into the description; later
        // calls return at once.
        KeyboardSetupNames();
        d = InputDeviceDescription{};
        std::snprintf(d.id, sizeof(d.id), "keyboard");
        std::snprintf(d.displayName, sizeof(d.displayName), "%s",
                      g_pLocalizedStrings ? g_pLocalizedStrings->Lookup("Keyboard") : "Keyboard");
        std::snprintf(d.secondId, sizeof(d.secondId), "keyboard");
        d.discreteCount = kKeyCount;
        d.discreteLongNames = s_longNames;
        d.discreteShortNames = s_keyNames;
    }
    void ResetChannel(void*, int32_t) override {}
    void Read(void*, int32_t*, uint32_t* discrete) override {
        for (int w = 0; w < 4; ++w) {
            // The copy is taken before releases are applied. For a tap between two reads both bits
            // are set, so this read reports the key as down and clears it, and the next one
            // reports it as up.
            discrete[w] = s_down[w].load();
            // A key released since the last read goes up now.
            s_down[w].fetch_and(~s_released[w].exchange(0));
        }
    }
    void ReadChar(uint16_t* out) override {
        // Takes the oldest character, or gives 0 when the ring is empty. The lock keeps
        // KeyboardOnKeyDownChar from moving the indexes meanwhile.
        plat::ScopedLock lock(GetInputLock());
        if (s_ringCount == 0) {
            *out = 0;
            return;
        }
        *out = s_ring[s_ringRead].code;
        s_ringRead = (s_ringRead + 1) % 64;
        --s_ringCount;
    }
    void Flush() override {
        plat::Msg msg;
        // One message is enough to start with, because KeyboardHandleMessages drains the rest of
        // the range itself. With nothing waiting there is nothing to handle.
        if (plat::PeekMessage(msg, nullptr, 0x100, 0x108, plat::PM_REMOVE))
            KeyboardHandleMessages(msg.message, msg.wParam, msg.lParam);
        // Taken after the pump, which takes the same lock for each character it stores. Only the
        // characters are dropped: key bits changed by the drained messages stay, so a held key
        // still reads as down.
        plat::ScopedLock lock(GetInputLock());
        s_ringRead = s_ringCount = 0;
    }
    void AfterSample(void*) override {}
};

// ---- mouse ----

const char* const kMouseAnalogLong[5] = {"Mouse Horizontal Position", "Mouse Horizontal Velocity",
                                         "Mouse Vertical Position", "Mouse Vertical Velocity", "Mouse Wheel"};
// The order is that of MouseState::channels, and the discrete names below follow the bits of
// MouseState::buttons from bit 0 up. A change of order on one side needs the same change on the
// other.
const char* const kMouseAnalogShort[5] = {"HorizPos", "HorizVel", "VertPos", "VertVel", "Wheel"};
const char* const kMouseDiscreteLong[7] = {"Left button",
                                           "Middle button",
                                           "Right button",
                                           "Left button [double click]",
                                           "Middle button [double click]",
                                           "Right button [double click]",
                                           "Locked"};
const char* const kMouseDiscreteShort[7] = {"LeftBtn",         "MiddleBtn",      "RightBtn", "LeftBtnDblClk",
                                            "MiddleBtnDblClk", "RightBtnDblClk", "Locked"};

struct MouseState {
    // The five channels, 16.16: horizontal position, horizontal velocity,
    // vertical position, vertical velocity, wheel.
    int32_t channels[5] = {};
    // Bits 0 to 2 are left, middle and right, bits 3 to 5 their double clicks, and bit 6 (64) is
    // set while the cursor is locked.
    uint32_t buttons = 0;
    // The position that the next velocity is measured from. Read sets it to the window centre
    // while locked, so that moving the cursor back there doesn't count as movement.
    int32_t prevX = 0, prevY = 0;
    // Position from the latest mouse message taken off the queue, used when the real cursor
    // position can't be had or lies outside the client area.
    int32_t msgX = 0, msgY = 0;
    int32_t wheelAccumulator = 0;
    int32_t lastX = 0, lastY = 0;
    // Requests from MouseLockCursor and MouseUnlockCursor, carried out by Read, which alone knows
    // the current position and window size.
    std::atomic<bool> lockRequest{false};
    std::atomic<bool> unlockRequest{false};
    bool locked = false;
    // Where the cursor was when the lock began, in client pixels and then as 16.16. The position
    // channels report it during the lock, and the cursor returns to it afterwards.
    int32_t lockX = 0, lockY = 0;
    int32_t lockNormX = 0, lockNormY = 0;
    // Reads left in which the lock position stands in for the message position, since messages
    // queued before the unlock can still carry positions near the centre.
    int32_t warpCountdown = 0;
    std::atomic<bool> frozen{false};
    std::atomic<bool> inside{false};
    bool captured = false;
};
MouseState s_mouse;

// Mouse messages wait here for the poll, whichever thread runs it.
std::mutex s_mouseQueueLock;
std::deque<plat::Msg> s_mouseQueue;
constexpr size_t kMouseQueueLimit = 1024;

// Without an engine or a device the default target is returned, and Read takes a null window as
// having no mouse to report.
MouseTarget DeviceTarget() {
    MouseTarget t;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return t;
    t.window = engine->GetWindowHandle();
    t.width = engine->m_device->m_backBufferWidth;
    t.height = engine->m_device->m_backBufferHeight;
    return t;
}
MouseTargetFn s_targetSource = &DeviceTarget;

// Applies queued messages in order, up to and including the first button change. With move, down
// and up waiting, the first read takes the move and the down and reports 1, and the second takes
// the up and reports 0. Handling them all at once would lose the click.
void MousePumpMessages() {
    std::lock_guard<std::mutex> lock(s_mouseQueueLock);
    while (!s_mouseQueue.empty()) {
        const plat::Msg m = s_mouseQueue.front();
        s_mouseQueue.pop_front();
        // The halves are signed: with the mouse captured, a cursor left of or above the window
        // gives negative coordinates, so 0xFFFF must become -1 and not 65535.
        s_mouse.msgX = static_cast<int16_t>(m.lParam & 0xFFFF);
        s_mouse.msgY = static_cast<int16_t>((m.lParam >> 16) & 0xFFFF);
        bool button = true;
        switch (m.message) {
            case plat::WM_LBUTTONDOWN:
                s_mouse.buttons |= 1u;
                break;
            case plat::WM_LBUTTONDBLCLK:
                // A double click sets only its own bit, not the plain button bit. The release
                // clears both, hence masks such as 9 (1 + 8).
                s_mouse.buttons |= 8u;
                break;
            case plat::WM_LBUTTONUP:
                s_mouse.buttons &= ~9u;
                break;
            case plat::WM_MBUTTONDOWN:
                s_mouse.buttons |= 2u;
                break;
            case plat::WM_MBUTTONDBLCLK:
                s_mouse.buttons |= 16u;
                break;
            case plat::WM_MBUTTONUP:
                s_mouse.buttons &= ~18u;
                break;
            case plat::WM_RBUTTONDOWN:
                s_mouse.buttons |= 4u;
                break;
            case plat::WM_RBUTTONDBLCLK:
                s_mouse.buttons |= 32u;
                break;
            case plat::WM_RBUTTONUP:
                s_mouse.buttons &= ~36u;
                break;
            case plat::WM_MOUSEWHEEL:
                // The signed high half of wParam; turns one way and the other cancel out until
                // Read moves the sum into the wheel channel.
                s_mouse.wheelAccumulator += static_cast<int16_t>((m.wParam >> 16) & 0xFFFF);
                button = false;
                break;
            default:
                button = false;
                break;
        }
        // One button change per read; the rest waits.
        if (button) break;
    }
}

int32_t Normalise(int32_t p, int32_t size) {
    // A 1-pixel back buffer must not divide by zero.
    const int64_t divisor = size - 1 > 0 ? size - 1 : 1;
    // Maps 0 to -65536 and size - 1 to 65536. With a size of 641, pixel 320 gives 0 and pixel 160
    // gives -32768. The product needs 64 bits, as it passes the 32-bit range from pixel 16384 on.
    return static_cast<int32_t>(static_cast<int64_t>(p) * 131072 / divisor - 65536);
}

int32_t Clamp16(int32_t v) { return v < -65536 ? -65536 : v > 65536 ? 65536 : v; }

class MouseDriver : public GiddiDriver {
public:
    int32_t GetDeviceCount() override { return 1; }
    void Describe(int32_t, InputDeviceDescription& d) override {
        d = InputDeviceDescription{};
        std::snprintf(d.id, sizeof(d.id), "mouse");
        std::snprintf(d.displayName, sizeof(d.displayName), "Mouse");
        std::snprintf(d.secondId, sizeof(d.secondId), "mouse");
        d.analogCount = 5;
        d.discreteCount = 7;
        d.analogLongNames = kMouseAnalogLong;
        d.analogShortNames = kMouseAnalogShort;
        d.discreteLongNames = kMouseDiscreteLong;
        d.discreteShortNames = kMouseDiscreteShort;
        d.driverData = &s_mouse;
    }
    void ResetChannel(void*, int32_t channel) override {
        if (channel >= 0 && channel < 5) s_mouse.channels[channel] = 0;
    }
    void Read(void*, int32_t* analog, uint32_t* discrete) override {
        // Without a window the buttons read as up and the analog values are left as the caller had
        // them. With an empty back buffer neither output is touched, and the return also keeps the
        // divisions by width and height below from dividing by zero.
        const MouseTarget t = s_targetSource ? s_targetSource() : MouseTarget{};
        if (!t.window) {
            if (discrete) discrete[0] = 0;
            return;
        }
        if (t.width <= 0 || t.height <= 0) return;
        MousePumpMessages();
        MouseState& m = s_mouse;
        if (analog) {
            int32_t x = m.msgX, y = m.msgY;
            // Sets only the fallback position; a real cursor position inside the client area still
            // replaces it below.
            if (m.warpCountdown > 0) {
                x = m.lockX;
                y = m.lockY;
                --m.warpCountdown;
            }
            int sx = 0, sy = 0;
            bool inside = false;
            if (plat::GetCursorClientPosition(static_cast<plat::WindowHandle>(t.window), &sx, &sy)) {
                inside = sx >= 0 && sx < t.width && sy >= 0 && sy < t.height;
                if (inside) {
                    x = sx;
                    y = sy;
                }
            }
            m.inside = inside;
            // While frozen, positions keep their last values and velocities are 0, but buttons
            // still change. Wheel turns and lock requests wait in their fields until the freeze
            // ends.
            if (m.frozen) {
                m.channels[1] = m.channels[3] = 0;
            } else {
                const int32_t nx = Normalise(x, t.width), ny = Normalise(y, t.height);
                // Movement as a fraction of the window size in 16.16: 64 pixels in a width of 640
                // add 6553. It is added and not assigned, so several reads before one AfterSample
                // lose no movement.
                m.channels[1] += static_cast<int32_t>((static_cast<int64_t>(x - m.prevX) << 16) / t.width);
                m.channels[3] += static_cast<int32_t>((static_cast<int64_t>(y - m.prevY) << 16) / t.height);
                m.prevX = x;
                m.prevY = y;
                // exchange runs first, so a request made during a lock is used up without moving
                // the stored lock position. This comes before the unlock test, so a lock and an
                // unlock requested between two reads both take effect now, in that order.
                if (m.lockRequest.exchange(false) && !m.locked) {
                    m.locked = true;
                    m.lockX = x;
                    m.lockY = y;
                    m.lockNormX = nx;
                    m.lockNormY = ny;
                }
                int32_t px, py;
                if (m.unlockRequest && m.locked) {
                    m.unlockRequest = false;
                    // Previous and message positions go to the lock point along with the cursor;
                    // otherwise the jump from the centre would show up as velocity in the next
                    // read.
                    m.prevX = m.msgX = m.lockX;
                    m.prevY = m.msgY = m.lockY;
                    plat::WarpCursor(static_cast<plat::WindowHandle>(t.window), m.lockX, m.lockY);
                    m.locked = false;
                    m.warpCountdown = 4;
                    px = nx;
                    py = ny;
                    m.buttons &= ~64u;
                } else if (m.locked) {
                    // The cursor goes back to the centre at each read, so it never runs into a
                    // screen edge and the next read measures from there. In a 640 by 480 window
                    // the centre is (319, 239), and a cursor then found at x = 329 gives a
                    // horizontal velocity of 1024.
                    const int32_t cx = (t.width - 1) / 2, cy = (t.height - 1) / 2;
                    m.prevX = cx;
                    m.prevY = cy;
                    plat::WarpCursor(static_cast<plat::WindowHandle>(t.window), cx, cy);
                    m.buttons |= 64u;
                    px = m.lockNormX;
                    py = m.lockNormY;
                } else {
                    px = nx;
                    py = ny;
                    m.buttons &= ~64u;
                }
                // The fallback position can lie outside the client area, which would take the
                // result past the range of -65536 to 65536.
                m.channels[0] = Clamp16(px);
                m.channels[2] = Clamp16(py);
                m.lastX = x;
                m.lastY = y;
                m.channels[4] += m.wheelAccumulator;
                m.wheelAccumulator = 0;
            }
            for (int i = 0; i < 5; ++i) analog[i] = m.channels[i];
        }
        if (discrete) discrete[0] = m.buttons;
    }
    void ReadChar(uint16_t*) override {}
    void Flush() override {}
    // Ends the sample: the channels that hold movement start again from 0, while the two positions
    // stay.
    void AfterSample(void*) override { s_mouse.channels[1] = s_mouse.channels[3] = s_mouse.channels[4] = 0; }
};

KeyboardDriver s_keyboardDriver;
MouseDriver s_mouseDriver;

}  // namespace

GiddiDriver& GetKeyboardDriver() { return s_keyboardDriver; }
GiddiDriver& GetMouseDriver() { return s_mouseDriver; }

void KeyboardSetupNames(const char* const* keyNames, const char* const* localizationKeys) {
    // Only the first call counts. Describe and KeyboardKeyLongName call this without arguments, so
    // a caller with names of its own must come before them.
    if (s_namesSetUp) return;
    s_namesSetUp = true;
    for (int i = 0; i < kKeyCount; ++i) {
        // The pointer is stored and the text is not copied, so a caller's names must outlive all
        // use of the table. A null array or a null entry falls back to the default name.
        s_keyNames[i] = keyNames && keyNames[i] ? keyNames[i] : kDefaultKeyNames[i];
        // Any localized text per key serves: the key's hotkey name.
        const std::string key = localizationKeys && localizationKeys[i]
                                    ? std::string(localizationKeys[i])
                                    : std::string("HK_") + kDefaultKeyNames[i];
        // The key is "HK_" plus the default name unless the caller gave one, such as "HK_Tab" for
        // key 15. Without the string table the key itself becomes the long name.
        s_longNameText[i] = g_pLocalizedStrings ? g_pLocalizedStrings->Lookup(key.c_str()) : key;
        s_longNames[i] = s_longNameText[i].c_str();
    }
    s_german = GetLanguageCode() == LANGUAGE_GERMAN;
}

int32_t KeyboardKeyNumber(uint32_t scanCode, bool extended) {
    int32_t n = static_cast<int32_t>(scanCode);
    // Extended codes from 89 up keep their own number; those below are translated, and 0 comes
    // back for one without an entry.
    if (extended && n < 89) n = ExtendedNumber(scanCode);
    if (n <= 0 || n > 128) return 0;
    return n;
}

void KeyboardOnKeyMessage(int64_t lParam, bool down) {
    // Bits 16 to 23 of lParam hold the scan code and bit 24 marks an extended key.
    const uint32_t scan = static_cast<uint32_t>((lParam >> 16) & 0xFF);
    const bool extended = (lParam >> 24) & 1;
    const int32_t n = KeyboardKeyNumber(scan, extended);
    if (!n) return;
    SetKeyBit(n, down);
    // Extended scan 29, for example, lands at 0x9D. A key without a number has already returned
    // above and leaves no trace here either.
    s_directInputState[(scan & 0x7F) | (extended ? 0x80 : 0)] = down ? 0x80 : 0;
    // Either Ctrl, Shift or Alt also drives a combined key (120, 119 and 121), so that a binding
    // to "Control" answers to both sides.
    switch (n) {
        case 29:
        case 112:
            SetKeyBit(120, down);
            break;
        case 42:
        case 54:
            SetKeyBit(119, down);
            break;
        case 56:
        case 113:
            SetKeyBit(121, down);
            break;
        default:
            break;
    }
}

void KeyboardOnKeyDownChar(uint64_t wParam, int64_t lParam) {
    if ((lParam >> 30) & 1) return;  // auto-repeat
    const uint32_t vk = static_cast<uint32_t>(wParam & 0xFFFF);
    int32_t code = CharacterOfVirtualKey(vk);
    if (code < 0) return;
    const uint32_t scan = static_cast<uint32_t>((lParam >> 16) & 0xFF);
    // The table had nothing, so the keyboard layout decides; bit 8 of the scan code (0x100) tells
    // it the key is extended. A key without a character there either is not stored.
    if (code == 0)
        code = static_cast<int32_t>(plat::LayoutCharacter(scan | (((lParam >> 24) & 1) ? 0x100 : 0)));
    if (code == 0) return;
    if (wParam & plat::KEYMOD_CONTROL) code |= KEYCHAR_CONTROL;
    if (wParam & plat::KEYMOD_ALT) code |= KEYCHAR_ALT;
    if (wParam & plat::KEYMOD_SHIFT) code |= KEYCHAR_SHIFT;
    if (wParam & plat::KEYMOD_CAPS) code |= KEYCHAR_CAPS;
    plat::ScopedLock lock(GetInputLock());
    // In a full ring this slot is the oldest one: with s_ringRead at 5 and 64 entries, slot 5 is
    // overwritten and reading goes on from slot 6.
    s_ring[(s_ringRead + s_ringCount) % 64] =
        RingEntry{static_cast<uint8_t>(scan), static_cast<uint16_t>(code)};
    // Full: the oldest goes.
    if (s_ringCount == 64)
        s_ringRead = (s_ringRead + 1) % 64;
    else
        ++s_ringCount;
}

void KeyboardHandleMessages(uint32_t message, uint64_t wParam, int64_t lParam) {
    // The message in hand is older than those still waiting, so it is handled first to keep
    // presses and releases in order.
    HandleKeyMessage(message, wParam, lParam);
    plat::Msg msg;
    // Takes every waiting message in this range off the system queue; those for which
    // HandleKeyMessage has no case are dropped.
    while (plat::PeekMessage(msg, nullptr, 0x100, 0x108, plat::PM_REMOVE)) {
        plat::TranslateMessage(msg);
        HandleKeyMessage(msg.message, msg.wParam, msg.lParam);
    }
}

// Makes each key read as up at once, with no release pending. Characters already typed stay in the
// ring; Flush removes those.
void KeyboardClearState() {
    for (int w = 0; w < 4; ++w) {
        s_down[w] = 0;
        s_released[w] = 0;
    }
    std::memset(s_directInputState, 0, sizeof(s_directInputState));
}

const char* KeyboardKeyName(int32_t keyNumber) {
    if (keyNumber < 1 || keyNumber > kKeyCount) return nullptr;
    // Key numbers start at 1. This works before the names are set up but then gives the default,
    // so a pointer kept from that time may differ from a later answer.
    return s_namesSetUp ? s_keyNames[keyNumber - 1] : kDefaultKeyNames[keyNumber - 1];
}

const char* KeyboardKeyLongName(int32_t keyNumber) {
    if (keyNumber < 1 || keyNumber > kKeyCount) return nullptr;
    KeyboardSetupNames();
    return s_longNames[keyNumber - 1];
}

// Points at the live array, so its contents change with each key message.
const uint8_t* KeyboardDirectInputState() { return s_directInputState; }

void MouseForwardMessages(void* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    auto queue = [](plat::WindowHandle w, uint32_t msg, uint64_t wp, int64_t lp) {
        std::lock_guard<std::mutex> lock(s_mouseQueueLock);
        // With no poll running the queue would grow without end, so beyond the limit the oldest
        // message is given up for the newest.
        if (s_mouseQueue.size() >= kMouseQueueLimit) s_mouseQueue.pop_front();
        plat::Msg m;
        m.hwnd = w;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        s_mouseQueue.push_back(m);
    };
    queue(static_cast<plat::WindowHandle>(window), message, wParam, lParam);
    plat::Msg msg;
    while (plat::PeekMessage(msg, nullptr, 0x200, 0x20D, plat::PM_REMOVE)) {
        plat::TranslateMessage(msg);
        queue(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
    // Capture keeps mouse messages coming while a button is held outside the window. The bits are
    // those of the last poll, so a press queued above takes effect here at a later mouse message.
    const bool anyDown = (s_mouse.buttons & 7u) != 0;
    if (s_mouse.captured && !anyDown) {
        plat::CaptureMouse(false);
        s_mouse.captured = false;
    } else if (!s_mouse.captured && anyDown) {
        plat::CaptureMouse(true);
        s_mouse.captured = true;
    }
}

void MouseLockCursor() { s_mouse.lockRequest = true; }

void MouseUnlockCursor() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // The device's cursor goes back at once. The lock itself ends in the next Read that has a
    // window and isn't frozen.
    if (engine && engine->m_device) engine->m_device->SetCursorPosition(s_mouse.lockX, s_mouse.lockY);
    s_mouse.unlockRequest = true;
}

// Drops the lock without moving the cursor back, and clears bits 0 to 6, so a button still held
// reads as up until its next press. The input lock keeps this apart from other holders of that
// lock.
void MouseResetState() {
    plat::ScopedLock lock(GetInputLock());
    s_mouse.locked = false;
    s_mouse.unlockRequest = false;
    s_mouse.buttons &= ~127u;
}

void MouseGetCursorPos(int32_t* x, int32_t* y) {
    // The position of the last unfrozen Read is the starting value, and it is the answer while the
    // mouse is frozen. Either output pointer may be null.
    int sx = s_mouse.lastX, sy = s_mouse.lastY;
    if (!s_mouse.frozen) {
        const MouseTarget t = s_targetSource ? s_targetSource() : MouseTarget{};
        plat::GetCursorClientPosition(static_cast<plat::WindowHandle>(t.window), &sx, &sy);
    }
    if (x) *x = sx;
    if (y) *y = sy;
}

bool MouseIsInsideClient() { return s_mouse.inside; }
void MouseSetFrozen(bool frozen) { s_mouse.frozen = frozen; }
bool MouseIsFrozen() { return s_mouse.frozen; }
// Null restores the engine's window and back buffer as the source.
void MouseSetTargetSource(MouseTargetFn source) { s_targetSource = source ? source : &DeviceTarget; }

// In client pixels. The values stay after the lock has ended, and are 0 before the first one.
void MouseGetLockPosition(int32_t* x, int32_t* y) {
    if (x) *x = s_mouse.lockX;
    if (y) *y = s_mouse.lockY;
}
