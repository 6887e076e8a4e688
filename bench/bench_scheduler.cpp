// Hand-off latency of AsynchScheduler: the time from Schedule on the calling
// thread until the request has run and the caller has seen it. The baseline is
// the same round trip over a bare worker thread with the same platform event
// and semaphore, measured in the same run; the ratio is printed at the end.
#include "platform/PlatThread.h"
#include "services/AsynchScheduler.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "BenchRatio.h"

namespace {

class SignalRequest : public AsynchRequest {
public:
    void Run(float) override {}
    // End is the worker's last call on the request.
    void End() override { m_done.Release(); }
    plat::Semaphore m_done{0, 1};
};

void BM_BareThreadHandOff(benchmark::State& state) {
    plat::Event work(false, false);
    plat::Event quit(false, false);
    plat::Semaphore done(0, 1);
    plat::Thread worker;
    worker.Start([&] {
        while (plat::WaitForEither(work, quit) == 0) done.Release();
    });
    for (auto _ : state) {
        work.Set();
        done.Wait();
    }
    quit.Set();
    worker.Join();
}
BENCHMARK(BM_BareThreadHandOff)->UseRealTime();

void BM_SchedulerHandOff(benchmark::State& state) {
    AsynchScheduler scheduler;
    scheduler.Start(2, 0, state.range(0) != 0);
    SignalRequest request;
    for (auto _ : state) {
        scheduler.Schedule(&request, 0.0f);
        request.m_done.Wait();
    }
    scheduler.Stop();
}
BENCHMARK(BM_SchedulerHandOff)->Arg(0)->Arg(1)->UseRealTime();

// A queue of 64 waiting requests: the worker searches it for each one.
void BM_SchedulerBurst64(benchmark::State& state) {
    AsynchScheduler scheduler;
    scheduler.Start(2, 0, false);
    std::vector<SignalRequest> requests(64);
    for (auto _ : state) {
        for (SignalRequest& r : requests) scheduler.Schedule(&r, 0.0f);
        for (SignalRequest& r : requests) r.m_done.Wait();
    }
    state.SetItemsProcessed(state.iterations() * 64);
    scheduler.Stop();
}
BENCHMARK(BM_SchedulerBurst64)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_BareThreadHandOff/real_time", 36); }
