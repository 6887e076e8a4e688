// Face trees: building one over 20,000 faces, and one million rays, any hit
// and nearest, through the tree against testing every face of the group
// (brute force is timed on a slice of the rays and compared per ray).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_FaceGroup.h"

namespace {

// Times building and querying space-partition trees against plain loops. One Soup, a bumpy sheet
// of triangles with a fixed list of rays, is made on first use and shared by the face benchmarks,
// outside their timed loops. Rays sends the full list through one tree, then a short slice of it
// against the whole face list, and reports time per ray. The sphere benchmark makes its own input.
constexpr int kGrid = 100;  // 100 x 100 quads: 20,000 faces
constexpr int kRays = 1000000;
constexpr int kBruteRays = 2000;

struct Soup {
    std::vector<Vector3> positions;
    Quarn3D_FaceGroup group;
    std::vector<BSPRay> rays;

    Soup() {
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i)
                positions.push_back(Vector3(float(i), float(j), float((i * 7 + j * 13) % 17) * 0.05f));
        // Corners lie row by row, 101 to a row, so at(1, 2) is 2 * 101 + 1 = 203; this must match
        // the push order above.
        auto at = [](int i, int j) { return j * (kGrid + 1) + i; };
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                // Fronts face +z: rays come from above.
                group.faces.push_back(Quarn3D_FaceGroup::Face{});
                // Corners run clockwise seen from +z, and the second triangle keeps that turn.
                group.SetFace(group.GetFaceCount() - 1, at(i, j), at(i, j + 1), at(i + 1, j));
                group.faces.push_back(Quarn3D_FaceGroup::Face{});
                group.SetFace(group.GetFaceCount() - 1, at(i + 1, j), at(i, j + 1), at(i + 1, j + 1));
            }
        for (Quarn3D_FaceGroup::Corner& c : group.corners) c = {c.positionIndex, 0, 0};
        group.ComputeFacePlanes(positions.data(), false);
        uint32_t seed = 12345;
        // The top 24 bits over 2^24 give a value from 0 to just below 1, exact in a float.
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int r = 0; r < kRays; ++r) {
            BSPRay ray;
            // Heights run from 0 to 16 * 0.05 = 0.8, so a segment from z = 5 to z = -5 with both
            // ends over the grid must cross the sheet.
            ray.start = Vector3(next() * kGrid, next() * kGrid, 5.0f);
            ray.end = Vector3(next() * kGrid, next() * kGrid, -5.0f);
            rays.push_back(ray);
        }
    }
};

Soup& TheSoup() {
    static Soup soup;
    return soup;
}

void BM_FaceTreeBuild20000(benchmark::State& state) {
    Soup& s = TheSoup();
    for (auto _ : state) {
        Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(s.group, s.positions.data(), int(s.positions.size()));
        benchmark::DoNotOptimize(tree);
        // Freed inside the loop, so the reported time covers building and freeing together.
        Quarn3D_AxisAlignedBSP::Free(tree);
    }
    state.counters["faces"] = double(s.group.GetFaceCount());
}
BENCHMARK(BM_FaceTreeBuild20000)->Unit(benchmark::kMillisecond);

void Rays(benchmark::State& state, uint32_t flags) {
    Soup& s = TheSoup();
    Quarn3D_AxisAlignedBSP* tree = BuildFaceTree(s.group, s.positions.data(), int(s.positions.size()));
    std::vector<uint16_t> all(size_t(s.group.GetFaceCount()));
    // Face numbers are 16 bits wide: 19,999 fits, but a kGrid of 182 would give 66,248 faces and
    // wrap.
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    double treeNs = 0, bruteNs = 0;
    int treeHits = 0, bruteHits = 0;
    for (auto _ : state) {
        treeNs += TimeNs([&] {
            for (const BSPRay& r : s.rays) {
                // A copy, because both ray benchmarks share the soup's rays and must not inherit
                // these flags.
                BSPRay ray = r;
                ray.flags = flags;
                treeHits += RaycastFaceGroupTree(tree, ray, s.group, s.positions.data());
            }
        });
        bruteNs += TimeNs([&] {
            for (int k = 0; k < kBruteRays; ++k) {
                BSPRay ray = s.rays[size_t(k)];
                ray.flags = flags;
                bruteHits += s.group.RaycastFaceList(int(all.size()), all.data(), ray, s.positions.data());
            }
        });
    }
    benchmark::DoNotOptimize(treeHits);
    benchmark::DoNotOptimize(bruteHits);
    const double n = double(state.iterations());
    // Each total is divided by its own ray count: 500 ms for a million rays is 500 ns, 40 ms for
    // 2,000 is 20,000 ns, a ratio of 0.025.
    const double treePerRay = treeNs / (n * kRays), brutePerRay = bruteNs / (n * kBruteRays);
    state.counters["tree_ns_per_ray"] = treePerRay;
    state.counters["every_face_ns_per_ray"] = brutePerRay;
    state.counters["tree_over_every_face"] = brutePerRay > 0 ? treePerRay / brutePerRay : 0;
    Quarn3D_AxisAlignedBSP::Free(tree);
}

void BM_MillionRaysAnyHit(benchmark::State& state) { Rays(state, 0); }
void BM_MillionRaysNearest(benchmark::State& state) { Rays(state, BSPRay::FLAG_NEAREST); }
BENCHMARK(BM_MillionRaysAnyHit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MillionRaysNearest)->Unit(benchmark::kMillisecond)->Iterations(1);

// The point lights' per-frame tree over the instances near the eye. Its
// heap calls go through the game's pooled heap, a few per cent of the build.

std::vector<float> Spheres(int count) {
    std::vector<float> spheres;
    for (int i = 0; i < count; ++i) {
        const float a = float(i) * 0.37f;
        // Four floats a sphere: a size from 5 to 11, then a point on a spiral that widens by 20
        // units per step.
        spheres.insert(spheres.end(), {5.0f + float(i % 7), std::cos(a) * float(i) * 20.0f,
                                       float(i % 13) * 40.0f, std::sin(a) * float(i) * 20.0f});
    }
    return spheres;
}

void BM_SphereTreeBuild256(benchmark::State& state) {
    const std::vector<float> spheres = Spheres(256);
    for (auto _ : state) {
        Quarn3D_AxisAlignedBSP* tree = BuildSphereTree(spheres.data(), 256);
        benchmark::DoNotOptimize(tree);
        Quarn3D_AxisAlignedBSP::Free(tree);
    }
}
BENCHMARK(BM_SphereTreeBuild256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
