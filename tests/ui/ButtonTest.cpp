// Buttons driven by the input snapshot's controls: what clicks and what does
// not, the state sprites, the triggers and the shared button colours.
#include "ui/StandardButton.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "support/StarterDataFolder.h"

namespace {

// Drives real buttons in a root container through a fake set of input controls and checks what
// they fire, show and store. A test sets the cursor and the control values, updates the root once
// per step, and then reads the click count, the recorded triggers or the button's state. The
// controls, the click count and the framework state are globals, so the fixture resets them around
// each test. The last tests do without the fixture and cover sounds, the shared colours and the
// two-state button.
std::map<std::string, int32_t> g_controls;
// Hands out the address of the value inside the map. Map nodes do not move, so later writes
// through g_controls are seen by whoever kept the pointer. An unknown name gives null.
const int32_t* FakeControl(const char* name) {
    auto found = g_controls.find(name);
    return found == g_controls.end() ? nullptr : &found->second;
}

class RecordingButton : public StandardButton {
public:
    explicit RecordingButton(StandardContainer* parent) : StandardButton(parent) {}
    // Records the trigger first and then passes it on, so the button behaves as it would without
    // the recording.
    int FireEvent(const char* trigger, const void* context) override {
        fired.push_back(trigger);
        return StandardButton::FireEvent(trigger, context);
    }
    int Count(const char* trigger) const {
        int n = 0;
        // The comparison is by text, and its true or false is added as 1 or 0.
        for (const std::string& f : fired) n += f == trigger;
        return n;
    }
    std::vector<std::string> fired;
};

int g_clicks = 0;
// Shared by the three fixture buttons; it ignores which one was clicked, so g_clicks is the total
// over all of them.
void CountClick(StandardButton*, int) { ++g_clicks; }

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetUIState();
        // Assigning a new map ends the life of the old values' addresses. Pointers resolved in an
        // earlier test must not be used again.
        g_controls = {{"left_click", 0}, {"left_hold", 0}, {"right_click", 0}, {"right_hold", 0}};
        GetUIInputHooks().controlsGetPointer = FakeControl;
        UIControlsChanged();  // the map above is new: resolved controls look again
        g_clicks = 0;
        m_root.SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        // The buttons lie side by side, 80 wide with gaps of 20: b0 covers x 100 to 180, b1 200 to
        // 280 and b2 300 to 380, all at y 100 to 130. The tests use (140, 110) as a point on b0
        // and x = 600 as a point on none.
        for (int i = 0; i < 3; ++i) {
            auto* b = new RecordingButton(&m_root);
            b->SetName(("b" + std::to_string(i)).c_str());
            b->SetRegion(Rect2f(100.0f + 100.0f * i, 100.0f, 80.0f, 30.0f));
            b->SetClickCallback(CountClick, i);
            m_root.AppendChild(b);
        }
        // Makes the root the container that owns the cursor, so its children can be hovered and
        // clicked.
        GetUIFrameworkState().cursorContainer = &m_root;
    }
    void TearDown() override {
        // Puts the default hooks back, so that no later test reads its controls from this file's
        // map.
        GetUIInputHooks() = UIInputHooks();
        ResetUIState();
    }
    // The cast holds because the tests add nothing but recording buttons to the root. The number
    // is a child index, so removing a child shifts those after it.
    RecordingButton* Button(int i) { return static_cast<RecordingButton*>(m_root.GetChild(i)); }
    void CursorAt(int x, int y) {
        GetUIFrameworkState().cursorX = x;
        GetUIFrameworkState().cursorY = y;
    }
    // One update with the mouse button's click and hold as given.
    void Step(int x, int y, bool click, bool hold, bool right = false) {
        CursorAt(x, y);
        g_controls[right ? "right_click" : "left_click"] = click;
        g_controls[right ? "right_hold" : "left_hold"] = hold;
        m_root.Update(0.016f);
        // A click lasts for one update and is cleared here, whereas the hold value stays until the
        // next step changes it.
        g_controls[right ? "right_click" : "left_click"] = 0;
    }

    StandardContainer m_root{nullptr};
};

