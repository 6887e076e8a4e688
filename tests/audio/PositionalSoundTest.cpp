// Positional sounds on the null driver: the audible set and its priority
// order, one-shots that are not heard, refusals that delete the source.
#include "AudioFixture.h"
#include "audio/AudioSound3D.h"

namespace audiotest {
namespace {

// A fixed point that counts its deletion.
struct PointSource : AudioEntity {
    PointSource(const Vector3& at, int* deleted) : p(at), deleted(deleted) {}
    ~PointSource() override {
        if (deleted) ++*deleted;
    }
    bool IsValid() override { return true; }
    bool IsAudible() override { return true; }
    void GetPositionAndVelocity(Vector3& position, Vector3& velocity, float) override {
        position = p;
        velocity = Vector3();
    }
    Vector3 p;
    int* deleted;
};

class PositionalSoundTest : public AudioTest {
protected:
    std::string SoundCsv() const override {
        return "drone, \"drone.wav\", 1.0, true, 16, 10.0, 1000.0, Effects, 0.2\n"
               "ping, \"ping.wav\", 1.0, false, 16, 10.0, 1000.0, Effects, 0.2\n"
               "ENDTABLE\n";
    }
    void WriteExtraFiles() override {
        m_tree.Write("sounds/effects/drone.wav", Wave(Sine(220, 0.5, 0.5)));
        m_tree.Write("sounds/effects/ping.wav", Wave(Sine(660, 0.5, 0.5)));
    }
    void SetUp() override {
        AudioTest::SetUp();
        m_profile.m_interface.values[5] = 8;
    }
    void TearDown() override {
        DeleteAll3DSounds();
        AudioTest::TearDown();
    }
    static AudioSound3D* Find(const Vector3& at) {
        for (int32_t i = 0; i < Audio3DSoundCount(); ++i)
            if (Audio3DSoundAt(i)->GetPosition().x == at.x) return Audio3DSoundAt(i);
        return nullptr;
    }
    void Run(int updates) {
        for (int i = 0; i < updates; ++i) {
            GetAudioManager()->Update(0.02f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Positions are taken at the update: a sound moved since is not found yet.
bool Sounding(const AudioSound3D* s) {
    return s && (s->GetState() == AudioSound3D::kSounding || s->GetState() == AudioSound3D::kFadingIn);
}

TEST_F(PositionalSoundTest, OnlyTheLoudestSoundAndTheRestWaitUntilRaised) {
    std::vector<PointSource*> sources;
    for (int i = 0; i < 12; ++i) {
        auto* source = new PointSource(Vector3(float(20 + 10 * i), 0.0f, 0.0f), nullptr);
        sources.push_back(source);
        ASSERT_NE(AudioPlaySound3DOnAudioEntity("drone", source, 0, nullptr), nullptr);
    }
    ASSERT_TRUE(PumpUntil([] {
        int sounding = 0;
        for (int32_t i = 0; i < Audio3DSoundCount(); ++i) sounding += Sounding(Audio3DSoundAt(i));
        return sounding == 8;
    }));
    Run(5);
    for (int i = 0; i < 12; ++i) {
        const AudioSound3D* s = Find(sources[size_t(i)]->p);
        ASSERT_NE(s, nullptr);
        if (i < 8) {
            EXPECT_TRUE(Sounding(s)) << i;
        } else {
            // The four lowest never won a place: their buffer is not even loaded.
            EXPECT_EQ(s->GetState(), AudioSound3D::kNew) << i;
        }
    }
    // The far four come nearest, the near ones go far: the roles swap and the
    // silenced loopers wait ready, their buffers stopped.
    for (int i = 0; i < 12; ++i) sources[size_t(i)]->p.x = i < 8 ? float(500 + i) : float(11 + i);
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 8; i < 12; ++i)
            if (!Sounding(Find(sources[size_t(i)]->p))) return false;
        return true;
    }));
    int ready = 0;
    for (int i = 0; i < 8; ++i) {
        const AudioSound3D* s = Find(sources[size_t(i)]->p);
        ASSERT_NE(s, nullptr);
        if (s->GetState() == AudioSound3D::kReady) {
            ++ready;
            EXPECT_FALSE(const_cast<AudioSound3D*>(s)->IsPlaying()) << i;
        }
    }
    EXPECT_EQ(ready, 4);
    // Raised again, a waiting one resumes.
    for (int i = 0; i < 12; ++i) sources[size_t(i)]->p.x = float(20 + 10 * i);
    ASSERT_TRUE(PumpUntil([&] { return Sounding(Find(sources[0]->p)); }));
}

// An engine's hum is faded in as soon as it is made, before its buffer is
// loaded: it loads, starts and fades in, and the update never asks a buffer
// it does not have.
TEST_F(PositionalSoundTest, AFadeBeforeTheBufferIsLoadedStartsTheSoundWhenItIs) {
    auto* source = new PointSource(Vector3(20, 0, 0), nullptr);
    AudioSound3D* drone = AudioPlaySound3DOnAudioEntity("drone", source, 0, nullptr);
    ASSERT_NE(drone, nullptr);
    ASSERT_EQ(drone->GetState(), AudioSound3D::kNew);
    drone->FadeIn();
    drone->FadeTo(0.1f);
    EXPECT_EQ(drone->GetState(), AudioSound3D::kNew);
    ASSERT_TRUE(PumpUntil([&] { return Sounding(drone); }));
    Run(3);
    EXPECT_TRUE(Sounding(drone));
    EXPECT_TRUE(drone->IsPlaying());
}

TEST_F(PositionalSoundTest, UnheardOneShotGoesOneUpdateLater) {
    m_profile.m_interface.values[5] = 1;
    ASSERT_NE(AudioPlaySound3DOnAudioEntity("drone", new PointSource(Vector3(10, 0, 0), nullptr), 0, nullptr),
              nullptr);
    ASSERT_TRUE(PumpUntil([] { return Audio3DSoundCount() == 1 && Sounding(Audio3DSoundAt(0)); }));
    int deleted = 0;
    // A one-shot is owned by the update: none is handed out, even when it plays.
    EXPECT_EQ(
        AudioPlaySound3DOnAudioEntity("ping", new PointSource(Vector3(500, 0, 0), &deleted), 0, nullptr),
        nullptr);
    ASSERT_EQ(Audio3DSoundCount(), 2);
    GetAudioManager()->Update(0.01f);
    EXPECT_EQ(Audio3DSoundCount(), 2);
    EXPECT_EQ(Find(Vector3(500, 0, 0))->GetState(), AudioSound3D::kDead);
    GetAudioManager()->Update(0.01f);
    EXPECT_EQ(Audio3DSoundCount(), 1);
    EXPECT_EQ(deleted, 1);
}

TEST_F(PositionalSoundTest, OneShotBeyondItsMaximumIsRefusedAndItsSourceDeleted) {
    int deleted = 0;
    EXPECT_EQ(
        AudioPlaySound3DOnAudioEntity("ping", new PointSource(Vector3(1001, 0, 0), &deleted), 0, nullptr),
        nullptr);
    EXPECT_EQ(Audio3DSoundCount(), 0);
    EXPECT_EQ(deleted, 1);
    // Refused by the table too: the source goes all the same.
    EXPECT_EQ(AudioPlaySound3DOnAudioEntity("no_such", new PointSource(Vector3(), &deleted), 0, nullptr),
              nullptr);
    EXPECT_EQ(deleted, 2);
    g_bDisable3DSounds = 1;
    EXPECT_EQ(AudioPlaySound3DOnAudioEntity("drone", new PointSource(Vector3(), &deleted), 0, nullptr),
              nullptr);
    g_bDisable3DSounds = 0;
    EXPECT_EQ(deleted, 3);
}

// A listener standing on a source, or two sources alike: no NaN, and the
// order of equals is the order they were made in.
TEST_F(PositionalSoundTest, ListenerOnASourceAndEqualPrioritiesKeepAStrictOrder) {
    m_profile.m_interface.values[5] = 2;
    std::vector<AudioSound3D*> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(
            AudioPlaySound3DOnAudioEntity("drone", new PointSource(Vector3(0, 0, 0), nullptr), 0, nullptr));
    GetAudioManager()->Update(0.01f);
    for (int32_t i = 0; i < Audio3DSoundCount(); ++i) {
        EXPECT_FALSE(std::isnan(Audio3DSoundAt(i)->GetPriority()));
        EXPECT_FLOAT_EQ(Audio3DSoundAt(i)->GetPriority(), 10.0f);  // minimum / a floor of 1
        EXPECT_EQ(Audio3DSoundAt(i), made[size_t(i)]);
    }
    EXPECT_EQ(made[2]->GetState(), AudioSound3D::kNew);
}

}  // namespace
}  // namespace audiotest
