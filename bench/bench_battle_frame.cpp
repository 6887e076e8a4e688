// Frames per second of the battle frame (RenderFrame through the main
// camera) at 1024 x 768 on the offscreen driver: the starter skirmish as the
// command line opens it, seen from 600 units off the local fleet's start
// with every craft shown; and a lone starter cruiser drawn in the features'
// step, with and without bloom and with 4x multisampling; against a bare
// SDL/OpenGL clear-and-swap loop of the same size measured in the same run.
// Each frame waits for the driver (glFinish).
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "BenchClearSwap.h"
#include "BenchEngine.h"
#include "BenchRatio.h"
#include "BenchStarterProgram.h"
#include "object/Craft.h"
#include "object/GameFeature.h"
#include "object/GameObjectServices.h"
#include "platform/PlatGfx.h"
#include "render/Quarn3D_Device.h"
#include "rules/InstantActionServices.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Light.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

class ShipFeature : public GameFeature {
public:
    ShipFeature() { m_renderEnabled = 1; }
    const char* GetFeatureName() const override { return "BenchShipFeature"; }
    void Render(Quarn3D_Camera* camera, bool) override {
        if (s_ship) s_ship->Draw(camera, nullptr);
    }
    static Quarn3D_Instance* s_ship;
};
Quarn3D_Instance* ShipFeature::s_ship = nullptr;
ShipFeature s_shipFeature;

void BattleFrames(benchmark::State& state, int multisample, bool bloom, bool ship) {
    BenchEngine b;
    b.settings.m_width = 1024;
    b.settings.m_height = 768;
    b.settings.m_multisample = multisample;
    const int savedBloom = g_bEnableBloom;
    g_bEnableBloom = bloom ? 1 : 0;
    if (!b.OpenEngine()) {
        state.SkipWithError("no device");
        g_bEnableBloom = savedBloom;
        return;
    }
    plat::gfx::SetPresentPacingPeriod(0.0);  // the frame's cost, not the pacing's
    Corvane_Camera* camera = CreateMainCamera(true);
    Matrix34 at;
    const Vector3 eye(55.0f, 35.0f, 75.0f);
    Matrix34LookDirection(at, eye, eye * -1.0f);
    camera->SetTransform(at);
    Quarn3D_Instance instance;
    if (ship) {
        instance.SetModel("concord_cruiser");
        ShipFeature::s_ship = &instance;
    }
    Quarn3D_Directional_Light sun(nullptr, nullptr, "BenchSun");
    Matrix34 sunMatrix;
    Matrix34LookDirection(sunMatrix, Vector3(0, 0, 0), Vector3(-0.4f, -0.8f, -0.45f));
    for (int i = 0; i < 3; ++i) RenderFrame(*camera);  // the model loads, the targets are made
    for (auto _ : state) {
        b.engine->AddLight(&sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, sunMatrix);
        RenderFrame(*camera);
        glFinish();
    }
    glFinish();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ShipFeature::s_ship = nullptr;
    DestroyMainCamera();
    g_bEnableBloom = savedBloom;
}

void BM_BattleFrame(benchmark::State& state) { BattleFrames(state, 0, true, true); }
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BattleFrameNoBloom(benchmark::State& state) { BattleFrames(state, 0, false, true); }
BENCHMARK(BM_BattleFrameNoBloom)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BattleFrameMsaa4(benchmark::State& state) { BattleFrames(state, 4, true, true); }
BENCHMARK(BM_BattleFrameMsaa4)->Unit(benchmark::kMillisecond)->UseRealTime();

benchmark::State* s_state = nullptr;

// Inside the program's loop, once the fleets stand.
void DrawStarterSkirmish() {
    benchmark::State& state = *s_state;
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) {
        state.SkipWithError("no main camera");
        return;
    }
    Vector3 start(0.0f, 0.0f, 0.0f);
    if (GetInstantActionServices().teamStartPosition)
        GetInstantActionServices().teamStartPosition(GetLocalPlayerTeam(), start);
    const Vector3 eye = start + Vector3(0.0f, 250.0f, 545.0f);
    Matrix34 view;
    Matrix34LookDirection(view, eye, start + Vector3(0.0f, 0.0f, 100.0f) - eye);
    camera->SetTransform(view);
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    plat::gfx::SetPresentPacingPeriod(0.0);
    int drawn = 0;
    for (auto _ : state) {
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        glFinish();
    }
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) drawn += o->m_rendered ? 1 : 0;
    state.counters["objects_drawn"] = double(drawn);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    FRAMERATE_DISPLAY = framerate;
    services.showAll = showAll;
}

void BM_StarterSkirmishFrame(benchmark::State& state) {
    s_state = &state;
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 1024 768 -nointro",
                                            &DrawStarterSkirmish))
        state.SkipWithError("the starter skirmish did not open");
    s_state = nullptr;
}
BENCHMARK(BM_StarterSkirmishFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nothing in the scene: the frame's own cost.
void BM_EmptyBattleFrame(benchmark::State& state) { BattleFrames(state, 0, true, false); }
BENCHMARK(BM_EmptyBattleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: a window of the same size, cleared and swapped.
void BM_BareClearSwap(benchmark::State& state) {
    BenchClearSwap(state, 1024, 768, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
BENCHMARK(BM_BareClearSwap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareClearSwap/real_time", 40); }
