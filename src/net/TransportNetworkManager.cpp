/*
 * Stands between the game session and the lobby: requests become lobby calls, and lobby events
 * become outcomes, game list entries, session messages and packets. A request to log in, create,
 * join or enter a room first stores an outcome kind with its texts and then calls the lobby;
 * HandleEvent reads that kind when the answer comes, so the order matters. ReceivePass drives the
 * incoming side: held-back packets first, then the lobby's waiting events. The lobby pointer may
 * be null and is tested before use. Lists, strings, events and game descriptors obtained from the
 * lobby are released through their own Delete.
 */
#include "net/TransportNetworkManager.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/AssetChecksums.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "net/Net.h"
#include "platform/PlatClock.h"
#include "services/Cmdline.h"
#include "services/Localized_Strings.h"
#include "services/SaveFolder.h"

// Both ports pass through PortOf when the lobby parameters are built, so a setting of 70000
// reaches the lobby as port 0.
LCONFIG_DEFINE_INT(cfg_netHostPort, 47800, false);
LCONFIG_DEFINE_INT(cfg_lanDiscoveryPort, 47801, false);
LGlobalStr cfg_lanBroadcastAddress("255.255.255.255");
LCONFIG_STRING(cfg_lanBroadcastAddress, "255.255.255.255", false);
LGlobalStr cfg_lobbyServer("");
LCONFIG_STRING(cfg_lobbyServer, "", false);

namespace {

// The application's fixed id in every lobby it creates.
constexpr uint8_t kApplicationGuid[16] = {0x5b, 0x1e, 0x93, 0x27, 0x0c, 0x4a, 0x4f, 0x61,
                                          0x9d, 0x22, 0x7a, 0x30, 0xe8, 0x41, 0x6c, 0x05};

// Levels of 3 and above are logged as errors, 2 as a warning and lower ones as plain text. The
// text goes in as an argument of "%s", so a percent sign in it is not read as a format.
void LogFromLobby(int32_t level, const char* text) {
    LLOG(LOG_NET_DIAG, level >= 3 ? LOG_ERROR : level == 2 ? LOG_WARN : LOG_LOG, "%s", text);
}

// While this holds, GetGameList and GetPlayerList return 99 made-up rows and leave the lobby's
// data aside.
bool IsTestOptionSet() { return g_pCmdline && g_pCmdline->IsShellTest(); }

// The range test comes before the cast because the cast alone would wrap: 65537 would become port
// 1, where this gives 0.
uint16_t PortOf(int value) { return uint16_t(value < 0 || value > 65535 ? 0 : value); }

}  // namespace

// The log function is installed in the base constructor, which runs before the derived
// constructors create their lobby, so messages from that creation already reach the log.
TransportNetworkManager::TransportNetworkManager() { Network::SetLobbyLog(&LogFromLobby); }

// The game list owns its descriptors, so each must be deleted by hand before the map is cleared;
// the lobby goes after them.
TransportNetworkManager::~TransportNetworkManager() {
    for (auto& game : m_gameList) game.second->Delete();
    m_gameList.clear();
    if (m_lobby) m_lobby->Destroy();
    m_lobby = nullptr;
}

Network::LobbyParameters TransportNetworkManager::MakeLobbyParameters(uint32_t serviceKind) const {
    Network::LobbyParameters p;
    p.serviceKind = serviceKind;
    // The version function may be unset; the lobby then gets an empty version text.
    const auto version = GetNetChecksumServices().versionString;
    p.version = version ? version() : "";
    p.settingsChecksum = GetSettingsChecksum();
    std::memcpy(p.applicationGuid, kApplicationGuid, sizeof kApplicationGuid);
    p.hostPort = PortOf(cfg_netHostPort);
    p.discoveryPort = PortOf(cfg_lanDiscoveryPort);
    p.broadcastAddress = cfg_lanBroadcastAddress.c_str();
    p.lobbyServer = cfg_lobbyServer.c_str();
    // A lobby server given on the command line wins over cfg_lobbyServer; an empty one leaves the
    // setting in place.
    if (g_pCmdline && *g_pCmdline->GetLobbyServer()) p.lobbyServer = g_pCmdline->GetLobbyServer();
    p.updateFolder = GetSaveFolder(false) + "/patches";
    return p;
}

// Takes over the lobby, which the destructor destroys. Kind 12 is set before Connect so that it
// cannot overwrite an outcome set during the call. With a null lobby, kind 24 replaces it at once,
// the same kind HandleEvent uses for a general failure.
void TransportNetworkManager::SetLobby(Network::Lobby* lobby) {
    m_lobby = lobby;
    SessionOutcome outcome;
    outcome.Set(12, "", "");
    SetOutcome(outcome);
    if (m_lobby) {
        m_lobby->Connect();
    } else {
        outcome.Set(24, "", "");
        SetOutcome(outcome);
    }
}

