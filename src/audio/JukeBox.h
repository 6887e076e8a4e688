// The jukebox: the background music, one tune at a time on one of two
// streamed music tracks, cross-fading whenever the tune changes. Tunes are
// chosen by mood (1 calm, 2 battle, 3 an event tune: victory, defeat, ship
// lost) from the local race's lists, or from the jukebox's own lists that a
// mission fills. One global jukebox; the game features give it the system
// open notification.
// Threads: main thread only. State: presentation; its shuffles draw from the
// free-running generator.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AudioMusic2D;
class AudioSound;

struct MusicTrackInfo {
    std::string fileName;
    std::string ownerName;  // the race's name, or empty
    float volume = 1.0f;    // the level the tune fades in to
    bool looping = true;
    int32_t mood = 0;
    int32_t parameter = 0;
    int32_t extra = 0;  // carried along, never read
};

// What the jukebox asks of the races (rules installs it): the local race's
// next tune of a mood and parameter, or none (also without a local race).
struct JukeBoxServices {
    const MusicTrackInfo* (*pickRaceMusic)(int32_t mood, int32_t parameter) = nullptr;
};
JukeBoxServices& GetJukeBoxServices();

extern int cfg_useDynamicMusic;

class JukeBox {
public:
    JukeBox();
    ~JukeBox();
    JukeBox(const JukeBox&) = delete;
    JukeBox& operator=(const JukeBox&) = delete;

    // The game features' notification: the own lists that are missing.
    void SystemOpen();

    bool Play(const char* fileName, const MusicTrackInfo* record);
    bool PlayOnce(const char* fileName);
    bool PlayNext();
    bool Advance();
    void SetMood(int32_t mood, int32_t parameter);
    void FadeOut();
    void StopAll();
    void Update(float dt);
    void AddTrack(const char* fileName, int32_t mood, int32_t parameter, float volume, bool looping);
    void ClearTrackLists();
    bool IsDynamicMusicOn() const;
    void SetDynamicMusic(bool on);
    void SetUseOwnLists(bool on) { m_ownLists = on; }
    static void OnTrackDestroyed(AudioSound* track);

    bool IsPlaying() const { return m_playing; }
    int32_t GetMood() const { return m_mood; }
    int32_t GetMoodParameter() const { return m_moodParameter; }
    int32_t GetCurrentTrack() const { return m_current; }
    AudioMusic2D* GetTrack(int32_t slot) const {
        return slot == 1 ? m_track1 : slot == 2 ? m_track2 : nullptr;
    }
    // Seconds since the last tune started.
    float GetTimeSinceStart() const { return m_timeSinceStart; }

private:
    const MusicTrackInfo* PickOwn(int32_t mood, int32_t parameter);
    void StepTrack(AudioMusic2D*& slot, int32_t index);
    void DestroyTrack(AudioMusic2D*& slot);

    float m_fadeTimer = 0.25f;
    float m_timeSinceStart = 5.0f;
    bool m_playing = false;
    AudioMusic2D* m_track1 = nullptr;
    AudioMusic2D* m_track2 = nullptr;
    int32_t m_current = 0;
    int32_t m_mood = 0;
    int32_t m_moodParameter = 0;
    bool m_dynamic = true;
    bool m_ownLists = false;
    std::map<int32_t, std::vector<std::unique_ptr<MusicTrackInfo>>> m_byMood;   // 1, 2
    std::map<int32_t, std::vector<std::unique_ptr<MusicTrackInfo>>> m_byEvent;  // 1, 2, 3
    int32_t m_rotation[5] = {-1, -1, -1, -1, -1};
};

JukeBox& GetJukeBox();
