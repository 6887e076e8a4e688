/*
 * Checks the byte layout of the set-up packet and of the 13-byte change request, and what a
 * GameSetup does with them once they are read. A record goes out through BuildSetupPacket and
 * comes back through ReadSetupPacket, which validates the bytes before it fills a record that
 * ApplyDetails can take. The fixture replaces the global command line and the race count, because
 * the reader measures races against that count. Whole records are compared as the bytes that Write
 * produces.
 */
#include "net/SetupPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "services/Cmdline.h"

namespace {

// Races 0 to 3 are real ones under this count, 4 stands for the random race, and 5 must be refused
// by the reader.
constexpr int32_t kRaces = 4;

using Bytes = std::vector<uint8_t>;

// Comparing two images compares just what Write puts out, not the padding of the objects. The
// buffer must have kSize bytes, since Write is given no length.
Bytes Image(const GameSetupDetails& d) {
    Bytes b(GameSetupDetails::kSize);
    d.Write(b.data());
    return b;
}

// The array has the exact packet size because BuildSetupPacket gets no length to check. Its bytes
// are copied out, as the array ends with the call.
Bytes Packet(const GameSetupDetails& d) {
    uint8_t p[kSetupPacketSize];
    BuildSetupPacket(d, p);
    return Bytes(p, p + sizeof p);
}

// Joins the bytes lowest first, whatever the byte order of the machine. Each byte is widened to
// uint32_t before its shift, so a value of 0x80 or more never reaches the sign bit of an int. The
// index is not checked: at + 3 must lie inside the vector.
uint32_t U32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// GoogleTest builds a new fixture for each test and runs TearDown even when an ASSERT leaves the
// body early, so the globals changed here do not leak into the next test.
class SetupPacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pCmdline = nullptr;
        GetNetSetupServices().raceCount = [] { return kRaces; };
    }
    void TearDown() override {
        GetNetSetupServices() = NetSetupServices();
        g_pCmdline = m_savedCmdline;
    }
    // The initialiser runs while the fixture is built, before SetUp sets the global to null. Saved
    // any later, the pointer would be null and TearDown would restore that.
    Cmdline* m_savedCmdline = g_pCmdline;
};

void Put(Bytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) b[at++] = v;
}

// Copies the text without its terminator; the golden buffer is filled with zeros beforehand, so a
// zero follows each text anyway.
void PutText(Bytes& b, size_t at, const char* text) { std::memcpy(&b[at], text, std::strlen(text)); }

