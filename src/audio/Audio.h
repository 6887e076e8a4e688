// The audio subsystem: the audio manager (device, listener, pause count,
// ducking fade, live-sound list), the sound, music and sound-group tables,
// the wave reader, sound buffers with their cache and background loading,
// and the playing sounds.
//
// Threads: the main thread drives everything; one scheduler worker only
// creates and fills sound buffers. The audio lock guards the live-sound list.
// State: presentation only. Audio reads the game's state and never writes it;
// its random choices draw from the free-running generator.
#pragma once

#include "core/LLog.h"

// "LOG_AUDIO" (manager), "LOG_SOUND" (per sound), "LOG_SOUND_3D_PLAY".
LogSource& LogAudio();
LogSource& LogSound();
LogSource& LogSound3DPlay();

// Configuration variables (sim-affecting, as registered).
extern int g_bDisable3DSounds;
extern float cfgGlobalVolumeMod;
extern int g_iDisableSoundASynchStreaming;

// "audio.odf" values.
extern int g_audioSampleRate;
extern int g_audioBitsPerSample;
extern float g_audioDistanceFactor;
extern float g_audioDopplerFactor;
extern float g_audioRolloffFactor;
extern float g_audioMinimumDistance3D;
extern float g_audioMaximumDistance3D;

// The sound volume types.
enum SoundVolumeType : int32_t {
    kSoundVolumeMusic = 1,
    kSoundVolumeVoice = 2,
    kSoundVolumeEffects = 3,
    kSoundVolumeInterface = 4,
};
