/*
 * Streams Ogg Vorbis files through a looping buffer of two halves, and defines the pooled music
 * and voice-over sounds. Open requests the buffer, OnBufferReady hands it to Start, and Start
 * fills it, plays it and joins the live list; Update then refills each half after the cursor
 * leaves it. The decoder is shared with the buffer request while loading, which governs who may
 * free it. AudioStream2D does not use this streaming: its own work is to release a script hold and
 * start a volume fade when it is destroyed.
 */
#include "audio/AudioStream.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <new>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/SoundBuffers.h"
#include "core/LMemory.h"
#include "platform/PlatFloat.h"

namespace {

using plat::FloatKeep;

LMemoryPool& PoolMusic() {
    static LMemoryPool pool(int32_t(sizeof(AudioMusic2D)), 50);
    return pool;
}

LMemoryPool& PoolStream() {
    static LMemoryPool pool(int32_t(sizeof(AudioStream2D)), 50);
    return pool;
}

// Takes a void pointer so that it can also be handed to a pending request, which calls it in place
// of the destructor. ov_clear releases what the decoder holds; delete frees only the struct.
void FreeDecoder(void* decoder) {
    auto* vf = static_cast<OggVorbis_File*>(decoder);
    ov_clear(vf);
    delete vf;
}

}  // namespace

// ---- AudioDiskStreaming -----------------------------------------------------------

LStr AudioDiskStreaming::StreamFileName(const char* name) {
    // The last four characters count as the extension: "theme.wav" becomes "theme.ogg", while
    // "abc" becomes "abc.ogg".
    LStr out(name ? name : "");
    if (std::strstr(out.c_str(), ".ogg")) return out;
    // A name under four characters has nothing to replace.
    if (out.GetLength() >= 4) out.Truncate(out.GetLength() - 4);
    out.Append(".ogg");
    return out;
}

AudioDiskStreaming::AudioDiskStreaming(const char* name, uint32_t flags, int32_t volumeType,
                                       SoundEndNotification notify)
    : AudioSound(name, flags, volumeType, notify, nullptr), m_decoder(new OggVorbis_File()) {
    if (!m_name.IsEmpty()) Open(m_name.c_str());
}

AudioDiskStreaming::~AudioDiskStreaming() {
    // Comes first, so that no callback can reach this object while its decoder is being given away
    // or freed.
    StopAndRelease();
    // A load still under way may write the decoder: its request frees it.
    if (m_decoderOpen || !HandStreamDecoderToRequest(m_decoder, &FreeDecoder)) FreeDecoder(m_decoder);
    m_decoder = nullptr;
}

bool AudioDiskStreaming::Open(const char* name) {
    if (m_playing || m_buffer) StopAndRelease();
    if (m_decoderOpen) {
        // The same struct is handed to the next request, so the old file must be closed first.
        ov_clear(static_cast<OggVorbis_File*>(m_decoder));
        m_decoderOpen = false;
    }
    m_name = StreamFileName(name);
    m_lastHalf = m_currentHalf = 0;
    m_endReached = m_finished = false;
    // While the request runs, this object is still in use up the call stack, so a failure in the
    // callback or in Start only sets m_failedInConstruction. A failure that arrives later deletes
    // the sound.
    m_constructing = true;
    RequestSoundBuffer(m_name.c_str(), plat::DSBCAPS_LOCSOFTWARE, this, &AudioDiskStreaming::OnBufferReady,
                       !(m_flags & kSoundNoCache), 0.0f, m_decoder);
    m_constructing = false;
    return true;
}

void AudioDiskStreaming::OnBufferReady(plat::SoundBuffer* buffer, AudioSound* base) {
    auto* s = static_cast<AudioDiskStreaming*>(base);
    if (!buffer) {
        if (s->m_constructing)
            s->m_failedInConstruction = true;
        else
            DeleteSoundLocked(s);
        return;
    }
    s->m_buffer = buffer;
    // From here on the load no longer writes to the decoder, and the destructor frees it directly.
    s->m_decoderOpen = true;
    s->Start();
}

void AudioDiskStreaming::Start() {
    FloatKeep keep;
    void* data = nullptr;
    uint32_t bytes = 0;
    // Locks the whole buffer, so both halves hold sound before playback starts.
    if (DirectSoundResultName(m_buffer->Lock(&data, &bytes)) >= 0) {
        Fill(static_cast<uint8_t*>(data), bytes);
        m_buffer->Unlock();
    }
    m_lastHalf = m_currentHalf = 0;
    m_buffer->SetVolume(plat::DSBVOLUME_MIN);
    // The buffer loops even for a one-shot, because it is reused as a ring; Update decides when a
    // one-shot is over.
    if (DirectSoundResultName(m_buffer->Play(true)) < 0) {
        LLOG(LogSound(), LOG_LOG, "Sound %s did not play because [%s].\n", m_name.c_str(),
             DirectSoundLastResultName());
        if (m_constructing)
            m_failedInConstruction = true;
        else
            DeleteSoundLocked(this);
        return;
    }
    m_playing = true;
    ApplyVolume();
    AddToLiveList(this);
}

