// The ship devices in the starter skirmish, headless, each switched by the
// special-attack order the palette sends: a crippled skarn scout's or
// cruiser's self-destruct blows it up after its countdown with the
// device's blast radius; the concord frigate's warp drive and the concord
// scout's long-range sensor go on and off; three frigates' bio-pulse runs
// its stages on a skarn cruiser.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MadeCrafts.h"
#include "StarterGameFixture.h"
#include "StillComputer.h"
#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "tactical/AI.h"
#include "strategy/AIFleet.h"
#include "strategy/BioPulseFleet.h"
#include "weapons/BioPulse.h"
#include "weapons/CloakingDevice.h"
#include "weapons/ShipDevices.h"

namespace {

class ShipDevicesSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_devices_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
        if (GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
        g_Program.GameCycle(33);
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
    }
    static Craft* Make(const char* file, int32_t team, const Vector3& at) {
        return MakeStarterCraft(file, team, at);
    }
    template <class T>
    static T* DeviceOf(Craft& c) {
        for (Weapon* w : c.GetWeaponSystem()->GetWeapons())
            if (auto* d = dynamic_cast<T*>(w)) return d;
        return nullptr;
    }
    // The palette's order for the carriers: a special attack with the
    // weapon's class, on or off, at the target (none: no target), the
    // carriers as each other's mates for a group weapon.
    static void Order(const std::vector<Craft*>& carriers, Weapon& weapon, GameObject* target, bool on) {
        std::vector<int32_t> mates;
        if (weapon.GetClass()->m_requirementCount > 0)
            for (Craft* c : carriers) mates.push_back(int32_t(c->GetHandle()));
        for (Craft* c : carriers)
            c->SetCommand(AiCmdInfo(CMD_SPECIAL_ATTACK, target, nullptr, weapon.GetClass(), on,
                                    mates.empty() ? nullptr : &mates, true));
    }
    static Vector3 Near() {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == 1 && !c->IsDying() && !c->IsStation()) return c->GetPosition();
        return Vector3(0.0f, 0.0f, 0.0f);
    }
};

// Both starter skarn carriers, the scout and the cruiser.
TEST_F(ShipDevicesSkirmish, ACrippledCraftsSelfDestructBlowsItUpWithItsRadius) {
    const char* const carriers[] = {"skarn_scout.odf", "skarn_cruiser.odf"};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(carriers[k]);
        const Vector3 at = Near() + Vector3(800.0f * float(k), 0.0f, 2500.0f);
        Craft* craft = Make(carriers[k], 2, at);
        ASSERT_NE(craft, nullptr);
        ShipSystem* hull = craft->GetSystem(SYSTEM_HULL);
        hull->m_health = hull->m_maxHealth * 0.03f;
        craft->GetSystem(SYSTEM_ENGINES)->m_disabled = true;
        craft->m_curCrew = craft->GetMaxCrew() * 0.05f;
        SelfDestruct* boom = DeviceOf<SelfDestruct>(*craft);
        ASSERT_NE(boom, nullptr) << "the starter craft carries it";
        // Its cloak is spent: a cloaking ship lets its other devices go, and
        // the computer may cloak the crippled scout before its five seconds.
        if (CloakingDevice* cloak = DeviceOf<CloakingDevice>(*craft)) cloak->m_specialCooldownTimer = 600.0f;
        Order({craft}, *boom, nullptr, true);
        int cycles = 0;
        bool counting = false;
        for (; cycles < 400 && !craft->IsDying(); ++cycles) {
            g_Program.GameCycle(33);
            counting = counting || boom->m_on;
        }
        EXPECT_TRUE(counting) << "the countdown ran";
        ASSERT_TRUE(craft->IsDying()) << "blown up after " << cycles << " cycles";
        EXPECT_GT(cycles, 100) << "not before its five seconds";
        EXPECT_EQ(craft->m_selfDestructRadius, 300.0f);
    }
}

