// The camera a new player has in the starter skirmish, driven through the
// program's own frame by real SDL events, as a player's keys and wheel
// reach it: from the first frame each camera key and the wheel change the
// picture within one second (the scroll keys pan, their Shift forms slowly;
// the rotate keys turn; the height keys raise and lower the orbit; the zoom
// keys and the wheel move the eye in and out), while a second without input
// leaves the camera as it was. Each control starts from the view the game
// opened with, the player's ships put 700 units before it (empty space
// shows a pan as a few stars). The view follows the selection: the follow
// key makes the first selected ship the camera's target, a double-tapped
// group key makes the group's, and the view goes where the ship goes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/OverView.h"
#include "command/TacticalCamera.h"
#include "object/Craft.h"
#include "object/Entity.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "support/SdlEvents.h"
#include "support/ReferencePicture.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// One camera control: a key (with Shift for the slow forms), or wheel
// notches; none for the still second.
struct Control {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    bool shift;
    int wheel;
};

const Control kControls[] = {
    {"scroll_forward (W)", SDL_SCANCODE_W, SDLK_w, false, 0},
    {"scroll_backward (S)", SDL_SCANCODE_S, SDLK_s, false, 0},
    {"scroll_left (A)", SDL_SCANCODE_A, SDLK_a, false, 0},
    {"scroll_right (D)", SDL_SCANCODE_D, SDLK_d, false, 0},
    {"scroll_forward_slow (Shift W)", SDL_SCANCODE_W, SDLK_w, true, 0},
    {"scroll_backward_slow (Shift S)", SDL_SCANCODE_S, SDLK_s, true, 0},
    {"scroll_left_slow (Shift A)", SDL_SCANCODE_A, SDLK_a, true, 0},
    {"scroll_right_slow (Shift D)", SDL_SCANCODE_D, SDLK_d, true, 0},
    {"scroll_forward (up arrow)", SDL_SCANCODE_UP, SDLK_UP, false, 0},
    {"scroll_left (left arrow)", SDL_SCANCODE_LEFT, SDLK_LEFT, false, 0},
    {"camera_rotate_minus (Q)", SDL_SCANCODE_Q, SDLK_q, false, 0},
    {"camera_rotate_plus (E)", SDL_SCANCODE_E, SDLK_e, false, 0},
    {"scroll_up (Page Up)", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, false, 0},
    {"scroll_down (Page Down)", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, 0},
    {"zoom_factor_plus (=)", SDL_SCANCODE_EQUALS, SDLK_EQUALS, false, 0},
    {"zoom_factor_minus (-)", SDL_SCANCODE_MINUS, SDLK_MINUS, false, 0},
    {"mouse_wheel (up)", SDL_SCANCODE_UNKNOWN, 0, false, 2},
    {"mouse_wheel (down)", SDL_SCANCODE_UNKNOWN, 0, false, -2},
    {"nothing", SDL_SCANCODE_UNKNOWN, 0, false, 0},
};
constexpr size_t kControlCount = sizeof(kControls) / sizeof(kControls[0]);

struct Seen {
    double held = 0.0;   // seconds of interface updates while held
    double moved = 0.0;  // how far the eye went plus how far the view turned
    int pixels = 0;      // pixels changed against the same moment seen from where the camera was
    int since = 0;       // pixels changed since the press (planets turn, engines glow meanwhile)
};

struct KeysScript {
    uint32_t window = 0;
    int frames = 0;
    size_t control = 0;
    int stage = 0;  // 0 before the press, 1 held, 2 resting
    // The tactical camera as the game opened it.
    Vector3 eye0;
    float yaw0 = 0.0f, pitch0 = 0.0f, scale0 = 0.0f;
    double elapsed = 0.0, mark = 0.0;
    refpicture::Picture before;
    Matrix34 matrix;
    std::vector<Seen> seen;
    bool done = false;
};
KeysScript* s_keys = nullptr;

refpicture::Picture Draw() { return CaptureWorldFrame(kWidth, kHeight); }

int Changed(const refpicture::Picture& a, const refpicture::Picture& b) {
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)) > 24) {
                ++n;
                break;
            }
    return n;
}

