#include "net/TransportNetworkGameSpy.h"

#include "core/LLog.h"

TransportNetworkGameSpy::TransportNetworkGameSpy() {
    // Call site: the lobby connection to the matchmaking server and its
    // update check (the lobby server, palisade-lobby; the matchmaking
    // transport's network side). Without a server there is no offer: the
    // status stays the failure state.
    LLOG(LOG_SYSTEM, LOG_LOG, "Matchmaking transport: no lobby server to ask for an update\n");
}

TransportNetworkGameSpy::~TransportNetworkGameSpy() = default;

void TransportNetworkGameSpy::OpenGameLoop(TransportFrameSteps&) {
    // Call site: the matchmaking session's game loop (the matchmaking
    // transport's network side).
    LLOG(LOG_SYSTEM, LOG_WARN, "Matchmaking transport: no lobby session to play\n");
}

void TransportNetworkGameSpy::RunCycle(TransportFrameSteps&) {}

void TransportNetworkGameSpy::CloseGameLoop() {}

void TransportNetworkGameSpy::ServiceLobby() {
    // Call site: the lobby connection's reads and writes (the matchmaking
    // transport's network side).
}

void TransportNetworkGameSpy::PumpLobbyEvents() {
    // Call site: the lobby connection's events become OnLobbyStatus (the
    // matchmaking transport's network side).
}

void TransportNetworkGameSpy::OnLobbyStatus(int32_t state, int32_t progress) {
    m_status.state = state;
    m_status.progress = progress < 0 ? 0 : progress > 1000 ? 1000 : progress;
}

bool TransportNetworkGameSpy::StartPatchDownload() {
    if (m_status.state != kLobbyPatching) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Matchmaking transport: no update is offered to download\n");
        OnLobbyStatus(kLobbyFailed, 0);
        return false;
    }
    // Call site: Network::GameSpy::AuthorizeUpdate on the lobby connection:
    // the offered file in bounded chunks into the patches folder, its size
    // and SHA-256 checked, never run (the lobby server, palisade-lobby).
    LLOG(LOG_SYSTEM, LOG_WARN, "Matchmaking transport: no lobby connection to download the update\n");
    OnLobbyStatus(kLobbyFailed, 0);
    return false;
}
