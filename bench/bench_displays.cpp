// The display manager's update of a 3000-component tree with the mouse
// hovering, tooltips held and animations playing, at one and at four input
// snapshots a frame, against a bare walk making one virtual call per
// component per snapshot. And the cursor pick over 2000 starter ships
// against a bare loop projecting their positions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "core/LXML.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Race.h"
#include "scene/Quarn3D_Camera.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/DisplayInterface.h"
#include "ui/UIFramework.h"

namespace {

constexpr int kGroups = 30;
constexpr int kPerGroup = 99;  // 30 containers of 99 components: 3000 with the containers
constexpr int kShips = 2000;

// The cursor values the input hook hands out. Control returns pointers into this map, and map
// nodes do not move, so a pointer obtained once sees each value UpdateTree writes later.
std::map<std::string, int32_t> g_controls = {{"cursor_x", 20000}, {"cursor_y", 20000}};
const int32_t* Control(const char* name) {
    auto found = g_controls.find(name);
    return found == g_controls.end() ? nullptr : &found->second;
}

class Screen : public DisplayInterface {
public:
    bool CanHoldCursor() override { return true; }
};

// The tree: containers in a grid, each holding components with tooltip keys,
// every tenth playing a looping animation.
std::unique_ptr<Screen> MakeScreen() {
    auto screen = std::make_unique<Screen>();
    auto doc = std::make_unique<LXMLDocument>();
    doc->Parse(R"(<C><Animations><A name="pulse"><Half time="0.5"><Color a="128"/><Region x="4"/></Half>
                  <End time="1"><Color a="255"/><Region x="0"/></End></A></Animations></C>)");
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new StandardContainer(screen.get());
        // Six columns by five rows: group 29 stands at (850, 600) and ends at (1010, 740).
        group->SetRegion(Rect2f(float(g % 6) * 170.0f, float(g / 6) * 150.0f, 160.0f, 140.0f));
        // Read before the components are made, as their players look the pulse animation up on
        // this container.
        group->ReadProperties(doc->FirstChildElement());
        for (int i = 0; i < kPerGroup; ++i) {
            auto* c = new StandardComponent(group);
            // Eleven columns by nine rows: the last component, 98, sits at (140, 120) and ends at
            // (152, 132), inside the container's 160 by 140.
            c->SetRegion(Rect2f(float(i % 11) * 14.0f, float(i / 11) * 15.0f, 12.0f, 12.0f));
            c->SetShortTooltipKey("TT_COMPONENT");
            group->AppendChild(c);
            // Indexes 0, 10 and so on to 90, which makes ten players in each container and 300 in
            // the tree.
            if (i % 10 == 0) {
                UIAnimationPlayer& player = c->GetAnimationPlayer();
                player.SetAnimation(group->FindAnimation("pulse"));
                player.Bind(c);
                player.PlayForward();
            }
        }
        screen->AppendChild(group);
    }
    return screen;
}

// Drives the registered screen through UpdateDisplays. The argument is the number of input
// snapshots in a frame, and each snapshot is a full update of the tree.
void UpdateTree(benchmark::State& state) {
    // Installed first, so that whatever the cursor and the display controls look up during their
    // set-up already comes from g_controls.
    GetUIInputHooks().controlsGetPointer = Control;
    GetCursorInterface();
    InitDisplayControls();
    std::unique_ptr<Screen> screen = MakeScreen();
    screen->Register(UILAYER_TACTICAL, 10);
    const int snapshots = int(state.range(0));
    for (auto _ : state) {
        for (int s = 0; s < snapshots; ++s) {
            // With four snapshots the value goes 20000, 20001, 20000, 20001; with one it stays at
            // 20000.
            g_controls["cursor_x"] = 20000 + (s & 1);  // the mouse hovers, moving a little
            // The frame's 16 ms are shared out, four steps of 4 ms or one of 16, so animations and
            // tooltip timers advance equally per frame in both runs.
            UpdateDisplays(UILAYER_TACTICAL, 0.016f / float(snapshots));
        }
    }
    // Counts component visits, 30 containers of 100 including themselves, which is 3000 for each
    // snapshot as in the baseline.
    state.SetItemsProcessed(int64_t(state.iterations()) * snapshots * (kGroups * (kPerGroup + 1)));
    // The screen is freed when this function returns, so it has to leave the layer first.
    DisplayInterface::Unregister(screen.get(), UILAYER_TACTICAL);
}

void BM_UpdateDisplays(benchmark::State& state) { UpdateTree(state); }
BENCHMARK(BM_UpdateDisplays)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void Walk(StandardComponent* c, int& active) {
    active += c->IsActive() ? 1 : 0;
    if (auto* container = dynamic_cast<StandardContainer*>(c))
        for (int i = 0; i < container->GetChildCount(); ++i) Walk(container->GetChild(i), active);
}

