// A scratch data tree with the game's record headers, small sound tables
// and generated wave files, listed by the item cache; the audio manager on
// OpenAL Soft's null driver (unless the environment names another).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/CWaveSoundRead.h"
#include "audio/SoundBuffers.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "services/UserProfile.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"
#include "support/TempDataTree.h"

namespace audiotest {

// Writes the low byte first whatever the host's byte order, as RIFF files require: 22050 (0x5622)
// becomes 22 56 00 00.
inline void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
inline void Put16(std::string& s, uint16_t v) {
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}

// A chunk: id, size field (as given) and body.
inline std::string Chunk(const char* id, const std::string& body, int64_t sizeField = -1) {
    // Exactly four characters are taken, so an id must have four, counting the trailing space of
    // "fmt ".
    std::string s(id, 4);
    // A negative sizeField means the body's real length. Another value is written as given, which
    // lets a test make a header that disagrees with its data.
    Put32(s, sizeField < 0 ? uint32_t(body.size()) : uint32_t(sizeField));
    s += body;
    // RIFF chunks start on even offsets. The pad byte is not counted in the size: a 3-byte body
    // writes 3 and takes 12 bytes with its header.
    if (body.size() & 1) s.push_back('\0');
    return s;
}

// The body of a plain PCM format chunk, format tag 1. Mono at 22050 Hz and 16 bits gives 44100
// bytes per second and a block of 2 bytes.
inline std::string PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    std::string f;
    Put16(f, 1);
    Put16(f, channels);
    Put32(f, rate);
    Put32(f, rate * channels * bits / 8);
    Put16(f, uint16_t(channels * bits / 8));
    Put16(f, bits);
    return f;
}

inline std::string Riff(const std::string& inner, const char* form = "WAVE") {
    // The form type belongs to the body, so the outer size covers it as well.
    return Chunk("RIFF", std::string(form, 4) + inner);
}

// Mono 16-bit PCM samples as a wave file.
inline std::string Wave(const std::vector<int16_t>& samples, uint32_t rate = 22050) {
    std::string data;
    for (int16_t v : samples) Put16(data, uint16_t(v));
    return Riff(Chunk("fmt ", PcmFormat(1, rate, 16)) + Chunk("data", data));
}

// A sine with a linear 10 ms ramp at both ends, so it starts and stops without a click. The length
// is cut to whole samples: 0.05 s at 22050 Hz gives 1102.
inline std::vector<int16_t> Sine(double hz, double seconds, double amplitude, uint32_t rate = 22050) {
    std::vector<int16_t> out(size_t(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double env = std::fmin(1.0, std::fmin(t, seconds - t) / 0.01);
        out[i] = int16_t(std::lround(32767.0 * amplitude * env * std::sin(2.0 * 3.14159265358979 * hz * t)));
    }
    return out;
}

// A file that cannot be opened yields an empty string, not an error.
inline std::string ReadSourceFile(const char* name) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR "/data/") + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds a complete sound environment for each test and takes it down again. Subclasses vary it
// through SoundCsv, StartManager and WriteExtraFiles, which SetUp calls at fixed points.
class AudioTest : public ::testing::Test {
protected:
    // Rows: name, file, volume, looping, max instances, min, max, type, fade.
    virtual std::string SoundCsv() const {
        return "tone, \"tone.wav\", 1.0, false, 8, 1.0, 1.0, Effects, 0.5\n"
               "Limited, \"limited.wav\", 1.0, false, 2, 1.0, 1.0, Effects, 0.5\n"
               "hum, \"hum.wav\", 1.0, true, 4, 1.0, 1.0, Effects, 1.0\n"
               "big, \"big.wav\", 1.0, false, 8, 1.0, 1.0, Effects, 0.5\n"
               "voice_line, \"voice_line.wav\", 1.0, false, 1, 1.0, 1.0, Voice, 0.5\n"
               "full_a, \"a.wav\", 1.0, false, 0, 1.0, 1.0, Effects, 0.5\n"
               "full_b, \"b.wav\", 1.0, false, 0, 1.0, 1.0, Effects, 0.5\n"
               "full_c, \"c.wav\", 1.0, false, 0, 1.0, 1.0, Effects, 0.5\n"
               "ENDTABLE\n";
    }
    virtual bool StartManager() const { return true; }

