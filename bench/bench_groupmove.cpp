// A group move of 20 crafts: the order's cycles (the order taken, the
// leader's plan, the followers' offset paths built from it and taken as
// fully planned moves) against the same 20 crafts each given its own GO to
// the same places, over the same cycles: "group_over_separate".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "mission/AiMission.h"
#include "object/GameObjectServices.h"
#include "tactical/CraftProcess.h"

namespace {

constexpr int kCrafts = 20;
constexpr int kOrderCycles = 5;  // long enough for every follower to take its path

const Vector3 kGoal(20000.0f, 0.0f, 20000.0f);

Vector3 Slot(int i) { return Vector3(float(i % 5) * 150.0f - 300.0f, 0.0f, -float(i / 5) * 150.0f); }

std::vector<Craft*> Place(BenchCraftWorld& world) {
    std::vector<Craft*> crafts = world.Crafts(kCrafts, 1, 0.0f);
    for (int i = 0; i < kCrafts; ++i) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(1000.0f, 0.0f, 1000.0f) + Slot(i));
        crafts[size_t(i)]->SetTransform(t);
        AiMission::GetCurrent()->AddProcessFor(crafts[size_t(i)], 0);
    }
    MissionUpdate(0.033f);
    return crafts;
}

double OrderCycles() {
    double ns = 0;
    for (int c = 0; c < kOrderCycles; ++c) {
        GameClockAdvance(0.033f);
        ns += TimeNs([] { MissionUpdate(0.033f); });
    }
    return ns;
}

void BM_GroupMove(benchmark::State& state) {
    double group = 0, separate = 0;
    for (auto _ : state) {
        {
            BenchCraftWorld world(
                "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nhasHull = 1\n");
            MissionGameOpen();
            FindMissionClass("bench");
            std::vector<Craft*> crafts = Place(world);
            crafts[0]->SetCommand(AiCmdInfo(CMD_GO, kGoal, 0, false));
            for (int i = 1; i < kCrafts; ++i)
                crafts[size_t(i)]->SetCommand(AiCmdInfo(CMD_FOLLOW, crafts[0], Slot(i) - Slot(0), 0, false));
            group += OrderCycles();
        }
        {
            BenchCraftWorld world(
                "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nhasHull = 1\n");
            MissionGameOpen();
            FindMissionClass("bench");
            std::vector<Craft*> crafts = Place(world);
            for (int i = 0; i < kCrafts; ++i)
                crafts[size_t(i)]->SetCommand(AiCmdInfo(CMD_GO, kGoal + Slot(i) - Slot(0), 0, false));
            separate += OrderCycles();
        }
    }
    RatioCounters(state, double(state.iterations()), "group", group, "separate", separate);
}
BENCHMARK(BM_GroupMove)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
