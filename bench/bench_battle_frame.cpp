// Frames per second of the battle frame (RenderFrame through the main
// camera) at 1024 x 768 on the offscreen driver: the starter skirmish as the
// command line opens it, seen from 600 units off the local fleet's start
// with every craft shown; and a lone starter cruiser drawn in the features'
// step, with and without bloom and with 4x multisampling; against bare-GL
// loops in the same run: the same passes at the same sizes (the scene's
// triangles, the bloom targets and their blits, BenchBarePasses.h), and a
// clear-and-swap of the same size. Each frame waits for the driver
// (glFinish); "cpu_ms_all_threads" is the process's CPU time a frame over
// every thread, the rasteriser's included.
#include <SDL.h>
#include <epoxy/gl.h>

#include <sys/resource.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchBarePasses.h"
#include "BenchClearSwap.h"
#include "BenchEngine.h"
#include "BenchRatio.h"
#include "BenchStarterProgram.h"
#include "command/OverView.h"
#include "command/OverViewHotkeys.h"
#include "hud/CinematicView.h"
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
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"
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

// CPU seconds of the whole process (every thread: the rasteriser's too).
double ProcessCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// The frames' counters: frames a second, and CPU milliseconds a frame over
// all threads since cpuStart.
void FrameCounters(benchmark::State& state, double cpuStart) {
    const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_ms_all_threads"] = (ProcessCpuSeconds() - cpuStart) * 1000.0 / frames;
}

void BattleFrames(benchmark::State& state, int multisample, bool bloom, bool ship, bool bare = false) {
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
    if (bare) {
        const Matrix44 viewProjection = BenchViewProjection(*b.engine->m_device);
        benchbare::BareModel model(instance);
        benchbare::BarePasses passes(1024, 768);
        const std::vector<Matrix34> at = {Matrix34Identity};
        auto frame = [&] {
            passes.Begin();
            model.Draw(at, viewProjection, sunMatrix.GetRow(2));
            if (bloom) passes.Bloom();
            passes.End();
        };
        for (int i = 0; i < 3; ++i) frame();  // the programs compile
        const double cpu = ProcessCpuSeconds();
        for (auto _ : state) frame();
        FrameCounters(state, cpu);
        state.counters["triangles"] = model.Triangles();
        ShipFeature::s_ship = nullptr;
        DestroyMainCamera();
        g_bEnableBloom = savedBloom;
        return;
    }
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        b.engine->AddLight(&sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, sunMatrix);
        RenderFrame(*camera);
        glFinish();
    }
    glFinish();
    FrameCounters(state, cpu);
    ShipFeature::s_ship = nullptr;
    DestroyMainCamera();
    g_bEnableBloom = savedBloom;
}

void BM_BattleFrame(benchmark::State& state) { BattleFrames(state, 0, true, true); }
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BattleFrameNoBloom(benchmark::State& state) { BattleFrames(state, 0, false, true); }
BENCHMARK(BM_BattleFrameNoBloom)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baselines: the same cruiser's triangles and, with bloom, the bloom step's
// passes at the same sizes, in bare GL.
void BM_BareBattlePasses(benchmark::State& state) { BattleFrames(state, 0, true, true, true); }
BENCHMARK(BM_BareBattlePasses)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareBattlePassesNoBloom(benchmark::State& state) { BattleFrames(state, 0, false, true, true); }
BENCHMARK(BM_BareBattlePassesNoBloom)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BattleFrameMsaa4(benchmark::State& state) { BattleFrames(state, 4, true, true); }
BENCHMARK(BM_BattleFrameMsaa4)->Unit(benchmark::kMillisecond)->UseRealTime();

benchmark::State* s_state = nullptr;

// The starter skirmish's reference view: 600 units off the local fleet's
// start, every craft shown, no frame-rate text.
void PlaceStarterCamera(Corvane_Camera& camera) {
    Vector3 start(0.0f, 0.0f, 0.0f);
    if (GetInstantActionServices().teamStartPosition)
        GetInstantActionServices().teamStartPosition(GetLocalPlayerTeam(), start);
    const Vector3 eye = start + Vector3(0.0f, 250.0f, 545.0f);
    Matrix34 view;
    Matrix34LookDirection(view, eye, start + Vector3(0.0f, 0.0f, 100.0f) - eye);
    camera.SetTransform(view);
}

struct StarterView {
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    const int framerate = FRAMERATE_DISPLAY;
    StarterView() {
        services.showAll = [] { return true; };
        FRAMERATE_DISPLAY = 0;
        plat::gfx::SetPresentPacingPeriod(0.0);
    }
    ~StarterView() {
        FRAMERATE_DISPLAY = framerate;
        services.showAll = showAll;
    }
};

