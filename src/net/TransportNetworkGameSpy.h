// The matchmaking session: the lobby transport over the lobby server's
// listing ('GSPY', the server named by cfg_lobbyServer). Besides the
// lobby transport's work it starts and stops the listing of games and asks
// the server for the update it offers; the patch screen reads the lobby's
// status record (a state code and a progress value). With no lobby server
// named the connection fails at once and the status is the failure state.
// Threads: the main thread. State: presentation (the lobby's progress).
#pragma once

#include <cstdint>

#include "net/TransportNetworkManager.h"

class TransportNetworkGameSpy : public TransportNetworkManager {
public:
    // Lobby state codes the screens read: 16 an update offered or loading
    // (the progress in thousandths), 6 the update fetched and verified, 34
    // a failure.
    enum : int32_t { kLobbyPatching = 16, kLobbyPatchDone = 6, kLobbyFailed = 34 };
    struct Status {
        int32_t state = kLobbyFailed;
        int32_t progress = 0;
    };

    TransportNetworkGameSpy();
    ~TransportNetworkGameSpy() override;

    bool IsListedSession() const override { return true; }
    void StartListingGames(const char* filter);
    void StopListingGames();
    bool AuthorizeUpdate();

    // The lobby connection's own work, once a frame.
    void ServiceLobby();
    // The lobby's events since the last frame.
    void PumpLobbyEvents();
    Status GetStatus() const { return m_status; }
    // What a lobby event reports: the new state and progress (a progress
    // outside 0..1000 is held to it).
    void OnLobbyStatus(int32_t state, int32_t progress);
    // Asks the lobby for the offered update (AuthorizeUpdate): its chunks
    // come in, its size and SHA-256 are checked, it goes to the save
    // folder's "patches" and is never run. False, and the failure state,
    // when nothing is offered.
    bool StartPatchDownload();

protected:
    void OnUpdateStatus(int32_t value) override;

private:
    Status m_status;
};
