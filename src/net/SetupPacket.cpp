/*
 * Converts the game set-up to and from a little-endian packet of fixed size, and does the same for
 * the short requests that ask for a change to it. BuildSetupPacket and ReadSetupPacket share one
 * table of offsets and mirror each other field by field, as BuildSlot and ReadSlot do for the slot
 * records, so both sides must change together. The readers check type and size, decode into a
 * local record and touch the caller's object only once everything has passed. ReceiveChangeRequest
 * finds the sender's slot and hands a valid request to GameSetup, which decides on it.
 */
#include "net/SetupPacket.h"

#include <cstring>

#include "core/LLog.h"
#include "core/LittleEndian.h"
#include "net/GameSetup.h"
#include "net/Net.h"

namespace {

// A field's low bits at a bit position, and back.
uint32_t Bits(int32_t value, int width, int at) { return (uint32_t(value) & ((1u << width) - 1u)) << at; }
// The result is not sign-extended: Bits(-1, 4, 0) stores 15 and Field gives back 15. Bits drops
// whatever exceeds the width, so 16 in a 4-bit field becomes 0. The width must stay below 32 for
// the shift to be defined.
int32_t Field(uint32_t word, int width, int at) { return int32_t((word >> at) & ((1u << width) - 1u)); }

// Packet offsets.
constexpr size_t kSessionId = 1, kSavedGameId = 17, kRestored = 33, kMapFile = 34, kGameName = 66,
                 kMapName = 98, kByte225 = 162, kByte226 = 163, kByte227 = 164, kChangeCounter = 165,
                 kSeed = 169, kWord184 = 173, kWord188 = 177, kWord192 = 181, kWord196 = 185,
                 kFleetSize = 189, kLatency = 193, kCommandPoints = 197, kPlanets = 201, kFloat228 = 205,
                 kFloat232 = 209, kWord236 = 213, kFloat904 = 217, kFloat908 = 221, kFloat912 = 225,
                 kRandomMap = 229, kByte241 = 230, kTimeLimit = 231, kRespawning = 235, kRespawnDelay = 239,
                 kTeamCount = 243, kComputersForbidden = 247, kReengage = 248, kFlags = 249, kSlots = 253,
                 kDebugFlags = 485;
// These checks tie the offset table to the sizes in the header: 249 + 4 = 253 for the slots, 253 +
// 8 * 29 = 485 for the debug flags, and twenty more bytes make 505. A field that is inserted or
// resized without moving its followers stops the build here.
static_assert(kSlots == kSetupPacketHeaderSize, "the slots follow the flags word");
static_assert(kDebugFlags == kSlots + 8 * kSetupPacketSlotSize, "eight 29-byte slot records");
static_assert(kDebugFlags + kSetupPacketDebugFlags == kSetupPacketSize, "twenty debug flags end the packet");
static_assert(kMapName + GameSetupDetails::kMapNameChars == kByte225, "the three names");

// Slot record offsets.
constexpr size_t kSlotNode = 0, kSlotConnection = 4, kSlotWordA = 20, kSlotWordB = 24, kSlotProgress = 28;
// Node id 4, connection 16, two packed words 8 and progress 1 add up to 29.
static_assert(kSlotProgress + 1 == kSetupPacketSlotSize, "a slot record is 29 bytes");

// Packs one slot into 29 bytes. Word A is full: its eight fields take 4 + 4 + 9 + 4 + 4 + 2 + 3 +
// 2 = 32 bits, so a new field has to go into word B, where bits 17 to 31 are free.
void BuildSlot(const SetupSlot& s, uint8_t* out) {
    LEPutI32(out + kSlotNode, s.m_nodeId);
    for (int i = 0; i < 4; ++i) LEPutI32(out + kSlotConnection + 4 * size_t(i), s.m_connection[i]);
    const uint32_t a = Bits(s.m_team, 4, 0) | Bits(s.m_color, 4, 4) | Bits(s.m_percent, 9, 8) |
                       Bits(s.m_side, 4, 17) | Bits(s.m_group, 4, 21) | Bits(s.m_race, 2, 25) |
                       Bits(s.m_type, 3, 27) | Bits(s.m_versionStatus, 2, 30);
    // Bits 9-16 carry the whole race number (word A keeps its low bits), so
    // the random race arrives as itself.
    const uint32_t b = Bits(s.m_mapStatus, 2, 0) | Bits(s.m_ready, 1, 2) | Bits(s.m_restoredSlot, 3, 3) |
                       Bits(s.m_voice, 1, 6) | Bits(s.m_value68, 2, 7) | Bits(s.m_race, 8, 9);
    LEPutU32(out + kSlotWordA, a);
    LEPutU32(out + kSlotWordB, b);
    // Seven bits hold 0 to 127, enough for a percentage; the top bit of the byte stays 0.
    out[kSlotProgress] = uint8_t(Bits(s.m_progress, 7, 0));
}

// Unpacks what BuildSlot wrote, with the same widths and positions. The bit fields come back as
// non-negative numbers, so m_percent for example lies between 0 and 511 whatever the packet holds.
void ReadSlot(const uint8_t* in, SetupSlot& s) {
    s.m_nodeId = LEGetI32(in + kSlotNode);
    for (int i = 0; i < 4; ++i) s.m_connection[i] = LEGetI32(in + kSlotConnection + 4 * size_t(i));
    const uint32_t a = LEGetU32(in + kSlotWordA);
    const uint32_t b = LEGetU32(in + kSlotWordB);
    s.m_team = Field(a, 4, 0);
    s.m_color = Field(a, 4, 4);
    s.m_percent = Field(a, 9, 8);
    s.m_side = Field(a, 4, 17);
    s.m_group = Field(a, 4, 21);
    s.m_type = Field(a, 3, 27);
    s.m_versionStatus = Field(a, 2, 30);
    s.m_mapStatus = Field(b, 2, 0);
    s.m_ready = Field(b, 1, 2) != 0;
    s.m_restoredSlot = Field(b, 3, 3);
    s.m_voice = Field(b, 1, 6) != 0;
    s.m_value68 = Field(b, 2, 7);
    // Taken from word B alone. A race of 5 leaves only 1 in the two bits of word A, while the
    // eight bits here return 5.
    s.m_race = Field(b, 8, 9);
    s.m_progress = Field(in[kSlotProgress], 7, 0);
    // The peer mask is not part of the packet, so a received slot starts with none.
    s.m_peerMask = 0;
}

}  // namespace

