/*
 * Holds the settings of a multiplayer game while it is being set up, and turns them into a fixed
 * 920-byte record for peers and session files. GameSetup owns one GameSetupDetails with eight
 * SetupSlot records. On the host a setter changes the record and marks it changed; on a joiner
 * most slot setters send a change request instead, which the host passes through
 * HandleChangeRequest into the same setters. A received record replaces the joiner's own through
 * ApplyDetails, after GameSetupDetails::Read has parsed and range-checked it. SetSlotReady guards
 * the way into the game: once it sets the launched flag, the ordinary setters do nothing.
 */
#include "net/GameSetup.h"

#include <cmath>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/LConfigValue.h"
#include "core/LittleEndian.h"
#include "core/LLog.h"
#include "net/Net.h"
#include "net/SetupPacket.h"
#include "net/Transport.h"
#include "services/Cmdline.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"

// Read by the GameSetup constructor: when set, one active sync flag switches on the whole range
// from SYNC_AI to SYNC_MOTION.
LCONFIG_DEFINE_INT(cfg_HARDCORE_SYNC, 0, true);
// Read by SetMapDescriptor, which then also resets path planning whenever a descriptor is handed
// in.
LCONFIG_DEFINE_INT(cfg_ResetPathPlanningOnDetailChange, 0, true);
// On by default: a session must not launch on unchecked data.
// Sim-affecting: a config file must not switch off the peers' checksum comparison.
LCONFIG_DEFINE_INT(g_checkingCRC, 1, true);

namespace {

// The position in this table is the game type number. GameTypeName and GameTypeIndex translate by
// position, so reordering entries would change both directions at once.
const char* const kGameTypeNames[kGameTypeCount] = {
    "Teams",  "CTF",     "Mission",       "Alliances",   "Collect", "Colonize",
    "Defend", "Assault", "PlanetConquer", "Cooperative", "Escort",
};

// Seed of every game run with a fixed cycle length, so test runs repeat.
constexpr int32_t kFixedCycleSeed = 453;
constexpr const char* kDefaultMapNameKey = "KLD_MP04_TEST_MAP_NAME";
constexpr const char* kDefaultGameName = "Unnamed Game";
constexpr const char* kRandomMapNameKey = "GUI_RANDOM_MAP";
constexpr int kMaxTeam = 8;
constexpr int kMaxColor = 8;
// Eras 0..2, 3 all eras; 4 is kept for the Cooperative suffix "_ALL".
constexpr int32_t kMaxEra = 4;

// Little-endian fields at fixed offsets of a details image.
void PutU8(uint8_t* out, size_t at, uint8_t v) { out[at] = v; }
void PutBool(uint8_t* out, size_t at, bool v) { out[at] = v ? 1 : 0; }
bool GetBool(const uint8_t* in, size_t at) { return in[at] != 0; }

// Copies text into a fixed character field, cuts it to size - 1 characters and fills the rest with
// zeros, so the field is terminated and holds no remains of a longer earlier text. A 40-character
// name in a 32-byte field keeps 31 characters and one zero. Null counts as empty text. The size
// must be at least 1, since size - 1 would wrap at 0, and text must not overlap the field because
// memcpy is used.
void CopyText(char* field, size_t size, const char* text) {
    if (!text) text = "";
    const size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, size - n);
}

// Slot record offsets.
constexpr size_t kSlotNode = 0, kSlotTeam = 4, kSlotColor = 8, kSlotPercent = 12, kSlotSide = 16,
                 kSlotGroup = 20, kSlotProgress = 24, kSlotRace = 28, kSlotConnection = 32, kSlotType = 48,
                 kSlotVersion = 52, kSlotMap = 56, kSlotRestored = 60, kSlotReady = 64, kSlotVoice = 65,
                 kSlotValue68 = 68, kSlotPeerMask = 72;
// The four connection words fill bytes 32 to 47, so the type starts at 48.
static_assert(kSlotConnection + 4 * 4 == kSlotType, "four connection words");
// The peer mask is one byte at 72; three padding bytes bring the record to 76.
static_assert(kSlotPeerMask + 1 + 3 == SetupSlot::kSize, "a slot record is 76 bytes");

// Details offsets.
constexpr size_t kSessionId = 0, kSavedGameId = 16, kRestored = 32, kLaunched = 33, kChangeCounter = 36,
                 kSeed = 40, kMapFile = 44, kGameName = 76, kMapName = 108, kGiveUnits = 172, kOpt173 = 173,
                 kOpt174 = 174, kGhost = 175, kOpt176 = 176, kOpt177 = 177, kLocked = 178, kMapReloaded = 179,
                 kSinglePlayer = 180, kObservers = 181, kTraders = 182, kOpt183 = 183, kOpt184 = 184,
                 kOpt188 = 188, kOpt192 = 192, kOpt196 = 196, kFleetSize = 200, kRespawning = 204,
                 kRespawnDelay = 208, kTimeLimit = 212, kPlayerLimit = 216, kTeamCount = 220,
                 kHighLatency = 224, kWarp = 225, kOpt226 = 226, kOpt227 = 227, kMultiplier = 228,
                 kOpt232 = 232, kOpt236 = 236, kRandomMap = 240, kOpt241 = 241, kStartChosen = 244,
                 kStartMode = 248, kGameType = 252, kComputersForbidden = 256, kReengage = 257,
                 kCommandPoints = 260, kEra = 264, kPlanets = 268, kHeightMode = 272, kDebugFlags = 884,
                 kOpt904 = 904, kMultiplier2 = 908, kOpt912 = 912, kLatency = 916;
static_assert(kSessionId + plat::Guid::kSize == kSavedGameId && kSavedGameId + plat::Guid::kSize == kRestored,
              "two GUIDs lead the record");
static_assert(kMapFile + GameSetupDetails::kMapFileChars == kGameName, "map file name is 32 characters");
static_assert(kGameName + GameSetupDetails::kGameNameChars == kMapName, "game name is 32 characters");
static_assert(kMapName + GameSetupDetails::kMapNameChars == kGiveUnits, "map name is 64 characters");
// Eight records of 76 bytes are 608 bytes, so the slots start at 884 - 608 = 276, directly after
// the four bytes of the height mode at 272. A change of the slot size moves everything behind the
// slots.
static_assert(GameSetupDetails::kSlotsOffset + GameSetupDetails::kSlotCount * SetupSlot::kSize == kDebugFlags,
              "eight slot records follow the options");
static_assert(kDebugFlags + GameSetupDetails::kDebugFlagCount == kOpt904, "twenty debug flags");
static_assert(kLatency + 4 == GameSetupDetails::kSize, "the details record is 920 bytes");

// Returns -1 when no race count service is installed. Callers treat a negative count as unknown
// and then skip the upper range check or clamp it to 0.
int32_t RaceCount() {
    int32_t (*count)() = GetNetSetupServices().raceCount;
    return count ? count() : -1;
}

// A map file name from a packet or file: empty, a bare name, or a bare name
// below the save folder.
bool IsAcceptableMapFile(const char* name) {
    // Empty is accepted because it means that no map is named. The folder prefix is compared
    // without regard to case and removed once; what remains must pass as a bare file name on its
    // own.
    if (!*name) return true;
    if (strncasecmp(name, "Save\\", 5) == 0) name += 5;
    return IsBareFileName(name);
}

// Falls back to a default-constructed command line when none is installed, so callers can ask for
// options without a null check.
const Cmdline& CommandLine() {
    static const Cmdline s_defaults;
    return g_pCmdline ? *g_pCmdline : s_defaults;
}

}  // namespace

const char* GameTypeName(int32_t index) {
    return index >= 0 && index < kGameTypeCount ? kGameTypeNames[index] : nullptr;
}

// Null and unknown names give 0, the same number as "Teams", so a caller can't tell a failed
// lookup from that type. The comparison is case-sensitive.
int32_t GameTypeIndex(const char* name) {
    if (!name) return 0;
    for (int32_t i = 0; i < kGameTypeCount; ++i)
        if (std::strcmp(kGameTypeNames[i], name) == 0) return i;
    return 0;
}

// The flag names belong to the command line; the assertion keeps its list as long as the flag
// array in the details record, since both are indexed by the same number.
const char* DebugFlagName(int32_t index) {
    static_assert(Cmdline::kNetDebugCount == GameSetupDetails::kDebugFlagCount, "one debug flag list");
    return index >= 0 && index < Cmdline::kNetDebugCount ? Cmdline::kNetDebugNames[index] : nullptr;
}

// ---------------------------------------------------------------------------
// SetupSlot and GameSetupDetails

void SetupSlot::Write(uint8_t* out) const {
    // Bytes 66, 67 and 73 to 75 belong to no field. Clearing the record first gives them a fixed
    // value, so equal slots yield equal bytes.
    std::memset(out, 0, kSize);
    LEPutI32(out + kSlotNode, m_nodeId);
    LEPutI32(out + kSlotTeam, m_team);
    LEPutI32(out + kSlotColor, m_color);
    LEPutI32(out + kSlotPercent, m_percent);
    LEPutI32(out + kSlotSide, m_side);
    LEPutI32(out + kSlotGroup, m_group);
    LEPutI32(out + kSlotProgress, m_progress);
    LEPutI32(out + kSlotRace, m_race);
    for (int i = 0; i < 4; ++i) LEPutI32(out + kSlotConnection + 4 * size_t(i), m_connection[i]);
    LEPutI32(out + kSlotType, m_type);
    LEPutI32(out + kSlotVersion, m_versionStatus);
    LEPutI32(out + kSlotMap, m_mapStatus);
    LEPutI32(out + kSlotRestored, m_restoredSlot);
    PutBool(out, kSlotReady, m_ready);
    PutBool(out, kSlotVoice, m_voice);
    LEPutI32(out + kSlotValue68, m_value68);
    PutU8(out, kSlotPeerMask, m_peerMask);
}

// Takes the values as they come, without range checks. GameSetupDetails::FindBadField does the
// checking once the whole record is parsed, so a slot read on its own is not yet validated.
void SetupSlot::Read(const uint8_t* in) {
    m_nodeId = LEGetI32(in + kSlotNode);
    m_team = LEGetI32(in + kSlotTeam);
    m_color = LEGetI32(in + kSlotColor);
    m_percent = LEGetI32(in + kSlotPercent);
    m_side = LEGetI32(in + kSlotSide);
    m_group = LEGetI32(in + kSlotGroup);
    m_progress = LEGetI32(in + kSlotProgress);
    m_race = LEGetI32(in + kSlotRace);
    for (int i = 0; i < 4; ++i) m_connection[i] = LEGetI32(in + kSlotConnection + 4 * size_t(i));
    m_type = LEGetI32(in + kSlotType);
    m_versionStatus = LEGetI32(in + kSlotVersion);
    m_mapStatus = LEGetI32(in + kSlotMap);
    m_restoredSlot = LEGetI32(in + kSlotRestored);
    m_ready = GetBool(in, kSlotReady);
    m_voice = GetBool(in, kSlotVoice);
    m_value68 = LEGetI32(in + kSlotValue68);
    m_peerMask = in[kSlotPeerMask];
}

