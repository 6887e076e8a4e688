// The game pad's target cycling on the main screen: every frame the
// selection trigger is held, the object nearest the pad cursor is found
// among 2000 starter cruisers before the camera and highlighted
// (OverViewImp::PadCycleTargets), against a bare projection loop through
// the same camera that only finds the nearest point:
// "cycle_over_projection".
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "BenchRatio.h"
#include "command/OverView.h"
#include "core/LFileSystem.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "scene/Quarn3D_Camera.h"
#include "services/ParameterDB.h"
#include "ui/UIFramework.h"
#include "world/SelectionEffects.h"

namespace {

constexpr int kShips = 2000;

// The starter data: the cruisers in a field before the camera.
struct ShipField {
    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine* engine = nullptr;
    Quarn3D_Camera* camera = nullptr;
    bool ok = false;

    ShipField() {
        char exe[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n <= 0) return;
        std::string dir(exe, size_t(n));
        dir = dir.substr(0, dir.rfind('/')) + "/data";
        if (chdir(dir.c_str()) != 0) return;
        g_pDataFileSystem = new LFileSystem("");
        g_bUsePackFile = 0;
        ItemCacheRebuild();
        OpenRaces();
        engine = new Quarn3D_GraphicsEngine("bench", &settings);
        GetEntityPointerManager().GameOpenPreLoad();
        GetGameObjectServices().showAll = [] { return true; };
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("concord_cruiser.odf");
        if (!c) return;
        for (int i = 0; i < kShips; ++i) {
            Matrix34 m = Matrix34Identity;
            m.SetRow(3, Vector3(float(i % 50 - 25) * 80.0f, float(i / 50 % 8) * 60.0f - 240.0f,
                                3000.0f + float(i / 400) * 500.0f));
            if (!c->BuildObject(m, 2, 0, nullptr, true, 0, 0.0f, 2, -1)) return;
        }
        camera = new Quarn3D_Camera(nullptr, nullptr, "BenchCamera");
        camera->SetViewport(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        camera->SetFarPlane(30000.0f);
        camera->UpdateProjection();
        camera->SetTransform(Matrix34Identity);
        engine->SetCamera(camera);
        GetUIFrameworkState().screenRect = Rect2f(0.0f, 0.0f, 1024.0f, 768.0f);
        CreateMainOverview();
        ok = true;
    }
};

ShipField& Field() {
    static ShipField field;
    return field;
}

void BM_PadTargetCycling(benchmark::State& state) {
    if (!Field().ok) {
        state.SkipWithError("no starter data");
        return;
    }
    OverViewImp& screen = *GetMainOverview();
    const Quarn3D_Camera& camera = *Field().camera;
    double cycle = 0, bare = 0;
    int frame = 0;
    for (auto _ : state) {
        // The pad cursor wanders over the screen as a stick moves it.
        screen.PadState().cursorX = float(200 + (frame * 37) % 600);
        screen.PadState().cursorY = float(150 + (frame * 23) % 450);
        ++frame;
        cycle += TimeNs([&] { benchmark::DoNotOptimize(screen.PadCycleTargets(0.016f)); });
        bare += TimeNs([&] {
            const float cx = screen.PadState().cursorX, cy = screen.PadState().cursorY;
            float best = 1e30f;
            for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                const Vector2 p = camera.ProjectToScreen(o->GetPosition());
                const float dx = p.x - cx, dy = p.y - cy;
                best = std::min(best, dx * dx + dy * dy);
            }
            benchmark::DoNotOptimize(best);
        });
    }
    RatioCounters(state, double(state.iterations()), "cycle", cycle, "projection", bare);
    state.SetItemsProcessed(int64_t(state.iterations()) * kShips);
}
BENCHMARK(BM_PadTargetCycling)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
