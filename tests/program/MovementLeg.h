// One leg of the movement cursor as a player gives it, through SDL events
// pushed between frames: the waypoint button (a click on the play mode's
// button) puts the cursor up ahead of the focus craft, the yaw keys turn it,
// as a player watching it would, until it points at the aim, and the button
// again sends the selection there in one move order.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "command/MovementMode.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "support/SdlEvents.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"

namespace playinput {

// Every event goes through push (the caller may keep them).
using Push = std::function<void(const SDL_Event&)>;

inline void Key(const Push& push, uint32_t window, SDL_Scancode scancode, SDL_Keycode sym, bool down) {
    push(KeyEvent(window, scancode, sym, down));
}

// The left button's events, or the motion, at window pixels.
inline void Mouse(const Push& push, uint32_t window, uint32_t type, int x, int y) {
    push(type == SDL_MOUSEMOTION
             ? MotionEvent(window, x, y)
             : MouseButtonEvent(window, SDL_BUTTON_LEFT, type == SDL_MOUSEBUTTONDOWN, x, y));
}

// The main screen's selection, sorted.
inline std::vector<EntityHandle> Selection() {
    std::vector<EntityHandle> out;
    if (OverViewImp* screen = GetMainOverview())
        out.assign(screen->GetSelectionHandles(),
                   screen->GetSelectionHandles() + screen->GetSelectionCount());
    std::sort(out.begin(), out.end());
    return out;
}

inline Craft* LiveCraftOf(EntityHandle h) {
    Craft* c = dynamic_cast<Craft*>(HandleToGameObject(h));
    return c && !c->IsDying() && !c->IsDead() ? c : nullptr;
}

inline float Bearing(const Vector3& from, const Vector3& to) {
    return std::atan2(to.x - from.x, to.z - from.z);
}

inline float WrapPi(float a) {
    while (a > 3.14159265f) a -= 6.2831853f;
    while (a < -3.14159265f) a += 6.2831853f;
    return a;
}

// A click on a button of the play mode's tree, in window pixels, over the
// frames at .. at + 4; true on its last frame. An empty why when it failed.
inline bool ClickButton(const Push& push, uint32_t window, const char* name, int since, int at,
                        std::string& why) {
    if (since < at || since > at + 4) return false;
    OverViewImp* screen = GetMainOverview();
    UIMode* root = screen ? screen->GetRootMode() : nullptr;
    auto* button = root ? dynamic_cast<StandardButton*>(root->FindChild(name, nullptr)) : nullptr;
    SDL_Window* w = SDL_GetWindowFromID(window);
    if (!button || !w) {
        why = std::string("no button ") + name;
        return false;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    const Rect2f screenRect = GetUIFrameworkState().screenRect;
    const Vector2 c = button->GetScreenRect().GetCenter();
    const int x = int(c.x / screenRect.width * float(width)),
              y = int(c.y / screenRect.height * float(height));
    if (since == at) Mouse(push, window, SDL_MOUSEMOTION, x, y);
    if (since == at + 2) Mouse(push, window, SDL_MOUSEBUTTONDOWN, x, y);
    if (since == at + 4) Mouse(push, window, SDL_MOUSEBUTTONUP, x, y);
    return since == at + 4;
}

struct MovementLeg {
    int step = 0, start = 0, turning = 0, legs = 0;
    bool cursorUp = false;
    std::string why;  // set when the leg cannot go on
    // Called at the frame the confirming click starts.
    std::function<void()> onConfirm;

    bool Active() const { return step != 0; }

    // One frame of the leg towards aim, the focus craft's; true once confirmed.
    bool Frame(const Push& push, uint32_t window, int frame, EntityHandle focusHandle, const Vector3& aim) {
        auto* cursor = dynamic_cast<MovementMode*>(FindUIMode("CursorMovement"));
        Craft* focus = LiveCraftOf(focusHandle);
        if (!cursor || !focus) {
            why = cursor ? "the focus craft is gone" : "no movement cursor mode";
            return false;
        }
        if (step == 0) start = frame, step = 1;
        const int since = frame - start;
        switch (step) {
            case 1:
                if (ClickButton(push, window, "WaypointButton", since, 1, why)) step = 2;
                break;
            case 2: {
                if (since < 10) break;
                if (!cursor->IsActive() || !cursor->GetCursor().m_visible) {
                    why = "the waypoint button put no cursor up";
                    break;
                }
                cursorUp = true;
                const Vector3 ship = focus->GetTransformPosition();
                const float miss = WrapPi(Bearing(ship, aim) - Bearing(ship, cursor->GetDestination()));
                const int want = miss > 0.06f ? 1 : miss < -0.06f ? -1 : 0;
                if (want != turning) {
                    if (turning > 0) Key(push, window, SDL_SCANCODE_KP_6, SDLK_KP_6, false);
                    if (turning < 0) Key(push, window, SDL_SCANCODE_KP_4, SDLK_KP_4, false);
                    if (want > 0) Key(push, window, SDL_SCANCODE_KP_6, SDLK_KP_6, true);
                    if (want < 0) Key(push, window, SDL_SCANCODE_KP_4, SDLK_KP_4, true);
                    turning = want;
                }
                if (want == 0 || since > 300) {
                    if (turning != 0)
                        Key(push, window, turning > 0 ? SDL_SCANCODE_KP_6 : SDL_SCANCODE_KP_4,
                            turning > 0 ? SDLK_KP_6 : SDLK_KP_4, false);
                    turning = 0;
                    step = 3;
                    start = frame;
                }
                break;
            }
            case 3:
                // The keys are up; the cursor stays where they turned it.
                if (since == 5 && onConfirm) onConfirm();
                if (ClickButton(push, window, "WaypointButton", since, 5, why)) step = 4;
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

}  // namespace playinput
