// The interface's own small modes built from layouts: the in-game menu's
// options mode, the throttle's steps and tap, the context menu's rules on
// the highlighted target and the leaderboard mode that stands still while
// inactive.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../ui/UITestSupport.h"
#include "command/ContextMenu.h"
#include "command/InterfaceState.h"
#include "command/LeaderboardMode.h"
#include "command/OptionsMode.h"
#include "command/PCControlsMode.h"
#include "command/ThrottleControlMode.h"
#include "services/UserProfile.h"
#include "support/LogCapture.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"

namespace {

// Records every trigger it fires.
template <class Mode>
class Recording : public Mode {
public:
    explicit Recording(StandardContainer* parent) : Mode(parent) {}
    // The trigger is noted before the mode handles it, so the list keeps the order of the calls
    // even if handling one trigger fires another.
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return Mode::FireEvent(trigger, context);
    }
    std::vector<std::string> fired;
};

// A child that counts its updates.
class CountingComponent : public StandardComponent {
public:
    explicit CountingComponent(StandardContainer* parent) : StandardComponent(parent) {}
    // Counts the call and then passes it on, so the component still behaves like any other child.
    void Update(float dt) override {
        ++updates;
        StandardComponent::Update(dt);
    }
    int updates = 0;
};

// The interface gets pointers to these values. A map keeps its values in place when keys are
// added, so a pointer handed out earlier stays good until the map is cleared.
std::map<std::string, int32_t> s_controls;

class MenuModes : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        RegisterMenuModeElements();
        RegisterModeElements();
        s_controls.clear();
        GetUIInputHooks().controlsGetPointer = [](const char* name) -> const int32_t* {
            // Looking up a name that is not there adds it with 0, so a control no test has set
            // reads as not pressed.
            return &s_controls[name];
        };
        // Clearing the map ended the life of every value handed out before, so the interface is
        // told that its controls have changed once the new hook is in place.
        UIControlsChanged();
        SetTargetHighlightObject(nullptr);
    }
    void TearDown() override {
        GetUIInputHooks().controlsGetPointer = nullptr;
        UIControlsChanged();
    }
    // The event is built from the document's first element, so the document is kept alive until
    // HandleEvent has returned.
    static void Send(StandardComponent* to, const char* xml) {
        auto document = ParseXml(xml);
        UIEvent event(document->FirstChildElement());
        to->HandleEvent(&event);
    }
    template <class T>
    T* Build(StandardContainer& host, const char* xml) {
        // The document is held by the fixture and outlives this call. Another Build in the same
        // test replaces it. The result is null if the XML creates another type than T.
        m_document = ParseXml(xml);
        return dynamic_cast<T*>(host.CreateChildFromXml(m_document->FirstChildElement(), -1));
    }
    std::unique_ptr<LXMLDocument> m_document;
};

TEST_F(MenuModes, TheOptionsModeSaysPCBeforeItActivatesAndTheMenuKeyClosesItOncePerPress) {
    Recording<OptionsMode> mode(nullptr);
    Send(&mode, "<MODE_SET_ACTIVE val=\"true\"/>");
    ASSERT_TRUE(mode.IsActive());
    EXPECT_EQ(mode.fired, (std::vector<std::string>{"PC", "Activate"}));
    // Counts the "StartPress" triggers so far. The list is never cleared in this test, so the
    // later checks compare totals.
    const auto startPresses = [&mode] {
        int n = 0;
        for (const std::string& f : mode.fired) n += f == "StartPress";
        return n;
    };
    mode.Update(0.03f);
    EXPECT_EQ(startPresses(), 0) << "no key, no press";
    // The key is down from here until it is set to 0, across two updates and a closing. All of
    // that counts as one press.
    s_controls["mainMenu"] = 1;
    mode.Update(0.03f);
    EXPECT_EQ(startPresses(), 1) << "the menu key while open";
    mode.Update(0.03f);
    EXPECT_EQ(startPresses(), 1) << "held, it asks once";
    // The press that closed it does not open it again in the same update
    // (the screen's menu key fires "DoOptions" after the modes).
    Send(&mode, "<MODE_SET_ACTIVE val=\"false\"/>");
    // The key is still held from the press that closed the menu, so the request to open is refused
    // until an Update has seen the key released.
    Send(&mode, "<MODE_SET_ACTIVE val=\"true\"/>");
    EXPECT_FALSE(mode.IsActive());
    s_controls["mainMenu"] = 0;
    // This Update sees the key up, which ends the old press and lets the mode open again.
    mode.Update(0.03f);
    // The press that opens it does not close it.
    s_controls["mainMenu"] = 1;
    Send(&mode, "<MODE_SET_ACTIVE val=\"true\"/>");
    EXPECT_TRUE(mode.IsActive());
    // The key was already down when the mode opened, so this Update must not take it for a new
    // press. The total stays at 1 and the menu stays open.
    mode.Update(0.03f);
    EXPECT_EQ(startPresses(), 1);
    EXPECT_TRUE(mode.IsActive());
}

