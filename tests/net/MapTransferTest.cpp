// The map download of the set-up session: between a host and a joiner on
// 127.0.0.1, and packet by packet through the transports' dispatch on a
// virtual clock for the rules of each side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/AssetChecksums.h"
#include "net/FileTransfer.h"
#include "net/GameSetup.h"
#include "net/TransportNetwork.h"
#include "platform/PlatClock.h"
#include "platform/PlatTime.h"
#include "services/Crc32.h"
#include "services/UserProfile.h"
#include "UdpTestNetwork.h"

namespace {

namespace fs = std::filesystem;
using namespace FileTransfer;

// Filled by the session callback, a plain function with no object to write to, hence a global.
// Pairs are (code, text) in order of arrival. SetUp empties it for each test; a test that runs
// several joiners must clear it itself.
std::vector<std::pair<int32_t, std::string>> g_codes;
// The transfer code travels in the message's node field and the map's file name in its text. Other
// message types are passed over, so Codes() can be compared with an exact list.
void RecordTransfer(SessionMessage& message) {
    if (message.type == SessionMessage::MAP_TRANSFER)
        g_codes.emplace_back(message.node, message.text.c_str());
}
std::vector<int32_t> Codes() {
    std::vector<int32_t> codes;
    for (const auto& c : g_codes) codes.push_back(c.first);
    return codes;
}

struct Folder {
    Folder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/palisade_maps_XXXXXX";
        root = mkdtemp(tmpl);
    }
    // Deletes the whole tree. Tests declare the InFolder after the Folder, so it is destroyed
    // first and the old directory is current again before this one goes.
    ~Folder() { fs::remove_all(root); }
    // Creates the parent folders first, since an ofstream does not make them. The content is one
    // repeated character; only size and checksum matter to the tests.
    void Write(const std::string& path, size_t bytes, char fill) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path, std::ios::binary) << std::string(bytes, fill);
    }
    fs::path root;
};

// Makes the directory current while it lives.
struct InFolder {
    // The old path is saved in the initialiser, before the body changes it. The current directory
    // belongs to the whole process, so nodes living in one test share it.
    explicit InFolder(const fs::path& path) : previous(fs::current_path()) { fs::current_path(path); }
    ~InFolder() { fs::current_path(previous); }
    fs::path previous;
};

// Slots 0 (host, node 100) and 1 (joiner, node 101) human; the map Tiny.sol.
void MakeSetup(Transport& net, bool host) {
    net.CreateGameSetup(host, host ? 0 : 1, 0);
    GameSetupDetails& d = net.GetGameSetup()->GetDetails();
    // Node ids follow the slots: 100 + 0 is the host, 100 + 1 the joiner. The packet tests use the
    // same 100 and 101 as sender addresses, and the host's client queries take slot 1.
    for (int32_t slot = 0; slot < 2; ++slot) {
        d.m_slots[slot].m_type = SetupSlotType::Human;
        d.m_slots[slot].m_nodeId = 100 + slot;
    }
    // Puts the map name into the set-up. Host tests follow up with SetMap, which makes the server
    // read the files from the current directory, so an InFolder must be alive by then.
    net.GetGameSetup()->SetMapFileRaw("Tiny.sol");
    net.SetState(Transport::STATE_SETUP);
}

// Shared ground for both sides' tests: a virtual clock, a profile that downloads without asking
// and an empty code list. Clock and profile are members installed through globals, so TearDown
// puts the previous ones back before they are destroyed.
class MapTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = plat::SetClock(&clock);
        g_codes.clear();
        savedProfile = g_pUserProfile;
        g_pUserProfile = &profile;
        profile.m_game.settingA7 = 2;  // download without asking
    }
    void TearDown() override {
        g_pUserProfile = savedProfile;
        plat::SetClock(previous);
    }
    // Starting well above zero lets the UDP test use a time of 0 for "not seen yet".
    plat::VirtualClock clock{10000, 0};
    plat::Clock* previous = nullptr;
    UserProfile profile;
    UserProfile* savedProfile = nullptr;
};

