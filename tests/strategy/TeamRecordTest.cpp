// A team's "[AI_Team]" record with its profile: what a save carries of the
// strategic AI (the profile, the build list's profile, the schedule and the
// search timer), in text and binary; a cut record is refused; files older
// than 2173 hold a longer special-weapon user that is read past.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "strategy/AIP.h"
#include "strategy/AIP_Manager.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"
#include "tactical/AITeam.h"

namespace {

// Saves a team's record to disk, loads it into a fresh team and checks what comes back, in today's
// format and in older ones. The fixture writes three small profiles into a temporary data tree and
// mounts it before the profile manager is created, since the manager finds them there. Each test
// makes its teams through Make, writes a record with Save or by hand, then reads it with a
// FileReader told the version to assume. BuildList supplies the text of a list with n entries,
// with no comma after the last.
std::string BuildList(int n) {
    std::string s =
        "struct BuildEntry { char unit_type_name[64]; double units_to_build; };\n"
        "BuildEntry the_build_list[" +
        std::to_string(n) + "] = {\n";
    for (int i = 0; i < n; ++i) s += std::string("    {\"sscout\", 1.0}") + (i + 1 < n ? ",\n" : "\n");
    return s + "};\n";
}

class TeamRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tree.Open("palisade_teamrecord"));
        // Three profiles that set different things: one value, a value with a four-entry list, and
        // another value alone. A test can therefore tell from a loaded profile which files
        // contributed to it.
        tree.Write("AIPs/palisade_default.aip", "int defend_priority = 3;\n");
        tree.Write("AIPs/listed.aip", "int defend_priority = 40;\n" + BuildList(4));
        tree.Write("AIPs/plain.aip", "int attack_troops_priority = 11;\n");
        tree.Mount();
        InstallStrategyHooks();
        CreateAIPManager();
        // A count of 3 shows that the manager found the files above and nothing else, so the later
        // name lookups rest on known profiles.
        ASSERT_EQ(GetAIPManager()->GetCount(), 3);
    }
    void TearDown() override {
        // Takes down in the reverse of SetUp: the manager goes before the tree it was filled from,
        // and the global services return to their defaults so that nothing set there reaches the
        // next test.
        DeleteAIPManager();
        GetStrategicAIServices() = StrategicAIServices();
        tree.Close();
    }
    std::string Path(const char* name) const { return (tree.Root() / name).string(); }
    static std::string Bytes(const std::string& path) {
        // Opened as binary so that the bytes compared are exactly those on disk, for the text form
        // too.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A team record as a game's AI makes it (team 2, computer controlled).
    static void Make(AI_Team& team) {
        // The id is set before the strategic part is made, so that InitStrategicTeam already sees
        // team 2.
        team.TeamID = 2;
        InitStrategicTeam(team);
    }
    TempDataTree tree;
};

TEST_F(TeamRecord, TheProfileTheListAndTheScheduleComeBackInBothForms) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        AI_Team saved;
        Make(saved);
        // Applied one after the other, the two files add up: listed.aip sets defend_priority to
        // 40, plain.aip sets only attack_troops_priority to 11, and the loaded profile must show
        // both.
        saved.SetAIP("listed.aip");
        saved.SetAIP("plain.aip");  // no list of its own: the list stays
        // Values a fresh record is not expected to hold, so a field that Load skipped would show
        // in the checks below. 2.5 is exact in binary, which lets the timer be compared without a
        // tolerance.
        saved.m_forceRecompute = true;
        StrategicOf(saved)->m_nextRecomputeCycle = 345;
        StrategicOf(saved)->targetingTimer = 2.5f;
        {
            // The inner scope destroys the writer, so the file is closed before a reader opens it.
            FileWriterDisk w(Path("a"));
            w.SetBinary(binary);
            ASSERT_TRUE(saved.Save(w));
        }
        // A fresh record, as a loading game makes it: the default profile
        // and no list.
        AI_Team loaded;
        Make(loaded);
        // Without this check the list found after loading could have come from Make and not from
        // the file.
        ASSERT_FALSE(StrategicOf(loaded)->profile->HasBuildList());
        {
            FileReader r(Path("a"));
            r.SetBinary(binary);
            r.SetVersion(kSaveCurrentVersion);
            // Keeps the load's log output off the test's own; it is collected before the assertion
            // so that a failed load can print it.
            LogCapture log({&AI_MAP_LOG, &LogDefaultSource(), &AIPLOG});
            const bool ok = loaded.Load(r);
            const std::string text = log.Finish();
            ASSERT_TRUE(ok) << text;
        }
        const AIP& p = *StrategicOf(loaded)->profile;
        // The profile's name and its list's name differ here, so the record has to carry both.
        EXPECT_EQ(p.GetName(), "plain.aip");
        EXPECT_EQ(p.v.defend_priority, 40);
        EXPECT_EQ(p.v.attack_troops_priority, 11);
        EXPECT_EQ(p.GetBuildListName(), "listed.aip");
        EXPECT_EQ(p.GetBuildListSize(), 4);
        EXPECT_EQ(p.GetBuildListEntry(0), GetAIPManager()->Find("listed.aip")->GetBuildListEntry(0))
            << "the list is the manager profile's, shared";
        EXPECT_TRUE(loaded.Enabled);
        EXPECT_TRUE(loaded.m_forceRecompute);
        EXPECT_EQ(StrategicOf(loaded)->m_nextRecomputeCycle, 345);
        EXPECT_EQ(StrategicOf(loaded)->targetingTimer, 2.5f);
        {
            FileWriterDisk w(Path("b"));
            w.SetBinary(binary);
            ASSERT_TRUE(loaded.Save(w));
        }
        // Saving the loaded team again must give the same bytes, which also catches a written
        // field that Load loses and no check above names.
        EXPECT_EQ(Bytes(Path("a")), Bytes(Path("b")));

        // Cut anywhere in the profile's part: refused.
        const std::string whole = Bytes(Path("a"));
        // The sizes are unsigned, so the record must be longer than 30 bytes or the subtraction
        // would wrap. Each cut loads into a new team, so one refused load can't affect the next.
        for (size_t keep : {whole.size() - 8, whole.size() - 30, whole.size() / 2}) {
            {
                std::ofstream out(Path("cut"), std::ios::binary | std::ios::trunc);
                out.write(whole.data(), std::streamsize(keep));
            }
            AI_Team cut;
            Make(cut);
            FileReader r(Path("cut"));
            r.SetBinary(binary);
            r.SetVersion(kSaveCurrentVersion);
            EXPECT_FALSE(cut.Load(r)) << keep;
        }
    }
}

