// A sound device shaped after the buffer model the audio code was written
// for: one device, a primary buffer that stands for the mixer, secondary
// buffers of PCM samples (each one playing voice), duplicates that share
// their samples, and one listener. Backed by OpenAL Soft with one
// process-wide context, so the loading worker can create and fill buffers.
//
// Volumes are in hundredths of a decibel (0 full, -10000 silent), pans from
// -10000 (left) to 10000 (right). Every call keeps the caller's MXCSR.
// Threads: any thread; OpenAL serialises the calls itself. Presentation state.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

using SoundResult = int32_t;

constexpr SoundResult DS_OK = 0;
// Our own failure codes, named as the audio code prints them.
constexpr SoundResult DSERR_ACCESSDENIED = -0x7fff0010;
constexpr SoundResult DSERR_ALLOCATED = -0x7fff0011;
constexpr SoundResult DSERR_ALREADYINITIALIZED = -0x7fff0012;
constexpr SoundResult DSERR_BADFORMAT = -0x7fff0013;
constexpr SoundResult DSERR_BUFFERLOST = -0x7fff0014;
constexpr SoundResult DSERR_BUFFERTOOSMALL = -0x7fff0015;
constexpr SoundResult DSERR_CONTROLUNAVAIL = -0x7fff0016;
constexpr SoundResult DSERR_GENERIC = -0x7fff0017;
constexpr SoundResult DSERR_INVALIDCALL = -0x7fff0018;
constexpr SoundResult DSERR_INVALIDPARAM = -0x7fff0019;
constexpr SoundResult DSERR_NOAGGREGATION = -0x7fff001a;
constexpr SoundResult DSERR_NODRIVER = -0x7fff001b;
constexpr SoundResult DSERR_NOINTERFACE = -0x7fff001c;
constexpr SoundResult DSERR_OTHERAPPHASPRIO = -0x7fff001d;
constexpr SoundResult DSERR_OUTOFMEMORY = -0x7fff001e;
constexpr SoundResult DSERR_PRIOLEVELNEEDED = -0x7fff001f;
constexpr SoundResult DSERR_UNSUPPORTED = -0x7fff0020;

// The symbolic name of one of the codes above, or null.
const char* SoundResultSymbol(SoundResult result);

// Buffer description flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr uint32_t DSBCAPS_CTRL3D = 0x00000010;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;
// Ours: the buffer plays as two halves queued in turn, each refilled while
// the other plays (a streamed sound's buffer).
constexpr uint32_t DSBCAPS_STREAMHALVES = 0x40000000;

// Status bits.
constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;

// Capability bits.
constexpr uint32_t DSCAPS_PRIMARYMONO = 0x1;
constexpr uint32_t DSCAPS_PRIMARYSTEREO = 0x2;
constexpr uint32_t DSCAPS_PRIMARY8BIT = 0x4;
constexpr uint32_t DSCAPS_PRIMARY16BIT = 0x8;

constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int DSSCL_EXCLUSIVE = 3;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

struct SoundCaps {
    uint32_t size = 96;
    uint32_t flags = 0;
    uint32_t minSecondaryRate = 0;
    uint32_t maxSecondaryRate = 0;
};

struct SoundBufferDesc {
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;
    const WaveFormat* format = nullptr;  // none for the primary buffer
};

struct SoundVector {
    float x = 0, y = 0, z = 0;
};

class SoundDevice;
class SoundBuffer3D;

// A primary or secondary buffer. Reference counted: Release at 0 frees it.
class SoundBuffer {
public:
    void AddRef();
    void Release();

    // The whole buffer.
    SoundResult Lock(void** data, uint32_t* bytes);
    // bytes from offset (0 bytes: to the end); the range may not wrap.
    SoundResult Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t* locked);
    // A plain buffer takes the new samples and plays on from its start when
    // it was playing; a streaming buffer queues each locked half that is not
    // queued, and plays again when it had run dry.
    SoundResult Unlock();
    // From the current position; looping or once.
    SoundResult Play(bool looping);
    // Stops and keeps the position.
    SoundResult Stop();
    SoundResult GetStatus(uint32_t* status);
    SoundResult SetVolume(int32_t hundredthsDb);
    SoundResult GetVolume(int32_t* hundredthsDb);
    SoundResult SetPan(int32_t pan);
    SoundResult SetFrequency(uint32_t hertz);  // 0: the format's rate
    SoundResult GetFrequency(uint32_t* hertz);
    SoundResult GetFormat(WaveFormat* format);
    SoundResult GetCurrentPosition(uint32_t* playBytes);
    // Primary buffer only: the mixer's output format.
    SoundResult SetFormat(const WaveFormat& format);
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetSize() const;

    // Its positional interface (one more reference to the buffer); a
    // stereo buffer is heard as its mono mix.
    SoundResult Get3DBuffer(SoundBuffer3D** out);

    // Test hook: the buffer reports itself lost.
    void SetLostForTest(bool lost) { m_lost = lost; }

