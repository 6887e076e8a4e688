// The positional sounds' update: 430 entity sounds (priorities, the sort by
// priority, the audible set started, the rest silenced) against a bare sort
// of 430 floats; and one stream refill of a half against bare ov_read of the
// same bytes. Runs on OpenAL Soft's null driver unless ALSOFT_DRIVERS names
// another.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchAudioWorld.h"
#include "BenchRatio.h"
#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound3D.h"
#include "audio/AudioStream.h"
#include "audio/SoundBuffers.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/LFileSystem.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"

namespace {

constexpr int kSounds = 430;

std::string Hum() {
    return BenchWaveFile(8820, [](uint32_t i) { return int16_t((i % 100) * 80 - 4000); });
}

// A source that drifts a little every update, as ships do.
struct Drifting : AudioEntity {
    explicit Drifting(int i)
        : p(float(i % 30) * 40.0f, 0.0f, float(i / 30) * 40.0f), step(float(i % 7) - 3.0f) {}
    bool IsValid() override { return true; }
    bool IsAudible() override { return true; }
    void GetPositionAndVelocity(Vector3& position, Vector3& velocity, float) override {
        p.x += step;
        if (p.x > 1200.0f || p.x < 0.0f) step = -step;
        position = p;
        velocity = Vector3(step, 0.0f, 0.0f);
    }
    Vector3 p;
    float step;
};

struct World : BenchAudioWorld {
    World() : BenchAudioWorld("positional") {
        std::filesystem::create_directories(root / "sounds" / "music");
        std::error_code ec;
        std::filesystem::copy_file(
            std::filesystem::path(PALISADE_BINARY_DIR "/data") / "sounds" / "music" / "music_low_1.ogg",
            root / "sounds" / "music" / "tune.ogg", ec);
        std::ofstream(root / "dbsound.csv")
            << "hum, \"hum.wav\", 1.0, true, 1000, 10.0, 5000.0, Effects, 0.2\n"
               "ENDTABLE\n";
        std::ofstream(root / "sounds" / "effects" / "hum.wav", std::ios::binary) << Hum();
        profile.m_interface.values[5] = 32;
        Open();
    }
};

World& GetWorld() {
    static World world;
    return world;
}

void BM_BareSortOf430(benchmark::State& state) {
    std::vector<float> values(kSounds);
    uint32_t x = 1;
    for (auto _ : state) {
        for (float& v : values) {
            x = x * 1664525u + 1013904223u;
            v = float(x >> 8);
        }
        std::sort(values.begin(), values.end(), [](float a, float b) { return a > b; });
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_BareSortOf430);

void BM_Update3DSounds(benchmark::State& state) {
    World& w = GetWorld();
    if (!w.ok) {
        state.SkipWithError("no sound device");
        return;
    }
    for (int i = 0; i < kSounds; ++i) AudioPlaySound3DOnAudioEntity("hum", new Drifting(i), 0, nullptr);
    for (int i = 0; i < 4; ++i) Update3DSounds(0.02f);  // the audible set loaded and started
    for (auto _ : state) Update3DSounds(0.02f);
    state.counters["sounds"] = Audio3DSoundCount();
    DeleteAll3DSounds();
}
BENCHMARK(BM_Update3DSounds);

// The stream's whole buffer (both halves) decoded by bare ov_read.
void BM_BareOvReadOfTheBuffer(benchmark::State& state) {
    std::vector<char> half(kStreamBufferBytes);
    std::ifstream in(
        std::filesystem::path(PALISADE_BINARY_DIR "/data") / "sounds" / "music" / "music_low_1.ogg",
        std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_open_callbacks(nullptr, &vf, bytes.data(), long(bytes.size()), OV_CALLBACKS_NOCLOSE) != 0) {
            state.SkipWithError("no tune");
            return;
        }
        size_t at = 0;
        int section = 0;
        while (at < half.size()) {
            const long got = ov_read(&vf, half.data() + at, int(half.size() - at), 0, 2, 1, &section);
            if (got <= 0) break;
            at += size_t(got);
        }
        ov_clear(&vf);
        benchmark::DoNotOptimize(half.data());
    }
}
BENCHMARK(BM_BareOvReadOfTheBuffer)->Unit(benchmark::kMillisecond);

// The stream's own fill of its buffer as it opens (the decoder opened, both
// halves decoded and queued), then closed.
void BM_StreamRefill(benchmark::State& state) {
    World& w = GetWorld();
    if (!w.ok) {
        state.SkipWithError("no sound device");
        return;
    }
    for (auto _ : state) {
        AudioMusic2D* m = AudioMusic2D::Create("tune.ogg", kSoundPlaysWhilePaused | kSoundNoCache, nullptr);
        if (!m) {
            state.SkipWithError("no tune");
            return;
        }
        DeleteSoundLocked(m);
    }
}
BENCHMARK(BM_StreamRefill)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatioPairs(argc, argv,
                             {{"BM_Update3DSounds", "BM_BareSortOf430"},
                              {"BM_StreamRefill/real_time", "BM_BareOvReadOfTheBuffer"}},
                             40);
}