TEST_F(MapTransferTest, AJoinerDownloadsTheHostsMapOverUdpAndChecksItAgain) {
    Folder hostData, joinerData;
    hostData.Write("sol/Tiny.sol", 300, 's');
    hostData.Write("sol/Tiny.bmp", 181, 'b');  // no .mdf: 481 bytes in all
    fs::create_directories(joinerData.root / "sol");
    UdpTestNetwork host(100), joiner(101);
    // Port 0 lets the system pick a free port, which the joiner then learns from GetPort().
    ASSERT_TRUE(host.Host().Open("127.0.0.1", 0, 4));
    ASSERT_TRUE(joiner.Host().Open("127.0.0.1", 0, 4));
    ASSERT_TRUE(joiner.ConnectTo(host.Host().GetPort(), 100));
    // Both ends run on this one thread, so each must be pumped in turn for the connection to form.
    // The bound of 2000 rounds turns a failed connection into a failed assertion instead of a
    // hang.
    for (int i = 0; i < 2000 && (host.GetPeerCount() < 1 || joiner.GetPeerCount() < 1); ++i) {
        host.Pump();
        joiner.Pump();
        plat::Sleep(1);
    }
    ASSERT_EQ(host.GetPeerCount(), 1u);
    {
        // The host has to read its files inside this scope. Afterwards the joiner's folder becomes
        // current, and the same relative paths would lead there.
        InFolder in(hostData.root);
        MakeSetup(host, true);
        host.GetGameSetup()->SetMap("Tiny.sol");  // the host's server reads its map now
    }
    const auto* server = dynamic_cast<const FileTransferServerManager*>(host.GetFileTransfer());
    ASSERT_NE(server, nullptr);
    // Blocks hold 480 bytes. 300 + 181 = 481 is one byte too many for a single block, so the image
    // is rounded up to 2 x 480 = 960.
    EXPECT_EQ(server->GetImageLength(), 960) << "481 bytes make two blocks";
    // Index 0 is the .sol, 1 the .mdf and 2 the .bmp.
    EXPECT_FALSE(server->GetManifest().present[1]);

    // Stays in force to the end of the test, so the relative sol/ paths checked below are the
    // joiner's.
    InFolder in(joinerData.root);
    MakeSetup(joiner, false);
    joiner.SetSessionMessageCallback(&RecordTransfer);
    // As the host's set-up packet would say: the version matches, the map not.
    GameSetupDetails& mine = joiner.GetGameSetup()->GetDetails();
    mine.m_slots[1].m_versionStatus = 1;
    mine.m_slots[1].m_mapStatus = 0;
    const uint32_t entered = clock.Peek();
    uint32_t commenced = 0, completed = 0;
    int32_t hostMapStatus = -1;
    // Up to 3000 steps of 20 ms. The loop does not stop at the joiner's completion: it goes on
    // until the host's own set-up shows map status 1 for slot 1, which needs the joiner's new
    // check value to arrive.
    for (int step = 0; step < 3000; ++step) {
        clock.Advance(20);
        host.Service();
        joiner.Service();
        plat::Sleep(1);
        // Keeps the first time at which code 0 is the newest one; the line below does the same for
        // code 1.
        if (!commenced && !g_codes.empty() && g_codes.back().first == 0) commenced = clock.Peek();
        if (!completed && !g_codes.empty() && g_codes.back().first == 1) completed = clock.Peek();
        if (completed) {
            hostMapStatus = host.GetGameSetup()->GetDetails().m_slots[1].m_mapStatus;
            if (hostMapStatus == 1) break;
        }
    }
    ASSERT_NE(completed, 0u);
    EXPECT_GT(commenced - entered, TransportNetwork::kMapCheckDelayMs);
    // Code 0 marks the start and 1 the completion, with a single 7 between them. The exact list
    // also shows that nothing was announced twice.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{0, 7, 1}));
    EXPECT_EQ(g_codes[0].second, "Tiny.sol");
    EXPECT_EQ(fs::file_size("sol/Tiny.sol"), 300u);
    EXPECT_EQ(fs::file_size("sol/Tiny.bmp"), 181u);
    EXPECT_FALSE(fs::exists("sol/Tiny.mdf")) << "missing on the host: not written";
    EXPECT_FALSE(fs::exists("sol/Tiny.sol.part"));
    // The joiner's asset packet must now carry the checksum of the downloaded map. The expected
    // value is computed from the host's copy, through a path that does not depend on the current
    // directory.
    EXPECT_EQ(NetPacket::GetU32(joiner.GetAssetPacket() + AssetChecksums::kMap),
              ChecksumFile((hostData.root / "sol/Tiny.sol").c_str()));
    // The host heard the new map check value within the re-send interval.
    EXPECT_EQ(hostMapStatus, 1);
    // The extra 100 ms leaves room for five 20 ms steps of sending and receiving.
    EXPECT_LE(clock.Peek() - completed, uint32_t(TransportNetwork::kChecksumResendMs) + 100);
}

