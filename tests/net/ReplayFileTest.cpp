/*
 * Writes replay files, damages or forges some of them, and gives the bytes to Replay::Reader.
 * OpenMemory judges the header with its campaign states, and Check then walks the records behind
 * it and counts them, so a test has to open before it checks. The files go through the temp
 * directory under names with the process id and are removed once read into memory. The last test
 * leaves files aside and watches one order enter a round; it sets the session transport, the
 * recorder and the current round for the whole process and clears them again.
 */
#include "net/ReplayFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "net/NetOrder.h"
#include "net/ReplayRecorder.h"
#include "net/RoundBuffer.h"
#include "net/SaveGameFile.h"
#include "net/TransportLocal.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/WorldSave.h"

namespace fs = std::filesystem;

namespace {

// A length above that of the begun round pads it with zero bytes, and one below cuts it. This
// makes rounds of any size, including sizes a game would not write.
std::vector<uint8_t> RoundBytes(uint32_t cycle, int32_t length = RoundBuffer::kBeginLength) {
    RoundBuffer round;
    round.Begin(0, cycle, 0, 0x1234);
    std::vector<uint8_t> bytes(round.GetBytes(), round.GetBytes() + round.GetLength());
    bytes.resize(size_t(length), 0);
    return bytes;
}

// The file's bytes; the file goes.
std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    fs::remove(path);
    return bytes;
}

// A replay of a local session with the records write() adds after the
// opening chapter, as the file's bytes.
std::vector<uint8_t> MakeReplay(const std::function<void(FileWriter&)>& write) {
    // The process id keeps test programs that run side by side apart. Calls within one process
    // share the name, which works because each call removes its file before it returns.
    const fs::path path = fs::temp_directory_path() / ("palisade_replayfile_" + std::to_string(getpid()));
    {
        TransportLocal transport;
        transport.CreateGameSetup(true, 0, 0);
        FileWriterDisk w(path.string());
        EXPECT_FALSE(w.IsFailed());
        EXPECT_TRUE(Replay::WriteHeader(w, transport));
        write(w);
    }
    // The writer went out of scope with the block above, so the file is complete before it is read
    // back.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    return bytes;
}

// False stands for a refused header as well as for refused records. Records stays at -1 when the
// header is refused, because Check is not reached.
bool CheckReplay(const std::vector<uint8_t>& bytes, int32_t& records) {
    Replay::Reader reader;
    records = -1;
    if (!reader.OpenMemory(bytes.data(), int32_t(bytes.size()))) return false;
    return reader.Check(records);
}

// The length comes from the vector, so the length field and the bytes agree here. Tests that want
// them to differ change the finished file.
void WriteRound(FileWriter& w, int32_t node, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(Replay::ActionRound(node, bytes.data(), int32_t(bytes.size())).WriteFields(w));
}

}  // namespace