GameSetupDetails::GameSetupDetails() { CopyText(m_gameName, sizeof m_gameName, kDefaultGameName); }

// Must stay the mirror image of Read: a field added here needs the same offset there. The caller
// provides kSize bytes. The clearing at the start also covers gaps such as bytes 34, 35, 242, 243,
// 258 and 259, which no field writes.
void GameSetupDetails::Write(uint8_t* out) const {
    std::memset(out, 0, kSize);
    std::memcpy(out + kSessionId, m_sessionId.bytes, plat::Guid::kSize);
    std::memcpy(out + kSavedGameId, m_savedGameId.bytes, plat::Guid::kSize);
    PutBool(out, kRestored, m_restoredGame);
    PutBool(out, kLaunched, m_launched);
    LEPutI32(out + kChangeCounter, m_changeCounter);
    LEPutI32(out + kSeed, m_seed);
    PutFixedText(out + kMapFile, m_mapFile, kMapFileChars);
    PutFixedText(out + kGameName, m_gameName, kGameNameChars);
    PutFixedText(out + kMapName, m_mapName, kMapNameChars);
    PutBool(out, kGiveUnits, m_giveUnitsAllowed);
    PutBool(out, kOpt173, m_option173);
    PutBool(out, kOpt174, m_option174);
    PutBool(out, kGhost, m_ghostDisplay);
    PutBool(out, kOpt176, m_option176);
    PutBool(out, kOpt177, m_option177);
    PutBool(out, kLocked, m_locked);
    PutBool(out, kMapReloaded, m_mapReloaded);
    PutBool(out, kSinglePlayer, m_singlePlayerSetting);
    PutBool(out, kObservers, m_observersAllowed);
    PutBool(out, kTraders, m_neutralTraders);
    PutBool(out, kOpt183, m_option183);
    LEPutI32(out + kOpt184, m_option184);
    LEPutI32(out + kOpt188, m_option188);
    LEPutI32(out + kOpt192, m_option192);
    LEPutI32(out + kOpt196, m_option196);
    LEPutI32(out + kFleetSize, m_fleetSize);
    LEPutI32(out + kRespawning, m_respawning);
    LEPutI32(out + kRespawnDelay, m_respawnDelay);
    LEPutI32(out + kTimeLimit, m_timeLimit);
    LEPutI32(out + kPlayerLimit, m_playerLimit);
    LEPutI32(out + kTeamCount, m_teamCount);
    PutBool(out, kHighLatency, m_highLatency);
    PutBool(out, kWarp, m_warpEnabled);
    PutBool(out, kOpt226, m_option226);
    PutBool(out, kOpt227, m_option227);
    LEPutF32(out + kMultiplier, m_valueMultiplier);
    LEPutF32(out + kOpt232, m_option232);
    LEPutI32(out + kOpt236, m_option236);
    PutBool(out, kRandomMap, m_randomMap);
    PutBool(out, kOpt241, m_option241);
    LEPutI32(out + kStartChosen, m_startLocationsChosen);
    LEPutI32(out + kStartMode, m_startLocationMode);
    LEPutI32(out + kGameType, m_gameType);
    PutBool(out, kComputersForbidden, m_computersForbidden);
    PutBool(out, kReengage, m_reengagePending);
    LEPutI32(out + kCommandPoints, m_commandPoints);
    LEPutI32(out + kEra, m_era);
    LEPutI32(out + kPlanets, m_planets);
    LEPutI32(out + kHeightMode, m_heightMode);
    for (int i = 0; i < kSlotCount; ++i) m_slots[i].Write(out + kSlotsOffset + SetupSlot::kSize * size_t(i));
    for (int i = 0; i < kDebugFlagCount; ++i) PutBool(out, kDebugFlags + size_t(i), m_debugFlags[i]);
    LEPutF32(out + kOpt904, m_option904);
    LEPutF32(out + kMultiplier2, m_valueMultiplier2);
    LEPutF32(out + kOpt912, m_option912);
    LEPutI32(out + kLatency, m_latency);
}

// Parses into a temporary record and assigns it to this object as the last step, after the checks
// have passed. A refused record therefore leaves the current settings untouched. The size must
// match exactly; shorter and longer records are both refused.
bool GameSetupDetails::Read(const uint8_t* in, size_t size) {
    if (!in || size != kSize) {
        LLOG_WARN(LOG_NET_WARN, "GameSetupDetails::Read(): refused a record of %zu bytes (want %zu)\n",
                  in ? size : size_t(0), kSize);
        return false;
    }
    GameSetupDetails d;
    std::memcpy(d.m_sessionId.bytes, in + kSessionId, plat::Guid::kSize);
    std::memcpy(d.m_savedGameId.bytes, in + kSavedGameId, plat::Guid::kSize);
    d.m_restoredGame = GetBool(in, kRestored);
    d.m_launched = GetBool(in, kLaunched);
    d.m_changeCounter = LEGetI32(in + kChangeCounter);
    d.m_seed = LEGetI32(in + kSeed);
    GetFixedText(in + kMapFile, d.m_mapFile, kMapFileChars);
    GetFixedText(in + kGameName, d.m_gameName, kGameNameChars);
    GetFixedText(in + kMapName, d.m_mapName, kMapNameChars);
    d.m_giveUnitsAllowed = GetBool(in, kGiveUnits);
    d.m_option173 = GetBool(in, kOpt173);
    d.m_option174 = GetBool(in, kOpt174);
    d.m_ghostDisplay = GetBool(in, kGhost);
    d.m_option176 = GetBool(in, kOpt176);
    d.m_option177 = GetBool(in, kOpt177);
    d.m_locked = GetBool(in, kLocked);
    d.m_mapReloaded = GetBool(in, kMapReloaded);
    d.m_singlePlayerSetting = GetBool(in, kSinglePlayer);
    d.m_observersAllowed = GetBool(in, kObservers);
    d.m_neutralTraders = GetBool(in, kTraders);
    d.m_option183 = GetBool(in, kOpt183);
    d.m_option184 = LEGetI32(in + kOpt184);
    d.m_option188 = LEGetI32(in + kOpt188);
    d.m_option192 = LEGetI32(in + kOpt192);
    d.m_option196 = LEGetI32(in + kOpt196);
    d.m_fleetSize = LEGetI32(in + kFleetSize);
    d.m_respawning = LEGetI32(in + kRespawning);
    d.m_respawnDelay = LEGetI32(in + kRespawnDelay);
    d.m_timeLimit = LEGetI32(in + kTimeLimit);
    d.m_playerLimit = LEGetI32(in + kPlayerLimit);
    d.m_teamCount = LEGetI32(in + kTeamCount);
    d.m_highLatency = GetBool(in, kHighLatency);
    d.m_warpEnabled = GetBool(in, kWarp);
    d.m_option226 = GetBool(in, kOpt226);
    d.m_option227 = GetBool(in, kOpt227);
    d.m_valueMultiplier = LEGetF32(in + kMultiplier);
    d.m_option232 = LEGetF32(in + kOpt232);
    d.m_option236 = LEGetI32(in + kOpt236);
    d.m_randomMap = GetBool(in, kRandomMap);
    d.m_option241 = GetBool(in, kOpt241);
    d.m_startLocationsChosen = LEGetI32(in + kStartChosen);
    d.m_startLocationMode = LEGetI32(in + kStartMode);
    d.m_gameType = LEGetI32(in + kGameType);
    d.m_computersForbidden = GetBool(in, kComputersForbidden);
    d.m_reengagePending = GetBool(in, kReengage);
    d.m_commandPoints = LEGetI32(in + kCommandPoints);
    d.m_era = LEGetI32(in + kEra);
    d.m_planets = LEGetI32(in + kPlanets);
    d.m_heightMode = LEGetI32(in + kHeightMode);
    for (int i = 0; i < kSlotCount; ++i) d.m_slots[i].Read(in + kSlotsOffset + SetupSlot::kSize * size_t(i));
    for (int i = 0; i < kDebugFlagCount; ++i) d.m_debugFlags[i] = GetBool(in, kDebugFlags + size_t(i));
    d.m_option904 = LEGetF32(in + kOpt904);
    d.m_valueMultiplier2 = LEGetF32(in + kMultiplier2);
    d.m_option912 = LEGetF32(in + kOpt912);
    d.m_latency = LEGetI32(in + kLatency);

    if (const char* bad = d.FindBadField()) {
        LLOG_WARN(LOG_NET_WARN, "GameSetupDetails::Read(): refused a record with a bad %s\n", bad);
        return false;
    }
    *this = d;
    return true;
}

