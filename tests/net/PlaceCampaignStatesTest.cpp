// The saved game's block of every place's campaign state: it goes into the
// world transport in text and binary form, only saved games of its version
// on carry it (an older file loads with the states the transport has), and a
// forged block is refused before any state reaches the transport.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/LMessageBox.h"
#include "net/Net.h"
#include "net/PlaceCampaignStates.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"

namespace {

namespace fs = std::filesystem;

int QuietBox(const char*, const char*, int, void*) { return LMessageBox::RESULT_OK; }

// The value only has to differ from the 0 that LoadSentinel starts with, so a read that stores
// nothing can't pass for a match.
constexpr int32_t kSentinel = 77;

bool SaveSentinel(FileWriter& w) { return FileWriteInt(w, kSentinel, "Sentinel"); }
// Fails on a wrong value as well as on a failed read. A states block that took one field too few
// or too many leaves the reader at another place, and the next int is then not 77.
bool LoadSentinel(FileReader& r) {
    int32_t value = 0;
    return FileReadInt(r, value) && value == kSentinel;
}

class PlaceCampaignStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/palisade_place_states_XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal. Each test gets a directory of its own.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_box = LMessageBox::GetBoxFunction();
        LMessageBox::SetBoxFunction(&QuietBox);
        // The session transport, the box function and the block list are shared by the whole
        // process. SetUp keeps the old value of each before replacing it, and TearDown puts them
        // back.
        m_savedSession = Transport::GetSessionTransport();
        m_transport.CreateGameSetup(true, 0, 0);
        Transport::SetSessionTransport(&m_transport);
        // The world as the block and a block after it: what the loader
        // reads next shows the block was read whole.
        m_blocks = GetWorldBlocks();
        const WorldBlock* states = nullptr;
        for (const WorldBlock& b : m_blocks)
            if (std::string(b.name) == "CampaignStates") states = &b;
        ASSERT_NE(states, nullptr);
        // A copy of the registered entry keeps its name and its version limits, so the tests run
        // with the limits the game uses. Only the two functions are set here.
        WorldBlock block = *states;
        block.save = &SaveCampaignStatesBlock;
        block.load = &LoadCampaignStatesBlock;
        // The order counts: the sentinel has to stand behind the states block to show where that
        // block stopped reading. The states pointer is not affected by this assignment, as it
        // points into m_blocks and not into the live list.
        GetWorldBlocks() = {block, {"Sentinel", 0, 0, 0, &SaveSentinel, &LoadSentinel}};
    }
    void TearDown() override {
        GetWorldBlocks() = m_blocks;
        // m_transport is a member and dies after TearDown, so the session pointer has to be moved
        // off it here.
        Transport::SetSessionTransport(m_savedSession);
        LMessageBox::SetBoxFunction(m_box);
        // With an error code remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Index 0 is the cruiser and every other index the frigate. The checks after a load call this
    // again to get the expected class, so writing and checking can't drift apart.
    static OdfId ShipClass(int32_t i) {
        OdfId id;
        id.SetName(i == 0 ? "concord_cruiser.odf" : "skarn_frigate.odf");
        return id;
    }
    // Ship i is worth 100 * (i + 1): two ships are a cruiser of 100 and a frigate of 200. The
    // different values show a load that swaps or repeats ships. The tests hand the raw pointer to
    // SetSlotCampaignState and never delete it themselves.
    static CampaignState* State(int32_t team, float points, int32_t ships) {
        auto* state = new CampaignState;
        state->SetTeam(team);
        state->SetCommandPoints(points);
        for (int32_t i = 0; i < ships; ++i) {
            auto* ship = new FleetObject;
            ship->SetPrjID(ShipClass(i));
            ship->SetValue(100.0f * float(i + 1));
            state->GetFleet().Add(ship);
        }
        return state;
    }
    // The writer is local, so it is gone before the caller can open the returned path. The check
    // is an EXPECT because an ASSERT can't be used in a function that returns a value.
    std::string Write(bool binary, bool savedGame, const std::function<void(FileWriter&)>& body) {
        const std::string path = (m_dir / (binary ? "world.bin" : "world.txt")).string();
        FileWriterDisk w(path);
        EXPECT_FALSE(w.IsFailed());
        w.SetBinary(binary);
        w.SetSavedGame(savedGame);
        body(w);
        return path;
    }
    // The form, the saved game flag and the version are set by hand and not taken from the file.
    // That lets a test read one file as another version or kind, but binary has to match what
    // Write was given. False means either that the file didn't open or that LoadWorld refused it.
    static bool Load(const std::string& path, bool binary, bool savedGame, int32_t version) {
        FileReader r(path.c_str());
        if (r.IsFailed()) return false;
        r.SetBinary(binary);
        r.SetSavedGame(savedGame);
        r.SetVersion(version);
        return LoadWorld(r);
    }
    // Places 0 and 3 hold states after a load that held none of the others.
    void ExpectOnlyTheOpeningStates() {
        // Slots count from 0 and teams from 1, so slot 3 is asked for as team 4. The 40 and 30
        // points have to match the states that the calling tests set before their load.
        for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot) {
            SCOPED_TRACE(slot);
            const CampaignState* state = m_transport.GetTeamCampaignState(slot + 1);
            ASSERT_EQ(state != nullptr, slot == 0 || slot == 3);
            if (state) EXPECT_EQ(state->GetCommandPoints(), slot == 0 ? 40.0f : 30.0f);
        }
    }

    fs::path m_dir;
    LMessageBox::BoxFunction m_box = nullptr;
    Transport* m_savedSession = nullptr;
    TransportLocal m_transport;
    std::vector<WorldBlock> m_blocks;
};

