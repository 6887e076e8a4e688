/*
 * Builds map descriptors, writes them to disk as text and binary, reads them back and checks which
 * fields survive, which fall back to defaults and which input is refused. One group of tests works
 * on bare descriptor files: a helper fills a descriptor, the current writer or an imitation of the
 * older layouts stores it, and a fixture reads it back with the mode and version set by hand. The
 * second group writes whole map files, header first, into a temporary data tree and checks which
 * ones the multiplayer map list picks up. The set-up hooks, the map list and the save file system
 * are process-wide, so the fixtures reset them between tests.
 */
#include "net/MPMapDescriptor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "services/CampaignState.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/TempDataTree.h"
#include "services/WorldSave.h"

namespace {

// The process id is part of the name, so test processes running at the same time do not write to
// each other's file. Within one process the same name gives the same path.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("palisade_mpd_") + std::to_string(getpid()) + "_" + name))
        .string();
}

// Gives the fields values that mostly differ from the constructor's, so a field lost on the way
// through a file comes back as its default and the comparison fails. Examples are 6 players
// against the default 2 and 6 start locations against 8.
void FillDescriptor(MPMapDescriptor& d) {
    d.m_type.Set("mission");
    d.m_gameTypeMask = 0x14;
    d.m_numPlayers = 6;
    d.m_mapId = 42;
    d.m_mapUnits = true;
    d.m_lockedResources = true;
    // SetPath fills two fields: m_fullPath keeps the whole string and m_fileName gets the part
    // after the last backslash, here ring.sol.
    d.SetPath("maps\\deep\\ring.sol");
    d.m_description.Set("MAP_RING");
    d.m_creatorName.Set("Orla");
    d.m_offLimit = 17;
    d.m_minExtent = Vector3(-100.0f, -50.0f, -200.0f);
    d.m_size = Vector3(3000.0f, 1500.0f, 4000.0f);
    d.m_epochMark = 55012.5f;
    d.m_scriptFile.Set("ring.dll");
    d.m_ruleFile.Set("ring_rules.dll");
    d.m_defendTime = 321.0f;
    d.m_conquestTime = 1.0f;  // never stored
    d.m_aurexGoal = 8000.0f;
    d.SetStartLocations(6);
    // Covers every slot, not just the six start locations set above, because all slots are written
    // to the file whatever the count says.
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i) {
        MapStartSlot& s = *d.GetSlot(i);
        s.m_position = Vector3(float(i), float(2 * i), float(-i));
        s.m_type.Set(i == 4 ? "ai-hard" : "player");
        s.m_teamName.Set(("TEAM_" + std::to_string(i)).c_str());
        s.m_color.Set(i % 2 ? "red" : "blue");
        // Cycles through 0, 1 and 2, so it never equals the default of -1.
        s.m_lockedTeam = i % 3;
        s.m_lockedRace.Set(i == 2 ? "concord" : "");
        // Four different multiples make a shifted read visible: slot 3 holds 30, 60, 90 and 120,
        // so taking a neighbour's value fails the check. Slot 0 holds zeros in all four and cannot
        // show this.
        s.m_aurex = 10.0f * float(i);
        s.m_metal = 20.0f * float(i);
        s.m_crew = 30.0f * float(i);
        s.m_veridium = 40.0f * float(i);
    }
}

