// What the running program presents, read back for picture comparisons.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "object/Entity.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_Texture.h"
#include "rules/InstantActionServices.h"
#include "rules/RtsConfig.h"
#include "support/ReferencePicture.h"
#include "support/SettledCapture.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

// For loops that present on their own: begin before a frame, read after it
// (the frame last presented, at width x height, alpha dropped).
inline bool BeginPresentCapture() {
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    if (device) device->SetPresentCapture(true);
    return device != nullptr;
}
inline refpicture::Picture ReadPresentCapture(int width, int height) {
    refpicture::Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0)};
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    if (!device) return p;
    device->GetPresentedPixels(p.pixels.data(), uint32_t(width), uint32_t(height));
    device->SetPresentCapture(false);
    for (uint32_t& c : p.pixels) c &= 0x00FFFFFFu;
    return p;
}

// What draw() presents, read back at width x height, alpha dropped.
template <class Draw>
refpicture::Picture CapturePresented(int width, int height, Draw&& draw) {
    if (!BeginPresentCapture())
        return refpicture::Picture{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0)};
    draw();
    return ReadPresentCapture(width, height);
}

// The game's frame from the main camera, every object drawn afresh.
inline refpicture::Picture CaptureWorldFrame(int width, int height) {
    return CapturePresented(width, height, [] {
        Entity::ClearRenderedFlags();
        RenderFrame(*GetMainCamera());
    });
}

// The game's frame drawn `passes` times, `pauseMs` apart (the sprites'
// textures load on a worker), without the frame-rate line, read back.
inline refpicture::Picture CaptureSettledWorldFrame(int width, int height, int passes, int pauseMs = 50) {
    Corvane_Camera* camera = GetMainCamera();
    if (!camera)
        return refpicture::Picture{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0)};
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    refpicture::Picture p = CapturePresented(width, height, [camera, passes, pauseMs] {
        for (int i = 0; i < passes; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            Entity::ClearRenderedFlags();
            RenderFrame(*camera);
        }
    });
    FRAMERATE_DISPLAY = framerate;
    return p;
}

// For pictures on a busy machine: the game's frame drawn and read back
// until the texture queue is empty and two frames agree (at most `tries`
// times; a frame that never repeats stays as it is).
inline refpicture::Picture CaptureQuietWorldFrame(int width, int height, int tries = 60) {
    return CaptureUntilSettled(
        [&] { return CaptureSettledWorldFrame(width, height, 1); },
        [](const refpicture::Picture& x, const refpicture::Picture& y) { return x.pixels == y.pixels; },
        tries, 20);
}

// A fleet's reference view: from 600 units off its first place, looking at
// the middle of its three places.
inline void PlaceCameraOverFleetStart(int32_t team) {
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    Vector3 start(0.0f, 0.0f, 0.0f);
    if (GetInstantActionServices().teamStartPosition)
        GetInstantActionServices().teamStartPosition(team, start);
    const Vector3 eye = start + Vector3(0.0f, 250.0f, 545.0f);
    const Vector3 middle = start + Vector3(0.0f, 0.0f, 100.0f);
    Matrix34 view;
    Matrix34LookDirection(view, eye, middle - eye);
    camera->SetTransform(view);
}
