// What the game rules install at start-up reaches the set-up and the
// statistics: the map box and the statistics team of a slot.
#include <gtest/gtest.h>

#include "net/MPMapDescriptor.h"
#include "rules/InstantActionServices.h"
#include "rules/RtsConfig.h"
#include "rules/RulesWiring.h"
#include "rules/Terramap.h"

namespace {

TEST(RulesWiring, TheSetUpReadsTheMapBoxAndTheStatisticsTeamOfASlot) {
    const NetSetupServices savedSetup = GetNetSetupServices();
    const InstantActionServices savedInstant = GetInstantActionServices();
    InstallRulesHooks();
    GetTerramap().Set(-500, 0, -700, 9000, 0, 8000);
    ASSERT_NE(GetNetSetupServices().worldBox, nullptr);
    Vector3 low, high;
    GetNetSetupServices().worldBox(low, high);
    EXPECT_FLOAT_EQ(low.x, -500.0f);
    EXPECT_FLOAT_EQ(low.z, -700.0f);
    EXPECT_FLOAT_EQ(high.x, 9000.0f);
    EXPECT_FLOAT_EQ(high.z, 8000.0f);
    EXPECT_FLOAT_EQ(high.y, 4750.0f);  // the height rule: half the width
    EXPECT_NE(GetNetSetupServices().statsTeamOfSlot, nullptr);
    GetTerramap().SetDefault();
    GetNetSetupServices() = savedSetup;
    GetInstantActionServices() = savedInstant;
}

}  // namespace
