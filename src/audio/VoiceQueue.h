// The spoken side of the game: voice lines queued with a kind, a key, a
// level and a delay and played one after another with bridge ambience in
// between, and the voice-over streams of mission scripts (while one plays,
// the queue is silent). The advisor and unit voice events that feed it sit
// with the object model, which fires the game events.
// Threads: main thread only (the audio manager's update and the end
// notifications of the sounds it plays). State: presentation.
#pragma once

#include <cstdint>

class AudioSound;
class AudioHeldScript;

extern float cfg_AmbientSoundTime;
extern float cfg_AmbientSoundTimeForCinematics;

// Line kinds: 1 appended, 2 put in front; any other is dropped when due.
void AudioQueueVoiceLine(const char* file, int32_t kind, bool queued, int32_t level, int32_t key, float delay,
                         bool klaxon);
void AudioQueueUpdate(float dt);
void AudioQueueClear();
void AudioQueueOnLineEnd(AudioSound* sound);
void AudioQueueOnImmediateEnd(AudioSound* sound);
// A sound by name with a game event's priority and voice flag: a voice goes
// to the queue (appended), any other plays flat at once.
void AudioPlaySoundByName(const char* name, int32_t priority, bool voice);

// Inspection (tests).
int32_t AudioQueuePendingCount();
int32_t AudioQueueFifoCount();
// The file of a pending line with that key, or null.
const char* AudioQueuePendingFile(int32_t key);
AudioSound* AudioQueueCurrentSound();

// What the queue asks of the races (rules installs it).
struct VoiceQueueServices {
    // The klaxon sound of the local player's team's race, or null.
    const char* (*localKlaxonSound)() = nullptr;
    // That race's index in the race table, or -1.
    int32_t (*localRaceIndex)() = nullptr;
};
VoiceQueueServices& GetVoiceQueueServices();

int32_t AudioOverlayPlayStream(const char* file, int32_t volumeType, uint32_t flags, AudioHeldScript* source);
bool AudioOverlayStopStream(int32_t number);
bool AudioOverlayIsStreamPlaying(int32_t number);
bool AudioOverlayIsAnyStreamPlaying();
void AudioOverlayOnStreamEnd(AudioSound* stream);