TEST_F(MenuModes, TheOptionsModeFindsItsPreviousButton) {
    StandardContainer host(nullptr);
    auto* mode =
        Build<OptionsMode>(host,
                           "<OptionsMode name=\"Menu\"><Children><StandardContainer name=\"Panel\"><Children>"
                           "<StandardButton name=\"Previous\"/></Children></StandardContainer></Children>"
                           "</OptionsMode>");
    ASSERT_NE(mode, nullptr);
    // The button lies inside Panel and not directly under the mode, so the search has to go below
    // the first level.
    ASSERT_NE(mode->GetPrevious(), nullptr);
    EXPECT_STREQ(mode->GetPrevious()->GetName(), "Previous");
}

// A step counts only if it is strictly greater or smaller than the speed. At 0.5 the next step up
// is 0.75, and at warp speed 10 the last smaller step is 1.
TEST_F(MenuModes, ThrottleStepsUpAndDownFromAnySpeedAndTheEngineSoundsAtTheirSteps) {
    const std::vector<float> steps = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    struct Case {
        const char* name;
        float speed;
        bool up;
        bool found;
        float next;
    } cases[] = {
        {"up from 0.3 takes the first greater step", 0.3f, true, true, 0.5f},
        {"down from 0.3 takes the last smaller step", 0.3f, false, true, 0.25f},
        {"up at 1 finds nothing", 1.0f, true, false, 0.0f},
        {"down at 0 finds nothing", 0.0f, false, false, 0.0f},
        {"up from a step takes the next", 0.5f, true, true, 0.75f},
        {"down from warp speed takes full impulse", 10.0f, false, true, 1.0f},
    };
    for (const Case& c : cases) {
        // The value is compared only when a step was found, so the test says nothing about what a
        // failed search leaves in it.
        float next = -1.0f;
        EXPECT_EQ(ThrottleControlMode::NextStep(steps, c.speed, c.up, next), c.found) << c.name;
        if (c.found) EXPECT_FLOAT_EQ(next, c.next) << c.name;
    }
    // Leaving 0 gives sound 1 and arriving at 1 gives sound 2. A jump from 0 straight to 1 meets
    // both conditions and gives 2, and a change that meets neither, such as 1 to 10, gives 0.
    struct Sound {
        float from, to;
        int32_t which;
    } sounds[] = {{0.0f, 0.25f, 1}, {0.75f, 1.0f, 2}, {0.25f, 0.5f, 0}, {0.0f, 1.0f, 2}, {1.0f, 10.0f, 0}};
    for (const Sound& s : sounds)
        EXPECT_EQ(ThrottleControlMode::StartSoundOf(s.from, s.to), s.which) << s.from << " to " << s.to;
}

TEST_F(MenuModes, ThrottleStepsSkipWhatIsNoNumberAndAreSortedWithAWarning) {
    StandardContainer host(nullptr);
    // The steps are read while the mode is built, so the capture has to start before Build to
    // catch the warnings.
    LogCapture log({&LogInterface()});
    auto* mode = Build<ThrottleControlMode>(
        host,
        "<ThrottleControlMode name=\"Throttle\"><Properties><ImpulseSteps>"
        "<Step>0.5</Step><Step>nan</Step><Step>0</Step><Step>inf</Step><Step></Step><Step>1</Step>"
        "</ImpulseSteps></Properties></ThrottleControlMode>");
    ASSERT_NE(mode, nullptr);
    // What is left after the filter is 0.5, 0, 0 and 1 in the layout's order. Sorting gives 0, 0,
    // 0.5, 1, and the repeated 0 is kept.
    EXPECT_EQ(mode->GetImpulseSteps(), (std::vector<float>{0.0f, 0.0f, 0.5f, 1.0f}))
        << "the empty step is 0; nan and inf are left out";
    // Each rejected step must be named in the log, and the change of order must be reported on its
    // own.
    const std::string text = log.Finish();
    EXPECT_NE(text.find("\"nan\" is not a finite number"), std::string::npos) << text;
    EXPECT_NE(text.find("\"inf\" is not a finite number"), std::string::npos) << text;
    EXPECT_NE(text.find("not in increasing order: sorted"), std::string::npos) << text;
}

