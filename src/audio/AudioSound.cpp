/*
 * Creates, plays, pauses, fades and destroys sounds on top of DirectSound buffers.
 * AudioPlaySound2D finds the table row and builds an AudioSound2D, whose constructor requests a
 * buffer; OnBufferReady receives it, during construction or later, starts it and puts the sound on
 * the live list. From then on Update removes finished one-shots, restarts loops that stopped by
 * themselves and steps the fade-out. The AudioSound base does the shared buffer work and keeps the
 * instance count in the record, which limits how many sounds of a row play together. Stop, Pause
 * and Update can delete the sound they are called on.
 */
#include "audio/AudioSound.h"

#include <cmath>
#include <new>
#include <set>
#include <string>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound3D.h"
#include "audio/AudioStream.h"
#include "audio/SoundBuffers.h"
#include "audio/SoundTables.h"
#include "core/LMemory.h"
#include "platform/PlatFloat.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"
#include "services/SRandom.h"

namespace {

// Sound calls keep the caller's floating-point control state.
using plat::FloatKeep;

// The blocks are sized for AudioSound2D exactly and operator new ignores the requested size, so a
// larger derived class must not allocate from here.
LMemoryPool& Pool2D() {
    static LMemoryPool pool(int32_t(sizeof(AudioSound2D)), 50);
    return pool;
}

// Without a manager, audio counts as disabled here and as not paused in AudioPaused.
bool AudioEnabled() {
    AudioManager* m = GetAudioManager();
    return m && m->IsEnabled();
}

bool AudioPaused() {
    AudioManager* m = GetAudioManager();
    return m && m->m_pauseCount > 0;
}

}  // namespace

// Valid types are 1 to 4 and index the values directly. Until a user profile exists, a
// default-constructed set of interface values answers instead.
uint32_t AudioVolumeLevel(int32_t volumeType) {
    if (volumeType < 1 || volumeType > 4) return 0;
    static const UserProfile::InterfaceValues kDefaults;
    const UserProfile::InterfaceValues& v = g_pUserProfile ? g_pUserProfile->m_interface : kDefaults;
    return v.values[volumeType];
}

// Full volume 1.0 gives 0, and 0.5 gives floor(-602.06) = -603. Zero, negative and NaN input fails
// the first test and gives the minimum; anything above 1.0 is held at 0, because a buffer can only
// be attenuated.
int32_t AudioVolumeToHundredthsDb(float v) {
    if (!(v > 0.0f)) return plat::DSBVOLUME_MIN;
    const double db = std::floor(2000.0 * std::log10(double(v)));
    if (db <= double(plat::DSBVOLUME_MIN)) return plat::DSBVOLUME_MIN;
    return db > 0.0 ? 0 : int32_t(db);
}

bool AudioSoundExists(const char* name) {
    if (!g_pSoundTable) return true;
    // The qualified call goes straight to the base class lookup instead of the table's own Find. A
    // null name counts as not found once a table exists.
    const DbSoundInfo* r = name ? g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(name) : nullptr;
    return r && r->fileName && ItemCacheHasFile(r->fileName);
}

// A null record carries no limit, so it always has room.
bool SoundRecordHasRoom(const DbSoundInfo* record) {
    return !record || record->instanceCount < record->maxInstances;
}

// A level of 20 is unity: level 10 with a sound volume of 0.8 and a global modifier of 1 gives 10
// * 0.05 * 0.8 = 0.4. The ducking level then applies to music and effects only, and the master
// scale to sounds without kSoundUnscaled.
float GetSoundVolume(const AudioSound* sound) {
    const int32_t type = sound->GetVolumeType();
    float v = float(AudioVolumeLevel(type)) * 0.05f * sound->GetVolume() * cfgGlobalVolumeMod;
    if (AudioManager* m = GetAudioManager()) {
        if (type == kSoundVolumeMusic || type == kSoundVolumeEffects) v *= m->m_fadeLevel;
        if (!(sound->GetFlags() & kSoundUnscaled)) v *= m->m_volumeScale;
    }
    return v;
}

