// The mouse state machine of the main screen in editor mode: idle, a click,
// a drag or a long hold of one of the three buttons, or left and right held
// together. The owner says through OnState whether a state may be entered
// and acts on entering, staying and leaving.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>

class MouseFSM {
public:
    enum State : int32_t {
        IDLE = 0,
        CLICK_LEFT = 1,
        CLICK_RIGHT = 2,
        CLICK_MIDDLE = 3,
        DRAG_LEFT = 4,
        DRAG_RIGHT = 5,
        DRAG_MIDDLE = 6,
        HOLD_LEFT = 7,
        HOLD_RIGHT = 8,
        HOLD_MIDDLE = 9,
        BOTH_BUTTONS = 10,
    };
    enum Stage : int32_t { ENTER = 0, STAY = 1, LEAVE = 2, QUERY = 3 };

    // One frame of the three buttons (left, right, middle).
    struct Buttons {
        bool held[3] = {};
        bool clicked[3] = {};
    };

    virtual ~MouseFSM() = default;

    // One step from the live controls and the real clock.
    void Update(float argument, int32_t cursorX, int32_t cursorY);
    // One step from given buttons at now seconds of the real clock.
    void Step(float argument, int32_t cursorX, int32_t cursorY, const Buttons& buttons, float now);

    int32_t GetMouseState() const { return m_state; }
    bool IsPressPending() const { return m_pressPending != 0; }
    int32_t GetPressX() const { return m_pressX; }
    int32_t GetPressY() const { return m_pressY; }
    int32_t GetMouseX() const { return m_mouseX; }
    int32_t GetMouseY() const { return m_mouseY; }
    void ResetMouseState();

protected:
    virtual bool OnState(int32_t state, int32_t stage, float argument) = 0;
    virtual void OnStateChange(int32_t oldState, int32_t newState) = 0;

private:
    bool TryState(int32_t candidate, int32_t& newState, float argument);

    int32_t m_state = IDLE;
    float m_pressTime[3] = {};
    uint8_t m_previousHeld[3] = {};
    uint8_t m_pressPending = 0;
    int32_t m_pressX = 0, m_pressY = 0;
    int32_t m_pressCopyX = 0, m_pressCopyY = 0;
    int32_t m_mouseX = 0, m_mouseY = 0;
};
