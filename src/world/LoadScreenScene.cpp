/*
 * Runs the loading screen from LoadScreenBegin to LoadScreenEnd in one of two modes, chosen at
 * Begin and kept in s_scene. In movie mode each call is passed on to the shell's hooks and no
 * scene objects are made. Otherwise Begin builds two logos and a light, each DrawLoadScreenScene
 * call compares the load's progress with a rising threshold, and a pass over it draws one whole
 * frame with two bars. End frees what Begin made, so each Begin needs its End before the next one.
 */
#include "world/LoadScreenScene.h"

#include <cmath>
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "core/Matrix34.h"
#include "net/Transport.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_ZSort.h"
#include "services/Cmdline.h"
#include "services/WorldSave.h"
#include "world/SpaceBackground.h"

LCONFIG_DEFINE_INT(cfg_USE_BINK_FOR_LOAD_SCREEN, 1, true);

namespace {

constexpr float kLightTurn = 0.6283185f;  // 36 degrees about each axis
constexpr float kLogoDistance = 780.0f;
// The x87 precision and rounding bits the loading thread is left with.
constexpr uint32_t kLoadFpuMode = 0x300;

struct Scene {
    bool active = false;
    bool movie = false;
    // Starts below zero so that a load still at progress 0 gets its first redraw.
    float threshold = -0.01f;
    int redraws = 0;
    Quarn3D_Database* database = nullptr;
    Quarn3D_Instance* holder = nullptr;
    Quarn3D_Directional_Light* light = nullptr;
    Quarn3D_Instance* logoA = nullptr;
    Quarn3D_Instance* logoB = nullptr;
};
Scene s_scene;

// Without a command line object the program counts as not being in edit mode.
bool MovieModeWanted() {
    return cfg_USE_BINK_FOR_LOAD_SCREEN != 0 && !(g_pCmdline && g_pCmdline->IsEditMode());
}

}  // namespace

// A hook stays null until the shell installs it, so callers here test each one before the call.
LoadScreenHooks& GetLoadScreenHooks() {
    static LoadScreenHooks s_hooks;
    return s_hooks;
}

