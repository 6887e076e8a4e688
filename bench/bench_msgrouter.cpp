// MsgRouter::Post with 10,000 live channels. The baseline is a direct virtual
// call of the same listener, measured in the same run; the ratios are printed
// at the end.
#include "services/MsgRouter.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"

namespace {

constexpr int kChannels = 10000;
constexpr int kIds = 100;

class CountingListener : public IMsgListener {
public:
    void OnMessage(MsgListenerListElement*, void* payload) override {
        m_count += payload ? *static_cast<int*>(payload) : 1;
    }
    long m_count = 0;
};

// Senders are object addresses; objects of a few hundred bytes, like the
// game objects and components that post.
struct Sender {
    char body[384];
};

// 100 message ids x 100 senders, one listener per channel.
struct Fixture {
    std::vector<MessageId> ids;
    std::vector<Sender> senders = std::vector<Sender>(kChannels / kIds);
    CountingListener listener;
    std::vector<MsgListenerListElement*> nodes;

    Fixture() {
        for (int i = 0; i < kIds; ++i) ids.emplace_back(("Bench_Msg_" + std::to_string(i)).c_str());
        for (const MessageId& id : ids)
            for (Sender& sender : senders)
                nodes.push_back(MsgRouter::GetInstance()->AddListener(id, &sender, &listener));
    }
    ~Fixture() {
        for (MsgListenerListElement* node : nodes) MsgRouter::GetInstance()->RemoveListener(node, &listener);
    }
};

Fixture& GetFixture() {
    static Fixture* fixture = new Fixture;
    return *fixture;
}

void BM_DirectCall(benchmark::State& state) {
    Fixture& f = GetFixture();
    IMsgListener* listener = &f.listener;
    int payload = 1;
    size_t i = 0;
    for (auto _ : state) {
        listener->OnMessage(f.nodes[i], &payload);
        i = (i + 7919) % f.nodes.size();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectCall);

void BM_PostSubscribed(benchmark::State& state) {
    Fixture& f = GetFixture();
    MsgRouter* router = MsgRouter::GetInstance();
    int payload = 1;
    size_t i = 0;
    for (auto _ : state) {
        // Stride across ids and senders so lookups do not stay in one bucket.
        router->Post(f.ids[i % kIds], &f.senders[(i / kIds) % f.senders.size()], &payload);
        i += 7919;
        benchmark::ClobberMemory();
    }
    if (MsgRouter::GetChannelCount() < kChannels) state.SkipWithError("channels missing");
}
BENCHMARK(BM_PostSubscribed);

void BM_PostNobodyListens(benchmark::State& state) {
    Fixture& f = GetFixture();
    MsgRouter* router = MsgRouter::GetInstance();
    std::vector<Sender> strangers(f.senders.size());
    size_t i = 0;
    for (auto _ : state) {
        router->Post(f.ids[i % kIds], &strangers[(i / kIds) % strangers.size()], nullptr);
        i += 7919;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PostNobodyListens);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, "BM_DirectCall", 24); }
