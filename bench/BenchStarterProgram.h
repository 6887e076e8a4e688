#pragma once
// The whole program opened in the benchmark's process on the starter
// skirmish, as the command line opens it (a private config folder, the
// build's data folder beside the benchmark), and a step run inside the
// program's own loop once the fleets stand (after 60 cycles; a preparing
// step, when given, runs then and the step ten cycles later); the program
// closes after it.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/LConfig.h"
#include "core/LFileSystem.h"
#include "platform/PlatMessages.h"
#include "../tests/support/FrontEndManagerScope.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"

namespace benchstarter {

inline void (*s_prepare)() = nullptr;
inline void (*s_step)() = nullptr;
inline int s_calls = 0;
inline bool s_ran = false;

inline void FrameHook() {
    if (!s_step || s_ran || ++s_calls < 2 * 60 || s_calls % 2 != 0) return;
    if (s_prepare) {
        if (s_calls == 2 * 60) s_prepare();
        if (s_calls < 2 * 70) return;
    }
    s_ran = true;
    s_step();
    g_Program.RequestClose();
}

// The step's result: whether the program opened and the step ran.
inline bool RunInStarterSkirmish(const char* commandLine, void (*step)(), void (*prepare)() = nullptr) {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return false;
    std::string dir(exe, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/')) + "/data";
    char pattern[] = "/tmp/palisade_bench_XXXXXX";
    if (!mkdtemp(pattern)) return false;
    setenv("XDG_CONFIG_HOME", pattern, 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::filesystem::path previous = std::filesystem::current_path();
    if (chdir(dir.c_str()) != 0) return false;
    // The device's owner is the thread the program runs on, as the entry makes it.
    Quarn3D_SetDeviceOwnerThread();
    g_pDataFileSystem = new LFileSystem("");
    LConfig::ReadFile("config.cfg", true);
    FrontEndManagerScope manager;
    manager.Open();
    plat::ClearMessageQueue();
    plat::SetThreadMessageProc(&ProgramWindowProc);
    g_Program.ClearCloseRequest();
    g_Program.SetIdentity(nullptr, nullptr, commandLine);
    s_step = step;
    s_prepare = prepare;
    s_calls = 0;
    s_ran = false;
    if (g_Program.SystemOpen()) {
        g_Program.SetFrameHook(&FrameHook);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        g_Program.Close();
    }
    plat::SetThreadMessageProc(nullptr);
    plat::ClearMessageQueue();
    g_Program.ClearCloseRequest();
    manager.Close();
    delete g_pDataFileSystem;
    g_pDataFileSystem = nullptr;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(pattern);
    s_step = nullptr;
    s_prepare = nullptr;
    return s_ran;
}

}  // namespace benchstarter