// The flag starts true, and only the throttle mode event clears it. Deactivation sets it again, so
// one long hold does not spoil the next tap.
TEST_F(MenuModes, AThrottleTapIsAnActivationWithNoThrottleModeEventBeforeItsDeactivation) {
    ThrottleControlMode mode(nullptr);
    EXPECT_TRUE(mode.GetTapFlag());
    Send(&mode, "<MODE_SET_ACTIVE val=\"true\"/>");
    Send(&mode, "<MODE_SET_THROTTLE_MODE/>");
    EXPECT_FALSE(mode.GetTapFlag()) << "held for stepping";
    Send(&mode, "<MODE_SET_ACTIVE val=\"false\"/>");
    EXPECT_TRUE(mode.GetTapFlag()) << "set again on deactivation";
    Send(&mode, "<MODE_SET_ACTIVE val=\"true\"/>");
    EXPECT_TRUE(mode.GetTapFlag());
}

// The rules name buttons: "Missing" has a rule but no button, and "Other" has a button but no
// rule. The buttons start hidden, so one seen after the activation was shown by it.
const char kMenu[] =
    "<ContextMenu name=\"TargetActions\"><Properties><ContextRules>"
    "<Attack><Object><Include><Team>Enemy</Team></Include></Object></Attack>"
    "<Missing><Object><Include><Team>Enemy</Team></Include></Object></Missing>"
    "<GoTo><Object><Exclude><Team>Enemy</Team></Exclude></Object></GoTo>"
    "</ContextRules></Properties><Children>"
    "<StandardButton name=\"Attack\"><Properties visible=\"false\"/></StandardButton>"
    "<StandardButton name=\"GoTo\"><Properties visible=\"false\"/></StandardButton>"
    "<StandardButton name=\"Other\"><Properties visible=\"false\"/></StandardButton>"
    "</Children></ContextMenu>";

TEST_F(MenuModes, WithNoHighlightEveryNamedChildOfTheContextMenuShowsAndAMissingOneIsSkipped) {
    StandardContainer host(nullptr);
    auto* menu = Build<ContextMenu>(host, kMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->HasRules());
    Send(menu, "<UI_ACTIVATE/>");
    // The Attack rule takes only the enemy team and the GoTo rule leaves that team out. Both
    // buttons showing means that the filters are not applied while nothing is highlighted.
    EXPECT_TRUE(menu->FindChild("Attack", nullptr)->IsVisible());
    EXPECT_TRUE(menu->FindChild("GoTo", nullptr)->IsVisible());
    EXPECT_FALSE(menu->FindChild("Other", nullptr)->IsVisible()) << "no rule names it";
}

TEST_F(MenuModes, AContextMenuWithoutRulesChangesNothingWhenActivated) {
    StandardContainer host(nullptr);
    auto* menu =
        Build<ContextMenu>(host,
                           "<ContextMenu name=\"Plain\"><Children><StandardButton name=\"A\">"
                           "<Properties visible=\"false\"/></StandardButton></Children></ContextMenu>");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->HasRules());
    Send(menu, "<UI_ACTIVATE/>");
    // The button stays as the layout set it. A menu without rules must not be treated as one whose
    // rules all hold.
    EXPECT_FALSE(menu->FindChild("A", nullptr)->IsVisible());
}

