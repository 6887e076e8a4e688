// The choosing widgets under a player's mouse: the real program's front end,
// SDL events pushed into its window and read by its own input road (the
// platform's messages, the mouse driver, the sampling, the named controls),
// each shell frame stepping the interface by the front end's fixed 0.02 s.
// On the sound screen a held cap of the music list steps at the press and
// then each 0.5 s, and one wheel notch steps once; on a display of the test
// over that screen a scroll region's thumb is dragged, and a menu button's
// list opens on a click, chooses an item once and closes on a click outside;
// a wheel notch back on the first item of a list without wrap steps nothing
// but plays its click, the fallback of a sound the table lacks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FrontEndScript.h"
#include "ProgramProcessFixture.h"
#include "core/LDataTypes.h"
#include "audio/AudioManager.h"
#include "audio/JukeBox.h"
#include "audio/SoundTables.h"
#include "core/LXML.h"
#include "shell/OptionsScreens.h"
#include "support/SdlEvents.h"
#include "ui/DisplayInterface.h"
#include "ui/StandardMenuButton.h"
#include "ui/StandardScrollList.h"
#include "ui/StandardScrollRegion.h"
#include "ui/StandardSprite.h"

namespace {

constexpr float kShellDt = 0.02f;  // the front end's step a frame (cfg_MainMenuFakeDtPC)

// A list at its first item without wrap, whose click sound the sound table
// lacks: a "Click" renames it.
const char* const kQuietList = R"(<ChoosingDisplay><Children>
  <StandardScrollList name="Quiet"><Properties capWidth="32" wrap="false" clickSound="VX_NoSuchSound">
    <Region x="100" y="600" u="300" v="32"/>
    <LeftCap><Properties><States><Default image="list_cap_left"/></States></Properties></LeftCap>
    <RightCap><Properties><States><Default image="list_cap_right"/></States></Properties></RightCap>
  </Properties>
  <Events><Click><UI_SET_NAME val="QuietClicked"/></Click></Events>
  <Children><StandardSprite name="A"/><StandardSprite name="B"/></Children></StandardScrollList>
</Children></ChoosingDisplay>)";

// Held over the screen the test opened: a region whose content is taller
// than its view, and a menu button whose list is drawn above it.
class ChoosingDisplay : public DisplayInterface {
public:
    ChoosingDisplay() {
        SetName("ChoosingDisplay");
        SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
    }
    bool CanHoldCursor() override { return true; }
};

int s_reports = 0;
float s_reported = -1.0f;
void OnMenuChoice(StandardMenuButton* button) {
    ++s_reports;
    s_reported = button->GetValue();
}

struct Center {
    int x, y;
};
Center CentreOf(const Rect2f& r) { return {int(r.x + r.width * 0.5f), int(r.y + r.height * 0.5f)}; }

// The frames after the sound screen is up, one phase after another.
struct Road {
    uint32_t window = 0;
    bool active = false, done = false;
    int frame = 0;
    // The music list: its selection each frame of the hold.
    StandardScrollList* list = nullptr;
    std::vector<int> holdSteps;  // frames (from the press) at which the index grew
    int pressFrame = -1, lastIndex = -1, indexBeforeWheel = -1, indexAfterWheel = -1;
    // The display of the test.
    ChoosingDisplay* display = nullptr;
    StandardScrollRegion* region = nullptr;
    StandardMenuButton* menu = nullptr;
    StandardScrollList* quiet = nullptr;
    std::string quietSound, quietName;
    int quietIndex = -2, soundsBefore = -1, soundsAfter = -1;
    Rect2f thumbBefore;
    float ratio = 0.0f, targetAfterDrag = -1.0f, currentAfterDrag = -1.0f;
    bool openedByClick = false, closedByChoice = false, reopened = false, closedOutside = false;
    int reportsAfterChoice = -1, reportsAfterOutside = -1;
    float valueAfterChoice = -1.0f, valueAfterOutside = -1.0f;
    std::string labelAfterChoice;

