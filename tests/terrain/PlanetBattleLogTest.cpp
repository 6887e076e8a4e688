// Planets' battle logs: engagements open at a combat report and close after
// 300 quiet seconds, crafts are recorded once per engagement, the log of
// the planet nearest the attacked craft takes the report, the record rides
// in the planet's save, and game close releases every log.
#include <gtest/gtest.h>

#include "object/GameObjectServices.h"
#include "object/ObjectFixture.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/WorldSave.h"
#include "terrain/Planet.h"
#include "terrain/PlanetBattleLog.h"
#include "terrain/TerrainWiring.h"

namespace {

class BattleLogWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/stations/terran.odf", "classLabel = \"planet\"\nradius = 700\n"},
            {"odf/ships/ship.odf", "classLabel = \"craft\"\nmaximumCrew = 100\n"},
        };
    }
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        // The fixture resets the object model's services; the terrain's go in again.
        InstallTerrainHooks();
        ReleaseBattleLogs();
    }
    void TearDown() override {
        ObjectWorld::TearDown();
        ReleaseBattleLogs();
    }
    static void Advance(float seconds) { GameClockAdvance(seconds); }
};

TEST_F(BattleLogWorld, EngagementsOpenAtAReportAndCloseAfterThreeHundredQuietSeconds) {
    auto* planet = static_cast<Planet*>(BuildAt("terran.odf", 0, Vector3Zero));
    ASSERT_NE(planet, nullptr);
    PlanetBattleLog* log = planet->GetBattleLog();
    GameObject* a = BuildAt("ship.odf", 1, Vector3(100, 0, 0));
    GameObject* b = BuildAt("ship.odf", 2, Vector3(200, 0, 0));
    log->RecordCombatant(a->GetHandle(), 1, 3);
    log->RecordCombatant(b->GetHandle(), 2, 0);
    log->RecordCombatant(a->GetHandle(), 1, 5);  // already in: only the time moves
    ASSERT_EQ(log->GetEngagements().size(), 1u);
    EXPECT_TRUE(log->IsOpen());
    const BattleEngagement& first = log->GetEngagements()[0];
    EXPECT_EQ(first.participants.size(), 2u);
    EXPECT_EQ(first.teams, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(first.groups[1], (std::vector<int32_t>{3}));
    EXPECT_TRUE(first.groups[2].empty());  // group 0 is none
    // A handle that names nothing opens nothing new and records nothing.
    log->RecordCombatant(0x7FFF0000u, 3, 1);
    EXPECT_EQ(log->GetEngagements()[0].participants.size(), 2u);

    const struct {
        float wait;
        size_t engagements;
    } steps[] = {{299.0f, 1}, {301.0f, 2}, {10.0f, 2}};
    for (const auto& s : steps) {
        Advance(s.wait);
        log->RecordCombatant(b->GetHandle(), 2, 1);
        EXPECT_EQ(log->GetEngagements().size(), s.engagements) << s.wait;
        EXPECT_EQ(log->GetCurrent(), int32_t(s.engagements) - 1);
    }
    // The new engagement records the craft again.
    EXPECT_EQ(log->GetEngagements()[1].participants.count(b->GetHandle()), 1u);
    EXPECT_EQ(log->GetEngagements()[1].groups[2], (std::vector<int32_t>{1}));
}

TEST_F(BattleLogWorld, AnAttackReportGoesToTheNearestPlanetsLog) {
    auto* near = static_cast<Planet*>(BuildAt("terran.odf", 0, Vector3(0, 0, 0)));
    auto* far = static_cast<Planet*>(BuildAt("terran.odf", 0, Vector3(20000, 0, 0)));
    GameObject* victim = BuildAt("ship.odf", 1, Vector3(1000, 0, 0));
    GameObject* attacker = BuildAt("ship.odf", 2, Vector3(1500, 0, 0));
    EXPECT_EQ(FindBattleLog(*victim), near->GetBattleLog());
    // The object model's attack report reaches the log through its hook.
    ASSERT_NE(GetGameObjectServices().recordEngagement, nullptr);
    GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    Advance(1.0f);  // a craft's first report comes once game time runs
    victim->OnAttacked(attacker->GetHandle(), 2);
    ASSERT_EQ(near->GetBattleLog()->GetEngagements().size(), 1u);
    EXPECT_EQ(near->GetBattleLog()->GetEngagements()[0].participants.size(), 2u);
    EXPECT_TRUE(far->GetBattleLog()->GetEngagements().empty());
    // Game close releases every log; the planet makes a new one if asked.
    ReleaseBattleLogs();
    EXPECT_TRUE(PlanetBattleLog::GetList().empty());
    ASSERT_NE(near->GetBattleLog(), nullptr);
    EXPECT_TRUE(near->GetBattleLog()->GetEngagements().empty());
}

TEST_F(BattleLogWorld, WithoutPlanetsTheMissionsLogTakesEverything) {
    GameObject* ship = BuildAt("ship.odf", 1, Vector3Zero);
    PlanetBattleLog* log = FindBattleLog(*ship);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(FindBattleLog(*ship), log);
    EXPECT_EQ(PlanetBattleLog::GetList().size(), 1u);
}

TEST_F(BattleLogWorld, TheLogRoundTripsAndRefusesCountsBeyondTheFile) {
    auto* planet = static_cast<Planet*>(BuildAt("terran.odf", 0, Vector3Zero));
    GameObject* a = BuildAt("ship.odf", 1, Vector3(100, 0, 0));
    PlanetBattleLog* log = planet->GetBattleLog();
    log->RecordCombatant(a->GetHandle(), 1, 4);
    const std::string path = (m_tree.Root() / "log.sav").string();
    for (bool binary : {true, false}) {
        {
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(log->Save(w));
        }
        PlanetBattleLog copy("copy");
        FileReader r(path);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(copy.Load(r)) << binary;
        ASSERT_EQ(copy.GetEngagements().size(), 1u);
        EXPECT_EQ(copy.GetEngagements()[0].participants, log->GetEngagements()[0].participants);
        EXPECT_EQ(copy.GetEngagements()[0].groups[1], (std::vector<int32_t>{4}));
        EXPECT_TRUE(copy.IsOpen());
        EXPECT_EQ(copy.GetCurrent(), 0);
        // Older files hold no log.
        FileReader old(path);
        old.SetBinary(binary);
        old.SetVersion(2116);
        PlanetBattleLog untouched("old");
        EXPECT_TRUE(untouched.Load(old));
        EXPECT_TRUE(untouched.GetEngagements().empty());
    }
    // A count of engagements larger than the bytes left is refused.
    {
        FileWriterDisk w(path);
        w.SetBinary(true);
        ASSERT_TRUE(FileWriteFloat(w, 1.0f, "undef_float") && FileWriteBool(w, false, "undef_bool") &&
                    FileWriteInt(w, -1, "undef_int") && FileWriteStdString(w, "x", "undef_stdstring") &&
                    FileWriteInt(w, 1000000, "undef_int"));
    }
    FileReader r(path);
    r.SetBinary(true);
    r.SetVersion(kSaveCurrentVersion);
    PlanetBattleLog bad("bad");
    EXPECT_FALSE(bad.Load(r));
    EXPECT_TRUE(bad.GetEngagements().empty());
}

}  // namespace