TEST_F(SetupPacketTest, DefaultRecordPacksToTheGoldenBytes) {
    GameSetupDetails d;
    std::strcpy(d.m_mapFile, "kld_mp04_test_map.sol");

    // The slots start at 253 and take 8 * 29 = 232 bytes, so they end at 485; the last 20 bytes
    // stay zero, like every other byte not set below.
    Bytes golden(505, 0);
    golden[0] = 1;
    PutText(golden, 34, "kld_mp04_test_map.sol");
    PutText(golden, 66, "Unnamed Game");
    Put(golden, 162, {1, 0, 1});                 // warp on, 226 off, 227 on
    Put(golden, 189, {4, 0, 0, 0});              // fleet size
    Put(golden, 197, {0x10, 0x27, 0, 0});        // 10000 command points
    // Floats travel as their IEEE bits, lowest byte first: 1.0 is 0x3F800000 and 0.3 is
    // 0x3E99999A.
    Put(golden, 205, {0, 0, 0x80, 0x3f});        // 1.0
    Put(golden, 209, {0, 0, 0x80, 0x3f});        // 1.0
    Put(golden, 213, {3, 0, 0, 0});              // word 236
    Put(golden, 217, {0x9a, 0x99, 0x99, 0x3e});  // 0.3
    Put(golden, 221, {0, 0, 0x80, 0x3f});
    Put(golden, 225, {0, 0, 0x80, 0x3f});
    golden[230] = 1;                             // byte 241
    Put(golden, 231, {0xff, 0xff, 0xff, 0xff});  // no time limit
    Put(golden, 239, {30, 0, 0, 0});             // respawn delay
    Put(golden, 243, {9, 0, 0, 0});              // teams
    // Flags: player limit 8; bytes 172, 173, 175, 176, 179, 182; start
    // locations chosen 1, mode 3; height mode 1; era 2.
    Put(golden, 249, {0x68, 0x53, 0x07, 0x24});
    // A slot's 29 bytes are 20 bytes of plain fields, word A at +20, word B at +24 and the
    // progress byte at +28. Word A is 0x80006400 here: 0x64 from bit 8 up is the percentage, and
    // the top two bits hold 2.
    for (size_t slot = 0; slot < 8; ++slot) {
        const size_t at = 253 + 29 * slot;
        Put(golden, at + 20, {0x00, 0x64, 0x00, 0x80});  // percentage 100, version status 2
        Put(golden, at + 24, {0x02, 0x00, 0x00, 0x00});  // map status 2
    }
    const Bytes packet = Packet(d);
    ASSERT_EQ(packet.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(int(packet[i]), int(golden[i])) << "byte " << i;

    GameSetupDetails back;
    ASSERT_TRUE(ReadSetupPacket(packet.data(), packet.size(), back));
    // Golden bytes test the writer alone; this also catches a reader that takes a field from
    // another place than the writer put it.
    EXPECT_EQ(Image(back), Image(d));
}

TEST_F(SetupPacketTest, FlagsWordAndSlotBitsPackAndWiden) {
    GameSetupDetails d;
    d.m_playerLimit = 8;
    d.m_gameType = GAMETYPE_ESCORT;
    d.m_era = 3;
    d.m_heightMode = 2;
    d.m_slots[2].m_percent = 100;
    // Too large for its bit field on purpose: 600 is 512 + 88, so the bits that survive the packet
    // give 88. The writer cuts the value and does not clamp it to 100.
    d.m_slots[3].m_percent = 600;
    d.m_slots[4].m_race = kRaces;  // the random race
    d.m_slots[5].m_race = 3;
    d.m_slots[5].m_peerMask = 0xff;
    const Bytes packet = Packet(d);
    const uint32_t flags = U32At(packet, 249);
    EXPECT_EQ(flags & 0xf, 8u);
    EXPECT_EQ((flags >> 19) & 0x1f, 10u);
    EXPECT_EQ((flags >> 28) & 0x7, 3u);
    EXPECT_EQ((flags >> 26) & 0x3, 2u);
    EXPECT_EQ(flags >> 31, 0u);
    // Word A keeps the race's low two bits, word B bits 9-16 the whole race.
    EXPECT_EQ((U32At(packet, 253 + 29 * 4 + 20) >> 25) & 3, uint32_t(kRaces & 3));
    // 4 & 3 is 0, so word A alone would turn the random race into race 0. These eight bits hold
    // the 4 in full, and the reader has to take the race from here.
    EXPECT_EQ((U32At(packet, 253 + 29 * 4 + 24) >> 9) & 0xff, uint32_t(kRaces));

    GameSetupDetails back;
    ASSERT_TRUE(ReadSetupPacket(packet.data(), packet.size(), back));
    EXPECT_EQ(back.m_playerLimit, 8);
    EXPECT_EQ(back.m_gameType, GAMETYPE_ESCORT);
    EXPECT_EQ(back.m_era, 3);
    EXPECT_EQ(back.m_heightMode, 2);
    EXPECT_EQ(back.m_slots[2].m_percent, 100);
    EXPECT_EQ(back.m_slots[3].m_percent, 88);
    EXPECT_EQ(back.m_slots[4].m_race, kRaces);
    EXPECT_EQ(back.m_slots[5].m_race, 3);
    // The mask was 0xff before packing, so it is not carried: a received record has it at 0.
    EXPECT_EQ(back.m_slots[5].m_peerMask, 0);
}

TEST_F(SetupPacketTest, MalformedPacketsAreDroppedAndTheRecordKept) {
    GameSetupDetails d;
    std::strcpy(d.m_mapFile, "map.sol");
    const Bytes good = Packet(d);
    GameSetupDetails out;
    // A marker unlike the default fleet size of 4, to show that a refused packet writes nothing
    // into the caller's record.
    out.m_fleetSize = 77;

    // The size must match exactly: one byte less and one byte more, 504 and 506, are both refused.
    Bytes shortPacket(good.begin(), good.end() - 1);
    EXPECT_FALSE(ReadSetupPacket(shortPacket.data(), shortPacket.size(), out));
    Bytes longPacket = good;
    longPacket.push_back(0);
    EXPECT_FALSE(ReadSetupPacket(longPacket.data(), longPacket.size(), out));
    Bytes wrongType = good;
    wrongType[0] = 2;
    EXPECT_FALSE(ReadSetupPacket(wrongType.data(), wrongType.size(), out));

    struct Bad {
        const char* what;
        void (*spoil)(Bytes&);
    };
    // Each row spoils one field of a good packet, so a refusal can be traced to that field. The
    // float rows write bit patterns: 0x7FC00000 is a quiet NaN, 0x7F800000 is infinity, and a top
    // byte of 0xff gives the negative forms.
    const Bad bad[] = {
        {"era 5", [](Bytes& p) { p[249 + 3] = uint8_t((p[252] & 0x8f) | (5 << 4)); }},
        {"game type 11",
         [](Bytes& p) {
             uint32_t f = U32At(p, 249);
             // The game type lies in bits 19 to 23. The default word 0x24075368 becomes 0x245F5368
             // with type 11, all other bits kept.
             f = (f & ~(0x1fu << 19)) | (11u << 19);
             for (int i = 0; i < 4; ++i) p[249 + size_t(i)] = uint8_t(f >> (8 * i));
         }},
        {"height mode 3", [](Bytes& p) { p[252] = uint8_t(p[252] | 0x0c); }},
        {"slot type 7", [](Bytes& p) { p[253 + 20 + 3] = uint8_t(p[253 + 23] | 0x38); }},
        {"team 9", [](Bytes& p) { p[253 + 29 + 20] = 9; }},
        {"progress 101", [](Bytes& p) { p[253 + 28] = 101; }},
        {"race 5", [](Bytes& p) { p[253 + 24 + 1] = uint8_t(5 << 1); }},
        {"map path", [](Bytes& p) { std::memcpy(&p[34], "..\\x.sol", 9); }},
        {"team count 0", [](Bytes& p) { p[243] = 0; }},
        // The five floats: not a number, and infinity.
        {"NaN at 205", [](Bytes& p) { p[205 + 2] = 0xc0, p[205 + 3] = 0x7f; }},
        {"inf at 209", [](Bytes& p) { p[209] = p[210] = 0, p[211] = 0x80, p[212] = 0x7f; }},
        {"NaN at 217", [](Bytes& p) { p[217 + 2] = 0xc0, p[217 + 3] = 0xff; }},
        {"inf at 221", [](Bytes& p) { p[221] = p[222] = 0, p[223] = 0x80, p[224] = 0xff; }},
        {"NaN at 225", [](Bytes& p) { p[225 + 2] = 0xc0, p[225 + 3] = 0x7f; }},
    };
    for (const Bad& b : bad) {
        Bytes p = good;
        b.spoil(p);
        EXPECT_FALSE(ReadSetupPacket(p.data(), p.size(), out)) << b.what;
    }
    EXPECT_EQ(out.m_fleetSize, 77);

    // Names arrive cut and terminated.
    Bytes names = good;
    // Fills all 32 bytes of the map file field, and below all 64 of the map name, leaving no
    // terminator in either. The reader gives up the last byte for one, hence 31 and 63 characters.
    std::memset(&names[34], 'a', 32);
    std::memset(&names[98], 'b', 64);
    ASSERT_TRUE(ReadSetupPacket(names.data(), names.size(), out));
    EXPECT_EQ(std::strlen(out.m_mapFile), 31u);
    EXPECT_EQ(std::strlen(out.m_mapName), 63u);
}

TEST_F(SetupPacketTest, ApplyingAPacketClearsPeerMasksOnHostAndJoiner) {
    GameSetup host(nullptr, true, 0, 0);
    GameSetup joiner(nullptr, false, 1, 0);
    // The two nodes start with different masks, so equal images at the end cannot come from equal
    // beginnings.
    for (SetupSlot& s : host.GetDetails().m_slots) s.m_peerMask = 0xff;
    for (SetupSlot& s : joiner.GetDetails().m_slots) s.m_peerMask = 0x0f;
    const Bytes packet = Packet(host.GetDetails());
    for (GameSetup* node : {&host, &joiner}) {
        GameSetupDetails received;
        ASSERT_TRUE(ReadSetupPacket(packet.data(), packet.size(), received));
        node->ApplyDetails(received);
        for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(node->GetDetails().m_slots[slot].m_peerMask, 0);
    }
    EXPECT_EQ(Image(host.GetDetails()), Image(joiner.GetDetails()));
}

TEST_F(SetupPacketTest, OnlyAMapChangeReloadsTheDescriptor) {
    GameSetup joiner(nullptr, false, 1, 0);
    const MPMapDescriptor map;
    joiner.SetMapDescriptor(&map);
    // Later checks use the pointer the setup returns, not &map, so they hold whether the setup
    // keeps the pointer or a copy.
    const MPMapDescriptor* before = joiner.GetMapDescriptor();

    GameSetupDetails received = joiner.GetDetails();
    // A moved counter and a changed slot must arrive without touching the descriptor; the map file
    // name is still the same here.
    received.m_changeCounter += 3;
    received.m_slots[2].m_ready = true;
    joiner.ApplyDetails(received);
    EXPECT_EQ(joiner.GetMapDescriptor(), before);
    EXPECT_TRUE(joiner.GetSlotReady(2));

    // Another map: the descriptor is read again (no such file here: none).
    std::strcpy(received.m_mapFile, "other.sol");
    joiner.ApplyDetails(received);
    EXPECT_EQ(joiner.GetMapDescriptor(), nullptr);
    EXPECT_STREQ(joiner.GetDetails().m_mapFile, "other.sol");
}

// In a restored game each node may have saved the same game under its own file name. Applying the
// host's record must then leave the local name alone while the rest, such as the counter, is taken
// over.
TEST_F(SetupPacketTest, RestoredGameKeepsEachNodesMapFileName) {
    GameSetup host(nullptr, true, 0, 0);
    GameSetup joiner(nullptr, false, 1, 0);
    for (GameSetup* node : {&host, &joiner}) {
        node->GetDetails().m_restoredGame = true;
        node->GetDetails().m_savedGameId = host.GetDetails().m_savedGameId;
    }
    host.SetMapFileRaw("Save\\game1.sav");
    joiner.SetMapFileRaw("Save\\copy_of_game1.sav");
    // The host's counter moves on; both apply the same packet.
    host.GetDetails().m_changeCounter = 12;
    const Bytes packet = Packet(host.GetDetails());
    GameSetupDetails received;
    ASSERT_TRUE(ReadSetupPacket(packet.data(), packet.size(), received));
    host.ApplyDetails(received);
    joiner.ApplyDetails(received);
    EXPECT_STREQ(host.GetDetails().m_mapFile, "Save\\game1.sav");
    EXPECT_STREQ(joiner.GetDetails().m_mapFile, "Save\\copy_of_game1.sav");
    EXPECT_EQ(joiner.GetDetails().m_changeCounter, 12);
}

TEST_F(SetupPacketTest, ChangeRequestRoundTripsAndBadOnesAreDropped) {
    uint8_t request[kSetupChangeRequestSize];
    BuildChangeRequest(SETUP_CHANGE_RACE, 0x01020304, request);
    // Type byte 2, then three 32-bit words, lowest byte first: the kind (5), the reserved word and
    // the value, 1 + 3 * 4 = 13 bytes.
    const uint8_t expected[13] = {2, 5, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(request, expected, 13), 0);
    SetupChangeRequest read;
    ASSERT_TRUE(ReadChangeRequest(request, sizeof request, read));
    EXPECT_EQ(read.kind, SETUP_CHANGE_RACE);
    EXPECT_EQ(read.reserved, 0);
    EXPECT_EQ(read.value, 0x01020304);

    EXPECT_FALSE(ReadChangeRequest(request, 12, read));
    // Starts like a valid request, so the length of 14 is what gets it refused.
    const uint8_t longer[14] = {2, 5};
    EXPECT_FALSE(ReadChangeRequest(longer, sizeof longer, read));
    // 0x100 has a low byte of 0, so a reader that looked at one byte of the kind would take it for
    // kind 0.
    for (int32_t kind : {-1, 10, 0x100}) {
        uint8_t bad[kSetupChangeRequestSize];
        BuildChangeRequest(kind, 1, bad);
        EXPECT_FALSE(ReadChangeRequest(bad, sizeof bad, read)) << kind;
    }
}

TEST_F(SetupPacketTest, HostHandlesRequestsOfKnownNodesBeforeLaunchOnly) {
    GameSetup host(nullptr, true, 0, 0);
    // Both slots are references into the host's live record, so the checks below see what the
    // requests change without fetching the slots again.
    SetupSlot& own = host.GetDetails().m_slots[0];
    own.m_type = SetupSlotType::Human;
    own.m_team = 1;
    own.m_side = 1;
    SetupSlot& joiner = host.GetDetails().m_slots[1];
    joiner.m_type = SetupSlotType::Human;
    joiner.m_team = 2;
    joiner.m_side = 2;
    joiner.m_nodeId = 200;
    joiner.m_mapStatus = 0;  // the joiner's map does not match
    joiner.m_versionStatus = 1;
    uint8_t request[kSetupChangeRequestSize];

    // ReceiveChangeRequest finds the slot by the sender's node id, 200, and returns the launch
    // check's result: with map status 0 that is the map error, with 1 it gets as far as the
    // readiness of the players.
    BuildChangeRequest(SETUP_CHANGE_READY, 1, request);
    EXPECT_EQ(ReceiveChangeRequest(host, 200, request, sizeof request), LAUNCH_LOCAL_ASSETS_MAP_BAD);
    joiner.m_mapStatus = 1;
    // A ready joiner with the host not ready yet: the launch waits.
    EXPECT_EQ(ReceiveChangeRequest(host, 200, request, sizeof request), LAUNCH_HOST_JOINERS_NOT_READY);
    EXPECT_TRUE(joiner.m_ready);

    BuildChangeRequest(SETUP_CHANGE_TEAM, 3, request);
    // The counter must stay as it is for an unknown node, or the host would announce a change that
    // never happened.
    const int32_t counter = host.GetDetails().m_changeCounter;
    ReceiveChangeRequest(host, 999, request, sizeof request);  // unknown node
    EXPECT_EQ(host.GetDetails().m_changeCounter, counter);
    EXPECT_EQ(joiner.m_team, 2);
    ReceiveChangeRequest(host, 200, request, sizeof request);
    EXPECT_EQ(joiner.m_team, 3);

    // An empty slot may only ask for a type.
    EXPECT_EQ(host.HandleChangeRequest(4, SETUP_CHANGE_TEAM, 0, 5), LAUNCH_OK);
    EXPECT_EQ(host.GetDetails().m_slots[4].m_team, 0);
    host.HandleChangeRequest(4, SETUP_CHANGE_TYPE, 0, SetupSlotType::Human);
    EXPECT_EQ(host.GetSlotType(4), SetupSlotType::Human);

    // Once launched, the record is frozen for requests: asking for team 4 leaves the 3 set above.
    host.GetDetails().m_launched = true;
    BuildChangeRequest(SETUP_CHANGE_TEAM, 4, request);
    ReceiveChangeRequest(host, 200, request, sizeof request);
    EXPECT_EQ(joiner.m_team, 3);

    // A joiner applies nothing of a request.
    GameSetup other(nullptr, false, 1, 0);
    other.GetDetails().m_slots[1].m_type = SetupSlotType::Human;
    other.HandleChangeRequest(1, SETUP_CHANGE_TEAM, 0, 2);
    EXPECT_EQ(other.GetDetails().m_slots[1].m_team, 0);
}

}  // namespace