// Records what it sends; packets come in through HandlePacket.
class RecordingNode : public TransportNetwork {
public:
    struct Sent {
        uint32_t to;
        std::vector<uint8_t> bytes;
    };
    // Copies the bytes, so a record does not depend on the caller's buffer after the call.
    void SendTo(uint32_t address, const uint8_t* packet, int32_t length) override {
        sent.push_back({address, std::vector<uint8_t>(packet, packet + length)});
    }
    // Broadcasts are dropped unrecorded; the tests look only at packets addressed to one node.
    void SendToAll(const uint8_t*, int32_t, bool, bool) override {}
    void UpdateSessionListing() override {}
    void OnHostLaunch() override {}
    // Despite its name this removes nothing: it returns copies of the packets of kind 11 with this
    // sub-kind, from the node's whole life. Counts in the tests are therefore running totals. The
    // size test comes first so that a packet shorter than two bytes is not indexed.
    std::vector<Sent> Take(uint8_t subKind) {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.bytes.size() >= 2 && s.bytes[0] == 11 && s.bytes[1] == subKind) out.push_back(s);
        return out;
    }
    std::vector<Sent> sent;
};

// The name starts at byte 2 and has no extension. The zero fill supplies its terminator.
std::vector<uint8_t> Request() {
    std::vector<uint8_t> p(kRequestLength, 0);
    p[0] = 11;
    p[1] = REQUEST;
    std::memcpy(p.data() + 2, "Tiny", 4);
    return p;
}
// Transfer id at byte 4, block offset at byte 8, as in a data packet. The offset names the block
// being acknowledged, so the first ack carries 0.
std::vector<uint8_t> Ack(int32_t id, int32_t offset) {
    std::vector<uint8_t> p(kAckLength, 0);
    p[0] = 11;
    p[1] = ACK;
    NetPacket::PutU32(p.data() + 4, uint32_t(id));
    NetPacket::PutU32(p.data() + 8, uint32_t(offset));
    return p;
}
// The whole packet is filled with 0x5A and the header fields are written over it, so the content
// is the same for every offset.
std::vector<uint8_t> Data(int32_t id, int32_t offset) {
    std::vector<uint8_t> p(kDataLength, 0x5A);
    p[0] = 11;
    p[1] = DATA;
    NetPacket::PutU32(p.data() + 4, uint32_t(id));
    NetPacket::PutU32(p.data() + 8, uint32_t(offset));
    return p;
}
// File 0, the .sol, is always present. File 2, the .bmp, is present only with a nonzero size, and
// file 1 is left as Manifest sets it up. The packet is written by Manifest itself, so a test
// wanting broken bytes must patch the result.
std::vector<uint8_t> ManifestPacket(const char* name, int32_t id, uint32_t solSize, uint32_t bmpSize = 0) {
    Manifest m;
    std::snprintf(m.name, sizeof m.name, "%s", name);
    m.transferId = id;
    m.present[0] = true;
    m.size[0] = solSize;
    m.present[2] = bmpSize != 0;
    m.size[2] = bmpSize;
    std::vector<uint8_t> p(kManifestLength);
    m.Write(p.data());
    return p;
}
// Offset and id sit at bytes 8 and 4 in data and ack packets, and the id also in an abort. A
// manifest differs: its name field comes first and the id is at byte 36.
int32_t OffsetOf(const RecordingNode::Sent& s) { return int32_t(NetPacket::GetU32(s.bytes.data() + 8)); }
int32_t IdOf(const RecordingNode::Sent& s) { return int32_t(NetPacket::GetU32(s.bytes.data() + 4)); }

