// One AI tick of the fleets: 60 fleets of 130 crafts each (the lockstep
// half of the entity table holds 8192 handles, so 7800 crafts stand for the
// 48000 of 800 a fleet),
// half attack fleets fighting (their stage scans every member for a recent
// hit), half move fleets in transit (theirs measures every member against
// the destination); each member's process then asks for its fleet by id,
// as every member's process does each cycle. The work is
// ProcessAIForAllFleets and those FindByID calls; the baseline is the least
// the same work must do: a bare pass resolving the same member handles,
// twice (the pruning and the stage's scan), and reading the fleet id of
// each ("fleets_over_bare", goal: at most 3).
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchCraftWorld.h"
#include "BenchRatio.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"

namespace {

constexpr int kFleets = 60;
constexpr int kMembers = 130;
constexpr int32_t kTeam = 2;

void BM_Fleets(benchmark::State& state) {
    BenchCraftWorld world;
    std::vector<Craft*> crafts = world.Crafts(kFleets * kMembers, kTeam, 20.0f);
    if (crafts.size() != size_t(kFleets * kMembers)) {
        state.SkipWithError("the crafts did not build");
        return;
    }
    ShutDownAIFleetSystem();
    ResetAIFleetCounters();
    for (int f = 0; f < kFleets; ++f) {
        AIFleet* fleet = (f % 2 ? MoveFleetFactory() : AttackFleetFactory()).Create();
        for (int m = 0; m < kMembers; ++m) fleet->AddShip(crafts[size_t(f * kMembers + m)]->GetHandle());
        fleet->ultimateDestination = Vector3(15000.0f, 0.0f, 15000.0f);
        if (f % 2) {
            static_cast<MoveFleet*>(fleet)->m_MoveStage = MoveFleet::k_MOVE_TRANSIT;
            static_cast<MoveFleet*>(fleet)->m_transitStartTime = 1e9f;
        } else {
            static_cast<AttackFleet*>(fleet)->m_attackStage = AttackFleet::k_ATTACK_ATTACK;
            static_cast<AttackFleet*>(fleet)->m_attackTime = 1e9f;
        }
    }
    std::vector<uint32_t> handles;
    for (Craft* c : crafts) handles.push_back(c->GetHandle());

    double fleets = 0, bare = 0, sum = 0;
    for (auto _ : state) {
        fleets += TimeNs([&] {
            ProcessAIForAllFleets(0.033f);
            for (const Craft* c : crafts)
                if (const AIFleet* f = AIFleet::FindByID(c->GetFleetIndex())) sum += f->fleetID;
        });
        bare += TimeNs([&] {
            for (int pass = 0; pass < 2; ++pass)
                for (uint32_t h : handles) {
                    const Entity* e = GetEntityPointerManager().Lookup(h);
                    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT)) continue;
                    const Craft* c = static_cast<const Craft*>(e);
                    if (!c->IsDying() && c->GetTeam() == kTeam) sum += c->GetPosition().x;
                }
            for (const Craft* c : crafts) sum += c->GetFleetIndex();
        });
    }
    benchmark::DoNotOptimize(sum);
    if (GetAIFleetCount() != kFleets) state.SkipWithError("a fleet lost its members");
    RatioCounters(state, double(state.iterations()), "fleets", fleets, "bare", bare);
    ShutDownAIFleetSystem();
}
BENCHMARK(BM_Fleets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
