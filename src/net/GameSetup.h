// The pre-game record of every session (GameSetup): map, game type, era,
// options and eight player slots. Its exchanged and stored part is the fixed
// 920-byte block GameSetupDetails, written and read field by field in
// little-endian order (never as a memory image). A block read from a packet
// or a session file is checked before it is taken (one rule set for both):
// slot types, teams, colours, races, statuses, map progress, the game type,
// era, height mode, start-location mode and the restored-game slot must be
// in range and the map file name must be a bare file name (optionally below
// "Save\"), otherwise the whole block is refused with a log line and the
// node keeps its record. The host's option and slot setters never store
// what that check would refuse.
//
// Every change goes through the host; a joiner asks the host and sees the
// result in the next set-up packet.
//
// Threads: main thread; the loading-screen thread only sets the
// load-complete flag.
// State: the details are simulation input (the same on every node once the
// game is launched); the player-name cache, dirty flag and ready
// bookkeeping are session state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/LStr.h"
#include "net/MPMapDescriptor.h"
#include "platform/PlatNet.h"

class FileReader;
class FileWriter;
class Transport;

// Slot types, stored as a 32-bit integer in the slot record.
struct SetupSlotType {
    enum : int32_t {
        Empty = 0,
        Human = 1,
        Observer = 2,
        ComputerEasy = 3,
        ComputerMedium = 4,
        ComputerHard = 5,
        ComputerNeural = 6,
    };
};

// Game type indexes (names in GameTypeName).
enum GameTypeId : int32_t {
    GAMETYPE_TEAMS = 0,
    GAMETYPE_CTF = 1,
    GAMETYPE_MISSION = 2,
    GAMETYPE_ALLIANCES = 3,
    GAMETYPE_COLLECT = 4,
    GAMETYPE_COLONIZE = 5,
    GAMETYPE_DEFEND = 6,
    GAMETYPE_ASSAULT = 7,
    GAMETYPE_PLANETCONQUER = 8,
    GAMETYPE_COOPERATIVE = 9,
    GAMETYPE_ESCORT = 10,
};
constexpr int32_t kGameTypeCount = 11;

// "Teams", "CTF", ...; null outside 0..10.
const char* GameTypeName(int32_t index);
// Index of the exactly equal name; 0 when none matches.
int32_t GameTypeIndex(const char* name);
// "SHOW_NET_STATS", ... "SPARE_1"; null outside 0..19.
const char* DebugFlagName(int32_t index);

inline bool IsComputerSlotType(int32_t type) {
    return type >= SetupSlotType::ComputerEasy && type <= SetupSlotType::ComputerNeural;
}

// The configuration variables the set-up reads.
extern int cfg_HARDCORE_SYNC;
extern int cfg_ResetPathPlanningOnDetailChange;
// Non-zero: the launch needs every human's assets and map checked good.
extern int g_checkingCRC;

// Answers of SetSlotReady (and so of Transport::StartGame): 0 launched or
// asked for, else why the launch was refused.
enum LaunchResult : int32_t {
    LAUNCH_OK = 0,
    LAUNCH_LOCAL_ASSETS_VERSION_BAD = 1,
    LAUNCH_LOCAL_ASSETS_MAP_BAD = 2,
    LAUNCH_LOCAL_ASSAULT_CHOSE_START_LOCATION = 4,
    LAUNCH_LOCAL_RACE_INVALID_FOR_COLONIZE = 5,
    LAUNCH_LOCAL_RACE_INVALID_FOR_DEFEND = 6,
    LAUNCH_LOCAL_RACE_INVALID_FOR_CTF = 7,
    LAUNCH_LOCAL_RACE_INVALID_FOR_AUREX = 8,
    LAUNCH_HOST_OVERLOADED = 9,
    LAUNCH_HOST_TWO_TEAMS_NEEDED = 10,
    LAUNCH_HOST_NEED_MORE_PLAYERS = 11,
    LAUNCH_HOST_ASSETS_BAD = 13,
    LAUNCH_HOST_JOINERS_NOT_READY = 14,
    LAUNCH_HOST_ASSAULT_START_LOCATIONS_NEEDED = 15,
    LAUNCH_PLAYER_REENGAGE = 16,
};

