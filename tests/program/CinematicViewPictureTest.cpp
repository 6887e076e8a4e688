// The cinematic view in the running program on llvmpipe at 1024 x 768 and
// 800 x 600: after the interface switch brings the game panels back, the
// view shows the selected cruiser from behind and above in its own area,
// Shift with F1 (pushed through SDL) opens that cruiser's craft display,
// the engine's camera and viewport are the main camera's again after the
// view's render, an inactive view renders nothing, and the frame matches
// the committed reference.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>

#include "EconomyCrafts.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/OverViewHotkeys.h"
#include "hud/CinematicView.h"
#include "hud/CraftDisplay.h"
#include "object/Craft.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "world/GameCamera.h"

namespace {

// These are counts of Stage's own calls: selection and interface switch at 120, key presses at
// 140, measurements at 200. The gaps leave frames for the program to react, and the last step has
// to come before the 400 frames given on the command line.
constexpr int kStage = 120, kKey = 140, kCycle = 200;

// Stage fills this during the run and RunAndCompare judges it after Run has returned, so no
// assertion is made inside the frame hook.
struct ViewScript {
    uint32_t window = 0;
    int width = 0, height = 0, frames = 0;
    bool done = false;
    Craft* cruiser = nullptr;
    bool shownIsCruiser = false, displayOpen = false, displayOnCruiser = false;
    bool cameraRestored = false, viewportRestored = false, inactiveRendersNothing = false;
    bool toggleCloses = false, toggleOpens = false;
    uint32_t rendersBefore = 0, rendersAfter = 0;
    Rect2f area{0.0f, 0.0f, 0.0f, 0.0f};
    refpicture::Picture picture;
};
// The frame hook takes no argument, so the running test's script reaches it through this pointer.
// Null makes Stage return at once.
ViewScript* s_view = nullptr;

void Stage() {
    if (!s_view || s_view->done) return;
    ViewScript& s = *s_view;
    const int frame = ++s.frames;
    if (frame == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    OverViewImp* screen = GetMainOverview();
    // The counter has already advanced here. If the camera or the screen were missing exactly at
    // kStage, the staging would be skipped, not delayed, and the cruiser would stay null.
    if (frame < kStage || !GetMainCamera() || !screen) return;
    // Repeated on the frames from kStage on, so the pictured frame does not depend on how the
    // camera moved since the staging.
    PlaceCameraOverFleetStart(GetLocalPlayerTeam());
    CinematicView& view = GetCinematicView();
    if (frame == kStage) {
        // The first matching craft wins, because the test on s.cruiser shuts out those after it.
        // The name only has to contain "cruiser" somewhere.
        for (Craft* c : Craft::GetCraftList())
            if (!s.cruiser && c->GetTeam() == GetLocalPlayerTeam() && !c->IsDying() && !c->IsStation() &&
                !IsEconomyCraft(*c) && !c->GetClass().m_hidden &&
                c->GetClass().m_baseName.find("cruiser") != std::string::npos)
                s.cruiser = c;
        // Without a cruiser the later steps still run, and there null could compare equal to null.
        // RunAndCompare therefore asserts the cruiser before it looks at their results.
        if (!s.cruiser) return;
        screen->Select(s.cruiser, 0, true, true);
        FlipInterfaceSwitch(*screen);
        return;
    }
    if (frame == kKey) {
        s.shownIsCruiser = view.GetShownShip() == s.cruiser;
        // Shift goes down before F1 and comes up after it, three frames later, so the modifier is
        // held for the whole of the F1 press.
        PushKey(s.window, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT);
        PushKey(s.window, SDL_SCANCODE_F1, SDLK_F1, true, KMOD_LSHIFT);
    }
    if (frame == kKey + 3) {
        PushKey(s.window, SDL_SCANCODE_F1, SDLK_F1, false, KMOD_LSHIFT);
        PushKey(s.window, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, 0);
    }
    if (frame == kCycle) {
        CraftDisplay* display = view.GetCraftDisplay();
        s.displayOpen = display != nullptr;
        s.displayOnCruiser = display && display->GetShownObject() == s.cruiser;
        FRAMERATE_DISPLAY = 0;
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        Corvane_Camera* main = GetMainCamera();
        // The counter is read on both sides of a capture asked for two frames. A difference of 2
        // then means the view rendered once in each of them.
        s.rendersBefore = view.GetRenderCount();
        s.picture = CaptureSettledWorldFrame(s.width, s.height, 2);
        s.rendersAfter = view.GetRenderCount();
        s.area = view.DeviceRenderArea();
        // The viewport is set and read back before the frame, which gives the baseline. The
        // comparison after RenderFrame then shows whether the view's own render left the main
        // viewport changed.
        main->SetFullScreenViewport();
        const Rect2f full = main->GetViewport();
        Entity::ClearRenderedFlags();
        RenderFrame(*main);
        s.cameraRestored = engine && engine->m_camera == main;
        const Rect2f after = main->GetViewport();
        s.viewportRestored = after.x == full.x && after.y == full.y && after.width == full.width &&
                             after.height == full.height;
        // An inactive view leaves the camera alone and renders nothing.
        view.SetActive(false);
        // Taken after the view is switched off, so one render during the next frame would already
        // make the counts differ.
        const uint32_t before = view.GetRenderCount();
        RenderFrame(*main);

        s.inactiveRendersNothing = view.GetRenderCount() == before && engine->m_camera == main;
        view.SetActive(true);
        // The toggle closes the open display, and a second opens it again.
        view.ToggleCraftDisplay();
        s.toggleCloses = view.GetCraftDisplay() == nullptr;
        view.ToggleCraftDisplay();
        s.toggleOpens = view.GetCraftDisplay() != nullptr;
        // Later hook calls return at the top once this is set, so the measurements and the close
        // request happen once.
        s.done = true;
        g_Program.RequestClose();
    }
}

// The share of the area's pixels that are not the clear colour's black.
double LitShare(const refpicture::Picture& p, const Rect2f& area) {
    int lit = 0, all = 0;
    // The area is cut to whole pixels and clipped at the picture's right and bottom edges. The
    // count of all pixels advances in the inner loop's step, lit or not, and the mask ignores the
    // top byte of a pixel.
    for (int y = int(area.y); y < int(area.y + area.height) && y < p.height; ++y)
        for (int x = int(area.x); x < int(area.x + area.width) && x < p.width; ++x, ++all)
            if ((p.pixels[size_t(y) * size_t(p.width) + size_t(x)] & 0xFFFFFFu) != 0) ++lit;
    // An area clipped to nothing gives 0.0 instead of a division by zero. As an example, 25 lit
    // pixels of 100 give 0.25, which passes the 0.2 limit below.
    return all ? double(lit) / all : 0.0;
}

class CinematicViewPicture : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 1024 768 -quitafterframe:400";
    }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // As the program's entry does: the engine applies the cameras'
        // viewports only on the thread that owns the device.
        Quarn3D_SetDeviceOwnerThread();
    }
    void RunAndCompare(int width, int height, const char* reference) {
        // The picture is read at the size given by the caller, so the window must really have the
        // width from the command line.
        ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferWidth, uint32_t(width));
        const uint32_t window = FocusGameWindow();
        ASSERT_NE(window, 0u);
        ViewScript script;
        script.window = window;
        script.width = width;
        script.height = height;
        s_view = &script;
        // The script pointer is set before the hook goes in and cleared after it comes out,
        // because the script lives on this function's stack.
        g_Program.SetFrameHook(&Stage);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        s_view = nullptr;
        ASSERT_NE(script.cruiser, nullptr) << "the player's fleet has a cruiser";
        ASSERT_TRUE(script.done) << "frame " << kCycle << " was never drawn";
        EXPECT_TRUE(script.shownIsCruiser) << "the view shows the selected cruiser";
        EXPECT_TRUE(script.displayOpen) << "Shift with F1 opens the craft display";
        EXPECT_TRUE(script.displayOnCruiser);
        EXPECT_EQ(script.rendersAfter - script.rendersBefore, 2u) << "one render a frame";
        EXPECT_TRUE(script.cameraRestored) << "the main camera is current again";
        EXPECT_TRUE(script.viewportRestored) << "and its viewport is the whole screen";
        EXPECT_TRUE(script.inactiveRendersNothing);
        EXPECT_TRUE(script.toggleCloses);
        EXPECT_TRUE(script.toggleOpens);
        // Checked before LitShare so that a view without an area fails here with a plain reason.
        ASSERT_GT(script.area.width, 0.0f);
        EXPECT_GT(LitShare(script.picture, script.area), 0.2) << "the view's area holds the sky and the ship";
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
};

// Only the window size differs. The staging, the checks and the close are inherited.
class CinematicViewPicture800x600 : public CinematicViewPicture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 800 600 -quitafterframe:400";
    }
};

TEST_F(CinematicViewPicture, TheSelectedCruiserInTheViewAndItsCraftDisplay) {
    RunAndCompare(1024, 768, "cinematic_view.tga");
}

TEST_F(CinematicViewPicture800x600, TheSameScaledToAnOtherWindow) {
    RunAndCompare(800, 600, "cinematic_view_800x600.tga");
}

}  // namespace
