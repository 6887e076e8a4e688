// The sound device layer on OpenAL Soft's null driver: buffer formats and
// controls, locking, duplicates sharing samples, playing and stopping.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/PlatSound.h"

namespace {

// Gives each test its own device. Make leaves the outcome of a creation in m_lastResult, so a test
// can check why it got a null buffer.
class PlatSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before Create, because OpenAL Soft chooses its driver from this variable.
        // The last argument of 0 leaves a value already set outside in force.
        setenv("ALSOFT_DRIVERS", "null", 0);
        ASSERT_EQ(plat::SoundDevice::Create(&m_device), plat::DS_OK);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, and then there may be no device. The release
        // matters to the next test, since a second device is refused while one exists.
        if (m_device) m_device->Release();
    }
    // Builds a PCM format and asks the device for a buffer with it. The caller owns the result and
    // must release it; a refused request gives null.
    plat::SoundBuffer* Make(uint16_t channels, uint16_t bits, uint32_t bytes, uint32_t flags,
                            uint32_t rate = 22050) {
        m_format.formatTag = plat::WAVE_FORMAT_PCM;
        m_format.channels = channels;
        m_format.samplesPerSec = rate;
        m_format.bitsPerSample = bits;
        // One sample for every channel: 2 channels of 16 bits make 2 * 16 / 8 = 4 bytes, and at
        // 22050 Hz that is 88200 bytes a second.
        m_format.blockAlign = uint16_t(channels * bits / 8);
        m_format.avgBytesPerSec = m_format.blockAlign * rate;
        plat::SoundBufferDesc desc;
        desc.flags = flags;
        desc.bufferBytes = bytes;
        // The description holds a pointer to the format, which is a member here and so outlives
        // this call.
        desc.format = &m_format;
        plat::SoundBuffer* b = nullptr;
        m_lastResult = m_device->CreateSoundBuffer(desc, &b);
        return b;
    }
    plat::SoundDevice* m_device = nullptr;
    plat::WaveFormat m_format;
    plat::SoundResult m_lastResult = 0;
};

TEST_F(PlatSoundTest, FormatsAndControls) {
    for (uint16_t channels : {1, 2})
        for (uint16_t bits : {8, 16}) {
            plat::SoundBuffer* b = Make(channels, bits, 4096, plat::DSBCAPS_CTRLVOLUME);
            ASSERT_NE(b, nullptr) << channels << " " << bits;
            b->Release();
        }
    EXPECT_EQ(Make(1, 24, 4096, 0), nullptr);
    EXPECT_EQ(m_lastResult, plat::DSERR_BADFORMAT);
    EXPECT_EQ(Make(1, 16, 0, 0), nullptr);
    EXPECT_EQ(m_lastResult, plat::DSERR_INVALIDPARAM);

    // Made with no control flags, so volume, pan and frequency are each refused even though the
    // values are in range.
    plat::SoundBuffer* plain = Make(1, 16, 4096, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->SetVolume(-100), plat::DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(0), plat::DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(11025), plat::DSERR_CONTROLUNAVAIL);
    plain->Release();

    plat::SoundBuffer* b =
        Make(1, 16, 4096, plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN | plat::DSBCAPS_CTRLFREQUENCY);
    ASSERT_NE(b, nullptr);
    // Starts at a value the buffer was not given, so GetVolume has to write it for the check below
    // to pass.
    int32_t volume = 1;
    EXPECT_EQ(b->SetVolume(-250), plat::DS_OK);
    EXPECT_EQ(b->GetVolume(&volume), plat::DS_OK);
    EXPECT_EQ(volume, -250);
    EXPECT_EQ(b->SetVolume(-10001), plat::DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10000), plat::DS_OK);
    uint32_t hz = 0;
    EXPECT_EQ(b->SetFrequency(11025), plat::DS_OK);
    EXPECT_EQ(b->GetFrequency(&hz), plat::DS_OK);
    EXPECT_EQ(hz, 11025u);
    EXPECT_EQ(b->SetFrequency(0), plat::DS_OK);  // back to the format's rate
    b->GetFrequency(&hz);
    EXPECT_EQ(hz, 22050u);
    b->Release();
    EXPECT_STREQ(plat::SoundResultSymbol(plat::DSERR_CONTROLUNAVAIL), "DSERR_CONTROLUNAVAIL");
    EXPECT_EQ(plat::SoundResultSymbol(-1), nullptr);
}