void TransportNetworkManager::EndSession() {
    m_currentGameId = 0;
    if (m_lobby) m_lobby->LeaveGame();
    m_pings.clear();
    TransportNetwork::EndSession();
    // Dropping the queue discards packets still held back and also switches the delay off, since
    // HandleEvent holds packets only while the queue exists.
    m_delayQueue.reset();
}

void TransportNetworkManager::SetPlayer(const char* name, const char* text2, const char* text3,
                                        int32_t number, int32_t options) {
    m_externalAddress = 0;
    SessionOutcome outcome;
    // Kind 14 marks a login under way and carries the two texts, which EVENT_LOGGED_IN reads back
    // when it moves on to kind 7. It is set before Login so that the answer finds it.
    outcome.Set(14, name, text2);
    SetOutcome(outcome);
    if (m_lobby) m_lobby->Login(name, text2, text3, number, options);
}

void TransportNetworkManager::ClearPlayer() {
    m_externalAddress = 0;
    if (m_lobby) m_lobby->Logout();
    Transport::ClearPlayer();
}

// Does nothing until a game is running. The local slot is left out, so this node is not in its own
// target list.
void TransportNetworkManager::UpdateVoiceTargets() {
    if (!m_lobby || !m_gameSetup || !IsGameRunning()) return;
    std::vector<uint32_t> chosen, humans;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (slot == m_gameSetup->GetLocalSlot()) continue;
        const uint32_t node = uint32_t(m_gameSetup->GetSlotNodeId(slot));
        if (m_gameSetup->IsHumanSlot(slot)) humans.push_back(node);
        // Call site: the comms display's voice selection of the slot (hud);
        // until it is asked, every human is chosen.
        if (m_gameSetup->IsHumanSlot(slot)) chosen.push_back(node);
    }
    // When nobody is left out, the one value VoiceTargetAll stands for the whole list. Two empty
    // lists are equal too, so a game with no other human also takes this branch.
    if (chosen == humans) {
        const uint32_t all = Network::VoiceTargetAll;
        m_lobby->SetVoiceTargets(&all, 1);
    } else {
        m_lobby->SetVoiceTargets(chosen.data(), int32_t(chosen.size()));
    }
}

// The lobby's name comes first; a null or empty one falls back to the base class. The LStr is
// built before Delete releases the lobby's string.
LStr TransportNetworkManager::GetPlayerName(int32_t node) const {
    if (m_lobby) {
        Network::String* name = m_lobby->GetPlayerName(uint32_t(node));
        LStr text(name ? name->c_str() : "");
        if (name) name->Delete();
        if (!text.IsEmpty()) return text;
    }
    return TransportNetwork::GetPlayerName(node);
}

// 9999 means the ping is unknown, the same value ListedPing gives for an unusable one.
int32_t TransportNetworkManager::GetPing(uint32_t node) const {
    const auto ping = m_pings.find(node);
    return ping == m_pings.end() ? 9999 : ping->second;
}

// A request about this player's own node is ignored. The set is read when chat arrives, where
// messages from muted nodes are dropped, and when player rows are built.
void TransportNetworkManager::SetAddressMuted(uint32_t node, bool muted) {
    if (m_lobby && node == m_lobby->GetOwnNodeId()) return;
    if (muted)
        m_muted.insert(node);
    else
        m_muted.erase(node);
}

bool TransportNetworkManager::IsAddressMuted(uint32_t node) const { return m_muted.count(node) != 0; }

// The first text that is not empty is kept in m_welcomeText and the lobby is not asked again.
// Until then each call asks anew and returns the built-in greeting if nothing came.
LStr TransportNetworkManager::GetWelcomeText() const {
    if (m_welcomeText.IsEmpty() && m_lobby) {
        Network::String* text = m_lobby->GetWelcomeText();
        if (text) {
            m_welcomeText.Set(text->c_str());
            text->Delete();
        }
    }
    return m_welcomeText.IsEmpty() ? LStr("Welcome to Vantrell: Corvane II!") : m_welcomeText;
}

// A room named "Alpha" is looked up as "MP_ROOM_NAME_Alpha". A null result, or one equal to the
// key, counts as no translation and the room keeps its own name. The returned pointer points into
// the caller's string, so it is valid only while that string lives unchanged.
const char* TransportNetworkManager::RoomDisplayName(const std::string& name, std::string& translated) {
    const std::string key = "MP_ROOM_NAME_" + name;
    const char* text = LocalizedText(key.c_str());
    translated = text && key != text ? text : name;
    return translated.c_str();
}

LStr TransportNetworkManager::GetRoomName() const {
    if (!m_lobby) return LStr("");
    Network::String* name = m_lobby->GetRoomName();
    std::string translated;
    LStr text(RoomDisplayName(name ? name->c_str() : "", translated));
    if (name) name->Delete();
    return text;
}

