// Movie decoding and the texture copy on the generated 640 x 480, 30 fps
// attract clip (the build's data folder beside this executable):
// - decode and convert: DoFrame plus CopyToBuffer per frame, against bare
//   libtheora decoding of the same frames;
// - into the texture: lock, copy and unlock the movie texture, then the GL
//   upload of its bytes (which the device does at first bind), against one
//   glTexSubImage2D of the converted bytes alone.
// The device runs on the offscreen driver unless SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMovie.h"
#include "render/Render.h"

namespace {

// Finds the clip through the executable's own path, so the working directory does not matter.
// Nothing throws when the link or the file cannot be read: the stream inserts nothing and the
// result is an empty string, which the callers catch by testing the opened movie for null.
std::string ClipBytes() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::ifstream in(exe.parent_path() / "data" / "movies" / "attractmode.ogv", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void BM_MovieDecodeAndCopy(benchmark::State& state) {
    const std::string clip = ClipBytes();
    // Opened only to learn the frame size and to stop early when there is no clip; the timed
    // passes open their own movies.
    plat::movie::Movie* probe = plat::movie::OpenMemory(clip.data(), clip.size(), 0, 8192);
    if (!probe) {
        state.SkipWithError("no attract clip in the data folder");
        return;
    }
    const uint32_t w = probe->width, h = probe->height;
    plat::movie::Close(probe);
    // Four bytes per pixel with no padding between rows: 640 x 480 needs 1,228,800 bytes at a
    // stride of 2560.
    std::vector<uint8_t> bits(size_t(w) * h * 4);
    double frames = 0, fullNs = 0, bareNs = 0;
    for (auto _ : state) {
        // Fresh movies for each iteration make both passes start at the first frame. Opening and
        // closing stay outside the timed lambdas, so neither total includes them.
        plat::movie::Movie* full = plat::movie::OpenMemory(clip.data(), clip.size(), 0, 8192);
        plat::movie::Movie* bare = plat::movie::OpenMemory(clip.data(), clip.size(), 0, 8192);
        const uint32_t count = full->frames;
        fullNs += TimeNs([&] {
            for (uint32_t f = 0; f < count; ++f) {
                plat::movie::DoFrame(full);
                plat::movie::CopyToBuffer(full, bits.data(), int32_t(w * 4), h, 0, 0,
                                          plat::movie::SURFACE_ARGB32);
                plat::movie::NextFrame(full);
            }
        });
        bareNs += TimeNs([&] {
            // Uses the frame count of the other movie, which holds for both since they are opened
            // from the same bytes.
            for (uint32_t f = 0; f < count; ++f) plat::movie::DecodeBareForBench(bare);
        });
        benchmark::DoNotOptimize(bits.data());
        // Counts frames rather than iterations, so the reported costs are per frame whatever the
        // clip's length.
        frames += count;
        plat::movie::Close(full);
        plat::movie::Close(bare);
    }
    RatioCounters(state, frames, "doframe_copy", fullNs, "bare_decode", bareNs);
}
BENCHMARK(BM_MovieDecodeAndCopy)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MovieTextureCopy(benchmark::State& state) {
    // Has to run before the engine's Init brings up video; the final 0 keeps a value already set
    // in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::string clip = ClipBytes();
    plat::movie::Movie* movie = plat::movie::OpenMemory(clip.data(), clip.size(), 0, 8192);
    if (!movie) {
        state.SkipWithError("no attract clip in the data folder");
        return;
    }
    Quarn3D_GraphicsSettings settings;
    settings.m_width = 64;
    settings.m_height = 48;
    auto* engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &settings);
    // Zero means success here. A failed Init is not reported at this point but shows up as the
    // missing device tested next.
    if (engine->Init(nullptr, nullptr) == 0) {
        engine->SetActive(true);
        engine->Update();
    }
    if (!plat::gfx::GetD3DDevice()) {
        state.SkipWithError("no device");
        engine->Shutdown();
        delete engine;
        plat::movie::Close(movie);
        return;
    }
    plat::gfx::Texture* texture = nullptr;
    // One mip level at the movie's own size, so a locked level takes a whole frame without
    // scaling.
    plat::gfx::GetD3DDevice()->CreateTexture(movie->width, movie->height, 1, plat::gfx::USAGE_DYNAMIC,
                                             plat::gfx::FMT_A8R8G8B8, plat::gfx::POOL_DEFAULT, &texture);
    // A single frame is decoded ahead of the loop and reused by both sides, so the timings below
    // contain no decoding.
    plat::movie::DoFrame(movie);
    const uint32_t w = movie->width, h = movie->height;
    std::vector<uint8_t> converted(size_t(w) * h * 4);
    plat::movie::CopyToBuffer(movie, converted.data(), int32_t(w * 4), h, 0, 0, plat::movie::SURFACE_ARGB32);
    // Runs once outside the timing, both to prove that the upload works and to keep any first-call
    // cost out of the totals.
    if (!plat::movie::UploadBaselineForBench(converted.data(), w, h)) {
        state.SkipWithError("the GL upload failed");
        return;
    }
    double copies = 0, copyNs = 0, uploadNs = 0;
    for (auto _ : state) {
        // Thirty pairs per iteration, the two sides alternating; the number added to copies below
        // must match this bound or the per-copy figures are wrong.
        for (int i = 0; i < 30; ++i) {
            copyNs += TimeNs([&] {
                plat::gfx::LockedRect locked;
                texture->LockRect(0, &locked, nullptr, 0);
                // Writes with the pitch the lock returned, since a driver or device may pad rows
                // beyond w * 4.
                plat::movie::CopyToBuffer(movie, locked.bits, locked.pitch, h, 0, 0,
                                          plat::movie::SURFACE_ARGB32 | plat::movie::kCopyAll);
                // Called by hand because nothing in this loop binds the texture, which is when the
                // device would upload. It comes before the unlock because locked.bits may only be
                // used while the lock is held.
                plat::movie::UploadBaselineForBench(locked.bits, w, h);
                texture->UnlockRect(0);
            });
            uploadNs += TimeNs([&] { plat::movie::UploadBaselineForBench(converted.data(), w, h); });
        }
        copies += 30;
    }
    RatioCounters(state, copies, "lock_copy_unlock_upload", copyNs, "texsubimage", uploadNs);
    // The texture goes before the engine shuts down, as it was created by the engine's device.
    texture->Release();
    plat::movie::Close(movie);
    engine->Shutdown();
    delete engine;
}
BENCHMARK(BM_MovieTextureCopy)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWithRatios(argc, argv, nullptr, 40); }
