// The computer's threat map under F8 in the starter skirmish run by the
// program's own loop, with the map-edit extension, at 1024 x 768 and at
// 800 x 600: F8 pushed through SDL three times steps the AI's debug view
// to the threat map of the debug team (team 2, the computer), whose cells
// hold the player's fleet's hulls; the frame draws each cell above 0 as a
// rectangle at height 10 in (threat / maximum, 1 - threat / maximum, 0),
// on the map radar, brought in for the view (the developer's interface
// switch, then its hide button), against a committed reference.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MapEditMarker.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "command/OverViewHotkeys.h"
#include "command/ShipsList.h"
#include "hud/ControlDisplay.h"
#include "hud/MapRadar.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "services/ProductExtensions.h"
#include "strategy/StrategicMap.h"
#include "support/ReferencePicture.h"
#include "tactical/AI.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

struct Rect {
    Vector3 a, b;
    float r, g, bl;
};

struct ViewScript {
    uint32_t windowId = 0;
    int width = 0, height = 0;
    int updates = 0;
    int presses = 0;
    int modeAfter = -1;
    bool drawn = false, done = false;
    std::vector<Rect> rects;
    std::vector<float> threat;  // the map's cells when drawn
    StrategicGridGeometry geometry;
    double maximum = 0.0;
    refpicture::Picture picture;
};
ViewScript* s_script = nullptr;

void Record(const Vector3& a, const Vector3& b, float r, float g, float bl) {
    if (s_script) s_script->rects.push_back({a, b, r, g, bl});
}

void PushF8(uint32_t window, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_F8;
    e.key.keysym.sym = SDLK_F8;
    SDL_PushEvent(&e);
}

// Three presses, six updates apart, from update 60.
void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    ViewScript& s = *s_script;
    ++s.updates;
    for (int k = 0; k < 3; ++k) {
        if (s.updates == 60 + 6 * k) PushF8(s.windowId, true);
        if (s.updates == 63 + 6 * k) {
            PushF8(s.windowId, false);
            ++s.presses;
        }
    }
    // The radar the view draws on: back in the display lists, then slid in.
    if (s.updates == 70)
        if (OverViewImp* screen = GetMainOverview()) FlipInterfaceSwitch(*screen);
    if (s.updates == 75) GetMapRadar().PressHideButton();
    if (s.drawn || s.updates > 3000) {
        s.done = true;
        g_Program.RequestClose();
    }
    plat::Sleep(2);
}

void DrawTheView() {
    if (!s_script || s_script->drawn || s_script->presses < 3 || s_script->updates < 85) return;
    if (!GetMapRadar().IsShown() || !GetMapRadar().IsSettled()) return;
    // The ships list and the control panel, back with the switch, slide
    // out meanwhile: drawn once they are out, whatever the frame times.
    if (!GetShipsList().IsHidden() || !GetControlDisplay().IsHidden()) return;
    ViewScript& s = *s_script;
    const AI* ai = GetGlobalAI();
    const StrategicMap* map = StrategicMap::Of(2);
    Corvane_Camera* camera = GetMainCamera();
    if (!ai || !map || !camera) return;
    s.modeAfter = ai->GetDebugMode();
    s.threat = map->Threat().cells;
    s.geometry = map->Threat().g;
    s.maximum = map->GetThreatMaximum();
    s.picture = refpicture::Picture{s.width, s.height, std::vector<uint32_t>(size_t(s.width) * s.height, 0)};
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    SetStrategicRectRecorder(&Record);
    device->SetPresentCapture(true);
    Entity::ClearRenderedFlags();
    RenderFrame(*camera);
    device->GetPresentedPixels(s.picture.pixels.data(), s.width, s.height);
    device->SetPresentCapture(false);
    SetStrategicRectRecorder(nullptr);
    for (uint32_t& c : s.picture.pixels) c &= 0x00FFFFFFu;
    s.drawn = true;
}

class StrategicMapView : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "-nointro sol/kld_mp04_test_map.ias -windowed -res 1024 768";
    }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        if (HasFatalFailure()) return;
        ReadMapEditMarker(m_config, true);
    }
    void AfterClose() override {
        ReadMapEditMarker(m_config, false);
        StarterProgramFixture::AfterClose();
    }
    void SetUp() override {
        StarterProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        SetStrategicRectRecorder(nullptr);
        Program::SetStepValueHook(nullptr, nullptr);
        StarterProgramFixture::TearDown();
    }
    void RunAndCompare(int width, int height, const char* reference);
    uint32_t m_windowId = 0;
};

class StrategicMapView800x600 : public StrategicMapView {
protected:
    const char* CommandLine() const override {
        return "-nointro sol/kld_mp04_test_map.ias -windowed -res 800 600";
    }
};

void StrategicMapView::RunAndCompare(int width, int height, const char* reference) {
    ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferWidth, uint32_t(width));
    ViewScript script;
    script.windowId = m_windowId;
    script.width = width;
    script.height = height;
    s_script = &script;
    Program::SetStepValueHook(&Drive, nullptr);
    g_Program.SetFrameHook(&DrawTheView);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    Program::SetStepValueHook(nullptr, nullptr);
    s_script = nullptr;
    ASSERT_TRUE(script.drawn);
    EXPECT_EQ(script.modeAfter, 3) << "three presses: the threat map";
    ASSERT_GT(script.maximum, 0.001);
    // One rectangle per cell above 0, in the cell's colour.
    size_t above = 0;
    for (float v : script.threat) above += v > 0.0f;
    ASSERT_GT(above, 0u);
    EXPECT_EQ(script.rects.size(), above);
    const StrategicGridGeometry& g = script.geometry;
    for (const Rect& rect : script.rects) {
        int32_t row = 0, column = 0;
        ASSERT_TRUE(g.CellOf(0.5f * (rect.a.x + rect.b.x), 0.5f * (rect.a.z + rect.b.z), row, column));
        const float e = script.threat[size_t(row) * size_t(g.columns) + size_t(column)];
        EXPECT_FLOAT_EQ(rect.r, float(double(e) / script.maximum));
        EXPECT_FLOAT_EQ(rect.g, 1.0f - float(double(e) / script.maximum));
        EXPECT_EQ(rect.bl, 0.0f);
        EXPECT_EQ(rect.a.y, 10.0f);
        EXPECT_EQ(std::fabs(rect.b.x - rect.a.x), float(g.size));
    }
    refpicture::ExpectLikeReference(
        script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
}

TEST_F(StrategicMapView, F8ThreeTimesDrawsTheComputersThreatMap) {
    RunAndCompare(1024, 768, "strategic_threat_map.tga");
}

TEST_F(StrategicMapView800x600, TheSameThreatMapInASmallerWindow) {
    RunAndCompare(800, 600, "strategic_threat_map_800x600.tga");
}

}  // namespace
