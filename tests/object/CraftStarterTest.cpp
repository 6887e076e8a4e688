// The starter ships load as craft classes without a warning, and every
// playable race can buy a fleet from them in every era.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/LFileSystem.h"
#include "object/Craft.h"
#include "object/GameObjectWiring.h"
#include "services/CampaignState.h"
#include "program/InstantAction.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "support/LogCapture.h"
#include "support/StarterDataFolder.h"

namespace {

TEST(StarterCraftClasses, LoadCleanlyAndBuyAFleetPerRaceAndEra) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    {
        OpenRaces();
        InstallCraftHooks();
        // Models load without a device.
        Quarn3D_GraphicsSettings settings;
        auto* engine = new Quarn3D_GraphicsEngine("t", &settings);
        LogCapture log;
        // The sixteen ships, the trader, the flag, a freighter and a mining
        // station and a construction rig per race, the trading station and
        // the cargo ship; the neutral trader's cargo ship, the marauder and
        // the repair ship, the skarn evolver; two races' research stations
        // with five pods each; the purchase screen's three hero ships; the
        // skarn mine array and the concord sensor array; the concord shipyard;
        // the concord farvault gate; the close-range map's unarmed skarn
        // cruiser, the skarn ram and the skarn mining station with engines
        // (listed, but of no era: no fleet draws them).
        EXPECT_EQ(LoadShipClasses(), 58);
        EXPECT_EQ(log.Finish(), "");

        std::vector<FleetClassInfo> classes;
        GetInstantActionServices().listCraftClasses(classes);
        EXPECT_EQ(classes.size(), 58u);
        bool longList = false;
        for (const FleetClassInfo& c : classes) {
            const CraftClass* record =
                dynamic_cast<const CraftClass*>(GameObjectClass::FindRuntimeClass(c.id));
            ASSERT_NE(record, nullptr) << c.name;
            // A hero has no names, so no random fleet takes it.
            EXPECT_EQ(c.shipNames.empty(), record->m_isHero) << c.name;
            EXPECT_NE(record->m_model, nullptr) << c.name;
            if (record->m_model) {
                EXPECT_GT(record->m_mass, 1.0f) << c.name;
                EXPECT_GT(record->GetRadius(), 1.0f) << c.name;
            }
            if (record->m_isStarbase) EXPECT_EQ(record->m_physicsType, PHYSICS_STATION) << c.name;
            longList = longList || (record->m_race && record->m_race->raceId == 3 &&
                                    static_cast<int32_t>(c.shipNames.size()) > cfg_MPCraftNameSize);
        }
        EXPECT_TRUE(longList) << "a race-3 class has more names than an online game uses";

        g_syncRandom = new SRandom(11, false);
        for (int32_t race = 0; race < 4; ++race)
            for (int32_t era = 0; era < 4; ++era) {
                CampaignState state;
                BuildFleetFromClasses(1000, 4, state, 0, race, era, classes);
                EXPECT_GT(state.GetFleet().Count(), 0) << "race " << race << " era " << era;
                state.ClearFleet();
            }
        delete g_syncRandom;
        g_syncRandom = nullptr;
        GameObjectClass::DeleteAllClassRecords();
        engine->DestroyAllDatabases();
        delete engine;
        CloseRaces();
    }
}

}  // namespace
