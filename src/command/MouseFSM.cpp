/*
 * Turns three held flags and three click flags into one current state, with at most one change per
 * step. Update samples the controls and the clock, and Step picks a candidate and asks the owner
 * about it with QUERY. The owner then gets STAY, or LEAVE, OnStateChange and ENTER in that order.
 * A press stays pending until it becomes a hold, a drag or, on release, a click.
 */
#include "command/MouseFSM.h"

#include "services/GameClock.h"
#include "ui/UIFramework.h"

namespace {

const char* const kHold[3] = {"left_hold", "right_hold", "middle_hold"};
const char* const kClick[3] = {"left_click", "right_click", "middle_click"};

}  // namespace

void MouseFSM::ResetMouseState() {
    m_state = IDLE;
    for (int b = 0; b < 3; ++b) {
        m_pressTime[b] = 0.0f;
        m_previousHeld[b] = 0;
    }
    m_pressPending = 0;
}

void MouseFSM::Update(float argument, int32_t cursorX, int32_t cursorY) {
    Buttons buttons;
    for (int b = 0; b < 3; ++b) {
        buttons.held[b] = UIControlActive(UIControl(kHold[b]));
        buttons.clicked[b] = UIControlActive(UIControl(kClick[b]));
    }
    Step(argument, cursorX, cursorY, buttons, GameClockGetRealElapsed());
}

// newState changes only when the owner accepts; a candidate equal to it is turned down without a
// question.
bool MouseFSM::TryState(int32_t candidate, int32_t& newState, float argument) {
    if (candidate == newState || !OnState(candidate, QUERY, argument)) return false;
    newState = candidate;
    return true;
}

void MouseFSM::Step(float argument, int32_t cursorX, int32_t cursorY, const Buttons& buttons, float now) {
    m_mouseX = cursorX;
    m_mouseY = cursorY;
    int32_t newState = m_state;
    const bool bothHeld = buttons.held[0] && buttons.held[1];
    // The chord is tried first, even in the middle of a drag or hold. If the owner refuses it, the
    // current state's own rules below still run.
    if (bothHeld && m_state != BOTH_BUTTONS && OnState(BOTH_BUTTONS, QUERY, argument))
        newState = BOTH_BUTTONS;
    if (newState == m_state) {
        switch (m_state) {
            case IDLE:
            case CLICK_LEFT:
            case CLICK_RIGHT:
            case CLICK_MIDDLE: {
                // Idle is the fallback, so a click state ends on the next step unless a new press
                // leads elsewhere.
                newState = IDLE;
                bool taken = false;
                for (int b = 0; b < 3 && !taken; ++b) {
                    if (!buttons.held[b]) continue;
                    if (buttons.clicked[b]) {
                        m_pressTime[b] = now;
                        m_pressX = m_pressCopyX = cursorX;
                        m_pressY = m_pressCopyY = cursorY;
                        m_pressPending = 1;
                    }
                    // A button still down after a chord or drag has no pending press, so it starts
                    // nothing until it is clicked again.
                    if (!m_pressPending) continue;
                    // Hold is asked before drag and gets the seconds since the press: pressed at
                    // 10.0, now 10.4, it gets 0.4. For the right button, b = 1, the candidates are
                    // states 8 and 5.
                    if (TryState(HOLD_LEFT + b, newState, now - m_pressTime[b]) ||
                        TryState(DRAG_LEFT + b, newState, argument)) {
                        m_pressPending = 0;
                        taken = true;
                    }
                }
                if (!taken && m_pressPending) {
                    // A button held last step and up now ends the pending press as a click; b = 1
                    // gives CLICK_RIGHT.
                    for (int b = 0; b < 3; ++b) {
                        if (m_previousHeld[b] && !buttons.held[b]) {
                            newState = CLICK_LEFT + b;
                            m_pressPending = 0;
                            break;
                        }
                    }
                }
                break;
            }
            case DRAG_LEFT:
            case HOLD_LEFT:
                if (!buttons.held[0]) newState = IDLE;
                break;
            case DRAG_RIGHT:
            case HOLD_RIGHT:
                if (!buttons.held[1]) newState = IDLE;
                break;
            case DRAG_MIDDLE:
            case HOLD_MIDDLE:
                if (!buttons.held[2]) newState = IDLE;
                break;
            case BOTH_BUTTONS:
                if (!buttons.held[0] || !buttons.held[1]) newState = IDLE;
                break;
            default:
                newState = IDLE;
                break;
        }
    }
    if (newState == m_state) {
        // Only the answer to QUERY counts; the results of STAY, LEAVE and ENTER are ignored.
        OnState(m_state, STAY, argument);
    } else {
        const int32_t old = m_state;
        // m_state keeps the old value until the end of the step, so GetMouseState called from
        // these callbacks still returns the old state.
        OnState(old, LEAVE, argument);
        OnStateChange(old, newState);
        OnState(newState, ENTER, argument);
        m_pressPending = 0;
    }
    // Stored after the release test above, which needs the previous step's values.
    for (int b = 0; b < 3; ++b) m_previousHeld[b] = buttons.held[b] ? 1 : 0;
    m_state = newState;
}