TEST_F(PlatSoundTest, DuplicatesShareSamplesAndPlayOnTheirOwn) {
    // 22050 bytes at 2 bytes a sample are 11025 samples, which last 0.5 s at 22050 Hz.
    plat::SoundBuffer* b = Make(1, 16, 22050, plat::DSBCAPS_CTRLVOLUME);  // half a second
    ASSERT_NE(b, nullptr);
    void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(b->Lock(&data, &bytes), plat::DS_OK);
    EXPECT_EQ(bytes, 22050u);
    std::memset(data, 0x11, bytes);
    ASSERT_EQ(b->Unlock(), plat::DS_OK);
    EXPECT_EQ(b->Unlock(), plat::DSERR_INVALIDCALL);  // not locked

    plat::SoundBuffer* dup = nullptr;
    ASSERT_EQ(m_device->DuplicateSoundBuffer(b, &dup), plat::DS_OK);
    // The pattern was written through the original, so reading it through the duplicate shows the
    // shared memory.
    ASSERT_EQ(dup->Lock(&data, &bytes), plat::DS_OK);
    EXPECT_EQ(static_cast<uint8_t*>(data)[100], 0x11);  // the same samples
    dup->Unlock();

    uint32_t status = 0;
    // Looping keeps the duplicate playing until Stop, whatever the delay. The original's status
    // stays 0, because play state belongs to each buffer.
    ASSERT_EQ(dup->Play(true), plat::DS_OK);
    dup->GetStatus(&status);
    EXPECT_EQ(status, plat::DSBSTATUS_PLAYING | plat::DSBSTATUS_LOOPING);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // Gives the mixer time to move the position on; 60 ms is well short of the half second after
    // which the loop would wrap.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    dup->Stop();
    dup->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    uint32_t position = 0;
    dup->GetCurrentPosition(&position);
    EXPECT_GT(position, 0u);  // a stop keeps the position
    // Releasing the original first leaves the duplicate whole.
    b->Release();
    // Once marked lost, the buffer reports that state alone and refuses to play.
    dup->SetLostForTest(true);
    dup->GetStatus(&status);
    EXPECT_EQ(status, plat::DSBSTATUS_BUFFERLOST);
    EXPECT_EQ(dup->Play(false), plat::DSERR_BUFFERLOST);
    dup->Release();
}

TEST_F(PlatSoundTest, PrimaryBufferAndListener) {
    plat::SoundBufferDesc desc;
    // A primary buffer is described by its flags alone; size and format are left at their
    // defaults.
    desc.flags = plat::DSBCAPS_PRIMARYBUFFER;
    plat::SoundBuffer* flat = nullptr;
    ASSERT_EQ(m_device->CreateSoundBuffer(desc, &flat), plat::DS_OK);
    plat::SoundListener* listener = nullptr;
    // Without the 3D flag the primary buffer has no listener to give. The same description is then
    // used again with the flag added.
    EXPECT_EQ(m_device->GetListener(flat, &listener), plat::DSERR_NOINTERFACE);
    flat->Release();
    desc.flags |= plat::DSBCAPS_CTRL3D;
    plat::SoundBuffer* primary = nullptr;
    ASSERT_EQ(m_device->CreateSoundBuffer(desc, &primary), plat::DS_OK);
    ASSERT_EQ(m_device->GetListener(primary, &listener), plat::DS_OK);
    EXPECT_EQ(listener->SetDopplerFactor(0.0f), plat::DS_OK);
    EXPECT_EQ(listener->SetPosition({1, 2, 3}), plat::DS_OK);
    EXPECT_EQ(listener->SetOrientation({0, 0, 1}, {0, 1, 0}), plat::DS_OK);
    EXPECT_EQ(listener->CommitDeferredSettings(), plat::DS_OK);
    plat::SoundVector p;
    listener->GetPosition(&p);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    plat::WaveFormat f;
    // The fields have to agree: 2 channels of 16 bits make a block of 4 bytes, and 32000 * 4 =
    // 128000 bytes a second.
    f.formatTag = plat::WAVE_FORMAT_PCM;
    f.channels = 2;
    f.samplesPerSec = 32000;
    f.bitsPerSample = 16;
    f.blockAlign = 4;
    f.avgBytesPerSec = 128000;
    EXPECT_EQ(primary->SetFormat(f), plat::DS_OK);
    // Setting the primary buffer's format also changes the output rate the device reports.
    EXPECT_EQ(m_device->GetOutputRate(), 32000u);
    f.bitsPerSample = 12;
    EXPECT_EQ(primary->SetFormat(f), plat::DSERR_BADFORMAT);
    listener->Release();
    primary->Release();
    // One device per process.
    plat::SoundDevice* second = nullptr;
    // The fixture's device is still alive here, which is what makes the second one fail.
    EXPECT_EQ(plat::SoundDevice::Create(&second), plat::DSERR_ALLOCATED);
}