// Kinds of the set-up change request a joiner sends to the host.
enum SetupChangeKind : int32_t {
    SETUP_CHANGE_TEAM = 0,
    SETUP_CHANGE_COLOR = 1,
    SETUP_CHANGE_PERCENT = 2,
    SETUP_CHANGE_SIDE = 3,
    SETUP_CHANGE_GROUP = 4,
    SETUP_CHANGE_RACE = 5,
    SETUP_CHANGE_TYPE = 6,
    SETUP_CHANGE_READY = 7,
    SETUP_CHANGE_ADD_PEER_BITS = 8,
    SETUP_CHANGE_REMOVE_PEER_BITS = 9,
};
constexpr int32_t kSetupChangeKindCount = 10;

// One player slot: 76 bytes at details offset 276 + 76 x slot.
struct SetupSlot {
    static constexpr size_t kSize = 76;

    int32_t m_nodeId = 0;
    int32_t m_team = 0;   // 1..8, also the start location; 0 none
    int32_t m_color = 0;  // 1..8; 0 none
    int32_t m_percent = 100;
    int32_t m_side = 0;
    int32_t m_group = 0;
    int32_t m_progress = 0;  // map progress in percent
    int32_t m_race = 0;
    int32_t m_connection[4] = {};
    int32_t m_type = SetupSlotType::Empty;
    int32_t m_versionStatus = 2;  // 1 matching, 0 not, 2 not yet known
    int32_t m_mapStatus = 2;
    int32_t m_restoredSlot = 0;
    bool m_ready = false;
    bool m_voice = false;
    int32_t m_value68 = 0;
    uint8_t m_peerMask = 0;

    void Write(uint8_t* out) const;
    void Read(const uint8_t* in);
};

// The exchanged and stored block: 920 bytes.
struct GameSetupDetails {
    static constexpr size_t kSize = 920;
    static constexpr int kSlotCount = 8;
    static constexpr int kDebugFlagCount = 20;
    static constexpr size_t kSlotsOffset = 276;
    static constexpr int kMapFileChars = 32;
    static constexpr int kGameNameChars = 32;
    static constexpr int kMapNameChars = 64;

    // The defaults of a new record, without GUIDs or seed (GameSetup makes those).
    GameSetupDetails();

    plat::Guid m_sessionId;                // 0
    plat::Guid m_savedGameId;              // 16
    bool m_restoredGame = false;           // 32
    bool m_launched = false;               // 33
    int32_t m_changeCounter = 0;           // 36
    int32_t m_seed = 0;                    // 40
    char m_mapFile[kMapFileChars] = {};    // 44
    char m_gameName[kGameNameChars] = {};  // 76
    char m_mapName[kMapNameChars] = {};    // 108
    bool m_giveUnitsAllowed = true;        // 172
    bool m_option173 = true;
    bool m_option174 = false;
    bool m_ghostDisplay = true;  // 175
    bool m_option176 = true;
    bool m_option177 = false;
    bool m_locked = false;               // 178: closed to new joiners
    bool m_mapReloaded = true;           // 179
    bool m_singlePlayerSetting = false;  // 180
    bool m_observersAllowed = false;     // 181
    bool m_neutralTraders = true;        // 182
    bool m_option183 = false;
    int32_t m_option184 = 0;  // mining stations of the strategic AI
    int32_t m_option188 = 0;
    int32_t m_option192 = 0;
    int32_t m_option196 = 0;      // research stations of the strategic AI
    int32_t m_fleetSize = 4;      // 200
    int32_t m_respawning = 0;     // 204
    int32_t m_respawnDelay = 30;  // 208
    int32_t m_timeLimit = -1;     // 212
    int32_t m_playerLimit = 8;    // 216
    int32_t m_teamCount = 9;      // 220
    bool m_highLatency = false;   // 224
    bool m_warpEnabled = true;    // 225
    bool m_option226 = false;
    bool m_option227 = true;
    float m_valueMultiplier = 1.0f;  // 228
    float m_option232 = 1.0f;
    int32_t m_option236 = 3;
    bool m_randomMap = false;                 // 240
    bool m_option241 = true;                  // read by the craft processes
    int32_t m_startLocationsChosen = 1;       // 244
    int32_t m_startLocationMode = 3;          // 248
    int32_t m_gameType = GAMETYPE_TEAMS;      // 252
    bool m_computersForbidden = false;        // 256
    bool m_reengagePending = false;           // 257
    int32_t m_commandPoints = 10000;          // 260
    int32_t m_era = 2;                        // 264
    int32_t m_planets = 0;                    // 268
    int32_t m_heightMode = 1;                 // 272
    SetupSlot m_slots[kSlotCount];            // 276
    bool m_debugFlags[kDebugFlagCount] = {};  // 884
    float m_option904 = 0.3f;
    float m_valueMultiplier2 = 1.0f;  // 908
    float m_option912 = 1.0f;
    int32_t m_latency = 0;  // 916

