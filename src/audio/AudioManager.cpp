/*
 * Runs the audio manager, the output device and listener behind it, and a linked list of live
 * sounds that pausing, volume changes and frame updates walk. Create reads the settings before it
 * builds the manager, because the constructor applies them to the listener and the primary buffer.
 * Each frame Update hands over finished requests, moves the fade and the listener on unless
 * paused, and then updates the live sounds. AudioManagerDestroy works from the outside in:
 * requests, music, queue and sounds go before the device they use.
 */
#include "audio/AudioManager.h"

#include <cstring>

#include "audio/Audio.h"
#include "audio/AudioSound.h"
#include "audio/AudioSound3D.h"
#include "audio/CWaveSoundRead.h"
#include "audio/JukeBox.h"
#include "audio/VoiceQueue.h"
#include "audio/SoundBuffers.h"
#include "core/LConfigValue.h"
#include "platform/PlatFloat.h"
#include "platform/PlatMovie.h"
#include "platform/PlatSync.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "services/Cmdline.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"

LCONFIG_DEFINE_INT(g_bDisable3DSounds, 0, true);
LCONFIG_DEFINE_FLOAT(cfgGlobalVolumeMod, 0.75f, true);
LCONFIG_DEFINE_INT(g_iDisableSoundASynchStreaming, 0, true);

int g_audioSampleRate = 22050;
int g_audioBitsPerSample = 16;
float g_audioDistanceFactor = 1.0f;
float g_audioDopplerFactor = 1.0f;
float g_audioRolloffFactor = 1.0f;
float g_audioMinimumDistance3D = 1.0f;
float g_audioMaximumDistance3D = 1000000000.0f;

// Made at static initialisation, so "log.cfg" finds them.
namespace {
LogSource s_logAudio("LOG_AUDIO");
LogSource s_logSound("LOG_SOUND");
LogSource s_logSound3DPlay("LOG_SOUND_3D_PLAY");
}  // namespace

LogSource& LogAudio() { return s_logAudio; }
LogSource& LogSound() { return s_logSound; }
LogSource& LogSound3DPlay() { return s_logSound3DPlay; }

namespace {

// Sound calls keep the caller's floating-point control state.
using plat::FloatKeep;

// Create assigns this only after the constructor has returned, so code that runs during
// construction still finds null here.
AudioManager* g_audioManager = nullptr;
// Taken again by a thread that already holds it: UpdateAllSounds locks, then calls
// ForEachLiveSound, which locks too. A lock that could not be re-entered would hang there.
plat::CriticalSection g_audioLock;
// Both ends are null when the list is empty. A sound is linked exactly while its m_live is set.
AudioSound* g_liveFirst = nullptr;
AudioSound* g_liveLast = nullptr;
// Per thread: the loading worker reports failures too.
thread_local char t_resultName[32] = "";

#define DS_WARN(...) LLOG(LogDefaultSource(), LOG_WARN, __VA_ARGS__)

}  // namespace

// Passes the result through unchanged, so a call can be wrapped in place inside its test. Only a
// failure replaces the stored name; a success leaves the last failure's name. The copy stops one
// short of the array, so the zero from the initialiser always ends the text.
plat::SoundResult DirectSoundResultName(plat::SoundResult result) {
    if (result < 0) {
        const char* symbol = plat::SoundResultSymbol(result);
        std::strncpy(t_resultName, symbol ? symbol : "UNKNOWN", sizeof(t_resultName) - 1);
    }
    return result;
}

const char* DirectSoundLastResultName() { return t_resultName; }

bool AudioWaveFileExists(const char* fileName) {
    if (fileName && ItemCacheHasFile(fileName)) return true;
    DS_WARN("Unable to locate wave file (%s).", fileName ? fileName : "(null)");
    return false;
}