// The array reference fixes the buffer size at compile time, so the offsets below need no check at
// run time. Values are not validated here; the receiver does that in ReadSetupPacket.
void BuildSetupPacket(const GameSetupDetails& d, uint8_t (&p)[kSetupPacketSize]) {
    // Starting from zeros gives a fixed value to each byte that no later write reaches, instead of
    // leftovers from the caller's buffer.
    std::memset(p, 0, sizeof p);
    p[0] = kSetupPacketType;
    std::memcpy(p + kSessionId, d.m_sessionId.bytes, plat::Guid::kSize);
    std::memcpy(p + kSavedGameId, d.m_savedGameId.bytes, plat::Guid::kSize);
    p[kRestored] = d.m_restoredGame ? 1 : 0;
    PutFixedText(p + kMapFile, d.m_mapFile, GameSetupDetails::kMapFileChars);
    PutFixedText(p + kGameName, d.m_gameName, GameSetupDetails::kGameNameChars);
    PutFixedText(p + kMapName, d.m_mapName, GameSetupDetails::kMapNameChars);
    // The number in a name such as kByte225 is not the packet offset: this byte lies at 162. Work
    // from the offset table, not from the names.
    p[kByte225] = d.m_warpEnabled ? 1 : 0;
    p[kByte226] = d.m_option226 ? 1 : 0;
    p[kByte227] = d.m_option227 ? 1 : 0;
    LEPutI32(p + kChangeCounter, d.m_changeCounter);
    LEPutI32(p + kSeed, d.m_seed);
    LEPutI32(p + kWord184, d.m_option184);
    LEPutI32(p + kWord188, d.m_option188);
    LEPutI32(p + kWord192, d.m_option192);
    LEPutI32(p + kWord196, d.m_option196);
    LEPutI32(p + kFleetSize, d.m_fleetSize);
    LEPutI32(p + kLatency, d.m_latency);
    LEPutI32(p + kCommandPoints, d.m_commandPoints);
    LEPutI32(p + kPlanets, d.m_planets);
    LEPutF32(p + kFloat228, d.m_valueMultiplier);
    LEPutF32(p + kFloat232, d.m_option232);
    LEPutI32(p + kWord236, d.m_option236);
    LEPutF32(p + kFloat904, d.m_option904);
    LEPutF32(p + kFloat908, d.m_valueMultiplier2);
    LEPutF32(p + kFloat912, d.m_option912);
    p[kRandomMap] = d.m_randomMap ? 1 : 0;
    p[kByte241] = d.m_option241 ? 1 : 0;
    LEPutI32(p + kTimeLimit, d.m_timeLimit);
    LEPutI32(p + kRespawning, d.m_respawning);
    LEPutI32(p + kRespawnDelay, d.m_respawnDelay);
    LEPutI32(p + kTeamCount, d.m_teamCount);
    p[kComputersForbidden] = d.m_computersForbidden ? 1 : 0;
    p[kReengage] = d.m_reengagePending ? 1 : 0;
    // Bits 0 to 30 are in use and bit 31 stays 0. ReadSetupPacket repeats these widths and
    // positions one by one; a game type of 3, for example, adds 3 << 19 here and is read back from
    // the five bits at 19.
    const uint32_t flags =
        Bits(d.m_playerLimit, 4, 0) | Bits(d.m_launched, 1, 4) | Bits(d.m_giveUnitsAllowed, 1, 5) |
        Bits(d.m_option173, 1, 6) | Bits(d.m_option174, 1, 7) | Bits(d.m_ghostDisplay, 1, 8) |
        Bits(d.m_option176, 1, 9) | Bits(d.m_option177, 1, 10) | Bits(d.m_locked, 1, 11) |
        Bits(d.m_mapReloaded, 1, 12) | Bits(d.m_singlePlayerSetting, 1, 13) |
        Bits(d.m_neutralTraders, 1, 14) | Bits(d.m_option183, 1, 15) | Bits(d.m_startLocationsChosen, 1, 16) |
        Bits(d.m_startLocationMode, 2, 17) | Bits(d.m_gameType, 5, 19) | Bits(d.m_highLatency, 1, 24) |
        Bits(d.m_observersAllowed, 1, 25) | Bits(d.m_heightMode, 2, 26) | Bits(d.m_era, 3, 28);
    LEPutU32(p + kFlags, flags);
    // Slot i starts at 253 + 29 * i, so the last one, slot 7, covers 456 to 484 and the debug
    // flags follow at 485.
    for (int i = 0; i < GameSetupDetails::kSlotCount; ++i)
        BuildSlot(d.m_slots[i], p + kSlots + kSetupPacketSlotSize * size_t(i));
    for (int i = 0; i < GameSetupDetails::kDebugFlagCount; ++i)
        p[kDebugFlags + size_t(i)] = d.m_debugFlags[i] ? 1 : 0;
}

