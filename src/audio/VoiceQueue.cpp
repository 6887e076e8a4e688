/*
 * Plays spoken lines one at a time, adds bridge ambience around them, and keeps the numbered
 * overlay streams that silence them. A queued line waits in pending until its delay has run out;
 * the update then starts it or moves it to the fifo, which is drained by the update and by the end
 * notification of the current line. The functions share one state, reached through Q(). The update
 * has to keep running, since it alone counts delays down and moves due lines on. During a cut
 * scene or an overlay stream it empties both lists and stops the current line.
 */
#include "audio/VoiceQueue.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound.h"
#include "audio/AudioStream.h"
#include "core/LConfigValue.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"

LCONFIG_DEFINE_FLOAT(cfg_AmbientSoundTime, 2.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_AmbientSoundTimeForCinematics, 7.0f, true);

namespace {

struct QueuedVoiceLine {
    std::string file;
    int32_t kind = 1;
    int32_t sequence = 0;
    int32_t key = -1;
    int32_t level = -1;
    float delay = 0.0f;
    bool klaxon = false;
};

struct VoiceLine {
    std::string file;
    int32_t kind = 1;
    bool klaxon = false;
};

struct QueueState {
    std::vector<QueuedVoiceLine> pending;
    std::deque<VoiceLine> fifo;
    AudioSound* current = nullptr;
    bool lastKlaxon = false;
    // One slot for unqueued lines, kept apart from current, so such a line can sound over a queued
    // one.
    AudioSound* immediate = nullptr;
    float ambienceTimer = -1.0f;  // cfg_AmbientSoundTime at the first use
    std::map<int32_t, AudioStream2D*> streams;
    int32_t nextStream = 1;
};

QueueState& Q() {
    static QueueState q;
    if (q.ambienceTimer < 0.0f) q.ambienceTimer = cfg_AmbientSoundTime;
    return q;
}

bool Silenced() { return AudioCutSceneCurrent() || AudioOverlayIsAnyStreamPlaying(); }

uint32_t VoiceLevel() { return AudioVolumeLevel(kSoundVolumeVoice); }

// Without a user profile the queue counts as switched on.
bool VoiceQueueSwitch() { return !g_pUserProfile || g_pUserProfile->m_interface.flags[1]; }

// Plays a line that destroys itself when it ends; the end notification may
// start the next line before this returns, so current is set only here.
bool PlayLine(const std::string& file, bool klaxon) {
    QueueState& q = Q();
    AudioSound2D* s = AudioPlaySound2D(file.c_str(), kSoundDestroyOnPause, &AudioQueueOnLineEnd);
    if (!s) return false;
    q.current = s;
    q.lastKlaxon = klaxon;
    return true;
}

// The FIFO's lines in turn until one plays: a refused line does not hold
// back the ones behind it.
void PlayFromFifo() {
    QueueState& q = Q();
    while (!q.current && !q.fifo.empty()) {
        // Copied and popped before playing, because the end notification can run inside PlayLine
        // and change the fifo.
        const VoiceLine line = q.fifo.front();
        q.fifo.pop_front();
        PlayLine(line.file, line.klaxon);
    }
}

void EmptyQueue() {
    QueueState& q = Q();
    q.fifo.clear();
    q.pending.clear();
}

// The timer runs on while nobody speaks, so after a quiet spell the ambience comes with the next
// line at once. It starts at cfg_AmbientSoundTime for the same reason: with 2.0 the very first
// line is already due. While an overlay stream plays, the longer interval applies without any
// line.
void BridgeAmbience(float dt) {
    QueueState& q = Q();
    q.ambienceTimer += dt;
    const bool speaking = q.current || !q.pending.empty() || !q.fifo.empty();
    const bool due =
        (q.ambienceTimer >= cfg_AmbientSoundTime && speaking) ||
        (q.ambienceTimer >= cfg_AmbientSoundTimeForCinematics && AudioOverlayIsAnyStreamPlaying());
    if (!due) return;
    const VoiceQueueServices& s = GetVoiceQueueServices();
    const char* sound = nullptr;
    if (q.lastKlaxon) {
        sound = s.localKlaxonSound ? s.localKlaxonSound() : nullptr;
    } else {
        const int32_t race = s.localRaceIndex ? s.localRaceIndex() : -1;
        if (race == 1 || race == 3)
            sound = AudioPickSoundFromSoundGroup("VX_GRP_CND_BridgeAmbients");
        else if (race == 0 || race == 2)
            sound = AudioPickSoundFromSoundGroup("VX_GRP_VRK_BridgeAmbients");
    }
    // Reset even when no sound was found, so the next try waits a full interval again.
    q.ambienceTimer = 0.0f;
    if (sound) AudioPlaySound2D(sound, 0, nullptr);
}

}  // namespace

VoiceQueueServices& GetVoiceQueueServices() {
    static VoiceQueueServices s_services;
    return s_services;
}

void AudioQueueVoiceLine(const char* file, int32_t kind, bool queued, int32_t level, int32_t key, float delay,
                         bool klaxon) {
    // Without an enabled manager nothing would ever drain the queue.
    AudioManager* m = GetAudioManager();
    if (!file || !m || !m->IsEnabled() || Silenced() || VoiceLevel() == 0) return;
    QueueState& q = Q();
    // An unqueued line skips the profile switch and both lists; while one still sounds, another is
    // dropped.
    if (!queued) {
        if (q.immediate) return;
        q.immediate = AudioPlaySound2D(file, kSoundDestroyOnPause, &AudioQueueOnImmediateEnd);
        return;
    }
    if (!VoiceQueueSwitch()) return;
    QueuedVoiceLine line;
    line.file = file;
    line.kind = kind;
    line.sequence = int32_t(q.pending.size());
    line.delay = delay;
    line.klaxon = klaxon;
    // From level 0 up, a key stands for one waiting line. A second call with that key adds
    // nothing: it swaps the file if its level beats the stored one, and the waiting line keeps its
    // place, delay and kind.
    if (level >= 0) {
        for (QueuedVoiceLine& p : q.pending) {
            if (p.key != key) continue;
            if (p.level < level) p.file = file;
            return;
        }
        line.key = key;
        line.level = level;
    }
    q.pending.push_back(std::move(line));
}

