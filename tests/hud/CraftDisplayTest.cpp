// The craft display over a small headless world: the step rows' gaps and
// fills, what the display shows of a ship and its captain, and the upgrade
// order's execution with its checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../command/SelectionFixture.h"
#include "hud/CraftDisplay.h"
#include "net/NetOrderTypes.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "rules/Timeline.h"
#include "support/LogCapture.h"
#include "ui/UIFramework.h"

namespace {

// Follows a ship's data to the craft display and an upgrade order back to the ship. The slider
// arithmetic and the upgrade cost are checked as plain functions. The other tests build a crewed
// ship in a small world, change its systems or its captain, and read the result from the display's
// sliders or from the ship. A click goes through RequestUpgrade, while ExecuteCraftUpgrade applies
// an order and makes its own checks of team, index, level and docking.
TEST(ShipInfoSliderTest, GapsAndFilledSteps) {
    // The room left over is shared among the gaps between the steps, one fewer than the steps: 70
    // - 4 x 16 = 6 over 3 gaps gives 2, and 40 over 9 is cut to 4. One step or none has no gap,
    // and steps too wide for the row give 0 rather than a negative gap.
    const struct {
        float width, step;
        int32_t steps, gap;
    } gaps[] = {{200.0f, 16.0f, 10, 4},
                {200.0f, 16.0f, 1, 0},
                {200.0f, 16.0f, 0, 0},
                {100.0f, 16.0f, 10, 0},
                {70.0f, 16.0f, 4, 2}};
    for (const auto& g : gaps)
        EXPECT_EQ(ShipInfoSlider::StepGap(g.width, g.step, g.steps), g.gap) << g.width << " " << g.steps;
    // The fill is the value's share of the range times the steps, so 0.5 of 1 over 18 steps fills
    // 9. A value above the maximum fills no more than all steps, and a range of no width fills
    // none.
    const struct {
        float value, maximum;
        int32_t steps, filled;
    } fills[] = {{0.0f, 4.0f, 4, 0}, {1.0f, 4.0f, 4, 1},  {4.0f, 4.0f, 4, 4},
                 {9.0f, 4.0f, 4, 4}, {0.5f, 1.0f, 18, 9}, {3.0f, 0.0f, 4, 0}};
    for (const auto& f : fills)
        EXPECT_EQ(ShipInfoSlider::FilledSteps(f.value, 0.0f, f.maximum, f.steps), f.filled) << f.value;
}

// The cost is one percent of the class's points for each level: 500 x 0.01 x 3 = 15.
TEST(CraftUpgradeCostTest, LevelThreeOfAFiveHundredPointClassCostsFifteen) {
    EXPECT_FLOAT_EQ(SystemUpgradeCost(3, 500.0f), 15.0f);
    EXPECT_FLOAT_EQ(SystemUpgradeCost(1, 500.0f), 5.0f);
}

class CraftDisplayWorld : public SelectionWorld {
protected:
    // Adds to the base fixture's files instead of replacing them, so ships from those files can
    // still be made.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = SelectionWorld::ExtraFiles();
        files.push_back({"odf/ships/armed.odf",
                         "classLabel = \"craft\"\nhasHull = 1\nhasShields = 1\nhasEngines = 1\n"
                         "hasSensors = 1\ncommandPointCost = 500\n"});
        return files;
    }
    // Returns null when the ship cannot be made, so callers must check before using it. A captain
    // the ship already has is kept.
    Craft* Crewed(int32_t team) {
        Craft* craft = Ship(team, Vector3Zero, "armed.odf");
        if (!craft) return nullptr;
        if (!craft->GetCaptain()) craft->AdoptCaptain(NewCaptain(craft));
        return craft;
    }
};

