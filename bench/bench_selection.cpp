// The main screen's box selection of 5000 objects against a bare projection
// loop over the same objects, and the selection's default-command vote with
// 2000 voters against a bare vote of the same crafts.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "command/CommandWiring.h"
#include "command/OverView.h"
#include "core/Matrix44.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/ModeInfo.h"
#include "net/TransportLocal.h"
#include "object/GameObjectWiring.h"
#include "scene/Quarn3D_Camera.h"

namespace {

// Runs the overview screen's box selection and its default-command choice on a world of crafts,
// each beside a loop doing only the core arithmetic or voting. SelectionWorld supplies the player,
// session, screen and camera both benchmarks need, and takes the session down again. Selections
// are made through the screen itself, so the timed calls work on its real state.
constexpr int kObjects = 5000;
constexpr int kVoters = 2000;

// The bench world with the player on team 1 and the main screen.
struct SelectionWorld {
    // The hooks are installed before any craft is made, and slot 0 is filled in before the
    // transport becomes the session's.
    SelectionWorld() {
        InstallGameObjectHooks();
        InstallCommandHooks();
        transport.CreateGameSetup(true, 0, 0);
        GameSetupDetails& d = transport.GetGameSetup()->GetDetails();
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        Transport::SetSessionTransport(&transport);
        screen = GetMainOverview();
        camera.SetViewport(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
        camera.SetFarPlane(100000.0f);
        Matrix34 m = Matrix34Identity;
        m.SetRow(3, Vector3(300.0f, 3000.0f, -6000.0f));
        camera.SetTransform(m);
        // Comes last because the projection depends on the viewport, far plane and transform set
        // above.
        camera.UpdateProjection();
    }
    // Runs before the members are destroyed, so the screen unloads while the world still exists
    // and the session pointer is cleared before its transport goes.
    ~SelectionWorld() {
        screen->Unload();
        Transport::SetSessionTransport(nullptr);
    }
    BenchCraftWorld world;
    TransportLocal transport;
    OverViewImp* screen = nullptr;
    Quarn3D_Camera camera{nullptr, nullptr, "bench"};
};

void BM_BoxSelection(benchmark::State& state) {
    SelectionWorld w;
    w.world.Crafts(kObjects, 1, 40.0f);
    // Covers the whole unit square, from 0 to 1 on both axes.
    const float box[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    double boxNs = 0.0, bareNs = 0.0;
    int64_t inside = 0;
    for (auto _ : state) {
        boxNs += TimeNs([&] { w.screen->ApplyBoxSelection(box, true, &w.camera); });
        bareNs += TimeNs([&] {
            for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
                float h[4];
                Matrix44TransformPoint(h, o->GetPosition(), w.camera.m_viewProjection);
                // Points at or behind the camera plane have no usable projection, and dividing by
                // zero or a negative w would give false positions.
                if (h[3] <= 0.0f) continue;
                const float x = h[0] / h[3], y = h[1] / h[3];
                inside += x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
            }
        });
    }
    benchmark::DoNotOptimize(inside);
    state.counters["selected"] = double(w.screen->GetSelectionCount());
    RatioCounters(state, double(state.iterations()), "box", boxNs, "projection", bareNs);
}
BENCHMARK(BM_BoxSelection)->Unit(benchmark::kMillisecond);

void BM_DefaultCommand(benchmark::State& state) {
    SelectionWorld w;
    std::vector<Craft*> crafts = w.world.Crafts(kVoters, 1, 40.0f);
    for (Craft* c : crafts) w.screen->Select(c, OverViewImp::SELECT_ADD, false, false);
    // Deals with the orders from the 2,000 selections here, ahead of the timed votes.
    w.screen->FlushSelectOrders();
    const Vector3 point(500.0f, 0.0f, 500.0f);
    double voteNs = 0.0, bareNs = 0.0;
    int32_t result = 0;
    for (auto _ : state) {
        voteNs += TimeNs([&] { w.screen->SetDefaultCommand(nullptr, &point); });
        bareNs += TimeNs([&] {
            // Zeroed on each pass, so votes do not carry over between iterations.
            int32_t counts[CMD_COUNT] = {};
            const ModeInfo mode;
            for (Craft* c : crafts) {
                // The mask strips the other bits so the kind can index the tally; the bound below
                // drops kinds beyond the table.
                const int32_t kind = c->DefaultCommandForPoint(mode, point, false) & kCommandKindMask;
                if (kind < CMD_COUNT) ++counts[kind];
            }
            // Summing the choices gives the vote a visible result, so it cannot be removed as dead
            // code.
            result += ChooseBestCommand(counts);
        });
    }
    benchmark::DoNotOptimize(result);
    state.counters["voters"] = double(w.screen->GetSelectionCount());
    RatioCounters(state, double(state.iterations()), "vote", voteNs, "bare", bareNs);
}
BENCHMARK(BM_DefaultCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
