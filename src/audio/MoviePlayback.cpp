/*
 * Moves a movie from the data file system to the screen through a decoder thread and a main-thread
 * copy. StartBink opens the file, creates a texture and signals the thread, which decodes frame
 * after frame under the movie lock and raises s_frameReady. The main thread takes each frame with
 * CopyBinkFrameToTexture or SkipBinkFrame and draws it with DrawBinkFrame. When the decoder is
 * idle and no new frame is left, the next take closes the movie. StartUpdateThread must come
 * before StartBink, and a movie may be closed only once s_idle is true.
 */
#include "audio/MoviePlayback.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "audio/Audio.h"
#include "audio/AudioSound.h"
#include "audio/AudioWiring.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LStr.h"
#include "platform/PlatFiles.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMovie.h"
#include "platform/PlatSync.h"
#include "platform/PlatThread.h"
#include "platform/PlatTime.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/Quarn3D_Sprite.h"
#include "services/Language.h"

namespace {

LogSource s_logBink("BinkLog");

// What StartUpdateThread makes and StopUpdateThread ends.
struct UpdateThread {
    plat::Event start{true, false};  // manual reset: a new movie
    plat::Event quit{false, false};  // auto reset: the thread ends
    plat::Event idle{true, true};    // manual reset: no movie decodes
    plat::CriticalSection lock;      // the movie lock
    plat::Thread thread;
    // Written last by the thread body; StopUpdateThread polls it before joining.
    std::atomic<bool> ended{false};

