// AI profiles and their manager over small profile folders of the test's
// own: what a file, a switch and a save carry over, and what they leave.
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <string>

#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "strategy/AIP.h"
#include "strategy/AIP_Manager.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace {

// The tests also rely on what is left out: there is no build list, no attack_region_priority and
// no DEFEND limit, so such values in a team must have come from somewhere else.
constexpr const char* kDefault =
    "int defend_priority = 450;\n"
    "int attack_troops_priority = 400;\n"
    "int recompute_strategy_period = 100;\n"
    "double fleetAIRatio = 0.3;\n"
    "int MAX_EVAL_ATTACK = 8;\n"
    "int MAX_EXEC_ATTACK = 4;\n";

// A build list of n entries of one class.
std::string BuildList(int n, const char* unit = "sscout") {
    // The profile text declares the struct itself, and the values follow its field order: the
    // class name, the units to build and the maximum, which is 3 for each entry.
    std::string s =
        "struct BuildEntry { char unit_type_name[64]; double units_to_build; int m_buildMAX; };\n"
        "BuildEntry the_build_list[" +
        std::to_string(n) + "] = {\n";
    // The units count up from 1, so a list of 3 holds 1.0, 2.0 and 3.0. The last entry gets no
    // comma.
    for (int i = 0; i < n; ++i)
        s += std::string("    {\"") + unit + "\", " + std::to_string(i + 1) + ".0, 3}" +
             (i + 1 < n ? ",\n" : "\n");
    return s + "};\n";
}

