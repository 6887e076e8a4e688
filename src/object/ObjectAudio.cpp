/*
 * Gives game objects their sounds. A sound played on an entity or at an explosion gets a small
 * source object that answers for position, velocity and audibility. Ambient hums are shared
 * instead: objects whose classes lead to the same sound file join one AudioSound3DAmbient, found
 * through a list that its constructor and destructor keep. UpdatePriority picks the nearest
 * audible emitter and works out the loudness; Apply3D then sends that stored position to the
 * buffer, so it relies on the update having run first.
 */
#include "object/ObjectAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/JukeBox.h"
#include "audio/SoundTables.h"
#include "core/LMemory.h"
#include "core/LStr.h"
#include "object/Entity.h"
#include "object/GameObject.h"
#include "object/GameFeature.h"
#include "object/GameObjectClass.h"
#include "platform/PlatFloat.h"
#include "rules/ScannerGrid.h"

namespace {

std::vector<AudioSound3DAmbient*> s_ambients;

// Cells are sized for AudioSound3DAmbient exactly and its operator new ignores the size asked for,
// so a derived class with more fields would need a pool of its own.
LMemoryPool& PoolAmbient() {
    static LMemoryPool pool(int32_t(sizeof(AudioSound3DAmbient)), 50);
    return pool;
}

Vector3 ListenerPosition() {
    AudioManager* m = GetAudioManager();
    return m ? m->m_listenerPosition : Vector3();
}

// The jukebox takes part in the game features' system open only: its own
// music lists are made there when missing.
class JukeBoxFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "JukeBox"; }
    void SystemOpen() override { GetJukeBox().SystemOpen(); }
};
JukeBoxFeature s_jukeBoxFeature;

// The grid's owner pointer carries the handle's number, not an address. It must go back through
// KeyHandle and a lookup, so an emitter that has died is simply not found.
void* HandleKey(EntityHandle h) { return reinterpret_cast<void*>(uintptr_t(h)); }
EntityHandle KeyHandle(void* p) { return EntityHandle(uintptr_t(p)); }

}  // namespace

// ---- the default source -------------------------------------------------------------

DefaultAudioEntity::DefaultAudioEntity(const Entity& entity)
    : m_lastPosition(entity.GetTransformPosition()), m_handle(entity.GetHandle()) {}

bool DefaultAudioEntity::IsValid() { return GetEntityPointerManager().Lookup(m_handle) != nullptr; }

bool DefaultAudioEntity::IsAudible() {
    const Entity* e = GetEntityPointerManager().Lookup(m_handle);
    return e && e->IsVisibleToLocalTeam();
}

// Leaves both outputs as the caller set them when the entity is gone.
void DefaultAudioEntity::GetPositionAndVelocity(Vector3& position, Vector3& velocity, float elapsed) {
    const Entity* e = GetEntityPointerManager().Lookup(m_handle);
    if (!e) return;
    position = e->GetTransformPosition();
    if (e->m_kindFlags & Entity::KIND_CRAFT) {
        velocity = static_cast<const GameObject*>(e)->m_velocity;
    } else if (elapsed > 0.0001f) {
        // Other entities get a velocity from their displacement: 5 units in 0.1 s gives 50 per
        // second. The test on elapsed keeps a near-zero interval from blowing this up.
        velocity = (position - m_lastPosition) * (1.0f / elapsed);
    }
    m_lastPosition = position;
}

AudioSound3D* AudioPlaySound3DOnEntity(const char* soundName, const Entity* entity, uint32_t flags,
                                       SoundEndNotification notify) {
    if (!entity) return nullptr;
    return AudioPlaySound3DOnAudioEntity(soundName, new DefaultAudioEntity(*entity), flags, notify);
}

void ExplosionAudioEntity::GetPositionAndVelocity(Vector3& position, Vector3& velocity, float elapsed) {
    // The point moves before it is reported, so at velocity 10 a first call with 0.1 s elapsed
    // already answers 1 unit from the start.
    if (elapsed > 0.0f) m_position = m_position + m_velocity * elapsed;
    position = m_position;
    velocity = m_velocity;
}

void AudioPlayGroupAtExplosion(const char* groupName, const Vector3& position, const Vector3& velocity) {
    if (!groupName || !groupName[0]) return;
    const char* sound = AudioPickSoundFromSoundGroup(groupName);
    if (!sound) return;
    AudioPlaySound3DOnAudioEntity(sound, new ExplosionAudioEntity(position, velocity), 0, nullptr);
}

// ---- ambient sounds -------------------------------------------------------------------

void* AudioSound3DAmbient::operator new(size_t) noexcept { return PoolAmbient().Alloc(); }
void AudioSound3DAmbient::operator delete(void* p) { PoolAmbient().Free(p); }

// Without a record the distances are 300 and 3000. The first emitter is added in the body because
// AddEmitter needs the grid and the base class's distances in place.
AudioSound3DAmbient::AudioSound3DAmbient(const char* name, GameObject& first, DbSoundInfo* record)
    : AudioSound3D(name, kSoundLoops | kSoundAmbientFlat | kSoundNoCache,
                   record ? record->minDistance : 300.0f, record ? record->maxDistance : 3000.0f, nullptr,
                   record),
      m_grid(new ScannerGrid(0.0f, 1, 128)) {
    AddEmitter(first);
    s_ambients.push_back(this);
}