// Returns the name of the first field that breaks a rule, for the log line in Read, or null when
// the record is acceptable.
const char* GameSetupDetails::FindBadField() const {
    // Values that index tables, bound slot loops or travel in the packet's
    // bit fields must be in range; packets and session files share the rules.
    if (m_gameType < 0 || m_gameType >= kGameTypeCount) return "game type";
    if (m_playerLimit < 0 || m_playerLimit > kSlotCount) return "player limit";
    // There is a lower bound only, because DefaultSide divides by this count. Each other integer
    // checked before the slots also has an upper bound.
    if (m_teamCount < 1) return "team count";
    if (m_era < 0 || m_era > kMaxEra) return "era";
    if (m_heightMode < 0 || m_heightMode > 2) return "height mode";
    if (m_startLocationMode < 0 || m_startLocationMode > 3) return "start-location mode";
    if (!IsAcceptableMapFile(m_mapFile)) return "map file name";
    // Every node simulates with these: one that is not a number would
    // spread through the game. In-range values are taken as they are.
    for (float v : {m_valueMultiplier, m_option232, m_option904, m_valueMultiplier2, m_option912})
        if (!std::isfinite(v)) return "non-finite float";
    // The race count itself is a valid slot race, because GetRandomRace uses that number for a
    // random race. With 10 races a slot may hold 0 to 10, and 11 is refused. When the count is
    // unknown, only negative numbers are refused.
    const int32_t races = RaceCount();
    for (const SetupSlot& s : m_slots) {
        if (s.m_type < SetupSlotType::Empty || s.m_type > SetupSlotType::ComputerNeural) return "slot type";
        if (s.m_team < 0 || s.m_team > kMaxTeam) return "slot team";
        if (s.m_color < 0 || s.m_color > kMaxColor) return "slot colour";
        // LoadSession uses this value as an index into the slot array, so it must name one of the
        // eight slots.
        if (s.m_restoredSlot < 0 || s.m_restoredSlot >= kSlotCount) return "restored-game slot";
        if (s.m_race < 0 || (races >= 0 && s.m_race > races)) return "slot race";
        if (s.m_versionStatus < 0 || s.m_versionStatus > 2 || s.m_mapStatus < 0 || s.m_mapStatus > 2)
            return "slot status";
        if (s.m_progress < 0 || s.m_progress > 100) return "slot progress";
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// GameSetup

GameSetup::GameSetup(Transport* transport, bool isHost, int32_t localSlot, int32_t hostSlot)
    : m_localSlot(localSlot),
      m_hostSlot(hostSlot),
      m_transport(transport),
      m_details(std::make_unique<GameSetupDetails>()) {
    // The steps below build on each other: the command line decides the seed, map and debug flags,
    // the slots then get their default sides, and SetMap runs last because it overwrites the
    // player limit, map name and teams on the host.
    const Cmdline& cmdline = CommandLine();
    GameSetupDetails& d = *m_details;
    d.m_sessionId = plat::NewGuid();
    d.m_savedGameId = plat::NewGuid();
    // The seed is shared through the set-up packet; drawing it is a local choice.
    if (cmdline.IsSyncFixedGameCycle()) {
        d.m_seed = kFixedCycleSeed;
    } else {
        // This generator with its fixed start is used when no shared free-running one exists. The
        // draw is bounded by 2147483647, the largest int32_t, so the cast doesn't turn it
        // negative. Peers take the seed from the record and don't draw their own.
        static SRandom s_seedRandom(1, false);
        SRandom& random = g_freeRandom ? *g_freeRandom : s_seedRandom;
        d.m_seed = int32_t(random.Rand(2147483647u));
    }
    const bool fromCommandLine = cmdline.HasFile();
    if (fromCommandLine) {
        // The map name is left empty here; on the host SetMap fills it with the display name that
        // belongs to the map.
        CopyText(d.m_mapFile, sizeof d.m_mapFile, cmdline.GetFile());
        CopyText(d.m_mapName, sizeof d.m_mapName, "");
    } else {
        CopyText(d.m_mapFile, sizeof d.m_mapFile, kDefaultMapFile);
        CopyText(d.m_mapName, sizeof d.m_mapName, NetLookupText(kDefaultMapNameKey));
    }
    d.m_heightMode = cmdline.IsDeepSpace() ? 2 : 1;

    // Asking for one of the sync flags in the range SYNC to SYNC_LOG_TO_FILE is enough to switch
    // on the general SYNC flag. It is written after the loop, because the loop stores the plain
    // command line value in that place first.
    bool sync = false;
    for (int i = 0; i < GameSetupDetails::kDebugFlagCount; ++i) {
        d.m_debugFlags[i] = cmdline.GetNetDebug(i);
        if (i >= Cmdline::SYNC && i <= Cmdline::SYNC_LOG_TO_FILE && d.m_debugFlags[i]) sync = true;
    }
    d.m_debugFlags[Cmdline::SYNC] = sync;
    if (cfg_HARDCORE_SYNC != 0)
        for (int i = Cmdline::SYNC_AI; i <= Cmdline::SYNC_MOTION; ++i) d.m_debugFlags[i] = sync;

    if (isHost) m_hostState = std::make_unique<HostState>();
    for (int i = 0; i < kSlotCount; ++i) d.m_slots[i].m_side = DefaultSide(i);
    // Status 1 is the value IsSlotAssetsOk asks for. The host starts with it in both fields
    // because its own data and map are what the joiners are measured against.
    if (IsValidSlot(hostSlot)) {
        d.m_slots[hostSlot].m_versionStatus = 1;
        d.m_slots[hostSlot].m_mapStatus = 1;
    }
    // The field holds at most 31 characters; the map itself is opened by
    // the command line's whole path.
    SetMap(fromCommandLine ? cmdline.GetFile() : d.m_mapFile);
}

GameSetup::~GameSetup() = default;

// Every change that peers must learn of goes through here. The counter drives HasChanged and the
// dirty flag tells the host that its record has to go out. Clearing the ready flags makes the
// players confirm again, since they agreed to the earlier settings. Changes that don't alter the
// game's terms, such as peer bits, pass false.
void GameSetup::MarkChanged(bool clearReady) {
    if (clearReady)
        for (SetupSlot& s : m_details->m_slots) s.m_ready = false;
    ++m_details->m_changeCounter;
    if (m_hostState) m_hostState->m_dirty = true;
}

// Reports a change once and then remembers the counter, so it suits a single consumer; a second
// caller would miss changes the first has already taken. It tests for a different value and not a
// larger one, because ApplyDetails replaces the counter with the host's, which may be lower.
bool GameSetup::HasChanged() {
    if (m_details->m_changeCounter == m_lastSeenChange) return false;
    m_lastSeenChange = m_details->m_changeCounter;
    return true;
}

bool GameSetup::IsDirty() const { return m_hostState && m_hostState->m_dirty; }

void GameSetup::ClearDirty() {
    if (m_hostState) m_hostState->m_dirty = false;
}

// Stores its own copy, so the caller keeps ownership of the argument. Null removes the descriptor,
// after which GetMapPlayerCount falls back to the maximum number of start locations.
void GameSetup::SetMapDescriptor(const MPMapDescriptor* descriptor) {
    m_mapDescriptor = descriptor ? std::make_unique<MPMapDescriptor>(*descriptor) : nullptr;
    if (cfg_ResetPathPlanningOnDetailChange != 0 && GetNetSetupServices().resetPathPlanning)
        GetNetSetupServices().resetPathPlanning();
}

// Keeps one bit per slot in a single byte: slot 3 is the bit 0x08. The set lives outside the
// details record, so Write doesn't include it.
void GameSetup::SetAbsentHuman(int32_t slot, bool absent) {
    if (!IsValidSlot(slot)) return;
    const uint8_t bit = uint8_t(1u << slot);
    m_absentHumans = absent ? uint8_t(m_absentHumans | bit) : uint8_t(m_absentHumans & ~bit);
}

bool GameSetup::IsAbsentHuman(int32_t slot) const {
    return IsValidSlot(slot) && (m_absentHumans >> slot) & 1u;
}

// A random map is played as Teams whatever type is stored. The stored type is kept and applies
// again when the random map is switched off, so code that reads m_gameType directly has to test
// m_randomMap itself.
int32_t GameSetup::GetGameType() const {
    return m_details->m_randomMap ? GAMETYPE_TEAMS : m_details->m_gameType;
}

bool GameSetup::IsNotAlliancesGame() const { return GetGameType() != GAMETYPE_ALLIANCES; }

int32_t GameSetup::GetRaceSource() const {
    const int32_t type = GetGameType();
    return type == GAMETYPE_MISSION || type == GAMETYPE_ASSAULT ? 3 : 1;
}

// A saved map wins over the random map flag. The result may point into the details record, so copy
// it before changing the map file or replacing the record.
const char* GameSetup::GetMapFileName() const {
    if (m_details->m_randomMap && !IsSaveMapFile()) return kRandomMapFile;
    return m_details->m_mapFile;
}

bool GameSetup::IsSaveMapFile() const { return strncasecmp(m_details->m_mapFile, "Save\\", 5) == 0; }

bool GameSetup::GetDebugFlag(int32_t index) const {
    return index >= 0 && index < GameSetupDetails::kDebugFlagCount && m_details->m_debugFlags[index];
}

// Without a descriptor the limit is the largest number of start locations, so team numbers and the
// player limit are not cut too low before a map is loaded.
int32_t GameSetup::GetMapPlayerCount() const {
    return m_mapDescriptor ? m_mapDescriptor->GetStartLocations() : MPMapDescriptor::kMaxStartLocations;
}

// --- slots ---

int32_t GameSetup::GetSlotColor(int32_t slot) const { return IsSlotOccupied(slot) ? Slot(slot)->m_color : 0; }
int32_t GameSetup::GetSlotSide(int32_t slot) const { return IsValidSlot(slot) ? Slot(slot)->m_side : 0; }
int32_t GameSetup::GetSlotGroup(int32_t slot) const { return IsValidSlot(slot) ? Slot(slot)->m_group : 0; }
int32_t GameSetup::GetSlotRace(int32_t slot) const { return IsValidSlot(slot) ? Slot(slot)->m_race : 0; }
int32_t GameSetup::GetSlotType(int32_t slot) const { return IsValidSlot(slot) ? Slot(slot)->m_type : 0; }
int32_t GameSetup::GetSlotNodeId(int32_t slot) const { return IsValidSlot(slot) ? Slot(slot)->m_nodeId : 0; }
bool GameSetup::GetSlotReady(int32_t slot) const { return IsValidSlot(slot) && Slot(slot)->m_ready; }

// Adds the slot's own bit, whatever the stored mask says. Slot 2 with a stored mask of 0x01 gives
// 0x05.
uint8_t GameSetup::GetSlotPeerMask(int32_t slot) const {
    return IsValidSlot(slot) ? uint8_t(Slot(slot)->m_peerMask | (1u << slot)) : 0;
}

// Combines the two statuses. A 0 in either one decides first, then a 2 in either one, and 1
// remains when neither is 0 or 2. Version 1 with map 2 gives 2, while version 0 with map 2 gives
// 0. An invalid slot counts as 2.
int32_t GameSetup::GetSlotAssetState(int32_t slot) const {
    const SetupSlot* s = Slot(slot);
    if (!s) return 2;
    if (s->m_versionStatus == 0 || s->m_mapStatus == 0) return 0;
    if (s->m_versionStatus != 2 && s->m_mapStatus != 2) return 1;
    return 2;
}

int32_t GameSetup::GetSlotVersionStatus(int32_t slot) const {
    return IsValidSlot(slot) ? Slot(slot)->m_versionStatus : 2;
}

// Slots without a human pass, because a computer or an empty slot has no data of its own to check.
// An invalid slot passes too.
bool GameSetup::IsSlotAssetsOk(int32_t slot) const {
    const SetupSlot* s = Slot(slot);
    return !s || !IsHumanSlot(slot) || (s->m_versionStatus == 1 && s->m_mapStatus == 1);
}

bool GameSetup::IsSlotNotChecking(int32_t slot) const {
    const SetupSlot* s = Slot(slot);
    return !s || !IsHumanSlot(slot) || (s->m_versionStatus != 2 && s->m_mapStatus != 2);
}

bool GameSetup::IsSlotEmpty(int32_t slot) const {
    return !IsValidSlot(slot) || Slot(slot)->m_type == SetupSlotType::Empty;
}

bool GameSetup::IsHumanSlot(int32_t slot) const {
    if (!IsValidSlot(slot)) return false;
    const int32_t type = Slot(slot)->m_type;
    return type == SetupSlotType::Human || type == SetupSlotType::Observer;
}

// Looks below the player limit only, so slots beyond it don't count as free and IsFull can be true
// while the array still holds empty records.
int32_t GameSetup::FirstEmptySlot() const {
    const int32_t limit = std::clamp(m_details->m_playerLimit, 0, kSlotCount);
    for (int32_t i = 0; i < limit; ++i)
        if (Slot(i)->m_type == SetupSlotType::Empty) return i;
    return -1;
}

bool GameSetup::IsFull() const { return FirstEmptySlot() < 0; }

int32_t GameSetup::FindSlotOfTeam(int32_t team) const {
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (IsSlotOccupied(i) && Slot(i)->m_team == team) return i;
    return -1;
}

bool GameSetup::FindHumanSlotOfTeam(int32_t team, int32_t& slot) const {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (Slot(i)->m_type == SetupSlotType::Human && Slot(i)->m_team == team) {
            slot = i;
            return true;
        }
    }
    return false;
}

// Team 0 means that no team is chosen, so any number of slots may share it and it counts as free.
bool GameSetup::IsTeamInUse(int32_t team) const { return team != 0 && FindSlotOfTeam(team) >= 0; }

bool GameSetup::IsTeamPlayedByComputer(int32_t team) const {
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (IsComputerSlotType(Slot(i)->m_type) && Slot(i)->m_team == team) return true;
    return false;
}

bool GameSetup::IsTeamUnused(int32_t team) const {
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (Slot(i)->m_type != SetupSlotType::Empty && Slot(i)->m_team == team) return false;
    return true;
}

bool GameSetup::IsColorInUse(int32_t color) const {
    if (color == 0) return false;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (IsSlotOccupied(i) && Slot(i)->m_color == color) return true;
    return false;
}

// Returns the lowest colour from 1 to 8 that no occupied slot holds, or 0 when all are taken.
// Passing 0 on to SetSlotColor leaves the slot without a colour.
int32_t GameSetup::FindFreeColor() const {
    for (int32_t c = 1; c <= kMaxColor; ++c)
        if (!IsColorInUse(c)) return c;
    return 0;
}

int32_t GameSetup::FindFreeTeam() const {
    const int32_t n = GetMapPlayerCount();
    for (int32_t t = 1; t <= n; ++t)
        if (!IsTeamInUse(t)) return t;
    return 0;
}

// Players in one group share a start, so a group is counted once, at its lowest slot. If slots 1
// and 3 are in group 2, slot 1 is primary and slot 3 is not. Group 0 means ungrouped, and such a
// slot stands for itself.
bool GameSetup::IsPrimarySlotOfGroup(int32_t slot) const {
    if (!IsValidSlot(slot)) return true;
    const int32_t group = Slot(slot)->m_group;
    if (group == 0) return true;
    for (int32_t i = 0; i < slot; ++i)
        if (Slot(i)->m_group == group) return false;
    return true;
}

int32_t GameSetup::CountOccupied() const {
    int32_t n = 0;
    for (int32_t i = 0; i < kSlotCount; ++i) n += IsSlotOccupied(i) ? 1 : 0;
    return n;
}

int32_t GameSetup::CountComputers() const {
    int32_t n = 0;
    for (int32_t i = 0; i < kSlotCount; ++i) n += IsComputerSlotType(Slot(i)->m_type) ? 1 : 0;
    return n;
}

int32_t GameSetup::CountHumanGroups() const {
    int32_t n = 0;
    for (int32_t i = 0; i < kSlotCount; ++i)
        n += Slot(i)->m_type == SetupSlotType::Human && IsPrimarySlotOfGroup(i) ? 1 : 0;
    return n;
}

// Can go below zero, and SetSlotReady relies on that to refuse an overfull game. With 4 start
// locations, a player limit of 6 and three occupied slots of which two share a group, 2 places are
// used and min(4, 6) - 2 = 2 remain.
int32_t GameSetup::FreeStartLocations() const {
    int32_t used = 0;
    for (int32_t i = 0; i < kSlotCount; ++i) used += IsSlotOccupied(i) && IsPrimarySlotOfGroup(i) ? 1 : 0;
    return std::min(GetMapPlayerCount(), m_details->m_playerLimit) - used;
}

// Counts the different team numbers among the playing slots below the player limit. When the
// statistics service is installed, its team number replaces the slot's own. Team 0 is a number
// like the others here, so two slots without a team count as one. The limit is clamped to eight,
// which keeps the local array large enough.
int32_t GameSetup::CountDistinctTeams() const {
    int32_t (*statsTeam)(int32_t) = GetNetSetupServices().statsTeamOfSlot;
    const int32_t limit = std::clamp(m_details->m_playerLimit, 0, kSlotCount);
    int32_t teams[kSlotCount];
    int32_t n = 0;
    for (int32_t i = 0; i < limit; ++i) {
        const int32_t type = Slot(i)->m_type;
        const bool counted =
            IsComputerSlotType(type) || (type == SetupSlotType::Human && IsPrimarySlotOfGroup(i));
        if (!counted) continue;
        const int32_t team = statsTeam ? statsTeam(i) : Slot(i)->m_team;
        if (std::find(teams, teams + n, team) == teams + n) teams[n++] = team;
    }
    return n;
}

bool GameSetup::AllHumansReady() const {
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (Slot(i)->m_type == SetupSlotType::Human && !Slot(i)->m_ready) return false;
    // The loop looks at playing humans, so the host's flag is asked for separately. A host who
    // watches as an observer must still be ready.
    return GetSlotReady(m_hostSlot);
}

// Leaves out the host, whose own ready comes last, and observers, for whom nobody has to wait.
bool GameSetup::AllJoinersReady() const {
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (i != m_hostSlot && Slot(i)->m_type == SetupSlotType::Human && !Slot(i)->m_ready) return false;
    return true;
}

bool GameSetup::AllHumansAssetsOk() const {
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (IsHumanSlot(i) && (Slot(i)->m_versionStatus != 1 || Slot(i)->m_mapStatus != 1)) return false;
    return true;
}

// Mission and PlanetConquer games need no opposing side, so one human group is enough, and
// Alliances games pass without a test. In the other types, and on a random map, two occupied slots
// must have different sides.
bool GameSetup::HasTwoSides() const {
    if (!m_details->m_randomMap) {
        const int32_t type = m_details->m_gameType;
        if (type == GAMETYPE_MISSION || type == GAMETYPE_PLANETCONQUER) return CountHumanGroups() > 0;
        if (type == GAMETYPE_ALLIANCES) return true;
    }
    int32_t firstSide = 0;
    bool haveFirst = false;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (!IsSlotOccupied(i)) continue;
        if (!haveFirst) {
            firstSide = Slot(i)->m_side;
            haveFirst = true;
        } else if (Slot(i)->m_side != firstSide) {
            return true;
        }
    }
    return false;
}

