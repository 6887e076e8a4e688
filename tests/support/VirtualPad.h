// An SDL virtual game pad with a controller's axes and buttons, as a test
// plugs one in: the device index, -1 when SDL refuses (SDL_GetError says why).
#pragma once

#include <SDL.h>

inline int AttachVirtualGamePad(int (*rumble)(void*, Uint16, Uint16) = nullptr) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Palisade test pad";
    desc.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&desc);
}