// A streaming buffer: two halves queued in turn. The cursor counts over
// both; a half written after the cursor left it is queued again; a stream
// left without a refill plays on through both halves as they stand.
TEST_F(PlatSoundTest, StreamingHalvesCursorRequeueAndUnderrun) {
    constexpr uint32_t kBytes = 1310720, kHalf = kBytes / 2;  // a half is 0.85 s at 192 kHz stereo
    plat::SoundBuffer* b = Make(2, 16, kBytes, plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_STREAMHALVES, 192000);
    ASSERT_NE(b, nullptr);
    void* data = nullptr;
    uint32_t locked = 0;
    // An offset equal to the size is already past the last byte, so even 16 bytes are refused.
    EXPECT_EQ(b->Lock(kBytes, 16, &data, &locked), plat::DSERR_INVALIDPARAM);
    // Half plus half plus 2 ends two bytes beyond the buffer.
    EXPECT_EQ(b->Lock(kHalf, kHalf + 2, &data, &locked), plat::DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Lock(&data, &locked), plat::DS_OK);
    EXPECT_EQ(locked, kBytes);
    std::memset(data, 0x11, locked);
    ASSERT_EQ(b->Unlock(), plat::DS_OK);
    ASSERT_EQ(b->Play(true), plat::DS_OK);
    // Reads the position afresh on each call; 0 stands for a call that wrote nothing.
    auto cursor = [&] {
        uint32_t at = 0;
        b->GetCurrentPosition(&at);
        return at;
    };
    // Polls every 10 ms for up to 400 tries, about 4 s, and returns as soon as the condition
    // holds. A full round of both halves takes about 1.7 s, so there is time for the cursor to
    // come by.
    auto waitFor = [&](auto pred) {
        for (int i = 0; i < 400; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return cursor() >= kHalf; })) << "the cursor moves into the second half";
    // The first half is refilled after the cursor has left it, while the second half is playing.
    ASSERT_EQ(b->Lock(0, kHalf, &data, &locked), plat::DS_OK);
    EXPECT_EQ(locked, kHalf);
    std::memset(data, 0x22, locked);
    ASSERT_EQ(b->Unlock(), plat::DS_OK);
    ASSERT_TRUE(waitFor([&] { return cursor() < kHalf; })) << "the refilled first half plays next";
    // No more refills: the buffer still plays and the cursor keeps going round.
    ASSERT_TRUE(waitFor([&] { return cursor() >= kHalf; }));
    ASSERT_TRUE(waitFor([&] { return cursor() < kHalf; }));
    uint32_t status = 0;
    ASSERT_EQ(b->GetStatus(&status), plat::DS_OK);
    // Masked because the looping bit is set alongside the playing one.
    EXPECT_NE(status & plat::DSBSTATUS_PLAYING, 0u);
    EXPECT_EQ(b->Stop(), plat::DS_OK);
    ASSERT_EQ(b->GetStatus(&status), plat::DS_OK);
    EXPECT_EQ(status & plat::DSBSTATUS_PLAYING, 0u);
    b->Release();
}

}  // namespace