    void Build() {
        display = new ChoosingDisplay;
        LXMLDocument layout;
        layout.Parse(kQuietList);
        display->ReadProperties(layout.FirstChildElement());
        display->SetRegion(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        quiet = dynamic_cast<StandardScrollList*>(display->FindChild("Quiet", nullptr));
        display->Register(UILAYER_FRONT_END, 100);
        region = new StandardScrollRegion(display);
        region->SetSliderWidth(32);  // a layout's default
        region->SetRegion(Rect2f(100.0f, 300.0f, 300.0f, 200.0f));
        auto* tall = new StandardSprite(region);
        tall->SetRegion(Rect2f(0.0f, 0.0f, 260.0f, 800.0f));
        region->AppendChild(tall);
        display->AppendChild(region);
        // The list above the display that holds it.
        menu = new StandardMenuButton(display, &OnMenuChoice, 0, 120);
        menu->SetStateImage("button_norm", "All");
        menu->SetRegion(Rect2f(600.0f, 300.0f, 200.0f, 32.0f));
        menu->AddItem("Easy", 0.0f);
        menu->AddItem("Normal", 1.0f);
        menu->AddItem("Very hard", 2.0f);
        menu->SetSelection("Normal", 1.0f);
        display->AppendChild(menu);
        display->SetVisible(true);
    }
    void Remove() {
        PulldownMenuDisplay* pulldown = menu->GetMenu();
        DisplayInterface::Unregister(display, UILAYER_FRONT_END);
        delete display;   // the menu button marks its list to go after its next draw
        delete pulldown;  // its own destructor takes it off the lists
        display = nullptr;
    }
    Rect2f ItemOnScreen(int i) const {
        const PulldownMenuDisplay::Item& item = menu->GetMenu()->GetItems()[size_t(i)];
        const Rect2f at = menu->GetMenu()->GetScreenRect();
        return Rect2f(at.x + item.rect.x, at.y + item.rect.y, at.width, item.rect.height);
    }

    // A move to p, a press and a release a few frames apart, from frame f0.
    void ClickAt(int f0, Center p) {
        if (frame == f0) PushMotion(window, p.x, p.y);
        if (frame == f0 + 2) PushMouseButton(window, SDL_BUTTON_LEFT, true, p.x, p.y);
        if (frame == f0 + 4) PushMouseButton(window, SDL_BUTTON_LEFT, false, p.x, p.y);
    }

    void Frame() {
        const int f = frame++;
        // 1. The music list's right cap held 62 frames (1.24 s).
        if (f == 0) {
            list = dynamic_cast<StandardScrollList*>(frontend::FindFrontEnd("MusicVolumeScrollList"));
            if (!list) {
                done = true;
                return;
            }
            lastIndex = list->GetSelectedIndex();
            const Center c = CentreOf(list->GetRightCap()->GetScreenRect());
            PushMotion(window, c.x, c.y);
        }
        const Center cap = CentreOf(list->GetRightCap()->GetScreenRect());
        if (f == 3) {
            PushMouseButton(window, SDL_BUTTON_LEFT, true, cap.x, cap.y);
            pressFrame = f;
        }
        if (pressFrame >= 0 && f > pressFrame && f <= pressFrame + 66) {
            // The frame's update ran before this hook: the index is that frame's.
            const int index = list->GetSelectedIndex();
            if (index != lastIndex) holdSteps.push_back(f - pressFrame - 1);
            lastIndex = index;
        }
        if (f == pressFrame + 62) PushMouseButton(window, SDL_BUTTON_LEFT, false, cap.x, cap.y);
        // 2. One wheel notch over the list's item.
        const Center items = CentreOf(list->GetItemContainer()->GetScreenRect());
        if (f == 80) PushMotion(window, items.x, items.y);
        if (f == 84) {
            indexBeforeWheel = list->GetSelectedIndex();
            PushWheel(window, 1);
        }
        if (f == 94) indexAfterWheel = list->GetSelectedIndex();
        if (f < 100) return;
        // 3. The region's vertical thumb dragged 50 pixels down.
        if (f == 100) Build();
        if (f < 104) return;
        if (f == 104) {
            thumbBefore = region->GetVerticalThumb();
            const Vector2 view = region->GetViewSize(), content = region->GetContentSize();
            const Rect2f track = region->GetVerticalTrack();
            ratio = (content.y - view.y) / (track.height - thumbBefore.height);
        }
        const Center thumb = CentreOf(thumbBefore);
        if (f == 104) PushMotion(window, thumb.x, thumb.y);
        if (f == 106) PushMouseButton(window, SDL_BUTTON_LEFT, true, thumb.x, thumb.y);
        for (int k = 1; k <= 5; ++k)
            if (f == 107 + k) PushMotion(window, thumb.x, thumb.y + 10 * k);
        if (f == 116) PushMouseButton(window, SDL_BUTTON_LEFT, false, thumb.x, thumb.y + 50);
        if (f == 120) {
            targetAfterDrag = region->GetTarget().y;
            currentAfterDrag = region->GetCurrent().y;
        }
        // 4. The menu: a click on the button opens the list, a click on its
        // last item chooses it, and after a second opening a click outside
        // closes it.
        ClickAt(130, CentreOf(menu->GetScreenRect()));
        if (f == 140) openedByClick = menu->IsOpen() && menu->GetMenu()->IsOpen();
        if (f >= 141 && f < 147 && openedByClick) ClickAt(141, CentreOf(ItemOnScreen(2)));
        if (f == 155) {
            closedByChoice = !menu->GetMenu()->IsOpen() && !menu->IsOpen();
            reportsAfterChoice = s_reports;
            valueAfterChoice = s_reported;
            labelAfterChoice = menu->GetLabel();
        }
        ClickAt(160, CentreOf(menu->GetScreenRect()));
        if (f == 170) reopened = menu->GetMenu()->IsOpen();
        ClickAt(171, Center{50, 700});
        if (f == 185) {
            closedOutside = !menu->GetMenu()->IsOpen() && !menu->IsOpen();
            reportsAfterOutside = s_reports;
            valueAfterOutside = s_reported;
        }
        // 5. A wheel notch back on the quiet list's first item: no step, no
        // event, and the fallback click plays through the sound device.
        if (!quiet) {
            done = true;
            return;
        }
        const Center q = CentreOf(quiet->GetItemContainer()->GetScreenRect());
        if (f == 190) {
            // Its first update chose item 0 and fired "Click" once.
            quiet->SetName("Quiet");
            GetJukeBox().StopAll();
            PushMotion(window, q.x, q.y);
        }
        if (f == 196) {
            soundsBefore = LiveSoundCount();
            PushWheel(window, -1);
        }
        // The sound's buffer is made by the audio worker: live within a few frames.
        if (f > 196 && f < 216) soundsAfter = std::max(soundsAfter, LiveSoundCount());
        if (f == 216) {
            quietSound = quiet->GetClickSound();
            quietIndex = quiet->GetSelectedIndex();
            quietName = quiet->GetName();
            Remove();
            done = true;
        }
    }
};

Road* s_road = nullptr;

void OnStep(const char* step, void*) {
    if (std::strcmp(step, "ShellFrame") != 0 || !frontend::Current()) return;
    if (s_road && s_road->active && !s_road->done)
        s_road->Frame();
    else
        frontend::Current()->Frame();
    plat::Sleep(1);
}

class ChoosingWidgetsProgram : public StarterSkirmishWindowFixture {
protected:
    const char* CommandLine() const override { return "-nointro -windowed -res 1024 768"; }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
    }
};

