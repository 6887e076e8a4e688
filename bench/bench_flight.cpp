// The flight models' step.
// - SmoothGoTo: 1,000 smooth crafts' control tick with a go-to goal (reset,
//   goal, integration with curve following), against a bare
//   Matrix34PreRotateEuler and position add over as many transforms:
//   "goto_over_bare".
// - SimulateAll: GameObject::SimulateAll over 500 flying crafts against the
//   crafts' bare control ticks: "simulateall_over_control".
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "services/ParameterDB.h"
#include "services/SRandom.h"
#include "object/GameFeature.h"

namespace {

// The constructor writes this text to odf/physics/benchsmooth.odf, the name that the craft class's
// physicsFile entry gives, so the two names must change together.
const char kPhysics[] =
    "physics = \"smooth\"\nmaxShipSpeed = 80\nminShipSpeed = 20\nmaxForwardAccel = 25\nminForwardAccel = 10\n"
    "maxBackwardAccel = 20\nminBackwardAccel = 8\nmaxTurnOmega = 0.6\nminTurnOmega = 0.3\nmaxPitchOmega = "
    "0.5\n"
    "minPitchOmega = 0.25\nmaxBankOmega = 0.8\nminBankOmega = 0.4\nturnOmegaFractionAtRest = 0.5\n"
    "turnOmegaMaxSpeedFraction = 0.5\nturnAlpha = 1\npitchOmegaFractionAtRest = 0.5\n"
    "pitchOmegaMaxSpeedFraction = 0.5\npitchAlpha = 1\nbankOmegaFractionAtRest = 0.5\n"
    "bankOmegaMaxSpeedFraction = 0.5\nbankAlpha = 1\nmaxBankAngle = 25\nminSpeedFractionForBank = 0.2\n"
    "maxSpeedFractionForBank = 1\npitchDefaultScale = 1\nforwardControlDistance = 100\nsideDragHalfLife = "
    "0.5\n"
    "verticalDragHalfLife = 0.5\nverticalSpeed = 20\nverticalAccel = 10\n";

// A data folder with one smooth craft class and an open game, for one run.
class FlightWorld {
public:
    // Builds the whole world in order: a scratch folder made current, the two odf files, the file
    // system over them, the game, then the craft class. An early return leaves m_class null, and
    // Crafts then hands back an empty list.
    FlightWorld() {
        if (!getcwd(m_previous, sizeof m_previous)) return;
        if (!mkdtemp(m_dir) || chdir(m_dir) != 0) return;
        std::filesystem::create_directories("odf/ships");
        std::filesystem::create_directories("odf/physics");
        std::ofstream("odf/physics/benchsmooth.odf") << kPhysics;
        std::ofstream("odf/ships/benchflyer.odf")
            << "classLabel = \"craft\"\nhasEngines = 1\nphysicsFile = \"benchsmooth.odf\"\n";
        // The data file system opens the folder that is current now.
        m_data = new LFileSystem("");
        // The previous file system is kept for the destructor to put back. The swap comes before
        // the cache rebuild and the class build, so what they read through the global comes from
        // the generated folder.
        m_saved = g_pDataFileSystem;
        g_pDataFileSystem = m_data;
        ItemCacheRebuild();
        g_syncRandom = new SRandom(7, true);
        GameFeaturesGameOpenPreLoad();
        GameFeaturesGameOpenPostLoad();
        m_class = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("benchflyer.odf"));
    }
    // Takes the world down with objects first and class records after them. The global file system
    // pointer is put back before m_data is deleted, so it doesn't dangle, and the process leaves
    // the scratch folder before that is removed.
    ~FlightWorld() {
        GameFeaturesGameClosePre();
        GameObject::DeleteAllObjects();
        GameObjectClass::ReleaseAllModels();
        GameFeaturesGameClose();
        GameObjectClass::DeleteAllClassRecords();
        ItemCacheClear();
        delete g_syncRandom;
        g_syncRandom = nullptr;
        g_pDataFileSystem = m_saved;
        delete m_data;
        if (chdir(m_previous) != 0) std::perror("chdir");
        std::filesystem::remove_all(m_dir);
    }
    // n crafts on a grid, flying at full impulse.
    std::vector<Craft*> Crafts(int n) {
        if (!m_class) std::fprintf(stderr, "bench_flight: the craft class did not build\n");
        std::vector<Craft*> out;
        // A null class ends the loop before its first pass.
        for (int i = 0; m_class && i < n; ++i) {
            Matrix34 t = Matrix34Identity;
            // Rows of 32 crafts, 100 units apart: craft 70 has column 6 and row 2, so it starts at
            // x 600, z 200.
            t.SetRow(3, Vector3(float(i % 32) * 100.0f, 0.0f, float(i / 32) * 100.0f));
            GameObject* o = m_class->BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
            // A failed build is skipped, so the list can be shorter than n; callers take their
            // counts from its size.
            if (!o || !o->IsCraft()) continue;
            o->SetImpulseSpeed(1.0f);
            out.push_back(static_cast<Craft*>(o));
        }
        m_mass = m_class ? m_class->m_mass : 1.0f;
        return out;
    }
    // Each craft steers at a point ahead and to its right.
    static void SetGoals(const std::vector<Craft*>& crafts) {
        for (Craft* c : crafts) {
            c->ResetControl(0.033f);
            const Vector3 p = c->GetPosition();
            // The goal is measured from the craft's present position, so it moves ahead with the
            // craft and stays out of reach: from (600, 0, 200) it is (1100, 20, 1000).
            const Vector3 goal(p.x + 500.0f, p.y + 20.0f, p.z + 800.0f);
            c->GetControl()->GoTo(ControlGoToStep{goal, goal, Vector3(1, 0, 0)});
        }
    }

private:
    char m_previous[PATH_MAX] = "";
    // mkdtemp overwrites the X's in place, so this has to be a writable array; afterwards it holds
    // the real folder name, which the destructor removes.
    char m_dir[32] = "/tmp/bench_flight_XXXXXX";
    LFileSystem* m_data = nullptr;
    LFileSystem* m_saved = nullptr;
    CraftClass* m_class = nullptr;
    float m_mass = 1.0f;
};

