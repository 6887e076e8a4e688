// State every interface component shares, and the joints to the parts of the
// interface that keep it: the display manager writes the screen rectangle and
// the cursor positions, the cursor interface the cursor container, capture
// display and tooltip container; the controls and game pads are read through
// UIInputHooks (the input layer installs them).
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>

#include "core/LSafePointer.h"
#include "core/Rect2f.h"

class LogSource;
class LXMLElement;
class StandardComponent;
class StandardContainer;

struct UIFrameworkState {
    // The interface screen rectangle that roots resolve against.
    Rect2f screenRect{0.0f, 0.0f, 1024.0f, 768.0f};
    // The interface cursor and its position before the last snap.
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t previousCursorX = 0;
    int32_t previousCursorY = 0;
    // Where the mouse itself is (menu navigation tells a pad-moved cursor
    // from the mouse by it).
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    // The component that holds the game-pad highlight.
    LSafePointer<StandardComponent> highlightOwner;
    // The top container under the mouse, the container that holds the mouse,
    // and the container of the component whose tooltip is showing.
    LSafePointer<StandardComponent> cursorContainer;
    LSafePointer<StandardComponent> captureDisplay;
    LSafePointer<StandardComponent> tooltipContainer;
};

UIFrameworkState& GetUIFrameworkState();

// The interface's warnings (bad layouts, refused messages).
LogSource& LogInterface();

struct UIInputHooks {
    // ui (the controls): the live value of a named control; null when unknown.
    // Who installs other controls here, or moves the ones it returns, calls
    // UIControlsChanged so that resolved controls are looked up again.
    const int32_t* (*controlsGetPointer)(const char* name) = nullptr;
    // ui (the game pads): axis 0..3 (left x, left y, right x, right y) of
    // game pad 0, now or in the previous poll; -1..1.
    float (*padStick)(int32_t axis, bool previous) = nullptr;
    // ui (the game pads): trigger 0 left, 1 right of game pad 0.
    int32_t (*padTrigger)(int32_t trigger, bool previous) = nullptr;
    // ui (the game pads): logical button 0..15 of game pad 0 is down.
    bool (*padButton)(int32_t button, bool previous) = nullptr;
    // ui (the game pads): the d-pad mask (1 up, 2 down, 4 left, 8 right).
    int32_t (*padDPad)(bool previous) = nullptr;
};
inline UIInputHooks& GetUIInputHooks() {
    static UIInputHooks hooks;
    return hooks;
}

// A control counts as active when it exists and its value is not 0.
inline bool UIControlActive(const int32_t* control) { return control && *control != 0; }
// The control of that name through the hooks (null without them).
const int32_t* UIControl(const char* name);

// The controls' generation: it moves on whenever a named control may
// resolve elsewhere (the controls opened or closed, a key map read).
void UIControlsChanged();
namespace ui_detail {
extern uint32_t controlsGeneration;
}
inline uint32_t UIControlsGeneration() { return ui_detail::controlsGeneration; }

// A control resolved by name once, and again only when the controls change
// (or other hooks are installed): what an update reads each time instead of
// a lookup by name. The name is a literal that outlives the control.
class UINamedControl {
public:
    explicit UINamedControl(const char* name) : m_name(name) {}
    const int32_t* Get() {
        if (m_generation != ui_detail::controlsGeneration || m_lookup != GetUIInputHooks().controlsGetPointer)
            Resolve();
        return m_control;
    }
    bool Active() { return UIControlActive(Get()); }

private:
    void Resolve();

    const char* m_name;
    const int32_t* m_control = nullptr;
    uint32_t m_generation = 0;  // 0: never resolved
    const int32_t* (*m_lookup)(const char*) = nullptr;
};
