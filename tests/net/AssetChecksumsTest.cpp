// The asset and settings checksums over a small data folder of the test's
// own, and the host's comparison of a joiner's packet through the dispatch.
#include "net/AssetChecksums.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/LConfigValue.h"
#include "net/GameSetup.h"
#include "net/TransportNetwork.h"
#include "services/Crc32.h"

namespace {

namespace fs = std::filesystem;

// A temporary data folder that is the working directory while it lives.
class DataFolder {
public:
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a string literal. The old working directory is read before the switch, or the destructor
    // would have nowhere to return to.
    DataFolder() {
        char tmpl[] = "/tmp/palisade_checksums_XXXXXX";
        root = mkdtemp(tmpl);
        previous = fs::current_path();
        fs::current_path(root);
    }
    // Leaves the folder before removing it, so the process is not left standing in a deleted
    // directory when the next test asks for its current path.
    ~DataFolder() {
        fs::current_path(previous);
        fs::remove_all(root);
    }
    void Write(const std::string& path, const std::string& text) {
        // A bare name such as "rts_cfg.h" has an empty parent path, which names no folder to
        // create, so "." takes its place.
        fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path root, previous;
};

uint32_t Field(const uint8_t* packet, int32_t at) { return NetPacket::GetU32(packet + at); }

// Fills in the transport's sending hooks so that a test can drive the checksum and packet code
// without a socket. A packet for one address is copied, since its buffer belongs to the caller;
// broadcasts are dropped.
class CheckingNetwork : public TransportNetwork {
public:
    void SendTo(uint32_t address, const uint8_t* packet, int32_t length) override {
        sent.push_back({address, std::vector<uint8_t>(packet, packet + length)});
    }
    void SendToAll(const uint8_t*, int32_t, bool, bool) override {}
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}
    struct Sent {
        uint32_t to;
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> sent;
};

TEST(AssetChecksums, EachChecksumCoversItsFilesAndNoOthers) {
    DataFolder data;
    data.Write("odf/a.odf", "alpha");
    data.Write("odf/sub/b.odf", "beta");
    data.Write("q3d/a.q3d", "model");
    data.Write("q3d/chunks/c.q3d", "chunk");
    data.Write("q3d/chunks/deep/d.q3d", "deep");
    data.Write("ai/y.aip", "plan");
    data.Write("ai/f.frm", "formation");
    data.Write("Addon/keep.txt", "");
    data.Write("rts_cfg.h", "#define X 1\n");
    struct Case {
        const char* rule;
        const char* path;
        int32_t changes;  // the field that changes, 0: none
    };
    const Case cases[] = {
        {"a file in a subfolder of odf changes the data checksum", "odf/sub/b.odf", AssetChecksums::kData},
        {"a file of q3d\\chunks itself changes nothing", "q3d/chunks/c.q3d", 0},
        {"a folder below q3d\\chunks is still visited", "q3d/chunks/deep/d.q3d", AssetChecksums::kModel},
        {"an .aip placed in Addon changes the AI checksum", "Addon/new.aip", AssetChecksums::kAi},
        {"an .aip in a subfolder of Addon does not", "Addon/sub/new.aip", 0},
        {"a formation file of ai changes the AI checksum", "ai/f.frm", AssetChecksums::kAi},
        {"rts_cfg.h changes the program checksum", "rts_cfg.h", AssetChecksums::kProgram},
        {"a file of another extension changes nothing", "odf/notes.txt", 0},
    };
    // Files written by one case stay for the next, so "before" is computed afresh each time and
    // the comparison sees a single write.
    for (const Case& c : cases) {
        uint8_t before[AssetChecksums::kPacketLength], after[AssetChecksums::kPacketLength];
        AssetChecksums::ComputeAssetChecksums(before);
        data.Write(c.path, std::string("changed ") + c.rule);
        AssetChecksums::ComputeAssetChecksums(after);
        EXPECT_EQ(after[0], 10) << c.rule;
        // Exactly the field named by the case may differ. Offset 0 holds the leading 10 and no
        // checksum, so with changes at 0 no field matches and all four must stay equal.
        for (int32_t at :
             {AssetChecksums::kModel, AssetChecksums::kProgram, AssetChecksums::kData, AssetChecksums::kAi})
            EXPECT_EQ(Field(before, at) != Field(after, at), at == c.changes) << c.rule << ", field " << at;
        // The asset pass leaves the map field at 0; ComputeMapCheckValue fills it once a map is
        // known.
        EXPECT_EQ(Field(after, AssetChecksums::kMap), 0u) << c.rule;
    }
}

// Changes one input at a time and puts it back before the next, so every comparison with base
// isolates a single variable. Stepping from the current value, as in entry + 5, makes the change
// real whatever the default is.
TEST(AssetChecksums, TheSettingsChecksumTakesSimAffectingVariablesOnly) {
    uint8_t assets[AssetChecksums::kPacketLength] = {10, 1, 2, 3, 4};
    const uint32_t base = AssetChecksums::ComputeSettingsChecksum(assets);
    EXPECT_EQ(AssetChecksums::ComputeSettingsChecksum(assets), base);
    const int reflect = g_hostReflectPostSetup;
    g_hostReflectPostSetup = reflect + 1;
    EXPECT_NE(AssetChecksums::ComputeSettingsChecksum(assets), base)
        << "g_hostReflectPostSetup is sim-affecting";
    g_hostReflectPostSetup = reflect;
    const int entry = cfg_entry_rounds;
    cfg_entry_rounds = entry + 5;
    EXPECT_NE(AssetChecksums::ComputeSettingsChecksum(assets), base) << "cfg_entry_rounds is sim-affecting";
    cfg_entry_rounds = entry;
    const int seed = cfg_netTestSeed;
    cfg_netTestSeed = seed + 9;
    EXPECT_EQ(AssetChecksums::ComputeSettingsChecksum(assets), base) << "the test filter is not";
    cfg_netTestSeed = seed;
    // Flipping the lowest bit of one byte is sure to alter the packet, whatever it held. This
    // comes last because the packet is not put back.
    assets[AssetChecksums::kData] ^= 1;
    EXPECT_NE(AssetChecksums::ComputeSettingsChecksum(assets), base) << "the file checksums enter it";
    CheckingNetwork net;
    EXPECT_EQ(net.GetSettingsChecksum(), AssetChecksums::GetProcessSettingsChecksum());
}

TEST(AssetChecksums, AMapIsCheckedByItsAddonCopyAndARandomMapGivesOneValueEverywhere) {
    DataFolder data;
    data.Write("sol/Ring.sol", "the ring");
    data.Write("sol/Other.sol", "another map");
    CheckingNetwork joiner;
    joiner.CreateGameSetup(false, 1, 0);
    joiner.ComputeMapCheckValue("Ring.sol");
    // Kept as a value, because the packet's map field is overwritten by the calls below.
    const uint32_t ring = Field(joiner.GetAssetPacket(), AssetChecksums::kMap);
    EXPECT_EQ(ring, ChecksumFile("sol/Ring.sol"));
    data.Write("Addon/Ring.sol", "the ring, changed");
    joiner.ComputeMapCheckValue("Ring.sol");
    // Both folders now hold a Ring.sol, and the copy in Addon wins over the one in sol.
    EXPECT_EQ(Field(joiner.GetAssetPacket(), AssetChecksums::kMap), ChecksumFile("Addon/Ring.sol"));
    EXPECT_NE(Field(joiner.GetAssetPacket(), AssetChecksums::kMap), ring);
    // The field holds the Addon copy's checksum at this point, so the 0 also shows that a refused
    // name clears the earlier value.
    joiner.ComputeMapCheckValue("../rts_cfg.h");
    EXPECT_EQ(Field(joiner.GetAssetPacket(), AssetChecksums::kMap), 0u)
        << "a name with a path is not looked up";
    // Missing.sol exists in neither folder and still gives the fixed value, so a random map's
    // check does not depend on a file. The flag has to be set before the value is computed.
    for (const char* map : {"Ring.sol", "Other.sol", "Missing.sol"}) {
        CheckingNetwork node;
        node.CreateGameSetup(false, 2, 0);
        node.GetGameSetup()->GetDetails().m_randomMap = true;
        node.ComputeMapCheckValue(map);
        EXPECT_EQ(Field(node.GetAssetPacket(), AssetChecksums::kMap), AssetChecksums::kRandomMapValue) << map;
    }
    EXPECT_NE(AssetChecksums::kRandomMapValue, AssetChecksums::kMissingSaveValue);
}

TEST(AssetChecksums, TheHostMarksAPacketDifferingOnlyInTheMapAsVersionGoodMapBad) {
    CheckingNetwork host;
    host.CreateGameSetup(true, 0, 0);
    GameSetupDetails& d = host.GetGameSetup()->GetDetails();
    // Slots 0 to 2 get nodes 100 to 102, so a packet from node 101 is judged for slot 1 and one
    // from 102 for slot 2.
    for (int32_t slot = 0; slot < 3; ++slot) {
        d.m_slots[slot].m_type = SetupSlotType::Human;
        d.m_slots[slot].m_nodeId = 100 + slot;
    }
    host.SetState(Transport::STATE_SETUP);
    struct Case {
        const char* name;
        int32_t flip;  // byte flipped in the host's packet, 0: none
        int32_t version, map;
    };
    const Case cases[] = {{"equal", 0, 1, 1},
                          {"the map check value differs", AssetChecksums::kMap, 1, 0},
                          {"the data checksum differs", AssetChecksums::kData, 0, 1},
                          {"the model checksum differs", AssetChecksums::kModel + 3, 0, 1}};
    for (const Case& c : cases) {
        uint8_t packet[AssetChecksums::kPacketLength];
        std::memcpy(packet, host.GetAssetPacket(), sizeof packet);
        // One flipped bit in a copy of the host's own packet makes exactly one field differ. The
        // model case flips the field's fourth byte (kModel + 3), which shows that the whole 32-bit
        // value is compared.
        if (c.flip) packet[c.flip] ^= 0x40;
        host.HandlePacket(101, packet, AssetChecksums::kPacketLength);
        // A status of 1 means equal, 0 different and 2 not yet checked. Each packet sets both
        // statuses again, so the verdict of the case before does not linger.
        EXPECT_EQ(d.m_slots[1].m_versionStatus, c.version) << c.name;
        EXPECT_EQ(d.m_slots[1].m_mapStatus, c.map) << c.name;
    }
    // Not in the set-up session, or of the wrong length: nothing changes.
    uint8_t packet[AssetChecksums::kPacketLength];
    // This packet equals the host's, so accepting it would turn slot 2's status from 2 to 1. It is
    // refused first for being one byte short, then, at full length, for arriving in the running
    // state.
    std::memcpy(packet, host.GetAssetPacket(), sizeof packet);
    host.HandlePacket(102, packet, AssetChecksums::kPacketLength - 1);
    EXPECT_EQ(d.m_slots[2].m_versionStatus, 2);
    host.SetState(Transport::STATE_RUNNING);
    host.HandlePacket(102, packet, AssetChecksums::kPacketLength);
    EXPECT_EQ(d.m_slots[2].m_versionStatus, 2);
}

TEST(AssetChecksums, TheSavedGameRegistryTakesOnlyBareNames) {
    AssetChecksums::SavedGameRegistry registry;
    plat::Guid a, b, c;
    a.bytes[0] = 1;
    b.bytes[0] = 2;
    c.bytes[15] = 3;
    registry.Add(a, "/home/someone/.local/share/palisade/saves/First.sav", 3);
    // Backslashes separate components as slashes do, so the ".." parts fall away and escape.sav is
    // what remains.
    registry.Add(b, "saves\\..\\..\\escape.sav", 1);
    registry.Add(c, ".hidden.sav", 2);
    std::string name;
    int32_t slot = -1;
    ASSERT_TRUE(registry.Find(a, name, slot));
    EXPECT_EQ(name, "First.sav");
    EXPECT_EQ(slot, 3);
    EXPECT_TRUE(registry.Find(b, name, slot)) << "the last component alone is kept";
    EXPECT_EQ(name, "escape.sav");
    EXPECT_FALSE(registry.Find(c, name, slot)) << "a leading dot";
    // The name has 35 characters, while the map field's 32 bytes hold 31 and a terminator. Id c
    // was refused above, so a hit here could come from this call alone.
    registry.Add(c, "OverThirtyOneCharactersLongName.sav", 1);
    EXPECT_FALSE(registry.Find(c, name, slot)) << "longer than the set-up's map field";
}

}  // namespace
