// What the game plays reaches the output: OpenAL Soft's wave-file driver
// writes the mix to a file, which the wave reader reads back. Runs in its
// own CTest entry (the output driver is chosen once per process), so here
// the test is disabled and that entry switches it on.
#include <unistd.h>

#include "AudioFixture.h"
#include "audio/MoviePlayback.h"
#include "render/Render.h"

namespace audiotest {
namespace {

class AudioWaveOutput : public AudioTest {
protected:
    std::string SoundCsv() const override {
        return "tone440, \"tone440.wav\", 1.0, false, 2, 1.0, 1.0, Effects, 0.5\nENDTABLE\n";
    }
    void WriteExtraFiles() override {
        m_tree.Write("sounds/effects/tone440.wav", Wave(Sine(440.0, 0.6, 0.5)));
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
        out << "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = float32\n[wave]\nfile = "
            << m_output << "\n";
        out.close();
        AudioTest::SetUp();
    }
    void TearDown() override {
        AudioTest::TearDown();
        std::remove(m_output.c_str());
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

}  // namespace
}  // namespace audiotest
