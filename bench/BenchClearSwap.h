/*
 * Measures the least a frame can cost, a clear and a swap, in a window and 3.3 core context made
 * and destroyed within the call. Without a context the benchmark is skipped with an error.
 */
#pragma once
// The frame benchmarks' baseline: an OpenGL window of the frame's size on
// SDL's offscreen driver, cleared and swapped each iteration.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>

inline void BenchClearSwap(benchmark::State& state, int width, int height, GLbitfield clearMask) {
    // The final 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("bare", 0, 0, width, height, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        state.SkipWithError("no GL context");
        if (window) SDL_DestroyWindow(window);
        return;
    }
    // No waiting for vertical sync, which would cap the rate.
    SDL_GL_SetSwapInterval(0);
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(clearMask);
        SDL_GL_SwapWindow(window);
        // Waits in each iteration, so the clear's own work is timed too.
        glFinish();
    }
    glFinish();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}