// Compares what goes through a file. m_conquestTime is left out because it is not stored; the
// round-trip test checks it on its own. Floats are compared exactly, so the text form has to keep
// every digit of the values used here.
void ExpectSameStoredFields(const MPMapDescriptor& a, const MPMapDescriptor& b) {
    EXPECT_STREQ(a.m_type.c_str(), b.m_type.c_str());
    EXPECT_EQ(a.m_gameTypeMask, b.m_gameTypeMask);
    EXPECT_EQ(a.m_numPlayers, b.m_numPlayers);
    EXPECT_EQ(a.m_mapId, b.m_mapId);
    EXPECT_EQ(a.m_mapUnits, b.m_mapUnits);
    EXPECT_EQ(a.m_lockedTeams, b.m_lockedTeams);
    EXPECT_EQ(a.m_lockedResources, b.m_lockedResources);
    EXPECT_STREQ(a.m_fileName.c_str(), b.m_fileName.c_str());
    EXPECT_STREQ(a.m_description.c_str(), b.m_description.c_str());
    EXPECT_STREQ(a.m_fullPath.c_str(), b.m_fullPath.c_str());
    EXPECT_STREQ(a.m_creatorName.c_str(), b.m_creatorName.c_str());
    EXPECT_EQ(a.m_offLimit, b.m_offLimit);
    EXPECT_EQ(a.m_minExtent.x, b.m_minExtent.x);
    EXPECT_EQ(a.m_minExtent.z, b.m_minExtent.z);
    EXPECT_EQ(a.m_size.y, b.m_size.y);
    EXPECT_EQ(a.m_epochMark, b.m_epochMark);
    EXPECT_STREQ(a.m_scriptFile.c_str(), b.m_scriptFile.c_str());
    EXPECT_STREQ(a.m_ruleFile.c_str(), b.m_ruleFile.c_str());
    EXPECT_EQ(a.m_defendTime, b.m_defendTime);
    EXPECT_EQ(a.m_aurexGoal, b.m_aurexGoal);
    EXPECT_EQ(a.GetStartLocations(), b.GetStartLocations());
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i) {
        const MapStartSlot& s = *a.GetSlot(i);
        const MapStartSlot& t = *b.GetSlot(i);
        EXPECT_EQ(s.m_position.y, t.m_position.y) << i;
        EXPECT_STREQ(s.m_type.c_str(), t.m_type.c_str()) << i;
        EXPECT_STREQ(s.m_teamName.c_str(), t.m_teamName.c_str()) << i;
        EXPECT_STREQ(s.m_color.c_str(), t.m_color.c_str()) << i;
        EXPECT_EQ(s.m_lockedTeam, t.m_lockedTeam) << i;
        EXPECT_STREQ(s.m_lockedRace.c_str(), t.m_lockedRace.c_str()) << i;
        EXPECT_EQ(s.m_aurex, t.m_aurex) << i;
        EXPECT_EQ(s.m_metal, t.m_metal) << i;
        EXPECT_EQ(s.m_crew, t.m_crew) << i;
        EXPECT_EQ(s.m_veridium, t.m_veridium) << i;
    }
}

bool WriteFloats3(FileWriter& w, const Vector3& v, const char* key) {
    // The copy fixes the order x, y, z whatever the layout of Vector3. The size passed on is in
    // bytes, 12 for three floats, not a count of elements.
    const float f[3] = {v.x, v.y, v.z};
    return FileWriteFloats(w, f, sizeof f, key);
}

