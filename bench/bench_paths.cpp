// The path planner on a 20,000 x 4,000 x 20,000 map with 40 planets
// (radius 400..1,200, value 198, resolution a quarter of the radius).
// - PlanPaths: 1,000 seeded start and goal pairs through PathPlanner::PlanPath
//   against a plain grid A* (250-unit cells, six neighbours, the same link
//   costs, heuristic and heap: the same search over a uniform grid) on the
//   same pairs: "planner_over_grid" is the time ratio; paths per second and
//   nodes expanded per path for both are counters.
// - Rebuild: the octree and graph rebuilt after one more planet against the
//   first Build with every planet: "rebuild_over_build".
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "rules/RtsConfig.h"
#include "tactical/AStar.h"
#include "net/AiPath.h"
#include "tactical/PathPlanner.h"

namespace {

const Vector3 kMapMin(0, 0, 0);
const Vector3 kMapMax(20000, 4000, 20000);
constexpr int kPlanets = 40;
constexpr int kPairs = 1000;
constexpr float kCell = 250.0f;
constexpr int kNx = 80, kNy = 16, kNz = 80;

struct Planet {
    Vector3 centre;
    float radius;
};

std::vector<Planet> Planets() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(0, 20000), y(0, 4000), r(400, 1200);
    std::vector<Planet> out;
    for (int i = 0; i < kPlanets; ++i) {
        Planet p;
        p.centre = Vector3(x(rng), y(rng), x(rng));
        p.radius = r(rng);
        out.push_back(p);
    }
    return out;
}

bool InsideAny(const std::vector<Planet>& planets, const Vector3& p, float margin) {
    for (const Planet& q : planets)
        if (Vector3DistanceSquared(p, q.centre) < double(q.radius + margin) * (q.radius + margin))
            return true;
    return false;
}

std::vector<std::pair<Vector3, Vector3>> Pairs(const std::vector<Planet>& planets) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> x(100, 19900), y(100, 3900);
    std::vector<std::pair<Vector3, Vector3>> out;
    while (int(out.size()) < kPairs) {
        const Vector3 a(x(rng), y(rng), x(rng)), b(x(rng), y(rng), x(rng));
        if (InsideAny(planets, a, 400) || InsideAny(planets, b, 400)) continue;
        out.emplace_back(a, b);
    }
    return out;
}

void AddPlanets(PathPlanner& planner, const std::vector<Planet>& planets) {
    const int32_t value = 198;
    for (const Planet& p : planets) planner.AddObstacleSphere(p.centre, p.radius, p.radius * 0.25f, &value);
}

// The uniform grid: a node per cell, 198 where a planet reaches the cell.
struct Grid {
    A_Star_Graph_Map graph;
    std::vector<A_Star_Node*> nodes;

    explicit Grid(const std::vector<Planet>& planets) {
        std::vector<int32_t> values(size_t(kNx) * kNy * kNz, cfg_DEFAULT_TERRAIN_VALUE);
        for (int x = 0; x < kNx; ++x)
            for (int y = 0; y < kNy; ++y)
                for (int z = 0; z < kNz; ++z) {
                    const Vector3 lo(x * kCell, y * kCell, z * kCell);
                    for (const Planet& p : planets) {
                        const Vector3& c = p.centre;
                        const Vector3 n(std::clamp(c.x, lo.x, lo.x + kCell),
                                        std::clamp(c.y, lo.y, lo.y + kCell),
                                        std::clamp(c.z, lo.z, lo.z + kCell));
                        if (Vector3DistanceSquared(n, c) < double(p.radius) * p.radius)
                            values[Index(x, y, z)] = 198;
                    }
                    A_Star_Node* node = NewAStarNode(lo + Vector3(kCell, kCell, kCell) * 0.5f, 1);
                    graph.AddNode(node);
                    nodes.push_back(node);
                }
        graph.weight = float(cfg_DEFAULT_TERRAIN_VALUE);
        for (int x = 0; x < kNx; ++x)
            for (int y = 0; y < kNy; ++y)
                for (int z = 0; z < kNz; ++z) {
                    const int step[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
                    for (const auto& s : step) {
                        const int nx = x + s[0], ny = y + s[1], nz = z + s[2];
                        if (nx >= kNx || ny >= kNy || nz >= kNz) continue;
                        A_Star_Node* a = nodes[Index(x, y, z)];
                        A_Star_Node* b = nodes[Index(nx, ny, nz)];
                        const float cost = FreeSpaceOctree::JoinCost(
                            PlannerDistance(a->position, b->position), kCell, values[Index(x, y, z)], kCell,
                            values[Index(nx, ny, nz)]);
                        a->AddLink(b, cost);
                        b->AddLink(a, cost);
                    }
                }
    }
    static size_t Index(int x, int y, int z) { return (size_t(x) * kNy + size_t(y)) * kNz + size_t(z); }
    A_Star_Node* At(const Vector3& p) {
        auto cell = [](float v, int n) { return std::clamp(int(v / kCell), 0, n - 1); };
        return nodes[Index(cell(p.x, kNx), cell(p.y, kNy), cell(p.z, kNz))];
    }
};

void BM_PlanPaths(benchmark::State& state) {
    CreatePathPlannerPools();
    const std::vector<Planet> planets = Planets();
    const auto pairs = Pairs(planets);
    PathPlanner planner;
    planner.Build(kMapMin, kMapMax);
    AddPlanets(planner, planets);
    planner.Update(false);
    Grid grid(planets);
    double a = 0, b = 0;
    int64_t plannerExpanded = 0, gridExpanded = 0, found = 0, gridFound = 0;
    for (auto _ : state) {
        a += TimeNs([&] {
            for (const auto& [from, to] : pairs) {
                float out;
                AiPath* path = planner.PlanPath(from, to, false, false, out, false);
                plannerExpanded += planner.GetLastExpanded();
                if (path) ++found;
                DeleteUnnamedAiPath(&path);
            }
        });
        b += TimeNs([&] {
            for (const auto& [from, to] : pairs) {
                if (grid.graph.Run(grid.At(from), grid.At(to), true) == A_Star_Search::RESULT_FOUND)
                    ++gridFound;
                gridExpanded += grid.graph.expanded;
            }
        });
    }
    const double paths = double(state.iterations()) * kPairs;
    RatioCounters(state, paths, "planner", a, "grid", b);
    state.counters["planner_paths_per_s"] = a > 0 ? paths / (a * 1e-9) : 0;
    state.counters["grid_paths_per_s"] = b > 0 ? paths / (b * 1e-9) : 0;
    state.counters["planner_expanded_per_path"] = double(plannerExpanded) / paths;
    state.counters["grid_expanded_per_path"] = double(gridExpanded) / paths;
    state.counters["planner_found"] = double(found) / paths;
    state.counters["grid_found"] = double(gridFound) / paths;
    state.counters["octree_leaves"] = planner.GetOctree()->GetLeafCount();
}
BENCHMARK(BM_PlanPaths)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Rebuild(benchmark::State& state) {
    CreatePathPlannerPools();
    const std::vector<Planet> planets = Planets();
    double a = 0, b = 0;
    const int32_t value = 198;
    for (auto _ : state) {
        auto planner = std::make_unique<PathPlanner>();
        b += TimeNs([&] {
            planner->Build(kMapMin, kMapMax);
            AddPlanets(*planner, planets);
            planner->Update(false);
        });
        a += TimeNs([&] {
            planner->AddObstacleSphere(Vector3(10000, 2000, 10000), 800, 200, &value);
            planner->Update(false);
        });
    }
    RatioCounters(state, double(state.iterations()), "rebuild", a, "build", b);
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 24); }
