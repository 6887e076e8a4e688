// The network transport over our lobby library: sends to one node or all
// through the lobby object, turns the library's events into transport
// actions and outcomes for the front end once a frame, keeps the lists the
// screens show (games, rooms, players with pings), the muted players, the
// listing of a hosted game and the voice targets. The session kinds
// (matchmaking, LAN, by address) differ only in the lobby they create.
// Threads: main thread only. State: session state; nothing here is read
// by the simulation but what the rounds carry.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/LStr.h"
#include "net/GameListEntry.h"
#include "net/TransportNetwork.h"
#include "platform/PlatLobby.h"

// The ports and addresses of this machine's games (not simulation input).
extern int cfg_netHostPort;
extern int cfg_lanDiscoveryPort;
extern LGlobalStr cfg_lanBroadcastAddress;
extern LGlobalStr cfg_lobbyServer;

class TransportNetworkManager : public TransportNetwork {
public:
    struct RoomListEntry {
        LStr name;
        int32_t numbers[7] = {};
    };
    struct PlayerListEntry {
        LStr name;
        int32_t ping = 9999;
        uint32_t nodeId = 0;
        int32_t number = 0;
        bool flag = false;
        bool muted = false;
    };
    // A received packet waiting on the line of a virtual modem.
    struct Delayed {
        uint32_t sender = 0;
        uint32_t arrivedMs = 0;
        std::vector<uint8_t> bytes;
    };
    static constexpr uint32_t kModemDelayMs = 210;
    static constexpr uint32_t kModemBitsPerMs = 14;
    static constexpr int32_t kListedPingBonusMs = 40;

    TransportNetworkManager();
    ~TransportNetworkManager() override;

    // The creation parameters every kind shares (window, version, checksum,
    // application id, the configured ports).
    Network::LobbyParameters MakeLobbyParameters(uint32_t serviceKind) const;
    void SetLobby(Network::Lobby* lobby);
    Network::Lobby* GetLobby() const { return m_lobby; }

    bool IsGameCreated() const override { return m_gameCreated; }
    void EndSession() override;
    void SetPlayer(const char* name, const char* text2, const char* text3, int32_t number,
                   int32_t options) override;
    void ClearPlayer() override;
    void UpdateVoiceTargets() override;
    LStr GetPlayerName(int32_t node) const override;
    int32_t GetPing(uint32_t node) const override;
    void SetAddressMuted(uint32_t node, bool muted) override;
    bool IsAddressMuted(uint32_t node) const override;
    LStr GetWelcomeText() const override;
    LStr GetRoomName() const override;
    std::vector<GameListEntry> GetGameList() const;
    std::vector<RoomListEntry> GetRoomList() const;
    std::vector<PlayerListEntry> GetPlayerList();
    bool GetPlayerInfo(uint32_t node, PlayerListEntry& entry);
    void StartLocal(const char* gameName, const char* password, int32_t options) override;
    void JoinGame(uint32_t gameId, const char* gameName, const char* password, int32_t a, int32_t b) override;
    void SetGameName(const char* name) override;
    void JoinRoom(int32_t roomId, const char* name) override;
    int32_t FindRoomByName(const char* name) const override;
    void CancelLobbyOperation() override;
    bool TryStartGame() override;
    void SetListFilter(int32_t options);
    bool ReportSlotChange(int32_t a, int32_t b, int32_t c, int32_t d) override;
    void Service() override;
    uint32_t GetCurrentGameId() const override { return m_currentGameId; }
    void SetCurrentGameId(uint32_t id) override { m_currentGameId = id; }
    void PumpLobby() override;
    void ReportLoadFinished() override;
    void OnLaunchConfirmed() override;
    uint32_t GetExternalAddress() const override { return m_externalAddress; }
    bool OnLaunch() override;
    void SendTo(uint32_t node, const uint8_t* packet, int32_t length) override;
    void SendToAll(const uint8_t* packet, int32_t length, bool throughSession, bool includeSelf) override;
    int32_t GetLatencySetting() const override;
    void UpdateSessionListing() override;
    void OnHostLaunch() override {}
    uint32_t GetJoinedHostAddress() const override { return m_lobby ? m_lobby->GetHostNodeId() : 0; }
    void CreateGame(const char* gameName, const char* password, int32_t value, int32_t options);

    // Every packet the library hands over, with its sender's node id.
    void ReceivePacket(uint32_t node, const uint8_t* bytes, int32_t length);
    void ReceivePacket(uint32_t node, const uint8_t* bytes, int32_t length, uint32_t nowMs);
    // One library event (Service takes them in turn).
    void HandleEvent(Network::Event& event);
    void HandleEvent(Network::Event& event, uint32_t nowMs);
    // What arrived since the last pass: the packets the virtual modem lets
    // through, then the library's events in turn, all timed by one clock
    // read (a round step brings a packet from every node). Service's first
    // step.
    void ReceivePass();
    // A listed ping as the lists show it.
    int32_t ListedPing(int32_t libraryPing) const;
    bool HasDelayQueue() const { return m_delayQueue != nullptr; }
    size_t GetDelayedCount() const { return m_delayQueue ? m_delayQueue->size() : 0; }
    bool GetSessionFlag() const { return m_sessionFlag; }

protected:
    // The game descriptor of the hosted game, from the set-up.
    Network::GameDescriptor DescribeGame() const;
    void KickNodeId(uint32_t node);
    // The offered update's status from the lobby (0..1000, -2 done, -3 failed).
    virtual void OnUpdateStatus(int32_t /*value*/) {}
    bool m_sessionFlag = false;

private:
    void DeliverDelayed(uint32_t nowMs);
    static const char* RoomDisplayName(const std::string& name, std::string& translated);

    std::map<uint32_t, Network::GameDescriptor*> m_gameList;
    std::set<uint32_t> m_muted;
    std::map<uint32_t, uint32_t> m_nodeAddresses;
    std::map<uint32_t, int32_t> m_pings;
    uint32_t m_externalAddress = 0;
    Network::Lobby* m_lobby = nullptr;
    mutable LStr m_welcomeText;
    std::unique_ptr<std::deque<Delayed>> m_delayQueue;
    uint32_t m_lastDeliveryMs = 0;
    bool m_gameCreated = false;
    uint32_t m_currentGameId = 0;
    int32_t m_listFilter = 0;
};

// A session on the local network ('DPLY', found by the broadcast query).
class TransportNetworkLan : public TransportNetworkManager {
public:
    explicit TransportNetworkLan(bool ipx);
    bool IsLanSession() const override { return true; }
    int32_t GetLatencySetting() const override { return TransportNetwork::GetLatencySetting(); }
};

// A session reached by its host's address ('DPLY'); with the listed flag
// the game is one the lobby server lists.
class TransportNetworkInternet : public TransportNetworkManager {
public:
    TransportNetworkInternet(const char* hostAddress, bool listed);
    bool IsListedSession() const override { return m_sessionFlag; }
    bool IsUnlistedSession() const override { return !m_sessionFlag; }
};