bool GameSetup::IsNameInUse(const char* name) {
    if (!name) return false;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (IsHumanSlot(i) && GetSlotPlayerName(i).Equals(name)) return true;
    return false;
}

// The local player's name comes straight from the transport, whatever the slot's type. For other
// humans the name is fetched and cached, which is why this method can't be const. Without a
// transport the cached text is returned, possibly one stored by SetSlotNameRaw.
LStr GameSetup::GetSlotPlayerName(int32_t slot) {
    if (!IsValidSlot(slot)) return LStr(NetLookupText("Empty"));
    const int32_t type = Slot(slot)->m_type;
    if (slot == m_localSlot && m_transport) return m_transport->GetLocalPlayerName();
    if (type == SetupSlotType::Human || type == SetupSlotType::Observer) {
        // After launch a cached name stays, so a departed player keeps his name.
        if (m_transport && (m_playerNames[slot].IsEmpty() || !IsLaunched()))
            m_playerNames[slot] = m_transport->GetPlayerName(Slot(slot)->m_nodeId);
        return m_playerNames[slot];
    }
    switch (type) {
        case SetupSlotType::ComputerEasy:
            return LStr(NetLookupText("Computer Easy"));
        case SetupSlotType::ComputerMedium:
            return LStr(NetLookupText("Computer Medium"));
        case SetupSlotType::ComputerHard:
            return LStr(NetLookupText("Computer Hard"));
        case SetupSlotType::ComputerNeural:
            return LStr(NetLookupText("Computer Neural"));
        default:
            return LStr(NetLookupText("Empty"));
    }
}

int32_t GameSetup::DefaultSide(int32_t slot) const {
    // A team count below 1 (only a host setter can make one) would divide by 0.
    const int32_t teams = std::max(m_details->m_teamCount, 1);
    // Deals the sides out in turn, starting at 1: with three teams, slots 0, 1, 2 and 3 get sides
    // 1, 2, 3 and 1.
    return slot % teams + 1;
}

// The number one past the last race stands for a random race. Without a race count this becomes 0.
int32_t GameSetup::GetRandomRace() const { return std::max(RaceCount(), 0); }

// The random race passes in every game type. A rule whose service isn't installed allows the race,
// and Defend uses the same rule as Colonize.
bool GameSetup::IsRaceAllowed(int32_t race) const {
    if (race == GetRandomRace()) return true;
    const NetSetupServices& services = GetNetSetupServices();
    auto allowed = [race](bool (*rule)(int32_t)) { return rule ? rule(race) : true; };
    switch (GetGameType()) {
        case GAMETYPE_CTF:
            return allowed(services.raceCanPlayCaptureTheFlag);
        case GAMETYPE_COLLECT:
            return allowed(services.raceCanPlayCollectAurex);
        case GAMETYPE_COLONIZE:
        case GAMETYPE_DEFEND:
            return allowed(services.raceCanPlayColonize);
        default:
            return true;
    }
}

