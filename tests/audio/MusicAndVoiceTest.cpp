// Streamed music and the jukebox, the voice queue and the overlay streams,
// on the null driver.
#include "AudioFixture.h"
#include "OggFixture.h"
#include "audio/AudioStream.h"
#include "audio/JukeBox.h"
#include "audio/VoiceQueue.h"

namespace audiotest {
namespace {

// Exercises the jukebox, disk streams, voice queue and overlay streams through their global entry
// points. SetUp brings the jukebox to a known state and TearDown empties it, the queue and the
// hooks again, because this state is shared between tests. Fades, guards and delays run on the
// seconds handed to the update calls, so most tests step them without waiting. Stream buffers play
// in real time, so tests that need a stream to end pump updates with short sleeps in between.
class MusicAndVoiceTest : public AudioTest {
protected:
    // The fifth column is the instance limit. It is 0 for "gone", so that line is refused when its
    // turn comes, and 8 for "amb", so several ambiences can overlap without hitting the limit.
    std::string SoundCsv() const override {
        return "v1, \"v1.wav\", 1.0, false, 4, 1.0, 1.0, Voice, 0.5\n"
               "v2, \"v2.wav\", 1.0, false, 4, 1.0, 1.0, Voice, 0.5\n"
               "v3, \"v3.wav\", 1.0, false, 4, 1.0, 1.0, Voice, 0.5\n"
               "long, \"long.wav\", 1.0, false, 4, 1.0, 1.0, Voice, 0.5\n"
               "gone, \"gone.wav\", 1.0, false, 0, 1.0, 1.0, Voice, 0.5\n"
               "amb, \"amb.wav\", 0.5, false, 8, 1.0, 1.0, Effects, 0.5\n"
               "ENDTABLE\n";
    }
    // The short lines last 0.05 s and "long" lasts 6 s, so a test can keep the queue busy with
    // "long" and end it at a chosen moment by deleting the sound.
    void WriteExtraFiles() override {
        for (const char* f : {"v1.wav", "v2.wav", "v3.wav", "gone.wav"})
            m_tree.Write(std::string("sounds/voiceover/ingame/") + f, Wave(Sine(300, 0.05, 0.5)));
        m_tree.Write("sounds/voiceover/ingame/long.wav", Wave(Sine(300, 6.0, 0.5)));
        m_tree.Write("sounds/effects/amb.wav", Wave(Sine(200, 3.0, 0.5)));
        // With a single member this group can only yield "amb", so the instance count of "amb"
        // tells how many ambiences the queue has started.
        m_tree.Write("dbsoundgroups.csv", "VX_GRP_CND_BridgeAmbients, [amb]\nENDTABLE\n");
        const std::string tune = EncodeOgg(2, 44100, StereoTone(220.0, 6.0, 0.3, 44100));
        // All four names hold the same bytes, because the jukebox tests tell tunes apart by name
        // and not by content.
        for (const char* f : {"tune_a.ogg", "tune_b.ogg", "tune_c.ogg", "ShipLost_1.ogg"})
            m_tree.Write(std::string("sounds/music/") + f, tune);
        // A short one-shot at a high rate: a half is 1.7 s.
        m_tree.Write("sounds/music/short.ogg", EncodeOgg(2, 96000, StereoTone(440.0, 2.5, 0.3, 96000)));
        // No samples at all: the file has its Vorbis headers and an end of stream, but nothing to
        // decode.
        m_tree.Write("sounds/music/empty.ogg", EncodeOgg(2, 44100, {}));
    }
    void SetUp() override {
        AudioTest::SetUp();
        JukeBox& j = GetJukeBox();
        j.StopAll();
        j.ClearTrackLists();
        j.SetUseOwnLists(true);
        j.SetDynamicMusic(true);
        j.Update(5.0f);  // the 5 s guard and the fade timer start afresh
        GetVoiceQueueServices().localRaceIndex = [] { return int32_t(1); };
    }
    void TearDown() override {
        // Clearing the hook here rather than in the test that sets it means a failed ASSERT cannot
        // leave it in place for the next test.
        GetAudioViewHooks().gameViewMode = nullptr;
        GetVoiceQueueServices().localRaceIndex = nullptr;
        GetJukeBox().StopAll();
        GetJukeBox().ClearTrackLists();
        GetJukeBox().SetUseOwnLists(false);
        AudioQueueClear();
        AudioTest::TearDown();
    }
    // Each step is a quarter of a second of jukebox time, so Steps(10) is 2.5 s. The audio manager
    // is not updated and no real time is waited for.
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) GetJukeBox().Update(0.25f);
    }
    // The jukebox's time runs fast beside the real time the streams play in.
    template <typename Pred>
    bool PlayUntil(Pred pred) {
        // At least 7.5 s of real time in all, while the jukebox sees up to 375 s. The 5 s guard
        // therefore passes in 20 rounds, about a tenth of a second.
        for (int i = 0; i < 1500; ++i) {
            if (pred()) return true;
            GetAudioManager()->Update(0.01f);
            GetJukeBox().Update(0.25f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more so that the effect of the last round still counts.
        return pred();
    }
    // With no current track this gives an empty string, so a comparison fails cleanly instead of
    // reading through a null pointer.
    static std::string CurrentFile() {
        AudioMusic2D* t = GetJukeBox().GetTrack(GetJukeBox().GetCurrentTrack());
        return t ? t->GetName().c_str() : "";
    }
};

// A name that already contains ".ogg" stays as it is, even with more text after it. Otherwise the
// extension is replaced, or added when the name is too short to have one.
TEST_F(MusicAndVoiceTest, StreamNamesBecomeTheirOggFile) {
    EXPECT_STREQ(AudioDiskStreaming::StreamFileName("theme.wav").c_str(), "theme.ogg");
    EXPECT_STREQ(AudioDiskStreaming::StreamFileName("a.ogg.bak").c_str(), "a.ogg.bak");
    EXPECT_STREQ(AudioDiskStreaming::StreamFileName("ab").c_str(), "ab.ogg");  // nothing cut before its start
    EXPECT_STREQ(AudioDiskStreaming::StreamFileName("").c_str(), ".ogg");
}

TEST_F(MusicAndVoiceTest, TunesFadeInIn2Point5SecondsAndOutIn5) {
    JukeBox& j = GetJukeBox();
    ASSERT_TRUE(j.Play("tune_a.ogg", nullptr));
    AudioMusic2D* t = j.GetTrack(j.GetCurrentTrack());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_fadeState, AudioMusic2D::kFadingIn);
    // 5 steps are 1.25 s, half of the 2.5 s fade in.
    Steps(5);
    EXPECT_NEAR(t->GetVolume(), 0.5f, 1e-4f);
    Steps(5);
    EXPECT_NEAR(t->GetVolume(), 1.0f, 1e-4f);
    // Full volume is reached at 2.5 s; the state is checked one step later, so the test does not
    // depend on which update makes the switch.
    Steps(1);
    EXPECT_EQ(t->m_fadeState, AudioMusic2D::kSteady);
    // The safe pointer turns null when the track is deleted. The raw pointer may be read only
    // while the fade still runs.
    LSafePointer<AudioSound> alive(t);
    j.FadeOut();
    // A tune that is fading out no longer counts as playing, although it can still be heard for 5
    // s.
    EXPECT_FALSE(j.IsPlaying());
    Steps(10);
    EXPECT_NEAR(t->GetVolume(), 0.5f, 1e-3f);
    Steps(10);
    EXPECT_NEAR(t->GetVolume(), 0.0f, 1e-3f);
    Steps(2);
    EXPECT_FALSE(alive);  // faded out, then gone; no next tune
    EXPECT_EQ(j.GetTrack(1), nullptr);
    EXPECT_EQ(j.GetTrack(2), nullptr);
}

TEST_F(MusicAndVoiceTest, PlayRefusals) {
    JukeBox& j = GetJukeBox();
    // The file exists and no tune has started, so neither a missing file nor the 5 s guard
    // explains this refusal: it is the name.
    EXPECT_FALSE(j.Play("ShipLost_1.ogg", nullptr));
    ASSERT_TRUE(j.Play("tune_a.ogg", nullptr));
    EXPECT_FALSE(j.Play("tune_b.ogg", nullptr));  // within 5 s
    // Lets the guard run out, so that the refusals below have their own causes.
    j.Update(5.0f);
    EXPECT_FALSE(j.Play("tune_a.ogg", nullptr));  // already on a track
    m_profile.m_interface.values[kSoundVolumeMusic] = 0;
    EXPECT_FALSE(j.Play("tune_b.ogg", nullptr));
    // The same call succeeds once the level is back, which shows that the zero music level alone
    // had refused it.
    m_profile.m_interface.values[kSoundVolumeMusic] = 20;
    EXPECT_TRUE(j.Play("tune_b.ogg", nullptr));
}

TEST_F(MusicAndVoiceTest, MoodsChangeOnlyWhenTheyDifferAndAnEventTuneHolds) {
    JukeBox& j = GetJukeBox();
    j.AddTrack("tune_a.ogg", 1, 0, 0.7f, true);
    j.AddTrack("tune_b.ogg", 2, 0, 0.8f, true);
    j.AddTrack("tune_c.ogg", 3, 1, 0.9f, false);
    j.AddTrack("tune_c.ogg", 3, 0, 0.9f, false);  // no list: ignored
    j.SetMood(1, 0);
    EXPECT_EQ(j.GetMood(), 1);
    EXPECT_EQ(CurrentFile(), "tune_a.ogg");
    // Each change of mood is preceded by 5 s, or the guard between tunes would refuse the new one.
    j.Update(5.0f);
    j.SetMood(1, 7);  // same mood, another parameter: nothing
    EXPECT_EQ(j.GetMoodParameter(), 0);
    EXPECT_EQ(CurrentFile(), "tune_a.ogg");
    j.SetMood(2, 0);
    EXPECT_EQ(CurrentFile(), "tune_b.ogg");
    j.Update(5.0f);
    j.SetMood(3, 1);
    EXPECT_EQ(CurrentFile(), "tune_c.ogg");
    EXPECT_FALSE(j.GetTrack(j.GetCurrentTrack())->IsLooping());  // an event tune plays once
    j.Update(5.0f);
    // The guard has run out here as well, so it is the event mood that keeps the tune and not the
    // time.
    j.SetMood(2, 0);  // mood 3 holds
    EXPECT_EQ(j.GetMood(), 3);
    EXPECT_EQ(CurrentFile(), "tune_c.ogg");
}

TEST_F(MusicAndVoiceTest, AListPlaysEachEntryOnceThenTheSameOrderAgain) {
    JukeBox& j = GetJukeBox();
    for (const char* f : {"tune_a.ogg", "tune_b.ogg", "tune_c.ogg"}) j.AddTrack(f, 1, 0, 1.0f, true);
    j.SetMood(1, 0);
    std::vector<std::string> order{CurrentFile()};
    for (int i = 0; i < 5; ++i) {
        // 23 steps are 5.75 s: more than the 5 s guard and the 5 s fade out, with three steps to
        // spare for the old track to be removed.
        Steps(23);  // the tune before has faded out and gone
        ASSERT_TRUE(j.Advance());
        order.push_back(CurrentFile());
    }
    // Six names are collected. The first three must all differ and the next three must repeat
    // them, for instance b, c, a, b, c, a.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.begin() + 3).size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(order[size_t(i)], order[size_t(i) + 3]);
}

TEST_F(MusicAndVoiceTest, AVictoryTunePlaysOutAndTheMusicGoesBackToMoodOne) {
    JukeBox& j = GetJukeBox();
    j.AddTrack("short.ogg", 3, 1, 1.0f, false);
    j.AddTrack("tune_a.ogg", 1, 0, 1.0f, true);
    j.SetMood(3, 1);
    ASSERT_EQ(CurrentFile(), "short.ogg");
    // The one-shot ends in real time, so stepping the jukebox alone would not get past it.
    ASSERT_TRUE(PlayUntil([&] { return CurrentFile() == "tune_a.ogg"; }));
    EXPECT_EQ(j.GetMood(), 1);
    EXPECT_TRUE(j.IsPlaying());
}

// The buffer has two halves of 1.7 s. The 2.5 s of sound fill the first and 0.8 s of the second.
// At the first switch, after 1.7 s, the stream reports that it is finished; at the second, after
// 3.4 s, the buffer stops.
TEST_F(MusicAndVoiceTest, AOneShotStreamIsFinishedOneSwitchBeforeItsBufferStops) {
    AudioMusic2D* m = AudioMusic2D::Create("short.ogg", kSoundPlaysWhilePaused | kSoundNoCache, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m->IsStreamPlaying(); }));
    EXPECT_TRUE(m->IsEndReached());  // 2.5 s fit in the first fill of 3.4 s
    int switches = 0, switchesAtFinish = -1;
    int32_t half = m->GetCurrentHalf();
    // The bound allows at least 5 s, more than the 3.4 s the buffer needs, so a stream that never
    // stops fails the test instead of hanging it.
    for (int i = 0; i < 1000 && m->IsStreamPlaying(); ++i) {
        GetAudioManager()->Update(0.01f);
        if (m->GetCurrentHalf() != half) {
            half = m->GetCurrentHalf();
            ++switches;
        }
        // Only the first report is kept; -1 means there has been none yet.
        if (m->IsFinished() && switchesAtFinish < 0) switchesAtFinish = switches;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(m->IsStreamPlaying());
    EXPECT_EQ(switchesAtFinish, 1);
    EXPECT_EQ(switches, 2);
    DeleteSoundLocked(m);
}

