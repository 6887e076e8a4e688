// Sound buffers: shared loads, the cache and its order, synchronous loads,
// withdrawn requests, lost buffers and waves too big for the cache.
#include <vorbis/vorbisfile.h>

#include <atomic>

#include "AudioFixture.h"

namespace audiotest {
namespace {

class SoundBuffersTest : public AudioTest {};

struct Received {
    int calls = 0;
    plat::SoundBuffer* buffer = nullptr;
};
std::vector<Received> g_received(8);

// The sound pointer carries the slot index.
void Receive(plat::SoundBuffer* buffer, AudioSound* sound) {
    Received& r = g_received[size_t(reinterpret_cast<uintptr_t>(sound))];
    ++r.calls;
    if (r.buffer) r.buffer->Release();
    r.buffer = buffer;
}
AudioSound* Slot(uintptr_t i) { return reinterpret_cast<AudioSound*>(i); }
void ResetReceived() {
    for (Received& r : g_received) {
        if (r.buffer) r.buffer->Release();
        r = Received{};
    }
}

TEST_F(SoundBuffersTest, TwoPlaysInAFrameLoadOnceAndShareTheSamples) {
    const uint32_t loads = SoundLoadCount();
    AudioSound2D* first = AudioPlaySound2D("tone", 0, nullptr);
    AudioSound2D* second = AudioPlaySound2D("TONE", 0, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SoundRequestCount(), 1);
    LSafePointer<AudioSound> a(first), b(second);
    ASSERT_TRUE(PumpUntil([&] { return a && b && a->GetBuffer() && b->GetBuffer(); }));
    EXPECT_EQ(SoundLoadCount(), loads + 1);
    EXPECT_TRUE(SoundCacheHas("tone.wav"));  // two waiters: cached
    EXPECT_NE(a->GetBuffer(), b->GetBuffer());
    EXPECT_EQ(a->GetBuffer()->GetSize(), b->GetBuffer()->GetSize());
    // A later play is a duplicate at once, without a load.
    AudioSound2D* third = AudioPlaySound2D("tone", 0, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->GetBuffer(), nullptr);
    EXPECT_EQ(SoundLoadCount(), loads + 1);
    // One-shots end by themselves.
    LSafePointer<AudioSound> c(third);
    EXPECT_TRUE(PumpUntil([&] { return !a && !b && !c; }));
    EXPECT_EQ(g_pSoundTable->Find("tone")->instanceCount, 0);
}

TEST_F(SoundBuffersTest, SynchronousSwitchCallsBackAtOnce) {
    ResetReceived();
    g_iDisableSoundASynchStreaming = 1;
    RequestSoundBuffer("hum.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(1), &Receive, false, 0.0f);
    EXPECT_EQ(g_received[1].calls, 1);
    EXPECT_NE(g_received[1].buffer, nullptr);
    EXPECT_EQ(SoundRequestCount(), 0);
    // A negative delay is synchronous too.
    g_iDisableSoundASynchStreaming = 0;
    RequestSoundBuffer("a.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(2), &Receive, false, -1.0f);
    EXPECT_EQ(g_received[2].calls, 1);
    // An unknown file never calls back.
    RequestSoundBuffer("nowhere.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(3), &Receive, false, -1.0f);
    EXPECT_EQ(g_received[3].calls, 0);
    ResetReceived();
}

// Holds the worker until released.
class GateJob : public AsynchRequest {
public:
    void Run(float) override {
        started = true;
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
    }
    std::atomic<bool> started{false}, open{false}, finished{false};
};

TEST_F(SoundBuffersTest, WithdrawnRequestIsNeverLoaded) {
    ResetReceived();
    GateJob gate;
    GetSoundRequestScheduler()->Schedule(&gate, 0.0f);
    while (!gate.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint32_t loads = SoundLoadCount();
    RequestSoundBuffer("b.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(1), &Receive, true, 0.0f);
    EXPECT_EQ(SoundRequestCount(), 1);
    WithdrawSoundRequest(Slot(1), &Receive);
    EXPECT_EQ(SoundRequestCount(), 0);
    gate.open = true;
    while (!gate.finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 10; ++i) GetAudioManager()->Update(0.01f);
    EXPECT_EQ(SoundLoadCount(), loads);
    EXPECT_EQ(g_received[1].calls, 0);
    EXPECT_FALSE(SoundCacheHas("b.wav"));
}

TEST_F(SoundBuffersTest, LostCachedBufferLeavesTheCacheAndCacheKeepsRecency) {
    ResetReceived();
    g_iDisableSoundASynchStreaming = 1;
    for (uintptr_t i = 1; i <= 3; ++i)
        RequestSoundBuffer(i == 1   ? "a.wav"
                           : i == 2 ? "b.wav"
                                    : "c.wav",
                           plat::DSBCAPS_LOCSOFTWARE, Slot(i), &Receive, true, 0.0f);
    std::vector<LStr> order = SoundCacheNamesByRecency();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_STREQ(order[0].c_str(), "c.wav");
    EXPECT_STREQ(order[2].c_str(), "a.wav");
    // A hit moves the entry to the front.
    plat::SoundBuffer* dup = GetCachedDuplicate("a.wav");
    ASSERT_NE(dup, nullptr);
    dup->Release();
    order = SoundCacheNamesByRecency();
    EXPECT_STREQ(order[0].c_str(), "a.wav");
    EXPECT_STREQ(order[2].c_str(), "b.wav");
    // Names are exact in the cache.
    EXPECT_EQ(GetCachedDuplicate("A.WAV"), nullptr);

    // The buffer a.wav handed out first is the cache's master; mark it lost.
    g_received[1].buffer->SetLostForTest(true);
    LogCapture capture;
    EXPECT_EQ(GetCachedDuplicate("a.wav"), nullptr);
    EXPECT_NE(capture.Finish().find("Failed to get secondary buffer status."), std::string::npos);
    EXPECT_FALSE(SoundCacheHas("a.wav"));
    EXPECT_EQ(SoundCacheEntryCount(), 2);
    ResetReceived();
}

TEST_F(SoundBuffersTest, BigWavesReachEveryWaiterWithoutCaching) {
    ResetReceived();
    const uint32_t before = SoundCacheEvictionCount();
    // Three waiters of a wave too big for the cache: one load, and each gets
    // a buffer of its own.
    for (uintptr_t i = 1; i <= 3; ++i)
        RequestSoundBuffer("big.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(i), &Receive, true, 0.0f);
    ASSERT_TRUE(WaitForRequests());
    for (uintptr_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(g_received[i].calls, 1);
        EXPECT_NE(g_received[i].buffer, nullptr) << i;
    }
    EXPECT_NE(g_received[1].buffer, g_received[2].buffer);
    EXPECT_FALSE(SoundCacheHas("big.wav"));
    EXPECT_LE(SoundCacheTotalBytes(), kSoundCacheBudget);
    EXPECT_EQ(SoundCacheEvictionCount(), before);
    ResetReceived();
}

// A waiter whose callback deletes the sound of slot 2, as an end
// notification may: the deleted sound's own destructor withdraws it.
void ReceiveAndDeleteSecond(plat::SoundBuffer* buffer, AudioSound* sound) {
    Receive(buffer, sound);
    WithdrawSoundRequest(Slot(2), &Receive);
}

TEST_F(SoundBuffersTest, AWaiterDeletedByAnEarlierOneIsNeverCalled) {
    struct Case {
        const char* file;  // not loaded yet, so not in the cache
        bool cancel;       // the requests are cancelled instead of delivered
    };
    for (const Case& c : {Case{"tone.wav", false}, Case{"hum.wav", true}}) {
        SCOPED_TRACE(c.cancel ? "cancelled" : "delivered");
        ResetReceived();
        GateJob gate;
        if (c.cancel) {
            GetSoundRequestScheduler()->Schedule(&gate, 0.0f);
            while (!gate.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        RequestSoundBuffer(c.file, plat::DSBCAPS_LOCSOFTWARE, Slot(1), &ReceiveAndDeleteSecond, true, 0.0f);
        RequestSoundBuffer(c.file, plat::DSBCAPS_LOCSOFTWARE, Slot(2), &Receive, true, 0.0f);
        RequestSoundBuffer(c.file, plat::DSBCAPS_LOCSOFTWARE, Slot(3), &Receive, true, 0.0f);
        EXPECT_EQ(SoundRequestCount(), 1);
        if (c.cancel) {
            gate.open = true;  // the scheduler's stop waits for the job in hand
            CancelAllSoundRequests();
        } else {
            EXPECT_TRUE(WaitForRequests());
        }
        EXPECT_EQ(g_received[1].calls, 1);
        EXPECT_EQ(g_received[2].calls, 0);
        EXPECT_EQ(g_received[3].calls, 1);
        EXPECT_EQ(g_received[3].buffer != nullptr, !c.cancel);
        ResetReceived();
    }
}

// Three 2.5 MB waves: the third pushes the least recently used out.
class SoundCacheBudgetTest : public AudioTest {
    std::string SoundCsv() const override { return "ENDTABLE\n"; }
    void WriteExtraFiles() override {
        for (const char* f : {"m1.wav", "m2.wav", "m3.wav"})
            m_tree.Write(std::string("sounds/effects/") + f, Wave(std::vector<int16_t>(1250000, 7)));
    }
};

TEST_F(SoundCacheBudgetTest, LeastRecentlyUsedLeavesFirst) {
    ResetReceived();
    g_iDisableSoundASynchStreaming = 1;
    const uint32_t before = SoundCacheEvictionCount();
    RequestSoundBuffer("m1.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(1), &Receive, true, 0.0f);
    RequestSoundBuffer("m2.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(2), &Receive, true, 0.0f);
    // m1 is used again, so m2 is now the oldest.
    RequestSoundBuffer("m1.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(3), &Receive, true, 0.0f);
    EXPECT_EQ(SoundCacheTotalBytes(), 5000000u);
    RequestSoundBuffer("m3.wav", plat::DSBCAPS_LOCSOFTWARE, Slot(4), &Receive, true, 0.0f);
    EXPECT_EQ(SoundCacheEvictionCount(), before + 1);
    EXPECT_FALSE(SoundCacheHas("m2.wav"));
    EXPECT_TRUE(SoundCacheHas("m1.wav"));
    EXPECT_TRUE(SoundCacheHas("m3.wav"));
    EXPECT_EQ(SoundCacheTotalBytes(), 5000000u);
    // The evicted file's own buffer stays whole for its holder.
    ASSERT_NE(g_received[2].buffer, nullptr);
    EXPECT_EQ(g_received[2].buffer->GetSize(), 2500000u);
    ResetReceived();
}

TEST_F(SoundBuffersTest, OggFilesGetAnEmptyStreamBufferWithTheirDecoderOpen) {
    OggVorbis_File decoder{};
    int32_t size = -1;
    plat::SoundBuffer* buffer = LoadSoundBuffer(&size, "theme.ogg", plat::DSBCAPS_LOCSOFTWARE, &decoder);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer->GetSize(), kStreamBufferBytes);
    plat::WaveFormat format;
    buffer->GetFormat(&format);
    // The starter music's format: 44.1 kHz stereo.
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(buffer->SetPan(-10000), plat::DS_OK);
    EXPECT_EQ(buffer->SetFrequency(11025), plat::DSERR_CONTROLUNAVAIL);  // not asked for
    // The decoder reads the file's samples.
    char pcm[4096];
    int section = 0;
    EXPECT_GT(ov_read(&decoder, pcm, sizeof(pcm), 0, 2, 1, &section), 0);
    ov_clear(&decoder);
    buffer->Release();
    // A file that is no Ogg stream yields no buffer.
    OggVorbis_File other{};
    EXPECT_EQ(LoadSoundBuffer(&size, "broken.ogg", 0, &other), nullptr);
}

}  // namespace
}  // namespace audiotest