// Writes a descriptor the way a file of descriptor version v had it.
// startLocations is written as given (not clamped).
void WriteLegacy(FileWriter& w, const MPMapDescriptor& d, int32_t v, int32_t fileVersion,
                 int32_t startLocations) {
    // The order of these writes is the file layout, so a line moved here no longer matches what
    // the reader expects. Two numbers steer the layout: v selects the fields inside the
    // descriptor, fileVersion the ones at its end. The ASSERT macros need a void function, and a
    // failing one leaves only this function, not the calling test.
    ASSERT_TRUE(FileWriteInt(w, v, "MPDVersion"));
    ASSERT_TRUE(FileWriteLStr(w, d.m_type, "MPDType"));
    if (v >= 2) {
        ASSERT_TRUE(FileWriteLStr(w, LStr("{guid}"), "MPDGUID"));
    }
    ASSERT_TRUE(FileWriteLStr(w, d.m_description, "MPDDescription"));
    ASSERT_TRUE(FileWriteLStr(w, d.m_fullPath, "MPDFullpath"));
    ASSERT_TRUE(FileWriteLStr(w, d.m_fileName, "MPDFilename"));
    ASSERT_TRUE(FileWriteLStr(w, d.m_creatorName, "MPDCreatorName"));
    ASSERT_TRUE(WriteFloats3(w, d.m_minExtent, "MPDMinExtent"));
    ASSERT_TRUE(WriteFloats3(w, d.m_size, "MPDSize"));
    // Versions 1 to 4 have one more string here, which the reader must consume and drop; otherwise
    // it would take the string for the epoch mark and everything after it would shift.
    if (v < 5) {
        ASSERT_TRUE(FileWriteLStr(w, LStr("old"), "MPDOld"));
    }
    ASSERT_TRUE(FileWriteFloat(w, d.m_epochMark, "MPDEpochMark"));
    ASSERT_TRUE(FileWriteLStr(w, d.m_scriptFile, "MPDScriptFile"));
    ASSERT_TRUE(FileWriteLStr(w, d.m_ruleFile, "MPDRuleFile"));
    ASSERT_TRUE(FileWriteBool(w, d.m_mapUnits, "MPDMapUnits"));
    ASSERT_TRUE(FileWriteBool(w, d.m_lockedTeams, "MPDLockedTeams"));
    ASSERT_TRUE(FileWriteBool(w, d.m_lockedResources, "MPDLockedResources"));
    ASSERT_TRUE(FileWriteFloat(w, d.m_defendTime, "MPDDefTime"));
    ASSERT_TRUE(FileWriteFloat(w, d.m_aurexGoal, "MPDAurCollect"));
    // Versions 1 to 3 have no such field, and reading them leaves m_offLimit at 0.
    if (v >= 4) {
        ASSERT_TRUE(FileWriteInt(w, d.m_offLimit, "MPDOffLimit"));
    }
    ASSERT_TRUE(FileWriteInt(w, startLocations, "MPDStLoc"));
    for (int i = 0; i < MPMapDescriptor::kSlotCount; ++i) {
        const MapStartSlot& s = *d.GetSlot(i);
        ASSERT_TRUE(WriteFloats3(w, s.m_position, "SLPos"));
        ASSERT_TRUE(FileWriteLStr(w, s.m_type, "SLType"));
        ASSERT_TRUE(FileWriteInt(w, s.m_lockedTeam, "SLLkTeam"));
        ASSERT_TRUE(FileWriteLStr(w, s.m_lockedRace, "SLLkRace"));
        ASSERT_TRUE(FileWriteFloat(w, s.m_aurex, "SLAur"));
        ASSERT_TRUE(FileWriteFloat(w, s.m_metal, "SLMetal"));
        ASSERT_TRUE(FileWriteFloat(w, s.m_crew, "SLCrew"));
        // An extra float sits between crew and veridium in versions 1 and 2. A reader that did not
        // skip it would return 99 as the veridium of each slot, where the test expects 120 for
        // slot 3.
        if (v <= 2) {
            ASSERT_TRUE(FileWriteFloat(w, 99.0f, "SLOld"));
        }
        ASSERT_TRUE(FileWriteFloat(w, s.m_veridium, "SLVrd"));
        if (v >= 2) {
            ASSERT_TRUE(FileWriteLStr(w, s.m_teamName, "SLTName"));
            ASSERT_TRUE(FileWriteLStr(w, s.m_color, "SLColor"));
        }
        // Only version 2 ends each slot with this string. Version 1 has neither it nor the two
        // names above, and version 3 has the names alone.
        if (v == 2) {
            ASSERT_TRUE(FileWriteLStr(w, LStr("old"), "SLOld"));
        }
    }
    // These trailing fields depend on the version of the whole file, not on v. Among the cases
    // tested, file version 3003 has none of them, 3010 has the mask and the player count, and 3011
    // and 3021 have the map id as well.
    if (fileVersion >= MPMapDescriptor::kFileVersionGameType) {
        ASSERT_TRUE(FileWriteInt(w, d.m_gameTypeMask, "MPDGameType"));
        ASSERT_TRUE(FileWriteInt(w, d.m_numPlayers, "MPNumPlayers"));
    }
    if (fileVersion >= MPMapDescriptor::kFileVersionMapId) {
        ASSERT_TRUE(FileWriteInt(w, d.m_mapId, "MPMapID"));
    }
}

class MPMapDescriptorTest : public ::testing::Test {
protected:
    // The error_code overload keeps a missing file from throwing, as some tests never write one.
    // Resetting the services removes hooks a test installed, which would otherwise change the
    // defaults of descriptors built in later tests.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
        GetNetSetupServices() = NetSetupServices();
    }

    // A bare descriptor file has no header to announce its form, so mode and version must match
    // what the writer used. Returns null when the descriptor is refused.
    std::unique_ptr<MPMapDescriptor> ReadBack(bool binary, int32_t fileVersion) {
        FileReader r(m_path);
        r.SetBinary(binary);
        r.SetVersion(fileVersion);
        std::unique_ptr<MPMapDescriptor> d = MPMapDescriptor::Read(r);
        if (d) {
            // Bytes left over mean that the reader missed a field of this layout, even if the
            // fields it did read look right. After a refusal the position means nothing, so it is
            // checked on success only.
            EXPECT_EQ(r.Remaining(), 0) << "the reader stops after the descriptor";
        }
        return d;
    }

    std::string m_path = TempPath("descriptor");
};

