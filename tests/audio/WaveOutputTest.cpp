// What the game plays reaches the output: OpenAL Soft's wave-file driver
// writes the mix to a file, which the wave reader reads back. Runs in its
// own CTest entry (the output driver is chosen once per process), so here
// the test is disabled and that entry switches it on.
#include <unistd.h>

#include "AudioFixture.h"
#include "audio/AudioSound3D.h"
#include "audio/AudioStream.h"
#include "audio/JukeBox.h"
#include "audio/MoviePlayback.h"
#include "render/Render.h"

namespace audiotest {
namespace {

class AudioWaveOutput : public AudioTest {
protected:
    std::string SoundCsv() const override {
        return "tone440, \"tone440.wav\", 1.0, false, 2, 1.0, 1.0, Effects, 0.5\n"
               "tone3d, \"tone3d.wav\", 1.0, true, 2, 10.0, 100.0, Effects, 0.05\nENDTABLE\n";
    }
    void WriteExtraFiles() override {
        m_tree.Write("sounds/effects/tone440.wav", Wave(Sine(440.0, 0.6, 0.5)));
        // A looping tone without ramps at its ends, so the loop is seamless.
        std::vector<int16_t> loop(22050);
        for (size_t i = 0; i < loop.size(); ++i)
            loop[i] = int16_t(
                std::lround(16000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * double(i) / 22050.0)));
        m_tree.Write("sounds/effects/tone3d.wav", Wave(loop));
        std::ifstream tune(PALISADE_DATA_DIR "/sounds/music/music_low_1.ogg", std::ios::binary);
        std::stringstream tuneBytes;
        tuneBytes << tune.rdbuf();
        m_tree.Write("sounds/music/second.ogg", tuneBytes.str());
        std::ifstream clip(PALISADE_DATA_DIR "/movies/test_pattern.ogv", std::ios::binary);
        std::stringstream bytes;
        bytes << clip.rdbuf();
        m_tree.Write("movies/test_pattern.ogv", bytes.str());
    }
    void SetUp() override {
        m_output = (std::filesystem::temp_directory_path() /
                    ("palisade_wave_out_" + std::to_string(getpid()) + ".wav"))
                       .string();
        const char* conf = std::getenv("ALSOFT_CONF");
        ASSERT_NE(conf, nullptr) << "run through its CTest entry";
        std::ofstream out(conf, std::ios::trunc);
        out << "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = float32\nhrtf = "
               "false\n[wave]\nfile = "
            << m_output << "\n";
        out.close();
        AudioTest::SetUp();
    }
    void TearDown() override {
        AudioTest::TearDown();
        std::remove(m_output.c_str());
    }
    // Both channels of what was written, interleaved (the manager destroyed first).
    std::vector<float> ReadStereo() {
        std::ifstream in(m_output, std::ios::binary);
        EXPECT_TRUE(in) << m_output;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CWaveSoundRead_Win32 reader;
        if (reader.OpenMemory("output.wav", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
            0)
            return {};
        std::vector<uint8_t> data(reader.GetSize());
        uint32_t read = 0;
        if (reader.Read(uint32_t(data.size()), data.data(), &read) != 0) return {};
        std::vector<float> out(read / 4);
        std::memcpy(out.data(), data.data(), out.size() * 4);
        return out;
    }
    // The left channel of what was written (the manager destroyed first).
    std::vector<float> ReadLeft() {
        std::ifstream in(m_output, std::ios::binary);
        EXPECT_TRUE(in) << m_output;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CWaveSoundRead_Win32 reader;
        if (reader.OpenMemory("output.wav", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) !=
            0)
            return {};
        std::vector<uint8_t> data(reader.GetSize());
        uint32_t read = 0;
        if (reader.Read(uint32_t(data.size()), data.data(), &read) != 0) return {};
        std::vector<float> left(read / 8);
        for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], &data[i * 8], 4);
        return left;
    }
    void PlayOnce() {
        AudioSound2D* sound = AudioPlaySound2D("tone440", 0, nullptr);
        ASSERT_NE(sound, nullptr);
        LSafePointer<AudioSound> p(sound);
        for (int i = 0; i < 300 && p; ++i) {
            GetAudioManager()->Update(0.01f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(p) << "the one-shot did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::string m_output;
};

struct Segment {
    size_t begin, end;
};

TEST_F(AudioWaveOutput, DISABLED_PlayedToneIsWrittenAtTheLevelsAsked) {
    m_profile.m_interface.values[kSoundVolumeEffects] = 20;
    PlayOnce();
    m_profile.m_interface.values[kSoundVolumeEffects] = 10;
    PlayOnce();
    AudioManagerDestroy();  // closing the device completes the file

    std::ifstream in(m_output, std::ios::binary);
    ASSERT_TRUE(in) << m_output;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CWaveSoundRead_Win32 reader;
    ASSERT_EQ(reader.OpenMemory("output.wav", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              0);
    const WaveFormatEx& f = *reader.GetFormat();
    EXPECT_EQ(f.formatTag, 0xfffe);  // extensible
    ASSERT_EQ(f.bitsPerSample, 32);
    ASSERT_EQ(f.channels, 2);
    ASSERT_EQ(f.samplesPerSec, 44100u);
    std::vector<uint8_t> data(reader.GetSize());
    uint32_t read = 0;
    ASSERT_EQ(reader.Read(uint32_t(data.size()), data.data(), &read), 0);
    std::vector<float> left(read / 8);
    for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], &data[i * 8], 4);

    // Sounding stretches separated by at least 0.1 s of silence.
    std::vector<Segment> segments;
    size_t quiet = 0;
    bool in_segment = false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::fabs(left[i]) > 0.01f) {
            if (!in_segment) segments.push_back({i, i});
            in_segment = true;
            quiet = 0;
            segments.back().end = i;
        } else if (in_segment && ++quiet > 4410) {
            in_segment = false;
        }
    }
    ASSERT_EQ(segments.size(), 2u);
    double rms[2], hz[2];
    for (int s = 0; s < 2; ++s) {
        const size_t length = segments[size_t(s)].end - segments[size_t(s)].begin;
        ASSERT_GT(length, 44100u * 4 / 10);
        const size_t from = segments[size_t(s)].begin + length / 4, to = segments[size_t(s)].end - length / 4;
        double sum = 0;
        int crossings = 0;
        for (size_t i = from; i < to; ++i) {
            sum += double(left[i]) * left[i];
            if (i > from && (left[i - 1] < 0) != (left[i] < 0)) ++crossings;
        }
        rms[s] = std::sqrt(sum / double(to - from));
        hz[s] = crossings / 2.0 / (double(to - from) / 44100.0);
    }
    EXPECT_NEAR(hz[0], 440.0, 8.0);
    EXPECT_NEAR(hz[1], 440.0, 8.0);
    EXPECT_NEAR(rms[1] / rms[0], 0.5, 0.05);
}

