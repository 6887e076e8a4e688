// The front-end game manager's mission list, its settings file "shell.set"
// and the front end's frame step timer, from the files' and the list's own
// rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/PlatFiles.h"
#include "services/Localized_Strings.h"
#include "services/SaveFolder.h"
#include "services/UserProfile.h"
#include "shell/FrontEndGameManager.h"
#include "shell/ShellLoopBase.h"
#include "support/TempDataTree.h"

namespace {

// A manager over a private save folder and data tree.
class ManagerTest : public ::testing::Test {
protected:
    // Points the save folder into the private tree, so a manager reads and writes its shell.set
    // there and not in the player's folder. The two campaigns differ in what the tests need: one
    // is a sequence of three, the other has no sequence attribute.
    void SetUp() override {
        m_tree.Open("palisade_manager");
        m_oldFolder = g_saveFolderPath.c_str();
        g_saveFolderPath.Set((m_tree.Root() / "save").string().c_str());
        m_tree.Write("campaigns/three.xml",
                     "<Campaign sequence=\"true\" name=\"Tri\">"
                     "<M1 file=\"m01.sol\" date=\"2160\"/><M2 file=\"m02.sol\" numShips=\"3\"/>"
                     "<M3 file=\"m03.sol\" postbink=\"end.bik\"/></Campaign>");
        m_tree.Write("campaigns/loose.xml",
                     "<Campaign><A file=\"a.sol\"/><B file=\"b.sol\"/><C file=\"c.sol\"/></Campaign>");
        m_tree.Mount();
        m_strings = g_pLocalizedStrings;
        // Without string tables the default player name is the built-in "Player" and not a
        // localized text.
        g_pLocalizedStrings = nullptr;
    }
    // Undoes SetUp's two globals before the tree is closed.
    void TearDown() override {
        g_pLocalizedStrings = m_strings;
        g_saveFolderPath.Set(m_oldFolder.c_str());
        m_tree.Close();
    }
    std::string SettingsPath() const { return (m_tree.Root() / "save" / "shell.set").string(); }

