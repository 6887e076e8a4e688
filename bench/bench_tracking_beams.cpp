// The tracking beams on their targets: 1,000 live beams (bores, mining
// beams and clairvoyant links in turn) among 300 pairs of crafts, through
// one weapons-and-ordnance step and the crafts' effect pass (the bores'
// crew drains and the links' sight live there), against 1,000 plain beams
// on the same pairs through the same two passes: "tracked_over_plain".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "object/Craft.h"
#include "weapons/Beam.h"
#include "weapons/MiningBeam.h"
#include "weapons/Ordnance.h"
#include "weapons/TrackingBeams.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int kPairs = 300;
constexpr int kBeams = 1000;
constexpr int kWarmSteps = 5;
constexpr float kDt = 0.1f;

void Shoot(OrdnanceClass& c, Weapon* weapon, GameObject& owner, GameObject& target) {
    const Vector3 from = owner.GetTransformPosition();
    Matrix34 t;
    Matrix34LookDirection(t, from, target.GetTransformPosition() - from);
    Ordnance* s = c.Fire(nullptr, t, weapon, false);
    s->SetTarget(target.GetHandle());
    s->InitDamage(&target, nullptr, false);
    s->SetImpactInfo(ImpactRecord{});
}

void Step(std::vector<Craft*>& crafts) {
    WeaponsAndOrdnanceStep(kDt);
    for (Craft* c : crafts) c->SimulateResourcesAndEffects(kDt);
}

void BM_TrackingBeams(benchmark::State& state) {
    BenchCraftWorld world;
    // Owners on team 1, each target 300 ahead on team 2.
    std::vector<Craft*> owners = world.Crafts(kPairs, 1, 2000.0f);
    std::vector<Craft*> targets = world.Crafts(kPairs, 2, 2000.0f);
    if (owners.size() != size_t(kPairs) || targets.size() != size_t(kPairs)) {
        state.SkipWithError("the crafts did not build");
        return;
    }
    for (Craft* t : targets) t->SetPosition(t->GetPosition() + Vector3(0.0f, 0.0f, 300.0f));
    std::vector<Craft*> all = owners;
    all.insert(all.end(), targets.begin(), targets.end());

    WeaponClass beamWeapon;
    beamWeapon.m_weaponType = WeaponClass::BEAM;
    beamWeapon.m_range = 1000.0f;
    std::vector<Weapon*> weapons;
    for (Craft* o : owners) weapons.push_back(beamWeapon.NewWeapon(o, {}));

    // Lives longer than the run; the bore reaches past its pair.
    VorlanceClass plain;
    SkarnBoreClass bore;
    bore.m_attackRange = 1000.0f;
    bore.m_specialValue = 0.01f;
    MiningBeamClass mining;
    ClairvoyantLinkClass link;
    for (OrdnanceClass* c : {static_cast<OrdnanceClass*>(&plain), static_cast<OrdnanceClass*>(&bore),
                             static_cast<OrdnanceClass*>(&mining), static_cast<OrdnanceClass*>(&link)})
        c->m_lifeSpan = 1.0e6f;
    OrdnanceClass* tracked[3] = {&bore, &mining, &link};

    const auto fire = [&](bool tracking) {
        for (int i = 0; i < kBeams; ++i) {
            const size_t k = size_t(i % kPairs);
            Shoot(tracking ? *tracked[i % 3] : static_cast<OrdnanceClass&>(plain), weapons[k], *owners[k],
                  *targets[k]);
        }
        for (int i = 0; i < kWarmSteps; ++i) Step(all);
    };
    const auto clear = [] {
        for (Ordnance* o : OrdnanceLockstepList()) o->Remove();
        OrdnancePurgeRemoved();
    };

    double tracking = 0, plainTime = 0;
    size_t trackedLive = 0, plainLive = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fire(false);
        plainLive += OrdnanceLockstepList().size();
        state.ResumeTiming();
        plainTime += TimeNs([&] { Step(all); });
        state.PauseTiming();
        clear();
        fire(true);
        trackedLive += OrdnanceLockstepList().size();
        state.ResumeTiming();
        tracking += TimeNs([&] { Step(all); });
        state.PauseTiming();
        clear();
        state.ResumeTiming();
    }
    RatioCounters(state, double(state.iterations()), "tracked", tracking, "plain", plainTime);
    // Both sets must still fly when timed, or the ratio compares nothing.
    state.counters["tracked_live"] = double(trackedLive) / double(state.iterations());
    state.counters["plain_live"] = double(plainLive) / double(state.iterations());
    OrdnanceShutdown();
    for (Weapon* w : weapons) delete w;
}
BENCHMARK(BM_TrackingBeams)->Iterations(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
