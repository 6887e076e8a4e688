// Textures load on their own thread: a busy machine can draw a frame before
// they arrive. A picture is captured again until the load queue is empty and
// two captures agree (a frame that never repeats stays as the last one).
#pragma once

#include <chrono>
#include <thread>
#include <utility>

#include "render/Quarn3D_Texture.h"

template <class Capture, class Same>
auto CaptureUntilSettled(Capture capture, Same same, int tries, int pauseMs) {
    auto last = capture();
    for (int i = 0; i < tries; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        auto next = capture();
        const bool settled = Quarn3D_IsTextureQueueClear(0.0f) && same(next, last);
        last = std::move(next);
        if (settled) break;
    }
    return last;
}