// Pings from 0 to 9998 are usable; -1 or 9999 comes out as 9999, unknown. In a listed session the
// bonus is taken off but the result is held to at least 1, so a ping at or below the bonus shows
// as 1.
int32_t TransportNetworkManager::ListedPing(int32_t ping) const {
    if (ping < 0 || ping > 9998) return 9999;
    if (IsListedSession()) ping = std::max(1, ping - kListedPingBonusMs);
    return ping;
}

std::vector<GameListEntry> TransportNetworkManager::GetGameList() const {
    std::vector<GameListEntry> list;
    if (IsTestOptionSet()) {
        // The rows get ids 1 to 99 and pings 35 to 133.
        for (int32_t i = 1; i <= 99; ++i) {
            GameListEntry e;
            e.gameId = i;
            e.name.Set(("GameName_" + std::to_string(i)).c_str());
            e.map.Set("La la land map");
            e.host.Set("Host player name");
            e.ping = i + 34;
            list.push_back(e);
        }
        return list;
    }
    for (const auto& item : m_gameList) {
        const Network::GameDescriptor& g = *item.second;
        // DescribeGame sets this flag from IsLaunched, so a game described that way leaves the
        // list once it is launched.
        if (g.flags[4]) continue;  // closed
        GameListEntry e;
        e.gameId = int32_t(g.gameId);
        e.name.Set(g.gameName.c_str());
        e.map.Set(g.mapName.c_str());
        e.host.Set(g.hostName.c_str());
        e.fourthText.Set(g.text4.c_str());
        // The indexes must match what DescribeGame writes: 0 the occupied slots, 1 the player
        // limit, then 2 to 4 the time limit, fleet points and fleet size, which become values 0 to
        // 2 here.
        e.players = g.numbers[0];
        e.maxPlayers = g.numbers[1];
        for (int i = 0; i < 3; ++i) e.values[i] = g.numbers[2 + i];
        e.password = g.flags[0];
        e.observer = g.flags[1];
        e.saved = g.flags[2];
        e.voice = g.flags[3];
        e.closed = g.flags[4];
        e.launched = g.flags[5];
        e.ping = ListedPing(g.ping);
        e.gameType = GameTypeIndex(g.gameType.c_str());
        e.settingsChecksum = g.settingsChecksum;
        e.ClampToLimits();
        list.push_back(e);
    }
    return list;
}

std::vector<TransportNetworkManager::RoomListEntry> TransportNetworkManager::GetRoomList() const {
    std::vector<RoomListEntry> list;
    if (!m_lobby) return list;
    Network::RoomList* rooms = m_lobby->GetRooms();
    if (!rooms) return list;
    for (const Network::RoomRecord& r : rooms->rooms) {
        RoomListEntry e;
        std::string translated;
        e.name.Set(RoomDisplayName(r.name, translated));
        std::memcpy(e.numbers, r.numbers, sizeof e.numbers);
        list.push_back(e);
    }
    rooms->Delete();
    // The first number is the room id that FindRoomByName returns, so rooms are ordered by id and
    // not by their translated names. Rooms with equal ids keep the lobby's order.
    std::stable_sort(list.begin(), list.end(), [](const RoomListEntry& a, const RoomListEntry& b) {
        return a.numbers[0] < b.numbers[0];
    });
    return list;
}