    // The 920-byte image.
    void Write(uint8_t* out) const;
    // Takes a 920-byte image after checking it; false (logged, nothing
    // changed) when size is not 920 or a value is out of range.
    bool Read(const uint8_t* in, size_t size);
    // The first field a peer or a file must not hand over (a slot type,
    // team, colour, race, era, status ... out of range, a map file name that
    // is not a bare name); null when the block may be taken.
    const char* FindBadField() const;
};

class GameSetup {
public:
    static constexpr int kSlotCount = GameSetupDetails::kSlotCount;
    static constexpr const char* kDefaultMapFile = "kld_mp04_test_map.sol";
    static constexpr const char* kRandomMapFile = "RandomMap.sol";

    // The details with their defaults (new GUIDs and seed; map and debug
    // flags from the command line), the host state when isHost, every slot's
    // default side, the host slot's statuses matching.
    GameSetup(Transport* transport, bool isHost, int32_t localSlot, int32_t hostSlot);
    ~GameSetup();
    GameSetup(const GameSetup&) = delete;
    GameSetup& operator=(const GameSetup&) = delete;

    // --- bookkeeping ---
    // clearReady clears every ready flag; the change counter grows; the
    // host's dirty flag is set.
    void MarkChanged(bool clearReady);
    // True once after each change.
    bool HasChanged();
    bool IsDirty() const;
    void ClearDirty();
    GameSetupDetails& GetDetails() { return *m_details; }
    const GameSetupDetails& GetDetails() const { return *m_details; }
    MPMapDescriptor* GetMapDescriptor() const { return m_mapDescriptor.get(); }
    // A copy of descriptor (null clears it).
    void SetMapDescriptor(const MPMapDescriptor* descriptor);
    // Replaces the details by a received (already checked) block; a change
    // of map, restored game or random map reloads the descriptor, and a
    // restored game keeps this node's own map file name.
    void ApplyDetails(const GameSetupDetails& received);
    // The set-up of a session file: the raw 920-byte field, then the map
    // descriptor. The result is the field's: false (logged, the details
    // kept) when it is missing, of another size or refused by the checks.
    // In a restored game the players' slot choices carry over.
    bool LoadSession(FileReader& reader);
    // What LoadSession reads: the field, then the descriptor (a default one
    // when there is none), written for a file of fileVersion.
    bool SaveSession(FileWriter& writer, int32_t fileVersion) const;
    Transport* GetTransport() const { return m_transport; }
    bool IsHost() const { return m_hostState != nullptr; }
    bool IsLaunched() const { return m_details->m_launched; }
    bool IsRestoredGame() const { return m_details->m_restoredGame; }
    const plat::Guid* GetSavedGameId() const { return &m_details->m_savedGameId; }
    const plat::Guid& GetSessionId() const { return m_details->m_sessionId; }
    int32_t GetLocalSlot() const { return m_localSlot; }
    int32_t GetHostSlot() const { return m_hostSlot; }
    bool IsLoadComplete() const { return m_loadComplete.load(std::memory_order_acquire); }
    // The loading-screen thread sets it once loading ends.
    void SetLoadComplete(bool done) { m_loadComplete.store(done, std::memory_order_release); }
    // Human and observer slots of a restored game that nobody took over.
    void SetAbsentHuman(int32_t slot, bool absent);
    bool IsAbsentHuman(int32_t slot) const;