void AudioQueueUpdate(float dt) {
    QueueState& q = Q();
    if (Silenced()) {
        EmptyQueue();
        if (q.current) q.current->Stop();
    }
    for (QueuedVoiceLine& p : q.pending) {
        // Stopping at exactly 0 makes all due lines equal in delay, so the sort below orders them
        // by kind and sequence. A delay of 0.5 with steps of 0.2 ends at 0 on the third update.
        if (p.delay == 0.0f) continue;
        p.delay -= dt;
        if (p.delay < 0.0f) p.delay = 0.0f;
    }
    // Stable: lines queued while as many waited share a sequence.
    std::stable_sort(q.pending.begin(), q.pending.end(),
                     [](const QueuedVoiceLine& a, const QueuedVoiceLine& b) {
                         if (a.delay != b.delay) return a.delay < b.delay;
                         if ((a.kind == 2) != (b.kind == 2)) return a.kind == 2;
                         return a.sequence < b.sequence;
                     });
    if (!q.current && !q.pending.empty() && q.pending.front().delay <= 0.0f) {
        // The copy outlives the erase, and the line leaves pending before PlayLine can trigger a
        // notification that empties the list.
        const QueuedVoiceLine line = q.pending.front();
        q.pending.erase(q.pending.begin());
        PlayLine(line.file, line.klaxon);
    }
    // What is due but could not start now moves to the fifo. Each line of kind 2 goes to the very
    // front, so of two that fall due in the same update the later one in sort order is played
    // first.
    for (auto it = q.pending.begin(); it != q.pending.end();) {
        if (it->delay > 0.0f) {
            ++it;
            continue;
        }
        if (it->kind == 2)
            q.fifo.push_front({it->file, it->kind, it->klaxon});
        else if (it->kind == 1)
            q.fifo.push_back({it->file, it->kind, it->klaxon});
        it = q.pending.erase(it);
    }
    PlayFromFifo();
    BridgeAmbience(dt);
}

void AudioQueueClear() { EmptyQueue(); }

void AudioQueueOnLineEnd(AudioSound* sound) {
    QueueState& q = Q();
    // A late notification from some other sound must not cut off the line now playing; it returns
    // below with current untouched.
    if (q.current == sound || !q.current) q.current = nullptr;
    if (q.current) return;
    if (Silenced()) EmptyQueue();
    PlayFromFifo();
}

void AudioQueueOnImmediateEnd(AudioSound* sound) {
    QueueState& q = Q();
    if (q.immediate == sound) q.immediate = nullptr;
}

void AudioPlaySoundByName(const char* name, int32_t /*priority*/, bool voice) {
    if (!name) return;
    if (voice)
        AudioQueueVoiceLine(name, 1, true, -1, -1, 0.0f, false);
    else
        AudioPlaySound2D(name, 0, nullptr);
}

int32_t AudioQueuePendingCount() { return int32_t(Q().pending.size()); }
int32_t AudioQueueFifoCount() { return int32_t(Q().fifo.size()); }
AudioSound* AudioQueueCurrentSound() { return Q().current; }

// Looks at pending lines only, not at the fifo. The returned text belongs to the queue and is
// valid only until that line changes or leaves pending.
const char* AudioQueuePendingFile(int32_t key) {
    for (const QueuedVoiceLine& p : Q().pending)
        if (p.key == key) return p.file.c_str();
    return nullptr;
}

// ---- overlay streams ---------------------------------------------------------------

int32_t AudioOverlayPlayStream(const char* file, int32_t volumeType, uint32_t flags,
                               AudioHeldScript* source) {
    if (!file || !ItemCacheHasFile(file)) {
        LLOG(LogDefaultSource(), LOG_WARN, "Unable to locate wave file (%s).", file ? file : "(null)");
        return -1;
    }
    auto* stream =
        new AudioStream2D(file, flags | kSoundUnscaled, volumeType, &AudioOverlayOnStreamEnd, nullptr);
    if (!stream) return -1;
    // The stream is not in the map yet, so an end notification during this delete finds no entry
    // to remove.
    if (stream->m_failedInConstruction || stream->GetName().IsEmpty()) {
        DeleteSoundLocked(stream);
        return -1;
    }
    if (source) stream->SetScriptHold(source);
    QueueState& q = Q();
    // Numbers count up from 1 and are not reused, so an old number cannot stop a newer stream; -1
    // stays free for failure.
    const int32_t number = q.nextStream++;
    q.streams[number] = stream;
    return number;
}

bool AudioOverlayStopStream(int32_t number) {
    QueueState& q = Q();
    auto it = q.streams.find(number);
    if (it == q.streams.end()) return false;
    // The iterator must not be used after this call.
    DeleteSoundLocked(it->second);  // its end notification takes the entry out
    return true;
}

bool AudioOverlayIsStreamPlaying(int32_t number) { return Q().streams.count(number) != 0; }

bool AudioOverlayIsAnyStreamPlaying() { return !Q().streams.empty(); }

void AudioOverlayOnStreamEnd(AudioSound* stream) {
    QueueState& q = Q();
    for (auto it = q.streams.begin(); it != q.streams.end(); ++it)
        if (it->second == stream) {
            q.streams.erase(it);
            return;
        }
}
