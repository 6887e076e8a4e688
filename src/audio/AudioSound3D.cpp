/*
 * Keeps positional sounds in one registry and chooses on each update which of them are heard.
 * Update3DSounds deletes stopped and dead sounds, advances fades, lets each sound recompute its
 * priority, sorts, then calls StartOrKeep on the leading ones and Silence on the rest. The state
 * drives a sound's life: StartOrKeep requests its buffer, OnBufferReady makes it ready, and
 * StartOrKeep then plays it. Most methods only change the state, and the update acts on it later,
 * so a dead sound stays registered until the next update. Entity sounds own the AudioEntity they
 * follow, and the creating functions delete it when they refuse.
 */
#include "audio/AudioSound3D.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/SoundBuffers.h"
#include "audio/SoundTables.h"
#include "core/LMemory.h"
#include "platform/PlatFloat.h"
#include "services/UserProfile.h"

namespace {

using plat::FloatKeep;

// A sound enters in its constructor and leaves in its destructor, or just before that when the
// update erases it. New sounds sit at the end until the next sort.
std::vector<AudioSound3D*> s_registry;
uint32_t s_nextSerial = 0;

LMemoryPool& PoolEntity() {
    static LMemoryPool pool(int32_t(sizeof(AudioSound3DEntity)), 50);
    return pool;
}

bool AudioEnabled() {
    AudioManager* m = GetAudioManager();
    return m && m->IsEnabled();
}

bool AudioPaused() {
    AudioManager* m = GetAudioManager();
    return m && m->m_pauseCount > 0;
}

Vector3 ListenerPosition() {
    AudioManager* m = GetAudioManager();
    return m ? m->m_listenerPosition : Vector3();
}

void Register(AudioSound3D* sound) {
    // Grows by a quarter plus 8, so a full registry asks for room for 8, then 18, then 30 sounds.
    if (s_registry.size() == s_registry.capacity()) s_registry.reserve(s_registry.size() * 5 / 4 + 8);
    s_registry.push_back(sound);
}

void Unregister(AudioSound3D* sound) {
    auto it = std::find(s_registry.begin(), s_registry.end(), sound);
    // Finding nothing is normal here: Update3DSounds erases a sound before deleting it.
    if (it != s_registry.end()) s_registry.erase(it);
}

#define DS_WARN(...) LLOG(LogDefaultSource(), LOG_WARN, __VA_ARGS__)

}  // namespace

int32_t Audio3DSoundCount() { return int32_t(s_registry.size()); }
AudioSound3D* Audio3DSoundAt(int32_t index) {
    return index >= 0 && index < int32_t(s_registry.size()) ? s_registry[size_t(index)] : nullptr;
}

int32_t AudioAudible3DCount() {
    static const UserProfile::InterfaceValues kDefaults;
    const UserProfile::InterfaceValues& v = g_pUserProfile ? g_pUserProfile->m_interface : kDefaults;
    // The stored value is unsigned, so it is capped at the largest int32_t before the cast, which
    // could otherwise turn it negative.
    return int32_t(std::min<uint32_t>(v.values[5], 0x7fffffffu));
}

// ---- AudioSound3D ---------------------------------------------------------------

AudioSound3D::AudioSound3D(const char* name, uint32_t flags, float minDistance, float maxDistance,
                           SoundEndNotification notify, DbSoundInfo* record)
    : AudioSound(name, flags, kSoundVolumeEffects, notify, record),
      m_minDistance(minDistance),
      m_maxDistance(maxDistance),
      m_serial(s_nextSerial++) {
    Register(this);
    AddToLiveList(this);
}

AudioSound3D::~AudioSound3D() {
    FloatKeep keep;
    // The pending request holds this pointer, so it must be withdrawn before the object goes or
    // OnBufferReady would write to freed memory.
    if (m_state == kLoading) WithdrawSoundRequest(this, &AudioSound3D::OnBufferReady);
    if (m_3d) {
        m_3d->Release();
        m_3d = nullptr;
    }
    Unregister(this);
}

float AudioSound3D::ListenerDistanceSquared(const Vector3& p) {
    const Vector3 l = ListenerPosition();
    const float dx = p.x - l.x, dy = p.y - l.y, dz = p.z - l.z;
    return std::max(1.0f, dx * dx + dy * dy + dz * dz);
}

bool AudioSound3D::IsSounding() const {
    // The range test relies on the four fade states standing together at the end of the enum, 6 to
    // 9.
    return m_state == kSounding || (m_state >= kFadingIn && m_state <= kFadingToLevel);
}