// A replay comes from outside: records no game writes refuse it whole.
TEST(ReplayFileTest, RecordsOutsideWhatAGameWritesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(FileWriter&)> write;
        bool ok;
        int32_t records;
    };
    // Several cases sit just outside a limit: 0 and 201 ms, nodes -1 and 8. The accepted rounds
    // use kBeginLength and kMaxLength, the refused ones 9 and 509 bytes. The record count of a
    // refused case is not compared.
    const Case cases[] = {
        {"a frame",
         [](FileWriter& w) {
             Replay::ActionRender(33).WriteFields(w);
             Replay::ActionGameCycle(33).WriteFields(w);
             WriteRound(w, 0, RoundBytes(1));
         },
         true, 3},
        {"rounds of one cycle, then the next",
         [](FileWriter& w) {
             // Cycle 4 comes twice, from node 3 and then from node 1: the cycle may repeat and the
             // nodes need no order. Only a step back, as from 6 to 5 in a later case, is refused.
             WriteRound(w, 3, RoundBytes(4));
             WriteRound(w, 1, RoundBytes(4));
             WriteRound(w, 0, RoundBytes(5, RoundBuffer::kMaxLength));
         },
         true, 3},
        {"a later chapter", [](FileWriter& w) { Replay::ActionNewChapter().WriteFields(w); }, true, 1},
        {"0 ms", [](FileWriter& w) { Replay::ActionRender(0).WriteFields(w); }, false, 0},
        {"201 ms", [](FileWriter& w) { Replay::ActionGameCycle(201).WriteFields(w); }, false, 0},
        {"node 8", [](FileWriter& w) { WriteRound(w, 8, RoundBytes(1)); }, false, 0},
        {"node -1", [](FileWriter& w) { WriteRound(w, -1, RoundBytes(1)); }, false, 0},
        {"9 bytes", [](FileWriter& w) { WriteRound(w, 0, RoundBytes(1, 9)); }, false, 0},
        {"509 bytes", [](FileWriter& w) { WriteRound(w, 0, RoundBytes(1, 509)); }, false, 0},
        {"cycles out of order",
         [](FileWriter& w) {
             WriteRound(w, 0, RoundBytes(6));
             WriteRound(w, 0, RoundBytes(5));
         },
         false, 0},
        {"an unknown kind", [](FileWriter& w) { FileWriteInt(w, 9, "undef_int"); }, false, 0},
        {"a round whose first order is no checksum",
         [](FileWriter& w) {
             std::vector<uint8_t> bytes = RoundBytes(1);
             // The byte right behind the round's header is the kind of its first order. Everything
             // else in the round stays as Begin made it, so only this byte can cause the refusal.
             bytes[RoundBuffer::kHeaderLength] = 1;
             WriteRound(w, 0, bytes);
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t records = 0;
        EXPECT_EQ(CheckReplay(MakeReplay(c.write), records), c.ok);
        if (c.ok) EXPECT_EQ(records, c.records);
    }
}

// Cut anywhere, a replay keeps its whole records and drops the rest.
TEST(ReplayFileTest, ACutReplayKeepsItsWholeRecords) {
    // Three cycles of a render record and a round make six records. The opening chapter that the
    // header brings is not counted.
    const std::vector<uint8_t> whole = MakeReplay([](FileWriter& w) {
        for (uint32_t cycle = 1; cycle <= 3; ++cycle) {
            Replay::ActionRender(20).WriteFields(w);
            WriteRound(w, 0, RoundBytes(cycle));
        }
    });
    int32_t records = 0;
    ASSERT_TRUE(CheckReplay(whole, records));
    ASSERT_EQ(records, 6);
    int32_t previous = 6;
    // The cut grows from the end of the file one byte at a time, so the number of whole records
    // can only stay or fall. Each result is compared with the one before.
    for (size_t cut = 1; cut < 500 && cut < whole.size(); ++cut) {
        const std::vector<uint8_t> part(whole.begin(), whole.end() - std::ptrdiff_t(cut));
        Replay::Reader reader;
        if (!reader.OpenMemory(part.data(), int32_t(part.size()))) continue;  // cut inside the header
        // By the time a cut reaches the opening chapter, every record behind it has to be gone, so
        // the last count must be 0. Longer cuts would only repeat this, and the loop ends.
        if (!reader.Check(records)) {
            // Cut inside the opening chapter: nothing of it can be played.
            EXPECT_EQ(previous, 0) << cut;
            break;
        }
        EXPECT_LE(records, previous) << cut;
        // Even one missing byte spoils the last round, so no cut may still give all six.
        EXPECT_LT(records, 6) << cut;
        previous = records;
    }
    // Shows that the loop got as far as a replay with no records left. Without this the test would
    // also pass if 499 bytes never reached past the last few rounds.
    EXPECT_EQ(previous, 0);
}

// A round record between others whose record header (tag or length word
// of any of its fields) or round length has one bit flipped is damaged,
// not a cut: the whole replay is refused.
TEST(ReplayFileTest, AFlippedHeaderBitOfARoundRecordRefusesTheReplay) {
    // Both replays start with these three records, so the size of the shorter file is the offset
    // at which the round under test begins in the longer one.
    const auto before = [](FileWriter& w) {
        Replay::ActionRender(20).WriteFields(w);
        WriteRound(w, 0, RoundBytes(1));
        Replay::ActionRender(20).WriteFields(w);
    };
    const std::vector<uint8_t> head = MakeReplay(before);
    const std::vector<uint8_t> whole = MakeReplay([&](FileWriter& w) {
        before(w);
        WriteRound(w, 0, RoundBytes(2));
        Replay::ActionRender(20).WriteFields(w);
    });
    int32_t records = 0;
    ASSERT_TRUE(CheckReplay(whole, records));
    // Three records from the shared start, the round under test and the render record behind it.
    ASSERT_EQ(records, 5);
    // The round: kind, node and length as int records, then its bytes as
    // one-character records, each behind an 8-byte tag and length header.
    const size_t at = head.size();
    const size_t length = size_t(RoundBuffer::kBeginLength);
    // An int takes 12 bytes, 8 of header and 4 of value, and each byte of the round takes 9. The
    // frame behind it is two ints, its kind and its time. If the layout changes, this fails before
    // the offsets below point at the wrong bytes.
    ASSERT_EQ(whole.size() - at, 3 * 12 + length * 9 + 2 * 12);  // the round, then a frame
    std::vector<size_t> damaged;
    // The headers of kind, node and length start at 0, 12 and 24 from the round. The values of
    // kind and node are left out: a node flipped from 0 to 1 is still a valid node, so such a flip
    // need not be refused.
    for (size_t field = 0; field < 3; ++field)
        for (size_t b = 0; b < 8; ++b) damaged.push_back(at + field * 12 + b);
    // The length value is at 32 to 35, behind the 8-byte header of the third int.
    for (size_t b = 0; b < 4; ++b) damaged.push_back(at + 2 * 12 + 8 + b);  // the round length
    // The round's bytes start at 36, after three ints of 12, and repeat every 9. Only the 8 header
    // bytes of each are taken, since a changed payload byte is not damage to a record header.
    for (size_t k = 0; k < length; ++k)
        for (size_t b = 0; b < 8; ++b) damaged.push_back(at + 36 + k * 9 + b);
    int32_t passed = 0;
    for (size_t offset : damaged) {
        for (int bit = 0; bit < 8; ++bit) {
            // A fresh copy for each flip, so exactly one bit differs from the good file.
            std::vector<uint8_t> bytes = whole;
            bytes[offset] = uint8_t(bytes[offset] ^ (1u << bit));
            if (CheckReplay(bytes, records)) {
                ++passed;
                ADD_FAILURE() << "byte " << offset - at << " of the round, bit " << bit << ": " << records
                              << " records played";
            }
        }
    }
    EXPECT_EQ(passed, 0) << "of " << damaged.size() * 8 << " flips";
}

// The header names the session: a file of another kind is no replay.
TEST(ReplayFileTest, TheHeaderCarriesTheSessionAndOnlyAReplayOpens) {
    const std::vector<uint8_t> bytes = MakeReplay([](FileWriter&) {});
    Replay::Reader reader;
    ASSERT_TRUE(reader.OpenMemory(bytes.data(), int32_t(bytes.size())));
    EXPECT_EQ(reader.GetHeader().transportKind, Replay::TRANSPORT_LOCAL);
    EXPECT_EQ(reader.GetHeader().speed, Transport::kNormalGameSpeed);
    // Any other version is refused.
    const std::string text(bytes.begin(), bytes.begin() + 64);
    // The version stands as readable digits within the first 64 bytes, so it can be found and
    // changed there without knowing the rest of the layout.
    const size_t at = text.find(std::to_string(kSaveCurrentVersion));
    ASSERT_NE(at, std::string::npos);
    std::vector<uint8_t> other = bytes;
    // Changes the fourth digit of the version. This needs a version of at least four digits whose
    // fourth is not already 2, or the file would stay the same and open.
    other[at + 3] = '2';
    Replay::Reader second;
    EXPECT_FALSE(second.OpenMemory(other.data(), int32_t(other.size())));
}

// The places' campaign states go with the session: the rounds' orders are
// checked against their points, and the opening chapter holds only the
// player's.
TEST(ReplayFileTest, TheHeaderCarriesEveryPlacesCampaignState) {
    const fs::path path = fs::temp_directory_path() / ("palisade_replaystates_" + std::to_string(getpid()));
    {
        TransportLocal transport;
        transport.CreateGameSetup(true, 0, 0);
        // Slot 0 gets 1000 points and team 1, slot 5 gets 1005 points and team 6, so a state that
        // lands in the wrong place shows in both values.
        for (const int32_t slot : {0, 5}) {
            auto* state = new CampaignState;
            state->SetCommandPoints(float(1000 + slot));
            state->SetTeam(slot + 1);
            transport.SetSlotCampaignState(slot, state);
        }
        FileWriterDisk w(path.string());
        ASSERT_TRUE(Replay::WriteHeader(w, transport));
    }
    const std::vector<uint8_t> bytes = FileBytes(path);
    Replay::Reader reader;
    ASSERT_TRUE(reader.OpenMemory(bytes.data(), int32_t(bytes.size())));
    for (int32_t slot = 0; slot < Replay::kCampaignSlots; ++slot) {
        SCOPED_TRACE(slot);
        const CampaignState* state = reader.GetHeader().campaignStates[slot].get();
        ASSERT_EQ(state != nullptr, slot == 0 || slot == 5);
        if (!state) continue;
        EXPECT_EQ(state->GetCommandPoints(), float(1000 + slot));
        EXPECT_EQ(state->GetTeam(), slot + 1);
    }
    int32_t records = -1;
    // Nothing was written behind the header, and the check still passes with 0 records: a session
    // without a single frame is a whole replay.
    EXPECT_TRUE(reader.Check(records));
    EXPECT_EQ(records, 0);
}

// A forged header: the count and the places are checked before a state is
// read.
TEST(ReplayFileTest, CampaignStatesOutsideThePlacesRefuseTheReplay) {
    struct Case {
        const char* name;
        int32_t count;
        std::vector<int32_t> slots;
        bool ok;
    };
    const Case cases[] = {
        {"places 0 and 7", 2, {0, 7}, true},
        {"none", 0, {}, true},
        {"a count of 9", 9, {0, 1, 2, 3, 4, 5, 6, 7, 7}, false},
        {"a count of -1", -1, {}, false},
        {"place 8", 1, {8}, false},
        {"place -1", 1, {-1}, false},
        {"a place twice", 2, {3, 3}, false},
        {"places out of order", 2, {4, 2}, false},
        {"one state fewer than counted", 2, {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = fs::temp_directory_path() / ("palisade_forged_" + std::to_string(getpid()));
        {
            // As the recorder writes a header, with the forged states.
            TransportLocal transport;
            transport.CreateGameSetup(true, 0, 0);
            uint8_t details[GameSetupDetails::kSize] = {};
            transport.GetGameSetup()->GetDetails().Write(details);
            FileWriterDisk w(path.string());
            // These fields have to stay in the order and form in which the reader takes the
            // header. When the header gains a field, it has to be added here too, or the cases
            // meant to pass will be refused.
            ASSERT_TRUE(WriteSaveHeader(w, true, kSaveCurrentVersion));
            FileWriteLStr(w, LStr("Replay"), "Description");
            FileWriteInt(w, SAVEGAME_REPLAY, "SaveGameType");
            FileWriteLong(w, 0, "SDTimeStamp");
            FileWriteStdString(w, "kld_mp04_test_map.sol", "Map");
            FileWriteBytes(w, details, int32_t(sizeof details), "SetupDetails");
            FileWriteInt(w, Replay::TRANSPORT_INSTANT_ACTION, "TransportKind");
            FileWriteInt(w, Transport::kNormalGameSpeed, "GameSpeed");
            // Written apart from the number of places, so the two can disagree. With a count of 2
            // and one place, the chapter record stands where the second place should be.
            FileWriteInt(w, c.count, "CampaignStates");
            for (const int32_t slot : c.slots) {
                FileWriteInt(w, slot, "CampaignSlot");
                CampaignState state;
                state.SetCommandPoints(500.0f);
                ASSERT_TRUE(state.Write(w));
            }
            ASSERT_TRUE(Replay::ActionNewChapter().WriteFields(w));
        }
        const std::vector<uint8_t> bytes = FileBytes(path);
        Replay::Reader reader;
        // The states belong to the header, so a bad count or place already has to fail on opening,
        // before Check is called.
        EXPECT_EQ(reader.OpenMemory(bytes.data(), int32_t(bytes.size())), c.ok);
        if (!c.ok) continue;
        for (const int32_t slot : c.slots) {
            ASSERT_NE(reader.GetHeader().campaignStates[slot], nullptr);
            EXPECT_EQ(reader.GetHeader().campaignStates[slot]->GetCommandPoints(), 500.0f);
        }
    }
}

// The replay fuzzer's seed is a recorded skirmish the reader takes whole,
// with the player's place's campaign state.
TEST(ReplayFileTest, TheFuzzersSeedIsAWholeReplayWithItsCampaignState) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/fuzz/corpus/fuzz_replay/skirmish_first_frames.rpl",
                     std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A seed that can't be opened reads as no bytes, so a missing file shows up here and not as a
    // refused replay.
    ASSERT_FALSE(bytes.empty());
    Replay::Reader reader;
    ASSERT_TRUE(reader.OpenMemory(bytes.data(), int32_t(bytes.size())));
    EXPECT_EQ(reader.GetHeader().transportKind, Replay::TRANSPORT_INSTANT_ACTION);
    ASSERT_NE(reader.GetHeader().campaignStates[0], nullptr);
    EXPECT_GT(reader.GetHeader().campaignStates[0]->GetCommandPoints(), 0.0f);
    int32_t records = 0;
    EXPECT_TRUE(reader.Check(records));
    EXPECT_GT(records, 4);
}

namespace {

// Pointing g_replayRecorder at one of these is what makes a session count as recorded. The test
// needs no replay output, so the archive is a null writer.
class NullRecorder : public Replay::Recorder {
public:
    FileWriter* GetArchive() override { return &writer; }
    FileWriterNull writer;
};

}  // namespace

// The chapter order joins the current round only while a replay is recorded,
// the request is raised and the rule engine runs; the request is then lowered.
TEST(ReplayChapterControlTest, TheOrderGoesIntoTheRoundOnlyWhenItIsDue) {
    struct Case {
        bool recording;
        uint8_t request;
        uint8_t suspended;
        bool ordered;
    };
    // The first case meets all three conditions, and each of the others breaks exactly one of
    // them.
    const Case cases[] = {
        {true, 1, 0, true},
        {false, 1, 0, false},
        {true, 0, 0, false},
        {true, 1, 1, false},
    };
    TransportLocal transport;
    transport.SetState(Transport::STATE_RUNNING);
    Transport::SetSessionTransport(&transport);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recording << int(c.request) << int(c.suspended));
        NullRecorder recorder;
        // The recorder lives for one pass of the loop only, so the pointer is cleared at the end
        // of the pass before the recorder goes.
        g_replayRecorder = c.recording ? &recorder : nullptr;
        uint8_t request = c.request;
        const uint8_t suspended = c.suspended;
        // The control works on the caller's own request variable, which is why the check below can
        // see it lowered.
        ReplayChapterControl control(request, suspended);
        RoundBuffer round;
        round.Begin(0, 1, 0, 0);
        // The order goes into whichever round is current, so this round has to be set before the
        // request and taken away after it.
        RoundBuffer::SetCurrent(&round);
        control.Request();
        RoundBuffer::SetCurrent(nullptr);
        // The order is a single byte behind what Begin wrote. The length is compared first, so
        // that byte is read only when it is there.
        const bool ordered = round.GetLength() == RoundBuffer::kBeginLength + 1 &&
                             round.GetBytes()[RoundBuffer::kBeginLength] == NETORDER_REPLAYCHAPTER;
        EXPECT_EQ(ordered, c.ordered);
        // A request that isn't due is kept and not dropped: with the rule engine suspended it is
        // still 1 afterwards.
        EXPECT_EQ(request, c.ordered ? 0 : c.request);
        g_replayRecorder = nullptr;
    }
    Transport::SetSessionTransport(nullptr);
}
