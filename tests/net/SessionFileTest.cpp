/*
 * Checks that a game setup survives being saved to a session file and loaded again, in text and in
 * binary form. The file holds the setup details as one byte field, followed by a map descriptor.
 * Tests write it either through GameSetup itself or with raw bytes of their own choosing, load it
 * into a second setup and compare the two by their serialized details. The fixture gives writer
 * and reader the same path and form, and puts the global command line back afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "services/Cmdline.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Comparing these bytes compares whatever GameSetupDetails::Write puts out, so the tests need not
// name single fields.
Bytes Image(const GameSetupDetails& d) {
    Bytes b(GameSetupDetails::kSize);
    d.Write(b.data());
    return b;
}

class SessionFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        g_pCmdline = nullptr;
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's file.
        m_path = (std::filesystem::temp_directory_path() /
                  ("palisade_session_" + std::to_string(::getpid()) + ".ias"))
                     .string();
    }
    void TearDown() override {
        std::filesystem::remove(m_path);
        g_pCmdline = m_savedCmdline;
    }
    bool Binary() const { return GetParam(); }

    // A session file as the front end writes one: the field, then a descriptor.
    void Write(const GameSetup& setup) {
        FileWriterDisk w(m_path);
        w.SetBinary(Binary());
        ASSERT_TRUE(setup.SaveSession(w, kSaveCurrentVersion));
    }
    // Puts any bytes of any size into the field. The descriptor after it is well formed, so when a
    // load fails the field is the cause.
    void WriteRaw(const uint8_t* raw, size_t size) {
        FileWriterDisk w(m_path);
        w.SetBinary(Binary());
        ASSERT_TRUE(FileWriteBytes(w, raw, int32_t(size), "SetupDetails"));
        ASSERT_TRUE(MPMapDescriptor().Write(w));
    }
    // The reader has to be given the same form and version the writer used. EXPECT stands here
    // because the fatal ASSERT macros work only in functions that return void.
    bool Load(GameSetup& setup) {
        FileReader r(m_path);
        EXPECT_FALSE(r.IsFailed());
        r.SetBinary(Binary());
        r.SetVersion(kSaveCurrentVersion);
        return setup.LoadSession(r);
    }

    std::string m_path;
    // This initializer runs when the fixture is constructed, before SetUp clears the global, so it
    // holds the value TearDown has to restore.
    Cmdline* m_savedCmdline = g_pCmdline;
};

TEST_P(SessionFileTest, FieldAndDescriptorReadBackAsWritten) {
    GameSetup written(nullptr, true, 0, 0);
    written.SetMapFileRaw("skirmish.sol");
    written.SetGameName("Evening Battle");
    written.SetEra(1);
    written.GetDetails().m_slots[3].m_type = SetupSlotType::ComputerHard;
    written.GetDetails().m_slots[3].m_team = 4;
    MPMapDescriptor map;
    map.SetStartLocations(3);
    map.m_description.Set("Rim");
    written.SetMapDescriptor(&map);
    // A fatal failure inside a helper ends just that helper. This wrapper ends the test too, so it
    // does not go on to load a file that was not written.
    ASSERT_NO_FATAL_FAILURE(Write(written));

    GameSetup read(nullptr, true, 0, 0);
    ASSERT_TRUE(Load(read));
    EXPECT_EQ(Image(read.GetDetails()), Image(written.GetDetails()));
    ASSERT_NE(read.GetMapDescriptor(), nullptr);
    EXPECT_EQ(read.GetMapDescriptor()->GetStartLocations(), 3);
    EXPECT_STREQ(read.GetMapDescriptor()->m_description.c_str(), "Rim");
}

TEST_P(SessionFileTest, AFieldOfAnotherSizeOrARefusedBlockKeepsTheDetails) {
    GameSetup source(nullptr, true, 0, 0);
    // One byte more than the record, so that the same buffer serves the size that is too large.
    uint8_t raw[GameSetupDetails::kSize + 1];
    source.GetDetails().Write(raw);
    raw[GameSetupDetails::kSize] = 0;
    for (size_t size : {GameSetupDetails::kSize - 1, GameSetupDetails::kSize + 1}) {
        ASSERT_NO_FATAL_FAILURE(WriteRaw(raw, size));
        GameSetup setup(nullptr, true, 0, 0);
        setup.SetGameName("Kept");
        // The descriptor is set before the load, so finding one afterwards shows that a refused
        // field leaves it in place.
        const MPMapDescriptor map;
        setup.SetMapDescriptor(&map);
        const Bytes before = Image(setup.GetDetails());
        EXPECT_FALSE(Load(setup)) << size << " bytes";
        EXPECT_EQ(Image(setup.GetDetails()), before);
        EXPECT_NE(setup.GetMapDescriptor(), nullptr);
    }
    // Era 9 is not a value a peer or file may hand over.
    raw[264] = 9;
    ASSERT_NO_FATAL_FAILURE(WriteRaw(raw, GameSetupDetails::kSize));
    GameSetup setup(nullptr, true, 0, 0);
    EXPECT_FALSE(Load(setup));
    // Era 2 is what a fresh setup has; the refused block does not put its 9 there.
    EXPECT_EQ(setup.GetEra(), 2);
}

// The file ends after the field. The load still succeeds with the details it read, but the
// descriptor set beforehand is dropped and not kept beside details it does not belong to.
TEST_P(SessionFileTest, ADescriptorThatFailsLeavesNoneButTheFieldCounts) {
    GameSetup source(nullptr, true, 0, 0);
    source.SetGameName("Field only");
    uint8_t raw[GameSetupDetails::kSize];
    source.GetDetails().Write(raw);
    {
        // The inner block ends the writer's life before Load opens the same path.
        FileWriterDisk w(m_path);
        w.SetBinary(Binary());
        ASSERT_TRUE(FileWriteBytes(w, raw, int32_t(sizeof raw), "SetupDetails"));
    }
    GameSetup setup(nullptr, true, 0, 0);
    const MPMapDescriptor map;
    setup.SetMapDescriptor(&map);
    EXPECT_TRUE(Load(setup));
    EXPECT_STREQ(setup.GetGameName(), "Field only");
    EXPECT_EQ(setup.GetMapDescriptor(), nullptr);
}

TEST_P(SessionFileTest, RestoredGameMovesThePlayersToTheSlotsTheyChose) {
    // The saved game: humans in 3, 5 and 6, an observer in 7.
    GameSetup saved(nullptr, true, 0, 0);
    // Types are written straight into the record, since this setup serves as file content and
    // nobody plays in it.
    for (int slot : {3, 5, 6}) saved.GetDetails().m_slots[slot].m_type = SetupSlotType::Human;
    saved.GetDetails().m_slots[7].m_type = SetupSlotType::Observer;
    ASSERT_NO_FATAL_FAILURE(Write(saved));

    // This node is the joiner in slot 1; the host in slot 0 chose 3, it chose 5.
    GameSetup setup(nullptr, false, 1, 0);
    GameSetupDetails& d = setup.GetDetails();
    d.m_restoredGame = true;
    d.m_slots[0].m_type = SetupSlotType::Human;
    d.m_slots[0].m_nodeId = 100;
    d.m_slots[0].m_restoredSlot = 3;
    d.m_slots[1].m_type = SetupSlotType::Human;
    d.m_slots[1].m_nodeId = 200;
    d.m_slots[1].m_restoredSlot = 5;
    setup.SetSlotNameRaw(0, "cached");
    ASSERT_TRUE(Load(setup));

    // Node 100 moves from slot 0 to slot 3 and node 200 from slot 1 to slot 5. The host and local
    // slot numbers must follow their nodes, becoming 3 and 5.
    EXPECT_EQ(setup.GetSlotNodeId(3), 100);
    EXPECT_EQ(setup.GetSlotNodeId(5), 200);
    EXPECT_EQ(setup.GetHostSlot(), 3);
    EXPECT_EQ(setup.GetLocalSlot(), 5);
    // Nobody chose slots 6 and 7, so both count as absent. The saved human keeps its type, while
    // the observer's slot becomes empty.
    EXPECT_TRUE(setup.IsAbsentHuman(6));
    EXPECT_EQ(setup.GetSlotType(6), SetupSlotType::Human);
    EXPECT_TRUE(setup.IsAbsentHuman(7));
    EXPECT_EQ(setup.GetSlotType(7), SetupSlotType::Empty);
    EXPECT_FALSE(setup.IsAbsentHuman(3));
    EXPECT_FALSE(setup.IsAbsentHuman(5));
}

// Bool() runs each test twice, and the lambda names the runs Text for false and Binary for true.
INSTANTIATE_TEST_SUITE_P(Forms, SessionFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Binary" : "Text";
                         });

}  // namespace
