// The orders mission's radar pings through the real program: with a
// user.map binding the developer's "INVALID" to Insert, the key brings the
// map radar back and its hide button slides it in. The module's pings of
// its 60th rule tick (one at its first frigate, one at the route's end, one
// at a point the route lacks) and the game event "StationAttacked" it fires
// at its cruiser show on it: three pings, where and as large as the module
// and the event asked, drawn on the radar against a committed reference at
// 1024x768 and 800x600.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FixedFrames.h"
#include "InterfacePixels.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/GameCamera.h"
#include "hud/MapRadar.h"
#include "net/AiPath.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"

namespace {

// Frames of 33 ms: the pings come at the 60th tick and age only while the
// radar stands shown and still; the picture is taken when they have aged
// 30 frames, whenever the radar's slide ended.
constexpr int kAgedFrames = 30;

struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int calls = 0;
    bool done = false, radarIn = false;
    int shownAt = 0;
    int aged = 0;
    std::vector<PingRecord> pings;
    Vector3 routeEnd, cruiserAt;
    double frigateOff = 1e30;
    refpicture::Picture picture;
};
Script* s_script = nullptr;
uint32_t s_cameraMs = 0;
uint32_t CameraMilliseconds() { return s_cameraMs; }
float CameraSeconds() { return float(s_cameraMs) * 0.001f; }

// Interface units on the window's pixels.
int Px(float x) { return InterfaceToPixelX(x, s_script->width); }
int Py(float y) { return InterfaceToPixelY(y, s_script->height); }

void Frame() {
    Script& s = *s_script;
    if (s.done || ++s.calls % 2) return;
    s_cameraMs += 33;
    const int frame = s.calls / 2;
    if (frame == 3) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, true);
    if (frame == 6) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, false);
    // Back in the lists, the radar waits at the edge: its hide button
    // slides it in (clicked again while it has not).
    if (frame >= 12 && !s.shownAt) {
        if (GetMapRadar().IsShown()) {
            s.shownAt = frame;
            PushMotion(s.window, Px(500), Py(300));
        } else if (GetMapRadar().GetHideButton()) {
            const Rect2f b = GetMapRadar().GetHideButton()->GetScreenRect();
            PushInterfaceClick(s.window, s.width, s.height, SDL_BUTTON_LEFT, b.x + b.width / 2,
                               b.y + b.height / 2, (frame - 12) % 12, 0);
        }
    }
    if (frame > 300) {
        s.done = true;
        g_Program.RequestClose();
        return;
    }
    RadarComponent* radar = GetMapRadar().GetRadar();
    if (s.shownAt && GetMapRadar().IsSettled() && radar && !radar->GetPings().empty()) ++s.aged;
    if (s.aged < kAgedFrames || !GetMainCamera()) return;
    s.radarIn = GetMapRadar().IsShown();
    if (radar) s.pings = radar->GetPings();
    // The cruiser the module built where this path starts.
    if (const AiPath* build = AiPath::Find("Orders_Build"); build && build->GetPointCount() > 0)
        s.cruiserAt = build->GetPoints()[0];
    if (const AiPath* route = AiPath::Find("Orders_Route"); route && route->GetPointCount() == 3)
        s.routeEnd = route->GetPoints()[2];
    // The ping at the first frigate: the nearest of the two it sent, which
    // went on since.
    for (const Craft* c : Craft::GetCraftList())
        if (c->SpecialForces && std::string(c->GetOdfName()) == "concord_frigate.odf")
            for (const PingRecord& p : s.pings)
                if (p.radius == 24)
                    s.frigateOff = std::min(s.frigateOff, (c->GetPosition() - p.position).Length());
    s.picture = CaptureSettledWorldFrame(s.width, s.height, 5);
    s.done = true;
    g_Program.RequestClose();
}

class ScriptRadarPing : public StarterProgramFixture {
protected:
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // The player's key map: the starter one with the developer's
        // "INVALID" on Insert.
        ASSERT_TRUE(WriteDeveloperSwitchKeyMap(m_config));
    }
    void Run(Script& script, const char* suffix) {
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        s_script = &script;
        const FixedFrameScope frames(33);
        s_cameraMs = 1000;
        SetGameCameraClocks(&CameraMilliseconds, &CameraSeconds);
        g_Program.SetFrameHook(&Frame);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        SetGameCameraClocks(nullptr, nullptr);

        ASSERT_TRUE(script.done) << "the game never reached the picture's frame";
        EXPECT_TRUE(script.radarIn) << "the hide button slid the radar in";
        ASSERT_EQ(script.pings.size(), 3u)
            << "a ping at the frigate, at the route's end and the event's; none beyond the route";
        const PingRecord *end = nullptr, *event = nullptr;
        for (const PingRecord& p : script.pings) {
            if (p.radius == 32) end = &p;
            if (p.radius == 90) event = &p;
        }
        ASSERT_NE(event, nullptr) << "the event's marker";
        EXPECT_LT((event->position - script.cruiserAt).Length(), 50.0) << "where the cruiser stands";
        EXPECT_EQ(event->color.y, 0.5f) << "in the event's colour";
        ASSERT_NE(end, nullptr) << "the route's end ping";
        EXPECT_EQ((end->position - script.routeEnd).LengthSquared(), 0.0) << "at the route's last point";
        EXPECT_EQ(end->shrink, 2.0f) << "the module's shrink as given";
        EXPECT_LT(script.frigateOff, 150.0) << "the other ping at the frigate";
        // The radar's rectangle of the 1024x768 layout.
        const Rect2f radar(856, 40, 168, 208);
        // The pings' circles shrink a pixel at a time on the interface's
        // steps, which the input sampler's real-time snapshots split each
        // frame into: a circle may stand a pixel off its reference (up to
        // 2.5 % of the radar: a slow build takes more sub-steps); where they
        // stand is asserted above.
        refpicture::ExpectLikeReference(
            CropInterfaceRect(script.picture, radar),
            std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/script_pings_" + suffix + ".tga",
            40);
        s_script = nullptr;
    }
};

class ScriptRadarPing1024 : public ScriptRadarPing {
protected:
    const char* CommandLine() const override {
        return "missions/kld_mp04_orders.sol -SYNC_FIXED_GAMECYCLE -windowed -res 1024 768 "
               "-quitafterframe:600";
    }
};

class ScriptRadarPing800 : public ScriptRadarPing {
protected:
    const char* CommandLine() const override {
        return "missions/kld_mp04_orders.sol -SYNC_FIXED_GAMECYCLE -windowed -res 800 600 "
               "-quitafterframe:600";
    }
};

TEST_F(ScriptRadarPing1024, TheModulesPingsShowOnTheRadarWhereItAsked) {
    Script script;
    script.width = 1024, script.height = 768;
    Run(script, "1024");
}

TEST_F(ScriptRadarPing800, AtEightHundredBySixHundredThePingsShowAlike) {
    Script script;
    script.width = 800, script.height = 600;
    Run(script, "800");
}

}  // namespace