// The order of the tests matters: the command line option overrides even the setting that forbids
// computers, and that setting in turn holds on a random map. After these, the stored game type
// decides.
bool GameSetup::CanComputersPlay() const {
    if (CommandLine().IsAiAllowed()) return true;
    if (m_details->m_computersForbidden) return false;
    if (m_details->m_randomMap) return true;
    switch (m_details->m_gameType) {
        case GAMETYPE_TEAMS:
        case GAMETYPE_MISSION:
        case GAMETYPE_ALLIANCES:
        case GAMETYPE_PLANETCONQUER:
        case GAMETYPE_COOPERATIVE:
        case GAMETYPE_ESCORT:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Changes

void GameSetup::RequestChange(int32_t kind, int32_t value) {
    uint8_t request[kSetupChangeRequestSize];
    BuildChangeRequest(kind, value, request);
    LLOG(LOG_NET_DIAG, LOG_LOG, "Set-up change request kind %d value %d for the host\n", kind, value);
    if (m_transport) m_transport->SendSetupChangeRequest(request, int32_t(sizeof request));
}

void GameSetup::SetGameName(const char* name) {
    if (IsLaunched()) return;
    MarkChanged(true);
    CopyText(m_details->m_gameName, sizeof m_details->m_gameName, name);
}

// Observers can't be switched off while one is seated, because SetSlotType would not have let that
// slot exist without the option.
void GameSetup::SetObserversAllowed(bool allowed) {
    if (IsLaunched()) return;
    if (!allowed)
        for (const SetupSlot& s : m_details->m_slots)
            if (s.m_type == SetupSlotType::Observer) return;
    MarkChanged(true);
    m_details->m_observersAllowed = allowed;
}

// Assault games accept nothing but 1, since each human needs a chosen start there. Switching to 1
// replaces mode 0 by 3 but keeps modes 1 to 3; switching to 0 sets the mode back to 0. On a random
// map the call does nothing, as SetMap keeps both values at 0 there.
void GameSetup::SetStartLocationMode(int32_t value) {
    if (IsLaunched() || m_details->m_randomMap) return;
    if (GetGameType() == GAMETYPE_ASSAULT && value != 1) return;
    MarkChanged(true);
    GameSetupDetails& d = *m_details;
    d.m_startLocationsChosen = value;
    if (value == 1 && d.m_startLocationMode == 0) d.m_startLocationMode = 3;
    if (value == 0) d.m_startLocationMode = 0;
}

// The checks run on both sides, so a joiner doesn't send a request that its own record already
// rules out. A slot can't go directly from human to computer or back; it has to become empty in
// between. Changing between player and observer is allowed.
void GameSetup::SetSlotType(int32_t slot, int32_t type) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (type < SetupSlotType::Empty || type > SetupSlotType::ComputerNeural) return;
    if (type == SetupSlotType::Observer && !m_details->m_observersAllowed) return;
    if (IsComputerSlotType(type) && !CanComputersPlay()) return;
    SetupSlot& s = m_details->m_slots[slot];
    const int32_t old = s.m_type;
    const auto human = [](int32_t t) { return t == SetupSlotType::Human || t == SetupSlotType::Observer; };
    const auto playing = [](int32_t t) { return t == SetupSlotType::Human || IsComputerSlotType(t); };
    if (human(old) && IsComputerSlotType(type)) return;
    if (IsComputerSlotType(old) && human(type)) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_TYPE, type);
        return;
    }
    MarkChanged(true);
    s.m_type = type;
    // The group goes with any change of type. Team and colour are cleared only when a slot starts
    // playing, so nothing left by an observer or an earlier occupant can clash with the others.
    s.m_group = 0;
    if (playing(type) && !playing(old)) {
        s.m_team = 0;
        s.m_color = 0;
    }
    // A newcomer must still check its map; the host and computers have it.
    if (human(type) && !human(old))
        s.m_progress = slot == m_hostSlot ? 100 : 0;
    else if (IsComputerSlotType(type))
        s.m_progress = 100;
    // A new joiner is linked to itself and the host, and further links are added through
    // AddPeerBits. With the host in slot 0 and the newcomer in slot 3 the mask is 0x01 | 0x08 =
    // 0x09. The host, computers and empty slots get all bits.
    if (!human(type) || human(old))
        s.m_peerMask = 0xFF;
    else
        s.m_peerMask = slot == m_hostSlot ? uint8_t(0xFF) : uint8_t((1u << m_hostSlot) | (1u << slot));
}

void GameSetup::SetSlotNodeId(int32_t slot, int32_t nodeId) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    MarkChanged(true);
    m_details->m_slots[slot].m_nodeId = nodeId;
}

// A colour held by any occupied slot is refused, including the slot's own, so choosing the same
// colour again neither marks a change nor clears the ready flags. Colour 0 is never in use and
// takes the colour away.
void GameSetup::SetSlotColor(int32_t slot, int32_t color) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (color < 0 || color > kMaxColor || IsColorInUse(color)) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_COLOR, color);
        return;
    }
    MarkChanged(true);
    m_details->m_slots[slot].m_color = color;
    PropagateGroup(slot);
}

// The highest team number is the number of start locations on the map, and a number already taken
// is refused; 0 gives the team up. In an Assault game the start also decides race and side, and
// this must happen before PropagateGroup so that the rest of the group receives them.
void GameSetup::SetSlotTeam(int32_t slot, int32_t team) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (team < 0 || team > GetMapPlayerCount() || IsTeamInUse(team)) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_TEAM, team);
        return;
    }
    MarkChanged(true);
    m_details->m_slots[slot].m_team = team;
    if (GetGameType() == GAMETYPE_ASSAULT) ApplyAssaultStartLocation(slot, team);
    PropagateGroup(slot);
}

// Takes race and side from the start location. A locked race is stored by name and looked up
// through a service; an empty name, a missing service or a negative result gives the random race.
// A locked team other than 0 or 1 gives side 0. The team must already be in the descriptor's
// range, since the record is dereferenced without a check.
void GameSetup::ApplyAssaultStartLocation(int32_t slot, int32_t team) {
    // Record 0 stands for no team; without a descriptor nothing is locked.
    static const MapStartSlot s_unlocked;
    const MapStartSlot& record = m_mapDescriptor ? *m_mapDescriptor->GetSlot(team) : s_unlocked;
    SetupSlot& s = m_details->m_slots[slot];
    int32_t (*raceOfName)(const char*) = GetNetSetupServices().raceNumberOfName;
    const int32_t locked =
        record.m_lockedRace.GetLength() > 0 && raceOfName ? raceOfName(record.m_lockedRace.c_str()) : -1;
    s.m_race = locked >= 0 ? locked : GetRandomRace();
    s.m_side = record.m_lockedTeam == 0 || record.m_lockedTeam == 1 ? record.m_lockedTeam : 0;
}

// Copies side, team, race and colour from the given slot to the others in its group, so that a
// group acts as one player. It doesn't mark a change itself; callers that need peers to see the
// result have done so already.
void GameSetup::PropagateGroup(int32_t slot) {
    const SetupSlot& source = m_details->m_slots[slot];
    if (source.m_group == 0) return;
    for (SetupSlot& s : m_details->m_slots) {
        if (&s == &source || s.m_group != source.m_group) continue;
        s.m_side = source.m_side;
        s.m_team = source.m_team;
        s.m_race = source.m_race;
        s.m_color = source.m_color;
    }
}

// SetSlotColor hands the colour on to the group, so later members already have one when the loop
// reaches them and the group uses up a single colour.
void GameSetup::AssignMissingColors() {
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (IsSlotOccupied(i) && Slot(i)->m_color == 0) SetSlotColor(i, FindFreeColor());
}

void GameSetup::AssignMissingTeams() {
    if (m_details->m_startLocationsChosen == 0) return;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (IsSlotOccupied(i) && Slot(i)->m_team == 0) SetSlotTeam(i, FindFreeTeam());
}

// Sets a player's ready flag and launches the game when that was the last thing missing. The tests
// fall into two parts: first those on the slot itself, then those on the whole game. LAUNCH_OK
// alone doesn't mean that the game has started: it also comes back for an invalid slot, for a game
// already launched, and on a joiner that has merely sent its request.
int32_t GameSetup::SetSlotReady(int32_t slot, bool ready) {
    if (!IsValidSlot(slot) || IsLaunched()) return LAUNCH_OK;
    // A restored game or a saved map brings its own players and sides.
    const bool exempt = IsRestoredGame() || IsSaveMapFile();
    const int32_t type = GetGameType();
    SetupSlot& s = m_details->m_slots[slot];
    const NetSetupServices& services = GetNetSetupServices();
    const auto inSet = [race = s.m_race](bool (*rule)(int32_t)) { return !rule || rule(race); };

    // The random race is left out of these tests, and so is the Assault start test inside, which
    // means that a random race slot is not asked for its start here; the host's loop further down
    // still looks at every human.
    if (!exempt && s.m_race != GetRandomRace()) {
        if (type == GAMETYPE_COLONIZE && !inSet(services.raceCanPlayColonize))
            return LAUNCH_LOCAL_RACE_INVALID_FOR_COLONIZE;
        if (type == GAMETYPE_DEFEND && !inSet(services.raceCanPlayColonize))
            return LAUNCH_LOCAL_RACE_INVALID_FOR_DEFEND;
        if (type == GAMETYPE_COLLECT && !inSet(services.raceCanPlayCollectAurex))
            return LAUNCH_LOCAL_RACE_INVALID_FOR_AUREX;
        if (type == GAMETYPE_CTF && !inSet(services.raceCanPlayCaptureTheFlag))
            return LAUNCH_LOCAL_RACE_INVALID_FOR_CTF;
        if (type == GAMETYPE_ASSAULT && IsSlotOccupied(slot) && s.m_team == 0)
            return LAUNCH_LOCAL_ASSAULT_CHOSE_START_LOCATION;
    }
    // Switching off the data check skips the version status, but the map status is tested
    // regardless.
    if (g_checkingCRC != 0 && s.m_versionStatus != 1) return LAUNCH_LOCAL_ASSETS_VERSION_BAD;
    if (s.m_mapStatus != 1) return LAUNCH_LOCAL_ASSETS_MAP_BAD;

    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_READY, 1);
        return LAUNCH_OK;
    }
    // The host comes last: its flag can't be set while a joiner is still missing, which makes the
    // host's ready the launch command.
    if (slot == m_hostSlot && !AllJoinersReady()) return LAUNCH_HOST_JOINERS_NOT_READY;
    // The flag is stored before the tests on the whole game. A refusal below therefore leaves it
    // set and already marked as a change.
    s.m_ready = ready;
    MarkChanged(false);  // other players stay ready

    if (!exempt) {
        if (FreeStartLocations() < 0) return LAUNCH_HOST_OVERLOADED;
        // Mission and PlanetConquer games start with one human group. Assault needs a start
        // location for every human instead of a head count. All other types need two parties: two
        // humans in one group give 1 + 0 and are refused, while one human and one computer give 1
        // + 1 and pass.
        if (type == GAMETYPE_MISSION || type == GAMETYPE_PLANETCONQUER) {
            if (CountHumanGroups() <= 0) return LAUNCH_HOST_NEED_MORE_PLAYERS;
        } else if (type == GAMETYPE_ASSAULT) {
            for (const SetupSlot& other : m_details->m_slots)
                if (other.m_type == SetupSlotType::Human && other.m_team == 0)
                    return LAUNCH_HOST_ASSAULT_START_LOCATIONS_NEEDED;
        } else if (CountHumanGroups() + CountComputers() <= 1) {
            return LAUNCH_HOST_NEED_MORE_PLAYERS;
        }
        if (type != GAMETYPE_COOPERATIVE && !HasTwoSides()) return LAUNCH_HOST_TWO_TEAMS_NEEDED;
    }
    if (g_checkingCRC != 0 && !AllHumansAssetsOk()) return LAUNCH_HOST_ASSETS_BAD;
    if (!AllHumansReady()) return LAUNCH_HOST_JOINERS_NOT_READY;

    // Both calls work through setters that do nothing after launch, so they must come before the
    // launched flag is set.
    if (!exempt && type == GAMETYPE_MISSION) AssignMissingColors();
    AssignMissingTeams();
    m_details->m_launched = true;
    return LAUNCH_OK;
}