TEST_F(ChoosingWidgetsProgram, HeldCapsWheelThumbDragAndMenuClicksGoThroughTheInputRoad) {
    Road road;
    road.window = m_windowId;
    s_reports = 0;
    s_reported = -1.0f;
    frontend::Script s;
    s.windowId = m_windowId;
    s.findWindow = [] { return FocusGameWindow(); };
    s.steps.push_back({"MainMenu", "OptionsButton"});
    s.steps.push_back({"MainMenu", "SoundOptionsButton"});
    s.steps.push_back({"SoundSettings", "", [&] { road.active = true; }, 10});
    s.steps.push_back({"SoundSettings", "BackButton"});
    s.steps.push_back({"MainMenu", "QuitButton"});
    s_road = &road;
    frontend::Current() = &s;
    Program::SetStepHook(&OnStep, nullptr);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    // The last click (Quit) ended the run.
    if (s.clickFrame >= 0 && s.at + 1 == s.steps.size()) ++s.at;
    frontend::Current() = nullptr;
    s_road = nullptr;
    if (road.display) road.Remove();

    ASSERT_TRUE(road.done);
    ASSERT_NE(road.list, nullptr) << "the sound screen's music list";
    // A step at the press, then one each 0.5 s (25 frames of 0.02 s) held.
    std::string steps;
    for (int step : road.holdSteps) steps += " " + std::to_string(step);
    ASSERT_EQ(road.holdSteps.size(), 3u) << "1.24 s held: the press, 0.5 s and 1.0 s; steps at" << steps;
    EXPECT_LE(road.holdSteps[0], 1) << "the press steps at once";
    const float repeat = cfg_RepeatTimer / kShellDt;
    EXPECT_NEAR(float(road.holdSteps[1] - road.holdSteps[0]), repeat, 2.0f) << steps;
    EXPECT_NEAR(float(road.holdSteps[2] - road.holdSteps[1]), repeat, 2.0f) << steps;
    EXPECT_EQ(road.indexAfterWheel, road.indexBeforeWheel + 1) << "one notch, one step";

    // The thumb follows the cursor and the view moves with it at once.
    EXPECT_NEAR(road.targetAfterDrag, 50.0f * road.ratio, 0.5f);
    EXPECT_NEAR(road.currentAfterDrag, road.targetAfterDrag, 0.01f) << "a drag snaps";
    EXPECT_GT(road.targetAfterDrag, 0.0f);

    EXPECT_TRUE(road.openedByClick);
    EXPECT_TRUE(road.closedByChoice);
    EXPECT_EQ(road.reportsAfterChoice, 1) << "one choice, one report";
    EXPECT_FLOAT_EQ(road.valueAfterChoice, 2.0f);
    EXPECT_EQ(road.labelAfterChoice, "Very hard");
    EXPECT_TRUE(road.reopened);
    EXPECT_TRUE(road.closedOutside);
    EXPECT_EQ(road.reportsAfterOutside, 2) << "closing without a choice reports the last one again";
    EXPECT_FLOAT_EQ(road.valueAfterOutside, 2.0f);

    ASSERT_NE(road.quiet, nullptr) << "the layout's list made by the element factory";
    EXPECT_EQ(road.quietSound, "VX_UI_Button_Small_1");
    EXPECT_EQ(road.quietIndex, 0);
    EXPECT_EQ(road.quietName, "Quiet") << "no step past the first item, no \"Click\"";
    EXPECT_EQ(road.soundsAfter, road.soundsBefore + 1) << "the click sounds all the same";
    EXPECT_TRUE(s.Done());
    EXPECT_TRUE(s.missing.empty());
}

}  // namespace
