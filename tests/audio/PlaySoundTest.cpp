// Playing sounds: instance limits, looping, groups and their random choice,
// volumes, stopping and fading.
#include "AudioFixture.h"
#include "services/SRandom.h"

namespace audiotest {
namespace {

// Starts sounds by name from the fixture's table and checks what they leave behind: the instance
// count in each record, the list of live sounds, the end callback and the volume set on the
// buffer. Loading and playing go on across updates, so tests pump until a buffer exists or a sound
// is gone. The callback counter and the random generators are globals, so a test that uses them
// sets or saves them first.
class PlaySoundTest : public AudioTest {};

int g_ended = 0;
void CountEnd(AudioSound*) { ++g_ended; }

TEST_F(PlaySoundTest, InstanceLimitRefusesUntilOneIsDeleted) {
    DbSoundInfo* limited = g_pSoundTable->Find("limited");
    AudioSound2D* a = AudioPlaySound2D("limited", 0, nullptr);
    AudioSound2D* b = AudioPlaySound2D("limited", 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(limited->instanceCount, 2);
    EXPECT_EQ(AudioPlaySound2D("limited", 0, nullptr), nullptr);
    DeleteSoundLocked(a);
    EXPECT_EQ(limited->instanceCount, 1);
    AudioSound2D* c = AudioPlaySound2D("limited", 0, nullptr);
    EXPECT_NE(c, nullptr);
    // Finished one-shots are deleted during the updates, so from here on only safe pointers can
    // tell whether they still exist.
    LSafePointer<AudioSound> pb(b), pc(c);
    ASSERT_TRUE(PumpUntil([&] { return !pb && !pc; }));
    EXPECT_EQ(limited->instanceCount, 0);
    // An absent name gets the default record and is refused; so is a limit of 0.
    EXPECT_EQ(AudioPlaySound2D("no_such_sound", 0, nullptr), nullptr);
    EXPECT_EQ(AudioPlaySound2D("full_a", 0, nullptr), nullptr);
    EXPECT_EQ(AudioPlaySound2D(nullptr, 0, nullptr), nullptr);
}

TEST_F(PlaySoundTest, LoopingStopFadesAndGivesItsInstanceBackOnce) {
    DbSoundInfo* hum = g_pSoundTable->Find("hum");
    g_ended = 0;
    AudioSound2D* sound = AudioPlaySound2D("hum", 0, &CountEnd);
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->IsLooping());  // the record loops
    ASSERT_TRUE(PumpUntil([&] { return sound->GetBuffer() != nullptr; }));
    EXPECT_EQ(hum->instanceCount, 1);
    EXPECT_TRUE(sound->Stop());
    EXPECT_TRUE(sound->IsFadingOut());
    // The instance is given back when the stop begins, not when the fade ends, so a new sound can
    // start during the fade.
    EXPECT_EQ(hum->instanceCount, 0);
    ASSERT_TRUE(PumpUntil([&] { return !sound->IsFadingOut(); }, 0.05f));
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.0f);
    EXPECT_FALSE(sound->IsPlaying());
    // Still listed, silent and paused; playing again takes the instance again.
    EXPECT_EQ(LiveSoundCount(), 1);
    EXPECT_TRUE(sound->Play());
    EXPECT_EQ(hum->instanceCount, 1);
    EXPECT_TRUE(sound->Play());  // one take per sound
    EXPECT_EQ(hum->instanceCount, 1);
    delete sound;
    EXPECT_EQ(hum->instanceCount, 0);
    // One call in all, although the sound was stopped, played again and then deleted.
    EXPECT_EQ(g_ended, 1);
    EXPECT_EQ(LiveSoundCount(), 0);
    // The caller's loop bit on a non-looping record stays; Stop deletes it.
    AudioSound2D* tone = AudioPlaySound2D("tone", kSoundLoops, &CountEnd);
    ASSERT_NE(tone, nullptr);
    EXPECT_TRUE(tone->IsLooping());
    // The pointer must not be used after this call.
    EXPECT_TRUE(tone->Stop());
    EXPECT_EQ(g_ended, 2);
}

TEST_F(PlaySoundTest, GroupsDrawFromTheFreeGeneratorOnly) {
    SRandom sync(1234, false);
    SRandom* savedSync = g_syncRandom;
    // The synchronised generator is replaced by a local one whose state is compared at the end:
    // picking a sound must not draw from it. The saved pointer has to go back before the local one
    // goes out of scope.
    g_syncRandom = &sync;
    const uint32_t syncState = sync.GetState();

    const uint32_t freeState = g_freeRandom->GetState();
    EXPECT_STREQ(AudioPickSoundFromSoundGroup("SOLO"), "tone");
    EXPECT_EQ(g_freeRandom->GetState(), freeState);  // one member: no draw

    const char* pick = AudioPickSoundFromSoundGroup("pair");
    ASSERT_NE(pick, nullptr);
    EXPECT_TRUE(std::string(pick) == "tone" || std::string(pick) == "hum");
    EXPECT_NE(g_freeRandom->GetState(), freeState);

    const uint32_t beforeFull = g_freeRandom->GetState();
    EXPECT_EQ(AudioPickSoundFromSoundGroup("full"), nullptr);  // all at their limits
    // Starts from the state before the pick and draws once; equal states afterwards mean that the
    // refused pick drew once too.
    SRandom replay(0, false);
    replay.SetState(beforeFull, 0);
    replay.Rand(3);
    EXPECT_EQ(g_freeRandom->GetState(), replay.GetState());  // exactly one draw

    EXPECT_EQ(AudioPickSoundFromSoundGroup("no_such_group"), nullptr);
    EXPECT_EQ(AudioPickSoundFromSoundGroup(nullptr), nullptr);
    EXPECT_EQ(sync.GetState(), syncState);
    g_syncRandom = savedSync;
}

TEST_F(PlaySoundTest, VolumeFollowsLevelRecordAndScale) {
    AudioSound2D* sound = AudioPlaySound2D("hum", 0, nullptr);
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return sound->GetBuffer() != nullptr; }));
    int32_t db = 0;
    ASSERT_EQ(sound->GetBuffer()->GetVolume(&db), plat::DS_OK);
    // 2000 * log10(0.75) is -249.88, and rounding down gives -250.
    EXPECT_EQ(db, -250);  // level 20, volume 1.0, 0.75 global
    m_profile.m_interface.values[kSoundVolumeEffects] = 0;
    ApplyAllVolumes();
    sound->GetBuffer()->GetVolume(&db);
    EXPECT_EQ(db, -10000);
    m_profile.m_interface.values[kSoundVolumeEffects] = 10;
    GetAudioManager()->SetVolumeScale(0.5f);
    // Level 10 of 20 gives 0.5, times the record's 1.0, the global 0.75 and the scale 0.5.
    EXPECT_NEAR(GetSoundVolume(sound), 0.1875f, 1e-6f);
    sound->GetBuffer()->GetVolume(&db);
    EXPECT_EQ(db, int32_t(std::floor(2000.0 * std::log10(double(GetSoundVolume(sound))))));
    GetAudioManager()->StopAll();
    EXPECT_EQ(LiveSoundCount(), 0);
    // StopAll also puts the scale back to 1, so the 0.5 set above does not carry over to later
    // sounds.
    EXPECT_FLOAT_EQ(GetAudioManager()->m_volumeScale, 1.0f);
    EXPECT_EQ(AudioVolumeToHundredthsDb(1.0f), 0);
    EXPECT_EQ(AudioVolumeToHundredthsDb(0.0f), -10000);
    // The formula would give -14000, so the result is held at the floor of -10000.
    EXPECT_EQ(AudioVolumeToHundredthsDb(1e-7f), -10000);
}

TEST_F(PlaySoundTest, VoiceFilesComeFromTheVoiceFolder) {
    AudioSound2D* line = AudioPlaySound2D("voice_line", 0, nullptr);
    ASSERT_NE(line, nullptr);
    LSafePointer<AudioSound> p(line);
    // The wait also ends if the sound is deleted, and the next check then reports that case.
    ASSERT_TRUE(PumpUntil([&] { return !p || p->GetBuffer(); }));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetVolumeType(), kSoundVolumeVoice);
    EXPECT_EQ(p->GetOriginalFrequency(), 22050u);
}

}  // namespace
}  // namespace audiotest