    TempDataTree m_tree;
    std::string m_oldFolder;
    Localized_Strings* m_strings = nullptr;
};

// Walks one sequence from the middle to its end and back. Entries count from 0, so the second
// mission is entry 1.
TEST_F(ManagerTest, ASequenceOfThreeWithTheSecondSelectedStepsToTheLastAndStops) {
    FrontEndGameManager manager;
    ASSERT_TRUE(manager.LoadCampaign("campaigns/three.xml"));
    EXPECT_TRUE(manager.IsSequence());
    EXPECT_EQ(manager.GetEntryCount(), 3);
    EXPECT_STREQ(manager.GetCampaignState().GetCampaignName().c_str(), "Tri");
    EXPECT_EQ(manager.GetCampaignState().GetCampaignMarker(), 1);
    manager.SelectMissionByFile("m02.sol");
    EXPECT_EQ(manager.GetSelectedEntry(), 1);
    EXPECT_STREQ(manager.GetCurrentEntryName(), "M2");
    EXPECT_EQ(manager.GetSelectedMission()->GetNumShips(), 3);
    EXPECT_TRUE(manager.IsInsideSequence());
    EXPECT_FALSE(manager.IsLastMission());
    EXPECT_TRUE(manager.NextMission());
    EXPECT_STREQ(manager.GetCurrentMissionFile().c_str(), "m03.sol");
    EXPECT_TRUE(manager.IsLastMission());
    EXPECT_FALSE(manager.IsInsideSequence());
    // A refused step keeps the selection on the last mission: PreviousMission below goes from
    // entry 2 to entry 1.
    EXPECT_FALSE(manager.NextMission());
    LStr movie;
    EXPECT_TRUE(manager.GetSelectedMission()->GetPostMovie(movie));
    EXPECT_STREQ(movie.c_str(), "end.bik");
    EXPECT_TRUE(manager.PreviousMission());
    EXPECT_EQ(manager.GetSelectedEntry(), 1);
    // A name not in the list: no selection, the name is the campaign's mission.
    manager.SelectMissionByFile("M02.SOL");
    EXPECT_EQ(manager.GetSelectedEntry(), -1);
    EXPECT_STREQ(manager.GetCurrentMissionFile().c_str(), "M02.SOL");
}

// Tries each of the three missions, so the refusal comes from the missing sequence and not from
// standing at an end of the list.
TEST_F(ManagerTest, OutsideASequenceNextAndPreviousAlwaysRefuse) {
    FrontEndGameManager manager;
    ASSERT_TRUE(manager.LoadCampaign("campaigns/loose.xml"));
    EXPECT_FALSE(manager.IsSequence());
    for (const char* file : {"a.sol", "b.sol", "c.sol"}) {
        manager.SelectMissionByFile(file);
        EXPECT_FALSE(manager.NextMission()) << file;
        EXPECT_FALSE(manager.PreviousMission()) << file;
        EXPECT_FALSE(manager.IsInsideSequence()) << file;
    }
    // A file that cannot be read keeps the list.
    EXPECT_FALSE(manager.LoadCampaign("campaigns/missing.xml"));
    EXPECT_EQ(manager.GetEntryCount(), 3);
    // Unlike a failed load, Clear drops both the entries and the selection.
    manager.Clear();
    EXPECT_EQ(manager.GetEntryCount(), 0);
    EXPECT_EQ(manager.GetSelectedEntry(), -1);
    EXPECT_FALSE(manager.NextMission());
}

// No campaign is loaded, so the title comes from the name given to SelectMissionByFile, which is
// kept without a matching entry. Just the last extension goes and the folder stays: "sol/a.b.sav"
// becomes "sol/a.b".
TEST_F(ManagerTest, TheMissionTitleIsTheFileNameWithoutItsLastExtension) {
    const struct {
        const char* file;
        const char* title;
    } rows[] = {{"m07.sol", "m07"}, {"noext", "noext"}, {"sol/a.b.sav", "sol/a.b"}, {"", ""}};
    FrontEndGameManager manager;
    for (const auto& row : rows) {
        manager.SelectMissionByFile(row.file);
        EXPECT_STREQ(manager.GetCurrentMissionTitle(), row.title) << row.file;
    }
}

// The stored numbers don't rise with the difficulty, so comparing them directly would be wrong
// both ways: 1 to 0 is a raise from easy to normal, and 0 to 1 is a drop.
TEST_F(ManagerTest, RaisingTheProfileDifficultyBetweenMissionsIsMarked) {
    // Easy 1, normal 0, hard 2: from the campaign's to the profile's.
    const struct {
        int32_t campaign, profile;
        bool raised;
    } rows[] = {{1, 2, true},  {1, 0, true},  {0, 2, true}, {2, 1, false},
                {2, 0, false}, {0, 1, false}, {2, 2, false}};
    UserProfile* const saved = g_pUserProfile;
    UserProfile profile;
    // The manager reads the profile through the global pointer, which stands on a local until the
    // end of the test.
    g_pUserProfile = &profile;
    for (const auto& row : rows) {
        FrontEndGameManager manager;
        manager.GetCampaignState().SetDifficulty(row.campaign);
        profile.m_game.difficulty = row.profile;
        // Compares the two difficulties first and then takes the profile's over; the checks below
        // cover both the mark and the new value.
        manager.PrepareCurrentMission();
        EXPECT_EQ(manager.GetCampaignState().IsRaisedDifficulty(), row.raised)
            << row.campaign << " -> " << row.profile;
        EXPECT_EQ(manager.GetCampaignState().GetDifficulty(), row.profile);
    }
    g_pUserProfile = saved;
}

// The settings file gives the name 64 bytes, which leaves 63 characters and the closing zero.
TEST_F(ManagerTest, ThePlayerNameFallsBackToPlayerAndIsCutTo63Characters) {
    FrontEndGameManager manager;
    EXPECT_STREQ(manager.GetPlayerName(), "Player") << "no name, no string tables";
    manager.SetPlayerName(std::string(80, 'n').c_str());
    EXPECT_EQ(std::string(manager.GetPlayerName()), std::string(63, 'n'));
}

TEST_F(ManagerTest, ShellSetRoundTripsTheNameAndTheLogOnButNeverThePassword) {
    {
        FrontEndGameManager manager;
        manager.SetPlayerName("Admiral");
        manager.SetStoredLogin("captain", "host.example");
    }  // written on destruction
    std::string bytes;
    ASSERT_EQ(plat::ReadRegularFile(SettingsPath().c_str(), 4096, bytes), plat::ReadFileResult::kRead);
    // 322 bytes: two leading bytes, two log-on fields of 64 at offsets 2 and 66, the password
    // field of 128 at 130 and the player name of 64 at 258. The offsets used below follow from
    // these sizes.
    ASSERT_EQ(bytes.size(), 2u + 64u + 64u + 128u + 64u);
    // Byte 1 is the log-on flag; it also decides whether the log-on fields stand in the record.
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes.substr(130, 128), std::string(128, '\0')) << "the password field stays zeroed";
    EXPECT_EQ(std::string(bytes.c_str() + 258), "Admiral");
    // A new manager reads shell.set while it is constructed, so no load call is needed.
    FrontEndGameManager again;
    EXPECT_STREQ(again.GetPlayerName(), "Admiral");
    EXPECT_TRUE(again.HasStoredLogin());
    EXPECT_STREQ(again.GetStoredLoginFirst(), "captain");
    EXPECT_STREQ(again.GetStoredLoginSecond(), "host.example");
}