TEST_F(MPMapDescriptorTest, DefaultsComeFromTheWorldBoxAndTheRules) {
    MPMapDescriptor plain;
    EXPECT_STREQ(plain.m_type.c_str(), "mp-regular");
    EXPECT_EQ(plain.m_numPlayers, 2);
    EXPECT_EQ(plain.GetStartLocations(), 8);
    EXPECT_EQ(plain.m_defendTime, 900.0f);
    EXPECT_EQ(plain.m_conquestTime, 900.0f);
    EXPECT_EQ(plain.m_aurexGoal, 15000.0f);
    EXPECT_STREQ(plain.GetSlot(0)->m_type.c_str(), "empty");
    EXPECT_STREQ(plain.GetSlot(8)->m_type.c_str(), "player");
    EXPECT_EQ(plain.GetSlot(3)->m_lockedTeam, -1);
    EXPECT_EQ(plain.GetSlot(3)->m_veridium, -1.0f);

    // The constructor takes its values from the hooks, so they must be set before the descriptor
    // is built. The size is hi minus lo, here 2000 by 1000 by 4000, and the centre is (0, 0,
    // 2000), which gives the slot its z of 2000.
    GetNetSetupServices().worldBox = [](Vector3& lo, Vector3& hi) {
        lo = Vector3(-1000.0f, -500.0f, 0.0f);
        hi = Vector3(1000.0f, 500.0f, 4000.0f);
    };
    GetNetSetupServices().defendTime = [] { return 60.0f; };
    MPMapDescriptor d;
    EXPECT_EQ(d.m_minExtent.x, -1000.0f);
    EXPECT_EQ(d.m_size.x, 2000.0f);
    EXPECT_EQ(d.m_size.z, 4000.0f);
    EXPECT_EQ(d.GetSlot(5)->m_position.z, 2000.0f) << "slots start at the box's centre";
    EXPECT_EQ(d.m_defendTime, 60.0f);
}

TEST_F(MPMapDescriptorTest, WrittenDescriptorReadsBackInBothForms) {
    MPMapDescriptor out;
    FillDescriptor(out);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        {
            // The inner block ends the writer's life before the file is opened for reading.
            FileWriterDisk w(m_path);
            w.SetBinary(binary);
            ASSERT_TRUE(out.Write(w));
        }
        std::unique_ptr<MPMapDescriptor> in = ReadBack(binary, kSaveCurrentVersion);
        ASSERT_NE(in, nullptr);
        ExpectSameStoredFields(out, *in);
        // The writer's object held 1.0, so a 900 here can only come from the constructor of the
        // descriptor that was read.
        EXPECT_EQ(in->m_conquestTime, 900.0f) << "the configured value, not the writer's";
    }
    // The text form carries the keys and the fixed GUID.
    {
        // The last pass of the loop left a binary file, so it is written once more. Without
        // SetBinary the writer uses the text form.
        FileWriterDisk w(m_path);
        ASSERT_TRUE(out.Write(w));
    }
    std::ifstream in(m_path);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("MPDVersion"), std::string::npos);
    EXPECT_NE(all.find("FakeGUID"), std::string::npos);
    EXPECT_NE(all.find("MPMapID"), std::string::npos);
    EXPECT_EQ(all.find("{guid}"), std::string::npos);
}