// ---------------------------------------------------------------------------
// Options, map and game type

void GameSetup::SetHighLatency() { m_details->m_highLatency = true; }

// Makes the setters for options that need no check. Each ignores calls after launch, clears the
// ready flags and stores the value as given. No request goes to the host, so a value set on a
// joiner lasts until the next received record replaces it.
#define GAMESETUP_PLAIN_SETTER(Name, Type, field) \
    void GameSetup::Name(Type value) {            \
        if (IsLaunched()) return;                 \
        MarkChanged(true);                        \
        m_details->field = value;                 \
    }
GAMESETUP_PLAIN_SETTER(SetGhostDisplay, bool, m_ghostDisplay)
GAMESETUP_PLAIN_SETTER(SetOption176, bool, m_option176)
GAMESETUP_PLAIN_SETTER(SetLocked, bool, m_locked)
GAMESETUP_PLAIN_SETTER(SetSinglePlayerSetting, bool, m_singlePlayerSetting)
GAMESETUP_PLAIN_SETTER(SetNeutralTradersActive, bool, m_neutralTraders)
GAMESETUP_PLAIN_SETTER(SetOption183, bool, m_option183)
GAMESETUP_PLAIN_SETTER(SetValueMultiplier, float, m_valueMultiplier)
GAMESETUP_PLAIN_SETTER(SetOption232, float, m_option232)
GAMESETUP_PLAIN_SETTER(SetOption236, int32_t, m_option236)
GAMESETUP_PLAIN_SETTER(SetFleetSize, int32_t, m_fleetSize)
GAMESETUP_PLAIN_SETTER(SetCommandPoints, int32_t, m_commandPoints)
GAMESETUP_PLAIN_SETTER(SetPlanets, int32_t, m_planets)
#undef GAMESETUP_PLAIN_SETTER

void GameSetup::SetOption184(int32_t value) {
    if (IsLaunched()) return;
    MarkChanged(true);
    // A Collect game forces this option to 0, unless a random map turns the game into Teams.
    m_details->m_option184 = m_details->m_gameType == GAMETYPE_COLLECT && !m_details->m_randomMap ? 0 : value;
}

void GameSetup::SetTimeLimit(int32_t value) {
    if (IsLaunched()) return;
    MarkChanged(true);
    // Everything below -1 becomes -1, so -5 is stored as -1 and there is one negative value to
    // test for.
    m_details->m_timeLimit = std::max(value, -1);
}

void GameSetup::SetRespawning(int32_t value) {
    if (IsLaunched()) return;
    MarkChanged(true);
    m_details->m_respawning = std::max(value, -1);
}

void GameSetup::SetRespawnDelay(int32_t value) {
    if (IsLaunched()) return;
    MarkChanged(true);
    m_details->m_respawnDelay = std::clamp(value, 0, 60);
}

// The map's start locations cap the limit as well as the eight slots: asking for 8 on a map with 4
// starts stores 4. It reads the current descriptor, so a new map must be loaded before the call.
void GameSetup::StorePlayerLimit(int32_t n) {
    m_details->m_playerLimit = std::clamp(std::min(n, GetMapPlayerCount()), 0, kSlotCount);
}

void GameSetup::SetPlayerLimit(int32_t n) {
    if (IsLaunched()) return;
    MarkChanged(true);
    StorePlayerLimit(n);
}

void GameSetup::SetTeamCount(int32_t n) {
    if (IsLaunched() || n < 1) return;
    MarkChanged(true);
    m_details->m_teamCount = n;
}

void GameSetup::SetEra(int32_t era) {
    if (IsLaunched() || era < 0 || era > kMaxEra) return;
    MarkChanged(true);
    m_details->m_era = era;
}

void GameSetup::SetRandomMap(bool random) {
    if (IsLaunched()) return;
    MarkChanged(true);
    // The flag must be set first, because GetMapFileName and SetMap both read it. Switching it off
    // loads the map still stored in the record.
    m_details->m_randomMap = random;
    const std::string file = GetMapFileName();
    SetMap(file.c_str());
}

// Stores the name and nothing more: no descriptor is loaded, no change is marked and the slots
// keep their map status. It also works after launch.
void GameSetup::SetMapFileRaw(const char* name) {
    CopyText(m_details->m_mapFile, sizeof m_details->m_mapFile, name);
}

// Chooses a map by name and leaves random map and restored game mode. In a Cooperative game an era
// suffix is put before the first dot, so Wave.map in era 1 becomes Wave_Vym.map. The name must
// come without a suffix, since an existing one is not removed.
void GameSetup::SetMapFile(const char* name) {
    if (IsLaunched()) return;
    MarkChanged(true);
    constexpr size_t kMaxChars = GameSetupDetails::kMapFileChars - 1;
    std::string file(name ? name : "", 0, kMaxChars);
    if (file.size() > kMaxChars) file.resize(kMaxChars);
    if (m_details->m_gameType == GAMETYPE_COOPERATIVE) {
        static const char* const kEraSuffix[kMaxEra + 1] = {"_Qir", "_Vym", "_Zan", "_ALL", "_ALL"};
        const int32_t era = m_details->m_era;
        if (era >= 0 && era <= kMaxEra) {
            const size_t dot = std::min(file.find('.'), file.size());
            std::string base = file.substr(0, dot);
            const std::string extension = file.substr(dot);
            const std::string suffix = kEraSuffix[era];
            // The base gives way so the whole name fits the field.
            const size_t room = kMaxChars > suffix.size() + extension.size()
                                    ? kMaxChars - suffix.size() - extension.size()
                                    : 0;
            if (base.size() > room) base.resize(room);
            file = base + suffix + extension;
            if (file.size() > kMaxChars) file.resize(kMaxChars);
        }
    }
    m_details->m_restoredGame = false;
    m_details->m_randomMap = false;
    CopyText(m_details->m_mapFile, sizeof m_details->m_mapFile, file.c_str());
    // A new map makes the joiners' earlier checks worthless, so they go back to status 2 until
    // SetSlotAssetStatus reports a result. The host has chosen the map and keeps status 1.
    for (SetupSlot& s : m_details->m_slots) s.m_mapStatus = 2;
    if (IsValidSlot(m_hostSlot)) m_details->m_slots[m_hostSlot].m_mapStatus = 1;
    PrepareAssault();
    SetMap(m_details->m_mapFile);
}

// Loads the descriptor and, on the host, derives the player limit, display name and empty teams
// from it. It neither tests for launch nor marks a change, which is left to the caller. For a
// random map the default map's descriptor is loaded, while the transport is still told the name
// that was passed in.
void GameSetup::SetMap(const char* file) {
    GameSetupDetails& d = *m_details;
    // file may be the record's own field: copied before anything changes.
    const std::string name = file ? file : "";
    d.m_mapReloaded = true;
    m_mapDescriptor.reset();
    m_mapDescriptor = MPMapDescriptor::LoadFromFile(d.m_randomMap ? kDefaultMapFile : name.c_str());
    if (IsHost()) {
        const char* display = NetLookupText(kRandomMapNameKey);
        int32_t limit = kSlotCount;
        if (d.m_randomMap) {
            d.m_startLocationsChosen = 0;
            d.m_startLocationMode = 0;
        } else if (m_mapDescriptor) {
            limit = m_mapDescriptor->m_numPlayers;
            display = m_mapDescriptor->GetDisplayName();
        }
        // This must follow the loading of the descriptor, whose start locations cap the limit.
        StorePlayerLimit(limit);
        CopyText(d.m_mapName, sizeof d.m_mapName, display);
        // Team numbers stand for start locations of the old map, so they lose their meaning with
        // the new one.
        for (SetupSlot& s : d.m_slots) s.m_team = 0;
    }
    if (m_transport) m_transport->OnMapChanged(name.c_str());
}

// Stores the type first, because the steps after it ask CanComputersPlay and IsRaceAllowed about
// the new type. Computers that may not play are removed, and races the type doesn't allow fall
// back to random, so that no slot is left with a setting the new type would refuse.
void GameSetup::SetGameType(int32_t type) {
    if (IsLaunched() || type < 0 || type >= kGameTypeCount) return;
    MarkChanged(true);
    m_details->m_gameType = type;
    if (!CanComputersPlay())
        for (int32_t i = 0; i < kSlotCount; ++i)
            if (IsComputerSlotType(Slot(i)->m_type)) ResetSlot(i);
    if (type == GAMETYPE_COLLECT && !m_details->m_randomMap) SetOption184(0);
    const int32_t random = GetRandomRace();
    for (int32_t i = 0; i < kSlotCount; ++i) {
        const int32_t race = Slot(i)->m_race;
        if (IsSlotOccupied(i) && race != random && !IsRaceAllowed(race)) SetSlotRace(i, random);
    }
    PrepareAssault();
}