// A movie's sound track streams through the audio manager's device while
// the movie plays: the test pattern's 440 Hz tone for about its 2 seconds.
TEST_F(AudioWaveOutput, DISABLED_MovieSoundTrackIsWritten) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Quarn3D_GraphicsSettings settings;
    settings.m_width = 64;
    settings.m_height = 48;
    auto* engine = new Quarn3D_GraphicsEngine("Vantrell: Palisade", &settings);
    ASSERT_EQ(engine->Init(nullptr, nullptr), 0);
    engine->SetActive(true);
    engine->Update();
    m_profile.m_interface.values[kSoundVolumeVoice] = 20;
    StartUpdateThread();
    EXPECT_NE(StartBink("test_pattern.bik"), nullptr);
    for (int i = 0; i < 1000 && IsBinkPlaying(); ++i) {
        CopyBinkFrameToTexture();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(IsBinkPlaying());
    StopUpdateThread();
    AudioManagerDestroy();
    engine->Shutdown();
    delete engine;

    const std::vector<float> left = ReadLeft();
    size_t first = left.size(), last = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::fabs(left[i]) > 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, last);
    const double seconds = double(last - first) / 44100.0;
    EXPECT_GT(seconds, 1.6);
    EXPECT_LT(seconds, 2.4);
    const size_t from = first + (last - first) / 4, to = last - (last - first) / 4;
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(left[i]) * left[i];
        if (i > from && (left[i - 1] < 0) != (left[i] < 0)) ++crossings;
    }
    EXPECT_NEAR(crossings / 2.0 / (double(to - from) / 44100.0), 440.0, 8.0);
    EXPECT_GT(std::sqrt(sum / double(to - from)), 0.05);
}

