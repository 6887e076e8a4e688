// palisade-lobby: the lobby server of internet games. "-port N" (47802
// unless given); "-patch FILE -patchversion V" offers FILE as the update to
// version V; runs until SIGTERM or SIGINT and then exits 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/PlatLobbyServer.h"
#include "platform/PlatTime.h"

namespace {
// A signal handler may do very little, so Stop only stores this flag and the loop in main does the
// closing. The type makes the store a single step, and volatile makes the loop read it again on
// each pass.
volatile std::sig_atomic_t s_stop = 0;
void Stop(int) { s_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    long port = Network::PlatLobbyServer::kDefaultPort;
    const char* patch = nullptr;
    const char* patchVersion = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            // A nonzero character at end means text was left after the number, so "80x" is refused
            // instead of being taken as 80.
            if (!end || *end || port < 0 || port > 65535) {
                std::fprintf(stderr, "palisade-lobby: -port wants 0..65535\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "-patch") == 0 && i + 1 < argc) {
            patch = argv[++i];
        } else if (std::strcmp(argv[i], "-patchversion") == 0 && i + 1 < argc) {
            patchVersion = argv[++i];
        } else {
            std::fprintf(
                stderr, "palisade-lobby: unknown option %s (options: -port N, -patch FILE -patchversion V)\n",
                argv[i]);
            return 2;
        }
    }
    if ((patch == nullptr) != (patchVersion == nullptr)) {
        std::fprintf(stderr, "palisade-lobby: -patch and -patchversion go together\n");
        return 2;
    }
    // Installed before the port is opened, so a signal that comes during start-up still ends in
    // Close and exit code 0.
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    Network::PlatLobbyServer server;
    if (!server.Open(uint16_t(port))) {
        std::fprintf(stderr, "palisade-lobby: cannot open port %ld\n", port);
        return 1;
    }
    if (patch && !server.SetUpdate(patch, patchVersion)) return 1;
    std::printf("palisade-lobby: listening on port %u\n", unsigned(server.GetPort()));
    // The loop below prints nothing, so without the flush a reader on a pipe could wait for this
    // line until the server exits.
    std::fflush(stdout);
    while (!s_stop) {
        server.Service();
        plat::Sleep(2);
    }
    server.Close();
    return 0;
}
