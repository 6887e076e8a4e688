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

const char* SoundResultSymbol(SoundResult result) {
    for (const Symbol& s : kSymbols)
        if (s.code == result) return s.name;
    return nullptr;
}

// Sample memory shared by a buffer and its duplicates.
struct SoundBuffer::Samples {
    std::vector<uint8_t> bytes;
    ALuint alBuffer = 0;
    std::atomic<int> refs{1};
};

// ---- buffers ------------------------------------------------------------------

SoundBuffer::~SoundBuffer() {
    FloatKeep keep;
    if (m_source) {
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        alDeleteSources(1, &m_source);
    }
    if (m_samples && m_samples->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (m_samples->alBuffer) alDeleteBuffers(1, &m_samples->alBuffer);
        delete m_samples;
    }
    if (m_device) m_device->Release();
}

void SoundBuffer::AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }

void SoundBuffer::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t SoundBuffer::GetSize() const { return m_samples ? uint32_t(m_samples->bytes.size()) : 0; }

SoundResult SoundBuffer::Lock(void** data, uint32_t* bytes) {
    if (!data || !bytes) return DSERR_INVALIDPARAM;
    if (m_primary || !m_samples) return DSERR_INVALIDCALL;
    if (m_lost) return DSERR_BUFFERLOST;
    m_locked = true;
    *data = m_samples->bytes.data();
    *bytes = uint32_t(m_samples->bytes.size());
    return DS_OK;
}

SoundResult SoundBuffer::Unlock() {
    if (!m_locked) return DSERR_INVALIDCALL;
    m_locked = false;
    FloatKeep keep;
    const ALenum format = AlFormatOf(m_format);
    const uint32_t align = std::max<uint32_t>(1, m_format.blockAlign);
    const uint32_t size = uint32_t(m_samples->bytes.size()) / align * align;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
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
    alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcePlay(m_source);
    return alGetError() == AL_NO_ERROR ? DS_OK : DSERR_GENERIC;
}

SoundResult SoundBuffer::Stop() {
    if (m_primary) return DS_OK;
    FloatKeep keep;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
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
    const float gain =
        hundredthsDb <= DSBVOLUME_MIN ? 0.0f : float(std::pow(10.0, double(hundredthsDb) / 2000.0));
    alSourcef(m_source, AL_GAIN, gain);
    return DS_OK;
}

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
    alSource3f(m_source, AL_POSITION, x, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - x * x)));
    return DS_OK;
}

SoundResult SoundBuffer::SetFrequency(uint32_t hertz) {
    if (!(m_flags & DSBCAPS_CTRLFREQUENCY) || m_primary) return DSERR_CONTROLUNAVAIL;
    if (hertz != 0 && (hertz < 100 || hertz > 200000)) return DSERR_INVALIDPARAM;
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
    alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
    *playBytes = uint32_t(std::max(0, offset));
    return DS_OK;
}

SoundResult SoundBuffer::SetFormat(const WaveFormat& format) {
    if (!m_primary) return DSERR_INVALIDCALL;
    if (format.formatTag != WAVE_FORMAT_PCM || format.channels < 1 || format.channels > 2 ||
        format.samplesPerSec < 8000 || format.samplesPerSec > 192000)
        return DSERR_BADFORMAT;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return DSERR_BADFORMAT;
    FloatKeep keep;
    auto* device = static_cast<ALCdevice*>(m_device->m_alDevice);
    if (alcIsExtensionPresent(device, "ALC_SOFT_HRTF")) {
        auto reset = reinterpret_cast<LPALCRESETDEVICESOFT>(alcGetProcAddress(device, "alcResetDeviceSOFT"));
        const ALCint attrs[] = {ALC_FREQUENCY, ALCint(format.samplesPerSec), 0};
        if (!reset || !reset(device, attrs)) return DSERR_GENERIC;
    }
    ALCint rate = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &rate);
    m_device->m_outputRate = uint32_t(rate);
    m_format = format;
    return DS_OK;
}

// ---- listener -----------------------------------------------------------------

void SoundListener::Defer() {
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
    if (!(factor >= 0.0f)) return DSERR_INVALIDPARAM;
    FloatKeep keep;
    Defer();
    m_doppler = factor;
    alDopplerFactor(factor);
    return DS_OK;
}

SoundResult SoundListener::SetRolloffFactor(float factor) {
    if (!(factor >= 0.0f)) return DSERR_INVALIDPARAM;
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
    AddRef();
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    *out = b;
    return DS_OK;
}

SoundResult SoundDevice::DuplicateSoundBuffer(SoundBuffer* original, SoundBuffer** out) {
    if (!out || !original) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (original->m_primary || !original->m_samples) return DSERR_INVALIDCALL;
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
    if (!primary->m_primary || !(primary->m_flags & DSBCAPS_CTRL3D)) return DSERR_NOINTERFACE;
    auto* l = new SoundListener;
    l->m_device = this;
    AddRef();
    *out = l;
    return DS_OK;
}

}  // namespace plat
