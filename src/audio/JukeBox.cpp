/*
 * Plays background music on two track slots and cross-fades between them. SetMood and Advance lead
 * to PlayNext, which picks a tune from the own lists or the race hook and gives it to Play. Play
 * sends the current tune into its fade-out and starts the new one silent; Update then moves both
 * volumes in steps and destroys tracks that are done. When a track is destroyed, OnTrackDestroyed
 * clears its slot and, if m_playing is still set, starts the next tune. Code that ends music on
 * purpose must therefore clear m_playing first.
 */
#include "audio/JukeBox.h"

#include <cstring>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/AudioStream.h"
#include "core/LConfigValue.h"
#include "services/SRandom.h"
#include "services/UserProfile.h"

LCONFIG_DEFINE_INT(cfg_useDynamicMusic, 1, true);

JukeBoxServices& GetJukeBoxServices() {
    static JukeBoxServices s_services;
    return s_services;
}

JukeBox& GetJukeBox() {
    static JukeBox s_jukeBox;
    return s_jukeBox;
}

JukeBox::JukeBox() { SystemOpen(); }

JukeBox::~JukeBox() { StopAll(); }

void JukeBox::SystemOpen() {
    // Indexing a map creates a missing list and leaves an existing one alone, so repeated calls
    // lose no tracks.
    for (int32_t mood : {1, 2}) m_byMood[mood];
    for (int32_t event : {1, 2, 3}) m_byEvent[event];
}

bool JukeBox::IsDynamicMusicOn() const { return m_dynamic && cfg_useDynamicMusic > 0; }

// Doesn't stop the running tune. Clearing the mood also lifts the hold that mood 3 has on SetMood.
void JukeBox::SetDynamicMusic(bool on) {
    m_dynamic = on;
    m_mood = m_moodParameter = 0;
}

void JukeBox::DestroyTrack(AudioMusic2D*& slot) {
    AudioMusic2D* track = slot;
    slot = nullptr;  // before: a tune started by the end notification keeps its slot
    if (track) DeleteSoundLocked(track);
}

// Refuses a tune within 5 seconds of the last start, with the music volume at 0, or when either
// slot already holds it, even while fading. These refusals come before FadeOut, so they leave the
// current tune untouched.
bool JukeBox::Play(const char* fileName, const MusicTrackInfo* record) {
    if (!fileName || std::strstr(fileName, "ShipLost") || m_timeSinceStart < 5.0f) return false;
    if (g_pUserProfile && g_pUserProfile->m_interface.values[kSoundVolumeMusic] == 0) return false;
    const LStr stream = AudioDiskStreaming::StreamFileName(fileName);
    for (AudioMusic2D* t : {m_track1, m_track2})
        if (t && std::strcmp(t->GetName().c_str(), stream.c_str()) == 0) return false;
    // Also clears m_playing, so that destroying a track below doesn't make OnTrackDestroyed start
    // yet another tune.
    FadeOut();
    int32_t slot = 0;
    if (!m_track1) {
        slot = 1;
    } else if (!m_track2) {
        slot = 2;
    } else {
        // With both slots taken, the first track that isn't steady is cut off; if both are steady,
        // slot 1 goes.
        slot = m_track1->m_fadeState != AudioMusic2D::kSteady   ? 1
               : m_track2->m_fadeState != AudioMusic2D::kSteady ? 2
                                                                : 1;
        DestroyTrack(slot == 1 ? m_track1 : m_track2);
    }
    uint32_t flags = kSoundPlaysWhilePaused | kSoundNoCache;
    // Event tunes and records marked as not looping play once; a tune without a record loops
    // unless the mood is 3.
    if (m_mood != 3 && !(record && !record->looping)) flags |= kSoundLoops;
    AudioMusic2D* track = AudioMusic2D::Create(fileName, flags, &JukeBox::OnTrackDestroyed);
    if (!track) {
        m_current = 0;
        return false;
    }
    track->SetVolume(0.0f);
    if (record) {
        // A plain pointer into the list that owns the record, which is why ClearTrackLists resets
        // it.
        track->m_track = record;
        track->m_musicTarget = record->volume;
    }
    track->m_fadeState = AudioMusic2D::kFadingIn;
    m_playing = true;
    m_timeSinceStart = 0.0f;
    (slot == 1 ? m_track1 : m_track2) = track;
    m_current = slot;
    return true;
}