double Moved(const Matrix34& a, const Matrix34& b) {
    const Vector3 d = a.GetRow(3) - b.GetRow(3);
    const Vector3 f = a.GetRow(2) - b.GetRow(2);
    const Vector3 u = a.GetRow(1) - b.GetRow(1);
    return d.Length() + 1000.0 * (f.Length() + u.Length());
}

void CountInterfaceTime(const char* step, double value, void*) {
    if (s_keys && std::strcmp(step, "InterfaceUpdate") == 0) s_keys->elapsed += value;
}

void Press(const KeysScript& s, const Control& c, bool down) {
    if (c.wheel) {
        if (down) PushWheel(s.window, c.wheel);
        return;
    }
    if (c.scancode == SDL_SCANCODE_UNKNOWN) return;
    const uint16_t mod = c.shift ? KMOD_LSHIFT : 0;
    if (c.shift && down) PushKey(s.window, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, mod);
    PushKey(s.window, c.scancode, c.sym, down, mod);
    if (c.shift && !down) PushKey(s.window, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, 0);
}

void PlaceFleetBefore(const Quarn3D_Camera& camera) {
    const Vector3 eye = camera.GetPosition();
    const Vector3 forward = camera.m_cameraMatrix.GetRow(2), right = camera.m_cameraMatrix.GetRow(0);
    int placed = 0;
    for (Craft* c : Craft::GetCraftList())
        if (placed < 3 && !c->IsDying() && !c->IsPlanet() && c->GetTeam() == GetLocalPlayerTeam() &&
            !c->GetClass().m_hidden)
            c->SetPosition(eye + forward * 700.0f + right * (float(placed++) * 160.0f - 160.0f));
}

// The frame hook's second call of a frame comes after the cameras moved:
// the pictures are drawn there, and the events pushed there reach the next
// frame's interface updates.
void DriveKeys() {
    if (!s_keys || s_keys->done) return;
    KeysScript& s = *s_keys;
    if (++s.frames % 2 == 1) return;
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    FRAMERATE_DISPLAY = 0;
    const Control& c = kControls[s.control];
    switch (s.stage) {
        case 0:
            // The mouse rests in the middle of the window: no edge turns.
            if (s.frames == 2) {
                PushMotion(s.window, kWidth / 2, kHeight / 2);
                const TacticalCamera& t = GetTacticalCamera();
                s.eye0 = t.GetEyePosition();
                s.yaw0 = t.GetYaw();
                s.pitch0 = t.GetPitch();
                s.scale0 = t.GetScale();
            }
            // Something to see: the player's ships, once bought, stand 700
            // units before the camera (empty space shows a pan as a few stars).
            PlaceFleetBefore(*camera);
            s.before = Draw();
            s.matrix = camera->m_cameraMatrix;
            if (const char* dir = std::getenv("PALISADE_PICTURE_DIR"))
                std::ofstream(std::string(dir) + "/camera_" + std::to_string(s.control) + ".tga",
                              std::ios::binary)
                    << refpicture::EncodeTga(s.before);
            Press(s, c, true);
            s.mark = s.elapsed;
            s.stage = 1;
            break;
        case 1: {
            // Held until the next frame would pass one second.
            const double held = s.elapsed - s.mark;
            if (held < 0.85) break;
            Seen seen;
            seen.held = held;
            const Matrix34 now = camera->m_cameraMatrix;
            seen.moved = Moved(now, s.matrix);
            const refpicture::Picture after = Draw();
            if (const char* dir = std::getenv("PALISADE_PICTURE_DIR"))
                std::ofstream(std::string(dir) + "/camera_" + std::to_string(s.control) + "_held.tga",
                              std::ios::binary)
                    << refpicture::EncodeTga(after);
            seen.since = Changed(s.before, after);
            // The same moment from where the camera stood at the press: what
            // differs is what the control did to the picture.
            camera->SetTransform(s.matrix);
            seen.pixels = Changed(Draw(), after);
            camera->SetTransform(now);
            s.seen.push_back(seen);
            Press(s, c, false);
            s.mark = s.elapsed;
            s.stage = 2;
            break;
        }
        default:
            // A pan's velocity runs down within a second of the release;
            // then the camera is put back where the game opened it.
            if (s.elapsed - s.mark < 1.5) break;
            {
                TacticalCamera& t = GetTacticalCamera();
                g_pUserProfile->m_tacticalZoomScale = s.scale0;
                t.Reset();
                t.SetShotAngles(s.pitch0, s.yaw0);
                t.Update(nullptr);
                t.LookAtPoint(s.eye0 + t.GetMatrix().GetRow(2) * 500.0f);
            }
            s.stage = 0;
            if (++s.control == kControlCount) {
                s.done = true;
                g_Program.RequestClose();
            }
            break;
    }
    plat::Sleep(2);
}

