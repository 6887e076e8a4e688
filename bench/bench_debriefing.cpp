// The debriefing statistics' timeline: one DebriefingData::SampleTimeline
// that takes a sample over 2000 crafts of nine teams (teams 0 to 8, all with
// records), against a bare walk of the same craft list reading each craft's
// team: "sample_over_bare". And the compression that halves a full timeline
// of nine teams, against a bare copy of the same samples:
// "compress_over_copy".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "terrain/DebriefingData.h"

namespace {

constexpr int kCrafts = 2000;
constexpr int32_t kTeams = 9;

void BM_SampleTimeline(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    CreateDebriefingData(nullptr);
    for (int32_t t = 0; t < kTeams; ++t) g_debriefingData->MakeTeamRecord(t);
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
        c->SetTeam(i % kTeams);
        crafts.push_back(c);
    }
    double a = 0, b = 0;
    for (auto _ : state) {
        // Every call samples: the countdown is always due.
        a += TimeNs([&] { g_debriefingData->SampleTimeline(1000.0f); });
        b += TimeNs([&] {
            int32_t counted[kTeams] = {};
            for (const Craft* c : Craft::GetCraftList()) ++counted[c->GetTeam()];
            benchmark::DoNotOptimize(counted);
        });
    }
    if (g_debriefingData->GetTeamRecord(1)->m_timeline[g_debriefingData->GetSampleIndex()].value == 0)
        state.SkipWithError("no crafts were counted");
    RatioCounters(state, double(state.iterations()), "sample", a, "bare", b);
    for (Craft* c : crafts) c->Remove();
    GameObject::EndCycleAll(0.0f);
    GameObject::DeleteAllObjects();
    DestroyDebriefingData();
    GameFeaturesGameClose();
}
BENCHMARK(BM_SampleTimeline)->Unit(benchmark::kMicrosecond);

// A timeline filled to its end: the next sample compresses it.
void BM_CompressTimeline(benchmark::State& state) {
    std::vector<TimelineSample> copy(size_t(kTeams) * TeamDebriefing::kSamples);
    double a = 0, b = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CreateDebriefingData(nullptr);
        for (int32_t t = 0; t < kTeams; ++t) g_debriefingData->MakeTeamRecord(t);
        while (g_debriefingData->GetSampleIndex() < TeamDebriefing::kSamples - 1)
            g_debriefingData->SampleTimeline(2.0f);
        state.ResumeTiming();
        a += TimeNs([&] { g_debriefingData->SampleTimeline(2.0f); });
        b += TimeNs([&] {
            for (int32_t t = 0; t < kTeams; ++t)
                std::memcpy(copy.data() + size_t(t) * TeamDebriefing::kSamples,
                            g_debriefingData->GetTeamRecord(t)->m_timeline,
                            sizeof(TeamDebriefing::m_timeline));
            benchmark::DoNotOptimize(copy.data());
        });
    }
    if (g_debriefingData->GetSampleIndex() != TeamDebriefing::kSamples / 2)
        state.SkipWithError("the timeline did not compress");
    RatioCounters(state, double(state.iterations()), "compress", a, "copy", b);
    DestroyDebriefingData();
}
BENCHMARK(BM_CompressTimeline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
