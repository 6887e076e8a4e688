// Movie playback headless: the device on the offscreen driver (llvmpipe),
// sound on OpenAL Soft's null driver, the generated starter clips in a
// scratch data tree.
#include <minizip/zip.h>

#include <cstring>

#include "../../tools/MoviePattern.h"
#include "AudioFixture.h"
#include "audio/MoviePlayback.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMovie.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Render.h"
#include "render/RenderFixture.h"
#include "services/Language.h"

namespace audiotest {
namespace {

// Reads in binary so that the clip's bytes arrive unchanged. A file that can't be opened gives an
// empty string and no error here, so the first sign of a missing clip is a later check that fails.
std::string ReadDataFile(const char* path) {
    std::ifstream in(std::string(PALISADE_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The largest channel difference to the pattern frame, away from the bar.
int PatternError(const std::vector<uint32_t>& argb, int frame, int width, int height) {
    // The result is the worst single channel, not an average, so one wrong colour is enough to
    // raise it. Alpha is not compared. The vector must hold width * height pixels, since it is
    // indexed without a check.
    int worst = 0;
    const int bar = moviepattern::BarX(frame, width);
    // The pattern's colour depends on the frame and the column only, so every second row is enough
    // to look at.
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; ++x) {
            // The moving bar and four columns on each side are left out, because lossy video
            // coding smears sharp edges. A bar at 100 leaves out the columns from 96 up to, but
            // not including, 104 + kBarWidth.
            if (x >= bar - 4 && x < bar + moviepattern::kBarWidth + 4) continue;
            const moviepattern::Rgb want = moviepattern::Pixel(frame, x, width);
            const uint32_t p = argb[size_t(y) * width + x];
            worst = std::max({worst, std::abs(int((p >> 16) & 255) - want.r),
                              std::abs(int((p >> 8) & 255) - want.g), std::abs(int(p & 255) - want.b)});
        }
    return worst;
}

// Fixture that adds a real graphics engine and the movie clips to the audio set-up. The update
// thread is not started here: each test starts it itself, so that one of them can check a start
// without it. TearDown stops it in every case.
class MovieTest : public AudioTest {
protected:
    void WriteExtraFiles() override {
        m_tree.Write("movies/test_pattern.ogv", ReadDataFile("movies/test_pattern.ogv"));
        m_tree.Write("movies/QuillonSoftware.ogv", ReadDataFile("movies/QuillonSoftware.ogv"));
        // The text begins with the Ogg page marker but no valid page follows. The file is
        // therefore found but can't be opened, which is a different error from a missing one.
        m_tree.Write("movies/broken.ogv", "OggS but nothing more");
        // The sprite draw of a frame needs the screen effect.
        for (const char* fx : {"screengeometry.fx", "common.fxh"}) {
            std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/data/shaders/" + fx, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            m_tree.Write(std::string("shaders/") + fx, text.str());
        }
    }
    void SetUp() override {
        // The last argument 0 keeps a driver already chosen in the environment. The variable has
        // to be set before SDL starts its video.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        AudioTest::SetUp();
        // The pixel positions in the drawing test are worked out for this 64 x 48 back buffer and
        // must change with it.
        m_settings.m_width = 64;
        m_settings.m_height = 48;
        m_settings.m_multisample = 0;  // a lockable back buffer
        m_engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &m_settings);
        ASSERT_EQ(m_engine->Init(nullptr, nullptr), 0);
        m_engine->SetActive(true);
        m_engine->Update();
        ASSERT_NE(plat::gfx::GetD3DDevice(), nullptr);
        // The language code is global, and the language test changes it, so TearDown puts it back
        // for the tests that follow.
        m_savedLanguage = g_pLanguageRecord->m_code;
    }
    void TearDown() override {
        // The thread goes first, and a movie still playing goes with it, while the engine that
        // owns the device of its texture still exists. Some tests have already stopped the thread,
        // so this call may be the second one.
        StopUpdateThread();
        g_pLanguageRecord->m_code = m_savedLanguage;
        // Disabled formats are global too. All four are enabled again here, so a test that stops
        // at a failed assertion can't leave them off for the next one.
        for (plat::gfx::Format f :
             {plat::gfx::FMT_A8R8G8B8, plat::gfx::FMT_R8G8B8, plat::gfx::FMT_R5G6B5, plat::gfx::FMT_X8R8G8B8})
            plat::gfx::SetFormatDisabled(f, false);
        if (m_engine) {
            m_engine->Shutdown();
            delete m_engine;
        }
        AudioTest::TearDown();
    }
    // The movie texture's pixels as 0xAARRGGBB words (32-bit formats).
    static std::vector<uint32_t> TexturePixels() {
        plat::gfx::Texture* t = GetBinkTexture();
        std::vector<uint32_t> out;
        // Without a texture, or when the lock fails, the result is empty. Callers compare the size
        // before they index the pixels.
        if (!t) return out;
        plat::gfx::LockedRect locked;
        if (plat::gfx::Failed(t->LockRect(0, &locked, nullptr, 0))) return out;
        out.resize(size_t(t->Width(0)) * t->Height(0));
        // Rows are copied one by one because the locked pitch may be larger than width * 4.
        for (uint32_t y = 0; y < t->Height(0); ++y)
            std::memcpy(&out[size_t(y) * t->Width(0)],
                        static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch,
                        size_t(t->Width(0)) * 4);
        t->UnlockRect(0);
        return out;
    }

    Quarn3D_GraphicsSettings m_settings;
    Quarn3D_GraphicsEngine* m_engine = nullptr;
    // The default matters when SetUp stops at a failed assertion before saving the code: TearDown
    // still runs and writes this value.
    int32_t m_savedLanguage = LANGUAGE_ENGLISH;
};

TEST_F(MovieTest, AFrameIsDrawnThroughASpriteFittedToTheRectangle) {
    StartUpdateThread();
    ASSERT_NE(StartBink("test_pattern.bik"), nullptr);
    const double start = plat::MonotonicSeconds();
    while (!CopyBinkFrameToTexture() && plat::MonotonicSeconds() - start < 10.0) plat::Sleep(2);
    // The drawn pixel is compared with this copy and not with the computed pattern, so it does not
    // matter which frame was the first to arrive.
    const std::vector<uint32_t> frame = TexturePixels();
    ASSERT_EQ(frame.size(), 320u * 240u);
    plat::gfx::Device* d = plat::gfx::GetD3DDevice();
    ASSERT_EQ(d->BeginScene(), plat::gfx::S_OK);
    d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    Quarn3D_Sprite sprite(nullptr, "movie");
    // An interface scale other than 1 shows two things: the movie is still placed in plain pixels,
    // and the scale is restored after the draw.
    Quarn3D_SetSpriteScreenScale({2.0f, 2.0f});
    const uint64_t draws = d->GetDrawCount();
    // A 4:3 frame in a 64 x 24 rectangle: 32 wide, centred.
    EXPECT_TRUE(DrawBinkFrame(&sprite, 0, 12, 64, 24));
    EXPECT_EQ(d->GetDrawCount(), draws + 1);
    EXPECT_FLOAT_EQ(Quarn3D_GetSpriteScreenScale().x, 2.0f) << "the interface scale comes back";
    Quarn3D_SetSpriteScreenScale({1.0f, 1.0f});
    // Compares red, green and blue with a tolerance of 6 each and ignores alpha.
    auto channelsNear = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 6) return false;
        return true;
    };
    // Right of the moving bar: the frame's colour at the fitted place.
    EXPECT_TRUE(channelsNear(BackBufferPixel(d, 44, 24), frame[size_t(125 * 320 + 285)]));
    // The fit scales by min(64 / 320, 24 / 240) = 0.1, which gives 32 x 24 pixels at (16, 12).
    // Column 8 is left of that and keeps the clear colour. The pixel compared above, (44, 24),
    // maps to column (44 - 16) * 10 + 5 = 285 and row (24 - 12) * 10 + 5 = 125, the middle of its
    // 10 x 10 source block.
    EXPECT_EQ(BackBufferPixel(d, 8, 24) & 0xFFFFFFu, 0u) << "outside the fitted frame";
    // The sprite must not keep pointing at the movie's texture, which goes away with the movie.
    EXPECT_EQ(sprite.GetTexture(), nullptr);
    d->EndScene();
    StopBink();
}

TEST_F(MovieTest, PlaysOnTheUpdateThreadAndCopiesTheLastFrameOnceBeforeClosing) {
    StartUpdateThread();
    plat::movie::Movie* movie = StartBink("test_pattern.bik");
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(IsBinkPlaying());
    EXPECT_EQ(GetBinkWidth(), 320u);
    EXPECT_EQ(GetBinkHeight(), 240u);
    plat::gfx::Texture* texture = GetBinkTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetFormat(), plat::gfx::FMT_A8R8G8B8);
    EXPECT_EQ(texture->GetPool(), plat::gfx::POOL_DEFAULT);  // the device takes dynamic textures
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    // Cleared to opaque black before the first frame.
    const std::vector<uint32_t> first = TexturePixels();
    ASSERT_EQ(first.size(), 320u * 240u);
    EXPECT_EQ(first[0], 0xFF000000u);
    EXPECT_EQ(first.back(), 0xFF000000u);