void ReadAudioOdf() {
    ParameterDB odf("audio.odf");
    // Each current value is handed in as its own fallback, so a key the file lacks keeps what was
    // there, such as 22050 for sampleRate on the first read.
    odf.GetInt("sampleRate", g_audioSampleRate, g_audioSampleRate);
    odf.GetInt("bitsPerSample", g_audioBitsPerSample, g_audioBitsPerSample);
    odf.GetFloat("distanceFactor", g_audioDistanceFactor, g_audioDistanceFactor);
    odf.GetFloat("dopplerFactor", g_audioDopplerFactor, g_audioDopplerFactor);
    odf.GetFloat("rolloffFactor", g_audioRolloffFactor, g_audioRolloffFactor);
    odf.GetFloat("minimumDistance3D", g_audioMinimumDistance3D, g_audioMinimumDistance3D);
    odf.GetFloat("maximumDistance3D", g_audioMaximumDistance3D, g_audioMaximumDistance3D);
}

// ---- the live-sound list ------------------------------------------------------

void AddToLiveList(AudioSound* sound) {
    plat::ScopedLock lock(g_audioLock);
    // The m_live test matters: adding the last sound a second time would link it to itself, and
    // every later walk would go round for ever.
    if (!sound || sound->m_live) return;
    sound->m_livePrev = g_liveLast;
    sound->m_liveNext = nullptr;
    (g_liveLast ? g_liveLast->m_liveNext : g_liveFirst) = sound;
    g_liveLast = sound;
    sound->m_live = true;
}

void RemoveFromLiveList(AudioSound* sound) {
    plat::ScopedLock lock(g_audioLock);
    // A sound that is not linked is left alone, so removing twice does nothing. Where a neighbour
    // is missing, the list's own end pointer is moved instead; removing the only sound therefore
    // leaves both ends null.
    if (!sound || !sound->m_live) return;
    (sound->m_livePrev ? sound->m_livePrev->m_liveNext : g_liveFirst) = sound->m_liveNext;
    (sound->m_liveNext ? sound->m_liveNext->m_livePrev : g_liveLast) = sound->m_livePrev;
    sound->m_livePrev = sound->m_liveNext = nullptr;
    sound->m_live = false;
}

// The lock is held for the whole destructor, so a walk on another thread cannot meet a sound that
// is half destroyed.
void DeleteSoundLocked(AudioSound* sound) {
    plat::ScopedLock lock(g_audioLock);
    delete sound;
}

int32_t LiveSoundCount() {
    plat::ScopedLock lock(g_audioLock);
    int32_t n = 0;
    for (AudioSound* s = g_liveFirst; s; s = s->m_liveNext) ++n;
    return n;
}

// Each live sound in turn, under the audio lock; a sound may leave the list
// while it is visited.
namespace {
template <typename Fn>
void ForEachLiveSound(Fn fn) {
    plat::ScopedLock lock(g_audioLock);
    for (AudioSound* s = g_liveFirst; s;) {
        // Read before the call, because a sound that leaves the list has its links cleared. The
        // callback may remove the sound it is given but must not delete the one after it, which is
        // already held here.
        AudioSound* next = s->m_liveNext;
        fn(*s);
        s = next;
    }
}
}  // namespace

void ApplyAllVolumes() {
    ForEachLiveSound([](AudioSound& s) { s.ApplyVolume(); });
}

void PauseAllSounds() {
    ForEachLiveSound([](AudioSound& s) { s.Pause(); });
}

void UnpauseAllSounds() {
    ForEachLiveSound([](AudioSound& s) { s.Unpause(); });
}

void UpdateAllSounds(float elapsed) {
    plat::ScopedLock lock(g_audioLock);
    // Without a manager nothing counts as paused, and the sounds are updated as usual.
    const bool paused = g_audioManager && g_audioManager->m_pauseCount > 0;
    ForEachLiveSound([&](AudioSound& s) {
        if ((s.GetFlags() & kSoundPlaysWhilePaused) || !paused) s.Update(elapsed);
    });
    // Volumes are applied again on every call while a fade is under way, not just on the calls in
    // which the level moves.
    if (g_audioManager && g_audioManager->m_fadeState != 0) ApplyAllVolumes();
}