// Besides building the list this refreshes m_pings, which GetPing reads, and so it cannot be
// const.
std::vector<TransportNetworkManager::PlayerListEntry> TransportNetworkManager::GetPlayerList() {
    std::vector<PlayerListEntry> list;
    if (IsTestOptionSet()) {
        for (int32_t i = 1; i <= 99; ++i) {
            PlayerListEntry e;
            e.name.Set(("PlayerName" + std::to_string(i)).c_str());
            e.ping = i + 34;
            e.flag = i % 2 == 1;
            list.push_back(e);
        }
        return list;
    }
    if (!m_lobby) return list;
    Network::PlayerList* players = m_lobby->GetPlayers();
    if (!players) return list;
    for (const Network::PlayerRecord& p : players->players) {
        PlayerListEntry e;
        e.name.Set(p.name.c_str());
        e.ping = ListedPing(p.ping);
        // An unknown ping is not stored, so GetPing keeps answering with the last usable value for
        // that node.
        if (e.ping != 9999) m_pings[p.nodeId] = e.ping;
        e.nodeId = p.nodeId;
        e.number = p.number;
        e.flag = p.flag;
        e.muted = IsAddressMuted(p.nodeId);
        list.push_back(e);
    }
    players->Delete();
    // Players without the flag come first, and within each group names are ordered without regard
    // to case: unflagged "Zed" and "bob" with flagged "Amy" give bob, Zed, Amy.
    std::stable_sort(list.begin(), list.end(), [](const PlayerListEntry& a, const PlayerListEntry& b) {
        if (a.flag != b.flag) return !a.flag;
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return list;
}

// On false the entry is left untouched. Unlike GetPlayerList, this does not store the ping in
// m_pings.
bool TransportNetworkManager::GetPlayerInfo(uint32_t node, PlayerListEntry& entry) {
    Network::ReturnedPlayerDescriptor found;
    if (!m_lobby || !m_lobby->GetPlayer(node, found)) return false;
    entry.name.Set(found.player.name.c_str());
    entry.ping = ListedPing(found.player.ping);
    entry.nodeId = node;
    entry.number = found.player.number;
    entry.flag = found.player.flag;
    entry.muted = IsAddressMuted(node);
    return true;
}

void TransportNetworkManager::StartLocal(const char* gameName, const char* password, int32_t options) {
    // Cleared before the request goes out, because EVENT_GAME_CREATED sets it again when the lobby
    // answers.
    m_gameCreated = false;
    CreateGame(gameName, password, m_lobby ? m_lobby->PrepareGame(options) : 0, options);
}

void TransportNetworkManager::CreateGame(const char* gameName, const char* password, int32_t value,
                                         int32_t options) {
    SessionOutcome outcome;
    // Kind 19 keeps the name and password until EVENT_GAME_ENTERED, which hands them to the base
    // class to start the set-up.
    outcome.Set(19, gameName, password);
    SetOutcome(outcome);
    m_pings.clear();
    Network::GameDescriptor d;
    d.mapName = LocalizedText("KLD_MP04_TEST_MAP_NAME");
    d.gameType = "Teams";
    d.flags[0] = true;  // locked until the set-up lists itself
    d.flags[3] = IsVoiceEnabled();
    d.numbers[0] = 1;
    // The options value doubles as the player limit when it lies between 1 and kSlotCount; 0, a
    // negative or a larger value gives kSlotCount.
    d.numbers[1] = options > 0 && options <= kSlotCount ? options : kSlotCount;
    if (m_lobby) m_lobby->CreateGame(value, gameName, password, d);
}

void TransportNetworkManager::JoinGame(uint32_t gameId, const char* gameName, const char* password, int32_t a,
                                       int32_t b) {
    SessionOutcome outcome;
    // Kind 20 tells EVENT_GAME_ENTERED to join and not to host, and carries the name and password
    // it needs.
    outcome.Set(20, gameName, password);
    SetOutcome(outcome);
    m_pings.clear();
    const auto game = m_gameList.find(gameId);
    // The observer flag comes from the game's list entry; a game that is not in the list is joined
    // with false.
    const bool flag2 = game != m_gameList.end() && game->second->flags[1];
    if (m_lobby) m_lobby->JoinGame(gameId, password, flag2, a, b);
}

void TransportNetworkManager::SetGameName(const char* name) {
    TransportNetwork::SetGameName(name);
    if (m_lobby) m_lobby->SetGameName(name);
}

void TransportNetworkManager::JoinRoom(int32_t roomId, const char* name) {
    m_pings.clear();
    SessionOutcome outcome;
    // Kind 18 lets the failure case tell a refused room from a refused game or login. The room
    // name travels in the second text.
    outcome.Set(18, "", name);
    SetOutcome(outcome);
    if (m_lobby) m_lobby->JoinRoom(roomId, name);
}

// Compares with the lobby's own room name, not the translated one on screen. The first match wins
// and 0 means not found. The break leaves just the loop, so the room list is still released.
int32_t TransportNetworkManager::FindRoomByName(const char* name) const {
    if (!m_lobby || !name) return 0;
    Network::RoomList* rooms = m_lobby->GetRooms();
    int32_t id = 0;
    if (rooms) {
        for (const Network::RoomRecord& r : rooms->rooms)
            if (r.name == name) {
                id = r.numbers[0];
                break;
            }
        rooms->Delete();
    }
    return id;
}

void TransportNetworkManager::CancelLobbyOperation() {
    if (m_lobby) m_lobby->Cancel();
}

// True does not mean that a game started: it is also returned outside the set-up and after a
// refusal. Only the re-engage path, where the host goes straight to OnLaunch, can return false.
bool TransportNetworkManager::TryStartGame() {
    if (m_gameSetup && m_gameSetup->IsHost() && m_gameSetup->IsReengagePending()) return OnLaunch();
    if (GetOutcome().kind != SessionOutcome::KIND_SETUP || !m_gameSetup) return true;
    const int32_t local = m_gameSetup->GetLocalSlot();
    // A value of 2 in either state of the local slot holds the start back quietly, with no refusal
    // packet.
    if (m_gameSetup->GetSlotAssetState(local) == 2 || m_gameSetup->GetSlotVersionStatus(local) == 2)
        return true;
    const int32_t code = StartGame();
    if (code != 0) {
        // The refusal goes slot by slot and includes this node, so the local player's side handles
        // the same packet as the others.
        uint8_t packet[5];
        SendToAll(packet, NetPacket::WriteLaunchRefused(packet, code), false, true);
    }
    return true;
}

void TransportNetworkManager::SetListFilter(int32_t options) {
    m_listFilter = options;
    if (m_lobby) m_lobby->SetListFilter(options);
}

bool TransportNetworkManager::ReportSlotChange(int32_t a, int32_t b, int32_t c, int32_t d) {
    return m_lobby ? m_lobby->ReportSlotChange(a, b, c, d) : false;
}

void TransportNetworkManager::PumpLobby() {
    if (m_lobby) m_lobby->Pump();
}

void TransportNetworkManager::ReportLoadFinished() {
    if (m_lobby) m_lobby->LoadFinished();
}

// The existence of the delay queue is itself the switch for the slow-modem emulation; it is made
// here when the debug flag is set and freed in EndSession.
void TransportNetworkManager::OnLaunchConfirmed() {
    if (m_lobby) m_lobby->CloseListing();
    if (m_gameSetup && m_gameSetup->GetDebugFlag(Cmdline::VIRTUAL_MODEM))
        m_delayQueue = std::make_unique<std::deque<Delayed>>();
}

bool TransportNetworkManager::OnLaunch() { return m_lobby ? m_lobby->Launch() : true; }

void TransportNetworkManager::SendTo(uint32_t node, const uint8_t* packet, int32_t length) {
    if (!m_lobby || !packet || length <= 0) return;
    m_lobby->SendTo(packet, length, node);
    m_perf.bytesSent += length;
}

// There are two routes. Through the session, or with no set-up yet, the lobby gets one call and
// the bytes count once; otherwise each active slot gets its own SendTo. A 5-byte packet for three
// other slots thus adds 5 bytes on the first route and 15 on the second.
void TransportNetworkManager::SendToAll(const uint8_t* packet, int32_t length, bool throughSession,
                                        bool includeSelf) {
    if (!packet || length <= 0) return;
    if (throughSession || !m_gameSetup) {
        if (m_lobby) m_lobby->SendToAll(packet, length);
        m_perf.bytesSent += length;
        // The local node's own copy: the lobby sends to the others only.
        if (includeSelf) HandlePacket(GetLocalAddress(), packet, length);
    } else {
        const int32_t local = m_gameSetup->GetLocalSlot();
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (slot == local && !includeSelf) continue;
            // Slots that are inactive, disconnected or waiting for an absent human are passed
            // over, since nobody there would receive the packet.
            if (!IsNodeActive(slot) || IsNodeDisconnected(slot) || m_gameSetup->IsAbsentHuman(slot)) continue;
            if (slot == local)
                HandlePacket(GetLocalAddress(), packet, length);
            else
                SendTo(uint32_t(m_gameSetup->GetSlotNodeId(slot)), packet, length);
        }
    }
    // Either route restarts the heartbeat; a lone SendTo does not, as it reaches one node only.
    if (m_nodeMonitor) m_nodeMonitor->RestartHeartbeat();
}

int32_t TransportNetworkManager::GetLatencySetting() const {
    // The set-up's high-latency choice overrides the configured value.
    if (m_gameSetup && m_gameSetup->IsHighLatency()) return 750;
    return cfg_inetLatency;
}

// Without a set-up the descriptor keeps its default values. GetGameList reads the flags and
// numbers by the same indexes, so the two must change together.
Network::GameDescriptor TransportNetworkManager::DescribeGame() const {
    Network::GameDescriptor d;
    if (!m_gameSetup) return d;
    GameSetup& s = *m_gameSetup;
    d.mapName = s.GetMapFileName();
    const char* type = GameTypeName(s.GetGameType());
    d.gameType = type ? type : "";
    d.gameName = s.GetGameName();
    d.flags[0] = s.IsLocked();
    d.flags[1] = s.IsObserversAllowed();
    d.flags[2] = s.IsRestoredGame();
    d.flags[3] = IsVoiceEnabled();
    d.flags[4] = s.IsLaunched();
    d.numbers[0] = s.CountOccupied();
    d.numbers[1] = s.GetPlayerLimit();
    d.numbers[2] = s.GetTimeLimit();
    d.numbers[3] = s.GetFleetPoints();
    d.numbers[4] = s.GetFleetSize();
    d.era = s.GetEra();
    return d;
}

void TransportNetworkManager::UpdateSessionListing() {
    if (m_lobby && m_gameSetup) m_lobby->UpdateGame(DescribeGame());
}

void TransportNetworkManager::ReceivePacket(uint32_t node, const uint8_t* bytes, int32_t length) {
    ReceivePacket(node, bytes, length, plat::ClockMilliseconds());
}

void TransportNetworkManager::ReceivePacket(uint32_t node, const uint8_t* bytes, int32_t length,
                                            uint32_t nowMs) {
    // Packets that arrive during a launch are dropped here, while other lobby events are still
    // handled.
    if (IsLaunching()) return;
    if (!bytes || length <= 0 || length > NetPacket::kMaxLength) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Packet of %d bytes from node %08x dropped\n", int(length), node);
        return;
    }
    m_perf.bytesReceived += length;
    uint8_t buffer[NetPacket::kBufferSize];
    std::memcpy(buffer, bytes, size_t(length));
    // The length is written into the last four bytes of the buffer, so kMaxLength must stay at
    // least four below kBufferSize or it would overwrite the end of a full-size packet.
    NetPacket::PutU32(buffer + NetPacket::kBufferSize - 4, uint32_t(length));
    HandlePacket(node, buffer, length, nowMs);
}

