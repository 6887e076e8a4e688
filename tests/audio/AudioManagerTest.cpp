// The audio manager: pause counting, the ducking fade, the primary format
// chosen from the device's capabilities, a disabled manager, result names.
#include "AudioFixture.h"
#include "services/Cmdline.h"

namespace audiotest {
namespace {

class AudioManagerTest : public AudioTest {};

// Two Pause calls need two Unpause calls: the sound stops at the first and resumes only at the
// last. An Unpause too many is logged, and ForceUnpause clears any depth at once.
TEST_F(AudioManagerTest, PausesNestAndOnlyTheOuterPairTouchesSounds) {
    AudioManager* m = GetAudioManager();
    AudioSound2D* hum = AudioPlaySound2D("hum", 0, nullptr);
    ASSERT_NE(hum, nullptr);
    // The buffer arrives from a background request, so the test waits for it before it looks at
    // the playing state.
    ASSERT_TRUE(PumpUntil([&] { return hum->GetBuffer() != nullptr; }));
    EXPECT_TRUE(hum->IsPlaying());
    m->Pause();
    m->Pause();
    EXPECT_FALSE(hum->IsPlaying());
    // While paused only sounds that may play while paused start.
    EXPECT_EQ(AudioPlaySound2D("tone", 0, nullptr), nullptr);
    m->Unpause();
    EXPECT_TRUE(m->IsPaused());
    EXPECT_FALSE(hum->IsPlaying());
    m->Unpause();
    EXPECT_FALSE(m->IsPaused());
    EXPECT_TRUE(hum->IsPlaying());
    LogCapture capture({&LogAudio()});
    m->Unpause();
    EXPECT_NE(capture.Finish().find("Unpause called while audio was not paused."), std::string::npos);
    // Three levels of pause are undone by the one forced call.
    for (int i = 0; i < 3; ++i) m->Pause();
    m->ForceUnpause();
    EXPECT_FALSE(m->IsPaused());
    EXPECT_TRUE(hum->IsPlaying());
    // A looping sound belongs to its caller. Deleting it has to bring the live count back to zero,
    // which also shows that the refused tone left nothing behind.
    delete hum;
    EXPECT_EQ(LiveSoundCount(), 0);
}

TEST_F(AudioManagerTest, FadeFallsByATenthEveryQuarterSecond) {
    AudioManager* m = GetAudioManager();
    // Starts the fade by hand, from a level of 1 down to 0.5, by writing the target and state
    // directly.
    m->m_fadeTarget = 0.5f;
    m->m_fadeState = 2;
    LogCapture capture({&LogAudio()});
    std::vector<float> levels;
    // Paused updates do not advance the fade.
    m->Pause();
    // One second would be worth four steps, so a fade that ran while paused could not go
    // unnoticed.
    m->Update(1.0f);
    m->Unpause();
    // Starts from a clean timer, so that the steps line up with the updates below.
    m->m_fadeTimer = 0.0f;
    EXPECT_FLOAT_EQ(m->m_fadeLevel, 1.0f);
    // Two updates of 0.125 add up to 0.25 without rounding, so a step shows as a timer back at
    // exactly 0. The cap of 40 updates is 5 s of fade time and ends the loop if the state never
    // returns to 0.
    for (int i = 0; i < 40 && !(m->m_fadeState == 0 && levels.size() > 1); ++i) {
        const int32_t state = m->m_fadeState;
        m->Update(0.125f);
        if (m->m_fadeTimer == 0.0f && state != 0) levels.push_back(m->m_fadeLevel);
    }
    const std::string log = capture.Finish();
    // Seven steps: four down to 0.6, one near 0.5, one that sets 0.5 exactly and one that ends the
    // fade.
    ASSERT_GE(levels.size(), 7u);
    // 0.9 0.8 0.7 0.6 0.5(ish) then exactly 0.5 with state 3, then state 0.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(levels[i], 0.9f - 0.1f * float(i), 1e-5f);
    EXPECT_FLOAT_EQ(levels[levels.size() - 1], 0.5f);
    EXPECT_EQ(m->m_fadeState, 0);
    // Each step writes one volume line, so the log must hold as many lines as there are recorded
    // levels.
    size_t lines = 0;
    for (size_t at = log.find("Volume: "); at != std::string::npos; at = log.find("Volume: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, levels.size()) << log;
    EXPECT_NE(log.find("Volume: 0.900000"), std::string::npos) << log;
    EXPECT_NE(log.find("Volume: 0.500000"), std::string::npos) << log;
}

TEST_F(AudioManagerTest, PrimaryFormatFollowsTheCapabilities) {
    // The fixture's manager must go first, since Create refuses to make a second one and the
    // format is chosen during creation.
    AudioManagerDestroy();
    plat::SoundCaps caps;
    caps.flags = plat::DSCAPS_PRIMARYSTEREO;  // neither 8-bit nor 16-bit
    plat::SoundDevice::SetCapsOverrideForTest(&caps);
    m_tree.Write("audio.odf", "sampleRate = 22050\nbitsPerSample = 8\n");
    // Mounting and rebuilding again makes the rewritten audio.odf the one that is found.
    m_tree.Mount();
    ItemCacheRebuild();
    LogCapture capture({&LogAudio()});
    ASSERT_TRUE(AudioManager_Win32::Create(nullptr));
    const std::string log = capture.Finish();
    const size_t to16 = log.find("Using 16-bit primary buffer instead of requested 8-bit.");
    const size_t to8 = log.find("Using 8-bit primary buffer instead of requested 16-bit.");
    ASSERT_NE(to16, std::string::npos) << log;
    ASSERT_NE(to8, std::string::npos) << log;
    // With neither width on offer, the 8-bit request first turns to 16 and then back to 8. Both
    // messages appear in that order, and the buffer ends up at 8 bits.
    EXPECT_LT(to16, to8);
    plat::WaveFormat format;
    auto* m = static_cast<AudioManager_Win32*>(GetAudioManager());
    ASSERT_EQ(m->GetPrimaryBuffer()->GetFormat(&format), plat::DS_OK);
    EXPECT_EQ(format.bitsPerSample, 8);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(m->GetDevice()->GetOutputRate(), 22050u);
    // This global outlives the manager, so it is put back for the tests that follow.
    g_audioBitsPerSample = 16;
}

// With -nods, Create returns false but still leaves a manager behind, whose calls do nothing
// except log. The code that uses it therefore needs no null checks.
TEST_F(AudioManagerTest, NodsLeavesAudioDisabledAndOnlyLogging) {
    AudioManagerDestroy();
    Cmdline cmdline;
    cmdline.Parse("-nods");
    Cmdline* saved = g_pCmdline;
    g_pCmdline = &cmdline;
    // Creating a disabled manager switches the sound log on and makes it flush. Both settings are
    // saved here and restored after the check.
    const uint32_t soundFlags = LogSound().m_flags;
    const uint8_t soundEnabled = LogSound().m_enabled;
    EXPECT_FALSE(AudioManager_Win32::Create(nullptr));
    // Restored at once, because the global points at a local object.
    g_pCmdline = saved;
    EXPECT_TRUE(LogSound().m_flags & LogSource::FLUSH);
    EXPECT_TRUE(LogSound().m_enabled);
    LogSound().m_flags = soundFlags;
    LogSound().m_enabled = soundEnabled;
    AudioManager* m = GetAudioManager();
    ASSERT_NE(m, nullptr);
    LogCapture capture({&LogAudio(), &LogSound()});
    m->Pause();
    m->Unpause();
    m->Update(0.1f);
    EXPECT_FALSE(m->IsPaused());
    // A one-shot nobody could own is freed at once; a looping one is handed out silent.
    EXPECT_EQ(AudioPlaySound2D("tone", 0, nullptr), nullptr);
    AudioSound2D* hum = AudioPlaySound2D("hum", 0, nullptr);
    ASSERT_NE(hum, nullptr);
    EXPECT_EQ(hum->GetBuffer(), nullptr);
    delete hum;
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("Pause called while audio was not enabled."), std::string::npos);
    EXPECT_NE(log.find("Unpause called while audio was not enabled."), std::string::npos);
    EXPECT_NE(log.find("Update called while audio was not enabled."), std::string::npos);
    EXPECT_NE(log.find("Sound tone.wav requested."), std::string::npos);
    // Neither the refused one-shot nor the deleted loop may keep an instance counted, or later
    // plays would run into the instance limit.
    EXPECT_EQ(g_pSoundTable->Find("tone")->instanceCount, 0);
    EXPECT_EQ(g_pSoundTable->Find("hum")->instanceCount, 0);
    LogCapture again({&LogAudio()});
    // The disabled manager counts as created too.
    EXPECT_FALSE(AudioManager_Win32::Create(nullptr));
    EXPECT_NE(again.Finish().find("Audio manager already created."), std::string::npos);
}

// The function returns the code it was given and remembers the name of the last failure, so it can
// wrap a call without changing its result.
TEST(DirectSoundResultNameTest, NamesKnownCodesAndUnknownOnes) {
    DirectSoundResultName(plat::DSERR_BUFFERLOST);
    EXPECT_STREQ(DirectSoundLastResultName(), "DSERR_BUFFERLOST");
    EXPECT_EQ(DirectSoundResultName(-12345), -12345);
    EXPECT_STREQ(DirectSoundLastResultName(), "UNKNOWN");
    DirectSoundResultName(plat::DS_OK);  // success leaves the name alone
    EXPECT_STREQ(DirectSoundLastResultName(), "UNKNOWN");
}

}  // namespace
}  // namespace audiotest