// Root mean square of one channel over frames [from, to).
double Rms(const std::vector<float>& stereo, size_t channel, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(stereo[i * 2 + channel]) * stereo[i * 2 + channel];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Sounding stretches of either channel, split by at least 0.1 s of silence.
std::vector<Segment> StereoSegments(const std::vector<float>& stereo) {
    std::vector<Segment> segments;
    size_t quiet = 0;
    bool in = false;
    for (size_t i = 0; i < stereo.size() / 2; ++i) {
        if (std::fabs(stereo[i * 2]) > 0.002f || std::fabs(stereo[i * 2 + 1]) > 0.002f) {
            if (!in) segments.push_back({i, i});
            in = true;
            quiet = 0;
            segments.back().end = i;
        } else if (in && ++quiet > 4410) {
            in = false;
        }
    }
    return segments;
}

// A fixed place in the world.
struct FixedSource : AudioEntity {
    explicit FixedSource(const Vector3& at) : p(at) {}
    bool IsValid() override { return true; }
    bool IsAudible() override { return true; }
    void GetPositionAndVelocity(Vector3& position, Vector3& velocity, float) override {
        position = p;
        velocity = Vector3();
    }
    Vector3 p;
};

// A looping tone to the listener's left at its minimum distance, then at
// four times it, then beyond its maximum: heard left, a quarter as loud,
// then not at all.
TEST_F(AudioWaveOutput, DISABLED_PositionalToneIsPannedAndFallsOffWithDistance) {
    GetAudioManager()->SetListener(Matrix34Identity, 0.0f);  // at the origin, facing +z
    const Vector3 places[] = {Vector3(-10, 0, 0), Vector3(-40, 0, 0), Vector3(-150, 0, 0)};
    for (const Vector3& at : places) {
        AudioSound3D* sound = AudioPlaySound3DOnAudioEntity("tone3d", new FixedSource(at), 0, nullptr);
        ASSERT_NE(sound, nullptr);
        for (int i = 0; i < 80; ++i) {
            GetAudioManager()->Update(0.01f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Beyond its maximum a source is not heard: it never wins a place.
        if (at.x > -100)
            EXPECT_EQ(sound->GetState(), AudioSound3D::kSounding) << at.x;
        else
            EXPECT_EQ(sound->GetPriority(), 0.0f);
        DeleteAll3DSounds();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    AudioManagerDestroy();
    const std::vector<float> stereo = ReadStereo();
    const std::vector<Segment> segments = StereoSegments(stereo);
    ASSERT_EQ(segments.size(), 2u) << "beyond the maximum distance the tone is muted";
    double left[2], right[2];
    for (size_t s = 0; s < 2; ++s) {
        const size_t length = segments[s].end - segments[s].begin;
        ASSERT_GT(length, 44100u / 2);
        const size_t from = segments[s].begin + length / 4, to = segments[s].end - length / 4;
        left[s] = Rms(stereo, 0, from, to);
        right[s] = Rms(stereo, 1, from, to);
    }
    EXPECT_GE(left[0], 2.0 * right[0]);
    EXPECT_NEAR(left[1] / left[0], 0.25, 0.25 * 0.15);
}

// The jukebox's stereo tune streams without a gap over three half switches,
// is at half level 1.25 s into its fade-in, and a second tune started 5 s
// on cross-fades in.
TEST_F(AudioWaveOutput, DISABLED_JukeboxTuneStreamsWithoutAGapAndCrossFades) {
    JukeBox& j = GetJukeBox();
    j.StopAll();
    j.Update(5.0f);
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    ASSERT_TRUE(j.Play("theme.ogg", nullptr));
    AudioMusic2D* first = j.GetTrack(j.GetCurrentTrack());
    LSafePointer<AudioSound> firstAlive(first);
    int switches = 0;
    int32_t half[3] = {0, 0, 0};
    bool second = false;
    double last = 0;
    while (seconds() < 12.5) {
        const double now = seconds();
        GetAudioManager()->Update(float(now - last));
        j.Update(float(now - last));
        last = now;
        if (!second && now >= 5.1) {
            ASSERT_TRUE(j.Play("second.ogg", nullptr));
            second = true;
        }
        for (int32_t slot = 1; slot <= 2; ++slot)
            if (AudioMusic2D* t = j.GetTrack(slot)) {
                if (t->GetCurrentHalf() != half[slot]) ++switches;
                half[slot] = t->GetCurrentHalf();
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    EXPECT_FALSE(firstAlive) << "the first tune faded out and went";
    AudioMusic2D* now = j.GetTrack(j.GetCurrentTrack());
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(now->GetName().c_str(), "second.ogg");
    EXPECT_GE(switches, 3);
    j.StopAll();
    AudioManagerDestroy();

    const std::vector<float> stereo = ReadStereo();
    size_t onset = 0;
    while (onset < stereo.size() / 2 && std::fabs(stereo[onset * 2]) < 0.003f) ++onset;
    ASSERT_LT(onset + 44100 * 12, stereo.size() / 2);
    // No gap: every 20 ms from the first step of the fade-in on sounds.
    for (size_t at = onset; at + 882 < onset + size_t(44100 * 11.5); at += 882)
        ASSERT_GT(Rms(stereo, 0, at, at + 882), 0.003) << "gap at " << double(at - onset) / 44100.0 << " s";
    // The first step (0.1) is the onset; 1.25 s into the fade is 1.0 s on.
    const double halfLevel = Rms(stereo, 0, onset + size_t(44100 * 1.04), onset + size_t(44100 * 1.21));
    const double full = Rms(stereo, 0, onset + size_t(44100 * 3.0), onset + size_t(44100 * 4.5));
    EXPECT_NEAR(halfLevel / full, 0.5, 0.1);
    // After the cross-fade only the second tune sounds, at its full level.
    const double after = Rms(stereo, 0, onset + size_t(44100 * 11.0), onset + size_t(44100 * 11.5));
    EXPECT_GT(after, 0.5 * full);
}

}  // namespace
}  // namespace audiotest