    // Each copy resets falseAfterLast, so the waits between frames drop out and only the calls
    // after the final copy remain counted.
    int copies = 0, falseAfterLast = 0;
    std::vector<uint32_t> lastCopy;
    const double start = plat::MonotonicSeconds();
    while (IsBinkPlaying() && plat::MonotonicSeconds() - start < 10.0) {
        if (CopyBinkFrameToTexture()) {
            ++copies;
            lastCopy = TexturePixels();
            falseAfterLast = 0;
        } else {
            ++falseAfterLast;
        }
        plat::Sleep(4);
    }
    EXPECT_FALSE(IsBinkPlaying());
    EXPECT_EQ(GetBinkTexture(), nullptr);
    EXPECT_EQ(GetBinkWidth(), 0u);
    // A loop that falls behind may miss frames, so the lower bound is loose. The upper bound is
    // strict: a frame copied twice could push the count past 60.
    EXPECT_GE(copies, 30);  // most of the 60 frames reached the texture
    EXPECT_LE(copies, 60);
    ASSERT_EQ(lastCopy.size(), 320u * 240u);
    // Frames count from 0, so 59 is the last of the 60.
    EXPECT_LE(PatternError(lastCopy, 59, 320, 240), 6);
    // The movie stays open after its last copy until the next call returns false and closes it,
    // which ends the loop with a count of exactly 1.
    EXPECT_EQ(falseAfterLast, 1);  // the last frame was copied, then the next call closed it
    EXPECT_FALSE(CopyBinkFrameToTexture());
    EXPECT_FALSE(DrawBinkFrame(nullptr, 0, 0, 64, 48));
}