bool AudioSound3D::IsActive() const {
    return IsSounding() || m_state == kNew || m_state == kLoading || m_state == kReady;
}

// A sound still without its buffer, or ready but not started, keeps its state:
// a fade state would count it as sounding, and the update would ask a buffer
// it does not have (or end it as played out). It starts, and a looping one
// fades in, once the update plays it.
bool AudioSound3D::WaitsToStart() const {
    return m_state == kNew || m_state == kLoading || m_state == kReady;
}

void AudioSound3D::SetFade(int32_t state, float target) {
    m_targetVolume = target;
    if (WaitsToStart()) return;
    m_state = state;
}

void AudioSound3D::FadeIn() {
    m_targetVolume = RecordVolume(m_record);
    if (WaitsToStart()) return;
    // A sounding or level-fading sound rises from its present volume; from other states the fade
    // starts at zero.
    if (m_state != kSounding && m_state != kFadingToLevel) m_volume = 0.0f;
    m_state = kFadingIn;
}

void AudioSound3D::SetBufferPosition(const Vector3& p, const Vector3* v) {
    if (!m_3d) return;
    FloatKeep keep;
    if (v && DirectSoundResultName(m_3d->SetVelocity({v->x, v->y, v->z})) < 0)
        DS_WARN("DirectSound: [%s] Failed to set 3D buffer velocity.", DirectSoundLastResultName());
    if (DirectSoundResultName(m_3d->SetPosition({p.x, p.y, p.z})) < 0)
        DS_WARN("DirectSound: [%s] Failed to set 3D buffer position.", DirectSoundLastResultName());
}

// Completes the request made in StartOrKeep, possibly while that call is still running. Without a
// buffer the sound is only marked dead, so the next update deletes it and the caller's pointer
// stays valid until then.
void AudioSound3D::OnBufferReady(plat::SoundBuffer* buffer, AudioSound* base) {
    auto* sound = static_cast<AudioSound3D*>(base);
    if (!buffer) {
        sound->m_state = kDead;
        return;
    }
    FloatKeep keep;
    sound->m_buffer = buffer;
    if (DirectSoundResultName(buffer->Get3DBuffer(&sound->m_3d)) < 0) {
        sound->m_3d = nullptr;
        // The state is still kLoading at this point, so End takes its first branch: it withdraws
        // the request and marks the sound dead.
        sound->End(true);
        DS_WARN("DirectSound: [%s] Failed to get 3D buffer interface.", DirectSoundLastResultName());
        return;
    }
    if (DirectSoundResultName(sound->m_3d->SetMinDistance(std::max(1.0f, sound->m_minDistance))) < 0)
        DS_WARN("DirectSound: [%s] Failed to set 3D minimum distance.", DirectSoundLastResultName());
    if (DirectSoundResultName(sound->m_3d->SetMaxDistance(sound->m_maxDistance)) < 0)
        DS_WARN("DirectSound: [%s] Failed to set 3D maximum distance.", DirectSoundLastResultName());
    // Keeps the buffer mute until StartOrKeep applies the real volume.
    buffer->SetVolume(plat::DSBVOLUME_MIN);
    sound->m_state = kReady;
}

// Called for a sound within the audible number. It moves the sound as far as it can get in one
// call: request the buffer, place it, then either check that it still plays or start it.
void AudioSound3D::StartOrKeep() {
    if (m_state == kNew) {
        // Set before the request because the callback may run inside it, and its kReady or kDead
        // must not be overwritten. The state is read again below, so a buffer delivered at once
        // starts in this same call.
        m_state = kLoading;
        uint32_t device = plat::DSBCAPS_CTRL3D | plat::DSBCAPS_MUTE3DATMAXDISTANCE;
        if (m_flags & kSoundFrequencyControl) device |= plat::DSBCAPS_CTRLFREQUENCY;
        RequestSoundBuffer(m_name.c_str(), device, this, &AudioSound3D::OnBufferReady,
                           !(m_flags & kSoundNoCache), 0.0f);
    }
    if (m_state == kLoading || m_state == kDead) return;
    // The position is set before the first Play, so the sound does not start at a stale place.
    Apply3D();
    // FadeOutStep may have stopped the sound earlier in this same update; it waits here for the
    // next one to delete it.
    if (m_state == kStopped) return;
    FloatKeep keep;
    if (IsSounding()) {
        uint32_t status = 0;
        if (DirectSoundResultName(m_buffer->GetStatus(&status)) < 0) {
            DS_WARN("DirectSound: [%s] Failed to get secondary buffer status.", DirectSoundLastResultName());
            status = 0;
        }
        // This is how a one-shot that has played out ends. A failed status query leaves status at
        // 0 and so ends the sound too.
        if (!(status & plat::DSBSTATUS_PLAYING)) End(true);
        return;
    }
    if (m_state != kReady) return;
    // A looping record starts from silence each time it becomes audible again, since Silence puts
    // it back to kReady. The zero volume is applied before Play so that no loud start is heard.
    if (m_record && m_record->looping) {
        m_targetVolume = RecordVolume(m_record);
        m_volume = 0.0f;
        ApplyVolume();
        m_state = kFadingIn;
    }
    if (DirectSoundResultName(m_buffer->Play((m_flags & kSoundLoops) != 0)) < 0) {
        LLOG(LogSound3DPlay(), LOG_LOG, "First chance hardware play failed for '%s'.", m_name.c_str());
        m_state = kDead;
        return;
    }
    ApplyVolume();
    // kReady (2) becomes kSounding, while the kFadingIn (6) set above for a looping record is
    // kept.
    if (m_state < kFadingIn) m_state = kSounding;
}