AudioSound3DAmbient::~AudioSound3DAmbient() {
    s_ambients.erase(std::remove(s_ambients.begin(), s_ambients.end(), this), s_ambients.end());
    m_grid->Shutdown();
    delete m_grid;
}

void AudioSound3DAmbient::AddEmitter(GameObject& object) {
    // The set refuses a handle it already holds, which keeps one grid entry per object; a second
    // entry would count the same emitter twice in the loudness sum.
    if (!m_handles.insert(object.GetHandle()).second) return;
    const float r = g_audioMinimumDistance3D * m_minDistance;
    const float m = g_audioMaximumDistance3D * m_maxDistance;
    if (r > m_reach) m_reach = r;
    if (m > m_maxDistance) m_maxDistance = m;
    m_entries.push_back(m_grid->Insert(HandleKey(object.GetHandle()), object.GetPosition(), m));
}

// Starts from priority 0 and nothing found, so the early return below leaves the sound at the
// lowest claim.
void AudioSound3DAmbient::UpdatePriority(float) {
    m_priority = 0.0f;
    m_found = false;
    m_position = Vector3();
    const Vector3 listener = ListenerPosition();
    const bool parabolic = AudioGameViewMode() == 1;
    // A reach or a nearest distance of 0 would divide 0 by 0.
    const float reach = std::max(1.0f, m_reach);
    const float reach2 = reach * reach;
    float sum = 0.0f;
    float nearest = 1.0e30f;
    for (ScannerGridEntry* e = m_grid->FindAt(listener, 0.0f); e; e = e->resultLink) {
        Entity* entity = GetEntityPointerManager().Lookup(KeyHandle(e->owner));
        // This test must come before the cast: the handle may be stale.
        if (!entity || !(entity->m_kindFlags & Entity::KIND_GAME_OBJECT)) continue;
        auto* o = static_cast<GameObject*>(entity);
        if (o->IsDying() || !o->IsVisibleToLocalTeam()) continue;
        const Vector3 p = o->GetPosition();
        const float dx = p.x - listener.x, dy = p.y - listener.y, dz = p.z - listener.z;
        const float q = dx * dx + dy * dy + dz * dz;
        float scaled = q;
        if (parabolic) {
            if (!o->m_rendered) continue;
            // Height counts for only 0.3 of itself here: an emitter 1000 above the listener weighs
            // as if 300 above.
            if (m_flags & kSoundAmbientFlat) scaled = dx * dx + (0.3f * dy) * (0.3f * dy) + dz * dz;
        }
        // An emitter within reach adds 1, and one beyond it fades with the square of distance:
        // reach 300 and distance 600 add 0.25.
        sum += scaled < reach2 ? 1.0f : reach2 / scaled;
        // Compares the unscaled distance, so the flattened height affects the loudness but not
        // which emitter places the sound.
        if (q <= nearest) {
            nearest = q;
            m_position = p;
            m_found = true;
        }
    }
    if (!m_found) {
        m_distanceSquared = nearest;
        return;
    }
    nearest = std::max(1.0f, nearest);
    // Below the cap this comes to sqrt(nearest * sum), so the priority is sqrt(sum) times the
    // volume. Four emitters at 600 with reach 300 give sum 1, loudness 600 and a factor of 1; one
    // alone gives 300 and 0.5.
    const float loudness = std::min(std::sqrt(nearest * sum / reach2) * reach, m_maxDistance);
    m_distanceSquared = nearest;
    m_priority = loudness * RecordVolume(m_record) / std::sqrt(nearest);
}

void AudioSound3DAmbient::Apply3D() {
    const Vector3 still;
    // Passes a still velocity, since m_position can jump from one emitter to another without
    // anything having moved that way.
    SetBufferPosition(m_position, &still);
    if (m_3d) {
        plat::FloatKeep keep;
        if (DirectSoundResultName(m_3d->SetMaxDistance(m_maxDistance)) < 0)
            LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to set 3D maximum distance.",
                 DirectSoundLastResultName());
    }
    ApplyVolume();
}

AudioSound3DAmbient* FindAmbientSound(const char* fileName) {
    if (!fileName) return nullptr;
    for (AudioSound3DAmbient* a : s_ambients)
        if (EqualsNoCase(a->GetName().c_str(), fileName)) return a;
    return nullptr;
}

void AudioRegisterAmbientEmitter(GameObject& object) {
    AudioManager* m = GetAudioManager();
    if (!m || !m->IsEnabled() || !g_pSoundTable) return;
    DbSoundInfo* record = g_pSoundTable->Find(object.GetClass().m_ambientSound);
    if (!record || !record->fileName) return;
    // The match is on file name, so different classes can share one sound; the record of the first
    // to register sets its distances and volume.
    if (AudioSound3DAmbient* a = FindAmbientSound(record->fileName)) {
        a->AddEmitter(object);
        return;
    }
    // The pointer is not kept here because the constructor enters the sound in s_ambients.
    new AudioSound3DAmbient(record->fileName, object, record);
}

void AudioReleaseAmbientPool() {
    // Freeing all cells while a sound is still listed would pull the memory from under it, so the
    // call then does nothing.
    if (s_ambients.empty()) PoolAmbient().FreeAll();
}