// A pass that draws nothing takes the frame without converting or uploading
// it; the next copy uploads the frame the movie holds, and a movie only ever
// skipped closes once played out, as a copied one does.
TEST_F(MovieTest, ASkippedFrameReachesTheTextureOnlyAtTheNextCopy) {
    StartUpdateThread();
    ASSERT_NE(StartBink("test_pattern.bik"), nullptr);
    const double start = plat::MonotonicSeconds();
    while (!SkipBinkFrame() && plat::MonotonicSeconds() - start < 10.0) plat::Sleep(2);
    ASSERT_TRUE(IsBinkPlaying());
    std::vector<uint32_t> pixels = TexturePixels();
    ASSERT_EQ(pixels.size(), 320u * 240u);
    EXPECT_EQ(pixels[size_t(120 * 320 + 160)], 0xFF000000u) << "a skipped frame is not uploaded";
    EXPECT_EQ(pixels.back(), 0xFF000000u);

    EXPECT_TRUE(CopyBinkFrameToTexture()) << "the held frame is copied without a newer one";
    pixels = TexturePixels();
    // Timing decides which frame was held, so the picture is compared with all 60 and the best
    // match counts. 255 is the largest error a channel can have.
    int best = 255;
    for (int frame = 0; frame < 60; ++frame) best = std::min(best, PatternError(pixels, frame, 320, 240));
    EXPECT_LE(best, 6) << "a frame of the pattern";

    int skips = 0, falseAfterLast = 0;
    // The deadline still counts from the start of the movie, so the time used above is part of the
    // 20 seconds.
    while (IsBinkPlaying() && plat::MonotonicSeconds() - start < 20.0) {
        if (SkipBinkFrame()) {
            ++skips;
            falseAfterLast = 0;
        } else {
            ++falseAfterLast;
        }
        plat::Sleep(4);
    }
    EXPECT_FALSE(IsBinkPlaying());
    EXPECT_EQ(GetBinkTexture(), nullptr);
    EXPECT_GE(skips, 10);
    EXPECT_EQ(falseAfterLast, 1) << "the first pass after the last frame closed it";
    EXPECT_FALSE(SkipBinkFrame());
    EXPECT_FALSE(CopyBinkFrameToTexture());
}

