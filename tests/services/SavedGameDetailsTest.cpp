/*
 * Writes saved-game detail records in text and binary form and reads them back through
 * SaveDetails::ReadFromFile, which picks the class from the kind stored first. RoundTrip carries
 * most tests: it writes a record, puts a known integer behind it, reads the record with a given
 * file version and checks that the integer comes next. Other tests write the entries by hand to
 * imitate older record versions and broken files, for which the reader must return null.
 */
#include "services/SavedGameDetails.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

class SavedGameDetailsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running side by side from sharing a
        // file.
        m_path = (fs::temp_directory_path() / ("palisade_details_" + std::to_string(::getpid()))).string();
    }
    void TearDown() override { fs::remove(m_path); }

    // Writes with write, then reads the record back as a file of version.
    std::unique_ptr<SaveDetails> RoundTrip(bool binary, int32_t version,
                                           const std::function<void(FileWriter&)>& write) {
        {
            // The writer lives in its own block so that the file is closed before the reader opens
            // it.
            FileWriterDisk w(m_path);
            w.SetBinary(binary);
            write(w);
            // If the reader took an entry too few or too many, the next read would not give this
            // 77.
            FileWriteInt(w, 77, "after");
        }
        FileReader r(m_path);
        // The binary mode and the version are set on the reader by hand and must be in place
        // before the record is read; the mode has to match the writer's.
        r.SetBinary(binary);
        r.SetVersion(version);
        auto details = SaveDetails::ReadFromFile(r);
        // The record ends where its writer stopped.
        int32_t after = 0;
        // A refused record leaves the read position unspecified, so the integer is checked for
        // accepted records only.
        if (details) {
            EXPECT_TRUE(FileReadInt(r, after));
            EXPECT_EQ(after, 77);
        }
        return details;
    }
    std::string Bytes() const {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_path;
};

// Sixteen different values, so a shifted or reordered copy of the id would show.
const uint8_t kId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(SavedGameDetailsTest, EveryKindRoundTrips) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        auto mission = RoundTrip(
            binary, 2250, [](FileWriter& w) { SaveDetailsMission(1178283729, "Landing", 3, 7).Write(w); });
        ASSERT_NE(mission, nullptr);
        EXPECT_EQ(mission->GetKind(), uint32_t(SaveDetails::KIND_MISSION));
        EXPECT_EQ(mission->GetTimeStamp(), 1178283729);
        EXPECT_EQ(mission->GetDescription(), "Landing");
        // The constructor is given no record version; 4 is the one Write stores.
        EXPECT_EQ(mission->GetRecordVersion(), 4);
        // The static_cast is not checked at run time; it relies on the kind that was compared
        // above.
        EXPECT_EQ(static_cast<SaveDetailsMission&>(*mission).GetCampaign(), 3);
        EXPECT_EQ(static_cast<SaveDetailsMission&>(*mission).GetMission(), 7);
        EXPECT_TRUE(mission->HasMapDescriptor());

        auto campaign = RoundTrip(
            binary, 2250, [](FileWriter& w) { SaveDetailsPersistentCampaign(5, "Long war", 1, 9).Write(w); });
        ASSERT_NE(campaign, nullptr);
        EXPECT_EQ(static_cast<SaveDetailsPersistentCampaign&>(*campaign).GetMission(), 9);
        EXPECT_FALSE(campaign->HasMapDescriptor());

        auto mp = RoundTrip(binary, 2250, [](FileWriter& w) {
            SaveDetailsMultiplayer(6, "Skirmish", kId, 42, "host").Write(w);
        });
        ASSERT_NE(mp, nullptr);
        const auto& m = static_cast<SaveDetailsMultiplayer&>(*mp);
        EXPECT_EQ(std::memcmp(m.GetGameId(), kId, 16), 0);
        EXPECT_EQ(m.GetValue(), 42);
        EXPECT_EQ(m.GetText(), "host");

        auto replay = RoundTrip(binary, 2250,
                                [](FileWriter& w) { SaveDetailsReplay(7, "", "chapter", true).Write(w); });
        ASSERT_NE(replay, nullptr);
        EXPECT_EQ(static_cast<SaveDetailsReplay&>(*replay).GetText(), "chapter");
        EXPECT_TRUE(static_cast<SaveDetailsReplay&>(*replay).GetFlag());
        EXPECT_FALSE(replay->HasMapDescriptor());

        auto ia =
            RoundTrip(binary, 2250, [](FileWriter& w) { SaveDetailsInstantAction(8, "Quick").Write(w); });
        ASSERT_NE(ia, nullptr);
        EXPECT_EQ(ia->GetKind(), uint32_t(SaveDetails::KIND_INSTANT_ACTION));
        EXPECT_EQ(ia->GetDescription(), "Quick");
    }
}

