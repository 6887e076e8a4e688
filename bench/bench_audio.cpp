// Playing 2D sounds through the whole audio path (table lookup, item cache,
// buffer cache with its 6 MB budget, duplicates, the device) against bare
// plays of buffers already loaded on the same device. 300 generated waves of
// 40,000 bytes (12 MB in all) are chosen with a skewed fixed sequence, so the
// cache both hits and evicts; hit rate and evictions are counters.
// Runs on OpenAL Soft's null driver unless ALSOFT_DRIVERS names another.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchAudioWorld.h"
#include "BenchRatio.h"
#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/SoundBuffers.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/LFileSystem.h"
#include "services/UserProfile.h"
#include "services/OdfId.h"

namespace {

constexpr int kWaves = 300;
constexpr int kPlays = 2000;
constexpr uint32_t kWaveBytes = 40000;

std::string WaveBytes(int index) {
    return BenchWaveFile(
        kWaveBytes, [index](uint32_t i) { return int16_t(((i * uint32_t(index + 3)) % 200) * 40 - 4000); });
}

// The fixed play order: 70 % from a hot set of 40 waves, the rest spread.
std::vector<int> PlayOrder() {
    std::vector<int> order;
    uint32_t x = 12345;
    for (int i = 0; i < kPlays; ++i) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = (x >> 8) % 100;
        x = x * 1103515245u + 12345u;
        order.push_back(r < 70 ? int((x >> 8) % 40) : int((x >> 8) % kWaves));
    }
    return order;
}

struct World : BenchAudioWorld {
    World() : BenchAudioWorld("audio") {
        std::ostringstream csv;
        for (int i = 0; i < kWaves; ++i) {
            csv << "w" << i << ", \"w" << i << ".wav\", 1.0, false, 1000, 1.0, 1.0, Effects, 0.5\n";
            std::ofstream(root / "sounds" / "effects" / ("w" + std::to_string(i) + ".wav"), std::ios::binary)
                << WaveBytes(i);
        }
        csv << "ENDTABLE\n";
        std::ofstream(root / "dbsound.csv") << csv.str();
        Open();
    }
};

World& GetWorld() {
    static World world;
    return world;
}

void BM_BarePlaysOfLoadedBuffers(benchmark::State& state) {
    World& w = GetWorld();
    if (!w.ok) {
        state.SkipWithError("no sound device");
        return;
    }
    plat::SoundDevice* device = GetAudioDevice();
    std::vector<plat::SoundBuffer*> masters;
    for (int i = 0; i < kWaves; ++i) {
        int32_t size = 0;
        masters.push_back(LoadSoundBuffer(&size, ("w" + std::to_string(i) + ".wav").c_str(),
                                          plat::DSBCAPS_LOCSOFTWARE, nullptr));
    }
    const std::vector<int> order = PlayOrder();
    for (auto _ : state) {
        for (int i : order) {
            plat::SoundBuffer* b = nullptr;
            if (masters[size_t(i)] && device->DuplicateSoundBuffer(masters[size_t(i)], &b) == plat::DS_OK) {
                b->SetVolume(-250);
                b->Play(false);
                b->Stop();
                b->Release();
            }
        }
    }
    for (plat::SoundBuffer* b : masters)
        if (b) b->Release();
}
BENCHMARK(BM_BarePlaysOfLoadedBuffers)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AudioPlaySound2D(benchmark::State& state) {
    World& w = GetWorld();
    if (!w.ok) {
        state.SkipWithError("no sound device");
        return;
    }
    const std::vector<int> order = PlayOrder();
    std::vector<std::string> names;
    for (int i = 0; i < kWaves; ++i) names.push_back("w" + std::to_string(i));
    double plays = 0, loads = 0;
    const uint32_t evictionsBefore = SoundCacheEvictionCount();
    for (auto _ : state) {
        GetAudioManager()->StopAll();  // each run starts with an empty cache
        const uint32_t loadsBefore = SoundLoadCount();
        for (int i : order) {
            AudioSound2D* s = AudioPlaySound2D(names[size_t(i)].c_str(), 0, nullptr);
            if (s) s->Stop();  // a one-shot: deleted at once
        }
        plays += kPlays;
        loads += double(SoundLoadCount() - loadsBefore);
    }
    state.counters["cache_hit_rate"] = plays > 0 ? 1.0 - loads / plays : 0;
    state.counters["evictions_per_run"] = double(SoundCacheEvictionCount() - evictionsBefore) /
                                          double(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_AudioPlaySound2D)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv, "BM_BarePlaysOfLoadedBuffers/real_time", 40);
}