private:
    friend class SoundDevice;
    friend class SoundBuffer3D;
    friend class SoundListener;
    struct Samples;
    struct Stream;
    SoundBuffer() = default;
    ~SoundBuffer();
    void ApplyGain();
    // Streaming: takes back the halves played out, and keeps a playing
    // stream sounding when both had run out.
    void StreamRefresh();
    void StreamQueue(int half);

    std::atomic<int> m_refs{1};  // the loading worker creates buffers too
    uint32_t m_flags = 0;
    bool m_primary = false;
    bool m_lost = false;
    bool m_locked = false;
    uint32_t m_source = 0;
    Samples* m_samples = nullptr;  // shared with duplicates
    SoundDevice* m_device = nullptr;
    int32_t m_volume = 0;
    float m_gain = 1.0f;
    bool m_muted = false;  // positional, past its maximum distance
    uint32_t m_frequency = 0;
    WaveFormat m_format{};
    uint32_t m_lockOffset = 0, m_lockBytes = 0;
    Stream* m_stream = nullptr;
};

// A buffer's place in the world. Every change waits for the listener's
// CommitDeferredSettings. Distances fall off as the inverse of the distance
// beyond the minimum, scaled by the listener's rolloff, and stop falling at
// the maximum; a buffer made with DSBCAPS_MUTE3DATMAXDISTANCE is silent
// beyond it. The world is left-handed, as the listener's.
class SoundBuffer3D {
public:
    SoundResult SetMinDistance(float distance);
    SoundResult SetMaxDistance(float distance);
    SoundResult SetPosition(const SoundVector& position);
    SoundResult SetVelocity(const SoundVector& velocity);
    SoundResult GetMinDistance(float* distance);
    SoundResult GetMaxDistance(float* distance);
    SoundResult GetPosition(SoundVector* position);
    void Release();

private:
    friend class SoundBuffer;
    friend class SoundListener;
    SoundBuffer3D() = default;
    ~SoundBuffer3D();
    void Commit(const SoundVector& listener, float rolloff);

    SoundBuffer* m_buffer = nullptr;
    float m_min = 1.0f, m_max = 1000000000.0f;
    SoundVector m_position{}, m_velocity{};
    bool m_dirty = true;
};

// The listener; changes wait for CommitDeferredSettings.
class SoundListener {
public:
    SoundResult SetDistanceFactor(float factor);
    SoundResult SetDopplerFactor(float factor);
    SoundResult SetRolloffFactor(float factor);
    SoundResult GetPosition(SoundVector* position);
    SoundResult SetPosition(const SoundVector& position);
    SoundResult SetOrientation(const SoundVector& front, const SoundVector& top);
    SoundResult CommitDeferredSettings();
    void Release();

    float GetDistanceFactor() const { return m_distance; }
    float GetDopplerFactor() const { return m_doppler; }
    float GetRolloffFactor() const { return m_rolloff; }

private:
    friend class SoundDevice;
    SoundListener() = default;
    void Defer();
    SoundDevice* m_device = nullptr;
    SoundVector m_position{};
    float m_distance = 1.0f, m_doppler = 1.0f, m_rolloff = 1.0f;
    bool m_deferred = false;
};

class SoundDevice {
public:
    // The default output device; DSERR_NODRIVER without one.
    static SoundResult Create(SoundDevice** device);
    void AddRef();
    void Release();

    // Recorded only.
    SoundResult SetCooperativeLevel(void* window, int level);
    void* GetCooperativeWindow() const { return m_window; }
    SoundResult GetCaps(SoundCaps* caps);
    SoundResult CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer);
    SoundResult DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** duplicate);
    // From a primary buffer made with DSBCAPS_CTRL3D.
    SoundResult GetListener(SoundBuffer* primary, SoundListener** listener);
    // The mixer's rate after the primary buffer's SetFormat.
    uint32_t GetOutputRate() const { return m_outputRate; }

    // Test hook: the caps every device reports (null: the real ones).
    static void SetCapsOverrideForTest(const SoundCaps* caps);

private:
    friend class SoundBuffer;
    friend class SoundListener;
    SoundDevice() = default;
    ~SoundDevice();

    std::atomic<int> m_refs{1};
    void* m_alDevice = nullptr;
    void* m_alContext = nullptr;
    void* m_window = nullptr;
    int m_level = 0;
    uint32_t m_outputRate = 0;
};

}  // namespace plat