// Emulates a slow line. The oldest packet must have waited kModemDelayMs, and the time since the
// last delivery must cover its bits: 100 bytes are 800 bits, so the elapsed milliseconds times
// kModemBitsPerMs must reach 800. A delivery sets the elapsed time to 0, so at most one packet
// with content leaves per pass.
void TransportNetworkManager::DeliverDelayed(uint32_t now) {
    // The queue pointer is tested on each turn because EndSession frees the queue, and handling a
    // packet may lead there.
    while (m_delayQueue && !m_delayQueue->empty()) {
        const Delayed& oldest = m_delayQueue->front();
        const uint32_t bits = uint32_t(oldest.bytes.size()) * 8;
        if (now - oldest.arrivedMs < kModemDelayMs || (now - m_lastDeliveryMs) * kModemBitsPerMs < bits)
            break;
        // A copy is needed: pop_front destroys the element that the reference points to. Popping
        // before delivery also keeps a packet from being delivered twice.
        const Delayed packet = oldest;
        m_delayQueue->pop_front();
        m_lastDeliveryMs = now;
        ReceivePacket(packet.sender, packet.bytes.data(), int32_t(packet.bytes.size()), now);
    }
}

void TransportNetworkManager::KickNodeId(uint32_t node) {
    const int32_t slot = FindSlotOfAddress(node);
    if (slot != kNoSlot) KickNode(slot);
}