void BM_BaselineVirtualWalk(benchmark::State& state) {
    std::unique_ptr<Screen> screen = MakeScreen();
    const int snapshots = int(state.range(0));
    // The children as a flat list, so the walk is one virtual call each.
    std::vector<StandardComponent*> all;
    // The tree is just two levels deep under the screen, so two loops reach everything; the screen
    // itself is not in the list.
    for (int g = 0; g < screen->GetChildCount(); ++g) {
        auto* group = static_cast<StandardContainer*>(screen->GetChild(g));
        all.push_back(group);
        for (int i = 0; i < group->GetChildCount(); ++i) all.push_back(group->GetChild(i));
    }
    for (auto _ : state) {
        int active = 0;
        for (int s = 0; s < snapshots; ++s)
            for (StandardComponent* c : all) active += c->IsActive() ? 1 : 0;
        benchmark::DoNotOptimize(active);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * snapshots * int64_t(all.size()));
}
BENCHMARK(BM_BaselineVirtualWalk)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The starter data: 2000 concord cruisers in a field before the camera.
struct ShipField {
    Quarn3D_GraphicsSettings settings;
    Quarn3D_GraphicsEngine* engine = nullptr;
    LFileSystem* fs = nullptr;
    Quarn3D_Camera* camera = nullptr;
    bool ok = false;

    // Sets up the process for the two ship benchmarks: working directory, file system, races,
    // engine, ships and camera, in that order. Any failure returns early with ok still false,
    // which both benchmarks test before they touch the camera or the ships.
    ShipField() {
        char exe[4096] = {};
        // readlink writes no terminating zero, so the string is built from the returned length.
        // The last path component is then replaced: /a/b/bench leads to /a/b/data.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n <= 0) return;
        std::string dir(exe, size_t(n));
        dir = dir.substr(0, dir.rfind('/')) + "/data";
        if (chdir(dir.c_str()) != 0) return;
        fs = new LFileSystem("");
        g_pDataFileSystem = fs;
        g_bUsePackFile = 0;
        ItemCacheRebuild();
        OpenRaces();
        engine = new Quarn3D_GraphicsEngine("bench", &settings);
        GetEntityPointerManager().GameOpenPreLoad();
        GetGameObjectServices().showAll = [] { return true; };
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("concord_cruiser.odf");
        if (!c) return;
        for (int i = 0; i < kShips; ++i) {
            // The ships fill 50 columns, 8 rows and 5 layers. Ship 1234 is in column 34, row 0 and
            // layer 3, which puts it at (720, -240, 4500). The farthest layer is at 5000, well
            // inside the far plane set below.
            Matrix34 m = Matrix34Identity;
            m.SetRow(3, Vector3(float(i % 50 - 25) * 80.0f, float(i / 50 % 8) * 60.0f - 240.0f,
                                3000.0f + float(i / 400) * 500.0f));
            if (!c->BuildObject(m, 1, 0, nullptr, true, 0, 0.0f, 2, -1)) return;
        }
        camera = new Quarn3D_Camera(nullptr, nullptr, "BenchCamera");
        camera->SetViewport(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        camera->SetFarPlane(30000.0f);
        camera->UpdateProjection();
        camera->SetTransform(Matrix34Identity);
        engine->SetCamera(camera);
        // The same rectangle as the camera's viewport, so mouse positions and projected points
        // share one pixel space.
        GetUIFrameworkState().screenRect = Rect2f(0.0f, 0.0f, 1024.0f, 768.0f);
        ok = true;
    }
};

// The ships are loaded on first use, so a run of the tree benchmarks alone does not need the
// starter data.
ShipField& Field() {
    static ShipField field;
    return field;
}

void BM_PickCursorObject(benchmark::State& state) {
    if (!Field().ok) {
        state.SkipWithError("no starter data");
        return;
    }
    UIFrameworkState& ui = GetUIFrameworkState();
    int frame = 0;
    for (auto _ : state) {
        // The mouse sweeps x from 300 to 363 and starts over, so successive picks are made at
        // different points.
        ui.mouseX = 300 + (frame & 63);
        ui.mouseY = 380;
        ++frame;
        PickCursorObject(0.016f);
        benchmark::DoNotOptimize(GetCursorObject());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kShips);
}
BENCHMARK(BM_PickCursorObject)->Unit(benchmark::kMicrosecond);

void BM_BaselineProjectShips(benchmark::State& state) {
    if (!Field().ok) {
        state.SkipWithError("no starter data");
        return;
    }
    const Quarn3D_Camera& camera = *Field().camera;
    // Larger than any squared pixel distance expected here, so the first ship replaces it. It is
    // kept across iterations, which changes the result but not the work: every ship is projected
    // each time.
    float best = 1e30f;
    for (auto _ : state) {
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            const Vector2 p = camera.ProjectToScreen(o->GetPosition());
            const float dx = p.x - 300.0f, dy = p.y - 380.0f;
            best = std::min(best, dx * dx + dy * dy);
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kShips);
}
BENCHMARK(BM_BaselineProjectShips)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The /1 and /4 are the suffixes the library adds for each Arg, so they must follow the
    // arguments registered above.
    return RunWithRatioPairs(argc, argv,
                             {{"BM_UpdateDisplays/1", "BM_BaselineVirtualWalk/1"},
                              {"BM_UpdateDisplays/4", "BM_BaselineVirtualWalk/4"},
                              {"BM_PickCursorObject", "BM_BaselineProjectShips"}},
                             34);
}