TEST_F(ButtonTest, AClickIsAReleaseOverTheButtonAfterAPressOverIt) {
    // The middle rows differ in which end of the gesture misses the button. Both must give no
    // click, so neither the press nor the release is enough alone.
    const struct {
        const char* name;
        int pressX, releaseX;
        bool right;
        int clicks;
    } cases[] = {
        {"press and release on", 140, 140, false, 1},
        {"press on, move off, release", 140, 600, false, 0},
        {"press off, move on, release", 600, 140, false, 0},
        {"right button", 140, 140, true, 1},
    };
    for (const auto& c : cases) {
        g_clicks = 0;
        Button(0)->fired.clear();
        // Three updates make one gesture: press, move with the button held down, release. The
        // click may come only from the last.
        Step(c.pressX, 110, true, true, c.right);
        Step(c.releaseX, 110, false, true, c.right);
        Step(c.releaseX, 110, false, false, c.right);
        EXPECT_EQ(g_clicks, c.clicks) << c.name;
        EXPECT_EQ(Button(0)->Count("Click"), c.clicks) << c.name;
    }
}

TEST_F(ButtonTest, ADisabledButtonShowsGrayAndFiresNothingUntilEnabled) {
    // The new value travels in the event under the name "val"; the same message both disables and
    // enables.
    UIEvent off(UIMessage(UIMSG_SET_ENABLED));
    off.SetBool(false, "val");
    Button(0)->HandleEvent(&off);
    Step(140, 110, true, true);
    Step(140, 110, false, false);
    EXPECT_EQ(Button(0)->GetCurrentStateName(), "Default") << "no \"Gray\" state: the fallback";
    EXPECT_FALSE(Button(0)->IsEnabled());
    EXPECT_EQ(Button(0)->Count("Enter"), 0);
    EXPECT_EQ(g_clicks, 0);
    UIEvent on(UIMessage(UIMSG_SET_ENABLED));
    on.SetBool(true, "val");
    Button(0)->HandleEvent(&on);
    // Enabling brings the button to state 1, the normal one. State 0 is the disabled one and state
    // 2 is on.
    EXPECT_EQ(Button(0)->GetButtonState(), 1);
    // The cursor leaves the button first, so the press that follows is a new gesture and not the
    // rest of the one made while disabled.
    Step(600, 600, false, false);
    Step(140, 110, true, true);
    Step(140, 110, false, false);
    EXPECT_EQ(g_clicks, 1);
    // An "on" button stays on when enabled again.
    Button(1)->SetButtonState(2);
    // Enabling must not reset every button to 1, or a button that is on would go off whenever its
    // screen enabled it again.
    Button(1)->HandleEvent(&on);
    EXPECT_EQ(Button(1)->GetButtonState(), 2);
}

TEST_F(ButtonTest, StateSpritesFollowHoverPressAndDisable) {
    // This button names a sprite for each state, unlike the fixture's buttons, which fall back to
    // "Default". It covers x 100 to 180 and y 300 to 330, clear of the others.
    auto doc = ParseXml(
        "<StandardButton name=\"s\"><Properties image=\"button_norm\"><Region x=\"100\" y=\"300\" u=\"80\" "
        "v=\"30\"/><States><Default image=\"button_norm\"/><Norm image=\"button_norm\"/><High "
        "image=\"button_high\"/><Sel image=\"button_sel\"/><Gray image=\"button_gray\"/></States>"
        "</Properties></StandardButton>");
    auto* b = new RecordingButton(&m_root);
    b->ReadProperties(doc->FirstChildElement());
    m_root.AppendChild(b);
    Step(600, 600, false, false);
    EXPECT_EQ(b->GetCurrentStateName(), "Norm");
    Step(140, 310, false, false);
    EXPECT_EQ(b->GetCurrentStateName(), "High");
    Step(140, 310, true, true);
    EXPECT_EQ(b->GetCurrentStateName(), "Sel");
    // After the release the cursor is still over the button, so it goes back to the hover sprite
    // and not to the normal one.
    Step(140, 310, false, false);
    EXPECT_EQ(b->GetCurrentStateName(), "High");
    // State 0 wins over hovering: the cursor has not moved, yet the gray sprite shows.
    b->SetButtonState(0);
    Step(140, 310, false, false);
    EXPECT_EQ(b->GetCurrentStateName(), "Gray");
}