TEST_F(PlaceCampaignStatesTest, EveryPlacesStateComesBackInTextAndBinaryAndReplacesTheTransports) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        // The three states cover a fleet of two ships, an empty fleet and a single ship, with
        // empty places between slots 1 and 7.
        m_transport.SetSlotCampaignState(0, State(1, 1250.5f, 2));
        m_transport.SetSlotCampaignState(1, State(2, 300.0f, 0));
        m_transport.SetSlotCampaignState(7, State(8, 0.0f, 1));
        const std::string path = Write(binary, true, [](FileWriter& w) { ASSERT_TRUE(SaveWorld(w)); });
        // What the transport holds before the load goes: the loaded game is
        // the saved one.
        for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
            m_transport.SetSlotCampaignState(slot, State(slot + 1, 5.0f, 0));
        // Each slot held 5 points just before this. Slots 2 to 6 are not in the file and have to
        // come back empty, so a load that merged instead of replacing would fail below.
        ASSERT_TRUE(Load(path, binary, true, kSaveCurrentVersion));
        for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot) {
            SCOPED_TRACE(slot);
            const CampaignState* state = m_transport.GetTeamCampaignState(slot + 1);
            ASSERT_EQ(state != nullptr, slot == 0 || slot == 1 || slot == 7);
            if (!state) continue;
            EXPECT_EQ(state->GetTeam(), slot + 1);
            EXPECT_EQ(state->GetCommandPoints(), slot == 0 ? 1250.5f : slot == 1 ? 300.0f : 0.0f);
            const int32_t ships = slot == 0 ? 2 : slot == 1 ? 0 : 1;
            // An ASSERT, since the loop below indexes the fleet up to this count.
            ASSERT_EQ(state->GetFleet().Count(), ships);
            for (int32_t i = 0; i < ships; ++i) {
                EXPECT_EQ(state->GetFleet()[i]->GetPrjID().Get(), ShipClass(i).Get());
                EXPECT_EQ(state->GetFleet()[i]->GetValue(), 100.0f * float(i + 1));
            }
        }
        // The binary pass has to start from an empty transport, or its file would hold states left
        // over from the text pass.
        for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
            m_transport.SetSlotCampaignState(slot, nullptr);
    }
}

// Files before the block, and anything not a saved game, neither carry nor
// read it: the states the transport has stay.
TEST_F(PlaceCampaignStatesTest, OlderFilesAndMissionsLoadWithTheTransportsStates) {
    struct Case {
        const char* name;
        bool savedGame;
        int32_t version;
    };
    // The last case has the current version but is no saved game: the version alone must not bring
    // the block in.
    const Case cases[] = {
        {"a saved game of the full game state", true, kSaveFirstFullGameState},
        {"a saved game of the lockstep state", true, kSaveFirstLockstepState},
        {"a mission of the current version", false, kSaveCurrentVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool binary : {false, true}) {
            SCOPED_TRACE(binary ? "binary" : "text");
            // Only the block after it is in the file.
            const std::string path =
                Write(binary, c.savedGame, [](FileWriter& w) { ASSERT_TRUE(SaveSentinel(w)); });
            // Set after the file is written, so these states can't have come from it.
            m_transport.SetSlotCampaignState(0, State(1, 40.0f, 0));
            m_transport.SetSlotCampaignState(3, State(4, 30.0f, 0));
            ASSERT_TRUE(Load(path, binary, c.savedGame, c.version));
            ExpectOnlyTheOpeningStates();
        }
    }
    // A mission is written without it.
    m_transport.SetSlotCampaignState(5, State(6, 10.0f, 0));
    // The transport still holds states in slots 0, 3 and 5 here, so the block is left out because
    // this is no saved game and not because there is nothing to write.
    const std::string mission = Write(true, false, [](FileWriter& w) { ASSERT_TRUE(SaveWorld(w)); });
    EXPECT_TRUE(Load(mission, true, false, kSaveCurrentVersion));
    // The same bytes passed as a mission one line above. Only the saved game flag differs, and
    // with it the loader expects the block in front of the sentinel.
    EXPECT_FALSE(Load(mission, true, true, kSaveCurrentVersion)) << "as a saved game its block is missing";
    for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
        m_transport.SetSlotCampaignState(slot, nullptr);
}

