// The plain effects a fight makes every cycle: 100 holding beams disabling
// their targets' engines, 100 cloaking devices their own ships' sensors and
// 100 bores draining their targets, each one effect a cycle, then every
// victim's effect pass that deletes them; against a bare walk of the live
// effects in the global list and the victims' lists ("churn_over_walk"). The heap blocks
// taken in the timed cycles are counted ("effect_blocks_per_cycle", want 0:
// the plain kinds reuse their blocks).
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "object/Craft.h"
#include "weapons/SpecialObjectEffect.h"
#include "weapons/SpecialObjectEffectKinds.h"

namespace {

constexpr int kEach = 100;
constexpr float kDt = 0.033f;

void BM_EffectChurn(benchmark::State& state) {
    BenchCraftWorld world;
    std::vector<Craft*> crafts = world.Crafts(3 * kEach, 2, 200.0f);
    if (crafts.size() != size_t(3 * kEach)) state.SkipWithError("the crafts were not made");
    const auto make = [&] {
        for (int i = 0; i < kEach; ++i) {
            Craft* held = crafts[size_t(i)];
            Craft* cloaked = crafts[size_t(kEach + i)];
            Craft* bored = crafts[size_t(2 * kEach + i)];
            new Disable(held, cloaked->GetHandle(), 2, false, false, 0.0f);
            new Disable(cloaked, 3, false, false);
            new VampireEffect(bored, held->GetHandle(), 6, false, false, 5.0f);
        }
    };
    const auto pass = [&] {
        for (Craft* c : crafts) c->SimulateResourcesAndEffects(kDt);
    };
    // The blocks are made once.
    for (int i = 0; i < 4; ++i) {
        make();
        pass();
    }
    const uint32_t before = EffectBlocksMade();
    double churn = 0, walk = 0;
    double sum = 0;
    for (auto _ : state) {
        churn += TimeNs(make);
        // The 300 live effects, walked once in each list.
        walk += TimeNs([&] {
            for (SpecialObjectEffect* e : SpecialObjectEffect::GetGlobalList()) sum += double(e->mSystemType);
            for (Craft* c : crafts)
                for (SpecialObjectEffect* e : c->GetEffects()) sum += double(e->mDamage);
        });
        churn += TimeNs(pass);
    }
    benchmark::DoNotOptimize(sum);
    RatioCounters(state, double(state.iterations()), "churn", churn, "walk", walk);
    state.counters["effect_blocks_per_cycle"] =
        double(EffectBlocksMade() - before) / double(state.iterations());
}
BENCHMARK(BM_EffectChurn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