TEST_F(ManagerTest, ABadSettingsRecordKeepsTheDefaults) {
    // The shortest full record: two leading bytes and the name. With the flag at 0 the log-on
    // fields are absent and the name starts at offset 2.
    std::vector<uint8_t> good(2 + 64, 0);
    std::memcpy(good.data() + 2, "Name", 4);
    const struct {
        const char* rule;
        std::vector<uint8_t> bytes;
        bool read;
    } rows[] = {
        {"a record without log-on and with a name is read", good, true},
        {"an empty file is refused", {}, false},
        {"a name cut short is refused", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
        {"a log-on flag of 2 is refused",
         [&] {
             auto b = good;
             // The flag may be 0 or 1. This row changes that one byte in a copy, so nothing else
             // can cause the refusal.
             b[1] = 2;
             return b;
         }(),
         false},
        {"a log-on flag with no log-on fields is refused",
         [&] {
             auto b = good;
             // With the flag at 1 the record would need 322 bytes, and it has 66.
             b[1] = 1;
             return b;
         }(),
         false},
    };
    for (const auto& row : rows) {
        FrontEndGameManager manager;
        // The manager of the row before wrote its name to shell.set when it was destroyed, and
        // this one has read it. Clearing it makes "Player" the expected answer for a refused
        // record.
        manager.SetPlayerName("");
        EXPECT_EQ(manager.ReadSettingsBytes(row.bytes.data(), row.bytes.size()), row.read) << row.rule;
        EXPECT_STREQ(manager.GetPlayerName(), row.read ? "Name" : "Player") << row.rule;
        EXPECT_FALSE(manager.HasStoredLogin()) << row.rule;
    }
}

// Ticks are 32-bit and wrap to 0, and the step is the unsigned difference. From 4294967020 to 44
// that is 276 ticks up to the wrap and 44 after it, 320 in all, or 0.32 s at a rate of 1000. The
// total then goes from 0.02 to 0.34, and a repeated tick adds nothing.
TEST(ShellFrameTimer, TheFirstReadingIsZeroThenTicksOverTheRateAcrossTheWrap) {
    ShellFrameTimer timer;
    const uint32_t rate = 1000;
    const struct {
        uint32_t ticks;
        double step, total;
    } rows[] = {{4294967000u, 0.0, 0.0}, {4294967020u, 0.02, 0.02}, {44u, 0.32, 0.34}, {44u, 0.0, 0.34}};
    for (const auto& row : rows) {
        const ShellFrameTimer::Reading r = timer.Take(row.ticks, rate);
        EXPECT_NEAR(r.step, row.step, 1e-9) << row.ticks;
        EXPECT_NEAR(r.total, row.total, 1e-9) << row.ticks;
    }
    EXPECT_FLOAT_EQ(cfg_MainMenuFakeDtPC, 0.02f) << "the screens' fixed step";
}

// The stack is global and no fixture resets it, so the test empties it first and puts the camera
// kind back at the end.
TEST(ViewStack, ANinthPushIsIgnoredAndAPopOfTheEmptyStackToo) {
    while (ViewStackDepth() > 0) PopViewMode();
    const int32_t kind = g_cameraKind;
    // Pushes the kinds 100, 101 and so on, one more than the stack holds. The last finds it full
    // and is dropped, so the pops below return the others in reverse and end on 100.
    for (int i = 0; i < kViewStackSize + 1; ++i) {
        g_cameraKind = 100 + i;
        PushViewMode();
    }
    EXPECT_EQ(ViewStackDepth(), kViewStackSize);
    for (int i = 0; i < kViewStackSize; ++i) PopViewMode();
    EXPECT_EQ(g_cameraKind, 100) << "the first push comes back last";
    // A pop of the empty stack must leave both the depth and the current camera kind as they are.
    PopViewMode();
    EXPECT_EQ(ViewStackDepth(), 0);
    EXPECT_EQ(g_cameraKind, 100);
    g_cameraKind = kind;
}

}  // namespace