TEST_F(MPMapDescriptorTest, OlderDescriptorVersionsAndFileVersions) {
    MPMapDescriptor src;
    FillDescriptor(src);
    struct Case {
        int32_t v;
        int32_t fileVersion;
    };
    // Each descriptor version is paired with a file version, and the pairs fall on both sides of
    // the points where the trailing fields appear.
    const Case cases[] = {{1, 3003}, {2, 3003}, {3, 3010}, {4, 3011}, {5, 3021}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "descriptor " << c.v << " file " << c.fileVersion);
        for (bool binary : {false, true}) {
            {
                FileWriterDisk w(m_path);
                w.SetBinary(binary);
                WriteLegacy(w, src, c.v, c.fileVersion, 6);
            }
            std::unique_ptr<MPMapDescriptor> d = ReadBack(binary, c.fileVersion);
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d->m_fileName.c_str(), "ring.sol");
            EXPECT_STREQ(d->m_creatorName.c_str(), "Orla");
            EXPECT_EQ(d->m_epochMark, 55012.5f);
            EXPECT_EQ(d->GetStartLocations(), 6);
            EXPECT_EQ(d->GetSlot(3)->m_veridium, 120.0f) << "the old extra float is dropped";
            EXPECT_EQ(d->GetSlot(3)->m_crew, 90.0f);
            EXPECT_EQ(d->m_offLimit, c.v >= 4 ? 17 : 0);
            EXPECT_STREQ(d->GetSlot(3)->m_teamName.c_str(), c.v >= 2 ? "TEAM_3" : "");
            EXPECT_STREQ(d->GetSlot(3)->m_color.c_str(), c.v >= 2 ? "red" : "");
            // A field the file lacks keeps its default: mask 1, two players and map id 0.
            EXPECT_EQ(d->m_gameTypeMask, c.fileVersion < 3004 ? 1 : 0x14);
            EXPECT_EQ(d->m_numPlayers, c.fileVersion < 3004 ? 2 : 6);
            EXPECT_EQ(d->m_mapId, c.fileVersion <= 3010 ? 0 : 42);
        }
    }
}

TEST_F(MPMapDescriptorTest, StartLocationsFromAFileAreClampedAndSlotsStayInRange) {
    MPMapDescriptor src;
    FillDescriptor(src);
    // Pairs of stored count and expected count. Values are forced into 0 to 8 and do not cause a
    // refusal; both ends are included to show that they pass unchanged.
    const std::pair<int32_t, int32_t> cases[] = {{12, 8}, {-3, 0}, {0, 0}, {8, 8}, {2147483647, 8}};
    for (const auto& [stored, expected] : cases) {
        {
            FileWriterDisk w(m_path);
            w.SetBinary(true);
            WriteLegacy(w, src, 5, kSaveCurrentVersion, stored);
        }
        std::unique_ptr<MPMapDescriptor> d = ReadBack(true, kSaveCurrentVersion);
        ASSERT_NE(d, nullptr) << stored;
        EXPECT_EQ(d->GetStartLocations(), expected) << stored;
    }
    // GetSlot forces its index into range as well, so 99 gives the last slot, 8, and -4 gives slot
    // 0.
    EXPECT_EQ(src.GetSlot(99), src.GetSlot(8));
    EXPECT_EQ(src.GetSlot(-4), src.GetSlot(0));
}

