// The matchmaking transport: the session transport that talks to the
// online lobby service. What the patch screen uses of it is here: the
// lobby's status record (a state code and a progress value), the per-frame
// lobby service and events, and the patch download request. With no lobby
// server to talk to, the status is the failure state.
// Threads: the main thread. State: presentation (the lobby's progress).
#pragma once

#include <cstdint>

#include "net/Transport.h"

class TransportNetworkGameSpy : public Transport {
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

    bool IsSinglePlayerMission() const override { return false; }
    bool IsRoundDue() override { return false; }
    void OpenGameLoop(TransportFrameSteps& program) override;
    void RunCycle(TransportFrameSteps& program) override;
    void CloseGameLoop() override;
    void OnNodeQuit(int32_t /*node*/) override {}
    void SetNodeChecksum(uint32_t /*checksum*/, int32_t /*node*/) override {}

    // The lobby connection's own work, once a frame.
    void ServiceLobby();
    // The lobby's events since the last frame, applied to the status.
    void PumpLobbyEvents();
    Status GetStatus() const { return m_status; }
    // What a lobby event reports: the new state and progress (a progress
    // outside 0..1000 is held to it).
    void OnLobbyStatus(int32_t state, int32_t progress);
    // Asks the lobby for the offered update (Network::GameSpy::AuthorizeUpdate);
    // false, and the failure state, when there is nothing to ask.
    bool StartPatchDownload();

private:
    Status m_status;
};
