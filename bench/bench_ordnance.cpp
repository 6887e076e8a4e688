// The ordnance passes: 3,000 lockstep shots through the six passes of the
// weapons-and-ordnance step (aim, simulate and post-simulate over both
// lists), against a bare walk of a list of 3,000 plain objects making the
// same three virtual calls each: "passes_over_walk".
#include <benchmark/benchmark.h>

#include <list>
#include <vector>

#include "BenchRatio.h"
#include "object/GameFeature.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"

namespace {

class BenchShot : public Ordnance {
public:
    BenchShot(OrdnanceClass& c) : Ordnance(c, false) {}
    void Aim(float) override { ++ticks; }
    void Simulate(float) override { ++ticks; }
    void PostSimulate(float) override { ++ticks; }
    int ticks = 0;
};

class BenchShotClass : public OrdnanceClass {
public:
    const char* GetClassLabel() const override { return "benchshot"; }
    Ordnance* NewOrdnance(bool) override { return new BenchShot(*this); }
};

struct Plain {
    virtual ~Plain() = default;
    virtual void Aim(float) { ++ticks; }
    virtual void Simulate(float) { ++ticks; }
    virtual void PostSimulate(float) { ++ticks; }
    int ticks = 0;
};

constexpr int kShots = 3000;

void BM_OrdnancePasses(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    BenchShotClass shotClass;
    for (int i = 0; i < kShots; ++i) shotClass.Fire(nullptr, Matrix34Identity, nullptr, false);
    std::list<Plain*> plain;
    for (int i = 0; i < kShots; ++i) plain.push_front(new Plain());
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] { WeaponsAndOrdnanceStep(0.1f); });
        b += TimeNs([&] {
            for (auto it = plain.begin(); it != plain.end();) (*it++)->Aim(0.1f);
            for (auto it = plain.begin(); it != plain.end();) (*it++)->Simulate(0.1f);
            for (auto it = plain.begin(); it != plain.end();) (*it++)->PostSimulate(0.1f);
        });
    }
    RatioCounters(state, double(state.iterations()) * kShots, "passes", a, "walk", b);
    for (Plain* p : plain) delete p;
    OrdnanceShutdown();
    GameFeaturesGameClose();
}
BENCHMARK(BM_OrdnancePasses);

}  // namespace

BENCHMARK_MAIN();
