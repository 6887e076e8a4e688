// The technology timeline: the team's no-timeline answers, unlock commands
// waiting on what is built, ticks applied in order, and the token reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/Team.h"
#include "rules/Timeline.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace {

// Gives each test five small craft definitions, a to e, that names can be resolved against, and a
// fresh set of teams without timelines.
class Timelines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_tree.Open("palisade_timeline"));
        for (const char* name : {"a", "b", "c", "d", "e"})
            m_tree.Write(std::string("odf/ships/") + name + ".odf", "classLabel = \"craft\"\n");
        // The files must be written before the tree is mounted, and the item cache rebuilt after
        // that, or the names would not be found by Id.
        m_tree.Mount();
        ItemCacheRebuild();
        CreateTeams();
    }
    void TearDown() override {
        // The timelines are local variables of the test bodies and are gone by now, so the teams
        // must let go of them before they are destroyed. The check for null covers teams that were
        // never made.
        for (int32_t t = 0; t <= 8; ++t)
            if (Team* team = GetTeam(t)) team->timeline = nullptr;
        DestroyTeams();
        GetTeamServices().objectOdfId = nullptr;
        ItemCacheClear();
        m_tree.Close();
    }
    static OdfId Id(const char* name) {
        OdfId id;
        id.SetName(name);
        // An id of 0 means that the name was not found; the test would otherwise go on comparing
        // empty ids.
        EXPECT_NE(id.Get(), 0u) << name;
        return id;
    }
    // Builds an unlock with nothing built yet. The lists m_required and m_built run side by side,
    // one flag for each requirement, and must stay equally long.
    static TimelineUnlock Unlock(const char* unlocked, std::vector<const char*> required) {
        TimelineUnlock u;
        u.m_unlocked = Id(unlocked);
        for (const char* r : required) {
            u.m_required.push_back(Id(r));
            u.m_built.push_back(0);
        }
        return u;
    }
    TempDataTree m_tree;
};

TEST_F(Timelines, WithoutATimelineEverythingIsUnlockedBelowEveryLimitAndMet) {
    Team* team = GetTeam(1);
    ASSERT_NE(team, nullptr);
    ASSERT_EQ(team->timeline, nullptr);
    EXPECT_TRUE(team->IsUnlocked(Id("a")));
    // A figure this low would fail against a real limit, so true shows that no limit is applied at
    // all.
    EXPECT_TRUE(team->IsBelowLimit(Id("a"), -1000));
    for (int32_t i = 0; i < 5; ++i) EXPECT_TRUE(team->TickRequirementMet(i)) << i;
    team->NoteBuilt(Id("a"));  // nothing to note, nothing happens
    LogCapture log;
    // The order is era, tick and then team, as the logged line confirms.
    SetTeamEraAndTick(2, 3, 1);
    AdvanceTeamEra(1);
    AdvanceTeamTick(1);
    const std::string text = log.Finish();
    EXPECT_NE(text.find("Can't set timeline era 2 and tick 3 for team 1: no timeline loaded!"),
              std::string::npos);
    EXPECT_NE(text.find("Can't advance era for team 1: no timeline loaded!"), std::string::npos);
}

