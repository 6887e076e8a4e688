// Named controls and the key-map files that bind keys, buttons and mouse
// axes to them. Code that reacts to input asks for a control by name once
// (ControlsGetPointer) and reads the value behind the pointer every frame.
// The bindings: discrete maps (chords of up to 8 key or button states that
// drive hold and click controls), analog controls (a device channel, signed
// and gated by a chord) and the analog sinks they feed.
// Threads: set up and closed on the main thread; the lookups run on the main
// thread; the bindings' runtime fields change only under the input lock
// (InputSampling.h).
#pragma once

#include <cstdint>

#include "core/LStr.h"

class LogSource;
extern LogSource LOG_INPUT;

enum InputControlKind : int32_t { INPUT_ANALOG = 0, INPUT_HOLD = 1, INPUT_CLICK = 2 };

struct InputControl {
    char name[32];
    int32_t* value;  // in the live state, or null
    int32_t kind;
    int32_t defaultValue;  // analog only, control units
    int32_t minimum;
    int32_t maximum;
    int32_t shift;  // right shift of the 16.16 output
};

// Built-in rows, then the key maps (user.map else input.map, then
// dev_input.map), the keyboard device opened and flushed, the common
// pointers resolved; the input layer is not ready until sampling starts.
void InitControlTable();
// Reads the key-map files in order; each file's result is ignored.
void ReadKeyMapFiles();
// Reads one key-map text (name is for the messages). 1 when its end was
// reached, 0 when reading stopped at an error (bindings made before it stay).
int ReadKeyMapText(const char* text, size_t length);
// Forgets every binding, device and row.
void InputCloseControls();

// The value of a control in the current snapshot; "key" gives the typed
// character. A known control without a value, and an unknown name (logged),
// give a value of that name's own, 0 at each lookup.
int32_t* ControlsGetPointer(const char* name);
// " <display name>" for every discrete map bound to the control, in
// registration order; empty for an unknown name or no map.
LStr ControlsGetLocalizedHotkey(const char* name);
int32_t ControlsGetCount();
// The row, and in value (when given) its value in the current snapshot (or
// the no-value dummy). Null for a bad index.
const InputControl* ControlsGetByIndex(int32_t index, int32_t** value = nullptr);
// The row of that name (any case), or null.
const InputControl* ControlsFind(const char* name);

// Pointers into the current snapshot for code that reads them directly.
struct InputCommonControls {
    int32_t* alt = nullptr;
    int32_t* control = nullptr;
    int32_t* shift = nullptr;
    int32_t* left_hold = nullptr;
    int32_t* left_click = nullptr;
    int32_t* left_double_click = nullptr;
    int32_t* mouse_locked = nullptr;
    int32_t* mouse_wheel = nullptr;
    int32_t* cursor_dx = nullptr;
    int32_t* cursor_dy = nullptr;
};
extern InputCommonControls g_inputCommon;

// The key-map files' folder for "user.map": the player's settings folder.
// Tests point it elsewhere; empty means the settings folder.
void InputSetUserMapFolder(const char* folder);
