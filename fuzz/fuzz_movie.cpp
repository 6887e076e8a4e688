// Random bytes as a movie file: open, then decode and copy the frames into
// each destination layout, as the movie thread and the texture copy do.
// The first 8 frames hold a key frame and frames between key frames;
// decoding a whole starter clip took seconds a run under the fuzzer's
// instrumentation, which had it reported as a slow unit and fuzzing little.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/PlatMovie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plat::movie;
    Movie* movie = OpenMemory(data, size, 0, 1024);
    if (!movie) return 0;
    std::vector<uint8_t> bits(size_t(movie->width) * movie->height * 4 + 16);
    const SurfaceType types[] = {SURFACE_ARGB32, SURFACE_RGB24, SURFACE_RGB565, SURFACE_XRGB32};
    for (uint32_t pass = 0; pass < 8; ++pass) {
        DoFrame(movie);
        const SurfaceType type = types[pass % 4];
        const int32_t bpp = type == SURFACE_RGB24 ? 3 : (type == SURFACE_RGB565 ? 2 : 4);
        CopyToBuffer(movie, bits.data(), int32_t(movie->width) * bpp, movie->height, 0, 0, type | kCopyAll);
        if (movie->frameNum >= movie->frames) break;
        NextFrame(movie);
    }
    Close(movie);
    return 0;
}