class CameraKeysSkirmish : public StarterProgramFixture {
protected:
    const char* CommandLine() const override {
        return "-nointro sol/kld_mp04_test_map.ias -windowed -res 640 480 -quitafterframe:5000";
    }
    void SetUp() override {
        StarterProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        StarterProgramFixture::TearDown();
    }
    uint32_t m_windowId = 0;
};

TEST_F(CameraKeysSkirmish, EachCameraKeyAndTheWheelChangeThePictureWithinOneSecondFromTheFirstFrame) {
    ASSERT_EQ(g_cameraKind, CAMERA_KIND_TACTICAL);
    ASSERT_EQ(GetGameCameraManager().GetTargetObject(), nullptr) << "the game opens in free flight";
    KeysScript script;
    script.window = m_windowId;
    s_keys = &script;
    Program::SetStepValueHook(&CountInterfaceTime, nullptr);
    g_Program.SetFrameHook(&DriveKeys);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    Program::SetStepValueHook(nullptr, nullptr);
    s_keys = nullptr;
    ASSERT_EQ(script.seen.size(), kControlCount) << "the program closed before every control was tried";
    const Seen& still = script.seen.back();
    EXPECT_EQ(still.moved, 0.0) << "a second without input moves the camera";
    const int least = kWidth * kHeight / 2000;
    // The camera stands; the world's own motion (crafts going about their
    // work, a storm's lightning) changes some pixels, far fewer than the
    // key that changes the picture least.
    int fewest = kWidth * kHeight;
    for (size_t i = 0; i + 1 < kControlCount; ++i) fewest = std::min(fewest, script.seen[i].pixels);
    EXPECT_LT(still.pixels, fewest / 4);
    for (size_t i = 0; i + 1 < kControlCount; ++i) {
        const Seen& s = script.seen[i];
        std::printf(
            "[ CAMERA   ] %-32s held %.2f s: the eye and view moved %7.1f, %6d pixels changed (%6d since "
            "the press)\n",
            kControls[i].name, s.held, s.moved, s.pixels, s.since);
        EXPECT_LE(s.held, 1.0) << kControls[i].name;
        EXPECT_GT(s.moved, 1.0) << kControls[i].name << " does not move the camera";
        EXPECT_GT(s.pixels, least) << kControls[i].name << " does not change the picture";
    }
    std::printf("[ CAMERA   ] %-32s held %.2f s: %d pixels changed (%d since the press)\n", "nothing",
                still.held, still.pixels, still.since);
}

// ---------------------------------------------------------------------------

struct FollowScript {
    uint32_t window = 0;
    int frames = 0, stage = 0, lastTap = -1;
    double elapsed = 0.0, mark = 0.0;
    std::vector<EntityHandle> fleet;
    EntityHandle first = 0, followed = 0, tapped = 0, targetBefore = 0;
    Vector3 shipMove, eyeMove;
    Vector2 before, after;  // the ship on the screen
    bool done = false;
};
FollowScript* s_follow = nullptr;

void CountFollowTime(const char* step, double value, void*) {
    if (s_follow && std::strcmp(step, "InterfaceUpdate") == 0) s_follow->elapsed += value;
}

Craft* CraftOf(EntityHandle h) {
    for (Craft* c : Craft::GetCraftList())
        if (c->GetHandle() == h) return c;
    return nullptr;
}