void DeleteAllSounds() {
    plat::ScopedLock lock(g_audioLock);
    // Starts from the head on each pass and keeps no next pointer, so a destructor that takes
    // other sounds with it leaves nothing stale here. The loop ends only because each deletion
    // unlinks the head.
    while (g_liveFirst) {
        delete g_liveFirst;  // the destructor unlinks it
    }
}

// ---- the manager --------------------------------------------------------------

AudioViewHooks& GetAudioViewHooks() {
    // Built on first use, so it can be reached from static initialisers in any order. Callers get
    // the one shared object and set its hooks directly.
    static AudioViewHooks s_hooks;
    return s_hooks;
}

int32_t AudioGameViewMode() {
    const AudioViewHooks& h = GetAudioViewHooks();
    // With no hook set the mode is 0, which is not the cut-scene mode, so Doppler stays off.
    return h.gameViewMode ? h.gameViewMode() : 0;
}

bool AudioCutSceneCurrent() { return AudioGameViewMode() == 8; }

namespace {
// The graphics engine's current camera, placed in the world: the inverse
// of its view matrix. False without one.
bool CurrentCameraTransform(Matrix34& out) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_camera) return false;
    // This short form of the inverse holds only for a view matrix made of rotation and
    // translation, without scale.
    Matrix34InverseOrthonormal(out, engine->m_camera->GetViewMatrix());
    return true;
}
}  // namespace

// Serves as the guard at the head of the public calls: true means audio is off and the caller must
// return. The caller's flag limits the message to one; Unpause and ForceUnpause share a flag, so
// only the first of them to be called logs it.
bool AudioManager::LogDisabledOnce(bool& said, const char* line) {
    if (m_enabled) return false;
    if (!said) LLOG(LogAudio(), LOG_LOG, "%s\n", line);
    said = true;
    return true;
}

AudioManager* GetAudioManager() { return g_audioManager; }

plat::SoundDevice* GetAudioDevice() {
    auto* m = static_cast<AudioManager_Win32*>(g_audioManager);
    // The cast holds because Create, the one place that sets the pointer to an object, makes an
    // AudioManager_Win32. Callers must expect null before creation and when audio is disabled.
    return m && m->IsEnabled() ? m->GetDevice() : nullptr;
}

void AudioManager::Pause() {
    if (LogDisabledOnce(m_saidPause, "Pause called while audio was not enabled.")) return;
    // Pauses nest, and only the step from 0 to 1 touches the sounds. After two calls it takes two
    // Unpause calls before anything is heard again.
    if (++m_pauseCount == 1) PauseAllSounds();
}

void AudioManager::Unpause() {
    if (LogDisabledOnce(m_saidUnpause, "Unpause called while audio was not enabled.")) return;
    if (m_pauseCount == 0) {
        LLOG(LogAudio(), LOG_LOG, "Unpause called while audio was not paused.\n");
        return;
    }
    if (--m_pauseCount == 0) {
        Matrix34 camera;
        // Update leaves the listener alone during a pause, so it is brought to the present camera
        // before the sounds resume; otherwise they would start from where the camera was when the
        // pause began.
        if (CurrentCameraTransform(camera)) SetListener(camera, 0.0f);
        UnpauseAllSounds();
    }
}

void AudioManager::ForceUnpause() {
    if (LogDisabledOnce(m_saidUnpause, "Unpause called while audio was not enabled.")) return;
    if (m_pauseCount == 0) {
        LLOG(LogAudio(), LOG_LOG, "Unpause called while audio was not paused.\n");
        return;
    }
    // Drops the nested pauses but one and lets Unpause do the real work: a count of 3 becomes 1
    // here and 0 there, so the sounds resume exactly once.
    m_pauseCount = 1;
    Unpause();
}

void AudioManager::StopAll() {
    FloatKeep keep;
    // The sources of new sounds (requests, music, queue) are emptied before the live sounds are
    // deleted, so none of them can refill the list afterwards. The pause count is not reset here.
    CancelAllSoundRequests();
    GetJukeBox().StopAll();
    GetJukeBox().ClearTrackLists();
    AudioQueueClear();
    DeleteAll3DSounds();
    DeleteAllSounds();
    m_volumeScale = 1.0f;
    ApplyAllVolumes();
}

