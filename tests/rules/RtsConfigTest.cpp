/*
 * Checks how text files in the data folder become the global rule values, and how those values are
 * used and reset. A test writes config text into a temporary tree, mounts it and calls a reader
 * such as ReadRtsConfig, then compares globals, tables and captured log text with what the file
 * said. The globals are shared by the whole program, so the tests put values back with
 * ResetRtsConfig. The later tests need no files: they cover the detail presets, resource words,
 * type nodes, registered config variables and the platform hooks that write to a log.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "core/LConfigValue.h"
#include "core/LFileSystem.h"
#include "net/MPMapDescriptor.h"
#include "rules/RtsConfig.h"
#include "services/NamedId.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"
#include "support/StarterDataFolder.h"

namespace {

// Runs in a temporary data folder holding the given files.
class RtsConfigFiles : public ::testing::Test {
protected:
    // A fatal failure inside Open is passed on here, so gtest skips the test body instead of
    // running it without a data folder.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_rts")); }
    // The config globals outlive the fixture. Without the reset, values read by one test would be
    // the starting values of the next.
    void TearDown() override {
        ResetRtsConfig();
        ItemCacheClear();
        m_tree.Close();
    }
    void Write(const std::string& path, const std::string& text) { m_tree.Write(path, text); }
    // Call it after Write, and again after each later Write: the tests remount before they expect
    // ReadRtsConfig to see new text.
    void Mount() {
        m_tree.Mount();
        ItemCacheRebuild();
    }
    TempDataTree m_tree;
};

TEST(RtsConfigData, StarterFileParsesWithEveryKey) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    {
        // Both values are spoiled first. 900 is also the built-in default of cfgDEFEND_TIME, so
        // without this the check below would pass even if the read stored nothing.
        cfgDEFEND_TIME = 1.0f;
        std::strcpy(EASY_AI, "changed");
        LogCapture capture;
        EXPECT_TRUE(ReadRtsConfig());
        const std::string log = capture.Finish();
        // The reader logs a key that is absent or of another type and still returns true, so a
        // complete file shows only in the log.
        EXPECT_EQ(log.find("not found"), std::string::npos) << log;
        EXPECT_EQ(log.find("wrong type"), std::string::npos) << log;
        EXPECT_FLOAT_EQ(cfgDEFEND_TIME, 900.0f);
        EXPECT_STREQ(EASY_AI, "AI_Easy_Script.dsl");
        EXPECT_FLOAT_EQ(SHIP_COMBAT_FLOOR, -1250.0f);
        EXPECT_EQ(Quarn3D_NUM_ZSORT_BUCKETS, 16384);
        // The frame-rate line is off for players; its built-in default shows it.
        EXPECT_EQ(FRAMERATE_DISPLAY, 0);
        for (const DetailPreset& p : g_detailPresets) {
            EXPECT_GE(p.starCount, 0);
            EXPECT_GT(p.lodDistance[3], p.lodDistance[0]);
        }
        // The set-up reads its time values from the constants now.
        ASSERT_NE(GetNetSetupServices().defendTime, nullptr);
        EXPECT_FLOAT_EQ(GetNetSetupServices().defendTime(), 900.0f);
    }
    // The starter file sets the display to 0 and the reset brings back the built-in 1, which
    // proves that the reset restores defaults and not the last file read.
    ResetRtsConfig();
    EXPECT_EQ(FRAMERATE_DISPLAY, 1);
}

TEST_F(RtsConfigFiles, MistypedAndMissingValuesKeepOrGiveTheirDefaults) {
    // The type written in the file counts: cfgDEFEND_TIME is declared int here while the global is
    // a float. Detail keys carry their place in the name, so DETAIL_2_LOD_1_DISTANCE lands in
    // g_detailPresets[2].lodDistance[1].
    Write("RTS_CFG.h",
          "int cfgDEFEND_TIME = 5;\n"
          "float cfgAUREX_COLLECT = 20;\n"
          "float cfgPLANETCONQUER_TIMELIMIT = 12.5;\n"
          "int cfgFREIGHTERS_PER_PLANET = 7;\n"
          "char HARD_AI[200] = \"ThisNameIsLongerThanTheBufferOnlyIfItIsVeryLongButItIsNot.dsl\";\n"
          "int DETAIL_2_main_show_stars = 1;\n"
          "float DETAIL_2_LOD_1_DISTANCE = 700.0;\n"
          "int cfgDEMAND_LOAD_ODFS = 1;\n");
    Mount();
    // Neither 5 nor 9 is an expected result. The 1 checked below must come from the file, and the
    // 0 for MP_RESOURCE_MODES from the read itself, as the file has no such key.
    cfgDEMAND_LOAD_ODFS = 5;
    MP_RESOURCE_MODES = 9;
    {
        LogCapture capture;
        ASSERT_TRUE(ReadRtsConfig());
        const std::string log = capture.Finish();
        EXPECT_NE(log.find("'cfgDEFEND_TIME' found but wrong type"), std::string::npos) << log;
    }
    EXPECT_FLOAT_EQ(cfgDEFEND_TIME, 900.0f);             // an int for a float: kept
    EXPECT_FLOAT_EQ(cfgPLANETCONQUER_TIMELIMIT, 12.5f);  // given
    EXPECT_EQ(cfgFREIGHTERS_PER_PLANET, 7);
    EXPECT_EQ(cfgFREIGHTERS_PER_MOON, 3);  // missing: the default
    EXPECT_STREQ(HARD_AI, "ThisNameIsLongerThanTheBufferOnlyIfItIsVeryLongButItIsNot.dsl");
    EXPECT_EQ(cfgDEMAND_LOAD_ODFS, 1);
    EXPECT_EQ(MP_RESOURCE_MODES, 0);  // missing: 0 whatever it held
    EXPECT_EQ(g_detailPresets[2].main.stars, 1);
    EXPECT_FLOAT_EQ(g_detailPresets[2].lodDistance[1], 700.0f);
    EXPECT_EQ(g_detailPresets[2].main.grid, -1);  // a missing detail key
    EXPECT_FLOAT_EQ(g_detailPresets[2].lodDistance[0], -1.0f);
    // The file has no key for level 4 at all, so its star count reads -1, the same mark as a
    // single missing detail key.
    EXPECT_EQ(g_detailPresets[4].starCount, -1);
}

TEST_F(RtsConfigFiles, MissingOrBrokenFileKeepsEveryDefault) {
    // No config file exists yet. The read returns false and leaves the 3.0 set just before it, so
    // a failed read does not reset anything.
    Mount();
    cfgTIMELINE_FREQ = 3.0f;
    EXPECT_FALSE(ReadRtsConfig());
    EXPECT_FLOAT_EQ(cfgTIMELINE_FREQ, 3.0f);
    // The first line is valid on its own and the zero-length array after it makes the parse fail.
    // cfgPOP_LIGHT stays at 5000 and not 7, so nothing is stored from a file that fails further
    // down.
    Write("RTS_CFG.h", "int cfgPOP_LIGHT = 7;\nstruct S { char f[0]; };\n");
    Mount();
    {
        LogCapture capture;
        EXPECT_FALSE(ReadRtsConfig());
    }
    EXPECT_EQ(cfgPOP_LIGHT, 5000);
}

TEST_F(RtsConfigFiles, MultiplayerTablesAreReadUpToTheirCountsAndCut) {
    // Each table comes with a separate count variable that says how many rows to read. The limit
    // table fills two parallel arrays: row 0 gives "GUI_FEW" to the keys and 12 to the limits.
    Write("RTS_CFG.h",
          "struct Res { char m_key[80]; };\n"
          "Res MP_STARTING_RESOURCE[2] = { {\"GUI_LOW\"}, {\"GUI_HIGH\"} };\n"
          "int MP_RESOURCE_MODES = 2;\n"
          "struct Off { char m_key[80]; int m_officer_limit; };\n"
          "Off MP_OFFICER_LIMIT[1] = { {\"GUI_FEW\", 12} };\n"
          "int MP_OFFICER_LIST_SIZE = 1;\n");
    Mount();
    ASSERT_TRUE(ReadRtsConfig());
    EXPECT_STREQ(g_mpStartingResourceKeys[0], "GUI_LOW");
    EXPECT_STREQ(g_mpStartingResourceKeys[1], "GUI_HIGH");
    EXPECT_STREQ(g_mpOfficerLimitKeys[0], "GUI_FEW");
    EXPECT_EQ(g_mpOfficerLimits[0], 12);

    // 1000 modes are more than the table holds, so the count is cut to 60 with a log line. Neither
    // that nor the negative list size makes the read fail.
    Write("RTS_CFG.h", "int MP_RESOURCE_MODES = 1000;\nint MP_OFFICER_LIST_SIZE = -3;\n");
    Mount();
    LogCapture capture;
    ASSERT_TRUE(ReadRtsConfig());
    EXPECT_NE(capture.Finish().find("is cut to 60"), std::string::npos);
}

TEST(DetailPresets, QualityLevelIsClampedAndItsPresetApplied) {
    // Each level gets its own numbers, so a value seen after applying a preset tells which level
    // it came from.
    for (int32_t level = 0; level < kDetailLevels; ++level) {
        g_detailPresets[level].main.stars = 10 + level;
        g_detailPresets[level].cinematic.grid = 20 + level;
        g_detailPresets[level].lodDistance[3] = 100.0f * float(level);
        g_detailPresets[level].starCount = 1000 + level;
    }
    // Static, because the hook below is a lambda without captures and could not reach an ordinary
    // local.
    static int32_t s_rebuilt = -1;
    g_rebuildStarField = [](int32_t count) { s_rebuilt = count; };
    // Level 9 is past the last one and becomes 4: stars 14, grid 24, lod[3] 400 and 1004 stars for
    // the rebuild. Level -2 becomes 0 in the same way.
    const struct { int32_t level, applied; } kCases[] = {{4, 4}, {0, 0}, {9, 4}, {-2, 0}};
    for (const auto& c : kCases) {
        int32_t level = c.level;
        float lod[4] = {};
        // The level is passed by reference and comes back clamped, so the caller's own setting is
        // corrected along with the views.
        ApplyGraphicsQualityPreset(level, lod);
        EXPECT_EQ(level, c.applied);
        EXPECT_EQ(g_mainViewShow.stars, 10 + c.applied);
        EXPECT_EQ(g_cinematicViewShow.grid, 20 + c.applied);
        EXPECT_FLOAT_EQ(lod[3], 100.0f * float(c.applied));
        EXPECT_EQ(s_rebuilt, 1000 + c.applied);
    }
    // The hook is a global. It is cleared so that nothing run later calls back into this test.
    g_rebuildStarField = nullptr;
    ResetRtsConfig();
}

TEST_F(RtsConfigFiles, TeamColoursAreReadAsWrittenAndFoundWithCase) {
    Write("odf/other/teamcolor.odf", "concord = 0.2 0.45 0.85\nred = 1 0 0\nvethrin = 0.5 2 0.25\n");
    Mount();
    ReadTeamColors();
    EXPECT_EQ(TeamColorCount(), 28);
    // "Concord" and "concord" are two different entries, 0 and 19, so a lookup that ignored case
    // would return the wrong colour for one of them.
    EXPECT_EQ(TeamColorIndexFromName("Concord"), 0);
    EXPECT_EQ(TeamColorIndexFromName("concord"), 19);
    EXPECT_EQ(TeamColorIndexFromName("vethrin"), 27);
    // A null name gives 0, which is also the index of "Concord"; the result alone cannot tell the
    // two apart.
    EXPECT_EQ(TeamColorIndexFromName(nullptr), 0);
    EXPECT_FLOAT_EQ(TeamColor(19).z, 0.85f);
    EXPECT_FLOAT_EQ(TeamColor(27).y, 2.0f);                               // no scaling
    EXPECT_FLOAT_EQ(TeamColor(TeamColorIndexFromName("green")).y, 0.0f);  // missing: black
    // 28 equals the count, one past the last index. It reads as black instead of running off the
    // table.
    EXPECT_FLOAT_EQ(TeamColor(28).x, 0.0f);
}

TEST(ResourceWords, LookupIgnoresCase) {
    EXPECT_EQ(ResourceIndexFromName("metal"), 4);
    EXPECT_EQ(ResourceIndexFromName("BIOMATTER"), 5);
    EXPECT_EQ(ResourceIndexFromName("Crew"), 0);
    // An unknown word and a null name both give 6, so a caller can test for that one value.
    EXPECT_EQ(ResourceIndexFromName("ore"), 6);
    EXPECT_EQ(ResourceIndexFromName(nullptr), 6);
    EXPECT_STREQ(ResourceName(3), "Aurex");
}

TEST(TypeNodes, ChainAndSurviveARegistryShutdown) {
    const NamedId* portal = GetFarvaultPortalClassId();
    ASSERT_NE(portal, nullptr);
    EXPECT_TRUE(portal->IsA(GetProducerTypeNode()));
    EXPECT_TRUE(GetProducerTypeNode()->IsA(GetCraftTypeNode()));
    EXPECT_TRUE(GetCraftTypeNode()->IsA(GetGameObjectTypeNode()));
    EXPECT_TRUE(GetGameObjectTypeNode()->IsA(NamedIdFind("Entity")));
    // Asking twice gives the same node, so callers may compare types by pointer as long as the
    // registry is not shut down in between.
    EXPECT_EQ(GetCraftTypeNode(), GetCraftTypeNode());
    // From here on the portal pointer is stale, and the test fetches its nodes anew instead of
    // using it.
    NamedIdShutdown();
    // The cache was dropped with the registry: fresh nodes, registered again.
    const NamedId* craft = GetCraftTypeNode();
    EXPECT_EQ(NamedIdFind("Craft"), craft);
    EXPECT_TRUE(craft->IsA(NamedIdFind("GameObject")));
}

TEST(ConfigVariables, RegisteredAsSimAffecting) {
    for (const char* name : {"cfg_formationSpacing", "g_RandomMapEdgeMultiplier",
                             "cfg_MAP_PLAYABLE_PERCENTAGE", "s_PersistentInfoSaveAsBinary"})
        EXPECT_TRUE(LConfigValue::IsSimAffecting(name)) << name;
    EXPECT_FLOAT_EQ(LConfigValue::GetFloat("cfg_formationSpacing"), 300.0f);
    EXPECT_FLOAT_EQ(LConfigValue::GetFloat("cfg_MAP_PLAYABLE_PERCENTAGE"), 0.08f);
}

TEST(PlatformHooks, OnlyLog) {
    // An assert, since the capture on the next line is handed this pointer.
    ASSERT_NE(FindLog("XboxAchievementsLog"), nullptr);
    LogCapture capture({FindLog("XboxAchievementsLog"), FindLog("XboxRichPresenceLog")});
    XboxAchievementAward("FirstBlood");
    XboxRichPresenceSet(5);
    XboxRichPresenceInactivate();
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("Xbox achievement FirstBlood Awarded for PC"), std::string::npos) << log;
    EXPECT_NE(log.find("Presence Changed to: 5"), std::string::npos) << log;
    EXPECT_NE(log.find("No Map ID for"), std::string::npos) << log;
    EXPECT_NE(log.find("PC Call: InactivatePresence()"), std::string::npos) << log;
}

}  // namespace