void TransportNetworkManager::HandleEvent(Network::Event& event) {
    HandleEvent(event, plat::ClockMilliseconds());
}

void TransportNetworkManager::HandleEvent(Network::Event& event, uint32_t nowMs) {
    // Read before the switch, as a new outcome replaces it. The kinds come from the requests: 14
    // login, 18 room, 19 create, 20 join.
    const int32_t pending = GetOutcome().kind;
    // Made only when an event sets one: a data event of a round step does not.
    const auto set = [&](int32_t kind, const char* a = "", const char* b = "") {
        SessionOutcome outcome;
        outcome.Set(kind, a, b);
        SetOutcome(outcome);
    };
    switch (event.GetKind()) {
        case Network::EVENT_FAILURE: {
            const auto& failure = static_cast<const Network::EventFailure&>(event);
            switch (failure.GetCode()) {
                case 2:
                case 3:
                    set(32);
                    break;
                case 4:
                    set(33);
                    break;
                // This failure concerns one node, named by the additional code; its slot is kicked
                // and the outcome stays as it is.
                case 6:
                    KickNodeId(uint32_t(failure.GetAdditionalCode()));
                    break;
                case 12:
                    set(38);
                    break;
                case 14:
                    set(0);
                    break;
                case 16:
                    set(27);
                    break;
                case 17:
                    break;
                case 18:
                    set(36);
                    break;
                case 19:
                    set(43);
                    break;
                default:
                    // The same code means different things depending on what was pending: 39 for a
                    // room, 46 for joining a game, 33 for a login, and the general 24 otherwise.
                    if (failure.GetAdditionalCode() == -2008)
                        set(pending == 18                      ? 39
                            : pending == 20                    ? 46
                            : (pending == 14 || pending == 15) ? 33
                                                               : 24);
                    else
                        set(24);
                    break;
            }
            break;
        }
        case Network::EVENT_CONNECTED:
            LLOG(LOG_NET_DIAG, LOG_LOG, "Connected to the lobby\n");
            set(5);
            break;
        case 3:
        case 8:
        case 11:
        case 21:
            set(24);
            break;
        case Network::EVENT_NAMED:
            // The base version is called on purpose: this class's SetPlayer would set kind 14 and
            // log in again.
            Transport::SetPlayer(GetPlayerName(int32_t(event.node)).c_str(), "", "", 0, 0);
            set(7);
            break;
        case 12:
        case 38:
            for (auto& game : m_gameList) game.second->Delete();
            m_gameList.clear();
            break;
        case Network::EVENT_LOGGED_IN:
            // While a game is being created or joined, the outcome holds the name and password
            // that EVENT_GAME_ENTERED needs, so a login event must not replace it.
            if (pending != 19 && pending != 20) {
                SetLocalAddress(m_lobby ? m_lobby->GetOwnNodeId() : 0);
                // A copy, because set replaces the outcome while its texts are still being read.
                const SessionOutcome was = GetOutcome();
                set(7, was.first.c_str(), was.second.c_str());
            }
            break;
        case 17:
            set(38);
            break;
        case Network::EVENT_GAME_ENTERED: {
            if (m_lobby) SetLocalAddress(m_lobby->GetOwnNodeId());
            const SessionOutcome was = GetOutcome();
            if (pending == 19) {
                // This class's own StartLocal would ask the lobby for another game; the base
                // version only carries on with the one just entered.
                TransportNetwork::StartLocal(was.first.c_str(), was.second.c_str(), 0);
                if (m_lobby) SetSessionNonce(m_lobby->GetSessionNonce());
            } else if (pending == 20) {
                // When joining, the nonce is in place before BeginSetup runs, so whatever the
                // set-up does already has it.
                if (m_lobby) SetSessionNonce(m_lobby->GetSessionNonce());
                TransportNetwork::BeginSetup(was.first.c_str(), was.second.c_str());
            } else {
                LLOG(LOG_NET_WARN, LOG_WARN, "Game entered with no game being created or joined\n");
            }
            break;
        }
        case Network::EVENT_GAME_CREATED:
            m_gameCreated = true;
            break;
        case Network::EVENT_CHAT: {
            const auto& chat = static_cast<const Network::EventChat&>(event);
            if (IsAddressMuted(chat.node)) break;
            SessionMessage message;
            message.type = SessionMessage::CHAT;
            message.text.Set(chat.text.c_str());
            message.senderAddress = chat.node;
            SendSessionMessage(message);
            break;
        }
        case Network::EVENT_DATA: {
            const auto& data = static_cast<const Network::EventData&>(event);
            // The size is tested here as well as in ReceivePacket, because a packet may go into
            // the delay queue first and would take up room there.
            if (data.data.size() > size_t(NetPacket::kMaxLength)) {
                LLOG(LOG_NET_ERR, LOG_ERROR, "Packet of %zu bytes from node %08x dropped\n", data.data.size(),
                     data.node);
                break;
            }
            if (m_delayQueue) {
                // The arrival time is stored with the packet, and DeliverDelayed measures the wait
                // from it.
                m_delayQueue->push_back({data.node, nowMs, data.data});
                break;
            }
            ReceivePacket(data.node, data.data.data(), int32_t(data.data.size()), nowMs);
            break;
        }
        case Network::EVENT_ADDRESS:
        case Network::EVENT_NODE_CONNECTED:
        case 28: {
            m_nodeAddresses[event.node] = event.address;
            // The lobby's report about this node is how its external address becomes known; a zero
            // address does not overwrite a known one.
            if (m_lobby && event.node == m_lobby->GetOwnNodeId() && event.address != 0)
                m_externalAddress = event.address;
            if (event.GetKind() == Network::EVENT_NODE_CONNECTED && IsGameRunning()) {
                const int32_t slot = FindSlotOfAddress(event.node);
                if (slot == kNoSlot) {
                    LLOG(LOG_NET_WARN, LOG_WARN, "Node at address %08x connects after game launched\n",
                         event.node);
                } else {
                    LLOG(LOG_NET_WARN, LOG_WARN, "Reconnect event from %d %08x\n", int(slot), event.node);
                    // A known player who reconnects during the game counts as heard from now; an
                    // unknown node is just logged.
                    if (m_nodeMonitor) m_nodeMonitor->HeardFrom(slot, nowMs);
                }
            }
            break;
        }
        case Network::EVENT_NODE_LEFT:
            m_nodeAddresses.erase(event.node);
            OnNodeDisconnected(event.node);
            break;
        case 31:
            KickNodeId(event.node);
            break;
        case Network::EVENT_GAME_LISTED:
        case Network::EVENT_GAME_CHANGED:
        case 36: {
            auto& listed = static_cast<Network::EventGame&>(event);
            // TakeGame hands the descriptor over to the list, which must delete it later;
            // ReceivePass deletes the event itself straight after this call.
            Network::GameDescriptor* game = listed.TakeGame();
            if (!game) break;
            // The index operator makes a null entry for a new game id. For a known id the old
            // descriptor is deleted first, so a changed game replaces its entry.
            auto& slot = m_gameList[game->gameId];
            if (slot) slot->Delete();
            slot = game;
            break;
        }
        case Network::EVENT_GAME_GONE: {
            const auto& gone = static_cast<const Network::EventGame&>(event);
            const auto game = m_gameList.find(gone.goneId);
            if (game != m_gameList.end()) {
                game->second->Delete();
                m_gameList.erase(game);
            }
            break;
        }
        case Network::EVENT_UPDATE_STATUS: {
            // The event's address field carries a signed status: -2 gives kind 6, -3 and below
            // give 34, and the rest give 16 with the number as text, so 250 becomes "250".
            // OnUpdateStatus sees the raw value first.
            const int32_t value = int32_t(event.address);
            OnUpdateStatus(value);
            if (value == -2)
                set(6);
            else if (value < -2)
                set(34);
            else
                set(16, std::to_string(value).c_str(), "");
            break;
        }
        case 42: {
            const LStr name = GetPlayerName(int32_t(event.node));
            // A voice message without a speaker's name is not reported.
            if (name.IsEmpty()) break;
            SessionMessage message;
            message.type = SessionMessage::VOICE_RECEIVED;
            message.text = name;
            message.senderAddress = event.node;
            SendSessionMessage(message);
            break;
        }
        case 49:
            // The mark must be cleared first, or TryStartGame would take its re-engage path and
            // call OnLaunch on the host.
            if (m_gameSetup) m_gameSetup->SetReengagePending(false);
            TryStartGame();
            break;
        case 50: {
            // With the mark set, the host's next TryStartGame goes straight to OnLaunch. Everyone,
            // this node included, is told of the refusal with code 16.
            if (m_gameSetup) m_gameSetup->SetReengagePending(true);
            uint8_t packet[5];
            SendToAll(packet, NetPacket::WriteLaunchRefused(packet, 16), false, true);
            break;
        }
        case 51:
            Quit();
            EndSession();
            break;
        case Network::EVENT_PEER_LINK: {
            if (!m_lobby || event.node == m_lobby->GetOwnNodeId() || !m_gameSetup || IsGameRunning()) break;
            // During a launch the peer bits are left alone; a lost link sets the load-complete
            // mark and a new link changes nothing.
            if (IsLaunching()) {
                if (!event.connected) m_gameSetup->SetLoadComplete(true);
                break;
            }
            const int32_t slot = FindSlotOfAddress(event.node);
            const int32_t local = m_gameSetup->GetLocalSlot();
            if (slot == kNoSlot || !GameSetup::IsValidSlot(local)) break;
            // Each peer is one bit at its slot number in the local slot's mask, so a link to slot
            // 3 adds or removes the value 8.
            if (event.connected)
                m_gameSetup->AddPeerBits(local, 1 << slot);
            else
                m_gameSetup->RemovePeerBits(local, 1 << slot);
            break;
        }
        default:
            break;
    }
}