    // A run that ends without StopUpdateThread must not wait for ever at
    // exit: the thread is told to end before it is joined.
    ~UpdateThread();
};

std::unique_ptr<UpdateThread> s_thread;
// Written by the main thread only. The decoder copies the pointer once per movie, so it must not
// change or be closed until s_idle is true.
plat::movie::Movie* s_movie = nullptr;
plat::gfx::Texture* s_texture = nullptr;
// Raised and taken under the movie lock while a movie decodes; StartBink clears it without the
// lock because the decoder is still waiting then.
std::atomic<bool> s_frameReady{false};
std::atomic<bool> s_stopRequest{false};
std::atomic<bool> s_idle{true};
// Main thread: a decoded frame was passed over by a pass that drew nothing;
// the movie still holds it for the next copy.
bool s_frameHeld = false;

UpdateThread::~UpdateThread() {
    s_stopRequest = true;
    quit.Set();
}

// Runs until the last frame or a stop request. If the main thread is slow, a newer frame replaces
// the one not yet taken and the flag simply stays set.
void DecodeMovie(UpdateThread& t) {
    plat::movie::Movie* movie = s_movie;
    for (;;) {
        if (movie && !plat::movie::Wait(movie)) {
            // The lock covers both the decoding and the flag, so a copy on the main thread never
            // meets a half-written frame.
            t.lock.Enter();
            plat::movie::DoFrame(movie);
            s_frameReady = true;
            t.lock.Leave();
            // Leaves before NextFrame, so the last frame stays in the movie with s_frameReady set
            // and can still be copied after the thread has gone idle.
            if (movie->frameNum >= movie->frames) break;
            plat::movie::NextFrame(movie);
        }
        plat::Sleep(5);
        if (s_stopRequest) break;
    }
}

void UpdateThreadBody(UpdateThread* t) {
    for (;;) {
        const int which = plat::WaitForEither(t->start, t->quit);
        if (which == 0) {
            // The start event is manual-reset: left set, it would start the same movie again as
            // soon as this one ended.
            t->start.Reset();
            DecodeMovie(*t);
            // Flag before event: StopBink tests the flag again each time the event wakes it.
            s_idle = true;
            t->idle.Set();
        } else if (which == 1) {
            break;
        }
    }
    t->ended = true;
}

struct TextureFormat {
    plat::gfx::Format format;
    int bytes;
};
// Tried in this order until the device accepts one; the byte count serves the black fill.
constexpr TextureFormat kFormats[] = {
    {plat::gfx::FMT_A8R8G8B8, 4},
    {plat::gfx::FMT_R8G8B8, 3},
    {plat::gfx::FMT_R5G6B5, 2},
    {plat::gfx::FMT_X8R8G8B8, 4},
};

bool CreateMovieTexture(uint32_t width, uint32_t height) {
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    if (!device) return false;
    const plat::gfx::Caps caps = device->GetDeviceCaps();
    const uint32_t usage = caps.dynamicTextures ? uint32_t(plat::gfx::USAGE_DYNAMIC) : 0u;
    // Direct3D 9 refuses dynamic textures in the managed pool, so they go to the default pool.
    // Textures there must be released before a device reset, which is why ReleaseMovie ends the
    // movie.
    const plat::gfx::Pool pool = caps.dynamicTextures ? plat::gfx::POOL_DEFAULT : plat::gfx::POOL_MANAGED;
    int bytes = 0;
    for (const TextureFormat& f : kFormats) {
        plat::gfx::Texture* texture = nullptr;
        if (!plat::gfx::Failed(device->CreateTexture(width, height, 1, usage, f.format, pool, &texture)) &&
            texture) {
            s_texture = texture;
            bytes = f.bytes;
            break;
        }
    }
    if (!s_texture) return false;
    s_texture->SetName("movie texture");
    plat::gfx::LockedRect locked;
    // A failed lock costs only the black fill; the texture itself is usable, so this still counts
    // as success.
    if (plat::gfx::Failed(s_texture->LockRect(0, &locked, nullptr, 0))) return true;
    for (uint32_t row = 0; row < height; ++row) {
        // Rows are stepped by the pitch, which may be larger than width times bytes.
        auto* line = static_cast<uint8_t*>(locked.bits) + ptrdiff_t(row) * locked.pitch;
        if (bytes == 4) {
            for (uint32_t x = 0; x < width; ++x) {
                // Opaque black: zeroing four-byte pixels would leave their alpha at 0.
                const uint32_t black = 0xFF000000u;
                std::memcpy(line + size_t(x) * 4, &black, 4);
            }
        } else {
            std::memset(line, 0, size_t(width) * bytes);
        }
    }
    s_texture->UnlockRect(0);
    return true;
}

void ReleaseMovieTexture() {
    if (s_texture) s_texture->Release();
    s_texture = nullptr;
}

// The file a movie name stands for: ".bik" becomes ".ogv".
std::string MovieFileName(const char* name) {
    std::string file = name;
    const size_t n = file.size();
    // The extension matches in any case: "intro.BIK" gives "intro.ogv". Names with another ending
    // pass unchanged.
    if (n >= 4 && strcasecmp(file.c_str() + n - 4, ".bik") == 0) file.replace(n - 4, 4, ".ogv");
    return file;
}

LFileSystem::File* FindMovieFile(const char* name) {
    if (!g_pDataFileSystem) return nullptr;
    const std::string file = MovieFileName(name);
    if (GetLanguageCode() == LANGUAGE_GERMAN) {
        // In German, "intro.bik" is looked up as "DE_intro.ogv" first and falls back to the common
        // file.
        if (LFileSystem::File* found = g_pDataFileSystem->FindFileByPath(("DE_" + file).c_str()))
            return found;
    }
    return g_pDataFileSystem->FindFileByPath(file.c_str());
}

plat::movie::Movie* OpenMovieFile(LFileSystem::File* file, uint32_t maxSide, std::string* error) {
    if (file->m_archive) {
        uint8_t* bytes = g_pDataFileSystem->LoadFile(file, nullptr, 0);
        if (!bytes) {
            *error = "can't read the file";
            return nullptr;
        }
        plat::movie::Movie* movie = plat::movie::OpenMemory(bytes, file->m_size, 0x2000, maxSide, error);
        // Freed as soon as the movie is open, so this relies on OpenMemory keeping no pointer to
        // the bytes.
        delete[] bytes;
        return movie;
    }
    LStr path;
    file->GetDiskPath(path);
    return plat::movie::Open(plat::ToNativePath(path.c_str()).c_str(), 0x2000, maxSide, error);
}

}  // namespace

LogSource& LogBink() { return s_logBink; }

void StartUpdateThread() {
    LLOG(s_logBink, LOG_LOG, "StartUpdateThread\n");
    // The movie player opens: the device ends the movie when it loses its
    // resources.
    InstallAudioHooks();
    // A second call changes nothing here: the running thread is kept.
    if (s_thread) return;
    s_thread = std::make_unique<UpdateThread>();
    UpdateThread* t = s_thread.get();
    if (!t->thread.Start([t] { UpdateThreadBody(t); })) {
        LLOG(LogDefaultSource(), LOG_WARN, "Can't start the movie update thread\n");
        // With s_thread empty again, StartBink refuses movies instead of waiting on a thread that
        // never ran.
        s_thread.reset();
        return;
    }
    t->thread.SetPriority(plat::ThreadPriority::Normal);
}

