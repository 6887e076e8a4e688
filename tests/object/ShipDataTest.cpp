// The starter ships' definition files give every ship its systems.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>

#include "core/LFileSystem.h"
#include "object/EngineSystem.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "support/StarterDataFolder.h"

namespace {

// The system classes are built straight from the parameter files, with no ship object in between.
TEST(ShipData, EveryStarterShipNamesItsSystemsAndModelNodes) {
    StarterDataFolder folder;
    // The definitions are opened by bare file name, so the folder has to be entered first; a
    // failed ASSERT_TRUE leaves the test here.
    ASSERT_TRUE(folder.Entered());
    {
        const char* races[] = {"concord", "skarn", "sorvani", "varrak"};
        const char* kinds[] = {"scout", "frigate", "cruiser", "starbase"};
        int ships = 0;
        for (const char* race : races)
            for (const char* kind : kinds) {
                const std::string name = std::string(race) + "_" + kind + ".odf";
                SCOPED_TRACE(name);
                ParameterDB file(name.c_str());
                bool has[SYSTEM_COUNT] = {};
                // keys[i] fills has[i], so the names must stand in the order of the SYSTEM_
                // constants. A list shorter than SYSTEM_COUNT would end in null pointers, which
                // the loop below would hand to GetBool.
                const char* keys[SYSTEM_COUNT] = {"hasHull", "hasShields", "hasEngines", "hasSensors",
                                                  "hasWeapons"};
                for (int i = 0; i < SYSTEM_COUNT; ++i) file.GetBool(keys[i], has[i], false);
                EXPECT_TRUE(has[SYSTEM_HULL] && has[SYSTEM_SHIELDS] && has[SYSTEM_WEAPONS]);
                // Stations have no engines.
                EXPECT_EQ(has[SYSTEM_ENGINES], std::string(kind) != "starbase");
                // The test owns what Create returns, so each class goes into a unique_ptr and is
                // freed at the end of its ship's turn.
                std::unique_ptr<ShipSystemClass> hull(ShipSystemClass::Create(SYSTEM_HULL, file));
                EXPECT_EQ(hull->m_breakNodeCount, 2);
                EXPECT_EQ(hull->m_breakNodes[0], "damage_2");
                EXPECT_EQ(hull->m_destructionHardpoints.size(), 2u);
                EXPECT_GE(hull->m_level, 800);
                std::unique_ptr<ShipSystemClass> shields(ShipSystemClass::Create(SYSTEM_SHIELDS, file));
                // The cast is unchecked: it relies on Create returning the class that belongs to
                // the SYSTEM_ constant passed in.
                EXPECT_GT(static_cast<ShieldSystemClass&>(*shields).m_disableTime, 0.0f);
                std::unique_ptr<ShipSystemClass> weapons(ShipSystemClass::Create(SYSTEM_WEAPONS, file));
                EXPECT_GE(static_cast<WeaponSystemClass&>(*weapons).m_numberOfBeams, 1);
                EXPECT_EQ(weapons->m_targetHardpoints.size(), 2u);
                if (has[SYSTEM_ENGINES]) {
                    std::unique_ptr<ShipSystemClass> engines(ShipSystemClass::Create(SYSTEM_ENGINES, file));
                    const EngineSystemClass& e = static_cast<EngineSystemClass&>(*engines);
                    EXPECT_EQ(e.m_engineSound, "engine_hum");
                    EXPECT_LT(e.m_bottomLevel, e.m_topLevel);
                    EXPECT_EQ(e.m_targetHardpoints, std::vector<std::string>({"engines"}));
                }
                ++ships;
            }
        // Four races times four kinds make 16.
        EXPECT_EQ(ships, 16);
    }
}

}  // namespace
