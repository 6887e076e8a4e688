// The debriefing statistics: the fleet-size timeline halves itself when it
// fills, a craft's periods of ownership chain through captures, the most
// ships held keeps its maximum as crafts are made and lost, and a change to
// a team without a record is refused with a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/ObjectFixture.h"
#include "services/GameClock.h"
#include "support/LogCapture.h"
#include "terrain/DebriefingData.h"
#include "terrain/PlanetBattleLog.h"
#include "terrain/TerrainWiring.h"

namespace {

class DebriefingWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/stations/terran.odf", "classLabel = \"planet\"\nradius = 700\n"},
            {"odf/ships/ship.odf", "classLabel = \"craft\"\nmaximumCrew = 100\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        InstallTerrainHooks();
        CreateDebriefingData(nullptr);
        for (int32_t t : {1, 2, 3}) g_debriefingData->MakeTeamRecord(t);
    }
    void TearDown() override {
        DestroyDebriefingData();
        ObjectWorld::TearDown();
        GetCraftServices() = CraftServices();
    }
    Craft* Ship(int32_t team) {
        GameObject* o = BuildAt("ship.odf", team, Vector3(float(m_next++) * 100.0f, 0, 0));
        EXPECT_TRUE(o && o->IsCraft());
        return static_cast<Craft*>(o);
    }
    int m_next = 1;
};

TEST_F(DebriefingWorld, TheTimelineHalvesWhenFullAndThenSamplesAtTheDoubledInterval) {
    for (int i = 0; i < 4; ++i) Ship(1);
    DebriefingData& d = *g_debriefingData;
    EXPECT_FLOAT_EQ(d.GetSampleInterval(), 2.0f);
    EXPECT_EQ(d.GetSampleIndex(), -1);
    // Every sample comes 2 s after the one before, the first at once.
    std::vector<float> sampledAt;
    float now = 0.0f;
    int32_t index = d.GetSampleIndex();
    auto step = [&](float dt) {
        now += dt;
        GameClockAdvance(dt);
        d.SampleTimeline(dt);
        if (d.GetSampleIndex() != index) {
            index = d.GetSampleIndex();
            sampledAt.push_back(now);
        }
    };
    step(0.0f);
    while (index < 1219) step(0.5f);
    ASSERT_EQ(sampledAt.size(), 1220u);
    EXPECT_FLOAT_EQ(sampledAt.back(), 1219 * 2.0f);
    const TeamDebriefing& team = *d.GetTeamRecord(1);
    EXPECT_EQ(team.m_timeline[1219].value, 400);  // four crafts, 100 each
    const float markOf1218 = team.m_timeline[1218].epochMark;
    const float markOf2 = team.m_timeline[2].epochMark;
    // The sample after 1219 is written at 610, 2 s later; then 2 s, then 4 s apart.
    while (sampledAt.size() < 1224) step(0.5f);
    EXPECT_EQ(d.GetSampleIndex(), 613);
    EXPECT_FLOAT_EQ(d.GetSampleInterval(), 4.0f);
    EXPECT_FLOAT_EQ(sampledAt[1220] - sampledAt[1219], 2.0f);
    EXPECT_FLOAT_EQ(sampledAt[1221] - sampledAt[1220], 2.0f);
    EXPECT_FLOAT_EQ(sampledAt[1222] - sampledAt[1221], 4.0f);
    EXPECT_FLOAT_EQ(sampledAt[1223] - sampledAt[1222], 4.0f);
    // The compression kept every second sample in the first half.
    EXPECT_FLOAT_EQ(team.m_timeline[609].epochMark, markOf1218);
    EXPECT_FLOAT_EQ(team.m_timeline[1].epochMark, markOf2);
    EXPECT_EQ(team.m_timeline[610].value, 400);
    EXPECT_EQ(team.m_timeline[1218].value, 0);
    // Only teams 1 to 8 with a record are counted.
    EXPECT_EQ(d.GetTeamRecord(2)->m_timeline[610].value, 0);
}

TEST_F(DebriefingWorld, ACapturedThenAssimilatedShipChainsThreeRecords) {
    Craft* ship = Ship(1);
    Craft* killer = Ship(2);
    DebriefingData& d = *g_debriefingData;
    d.ChangeShipTeam(*ship, 2, false);
    d.ChangeShipTeam(*ship, 3, true);
    ship->ShipDestroyed(killer->GetHandle());
    const std::vector<CraftData>* records = d.GetCraftRecords(ship->GetHandle());
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 3u);
    const int32_t origins[] = {0, 4, 5}, ends[] = {5, 6, 0}, teams[] = {1, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*records)[i].m_origin, origins[i]) << i;
        EXPECT_EQ((*records)[i].m_endKind, ends[i]) << i;
        EXPECT_EQ((*records)[i].m_team, teams[i]) << i;
    }
    EXPECT_EQ(records->back().m_endCause, killer->GetHandle());
    EXPECT_EQ(records->front().m_endCause, 0u);
    EXPECT_NE(records->back().m_endTime, 0.0f);
    // A second chain on its own handle, and the overlay's line counts handles.
    EXPECT_EQ(d.GetCraftRecords(killer->GetHandle())->size(), 1u);
    EXPECT_EQ(d.DescribeCraftRecords(), "Num CraftData = 2\nTotal CraftData size = 136");
    d.RemoveCraftRecords(*killer);
    EXPECT_EQ(d.GetCraftRecords(killer->GetHandle()), nullptr);
}

TEST_F(DebriefingWorld, MostShipsHeldKeepsTheMaximumAsTheFleetShrinks) {
    std::vector<Craft*> fleet;
    for (int i = 0; i < 12; ++i) fleet.push_back(Ship(1));
    DebriefingData& d = *g_debriefingData;
    EXPECT_FLOAT_EQ(d.GetTeamRecord(1)->m_stats[kColumnMostShips], 12.0f);
    for (int i = 0; i < 7; ++i) fleet[size_t(i)]->Remove();
    Cycle();
    Ship(1);  // six crafts now
    EXPECT_EQ(Craft::CountCraftsOfTeam(1), 6);
    EXPECT_FLOAT_EQ(d.GetTeamRecord(1)->m_stats[kColumnMostShips], 12.0f);
    // Crew lost adds up; a team without a record keeps nothing.
    fleet[8]->SetCrew(50.0f);
    fleet[8]->RemoveCrew(20.0f);
    fleet[8]->RemoveCrew(-5.0f);
    EXPECT_FLOAT_EQ(d.GetTeamRecord(1)->m_stats[kColumnCrewLost], 20.0f);
    Ship(5);
    EXPECT_EQ(d.GetTeamRecord(5), nullptr);
}

TEST_F(DebriefingWorld, AChangeToATeamWithoutARecordWarnsAndChangesNothing) {
    Craft* ship = Ship(1);
    ship->SetCraftName("Resolute");
    LogCapture log;
    g_debriefingData->ChangeShipTeam(*ship, 6, false);
    const std::string text = log.Finish();
    EXPECT_NE(text.find("DebriefingData::ChangeShipTeam -- trying to change ship Resolute to a team that "
                        "doesn't exist - 6"),
              std::string::npos)
        << text;
    const std::vector<CraftData>* records = g_debriefingData->GetCraftRecords(ship->GetHandle());
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().m_endTime, 0.0f);
    EXPECT_EQ(records->front().m_name, "Resolute");
    EXPECT_FLOAT_EQ(g_debriefingData->GetTeamRecord(1)->m_stats[kColumnMostShips], 1.0f);
}

}  // namespace