TEST_F(TeamRecord, BeforeTheFullGameStateTheListFollowsTheProfilesName) {
    // A 3023 record: the profile's section and nothing after it.
    AI_Team saved;
    Make(saved);
    saved.SetAIP("listed.aip");
    {
        FileWriterDisk w(Path("old"));
        ASSERT_TRUE(saved.Save(w));
    }
    std::string text = Bytes(Path("old"));
    // The search relies on the text form, which the writer uses here by default. The match starts
    // at the line break before the key, and erasing from cut + 1 keeps that break, so the last
    // line left is still whole.
    const size_t cut = text.find("\nBuildListAIP");
    ASSERT_NE(cut, std::string::npos);
    text.erase(cut + 1);
    // The temporary stream closes at the end of this statement, before the reader opens the file.
    std::ofstream(Path("old"), std::ios::binary | std::ios::trunc) << text;
    AI_Team loaded;
    Make(loaded);
    // A marker value: it survives only if Load leaves alone the fields that this older record
    // lacks.
    StrategicOf(loaded)->m_nextRecomputeCycle = 9;
    FileReader r(Path("old"));
    r.SetVersion(kSaveFirstLockstepState);
    ASSERT_TRUE(loaded.Load(r));
    EXPECT_EQ(StrategicOf(loaded)->profile->GetName(), "listed.aip");
    EXPECT_EQ(StrategicOf(loaded)->profile->GetBuildListSize(), 4);
    EXPECT_EQ(StrategicOf(loaded)->m_nextRecomputeCycle, 9) << "not in the file: as it was";
}

// The record of files before the distress grid, hand-written: 2172 and
// older hold the longer special-weapon user before the profile.
void WriteOldRecord(FileWriter& w, const AIP& profile, bool longUser) {
    // The order of these writes is the record's layout and has to match what Load reads for such
    // versions.
    FileWriteSection(w, "[AI_Team]");
    FileWriteInt(w, 2, "TeamID");
    for (const char* key :
         {"AIControlled", "Enabled", "UseWormholes", "FriendTransport", "EnemyTransport", "MultipleFire"})
        FileWriteBool(w, true, key);
    // All four floats are 1.5, and the test reads SpecialWeaponTimer, the last of them, back.
    for (const char* key :
         {"m_distressCallDistance", "weaponModifier", "unmodifiedTimer", "SpecialWeaponTimer"})
        FileWriteFloat(w, 1.5f, key);
    if (longUser) {
        const int32_t ints[3] = {4, 5, 6};
        FileWriteFloat(w, 9.0f, "range");
        // The size is passed in bytes, 12 for the three integers.
        FileWriteInts(w, ints, sizeof ints, "ints");
        FileWriteBool(w, true, "flag");
        FileWriteVector(w, Vector3(1.0f, 2.0f, 3.0f), "position");
        FileWriteBool(w, true, "seenThis");
        FileWriteBool(w, true, "seenLast");
    }
    profile.Save(w);
}

TEST_F(TeamRecord, Version2172ReadsTheOldSpecialWeaponFieldsAnd2173DoesNot) {
    AI_Team source;
    Make(source);
    source.SetAIP("plain.aip");
    const struct {
        int32_t version;
        bool longUser;
    } rows[] = {{2172, true}, {2173, false}, {2100, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        {
            FileWriterDisk w(Path("v"));
            WriteOldRecord(w, *StrategicOf(source)->profile, row.longUser);
        }
        AI_Team loaded;
        Make(loaded);
        // A stale handle set beforehand, so that the 0 checked below proves Load cleared it.
        loaded.specialWeaponUser.handle = 77;
        FileReader r(Path("v"));
        // The record itself holds no version, so this call alone decides which layout is read.
        r.SetVersion(row.version);
        ASSERT_TRUE(loaded.Load(r));
        EXPECT_EQ(StrategicOf(loaded)->profile->GetName(), "plain.aip");
        EXPECT_EQ(loaded.SpecialWeaponTimer, 1.5f);
        EXPECT_EQ(loaded.specialWeaponUser.handle, 0u) << "emptied after any load";
        EXPECT_EQ(loaded.specialWeaponUser.rangeOrTime, -1.0f);
    }
    // A 2173 reader over a 2172 record takes the old fields for the profile's
    // section: refused.
    {
        FileWriterDisk w(Path("v"));
        WriteOldRecord(w, *StrategicOf(source)->profile, true);
    }
    AI_Team wrong;
    Make(wrong);
    FileReader r(Path("v"));
    r.SetVersion(2173);
    EXPECT_FALSE(wrong.Load(r));
}

}  // namespace
