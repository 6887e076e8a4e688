// A lobby with no wire: it hands the network transport the packets put into
// it as the library's data events, as a real lobby does with what its UDP
// host received, and answers every other call with nothing.
#pragma once

#include <cstdint>

#include "platform/PlatLobby.h"

class QueuedLobby : public Network::Lobby {
public:
    // A packet of node, handed over at the transport's next receive pass.
    void Arrive(uint32_t node, const uint8_t* bytes, size_t length) {
        Post(new Network::EventData(node, bytes, length));
    }

    uint16_t GetPort() const override { return 0; }
    void Destroy() override { delete this; }
    void Pump() override {}
    void Connect() override {}
    void Logout() override {}
    void Login(const char*, const char*, const char*, int32_t, int32_t) override {}
    void JoinRoom(int32_t, const char*) override {}
    Network::String* GetRoomName() override { return nullptr; }
    int32_t PrepareGame(int32_t) override { return 0; }
    void CreateGame(int32_t, const char*, const char*, const Network::GameDescriptor&) override {}
    void UpdateGame(const Network::GameDescriptor&) override {}
    void JoinGame(uint32_t, const char*, bool, int32_t, int32_t) override {}
    void SetGameName(const char*) override {}
    void CloseListing() override {}
    void LoadFinished() override {}
    void LeaveGame() override {}
    bool Launch() override { return true; }
    void SetListFilter(int32_t) override {}
    bool ReportSlotChange(int32_t, int32_t, int32_t, int32_t) override { return true; }
    void Cancel() override {}
    bool SendTo(const uint8_t*, int32_t, uint32_t) override { return true; }
    bool SendToAll(const uint8_t*, int32_t) override { return true; }
    Network::RoomList* GetRooms() override { return nullptr; }
    Network::PlayerList* GetPlayers() override { return nullptr; }
    bool GetPlayer(uint32_t, Network::ReturnedPlayerDescriptor&) override { return false; }
    uint32_t GetOwnNodeId() const override { return 0; }
    Network::String* GetPlayerName(uint32_t) override { return nullptr; }
    Network::String* GetWelcomeText() override { return nullptr; }
};