void DriveFollow() {
    if (!s_follow || s_follow->done) return;
    FollowScript& s = *s_follow;
    if (++s.frames % 2 == 1) return;
    OverViewImp* screen = GetMainOverview();
    Corvane_Camera* camera = GetMainCamera();
    GameCamera* game = GetGameCameraManager().GetCurrent();
    if (!screen || !camera || !game) return;
    const double since = s.elapsed - s.mark;
    auto next = [&s] {
        ++s.stage;
        s.mark = s.elapsed;
    };
    switch (s.stage) {
        case 0:
            if (s.frames < 20) break;
            PushMotion(s.window, kWidth / 2, kHeight / 2);
            for (Craft* c : Craft::GetCraftList())
                if (!c->IsDying() && c->GetTeam() == GetLocalPlayerTeam() && !c->GetClass().m_hidden)
                    s.fleet.push_back(c->GetHandle());
            if (s.fleet.size() < 2) {
                s.done = true;
                g_Program.RequestClose();
                break;
            }
            // The player selects the fleet; H follows its first ship.
            screen->SetSelectionHandles(s.fleet.data(), int32_t(s.fleet.size()));
            if (Entity* target = game->GetTargetObject()) s.targetBefore = target->GetHandle();
            PushKey(s.window, SDL_SCANCODE_H, SDLK_h, true, 0);
            next();
            break;
        case 1:
            if (since > 0.1 && since < 0.2) PushKey(s.window, SDL_SCANCODE_H, SDLK_h, false, 0);
            // The view blend is over after half a second.
            if (since < 1.0) break;
            if (screen->GetSelectionCount() > 0) s.first = screen->GetSelectionHandles()[0];
            if (Entity* target = game->GetTargetObject()) s.followed = target->GetHandle();
            if (Craft* ship = CraftOf(s.followed)) {
                const Vector3 from = ship->GetPosition();
                s.before = camera->ProjectToScreen(from);
                s.eyeMove = camera->GetPosition();
                // The ship goes 600 units along the camera's right.
                ship->SetPosition(from + camera->m_cameraMatrix.GetRow(0) * 600.0f);
                s.shipMove = ship->GetPosition() - from;
            }
            next();
            break;
        case 2:
            if (since < 0.5) break;
            if (Craft* ship = CraftOf(s.followed)) s.after = camera->ProjectToScreen(ship->GetPosition());
            s.eyeMove = camera->GetPosition() - s.eyeMove;
            // Group 1 is the fleet's second ship alone; 1 twice recalls it
            // and the camera takes it.
            screen->SetSelectionHandles(&s.fleet[1], 1);
            screen->AssignGroup(1, true, false);
            screen->ClearSelection();
            next();
            break;
        case 3: {
            const int step = int(since / 0.06);
            if (step != s.lastTap && step <= 3) PushKey(s.window, SDL_SCANCODE_1, SDLK_1, step % 2 == 0, 0);
            s.lastTap = step;
            if (since < 1.0) break;
            if (Entity* target = game->GetTargetObject()) s.tapped = target->GetHandle();
            s.done = true;
            g_Program.RequestClose();
            break;
        }
        default:
            break;
    }
    plat::Sleep(2);
}

TEST_F(CameraKeysSkirmish, TheViewFollowsTheSelection) {
    FollowScript script;
    script.window = m_windowId;
    s_follow = &script;
    Program::SetStepValueHook(&CountFollowTime, nullptr);
    g_Program.SetFrameHook(&DriveFollow);
    g_Program.Run();
    g_Program.SetFrameHook(nullptr);
    Program::SetStepValueHook(nullptr, nullptr);
    s_follow = nullptr;
    ASSERT_GE(script.fleet.size(), 2u) << "the player's fleet of the starter skirmish";
    EXPECT_EQ(script.targetBefore, 0u) << "the camera follows nothing before";
    EXPECT_NE(script.first, 0u);
    EXPECT_EQ(script.followed, script.first) << "H follows the first selected ship";
    // The ship stays where it was on the screen: the view went with it.
    EXPECT_NEAR(script.after.x, script.before.x, 4.0f);
    EXPECT_NEAR(script.after.y, script.before.y, 4.0f);
    EXPECT_NEAR(script.eyeMove.x, script.shipMove.x, 2.0f);
    EXPECT_NEAR(script.eyeMove.y, script.shipMove.y, 2.0f);
    EXPECT_NEAR(script.eyeMove.z, script.shipMove.z, 2.0f);
    EXPECT_EQ(script.tapped, script.fleet[1]) << "a double-tapped group key follows the group";
}

}  // namespace