void AudioManager::SetVolumeScale(float scale) {
    m_volumeScale = scale;
    ApplyAllVolumes();
}

// State 1 raises the level, 2 lowers it, 3 marks the target as reached and 0 is idle. The level
// may pass the target by less than one step before it is set to it. From 0 to 0.45, five steps
// reach about 0.5, the sixth sets 0.45 and state 3, and the seventh returns to 0.
void AudioManager::FadeStep() {
    switch (m_fadeState) {
        case 0:
            return;
        case 1:
            if (m_fadeLevel < m_fadeTarget) {
                m_fadeLevel += 0.1f;
            } else {
                m_fadeLevel = m_fadeTarget;
                m_fadeState = 3;
            }
            break;
        case 2:
            if (m_fadeLevel > m_fadeTarget) {
                m_fadeLevel -= 0.1f;
            } else {
                m_fadeLevel = m_fadeTarget;
                m_fadeState = 3;
            }
            break;
        default:
            // State 3 lasts one step longer so that UpdateAllSounds, which applies volumes only in
            // a nonzero state, still runs with the exact target level.
            m_fadeState = 0;
            break;
    }
    LLOG(LogAudio(), LOG_LOG, "Volume: %f\n", double(m_fadeLevel));
}

bool AudioManager_Win32::Create(void* window) {
    // A manager without a working device stays in place even though Create returned false, so a
    // further Create is refused until AudioManagerDestroy has run.
    if (g_audioManager) {
        LLOG(LogAudio(), LOG_LOG, "Audio manager already created.\n");
        return false;
    }
    CreateWaveReadMutex();
    ReadAudioOdf();
    SetUpSoundRequests();
    g_audioManager = new AudioManager_Win32(window);
    // Has to follow the assignment above, since GetAudioDevice reads g_audioManager and would give
    // null from within the constructor.
    if (g_audioManager->IsEnabled()) plat::movie::SetSoundSystem(GetAudioDevice());
    return g_audioManager->IsEnabled();
}

