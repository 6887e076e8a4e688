// Instances: walking and culling 2,000 instances of one 20-node model per
// frame without drawing (Draw with the render walk, nodes that draw nothing)
// against a bare loop that culls the same spheres by hand and walks the same
// nodes composing the same matrices. Both are timed in one benchmark; the
// counters give the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "BenchNodeWalk.h"
#include "BenchRatio.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "scene/Quarn3D_Node.h"

namespace {

constexpr int kInstances = 2000;
constexpr int kNodes = 20;

// A mesh stand-in that draws nothing.
class Part : public Quarn3D_Node {
public:
    Part(Quarn3D_Database* db, Quarn3D_Node* parent, const char* name) : Quarn3D_Node(db, parent, name) {
        RefreshParentMasks();
    }
    int32_t GetNodeType() const override { return QUARN3D_NODE_MESH; }
    void Render() override { ++renders; }
    static inline int renders = 0;
};

void BM_WalkAndCull2000(benchmark::State& state) {
    Quarn3D_CreateNameTable();
    auto* db = new Quarn3D_Database("bench", 1.0f);
    auto* root = new Part(db, nullptr, "root");
    db->SetRootNode(root);
    std::vector<Quarn3D_Node*> nodes{root};
    for (int i = 1; i < kNodes; ++i) {
        auto* n = new Part(db, nodes[size_t((i - 1) / 3)], ("p" + std::to_string(i)).c_str());
        Matrix34 m = Matrix34RotationY(0.05f * float(i));
        m.SetRow(3, Vector3(float(i), 0, 0));
        n->SetTransform(m);
        nodes.push_back(n);
    }
    db->m_sphere.radius = 20.0f;
    db->AddRef();
    auto* camera = new Quarn3D_Camera(db, nullptr, "camera");
    camera->SetViewport(Rect2f(0, 0, 1024, 768));
    camera->UpdateProjection();
    std::vector<Quarn3D_Instance*> instances;
    for (int i = 0; i < kInstances; ++i) {
        auto* instance = new Quarn3D_Instance;
        db->AddRef();
        instance->SetDatabase(db);
        Matrix34 at = Matrix34Identity;
        // A grid in front of and beside the camera: some culled, some too small.
        at.SetRow(3, Vector3(float((i % 50) * 40 - 1000), float((i / 50) % 10 * 30 - 150),
                             float(50 + (i / 500) * 300)));
        instance->SetTransform(at);
        instances.push_back(instance);
    }
    double walkNs = 0, bareNs = 0;
    float sum = 0;
    int drawn = 0, bareDrawn = 0;
    for (auto _ : state) {
        walkNs += TimeNs([&] {
            for (Quarn3D_Instance* instance : instances) drawn += instance->Draw(camera, nullptr) ? 1 : 0;
        });
        bareNs += TimeNs([&] {
            const float tanHalf = std::tan(camera->m_fov * 0.5f);
            for (Quarn3D_Instance* instance : instances) {
                Vector3 view;
                Matrix34::TransformPoint(view, instance->m_transform.GetRow(3), camera->GetViewMatrix());
                if (camera->SphereInFrustum(view, 20.0f, true) == Quarn3D_Camera::OUTSIDE) continue;
                const double d = camera->GetPosition().Distance(instance->m_transform.GetRow(3));
                if (20.0 * 1024 * 0.5 / (d * tanHalf) < 25.0) continue;
                ++bareDrawn;
                BenchBareWalk(root, instance->m_transform, sum);
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    state.counters["drawn_per_frame"] = double(drawn) / double(state.iterations());
    RatioCounters(state, double(state.iterations()) * kInstances, "instances", walkNs, "bare_loop", bareNs);
    for (Quarn3D_Instance* instance : instances) delete instance;
    db->Release();
}
BENCHMARK(BM_WalkAndCull2000);

}  // namespace

BENCHMARK_MAIN();