// ---- AudioSound ---------------------------------------------------------------

AudioSound::AudioSound(const char* name, uint32_t flags, int32_t volumeType, SoundEndNotification notify,
                       DbSoundInfo* record)
    : m_flags(flags), m_volumeType(volumeType), m_notify(notify), m_record(record) {
    if (record) {
        m_volume = record->volume;
        m_fadeTime = record->fadeTime;
    }
    // Each early return from here on leaves m_name empty and takes no instance. The derived
    // constructor and destructor read the empty name as "no buffer was requested".
    if (!AudioEnabled()) {
        // A silent manager says what was asked once per sound, not once per
        // request: the idle ambience alone asks every few seconds.
        static std::set<std::string> s_said;
        if (s_said.insert(name ? name : "(null)").second)
            LLOG(LogSound(), LOG_LOG, "Sound %s requested.\n", name ? name : "(null)");
        return;
    }
    // Loops are let through while paused, since their owner keeps them; a one-shot is refused.
    if (!(flags & kSoundPlaysWhilePaused) && AudioPaused() && !(flags & kSoundLoops)) {
        LLOG(LogDefaultSource(), LOG_WARN, "Attempted to play non-looping sound while audio was paused.");
        return;
    }
    if (!name) {
        LLOG(LogDefaultSource(), LOG_WARN, "Attempted 3D sound creation with no name.");
        return;
    }
    // The record's file name wins over the passed name, so the buffer request and the logs use the
    // file.
    m_name = record ? record->fileName : name;
    if (!record) m_volume = 1.0f;
    TakeInstance();
    LLOG(LogSound(), LOG_LOG, "Create sound from %s.\n", m_name.c_str());
}

AudioSound::~AudioSound() {
    if (!m_name.IsEmpty()) LLOG(LogSound(), LOG_LOG, "Destroying sound from %s.\n", m_name.c_str());
    ReleaseInstance();
    // The buffer is stopped and released before the notification, so the callback sees a sound
    // without a buffer. The derived part is already destroyed by then, so virtual calls from the
    // callback reach only the base versions.
    if (m_buffer) {
        FloatKeep keep;
        m_buffer->Stop();
        m_buffer->Release();
        m_buffer = nullptr;
    }
    if (m_notify) m_notify(this);
    RemoveFromLiveList(this);
    m_name = "";
}

// m_holdsInstance makes taking and releasing idempotent: a stopped loop that gave its instance
// back does not lower the count a second time in the destructor.
void AudioSound::TakeInstance() {
    if (m_record && !m_holdsInstance) {
        ++m_record->instanceCount;
        m_holdsInstance = true;
    }
}

void AudioSound::ReleaseInstance() {
    if (m_record && m_holdsInstance) {
        --m_record->instanceCount;
        m_holdsInstance = false;
    }
}

// Without a buffer nothing is lost: m_volume keeps the value and OnBufferReady calls this again
// once the buffer is there.
void AudioSound::ApplyVolume() {
    if (!m_buffer) return;
    FloatKeep keep;
    // DirectSoundResultName passes the result through and stores its name, which the log line
    // below reads back.
    if (DirectSoundResultName(m_buffer->SetVolume(AudioVolumeToHundredthsDb(GetSoundVolume(this)))) < 0)
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to set volume for %s.",
             DirectSoundLastResultName(), m_name.c_str());
}

void AudioSound::SetFrequency(uint32_t hertz) {
    if (!m_buffer) return;
    FloatKeep keep;
    if (DirectSoundResultName(m_buffer->SetFrequency(hertz)) < 0)
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to set frequency to %d for %s.",
             DirectSoundLastResultName(), int(hertz), m_name.c_str());
}

uint32_t AudioSound::GetFrequency() {
    if (!m_buffer) return 0;
    FloatKeep keep;
    uint32_t hz = 0;
    if (DirectSoundResultName(m_buffer->GetFrequency(&hz)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to get frequency for %s.",
             DirectSoundLastResultName(), m_name.c_str());
        return 0;
    }
    return hz;
}

