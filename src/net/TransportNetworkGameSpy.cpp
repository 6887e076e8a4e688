/*
 * Drives a lobby of the matchmaking kind, created and connected in the constructor. Lobby events
 * taken by Service() reach OnUpdateStatus(), which writes m_status. StartPatchDownload() reads
 * that record, so an offer has to arrive before a download can be asked for.
 */
#include "net/TransportNetworkGameSpy.h"

#include "core/LLog.h"

TransportNetworkGameSpy::TransportNetworkGameSpy() {
    SetLobby(Network::Lobby::Create(MakeLobbyParameters(Network::kServiceMatchmaking)));
}

TransportNetworkGameSpy::~TransportNetworkGameSpy() = default;

void TransportNetworkGameSpy::StartListingGames(const char* filter) {
    if (GetLobby()) GetLobby()->StartListingGames(filter ? filter : "");
}

void TransportNetworkGameSpy::StopListingGames() {
    if (GetLobby()) GetLobby()->StopListingGames();
}

bool TransportNetworkGameSpy::AuthorizeUpdate() { return GetLobby() && GetLobby()->AuthorizeUpdate(); }

void TransportNetworkGameSpy::ServiceLobby() { PumpLobby(); }

void TransportNetworkGameSpy::PumpLobbyEvents() { Service(); }

void TransportNetworkGameSpy::OnLobbyStatus(int32_t state, int32_t progress) {
    m_status.state = state;
    // A progress of 1500 is stored as 1000 and one of -5 as 0.
    m_status.progress = progress < 0 ? 0 : progress > 1000 ? 1000 : progress;
}

// A value from 0 up is the progress itself, -2 means done and other negative values mean failure.
void TransportNetworkGameSpy::OnUpdateStatus(int32_t value) {
    if (value >= 0)
        OnLobbyStatus(kLobbyPatching, value);
    else if (value == -2)
        OnLobbyStatus(kLobbyPatchDone, 1000);
    else
        OnLobbyStatus(kLobbyFailed, 0);
}

bool TransportNetworkGameSpy::StartPatchDownload() {
    if (m_status.state != kLobbyPatching) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Matchmaking transport: no update is offered to download\n");
        OnLobbyStatus(kLobbyFailed, 0);
        return false;
    }
    if (!AuthorizeUpdate()) {
        LLOG(LOG_SYSTEM, LOG_WARN, "Matchmaking transport: the lobby offers no update to download\n");
        OnLobbyStatus(kLobbyFailed, 0);
        return false;
    }
    return true;
}
