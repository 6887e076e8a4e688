// The keyboard and mouse controls mode: held controls become the edges and
// triggers its layout binds, through the key map's own controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ui/UITestSupport.h"
#include "command/InterfaceState.h"
#include "command/PCControlsMode.h"
#include "ui/InputControls.h"
#include "ui/UIEvent.h"

namespace {

// Records each trigger name in firing order and then passes the call to the real mode, so whatever
// the mode does in its own FireEvent still happens while a test watches. The names are copied into
// strings, so the record does not depend on how long the passed pointer lives.
class RecordingControls : public PCControlsMode {
public:
    explicit RecordingControls(StandardContainer* parent) : PCControlsMode(parent) {}
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return PCControlsMode::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

// Firing and targeting each have two separate controls, one for the keyboard and one for the
// mouse, which lets a test hold either or both. The tests write control values directly, so the
// keys named here matter only for getting the controls into the table.
const char kMap[] =
    "toggle_NRG_Dist {\n + keyboard N\n}\n"
    "toggle_Enemy_List {\n + keyboard T\n}\n"
    "toggle_strat_map {\n + keyboard K\n}\n"
    "Scoreboard {\n + keyboard L\n}\n"
    "fire_primary {\n + keyboard Space\n}\n"
    "fire_primary_mouse {\n + mouse LeftBtn\n}\n"
    "DoTarget {\n + keyboard Tab\n}\n"
    "MouseDoTarget {\n + mouse RightBtn\n}\n"
    "mouse_wheel {\n + mouse Wheel\n}\n";

class PCControls : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        InputCloseControls();
        InitControlTable();
        // The size is reduced by one to leave out the literal's closing zero byte, so only the
        // map's text is read.
        ASSERT_EQ(ReadKeyMapText(kMap, sizeof(kMap) - 1), 1);
        m_mode = std::make_unique<RecordingControls>(nullptr);
        // The mode is switched on through the same event a layout would send, with the state
        // passed as text. This comes after the map is read, because the first update needs its
        // controls to exist.
        UIEvent on(GetMessageId("MODE_SET_ACTIVE"), "true");
        m_mode->HandleEvent(&on);
        ASSERT_TRUE(m_mode->IsActive());
        m_mode->Update(0.03f);  // looks the controls up
    }
    // The strategic view is global, so it is switched off here even when a test stops halfway with
    // it on. The mode goes before the controls are closed, since it has already looked them up.
    void TearDown() override {
        SetStrategicMapView(false);
        m_mode.reset();
        InputCloseControls();
    }
    // The value stays until it is set again, so a single Set to 1 acts as a key held down over all
    // the following steps.
    static void Set(const char* control, int32_t value) { *ControlsGetPointer(control) = value; }
    // The triggers one update fires, of those named.
    std::vector<std::string> Step(std::initializer_list<const char*> names) {
        m_mode->fired.clear();
        m_mode->Update(0.03f);
        std::vector<std::string> out;
        // Looping over the fired triggers on the outside keeps their order and their repeats.
        // Triggers that were not asked for are dropped, so a test does not fail over unrelated
        // ones fired in the same update.
        for (const std::string& f : m_mode->fired)
            for (const char* n : names)
                if (f == n) out.push_back(f);
        return out;
    }
    using List = std::vector<std::string>;
    std::unique_ptr<RecordingControls> m_mode;
};

TEST_F(PCControls, TheEnergyKeyOpensOnceClosesOnceAndTheStrategicViewClosesIt) {
    const auto nrg = {"NRGDistOn", "NRGDistOff"};
    Set("toggle_NRG_Dist", 1);
    EXPECT_EQ(Step(nrg), List{"NRGDistOn"});
    EXPECT_EQ(Step(nrg), List{});
    Set("toggle_NRG_Dist", 0);
    EXPECT_EQ(Step(nrg), List{"NRGDistOff"});
    EXPECT_EQ(Step(nrg), List{});
    Set("toggle_NRG_Dist", 1);
    EXPECT_EQ(Step(nrg), List{"NRGDistOn"});
    // The key is still at 1 here, so the closing comes from the view alone. Switching the view off
    // again reopens the display without a new press: it is open exactly while the key is held and
    // the view is off.
    SetStrategicMapView(true);
    EXPECT_EQ(Step(nrg), List{"NRGDistOff"});
    EXPECT_EQ(Step(nrg), List{}) << "no reopening while the map view is on";
    SetStrategicMapView(false);
    EXPECT_EQ(Step(nrg), List{"NRGDistOn"});
    Set("toggle_NRG_Dist", 0);
}