// Reads the rate from the buffer's wave format, so an earlier SetFrequency does not change the
// answer.
uint32_t AudioSound::GetOriginalFrequency() {
    if (!m_buffer) return 0;
    FloatKeep keep;
    plat::WaveFormat f;
    if (DirectSoundResultName(m_buffer->GetFormat(&f)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to get original frequency for %s.",
             DirectSoundLastResultName(), m_name.c_str());
        return 0;
    }
    return f.samplesPerSec;
}

bool AudioSound::IsPlaying() {
    if (!m_buffer) return false;
    FloatKeep keep;
    uint32_t status = 0;
    if (DirectSoundResultName(m_buffer->GetStatus(&status)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to get secondary buffer status.",
             DirectSoundLastResultName());
        // A failed query counts as playing, so a caller does not take the sound for finished.
        return true;
    }
    return (status & plat::DSBSTATUS_PLAYING) != 0;
}

bool AudioSound::Play() {
    if (!m_buffer) {
        LLOG(LogSound(), LOG_LOG, "No sound to unpause.\n");
        return false;
    }
    FloatKeep keep;
    uint32_t status = 0;
    if (DirectSoundResultName(m_buffer->GetStatus(&status)) < 0)
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to get secondary buffer status.",
             DirectSoundLastResultName());
    if (DirectSoundResultName(m_buffer->Play((m_flags & kSoundLoops) != 0)) < 0) {
        LLOG(LogSound(), LOG_LOG, "Sound %s did not play because [%s].\n", m_name.c_str(),
             DirectSoundLastResultName());
        return false;
    }
    m_paused = false;
    return true;
}

// A sound without the loop flag, or whose record does not loop, is deleted here. True is returned
// both for that and for a loop merely stopped, so the result does not tell whether the sound still
// exists.
bool AudioSound::Stop() {
    if (!(m_flags & kSoundLoops) || (m_record && !m_record->looping)) {
        DeleteSoundLocked(this);
        return true;
    }
    m_paused = true;
    if (m_buffer) {
        FloatKeep keep;
        if (DirectSoundResultName(m_buffer->Stop()) < 0) {
            LLOG(LogSound(), LOG_LOG, "DirectSound: [%s] Failed to stop buffer.\n",
                 DirectSoundLastResultName());
            return false;
        }
    }
    return true;
}

// The instance stays held during a pause, which is why resuming needs no check for room.
bool AudioSound::Pause() {
    if (m_flags & kSoundPlaysWhilePaused) return false;
    if (!m_buffer) {
        LLOG(LogSound(), LOG_LOG, "No sound to pause.\n");
        return false;
    }
    FloatKeep keep;
    const bool stopped = DirectSoundResultName(m_buffer->Stop()) >= 0;
    if (!stopped) {
        LLOG(LogSound(), LOG_LOG, "DirectSound: [%s] Failed to stop buffer.\n", DirectSoundLastResultName());
        return false;
    }
    m_paused = true;
    // Must stay the last use of the object; after it only a constant is returned.
    if (m_flags & kSoundDestroyOnPause) DeleteSoundLocked(this);
    return true;
}

// ---- AudioSound2D -------------------------------------------------------------

void* AudioSound2D::operator new(size_t) noexcept { return Pool2D().Alloc(); }
void AudioSound2D::operator delete(void* p) { Pool2D().Free(p); }

AudioSound2D::AudioSound2D(const char* name, uint32_t flags, int32_t volumeType, SoundEndNotification notify,
                           DbSoundInfo* record)
    : AudioSound(name, flags, volumeType, notify, record) {
    if (m_name.IsEmpty()) return;
    uint32_t device = plat::DSBCAPS_LOCSOFTWARE;
    if (flags & kSoundFrequencyControl) device |= plat::DSBCAPS_CTRLFREQUENCY;
    // The request may answer before it returns. The flag tells OnBufferReady that the object is
    // still under construction and must not be deleted yet.
    m_constructing = true;
    RequestSoundBuffer(m_name.c_str(), device, this, &AudioSound2D::OnBufferReady, !(flags & kSoundNoCache),
                       0.0f);
    m_constructing = false;
}