bool JukeBox::PlayOnce(const char* fileName) {
    // Set before Play, which reads the mood to leave out the loop flag. While it is 3, SetMood
    // does nothing; a refused tune resets it to 0.
    m_mood = 3;
    if (Play(fileName, nullptr)) return true;
    m_mood = 0;
    return false;
}

const MusicTrackInfo* JukeBox::PickOwn(int32_t mood, int32_t parameter) {
    std::vector<std::unique_ptr<MusicTrackInfo>>* list = nullptr;
    // Index into m_rotation: moods 1 and 2 use 0 and 1, events 1 to 3 use 2 to 4.
    int32_t rotation = 0;
    if (mood == 1 || mood == 2) {
        auto it = m_byMood.find(mood);
        if (it != m_byMood.end()) list = &it->second;
        rotation = mood - 1;
    } else if (mood == 3 && parameter >= 1 && parameter <= 3) {
        auto it = m_byEvent.find(parameter);
        if (it != m_byEvent.end()) list = &it->second;
        rotation = 1 + parameter;
    }
    if (!list || list->empty()) return nullptr;
    const uint32_t n = uint32_t(list->size());
    // -1 means nothing has been drawn yet: the list is shuffled once and then walked round in
    // order, 0, 1, 2, 0 for three tunes. The modulo also keeps an old index inside a list refilled
    // with fewer tunes.
    int32_t& index = m_rotation[rotation];
    // A local choice: the free-running generator, never the lockstep one.
    if (index == -1)
        for (uint32_t i = 0; i < n; ++i) std::swap((*list)[i], (*list)[g_freeRandom->Rand(n)]);
    index = int32_t((uint32_t(index + 1)) % n);
    return (*list)[size_t(index)].get();
}

bool JukeBox::PlayNext() {
    if (m_mood == 0 && m_moodParameter == 0) m_mood = 1;
    const MusicTrackInfo* entry = nullptr;
    if (m_ownLists) {
        entry = PickOwn(m_mood, m_moodParameter);
    } else {
        const JukeBoxServices& s = GetJukeBoxServices();
        entry = s.pickRaceMusic ? s.pickRaceMusic(m_mood, m_moodParameter) : nullptr;
    }
    if (!entry) return false;
    return Play(entry->fileName.c_str(), entry);
}

bool JukeBox::Advance() {
    AudioManager* m = GetAudioManager();
    if (!m || !m->IsEnabled() || !IsDynamicMusicOn()) return false;
    if (m_playing) FadeOut();
    return PlayNext();
}

void JukeBox::SetMood(int32_t mood, int32_t parameter) {
    // An event tune can't be interrupted by a mood, and a change of parameter alone is ignored.
    if (m_mood == 3 || !IsDynamicMusicOn() || mood == m_mood) return;
    const int32_t oldMood = m_mood, oldParameter = m_moodParameter;
    m_mood = mood;
    m_moodParameter = parameter;
    if (!Advance()) {
        // Restoring the old mood lets the same request be tried again; otherwise the test for an
        // unchanged mood would drop it.
        m_mood = oldMood;
        m_moodParameter = oldParameter;
    }
}

// Only marks the track; StepTrack lowers the volume and later destroys it.
void JukeBox::FadeOut() {
    m_playing = false;
    AudioMusic2D* current = m_current == 1 ? m_track1 : m_current == 2 ? m_track2 : nullptr;
    if (current) {
        current->m_fadeState = AudioMusic2D::kFadingOut;
        current->m_musicTarget = 0.0f;
    }
    m_current = 0;
}

void JukeBox::StopAll() {
    // State is cleared before the tracks are destroyed, so their end notification starts nothing
    // new.
    m_playing = false;
    m_current = 0;
    m_mood = m_moodParameter = 0;
    DestroyTrack(m_track1);
    DestroyTrack(m_track2);
}

