// The game type's cycle: GameType::Update of a teams game over 2000 crafts
// of eight teams (every team alive, so the whole rule runs each cycle),
// against a bare pass over the same craft list reading each craft's team and
// derelict flag: "update_over_bare".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObjectWiring.h"
#include "rules/GameStats.h"
#include "rules/GameType.h"
#include "rules/Team.h"

namespace {

constexpr int kCrafts = 2000;
constexpr int32_t kTeams = 8;

void BM_GameTypeUpdate(benchmark::State& state) {
    TransportLocal transport;
    transport.CreateGameSetup(true, 0, 0);
    GameSetup& setup = *transport.GetGameSetup();
    for (int32_t slot = 0; slot < kTeams; ++slot) {
        setup.SetSlotType(slot, slot == 0 ? SetupSlotType::Human : SetupSlotType::ComputerMedium);
        setup.SetSlotTeam(slot, slot + 1);
        setup.SetSlotSide(slot, slot);
    }
    Transport::SetSessionTransport(&transport);
    transport.SetState(Transport::STATE_RUNNING);
    InstallTeamHooks();
    CreateTeams();
    SetStartingRelations(&setup);
    RenewGameStats();
    GetGameStats()->Open(&transport);
    CreateGameType(&setup)->Start();
    GetGameType()->SetTimeLimit(-1);

    GameFeaturesGameOpenPreLoad();
    CraftClass prototype;
    prototype.m_sphere.radius = 1.0f;
    std::vector<Craft*> crafts;
    for (int i = 0; i < kCrafts; ++i) {
        Craft* c = static_cast<Craft*>(prototype.NewObject(false));
        c->Build();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, Vector3(float(i), 0.0f, 0.0f));
        c->InitTransform(t);
        c->PostBuild();
        // The last team's crafts come last: every team is found late in the list.
        c->SetTeam(1 + (i * kTeams) / kCrafts);
        crafts.push_back(c);
    }
    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] { GetGameType()->Update(); });
        b += TimeNs([&] {
            int32_t counted[kTeams + 1] = {};
            for (const Craft* c : Craft::GetCraftList())
                if (!c->IsDerelict()) ++counted[c->GetTeam()];
            benchmark::DoNotOptimize(counted);
        });
    }
    if (GetGeneralGameType()->endingStarted) state.SkipWithError("the game was decided");
    RatioCounters(state, double(state.iterations()), "update", a, "bare", b);
    for (Craft* c : crafts) c->Remove();
    GameObject::EndCycleAll(0.0f);
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
    DeleteGameType();
    DeleteGameStats();
    DestroyTeams();
    transport.SetState(Transport::STATE_IDLE);
    Transport::SetSessionTransport(nullptr);
}
BENCHMARK(BM_GameTypeUpdate);

}  // namespace

BENCHMARK_MAIN();
