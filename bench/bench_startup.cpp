// Start-up: from process start to the first game frame on the starter
// mission (the "First game frame" line of the system log), against a bare
// program that opens the same window and exits. Both run headless in a
// private copy of the data folder; the ratio line is the figure to watch.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "BenchRatio.h"

extern char** environ;

namespace {

std::string s_binDir;
std::string s_workDir;
std::string s_rootDir;

std::string SelfDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string dir(path);
    return dir.substr(0, dir.rfind('/'));
}

// A copy of the build's data with the system log flushed to logs/startup.txt,
// and private user folders, so no other run's lock or settings are seen.
bool SetUp() {
    if (!s_workDir.empty()) return true;
    s_binDir = SelfDir();
    char base[] = "/tmp/bench_startup.XXXXXX";
    if (!mkdtemp(base)) return false;
    const std::string root = base;
    s_rootDir = root;
    const std::string copy =
        "cp -R '" + s_binDir + "/data' '" + root + "/work' && mkdir -m 700 '" + root + "/run'";
    if (std::system(copy.c_str()) != 0) return false;
    s_workDir = root + "/work";
    std::ofstream(s_workDir + "/log.cfg", std::ios::app) << "\nLOG_SYSTEM SET FLUSH startup.txt\n";
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}

pid_t Spawn(const std::string& exe, const char* arg) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, s_workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(arg), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool LogHas(const std::string& path, const char* line) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(line) != std::string::npos;
}

void BM_BareWindow(benchmark::State& state) {
    if (!SetUp()) return state.SkipWithError("no data copy");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Spawn(s_binDir + "/startup_bare_window", nullptr);
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("the bare window program failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_StartToFirstFrame(benchmark::State& state) {
    if (!SetUp()) return state.SkipWithError("no data copy");
    const std::string log = s_workDir + "/logs/startup.txt";
    for (auto _ : state) {
        std::remove(log.c_str());
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Spawn(s_binDir + "/palisade", "sol/kld_mp04_test_map.sol");
        if (pid < 0) return state.SkipWithError("palisade did not start");
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            seen = LogHas(log, "First game frame");
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!seen) return state.SkipWithError("no first game frame within 30 s");
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_BareWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int result = RunWithRatios(argc, argv, "BM_BareWindow/iterations:5/manual_time", 44);
    // The data copy is ours alone: leave nothing of it behind in /tmp.
    if (!s_rootDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(s_rootDir, ignored);
    }
    return result;
}