// Where a frame's CPU time goes: the process's CPU time (all threads) of
// each step of the world frame, the driver waited for at each step's start
// (so a step is charged with the drawing it queued).
struct StepCpu {
    static inline std::map<std::string, double>* s_totals = nullptr;
    static inline std::string s_last;
    static inline double s_lastCpu = 0.0;
    static void Step(const char* step) {
        glFinish();
        const double now = ProcessCpuSeconds();
        if (!s_last.empty()) (*s_totals)[s_last] += now - s_lastCpu;
        s_last = step;
        s_lastCpu = now;
    }
};

// A few frames more, traced: counters "cpu_ms_<step>" for the steps that
// take over half a millisecond.
void StepCounters(benchmark::State& state, Corvane_Camera& camera) {
    std::map<std::string, double> totals;
    StepCpu::s_totals = &totals;
    StepCpu::s_last.clear();
    SetRenderFrameTrace(&StepCpu::Step);
    constexpr int kFrames = 3;
    for (int i = 0; i < kFrames; ++i) {
        Entity::ClearRenderedFlags();
        RenderFrame(camera);
        StepCpu::Step("");  // the last step ends with its frame
        StepCpu::s_last.clear();
    }
    SetRenderFrameTrace(nullptr);
    StepCpu::s_totals = nullptr;
    for (const auto& [step, seconds] : totals)
        if (seconds * 1000.0 / kFrames > 0.5) state.counters["cpu_ms_" + step] = seconds * 1000.0 / kFrames;
}

// Inside the program's loop, once the fleets stand.
void DrawStarterSkirmish() {
    benchmark::State& state = *s_state;
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) {
        state.SkipWithError("no main camera");
        return;
    }
    PlaceStarterCamera(*camera);
    const StarterView view;
    int drawn = 0;
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        glFinish();
    }
    FrameCounters(state, cpu);
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) drawn += o->m_rendered ? 1 : 0;
    state.counters["objects_drawn"] = double(drawn);
    StepCounters(state, *camera);
}

// The same frame with the game panels back (the interface switch) and the
// cinematic view showing the first ship of the local fleet; its baseline,
// the same panels with the view made inactive: the view's own scene is its
// only extra cost.
bool s_viewShown = true;
void DrawStarterSkirmishWithView() {
    benchmark::State& state = *s_state;
    Corvane_Camera* camera = GetMainCamera();
    OverViewImp* screen = GetMainOverview();
    if (!camera || !screen) {
        state.SkipWithError("no main camera");
        return;
    }
    PlaceStarterCamera(*camera);
    const StarterView view;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == GetLocalPlayerTeam() && !c->IsDying() && !c->IsStation() && !c->IsPlanet()) {
            screen->Select(c, 0, true, true);
            break;
        }
    if (screen->IsOwnChildrenMode()) FlipInterfaceSwitch(*screen);
    CinematicView& cinematic = GetCinematicView();
    // The view picks its ship and settles in its display updates.
    for (int i = 0; i < 3; ++i) UpdateDisplays(g_cameraKind, 0.03f);
    cinematic.SetActive(s_viewShown);
    const uint32_t renders = cinematic.GetRenderCount();
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) {
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        glFinish();
    }
    FrameCounters(state, cpu);
    state.counters["view_renders_per_frame"] =
        double(cinematic.GetRenderCount() - renders) /
        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    if (s_viewShown && cinematic.GetRenderCount() == renders)
        state.SkipWithError("the cinematic view did not render");
    cinematic.SetActive(true);
    FlipInterfaceSwitch(*screen);
}