// Turns "maps.v2/intro.one.map" into "intro.one": the part after the last slash, backslash or
// colon, cut at its last dot. A long name is cut to size - 1 characters and still terminated; a
// null name gives an empty key, and a size of 0 or less leaves out untouched.
void LoadScreenMissionKey(const char* missionFile, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    if (!missionFile) return;
    const char* base = missionFile;
    for (const char* p = missionFile; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    // Searched from base, not from the start of the path, so a dot in a folder name is not taken
    // for the extension.
    const char* dot = std::strrchr(base, '.');
    size_t length = dot ? size_t(dot - base) : std::strlen(base);
    if (length >= size_t(size)) length = size_t(size) - 1;
    std::memcpy(out, base, length);
    out[length] = '\0';
}

bool LoadScreenIsActive() { return s_scene.active; }
bool LoadScreenIsMovieMode() { return s_scene.active && s_scene.movie; }
float LoadScreenThreshold() { return s_scene.threshold; }
int LoadScreenRedraws() { return s_scene.redraws; }

void LoadScreenBegin(const char* missionFile) {
    s_scene.redraws = 0;
    if (MovieModeWanted()) {
        char key[128];
        LoadScreenMissionKey(missionFile, key, int(sizeof(key)));
        if (GetLoadScreenHooks().startThread) GetLoadScreenHooks().startThread(key);
        s_scene.movie = true;
        s_scene.active = true;
        return;
    }
    s_scene.movie = false;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // The reference added here is the one LoadScreenEnd releases.
    if (!s_scene.database) {
        s_scene.database = new Quarn3D_Database("LoadAssets", 1.0f);
        s_scene.database->AddRef();
    }
    if (!s_scene.holder) s_scene.holder = new Quarn3D_Instance;
    if (!s_scene.light) {
        // The light carries no direction of its own here; the holder's transform is handed to
        // AddLight with it at each redraw.
        Matrix34 turn = Matrix34Identity;
        Matrix34SetRotationEulerTranslation(turn, kLightTurn, kLightTurn, kLightTurn, 0.0f, 0.0f, 0.0f);
        s_scene.holder->SetTransform(turn);
        s_scene.light = new Quarn3D_Directional_Light(s_scene.database, nullptr, "White light");
        s_scene.light->m_range = 10.0f;
        s_scene.light->m_falloff = 1.0f;
    }
    s_scene.active = true;
    s_scene.threshold = -0.01f;
    s_scene.logoA = new Quarn3D_Instance;
    s_scene.logoB = new Quarn3D_Instance;
    s_scene.logoA->SetModel(kLoadScreenLogoModel);
    s_scene.logoB->SetModel(kLoadScreenLogoModel);
    if (Quarn3D_Database* model = s_scene.logoB->GetDatabase()) ClampModelTextures(model);
    (void)engine;
    Quarn3D_RequestDeviceOwnership();
}

bool LoadScreenTakeRedraw(float progress) {
    // Written as a negated test so that a NaN progress gives no redraw. From the start, a progress
    // of 0.12 passes -0.01, 0.04 and 0.09 on three calls and fails against 0.14 on the fourth. A
    // load up to 1.0 takes at most 21 redraws.
    if (!(progress > s_scene.threshold)) return false;
    // At most one redraw a call: a jump in progress is caught up over the
    // next calls.
    s_scene.threshold += 0.05f;
    return true;
}

void LoadScreenResetThreshold() { s_scene.threshold = -0.01f; }

// At 1280 x 720 and progress 0.25 the margin is 76, the full length 1128 and the filled part 282.
// The bottom bar starts at x 76, y 676 and grows to the right; the top one starts at x 922, y 43
// and grows to the left. Progress is not clamped, so callers keep it within 0 .. 1.
LoadBarRects ComputeLoadBarRects(int width, int height, float progress) {
    const int m = int(0.06 * double(width));
    const int length = width - 2 * m;
    const int filled = int(float(length) * progress);
    LoadBarRects r{};
    r.bottom[0] = m;
    r.bottom[1] = int(0.94 * double(height));
    r.bottom[2] = filled;
    r.bottom[3] = 5;
    r.top[0] = m + length - filled;
    r.top[1] = int(0.06 * double(height));
    r.top[2] = filled;
    r.top[3] = 5;
    return r;
}

void DrawLoadProgressBars(Quarn3D_Device* device, float progress) {
    if (!device) return;
    const LoadBarRects r =
        ComputeLoadBarRects(device->m_backBufferWidth, device->m_backBufferHeight, progress);
    auto quad = [&](const int* b, const Quarn3D_Color& colour) {
        device->FillRect({float(b[0]), float(b[1]), float(b[2]), float(b[3])}, colour, 1.0f);
    };
    quad(r.bottom, Quarn3D_Color(1.0f - progress, progress, 0.0f));
    quad(r.top, Quarn3D_Color(1.0f - progress, 0.0f, progress));
}

// Draws a full frame outside the game's own loop, whatever the threshold says. If the engine's
// tick or the scene's start fails, nothing is drawn and the result is false, but device ownership
// is still requested again at the end.
bool RedrawLoadScreenScene(float p) {
    if (!s_scene.active || s_scene.movie || !s_scene.logoA) return false;
    bool drawn = false;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (device && camera) {
        Quarn3D_ClaimDeviceOwnership();
        engine->Update();
        if (engine->Tick(float(LTimeMilliseconds()) * 0.001f) == 0) {
            camera->m_cameraMatrix = Matrix34Identity;
            camera->SetViewportToDevice();
            camera->UpdateProjection();
            if (device->BeginScenePlatform(camera) == 0) {
                ++s_scene.redraws;
                drawn = true;
                const Quarn3D_Rect whole{0.0f, 0.0f, float(device->m_backBufferWidth),
                                         float(device->m_backBufferHeight)};
                device->ClearDepthStencil(whole, 1.0f);
                device->Clear(whole, Quarn3D_Color(0.0f, 0.0f, 0.0f));
                camera->SetFarPlane(STAR_FAR_CLIP_PLANE);
                Quarn3D_ZSort* zsort = Quarn3D_GetZSort();
                // The first logo sits at the camera as a backdrop. With depth writes off it leaves
                // nothing in the depth buffer that could hide the second logo, which is drawn
                // ahead of the camera with writes on again.
                if (zsort) zsort->SetEnabled(false);
                device->m_depthFunction = 7;
                Quarn3D_Device::SetZWriteEnable(false);
                const Vector3 at = camera->GetPosition();
                s_scene.logoA->SetPosition(at);
                s_scene.logoB->SetPosition(at + Vector3(0.0f, 0.0f, kLogoDistance));
                // The scene's own white light is a fallback for when the engine adds no lights for
                // the second logo.
                if (!engine->AddInstanceLights(s_scene.logoB) && s_scene.light)
                    engine->AddLight(s_scene.light, Quarn3D_Color(1.0f, 1.0f, 1.0f),
                                     s_scene.holder->m_transform);
                s_scene.logoA->Draw(camera, nullptr);
                if (zsort) zsort->SetEnabled(true);
                device->m_depthFunction = 3;
                Quarn3D_Device::SetZWriteEnable(true);
                s_scene.logoB->Draw(camera, nullptr);
                camera->SetFarPlane(FAR_CLIPPING_PLANE);
                DrawLoadProgressBars(device, p);
                // Progress goes out to the session from here, so other players hear of it at
                // redraws and not at each load step.
                if (Transport* local = Transport::GetSessionTransport()) local->SendLoadProgress(p, false);
                device->FlushTransparent(true);
                engine->ClearLights();
                device->EndScene();
                // Not a frame of the game for "-quitafterframe".
                plat::gfx::SetFrameCounting(false);
                device->EndFrame();
                plat::gfx::SetFrameCounting(true);
            }
        }
        Quarn3D_RequestDeviceOwnership();
    }
    return drawn;
}

void DrawLoadScreenScene(const char* step) {
    if (!s_scene.active) return;
    if (s_scene.movie) {
        if (GetLoadScreenHooks().pass) GetLoadScreenHooks().pass(step ? step : "");
        return;
    }
    const float p = LoadBarGetProgress();
    // The threshold moves on even if the redraw then fails, so a failed frame is not tried again
    // at the same step.
    if (LoadScreenTakeRedraw(p)) RedrawLoadScreenScene(p);
    Quarn3D_SetFPUMode(kLoadFpuMode);
}

void LoadScreenEnd() {
    if (!s_scene.active) return;
    if (s_scene.movie) {
        // The flags are cleared before the hook runs, so during stopThread the screen already
        // reports itself as inactive.
        s_scene.active = false;
        s_scene.movie = false;
        if (GetLoadScreenHooks().stopThread) GetLoadScreenHooks().stopThread(true);
        return;
    }
    // The device is claimed before anything is freed. The light goes before the database it was
    // created in. The redraw count is left alone and can be read until the next Begin.
    Quarn3D_ClaimDeviceOwnership();
    s_scene.active = false;
    delete s_scene.logoA;
    delete s_scene.logoB;
    s_scene.logoA = s_scene.logoB = nullptr;
    delete s_scene.light;
    s_scene.light = nullptr;
    if (s_scene.database) {
        s_scene.database->Release();
        s_scene.database = nullptr;
    }
    delete s_scene.holder;
    s_scene.holder = nullptr;
}