// Pings are refreshed first, and an unknown one leaves the last stored value in place. Lobby
// events are taken in even during a launch, but the base class's work waits until the launch is
// over.
void TransportNetworkManager::Service() {
    if (m_lobby) {
        Network::PlayerList* players = m_lobby->GetPlayers();
        if (players) {
            for (const Network::PlayerRecord& p : players->players) {
                const int32_t ping = ListedPing(p.ping);
                if (ping != 9999) m_pings[p.nodeId] = ping;
            }
            players->Delete();
        }
    }
    ReceivePass();
    if (!IsLaunching()) TransportNetwork::Service();
}

void TransportNetworkManager::ReceivePass() {
    const uint32_t now = plat::ClockMilliseconds();
    // Held packets and new events share one clock reading, so a packet queued in this pass is
    // first considered for delivery in the next.
    DeliverDelayed(now);
    // The limit of 4096 events keeps a steady stream from holding the frame forever. The lobby
    // pointer is tested again on each turn.
    for (int guard = 0; m_lobby && guard < 4096; ++guard) {
        // An outcome alert ends the pass; events not yet fetched stay with the lobby until a later
        // one.
        if (TakeOutcomeAlert()) break;
        Network::Event* event = m_lobby->GetEvent();
        if (!event) break;
        HandleEvent(*event, now);
        // The event dies here, so a handler must copy or take over whatever it wants to keep.
        event->Delete();
    }
}

// --- the session kinds ---------------------------------------------------

TransportNetworkLan::TransportNetworkLan(bool ipx) {
    m_sessionFlag = ipx;
    Network::LobbyParameters p = MakeLobbyParameters(Network::kServiceDirect);
    p.ipx = ipx;
    p.lan = true;
    // A null result from Create is allowed: SetLobby turns it into outcome 24.
    SetLobby(Network::Lobby::Create(p));
}

TransportNetworkInternet::TransportNetworkInternet(const char* hostAddress, bool listed) {
    m_sessionFlag = listed;
    Network::LobbyParameters p = MakeLobbyParameters(Network::kServiceDirect);
    // A null address becomes an empty string, since a std::string cannot be built from a null
    // pointer.
    p.hostAddress = hostAddress ? hostAddress : "";
    // With the listed flag the address is the lobby server's: its games are
    // listed from the log-on on and the first listed one is joined.
    p.listed = listed;
    SetLobby(Network::Lobby::Create(p));
}