TEST_F(MPMapDescriptorTest, TruncatedOrHostileDescriptorIsRefused) {
    MPMapDescriptor src;
    FillDescriptor(src);
    {
        FileWriterDisk w(m_path);
        w.SetBinary(true);
        ASSERT_TRUE(src.Write(w));
    }
    std::ifstream in(m_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure that the loop below has a good number of cuts to try.
    ASSERT_GT(bytes.size(), 100u);
    // Every cut short of the whole gives no descriptor (and reads nothing outside).
    for (size_t n = 0; n < bytes.size(); n += 7) {
        // The reader sees only the first n bytes, with n at 0, 7, 14 and so on. A step of 7 makes
        // the cuts fall inside values as well as between them.
        FileReader r(bytes.data(), int32_t(n));
        r.SetBinary(true);
        r.SetVersion(kSaveCurrentVersion);
        EXPECT_EQ(MPMapDescriptor::Read(r), nullptr) << n;
    }

    for (const char* name : {"..\\evil.sol", "sub/evil.sol", ".evil.sol", "c:evil.sol"}) {
        // Set directly, since SetPath would strip the folder part. The writer stores such a name
        // without complaint; it is the reader that accepts only a plain file name. The full path
        // still contains folders, which is allowed.
        src.m_fileName.Set(name);
        {
            FileWriterDisk w(m_path);
            w.SetBinary(true);
            ASSERT_TRUE(src.Write(w));
        }
        EXPECT_EQ(ReadBack(true, kSaveCurrentVersion), nullptr) << name;
    }
}

TEST_F(MPMapDescriptorTest, PathsNamesAndStartLocationCount) {
    MPMapDescriptor d;
    d.SetPath("maps\\pvp\\duel.sol");
    EXPECT_STREQ(d.m_fileName.c_str(), "duel.sol");
    EXPECT_STREQ(d.m_fullPath.c_str(), "maps\\pvp\\duel.sol");
    d.SetPath("solo.sol");
    EXPECT_STREQ(d.m_fileName.c_str(), "solo.sol");
    EXPECT_STREQ(d.m_fullPath.c_str(), "solo.sol");

    d.GetSlot(3)->m_type.Set("empty");
    d.CountStartLocations();
    // The count is the unbroken run of "player" slots starting at slot 1. With slot 3 empty, only
    // 1 and 2 count, although 4 to 8 are still players.
    EXPECT_EQ(d.GetStartLocations(), 2);
    d.GetSlot(1)->m_type.Set("ai-easy");
    d.CountStartLocations();
    // An "ai-easy" slot ends the run too, and as it is slot 1 nothing is left to count.
    EXPECT_EQ(d.GetStartLocations(), 0);
    MPMapDescriptor all;
    all.CountStartLocations();
    // Slot 0 is "empty" by default and is not part of the run, so slots 1 to 8 give 8.
    EXPECT_EQ(all.GetStartLocations(), 8);

    d.m_description.Set("MAP_DUEL");
    // With no lookup hook installed the description key itself is shown; the hook below turns the
    // same key into text.
    EXPECT_STREQ(d.GetDisplayName(), "MAP_DUEL");
    GetNetSetupServices().lookupText = [](const char* key) -> const char* {
        return std::string(key) == "MAP_DUEL" ? "The Duel" : nullptr;
    };
    EXPECT_STREQ(d.GetDisplayName(), "The Duel");

    // Copies are deep.
    MPMapDescriptor copy(d);
    copy.GetSlot(2)->m_type.Set("ai-hard");
    EXPECT_STREQ(d.GetSlot(2)->m_type.c_str(), "player");
    d = copy;
    EXPECT_STREQ(d.GetSlot(2)->m_type.c_str(), "ai-hard");
}

// A data tree below a fresh folder that becomes the working directory and the
// root of the data file system.
class MultiplayerMapScanTest : public ::testing::Test {
protected:
    // The map list and the save file system outlive a test. The list is emptied and the save file
    // system set aside, so only the files of this tree count.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_maps"));
        m_savedSaveFs = g_pSaveFileSystem;
        g_pSaveFileSystem = nullptr;
        FreeMultiplayerMaps();
    }
    void TearDown() override {
        FreeMultiplayerMaps();
        g_pSaveFileSystem = m_savedSaveFs;
        m_tree.Close();
    }

    // A map or saved-game file: the header, then the descriptor.
    void WriteMapFile(const std::string& path, const char* fileName, int32_t kind, bool binary,
                      int32_t version = kSaveCurrentVersion) {
        // Creates folders such as sol/campaign before the writer opens a file in them.
        std::filesystem::create_directories((m_tree.Root() / path).parent_path());
        FileWriterDisk w((m_tree.Root() / path).string());
        // Version and mode are written before SetBinary, so they are text in both kinds of file
        // and a reader can learn the mode from them. Everything after the switch is in the chosen
        // form.
        ASSERT_TRUE(FileWriteInt(w, version, "version"));
        ASSERT_TRUE(FileWriteBool(w, binary, "BinaryMode"));
        w.SetBinary(binary);
        ASSERT_TRUE(FileWriteLStr(w, LStr("a map"), "Description"));
        ASSERT_TRUE(FileWriteInt(w, kind, "SaveGameType"));
        ASSERT_TRUE(FileWriteLong(w, 1700000000, "SDTimeStamp"));
        // For any kind but 0 a campaign state stands between header and descriptor, and a reader
        // must get past it to reach the map data.
        if (kind != 0) {
            CampaignState campaign;
            ASSERT_TRUE(campaign.Write(w));
        }
        MPMapDescriptor d;
        // The file name also serves as the description, so a test can tell which file a loaded
        // descriptor came from.
        d.SetPath(fileName);
        d.m_description.Set(fileName);
        ASSERT_TRUE(d.Write(w));
        if (kind == SAVEGAME_SAVED_GAME && version >= kSaveFirstFullGameState) {
            // A saved game's set-up.
            uint8_t raw[GameSetupDetails::kSize];
            GameSetupDetails().Write(raw);
            ASSERT_TRUE(FileWriteBytes(w, raw, int32_t(sizeof raw), "SetupDetails"));
            ASSERT_TRUE(FileWriteBool(w, false, "InstantAction"));
        }
        // The world follows; the map list never reads it.
        ASSERT_TRUE(FileWriteInt(w, 2, "LoadBarSaved"));
    }

    void WriteRaw(const std::string& path, const std::string& bytes) { m_tree.Write(path, bytes); }
    // Only mounts the tree; the list itself is built by ScanMultiplayerMaps. The tests call this
    // after writing their files and before any lookup or load.
    void Scan() { m_tree.Mount(); }

private:
    TempDataTree m_tree;
    LFileSystem* m_savedSaveFs = nullptr;
};

