// Building screens from layouts. A 5000-element layout whose children extend
// templates, made through the element factory, against the baseline of
// parsing the same XML and making as many bare components by hand. And the
// UI event pool against the general allocator, on one thread and on two
// threads contending for the pool's lock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/LXML.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"

namespace {

constexpr int kElements = 5000;

const std::string& Layout() {
    static const std::string text = [] {
        // "wide" itself extends "panel" and changes only the region's u to 240, so half of the
        // children resolve two levels of templates and the other half one.
        std::string s =
            "<StandardContainer name=\"screen\"><Templates>"
            "<panel><StandardContainer><Properties draw=\"false\"><Region u=\"120\" v=\"24\"/>"
            "<Color r=\"200\" g=\"200\" b=\"255\" a=\"230\"/></Properties>"
            "<Events><Show><UI_PLAY_SOUND val=\"click\"/></Show></Events></StandardContainer></panel>"
            "<wide><StandardContainer template=\"panel\"><Properties><Region u=\"240\"/></Properties>"
            "</StandardContainer></wide></Templates><Children>";
        char line[256];
        for (int i = 0; i < kElements; ++i) {
            // Odd numbers take "wide" and even ones "panel", eight to a row: p10 is a panel at x =
            // 20, y = 1.
            std::snprintf(
                line, sizeof(line),
                "<StandardContainer name=\"p%d\" template=\"%s\"><Properties><Region x=\"%d\" y=\"%d\"/>"
                "</Properties></StandardContainer>",
                i, (i % 2) ? "wide" : "panel", (i % 8) * 10, i / 8);
            s += line;
        }
        s += "</Children></StandardContainer>";
        return s;
    }();
    return text;
}

void BM_LayoutThroughFactory(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        LXMLDocument doc;
        doc.Parse(text.c_str());
        StandardContainer screen(nullptr);
        // The root element describes the screen itself, so it is read into the existing container,
        // and its Children entries become the 5000 children.
        screen.ReadProperties(doc.FirstChildElement());
        // A layout that was only partly read would look fast, so the child count is checked in
        // each iteration.
        if (screen.GetChildCount() != kElements) state.SkipWithError("layout incomplete");
        benchmark::DoNotOptimize(screen.GetChild(0));
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_LayoutThroughFactory)->Unit(benchmark::kMillisecond);

// The parsed document is not used to fill the components. What the factory version costs beyond
// this is the work of templates, properties and events.
void BM_BaselineParseAndBareComponents(benchmark::State& state) {
    const std::string& text = Layout();
    for (auto _ : state) {
        LXMLDocument doc;
        doc.Parse(text.c_str());
        StandardContainer screen(nullptr);
        for (int i = 0; i < kElements; ++i) screen.AppendChild(new StandardContainer(&screen));
        benchmark::DoNotOptimize(screen.GetChild(0));
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_BaselineParseAndBareComponents)->Unit(benchmark::kMillisecond);

// Same size as a UIEvent, from the general allocator.
struct PlainEvent {
    // Four pointers, 32 bytes on a 64-bit platform, so both allocators are asked for blocks of
    // equal size.
    void* vtable;
    void* parameters;
    const void* type;
    const void* context;
};

// One callable does both jobs: make(true, nullptr) returns a new object, and make(false, p) frees
// p and its result is ignored.
template <typename Make>
void Churn(benchmark::State& state, Make make) {
    // Each benchmark thread runs this function with its own 64 slots, so threads share the
    // allocator but not the list.
    std::vector<void*> live(64);
    for (auto _ : state) {
        for (auto& p : live) p = make(true, nullptr);
        // Objects are freed in the order they were made, not in reverse, after all 64 have been
        // alive together.
        for (auto& p : live) make(false, p);
    }
    // One item is a full pair, an allocation and its release.
    state.SetItemsProcessed(state.iterations() * int64_t(live.size()));
}

void* PooledEvent(bool make, void* p) {
    if (make) return new UIEvent();
    // The cast back is required: deleting through void* is undefined and would not reach the
    // type's destructor or its own operator delete.
    delete static_cast<UIEvent*>(p);
    return nullptr;
}

void* GeneralEvent(bool make, void* p) {
    // The empty parentheses set all four fields to zero, so the baseline also writes to its
    // memory.
    if (make) return new PlainEvent();
    delete static_cast<PlainEvent*>(p);
    return nullptr;
}

void BM_UIEventPool(benchmark::State& state) { Churn(state, PooledEvent); }
void BM_BaselineGeneralAllocator(benchmark::State& state) { Churn(state, GeneralEvent); }
BENCHMARK(BM_UIEventPool);
BENCHMARK(BM_BaselineGeneralAllocator);
// Two threads run the same churn at once, so comparing with the single-thread figures shows what
// contention adds for each allocator.
BENCHMARK(BM_UIEventPool)->Threads(2);
BENCHMARK(BM_BaselineGeneralAllocator)->Threads(2);

}  // namespace

BENCHMARK_MAIN();
