// A hull hole on a 5,000-face hull against cloning that mesh, the work every
// first hit on an instance does anyway.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"
#include "scene/Quarn3D_AxisAlignedBSP.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_HullDamage.h"
#include "scene/Quarn3D_SimpleMesh.h"
#include "scene/Quarn3D_WingedEdgeMesh.h"

namespace {

constexpr int kGrid = 50;  // 50 x 50 quads: 5,000 faces

// A cheap distance for the hook: it measures the squared distance to the point o alone and ignores
// the two vectors and both output pointers.
float PointTriangle(const Vector3& p, const Vector3& o, const Vector3&, const Vector3&, float*, float*) {
    return float(Vector3DistanceSquared(p, o));
}

struct Hull {
    Quarn3D_SimpleMesh mesh;
    Quarn3D_SimpleMesh spikes;

    Hull() {
        Quarn3D_SetTriangleDistanceHooks({&PointTriangle, nullptr});
        auto* g = new Quarn3D_FaceGroup();
        mesh.faceGroups.push_back(g);
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) {
                mesh.positions.push_back(Vector3(float(i), float(j), 0));
                mesh.normals.push_back(Vector3(0, 0, 1));
                mesh.texCoords.push_back(Vector2(float(i), float(j)));
            }
        // Vertices are stored row by row, 51 to a row, so at(1, 2) is 2 * 51 + 1 = 103.
        auto at = [](int i, int j) { return j * (kGrid + 1) + i; };
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) {
                g->faces.push_back({});
                // Both triangles of a quad share the diagonal from (i, j) to (i + 1, j + 1) and
                // have the same winding. The first quad gives 0, 52, 1 and 0, 51, 52.
                g->SetFace(g->GetFaceCount() - 1, at(i, j), at(i + 1, j + 1), at(i + 1, j));
                g->faces.push_back({});
                g->SetFace(g->GetFaceCount() - 1, at(i, j), at(i, j + 1), at(i + 1, j + 1));
            }
        mesh.BuildBuffers(Quarn3D_SimpleMesh::BUILD_ALL & ~Quarn3D_SimpleMesh::BUILD_GEOMETRY);
        Quarn3D_BuildBoxMesh(spikes, Vector3(0, 0, 0), Vector3(1, 1, 1), nullptr);
        spikes.boundingSphere.radius = 1.0f;
        Quarn3D_InitHullDamageWithTemplate(&spikes);
    }
};

void BM_HullHoleAgainstClone(benchmark::State& state) {
    // The hull is built once, before the timed loop, and as a static it keeps the address of its
    // spikes valid after the constructor passed it on.
    static Hull hull;
    // No instance exists at this address; the pointer only tells the mesh which instance's copy is
    // meant, in the cut and in the removal.
    auto* instance = reinterpret_cast<Quarn3D_Instance*>(0x40);
    double holeNs = 0, cloneNs = 0, n = 0;
    for (auto _ : state) {
        holeNs += TimeNs([&] { Quarn3D_CutHullHole(instance, &hull.mesh, Vector3(25, 25, 0), 2.0f); });
        // Dropping the instance's copy, outside the timing, makes the next cut a first hit again,
        // with its clone included.
        hull.mesh.RemoveInstanceCopy(instance);
        // The time covers freeing the clone as well as making it.
        cloneNs += TimeNs([&] { delete hull.mesh.Clone(); });
        n += 1;
    }
    RatioCounters(state, n, "hole", holeNs, "clone", cloneNs);
}
BENCHMARK(BM_HullHoleAgainstClone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