// Called for a sound outside the audible number or with no priority. A one-shot is ended for good;
// a looping one stops its buffer but keeps it, and kReady lets StartOrKeep play it again.
void AudioSound3D::Silence() {
    if (!IsLooping()) {
        End(true);
        return;
    }
    if (!IsSounding()) return;
    FloatKeep keep;
    if (m_buffer && DirectSoundResultName(m_buffer->Stop()) < 0)
        LLOG(LogSound(), LOG_LOG, "DirectSound: [%s] Failed to stop buffer.\n", DirectSoundLastResultName());
    m_state = kReady;
}

// Only changes the state and never deletes, so methods of the sound may call it on themselves. A
// sound still loading has its request withdrawn first, so no buffer arrives for a dead sound.
void AudioSound3D::End(bool immediate) {
    if (m_state == kLoading) {
        WithdrawSoundRequest(this, &AudioSound3D::OnBufferReady);
        m_state = kDead;
        return;
    }
    if (m_record && m_record->looping && !immediate) {
        m_targetVolume = 0.0f;
        m_state = kFadingOutDie;
        return;
    }
    ClearSafePointers();
    m_state = kDead;
}

// Volume moves at most once per 0.1 s. The timer is reset to zero without carrying the remainder,
// so an update of 0.25 s still makes a single step. It starts at 0.1, which lets the first step
// happen at once.
void AudioSound3D::FadeInStep(float elapsed) {
    m_fadeTimer += elapsed;
    if (m_fadeTimer < 0.1f) return;
    m_fadeTimer = 0.0f;
    if (m_volume < m_targetVolume) {
        // With a target of 0.8 and a fade time of 2 s the step is 0.8 * 0.1 / 2 = 0.04, about 20
        // steps. Without a fade time the step is the whole target.
        const float step = !(m_targetVolume > 0.0f) ? 0.05f
                           : m_fadeTime > 0.0f      ? m_targetVolume * 0.1f / m_fadeTime
                                                    : m_targetVolume;
        m_volume += step;
        ApplyVolume();
    }
    if (!(m_volume < m_targetVolume)) {
        m_volume = m_targetVolume;
        ApplyVolume();
        m_state = kSounding;
    }
}

// Serves the three states from kFadingOutStop up, with the same 0.1 s pacing as FadeInStep. The
// final state depends on which fade it was.
void AudioSound3D::FadeOutStep(float elapsed) {
    m_fadeTimer += elapsed;
    if (m_fadeTimer < 0.1f) return;
    m_fadeTimer = 0.0f;
    if (m_volume > m_targetVolume) {
        // The step comes from the record's volume, because the target of a fade-out is 0 and would
        // give no step. A record at 0.6 with a fade time of 3 s falls by 0.02 each time; without a
        // record volume it falls by 0.05.
        float step = 0.05f;
        if (m_record && m_record->volume > 0.0f)
            step = m_fadeTime > 0.0f ? m_record->volume * 0.1f / m_fadeTime : m_record->volume;
        m_volume -= step;
        ApplyVolume();
    }
    if (m_volume > m_targetVolume) return;
    m_volume = m_targetVolume;
    ApplyVolume();
    if (m_state == kFadingOutDie) {
        m_state = kDead;
    } else if (m_state == kFadingOutStop) {
        // The state must change before Stop is called: for a looping sound, Stop halts the buffer
        // at once only in kStopped, and does nothing in kFadingOutStop.
        m_state = kStopped;
        ReleaseInstance();
        Stop();
    } else {
        m_state = kSounding;
    }
}