// Makes the players choose their starts anew. Taking team 0 through SetSlotTeam also resets race
// and side to those of the record for no team. Start locations are then marked as chosen by the
// players, with mode 3 if none was set.
void GameSetup::PrepareAssault() {
    if (m_details->m_gameType != GAMETYPE_ASSAULT || m_details->m_randomMap) return;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (Slot(i)->m_type == SetupSlotType::Human) SetSlotTeam(i, 0);
    if (IsLaunched()) return;
    MarkChanged(true);
    m_details->m_startLocationsChosen = 1;
    if (m_details->m_startLocationMode == 0) m_details->m_startLocationMode = 3;
}

// ---------------------------------------------------------------------------
// Slots

bool GameSetup::IsRaceInRange(int32_t race) const {
    const int32_t races = RaceCount();
    return race >= 0 && (races < 0 || race <= races);
}

void GameSetup::SetSlotPercent(int32_t slot, int32_t value) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_PERCENT, value);
        return;
    }
    MarkChanged(true);
    m_details->m_slots[slot].m_percent = value;
}

void GameSetup::SetSlotSide(int32_t slot, int32_t side) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_SIDE, side);
        return;
    }
    // In an Assault game the side comes from the start location, so the host ignores a direct
    // choice, including one that arrives as a joiner's request.
    if (GetGameType() == GAMETYPE_ASSAULT) return;
    MarkChanged(true);
    m_details->m_slots[slot].m_side = side;
    PropagateGroup(slot);
}

// Joining a group takes over side, team, race and colour from its lowest other human slot; the
// first member keeps its own. Group 0 leaves the group.
void GameSetup::SetSlotGroup(int32_t slot, int32_t group) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (Slot(slot)->m_type != SetupSlotType::Human) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_GROUP, group);
        return;
    }
    MarkChanged(true);
    int32_t source = -1;
    if (group != 0)
        for (int32_t i = 0; i < kSlotCount && source < 0; ++i)
            if (i != slot && Slot(i)->m_type == SetupSlotType::Human && Slot(i)->m_group == group) source = i;
    SetupSlot& s = m_details->m_slots[slot];
    // The number must be stored before PropagateGroup runs, which finds the members by it.
    s.m_group = group;
    if (source >= 0) PropagateGroup(source);
    if (group == 0) {
        // The old team and colour are cleared before the search, because the slot's own values
        // would otherwise count as in use. A player who alone held team 3 while 1 and 2 are taken
        // gets 3 back.
        s.m_team = 0;
        s.m_color = 0;
        s.m_team = FindFreeTeam();
        s.m_color = FindFreeColor();
    }
}

void GameSetup::SetSlotRace(int32_t slot, int32_t race) {
    if (!IsValidSlot(slot) || IsLaunched() || !IsRaceInRange(race)) return;
    if (!IsHost()) {
        // The joiner shows its choice at once; the host's next packet settles it.
        m_details->m_slots[slot].m_race = race;
        RequestChange(SETUP_CHANGE_RACE, race);
        return;
    }
    if (GetGameType() == GAMETYPE_ASSAULT) return;
    MarkChanged(true);
    m_details->m_slots[slot].m_race = race;
    PropagateGroup(slot);
}

// Links between peers are not a game setting, so the ready flags stay. The value is cut to its low
// eight bits, one per slot: 0x09 with 0x02 added gives 0x0B.
void GameSetup::AddPeerBits(int32_t slot, int32_t bits) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_ADD_PEER_BITS, bits);
        return;
    }
    MarkChanged(false);
    SetupSlot& s = m_details->m_slots[slot];
    s.m_peerMask = uint8_t(s.m_peerMask | uint8_t(bits));
}

void GameSetup::RemovePeerBits(int32_t slot, int32_t bits) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    if (!IsHost()) {
        RequestChange(SETUP_CHANGE_REMOVE_PEER_BITS, bits);
        return;
    }
    MarkChanged(false);
    SetupSlot& s = m_details->m_slots[slot];
    // Taking 0x08 out of 0x0B leaves 0x03. GetSlotPeerMask still reports the slot's own bit if
    // that one is removed.
    s.m_peerMask = uint8_t(s.m_peerMask & ~uint8_t(bits));
}

// Returns the slot to its defaults and side, and drops the cached name so that the next occupant
// isn't shown under it. There is no launch test, so this also works during a game.
void GameSetup::ResetSlot(int32_t slot) {
    if (!IsValidSlot(slot)) return;
    m_details->m_slots[slot] = SetupSlot();
    m_details->m_slots[slot].m_side = DefaultSide(slot);
    m_playerNames[slot].Set("");
    MarkChanged(true);
}

void GameSetup::RandomizeSlotRace(int32_t slot) {
    const int32_t races = RaceCount();
    static SRandom s_raceRandom(1, false);
    SRandom& random = g_freeRandom ? *g_freeRandom : s_raceRandom;
    // The clamp is needed because an unknown count of -1 would become 4294967295 as an unsigned
    // bound. The result goes through SetSlotRace, so a joiner's draw reaches the host as a normal
    // request.
    SetSlotRace(slot, int32_t(random.Rand(uint32_t(std::max(races, 0)))));
}

void GameSetup::SetSlotConnectionWords(int32_t slot, int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
    if (!IsValidSlot(slot) || IsLaunched()) return;
    MarkChanged(true);
    int32_t* words = m_details->m_slots[slot].m_connection;
    words[0] = w0;
    words[1] = w1;
    words[2] = w2;
    words[3] = w3;
}

void GameSetup::SetSlotProgress(int32_t slot, int32_t percent) {
    if (!IsValidSlot(slot) || IsLaunched() || percent < 0 || percent > 100) return;
    // An unchanged value returns early; otherwise each repeated report would clear the ready flags
    // again.
    if (Slot(slot)->m_progress == percent) return;
    MarkChanged(true);
    m_details->m_slots[slot].m_progress = percent;
}

// Returns true when something has changed, so repeated reports cost nothing and leave the ready
// flags alone. Map status 2 sets the progress to 0 and status 1 to 100; status 0 keeps the last
// figure. It is not blocked by the launch.
bool GameSetup::SetSlotAssetStatus(int32_t slot, int32_t versionStatus, int32_t mapStatus) {
    if (!IsValidSlot(slot) || versionStatus < 0 || versionStatus > 2 || mapStatus < 0 || mapStatus > 2)
        return false;
    SetupSlot& s = m_details->m_slots[slot];
    if (s.m_versionStatus == versionStatus && s.m_mapStatus == mapStatus) return false;
    s.m_versionStatus = versionStatus;
    s.m_mapStatus = mapStatus;
    if (mapStatus == 2) s.m_progress = 0;
    if (mapStatus == 1) s.m_progress = 100;
    MarkChanged(true);
    return true;
}

// Stores which slot of the saved game this player takes over. LoadSession uses it to move the
// player there.
void GameSetup::SetSlotRestoredSlot(int32_t slot, int32_t value) {
    if (!IsValidSlot(slot) || IsLaunched() || !IsValidSlot(value)) return;
    m_details->m_slots[slot].m_restoredSlot = value;
    MarkChanged(true);
}

// This setter and the next mark no change, so HasChanged doesn't report them and the ready flags
// stay.
void GameSetup::SetSlotVoice(int32_t slot, bool voice) {
    if (IsValidSlot(slot)) m_details->m_slots[slot].m_voice = voice;
}

void GameSetup::SetSlotValue68(int32_t slot, int32_t value) {
    if (IsValidSlot(slot)) m_details->m_slots[slot].m_value68 = value;
}

// Skips the rules of SetSlotType: no request, no launch test and no reset of team, colour,
// progress or peer mask. Only the range is checked.
void GameSetup::SetSlotTypeRaw(int32_t slot, int32_t type) {
    if (!IsValidSlot(slot) || type < SetupSlotType::Empty || type > SetupSlotType::ComputerNeural) return;
    m_details->m_slots[slot].m_type = type;
}

void GameSetup::SetSlotNameRaw(int32_t slot, const char* name) {
    if (IsValidSlot(slot)) m_playerNames[slot].Set(name ? name : "");
}

// The counterpart of SetSlotColor for a running game: it works after launch only, sends no
// request, marks no change and accepts a colour that is already in use.
void GameSetup::SetSlotColorInGame(int32_t slot, int32_t color) {
    if (!IsValidSlot(slot) || !IsLaunched() || color < 0 || color > kMaxColor) return;
    m_details->m_slots[slot].m_color = color;
    PropagateGroup(slot);
}

void GameSetup::SetSlotRaceInGame(int32_t slot, int32_t race) {
    if (!IsValidSlot(slot) || !IsLaunched() || !IsRaceInRange(race)) return;
    m_details->m_slots[slot].m_race = race;
    PropagateGroup(slot);
}

// The range here is the fixed 0 to 8, not the map's number of start locations as in SetSlotTeam,
// and a team in use is accepted.
void GameSetup::SetSlotTeamInGame(int32_t slot, int32_t team) {
    if (!IsValidSlot(slot) || !IsLaunched() || team < 0 || team > kMaxTeam) return;
    m_details->m_slots[slot].m_team = team;
    PropagateGroup(slot);
}

// ---------------------------------------------------------------------------
// Change requests and launch texts

int32_t GameSetup::HandleChangeRequest(int32_t slot, int32_t kind, int32_t /*reserved*/, int32_t value) {
    if (!IsValidSlot(slot) || IsLaunched() || !IsHost()) return LAUNCH_OK;
    // An empty slot has no player whose settings could change, so the one request it accepts is
    // the change of type that fills it.
    if (Slot(slot)->m_type == SetupSlotType::Empty && kind != SETUP_CHANGE_TYPE) return LAUNCH_OK;
    switch (kind) {
        case SETUP_CHANGE_TEAM:
            SetSlotTeam(slot, value);
            break;
        case SETUP_CHANGE_COLOR:
            SetSlotColor(slot, value);
            break;
        case SETUP_CHANGE_PERCENT:
            SetSlotPercent(slot, value);
            break;
        case SETUP_CHANGE_SIDE:
            SetSlotSide(slot, value);
            break;
        case SETUP_CHANGE_GROUP:
            SetSlotGroup(slot, value);
            break;
        case SETUP_CHANGE_RACE:
            SetSlotRace(slot, value);
            break;
        case SETUP_CHANGE_TYPE:
            SetSlotType(slot, value);
            break;
        case SETUP_CHANGE_READY:
            return SetSlotReady(slot, value != 0);
        case SETUP_CHANGE_ADD_PEER_BITS:
            AddPeerBits(slot, value);
            break;
        case SETUP_CHANGE_REMOVE_PEER_BITS:
            RemovePeerBits(slot, value);
            break;
        default:
            LLOG_WARN(LOG_NET_WARN, "Set-up change request of unknown kind %d from slot %d ignored\n", kind,
                      slot);
            break;
    }
    return LAUNCH_OK;
}