TEST_F(PCControls, TheEnemyListKeyGivesEdgesAndTheWheelStepsWhileItIsHeld) {
    const auto list = {"EnemyListOn", "EnemyListOff", "EnemyListUpTarget", "EnemyListDownTarget"};
    Set("mouse_wheel", 1);
    EXPECT_EQ(Step(list), List{}) << "the wheel alone steps nothing";
    Set("toggle_Enemy_List", 1);
    // The wheel is already at 1, yet the update that sees the key go down gives only the opening
    // edge; stepping begins with the next one.
    EXPECT_EQ(Step(list), List{"EnemyListOn"});
    EXPECT_EQ(Step(list), List{"EnemyListUpTarget"});
    EXPECT_EQ(Step(list), List{"EnemyListUpTarget"}) << "every update the wheel is up";
    // Only the sign counts: a wheel value of -2 still gives one step down per update.
    Set("mouse_wheel", -2);
    EXPECT_EQ(Step(list), List{"EnemyListDownTarget"});
    Set("mouse_wheel", 0);
    EXPECT_EQ(Step(list), List{});
    Set("toggle_Enemy_List", 0);
    EXPECT_EQ(Step(list), List{"EnemyListOff"});
    EXPECT_EQ(Step(list), List{});
}

TEST_F(PCControls, FireIsLatchedAcrossBothControlsAndTheMapKeyIsNot) {
    const auto fire = {"FirePrimary", "CeasePrimary"};
    Set("fire_primary", 1);
    EXPECT_EQ(Step(fire), List{"FirePrimary"});
    // The two controls act as one held state. Over the pairs 1/0, 1/1, 0/1 and 0/0 that state
    // changes only at the first and the last, so only those two updates fire a trigger.
    Set("fire_primary_mouse", 1);
    EXPECT_EQ(Step(fire), List{});
    Set("fire_primary", 0);
    EXPECT_EQ(Step(fire), List{}) << "the mouse still holds it";
    Set("fire_primary_mouse", 0);
    EXPECT_EQ(Step(fire), List{"CeasePrimary"});

    const auto map = {"ToggleStratMapOn", "ToggleStratMapOff"};
    Set("toggle_strat_map", 1);
    EXPECT_EQ(Step(map), List{"ToggleStratMapOn"});
    EXPECT_EQ(Step(map), List{}) << "once per press: held, the view stays";
    SetStrategicMapView(true);
    EXPECT_EQ(Step(map), List{}) << "still the same press";
    Set("toggle_strat_map", 0);
    EXPECT_EQ(Step(map), List{});
    // With the view now on, the new press fires the Off trigger instead of On: the view's state
    // picks the trigger, and the release between the presses fires neither.
    Set("toggle_strat_map", 1);
    EXPECT_EQ(Step(map), List{"ToggleStratMapOff"}) << "the next press";
    Set("toggle_strat_map", 0);
    EXPECT_EQ(Step(map), List{});
    SetStrategicMapView(false);

    const auto board = {"ToggleScoreboard"};
    Set("Scoreboard", 1);
    EXPECT_EQ(Step(board), List{"ToggleScoreboard"});
    EXPECT_EQ(Step(board), List{}) << "once per press";
    Set("Scoreboard", 0);
    EXPECT_EQ(Step(board), List{});
    Set("Scoreboard", 1);
    EXPECT_EQ(Step(board), List{"ToggleScoreboard"});
    Set("Scoreboard", 0);
}

TEST_F(PCControls, TheDoTargetKeyHoldsItsLatchAndTheMouseFiresBothEdges) {
    const auto target = {"DoTarget", "DoTargetRelease"};
    Set("DoTarget", 1);
    EXPECT_EQ(Step(target), List{"DoTarget"});
    EXPECT_EQ(Step(target), List{});
    Set("DoTarget", 0);
    EXPECT_EQ(Step(target), List({"DoTargetRelease"}));
    // The keyboard splits press and release over two updates, but the mouse control gives both in
    // one update, in that order, while its value is still 1.
    Set("MouseDoTarget", 1);
    EXPECT_EQ(Step(target), List({"DoTarget", "DoTargetRelease"}));
    Set("MouseDoTarget", 0);
}

}  // namespace