AudioManager_Win32::AudioManager_Win32(void* window) : AudioManager(window) {
    FloatKeep keep;
    if (g_pCmdline && !g_pCmdline->IsSoundEnabled()) {
        LogSound().m_flags |= LogSource::ENABLED | LogSource::FLUSH;
        LogSound().SetEnabled(true);
        // Returns before a device is made, so m_enabled is not set and the public calls take their
        // disabled path.
        return;
    }
    if (DirectSoundResultName(plat::SoundDevice::Create(&m_device)) < 0) {
        DS_WARN("DirectSound: [%s] Failed to create interface.", DirectSoundLastResultName());
        m_device = nullptr;
        return;
    }
    if (DirectSoundResultName(m_device->SetCooperativeLevel(window, plat::DSSCL_EXCLUSIVE)) < 0) {
        DS_WARN("DirectSound: [%s] Failed to set requested cooperative level.", DirectSoundLastResultName());
        m_device->Release();
        m_device = nullptr;
        return;
    }
    // A device with its cooperative level is enough to count as enabled. Failures from here on are
    // only logged: they cost positional sound or the wanted format, not audio as a whole.
    m_enabled = true;
    if (DirectSoundResultName(m_device->GetCaps(&m_caps)) < 0)
        DS_WARN("DirectSound: [%s] Failed to get device capabilities.", DirectSoundLastResultName());

    plat::SoundBufferDesc desc;
    desc.flags = plat::DSBCAPS_PRIMARYBUFFER | plat::DSBCAPS_CTRL3D;
    if (DirectSoundResultName(m_device->CreateSoundBuffer(desc, &m_primary)) < 0) {
        DS_WARN("DirectSound: [%s] Failed to create 3D primary buffer.", DirectSoundLastResultName());
        m_primary = nullptr;
    } else if (DirectSoundResultName(m_device->GetListener(m_primary, &m_listener)) < 0) {
        DS_WARN("DirectSound: [%s] Failed to obtain listener interface.", DirectSoundLastResultName());
        // A 3D primary buffer is of no use without its listener, so it is given back. The null
        // pointer then sends the code below to try a plain primary buffer, and the null listener
        // makes Update and SetListener skip their listener calls.
        m_primary->Release();
        m_primary = nullptr;
        m_listener = nullptr;
    } else {
        if (DirectSoundResultName(m_listener->SetDistanceFactor(g_audioDistanceFactor)) < 0)
            DS_WARN("DirectSound: [%s] Failed to set distance factor.", DirectSoundLastResultName());
        if (DirectSoundResultName(m_listener->SetDopplerFactor(g_audioDopplerFactor)) < 0)
            DS_WARN("DirectSound: [%s] Failed to set doppler factor.", DirectSoundLastResultName());
        if (DirectSoundResultName(m_listener->SetRolloffFactor(g_audioRolloffFactor)) < 0)
            DS_WARN("DirectSound: [%s] Failed to set rolloff factor.", DirectSoundLastResultName());
    }
    if (!m_primary) {
        desc.flags = plat::DSBCAPS_PRIMARYBUFFER;
        if (DirectSoundResultName(m_device->CreateSoundBuffer(desc, &m_primary)) < 0) {
            DS_WARN("DirectSound: [%s] Failed to create 2D primary buffer.", DirectSoundLastResultName());
            m_primary = nullptr;
        }
    }
    if (m_primary) {
        plat::WaveFormat format;
        format.formatTag = plat::WAVE_FORMAT_PCM;
        format.channels = 2;
        if (!(m_caps.flags & plat::DSCAPS_PRIMARYSTEREO)) {
            format.channels = 1;
            LLOG(LogAudio(), LOG_LOG, "DirectSound: Using monophonic primary buffer.\n");
        }
        format.samplesPerSec = uint32_t(g_audioSampleRate);
        int bits = g_audioBitsPerSample;
        // The order of the two tests decides the case where the device reports neither size: a
        // request for 8 goes to 16 and back to 8, and a request for 16 ends at 8. Other values
        // pass through unchanged.
        if (bits == 8 && !(m_caps.flags & plat::DSCAPS_PRIMARY8BIT)) {
            bits = 16;
            LLOG(LogAudio(), LOG_LOG,
                 "DirectSound: Using 16-bit primary buffer instead of requested 8-bit.\n");
        }
        if (bits == 16 && !(m_caps.flags & plat::DSCAPS_PRIMARY16BIT)) {
            bits = 8;
            LLOG(LogAudio(), LOG_LOG,
                 "DirectSound: Using 8-bit primary buffer instead of requested 16-bit.\n");
        }
        format.bitsPerSample = uint16_t(bits);
        // Bytes for one sample across all channels: 16 bits in stereo give 4, and at 22050 samples
        // a second the rate below is 88200 bytes.
        format.blockAlign = uint16_t(bits * format.channels / 8);
        format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
        if (DirectSoundResultName(m_primary->SetFormat(format)) < 0)
            DS_WARN("DirectSound: [%s] Failed to get requested format, possible performance penalties.",
                    DirectSoundLastResultName());
        // The primary buffer is played in a loop to keep the mixer running even while no sound
        // plays.
        if (DirectSoundResultName(m_primary->Play(true)) < 0)
            DS_WARN("DirectSound: [%s] Failed to start mixer on primary buffer.",
                    DirectSoundLastResultName());
    }
}

AudioManager_Win32::~AudioManager_Win32() {
    FloatKeep keep;
    // The listener and the primary buffer came from the device, so they are released before it.
    if (m_listener) m_listener->Release();
    if (m_primary) m_primary->Release();
    if (m_device) m_device->Release();
}

