// The play road of a move order as a player gives it with the keys and the
// mouse: a click on a button of the mode tree, and one leg of the movement
// cursor (the waypoint button puts it up ahead of the focus craft, the
// pitch keys turn it until it points at the goal, the button again sends
// the selection there). Every event goes through the caller's push, so a
// test may keep what it pushed.
#pragma once

#include <SDL.h>

#include <cmath>
#include <functional>
#include <string>

#include "command/MovementMode.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "object/Craft.h"
#include "support/SdlEvents.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"

using SdlPush = std::function<void(const SDL_Event&)>;

// A click on the component's centre, in window pixels, over the updates at
// .. at + 4 (since counts them); true on its last one. A missing component
// or window fills why.
inline bool ClickComponent(const SdlPush& push, uint32_t window, const StandardComponent* component,
                           int since, int at, std::string& why) {
    if (since < at || since > at + 4) return false;
    SDL_Window* sdl = SDL_GetWindowFromID(window);
    if (!component || !sdl) {
        why = component ? "no window" : "no component to click";
        return false;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    const Rect2f rect = GetUIFrameworkState().screenRect;
    const Vector2 c = component->GetScreenRect().GetCenter();
    const int x = int(c.x / rect.width * float(w)), y = int(c.y / rect.height * float(h));
    if (since == at) push(MotionEvent(window, x, y));
    if (since == at + 2) push(MouseButtonEvent(window, SDL_BUTTON_LEFT, true, x, y));
    if (since == at + 4) push(MouseButtonEvent(window, SDL_BUTTON_LEFT, false, x, y));
    return since == at + 4;
}

// The same on a button of the mode tree found by its name.
inline bool ClickModeButton(const SdlPush& push, uint32_t window, const char* name, int since, int at,
                            std::string& why) {
    if (since < at || since > at + 4) return false;
    OverViewImp* screen = GetMainOverview();
    UIMode* root = screen ? screen->GetRootMode() : nullptr;
    auto* button = root ? dynamic_cast<StandardButton*>(root->FindChild(name, nullptr)) : nullptr;
    if (!button) {
        why = std::string("no button ") + name;
        return false;
    }
    return ClickComponent(push, window, button, since, at, why);
}

// One leg of the movement cursor towards a goal, stepped once an update.
struct MovementCursorLeg {
    int step = 0, start = 0, turning = 0, legs = 0;
    bool cursorUp = false;
    std::string why;  // not empty: the leg failed

    static float Bearing(const Vector3& from, const Vector3& to) {
        return std::atan2(to.x - from.x, to.z - from.z);
    }
    static float WrapPi(float a) {
        while (a > 3.14159265f) a -= 6.2831853f;
        while (a < -3.14159265f) a += 6.2831853f;
        return a;
    }

    // now counts the caller's updates; onConfirm runs as the confirming
    // click starts. True once the leg is confirmed.
    bool Step(const SdlPush& push, uint32_t window, int now, const Craft* focus, const Vector3& goal,
              const std::function<void()>& onConfirm = nullptr) {
        auto* cursor = dynamic_cast<MovementMode*>(FindUIMode("CursorMovement"));
        if (!cursor || !focus) {
            why = cursor ? "the focus craft is gone" : "no movement cursor mode";
            return false;
        }
        if (step == 0) start = now, step = 1;
        const int since = now - start;
        auto key = [&](int dir, bool down) {
            if (dir > 0) push(KeyEvent(window, SDL_SCANCODE_KP_6, SDLK_KP_6, down));
            if (dir < 0) push(KeyEvent(window, SDL_SCANCODE_KP_4, SDLK_KP_4, down));
        };
        switch (step) {
            case 1:
                if (ClickModeButton(push, window, "WaypointButton", since, 1, why)) step = 2;
                break;
            case 2: {
                if (since < 10) break;
                if (!cursor->IsActive() || !cursor->GetCursor().m_visible) {
                    why = "the waypoint button put no cursor up";
                    break;
                }
                cursorUp = true;
                const Vector3 ship = focus->GetTransformPosition();
                const float miss = WrapPi(Bearing(ship, goal) - Bearing(ship, cursor->GetDestination()));
                const int want = miss > 0.06f ? 1 : miss < -0.06f ? -1 : 0;
                if (want != turning) {
                    key(turning, false);
                    key(want, true);
                    turning = want;
                }
                if (want == 0 || since > 300) {
                    key(turning, false);
                    turning = 0;
                    step = 3;
                    start = now;
                }
                break;
            }
            case 3:
                // The keys are up; the cursor stays where they turned it.
                if (since == 5 && onConfirm) onConfirm();
                if (ClickModeButton(push, window, "WaypointButton", since, 5, why)) step = 4;
                break;
            case 4:
                if (since >= 12) {
                    step = 0;
                    ++legs;
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    }
};
