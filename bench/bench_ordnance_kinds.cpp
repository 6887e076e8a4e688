// The ordnance kinds in flight: 3,000 live shots (1,000 beams on their
// targets, 1,500 homing torpedoes, 500 armed mines) among 300 pairs of
// objects, through one weapons-and-ordnance step, against a bare loop
// moving the same 3,000 points: "step_over_move". The torpedoes' segment
// searches gather "segment_candidates" per step. The objects are plain game
// objects, not crafts: the mines search an empty craft grid.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchGameObject.h"
#include "BenchRatio.h"
#include "object/GameFeature.h"
#include "services/SRandom.h"
#include "weapons/Beam.h"
#include "weapons/Mine.h"
#include "weapons/Projectile.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

// Fires three kinds of shots from a grid of owners, then times whole ordnance steps against plain
// vector additions on as many points. The random source and the game features are set up before
// any object is built, since everything after them works in that world. One untimed step runs
// before the loop. Teardown goes backwards through the setup: shots, weapons, objects, features,
// random source.
constexpr int kPairs = 300;
constexpr int kBeams = 1000;
constexpr int kTorpedoes = 1500;
constexpr int kMines = 500;

GameObject* Place(BenchClass& c, const Vector3& at) {
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, at);
    GameObject* o = c.BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
    o->SetSphere(Sphere{Vector3(0, 0, 0), 10.0f});
    return o;
}

// Aims the shot from its start towards the target, or along +Z when there is none. Target, damage
// and impact data are set only for a shot with a target, so mines stay as Fire made them.
void Shoot(OrdnanceClass& c, Weapon* weapon, const Vector3& from, GameObject* target) {
    Matrix34 t;
    Matrix34LookDirection(t, from, target ? target->GetTransformPosition() - from : Vector3(0, 0, 1));
    Ordnance* s = c.Fire(nullptr, t, weapon, false);
    if (!target) return;
    s->SetTarget(target->GetHandle());
    s->InitDamage(target, nullptr, false);
    s->SetImpactInfo(ImpactRecord{});
}

void BM_OrdnanceKinds(benchmark::State& state) {
    delete g_syncRandom;
    // Seeded with 7 so that runs start from the same random state; the pointer is set to null
    // after the final delete.
    g_syncRandom = new SRandom(7, true);
    GameFeaturesGameOpenPreLoad();
    BenchClass objectClass;
    WeaponClass beamWeapon, torpedoWeapon;
    beamWeapon.m_weaponType = WeaponClass::BEAM;
    beamWeapon.m_range = 1000.0f;
    torpedoWeapon.m_weaponType = WeaponClass::TORPEDO_LAUNCHER;
    VorlanceClass beam;
    beam.m_lifeSpan = 2.0f;
    VexonTorpedoClass torpedo;
    torpedo.m_shotSpeed = 50.0f;
    MineClass mine;

    std::vector<GameObject*> owners, targets;
    std::vector<Weapon*> weapons;
    for (int i = 0; i < kPairs; ++i) {
        // Twenty pairs to a row, 2000 apart: pair 45 stands at x 10000, z 4000. Its target is 300
        // further along z, inside the beam weapon's range of 1000.
        const Vector3 at(float(i % 20) * 2000.0f, 0.0f, float(i / 20) * 2000.0f);
        owners.push_back(Place(objectClass, at));
        targets.push_back(Place(objectClass, at + Vector3(0, 0, 300)));
        // The push order fixes the indexing used below: pair p has its beam weapon at 2p and its
        // torpedo weapon at 2p + 1.
        weapons.push_back(beamWeapon.NewWeapon(owners.back(), {}));
        weapons.push_back(torpedoWeapon.NewWeapon(owners.back(), {}));
    }
    // The torpedoes home on far marks they never reach while measured.
    std::vector<GameObject*> marks;
    // The marks are 1,000,000 up. At a shot speed of 50, 201 steps of 0.1 cover only about 1,005.
    for (int i = 0; i < kPairs; ++i)
        marks.push_back(Place(objectClass, Vector3(float(i) * 50.0f, 1.0e6f, 0.0f)));
    for (int i = 0; i < kBeams; ++i)
        Shoot(beam, weapons[size_t(i % kPairs) * 2], owners[size_t(i % kPairs)]->GetTransformPosition(),
              targets[size_t(i % kPairs)]);
    // Five torpedoes per pair, each starting one unit above the last: torpedo 650 belongs to pair
    // 50 and starts 22 above its owner.
    for (int i = 0; i < kTorpedoes; ++i)
        Shoot(torpedo, weapons[size_t(i % kPairs) * 2 + 1],
              owners[size_t(i % kPairs)]->GetTransformPosition() + Vector3(0, 20.0f + float(i / kPairs), 0),
              marks[size_t(i % kPairs)]);
    // Mines lie 100 behind the owner, the second round of them 30 to the side: mine 350 belongs to
    // pair 50 with x offset 30.
    for (int i = 0; i < kMines; ++i)
        Shoot(mine, weapons[size_t(i % kPairs) * 2 + 1],
              owners[size_t(i % kPairs)]->GetTransformPosition() +
                  Vector3(float(i / kPairs) * 30.0f, 0, -100.0f),
              nullptr);
    WeaponsAndOrdnanceStep(0.1f);  // the mines arm

    std::vector<Vector3> points(kBeams + kTorpedoes + kMines), moves(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        points[i] = Vector3(float(i), 0.0f, 0.0f);
        moves[i] = Vector3(0.0f, 0.0f, 5.0f);
    }
    double a = 0, b = 0;
    // The candidate count runs on across steps, so its value after the arming step is subtracted
    // to leave only the timed ones.
    const uint64_t candidatesBefore = Ordnance::SegmentCandidateCount();
    for (auto _ : state) {
        a += TimeNs([&] { WeaponsAndOrdnanceStep(0.1f); });
        b += TimeNs([&] {
            for (size_t i = 0; i < points.size(); ++i) points[i] += moves[i] * 0.1f;
            benchmark::DoNotOptimize(points.data());
        });
    }
    // Counted per step, not per shot as the other ordnance benchmark does.
    RatioCounters(state, double(state.iterations()), "step", a, "move", b);
    state.counters["segment_candidates"] =
        double(Ordnance::SegmentCandidateCount() - candidatesBefore) / double(state.iterations());
    state.counters["live"] = double(OrdnanceLockstepList().size());
    OrdnanceShutdown();
    for (Weapon* w : weapons) delete w;
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
    delete g_syncRandom;
    g_syncRandom = nullptr;
}
BENCHMARK(BM_OrdnanceKinds)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
