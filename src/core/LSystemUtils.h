// Thin functions over the desktop shell, the settings store that stands in
// for the registry, and the input layer's devices: opening a link (a web
// address or a mail link), building a "mailto:" link with an encoded subject
// and body, reading a settings value, encoding text for a link, releasing the
// mouse, and testing the modifier keys of the keyboard state.
// Threads: the main thread (the input helpers read the input layer's state).
#pragma once

#include <cstdint>

#include "core/LStr.h"

class IStringComposer;

// Reads the text value valueName under subKey (a key path relative to the
// product's key, e.g. "Settings") from the settings store into out, at most
// 511 characters. False when the key or the value can't be read; problems in
// the store's file are logged.
bool LReadRegistryString(const char* subKey, const char* valueName, LStr& out);

class LSystemUtils {
public:
    // Opens a link with the desktop's handler. A link whose scheme is not one
    // of the web and mail schemes (http, https, mailto), or that has none, is
    // opened as a web address ("http://" is put in front), so no link can name
    // a local file or program. Nothing happens for null.
    static void OpenURL(const char* text);
    // "mailto:" with the encoded address, then "?subject=" and the encoded
    // subject, then "&body=" and the encoded body, in a 2000-byte buffer; the
    // composition stops at the first part that does not fit, and the link is
    // opened with what fitted.
    static void OpenMailLink(const char* address, const char* subject, const char* body);
};

// Appends text to composer, encoded for a link: a line feed becomes "%0D%0A",
// a byte outside the letters, digits and "$-_.+!*'()," becomes '%' and two
// upper-case hex digits, any other byte is copied. False as soon as a
// character does not fit (what came before stays appended); true for null.
bool LUrlEncodeAppend(const char* text, IStringComposer& composer);

// Ends the cursor clip and relative mode and releases the input layer's
// mouse device.
void ReleaseMouse();

// What these helpers need of the input layer (installed by the interface
// when it opens; unset: no key is down, no device to release).
struct SystemUtilsInputHooks {
    // The 256-byte key state (scan code, +0x80 for an extended key).
    const uint8_t* (*keyState)() = nullptr;
    void (*releaseMouseDevice)() = nullptr;
};
SystemUtilsInputHooks& GetSystemUtilsInputHooks();

// True when the left or the right key of the pair is down in the input
// layer's 256-byte key state (key codes 0x1D/0x9D, 0x2A/0x36, 0x38/0xB8).
bool IsCtrlDown();
bool IsShiftDown();
bool IsAltDown();
// The same tests on a given 256-byte key state; false for null.
bool IsCtrlDown(const uint8_t* keyState);
bool IsShiftDown(const uint8_t* keyState);
bool IsAltDown(const uint8_t* keyState);
