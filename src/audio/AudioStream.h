// Streamed sound: an Ogg Vorbis file decoded into a looping buffer of two
// halves, the half the play cursor has just left refilled from the live
// sounds' update. AudioMusic2D is the jukebox's music track; AudioStream2D
// is a voice-over line: a whole-buffer 2D sound that may hold a mission
// script until it ends and lifts the ducking fade when it is over.
// Threads: main thread only. State: presentation.
#pragma once

#include <cstdint>

#include "audio/AudioSound.h"

struct MusicTrackInfo;

class AudioDiskStreaming : public AudioSound {
public:
    static constexpr uint32_t kHalfBytes = 655360;

    AudioDiskStreaming(const char* name, uint32_t flags, int32_t volumeType, SoundEndNotification notify);
    ~AudioDiskStreaming() override;

    // (Re)opens the stream on a file; a name without ".ogg" streams the
    // ".ogg" of that name.
    bool Open(const char* name);
    void StopAndRelease();
    void StopBuffer();
    void Update(float elapsed) override;

    bool IsStreamPlaying() const { return m_playing; }
    bool IsFinished() const { return m_finished; }
    bool IsEndReached() const { return m_endReached; }
    int32_t GetCurrentHalf() const { return m_currentHalf; }
    // The buffer request answered none inside the constructor.
    bool FailedToOpen() const { return m_failedInConstruction; }

    // The file name a stream opens for a name.
    static LStr StreamFileName(const char* name);

private:
    static void OnBufferReady(plat::SoundBuffer* buffer, AudioSound* sound);
    void Start();
    // Decodes into bytes; at the end a looping stream starts over, a
    // one-shot fills with silence and marks the end.
    void Fill(uint8_t* data, uint32_t bytes);

    bool m_playing = false;
    void* m_decoder;  // OggVorbis_File, owned
    bool m_decoderOpen = false;
    int32_t m_lastHalf = 0;
    int32_t m_currentHalf = 0;
    bool m_endReached = false;
    bool m_finished = false;
};

class AudioMusic2D : public AudioDiskStreaming {
public:
    enum FadeState : int32_t { kSteady = 0, kFadingOut = 1, kFadingIn = 2, kFadedOut = 3 };

    AudioMusic2D(const char* name, uint32_t flags, SoundEndNotification notify);
    // None when the stream's buffer failed at once.
    static AudioMusic2D* Create(const char* name, uint32_t flags, SoundEndNotification notify);

    bool Unpause() override { return true; }
    void DropNotification() { m_notify = nullptr; }
    void SetVolume(float volume) {
        m_volume = volume;
        ApplyVolume();
    }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

    const MusicTrackInfo* m_track = nullptr;
    int32_t m_fadeState = kFadedOut;
    float m_musicTarget = 1.0f;
};

// What a voice-over line needs of the mission script it holds (the
// scripting interface implements it; not owned).
class AudioHeldScript {
public:
    virtual ~AudioHeldScript() = default;
    virtual bool ScriptsRunning() const = 0;
    virtual void AddHold() = 0;
    virtual void ReleaseHold() = 0;
    // The script has reached its end (its two positions are equal).
    virtual bool ReachedEnd() const = 0;
};

class AudioStream2D : public AudioSound2D {
public:
    AudioStream2D(const char* name, uint32_t flags, int32_t volumeType, SoundEndNotification notify,
                  DbSoundInfo* record);
    ~AudioStream2D() override;

    void SetScriptHold(AudioHeldScript* script);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

private:
    AudioHeldScript* m_script = nullptr;
};

void AudioReleaseStreamPools();