void AudioManager_Win32::MoveToNewWindow(void* window) {
    if (!m_enabled) {
        LLOG(LogAudio(), LOG_LOG, "Move to new window called while audio was not enabled.\n");
        return;
    }
    if (window == m_window) {
        LLOG(LogAudio(), LOG_LOG, "Attempted to move new audio to the same window.\n");
        return;
    }
    m_window = window;
    FloatKeep keep;
    if (DirectSoundResultName(m_device->SetCooperativeLevel(window, plat::DSSCL_EXCLUSIVE)) < 0)
        DS_WARN("DirectSound: [%s] Failed to set requested cooperative level.", DirectSoundLastResultName());
}

void AudioManager_Win32::Update(float elapsed) {
    FloatKeep keep;
    m_fadeTimer += elapsed;
    if (!m_enabled) {
        // The sounds are updated even without a device, so their own time still moves on.
        UpdateAllSounds(elapsed);
        LogDisabledOnce(m_saidUpdate, "Update called while audio was not enabled.");
        return;
    }
    // Stands outside the pause test, so finished requests are handed over during a pause as well.
    DeliverFinishedRequests();
    if (m_pauseCount == 0) {
        // The timer also runs during a pause, so the first frame after a long one steps at once.
        // It restarts at 0 without carrying the excess, which means one step per call at most,
        // however long the frame was.
        if (m_fadeTimer >= 0.25f) {
            m_fadeTimer = 0.0f;
            FadeStep();
        }
        AudioQueueUpdate(elapsed);
        if (m_listener) {
            // Doppler only for the cut-scene camera (camera kind 8).
            const float doppler = AudioGameViewMode() == 8 ? 1.0f : 0.0f;
            if (DirectSoundResultName(m_listener->SetDopplerFactor(doppler)) < 0)
                DS_WARN("DirectSound: [%s] Failed to set doppler factor.", DirectSoundLastResultName());
        }
        Matrix34 camera;
        if (CurrentCameraTransform(camera)) SetListener(camera, elapsed);
        Update3DSounds(elapsed);
        // Comes after the listener and the 3D sounds have been moved, so that deferred changes of
        // the same frame take effect together.
        if (m_listener && DirectSoundResultName(m_listener->CommitDeferredSettings()) < 0)
            DS_WARN("DirectSound: [%s] Failed to commit deferred settings.", DirectSoundLastResultName());
    }
    UpdateAllSounds(elapsed);
}

void AudioManager_Win32::SetListener(const Matrix34& transform, float) {
    if (!m_listener) return;
    FloatKeep keep;
    plat::SoundVector current;
    if (DirectSoundResultName(m_listener->GetPosition(&current)) < 0)
        DS_WARN("DirectSound: [%s] Failed to get listener position.", DirectSoundLastResultName());
    // Row 3 of the camera's world matrix is its position, row 1 its up direction and row 2 its
    // view direction.
    const Vector3 p = transform.GetRow(3), up = transform.GetRow(1), front = transform.GetRow(2);
    if (DirectSoundResultName(m_listener->SetPosition({p.x, p.y, p.z})) < 0)
        DS_WARN("DirectSound: [%s] Failed to set listener position.", DirectSoundLastResultName());
    m_listenerPosition = p;
    if (DirectSoundResultName(m_listener->SetOrientation({front.x, front.y, front.z}, {up.x, up.y, up.z})) <
        0)
        DS_WARN("DirectSound: [%s] Failed to set listener orientation.", DirectSoundLastResultName());
}

void AudioManagerDestroy() {
    if (!g_audioManager) {
        LLOG(LogAudio(), LOG_LOG, "Audio manager already disabled.\n");
        return;
    }
    FloatKeep keep;
    // Must come first: the loading worker creates buffers on the device, so requests have to end
    // before the sounds and the device are taken away.
    ShutDownSoundRequests();
    GetJukeBox().StopAll();
    GetJukeBox().ClearTrackLists();
    AudioQueueClear();
    // Positional sounds are live sounds too: they go here, and leave the
    // registry as they go.
    DeleteAllSounds();
    // The movie player was given this device in Create and must let go of it before the manager's
    // destructor releases it.
    plat::movie::SetSoundSystem(nullptr);
    delete g_audioManager;
    g_audioManager = nullptr;
    CloseWaveReadMutex();
}
