// The state checksum that every frame of a local game and every round of a
// network game carry: ComputeStateChecksum over 5,000 game objects (each
// object's handle and position, the weapons and ordnance sources unset, the
// two lockstep draws), against one bare CRC-32 over the same 5,000 objects'
// state bytes laid out flat: "checksum_over_crc".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchGameObject.h"
#include "BenchRatio.h"
#include "net/Replay.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "services/Crc32.h"
#include "services/SRandom.h"

namespace {

constexpr int kObjects = 5000;

void BM_StateChecksum(benchmark::State& state) {
    GameFeaturesGameOpenPreLoad();
    BenchClass prototype;
    std::vector<uint8_t> flat;
    for (int i = 0; i < kObjects; ++i) {
        GameObject* o = prototype.NewObject(false);
        o->Build();
        o->SetPosition(Vector3(float(i), float(i % 7) * 3.0f, -float(i) * 0.5f));
        const uint32_t handle = o->GetHandle();
        const Vector3& p = o->GetPosition();
        const size_t at = flat.size();
        flat.resize(at + 16);
        std::memcpy(flat.data() + at, &handle, 4);
        std::memcpy(flat.data() + at + 4, &p, 12);
    }
    StateChecksumSources& sources = GetStateChecksumSources();
    const StateChecksumSources saved = sources;
    sources = StateChecksumSources{};
    sources.gameObjects = &WorldSyncChecksum;
    SRandom* savedRandom = g_syncRandom;
    g_syncRandom = new SRandom(25, true);

    double a = 0, b = 0;
    for (auto _ : state) {
        a += TimeNs([&] { benchmark::DoNotOptimize(ComputeStateChecksum()); });
        b += TimeNs([&] {
            Crc32 crc;
            crc.AddBytes(flat.data(), int64_t(flat.size()));
            benchmark::DoNotOptimize(crc.Get());
        });
    }
    RatioCounters(state, double(state.iterations()), "checksum", a, "crc", b);

    delete g_syncRandom;
    g_syncRandom = savedRandom;
    sources = saved;
    GameObject::DeleteAllObjects();
    GameFeaturesGameClose();
}
BENCHMARK(BM_StateChecksum)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