TEST_F(Timelines, AnUnlockWithThreeRequirementsOpensOnlyOnceAllThreeAreBuilt) {
    Timeline timeline;
    timeline.Era(0).resize(2);
    // The commands go into tick 1 because the timeline starts at tick 0, and AdvanceTick applies
    // the tick it moves to. The unlock is in force only after that call.
    timeline.Era(0)[1].unlocks.push_back(Unlock("a", {"b", "c", "d"}));
    timeline.Era(0)[1].requirements[2].ids = {Id("b"), Id("c")};
    timeline.Era(0)[1].requirements[2].built = {0, 0};
    timeline.AdvanceTick();
    ASSERT_EQ(timeline.GetTick(), 1);
    Team* team = GetTeam(1);
    team->timeline = &timeline;
    // The team notes each craft it gains through its definition.
    static OdfId s_next;
    // The hook ignores the handle and returns whatever s_next holds. That is a static because the
    // lambda captures nothing.
    GetTeamServices().objectOdfId = [](uint32_t, OdfId& id) {
        id = s_next;
        return true;
    };
    EXPECT_FALSE(team->IsUnlocked(Id("a")));
    EXPECT_FALSE(team->TickRequirementMet(2));
    EXPECT_TRUE(team->TickRequirementMet(0)) << "an empty record is met";
    s_next = Id("b");
    // AddCraft looks up the craft's definition through the hook and notes it as built, so the flag
    // for b is set without a call to NoteBuilt.
    team->AddCraft(0x10001);
    s_next = Id("b");
    team->AddCraft(0x10002);  // the same one twice sets its flag once
    // Only the first flag is set, since the second b did not count towards c or d.
    EXPECT_EQ(timeline.ActiveUnlocks()[0]->m_built, (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_FALSE(team->IsUnlocked(Id("a")));
    team->NoteBuilt(Id("c"));
    EXPECT_FALSE(team->IsUnlocked(Id("a")));
    EXPECT_TRUE(team->TickRequirementMet(2)) << "b and c";
    team->NoteBuilt(Id("d"));
    EXPECT_TRUE(team->IsUnlocked(Id("a")));
    // The definition e appears in no command. Once a team has a timeline, whatever it does not
    // mention is locked, the opposite of a team without one.
    EXPECT_FALSE(team->IsUnlocked(Id("e"))) << "neither unlocked nor available";
}

TEST_F(Timelines, ATickMakesAvailableAndWithdrawsAndLimitsAreThresholds) {
    Timeline timeline;
    timeline.Era(1).resize(4);
    timeline.Era(1)[0].makeAvailable = {Id("a")};
    timeline.Era(1)[1].makeAvailable = {Id("b")};
    timeline.Era(1)[2].makeAvailable = {Id("c")};
    timeline.Era(1)[2].unlocks.push_back(Unlock("d", {"a"}));
    timeline.Era(1)[3].withdraw = {Id("b"), Id("d")};
    // Ticks 0 to tick - 1 are replayed, each once.
    timeline.SetEraAndTick(1, 3);
    EXPECT_EQ(timeline.GetEra(), 1);
    EXPECT_EQ(timeline.GetTick(), 3);
    EXPECT_EQ(timeline.Available(), (std::vector<OdfId>{Id("a"), Id("b"), Id("c")}));
    EXPECT_EQ(timeline.ActiveUnlocks().size(), 1u);
    // Tick 3 withdraws b and the unlock of d.
    timeline.SetEraAndTick(1, 4);
    EXPECT_EQ(timeline.Available(), (std::vector<OdfId>{Id("a"), Id("c")})) << "b withdrawn";
    EXPECT_TRUE(timeline.ActiveUnlocks().empty()) << "d's unlock withdrawn";
    EXPECT_FALSE(timeline.IsUnlocked(Id("b")));
    EXPECT_TRUE(timeline.IsUnlocked(Id("c")));
    // Starting again clears what was in force.
    timeline.Limits().push_back({Id("a"), 3});
    EXPECT_TRUE(timeline.IsBelowLimit(Id("a"), 4));
    EXPECT_FALSE(timeline.IsBelowLimit(Id("a"), 3));
    EXPECT_TRUE(timeline.IsBelowLimit(Id("b"), 0)) << "no limit for b";
    // Tick 0 replays nothing, so the available list ends up empty and the limit on a is gone as
    // well.
    timeline.SetEraAndTick(1, 0);
    EXPECT_TRUE(timeline.Available().empty());
    EXPECT_TRUE(timeline.IsBelowLimit(Id("a"), 3));
    // The next tick applies the one after the current.
    timeline.AdvanceTick();
    EXPECT_EQ(timeline.GetTick(), 1);
    EXPECT_EQ(timeline.Available(), (std::vector<OdfId>{Id("b")}));
    // The era after 4 is 2.
    timeline.SetEraAndTick(4, 0);
    timeline.AdvanceEra();
    EXPECT_EQ(timeline.GetEra(), 2);
    timeline.AdvanceEra();
    EXPECT_EQ(timeline.GetEra(), 3);
    // Through the team.
    Team* team = GetTeam(2);
    team->timeline = &timeline;
    // Era 1, tick 2, team 2: ticks 0 and 1 are replayed, which gives a and b.
    SetTeamEraAndTick(1, 2, 2);
    EXPECT_EQ(team->GetEra(), 1);
    EXPECT_EQ(timeline.Available(), (std::vector<OdfId>{Id("a"), Id("b")}));
    AdvanceTeamTick(2);
    EXPECT_EQ(timeline.GetTick(), 3);
    AdvanceTeamEra(2);
    EXPECT_EQ(team->GetEra(), 2);
}

// Each row reads one unlock and then takes the next token, which shows exactly how far the reader
// went. A result of 0 is success and 1 is failure; names come back with their .odf ending.
TEST_F(Timelines, TheUnlockReaderTable) {
    const struct {
        const char* name;
        const char* text;
        int32_t result;
        const char* unlocked;
        size_t required;
        const char* next;    // the next token after the command
        const char* logged;  // a line the log must hold, or null
    } rows[] = {
        {"names, a count and requirements", "a 2 b c rest", 0, "a.odf", 2, "rest", nullptr},
        {"comments and line ends between tokens", "a // the first\n 1 // one\r\n b\nrest", 0, "a.odf", 1,
         "rest", nullptr},
        {"quoted names lose their quotes", "\"a\" 1 \"b\" rest", 0, "a.odf", 1, "rest", nullptr},
        {"a count of 0 is left for the next reader", "a 0 b", 0, "a.odf", 0, "0", nullptr},
        {"an unknown name fails with its line", "a 1\n\nnothing", 1, "a.odf", 0, nullptr,
         "File fleet.txt Line: 3 Can't find odf nothing"},
        {"a count over 64 fails", "a 65 b", 1, "a.odf", 0, nullptr, "is not 0 to 64"},
        {"a negative count fails", "a -1 b", 1, "a.odf", 0, nullptr, "is not 0 to 64"},
        {"a count that is no number fails", "a b c", 1, "a.odf", 0, nullptr, "is not 0 to 64"},
        {"a lone slash is dropped", "a / 1 b/ rest", 0, "a.odf", 1, "rest", nullptr},
    };
    for (const auto& row : rows) {
        // The second argument is the name that error lines give for the text, along with the line
        // number counted while reading.
        TimelineText text(row.text, "fleet.txt");
        TimelineUnlock unlock;
        LogCapture log;
        EXPECT_EQ(unlock.Read(text), row.result) << row.name;
        const std::string logged = log.Finish();
        if (row.logged) EXPECT_NE(logged.find(row.logged), std::string::npos) << row.name << "\n" << logged;
        // A failed row has no next token to compare, so the remaining checks apply to successful
        // reads only.
        if (row.result != 0) continue;
        EXPECT_STREQ(unlock.m_unlocked.GetName(), row.unlocked) << row.name;
        EXPECT_EQ(unlock.m_required.size(), row.required) << row.name;
        EXPECT_EQ(unlock.m_built.size(), row.required) << row.name;
        std::string next;
        ASSERT_TRUE(text.Next(next)) << row.name;
        EXPECT_EQ(next, row.next) << row.name;
    }
    // Tokens are cut at 32 characters.
    TimelineText longText("0123456789012345678901234567890123456789 x", "t");
    std::string token;
    ASSERT_TRUE(longText.Next(token));
    EXPECT_EQ(token.size(), 32u);
    ASSERT_TRUE(longText.Next(token));
    EXPECT_EQ(token, "x");
    // At the end of the text Next reports false.
    EXPECT_FALSE(longText.Next(token));
}

}  // namespace