namespace {

const char* LaunchResultKey(int32_t code) {
    switch (code) {
        case LAUNCH_OK:
            return "LFR_OK";
        case LAUNCH_LOCAL_ASSETS_VERSION_BAD:
            return "LFR_LOCAL_ASSETS_VERSION_BAD";
        case LAUNCH_LOCAL_ASSETS_MAP_BAD:
            return "LFR_LOCAL_ASSETS_MAP_BAD";
        case LAUNCH_LOCAL_ASSAULT_CHOSE_START_LOCATION:
            return "LFR_LOCAL_ASSAULT_CHOSE_START_LOCATION";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_COLONIZE:
            return "LFR_LOCAL_RACE_INVALID_FOR_COLONIZE";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_DEFEND:
            return "LFR_LOCAL_RACE_INVALID_FOR_DEFEND";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_CTF:
            return "LFR_LOCAL_RACE_INVALID_FOR_CTF";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_AUREX:
            return "LFR_LOCAL_RACE_INVALID_FOR_AUREX";
        case LAUNCH_HOST_OVERLOADED:
            return "LFR_HOST_OVERLOADED";
        case LAUNCH_HOST_TWO_TEAMS_NEEDED:
            return "LFR_HOST_TWO_TEAMS_NEEDED";
        case LAUNCH_HOST_NEED_MORE_PLAYERS:
            return "LFR_HOST_NEED_MORE_PLAYERS";
        case LAUNCH_HOST_ASSETS_BAD:
            return "LFR_HOST_ASSETS_BAD";
        case LAUNCH_HOST_JOINERS_NOT_READY:
            return "LFR_HOST_JOINERS_NOT_READY";
        case LAUNCH_HOST_ASSAULT_START_LOCATIONS_NEEDED:
            return "LFR_HOST_ASSAULT_START_LOCATIONS_NEEDED";
        case LAUNCH_PLAYER_REENGAGE:
            return "PLAYER_REENGAGE";
        default:
            return nullptr;  // no text for 3, 12 or outside 0..16
    }
}

// Only the refusals that concern a single player have a wording about someone else. For all other
// codes null makes OtherPlayerLaunchFailureText use the general text.
const char* OtherPlayerKey(int32_t code) {
    switch (code) {
        case LAUNCH_LOCAL_ASSETS_VERSION_BAD:
            return "LFR_OTHER_LOCAL_ASSETS_VERSION_BAD";
        case LAUNCH_LOCAL_ASSETS_MAP_BAD:
            return "LFR_OTHER_LOCAL_ASSETS_MAP_BAD";
        case LAUNCH_LOCAL_ASSAULT_CHOSE_START_LOCATION:
            return "LFR_OTHER_LOCAL_ASSAULT_CHOSE_START_LOCATION";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_COLONIZE:
            return "LFR_OTHER_LOCAL_RACE_INVALID_FOR_COLONIZE";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_DEFEND:
            return "LFR_OTHER_LOCAL_RACE_INVALID_FOR_DEFEND";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_CTF:
            return "LFR_OTHER_LOCAL_RACE_INVALID_FOR_CTF";
        case LAUNCH_LOCAL_RACE_INVALID_FOR_AUREX:
            return "LFR_OTHER_LOCAL_RACE_INVALID_FOR_AUREX";
        default:
            return nullptr;
    }
}

}  // namespace

LStr GameSetup::LaunchFailureText(int32_t code) const {
    // The host reads this refusal in its own wording, since it is the one waiting for the others.
    if (code == LAUNCH_HOST_JOINERS_NOT_READY && IsHost())
        return LStr(NetLookupText("LFR_HOST_JOINERS_NOT_READY_TO_SELF"));
    const char* key = LaunchResultKey(code);
    return LStr(key ? NetLookupText(key) : "Failed to launch for unknown reason!");
}

// Puts the player's name directly before the text and adds no space between them.
LStr GameSetup::OtherPlayerLaunchFailureText(const char* playerName, int32_t code) const {
    LStr text(playerName ? playerName : "");
    const char* key = OtherPlayerKey(code);
    if (key)
        text.Append(NetLookupText(key));
    else
        text.Append(LaunchFailureText(code).c_str());
    return text;
}

// ---------------------------------------------------------------------------
// Received blocks and session files

void GameSetup::ApplyDetails(const GameSetupDetails& received) {
    GameSetupDetails& d = *m_details;
    // Decided before the record is overwritten, because it compares old with new. Restored games
    // are compared by their saved game id and not by path: two nodes with the same save under
    // different names count as having the same map. Ordinary games are compared by file name.
    const bool mapChanged = d.m_restoredGame != received.m_restoredGame ||
                            (received.m_restoredGame && d.m_savedGameId != received.m_savedGameId) ||
                            (!received.m_restoredGame && std::strcmp(d.m_mapFile, received.m_mapFile) != 0) ||
                            d.m_randomMap != received.m_randomMap;
    char localMapFile[GameSetupDetails::kMapFileChars];
    std::memcpy(localMapFile, d.m_mapFile, sizeof localMapFile);
    d = received;
    if (mapChanged) {
        const std::string file = GetMapFileName();
        SetMap(file.c_str());
    } else if (d.m_restoredGame) {
        // Each node keeps its own path of the saved game.
        std::memcpy(d.m_mapFile, localMapFile, sizeof localMapFile);
    }
}

namespace {
constexpr const char* kSessionFieldKey = "SetupDetails";
}

// Reads the details record and then the map descriptor, in the order SaveSession writes them. The
// settings stay as they were if the record is missing, malformed or refused by Read. A missing
// descriptor is logged but doesn't make the load fail.
bool GameSetup::LoadSession(FileReader& reader) {
    uint8_t raw[GameSetupDetails::kSize];
    if (!reader.IsBinary()) {
        // One line: a name, '=', then exactly two hex digits a byte.
        const char* b = nullptr;
        const char* e = nullptr;
        if (!reader.CurrentLine(b, e)) {
            LLOG_WARN(LOG_NET_WARN, "GameSetup::LoadSession(): no set-up field\n");
            return false;
        }
        const char* eq = static_cast<const char*>(std::memchr(b, '=', size_t(e - b)));
        const char* p = eq ? eq + 1 : e;
        while (p < e && *p == ' ') ++p;
        while (e > p && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r')) --e;
        // The record has 920 bytes, so the trimmed field must hold exactly 1840 digits. Length and
        // digits are checked here, before FileReadBytes converts them.
        if (size_t(e - p) != 2 * GameSetupDetails::kSize) {
            LLOG_WARN(LOG_NET_WARN, "GameSetup::LoadSession(): the set-up field holds %d digits, not %d\n",
                      int(e - p), int(2 * GameSetupDetails::kSize));
            return false;
        }
        for (const char* q = p; q < e; ++q) {
            if (!std::isxdigit(static_cast<unsigned char>(*q))) {
                LLOG_WARN(LOG_NET_WARN, "GameSetup::LoadSession(): the set-up field is not hexadecimal\n");
                return false;
            }
        }
    }
    if (!FileReadBytes(reader, raw, int32_t(sizeof raw))) {
        LLOG_WARN(LOG_NET_WARN, "GameSetup::LoadSession(): the %d-byte set-up field can't be read\n",
                  int(sizeof raw));
        return false;
    }
    GameSetupDetails loaded;
    if (!loaded.Read(raw, sizeof raw)) return false;

    // The lobby's choices must be saved before the loaded record replaces them, as they decide
    // below who gets which slot.
    const GameSetupDetails before = *m_details;
    const int32_t localChoice = IsValidSlot(m_localSlot) ? before.m_slots[m_localSlot].m_restoredSlot : 0;
    const int32_t hostChoice = IsValidSlot(m_hostSlot) ? before.m_slots[m_hostSlot].m_restoredSlot : 0;
    *m_details = loaded;
    m_mapDescriptor.reset();

    if (before.m_restoredGame) {
        // The players chose which saved slot each of them takes over.
        bool chosen[kSlotCount] = {};
        for (const SetupSlot& s : before.m_slots) {
            if (s.m_type != SetupSlotType::Human && s.m_type != SetupSlotType::Observer) continue;
            if (!IsValidSlot(s.m_restoredSlot)) continue;
            // Moves the player's node to the saved slot he chose: someone in lobby slot 2 who
            // picked saved slot 0 becomes node 0's owner, and the saved slot keeps its own team,
            // race and colour.
            m_details->m_slots[s.m_restoredSlot].m_nodeId = s.m_nodeId;
            chosen[s.m_restoredSlot] = true;
        }
        // The local and host slot numbers follow their players into the saved order. The cached
        // names are dropped, since they were stored under the lobby's slot numbers.
        m_localSlot = localChoice;
        m_hostSlot = hostChoice;
        for (LStr& name : m_playerNames) name.Set("");
        for (int32_t i = 0; i < kSlotCount; ++i) {
            SetupSlot& s = m_details->m_slots[i];
            if (chosen[i] || (s.m_type != SetupSlotType::Human && s.m_type != SetupSlotType::Observer))
                continue;
            // A saved human slot that nobody took over stays a human slot but is marked absent. An
            // observer's slot has nothing to play on with and becomes empty.
            SetAbsentHuman(i, true);
            if (s.m_type == SetupSlotType::Observer) s.m_type = SetupSlotType::Empty;
        }
    }

    m_mapDescriptor = MPMapDescriptor::Read(reader);
    if (!m_mapDescriptor)
        LLOG_WARN(LOG_NET_WARN, "GameSetup::LoadSession(): the map descriptor can't be read\n");
    return true;
}

// Stops at the first failed write and returns false. Without a descriptor a default one is
// written, so the file keeps the layout that LoadSession reads.
bool GameSetup::SaveSession(FileWriter& writer, int32_t fileVersion) const {
    uint8_t raw[GameSetupDetails::kSize];
    m_details->Write(raw);
    if (!FileWriteBytes(writer, raw, int32_t(sizeof raw), kSessionFieldKey)) return false;
    const MPMapDescriptor fallback;
    return (m_mapDescriptor ? *m_mapDescriptor : fallback).Write(writer, fileVersion);
}