TEST_F(MultiplayerMapScanTest, ListsEveryReadableSolFileBelowSol) {
    WriteMapFile("sol/duel.sol", "duel.sol", 0, true);
    WriteMapFile("sol/Ring.SOL", "Ring.SOL", 0, false);
    WriteMapFile("sol/campaign/m01.sol", "m01.sol", 2, true);
    WriteMapFile("sol/ancient.sol", "ancient.sol", 0, true, 2250);  // old header form
    WriteMapFile("sol/notes.txt", "notes.txt", 0, true);
    // The save reader's kind check holds for the map list too.
    WriteMapFile("sol/oddkind.sol", "oddkind.sol", 7, true);
    WriteMapFile("maps/elsewhere.sol", "elsewhere.sol", 0, true);
    // Starts with a plausible version line, so it is the rest of the header that fails to parse.
    WriteRaw("sol/garbage.sol", "version 3021\r\nnot a header at all");
    WriteRaw("sol/empty.sol", "");
    Scan();

    ScanMultiplayerMaps();
    // The three are duel.sol, Ring.SOL and m01.sol. The others drop out for their old version,
    // extension, kind, folder or unreadable content, and one bad file does not stop the scan.
    EXPECT_EQ(GetMultiplayerMaps().Count(), 3);
    // Lookup ignores case, as does the match on the extension, which is why Ring.SOL is found as
    // ring.sol below.
    ASSERT_NE(FindMultiplayerMap("DUEL.SOL"), nullptr);
    EXPECT_STREQ(FindMultiplayerMap("DUEL.SOL")->m_fileName.c_str(), "duel.sol");
    EXPECT_NE(FindMultiplayerMap("ring.sol"), nullptr);
    EXPECT_NE(FindMultiplayerMap("m01.sol"), nullptr)
        << "saved games carry a descriptor after their campaign";
    EXPECT_EQ(FindMultiplayerMap("elsewhere.sol"), nullptr);
    EXPECT_EQ(FindMultiplayerMap("notes.txt"), nullptr);
    EXPECT_EQ(FindMultiplayerMap("garbage.sol"), nullptr);
    EXPECT_EQ(FindMultiplayerMap("oddkind.sol"), nullptr);
    EXPECT_EQ(FindMultiplayerMap(nullptr), nullptr);

    // Loading by path does not go through the list, so a map outside the sol folder can be read.
    // The path uses backslashes although the file was written with a forward slash.
    std::unique_ptr<MPMapDescriptor> loaded = MPMapDescriptor::LoadFromFile("maps\\elsewhere.sol");
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->m_description.c_str(), "elsewhere.sol");
    EXPECT_EQ(MPMapDescriptor::LoadFromFile("maps\\missing.sol"), nullptr);
    EXPECT_EQ(MPMapDescriptor::LoadFromFile(""), nullptr);

    FreeMultiplayerMaps();
    EXPECT_EQ(GetMultiplayerMaps().Count(), 0);
    EXPECT_EQ(FindMultiplayerMap("duel.sol"), nullptr);
}

// A tree without a sol folder gives an empty list, not a failure, and the map under maps is not
// picked up in its place.
TEST_F(MultiplayerMapScanTest, NoSolFolderListsNothing) {
    WriteMapFile("maps/duel.sol", "duel.sol", 0, true);
    Scan();
    ScanMultiplayerMaps();
    EXPECT_EQ(GetMultiplayerMaps().Count(), 0);
}

}  // namespace