TEST_F(ButtonTest, HoveringFiresEnterAndExitOnceEach) {
    // One step off the button settles the hover state, and whatever it fired is thrown away before
    // the counting starts.
    Step(600, 600, false, false);
    Button(0)->fired.clear();
    // Repeated updates at the same place must not fire again; the triggers belong to the change,
    // not to being there.
    for (int i = 0; i < 3; ++i) Step(140, 110, false, false);
    for (int i = 0; i < 3; ++i) Step(600, 600, false, false);
    EXPECT_EQ(Button(0)->Count("Enter"), 1);
    EXPECT_EQ(Button(0)->Count("Exit"), 1);
}

TEST_F(ButtonTest, PressedExLeavesOnlyOneButtonPressed) {
    UIEvent press(UIMessage(UIMSG_SET_PRESSED));
    // One button on each side of the middle one is pressed, so the exclusive press must release
    // siblings both before and after its receiver.
    Button(0)->HandleEvent(&press);
    Button(2)->HandleEvent(&press);
    UIEvent exclusive(UIMessage(UIMSG_SET_PRESSED_EX));
    Button(1)->HandleEvent(&exclusive);
    EXPECT_FALSE(Button(0)->IsPressed());
    EXPECT_TRUE(Button(1)->IsPressed());
    EXPECT_FALSE(Button(2)->IsPressed());
}

// Deletes the button while its own Click call is still running, as a button that closes its screen
// would.
void CloseButton(StandardButton* button, int) { delete button; }

TEST_F(ButtonTest, AClickWhoseCallbackClosesTheButtonStopsThere) {
    RecordingButton* b = Button(1);
    // Taken out of the root first, so the root does not keep a pointer to a button that the
    // callback deletes.
    m_root.RemoveChild(b);
    b->SetClickCallback(CloseButton, 0);
    // The safe pointer turns null when its object is deleted. After the click it is the one way to
    // ask, since b itself is dangling.
    LSafePointer<StandardComponent> alive(b);
    b->Click();  // no "Click" trigger, no sound: the button is gone
    EXPECT_EQ(alive.Get(), nullptr);
}

TEST_F(ButtonTest, TextMessagesSetAndCopyTheLabel) {
    UIEvent text(UIMessage(UIMSG_SET_TEXT), "GUI_OK");
    Button(0)->HandleEvent(&text);
    EXPECT_EQ(Button(0)->GetLabel(), "GUI_OK");
    UIEvent copy(UIMessage(UIMSG_COPY_TEXT));
    copy.SetString("b2", "name");
    // The receiver is the source: b0 gets the message, and its label is written to the child named
    // in it, here b2.
    Button(0)->HandleEvent(&copy);
    EXPECT_EQ(Button(2)->GetLabel(), "GUI_OK");
}