void StopUpdateThread() {
    LLOG(s_logBink, LOG_LOG, "StopUpdateThread\n");
    LLOG(LogSound(), LOG_LOG, "Killing bink stream thread.\n");
    if (!s_thread) return;
    // Must come before the quit event: the thread looks at quit only between movies, never inside
    // DecodeMovie.
    StopBink();
    s_thread->quit.Set();
    while (!s_thread->ended) plat::Sleep(100);
    s_thread->thread.Join();
    LLOG(LogSound(), LOG_LOG, "Closing audio stream events.\n");
    s_thread.reset();
}

bool IsUpdateThreadRunning() { return s_thread != nullptr; }

plat::movie::Movie* StartBink(const char* movieFileName) {
    LLOG(s_logBink, LOG_LOG, "Start Bink\n");
    if (!s_thread) {
        LLOG(LogDefaultSource(), LOG_WARN, "Start Bink: the movie update thread is not running\n");
        return nullptr;
    }
    // Runs before the name is checked, so a null name just stops the current movie.
    StopBink();
    if (!movieFileName) return nullptr;
    LFileSystem::File* file = FindMovieFile(movieFileName);
    if (!file) {
        LLOG(LogDefaultSource(), LOG_WARN, "Can't find Bink %s\n", movieFileName);
        return nullptr;
    }
    plat::gfx::Device* device = plat::gfx::GetD3DDevice();
    uint32_t maxSide = uint32_t(plat::gfx::kMaxTextureSide);
    if (device) {
        const plat::gfx::Caps caps = device->GetDeviceCaps();
        maxSide = std::min(caps.maxTextureWidth, caps.maxTextureHeight);
    }
    std::string error;
    plat::movie::Movie* movie = OpenMovieFile(file, maxSide, &error);
    if (!movie) {
        LLOG(LogDefaultSource(), LOG_WARN, "Can't open Bink %s: %s\n", movieFileName, error.c_str());
        return nullptr;
    }
    if (!CreateMovieTexture(movie->width, movie->height)) {
        // s_movie is not set yet, so StopBink could not close this movie later.
        plat::movie::Close(movie);
        return nullptr;
    }
    s_movie = movie;
    plat::movie::SetVolume(movie, 0, BinkVolumeForLevel(AudioVolumeLevel(kSoundVolumeVoice)));
    // These flags must be reset before the start event. A stop request left from the last movie
    // would end this one after its first pass, and a stale s_idle would let the next copy close it
    // as played out.
    s_stopRequest = false;
    s_idle = false;
    s_thread->idle.Reset();
    s_frameReady = false;
    s_frameHeld = false;
    s_thread->start.Set();
    return movie;
}

void StopBink() {
    if (!s_movie) return;
    LLOG(s_logBink, LOG_LOG, "StopBink\n");
    // The decoder sees this after its current frame and a 5 ms sleep.
    s_stopRequest = true;
    // Woken as the decoder goes idle, not at the next poll.
    while (!s_idle) {
        if (s_thread)
            s_thread->idle.Wait(10);
        else
            plat::Sleep(10);
    }
    // Only now has the decoder let go of its own copy of the pointer.
    plat::movie::Close(s_movie);
    s_movie = nullptr;
    s_frameHeld = false;
    ReleaseMovieTexture();
}

bool IsBinkPlaying() { return s_movie != nullptr; }
uint32_t GetBinkWidth() { return s_movie ? s_movie->width : 0; }
uint32_t GetBinkHeight() { return s_movie ? s_movie->height : 0; }
plat::gfx::Texture* GetBinkTexture() { return s_texture; }

