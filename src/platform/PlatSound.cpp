/*
 * Plays a DirectSound-style interface of device, buffers, positional buffers and listener through
 * OpenAL. SoundDevice::Create makes the context the other calls need, and buffers and listeners
 * hold a counted reference to the device so that it outlives them. Samples are written to plain
 * memory between Lock and Unlock; Unlock uploads them, and Play starts the buffer's source.
 * Streaming buffers queue two halves in turn, and that queue advances only inside calls such as
 * GetStatus and GetCurrentPosition. Positional settings are stored first and reach OpenAL when the
 * listener commits, which walks the shared list g_3dBuffers under its lock.
 */
#include "platform/PlatSound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/PlatFloat.h"

namespace plat {

namespace {

std::mutex g_capsLock;
bool g_capsOverridden = false;
SoundCaps g_capsOverride;

// Every positional interface, for the listener's commit.
std::mutex g_3dLock;
// Holds plain pointers without ownership: Get3DBuffer adds each one and the SoundBuffer3D
// destructor removes it, so an entry is alive as long as it is listed.
std::vector<SoundBuffer3D*> g_3dBuffers;

// Returns 0 for a layout it has no OpenAL format for; CreateSoundBuffer uses that as its format
// check, so Unlock can rely on a real format later.
ALenum AlFormatOf(const WaveFormat& f) {
    if (f.formatTag != WAVE_FORMAT_PCM) return 0;
    if (f.channels == 1 && f.bitsPerSample == 8) return AL_FORMAT_MONO8;
    if (f.channels == 1 && f.bitsPerSample == 16) return AL_FORMAT_MONO16;
    if (f.channels == 2 && f.bitsPerSample == 8) return AL_FORMAT_STEREO8;
    if (f.channels == 2 && f.bitsPerSample == 16) return AL_FORMAT_STEREO16;
    return 0;
}

struct Symbol {
    SoundResult code;
    const char* name;
};
constexpr Symbol kSymbols[] = {
    {DSERR_ACCESSDENIED, "DSERR_ACCESSDENIED"},
    {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
    {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED"},
    {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
    {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
    {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMALL"},
    {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
    {DSERR_GENERIC, "DSERR_GENERIC"},
    {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
    {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
    {DSERR_NOAGGREGATION, "DSERR_NOAGGREGATION"},
    {DSERR_NODRIVER, "DSERR_NODRIVER"},
    {DSERR_NOINTERFACE, "DSERR_NOINTERFACE"},
    {DSERR_OTHERAPPHASPRIO, "DSERR_OTHERAPPHASPRIO"},
    {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY"},
    {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
    {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED"},
};

}  // namespace

// Returns a string literal the caller must not free, or null for a code outside the table, such as
// DS_OK.
const char* SoundResultSymbol(SoundResult result) {
    for (const Symbol& s : kSymbols)
        if (s.code == result) return s.name;
    return nullptr;
}

// Sample memory shared by a buffer and its duplicates.
struct SoundBuffer::Samples {
    std::vector<uint8_t> bytes;
    ALuint alBuffer = 0;
    ALuint alMono = 0;  // the mono mix a positional stereo buffer plays
    // Starts at 1 for the creating buffer; each duplicate adds one, and the last destructor
    // deletes the samples.
    std::atomic<int> refs{1};
};

// The two halves of a streaming buffer, in the order they are queued.
struct SoundBuffer::Stream {
    ALuint halves[2] = {};
    bool queued[2] = {};
    // order[0] is the half at the head of the queue and order[1] the one behind it; only the first
    // count entries mean anything.
    int order[2] = {};
    int count = 0;
    // The half that finished last. It decides where to go on when the queue is empty and what
    // position to report then.
    int lastHead = 0;
    bool playing = false;  // as the caller sees it: a looping buffer plays on
};

// ---- buffers ------------------------------------------------------------------

SoundBuffer::~SoundBuffer() {
    FloatKeep keep;
    if (m_source) {
        // The source lets go of its buffers before they are deleted, since OpenAL refuses to
        // delete a buffer that is still attached.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
    }
    if (m_stream) {
        alDeleteBuffers(2, m_stream->halves);
        delete m_stream;
    }
    if (m_samples && m_samples->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (m_samples->alBuffer) alDeleteBuffers(1, &m_samples->alBuffer);
        if (m_samples->alMono) alDeleteBuffers(1, &m_samples->alMono);
        delete m_samples;
    }
    // Last, because dropping the final device reference destroys the context that the calls above
    // need.
    if (m_device) m_device->Release();
}

void SoundBuffer::AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }

void SoundBuffer::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t SoundBuffer::GetSize() const { return m_samples ? uint32_t(m_samples->bytes.size()) : 0; }

SoundResult SoundBuffer::Lock(void** data, uint32_t* bytes) { return Lock(0, 0, data, bytes); }

// Hands out a pointer into the sample memory and records the range for Unlock; a buffer takes one
// lock at a time. bytes == 0 means up to the end: with size 1000 and offset 600 it locks 400
// bytes. A range that runs past the end is refused, not wrapped round to the start.
SoundResult SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t* locked) {
    if (!data || !locked) return DSERR_INVALIDPARAM;
    if (m_primary || !m_samples) return DSERR_INVALIDCALL;
    if (m_lost) return DSERR_BUFFERLOST;
    if (m_locked) return DSERR_INVALIDCALL;
    const uint32_t size = uint32_t(m_samples->bytes.size());
    if (offset >= size) return DSERR_INVALIDPARAM;
    if (bytes == 0) bytes = size - offset;
    if (bytes > size - offset) return DSERR_INVALIDPARAM;
    m_locked = true;
    m_lockOffset = offset;
    m_lockBytes = bytes;
    *data = m_samples->bytes.data() + offset;
    *locked = bytes;
    return DS_OK;
}

// Appends one half to the source's queue; a half already queued is left alone, so order never
// holds the same half twice.
void SoundBuffer::StreamQueue(int half) {
    Stream& st = *m_stream;
    if (st.queued[half] || st.count >= 2) return;
    alSourceQueueBuffers(m_source, 1, &st.halves[half]);
    st.queued[half] = true;
    st.order[st.count++] = half;
}

// Brings the bookkeeping in line with what OpenAL has played, then keeps the source running if the
// caller wants it to play. Unlock, Play, GetStatus and GetCurrentPosition call it; between such
// calls the queue gets no new data.
void SoundBuffer::StreamRefresh() {
    Stream& st = *m_stream;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && st.count > 0; --processed) {
        ALuint b = 0;
        alSourceUnqueueBuffers(m_source, 1, &b);
        const int half = st.order[0];
        st.queued[half] = false;
        st.order[0] = st.order[1];
        --st.count;
        st.lastHead = half;
    }
    if (!st.playing) return;
    if (st.count == 0) {
        // Ran dry: play on through both halves as they stand, as a looping
        // buffer would, so the cursor moves on and the caller refills.
        StreamQueue(1 - st.lastHead);
        StreamQueue(st.lastHead);
    }
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // A source that ran out stops by itself, and queueing more does not restart it.
    if (state != AL_PLAYING) alSourcePlay(m_source);
}

// Uploads what was written since Lock. The lock is cleared first, so a failed upload does not
// leave the buffer locked.
SoundResult SoundBuffer::Unlock() {
    if (!m_locked) return DSERR_INVALIDCALL;
    m_locked = false;
    FloatKeep keep;
    if (m_stream) {
        Stream& st = *m_stream;
        const ALenum format = AlFormatOf(m_format);
        const uint32_t half = uint32_t(m_samples->bytes.size()) / 2;
        alGetError();
        StreamRefresh();
        for (int h = 0; h < 2; ++h) {
            const uint32_t from = uint32_t(h) * half;
            // Skips a half the locked range does not touch. With halves of 8192 bytes, a lock at
            // 8192 for 8192 bytes skips half 0 and uploads half 1; a range of a few bytes still
            // uploads its whole half.
            if (m_lockOffset >= from + half || m_lockOffset + m_lockBytes <= from) continue;
            // OpenAL refuses new data for a queued buffer, and one that has not been played can't
            // be unqueued, so the whole queue is emptied.
            if (st.queued[h]) {
                // Written while queued: start over from this half.
                alSourceStop(m_source);
                alSourcei(m_source, AL_BUFFER, 0);
                st.queued[0] = st.queued[1] = false;
                st.count = 0;
            }
            alBufferData(st.halves[h], format, m_samples->bytes.data() + from, ALsizei(half),
                         ALsizei(m_format.samplesPerSec));
            StreamQueue(h);
        }
        if (st.playing) StreamRefresh();
        return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
    }
    const ALenum format = AlFormatOf(m_format);
    const uint32_t align = std::max<uint32_t>(1, m_format.blockAlign);
    // OpenAL wants whole sample frames: 1003 bytes at a blockAlign of 4 upload as 1000.
    const uint32_t size = uint32_t(m_samples->bytes.size()) / align * align;
    ALint state = AL_STOPPED;
    // Read before the stop below, so that a playing buffer is started again after the upload, from
    // its beginning.
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    // Clears older errors, so the check after the upload sees only its own.
    alGetError();
    alBufferData(m_samples->alBuffer, format, m_samples->bytes.data(), ALsizei(size),
                 ALsizei(m_format.samplesPerSec));
    alSourcei(m_source, AL_BUFFER, ALint(m_samples->alBuffer));
    if (alGetError() != AL_NO_ERROR) return DSERR_GENERIC;
    if (state == AL_PLAYING) alSourcePlay(m_source);
    return DS_OK;
}

SoundResult SoundBuffer::Play(bool looping) {
    if (m_lost) return DSERR_BUFFERLOST;
    if (m_primary) return DS_OK;  // the mixer always runs
    FloatKeep keep;
    alGetError();
    if (m_stream) {
        // The looping argument has no effect on a stream, which repeats its halves until Stop.
        m_stream->playing = true;
        StreamRefresh();
        return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
    }
    alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcePlay(m_source);
    return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
}

SoundResult SoundBuffer::Stop() {
    if (m_primary) return DS_OK;
    FloatKeep keep;
    if (m_stream) m_stream->playing = false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // Paused, not stopped, so the next Play goes on from the same place.
    if (state == AL_PLAYING) alSourcePause(m_source);
    return DS_OK;
}

SoundResult SoundBuffer::GetStatus(uint32_t* status) {
    if (!status) return DSERR_INVALIDPARAM;
    *status = 0;
    if (m_lost) {
        *status = DSBSTATUS_BUFFERLOST;
        return DS_OK;
    }
    if (m_primary) {
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    FloatKeep keep;
    if (m_stream) {
        StreamRefresh();
        // A stream reports what the caller asked for, not the OpenAL state, which can read stopped
        // after the queue ran dry.
        if (m_stream->playing) *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    ALint state = AL_STOPPED, looping = AL_FALSE;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    alGetSourcei(m_source, AL_LOOPING, &looping);
    if (state == AL_PLAYING) *status = DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

SoundResult SoundBuffer::SetVolume(int32_t hundredthsDb) {
    if (!(m_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (hundredthsDb > DSBVOLUME_MAX || hundredthsDb < DSBVOLUME_MIN) return DSERR_INVALIDPARAM;
    m_volume = hundredthsDb;
    if (m_primary) return DS_OK;
    FloatKeep keep;
    // Hundredths of a decibel to linear gain: 2000 is 100 times the 20 of the amplitude formula,
    // so -2000 gives 0.1 and -600 about 0.5. The minimum is made true silence instead of a tiny
    // gain.
    m_gain = hundredthsDb <= DSBVOLUME_MIN ? 0.0f : float(std::pow(10.0, double(hundredthsDb) / 2000.0));
    ApplyGain();
    return DS_OK;
}

// Muting overrides the gain without losing it, so the set volume returns when Commit clears
// m_muted.
void SoundBuffer::ApplyGain() { alSourcef(m_source, AL_GAIN, m_muted ? 0.0f : m_gain); }

SoundResult SoundBuffer::GetVolume(int32_t* hundredthsDb) {
    if (!hundredthsDb) return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    *hundredthsDb = m_volume;
    return DS_OK;
}

SoundResult SoundBuffer::SetPan(int32_t pan) {
    if (!(m_flags & DSBCAPS_CTRLPAN) || m_primary) return DSERR_CONTROLUNAVAIL;
    if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
    FloatKeep keep;
    // A listener-relative source on the unit circle in front: left to right.
    const float x = float(pan) / 10000.0f;
    // The distance to the listener stays 1 for each pan: 6000 gives x 0.6 and z -0.8, and 0 is
    // straight ahead. The max keeps rounding from handing sqrt a negative number.
    alSource3f(m_source, AL_POSITION, x, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - x * x)));
    return DS_OK;
}

SoundResult SoundBuffer::SetFrequency(uint32_t hertz) {
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || m_primary) return DSERR_CONTROLUNAVAIL;
    if (hertz != 0 && (hertz < 100 || hertz > 200000)) return DSERR_INVALIDPARAM;
    // 0 asks for the format's own rate. The pitch is a ratio to that rate, so 44100 on a 22050 Hz
    // buffer plays at pitch 2.
    m_frequency = hertz ? hertz : m_format.samplesPerSec;
    FloatKeep keep;
    alSourcef(m_source, AL_PITCH, float(m_frequency) / float(std::max<uint32_t>(1, m_format.samplesPerSec)));
    return DS_OK;
}

SoundResult SoundBuffer::GetFrequency(uint32_t* hertz) {
    if (!hertz) return DSERR_INVALIDPARAM;
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || m_primary) return DSERR_CONTROLUNAVAIL;
    *hertz = m_frequency;
    return DS_OK;
}

SoundResult SoundBuffer::GetFormat(WaveFormat* format) {
    if (!format) return DSERR_INVALIDPARAM;
    *format = m_format;
    return DS_OK;
}

SoundResult SoundBuffer::GetCurrentPosition(uint32_t* playBytes) {
    if (!playBytes) return DSERR_INVALIDPARAM;
    *playBytes = 0;
    if (m_primary) return DS_OK;
    FloatKeep keep;
    ALint offset = 0;
    if (m_stream) {
        // Over both halves: the half at the head of the queue and the
        // offset inside it.
        StreamRefresh();
        const uint32_t half = uint32_t(m_samples->bytes.size()) / 2;
        if (m_stream->count == 0) {
            *playBytes = uint32_t(m_stream->lastHead) * half;
            return DS_OK;
        }
        alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
        // OpenAL counts the offset from the head of the queue. Playback may cross into the next
        // half after the refresh, so the offset is held inside the head half. With halves of 8192
        // bytes, head 1 and offset 100, the result is 8292.
        const uint32_t inside = std::min<uint32_t>(uint32_t(std::max(0, offset)), half - 1);
        *playBytes = uint32_t(m_stream->order[0]) * half + inside;
        return DS_OK;
    }
    alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
    *playBytes = uint32_t(std::max(0, offset));
    return DS_OK;
}

// ---- positional buffers ---------------------------------------------------------

SoundResult SoundBuffer::Get3DBuffer(SoundBuffer3D** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (m_primary || !m_samples || m_stream) return DSERR_NOINTERFACE;
    FloatKeep keep;
    // OpenAL positions only mono buffers in space, so a stereo one plays an averaged mix kept with
    // the shared samples.
    if (m_format.channels == 2) {
        static std::mutex s_monoLock;  // duplicates share the mix
        std::lock_guard<std::mutex> lock(s_monoLock);
        if (!m_samples->alMono) {
            const bool wide = m_format.bitsPerSample == 16;
            const size_t frames = m_samples->bytes.size() / (wide ? 4 : 2);
            std::vector<uint8_t> mono(frames * (wide ? 2 : 1));
            for (size_t i = 0; i < frames; ++i) {
                if (wide) {
                    int16_t l, r;
                    std::memcpy(&l, &m_samples->bytes[i * 4], 2);
                    std::memcpy(&r, &m_samples->bytes[i * 4 + 2], 2);
                    // Summed in 32 bits because two 16-bit samples can overflow: 30000 and 20000
                    // add up to 50000 before the halving gives 25000.
                    const int16_t m = int16_t((int32_t(l) + int32_t(r)) / 2);
                    std::memcpy(&mono[i * 2], &m, 2);
                } else {
                    mono[i] = uint8_t((uint32_t(m_samples->bytes[i * 2]) + m_samples->bytes[i * 2 + 1]) / 2);
                }
            }
            alGetError();
            alGenBuffers(1, &m_samples->alMono);
            alBufferData(m_samples->alMono, wide ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8, mono.data(),
                         ALsizei(mono.size()), ALsizei(m_format.samplesPerSec));
            if (alGetError() != AL_NO_ERROR) {
                if (m_samples->alMono) alDeleteBuffers(1, &m_samples->alMono);
                // Zeroed so that a later call tries again and the destructor does not delete the
                // name a second time.
                m_samples->alMono = 0;
                return DSERR_OUTOFMEMORY;
            }
        }
        // OpenAL does not allow a playing source to change its buffer.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, ALint(m_samples->alMono));
    }
    auto* b = new SoundBuffer3D;
    b->m_buffer = this;
    // The positional interface keeps its buffer alive; its destructor gives this reference back.
    AddRef();
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_FALSE);
    {
        std::lock_guard<std::mutex> lock(g_3dLock);
        g_3dBuffers.push_back(b);
    }
    *out = b;
    return DS_OK;
}

SoundBuffer3D::~SoundBuffer3D() {
    {
        // Leaves the list before the buffer reference goes, since Commit reaches through m_buffer
        // while the lock is held.
        std::lock_guard<std::mutex> lock(g_3dLock);
        g_3dBuffers.erase(std::remove(g_3dBuffers.begin(), g_3dBuffers.end(), this), g_3dBuffers.end());
    }
    m_buffer->Release();
}

// There is no count here: each Get3DBuffer call makes its own object, and one Release ends it.
void SoundBuffer3D::Release() { delete this; }

SoundResult SoundBuffer3D::SetMinDistance(float d) {
    // Written as a negated test so that NaN is refused as well. An accepted value is only stored
    // and marked dirty; it reaches OpenAL at the listener's next commit.
    if (!(d > 0.0f)) return DSERR_INVALIDPARAM;
    m_min = d;
    m_dirty = true;
    return DS_OK;
}

SoundResult SoundBuffer3D::SetMaxDistance(float d) {
    if (!(d > 0.0f)) return DSERR_INVALIDPARAM;
    m_max = d;
    m_dirty = true;
    return DS_OK;
}

SoundResult SoundBuffer3D::SetPosition(const SoundVector& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return DSERR_INVALIDPARAM;
    m_position = p;
    m_dirty = true;
    return DS_OK;
}

SoundResult SoundBuffer3D::SetVelocity(const SoundVector& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return DSERR_INVALIDPARAM;
    m_velocity = v;
    m_dirty = true;
    return DS_OK;
}

SoundResult SoundBuffer3D::GetMinDistance(float* d) {
    if (!d) return DSERR_INVALIDPARAM;
    *d = m_min;
    return DS_OK;
}

SoundResult SoundBuffer3D::GetMaxDistance(float* d) {
    if (!d) return DSERR_INVALIDPARAM;
    *d = m_max;
    return DS_OK;
}

SoundResult SoundBuffer3D::GetPosition(SoundVector* p) {
    if (!p) return DSERR_INVALIDPARAM;
    *p = m_position;
    return DS_OK;
}

// Sends changed settings to the source, then decides the distance mute, which is worked out on
// every commit because the listener may have moved even when this buffer has not.
void SoundBuffer3D::Commit(const SoundVector& listener, float rolloff) {
    const ALuint source = m_buffer->m_source;
    if (m_dirty) {
        const float maxDistance = std::max(m_max, m_min);
        alSourcef(source, AL_REFERENCE_DISTANCE, m_min);
        alSourcef(source, AL_MAX_DISTANCE, maxDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, rolloff);
        alSource3f(source, AL_POSITION, m_position.x, m_position.y, -m_position.z);
        alSource3f(source, AL_VELOCITY, m_velocity.x, m_velocity.y, -m_velocity.z);
        m_dirty = false;
    }
    const double dx = double(m_position.x) - listener.x, dy = double(m_position.y) - listener.y,
                 dz = double(m_position.z) - listener.z;
    // The clamped distance model stops lowering the gain at the maximum distance but does not
    // silence the source, so the flag needs its own mute. Squares are compared to avoid a root.
    // With a maximum of 50, an offset of (30, 0, 40) is exactly 50 away and still heard; (30, 0,
    // 41) is muted.
    const double far = double(std::max(m_max, m_min));
    const bool muted =
        (m_buffer->m_flags & DSBCAPS_MUTE3DATMAXDISTANCE) && dx * dx + dy * dy + dz * dz > far * far;
    if (muted != m_buffer->m_muted) {
        m_buffer->m_muted = muted;
        m_buffer->ApplyGain();
    }
}

// Sets the output format, on the primary buffer only. Just the sample rate is passed to the
// device; channels and bits are checked and stored for GetFormat.
SoundResult SoundBuffer::SetFormat(const WaveFormat& format) {
    if (!m_primary) return DSERR_INVALIDCALL;
    if (format.formatTag != WAVE_FORMAT_PCM || format.channels < 1 || format.channels > 2 ||
        format.samplesPerSec < 8000 || format.samplesPerSec > 192000)
        return DSERR_BADFORMAT;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return DSERR_BADFORMAT;
    FloatKeep keep;
    auto* device = static_cast<ALCdevice*>(m_device->m_alDevice);
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) {
        // alcResetDeviceSOFT comes with this extension; without it the device keeps its rate and
        // the call still succeeds.
        auto reset = reinterpret_cast<LPALCRESETDEVICESOFT>(alcGetProcAddress(device, "alcResetDeviceSOFT"));
        const ALCint attrs[] = {ALC_FREQUENCY, ALCint(format.samplesPerSec), 0};
        if (!reset || !reset(device, attrs)) return DSERR_GENERIC;
    }
    ALCint rate = 0;
    // The device may settle on another rate than the one asked for, so the real one is read back.
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    m_device->m_outputRate = uint32_t(rate);
    m_format = format;
    return DS_OK;
}

// ---- listener -----------------------------------------------------------------

void SoundListener::Defer() {
    // Opens at most one batch until the next commit. The flag is set even without the extension;
    // changes then take effect at once.
    if (m_deferred) return;
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        auto defer = reinterpret_cast<LPALDEFERUPDATESSOFT>(alGetProcAddress("alDeferUpdatesSOFT"));
        if (defer) defer();
    }
    m_deferred = true;
}

SoundResult SoundListener::SetDistanceFactor(float factor) {
    if (!(factor > 0.0f)) return DSERR_INVALIDPARAM;
    m_distance = factor;
    return DS_OK;
}

SoundResult SoundListener::SetDopplerFactor(float factor) {
    // Zero is allowed and switches the Doppler effect off; NaN fails the test.
    if (!(factor >= 0.0f)) return DSERR_INVALIDPARAM;
    FloatKeep keep;
    Defer();
    m_doppler = factor;
    alDopplerFactor(factor);
    return DS_OK;
}

SoundResult SoundListener::SetRolloffFactor(float factor) {
    if (!(factor >= 0.0f)) return DSERR_INVALIDPARAM;
    if (factor != m_rolloff) {
        std::lock_guard<std::mutex> lock(g_3dLock);
        // Commit sends the rolloff only for dirty buffers, so a new factor must mark each one to
        // reach its source at the next commit.
        for (SoundBuffer3D* b : g_3dBuffers) b->m_dirty = true;
    }
    m_rolloff = factor;
    return DS_OK;
}

SoundResult SoundListener::GetPosition(SoundVector* position) {
    if (!position) return DSERR_INVALIDPARAM;
    *position = m_position;
    return DS_OK;
}

// The game's world is left-handed; OpenAL's is right-handed.
SoundResult SoundListener::SetPosition(const SoundVector& p) {
    FloatKeep keep;
    Defer();
    // Kept with the game's sign of z, because Commit measures distances in the game's coordinates.
    m_position = p;
    alListener3f(AL_POSITION, p.x, p.y, -p.z);
    return DS_OK;
}

SoundResult SoundListener::SetOrientation(const SoundVector& front, const SoundVector& top) {
    FloatKeep keep;
    Defer();
    const ALfloat values[6] = {front.x, front.y, -front.z, top.x, top.y, -top.z};
    alListenerfv(AL_ORIENTATION, values);
    return DS_OK;
}

SoundResult SoundListener::CommitDeferredSettings() {
    FloatKeep keep;
    // Opens a batch even when no setter did, so that with the extension the buffer changes below
    // take effect together.
    Defer();
    {
        std::lock_guard<std::mutex> lock(g_3dLock);
        for (SoundBuffer3D* b : g_3dBuffers) b->Commit(m_position, m_rolloff);
    }
    if (m_deferred && alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        auto process = reinterpret_cast<LPALPROCESSUPDATESSOFT>(alGetProcAddress("alProcessUpdatesSOFT"));
        if (process) process();
    }
    m_deferred = false;
    return DS_OK;
}

void SoundListener::Release() {
    if (m_device) m_device->Release();
    delete this;
}

// ---- device -------------------------------------------------------------------

SoundResult SoundDevice::Create(SoundDevice** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    FloatKeep keep;
    if (alcGetCurrentContext()) return DSERR_ALLOCATED;  // one device per process
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return DSERR_NODRIVER;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return DSERR_NODRIVER;
    }
    // Gain falls with distance between a source's reference and maximum distance and is held
    // constant outside them. The distances set in Commit and the rolloff of 0 in CreateSoundBuffer
    // build on this.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    auto* d = new SoundDevice;
    d->m_alDevice = device;
    d->m_alContext = context;
    ALCint rate = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    d->m_outputRate = uint32_t(rate);
    *out = d;
    return DS_OK;
}

SoundDevice::~SoundDevice() {
    FloatKeep keep;
    // A context must not be current when it is destroyed, and the device can be closed only after
    // its context is gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(m_alContext));
    alcCloseDevice(static_cast<ALCdevice*>(m_alDevice));
}

void SoundDevice::AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }

void SoundDevice::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

SoundResult SoundDevice::SetCooperativeLevel(void* window, int level) {
    m_window = window;
    m_level = level;
    return DS_OK;
}

void SoundDevice::SetCapsOverrideForTest(const SoundCaps* caps) {
    std::lock_guard<std::mutex> lock(g_capsLock);
    g_capsOverridden = caps != nullptr;
    if (caps) g_capsOverride = *caps;
}

SoundResult SoundDevice::GetCaps(SoundCaps* caps) {
    // The caller must fill in size before the call. Without an override, fields not set below keep
    // the caller's values.
    if (!caps || caps->size != 96) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(g_capsLock);
    if (g_capsOverridden) {
        *caps = g_capsOverride;
        return DS_OK;
    }
    caps->flags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT;
    caps->minSecondaryRate = 100;
    caps->maxSecondaryRate = 200000;
    return DS_OK;
}

SoundResult SoundDevice::CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (desc.flags & DSBCAPS_PRIMARYBUFFER) {
        // A primary buffer gets no samples and no source of its own; its format is set later
        // through SetFormat.
        if (desc.format || desc.bufferBytes) return DSERR_INVALIDPARAM;
        auto* b = new SoundBuffer;
        b->m_primary = true;
        b->m_flags = desc.flags;
        b->m_device = this;
        AddRef();
        *out = b;
        return DS_OK;
    }
    if (!desc.format || AlFormatOf(*desc.format) == 0) return DSERR_BADFORMAT;
    const WaveFormat& f = *desc.format;
    if (f.samplesPerSec < 100 || f.samplesPerSec > 200000) return DSERR_BADFORMAT;
    if (desc.bufferBytes < f.blockAlign || desc.bufferBytes > 0x0fffffffu) return DSERR_INVALIDPARAM;
    FloatKeep keep;
    auto* samples = new (std::nothrow) SoundBuffer::Samples;
    if (!samples) return DSERR_OUTOFMEMORY;
    try {
        // Silence is 128 in unsigned 8-bit samples and 0 in signed 16-bit ones.
        samples->bytes.assign(desc.bufferBytes, f.bitsPerSample == 8 ? 0x80 : 0);
    } catch (const std::bad_alloc&) {
        delete samples;
        return DSERR_OUTOFMEMORY;
    }
    alGetError();
    ALuint source = 0;
    alGenBuffers(1, &samples->alBuffer);
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
        if (source) alDeleteSources(1, &source);
        if (samples->alBuffer) alDeleteBuffers(1, &samples->alBuffer);
        delete samples;
        return DSERR_OUTOFMEMORY;
    }
    auto* b = new SoundBuffer;
    b->m_flags = desc.flags;
    b->m_format = f;
    b->m_frequency = f.samplesPerSec;
    b->m_samples = samples;
    b->m_source = source;
    b->m_device = this;
    // Taken before the streaming check below, whose failure path calls Release and so returns it
    // along with the source and samples.
    AddRef();
    if (desc.flags & DSBCAPS_STREAMHALVES) {
        b->m_stream = new SoundBuffer::Stream;
        alGenBuffers(2, b->m_stream->halves);
        // Both halves must hold whole frames: with blockAlign 4 the size must divide by 8, so
        // 16384 passes and 16388 is refused.
        if (alGetError() != AL_NO_ERROR || desc.bufferBytes % (2u * f.blockAlign) != 0) {
            b->Release();
            return DSERR_INVALIDPARAM;
        }
    }
    // Relative to the listener, at its own place and without rolloff, an ordinary buffer sounds
    // the same wherever the listener stands. Get3DBuffer and Commit replace these settings.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    *out = b;
    return DS_OK;
}

SoundResult SoundDevice::DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** out) {
    if (!out || !original) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // A streaming buffer's halves belong to its one decoder.
    if (original->m_primary || !original->m_samples || original->m_stream) return DSERR_INVALIDCALL;
    FloatKeep keep;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return DSERR_OUTOFMEMORY;
    auto* b = new SoundBuffer;
    b->m_flags = original->m_flags;
    b->m_format = original->m_format;
    b->m_frequency = original->m_format.samplesPerSec;
    b->m_samples = original->m_samples;
    // The copy shares the sample memory and its OpenAL buffer but plays through its own source, so
    // both can sound at once.
    b->m_samples->refs.fetch_add(1, std::memory_order_relaxed);
    b->m_source = source;
    b->m_device = this;
    b->m_lost = original->m_lost;
    AddRef();
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcei(source, AL_BUFFER, ALint(b->m_samples->alBuffer));
    *out = b;
    return DS_OK;
}

SoundResult SoundDevice::GetListener(SoundBuffer* primary, SoundListener** out) {
    if (!out || !primary) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // The listener is reached through a primary buffer created with the 3D flag. It references
    // only the device, so the primary buffer may be released first.
    if (!primary->m_primary || !(primary->m_flags & DSBCAPS_CTRL3D)) return DSERR_NOINTERFACE;
    auto* l = new SoundListener;
    l->m_device = this;
    AddRef();
    *out = l;
    return DS_OK;
}

}  // namespace plat
