// Frames per second of the graphics engine's bare frame (Update, Tick,
// BeginScene, EndScene3D, EndFrame: present through the gamma ramp, then
// clear) at 800 x 600 on the offscreen driver, against a bare SDL/OpenGL
// clear-and-swap loop of the same size measured in the same run. Each frame
// waits for the driver (glFinish), so both sides count drawn frames.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "BenchClearSwap.h"
#include "BenchRatio.h"
#include "platform/PlatGfx.h"
#include "render/Render.h"

namespace {

void EngineFrames(benchmark::State& state, int multisample) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Quarn3D_GraphicsSettings settings;
    settings.m_multisample = multisample;
    auto* engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &settings);
    if (engine->Init(nullptr, nullptr) != 0) {
        state.SkipWithError("no window framework");
        delete engine;
        return;
    }
    engine->SetActive(true);
    engine->Update();
    if (!engine->m_device) {
        state.SkipWithError("no device");
        engine->Shutdown();
        delete engine;
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        engine->Update();
        t += 1.0f / 60.0f;
        if (engine->Tick(t) == 0 && engine->m_device->BeginScene(nullptr) == 0) {
            engine->m_device->EndScene3D();
            engine->m_device->EndFrame();
        }
        glFinish();  // a frame counts once the driver has drawn it
    }
    glFinish();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    engine->Shutdown();
    delete engine;
}

void BM_EngineFrame(benchmark::State& state) { EngineFrames(state, 0); }
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineFrameMsaa4(benchmark::State& state) { EngineFrames(state, 4); }
BENCHMARK(BM_EngineFrameMsaa4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: a window of the same size, cleared and swapped.
void BM_BareClearSwap(benchmark::State& state) { BenchClearSwap(state, 800, 600, GL_COLOR_BUFFER_BIT); }
BENCHMARK(BM_BareClearSwap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareClearSwap/real_time", 40); }