// One fade step. Rising by 0.1 every quarter second, a tune reaches volume 1 in about 2.5 seconds;
// falling by 0.05 takes about 5. A faded-out track is destroyed on the following step.
void JukeBox::StepTrack(AudioMusic2D*& slot, int32_t index) {
    AudioMusic2D* t = slot;
    if (!t) return;
    switch (t->m_fadeState) {
        case AudioMusic2D::kSteady:
            if (t->IsFinished()) {
                // Cleared before the destroy, because the end notification may start a new tune
                // and set m_current itself.
                if (m_current == index) m_current = 0;
                DestroyTrack(slot);
                // A slot may have been filled again by the notification; the mood is reset only
                // when both are still empty.
                if (!m_track1 && !m_track2) {
                    m_current = 0;
                    m_mood = m_moodParameter = 0;
                    m_playing = false;
                }
            }
            break;
        case AudioMusic2D::kFadingOut:
            if (t->GetVolume() > t->m_musicTarget) {
                t->SetVolume(t->GetVolume() - 0.05f);
            } else {
                t->SetVolume(t->m_musicTarget);
                t->m_fadeState = AudioMusic2D::kFadedOut;
            }
            break;
        case AudioMusic2D::kFadingIn:
            if (t->GetVolume() < t->m_musicTarget) {
                t->SetVolume(t->GetVolume() + 0.1f);
            } else {
                t->SetVolume(t->m_musicTarget);
                t->m_fadeState = AudioMusic2D::kSteady;
            }
            break;
        default:
            DestroyTrack(slot);
            break;
    }
}

void JukeBox::Update(float dt) {
    m_fadeTimer += dt;
    m_timeSinceStart += dt;
    if (m_fadeTimer < 0.25f) return;
    // Set to 0 rather than reduced, so a long frame makes one fade step, not several.
    m_fadeTimer = 0.0f;
    StepTrack(m_track1, 1);
    StepTrack(m_track2, 2);
}

void JukeBox::AddTrack(const char* fileName, int32_t mood, int32_t parameter, float volume, bool looping) {
    if (!fileName) return;
    std::vector<std::unique_ptr<MusicTrackInfo>>* list = nullptr;
    if (mood == 1 || mood == 2) {
        list = &m_byMood[mood];
    } else if (mood == 3 && parameter >= 1 && parameter <= 3) {
        list = &m_byEvent[parameter];
    }
    // Other moods, or an event outside 1 to 3, are dropped silently.
    if (!list) return;
    auto entry = std::make_unique<MusicTrackInfo>();
    entry->fileName = fileName;
    entry->volume = volume;
    entry->looping = looping;
    entry->mood = mood;
    entry->parameter = parameter;
    list->push_back(std::move(entry));
}

void JukeBox::ClearTrackLists() {
    // A playing tune keeps no pointer into the lists.
    for (AudioMusic2D* t : {m_track1, m_track2})
        if (t) t->m_track = nullptr;
    // The lists are emptied but m_rotation is kept, so a refilled list isn't shuffled again once
    // it has been drawn from.
    for (auto& [key, list] : m_byMood) list.clear();
    for (auto& [key, list] : m_byEvent) list.clear();
}

void JukeBox::OnTrackDestroyed(AudioSound* sound) {
    JukeBox& j = GetJukeBox();
    // The slot never keeps a track that is gone, whoever ended it.
    if (j.m_track1 == sound)
        j.m_track1 = nullptr;
    else if (j.m_track2 == sound)
        j.m_track2 = nullptr;
    else if (!j.m_playing)
        return;
    // A cleared m_playing means the music was ended or replaced on purpose, so nothing follows.
    if (!j.m_playing) return;
    // An event tune is over; with mood and parameter at 0, PlayNext falls back to mood 1.
    if (j.m_mood == 3) j.m_mood = j.m_moodParameter = 0;
    if (j.IsDynamicMusicOn() && !j.m_track1 && !j.m_track2) j.PlayNext();
}
