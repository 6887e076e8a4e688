// Positional sounds: buffers placed in the battle and heard through the
// listener that follows the camera. Every positional sound is in one
// registry and carries a priority recomputed each update; only the loudest,
// up to the player's number of audible positional sounds, own a playing
// buffer: the others wait silent (looping) or are dropped (one-shots). An
// entity sound follows one source through an AudioEntity; the ambient sound
// of a kind of object (in the object model) stands at the nearest of its
// emitters.
// Threads: main thread only. State: presentation.
#pragma once

#include <cstdint>

#include "audio/AudioSound.h"
#include "core/Vector3.h"

// Where a sound comes from.
class AudioEntity {
public:
    virtual bool IsValid() = 0;    // the source still exists
    virtual bool IsAudible() = 0;  // the local team may hear it
    virtual void GetPositionAndVelocity(Vector3& position, Vector3& velocity, float elapsed) = 0;
    virtual ~AudioEntity() = default;
};

class AudioSound3D : public AudioSound {
public:
    // The states: 0 new, 1 loading, 2 ready and silent, 3 sounding, 4 stopped,
    // 5 dead, 6 fading in, 7 fading out then stop, 8 fading out then die,
    // 9 fading to a new level.
    enum State : int32_t {
        kNew = 0,
        kLoading = 1,
        kReady = 2,
        kSounding = 3,
        kStopped = 4,
        kDead = 5,
        kFadingIn = 6,
        kFadingOutStop = 7,
        kFadingOutDie = 8,
        kFadingToLevel = 9,
    };

    AudioSound3D(const char* name, uint32_t flags, float minDistance, float maxDistance,
                 SoundEndNotification notify, DbSoundInfo* record);
    ~AudioSound3D() override;

    bool Play() override;
    bool Stop() override;
    void Update(float) override {}
    bool Pause() override;
    bool Unpause() override;
    virtual void UpdatePriority(float elapsed) = 0;
    virtual void Apply3D() = 0;

    // Ends the sound: a looping record fades out first unless immediate.
    void End(bool immediate);
    void SetFade(int32_t state, float targetVolume);
    // Playing, starting or fading.
    bool IsActive() const;
    // To the record's volume (1.0 without one).
    void FadeIn();
    void FadeTo(float volume) { SetFade(kFadingToLevel, volume); }
    void SetVolume(float volume) { m_volume = volume; }

    int32_t GetState() const { return m_state; }
    float GetPriority() const { return m_priority; }
    float GetTargetVolume() const { return m_targetVolume; }
    const Vector3& GetPosition() const { return m_position; }
    float GetMinDistance() const { return m_minDistance; }
    float GetMaxDistance() const { return m_maxDistance; }
    uint32_t GetSerial() const { return m_serial; }
    plat::SoundBuffer3D* Get3DBuffer() const { return m_3d; }

    // The registry's step for one sound that may be heard, or may not.
    void StartOrKeep();
    void Silence();
    void FadeInStep(float elapsed);
    void FadeOutStep(float elapsed);

protected:
    // Squared distance to the listener, floored at 1 (a listener on the
    // source would divide by 0).
    static float ListenerDistanceSquared(const Vector3& position);
    static float RecordVolume(const DbSoundInfo* record) { return record ? record->volume : 1.0f; }
    void SetBufferPosition(const Vector3& position, const Vector3* velocity);
    bool IsSounding() const;
    bool WaitsToStart() const;

    Vector3 m_position;
    float m_distanceSquared = 0.0f;
    float m_priority = 0.0f;
    float m_minDistance;
    float m_maxDistance;
    float m_fadeTimer = 0.1f;
    plat::SoundBuffer3D* m_3d = nullptr;
    int32_t m_state = kNew;
    uint32_t m_serial;  // creation order: the priority sort's tie-break

private:
    static void OnBufferReady(plat::SoundBuffer* buffer, AudioSound* sound);
};

class AudioSound3DEntity : public AudioSound3D {
public:
    AudioSound3DEntity(const char* name, uint32_t flags, AudioEntity* entity, float minDistance,
                       float maxDistance, SoundEndNotification notify, DbSoundInfo* record);
    ~AudioSound3DEntity() override;

    void UpdatePriority(float elapsed) override;
    void Apply3D() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

private:
    AudioEntity* m_entity;
    Vector3 m_velocity;
};

// The registry in its current order (creation order until the first sort).
int32_t Audio3DSoundCount();
AudioSound3D* Audio3DSoundAt(int32_t index);
// The number of positional sounds that may sound at once (game options).
int32_t AudioAudible3DCount();

// A positional sound on the source (owned from here: deleted when refused
// or when the sound goes). Returns the looping sound; a one-shot is owned by
// the 3D update and answered as none.
AudioSound3DEntity* AudioCreateEntitySound(const char* name, uint32_t flags, AudioEntity* entity,
                                           float minDistance, float maxDistance, SoundEndNotification notify,
                                           DbSoundInfo* record);
// The play entry point over the sound table (refusals of the 2D entry point
// and of AudioCreateEntitySound).
AudioSound3D* AudioPlaySound3DOnAudioEntity(const char* soundName, AudioEntity* entity, uint32_t flags,
                                            SoundEndNotification notify);
// The manager's update, while not paused.
void Update3DSounds(float elapsed);
void DeleteAll3DSounds();
void AudioRelease3DPools();
