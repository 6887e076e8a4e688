// Capture the flag asks the terrain wiring for the team of the nearest live
// starbase within reach of a flag: the starbases are the starbase list's, so
// a craft whose class only says "is_starbase" captures nothing, a dead or
// dying starbase neither, and of two at the same distance the first listed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "rules/GameType.h"
#include "terrain/Shipyard.h"
#include "terrain/TerrainWiring.h"

namespace {

class StarbaseFlag : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/stations/base.odf", "classLabel = \"starbase\"\nmaximumCrew = 100\nhasHull = 1\n"},
            {"odf/ships/flagged.odf", "classLabel = \"craft\"\nmaximumCrew = 5\nis_starbase = 1\n"},
        };
    }
    void SetUp() override {
        m_saved = GetGameTypeServices();
        InstallTerrainHooks();
        ObjectWorld::SetUp();
    }
    void TearDown() override {
        ObjectWorld::TearDown();
        GetGameTypeServices() = m_saved;
    }
    static int32_t TeamNear(float x) {
        return GetGameTypeServices().nearestStarbaseTeam(Vector3(x, 0, 0), 250.0f);
    }

    GameTypeServices m_saved;
};

TEST_F(StarbaseFlag, TheNearestLiveStarbaseOfTheListWithinReachCaptures) {
    ASSERT_NE(GetGameTypeServices().nearestStarbaseTeam, nullptr);
    EXPECT_EQ(TeamNear(0.0f), -1) << "no starbase at all";

    // A craft whose class says it is a starbase is not one.
    Craft* flagged = dynamic_cast<Craft*>(BuildAt("flagged.odf", 2, Vector3(0, 0, 0)));
    ASSERT_NE(flagged, nullptr);
    ASSERT_TRUE(flagged->GetCraftClass().m_isStarbase);
    EXPECT_EQ(TeamNear(10.0f), -1);

    auto* first = dynamic_cast<Starbase*>(BuildAt("base.odf", 3, Vector3(2000, 0, 0)));
    auto* second = dynamic_cast<Starbase*>(BuildAt("base.odf", 4, Vector3(2100, 0, 0)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(Starbase::GetStarbaseList().size(), 2u);
    struct Case {
        const char* what;
        float x;
        int32_t team;
    };
    const Case cases[] = {
        {"nearer the first", 1990.0f, 3},
        {"nearer the second", 2090.0f, 4},
        {"as near both: the first listed", 2050.0f, 3},
        {"at the edge of reach", 2350.0f, 4},
        {"beyond reach", 2351.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TeamNear(c.x), c.team);
    }

    // A dying or dead starbase captures nothing: the other one within reach does.
    first->ShipDestroyed(0);
    ASSERT_TRUE(first->IsDying());
    EXPECT_EQ(TeamNear(1990.0f), 4);
    second->Remove();
    EXPECT_EQ(TeamNear(2090.0f), -1);
}

}  // namespace
