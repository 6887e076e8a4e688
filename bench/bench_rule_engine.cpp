// One rule-engine tick of a busy mission: 50 characters in the three firing
// modes, 5000 rules watching 3000 variables of which a tenth change each
// cycle, and 200 running timers; RuleEngineTick (timers, propagation, each
// character's evaluation and firing, the scripts) against a bare loop that
// makes as many condition and action calls as the tick made:
// "tick_over_callbacks".
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"
#include "mission/RuleEngine.h"
#include "object/HotVariables.h"
#include "object/RuleObjects.h"
#include "services/SRandom.h"

namespace {

constexpr int kCharacters = 50;
constexpr int kRules = 5000;
constexpr int kVariables = 3000;
constexpr int kTimers = 200;

int32_t s_sink = 0;
int64_t s_conditions = 0, s_actions = 0;

int32_t Condition(void* c) {
    ++s_conditions;
    return (s_sink++ & 1) != 0 || c == nullptr;
}
void Action(void*) {
    ++s_actions;
    ++s_sink;
}

void BM_RuleEngineTick(benchmark::State& state) {
    SRandom* savedRandom = g_syncRandom;
    g_syncRandom = new SRandom(25, true);
    RuleEngineGameOpen();
    std::vector<character*> characters;
    for (int i = 0; i < kCharacters; ++i) characters.push_back(character::Create("c", i % 3));
    std::vector<hot_int*> variables;
    for (int i = 0; i < kVariables; ++i) variables.push_back(NewHotInt());
    std::vector<timer_int*> timers;
    for (int i = 0; i < kTimers; ++i) timers.push_back(NewTimerInt());
    std::vector<Rule*> rules;
    for (int i = 0; i < kRules; ++i) {
        Rule* r = characters[size_t(i % kCharacters)]->GetRuleSet()->AddRule(&Condition, &Action, "r");
        variables[size_t(i % kVariables)]->AddWatcher(r);
        if (i % 25 == 0) timers[size_t((i / 25) % kTimers)]->AddWatcher(r);
        rules.push_back(r);
    }
    int32_t cycle = 0;
    double a = 0, b = 0;
    for (auto _ : state) {
        // A tenth of the variables change, and every timer is running.
        for (int i = 0; i < kVariables / 10; ++i)
            variables[size_t((cycle * 7 + i * 10) % kVariables)]->Set(cycle);
        for (timer_int* t : timers)
            if (!t->IsRunning()) t->Start(0.5f);
        s_conditions = s_actions = 0;
        a += TimeNs([&] { RuleEngineTick(0.1f); });
        // The bare work: as many condition and action calls as the tick made.
        const int64_t conditions = s_conditions, actions = s_actions;
        b += TimeNs([&] {
            for (int64_t i = 0; i < conditions; ++i)
                benchmark::DoNotOptimize(Condition(characters[size_t(i % kCharacters)]));
            for (int64_t i = 0; i < actions; ++i) Action(nullptr);
            benchmark::DoNotOptimize(s_sink);
        });
        ++cycle;
    }
    RatioCounters(state, double(state.iterations()), "tick", a, "callbacks", b);
    FreeScriptMadeObjects();
    RuleEngineGameClose();
    delete g_syncRandom;
    g_syncRandom = savedRandom;
}
BENCHMARK(BM_RuleEngineTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
