// SDL events pushed as a player's keyboard and mouse send them, into the
// window whose events the program's frame reads.
#pragma once

#include <SDL.h>

#include <cstdint>

inline SDL_Event KeyEvent(uint32_t window, SDL_Scancode scancode, SDL_Keycode sym, bool down,
                          uint16_t mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

inline SDL_Event MotionEvent(uint32_t window, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// A mouse button (SDL_BUTTON_LEFT, ...) going down or up at window pixels.
inline SDL_Event MouseButtonEvent(uint32_t window, uint8_t button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

inline void PushKey(uint32_t window, SDL_Scancode scancode, SDL_Keycode sym, bool down, uint16_t mod = 0) {
    SDL_Event e = KeyEvent(window, scancode, sym, down, mod);
    SDL_PushEvent(&e);
}

inline void PushMotion(uint32_t window, int x, int y) {
    SDL_Event e = MotionEvent(window, x, y);
    SDL_PushEvent(&e);
}

inline void PushMouseButton(uint32_t window, uint8_t button, bool down, int x, int y) {
    SDL_Event e = MouseButtonEvent(window, button, down, x, y);
    SDL_PushEvent(&e);
}

// Wheel notches (positive: away from the player) at the cursor.
inline void PushWheel(uint32_t window, int notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window;
    e.wheel.y = notches;
    SDL_PushEvent(&e);
}