class AIPFiles : public ::testing::Test {
protected:
    // The wrapper turns a fatal failure inside Open into one of SetUp, and gtest then skips the
    // test body instead of running it without a tree.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_aip")); }
    void TearDown() override { tree.Close(); }
    // Profiles are written into the AIPs folder. A test that wants a file outside it writes
    // through the tree directly.
    void Write(const std::string& name, const std::string& text) { tree.Write("AIPs/" + name, text); }
    void Mount() { tree.Mount(); }
    // Saves go beside the data, in the test's own folder.
    std::string Path(const char* name) const {
        return (tree.Root() / (std::string("save_") + name)).string();
    }
    static std::string Bytes(const std::string& path) {
        // Opened as binary so that no line ending is translated; the tests compare saves byte for
        // byte.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDataTree tree;
};

TEST_F(AIPFiles, ATeamProfileStartsFromTheDefaultAndAMissingFileRenamesNothing) {
    Write("palisade_default.aip", kDefault);
    Mount();
    // Constructing the team's profile is enough to load the default file; no load call follows.
    AIP team(1);
    EXPECT_EQ(team.GetName(), "palisade_default.aip");
    EXPECT_EQ(team.GetConstructedName(), "palisade_default.aip");
    EXPECT_EQ(team.v.defend_priority, 450);
    EXPECT_EQ(team.v.loaded_first_AIP, 1);
    EXPECT_EQ(team.UnitTypeCount, 900);
    // The table of totals has one place for each unit type, so its size must follow UnitTypeCount.
    EXPECT_EQ(team.m_targetTotals.size(), 900u);
    // The build list carries a name of its own, apart from the profile's. The default file has no
    // list, so that name keeps its starting text.
    EXPECT_EQ(team.GetBuildListName(), "NO AIP YET!");

    // The same name without force is a note and changes nothing.
    team.v.defend_priority = 7;
    LogCapture log({&AIP_HEADERS});
    // The name matches whatever its case, and the profile returns itself as it does after a load.
    // The 7 set above shows that the file was not read again, since that would bring back 450.
    EXPECT_EQ(team.LoadAIP("PALISADE_DEFAULT.AIP", false), &team);
    EXPECT_NE(log.Finish().find("NOTE: AIP palisade_default.aip already in memory!"), std::string::npos);
    EXPECT_EQ(team.v.defend_priority, 7);

    // A file that does not exist: nothing comes back and the name stays.
    EXPECT_EQ(team.LoadAIP("no_such_file.aip", true), nullptr);
    EXPECT_EQ(team.GetName(), "palisade_default.aip");
    EXPECT_EQ(team.v.defend_priority, 7);
    // Nor can a name reach outside the folder.
    tree.Write("outside.aip", "int defend_priority = 1;\n");
    Mount();
    // The file does exist one folder above the profiles, and reading it would set the priority to
    // 1. Neither the path with dots nor the bare name may find it.
    EXPECT_EQ(team.LoadAIP("../outside.aip", true), nullptr);
    EXPECT_EQ(team.LoadAIP("outside.aip", true), nullptr);
    EXPECT_EQ(team.v.defend_priority, 7);
}

TEST_F(AIPFiles, WithoutADefaultFileEveryParameterKeepsItsStart) {
    Mount();
    AIP team(1);
    // A missing default is not an error: the object is usable, with its placeholder name and its
    // built-in starting values.
    EXPECT_EQ(team.GetName(), "NO AIP YET!");
    EXPECT_EQ(team.v.recompute_strategy_period, 100);
    EXPECT_EQ(team.v.max_eval_goals_of_type[2], AIPFlatData::kUnsetLimit);
    EXPECT_EQ(team.GetRecomputePeriod(), 100);
}

TEST_F(AIPFiles, LimitsBuildCountsAndPeriodsFollowTheFileRules) {
    const struct {
        const char* rule;
        const char* text;
        int32_t eval, exec;  // "DEFEND", index 2
        double units;        // the list's first entry
        int32_t period;      // the schedule's
    } rows[] = {
        {"eval 2 below execute 5 is raised to 5", "int MAX_EVAL_DEFEND = 2;\nint MAX_EXEC_DEFEND = 5;\n", 5,
         5, -2.0, 100},
        {"eval -3 above execute -7 takes -7", "int MAX_EVAL_DEFEND = -3;\nint MAX_EXEC_DEFEND = -7;\n", -7,
         -7, -2.0, 100},
        {"a larger eval limit stays", "int MAX_EVAL_DEFEND = 9;\nint MAX_EXEC_DEFEND = 5;\n", 9, 5, -2.0,
         100},
        {"5000 units count as -1",
         "struct E { char unit_type_name[64]; double units_to_build; };\nE the_build_list[1] = {{\"sscout\", "
         "5000.0}};\n",
         AIPFlatData::kUnsetLimit, AIPFlatData::kUnsetLimit, -1.0, 100},
        {"-1000 units stay",
         "struct E { char unit_type_name[64]; double units_to_build; };\nE the_build_list[1] "
         "= {{\"sscout\", -1000.0}};\n",
         AIPFlatData::kUnsetLimit, AIPFlatData::kUnsetLimit, -1000.0, 100},
        {"period 0 falls back to 100", "int recompute_strategy_period = 0;\n", AIPFlatData::kUnsetLimit,
         AIPFlatData::kUnsetLimit, -2.0, 100},
        {"period -5 falls back to 100", "int recompute_strategy_period = -5;\n", AIPFlatData::kUnsetLimit,
         AIPFlatData::kUnsetLimit, -2.0, 100},
        {"period 10 stays", "int recompute_strategy_period = 10;\n", AIPFlatData::kUnsetLimit,
         AIPFlatData::kUnsetLimit, -2.0, 10},
    };
    for (const auto& row : rows) {
        Write("row.aip", row.text);
        Mount();
        // A new profile for each row, and this test writes no default file, so whatever a row does
        // not give still has its starting value.
        AIP p(0);
        ASSERT_EQ(p.LoadAIP("row.aip", true), &p) << row.rule;
        // With no limits in the text both stay at kUnsetLimit. When both are given the evaluate
        // limit is fitted to the execute limit: 2 against 5 becomes 5, while 9 against 5 is
        // already large enough.
        EXPECT_EQ(p.v.max_eval_goals_of_type[2], row.eval) << row.rule;
        EXPECT_EQ(p.v.max_execute_goals_of_type[2], row.exec) << row.rule;
        const AIPBuildEntry* e = p.GetBuildListEntry(0);
        // -2.0 stands for "this row has no list". No row expects it as a real count, so a list
        // that wrongly appeared or went missing would show.
        EXPECT_EQ(e ? e->units_to_build : -2.0, row.units) << row.rule;
        // The struct in these rows declares just the name and the units, so the other fields must
        // fall back to their own defaults.
        if (e) {
            EXPECT_EQ(e->m_base_num, 0) << row.rule;
            EXPECT_EQ(e->m_buildMAX, -1) << row.rule;
            EXPECT_EQ(e->m_techLevel, 0) << row.rule;
        }
        EXPECT_EQ(p.GetRecomputePeriod(), row.period) << row.rule;
    }
}

TEST_F(AIPFiles, ASwitchCopiesOnlyWhatTheFileGaveAndSharesTheNewList) {
    Write("palisade_default.aip", kDefault);
    Write("defend_only.aip", "int defend_priority = 777;\nint MAX_EXEC_ATTACK = -99999;\n");
    Write("a.aip", "int attack_troops_priority = 1;\n" + BuildList(2, "sscout"));
    Write("b.aip", "int attack_troops_priority = 2;\n" + BuildList(3, "sdestroyer"));
    Write("nolist.aip", "int escort_priority = 5;\n");
    Mount();
    AIP_Manager manager;
    manager.Init();
    // One profile for each of the five files above, the default included.
    ASSERT_EQ(manager.GetCount(), 5);
    AIP team(1);
    // No file gives this value, so it must survive the switches untouched.
    team.v.attack_region_priority = 33;

    ASSERT_TRUE(manager.SwitchTeamProfile(team, "Defend_Only.AIP"));
    EXPECT_EQ(team.GetName(), "defend_only.aip");
    // Three sources show side by side: 777 from the new file, 400 still from the default, and 33
    // set by hand.
    EXPECT_EQ(team.v.defend_priority, 777);
    EXPECT_EQ(team.v.attack_troops_priority, 400);
    EXPECT_EQ(team.v.attack_region_priority, 33);
    // A limit given as -99999 is "none given": the team's stays.
    EXPECT_EQ(team.v.max_execute_goals_of_type[1], 4);
    EXPECT_FALSE(team.HasBuildList());

    // These point at the manager's own profiles and are used below to see whether a list is shared
    // or copied.
    AIP* a = manager.Find("a.aip");
    AIP* b = manager.Find("B.aip");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(manager.SwitchTeamProfile(team, "a.aip"));
    ASSERT_EQ(team.GetBuildListSize(), 2);
    EXPECT_EQ(team.GetBuildListName(), "a.aip");
    // The team's list is the manager's: counts written through one are
    // the other's.
    const_cast<AIPBuildEntry*>(team.GetBuildListEntry(1))->builtCounts[2] = 4;
    EXPECT_EQ(a->GetBuildListEntry(1)->builtCounts[2], 4);

    ASSERT_TRUE(manager.SwitchTeamProfile(team, "b.aip"));
    EXPECT_EQ(team.GetBuildListSize(), 3);
    EXPECT_EQ(team.GetBuildListEntry(0)->unit_type_name, "sdestroyer");
    EXPECT_EQ(team.v.attack_troops_priority, 2);
    // Moving on to another list must not reset the counts of the one left behind.
    EXPECT_EQ(a->GetBuildListEntry(1)->builtCounts[2], 4);

    // A profile without a list keeps the one in use.
    ASSERT_TRUE(manager.SwitchTeamProfile(team, "nolist.aip"));
    // The profile's name and the list's name can part here: the first follows the switch, the
    // second stays with the file that gave the list.
    EXPECT_EQ(team.GetName(), "nolist.aip");
    EXPECT_EQ(team.GetBuildListName(), "b.aip");
    EXPECT_EQ(team.GetBuildListSize(), 3);

    // A name no file gave: logged, and the team's profile stays.
    LogCapture log({&AIPLOG});
    // The failed switch returns false before anything in the team changes, so the name is still
    // that of the last good one.
    EXPECT_FALSE(manager.SwitchTeamProfile(team, "missing.aip"));
    EXPECT_NE(log.Finish().find("Couldn't find AIP missing.aip."), std::string::npos);
    EXPECT_EQ(team.GetName(), "nolist.aip");
}

TEST_F(AIPFiles, TheProfileSectionRoundTripsAndChecksItsSizes) {
    Write("palisade_default.aip", kDefault);
    Write("c.aip", "int defend_priority = 12;\ndouble fleetAIRatio = 0.75;\nint MAX_EVAL_DEFEND = 3;\n");
    Mount();
    AIP_Manager manager;
    manager.Init();
    for (bool binary : {false, true}) {
        AIP team(1);
        ASSERT_TRUE(manager.SwitchTeamProfile(team, "c.aip"));
        // Neither file sets these three, so after loading they can have come from the save alone.
        // The negative number also checks that the sign survives.
        team.v.AIP_ID = 5;
        team.v.m_crew_to_spend = -3;
        team.DeletePtrsSwitch = true;
        {
            // The inner scope ends the writer before the file is read back.
            FileWriterDisk w(Path("a"));
            w.SetBinary(binary);
            ASSERT_TRUE(team.Save(w));
        }
        if (!binary) {
            const std::string text = Bytes(Path("a"));
            EXPECT_NE(text.find("[AIP_FLAT_DATA]"), std::string::npos);
            EXPECT_NE(text.find("defend_priority_loaded_flag"), std::string::npos);
        }
        // The new object starts with the default's 450, so the 12 checked below must come from the
        // record.
        AIP loaded(1);
        {
            FileReader r(Path("a"));
            r.SetBinary(binary);
            // The section is read by itself here, so the test supplies the save version.
            r.SetVersion(kSaveCurrentVersion);
            ASSERT_TRUE(loaded.Load(r)) << binary;
        }
        EXPECT_EQ(loaded.GetName(), "c.aip");
        EXPECT_EQ(loaded.v.defend_priority, 12);
        EXPECT_EQ(loaded.v.m_fleetAIRatio, 0.75);
        EXPECT_EQ(loaded.v.AIP_ID, 5);
        EXPECT_EQ(loaded.v.m_crew_to_spend, -3);
        EXPECT_EQ(loaded.v.defend_priority_loaded_flag, 1u);
        // The flags are the team file's own (the default's): a switch copies values.
        EXPECT_TRUE(loaded.v.max_eval_goals_of_type_loaded_flag[1]);
        // The value 3 for this limit came from c.aip by a switch, yet its flag stays off, because
        // the team's own file gives no DEFEND limit.
        EXPECT_FALSE(loaded.v.max_eval_goals_of_type_loaded_flag[2]);
        EXPECT_EQ(loaded.v.max_eval_goals_of_type[2], 3);
        EXPECT_TRUE(loaded.DeletePtrsSwitch);
        {
            FileWriterDisk w(Path("b"));
            w.SetBinary(binary);
            ASSERT_TRUE(loaded.Save(w));
        }
        // Saving the loaded profile again must give the same bytes. This also covers the fields
        // that are not checked one by one: one that Load skipped would differ unless it still had
        // its starting value.
        EXPECT_EQ(Bytes(Path("a")), Bytes(Path("b")));
    }
    // A record whose stored table size differs is refused; the profile
    // stays as it was.
    {
        FileWriterDisk w(Path("a"));
        AIP odd(1);
        // 12 does not match the 900 of a normal profile, so the reader must notice the different
        // table size.
        odd.UnitTypeCount = 12;
        ASSERT_TRUE(odd.Save(w));
    }
    AIP loaded(1);
    loaded.v.defend_priority = 99;
    FileReader r(Path("a"));
    r.SetVersion(kSaveCurrentVersion);
    EXPECT_FALSE(loaded.Load(r));
    // The record holds the default's 450, so a 99 here shows that the refused load did not write
    // this field first.
    EXPECT_EQ(loaded.v.defend_priority, 99);
}

TEST_F(AIPFiles, BuiltCountsRoundTripInNameOrderAndSkipListsOfAnotherLength) {
    Write("palisade_default.aip", kDefault);
    // Written in an order the names do not have.
    Write("Zeta.aip", BuildList(2));
    Write("alpha.aip", BuildList(3));
    Write("Mid.aip", "int defend_priority = 1;\n");
    Mount();
    AIP_Manager saved;
    saved.Init();
    // Names come out in lower case and sorted, whatever the order and spelling of the files.
    // Mid.aip has no list, so the section must also get past a profile without counts.
    ASSERT_EQ(saved.GetCount(), 4);
    EXPECT_EQ(saved.Get(0)->GetName(), "alpha.aip");
    EXPECT_EQ(saved.Get(1)->GetName(), "mid.aip");
    EXPECT_EQ(saved.Get(2)->GetName(), "palisade_default.aip");
    EXPECT_EQ(saved.Get(3)->GetName(), "zeta.aip");
    // One count in the last entry of one list and one in the first entry of another, at different
    // indices, so that a reader that loses its place would put them wrong.
    saved.Find("alpha.aip")->BuildLists()[0].entries[2].builtCounts[8] = 6;
    saved.Find("zeta.aip")->BuildLists()[0].entries[0].builtCounts[1] = 2;
    for (bool binary : {false, true}) {
        {
            FileWriterDisk w(Path("a"));
            w.SetBinary(binary);
            ASSERT_TRUE(saved.SaveBuiltCounts(w));
        }
        // The same files: the counts come back where they were.
        AIP_Manager same;
        same.Init();
        {
            FileReader r(Path("a"));
            r.SetBinary(binary);
            ASSERT_TRUE(same.LoadBuiltCounts(r));
        }
        EXPECT_EQ(same.Find("alpha.aip")->GetBuildListEntry(2)->builtCounts[8], 6);
        EXPECT_EQ(same.Find("zeta.aip")->GetBuildListEntry(0)->builtCounts[1], 2);
    }

    // A list of another length since: its counts are read past, the next
    // profile's still apply.
    Write("alpha.aip", BuildList(4));
    Mount();
    AIP_Manager changed;
    changed.Init();
    {
        FileReader r(Path("a"));
        // The last round of the loop above was the binary one, so that is the form the file has
        // now.
        r.SetBinary(true);
        ASSERT_TRUE(changed.LoadBuiltCounts(r));
    }
    // The saved list had 3 entries and this one has 4, so none of its counts may be taken over.
    for (int e = 0; e < 4; ++e) EXPECT_EQ(changed.Find("alpha.aip")->GetBuildListEntry(e)->builtCounts[8], 0);
    // zeta.aip comes after alpha.aip in the section. Its count can be right only if the skipped
    // list was read past by its stored length.
    EXPECT_EQ(changed.Find("zeta.aip")->GetBuildListEntry(0)->builtCounts[1], 2);

    // A cut section is refused and changes no count.
    const std::string whole = Bytes(Path("a"));
    // Cut just before the end, in the middle and within the first bytes, so the refusal is tried
    // early and late in the section.
    for (size_t cut : {whole.size() - 3, whole.size() / 2, size_t(10)}) {
        {
            std::ofstream out(Path("cut"), std::ios::binary | std::ios::trunc);
            out.write(whole.data(), std::streamsize(cut));
        }
        AIP_Manager fresh;
        fresh.Init();
        FileReader r(Path("cut"));
        r.SetBinary(true);
        EXPECT_FALSE(fresh.LoadBuiltCounts(r)) << cut;
        // The whole section would have set this to 2.
        EXPECT_EQ(fresh.Find("zeta.aip")->GetBuildListEntry(0)->builtCounts[1], 0) << cut;
    }
}

}  // namespace
