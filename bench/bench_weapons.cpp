// The weapons' firing step: 300 crafts with 4 weapons of 6 hardpoints each,
// every weapon triggered at a target in range, through WeaponsSimulateAll
// (timers, the reach, arc and line-of-fire test of every hardpoint, the
// hit roll), against a bare loop making the same distance and arc tests:
// "simulate_over_bare". The line-of-fire test asks the object grid one
// segment query per hardpoint: "segment_queries" per cycle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchGameObject.h"
#include "BenchRatio.h"
#include "core/LDetMath.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "services/SRandom.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int kCrafts = 300;
constexpr int kWeapons = 4;
constexpr int kHardpoints = 6;
constexpr float kRange = 1000.0f;
constexpr float kHalfAngle = 1.0f;

// A beam bank of fixed range whose hits make no shot.
class BenchWeapon : public Weapon {
public:
    BenchWeapon(WeaponClass* c, GameObject* owner) : Weapon(c, owner, {}, false) {
        // The hardpoints get no model node, only the arc's half angle, the same 1.0 radian that
        // the bare loop tests against.
        for (int i = 0; i < kHardpoints; ++i) m_hardpoints.emplace_back(nullptr, kHalfAngle);
    }
    float GetRange() const override { return kRange; }
    // Hits and misses both count, so fired shows that a weapon went off whichever way the hit roll
    // falls.
    void FireHit(Quarn3D_Node*, bool) override { ++fired; }
    void FireMiss(Quarn3D_Node*, bool) override { ++fired; }
    int fired = 0;
};

GameObject* Place(BenchClass& c, const Vector3& at, const Vector3& forward) {
    Matrix34 t;
    Matrix34LookDirection(t, at, forward);
    return c.BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
}

void BM_WeaponsSimulate(benchmark::State& state) {
    delete g_syncRandom;
    // A fixed seed starts each run from the same random sequence, so the hit rolls are repeatable.
    // It is replaced before any object or weapon is made.
    g_syncRandom = new SRandom(7, true);
    GameFeaturesGameOpenPreLoad();
    BenchClass objectClass;
    WeaponClass weaponClass;
    weaponClass.m_weaponType = WeaponClass::BEAM;
    struct Pair {
        GameObject* owner;
        GameObject* target;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < kCrafts; ++i) {
        // Twenty pairs to a row, 2,000 apart: pair 45 stands at x 10,000, z 4,000. With a range of
        // 1,000 an owner reaches its own target 300 ahead but no other pair's.
        const Vector3 at(float(i % 20) * 2000.0f, 0.0f, float(i / 20) * 2000.0f);
        GameObject* owner = Place(objectClass, at, Vector3(0, 0, 1));
        GameObject* target = Place(objectClass, at + Vector3(0, 0, 300), Vector3(0, 0, -1));
        pairs.push_back({owner, target});
    }
    std::vector<BenchWeapon*> weapons;
    // Four weapons are pushed per pair in pair order, so weapon i belongs to pair i / kWeapons:
    // weapons 8 to 11 are pair 2's. The loops below rely on this order.
    for (const Pair& p : pairs)
        for (int w = 0; w < kWeapons; ++w) weapons.push_back(new BenchWeapon(&weaponClass, p.owner));
    double a = 0, b = 0;
    for (auto _ : state) {
        // Targets are set again before every step, outside both timed sections.
        for (size_t i = 0; i < weapons.size(); ++i) weapons[i]->SetTargetObject(pairs[i / kWeapons].target);
        a += TimeNs([&] { WeaponsSimulateAll(0.1f); });
        b += TimeNs([&] {
            int reached = 0;
            for (size_t i = 0; i < weapons.size(); ++i) {
                const Pair& p = pairs[i / kWeapons];
                const Matrix34& frame = p.owner->GetMatrix();
                for (int h = 0; h < kHardpoints; ++h) {
                    const Vector3 d = p.target->GetPosition() - frame.GetRow(3);
                    // Squared distances spare a square root: 300 ahead gives 90,000 against
                    // 1,000,000, so each pair passes and goes on to the arc test.
                    if (Vector3DistanceSquared(p.owner->GetPosition(), p.target->GetPosition()) >
                        double(kRange) * kRange)
                        continue;
                    const Vector3 f = frame.GetRow(2);
                    // The dot product over the length is the cosine of the angle off the forward
                    // row. For a target straight ahead it is 300 / 300 = 1, an angle of 0, well
                    // inside the arc. Owner and target must not share a position, or the length
                    // would be zero.
                    const double c = (double(f.x) * d.x + double(f.y) * d.y + double(f.z) * d.z) / d.Length();
                    reached += LDetMath::Acos(c) < kHalfAngle;
                }
            }
            benchmark::DoNotOptimize(reached);
        });
    }
    int fired = 0;
    for (const BenchWeapon* w : weapons) fired += w->fired;
    // Without a single shot the ratio would time idle weapons, so the run is reported as an error.
    if (fired == 0) state.SkipWithError("no weapon fired");
    // Times are per weapon, 300 x 4 = 1,200 per iteration, not per hardpoint.
    RatioCounters(state, double(state.iterations()) * kCrafts * kWeapons, "simulate", a, "bare", b);
    // Worked out from the constants, 300 x 4 x 6 = 7,200, not counted during the run.
    state.counters["segment_queries"] = double(kCrafts) * kWeapons * kHardpoints;
    // Weapons hold pointers to their owners and to the local weaponClass, so they are deleted
    // while both still exist.
    for (BenchWeapon* w : weapons) delete w;
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
    delete g_syncRandom;
    g_syncRandom = nullptr;
}
BENCHMARK(BM_WeaponsSimulate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
