// The path planner with 40 planets (radius 400..1,200, value 198,
// resolution a quarter of the radius) on a 20,000 x 4,000 x 20,000 map (the
// flat one) and on a 20,000 x 20,000 x 20,000 map (the cube).
// - PlanPaths: 1,000 seeded start and goal pairs through PathPlanner::PlanPath,
//   each timed on its own, against an independent grid A* over the same
//   pairs (flat arrays, 250-unit cells, six neighbours, the same link costs
//   and heuristic, a standard priority queue): mean, p50, p95, p99 and max
//   per path in ms for both, and "planner_over_grid" on the totals. The goal
//   is p95 at most 10 ms on the flat map.
// - Obstacles: one planet added and then removed at 50 seeded places, each
//   change followed by the planner's update, each timed on its own, against
//   the first Build with every planet: p95 and max per change in ms beside
//   the build's time. The goal is at most 5 ms per change.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "rules/RtsConfig.h"
#include "tactical/AStar.h"
#include "net/AiPath.h"
#include "tactical/PathPlanner.h"

namespace {

constexpr int kPlanets = 40;
constexpr int kPairs = 1000;
// The map is 20,000 wide, which makes the 80 cells that Grid fixes along x and z. Changing this
// size means changing those counts too.
constexpr float kCell = 250.0f;

struct Planet {
    Vector3 centre;
    float radius;
};

// The generator is seeded afresh on each call, so the same height yields the same planets for the
// planner, the grid and both benchmarks. Only centres are kept inside the map; a sphere near an
// edge may reach beyond it.
std::vector<Planet> Planets(float height) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(0, 20000), y(0, height), r(400, 1200);
    std::vector<Planet> out;
    for (int i = 0; i < kPlanets; ++i) {
        Planet p;
        p.centre = Vector3(x(rng), y(rng), x(rng));
        p.radius = r(rng);
        out.push_back(p);
    }
    return out;
}

// Compares squared distances, which saves the root. With a radius of 600 and a margin of 400, a
// point is inside when it lies less than 1,000 from the centre; exactly 1,000 counts as outside.
bool InsideAny(const std::vector<Planet>& planets, const Vector3& p, float margin) {
    for (const Planet& q : planets)
        if (Vector3DistanceSquared(p, q.centre) < double(q.radius + margin) * (q.radius + margin))
            return true;
    return false;
}

std::vector<std::pair<Vector3, Vector3>> Pairs(const std::vector<Planet>& planets, float height) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> x(100, 19900), y(100, height - 100);
    std::vector<std::pair<Vector3, Vector3>> out;
    // Draws until there are enough pairs, throwing away any with an end within 400 of a planet's
    // surface. It relies on the planets leaving enough free room; on a map they filled, it would
    // not end.
    while (int(out.size()) < kPairs) {
        const Vector3 a(x(rng), y(rng), x(rng)), b(x(rng), y(rng), x(rng));
        if (InsideAny(planets, a, 400) || InsideAny(planets, b, 400)) continue;
        out.emplace_back(a, b);
    }
    return out;
}

void AddPlanets(PathPlanner& planner, const std::vector<Planet>& planets) {
    const int32_t value = 198;
    // The resolution follows the size: a radius of 400 gives 100, one of 1,200 gives 300. Callers
    // run the planner's Update once after the whole batch.
    for (const Planet& p : planets) planner.AddObstacleSphere(p.centre, p.radius, p.radius * 0.25f, &value);
}

