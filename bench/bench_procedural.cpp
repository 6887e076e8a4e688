// Generated textures against their files on llvmpipe: the 64^3 nebula noise
// volume (turbulence, as the nebulas ask for it), the 64^3 damage-spot
// blob and the 256 x 256 gaussian splat, each generated (fill, mip
// rebuild, file) and then loaded back from the file it wrote, in the same
// run. The ratio says what the stored file saves.
#include <filesystem>
#include <functional>
#include <string>

#include "BenchEngine.h"
#include "BenchRatio.h"
#include "core/LFileSystem.h"
#include "render/Quarn3D_ProceduralTextures.h"

namespace {

// The file is removed first, so that the first request generates.
void GenerateVersusLoad(benchmark::State& state, const std::string& file,
                        const std::function<void()>& request, const std::function<void()>& release) {
    BenchEngine e;
    if (!e.OpenEngine()) {
        state.SkipWithError("no device");
        return;
    }
    double generateNs = 0, loadNs = 0;
    int rounds = 0;
    for (auto _ : state) {
        release();
        std::filesystem::remove("textures/dds/Procedural/" + file);
        if (g_pDataFileSystem->FindDirectory(kQuarn3D_ProceduralFolder))
            g_pDataFileSystem->Rescan(kQuarn3D_ProceduralFolder);
        const int generated = Quarn3D_ProceduralGeneratedCount();
        generateNs += TimeNs(request);
        release();
        loadNs += TimeNs(request);
        if (Quarn3D_ProceduralGeneratedCount() != generated + 1) {
            state.SkipWithError("the second request generated again");
            return;
        }
        ++rounds;
    }
    release();
    RatioCounters(state, rounds, "generate", generateNs, "load", loadNs);
}

void BM_NebulaVolumeGenerateVersusLoad(benchmark::State& state) {
    GenerateVersusLoad(
        state, Quarn3D_ProceduralFileName("nebula", 1, 64, 64, 2, 2, 1),
        [] { Quarn3D_GetProceduralTexture(1, 64, 64, "nebula", 2, 2, 1); },
        [] { Quarn3D_ReleaseAllProceduralTextures(); });
}
BENCHMARK(BM_NebulaVolumeGenerateVersusLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DamageSpotGenerateVersusLoad(benchmark::State& state) {
    GenerateVersusLoad(
        state, "DamageSpot.dds", [] { Quarn3D_GetDamageSpotTexture(); },
        [] { Quarn3D_ReleaseSharedProceduralTextures(); });
}
BENCHMARK(BM_DamageSpotGenerateVersusLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GaussianGenerateVersusLoad(benchmark::State& state) {
    GenerateVersusLoad(
        state, "gaussian.dds", [] { Quarn3D_GetGaussianTexture(); },
        [] { Quarn3D_ReleaseSharedProceduralTextures(); });
}
BENCHMARK(BM_GaussianGenerateVersusLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 40); }
