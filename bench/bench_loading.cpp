// The starter skirmish's load as the program runs it (system open, the game
// loop's entry on the starter map, the first battle frame, close), with the
// loading screen: the movie screen ("movie_over_bare") and the logo scene
// ("logo_over_bare"), each against the same load without any loading
// screen (the screen's hooks and the load steps' redraw unset) in the same
// run. Only the game loop's entry is timed: from the loading screen's start
// to its end. Goal: at most 1.05.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchRatio.h"
#include "core/LConfig.h"
#include "core/LFileSystem.h"
#include "platform/PlatMessages.h"
#include "program/Program.h"
#include "services/SaveFolder.h"
#include "services/WorldSave.h"
#include "shell/FrontEndGameManager.h"
#include "world/LoadScreenScene.h"

namespace {

enum class Screen { Bare, Movie, Logo };

std::chrono::steady_clock::time_point s_start;
double s_loadNs = 0.0;

void TimeLoad(const char* step, void*) {
    if (std::strcmp(step, "LoadScreenBegin") == 0) s_start = std::chrono::steady_clock::now();
    if (std::strcmp(step, "GamePadsReset") == 0)
        s_loadNs +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - s_start).count();
    if (std::strcmp(step, "InterfaceUpdate") == 0) g_Program.RequestClose();
}

// One run of the program on the starter map; the time of its load.
double LoadOnce(Screen screen) {
    char config[] = "/tmp/palisade_bench_loading_XXXXXX";
    if (!mkdtemp(config)) return 0.0;
    setenv("XDG_CONFIG_HOME", config, 1);
    setenv("XDG_DATA_HOME", config, 1);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(PALISADE_BINARY_DIR "/data");
    g_pDataFileSystem = new LFileSystem("");
    LConfig::ReadFile("config.cfg", true);
    const std::string saves = std::string(config) + "/saves";
    std::filesystem::create_directories(saves);
    g_saveFolderPath.Set(saves.c_str());
    OpenFrontEndGameManager();
    plat::ClearMessageQueue();
    plat::SetThreadMessageProc(&ProgramWindowProc);
    g_Program.ClearCloseRequest();
    g_Program.SetIdentity(nullptr, nullptr, "sol/kld_mp04_test_map.sol -windowed -res 800 600");
    double ns = 0.0;
    if (g_Program.SystemOpen()) {
        const int movieMode = cfg_USE_BINK_FOR_LOAD_SCREEN;
        cfg_USE_BINK_FOR_LOAD_SCREEN = screen == Screen::Logo ? 0 : 1;
        // The bare load: no screen is started and the load steps redraw
        // nothing.
        const LoadScreenHooks hooks = GetLoadScreenHooks();
        auto* const redraw = GetSaveGameServices().drawLoadingScreen;
        if (screen == Screen::Bare) {
            GetLoadScreenHooks() = LoadScreenHooks{};
            GetSaveGameServices().drawLoadingScreen = nullptr;
        }
        s_loadNs = 0.0;
        Program::SetStepHook(&TimeLoad, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        ns = s_loadNs;
        GetLoadScreenHooks() = hooks;
        GetSaveGameServices().drawLoadingScreen = redraw;
        cfg_USE_BINK_FOR_LOAD_SCREEN = movieMode;
        g_Program.Close();
    }
    plat::SetThreadMessageProc(nullptr);
    plat::ClearMessageQueue();
    g_Program.ClearCloseRequest();
    CloseFrontEndGameManager();
    delete g_pDataFileSystem;
    g_pDataFileSystem = nullptr;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(config);
    return ns;
}

void BM_LoadWithScreens(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    double bare = 0, movie = 0, logo = 0;
    for (auto _ : state) {
        bare += LoadOnce(Screen::Bare);
        movie += LoadOnce(Screen::Movie);
        logo += LoadOnce(Screen::Logo);
    }
    const double n = double(state.iterations());
    RatioCounters(state, n, "movie", movie, "bare", bare);
    state.counters["logo_ns"] = logo / n;
    state.counters["logo_over_bare"] = bare > 0 ? logo / bare : 0;
}
BENCHMARK(BM_LoadWithScreens)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(nullptr, 24);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