// A forged block: the count, each place and its order, and each state are
// checked; a refused block leaves the transport's states as they were.
TEST_F(PlaceCampaignStatesTest, AForgedBlockIsRefusedWithALogLineAndChangesNoState) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int32_t count;
        std::vector<int32_t> slots;
        float points;
        bool cutState;  // the last state ends after its section name
        bool ok;
        // Part of the log line that names the reason. It is looked for only when the block is
        // refused, so accepted cases leave it empty.
        const char* logged;
    };
    // Places have to rise strictly, and the first is compared with -1. That is why a lone 8 is
    // logged as after place -1, and 4 followed by 2 as place 2 after place 4. With a count of 2
    // and only place 1 written, the sentinel stands where the second place should be. In the case
    // of infinite points both states are bad, and the log has to name the first.
    const Case cases[] = {
        {"places 0 and 7", 2, {0, 7}, 500.0f, false, true, ""},
        {"none", 0, {}, 500.0f, false, true, ""},
        {"a count of 9", 9, {0, 1, 2, 3, 4, 5, 6, 7, 7}, 500.0f, false, false, "9 campaign states"},
        {"a count of -1", -1, {}, 500.0f, false, false, "-1 campaign states"},
        {"place 8", 1, {8}, 500.0f, false, false, "place 8 after place -1"},
        {"place -1", 1, {-1}, 500.0f, false, false, "place -1 after place -1"},
        {"a place twice", 2, {3, 3}, 500.0f, false, false, "place 3 after place 3"},
        {"places out of order", 2, {4, 2}, 500.0f, false, false, "place 2 after place 4"},
        {"one state fewer than counted", 2, {1}, 500.0f, false, false, "after place 1"},
        {"a state cut short", 1, {2}, 500.0f, true, false, "state of place 2 can't be read"},
        {"points that are no number", 1, {2}, nan, false, false, "state of place 2 can't be read"},
        {"infinite points", 2, {1, 2}, inf, false, false, "state of place 1 can't be read"},
    };
    for (const bool binary : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (binary ? ", binary" : ", text"));
            const std::string path = Write(binary, true, [&c](FileWriter& w) {
                // The block is written by hand because the count must be free to disagree with the
                // places that follow: the count, then for each place its number and its state.
                FileWriteInt(w, c.count, "CampaignStates");
                for (size_t i = 0; i < c.slots.size(); ++i) {
                    FileWriteInt(w, c.slots[i], "CampaignSlot");
                    // Returning here also leaves out the sentinel, so the file ends right behind
                    // the section name and the state has nothing more to read.
                    if (c.cutState && i + 1 == c.slots.size()) {
                        FileWriteSection(w, "[SDCampaignState]");
                        return;
                    }
                    CampaignState state;
                    state.SetCommandPoints(c.points);
                    ASSERT_TRUE(state.Write(w));
                }
                SaveSentinel(w);
            });
            // These two are what a refused load has to keep. An accepted one has to remove them:
            // after places 0 and 7 load, slot 3 is empty and slot 0 has 500 points instead of 40.
            m_transport.SetSlotCampaignState(0, State(1, 40.0f, 0));
            m_transport.SetSlotCampaignState(3, State(4, 30.0f, 0));
            // The capture has to be in place before the load and is read only after it, so the
            // text holds what that load logged.
            LogCapture log({&LOG_NET_ERR, &LogDefaultSource()});
            EXPECT_EQ(Load(path, binary, true, kSaveCurrentVersion), c.ok);
            const std::string text = log.Finish();
            if (c.ok) {
                for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot) {
                    const CampaignState* state = m_transport.GetTeamCampaignState(slot + 1);
                    bool listed = false;
                    // With no places listed this stays false for every slot, so an accepted block
                    // with a count of 0 has to empty the transport.
                    for (const int32_t s : c.slots) listed = listed || s == slot;
                    ASSERT_EQ(state != nullptr, listed) << slot;
                    if (state) EXPECT_EQ(state->GetCommandPoints(), 500.0f);
                }
            } else {
                // Two messages are expected: the reason from the block's own check, and the
                // general one that names the block.
                EXPECT_NE(text.find(c.logged), std::string::npos) << text;
                EXPECT_NE(text.find("block CampaignStates can't be read"), std::string::npos) << text;
                ExpectOnlyTheOpeningStates();
            }
            for (int32_t slot = 0; slot < Transport::kTeamCount; ++slot)
                m_transport.SetSlotCampaignState(slot, nullptr);
        }
    }
}

}  // namespace
