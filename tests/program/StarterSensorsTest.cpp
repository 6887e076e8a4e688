// The starter skirmish's sensors with the shipped start-up settings: every
// team sees its own crafts, and a starter cruiser sees an enemy within its
// sensor level in world units but not one across the map.
#include <gtest/gtest.h>

#include <string>

#include "StarterGameFixture.h"
#include "core/LConfig.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "object/SensorSystem.h"
#include "program/InstantAction.h"
#include "rules/Team.h"

namespace {

class StarterSensors : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_startersensors_");
        if (HasFatalFailure()) return;
        m_savedRange = cfg_baseSensorRange;
        m_savedWarnings = g_warningsEnabled;
        // As the program starts: the shipped settings, then the scanner grid.
        ASSERT_TRUE(LConfig::ReadFile("config.cfg", true));
        OpenScanners();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
        CloseScanners();
        cfg_baseSensorRange = m_savedRange;
        g_warningsEnabled = m_savedWarnings;
    }
    static Craft* FirstOf(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDying() && !c->IsStation() && !IsEconomyCraft(*c)) return c;
        return nullptr;
    }
    float m_savedRange = 0.0f;
    int m_savedWarnings = 0;
};

TEST_F(StarterSensors, OwnCraftsAreSeenAndAnEnemyWithinTheSensorLevelIsDetected) {
    g_Program.GameCycle(33);  // the fleets take their places
    const int32_t local = GetLocalPlayerTeam();
    Craft* own = FirstOf(local);
    Craft* enemy = FirstOf(local == 1 ? 2 : 1);
    ASSERT_NE(own, nullptr) << "the player's fleet was bought";
    ASSERT_NE(enemy, nullptr);
    const auto* sensors = dynamic_cast<const SensorSystem*>(own->GetSystem(SYSTEM_SENSORS));
    ASSERT_NE(sensors, nullptr);
    // A starter cruiser's sensor level is 1100: that many world units.
    EXPECT_FLOAT_EQ(sensors->GetRange(), 1100.0f);

    struct Case {
        const char* what;
        float distance;  // from the local cruiser, along (1, 0, 1)
        bool seen;
    };
    const Case cases[] = {
        {"across the map", 5000.0f, false},
        {"within the sensor range", 900.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enemy->SetPosition(own->GetTransformPosition() +
                           Vector3(1.0f, 0.0f, 1.0f) * (c.distance * 0.70710678f));
        g_Program.GameCycle(33);
        for (Craft* craft : Craft::GetCraftList())
            if (craft->GetTeam() == local)
                EXPECT_TRUE(craft->IsVisibleToLocalTeam()) << "its own team sees it";
        EXPECT_EQ(enemy->IsVisibleToLocalTeam(), c.seen);
    }
}

}  // namespace