AudioSound2D::~AudioSound2D() {
    // The pending request holds a raw pointer to this sound, so it has to be withdrawn before the
    // memory goes back to the pool.
    if (!m_buffer && !m_name.IsEmpty()) WithdrawSoundRequest(this, &AudioSound2D::OnBufferReady);
}

void AudioSound2D::OnBufferReady(plat::SoundBuffer* buffer, AudioSound* base) {
    auto* sound = static_cast<AudioSound2D*>(base);
    if (!buffer) {
        // During construction the failure is only recorded and AudioPlaySound2D deletes the sound;
        // later on nobody else would, so it is deleted here.
        if (sound->m_constructing)
            sound->m_failedInConstruction = true;
        else
            DeleteSoundLocked(sound);
        return;
    }
    FloatKeep keep;
    sound->m_buffer = buffer;
    // Starts at minimum volume so that nothing is heard at the wrong level before ApplyVolume sets
    // the real one.
    buffer->SetVolume(plat::DSBVOLUME_MIN);
    if (DirectSoundResultName(buffer->Play((sound->m_flags & kSoundLoops) != 0)) < 0)
        LLOG(LogSound(), LOG_LOG, "Sound %s did not play because [%s].\n", sound->m_name.c_str(),
             DirectSoundLastResultName());
    sound->ApplyVolume();
    AddToLiveList(sound);
}

void AudioSound2D::Update(float elapsed) {
    if (!m_buffer) {
        // A loop without a buffer is left to its owner; a one-shot has nothing left to play and is
        // removed.
        if (m_flags & kSoundLoops) return;
        if (!m_name.IsEmpty())
            LLOG(LogSound(), LOG_LOG, "Killing '%s' due to lack of secondary buffer.\n", m_name.c_str());
        DeleteSoundLocked(this);
        return;
    }
    FloatKeep keep;
    uint32_t status = 0;
    if (DirectSoundResultName(m_buffer->GetStatus(&status)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to get secondary buffer status.",
             DirectSoundLastResultName());
        // A failed query is treated as not playing, so a one-shot is deleted and a loop restarted
        // unless it is paused.
        status = 0;
    }
    if (status & plat::DSBSTATUS_PLAYING) {
        if (m_fadingOut) FadeOutStep(elapsed);
        return;
    }
    if (!(m_flags & kSoundLoops)) {
        DeleteSoundLocked(this);
        return;
    }
    // m_paused separates a loop stopped on purpose from one whose buffer stopped by itself; only
    // the latter is restarted.
    if (!m_paused) Unpause();
}

// Lowers the volume at most once per 0.1 s. With a record volume of 0.8 and a fade time of 2 s,
// the step is 0.8 * 0.1 / 2 = 0.04, so silence takes about 20 steps or two seconds. The timer
// restarts from zero and drops any excess, so long frames stretch the fade.
void AudioSound2D::FadeOutStep(float elapsed) {
    m_fadeTimer += elapsed;
    if (m_fadeTimer < 0.1f) return;
    m_fadeTimer = 0.0f;
    if (m_volume > m_targetVolume) {
        float step = 0.075f;
        if (m_record && m_record->volume > 0.0f && m_fadeTime > 0.0f)
            step = m_record->volume * 0.1f / m_fadeTime;
        m_volume = m_volume - step < 0.0f ? 0.0f : m_volume - step;
        ApplyVolume();
    }
    // Tested after the step, so the call that reaches the target also ends the fade and stops the
    // buffer.
    if (!(m_volume > m_targetVolume)) {
        m_volume = m_targetVolume;
        ApplyVolume();
        m_fadingOut = false;
        FloatKeep keep;
        m_buffer->Stop();
    }
}