// False leaves out unchanged. The size must match exactly, which keeps all the fixed offsets below
// inside the data, and it is compared before p[0] is read, so an empty packet is not touched.
bool ReadSetupPacket(const uint8_t* p, size_t size, GameSetupDetails& out) {
    if (!p || size != kSetupPacketSize || p[0] != kSetupPacketType) {
        LLOG_WARN(LOG_NET_WARN, "Set-up packet of %zu bytes (type %d) dropped; want %zu bytes of type %d\n",
                  p ? size : size_t(0), p && size ? int(p[0]) : -1, kSetupPacketSize, int(kSetupPacketType));
        return false;
    }
    GameSetupDetails d;
    std::memcpy(d.m_sessionId.bytes, p + kSessionId, plat::Guid::kSize);
    std::memcpy(d.m_savedGameId.bytes, p + kSavedGameId, plat::Guid::kSize);
    // Any non-zero byte counts as true, here and in the other flag bytes, although the builder
    // writes only 0 and 1.
    d.m_restoredGame = p[kRestored] != 0;
    GetFixedText(p + kMapFile, d.m_mapFile, GameSetupDetails::kMapFileChars);
    GetFixedText(p + kGameName, d.m_gameName, GameSetupDetails::kGameNameChars);
    GetFixedText(p + kMapName, d.m_mapName, GameSetupDetails::kMapNameChars);
    d.m_warpEnabled = p[kByte225] != 0;
    d.m_option226 = p[kByte226] != 0;
    d.m_option227 = p[kByte227] != 0;
    d.m_changeCounter = LEGetI32(p + kChangeCounter);
    d.m_seed = LEGetI32(p + kSeed);
    d.m_option184 = LEGetI32(p + kWord184);
    d.m_option188 = LEGetI32(p + kWord188);
    d.m_option192 = LEGetI32(p + kWord192);
    d.m_option196 = LEGetI32(p + kWord196);
    d.m_fleetSize = LEGetI32(p + kFleetSize);
    d.m_latency = LEGetI32(p + kLatency);
    d.m_commandPoints = LEGetI32(p + kCommandPoints);
    d.m_planets = LEGetI32(p + kPlanets);
    d.m_valueMultiplier = LEGetF32(p + kFloat228);
    d.m_option232 = LEGetF32(p + kFloat232);
    d.m_option236 = LEGetI32(p + kWord236);
    d.m_option904 = LEGetF32(p + kFloat904);
    d.m_valueMultiplier2 = LEGetF32(p + kFloat908);
    d.m_option912 = LEGetF32(p + kFloat912);
    d.m_randomMap = p[kRandomMap] != 0;
    d.m_option241 = p[kByte241] != 0;
    d.m_timeLimit = LEGetI32(p + kTimeLimit);
    d.m_respawning = LEGetI32(p + kRespawning);
    d.m_respawnDelay = LEGetI32(p + kRespawnDelay);
    d.m_teamCount = LEGetI32(p + kTeamCount);
    d.m_computersForbidden = p[kComputersForbidden] != 0;
    d.m_reengagePending = p[kReengage] != 0;
    const uint32_t f = LEGetU32(p + kFlags);
    d.m_playerLimit = Field(f, 4, 0);
    d.m_launched = Field(f, 1, 4) != 0;
    d.m_giveUnitsAllowed = Field(f, 1, 5) != 0;
    d.m_option173 = Field(f, 1, 6) != 0;
    d.m_option174 = Field(f, 1, 7) != 0;
    d.m_ghostDisplay = Field(f, 1, 8) != 0;
    d.m_option176 = Field(f, 1, 9) != 0;
    d.m_option177 = Field(f, 1, 10) != 0;
    d.m_locked = Field(f, 1, 11) != 0;
    d.m_mapReloaded = Field(f, 1, 12) != 0;
    d.m_singlePlayerSetting = Field(f, 1, 13) != 0;
    d.m_neutralTraders = Field(f, 1, 14) != 0;
    d.m_option183 = Field(f, 1, 15) != 0;
    // Kept as the number 0 or 1, unlike the flags around it, which become truth values.
    d.m_startLocationsChosen = Field(f, 1, 16);
    d.m_startLocationMode = Field(f, 2, 17);
    d.m_gameType = Field(f, 5, 19);
    d.m_highLatency = Field(f, 1, 24) != 0;
    d.m_observersAllowed = Field(f, 1, 25) != 0;
    d.m_heightMode = Field(f, 2, 26);
    d.m_era = Field(f, 3, 28);
    for (int i = 0; i < GameSetupDetails::kSlotCount; ++i)
        ReadSlot(p + kSlots + kSetupPacketSlotSize * size_t(i), d.m_slots[i]);
    for (int i = 0; i < GameSetupDetails::kDebugFlagCount; ++i)
        d.m_debugFlags[i] = p[kDebugFlags + size_t(i)] != 0;

    // The bit widths admit more than the set-up may accept, as five bits allow game types up to
    // 31, so the complete record is checked once all fields and slots are filled. The result names
    // the first field at fault for the log, or is null.
    if (const char* bad = d.FindBadField()) {
        LLOG_WARN(LOG_NET_WARN, "Set-up packet refused: bad %s\n", bad);
        return false;
    }
    out = d;
    return true;
}