TEST_F(CraftDisplayWorld, TheDisplayShowsTheShipsCaptainAndSystemLevels) {
    Craft* ship = Crewed(1);
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(ship->GetCaptain(), nullptr);
    ShipSystem* shields = ship->GetSystem(SYSTEM_SHIELDS);
    ASSERT_NE(shields, nullptr);
    shields->m_level = SystemLevelOfUpgrade(*shields, 3);
    CraftDisplay display(ship);
    EXPECT_STREQ(display.GetName(), "CraftDisplay");
    EXPECT_EQ(display.GetShownObject(), ship);
    EXPECT_FALSE(display.AreUpgradesAllowed()) << "no shipyard";
    display.Update(0.0f);
    ASSERT_NE(display.GetSlider(4 + SYSTEM_SHIELDS), nullptr);
    EXPECT_FLOAT_EQ(display.GetSlider(4 + SYSTEM_SHIELDS)->value, 2.0f) << "the level less one";
    EXPECT_EQ(display.GetSlider(4 + SYSTEM_SHIELDS)->GetFilled(), 2);
    EXPECT_FLOAT_EQ(display.GetSlider(0)->value, 0.0f);
    EXPECT_NE(display.GetSlider(CraftDisplay::kSkillPointsIndex), nullptr);
    EXPECT_EQ(display.GetSlider(9), nullptr);
    // Not docked: a system click asks nothing.
    EXPECT_FALSE(display.RequestUpgrade(4 + SYSTEM_SHIELDS));
    display.SetCraft(nullptr);
    EXPECT_EQ(display.GetShownObject(), nullptr);
    EXPECT_FALSE(display.RequestUpgrade(0)) << "no ship: nothing";
}

// The upgrade levels 1..5 span the class's level (the file's value, 1000
// here) to the scale's top, 2000, in steps of 250; a level set outside that
// span reads as the nearer end.
TEST_F(CraftDisplayWorld, AUpgradeLevelSpansTheClassLevelToTheTopOfTheScale) {
    Craft* ship = Crewed(1);
    ASSERT_NE(ship, nullptr);
    ShipSystem* sensors = ship->GetSystem(SYSTEM_SENSORS);
    ASSERT_NE(sensors, nullptr);
    ASSERT_EQ(sensors->GetClass().m_level, 1000);
    EXPECT_EQ(sensors->m_level, 1000) << "a new ship stands at its class's level";
    EXPECT_EQ(SystemUpgradeLevel(*sensors), 1);
    const struct {
        int32_t level, upgrade;
    } reads[] = {{900, 1}, {1000, 1}, {1249, 1}, {1250, 2}, {1500, 3}, {1999, 4}, {2000, 5}, {2600, 5}};
    for (const auto& c : reads) {
        sensors->m_level = c.level;
        EXPECT_EQ(SystemUpgradeLevel(*sensors), c.upgrade) << c.level;
    }
    const int32_t levels[] = {1000, 1000, 1250, 1500, 1750, 2000, 2000};
    for (int32_t u = 0; u <= 6; ++u) EXPECT_EQ(SystemLevelOfUpgrade(*sensors, u), levels[u]) << u;
    // A class at the top of the scale has nothing to buy.
    const int32_t classLevel = sensors->GetClass().m_level;
    sensors->GetClass().m_level = 2000;
    sensors->m_level = 2000;
    EXPECT_EQ(SystemUpgradeLevel(*sensors), 5);
    EXPECT_EQ(SystemLevelOfUpgrade(*sensors, 2), 2000);
    sensors->GetClass().m_level = classLevel;
}

// Blinking needs both points to spend and a skill below level 4. No captain means no blinking.
TEST_F(CraftDisplayWorld, OnlyASkillThePointsCanRaiseBlinks) {
    Craft* ship = Crewed(1);
    ASSERT_NE(ship, nullptr);
    Captain* captain = ship->GetCaptain();
    ASSERT_NE(captain, nullptr);
    captain->SetPointsAvailable(0.0f);
    for (int32_t i = 0; i < Captain::kSkills; ++i)
        EXPECT_FALSE(CraftDisplay::SkillBlinks(captain, i)) << "no points";
    captain->SetPointsAvailable(50.0f);
    EXPECT_TRUE(CraftDisplay::SkillBlinks(captain, 1));
    for (int i = 0; i < 4; ++i) captain->BuySkill(1);
    // The next check is about the top level, so the test stops here if the four purchases did not
    // reach it.
    ASSERT_EQ(captain->GetSkillLevel(1), 4);
    EXPECT_FALSE(CraftDisplay::SkillBlinks(captain, 1)) << "at the top level";
    EXPECT_FALSE(CraftDisplay::SkillBlinks(nullptr, 0));
}