// A looping fill that goes back to the start at the end of the data would never get a sample here.
// Reaching the last line is the test, so a refused stream is accepted too.
TEST_F(MusicAndVoiceTest, ALoopingStreamWithNoSamplesPlaysSilenceAndDoesNotSpin) {
    AudioMusic2D* m = AudioMusic2D::Create("empty.ogg", kSoundLoops | kSoundNoCache, nullptr);
    if (m) {
        PumpUntil([&] { return m->IsStreamPlaying(); });
        GetAudioManager()->Update(0.01f);
        DeleteSoundLocked(m);
    }
    SUCCEED() << "the fill returned";
}

// ---- the voice queue --------------------------------------------------------------

TEST_F(MusicAndVoiceTest, OneKeyKeepsTheFileOfTheHigherLevel) {
    // Key 7 gets the lower level first and key 8 the higher, so the result cannot depend on the
    // order of arrival. The 5 s delay keeps all of them pending.
    AudioQueueVoiceLine("v1", 1, true, 1, 7, 5.0f, false);
    AudioQueueVoiceLine("v2", 1, true, 2, 7, 5.0f, false);
    AudioQueueVoiceLine("v1", 1, true, 2, 8, 5.0f, false);
    AudioQueueVoiceLine("v2", 1, true, 1, 8, 5.0f, false);
    EXPECT_EQ(AudioQueuePendingCount(), 2);
    EXPECT_STREQ(AudioQueuePendingFile(7), "v2");
    EXPECT_STREQ(AudioQueuePendingFile(8), "v1");
}

