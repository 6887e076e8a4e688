// One interface update of the battle's play layout (the play mode, the
// look-at targeting mode, the heads-up display and the selection display)
// in the starter skirmish with 1000 more crafts in view, a hundred of them
// selected, against a bare loop projecting every object's position through
// the same camera.
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "BenchStarterProgram.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "hud/GameHud.h"
#include "object/Craft.h"
#include "object/GameObjectServices.h"
#include "program/Program.h"
#include "rules/InstantActionServices.h"
#include "rules/Team.h"
#include "ui/DisplayInterface.h"
#include "world/GameCamera.h"

namespace {

constexpr int kCrafts = 1000;
constexpr int kSelected = 100;

// RunInStarterSkirmish is handed a plain function that takes no arguments, so the benchmark's
// state reaches it through this pointer. It is set just before the run and cleared after it.
benchmark::State* s_state = nullptr;

void UpdateTheInterface() {
    benchmark::State& state = *s_state;
    Corvane_Camera* camera = GetMainCamera();
    OverViewImp* screen = GetMainOverview();
    Craft* model = nullptr;
    // There is no break, so the last craft that passes the tests becomes the model. Its class and
    // team are used below to build the added crafts.
    for (Craft* c : Craft::GetCraftList())
        if (!c->IsDying() && !c->IsPlanet() && !c->GetClass().m_hidden &&
            c->GetTeam() != GetLocalPlayerTeam())
            model = c;
    // This comes before the showAll hook is replaced and before anything is built, so returning
    // here leaves nothing to restore.
    if (!camera || !screen || !model) {
        state.SkipWithError("no camera, main screen or enemy craft");
        return;
    }
    // The origin stands in as the start position when no teamStartPosition hook is installed.
    Vector3 start(0.0f, 0.0f, 0.0f);
    if (GetInstantActionServices().teamStartPosition)
        GetInstantActionServices().teamStartPosition(GetLocalPlayerTeam(), start);
    // The eye is 250 above the start and 545 along +z, and it looks at a point 100 along +z. The
    // view direction is therefore (0, -250, -445), down and towards -z, where the block of crafts
    // is placed.
    const Vector3 eye = start + Vector3(0.0f, 250.0f, 545.0f);
    Matrix34 view;
    Matrix34LookDirection(view, eye, start + Vector3(0.0f, 0.0f, 100.0f) - eye);
    camera->SetTransform(view);
    // A block of crafts in front of the camera, half of each side.
    std::vector<Craft*> added;
    // The block has 40 columns and 25 rows, 60 units apart. Relative to the start, x runs from
    // -1200 to 1140 and z from -300 back to -1740.
    for (int i = 0; i < kCrafts; ++i) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, start + Vector3(float(i % 40) * 60.0f - 1200.0f, 0.0f, -float(i / 40) * 60.0f - 300.0f));
        // Even numbers go to the local player and odd ones to the model's team; the selection
        // below relies on this order.
        const int32_t team = i % 2 ? model->GetTeam() : GetLocalPlayerTeam();
        GameObject* o = model->GetClass().BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        // A build that gives null or something other than a craft is left out, so the list can be
        // shorter than kCrafts.
        if (o && o->IsCraft()) added.push_back(static_cast<Craft*>(o));
    }
    // Taking every second entry, 0 to 198, picks the local player's crafts when every build
    // succeeded. The second condition keeps the index inside a shorter list.
    for (int i = 0; i < kSelected && 2 * i < int(added.size()); ++i)
        screen->Select(added[size_t(2 * i)], OverViewImp::SELECT_ADD, false, false);
    GameObjectServices& services = GetGameObjectServices();
    // The hook belongs to the services shared by the whole program, so the old one is kept here
    // and put back after the loop.
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    const int32_t layer = g_Program.GetInterfaceMode();
    UpdateDisplays(layer, 0.033f);  // the new crafts' records and trackers are made
    double updateNs = 0.0, bareNs = 0.0;
    float sum = 0.0f;
    for (auto _ : state) {
        // Both sides are timed within the same iteration, so a change in the machine's speed
        // during the run affects both sums alike.
        updateNs += TimeNs([&] { UpdateDisplays(layer, 0.033f); });
        bareNs += TimeNs([&] {
            // The walk covers every object in the game, including those the skirmish already had,
            // so the two sides scale with the same world.
            for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                const Vector2 p = camera->ProjectToScreen(o->GetPosition());
                sum += p.x + p.y;
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    int objects = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) ++objects;
    state.counters["objects"] = double(objects);
    state.counters["selected"] = double(screen->GetSelectionCount());
    RatioCounters(state, double(state.iterations()), "update", updateNs, "projection", bareNs);
    services.showAll = showAll;
    screen->ClearSelection();
}

// The strategic map view's items of the HUD (a marker per seen object, the
// waypoints, the minimap) over the same 1000 more crafts, against the bare
// projection loop; and, in the same loop, the markers found by a walk of
// their container's names per object (what the handle map replaces).
void UpdateTheStrategicView() {
    benchmark::State& state = *s_state;
    Corvane_Camera* camera = GetMainCamera();
    // A missing step gives null here and in the lookups below, since dynamic_cast of null is null
    // and also fails to null for another type. One check after the last lookup covers them all.
    UIMode* root = GetMainOverview() ? GetMainOverview()->GetRootMode() : nullptr;
    auto* hud = root ? dynamic_cast<GameHud*>(root->FindChild("GameHud", nullptr)) : nullptr;
    Craft* model = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (!c->IsDying() && !c->IsPlanet() && !c->GetClass().m_hidden &&
            c->GetTeam() != GetLocalPlayerTeam())
            model = c;
    auto* strategic =
        hud ? dynamic_cast<StandardContainer*>(hud->FindChild("StrategicComponents", nullptr)) : nullptr;
    // Two containers are needed: the components are shown and updated, while the icons container
    // is the one searched by name and counted as "markers".
    auto* icons = hud ? dynamic_cast<StandardContainer*>(hud->FindChild("StrategicIcons", nullptr)) : nullptr;
    if (!camera || !hud || !model || !strategic || !icons) {
        state.SkipWithError("no camera, HUD, strategic items or enemy craft");
        return;
    }
    Vector3 start(0.0f, 0.0f, 0.0f);
    if (GetInstantActionServices().teamStartPosition)
        GetInstantActionServices().teamStartPosition(GetLocalPlayerTeam(), start);
    for (int i = 0; i < kCrafts; ++i) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, start + Vector3(float(i % 40) * 60.0f - 1200.0f, 0.0f, -float(i / 40) * 60.0f - 300.0f));
        model->GetClass().BuildObject(t, i % 2 ? model->GetTeam() : GetLocalPlayerTeam(), 0, nullptr, false,
                                      0, 0.0f, 2, -1);
    }
    GameObjectServices& services = GetGameObjectServices();
    bool (*const showAll)() = services.showAll;
    services.showAll = [] { return true; };
    // The view is switched on and its container shown before the untimed first update, so that
    // this update already works in the state the loop measures.
    SetStrategicMapView(true);
    strategic->SetHidden(false);
    hud->UpdateStrategicComponents(0.033f);  // the markers are made
    double updateNs = 0.0, bareNs = 0.0, walkNs = 0.0;
    float sum = 0.0f;
    int found = 0;
    for (auto _ : state) {
        updateNs += TimeNs([&] {
            hud->UpdateStrategicComponents(0.033f);
            hud->UpdateMiniMap(0.033f);
        });
        bareNs += TimeNs([&] {
            for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                const Vector2 p = camera->ProjectToScreen(o->GetPosition());
                sum += p.x + p.y;
            }
        });
        // Each lookup turns the object's handle into text and searches for a child of that name,
        // so the time includes making the string.
        walkNs += TimeNs([&] {
            for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
                found += icons->FindChild(std::to_string(o->GetHandle()).c_str(), nullptr) ? 1 : 0;
        });
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(found);
    int objects = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) ++objects;
    state.counters["objects"] = double(objects);
    state.counters["markers"] = double(icons->GetChildCount());
    // Both ratios share one projection time, so the "strategic" and "name_walk" figures can be
    // compared directly with each other.
    RatioCounters(state, double(state.iterations()), "strategic", updateNs, "projection", bareNs);
    RatioCounters(state, double(state.iterations()), "name_walk", walkNs, "projection", bareNs);
    SetStrategicMapView(false);
    services.showAll = showAll;
}

void BM_StrategicViewUpdate(benchmark::State& state) {
    s_state = &state;
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 1024 768 -nointro",
                                            &UpdateTheStrategicView))
        state.SkipWithError("the starter skirmish did not open");
    s_state = nullptr;
}
// With a fixed count the library doesn't call the function again and again to find a suitable
// number of iterations; each such call would open the skirmish anew.
BENCHMARK(BM_StrategicViewUpdate)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_PlayLayoutUpdate(benchmark::State& state) {
    s_state = &state;
    if (!benchstarter::RunInStarterSkirmish("sol/kld_mp04_test_map.ias -windowed -res 1024 768 -nointro",
                                            &UpdateTheInterface))
        state.SkipWithError("the starter skirmish did not open");
    s_state = nullptr;
}
BENCHMARK(BM_PlayLayoutUpdate)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 24); }