void BM_SmoothGoTo(benchmark::State& state) {
    FlightWorld world;
    const std::vector<Craft*> crafts = world.Crafts(1000);
    // One transform for each craft actually built, so both sides do the same number of steps.
    std::vector<Matrix34> bare(crafts.size(), Matrix34Identity);
    const Vector3 angles(0.001f, 0.002f, 0.0005f), step(0.1f, 0.0f, 2.6f);
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (int cycle = 0; cycle < 10; ++cycle) {
                FlightWorld::SetGoals(crafts);
                for (Craft* c : crafts) c->GetControl()->Simulate(0.033f);
            }
        });
        b += TimeNs([&] {
            for (int cycle = 0; cycle < 10; ++cycle)
                for (Matrix34& m : bare) {
                    // The result goes to a separate matrix because the old position row of m is
                    // still needed after the rotation.
                    Matrix34 n;
                    Matrix34PreRotateEuler(n, m, angles);
                    n.SetRow(3, m.GetRow(3) + step);
                    m = n;
                }
            benchmark::DoNotOptimize(bare.data());
        });
    }
    // The work count is in craft ticks: 1000 crafts over 10 cycles add 10,000 per iteration. The
    // 10 must match both cycle loops.
    RatioCounters(state, double(state.iterations()) * double(crafts.size()) * 10, "goto", a, "bare", b);
}
BENCHMARK(BM_SmoothGoTo)->Unit(benchmark::kMillisecond);

// SetGoals runs inside both timed parts, so its cost weighs on both sides, and the ratio shows
// what SimulateAll adds to the control ticks. Both sides fly the same crafts, each going on from
// where the other left them.
void BM_SimulateAll(benchmark::State& state) {
    FlightWorld world;
    const std::vector<Craft*> crafts = world.Crafts(500);
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (int cycle = 0; cycle < 10; ++cycle) {
                FlightWorld::SetGoals(crafts);
                GameObject::SimulateAll(0.033f);
            }
        });
        b += TimeNs([&] {
            for (int cycle = 0; cycle < 10; ++cycle) {
                FlightWorld::SetGoals(crafts);
                for (Craft* c : crafts) c->GetControl()->Simulate(0.033f);
            }
        });
    }
    RatioCounters(state, double(state.iterations()) * double(crafts.size()) * 10, "simulateall", a, "control",
                  b);
}
BENCHMARK(BM_SimulateAll)->Unit(benchmark::kMillisecond);

}  // namespace

// No baseline benchmark is named, since each benchmark here times its own baseline within its
// iterations.
int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 16); }