TEST(ButtonSounds, AnUnknownSoundBecomesTheSmallClickAndTheSilentDefaultStays) {
    StarterDataFolder data;
    ASSERT_TRUE(data.Entered());
    // The types must be registered before the headers are read, and the tables created before they
    // are loaded. Without loaded tables no sound name could be told from an unknown one.
    RegisterDataTypes();
    DbDefHeaders::ReadAllHeaders();
    SoundTablesCreate();
    SoundTablesLoad();
    StandardContainer root(nullptr);
    auto doc = ParseXml(
        "<L><StandardButton><Properties clickSound=\"VX_NoSuchSound\" rolloverSound=\"VX_NOSOUND\"/>"
        "</StandardButton><StandardButton><Properties/></StandardButton></L>");
    StandardButton a(&root), b(&root);
    a.ReadProperties(doc->FirstChildElement()->FirstChildElement());
    // An unknown name is replaced, but VX_NOSOUND is a deliberate choice of silence and is kept.
    EXPECT_EQ(a.GetClickSound(), "VX_UI_Button_Small_1");
    EXPECT_EQ(a.GetRolloverSound(), "VX_NOSOUND");
    b.ReadProperties(doc->FirstChildElement()->FirstChildElement()->NextSiblingElement());
    // Properties without a sound attribute give an empty name, which differs from the VX_NOSOUND
    // of a button that never read any.
    EXPECT_EQ(b.GetClickSound(), "");
    StandardButton plain(&root);
    EXPECT_EQ(plain.GetClickSound(), "VX_NOSOUND");
    SoundTablesDestroy();
}

TEST(ButtonDisplay, ContainersResetTheSharedColoursAndReadTheirOwn) {
    StandardContainer root(nullptr);
    auto doc = ParseXml(
        "<StandardContainer><Properties><ColorNormal r=\"255\" g=\"0\" b=\"0\"/></Properties>"
        "</StandardContainer>");
    root.ReadProperties(doc->FirstChildElement());
    // The attributes run from 0 to 255 and are stored from 0 to 1, so 255 becomes 1.0.
    EXPECT_FLOAT_EQ(GetButtonColorNormal().r, 1.0f);
    EXPECT_FLOAT_EQ(GetButtonColorNormal().g, 0.0f);
    auto plain = ParseXml("<StandardContainer/>");
    // The colours are shared by all buttons. Reading an element without colours has to set the
    // defaults again, or the red of the first read would leak into the next screen.
    root.ReadProperties(plain->FirstChildElement());
    EXPECT_FLOAT_EQ(GetButtonColorNormal().g, 0.6976f);
    EXPECT_FLOAT_EQ(GetButtonColorMouseOver().r, 0.8398f);
}

TEST(TwoStateButton, TheHideButtonStepsThePanelFlagsInOrder) {
    // Stands in for a screen: it stores the flags that the button sets and queries through its
    // parent, with the first flag on at the start.
    struct Panel : StandardContainer {
        Panel() : StandardContainer(nullptr) {}
        bool f[4] = {true, false, false, false};
        bool hideState = false;
        void PanelSet0(bool v) override { f[0] = v; }
        bool PanelQuery0() override { return f[0]; }
        void PanelSet1(bool v) override { f[1] = v; }
        bool PanelQuery1() override { return f[1]; }
        void PanelSet2(bool v) override { f[2] = v; }
        bool PanelQuery2() override { return f[2]; }
        bool PanelQuery3() override { return f[3]; }
        void PanelSet3(bool v) override { f[3] = v; }
        void PanelSet4(bool v) override { hideState = v; }
    } panel;
    auto* hide = new StandardTwoStateButton(&panel);
    // The first label is for the off state and the second for the on state.
    hide->SetLabels("GUI_SHOW", "GUI_HIDE");
    panel.AppendChild(hide);
    // first -> second (off), second -> third (on), third -> second (off).
    const struct {
        bool after[4];
        bool on;
    } steps[] = {{{false, true, false, false}, false},
                 {{false, false, true, false}, true},
                 {{false, true, false, false}, false}};
    // The steps build on one another. From the third press on the panel swaps between the second
    // and third flags; the first does not come back and the fourth is never set.
    for (const auto& s : steps) {
        hide->ControllerPress(12);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(panel.f[i], s.after[i]) << i;
        EXPECT_EQ(panel.hideState, s.on);
        EXPECT_EQ(hide->GetState(), s.on);
        EXPECT_EQ(hide->GetLabel(), s.on ? "GUI_HIDE" : "GUI_SHOW");
    }
}

}  // namespace