// The highlight's menu beside its reticle: at the screen's right or bottom
// edge it goes to the reticle's other side, and back once there is room.
TEST_F(MenuModes, AContextMenuBesideAParentAtTheScreensEdgeGoesToTheParentsOtherSide) {
    StandardContainer host(nullptr);
    auto* menu =
        Build<ContextMenu>(host,
                           "<ContextMenu name=\"TargetActions\"><Properties>"
                           "<Region x=\"40\" y=\"18\" u=\"72\" v=\"72\"/></Properties></ContextMenu>");
    ASSERT_NE(menu, nullptr);
    const Rect2f screen = GetUIFrameworkState().screenRect;
    ASSERT_EQ(screen.width, 1024.0f);
    ASSERT_EQ(screen.height, 768.0f);
    struct Case {
        // The other side is parent size - offset - menu size: 32 - 40 - 72 = -80 across and 32 -
        // 18 - 72 = -58 down. Across, the menu fits while parentX + 40 + 72 is at most 1024, so
        // 912 just fits and 913 does not.
        float parentX, parentY, x, y;
        const char* where;
    } cases[] = {
        {100, 100, 40, 18, "room on both axes"},
        {992, 100, -80, 18, "at the right edge: on the left, the same gap"},
        {100, 736, 40, -58, "at the bottom edge: above"},
        {992, 736, -80, -58, "in the corner: both"},
        {900, 100, 40, 18, "back where it fits again"},
        {912, 100, 40, 18, "its right side just on the screen"},
        {913, 100, -80, 18, "one pixel beyond"},
    };
    for (const Case& c : cases) {
        // One menu goes through all the rows, so the placement must start from the layout's offset
        // each time. Otherwise the row that has room again after the corner would keep -80 and
        // -58.
        host.SetRegion(Rect2f(c.parentX, c.parentY, 32.0f, 32.0f));
        menu->Update(0.03f);
        EXPECT_EQ(menu->GetLayoutRegion().x, c.x) << c.where;
        EXPECT_EQ(menu->GetLayoutRegion().y, c.y) << c.where;
        const Rect2f shown = menu->GetScreenRect();
        EXPECT_LE(shown.x + shown.width, screen.width) << c.where;
        EXPECT_LE(shown.y + shown.height, screen.height) << c.where;
    }
}

TEST_F(MenuModes, AnInactiveLeaderboardModeKeepsItsChildrenStillAndRowChoicesTravelOn) {
    RecordingContainer host(nullptr);
    auto* mode = Build<LeaderboardMode>(
        host,
        "<LeaderboardMode name=\"Leaderboard\"><Properties updateInactive=\"true\"/></LeaderboardMode>");
    ASSERT_NE(mode, nullptr);
    // Makes sure the layout's flag was really read. Without this, a child standing still would
    // prove nothing about the flag being overruled.
    ASSERT_TRUE(mode->UpdatesInactive());
    auto* child = new CountingComponent(mode);
    mode->AppendChild(child);
    mode->Update(0.03f);
    EXPECT_EQ(child->updates, 0) << "inactive, whatever updateInactive says";
    Send(mode, "<MODE_SET_ACTIVE val=\"true\"/>");
    mode->Update(0.03f);
    EXPECT_EQ(child->updates, 1);
    // Events that reached the host during the activation are dropped, so the list holds only what
    // the row choice sends.
    host.seen.clear();
    Send(mode, "<LEADERBOARD_SELECT_ROW row=\"2\"/>");
    EXPECT_EQ(host.seen, (std::vector<std::string>{"LEADERBOARD_SELECT_ROW"})) << "no mode handles it";
}

TEST_F(MenuModes, TheKeyboardModeHidesThePointerAsItActivatesUnlessTheParabolicCameraSteersIt) {
    // The camera kind is global, so it is saved here and put back after the loop.
    const int32_t kind = g_cameraKind;
    struct Case {
        const char* name;
        int32_t camera;
        bool hidden;
    } cases[] = {{"the tactical camera", CAMERA_KIND_TACTICAL, true},
                 {"the parabolic camera keeps it", CAMERA_KIND_PARABOLIC, false}};
    for (const Case& c : cases) {
        // The camera is chosen before the mode is activated, because the decision to hide the
        // pointer is made at that moment.
        g_cameraKind = c.camera;
        GetCursorInterface().SetCursorHidden(false);
        // Each case gets a new mode that starts out inactive, so the event is a real activation
        // both times.
        PCControlsMode mode(nullptr);
        Send(&mode, "<MODE_SET_ACTIVE val=\"true\"/>");
        EXPECT_TRUE(mode.IsActive()) << c.name;
        EXPECT_EQ(GetCursorInterface().IsCursorHidden(), c.hidden) << c.name;
    }
    g_cameraKind = kind;
    // The second case leaves the pointer visible anyway, but this line keeps later tests from
    // depending on the order of the cases.
    GetCursorInterface().SetCursorHidden(false);
}

}  // namespace