    // --- the game ---
    int32_t GetGameType() const;  // 0 on a random map
    bool IsNotAlliancesGame() const;
    int32_t GetRaceSource() const;  // 3 for Mission and Assault, else 1
    // "RandomMap.sol" on a random map unless the file is below "Save\".
    const char* GetMapFileName() const;
    bool IsSaveMapFile() const;
    const char* GetMapName() const { return m_details->m_mapName; }
    const char* GetGameName() const { return m_details->m_gameName; }
    int32_t GetEra() const { return m_details->m_era; }
    int32_t GetFleetPoints() const { return m_details->m_commandPoints; }
    int32_t GetMapHeightMode() const { return m_details->m_heightMode; }
    int32_t GetSeed() const { return m_details->m_seed; }
    int32_t GetLatency() const { return m_details->m_latency; }
    int32_t GetTimeLimit() const { return m_details->m_timeLimit; }
    int32_t GetRespawning() const { return m_details->m_respawning; }
    int32_t GetRespawnDelay() const { return m_details->m_respawnDelay; }
    int32_t GetPlayerLimit() const { return m_details->m_playerLimit; }
    int32_t GetTeamCount() const { return m_details->m_teamCount; }
    int32_t GetFleetSize() const { return m_details->m_fleetSize; }
    bool IsRandomMap() const { return m_details->m_randomMap; }
    // Options (details offsets in brackets).
    bool IsGiveUnitsAllowed() const { return m_details->m_giveUnitsAllowed; }              // 172
    bool GetGhostDisplay() const { return m_details->m_ghostDisplay; }                     // 175
    bool IsLocked() const { return m_details->m_locked; }                                  // 178
    bool GetSinglePlayerSetting() const { return m_details->m_singlePlayerSetting; }       // 180
    bool IsObserversAllowed() const { return m_details->m_observersAllowed; }              // 181
    bool IsNeutralTradersActive() const { return m_details->m_neutralTraders; }            // 182
    bool GetOption183() const { return m_details->m_option183; }                           // 183
    int32_t GetOption184() const { return m_details->m_option184; }                        // 184
    int32_t GetOption196() const { return m_details->m_option196; }                        // 196
    bool IsHighLatency() const { return m_details->m_highLatency; }                        // 224
    bool IsWarpEnabled() const { return m_details->m_warpEnabled; }                        // 225
    float GetValueMultiplier() const { return m_details->m_valueMultiplier; }              // 228
    bool GetOption241() const { return m_details->m_option241; }                           // 241
    int32_t GetStartLocationsChosen() const { return m_details->m_startLocationsChosen; }  // 244
    bool IsComputersForbidden() const { return m_details->m_computersForbidden; }          // 256
    bool IsReengagePending() const { return m_details->m_reengagePending; }                // 257
    float GetValueMultiplier2() const { return m_details->m_valueMultiplier2; }            // 908
    bool GetDebugFlag(int32_t index) const;
    // The map's player count: its start locations, 8 without a descriptor.
    int32_t GetMapPlayerCount() const;