TEST_F(MapTransferTest, TheHostSendsFifteenBlocksThenOnePerInOrderAckAndARepeatedRequestStartsAgain) {
    Folder data;
    // Twenty full blocks: more than the fifteen sent at once, so the window shows, and 5 percent
    // of progress for each block acknowledged.
    data.Write("sol/Tiny.sol", 20 * kBlock, 'x');
    InFolder in(data.root);
    RecordingNode host;
    MakeSetup(host, true);
    host.GetGameSetup()->SetMap("Tiny.sol");
    const std::vector<uint8_t> request = Request();
    host.HandlePacket(101, request.data(), kRequestLength);
    ASSERT_EQ(host.Take(MANIFEST).size(), 1u);
    const int32_t id = int32_t(NetPacket::GetU32(host.Take(MANIFEST)[0].bytes.data() + 36));
    std::vector<RecordingNode::Sent> blocks = host.Take(DATA);
    ASSERT_EQ(blocks.size(), 15u);
    // Offsets run 0, 480, 960 and so on up to 14 x 480 = 6720, without gaps.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(OffsetOf(blocks[i]), int32_t(i) * kBlock);
    // The pointer is used again after the restart and after the timeout, so the test relies on the
    // host keeping this one server object.
    const auto* server = static_cast<const FileTransferServerManager*>(host.GetFileTransfer());
    struct Step {
        const char* name;
        int32_t offset;
        size_t blocks;  // data packets sent so far
        float progress;
    };
    // Steps build on each other. Acknowledging offset 0 completes 1 of 20 blocks (5 percent) and
    // releases block 16. The host then expects 480, so another 0 and an early 960 are both
    // ignored; 480 itself makes 2 of 20 (10 percent) and releases block 17.
    const Step steps[] = {{"the first ack lets one more go", 0, 16, 5.0f},
                          {"a repeated ack changes nothing", 0, 16, 5.0f},
                          {"an ack ahead changes nothing", 960, 16, 5.0f},
                          {"the next in order", 480, 17, 10.0f}};
    for (const Step& s : steps) {
        const std::vector<uint8_t> ack = Ack(id, s.offset);
        host.HandlePacket(101, ack.data(), kAckLength);
        EXPECT_EQ(host.Take(DATA).size(), s.blocks) << s.name;
        EXPECT_FLOAT_EQ(server->GetClientProgress(1), s.progress) << s.name;
    }
    host.HandlePacket(101, request.data(), kRequestLength);
    const std::vector<RecordingNode::Sent> manifests = host.Take(MANIFEST);
    ASSERT_EQ(manifests.size(), 2u);
    EXPECT_EQ(int32_t(NetPacket::GetU32(manifests[1].bytes.data() + 36)), id + 1) << "a new transfer id";
    blocks = host.Take(DATA);
    // The 17 packets of the first run are still in the record, so index 17 is the first block of
    // the second run.
    ASSERT_EQ(blocks.size(), 17u + 15u);
    EXPECT_EQ(OffsetOf(blocks[17]), 0) << "from the start again";
    EXPECT_EQ(IdOf(blocks[17]), id + 1);
    // Silence for 20 s: the host gives up on the slot.
    clock.Advance(20001);
    host.Service();
    ASSERT_EQ(host.Take(ABORT).size(), 1u);
    EXPECT_FALSE(server->IsClientActive(1));
}

// A joiner on the virtual clock whose map check has started a download.
class JoinerTest : public MapTransferTest {
protected:
    // Steps the clock by 100 ms for at most 6 s, enough to pass the 5 s map check, and stops as
    // soon as a transfer exists. Callers must still check GetFileTransfer() for null. On success
    // code 0 and one request are already on record.
    void Start(RecordingNode& joiner) {
        MakeSetup(joiner, false);
        joiner.SetSessionMessageCallback(&RecordTransfer);
        GameSetupDetails& d = joiner.GetGameSetup()->GetDetails();
        d.m_slots[1].m_versionStatus = 1;
        d.m_slots[1].m_mapStatus = 0;
        for (int i = 0; i < 60 && !joiner.GetFileTransfer(); ++i) {
            clock.Advance(100);
            joiner.Service();
        }
    }
};