TEST_F(CraftDisplayWorld, TheOrdersExecutionChecksAgain) {
    Craft* ship = Crewed(1);
    Craft* theirs = Crewed(2);
    ASSERT_TRUE(ship && theirs);
    Captain* captain = ship->GetCaptain();
    ASSERT_NE(captain, nullptr);
    const uint32_t handle = ship->GetHandle();
    // A skill rises by the order up to level 4, then no more.
    for (int i = 0; i < 6; ++i) ExecuteCraftUpgrade(handle, 1, NetOrderUpgradeCraft::kSkill, 2);
    EXPECT_EQ(captain->GetSkillLevel(2), 4) << "level 4 does not rise";
    // Another team's order, or an index out of range: refused.
    ExecuteCraftUpgrade(theirs->GetHandle(), 1, NetOrderUpgradeCraft::kSkill, 0);
    EXPECT_EQ(theirs->GetCaptain()->GetSkillLevel(0), 0);
    ExecuteCraftUpgrade(handle, 1, NetOrderUpgradeCraft::kSkill, 7);
    // A system of a ship not docked at a shipyard stays.
    ShipSystem* engines = ship->GetSystem(SYSTEM_ENGINES);
    ASSERT_NE(engines, nullptr);
    engines->m_level = SystemLevelOfUpgrade(*engines, 3);
    ExecuteCraftUpgrade(handle, 1, NetOrderUpgradeCraft::kSystem, SYSTEM_ENGINES);
    EXPECT_EQ(SystemUpgradeLevel(*engines), 3) << "not docked: nothing";
    EXPECT_FALSE(IsDockedAtShipyard(*ship));
}

// The team's timeline limits the levels of a class: an entry of n lets
// the team take levels above n only. The display asks nothing it forbids,
// and the order's execution refuses it again.
TEST_F(CraftDisplayWorld, TheTeamsTimelineLimitsTheSystemLevels) {
    Craft* ship = Crewed(1);
    ASSERT_NE(ship, nullptr);
    ShipSystem* engines = ship->GetSystem(SYSTEM_ENGINES);
    ASSERT_NE(engines, nullptr);
    engines->m_level = SystemLevelOfUpgrade(*engines, 3);
    const bool hadTeams = TeamsExist();
    if (!hadTeams) CreateTeams();
    Team* team = GetTeam(1);
    ASSERT_NE(team, nullptr);
    EXPECT_TRUE(TeamMayTakeLevel(*ship, 4)) << "no timeline: every level";
    Timeline timeline;
    timeline.Limits().push_back({ship->GetClass().GetOdfId(), 4});
    team->timeline = &timeline;
    const struct {
        int32_t level;
        bool allowed;
    } cases[] = {{4, false}, {5, true}};
    for (const auto& c : cases) EXPECT_EQ(TeamMayTakeLevel(*ship, c.level), c.allowed) << c.level;
    std::string refused;
    {
        LogCapture log({&LogInterface()});
        ExecuteCraftUpgrade(ship->GetHandle(), 1, NetOrderUpgradeCraft::kSystem, SYSTEM_ENGINES);
        refused = log.Finish();
    }
    team->timeline = nullptr;
    if (!hadTeams) DestroyTeams();
    EXPECT_EQ(SystemUpgradeLevel(*engines), 3);
    EXPECT_NE(refused.find("timeline does not allow"), std::string::npos) << refused;
}

}  // namespace