TEST_F(MusicAndVoiceTest, DueLinesPlayInOrderAndAFrontLineGoesFirst) {
    g_iDisableSoundASynchStreaming = 1;
    AudioQueueVoiceLine("v2", 1, true, -1, -1, 0.5f, false);
    AudioQueueVoiceLine("long", 1, true, -1, -1, 0.0f, false);
    // "long" starts at once and "v2" has 0.49 s left. Both have key -1, which does not make one
    // replace the other.
    AudioQueueUpdate(0.01f);
    ASSERT_NE(AudioQueueCurrentSound(), nullptr);
    EXPECT_STREQ(AudioQueueCurrentSound()->GetName().c_str(), "long.wav");
    AudioQueueVoiceLine("v3", 2, true, -1, -1, 0.2f, false);
    AudioQueueUpdate(0.6f);  // v2 and v3 fall due while "long" plays: v3 to the front
    EXPECT_EQ(AudioQueueFifoCount(), 2);
    // No queue update follows: deleting the current sound is itself what starts the next line.
    DeleteSoundLocked(AudioQueueCurrentSound());  // "long" ends
    ASSERT_NE(AudioQueueCurrentSound(), nullptr);
    EXPECT_STREQ(AudioQueueCurrentSound()->GetName().c_str(), "v3.wav");
}