TEST_F(MovieTest, FindsFilesByTheirOgvNameAndPrefersTheGermanOneForLanguageThree) {
    StartUpdateThread();
    // The German file gets the contents of the 45-frame clip, so the frame count alone tells which
    // of the two files was opened.
    m_tree.Write("movies/DE_test_pattern.ogv", ReadDataFile("movies/QuillonSoftware.ogv"));
    // The tree is mounted again because this file was added after the set-up.
    m_tree.Mount();
    struct Case {
        int32_t language;
        const char* name;
        uint32_t frames;
    };
    const Case cases[] = {
        {LANGUAGE_ENGLISH, "test_pattern.bik", 60},
        {LANGUAGE_GERMAN, "test_pattern.bik", 45},
        {LANGUAGE_GERMAN, "QuillonSoftware.BIK", 45},  // no German file: the name itself
        {LANGUAGE_ENGLISH, "test_pattern.ogv", 60},
    };
    for (const Case& c : cases) {
        g_pLanguageRecord->m_code = c.language;
        plat::movie::Movie* movie = StartBink(c.name);
        ASSERT_NE(movie, nullptr) << c.name;
        EXPECT_EQ(movie->frames, c.frames) << c.name << " language " << c.language;
        StopBink();
    }
}

TEST_F(MovieTest, PlaysAMovieFromAZipArchive) {
    StartUpdateThread();
    const std::string zipPath = (m_tree.Root() / "pack.zip").string();
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const std::string clip = ReadDataFile("movies/QuillonSoftware.ogv");
    zip_fileinfo info{};
    // The entry lies in a folder other than "movies", while the start below gives only the bare
    // name.
    ASSERT_EQ(zipOpenNewFileInZip(zip, "packed/zipped_clip.ogv", &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, clip.data(), unsigned(clip.size())), ZIP_OK);
    // The entry and then the archive have to be closed before mounting, because the zip directory
    // is written at the end.
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    ASSERT_TRUE(g_pDataFileSystem->MountArchive(zipPath.c_str(), nullptr));
    plat::movie::Movie* movie = StartBink("zipped_clip.bik");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->frames, 45u);
    const double start = plat::MonotonicSeconds();
    while (!CopyBinkFrameToTexture() && plat::MonotonicSeconds() - start < 3.0) plat::Sleep(2);
    // Some frame of the clip reached the texture.
    const std::vector<uint32_t> pixels = TexturePixels();
    ASSERT_EQ(pixels.size(), 320u * 240u);
    int best = 255;
    for (int f = 0; f < 45; ++f) best = std::min(best, PatternError(pixels, f, 320, 240));
    EXPECT_LE(best, 6);
    StopBink();
}

