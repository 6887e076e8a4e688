// For the tests that drive the HUD's panels through the real input road:
// interface units (the interface framework's screen rectangle) on a
// window's pixels, a click pushed there over a few frames, a window's
// picture cut to an interface rectangle, and the player's key map with the
// developer's interface switch ("INVALID") on the real Insert key.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/Rect2f.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_Camera.h"
#include "ui/CursorObject.h"
#include "ui/UIFramework.h"

inline int InterfaceToPixelX(float x, int windowWidth) {
    return int(x * float(windowWidth) / GetUIFrameworkState().screenRect.width + 0.5f);
}
inline int InterfaceToPixelY(float y, int windowHeight) {
    return int(y * float(windowHeight) / GetUIFrameworkState().screenRect.height + 0.5f);
}

// A click of the button at an interface point, one step a frame: the
// mouse moves there at frame `at`, presses 3 frames later and lets go 3
// after that.
inline void PushInterfaceClick(uint32_t window, int windowWidth, int windowHeight, uint8_t button, float x,
                               float y, int frame, int at) {
    const int px = InterfaceToPixelX(x, windowWidth), py = InterfaceToPixelY(y, windowHeight);
    if (frame == at) PushMotion(window, px, py);
    if (frame == at + 3) PushMouseButton(window, button, true, px, py);
    if (frame == at + 6) PushMouseButton(window, button, false, px, py);
}

// The left button clicked so on the centre of an interface rectangle.
inline void PushInterfaceClick(uint32_t window, int windowWidth, int windowHeight, const Rect2f& r, int frame,
                               int at) {
    PushInterfaceClick(window, windowWidth, windowHeight, SDL_BUTTON_LEFT, r.x + r.width / 2,
                       r.y + r.height / 2, frame, at);
}

// A key pressed at frame `at` and let go 3 frames later.
inline void PushKeyTap(uint32_t window, SDL_Scancode code, SDL_Keycode sym, int frame, int at) {
    if (frame == at) PushKey(window, code, sym, true);
    if (frame == at + 3) PushKey(window, code, sym, false);
}

// Window pixels of a world point in front of the interface's camera, 2 pixels
// inside its viewport; false when it lies behind or outside.
inline bool WorldPointOnWindow(const Vector3& at, int& x, int& y) {
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return false;
    const Vector3 d = at - camera->GetPosition();
    const Vector3 forward = camera->m_cameraMatrix.GetRow(2);
    if (double(d.x) * forward.x + double(d.y) * forward.y + double(d.z) * forward.z <= 0.0) return false;
    const Vector2 p = camera->ProjectToScreen(at);
    const Rect2f view = camera->GetViewport();
    if (p.x < 2.0f || p.y < 2.0f || p.x >= view.width - 2.0f || p.y >= view.height - 2.0f) return false;
    x = int(p.x);
    y = int(p.y);
    return true;
}

// The part of a window-sized picture inside an interface rectangle.
inline refpicture::Picture CropInterfaceRect(const refpicture::Picture& p, const Rect2f& r) {
    const int x0 = std::max(0, InterfaceToPixelX(r.x, p.width));
    const int y0 = std::max(0, InterfaceToPixelY(r.y, p.height));
    const int x1 = std::min(p.width, InterfaceToPixelX(r.x + r.width, p.width));
    const int y1 = std::min(p.height, InterfaceToPixelY(r.y + r.height, p.height));
    refpicture::Picture out{x1 - x0, y1 - y0, {}};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.pixels.push_back(p.pixels[size_t(y) * size_t(p.width) + size_t(x)]);
    return out;
}

// The starter key map (the working folder's input.map) with "INVALID" on
// GreyInsert, written as the player's user.map under the config folder;
// false when the starter map could not be read.
inline bool WriteDeveloperSwitchKeyMap(const std::filesystem::path& config) {
    std::ifstream in("input.map", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return false;
    std::filesystem::create_directories(config / "palisade");
    std::ofstream(config / "palisade" / "user.map", std::ios::binary)
        << text << "\nINVALID {\n\t+ keyboard GreyInsert\n}\n";
    return true;
}