TEST_F(MusicAndVoiceTest, ARefusedLineDoesNotHoldBackTheNext) {
    g_iDisableSoundASynchStreaming = 1;
    AudioQueueVoiceLine("long", 1, true, -1, -1, 0.0f, false);
    AudioQueueUpdate(0.01f);
    AudioQueueVoiceLine("gone", 1, true, -1, -1, 0.0f, false);  // its limit is 0
    AudioQueueVoiceLine("v1", 1, true, -1, -1, 0.0f, false);
    AudioQueueUpdate(0.01f);
    // "gone" is next in line and is refused, so the same deletion must move on to "v1".
    DeleteSoundLocked(AudioQueueCurrentSound());
    ASSERT_NE(AudioQueueCurrentSound(), nullptr);
    EXPECT_STREQ(AudioQueueCurrentSound()->GetName().c_str(), "v1.wav");
}

TEST_F(MusicAndVoiceTest, NoVoiceLevelOrACutSceneQueuesNothing) {
    m_profile.m_interface.values[kSoundVolumeVoice] = 0;
    AudioQueueVoiceLine("v1", 1, true, -1, -1, 1.0f, false);
    EXPECT_EQ(AudioQueuePendingCount(), 0);
    m_profile.m_interface.values[kSoundVolumeVoice] = 20;
    AudioQueueVoiceLine("v1", 1, true, -1, -1, 1.0f, false);
    EXPECT_EQ(AudioQueuePendingCount(), 1);
    GetAudioViewHooks().gameViewMode = [] { return int32_t(8); };
    AudioQueueVoiceLine("v2", 1, true, -1, -1, 1.0f, false);
    EXPECT_EQ(AudioQueuePendingCount(), 1);
    // The line still has nearly all of its 1 s delay left, so it is dropped by the cut scene and
    // not played.
    AudioQueueUpdate(0.01f);
    EXPECT_EQ(AudioQueuePendingCount(), 0);
}