// An A* of its own over a uniform grid: a value per cell, 198 where a
// planet reaches the cell.
class Grid {
public:
    Grid(const std::vector<Planet>& planets, float height)
        : m_nx(80), m_ny(int(height / kCell)), m_nz(80), m_values(size_t(m_nx) * m_ny * m_nz, 10) {
        // Cells start at value 10 and become 198 when a planet touches them. A height of 4,000
        // gives 16 layers and 102,400 cells; a height of 20,000 gives 80 layers and 512,000.
        for (int x = 0; x < m_nx; ++x)
            for (int y = 0; y < m_ny; ++y)
                for (int z = 0; z < m_nz; ++z) {
                    const Vector3 lo(x * kCell, y * kCell, z * kCell);
                    for (const Planet& p : planets) {
                        const Vector3& c = p.centre;
                        // The point of the cell nearest to the planet's centre, found per axis.
                        // For a cell from 250 to 500 and a centre at 600, it is 500, so that axis
                        // adds a distance of 100. A centre within the cell gives a distance of
                        // zero.
                        const Vector3 n(std::clamp(c.x, lo.x, lo.x + kCell),
                                        std::clamp(c.y, lo.y, lo.y + kCell),
                                        std::clamp(c.z, lo.z, lo.z + kCell));
                        if (Vector3DistanceSquared(n, c) < double(p.radius) * p.radius)
                            m_values[Index(x, y, z)] = 198;
                    }
                }
        m_g.resize(m_values.size());
        m_stamp.resize(m_values.size(), 0);
    }
    // Nodes expanded; 0 when no way.
    int64_t Run(const Vector3& from, const Vector3& to) {
        // A new number makes the stamps of earlier searches stale, so nothing has to be cleared
        // between runs. In search 3, a stamp of 3 means open, -3 means closed, and anything else
        // means not yet seen.
        ++m_search;
        const int start = At(from), goal = At(to);
        const Vector3 goalCentre = Centre(goal);
        using Entry = std::pair<float, int>;
        // std::greater turns the queue into a min-heap on the estimated total cost; equal costs
        // are ordered by the lower cell index.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        Reach(start, 0.0f);
        // The factor 10 is the lowest value a cell can hold here, so the estimate prices the
        // remaining distance as free space.
        open.push({10.0f * PlannerDistance(Centre(start), goalCentre), start});
        int64_t expanded = 0;
        while (!open.empty()) {
            const auto [f, i] = open.top();
            open.pop();
            // The queue cannot lower an entry's cost, so a cell reached more cheaply is pushed
            // again. Its older entries surface later and are dropped here.
            if (m_stamp[size_t(i)] == -m_search) continue;  // closed
            m_stamp[size_t(i)] = -m_search;
            ++expanded;
            // The goal ends the search when it is taken from the queue, not when it is first
            // reached, as a cheaper way may still be waiting. The count already includes this
            // cell, so even a start equal to its goal returns 1, and 0 is left to mean no way.
            if (i == goal) return expanded;
            const int x = i / (m_ny * m_nz), y = (i / m_nz) % m_ny, z = i % m_nz;
            const int around[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
            for (const auto& d : around) {
                const int ax = x + d[0], ay = y + d[1], az = z + d[2];
                // Must come before Index: a z of m_nz would not fail there but would name the
                // first cell of the next y row.
                if (ax < 0 || ay < 0 || az < 0 || ax >= m_nx || ay >= m_ny || az >= m_nz) continue;
                const int j = Index(ax, ay, az);
                if (m_stamp[size_t(j)] == -m_search) continue;
                const float cost = FreeSpaceOctree::JoinCost(PlannerDistance(Centre(i), Centre(j)), kCell,
                                                             m_values[size_t(i)], kCell, m_values[size_t(j)]);
                const float g = m_g[size_t(i)] + cost;
                // m_g holds leftovers from earlier searches, so its cost may be trusted only when
                // the stamp shows that this search wrote it.
                if (m_stamp[size_t(j)] == m_search && m_g[size_t(j)] <= g) continue;
                Reach(j, g);
                open.push({g + 10.0f * PlannerDistance(Centre(j), goalCentre), j});
            }
        }
        return 0;
    }

private:
    // z varies fastest, then y, then x. On the flat map (2, 3, 5) becomes (2 * 16 + 3) * 80 + 5 =
    // 2,805. Run and Centre undo this with the same divisions, so all three must change together.
    int Index(int x, int y, int z) const { return (x * m_ny + y) * m_nz + z; }
    int At(const Vector3& p) const {
        // The clamp keeps a point on the far edge in the last cell: 20,000 / 250 is 80, which
        // becomes 79.
        auto cell = [](float v, int n) { return std::clamp(int(v / kCell), 0, n - 1); };
        return Index(cell(p.x, m_nx), cell(p.y, m_ny), cell(p.z, m_nz));
    }
    Vector3 Centre(int i) const {
        const int x = i / (m_ny * m_nz), y = (i / m_nz) % m_ny, z = i % m_nz;
        return Vector3((x + 0.5f) * kCell, (y + 0.5f) * kCell, (z + 0.5f) * kCell);
    }
    void Reach(int i, float g) {
        m_stamp[size_t(i)] = m_search;
        m_g[size_t(i)] = g;
    }
    // These must stay declared before m_values, because members are initialised in declaration
    // order and its size is computed from them.
    int m_nx, m_ny, m_nz;
    std::vector<int32_t> m_values;
    std::vector<float> m_g;
    std::vector<int32_t> m_stamp;  // search number while open, its negative once closed
    int32_t m_search = 0;
};

struct Spread {
    double mean = 0, p50 = 0, p95 = 0, p99 = 0, max = 0;
};

// Takes nanoseconds and gives milliseconds. The vector is passed by value because it gets sorted,
// while callers still sum their own. No samples give all zeros.
Spread SpreadOf(std::vector<double> ns) {
    Spread s;
    if (ns.empty()) return s;
    std::sort(ns.begin(), ns.end());
    double sum = 0;
    for (double v : ns) sum += v;
    // Picks an actual sample without interpolating: for 1,000 samples, p50 is index 500 of the
    // sorted list. The cap keeps the index in range when q is near 1.
    auto at = [&](double q) { return ns[std::min(ns.size() - 1, size_t(q * double(ns.size())))] * 1e-6; };
    s.mean = sum / double(ns.size()) * 1e-6;
    s.p50 = at(0.50);
    s.p95 = at(0.95);
    s.p99 = at(0.99);
    s.max = ns.back() * 1e-6;
    return s;
}

void SpreadCounters(benchmark::State& state, const std::string& name, const Spread& s) {
    state.counters[name + "_mean_ms"] = s.mean;
    state.counters[name + "_p50_ms"] = s.p50;
    state.counters[name + "_p95_ms"] = s.p95;
    state.counters[name + "_p99_ms"] = s.p99;
    state.counters[name + "_max_ms"] = s.max;
}

void BM_PlanPaths(benchmark::State& state) {
    const float height = float(state.range(0));
    CreatePathPlannerPools();
    const std::vector<Planet> planets = Planets(height);
    const auto pairs = Pairs(planets, height);
    PathPlanner planner;
    planner.Build(Vector3Zero, Vector3(20000, height, 20000));
    AddPlanets(planner, planets);
    planner.Update(false);
    Grid grid(planets, height);
    std::vector<double> plannerNs, gridNs;
    int64_t plannerExpanded = 0, gridExpanded = 0, found = 0, gridFound = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : pairs) {
            // The timed span includes handing the path back, and that call also runs when no path
            // was found. The grid's side only searches and builds no path.
            plannerNs.push_back(TimeNs([&] {
                float out;
                AiPath* path = planner.PlanPath(from, to, false, false, out, false);
                if (path) ++found;
                DeleteUnnamedAiPath(&path);
            }));
            // Read straight after the call, since it describes only the latest search, and outside
            // the timed span.
            plannerExpanded += planner.GetLastExpanded();
            int64_t expanded = 0;
            gridNs.push_back(TimeNs([&] { expanded = grid.Run(from, to); }));
            gridExpanded += expanded;
            if (expanded > 0) ++gridFound;
        }
    }
    const double paths = double(state.iterations()) * kPairs;
    double a = 0, b = 0;
    for (double v : plannerNs) a += v;
    for (double v : gridNs) b += v;
    RatioCounters(state, paths, "planner", a, "grid", b);
    SpreadCounters(state, "planner", SpreadOf(plannerNs));
    SpreadCounters(state, "grid", SpreadOf(gridNs));
    state.counters["planner_expanded_per_path"] = double(plannerExpanded) / paths;
    state.counters["grid_expanded_per_path"] = double(gridExpanded) / paths;
    state.counters["planner_found"] = double(found) / paths;
    state.counters["grid_found"] = double(gridFound) / paths;
    state.counters["octree_leaves"] = planner.GetOctree()->GetLeafCount();
}
BENCHMARK(BM_PlanPaths)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Obstacles(benchmark::State& state) {
    const float height = float(state.range(0));
    CreatePathPlannerPools();
    const std::vector<Planet> planets = Planets(height);
    const int32_t value = 198;
    std::vector<double> changeNs, buildNs;
    for (auto _ : state) {
        // A new planner each time, so that every build starts from nothing.
        auto planner = std::make_unique<PathPlanner>();
        buildNs.push_back(TimeNs([&] {
            planner->Build(Vector3Zero, Vector3(20000, height, 20000));
            AddPlanets(*planner, planets);
            planner->Update(false);
        }));
        // Reseeded in each iteration, so both iterations change the map at the same 50 places.
        std::mt19937 rng(31);
        std::uniform_real_distribution<float> x(1000, 19000), y(0, height), r(400, 1200);
        for (int i = 0; i < 50; ++i) {
            const Vector3 at(x(rng), y(rng), x(rng));
            const float radius = r(rng);
            changeNs.push_back(TimeNs([&] {
                planner->AddObstacleSphere(at, radius, radius * 0.25f, &value);
                planner->Update(false);
            }));
            changeNs.push_back(TimeNs([&] {
                // Repeats the centre, radius and resolution of the add above. Each place thus
                // gives two samples, 100 per iteration.
                planner->RemoveObstacleSphere(at, radius, radius * 0.25f);
                planner->Update(false);
            }));
        }
    }
    const Spread change = SpreadOf(changeNs);
    SpreadCounters(state, "change", change);
    state.counters["build_ms"] = SpreadOf(buildNs).mean;
    // The sums become means below, because the two lists differ in length: two iterations leave
    // 200 changes but only 2 builds.
    double a = 0, b = 0;
    for (double v : changeNs) a += v;
    for (double v : buildNs) b += v;
    // One change against one build.
    RatioCounters(state, 1.0, "change", a / double(changeNs.size()), "build", b / double(buildNs.size()));
}
BENCHMARK(BM_Obstacles)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 24); }