    void SetUp() override {
        // The final 0 keeps a value already set in the environment.
        setenv("ALSOFT_DRIVERS", "null", 0);
        RegisterDataTypes();
        m_tree.Open("palisade_audio");
        for (const char* h : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"})
            m_tree.Write(h, ReadSourceFile(h));
        m_tree.Write("dbsound.csv", SoundCsv());
        m_tree.Write("dbmusic.csv", "theme, \"theme.ogg\", 0.8, true, 0\nENDTABLE\n");
        m_tree.Write("dbsoundgroups.csv",
                     "solo, [tone]\npair, [tone, hum]\nfull, [full_a, full_b, full_c]\nENDTABLE\n");
        m_tree.Write("audio.odf", "sampleRate = 22050\n");
        for (const char* f : {"tone.wav", "limited.wav", "hum.wav", "a.wav", "b.wav", "c.wav"})
            m_tree.Write(std::string("sounds/effects/") + f, Wave(Sine(440, 0.05, 0.5)));
        m_tree.Write("sounds/voiceover/ingame/voice_line.wav", Wave(Sine(300, 0.05, 0.5)));
        // 6,291,456 bytes of samples or more: never cached.
        m_tree.Write("sounds/effects/big.wav", Wave(std::vector<int16_t>(kSoundCacheBudget / 2 + 16, 0)));
        {
            std::ifstream ogg(PALISADE_DATA_DIR "/sounds/music/VX_PalisadeMainMenu.ogg", std::ios::binary);
            std::stringstream bytes;
            bytes << ogg.rdbuf();
            m_tree.Write("sounds/music/theme.ogg", bytes.str());
        }
        m_tree.Write("sounds/music/broken.ogg", "OggS not really");
        // Has to come before Mount and the cache rebuild, so that a subclass's files are listed
        // with the rest.
        WriteExtraFiles();
        m_tree.Mount();
        ItemCacheRebuild();
        // The headers are read once per process, although every test writes them into its own
        // tree.
        static bool s_headers = false;
        if (!s_headers) {
            DbDefHeaders::ReadAllHeaders();
            s_headers = true;
        }
        SoundTablesCreate();
        SoundTablesLoad();
        // The global points into this fixture from here on, so TearDown must put the old pointer
        // back before m_profile dies.
        m_savedProfile = g_pUserProfile;
        g_pUserProfile = &m_profile;
        // Level 20 is full volume, so no test is quietened by the profile unless it sets a level
        // itself.
        for (uint32_t& v : m_profile.m_interface.values) v = 20;
        g_iDisableSoundASynchStreaming = 0;
        // A fatal failure here makes gtest skip the test body but still run TearDown.
        if (StartManager()) ASSERT_TRUE(AudioManager_Win32::Create(nullptr)) << "no OpenAL output device";
    }
    void TearDown() override {
        // The manager goes first, while the tables and the profile it works with still exist. Some
        // tests have destroyed it already.
        if (GetAudioManager()) AudioManagerDestroy();
        plat::SoundDevice::SetCapsOverrideForTest(nullptr);
        g_iDisableSoundASynchStreaming = 0;
        SoundTablesDestroy();
        g_pUserProfile = m_savedProfile;
        ItemCacheClear();
        m_tree.Close();
    }
    virtual void WriteExtraFiles() {}

    // Runs manager updates until pred holds or about two seconds passed.
    template <typename Pred>
    bool PumpUntil(Pred pred, float step = 0.01f) {
        // 400 rounds of 5 ms make about two seconds of real time, in which the manager is told of
        // 4 s at the default step. Loading happens in the background, so the sleep matters as much
        // as the update. The last return catches a condition met by the final update.
        for (int i = 0; i < 400; ++i) {
            if (pred()) return true;
            GetAudioManager()->Update(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    bool WaitForRequests() {
        return PumpUntil([] { return SoundRequestCount() == 0; });
    }

    TempDataTree m_tree;
    UserProfile m_profile;
    UserProfile* m_savedProfile = nullptr;
};

}  // namespace audiotest