TEST_F(MovieTest, MissingBadAndThreadlessStartsGiveNone) {
    {
        LogCapture log;
        // The clip itself exists, so only the missing thread can be the reason for the refusal.
        EXPECT_EQ(StartBink("test_pattern.bik"), nullptr);  // no update thread yet
        EXPECT_NE(log.Finish().find("the movie update thread is not running"), std::string::npos);
    }
    StartUpdateThread();
    {
        LogCapture log;
        EXPECT_EQ(StartBink("nothing_here.bik"), nullptr);
        EXPECT_NE(log.Finish().find("Can't find Bink nothing_here.bik"), std::string::npos);
        EXPECT_FALSE(IsBinkPlaying());
    }
    {
        LogCapture log;
        EXPECT_EQ(StartBink("broken.bik"), nullptr);
        EXPECT_NE(log.Finish().find("Can't open Bink broken.bik"), std::string::npos);
        EXPECT_FALSE(IsBinkPlaying());
        // A failed open must leave no texture behind either.
        EXPECT_EQ(GetBinkTexture(), nullptr);
    }
    EXPECT_EQ(StartBink(nullptr), nullptr);
}

TEST_F(MovieTest, StopsSafely) {
    StartUpdateThread();
    {
        LogCapture log({&LogBink()});
        StopBink();  // no movie: nothing
        EXPECT_EQ(log.Finish().find("StopBink"), std::string::npos);
    }
    // A second start stops the first movie before opening the next.
    plat::movie::Movie* a = StartBink("test_pattern.bik");
    ASSERT_NE(a, nullptr);
    // The pause gives the update thread time to work on the movie, so the second start interrupts
    // one in use. The first pointer must not be followed after that start.
    plat::Sleep(50);
    plat::movie::Movie* b = StartBink("QuillonSoftware.bik");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->frames, 45u);
    plat::Sleep(50);
    EXPECT_TRUE(IsBinkPlaying());
    // Stopping the thread stops the movie first.
    LogCapture log({&LogBink(), &LogSound()});
    StopUpdateThread();
    const std::string text = log.Finish();
    EXPECT_FALSE(IsBinkPlaying());
    EXPECT_FALSE(IsUpdateThreadRunning());
    // npos is the largest size_t, so a missing "StopBink" fails the second comparison by itself. A
    // missing closing line would pass it, which is why that one is checked separately.
    const size_t stopThread = text.find("StopUpdateThread");
    const size_t stopMovie = text.find("StopBink");
    const size_t closing = text.find("Closing audio stream events.");
    EXPECT_NE(stopThread, std::string::npos);
    EXPECT_NE(text.find("Killing bink stream thread."), std::string::npos);
    EXPECT_LT(stopThread, stopMovie);
    EXPECT_LT(stopMovie, closing);
    EXPECT_NE(closing, std::string::npos);
}

TEST_F(MovieTest, VoiceLevelSetsTheTrackVolume) {
    StartUpdateThread();
    // Levels run from 0 to 20 and 32768 is full volume: level 10 gives 10 * 32768 / 20 = 16384,
    // which the movie reports as a gain of 0.5.
    EXPECT_EQ(BinkVolumeForLevel(0), 0);
    EXPECT_EQ(BinkVolumeForLevel(10), 16384);
    EXPECT_EQ(BinkVolumeForLevel(20), 32768);
    const std::pair<uint32_t, float> cases[] = {{0, 0.0f}, {10, 0.5f}, {20, 1.0f}};
    for (const auto& [level, gain] : cases) {
        // The level is set before the start, and each level gets a newly started movie.
        m_profile.m_interface.values[kSoundVolumeVoice] = level;
        plat::movie::Movie* movie = StartBink("test_pattern.bik");
        ASSERT_NE(movie, nullptr);
        EXPECT_FLOAT_EQ(plat::movie::GetGain(movie), gain) << level;
        StopBink();
    }
}

TEST_F(MovieTest, TheAudioManagerHandsItsDeviceToTheMoviesAndTakesItBack) {
    ASSERT_NE(GetAudioDevice(), nullptr);
    EXPECT_EQ(plat::movie::GetSoundSystem(), GetAudioDevice());
    StartUpdateThread();
    plat::movie::Movie* movie = StartBink("test_pattern.bik");
    ASSERT_NE(movie, nullptr);
    const double start = plat::MonotonicSeconds();
    // Sound output does not have to exist right after the start, so the loop keeps taking frames
    // until it appears or 3 seconds have passed.
    while (!plat::movie::HasSoundOutput(movie) && plat::MonotonicSeconds() - start < 3.0) {
        CopyBinkFrameToTexture();
        plat::Sleep(5);
    }
    EXPECT_TRUE(plat::movie::HasSoundOutput(movie));
    // The manager goes while the movie plays: the movie goes on silent.
    AudioManagerDestroy();
    EXPECT_EQ(plat::movie::GetSoundSystem(), nullptr);
    EXPECT_FALSE(plat::movie::HasSoundOutput(movie));
    // The pause lets the update thread run on without a sound device before the movie is checked
    // again.
    plat::Sleep(50);
    EXPECT_TRUE(IsBinkPlaying());
    StopBink();
}

