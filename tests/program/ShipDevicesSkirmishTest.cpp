// The ship devices in the starter skirmish, headless, each switched by the
// special-attack order the palette sends: a crippled skarn scout's
// self-destruct blows it up after its countdown with the device's blast
// radius; the concord frigate's warp drive and the concord scout's
// long-range sensor go on and off; three frigates' bio-pulse runs its
// stages on a skarn cruiser. A game saved in the middle of all three
// goes on alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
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
#include "program/ProgramWiring.h"
#include "program/SaveGame.h"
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

TEST_F(ShipDevicesSkirmish, ACrippledScoutsSelfDestructBlowsItUpWithItsRadius) {
    const Vector3 at = Near() + Vector3(0.0f, 0.0f, 2500.0f);
    Craft* frigate = Make("skarn_scout.odf", 2, at);
    ASSERT_NE(frigate, nullptr);
    ShipSystem* hull = frigate->GetSystem(SYSTEM_HULL);
    hull->m_health = hull->m_maxHealth * 0.03f;
    frigate->GetSystem(SYSTEM_ENGINES)->m_disabled = true;
    frigate->m_curCrew = frigate->GetMaxCrew() * 0.05f;
    SelfDestruct* boom = DeviceOf<SelfDestruct>(*frigate);
    ASSERT_NE(boom, nullptr) << "the starter skarn scout carries it";
    // Its cloak is spent: a cloaking ship lets its other devices go, and
    // the computer may cloak the crippled scout before its five seconds.
    if (CloakingDevice* cloak = DeviceOf<CloakingDevice>(*frigate)) cloak->m_specialCooldownTimer = 600.0f;
    Order({frigate}, *boom, nullptr, true);
    int cycles = 0;
    bool counting = false;
    for (; cycles < 400 && !frigate->IsDying(); ++cycles) {
        g_Program.GameCycle(33);
        counting = counting || boom->m_on;
    }
    EXPECT_TRUE(counting) << "the countdown ran";
    ASSERT_TRUE(frigate->IsDying()) << "blown up after " << cycles << " cycles";
    EXPECT_GT(cycles, 100) << "not before its five seconds";
    EXPECT_EQ(frigate->m_selfDestructRadius, 300.0f);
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

// A game saved while a scout is half cloaked, another counts down to its
// self-destruct and a frigate group's bio-pulse fleet closes in (stage 2)
// goes on from text and binary exactly as the uninterrupted one; and the
// scene played twice from its start gives the same checksums.
TEST_F(ShipDevicesSkirmish, AGameSavedMidCloakCountdownAndPulseGoesOnAlike) {
    const Vector3 at = Near() + Vector3(0.0f, 0.0f, 2500.0f);
    std::vector<Craft*> group;
    for (int i = 0; i < 3; ++i)
        group.push_back(Make("concord_frigate.odf", 1, at + Vector3(200.0f * float(i), 0.0f, 0.0f)));
    Craft* target = Make("skarn_cruiser.odf", 2, at + Vector3(0.0f, 0.0f, 2500.0f));
    Craft* ghost = Make("skarn_scout.odf", 2, at + Vector3(-1500.0f, 0.0f, 1200.0f));
    Craft* doomed = Make("skarn_scout.odf", 2, at + Vector3(1500.0f, 0.0f, 1200.0f));
    ASSERT_TRUE(group[0] && group[1] && group[2] && target && ghost && doomed);
    HoldComputerStill(*GetGlobalAI(), 2);
    for (Craft* c : {target, ghost, doomed}) c->SetCommand(AiCmdInfo(CMD_STOP));
    const std::vector<EntityHandle> carrierHandles = {group[0]->GetHandle(), group[1]->GetHandle(),
                                                      group[2]->GetHandle()};
    const EntityHandle targetHandle = target->GetHandle(), ghostHandle = ghost->GetHandle(),
                       doomedHandle = doomed->GetHandle();
    g_Program.GameCycle(33);
    const auto save = [&](const std::string& name) {
        SaveTextAndBinary((m_dir / (name + "_text.sav")).string(), (m_dir / (name + ".sav")).string(),
                          name.c_str());
    };
    const auto load = [&](const std::string& file) {
        g_Program.GameClose();
        ReleaseGameState();
        return g_Program.GameOpen((m_dir / file).string().c_str(), nullptr, Program::kLoadFlagsGame);
    };
    ASSERT_NO_FATAL_FAILURE(save("start"));
    const auto craft = [](EntityHandle h) { return static_cast<Craft*>(HandleToLiveCraft(h)); };
    const auto stage = [] {
        for (AIFleet* a : GetAIFleetList())
            if (auto* f = dynamic_cast<BioPulseFleet*>(a)) return f->m_state;
        return -1;
    };
    // The scene from the start: the pulse ordered at once; the cloak and
    // the countdown when the fleet first closes in; saved 60 cycles later.
    struct Run {
        std::vector<uint32_t> checksums;
        int savedAt = -1;
        int32_t cloakState = -1;
        bool counting = false;
        int32_t stageAtSave = -1;
    };
    const auto play = [&](bool saveIt) {
        Run r;
        std::vector<Craft*> carriers;
        for (EntityHandle h : carrierHandles) carriers.push_back(craft(h));
        Order(carriers, *DeviceOf<BioPulse>(*carriers[0]), craft(targetHandle), true);
        int devicesAt = -1;
        for (int i = 0; i < 4000; ++i) {
            g_Program.GameCycle(33);
            if (devicesAt < 0 && stage() == 2) {
                devicesAt = i;
                Craft* g = craft(ghostHandle);
                Craft* d = craft(doomedHandle);
                Order({g}, *DeviceOf<CloakingDevice>(*g), nullptr, true);
                Order({d}, *DeviceOf<SelfDestruct>(*d), nullptr, true);
            }
            if (devicesAt < 0) continue;
            r.checksums.push_back(ComputeStateChecksum());
            if (i == devicesAt + 60) {
                r.savedAt = int(r.checksums.size());
                r.cloakState = craft(ghostHandle)->GetCloakState();
                r.counting = DeviceOf<SelfDestruct>(*craft(doomedHandle))->m_on;
                r.stageAtSave = stage();
                if (saveIt) save("mid");
            }
            if (r.savedAt > 0 && int(r.checksums.size()) >= r.savedAt + 400) break;
        }
        return r;
    };
    const Run first = play(true);
    ASSERT_GT(first.savedAt, 0) << "the fleet closed in";
    EXPECT_EQ(first.cloakState, CloakingDevice::CLOAKING) << "saved half cloaked";
    EXPECT_TRUE(first.counting) << "saved in the countdown";
    EXPECT_EQ(first.stageAtSave, 2) << "saved while the fleet closes in";
    for (const char* form : {"mid_text.sav", "mid.sav"}) {
        SCOPED_TRACE(form);
        ASSERT_TRUE(load(form));
        std::vector<uint32_t> loaded;
        for (size_t i = size_t(first.savedAt); i < first.checksums.size(); ++i) {
            g_Program.GameCycle(33);
            loaded.push_back(ComputeStateChecksum());
        }
        ExpectChecksumsGoOnFrom(loaded, first.checksums, first.savedAt);
    }
    ASSERT_TRUE(load("start_text.sav"));
    const Run second = play(false);
    ASSERT_GE(second.checksums.size(), size_t(first.savedAt));
    EXPECT_TRUE(std::equal(second.checksums.begin(), second.checksums.begin() + first.savedAt,
                           first.checksums.begin()))
        << "the second run from the start is the first";
}

}  // namespace
