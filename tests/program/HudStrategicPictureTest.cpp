// The HUD's strategic map view in the running program on llvmpipe, at
// 1024 x 768 and 800 x 600: the starter skirmish with the enemy within the
// focus craft's widened sensors, the first fleet ship sent away, then the
// strategic map key pressed as an SDL key: the radar gives way to a marker
// on every seen ship, the moving ship's waypoint with its line and the
// minimap with the camera's region, against a committed reference. Each
// marker sits on its ship's projection in layout units at both sizes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "FixedFrames.h"
#include "StillComputer.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "net/NetOrderTypes.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/SensorSystem.h"
#include "platform/PlatGfx.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "tactical/AI.h"
#include "support/ReferencePicture.h"
#include "ui/StandardContainer.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kMoveFrame = 100, kKeyFrame = 120, kCycle = 150;

struct StrategicScript {
    int width = 0, height = 0;
    int calls = 0;
    uint32_t window = 0;
    bool done = false;
    refpicture::Picture picture;
    EntityHandle moved = 0;
    int movedIndex = -1;
    bool strategic = false, radarHidden = false, waypointShown = false, lineShown = false;
    bool otherWaypointsHidden = false, miniMapShown = false, camRegionShown = false;
    int markersShown = 0, markersChecked = 0;
    float worstMarkerOffset = 0.0f;
};
StrategicScript* s_script = nullptr;

void PushKey(uint32_t window, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_F2;
    e.key.keysym.sym = SDLK_F2;
    SDL_PushEvent(&e);
}

StandardComponent* HudChild(const char* name) {
    UIMode* root = GetMainOverview() ? GetMainOverview()->GetRootMode() : nullptr;
    return root ? root->FindChild(name, nullptr) : nullptr;
}

bool Shown(const char* name) {
    StandardComponent* c = HudChild(name);
    return c && c->IsShownInTree();
}

void ReadTheMap(StrategicScript& s) {
    s.strategic = GetStrategicMapViewFlag();
    s.radarHidden = !Shown("Radar");
    const std::string n = std::to_string(s.movedIndex);
    s.waypointShown = Shown(("WaypointDestination" + n).c_str());
    s.lineShown = Shown(("DestinationLine" + n).c_str());
    // The other fleet places hold the starbase and the idle ships.
    s.otherWaypointsHidden = true;
    for (int i = 0; i < 4; ++i)
        if (i != s.movedIndex && Shown(("WaypointDestination" + std::to_string(i)).c_str()))
            s.otherWaypointsHidden = false;
    s.miniMapShown = Shown("MiniMap");
    s.camRegionShown = Shown("CamRegion");
    Corvane_Camera* camera = GetMainCamera();
    auto* icons = dynamic_cast<StandardContainer*>(HudChild("StrategicIcons"));
    if (!camera || !icons) return;
    for (int i = 0; i < icons->GetChildCount(); ++i) {
        StandardComponent* marker = icons->GetChild(i);
        if (!marker->IsShownInTree()) continue;
        ++s.markersShown;
        GameObject* object = HandleToGameObject(uint32_t(std::stoul(marker->GetName())));
        if (!object) continue;
        const Vector2 at = PixelsToLayoutPoint(camera->ProjectToScreen(object->GetPosition()));
        const Rect2f r = marker->GetScreenRect();
        const float off = std::hypot(r.x + r.width / 2.0f - at.x, r.y + r.height / 2.0f - at.y);
        s.worstMarkerOffset = std::max(s.worstMarkerOffset, off);
        ++s.markersChecked;
    }
}