TEST_F(JoinerTest, TheMapCheckWaitsFiveSecondsAndTheProfileMayAskFirst) {
    Folder data;
    fs::create_directories(data.root / "sol");
    InFolder in(data.root);
    profile.m_game.settingA7 = 1;
    RecordingNode joiner;
    MakeSetup(joiner, false);
    joiner.SetSessionMessageCallback(&RecordTransfer);
    GameSetupDetails& d = joiner.GetGameSetup()->GetDetails();
    d.m_slots[1].m_versionStatus = 1;
    d.m_slots[1].m_mapStatus = 0;
    // 100 ms short of the delay. The first 200 ms step below brings it to 5100 and triggers the
    // check; the other nine show that the question is not repeated.
    clock.Advance(4900);
    joiner.Service();
    EXPECT_TRUE(g_codes.empty()) << "not within 5000 ms of entering the set-up";
    for (int i = 0; i < 10; ++i) {
        clock.Advance(200);
        joiner.Service();
    }
    EXPECT_EQ(Codes(), (std::vector<int32_t>{2})) << "asked once";
    EXPECT_EQ(g_codes[0].second, "Tiny.sol");
    // With setting 1 the joiner only announces code 2 and holds no transfer until the download is
    // accepted. Code 0 and the request to node 100 follow once AcceptMapDownload() and Service()
    // have run.
    EXPECT_EQ(joiner.GetFileTransfer(), nullptr);
    joiner.AcceptMapDownload();
    joiner.Service();
    EXPECT_EQ(Codes(), (std::vector<int32_t>{2, 0}));
    ASSERT_NE(joiner.GetFileTransfer(), nullptr);
    ASSERT_EQ(joiner.Take(REQUEST).size(), 1u);
    EXPECT_EQ(joiner.Take(REQUEST)[0].to, 100u);
    // The set-up's "Tiny.sol" goes out as "Tiny": the request carries the name without its
    // extension.
    EXPECT_STREQ(reinterpret_cast<const char*>(joiner.Take(REQUEST)[0].bytes.data() + 2), "Tiny");
}

TEST_F(JoinerTest, ABlockAheadIsDroppedAndTheDownloadTimesOutWithCodeSix) {
    Folder data;
    fs::create_directories(data.root / "sol");
    InFolder in(data.root);
    RecordingNode joiner;
    Start(joiner);
    ASSERT_NE(joiner.GetFileTransfer(), nullptr);
    // 1000 bytes need three blocks, so the single block accepted below cannot finish the download
    // and the timeout can be reached.
    const std::vector<uint8_t> manifest = ManifestPacket("Tiny", 7, 1000);
    joiner.HandlePacket(100, manifest.data(), kManifestLength);
    const std::vector<uint8_t> ahead = Data(7, kBlock);
    joiner.HandlePacket(100, ahead.data(), kDataLength);
    EXPECT_TRUE(joiner.Take(ACK).empty()) << "a block ahead of the write position";
    const std::vector<uint8_t> first = Data(7, 0);
    // Offset 480 is the next one due after the first block, so only the foreign id 8 can be the
    // reason to drop this packet.
    const std::vector<uint8_t> otherId = Data(8, kBlock);
    joiner.HandlePacket(100, first.data(), kDataLength);
    joiner.HandlePacket(101, first.data(), kDataLength);  // not the host
    joiner.HandlePacket(100, otherId.data(), kDataLength);
    ASSERT_EQ(joiner.Take(ACK).size(), 1u);
    EXPECT_EQ(OffsetOf(joiner.Take(ACK)[0]), 0);
    // 19900 ms of silence is still inside the 20 s limit; the further 200 make 20100 and end the
    // transfer. The clock stood still while the packets above were handled.
    clock.Advance(19900);
    joiner.Service();
    EXPECT_EQ(Codes(), (std::vector<int32_t>{0}));
    clock.Advance(200);
    joiner.Service();
    EXPECT_EQ(Codes(), (std::vector<int32_t>{0, 6}));
    ASSERT_EQ(joiner.Take(ABORT).size(), 1u);
    // The abort names the id from the manifest, so the host can tell which transfer has ended.
    EXPECT_EQ(IdOf(joiner.Take(ABORT)[0]), 7);
    EXPECT_EQ(joiner.GetFileTransfer(), nullptr);
    EXPECT_FALSE(fs::exists("sol/Tiny.sol"));
    // Checked: no second download until the map changes.
    clock.Advance(10000);
    joiner.Service();
    EXPECT_EQ(joiner.Take(REQUEST).size(), 1u);
}

