// The attack behaviour in one battle: 400 armed crafts of two teams within
// 5000 units, every craft attacking the nearest enemy. The mission update
// runs every craft's combat preparation and attack update once per cycle
// (mean and worst cycle), against a bare nearest-enemy scan over the same
// crafts once per cycle: "attack_over_scan" and "worst_over_scan". The idle
// case follows below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "mission/AiMission.h"
#include "object/GameObjectServices.h"
#include "object/SensorSystem.h"
#include "object/WeaponSystem.h"
#include "tactical/CraftProcess.h"

namespace {

constexpr int kCrafts = 400;
constexpr int kCycles = 60;
constexpr float kSpacing = 250.0f;  // 20 x 20 on 5000 x 5000

void BM_AttackUpdate(benchmark::State& state) {
    BenchCraftWorld world(
        "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nhasHull = 1\nhasWeapons = 1\n"
        "hasSensors = 1\nsensorsLevel = 1500\n");
    GameObjectServices& objects = GetGameObjectServices();
    const GameObjectServices savedObjects = objects;
    objects.isTeamAiControlled = [](int32_t) { return true; };
    objects.teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    const float savedSensor = cfg_baseSensorRange;
    cfg_baseSensorRange = 2000.0f;
    MissionGameOpen();
    FindMissionClass("bench");
    // Two halves of the field, teams 1 and 2, facing each other.
    std::vector<Craft*> crafts;
    for (int i = 0; i < kCrafts; ++i) {
        Craft* c = world.Crafts(1, i % 20 < 10 ? 1 : 2, 0.0f).front();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(float(i % 20) * kSpacing, 0.0f, float(i / 20) * kSpacing));
        c->SetTransform(t);
        c->GetWeaponSystem()->m_maxRangeNonSpecial = 400.0f;
        c->isVisible = 0x1ff;
        AiMission::GetCurrent()->AddProcessFor(c, 0);
        crafts.push_back(c);
    }
    auto nearestEnemy = [&](const Craft& c) {
        const Craft* best = nullptr;
        double bestD = 1e30;
        for (const Craft* o : crafts) {
            if (o->GetTeam() == c.GetTeam()) continue;
            const double d = (o->GetTransformPosition() - c.GetTransformPosition()).LengthSquared();
            if (d < bestD) bestD = d, best = o;
        }
        return best;
    };
    MissionUpdate(0.033f);
    for (Craft* c : crafts) c->SetCommand(AiCmdInfo(CMD_ATTACK, nearestEnemy(*c), 0, false));
    MissionUpdate(0.033f);
    double a = 0, b = 0, worst = 0;
    size_t found = 0;
    for (auto _ : state) {
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            GameClockAdvance(0.033f);
            const double t = TimeNs([] { MissionUpdate(0.033f); });
            a += t;
            worst = std::max(worst, t);
            b += TimeNs([&] {
                for (const Craft* c : crafts) found += nearestEnemy(*c) != nullptr;
            });
        }
    }
    benchmark::DoNotOptimize(found);
    const double cycles = double(state.iterations()) * kCycles;
    RatioCounters(state, cycles, "attack", a, "scan", b);
    state.counters["worst_ns"] = worst;
    state.counters["worst_over_scan"] = b > 0 ? worst / (b / cycles) : 0;
    cfg_baseSensorRange = savedSensor;
    objects = savedObjects;
}
BENCHMARK(BM_AttackUpdate)->Unit(benchmark::kMillisecond);

// 1600 idle armed crafts, two teams of 800 on fields 40000 apart: every
// stopped craft looks for a target and for an ally under attack within its
// sensor range each cycle. The same bare nearest-enemy scan is the
// baseline: "idle_over_scan".
constexpr int kIdleCrafts = 1600;

void BM_IdleUpdate(benchmark::State& state) {
    BenchCraftWorld world(
        "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasEngines = 1\nhasHull = 1\nhasWeapons = 1\n"
        "hasSensors = 1\nsensorsLevel = 1500\n");
    GameObjectServices& objects = GetGameObjectServices();
    const GameObjectServices savedObjects = objects;
    objects.isTeamAiControlled = [](int32_t) { return true; };
    objects.teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
    const float savedSensor = cfg_baseSensorRange;
    cfg_baseSensorRange = 2000.0f;
    MissionGameOpen();
    FindMissionClass("bench");
    std::vector<Craft*> crafts;
    for (int i = 0; i < kIdleCrafts; ++i) {
        const int team = i < kIdleCrafts / 2 ? 1 : 2;
        const int k = i % (kIdleCrafts / 2);
        Craft* c = world.Crafts(1, team, 0.0f).front();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(float(k % 20) * kSpacing + (team == 2 ? 40000.0f : 0.0f), 0.0f,
                            float(k / 20) * kSpacing));
        c->SetTransform(t);
        c->GetWeaponSystem()->m_maxRangeNonSpecial = 400.0f;
        c->isVisible = 0x1ff;
        AiMission::GetCurrent()->AddProcessFor(c, 0);
        crafts.push_back(c);
    }
    auto nearestEnemy = [&](const Craft& c) {
        const Craft* best = nullptr;
        double bestD = 1e30;
        for (const Craft* o : crafts) {
            if (o->GetTeam() == c.GetTeam()) continue;
            const double d = (o->GetTransformPosition() - c.GetTransformPosition()).LengthSquared();
            if (d < bestD) bestD = d, best = o;
        }
        return best;
    };
    MissionUpdate(0.033f);
    for (Craft* c : crafts) c->SetCommand(AiCmdInfo(CMD_STOP));
    MissionUpdate(0.033f);
    double a = 0, b = 0;
    size_t found = 0;
    for (auto _ : state) {
        for (int cycle = 0; cycle < 4; ++cycle) {
            GameClockAdvance(0.033f);
            a += TimeNs([] { MissionUpdate(0.033f); });
            b += TimeNs([&] {
                for (const Craft* c : crafts) found += nearestEnemy(*c) != nullptr;
            });
        }
    }
    benchmark::DoNotOptimize(found);
    RatioCounters(state, double(state.iterations()) * 4, "idle", a, "scan", b);
    cfg_baseSensorRange = savedSensor;
    objects = savedObjects;
}
BENCHMARK(BM_IdleUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
