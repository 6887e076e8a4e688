// The two input devices the key maps name, "keyboard" and "mouse", behind
// one driver interface. The keyboard driver turns the game window's key
// messages into key bits and a ring of typed characters; the mouse driver
// turns forwarded mouse messages and the cursor into five analog and seven
// button channels, with the locked cursor of mouse-look and dragging.
// Threads: the window procedure feeds both on the main thread; Read and
// ReadChar run under the input lock on whichever thread polls. The key words
// are atomic; the character ring is changed only under the input lock.
#pragma once

#include <cstdint>

struct InputDeviceDescription {
    char id[12] = {};
    char displayName[64] = {};
    char secondId[12] = {};
    int32_t analogCount = 0;
    int32_t discreteCount = 0;
    const char* const* analogLongNames = nullptr;
    const char* const* analogShortNames = nullptr;
    const char* const* discreteLongNames = nullptr;
    const char* const* discreteShortNames = nullptr;
    void* driverData = nullptr;
};

class GiddiDriver {
public:
    virtual ~GiddiDriver() = default;
    virtual int32_t GetDeviceCount() = 0;
    virtual void Describe(int32_t index, InputDeviceDescription& description) = 0;
    virtual void ResetChannel(void* driverData, int32_t channel) = 0;
    virtual void Read(void* driverData, int32_t* analog, uint32_t* discrete) = 0;
    virtual void ReadChar(uint16_t* out) = 0;
    virtual void Flush() = 0;
    virtual void AfterSample(void* driverData) = 0;
};

GiddiDriver& GetKeyboardDriver();
GiddiDriver& GetMouseDriver();

// ---- keyboard ----
// Character-code flags.
enum : uint32_t { KEYCHAR_CONTROL = 0x100, KEYCHAR_SHIFT = 0x200, KEYCHAR_ALT = 0x400, KEYCHAR_CAPS = 0x800 };
constexpr int kKeyCount = 125;

// Only the first call acts: the short names (a given table of 125 replaces
// them), the long names from the localization keys, the language's
// characters.
void KeyboardSetupNames(const char* const* keyNames = nullptr, const char* const* localizationKeys = nullptr);
// Messages 0x100 .. 0x108 of the window procedure: this one and every further
// one of the range waiting in the queue.
void KeyboardHandleMessages(uint32_t message, uint64_t wParam, int64_t lParam);
// One key message (lParam: scan code in bits 16-23, extended bit 24).
void KeyboardOnKeyMessage(int64_t lParam, bool down);
// A key-down's typed character (virtual key in the low word of wParam,
// modifier state above it, see PlatInput.h).
void KeyboardOnKeyDownChar(uint64_t wParam, int64_t lParam);
void KeyboardClearState();
// The key's short name (key number 1 .. 125), or null.
const char* KeyboardKeyName(int32_t keyNumber);
// The key number of a scan code with its extended flag; 0 when ignored.
int32_t KeyboardKeyNumber(uint32_t scanCode, bool extended);
// The 256-byte key state in DirectInput numbering (scan code, +0x80 for an
// extended key): nonzero while down.
const uint8_t* KeyboardDirectInputState();
// The keyboard's long name of a key, localized.
const char* KeyboardKeyLongName(int32_t keyNumber);

// ---- mouse ----
// Messages 0x200 .. 0x20D of the window procedure: queued for the poll, and
// the mouse captured while a button is down.
void MouseForwardMessages(void* window, uint32_t message, uint64_t wParam, int64_t lParam);
void MouseLockCursor();
void MouseUnlockCursor();
void MouseResetState();
// Client pixels: the last tracked position while frozen, else the system
// cursor's.
void MouseGetCursorPos(int32_t* x, int32_t* y);
bool MouseIsInsideClient();
void MouseSetFrozen(bool frozen);
bool MouseIsFrozen();
// The game window and its back-buffer size the mouse driver reads against
// (the device's; tests set their own).
struct MouseTarget {
    void* window = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};
using MouseTargetFn = MouseTarget (*)();
void MouseSetTargetSource(MouseTargetFn source);
// The lock position in client pixels (MouseUnlockCursor puts the drawn
// cursor there).
void MouseGetLockPosition(int32_t* x, int32_t* y);
