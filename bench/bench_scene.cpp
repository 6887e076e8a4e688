// Scene database: FindElement over 2,000 elements against an unordered_map
// keyed by the same interned name pointers, and the walk of a 60-node tree
// against a bare recursive loop over the same nodes composing the same
// matrices. Each pair is timed in the same benchmark; the counters give the
// ratios.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "BenchNodeWalk.h"
#include "BenchRatio.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"

namespace {

// Times two scene database operations, each next to a minimal equivalent working on the same
// nodes. Name lookup depends on interning: equal text yields one pointer, so both sides can
// compare addresses instead of characters. The tree walk sums a value from the composed matrices,
// which forces both sides to really compose them.
constexpr int kElements = 2000;
constexpr int kLookups = 20000;

struct Walk : Quarn3D_DatabaseTraversalCallback {
    int Visit(Quarn3D_Node*) override {
        // Row 3 holds the translation, so this adds the node's world x.
        sum += Quarn3D_Scene().currentWorld.m[3][0];
        return 0;
    }
    uint32_t GetTypeMask() override { return 0xFFFFFFFFu; }
    float sum = 0;
};

void BM_FindElement(benchmark::State& state) {
    // The name table must exist before the first node is created, as node names are interned in
    // it.
    Quarn3D_CreateNameTable();
    Quarn3D_Database db("bench", 1.0f);
    std::vector<std::string> names;
    std::unordered_map<const char*, Quarn3D_DatabaseElement*> map;
    for (int i = 0; i < kElements; ++i) {
        names.push_back("node_" + std::to_string(i));
        auto* n = new Quarn3D_Node(&db, nullptr, names.back().c_str());
        map.emplace(n->GetName(), n);
    }
    std::vector<const char*> interned;
    // Interned ahead of the loop, so only the lookups are timed.
    for (const std::string& n : names) interned.push_back(Quarn3D_InternName(n.c_str()));
    double findNs = 0, mapNs = 0;
    for (auto _ : state) {
        findNs += TimeNs([&] {
            size_t i = 0;
            // 7919 shares no factor with 2,000, so the steps (0, 1919, 1838, ...) reach all
            // elements before repeating, and 20,000 lookups hit each one ten times in scattered
            // order.
            for (int k = 0; k < kLookups; ++k, i = (i + 7919) % kElements)
                benchmark::DoNotOptimize(db.FindElement(interned[i], QUARN3D_ELEMENT_NODE));
        });
        mapNs += TimeNs([&] {
            size_t i = 0;
            for (int k = 0; k < kLookups; ++k, i = (i + 7919) % kElements)
                benchmark::DoNotOptimize(map.find(interned[i])->second);
        });
    }
    RatioCounters(state, double(state.iterations()) * kLookups, "find", findNs, "unordered_map", mapNs);
}
BENCHMARK(BM_FindElement);

void BM_Traverse60(benchmark::State& state) {
    Quarn3D_CreateNameTable();
    Quarn3D_Database db("bench", 1.0f);
    // A root with 5 parts of 11 nodes each, two to three levels deep.
    auto* root = new Quarn3D_Node(&db, nullptr, "root");
    db.SetRootNode(root);
    std::vector<Quarn3D_Node*> nodes{root};
    for (int i = 1; i < 60; ++i) {
        // The parent's index is always below i, so it already exists. Nodes 13, 25, 37 and 49 hang
        // from the root through the first case; otherwise i = 14 gives parent 4, and nodes 2 and 3
        // also fall to the root.
        Quarn3D_Node* parent = nodes[size_t(i % 12 == 1 ? 0 : (i - 1) / 3)];
        auto* n = new Quarn3D_Node(&db, parent, ("n" + std::to_string(i)).c_str());
        Matrix34 m = Matrix34RotationY(0.01f * float(i));
        m.SetRow(3, Vector3(float(i), 0, 0));
        n->SetTransform(m);
        nodes.push_back(n);
    }
    constexpr int kWalks = 1000;
    double walkNs = 0, bareNs = 0;
    float a = 0, b = 0;
    for (auto _ : state) {
        walkNs += TimeNs([&] {
            for (int k = 0; k < kWalks; ++k) {
                // A new callback per walk starts the sum at zero, as the bare loop does.
                Walk walk;
                db.Traverse(Matrix34Identity, walk);
                a += walk.sum;
            }
        });
        bareNs += TimeNs([&] {
            for (int k = 0; k < kWalks; ++k) {
                float sum = 0;
                BenchBareWalk(root, Matrix34Identity, sum);
                b += sum;
            }
        });
    }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    RatioCounters(state, double(state.iterations()) * kWalks, "traverse", walkNs, "bare_loop", bareNs);
}
BENCHMARK(BM_Traverse60);

}  // namespace

BENCHMARK_MAIN();