void BM_StarterSkirmishFrameWithCinematicView(benchmark::State& state) {
    s_state = &state;
    s_viewShown = true;
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 1024 768 -nointro",
                                            &DrawStarterSkirmishWithView))
        state.SkipWithError("the starter skirmish did not open");
    s_state = nullptr;
}
BENCHMARK(BM_StarterSkirmishFrameWithCinematicView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StarterSkirmishFramePanelsWithoutView(benchmark::State& state) {
    s_state = &state;
    s_viewShown = false;
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 1024 768 -nointro",
                                            &DrawStarterSkirmishWithView))
        state.SkipWithError("the starter skirmish did not open");
    s_viewShown = true;
    s_state = nullptr;
}
BENCHMARK(BM_StarterSkirmishFramePanelsWithoutView)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StarterSkirmishFrame(benchmark::State& state) {
    s_state = &state;
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 1024 768 -nointro",
                                            &DrawStarterSkirmish))
        state.SkipWithError("the starter skirmish did not open");
    s_state = nullptr;
}
BENCHMARK(BM_StarterSkirmishFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its baseline in bare GL, in the program's own context after one frame of
// the same view: a back buffer of the device's size and multisampling, the
// background as one opaque full-screen quad, the star sprites as small
// blended quads, the objects the frame drew as their models' chosen meshes
// at their places, the bloom step, and the interface's three button plates.
void DrawBareStarterSkirmish() {
    benchmark::State& state = *s_state;
    Corvane_Camera* camera = GetMainCamera();
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!camera || !engine || !engine->m_device) {
        state.SkipWithError("no main camera");
        return;
    }
    PlaceStarterCamera(*camera);
    const StarterView view;
    Entity::ClearRenderedFlags();
    RenderFrame(*camera);
    glFinish();
    const Matrix44 viewProjection = BenchViewProjection(*engine->m_device);
    std::vector<std::unique_ptr<benchbare::BareModel>> models;
    std::vector<std::vector<Matrix34>> places;
    int triangles = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        Quarn3D_Instance* instance = o->m_rendered ? o->GetRenderInstance() : nullptr;
        if (!instance) continue;
        models.push_back(std::make_unique<benchbare::BareModel>(*instance));
        places.push_back({instance->m_transform});
        triangles += models.back()->Triangles();
    }
    const int w = engine->m_device->m_deviceWidth, h = engine->m_device->m_deviceHeight;
    benchbare::BarePasses passes(w, h, engine->m_device->m_multisample);
    std::vector<Rect2f> stars;
    for (int i = 0; i < 400; ++i)
        stars.push_back(Rect2f(float((i * 397) % (w - 8)), float((i * 211) % (h - 8)), 6.0f, 6.0f));
    const std::vector<Rect2f> background = {Rect2f(0.0f, 0.0f, float(w), float(h))};
    const std::vector<Rect2f> plates = {Rect2f(float(w) - 552.0f, float(h) - 44.0f, 200.0f, 36.0f),
                                        Rect2f(float(w) - 344.0f, float(h) - 44.0f, 120.0f, 36.0f),
                                        Rect2f(float(w) - 216.0f, float(h) - 44.0f, 208.0f, 36.0f)};
    const Vector3 sun(-0.4f, -0.8f, -0.45f);
    auto frame = [&] {
        passes.Begin();
        passes.Quads(background, false);
        passes.Quads(stars, true);
        for (size_t i = 0; i < models.size(); ++i) models[i]->Draw(places[i], viewProjection, sun);
        passes.Bloom();
        passes.Quads(plates, true);
        passes.End();
    };
    for (int i = 0; i < 3; ++i) frame();  // the programs compile
    const double cpu = ProcessCpuSeconds();
    for (auto _ : state) frame();
    FrameCounters(state, cpu);
    state.counters["objects_drawn"] = double(models.size());
    state.counters["triangles"] = double(triangles);
    state.counters["samples"] = double(engine->m_device->m_multisample);
}

void BM_BareStarterSkirmishPasses(benchmark::State& state) {
    s_state = &state;
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 1024 768 -nointro",
                                            &DrawBareStarterSkirmish))
        state.SkipWithError("the starter skirmish did not open");
    s_state = nullptr;
}
BENCHMARK(BM_BareStarterSkirmishPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nothing in the scene: the frame's own cost.
void BM_EmptyBattleFrame(benchmark::State& state) { BattleFrames(state, 0, true, false); }
BENCHMARK(BM_EmptyBattleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: a window of the same size, cleared and swapped.
void BM_BareClearSwap(benchmark::State& state) {
    BenchClearSwap(state, 1024, 768, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
BENCHMARK(BM_BareClearSwap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const char* bare = "BM_BareClearSwap/real_time";
    return RunWithRatioPairs(
        argc, argv,
        {{"BM_BattleFrame/real_time", "BM_BattleFrameNoBloom/real_time"},
         {"BM_BattleFrame/real_time", "BM_BareBattlePasses/real_time"},
         {"BM_BattleFrameNoBloom/real_time", "BM_BareBattlePassesNoBloom/real_time"},
         {"BM_StarterSkirmishFrame/real_time", "BM_BareStarterSkirmishPasses/real_time"},
         {"BM_StarterSkirmishFrameWithCinematicView/real_time", "BM_StarterSkirmishFrame/real_time"},
         {"BM_BattleFrame/real_time", bare},
         {"BM_BattleFrameNoBloom/real_time", bare},
         {"BM_BattleFrameMsaa4/real_time", bare},
         {"BM_EmptyBattleFrame/real_time", bare},
         {"BM_StarterSkirmishFrame/real_time", bare}},
        40);
}