TEST_F(ShipDevicesSkirmish, TheWarpDriveAndTheLongRangeSensorGoOnAndOff) {
    const Vector3 at = Near() + Vector3(0.0f, 0.0f, 2500.0f);
    Craft* frigate = Make("concord_frigate.odf", 1, at);
    Craft* scout = Make("concord_scout.odf", 1, at + Vector3(300.0f, 0.0f, 0.0f));
    ASSERT_TRUE(frigate && scout);
    Warp* warp = DeviceOf<Warp>(*frigate);
    LongRangeSensor* lrs = DeviceOf<LongRangeSensor>(*scout);
    ASSERT_TRUE(warp && lrs);
    Order({frigate}, *warp, nullptr, true);
    Order({scout}, *lrs, nullptr, true);
    for (int i = 0; i < 5; ++i) g_Program.GameCycle(33);
    EXPECT_TRUE(warp->m_on);
    // The flight control asks for warp wherever the mission and set-up
    // allow it.
    EXPECT_EQ(frigate->GetControl()->m_tryWarp, frigate->GetControl()->SetTryWarp(true));
    EXPECT_TRUE(lrs->m_on);
    EXPECT_TRUE(scout->m_longRangeSensorOn);
    Order({frigate}, *warp, nullptr, false);
    Order({scout}, *lrs, nullptr, false);
    for (int i = 0; i < 5; ++i) g_Program.GameCycle(33);
    EXPECT_FALSE(warp->m_on);
    EXPECT_FALSE(frigate->GetControl()->m_tryWarp);
    EXPECT_FALSE(lrs->m_on);
    EXPECT_FALSE(scout->m_longRangeSensorOn);
}

// Three concord frigates ordered to their bio-pulse at a skarn cruiser that
// stands still: they ring their leader, close in, charge it, fire the main
// pulse and drain the cruiser.
TEST_F(ShipDevicesSkirmish, AFrigateGroupsBioPulseRingsChargesFiresAndDrains) {
    const Vector3 at = Near() + Vector3(0.0f, 0.0f, 2500.0f);
    std::vector<Craft*> group;
    for (int i = 0; i < 3; ++i)
        group.push_back(Make("concord_frigate.odf", 1, at + Vector3(200.0f * float(i), 0.0f, 0.0f)));
    Craft* target = Make("skarn_cruiser.odf", 2, at + Vector3(0.0f, 0.0f, 2500.0f));
    ASSERT_TRUE(group[0] && group[1] && group[2] && target);
    BioPulse* pulse = DeviceOf<BioPulse>(*group[0]);
    ASSERT_NE(pulse, nullptr) << "the starter concord frigate carries it";
    HoldComputerStill(*GetGlobalAI(), 2);
    target->SetCommand(AiCmdInfo(CMD_STOP));
    Order(group, *pulse, target, true);
    const float hull = target->GetSystem(SYSTEM_HULL)->m_health;
    std::vector<int> stages;
    float drainedHull = hull;
    for (int i = 0; i < 4000 && !target->IsDying(); ++i) {
        g_Program.GameCycle(33);
        BioPulseFleet* fleet = nullptr;
        for (AIFleet* a : GetAIFleetList())
            if ((fleet = dynamic_cast<BioPulseFleet*>(a))) break;
        const int stage = fleet ? fleet->m_state : -1;
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
        if (stage == 5) drainedHull = target->GetSystem(SYSTEM_HULL)->m_health;
    }
    // Formed (1), closing in (2), charging (3, 4), draining (5).
    const std::vector<int> wanted = {1, 0, 1, 2, 3, 4, 5};
    ASSERT_GE(stages.size(), wanted.size()) << "stalled at stage " << stages.back();
    EXPECT_EQ(std::vector<int>(stages.begin(), stages.begin() + long(wanted.size())), wanted);
    EXPECT_LT(drainedHull, hull) << "the drain wears the cruiser down";
}

}  // namespace