// Fills bytes 0 to 12: the type, then three little-endian words. Kind 2 with value 5 puts 2 into
// byte 1 and 5 into byte 9, with the remaining bytes of both words 0.
void BuildChangeRequest(int32_t kind, int32_t value, uint8_t (&r)[kSetupChangeRequestSize]) {
    r[0] = kSetupChangeRequestType;
    LEPutI32(r + 1, kind);
    // The middle word is sent as 0, yet the receiver reads it and passes it on to
    // HandleChangeRequest.
    LEPutI32(r + 5, 0);
    LEPutI32(r + 9, value);
}

// Checks type, size and kind only. Whether the value suits the kind is left to the code that
// handles the request, and out is written only on success.
bool ReadChangeRequest(const uint8_t* data, size_t size, SetupChangeRequest& out) {
    if (!data || size != kSetupChangeRequestSize || data[0] != kSetupChangeRequestType) {
        LLOG_WARN(LOG_NET_WARN, "Set-up change request of %zu bytes dropped; want %zu bytes of type %d\n",
                  data ? size : size_t(0), kSetupChangeRequestSize, int(kSetupChangeRequestType));
        return false;
    }
    SetupChangeRequest r;
    r.kind = LEGetI32(data + 1);
    r.reserved = LEGetI32(data + 5);
    r.value = LEGetI32(data + 9);
    // The kind arrives as a signed number, so negative values have to be excluded as well as those
    // past the last kind.
    if (r.kind < 0 || r.kind >= kSetupChangeKindCount) {
        LLOG_WARN(LOG_NET_WARN, "Set-up change request of unknown kind %d dropped\n", int(r.kind));
        return false;
    }
    out = r;
    return true;
}

// LAUNCH_OK is also the answer for a request that was dropped, so the caller sees another code
// only when HandleChangeRequest returns one.
int32_t ReceiveChangeRequest(GameSetup& setup, int32_t senderNode, const uint8_t* data, size_t size) {
    SetupChangeRequest request;
    if (!ReadChangeRequest(data, size, request)) return LAUNCH_OK;
    // The request itself names no slot. It is derived from the sending node, so a request is
    // applied on behalf of the slot that node holds, and a node without a slot is ignored.
    const int32_t slot = setup.FindSlotOfNode(senderNode);
    if (slot < 0) {
        LLOG_WARN(LOG_NET_WARN, "Received player set up packet from unknown or masquerading player\n");
        return LAUNCH_OK;
    }
    // Once the game is launched the set-up no longer takes requests. One sent shortly before the
    // launch can still arrive after it, so this is logged as a diagnostic and not as a warning.
    if (setup.IsLaunched()) {
        LLOG(LOG_NET_DIAG, LOG_LOG, "Received player setup packet after launch (ignoring)\n");
        return LAUNCH_OK;
    }
    return setup.HandleChangeRequest(slot, request.kind, request.reserved, request.value);
}