bool CopyBinkFrameToTexture() {
    if (!s_movie || !s_thread) return false;
    plat::CriticalSection& lock = s_thread->lock;
    lock.Enter();
    // A new frame is always copied, even when the decoder is idle. A held frame is copied only
    // while decoding goes on; once idle, it no longer keeps the movie open.
    if (!s_frameReady && (!s_frameHeld || s_idle)) {
        lock.Leave();
        // The lock is released first; the decoder is already idle, so StopBink does not wait.
        if (s_idle) StopBink();
        return false;
    }
    if (s_texture) {
        const uint32_t levelHeight = s_texture->Height(0);
        plat::gfx::LockedRect locked;
        if (!plat::gfx::Failed(s_texture->LockRect(0, &locked, nullptr, 0))) {
            // Needed only to tell the copy the pixel format; its reference is released below.
            plat::gfx::Surface* surface = nullptr;
            s_texture->GetSurfaceLevel(0, &surface);
            plat::movie::CopyToBuffer(s_movie, locked.bits, locked.pitch,
                                      std::min(levelHeight, s_movie->height), 0, 0,
                                      plat::movie::SurfaceTypeOf(surface) | plat::movie::kCopyAll);
            if (surface) surface->Release();
            s_texture->UnlockRect(0);
        }
    }
    s_frameReady = false;
    s_frameHeld = false;
    lock.Leave();
    return true;
}

bool SkipBinkFrame() {
    if (!s_movie || !s_thread) return false;
    plat::CriticalSection& lock = s_thread->lock;
    lock.Enter();
    if (!s_frameReady) {
        lock.Leave();
        if (s_idle) StopBink();
        return false;
    }
    s_frameReady = false;
    // Remembers that the texture is behind the movie, so the next copy uploads this frame even if
    // no newer one has arrived.
    s_frameHeld = true;
    lock.Leave();
    return true;
}

BinkFit FitBinkFrame(uint32_t movieWidth, uint32_t movieHeight, float x, float y, float width, float height) {
    BinkFit fit{x, y, width, height};
    // Without a usable size the rectangle comes back unchanged, which also avoids dividing by 0.
    if (movieWidth == 0 || movieHeight == 0 || !(height > 0.0f)) return fit;
    const float a = float(movieWidth) / float(movieHeight);
    const float r = width / height;
    // A 1280x720 movie (1.78) in 800x600 (1.33) keeps the width: height 450, moved down 75. A
    // 640x480 movie in 1600x900 keeps the height: width 1200, moved right 200.
    if (a > r) {
        fit.height = width / a;
        fit.y = y + (height - fit.height) / 2.0f;
    } else if (a < r) {
        fit.width = height * a;
        fit.x = x + (width - fit.width) / 2.0f;
    }
    return fit;
}

bool DrawBinkFrame(Quarn3D_Sprite* sprite, float x, float y, float width, float height) {
    if (!s_movie) return false;
    const BinkFit fit = FitBinkFrame(s_movie->width, s_movie->height, x, y, width, height);
    if (plat::gfx::Device* device = plat::gfx::GetD3DDevice()) {
        const plat::gfx::Rect whole{int32_t(x), int32_t(y), int32_t(x + width), int32_t(y + height)};
        // Blackens the whole rectangle, not just the fitted part; what the frame leaves uncovered
        // forms the bars.
        device->Clear(1, &whole, plat::gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    }
    if (!sprite || !s_texture) return true;
    // The movie texture goes straight to the effect; the sprite's own
    // texture stays out of the draw so the material does not replace it.
    Quarn3D_Effect* effect = sprite->m_effect ? sprite->m_effect : Quarn3D_GetScreenGeometryEffect();
    if (effect) effect->SetTexture(kEP_DiffuseTexture, s_texture);
    sprite->SetTextureMaterial("default");
    Quarn3D_Texture* own = sprite->GetTexture();
    sprite->SetTexture(static_cast<Quarn3D_Texture*>(nullptr));
    // Scale and offset are shared by other sprites, so they are saved, neutralised so that the
    // fitted rectangle is used as it is, and put back after the draw.
    const Vector2 scale = Quarn3D_GetSpriteScreenScale();
    const Vector2 offset = Quarn3D_GetSpriteScreenOffset();
    Quarn3D_SetSpriteScreenScale({1.0f, 1.0f});
    Quarn3D_SetSpriteScreenOffset({0.0f, 0.0f});
    sprite->Draw(fit.x, fit.y, 0.0f, fit.width, fit.height);
    // Back to the interface scale.
    Quarn3D_SetSpriteScreenScale(scale);
    Quarn3D_SetSpriteScreenOffset(offset);
    sprite->SetTexture(own);
    return true;
}

void ReleaseMovie() {
    StopBink();
    // StopBink returns early without a movie; this call covers a texture left in that case and
    // does nothing when there is none.
    ReleaseMovieTexture();
}

// Level 20 gives 32768, level 10 gives 16384; fractions are cut off, so level 1 gives 1638.
int32_t BinkVolumeForLevel(uint32_t level) { return int32_t(double(level) * 1638.4); }