// The interface update and the drawing of each frame both call in: the
// first fleet ship is sent 1500 units ahead, the key pressed and released,
// and the chosen cycle's frame drawn and read back.
void StageTheMap() {
    if (!s_script || s_script->done) return;
    StrategicScript& s = *s_script;
    ++s.calls;
    const int frame = (s.calls + 1) / 2;
    const bool beforeInterface = s.calls % 2 == 1;
    if (frame == 1 && beforeInterface && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    if (frame == kMoveFrame && beforeInterface) {
        // The first fleet ship (the starbase comes first in the list).
        const Team* team = GetTeam(GetLocalPlayerTeam());
        Craft* ship = nullptr;
        for (size_t i = 0; team && i < team->GetCraftList().size() && !ship; ++i) {
            auto* c = dynamic_cast<Craft*>(HandleToLiveGameObject(team->GetCraftList()[i]));
            if (c && !c->IsStation()) {
                ship = c;
                s.movedIndex = int(i);
            }
        }
        OverViewImp* screen = GetMainOverview();
        if (!ship || !screen) return;
        s.moved = ship->GetHandle();
        // A move order into the round, as every machine executes it.
        const Vector3 point = ship->GetPosition() + Vector3(1500.0f, 0.0f, 1500.0f);
        const uint32_t handle = ship->GetHandle();
        SendHandleOrders(&handle, 1,
                         [&](const uint32_t* h, int32_t n) { return NetOrderMove(h, n, CMD_GO, 1, point); });
    }
    if (frame == kKeyFrame && beforeInterface) PushKey(s.window, true);
    if (frame == kKeyFrame + 3 && beforeInterface) PushKey(s.window, false);
    if (frame == kCycle && !beforeInterface) {
        ReadTheMap(s);
        FRAMERATE_DISPLAY = 0;
        // Drawn again once the sprites' textures, asked for by the first
        // drawing, have loaded on their worker.
        s.picture = CaptureSettledWorldFrame(s.width, s.height, 3);
        s.done = true;
        g_Program.RequestClose();
    }
}

class HudStrategicPictureTest : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 1024 768 -quitafterframe:400";
    }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        cfg_baseSensorRange = 12000.0f;
    }
    void RunAndCompare(int width, int height, const char* reference) {
        ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferWidth, uint32_t(width));
        StrategicScript script;
        script.width = width;
        script.height = height;
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        // Frames of one length and input read on them: the drawn cycle
        // shows one game whatever the machine's load.
        const FixedFrameScope frames(33);
        SampleInputOnFrames();
        s_script = &script;
        g_Program.SetFrameHook(&StageTheMap);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        s_script = nullptr;
        ASSERT_TRUE(script.done) << "cycle " << kCycle << " was never drawn";
        EXPECT_NE(script.moved, 0u);
        EXPECT_TRUE(script.strategic) << "one press turns the strategic map view on";
        EXPECT_TRUE(script.radarHidden) << "the radar gives way to the map";
        EXPECT_TRUE(script.waypointShown) << "the moving ship's destination";
        EXPECT_TRUE(script.lineShown) << "the line from the ship to it";
        EXPECT_TRUE(script.otherWaypointsHidden) << "no waypoint for the starbase and the idle ships";
        EXPECT_TRUE(script.miniMapShown);
        EXPECT_TRUE(script.camRegionShown) << "the top-down view's corners look at the ground";
        EXPECT_GE(script.markersShown, 3) << "a marker per seen ship small on the screen";
        EXPECT_GT(script.markersChecked, 0);
        EXPECT_LE(script.worstMarkerOffset, 2.0f) << "markers sit on their ships' projections (layout units)";
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
};

class HudStrategicPicture800x600Test : public HudStrategicPictureTest {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 800 600 -quitafterframe:400";
    }
};

TEST_F(HudStrategicPictureTest, TheStrategicKeyShowsMarkersTheWaypointAndTheMiniMap) {
    RunAndCompare(1024, 768, "hud_strategic.tga");
}

TEST_F(HudStrategicPicture800x600Test, TheSameMapScaledToAnOtherWindow) {
    RunAndCompare(800, 600, "hud_strategic_800x600.tga");
}

}  // namespace
