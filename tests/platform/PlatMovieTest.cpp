// The movie player over the generated starter clips: sizes and frame count,
// decoded pictures against the generator's pattern in every destination
// layout, the frame clock, and refusal of damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/MoviePattern.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMovie.h"
#include "platform/PlatTime.h"

namespace {

using namespace plat::movie;

std::string ClipPath(const char* name) { return std::string(PALISADE_DATA_DIR) + "/movies/" + name; }

// Reads a clip whole as raw bytes, for the test that damages it before handing it to OpenMemory. A
// file that can't be opened gives an empty string, which the size check in the caller then
// catches.
std::string ReadClip(const char* name) {
    std::ifstream in(ClipPath(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The largest channel difference to the pattern over the frame's pixels,
// away from the bar's edges (the chroma there is shared with the bar).
int PatternError(const std::vector<uint8_t>& bgra, int frame, int width, int height) {
    int worst = 0;
    const int bar = moviepattern::BarX(frame, width);
    // The expected colour depends on the frame and the column alone, so one row in three is enough
    // to compare.
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; ++x) {
            // Leaves out the bar itself as well as four columns on either side of it.
            if (x >= bar - 4 && x < bar + moviepattern::kBarWidth + 4) continue;
            const moviepattern::Rgb want = moviepattern::Pixel(frame, x, width);
            // Pixels are packed four bytes each as blue, green, red, alpha: at width 320, column 5
            // of row 3 starts at byte (3 * 320 + 5) * 4 = 3860.
            const uint8_t* p = &bgra[(size_t(y) * width + x) * 4];
            worst =
                std::max({worst, std::abs(p[0] - want.b), std::abs(p[1] - want.g), std::abs(p[2] - want.r)});
        }
    return worst;
}

// Walks the clip with DoFrame, CopyToBuffer and NextFrame in turn, and compares each decoded
// picture with the pattern for its number.
TEST(PlatMovie, OpensTheTestPatternAndDecodesEveryFrameToThePattern) {
    std::string error;
    Movie* movie = Open(ClipPath("test_pattern.ogv").c_str(), 0, 8192, &error);
    ASSERT_NE(movie, nullptr) << error;
    EXPECT_EQ(movie->width, 320u);
    EXPECT_EQ(movie->height, 240u);
    EXPECT_EQ(movie->frames, 60u);
    // The count starts at 1 even before the first DoFrame.
    EXPECT_EQ(movie->frameNum, 1u);
    std::vector<uint8_t> bgra(320 * 240 * 4, 0);
    // Nothing is copied before the first frame.
    CopyToBuffer(movie, bgra.data(), 320 * 4, 240, 0, 0, SURFACE_ARGB32);
    EXPECT_EQ(bgra[0], 0);
    for (;;) {
        DoFrame(movie);
        CopyToBuffer(movie, bgra.data(), 320 * 4, 240, 0, 0, SURFACE_ARGB32 | kCopyAll);
        // The player counts frames from 1 and the pattern from 0, so frameNum 60 is compared with
        // pattern frame 59.
        const int frame = int(movie->frameNum) - 1;
        EXPECT_LE(PatternError(bgra, frame, 320, 240), 6) << "frame " << frame;
        EXPECT_EQ(bgra[3], 255);
        // Testing before NextFrame lets frame 60 be decoded and compared before the loop ends.
        if (movie->frameNum == movie->frames) break;
        NextFrame(movie);
    }
    EXPECT_EQ(movie->frameNum, 60u);
    NextFrame(movie);
    EXPECT_EQ(movie->frameNum, 60u);  // never past the last
    Close(movie);
}

// Copies frame 0 into a larger buffer filled with 0xAB, so that bytes the copy must leave alone
// can be told from those it writes.
TEST(PlatMovie, CopiesIntoEachTextureLayout) {
    Movie* movie = Open(ClipPath("test_pattern.ogv").c_str(), 0, 8192);
    ASSERT_NE(movie, nullptr);
    DoFrame(movie);
    const moviepattern::Rgb want = moviepattern::FrameColour(0);
    const int x = 300;  // away from frame 0's bar
    struct Case {
        SurfaceType type;
        int bpp;
        plat::gfx::Format format;
    };
    for (const Case c :
         {Case{SURFACE_ARGB32, 4, plat::gfx::FMT_A8R8G8B8}, Case{SURFACE_XRGB32, 4, plat::gfx::FMT_X8R8G8B8},
          Case{SURFACE_RGB24, 3, plat::gfx::FMT_R8G8B8}, Case{SURFACE_RGB565, 2, plat::gfx::FMT_R5G6B5}}) {
        EXPECT_EQ(SurfaceTypeOf(c.format), c.type);
        // A wider pitch than the picture, and an offset of 2, 1.
        const int pitch = 400 * c.bpp;
        // The buffer holds 250 rows of 400 pixels. The 320 by 240 picture placed at 2, 1 covers
        // columns 2 to 321 and rows 1 to 240, which leaves a border on all four sides.
        std::vector<uint8_t> buf(size_t(pitch) * 250, 0xAB);
        CopyToBuffer(movie, buf.data(), pitch, 250, 2, 1, c.type);
        EXPECT_EQ(buf[0], 0xAB);                              // row 0 untouched
        EXPECT_EQ(buf[size_t(pitch) * 1 + c.bpp - 1], 0xAB);  // column 0 untouched
        // Picture column 300 lands in buffer column 302, and buffer row 10 holds picture row 9.
        const uint8_t* p = &buf[size_t(pitch) * 10 + size_t(x + 2) * c.bpp];
        int r, g, b;
        if (c.bpp == 2) {
            // The 16-bit pixel is stored low byte first, with red in the top five bits, green in
            // the middle six and blue in the low five. Shifting back to eight bits leaves the low
            // bits zero, so red and blue can read up to 7 low and green up to 3 low; hence the
            // wider tolerances here than for the other layouts.
            const int v = p[0] | (p[1] << 8);
            r = ((v >> 11) & 31) << 3;
            g = ((v >> 5) & 63) << 2;
            b = (v & 31) << 3;
            EXPECT_NEAR(r, want.r, 10);
            EXPECT_NEAR(g, want.g, 8);
            EXPECT_NEAR(b, want.b, 10);
        } else {
            EXPECT_NEAR(p[2], want.r, 6);
            EXPECT_NEAR(p[1], want.g, 6);
            EXPECT_NEAR(p[0], want.b, 6);
            // The fourth byte must be 255 for the X8 layout as well as for the A8 one.
            if (c.bpp == 4) {
                EXPECT_EQ(p[3], 255);
            }
        }
        // Past the picture's right edge nothing is written.
        EXPECT_EQ(buf[size_t(pitch) * 10 + size_t(322) * c.bpp], 0xAB);
    }
    EXPECT_EQ(SurfaceTypeOf(plat::gfx::FMT_DXT1), SURFACE_UNKNOWN);
    Close(movie);
}

// Silent clips whose picture sits inside a larger frame, one per chroma
// layout: offsets, row order and chroma subsampling all show in the copy.
TEST(PlatMovie, ConvertsEachChromaLayoutFromThePictureRegion) {
    for (const char* name : {"layout_420.ogv", "layout_422.ogv", "layout_444.ogv"}) {
        // These clips come from the build folder, not from the data folder that ClipPath uses.
        const std::string path = std::string(PALISADE_BINARY_DIR) + "/test_movies/" + name;
        std::string error;
        Movie* movie = Open(path.c_str(), 0, 8192, &error);
        ASSERT_NE(movie, nullptr) << name << ": " << error;
        EXPECT_EQ(movie->width, 50u) << name;
        EXPECT_EQ(movie->height, 30u) << name;
        EXPECT_EQ(movie->frames, 4u) << name;
        std::vector<uint8_t> bgra(50 * 30 * 4, 0);
        for (int frame = 0; frame < 4; ++frame) {
            DoFrame(movie);
            CopyToBuffer(movie, bgra.data(), 50 * 4, 30, 0, 0, SURFACE_ARGB32);
            struct Probe {
                int x, y;
            };
            // The first and last probes are opposite corners of the picture, where a region offset
            // that is wrong by a pixel would read from outside it.
            for (const Probe p : {Probe{0, 0}, Probe{25, 3}, Probe{25, 10}, Probe{3, 20}, Probe{10, 20},
                                  Probe{30, 20}, Probe{49, 29}}) {
                const moviepattern::Rgb want = moviepattern::LayoutPixel(frame, p.x, p.y);
                // Probe 49, 29 starts at byte (29 * 50 + 49) * 4 = 5996, the last pixel of the
                // 6000-byte buffer.
                const uint8_t* got = &bgra[(size_t(p.y) * 50 + p.x) * 4];
                EXPECT_NEAR(got[2], want.r, 8) << name << " frame " << frame << " at " << p.x << "," << p.y;
                EXPECT_NEAR(got[1], want.g, 8) << name << " frame " << frame << " at " << p.x << "," << p.y;
                EXPECT_NEAR(got[0], want.b, 8) << name << " frame " << frame << " at " << p.x << "," << p.y;
            }
            NextFrame(movie);
        }
        EXPECT_FALSE(HasSoundOutput(movie));
        Close(movie);
    }
}

TEST(PlatMovie, FramesComeDueAtTheStreamRate) {
    Movie* movie = Open(ClipPath("test_pattern.ogv").c_str(), 0, 8192);
    ASSERT_NE(movie, nullptr);
    // Wait returns true while the current frame is still to come, so callers loop on it before
    // DoFrame.
    EXPECT_FALSE(Wait(movie));  // the first frame is due at once
    const double start = plat::MonotonicSeconds();
    // Nine passes move from frame 1 to frame 10. At 30 frames a second that takes 0.3 s, and the
    // bound of 0.29 s below leaves 10 ms of slack.
    for (int i = 0; i < 9; ++i) {
        while (Wait(movie)) plat::Sleep(1);
        DoFrame(movie);
        NextFrame(movie);
    }
    while (Wait(movie)) plat::Sleep(1);
    // Frame 10 is due 9 / 30 s after the first.
    EXPECT_GE(plat::MonotonicSeconds() - start, 0.29);
    Close(movie);
}

TEST(PlatMovie, RefusesDamagedFilesAndPlaysTruncatedOnesOutEarly) {
    const std::string clip = ReadClip("test_pattern.ogv");
    // Stops here if the clip could not be read, since the cuts below would otherwise work on next
    // to nothing.
    ASSERT_GT(clip.size(), 10000u);
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t maxSide;
    };
    // Spoils the first letter of each "OggS" mark that starts an Ogg page. The length and the
    // other bytes stay as they were, so the missing marks are the sole reason for a refusal.
    std::string noCapture = clip;
    for (size_t i = 0; i + 4 <= noCapture.size(); ++i)
        if (noCapture.compare(i, 4, "OggS") == 0) noCapture[i] = 'X';
    const Case refused[] = {
        {"empty", std::string(), 8192},
        {"not a movie", std::string(5000, 'x'), 8192},
        {"no pages", noCapture, 8192},
        {"headers only in part", clip.substr(0, 60), 8192},
        {"wider than the device's largest texture", clip, 256},
    };
    // A refusal must give both a null movie and a message, whichever way the bytes are bad.
    for (const Case& c : refused) {
        std::string error;
        EXPECT_EQ(OpenMemory(c.bytes.data(), c.bytes.size(), 0, c.maxSide, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    EXPECT_EQ(Open("/nonexistent/movie.ogv", 0, 8192), nullptr);

    // Cut in the middle: the count still comes from the last granule that
    // survives, and the stream ends where the bytes do.
    const std::string half = clip.substr(0, clip.size() / 2);
    Movie* movie = OpenMemory(half.data(), half.size(), 0, 8192);
    ASSERT_NE(movie, nullptr);
    // Kept aside because the player may lower movie->frames once it runs out of data during
    // playback.
    const uint32_t counted = movie->frames;
    EXPECT_LT(counted, 60u);
    int guard = 0;
    // Reads movie->frames anew on each pass, as it can shrink. The guard ends the loop after 100
    // passes should frameNum never catch up.
    while (movie->frameNum < movie->frames && guard++ < 100) {
        DoFrame(movie);
        NextFrame(movie);
    }
    // Decodes the frame the loop stopped on, which was not yet decoded when NextFrame moved to it.
    DoFrame(movie);
    EXPECT_LE(movie->frames, counted);
    EXPECT_EQ(movie->frameNum, movie->frames);
    Close(movie);
}

TEST(PlatMovie, VolumeIsALinearGain) {
    Movie* movie = Open(ClipPath("test_pattern.ogv").c_str(), 0, 8192);
    ASSERT_NE(movie, nullptr);
    EXPECT_FLOAT_EQ(GetGain(movie), 1.0f);
    // Full gain is 32768, so 16384 gives 16384 / 32768 = 0.5. Values outside 0 to 32768 are held
    // to the nearer end. The last case leaves the gain at 0, which the track check after the loop
    // relies on.
    const std::pair<int32_t, float> cases[] = {
        {0, 0.0f}, {16384, 0.5f}, {32768, 1.0f}, {40000, 1.0f}, {-5, 0.0f}};
    for (const auto& [volume, gain] : cases) {
        SetVolume(movie, 0, volume);
        EXPECT_FLOAT_EQ(GetGain(movie), gain) << volume;
    }
    // If this call were taken, the gain would rise from 0 to 0.5.
    SetVolume(movie, 1, 16384);  // no such track
    EXPECT_FLOAT_EQ(GetGain(movie), 0.0f);
    Close(movie);
}

}  // namespace