TEST_F(MovieTest, TextureFormatsAreTriedInOrder) {
    StartUpdateThread();
    plat::gfx::SetFormatDisabled(plat::gfx::FMT_A8R8G8B8, true);
    ASSERT_NE(StartBink("test_pattern.bik"), nullptr);
    EXPECT_EQ(GetBinkTexture()->GetFormat(), plat::gfx::FMT_R8G8B8);
    const double start = plat::MonotonicSeconds();
    while (!CopyBinkFrameToTexture() && plat::MonotonicSeconds() - start < 3.0) plat::Sleep(2);
    StopBink();
    // The first format is still disabled from above, so X8R8G8B8 is the only one of the four left.
    for (plat::gfx::Format f : {plat::gfx::FMT_R8G8B8, plat::gfx::FMT_R5G6B5})
        plat::gfx::SetFormatDisabled(f, true);
    ASSERT_NE(StartBink("test_pattern.bik"), nullptr);
    EXPECT_EQ(GetBinkTexture()->GetFormat(), plat::gfx::FMT_X8R8G8B8);
    StopBink();
    plat::gfx::SetFormatDisabled(plat::gfx::FMT_X8R8G8B8, true);
    // With no format left there can be no texture, so the start fails as a whole and no movie
    // plays without a picture.
    EXPECT_EQ(StartBink("test_pattern.bik"), nullptr);
    EXPECT_FALSE(IsBinkPlaying());
}

TEST_F(MovieTest, ADeviceReleasingItsResourcesEndsTheMovie) {
    StartUpdateThread();
    ASSERT_NE(StartBink("test_pattern.bik"), nullptr);
    plat::gfx::SimulateDeviceLost(true);
    EXPECT_EQ(plat::gfx::FramePresent(), plat::gfx::D3DERR_DEVICELOST);
    // The texture is in the default pool, and Direct3D 9 resets a device only once such resources
    // are released. The movie therefore ends here and does not resume after the recovery.
    plat::gfx::RecoveryStep();
    EXPECT_FALSE(plat::gfx::IsDeviceLost());
    EXPECT_FALSE(IsBinkPlaying());
    EXPECT_EQ(GetBinkTexture(), nullptr);
}

TEST(MovieFit, KeepsTheAspectRatioInsideTheRectangle) {
    struct Case {
        uint32_t mw, mh;
        float x, y, w, h;
        BinkFit want;
    };
    // In the first row the scale is min(800 / 640, 450 / 480) = 0.9375, so the width is 600 and x
    // is 10 + (800 - 600) / 2 = 110. In the second it is 1.25, so the height is 600 and y is 20 +
    // (800 - 600) / 2 = 120.
    const Case cases[] = {
        {640, 480, 10, 20, 800, 450, {110, 20, 600, 450}},  // wider rectangle: bars left and right
        {640, 480, 10, 20, 800, 800, {10, 120, 800, 600}},  // taller rectangle: bars above and below
        {640, 480, 5, 6, 320, 240, {5, 6, 320, 240}},       // equal aspect: the whole rectangle
        {320, 240, 0, 0, 1024, 768, {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) {
        const BinkFit f = FitBinkFrame(c.mw, c.mh, c.x, c.y, c.w, c.h);
        EXPECT_FLOAT_EQ(f.x, c.want.x);
        EXPECT_FLOAT_EQ(f.y, c.want.y);
        EXPECT_FLOAT_EQ(f.width, c.want.width);
        EXPECT_FLOAT_EQ(f.height, c.want.height);
    }
}

}  // namespace
}  // namespace audiotest