void AudioDiskStreaming::Fill(uint8_t* data, uint32_t bytes) {
    auto* vf = static_cast<OggVorbis_File*>(m_decoder);
    uint32_t at = 0;
    bool readSinceSeek = true;
    while (at < bytes) {
        int section = 0;
        // Asks for little-endian, 16-bit, signed samples. ov_read may return fewer bytes than
        // asked, hence the loop; 0 is the end of the stream and a negative value an error.
        const long got = ov_read(vf, reinterpret_cast<char*>(data + at), int(bytes - at), 0, 2, 1, &section);
        if (got > 0) {
            at += uint32_t(got);
            readSinceSeek = true;
            continue;
        }
        // A looping stream starts over, unless nothing came since the last
        // seek (an empty stream would spin here); a read error ends the fill.
        if (got == 0 && (m_flags & kSoundLoops) && readSinceSeek && ov_pcm_seek(vf, 0) == 0) {
            readSinceSeek = false;
            continue;
        }
        if (!(m_flags & kSoundLoops)) m_endReached = true;
        break;
    }
    // Whatever was not decoded becomes silence, so old samples in the buffer are not heard again.
    if (at < bytes) std::memset(data + at, 0, bytes - at);
}

void AudioDiskStreaming::Update(float) {
    if (!m_buffer || !m_playing) return;
    FloatKeep keep;
    uint32_t cursor = 0;
    m_buffer->GetCurrentPosition(&cursor);
    m_currentHalf = cursor >= kHalfBytes ? 1 : 0;
    // Work is done only when the cursor has changed halves. Updates must come more often than
    // that: a full lap between two calls would look like no change.
    if (m_currentHalf == m_lastHalf) return;
    const bool loops = (m_flags & kSoundLoops) != 0;
    // A one-shot needs two more changes after its end is decoded. If the end falls in half 0, the
    // cursor entering half 0 sets m_finished and half 1 is filled with silence; the cursor
    // entering half 1 then stops the buffer, with the tail fully played.
    if (!loops && m_finished) {
        StopBuffer();
        return;
    }
    if (!loops && m_endReached) m_finished = true;
    void* data = nullptr;
    uint32_t bytes = 0;
    if (DirectSoundResultName(m_buffer->Lock(uint32_t(m_lastHalf) * kHalfBytes, kHalfBytes, &data, &bytes)) >=
        0) {
        Fill(static_cast<uint8_t*>(data), bytes);
        m_buffer->Unlock();
    }
    m_lastHalf = m_currentHalf;
}

void AudioDiskStreaming::StopAndRelease() {
    m_playing = false;
    if (m_buffer) {
        FloatKeep keep;
        m_buffer->Stop();
        m_buffer->Release();
        m_buffer = nullptr;
    } else if (!m_name.IsEmpty()) {
        // No buffer but a name means a request may still be under way; withdrawing it keeps
        // OnBufferReady from being called on a released stream.
        WithdrawSoundRequest(this, &AudioDiskStreaming::OnBufferReady);
    }
}

void AudioDiskStreaming::StopBuffer() {
    if (!m_playing || !m_buffer) return;
    FloatKeep keep;
    m_buffer->Stop();
    m_playing = false;
}

// ---- music --------------------------------------------------------------------------

AudioMusic2D::AudioMusic2D(const char* name, uint32_t flags, SoundEndNotification notify)
    : AudioDiskStreaming(name, flags, kSoundVolumeMusic, notify) {}

void* AudioMusic2D::operator new(size_t) noexcept { return PoolMusic().Alloc(); }
void AudioMusic2D::operator delete(void* p) { PoolMusic().Free(p); }

AudioMusic2D* AudioMusic2D::Create(const char* name, uint32_t flags, SoundEndNotification notify) {
    auto* music = new AudioMusic2D(name, flags, notify);
    // The pool's operator new is noexcept, so a failed allocation arrives here as null.
    if (!music) return nullptr;
    if (music->FailedToOpen() || music->GetName().IsEmpty()) {
        // Not handed out: no end notification for a track that never was.
        music->DropNotification();
        DeleteSoundLocked(music);
        return nullptr;
    }
    return music;
}

// ---- voice-over lines ----------------------------------------------------------------

void* AudioStream2D::operator new(size_t) noexcept { return PoolStream().Alloc(); }
void AudioStream2D::operator delete(void* p) { PoolStream().Free(p); }

AudioStream2D::AudioStream2D(const char* name, uint32_t flags, int32_t volumeType,
                             SoundEndNotification notify, DbSoundInfo* record)
    : AudioSound2D(name, flags, volumeType, notify, record) {}

// Call this once per line: the destructor releases only the script set last.
void AudioStream2D::SetScriptHold(AudioHeldScript* script) {
    m_script = script;
    if (script) script->AddHold();
}

AudioStream2D::~AudioStream2D() {
    AudioManager* m = GetAudioManager();
    // Only voice lines raise the volume again. A held script blocks that if scripts no longer run,
    // in which case the hold is not released either, or if a cut scene is current and the script
    // has not reached its end.
    bool rise = m_volumeType == kSoundVolumeVoice;
    if (m_script) {
        if (m_script->ScriptsRunning()) {
            m_script->ReleaseHold();
            if (AudioCutSceneCurrent() && !m_script->ReachedEnd()) rise = false;
        } else {
            rise = false;
        }
        m_script = nullptr;
    }
    if (rise && m) {
        m->m_fadeState = 1;
        m->m_fadeTarget = 1.0f;
    }
}

void AudioReleaseStreamPools() {
    // Both pools hold live objects, so they are freed only once the manager is gone and no sound
    // is left.
    if (!GetAudioManager() && LiveSoundCount() == 0) {
        PoolMusic().FreeAll();
        PoolStream().FreeAll();
    }
}