bool AudioSound2D::Stop() {
    if (!(m_flags & kSoundLoops) || (m_record && !m_record->looping)) {
        DeleteSoundLocked(this);
        return true;
    }
    if (m_buffer) {
        m_fadingOut = true;
        m_targetVolume = 0.0f;
        // Set already at the start of the fade, so that Update does not restart the loop once
        // FadeOutStep stops the buffer.
        m_paused = true;
        // The instance is given back at once, so another sound of the same row can start while
        // this one fades.
        ReleaseInstance();
    }
    return true;
}

bool AudioSound2D::Play() {
    // A sound still holding its instance may play even when the row is full; one that gave it back
    // in Stop needs a free place. The instance is taken only after the buffer has started, so a
    // failure leaves the count unchanged.
    if (!SoundRecordHasRoom(m_record) && !m_holdsInstance) return false;
    if (!AudioSound::Play()) return false;
    m_fadingOut = false;
    TakeInstance();
    return true;
}

bool AudioSound2D::Unpause() {
    if (m_flags & kSoundPlaysWhilePaused) return false;
    // Calls the base Play directly, which skips the room check and leaves the fade state and
    // instance as they are.
    return AudioSound::Play();
}

void AudioReleaseSoundPools() {
    // Sounds live inside the pool's blocks, so these are freed only when the manager is gone and
    // the live list is empty.
    if (!GetAudioManager() && LiveSoundCount() == 0) Pool2D().FreeAll();
    AudioRelease3DPools();
    AudioReleaseStreamPools();
}

// ---- entry points -------------------------------------------------------------

AudioSound2D* AudioPlaySound2D(const char* soundName, uint32_t flags, SoundEndNotification notify) {
    if (!soundName) return nullptr;
    if (AudioPaused() && !(flags & kSoundPlaysWhilePaused)) return nullptr;
    DbSoundInfo* record = g_pSoundTable ? g_pSoundTable->Find(soundName) : nullptr;
    if (!record) return nullptr;
    if (!record->fileName || !AudioWaveFileExists(record->fileName)) return nullptr;
    if (!(record->instanceCount < record->maxInstances)) return nullptr;
    // A looping row forces the loop flag, because Stop and Update decide by that flag whether the
    // sound deletes itself.
    if (record->looping && !(flags & kSoundLoops)) flags |= kSoundLoops;
    auto* sound = new AudioSound2D(record->fileName, flags, record->volumeType, notify, record);
    // operator new is noexcept, so when the pool returns null the constructor is skipped and the
    // null arrives here.
    if (!sound) return nullptr;
    // A one-shot nobody can own while audio is off, or one whose buffer
    // failed at once, is freed here rather than left behind.
    if (sound->m_failedInConstruction || (!AudioEnabled() && !(flags & kSoundLoops))) {
        DeleteSoundLocked(sound);
        return nullptr;
    }
    return sound;
}

const char* AudioPickSoundFromSoundGroup(const char* groupName) {
    if (!groupName || !g_pSoundGroupTable) return nullptr;
    const DbSoundGroupInfo* group = g_pSoundGroupTable->LDatabaseTyped<DbSoundGroupInfo>::Find(groupName);
    if (!group || group->sounds.Count() <= 0) return nullptr;
    const int32_t count = group->sounds.Count();
    // A local choice: the free-running generator, never the lockstep one.
    const int32_t drawn = count == 1 ? 0 : int32_t(g_freeRandom->Rand(uint32_t(count)));
    // A member name the table does not find gives a null record and so counts as having room.
    auto room = [](const char* member) {
        return member && g_pSoundTable && SoundRecordHasRoom(g_pSoundTable->Find(member));
    };
    if (room(group->sounds[drawn])) return group->sounds[drawn];
    // When the drawn member is full, the others are tried in table order: with three members and 1
    // drawn, 0 comes next and then 2.
    for (int32_t i = 0; i < count; ++i)
        if (i != drawn && room(group->sounds[i])) return group->sounds[i];
    return nullptr;
}
