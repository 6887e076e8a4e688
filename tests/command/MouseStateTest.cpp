// The main screen's mouse state machine in editor mode, stepped with given
// buttons: which drags the cameras take, when a box begins, and the one
// frame a click lasts.
#include <gtest/gtest.h>

#include "SelectionFixture.h"
#include "command/CommandDispatcher.h"
#include "rules/RtsConfig.h"
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"

namespace {

// Drives the main screen's mouse state machine without a window or real input. A test picks the
// camera kind, resets the machine and hands Run a list of frames; Run turns held buttons into
// clicks, steps the screen and returns the state after each frame. The camera kind, mouse pick
// flag and editor mode are shared beyond one test, so SetUp changes them and TearDown puts them
// back. Successive Run calls carry on from the machine's present state, which lets a test look at
// the screen in the middle of a drag.
class MouseStates : public SelectionWorld {
protected:
    void SetUp() override {
        SelectionWorld::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before m_screen and m_profile are used here.
        if (HasFatalFailure()) return;
        m_profile.SetEditorMode(true);
        SetMousePickFlag(true);
        // The tests overwrite this global directly. TearDown restores it, which also covers a test
        // that stops at a failed ASSERT.
        m_savedKind = g_cameraKind;
        m_screen->ResetMouseState();
    }
    void TearDown() override {
        g_cameraKind = m_savedKind;
        SetMousePickFlag(false);
        m_profile.SetEditorMode(false);
        SelectionWorld::TearDown();
    }
    struct Frame {
        int x, y;
        bool held[3];
    };
    // The state after each frame; a button clicks in the frame it goes down.
    std::vector<int32_t> Run(const std::vector<Frame>& frames) {
        std::vector<int32_t> states;
        // Each call starts with all buttons up, so a button held in its first frame counts as
        // newly clicked even if the last call ended with it held.
        bool before[3] = {};
        // The clock restarts at 1.0 in each call: a second Run continues the machine's state but
        // not its time.
        float now = 1.0f;
        for (const Frame& f : frames) {
            MouseFSM::Buttons b;
            for (int i = 0; i < 3; ++i) {
                b.held[i] = f.held[i];
                // Held for two frames gives clicked true, then false.
                b.clicked[i] = f.held[i] && !before[i];
                before[i] = f.held[i];
            }
            m_screen->Step(0.016f, f.x, f.y, b, now);
            now += 0.016f;
            states.push_back(m_screen->GetMouseState());
        }
        return states;
    }
    int32_t m_savedKind = 0;
};

TEST_F(MouseStates, DragsBoxesAndClicks) {
    const bool L[3] = {true, false, false}, R[3] = {false, true, false}, N[3] = {};
    // The held array decays to a pointer when passed, so its three flags are copied one by one
    // into the Frame's own array.
    auto frame = [](int x, int y, const bool* held) { return Frame{x, y, {held[0], held[1], held[2]}}; };
    struct Case {
        const char* name;
        int32_t cameraKind;
        std::vector<Frame> frames;
        std::vector<int32_t> states;
    } cases[] = {
        {"a 4-pixel right drag turns the tactical camera",
         CAMERA_KIND_TACTICAL,
         {frame(100, 100, R), frame(104, 100, R), frame(104, 100, N)},
         {0, MouseFSM::DRAG_RIGHT, 0}},
        {"the parabolic camera needs more than 50: the release clicks",
         CAMERA_KIND_PARABOLIC,
         {frame(100, 100, R), frame(104, 100, R), frame(104, 100, N), frame(104, 100, N)},
         {0, 0, MouseFSM::CLICK_RIGHT, 0}},
        {"a box of 100 square pixels is a click",
         CAMERA_KIND_TACTICAL,
         {frame(100, 100, L), frame(110, 110, L), frame(110, 110, N), frame(110, 110, N)},
         {0, 0, MouseFSM::CLICK_LEFT, 0}},
        {"a box of 110 square pixels selects",
         CAMERA_KIND_TACTICAL,
         {frame(100, 100, L), frame(111, 110, L), frame(111, 110, N)},
         {0, MouseFSM::DRAG_LEFT, 0}},
        {"a left hold has no state of its own",
         CAMERA_KIND_TACTICAL,
         {frame(100, 100, L), frame(100, 100, L), frame(100, 100, L), frame(100, 100, N)},
         {0, 0, 0, MouseFSM::CLICK_LEFT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_cameraKind = c.cameraKind;
        // The cases share one screen, so a state left by the case before would shift the expected
        // list.
        m_screen->ResetMouseState();
        // The same 4-pixel right move gives DRAG_RIGHT with the tactical camera but state 0 with
        // the parabolic one, whose release then reads as a click. For boxes, 10 by 10 is 100 and
        // still clicks, while 11 by 10 is 110 and drags. A click appears in the release frame and
        // is gone in the next.
        EXPECT_EQ(Run(c.frames), c.states);
        // Each case ends with the buttons up, so no press may be left waiting.
        EXPECT_FALSE(m_screen->IsPressPending());
    }
}

TEST_F(MouseStates, ABoxEndsWithItsStateFinishedAndNothingPickedClearsTheSelection) {
    g_cameraKind = CAMERA_KIND_TACTICAL;
    Craft* a = Ship(1);
    // Something has to be selected first, or the cleared selection at the end would prove nothing.
    m_screen->Select(a, OverViewImp::SELECT_ADD, true, false);
    // The call ends with the button still down, which leaves the 100 by 100 box open for the two
    // checks below.
    Run({{100, 100, {true, false, false}}, {200, 200, {true, false, false}}});
    EXPECT_EQ(m_screen->GetBoxState(), 1);
    EXPECT_EQ(m_screen->GetCommandKind(), CMD_SELECT);
    // Run begins with no button held before, so this lone frame reaches the machine as a release
    // and closes the box.
    Run({{200, 200, {false, false, false}}});
    // Without an engine camera nothing is inside the box.
    EXPECT_EQ(m_screen->GetBoxState(), 2);
    EXPECT_EQ(m_screen->GetSelectionCount(), 0);
    EXPECT_FALSE(a->isSelected);
}

// A right hold past the pop-up delay with a selection opens the palette's
// radial pop-up at the mouse, unless a right click opens it instead.
TEST_F(MouseStates, ARightHoldOpensThePalettesPopUp) {
    g_cameraKind = CAMERA_KIND_TACTICAL;
    // These are static because the hook's lambda captures nothing, and a lambda may use static
    // locals without capturing them.
    static int s_opened = 0;
    static float s_x = 0.0f, s_y = 0.0f;
    CommandPaletteHooks& palette = GetCommandPaletteHooks();
    // The whole hook table is copied, so one assignment at the end undoes the replacement.
    const CommandPaletteHooks saved = palette;
    palette.openPopupAt = [](float x, float y) { ++s_opened, s_x = x, s_y = y; };
    const int32_t savedPopup = cfgRIGHT_CLICK_POPUP;
    Craft* a = Ship(1);
    struct Case {
        const char* name;
        int32_t rightClickPopup;
        bool selected;
        int opened;
    };
    const Case cases[] = {
        {"held past the delay: opened once", 0, true, 1},
        {"nothing selected: nothing", 0, false, 0},
        {"the right click opens it: no hold", 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cfgRIGHT_CLICK_POPUP = c.rightClickPopup;
        // The ship selected by an earlier case would otherwise still be selected in the case that
        // needs none.
        m_screen->ClearSelection();
        if (c.selected) m_screen->Select(a, OverViewImp::SELECT_ADD, true, false);
        m_screen->ResetMouseState();
        // The framework's cursor and the frames' coordinates both stand at (300, 200), so the
        // expected point is the same whichever of them the screen reads.
        GetUIFrameworkState().cursorX = 300, GetUIFrameworkState().cursorY = 200;
        s_opened = 0;
        // 0.8 s held still, above the profile's 0.5 s.
        const std::vector<int32_t> states =
            Run(std::vector<Frame>(50, Frame{300, 200, {false, true, false}}));
        EXPECT_EQ(states.back() == MouseFSM::HOLD_RIGHT, c.opened > 0);
        // The hold goes on for many frames after the delay has passed, so a count of one also
        // shows that the pop-up isn't opened again in each of them.
        EXPECT_EQ(s_opened, c.opened);
        // The point is compared just when the pop-up opened, since s_x and s_y keep the values of
        // an earlier case.
        if (c.opened) EXPECT_EQ(std::make_pair(s_x, s_y), std::make_pair(300.0f, 200.0f));
        Run({{300, 200, {false, false, false}}});
    }
    cfgRIGHT_CLICK_POPUP = savedPopup;
    palette = saved;
}

// A left click with a class chosen to build hands the palette one BUILD at
// the cursor point and cancels the choice.
TEST_F(MouseStates, ALeftClickBuildsThePendingClassAtTheCursorPoint) {
    g_cameraKind = CAMERA_KIND_TACTICAL;
    static std::vector<std::pair<int32_t, Vector3>> s_issued;
    s_issued.clear();
    CommandPaletteHooks& palette = GetCommandPaletteHooks();
    const CommandPaletteHooks saved = palette;
    palette.issueCommand = [](int32_t kind, const Vector3* point, GameObject*, int32_t, int32_t, bool) {
        // A null point is recorded as (-1, -1, -1), which can't match the expected (10, 0, 20) and
        // so fails the checks instead of crashing.
        s_issued.emplace_back(kind, point ? *point : Vector3(-1.0f, -1.0f, -1.0f));
        return true;
    };
    Craft* a = Ship(1);
    m_screen->Select(a, OverViewImp::SELECT_ADD, true, false);
    ModeInfo& pending = GetCurrentModeInfo();
    pending.Reset(CMD_BUILD);
    // The type is set after Reset, so that nothing Reset writes can replace it.
    pending.m_modeType = ModeInfo::TYPE_BUILD;
    m_screen->SetCommandKind(CMD_BUILD);
    // The build has to land on this stored world point, not on a place worked out from the click's
    // pixel (100, 100).
    m_screen->SelectionState().cursorWorldPoint = Vector3(10.0f, 0.0f, 20.0f);
    m_screen->ResetMouseState();
    const std::vector<int32_t> states =
        Run({{100, 100, {true, false, false}}, {100, 100, {false, false, false}}});
    EXPECT_EQ(states.back(), MouseFSM::CLICK_LEFT);
    // This has to be an ASSERT, because the lines below index the first entry.
    ASSERT_EQ(s_issued.size(), 1u);
    EXPECT_EQ(s_issued[0].first, CMD_BUILD);
    EXPECT_FLOAT_EQ(s_issued[0].second.x, 10.0f);
    EXPECT_FLOAT_EQ(s_issued[0].second.z, 20.0f);
    EXPECT_TRUE(GetCurrentModeInfo().IsPlain());
    palette = saved;
}

}  // namespace
