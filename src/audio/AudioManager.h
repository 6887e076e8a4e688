// The audio manager: the sound device bound to the game window, the primary
// buffer and listener, "audio.odf", the pause count, the master volume
// scale, the slow ducking fade of music and effects, and the live-sound list
// every bulk operation walks. Every frame driver calls Update.
// Threads: main thread; the audio lock guards the live-sound list.
#pragma once

#include <cstdint>

#include "platform/PlatSound.h"
#include "core/Matrix34.h"
#include "core/Vector3.h"

class AudioSound;

class AudioManager {
public:
    explicit AudioManager(void* window) : m_window(window) {}
    virtual ~AudioManager() = default;
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    virtual void MoveToNewWindow(void*) {}
    virtual void Update(float elapsed) = 0;
    virtual void SetListener(const Matrix34& transform, float elapsed) = 0;

    void Pause();
    void Unpause();
    void ForceUnpause();
    void StopAll();
    void SetVolumeScale(float scale);
    // One step of the ducking fade (every 0.25 s of unpaused updates).
    void FadeStep();

    bool IsEnabled() const { return m_enabled; }
    bool IsPaused() const { return m_pauseCount > 0; }

    void* m_window;
    bool m_enabled = false;
    int32_t m_pauseCount = 0;
    float m_volumeScale = 1.0f;
    Vector3 m_listenerPosition;
    float m_fadeTarget = 1.0f;
    float m_fadeLevel = 1.0f;
    float m_fadeTimer = 0.0f;
    bool m_mapView = false;
    int32_t m_fadeState = 0;  // 0 idle, 1 rising, 2 falling, 3 arrived

protected:
    // A disabled manager says so once a run for each call, not every frame.
    bool LogDisabledOnce(bool& said, const char* line);
    bool m_saidPause = false, m_saidUnpause = false, m_saidUpdate = false;
};

class AudioManager_Win32 : public AudioManager {
public:
    // Creates the manager once; true when audio is enabled.
    static bool Create(void* window);

    explicit AudioManager_Win32(void* window);
    ~AudioManager_Win32() override;

    void MoveToNewWindow(void* window) override;
    void Update(float elapsed) override;
    void SetListener(const Matrix34& transform, float elapsed) override;

    plat::SoundDevice* GetDevice() const { return m_device; }
    plat::SoundBuffer* GetPrimaryBuffer() const { return m_primary; }
    plat::SoundListener* GetListener() const { return m_listener; }

private:
    plat::SoundDevice* m_device = nullptr;
    plat::SoundBuffer* m_primary = nullptr;
    plat::SoundCaps m_caps;
    plat::SoundListener* m_listener = nullptr;
};

// What the audio asks of the game's view, installed by the folder that owns
// it as the game opens.
struct AudioViewHooks {
    // The game view mode: 1 parabolic, 2 tactical, 4 map, 8 cut-scene
    // (command interface; unset until its cameras exist: 0).
    int32_t (*gameViewMode)() = nullptr;
};
AudioViewHooks& GetAudioViewHooks();
int32_t AudioGameViewMode();
// The cut-scene camera holds the view (mode 8).
bool AudioCutSceneCurrent();

AudioManager* GetAudioManager();
// The device of an enabled manager, or none.
plat::SoundDevice* GetAudioDevice();
void AudioManagerDestroy();

// Bulk operations over the live-sound list, each under the audio lock.
void ApplyAllVolumes();
void PauseAllSounds();
void UnpauseAllSounds();
void UpdateAllSounds(float elapsed);
void DeleteAllSounds();
void AddToLiveList(AudioSound* sound);
// Unlinks a sound if it is listed (its destructor's step).
void RemoveFromLiveList(AudioSound* sound);
void DeleteSoundLocked(AudioSound* sound);
int32_t LiveSoundCount();

// True when the item cache lists the file; otherwise logged.
bool AudioWaveFileExists(const char* fileName);
// Fills the name buffer for a failure; returns the result unchanged.
plat::SoundResult DirectSoundResultName(plat::SoundResult result);
const char* DirectSoundLastResultName();
// Reads "audio.odf" into the program-wide audio values.
void ReadAudioOdf();