    // --- slots (a bad index gives 0 unless stated) ---
    // Inline, as IsSlotOccupied: every executed order asks them.
    int32_t GetSlotTeam(int32_t slot) const {
        return IsSlotOccupied(slot) ? m_details->m_slots[slot].m_team : 0;
    }
    int32_t GetSlotColor(int32_t slot) const;  // occupied slots only
    int32_t GetSlotSide(int32_t slot) const;
    int32_t GetSlotGroup(int32_t slot) const;
    int32_t GetSlotRace(int32_t slot) const;
    int32_t GetSlotType(int32_t slot) const;
    int32_t GetSlotNodeId(int32_t slot) const;
    bool GetSlotReady(int32_t slot) const;
    uint8_t GetSlotPeerMask(int32_t slot) const;       // with the slot's own bit
    int32_t GetSlotAssetState(int32_t slot) const;     // 2 for a bad index
    int32_t GetSlotVersionStatus(int32_t slot) const;  // 2 for a bad index
    bool IsSlotAssetsOk(int32_t slot) const;           // true for a bad index
    bool IsSlotNotChecking(int32_t slot) const;        // true for a bad index
    bool IsSlotEmpty(int32_t slot) const;              // true for a bad index
    bool IsSlotOccupied(int32_t slot) const {
        if (!IsValidSlot(slot)) return false;
        const int32_t type = m_details->m_slots[slot].m_type;
        return type == SetupSlotType::Human || IsComputerSlotType(type);
    }
    bool IsHumanSlot(int32_t slot) const;
    static bool IsValidSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }
    int32_t FirstEmptySlot() const;
    bool IsFull() const;
    // The human (or observer) slot holding nodeId, -1 for none. Inline: every
    // received packet asks it.
    int32_t FindSlotOfNode(int32_t nodeId) const {
        for (int32_t i = 0; i < kSlotCount; ++i) {
            const SetupSlot& s = m_details->m_slots[i];
            if ((s.m_type == SetupSlotType::Human || s.m_type == SetupSlotType::Observer) &&
                s.m_nodeId == nodeId)
                return i;
        }
        return -1;
    }
    int32_t FindSlotOfTeam(int32_t team) const;
    bool FindHumanSlotOfTeam(int32_t team, int32_t& slot) const;
    bool IsTeamInUse(int32_t team) const;
    bool IsTeamPlayedByComputer(int32_t team) const;
    bool IsTeamUnused(int32_t team) const;
    bool IsColorInUse(int32_t color) const;
    int32_t FindFreeColor() const;
    int32_t FindFreeTeam() const;
    bool IsPrimarySlotOfGroup(int32_t slot) const;  // true for a bad index
    int32_t CountOccupied() const;
    int32_t CountComputers() const;
    int32_t CountHumanGroups() const;
    int32_t FreeStartLocations() const;
    int32_t CountDistinctTeams() const;
    bool AllHumansReady() const;
    bool AllJoinersReady() const;
    bool AllHumansAssetsOk() const;
    bool HasTwoSides() const;
    bool IsNameInUse(const char* name);
    LStr GetSlotPlayerName(int32_t slot);
    int32_t DefaultSide(int32_t slot) const;
    bool IsRaceAllowed(int32_t race) const;
    bool CanComputersPlay() const;
    int32_t GetRandomRace() const;

    // --- changes: the host applies them, a joiner asks the host; all are
    // ignored once the record is launched, and slot operations ignore a bad
    // index. No option or slot setter stores a value the record's checks
    // would refuse, so the host's packets pass on the joiners ---
    // At most 31 characters.
    void SetGameName(const char* name);
    void SetHighLatency();                  // no change mark
    void SetGhostDisplay(bool on);          // 175
    void SetOption176(bool on);             // 176
    void SetLocked(bool locked);            // 178
    void SetSinglePlayerSetting(bool on);   // 180
    void SetNeutralTradersActive(bool on);  // 182
    void SetOption183(bool on);             // 183
    void SetValueMultiplier(float value);   // 228
    void SetOption232(float value);         // 232
    void SetOption236(int32_t value);       // 236
    // 0 in Collect on a map that is not random.
    void SetOption184(int32_t value);
    // Never below -1.
    void SetTimeLimit(int32_t value);
    void SetRespawning(int32_t value);
    // 0..60.
    void SetRespawnDelay(int32_t value);
    // min(n, the map's player count), never below 0.
    void SetPlayerLimit(int32_t n);
    // Refused below 1 (a slot's default side divides by it).
    void SetTeamCount(int32_t n);
    void SetFleetSize(int32_t n);
    void SetCommandPoints(int32_t n);
    void SetPlanets(int32_t n);
    // Refused outside 0..4.
    void SetEra(int32_t era);
    // Direct stores: no launch check, no change mark.
    void SetComputersForbidden(bool value) { m_details->m_computersForbidden = value; }
    void SetReengagePending(bool value) { m_details->m_reengagePending = value; }
    void SetLatency(int32_t ms) { m_details->m_latency = ms; }
    void SetRandomMap(bool random);
    // The host's map choice: the Cooperative era suffix, map statuses
    // unknown, then the map is loaded.
    void SetMapFile(const char* name);
    // At most 31 characters into the map file name, nothing else.
    void SetMapFileRaw(const char* name);
    // The map change (host and joiner): the descriptor read again from file
    // (the default map on a random map); on the host the player limit, the
    // display name and every slot's team (0) follow it. file may be longer
    // than the record's field.
    void SetMap(const char* file);
    void SetGameType(int32_t type);
    // Assault: every human goes back to no start location.
    void PrepareAssault();
    // Clearing is refused while an observer sits in a slot.
    void SetObserversAllowed(bool allowed);
    // Not on a random map; in Assault only 1.
    void SetStartLocationMode(int32_t value);
    // Humans and computers never swap directly: the slot is emptied first.
    void SetSlotType(int32_t slot, int32_t type);
    void SetSlotNodeId(int32_t slot, int32_t nodeId);
    // Refused for a colour an occupied slot already has.
    void SetSlotColor(int32_t slot, int32_t color);
    // Refused above the map's player count or for a team in use; 0 always fits.
    void SetSlotTeam(int32_t slot, int32_t team);
    // The launch rules: a LaunchResult. On the host the last ready needed
    // launches the record.
    int32_t SetSlotReady(int32_t slot, bool ready);
    // SetSlotReady for the local slot.
    int32_t LocalReady() { return SetSlotReady(m_localSlot, true); }
    void SetSlotPercent(int32_t slot, int32_t value);
    // Ignored in Assault (the start location decides).
    void SetSlotSide(int32_t slot, int32_t side);
    // Humans only: a group shares one team; group 0 takes a free team and colour.
    void SetSlotGroup(int32_t slot, int32_t group);
    // Refused outside 0..race count (the last is the random race); a joiner
    // also writes its own copy.
    void SetSlotRace(int32_t slot, int32_t race);
    // The peer mask; counted as a change but ready flags stay.
    void AddPeerBits(int32_t slot, int32_t bits);
    void RemovePeerBits(int32_t slot, int32_t bits);
    // --- host side, no request ---
    void ResetSlot(int32_t slot);
    // A race drawn from the free-running generator (a local choice).
    void RandomizeSlotRace(int32_t slot);
    void SetSlotConnectionWords(int32_t slot, int32_t w0, int32_t w1, int32_t w2, int32_t w3);
    // 0..100; ignored when unchanged.
    void SetSlotProgress(int32_t slot, int32_t percent);
    // False when both are unchanged (or out of 0..2); map status 2 sets the
    // progress to 0, 1 to 100.
    bool SetSlotAssetStatus(int32_t slot, int32_t versionStatus, int32_t mapStatus);
    void SetSlotRestoredSlot(int32_t slot, int32_t value);
    // Plain stores, also once launched (the last two for a player leaving a
    // running game); types outside 0..6 are refused.
    void SetSlotVoice(int32_t slot, bool voice);
    void SetSlotValue68(int32_t slot, int32_t value);
    void SetSlotTypeRaw(int32_t slot, int32_t type);
    void SetSlotNameRaw(int32_t slot, const char* name);
    // Only once launched: the game opening settles colours, races and teams.
    void SetSlotColorInGame(int32_t slot, int32_t color);
    void SetSlotRaceInGame(int32_t slot, int32_t race);
    void SetSlotTeamInGame(int32_t slot, int32_t team);
    void AssignMissingColors();
    void AssignMissingTeams();

    // A joiner's set-up change request for its slot, on the host; the launch
    // result for kind 7, else 0. Ignored for a bad slot or kind, after
    // launch, off the host, and for an empty slot unless it asks a type.
    int32_t HandleChangeRequest(int32_t slot, int32_t kind, int32_t reserved, int32_t value);
    // The text of a launch result ("Failed to launch for unknown reason!"
    // for a code without one).
    LStr LaunchFailureText(int32_t code) const;
    // The player's name followed by the text of another player's result.
    LStr OtherPlayerLaunchFailureText(const char* playerName, int32_t code) const;

private:
    struct HostState {
        bool m_dirty = false;
    };

    const SetupSlot* Slot(int32_t slot) const {
        return IsValidSlot(slot) ? &m_details->m_slots[slot] : nullptr;
    }
    // The group's other members take the slot's side, team, race and colour.
    void PropagateGroup(int32_t slot);
    // Assault: the map's start-location record of the team decides race and side.
    void ApplyAssaultStartLocation(int32_t slot, int32_t team);
    // A joiner's change goes to the host as a set-up change request.
    void RequestChange(int32_t kind, int32_t value);
    // The map-driven player limit: min(n, the map's player count), no mark.
    void StorePlayerLimit(int32_t n);
    bool IsRaceInRange(int32_t race) const;

    int32_t m_localSlot;
    int32_t m_hostSlot;
    int32_t m_lastSeenChange = 0;
    Transport* m_transport;
    std::unique_ptr<GameSetupDetails> m_details;
    std::unique_ptr<MPMapDescriptor> m_mapDescriptor;
    std::unique_ptr<HostState> m_hostState;
    LStr m_playerNames[kSlotCount];
    std::atomic<bool> m_loadComplete{false};
    uint8_t m_absentHumans = 0;  // bit per slot
};