TEST_F(SavedGameDetailsTest, NoneRecordHoldsOnlyItsType) {
    auto none = RoundTrip(false, 2250, [](FileWriter& w) { SaveDetailsNone().Write(w); });
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetKind(), uint32_t(SaveDetails::KIND_NONE));
    EXPECT_EQ(none->GetDescription(), "");
    // The integer follows the type directly, with no version, time stamp or description between
    // them. 1313820229 is 0x4E4F4E45, the letters NONE from the highest byte down.
    EXPECT_EQ(Bytes(), "SDType [1] =\r\n1313820229\r\nafter [1] =\r\n77\r\n");
    // Stored little-endian, a binary file shows the letters reversed.
    RoundTrip(true, 2250, [](FileWriter& w) { SaveDetailsNone().Write(w); });
    EXPECT_NE(Bytes().find("ENON"), std::string::npos);
}

TEST_F(SavedGameDetailsTest, RecordVersionsChangeTheMultiplayerLayout) {
    const auto write = [](int32_t sdVersion) {
        // The inner lambda copies sdVersion, because it is called after the outer one has
        // returned.
        return [sdVersion](FileWriter& w) {
            FileWriteInt(w, int32_t(SaveDetails::KIND_MULTIPLAYER), "SDType");
            FileWriteInt(w, sdVersion, "SDVersion");
            FileWriteLong(w, 99, "SDTimeStamp");
            // A string is stored as its length and then its bytes, without a terminator.
            FileWriteInt(w, 4, "SDDescription");
            FileWriteBytes(w, "desc", 4, "SDDescription");
            // Version 3 carries one more string before the id. The reader has to skip it, or the
            // id and the fields after it would be read from the wrong entries.
            if (sdVersion == 3) {
                FileWriteInt(w, 3, "dropped");
                FileWriteBytes(w, "old", 3, "dropped");
            }
            FileWriteBytes(w, kId, 16, "undefraw");
            FileWriteInt(w, 5, "undef_int");
            // Version 1 ends after the integer, so its text must come back empty instead of being
            // read from what follows the record.
            if (sdVersion > 1) {
                FileWriteInt(w, 2, "undef_stdstring");
                FileWriteBytes(w, "mp", 2, "undef_stdstring");
            }
        };
    };
    for (const bool binary : {false, true}) {
        auto v1 = RoundTrip(binary, 2250, write(1));
        ASSERT_NE(v1, nullptr);
        EXPECT_EQ(static_cast<SaveDetailsMultiplayer&>(*v1).GetText(), "");
        EXPECT_EQ(static_cast<SaveDetailsMultiplayer&>(*v1).GetValue(), 5);
        auto v3 = RoundTrip(binary, 2250, write(3));
        ASSERT_NE(v3, nullptr);
        EXPECT_EQ(v3->GetDescription(), "desc");
        EXPECT_EQ(static_cast<SaveDetailsMultiplayer&>(*v3).GetText(), "mp");
    }
}

TEST_F(SavedGameDetailsTest, BadRecordsGiveNothing) {
    // From version 2300 on there is no record at all, whatever follows.
    EXPECT_EQ(RoundTrip(true, 2300, [](FileWriter& w) { SaveDetailsMission(1, "x", 1, 1).Write(w); }),
              nullptr);
    EXPECT_EQ(RoundTrip(true, 3021, [](FileWriter& w) { SaveDetailsNone().Write(w); }), nullptr);
    // An unknown kind, a missing entry, a wrong entry type.
    EXPECT_EQ(RoundTrip(true, 2250, [](FileWriter& w) { FileWriteInt(w, 0x41424344, "SDType"); }), nullptr);
    // The entry behind the version is the integer RoundTrip adds, where the reader needs the long
    // time stamp.
    EXPECT_EQ(RoundTrip(true, 2250,
                        [](FileWriter& w) {
                            FileWriteInt(w, int32_t(SaveDetails::KIND_MISSION), "SDType");
                            FileWriteInt(w, 4, "SDVersion");
                        }),
              nullptr);
    // The kind is valid, but a float stands where the integer record version belongs.
    EXPECT_EQ(RoundTrip(true, 2250,
                        [](FileWriter& w) {
                            FileWriteInt(w, int32_t(SaveDetails::KIND_REPLAY), "SDType");
                            FileWriteFloat(w, 1.0f, "SDVersion");
                        }),
              nullptr);
    // A record cut short inside its kind fields.
    {
        // Written without RoundTrip, so nothing follows the record and the cut falls inside it.
        FileWriterDisk w(m_path);
        w.SetBinary(true);
        SaveDetailsMultiplayer(6, "Skirmish", kId, 42, "host").Write(w);
    }
    std::string bytes = Bytes();
    // Six bytes is more than the four characters of the closing text "host", so the loss reaches
    // beyond them.
    bytes.resize(bytes.size() - 6);
    FileReader r(bytes.data(), int32_t(bytes.size()));
    r.SetBinary(true);
    r.SetVersion(2250);
    EXPECT_EQ(SaveDetails::ReadFromFile(r), nullptr);
}

}  // namespace
