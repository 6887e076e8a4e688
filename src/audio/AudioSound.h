// Playing sounds: the play entry points with their refusals and instance
// limits, the base of every playing sound and the non-positional sound.
// A one-shot sound deletes itself when it ends; a looping one belongs to
// the caller that received it. Holders of a sound they did not create as
// looping keep an LSafePointer to it.
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "../../data/DbSoundDefs.h"
#include "core/LSafePointer.h"
#include "core/LStr.h"
#include "platform/PlatSound.h"

// Sound flags.
constexpr uint32_t kSoundLoops = 0x01;
constexpr uint32_t kSoundAmbientFlat = 0x02;
constexpr uint32_t kSoundUnscaled = 0x04;
constexpr uint32_t kSoundPlaysWhilePaused = 0x08;
constexpr uint32_t kSoundDestroyOnPause = 0x10;
constexpr uint32_t kSoundNoCache = 0x20;
constexpr uint32_t kSoundFrequencyControl = 0x40;

class AudioSound;
using SoundEndNotification = void (*)(AudioSound* sound);

class AudioSound : public LSafePointedTo<AudioSound> {
public:
    AudioSound(const char* name, uint32_t flags, int32_t volumeType, SoundEndNotification notify,
               DbSoundInfo* record);
    ~AudioSound() override;
    AudioSound(const AudioSound&) = delete;
    AudioSound& operator=(const AudioSound&) = delete;

    virtual void SetFrequency(uint32_t hertz);
    virtual uint32_t GetFrequency();
    virtual uint32_t GetOriginalFrequency();
    virtual bool IsPlaying();
    virtual void Suspend() { Pause(); }
    virtual void Resume() { Unpause(); }
    virtual bool Play();
    virtual bool Stop();
    virtual void Update(float elapsed) = 0;
    virtual bool Pause();
    virtual bool Unpause() = 0;
    virtual void ApplyVolume();
    // The sound's own volume (0..1), applied at once.
    void SetPlayVolume(float volume) {
        m_volume = volume;
        ApplyVolume();
    }

    const LStr& GetName() const { return m_name; }
    uint32_t GetFlags() const { return m_flags; }
    int32_t GetVolumeType() const { return m_volumeType; }
    plat::SoundBuffer* GetBuffer() const { return m_buffer; }
    DbSoundInfo* GetRecord() const { return m_record; }
    float GetVolume() const { return m_volume; }
    bool IsPausedFlag() const { return m_paused; }
    bool IsLooping() const { return (m_flags & kSoundLoops) != 0; }

    // Live-sound list links (the audio lock guards them).
    AudioSound* m_livePrev = nullptr;
    AudioSound* m_liveNext = nullptr;
    bool m_live = false;
    // Set when the buffer request answered none inside the constructor: the
    // entry point deletes the sound instead of handing out a dead one.
    bool m_constructing = false;
    bool m_failedInConstruction = false;

protected:
    // One instance taken from the record per sound, given back once.
    void TakeInstance();
    void ReleaseInstance();

    LStr m_name;
    uint32_t m_flags;
    int32_t m_volumeType;
    plat::SoundBuffer* m_buffer = nullptr;
    SoundEndNotification m_notify;
    float m_volume = 1.0f;
    float m_targetVolume = 1.0f;
    float m_fadeTime = 1.0f;
    DbSoundInfo* m_record;
    bool m_paused = false;
    bool m_holdsInstance = false;
};

class AudioSound2D : public AudioSound {
public:
    AudioSound2D(const char* name, uint32_t flags, int32_t volumeType, SoundEndNotification notify,
                 DbSoundInfo* record);
    ~AudioSound2D() override;

    bool Play() override;
    bool Stop() override;
    void Update(float elapsed) override;
    bool Unpause() override;

    bool IsFadingOut() const { return m_fadingOut; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

private:
    static void OnBufferReady(plat::SoundBuffer* buffer, AudioSound* sound);
    void FadeOutStep(float elapsed);

    bool m_fadingOut = false;
    float m_fadeTimer = 0.0f;
};

// Gives the sound pools' memory back at program end (every sound is gone).
void AudioReleaseSoundPools();

AudioSound2D* AudioPlaySound2D(const char* soundName, uint32_t flags, SoundEndNotification notify);
// A member's name with room, or none. Draws from the free-running generator.
const char* AudioPickSoundFromSoundGroup(const char* groupName);
float GetSoundVolume(const AudioSound* sound);
bool SoundRecordHasRoom(const DbSoundInfo* record);
// The sound table holds the row and the item cache its file (no log).
// Without a sound table nothing can be checked: true.
bool AudioSoundExists(const char* soundName);
// The player's volume level for a volume type (0 for an unknown type).
uint32_t AudioVolumeLevel(int32_t volumeType);
// The hundredths of a decibel a linear volume becomes.
int32_t AudioVolumeToHundredthsDb(float volume);