// Restarts a sound that is sounding or stopped and refuses one in another state. Nothing is played
// here: kReady lets the next update start it if its priority is high enough.
bool AudioSound3D::Play() {
    if (!SoundRecordHasRoom(m_record) || m_state == kNew || m_state == kLoading) return false;
    const bool wasStopped = m_state == kStopped;
    if (IsSounding()) m_state = kStopped;
    if (m_state != kStopped) return false;
    m_state = kReady;
    // FadeOutStep gave the instance back when it stopped the sound. One restarted while sounding
    // still holds its own.
    if (wasStopped) TakeInstance();
    return true;
}

bool AudioSound3D::Stop() {
    if (m_state == kNew || m_state == kLoading) return false;
    FloatKeep keep;
    // A looping sound with a looping record, or with no record, fades out and is stopped by
    // FadeOutStep. One whose record does not loop ends at once.
    if (IsLooping()) {
        if (m_state == kStopped) {
            if (m_buffer) m_buffer->Stop();
        } else if (m_record && !m_record->looping) {
            if (m_buffer) m_buffer->Stop();
            End(true);
        } else if (m_state == kSounding || m_state == kFadingIn) {
            m_state = kFadingOutStop;
            m_targetVolume = 0.0f;
        }
        return true;
    }
    if (m_buffer) m_buffer->Stop();
    End(true);
    return true;
}

bool AudioSound3D::Pause() {
    if (m_flags & kSoundPlaysWhilePaused) return false;
    FloatKeep keep;
    // One-shots do not survive a pause: they are ended, not held.
    if (!IsLooping()) {
        if (m_buffer) m_buffer->Stop();
        End(false);
        return true;
    }
    m_paused = true;
    if (m_buffer) m_buffer->Stop();
    // A looping sound returns to kReady, so the update starts it again after the pause with no
    // work in Unpause.
    if (m_state == kSounding || m_state == kFadingIn)
        m_state = kReady;
    else if (m_state >= kFadingOutStop && m_state <= kFadingToLevel)
        m_state = kStopped;
    return true;
}

bool AudioSound3D::Unpause() {
    m_paused = false;
    return true;
}

// ---- entity sounds ----------------------------------------------------------------

void* AudioSound3DEntity::operator new(size_t) noexcept { return PoolEntity().Alloc(); }
void AudioSound3DEntity::operator delete(void* p) { PoolEntity().Free(p); }

AudioSound3DEntity::AudioSound3DEntity(const char* name, uint32_t flags, AudioEntity* entity,
                                       float minDistance, float maxDistance, SoundEndNotification notify,
                                       DbSoundInfo* record)
    : AudioSound3D(name, flags, minDistance, maxDistance, notify, record), m_entity(entity) {}

AudioSound3DEntity::~AudioSound3DEntity() { delete m_entity; }

void AudioSound3DEntity::UpdatePriority(float elapsed) {
    m_priority = 0.0f;
    // The priority is already 0 here, so a sound whose source is gone sorts behind the heard ones
    // and the next update deletes it.
    if (!m_entity || !m_entity->IsValid()) {
        End(true);
        return;
    }
    m_entity->GetPositionAndVelocity(m_position, m_velocity, elapsed);
    m_distanceSquared = ListenerDistanceSquared(m_position);
    // Louder and nearer means higher: a minimum distance of 10, a distance of 40 and a volume of
    // 0.8 give 10 / 40 * 0.8 = 0.2. Out of range or inaudible leaves 0, which Update3DSounds never
    // plays.
    if (m_entity->IsAudible() && m_distanceSquared < m_maxDistance * m_maxDistance)
        m_priority = m_minDistance / std::sqrt(m_distanceSquared) * RecordVolume(m_record);
}

void AudioSound3DEntity::Apply3D() { SetBufferPosition(m_position, IsLooping() ? &m_velocity : nullptr); }

// ---- entry points and the update ---------------------------------------------------