TEST_F(JoinerTest, HostileManifestsAndAnUnwritableFolderEndInCodeSixAndWriteNothing) {
    struct Case {
        const char* rule;
        std::vector<uint8_t> manifest;
        bool solIsAFile;
        int32_t code;  // the last code; 0: still waiting (the manifest was ignored)
    };
    std::vector<uint8_t> unterminated = ManifestPacket("Tiny", 3, 100);
    // The name field is 34 bytes, from byte 2 up to the id at byte 36. Filling all of it leaves no
    // terminator.
    std::memset(unterminated.data() + 2, 'A', 34);
    std::vector<uint8_t> badFlag = ManifestPacket("Tiny", 3, 100);
    badFlag[40 + 8] = 2;
    // Each row breaks one rule. In the row for the sum, kMaxBytes - 10 and 11 each pass alone but
    // total kMaxBytes + 1. "tiny" is not the map asked for, so it is ignored and the joiner goes
    // on waiting. In the last row the manifest is valid, but a plain file named sol stands where
    // the folder should be.
    const Case cases[] = {
        {"a name with a separator", ManifestPacket("../Tiny", 3, 100), false, 6},
        {"a name with a backslash", ManifestPacket("a\\Tiny", 3, 100), false, 6},
        {"a name with a drive", ManifestPacket("C:Tiny", 3, 100), false, 6},
        {"a leading dot", ManifestPacket(".Tiny", 3, 100), false, 6},
        {"an unterminated name", unterminated, false, 6},
        {"a present flag of 2", badFlag, false, 6},
        {"a file over 16 MB", ManifestPacket("Tiny", 3, kMaxBytes + 1), false, 6},
        {"files over 16 MB together", ManifestPacket("Tiny", 3, kMaxBytes - 10, 11), false, 6},
        {"a name differing in case is ignored", ManifestPacket("tiny", 3, 100), false, 0},
        {"an unwritable sol", ManifestPacket("Tiny", 3, 100), true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // SetUp clears the codes once per test, not once per row.
        g_codes.clear();
        Folder data;
        InFolder in(data.root);
        if (c.solIsAFile)
            data.Write("sol", 1, 'f');
        else
            fs::create_directories(data.root / "sol");
        RecordingNode joiner;
        Start(joiner);
        ASSERT_NE(joiner.GetFileTransfer(), nullptr);
        joiner.HandlePacket(100, c.manifest.data(), kManifestLength);
        // Id 3 and offset 0 fit the manifests above. Where the size is 100 bytes this one block
        // would complete the file, so a manifest accepted by mistake would show up in the file
        // count.
        const std::vector<uint8_t> block = Data(3, 0);
        joiner.HandlePacket(100, block.data(), kDataLength);
        joiner.Service();
        joiner.Service();
        if (c.code == 0) {
            EXPECT_EQ(Codes(), (std::vector<int32_t>{0}));
            EXPECT_TRUE(joiner.Take(ACK).empty());
        } else {
            ASSERT_FALSE(g_codes.empty());
            EXPECT_EQ(g_codes.back().first, c.code);
        }
        // The unwritable case is left out because the test's own sol file would be counted.
        if (!c.solIsAFile) {
            size_t files = 0;
            // The walk starts at the root and not at sol, so a file that "../Tiny" placed one
            // level up would be found too.
            for (const auto& entry : fs::recursive_directory_iterator(data.root))
                files += entry.is_regular_file();
            EXPECT_EQ(files, 0u) << "nothing written";
        }
    }
}

}  // namespace