TEST_F(MusicAndVoiceTest, BridgeAmbienceEveryTwoSecondsOnlyWhileLinesPlayOrWait) {
    g_iDisableSoundASynchStreaming = 1;
    DbSoundInfo* amb = g_pSoundTable->Find("amb");
    AudioQueueVoiceLine("long", 1, true, -1, -1, 0.0f, false);
    AudioQueueUpdate(2.0f);  // whatever the timer held, it has reached 2 s
    ASSERT_NE(AudioQueueCurrentSound(), nullptr);
    EXPECT_EQ(amb->instanceCount, 1);
    AudioQueueUpdate(1.0f);
    EXPECT_EQ(amb->instanceCount, 1);
    AudioQueueUpdate(1.0f);
    EXPECT_EQ(amb->instanceCount, 2);
    // The 2.5 s that follow exceed the interval, so only the idle queue can explain that no third
    // ambience starts.
    DeleteSoundLocked(AudioQueueCurrentSound());
    AudioQueueUpdate(2.5f);  // nothing plays or waits: no ambience
    EXPECT_EQ(amb->instanceCount, 2);
}

TEST_F(MusicAndVoiceTest, OverlayStreamsAreNumberedOnceAndSilenceTheQueue) {
    g_iDisableSoundASynchStreaming = 1;
    const int32_t a = AudioOverlayPlayStream("v1.wav", kSoundVolumeVoice, kSoundNoCache, nullptr);
    const int32_t b = AudioOverlayPlayStream("long.wav", kSoundVolumeVoice, kSoundNoCache, nullptr);
    ASSERT_GT(a, 0);
    EXPECT_EQ(b, a + 1);
    EXPECT_TRUE(AudioOverlayStopStream(a));
    EXPECT_FALSE(AudioOverlayIsStreamPlaying(a));
    EXPECT_TRUE(AudioOverlayIsStreamPlaying(b));
    EXPECT_FALSE(AudioOverlayStopStream(a));
    AudioQueueVoiceLine("v2", 1, true, -1, -1, 0.0f, false);
    EXPECT_EQ(AudioQueuePendingCount(), 0);  // silenced while a stream plays
    // The number of the stopped stream is not used again; counting goes on from the last one
    // given.
    EXPECT_EQ(AudioOverlayPlayStream("v3.wav", kSoundVolumeVoice, kSoundNoCache, nullptr), b + 1);
    EXPECT_EQ(AudioOverlayPlayStream("missing.wav", kSoundVolumeVoice, 0, nullptr), -1);
}

}  // namespace
}  // namespace audiotest