AudioSound3DEntity* AudioCreateEntitySound(const char* name, uint32_t flags, AudioEntity* entity,
                                           float minDistance, float maxDistance, SoundEndNotification notify,
                                           DbSoundInfo* record) {
    const bool loops = (flags & kSoundLoops) != 0;
    if ((!loops && AudioPaused()) || !AudioEnabled() || !entity || !name || !name[0]) {
        delete entity;
        return nullptr;
    }
    // A one-shot that cannot be heard now is dropped before it costs a buffer. A looping sound
    // skips this test, as it may come into range later.
    if (!loops) {
        Vector3 p, v;
        bool heard = entity->IsAudible();
        if (heard) {
            entity->GetPositionAndVelocity(p, v, 0.0f);
            const Vector3 l = ListenerPosition();
            const float dx = p.x - l.x, dy = p.y - l.y, dz = p.z - l.z;
            heard = dx * dx + dy * dy + dz * dz <= maxDistance * maxDistance;
        }
        if (!heard) {
            delete entity;
            return nullptr;
        }
    }
    auto* sound = new AudioSound3DEntity(name, flags, entity, minDistance, maxDistance, notify, record);
    // The class's operator new is noexcept, so an exhausted pool gives null and no constructor
    // runs; the entity is then still this function's to delete.
    if (!sound) {
        delete entity;
        return nullptr;
    }
    // The update may delete a one-shot at any later call, so no pointer is handed out. For
    // one-shots null therefore does not tell a refusal from a start.
    return loops ? sound : nullptr;
}

AudioSound3D* AudioPlaySound3DOnAudioEntity(const char* soundName, AudioEntity* entity, uint32_t flags,
                                            SoundEndNotification notify) {
    DbSoundInfo* record = nullptr;
    bool refused =
        g_bDisable3DSounds != 0 || !soundName || (AudioPaused() && !(flags & kSoundPlaysWhilePaused));
    if (!refused) {
        record = g_pSoundTable ? g_pSoundTable->Find(soundName) : nullptr;
        refused = !record || !record->fileName || !AudioWaveFileExists(record->fileName) ||
                  !SoundRecordHasRoom(record);
    }
    if (refused) {
        delete entity;
        return nullptr;
    }
    // The flag must agree with the record, because AudioCreateEntitySound looks only at the flag
    // when it decides on the distance test and the return value.
    if (record->looping && !(flags & kSoundLoops)) flags |= kSoundLoops;
    return AudioCreateEntitySound(record->fileName, flags, entity, record->minDistance, record->maxDistance,
                                  notify, record);
}

void Update3DSounds(float elapsed) {
    for (size_t i = 0; i < s_registry.size();) {
        AudioSound3D* s = s_registry[i];
        const int32_t state = s->GetState();
        if (state == AudioSound3D::kStopped || state == AudioSound3D::kDead) {
            // Erased first, so the destructor's Unregister finds nothing and index i already names
            // the next sound.
            s_registry.erase(s_registry.begin() + long(i));
            DeleteSoundLocked(s);
            continue;
        }
        if (state == AudioSound3D::kFadingIn) s->FadeInStep(elapsed);
        if (state >= AudioSound3D::kFadingOutStop) s->FadeOutStep(elapsed);
        s->UpdatePriority(elapsed);
        ++i;
    }
    // Highest priority first. The unique serial makes the order definite, so equal sounds do not
    // trade places between updates.
    std::sort(s_registry.begin(), s_registry.end(), [](const AudioSound3D* a, const AudioSound3D* b) {
        if (a->GetPriority() != b->GetPriority()) return a->GetPriority() > b->GetPriority();
        return a->GetSerial() < b->GetSerial();
    });
    const size_t audible = std::min(s_registry.size(), size_t(std::max(0, AudioAudible3DCount())));
    // The index runs on through both loops. With 40 sounds, a limit of 32 and 20 priorities above
    // zero, the first 20 are kept and the other 20 silenced.
    size_t i = 0;
    for (; i < audible; ++i) {
        if (!(s_registry[i]->GetPriority() > 0.0f)) break;
        s_registry[i]->StartOrKeep();
    }
    for (; i < s_registry.size(); ++i) s_registry[i]->Silence();
}

void DeleteAll3DSounds() {
    // Works on a copy because each destructor removes its sound from s_registry, which would upset
    // a loop over it.
    const std::vector<AudioSound3D*> all = s_registry;
    for (AudioSound3D* s : all) DeleteSoundLocked(s);
    s_registry.clear();
    s_registry.shrink_to_fit();
}

void AudioRelease3DPools() {
    // Live entity sounds occupy pool memory, so the pool is freed only when no sound is
    // registered.
    if (s_registry.empty()) PoolEntity().FreeAll();
}
