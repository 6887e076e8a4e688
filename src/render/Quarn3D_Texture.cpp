/*
 * Keeps named textures whose pixels are loaded on demand, either on the calling thread or ahead of
 * time through a scheduler. Request queues a file read; EnsureLoaded later adopts its result,
 * waits for it, or takes it back and reads directly, with an empty texture as the last resort.
 * Loaded textures sit in a ring ordered by use, and touching one evicts others from the far end
 * while memory is above the quota. A registry lists the texture objects, which outlive their
 * device textures. Quarn3D_StartTextures must run before requests can be queued.
 */
#include "render/Quarn3D_Texture.h"

#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_DeviceTexture.h"
#include "render/Quarn3D_Formats.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "services/AsynchScheduler.h"
#include "services/MemTrack.h"

using namespace plat::gfx;

// Counted in units of 1048576 bytes: 200 allows 209715200 bytes.
float g_TextureQuota = 200.0f;
// With 0, Request queues nothing and a file texture is read when EnsureLoaded first needs it.
int g_AsynchTextureLoad = 1;
LCONFIG_FLOAT(g_TextureQuota, 200.0f, true);
LCONFIG_INT(g_AsynchTextureLoad, 1, true);

namespace {

// The order is the priority: with both a ".dds" and a ".tga" present, the ".dds" is used.
const char* const kSearchExtensions[] = {".dds", ".tga", ".bmp", ".jpg", ".png", ".dib"};
const char* const kNameExtensions[] = {".dds", ".mip", ".tga", ".bmp", ".jpg", ".png", ".dib"};

// Every texture, for lookups by database and name and for group unloads.
// Stands in for the texture elements of the databases until the scene
// engine's databases hold them.
std::recursive_mutex s_registryLock;
// The list does not own its entries: the constructor adds a texture and the destructor takes it
// out. Code that deletes textures must therefore not do so while iterating over it.
std::vector<Quarn3D_Texture*> s_textures;

// The use ring (most recent at the head) and the texture-list lock.
std::recursive_mutex s_listLock;
// A circular list through m_next and m_prev, so the least recently used texture is the head's
// m_prev. A null m_next marks a texture that is not in the ring.
Quarn3D_Texture* s_ringHead = nullptr;
int s_ringCount = 0;

// The loading scheduler, the current request and its lock.
AsynchScheduler* s_scheduler = nullptr;
std::mutex s_requestLock;
std::condition_variable s_requestDone;
// Set between a request's Begin and End. Together with m_done it tells a waiting thread whether
// the loading thread has the request or it is still queued.
TextureFileRequest* s_current = nullptr;

}  // namespace

// The loading thread makes the device texture into the request; the thread
// that finishes the request hands it to the texture. So the texture itself is
// only ever written on the main thread, and the result is read only after the
// done flag was seen under the lock.
class TextureFileRequest : public AsynchRequest {
public:
    TextureFileRequest(Quarn3D_Texture* texture, LFileSystem::File* file)
        : m_source(LFileSystem::GetSource(file)), m_texture(texture) {}
    // Deletes a result that nobody took over; whoever takes it must set m_result to null first.
    ~TextureFileRequest() override { delete m_result; }
    void Begin() override {
        std::lock_guard<std::mutex> lock(s_requestLock);
        // A request that was settled before the loading thread got to it is not claimed, so Run
        // then skips the read.
        if (!m_done) s_current = this;
    }
    void Run(float) override {
        bool go = false;
        {
            std::lock_guard<std::mutex> lock(s_requestLock);
            go = !m_done && s_current == this;
        }
        // The file is read without the lock, so other threads can still check or settle requests
        // meanwhile. m_result is published by End, which sets m_done under the lock.
        if (go) m_result = m_texture->ReadImageFile(m_source);
    }
    void End() override {
        std::lock_guard<std::mutex> lock(s_requestLock);
        if (s_current == this) {
            s_current = nullptr;
            m_done = true;
        }
        s_requestDone.notify_all();
    }
    // Loads now on the calling thread, or waits for the loading thread when
    // it has the request already.
    void RunNowOrWait();
    // Waits for or removes the request (a queued one is then cancelled).
    void FinishOrCancel();

    // Guarded by s_requestLock while the scheduler runs. Once true, the request is settled and
    // Begin and Run leave it alone.
    bool m_done = false;
    LFileSystem::FileSource m_source;
    Quarn3D_Texture* m_texture;
    Quarn3D_DeviceTexture* m_result = nullptr;

private:
    bool SettleOrTakeBack();
    // The caller holds the lock; the wait releases it, which lets End get in. The condition is
    // checked again on each wake-up, because End also notifies for other requests.
    void WaitDone(std::unique_lock<std::mutex>& lock) {
        const int previous = s_scheduler ? s_scheduler->SetPriority(4) : 2;
        s_requestDone.wait(lock, [this] { return m_done; });
        if (s_scheduler) s_scheduler->SetPriority(previous);
    }
};

// Settles the request: waits while the loading thread has it, or takes it
// out of the queue (true: the caller then owns the load, or its cancel).
bool TextureFileRequest::SettleOrTakeBack() {
    std::unique_lock<std::mutex> lock(s_requestLock);
    if (m_done) return false;
    if (s_current == this) {
        WaitDone(lock);
        return false;
    }
    // The lock is released around Remove, since the loading thread may need it for Begin or End at
    // that moment. Everything checked before is therefore checked again afterwards: the request
    // may have started, or even finished, in between.
    lock.unlock();
    const bool taken = s_scheduler && s_scheduler->Remove(this);
    lock.lock();
    // Not taken: the loading thread took it meanwhile, and its Begin has run.
    if (!taken && !m_done && s_current == this) WaitDone(lock);
    // Marks a request taken from the queue as settled as well. Its m_result stays null unless the
    // caller now loads it.
    m_done = true;
    return taken;
}

void TextureFileRequest::RunNowOrWait() {
    // When the request came back from the queue, the read happens here on the calling thread.
    // Otherwise m_result already holds the outcome, which is null if the read failed.
    if (SettleOrTakeBack()) m_result = m_texture->ReadImageFile(m_source);
}

void TextureFileRequest::FinishOrCancel() { SettleOrTakeBack(); }

namespace {

// keep: the texture takes over what the request loaded (else it is dropped).
void FinishPending(Quarn3D_Texture* t, bool keep) {
    TextureFileRequest* r = t->m_pending;
    if (!r) return;
    // Has to come before the delete below, because the loading thread may still be reading into
    // the request. This can block until that read ends, even when the result is then dropped.
    r->FinishOrCancel();
    t->m_pending = nullptr;
    if (keep && r->m_result && !t->m_deviceTexture) {
        t->AdoptDeviceTexture(r->m_result);
        // Ownership has passed to the texture; without this the request's destructor would delete
        // the device texture just adopted.
        r->m_result = nullptr;
    }
    delete r;
}

void RingRemove(Quarn3D_Texture* t) {
    std::lock_guard<std::recursive_mutex> lock(s_listLock);
    // Not in the ring, so there is nothing to do; callers need not check first.
    if (!t->m_next) return;
    if (t->m_next == t) {
        s_ringHead = nullptr;
    } else {
        t->m_prev->m_next = t->m_next;
        t->m_next->m_prev = t->m_prev;
        if (s_ringHead == t) s_ringHead = t->m_next;
    }
    t->m_next = t->m_prev = nullptr;
    --s_ringCount;
}

void RingPushHead(Quarn3D_Texture* t) {
    std::lock_guard<std::recursive_mutex> lock(s_listLock);
    // Taking the texture out first makes a repeated push a move to the head and keeps the count
    // right. This nested call is one reason why the lock is recursive.
    RingRemove(t);
    if (!s_ringHead) {
        t->m_next = t->m_prev = t;
    } else {
        t->m_next = s_ringHead;
        // The old tail is the head's m_prev, so the new texture goes between tail and head.
        // Pushing C onto A, B gives C, A, B with B still the tail.
        t->m_prev = s_ringHead->m_prev;
        s_ringHead->m_prev->m_next = t;
        s_ringHead->m_prev = t;
    }
    s_ringHead = t;
    ++s_ringCount;
}

// Evicts the least recently used texture that is neither pinned nor spared;
// false when there is none.
bool EvictOne(Quarn3D_Texture* spared) {
    Quarn3D_Texture* victim = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(s_listLock);
        // A tail that may not go is moved to the head, which brings up the next candidate. With A,
        // B and a pinned C at the tail, C moves to the front and B is chosen. The try count is
        // taken once, so a ring of nothing but pinned textures ends the loop after one round.
        for (int tries = s_ringCount; tries > 0 && s_ringHead; --tries) {
            Quarn3D_Texture* tail = s_ringHead->m_prev;
            if (!tail->m_pinned && tail != spared) {
                victim = tail;
                break;
            }
            RingPushHead(tail);
        }
    }
    if (!victim) return false;
    FinishPending(victim, false);
    RingRemove(victim);
    // The texture object stays registered, and EnsureLoaded can load it again later.
    victim->DropDeviceTexture();
    return true;
}

bool SameDatabase(const Quarn3D_Texture* t, Quarn3D_Database* database) { return t->m_database == database; }

}  // namespace

// ---- the texture -------------------------------------------------------------------------------

Quarn3D_Texture::Quarn3D_Texture(Quarn3D_TextureLoader* loader, Quarn3D_Database* database, const char* name,
                                 int width, int height, uint32_t flags, int mipLevels)
    : m_name(name ? name : ""),
      m_database(database),
      m_flags(flags),
      m_width(width),
      m_height(height),
      m_mipLevels(mipLevels),
      m_loader(loader) {
    // Construction just records the parameters and registers the texture; the device texture is
    // made by EnsureLoaded or a request.
    std::lock_guard<std::recursive_mutex> lock(s_registryLock);
    s_textures.push_back(this);
}

Quarn3D_Texture::~Quarn3D_Texture() {
    // Comes first because the loading thread calls ReadImageFile on this object, which reads
    // m_name and m_flags.
    FinishPending(this, false);
    RingRemove(this);
    DropDeviceTexture();
    std::lock_guard<std::recursive_mutex> lock(s_registryLock);
    s_textures.erase(std::remove(s_textures.begin(), s_textures.end(), this), s_textures.end());
}

void Quarn3D_Texture::DropDeviceTexture() {
    if (!m_deviceTexture) return;
    delete m_deviceTexture;
    m_deviceTexture = nullptr;
}

int Quarn3D_Texture::SelectTextureFormat(int f) const {
    // These formats pass through before any flag is looked at, so even kForcedFormat does not
    // change them.
    if (f >= 9 && f <= 14) return f;
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    const Quarn3D_Device* device = engine ? engine->m_device : nullptr;
    // 255 stands for "no format", both in the device's fields and in f. A device without a usable
    // choice falls back to the 32-bit formats.
    const int opaque = device && device->m_opaqueFormat != 255 ? device->m_opaqueFormat : kQ3DFmt_X8R8G8B8;
    const int alpha = device && device->m_alphaFormat != 255 ? device->m_alphaFormat : kQ3DFmt_A8R8G8B8;
    // The order of the tests ranks the flags: a forced format wins over the fixed ones, and these
    // over the adapter's.
    if (m_flags & kForcedFormat) return m_forcedFormat;
    if (m_flags & kFixedA8R8G8B8) return device ? device->m_thirdFormat : kQ3DFmt_A8R8G8B8;
    if (m_flags & kA8R8G8B8) return kQ3DFmt_A8R8G8B8;
    if (m_flags & kAdapterFormat) return device ? device->m_adapterFormat : kQ3DFmt_X8R8G8B8;
    if (f == kQ3DFmt_R8G8B8) return opaque;
    if (f == kQ3DFmt_A8R8G8B8) return alpha;
    if (f != 255) Quarn3D_LogError("Quarn3D_Texture::SelectTextureFormat(): Unsupported file format: %i", f);
    // Reached with 255, as from CreateEmpty(255), and after the error for an unsupported format.
    // With kNeedsAlpha and no device the result is kQ3DFmt_A8R8G8B8.
    return (m_flags & kNeedsAlpha) ? alpha : opaque;
}

LFileSystem::File* Quarn3D_Texture::FindFile() const {
    // A texture with a loader gets its pixels from there, so no file is looked for.
    if (m_loader || !g_pDataFileSystem || m_name.empty()) return nullptr;
    for (const char* ext : kSearchExtensions) {
        if (LFileSystem::File* f = g_pDataFileSystem->FindFileByPath((m_name + ext).c_str())) return f;
        // ".mip" is looked up after ".dds" and not used.
        if (std::strcmp(ext, ".dds") == 0) (void)g_pDataFileSystem->FindFileByPath((m_name + ".mip").c_str());
    }
    return nullptr;
}

// Runs on the loading thread for requests and on the caller's thread otherwise, so it must not
// write to the texture. The caller owns the result; null means that no texture came out of the
// file.
Quarn3D_DeviceTexture* Quarn3D_Texture::ReadImageFile(const LFileSystem::FileSource& source) const {
    auto* dt = new Quarn3D_DeviceTexture(m_name.c_str(), source, m_flags);
    if (dt->m_texture) return dt;
    delete dt;
    return nullptr;
}

void Quarn3D_Texture::AdoptDeviceTexture(Quarn3D_DeviceTexture* dt) {
    if (!dt) return;
    // The texture takes ownership of dt. A null dt has returned above, so a failed load leaves the
    // present device texture in place.
    DropDeviceTexture();
    m_deviceTexture = dt;
    m_width = dt->m_width;
    m_height = dt->m_height;
    m_imageWidth = dt->m_imageWidth;
    m_imageHeight = dt->m_imageHeight;
    // Puts the texture at the head of the ring and may evict others, now that its memory counts
    // towards the quota.
    Quarn3D_TouchTexture(this, true);
}

void Quarn3D_Texture::LoadFromFile(LFileSystem::File* file) {
    if (file) AdoptDeviceTexture(ReadImageFile(LFileSystem::GetSource(file)));
}

void Quarn3D_Texture::CreateEmpty(int fileFormat) {
    // Must be called with m_deviceTexture null, as EnsureLoaded does: the pointer is overwritten
    // below without deleting an old one.
    auto* dt = new Quarn3D_DeviceTexture(m_name.c_str(), SelectTextureFormat(fileFormat), m_width, m_height,
                                         m_mipLevels, m_flags);
    if (!dt->m_texture && !dt->m_surface) {
        delete dt;
        return;
    }
    if (dt->m_texture) {
        // The size is read back from level 0, since the texture made can differ from the size
        // asked for. A result with just a surface keeps the requested size.
        m_width = static_cast<int>(dt->m_texture->Width(0));
        m_height = static_cast<int>(dt->m_texture->Height(0));
    }
    m_deviceTexture = dt;
    Quarn3D_TouchTexture(this, true);
}

int Quarn3D_Texture::EnsureLoaded() {
    // A finished request is collected first, so its result is used before anything else is tried.
    if (IsRequestDone()) FinishPending(this, true);
    if (m_deviceTexture) return 0;
    if (!GetD3DDevice()) {
        FinishPending(this, false);
        return 1;
    }
    if (m_loader) {
        // The device texture is made before the loader runs. If Load locks this texture, the
        // nested EnsureLoaded finds it and returns at once.
        CreateEmpty(255);
        if (m_deviceTexture) m_loader->Load(this);
    } else if (m_pending) {
        m_pending->RunNowOrWait();
        FinishPending(this, true);
    } else if (LFileSystem::File* f = FindFile()) {
        LoadFromFile(f);
    }
    // A missing or unreadable file ends in an empty texture, so callers still get something to use
    // and the file is not searched for again until that texture is dropped.
    if (!m_deviceTexture) CreateEmpty(255);
    return m_deviceTexture ? 0 : 1;
}

void Quarn3D_Texture::Request(int group) {
    // The group is recorded even when the texture is already loaded; 0 keeps the earlier group.
    if (group != 0) m_group = group;
    if (m_deviceTexture || m_pending) return;
    if (m_loader) {
        if (EnsureLoaded() == 0) return;
        return;
    }
    if (!g_AsynchTextureLoad || !s_scheduler) return;
    LFileSystem::File* f = FindFile();
    // A missing file queues nothing and reports nothing here; EnsureLoaded later makes the empty
    // texture.
    if (!f) return;
    m_pending = new TextureFileRequest(this, f);
    s_scheduler->Schedule(m_pending, static_cast<float>(group));
}

bool Quarn3D_Texture::IsRequestDone() const {
    if (!m_pending) return false;
    std::lock_guard<std::mutex> lock(s_requestLock);
    return m_pending->m_done;
}

bool Quarn3D_Texture::HasDeviceTexture() const {
    if (m_deviceTexture) return true;
    if (!m_pending) return false;
    std::lock_guard<std::mutex> lock(s_requestLock);
    // A finished request counts even before the texture has adopted its result. m_done is tested
    // first, because m_result may still be being written until then. Nothing is loaded or waited
    // for.
    return m_pending->m_done && m_pending->m_result;
}

Quarn3D_DeviceTexture* Quarn3D_Texture::GetDeviceTexture() {
    // Can block on a file read, and the touch after it can evict other textures. The result is
    // null when no device texture could be made.
    EnsureLoaded();
    Quarn3D_TouchTexture(this, true);
    return m_deviceTexture;
}

Texture* Quarn3D_Texture::PeekD3DTexture() const {
    // Neither loads nor touches, so the place in the ring stays as it is.
    return m_deviceTexture ? m_deviceTexture->m_texture : nullptr;
}

int Quarn3D_Texture::GetFormat() {
    Quarn3D_DeviceTexture* dt = GetDeviceTexture();
    return dt ? dt->m_format : 255;
}

void* Quarn3D_Texture::Lock(int* pitch, int level, uint32_t) {
    // Loads the texture if needed. The last parameter is ignored, and a successful lock needs a
    // matching Unlock.
    Quarn3D_DeviceTexture* dt = GetDeviceTexture();
    return dt ? dt->Lock(pitch, nullptr, level) : nullptr;
}

void Quarn3D_Texture::Unlock() {
    if (m_deviceTexture) m_deviceTexture->Unlock();
}

int Quarn3D_Texture::CopyPixelsFrom(Quarn3D_Texture* source, int level) {
    // The level limit keeps the shifts below within the range of an int.
    if (!source || level < 0 || level > 30) return 1;
    source->EnsureLoaded();
    EnsureLoaded();
    if (!source->m_deviceTexture || !m_deviceTexture) return 1;
    const int w = std::min(source->m_width >> level, m_width);
    const int h = std::min(source->m_height >> level, m_height);
    int sp = 0, dp = 0;
    auto* s = static_cast<uint8_t*>(source->Lock(&sp, 0, 0));
    if (!s) return 1;
    auto* d = static_cast<uint8_t*>(Lock(&dp, 0, 0));
    if (!d) {
        source->Unlock();
        return 1;
    }
    const int sf = source->m_deviceTexture->m_format, df = m_deviceTexture->m_format;
    const int sb = Quarn3D_BytesPerPixel(sf), db = Quarn3D_BytesPerPixel(df);
    auto isBlock = [](int f) { return f == kQ3DFmt_DXT1 || (f >= kQ3DFmt_DXT2 && f <= kQ3DFmt_DXT5); };
    if (isBlock(sf) || isBlock(df)) {
        // Block formats hold 4 x 4 texels per block: rows of blocks are
        // copied between equal formats; no pixel translation reaches them.
        int result = 0;
        if (isBlock(sf) && !isBlock(df) && db > 0) {
            // A block source into a plain format (the software cursor's copy
            // of a DXT sprite): the level is decoded, then translated.
            const int blockBytes = sf == kQ3DFmt_DXT1 ? 8 : 16;
            const int rowBytes = (w + 3) / 4 * blockBytes;
            const plat::gfx::Format kinds[] = {plat::gfx::FMT_DXT1, plat::gfx::FMT_DXT1, plat::gfx::FMT_DXT2,
                                               plat::gfx::FMT_DXT3, plat::gfx::FMT_DXT4, plat::gfx::FMT_DXT5};
            // Relies on the constants from kQ3DFmt_DXT2 to kQ3DFmt_DXT5 being consecutive: one
            // past DXT2 gives index 3, FMT_DXT3. Index 1 is a filler that is not reached.
            const plat::gfx::Format kind = kinds[sf == kQ3DFmt_DXT1 ? 0 : sf - kQ3DFmt_DXT2 + 2];
            // DecodeDXT takes no pitch, so the rows are first packed without the padding the
            // locked source may have.
            std::vector<uint8_t> blocks(size_t(rowBytes) * size_t((h + 3) / 4));
            for (int row = 0; row < (h + 3) / 4; ++row)
                std::memcpy(blocks.data() + size_t(row) * rowBytes, s + row * sp,
                            static_cast<size_t>(std::min(rowBytes, sp)));
            std::vector<uint32_t> texels(size_t(w) * size_t(h));
            plat::gfx::DecodeDXT(kind, blocks.data(), uint32_t(w), uint32_t(h), texels.data());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t out =
                        Quarn3D_TranslatePixel(texels[size_t(y) * w + x], kQ3DFmt_A8R8G8B8, df);
                    std::memcpy(d + y * dp + x * db, &out, static_cast<size_t>(db));
                }
        } else if (sf != df) {
            // Covers a plain source into a block format and two different block formats. Both
            // textures are still unlocked below before 1 is returned.
            Quarn3D_LogWarning("CopyPixelsFrom(): no translation from format %d to %d (%s)\n", sf, df,
                               m_name.c_str());
            result = 1;
        } else {
            const int blockBytes = sf == kQ3DFmt_DXT1 ? 8 : 16;
            // Bounded by both pitches, so a row copy does not run into the next row on either
            // side.
            const int rowBytes = std::min({(w + 3) / 4 * blockBytes, sp, dp});
            for (int row = 0; row < (h + 3) / 4; ++row)
                std::memcpy(d + row * dp, s + row * sp, static_cast<size_t>(rowBytes));
        }
        Unlock();
        source->Unlock();
        return result;
    }
    if (sf == df && sb > 0) {
        // Copied row by row because the two pitches can differ.
        for (int y = 0; y < h; ++y) std::memcpy(d + y * dp, s + y * sp, static_cast<size_t>(w * sb));
    } else if (sb > 0 && db > 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Cleared first, so the bytes a format of fewer than 4 bytes does not fill are 0
                // for the translation.
                uint32_t v = 0;
                std::memcpy(&v, s + y * sp + x * sb, static_cast<size_t>(sb));
                const uint32_t out = Quarn3D_TranslatePixel(v, sf, df);
                std::memcpy(d + y * dp + x * db, &out, static_cast<size_t>(db));
            }
    }
    Unlock();
    source->Unlock();
    return 0;
}

void Quarn3D_Texture::SetForcedFormat(int format) {
    // The present device texture is dropped so that a new one gets made. The forced format applies
    // when CreateEmpty next selects a format.
    DropDeviceTexture();
    m_flags |= kForcedFormat;
    m_forcedFormat = format;
}

// ---- module functions --------------------------------------------------------------------------

Quarn3D_Texture* Quarn3D_FindTexture(Quarn3D_Database* database, const char* name) {
    if (!name) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(s_registryLock);
    // Names are compared without regard to case and databases by pointer, so a null database
    // matches just the textures created with null.
    for (Quarn3D_Texture* t : s_textures)
        if (SameDatabase(t, database) && strcasecmp(t->m_name.c_str(), name) == 0) return t;
    return nullptr;
}

bool Quarn3D_IsTextureFileName(const char* name) {
    if (!name || !g_pDataFileSystem) return false;
    for (const char* ext : kNameExtensions)
        if (g_pDataFileSystem->FindFileByPath((std::string(name) + ext).c_str())) return true;
    return false;
}

Quarn3D_Texture* Quarn3D_FindOrCreateTexture(Quarn3D_Database* database, const char* name, uint32_t flags) {
    if (Quarn3D_Texture* t = Quarn3D_FindTexture(database, name)) return t;
    // The name comes without an extension. Null is returned when no file exists for it, so a
    // misspelt name leaves no texture behind.
    if (!Quarn3D_IsTextureFileName(name)) return nullptr;
    // Size and mip count are -1 until a load fills in the real size. An existing texture is
    // returned above with its own flags; the ones passed in are then ignored.
    return new Quarn3D_Texture(nullptr, database, name, -1, -1, flags, -1);
}

void Quarn3D_TouchTexture(Quarn3D_Texture* texture, bool enforce) {
    if (!texture) return;
    {
        std::lock_guard<std::recursive_mutex> lock(s_listLock);
        // A texture without a device texture has nothing to evict and is not put into the ring.
        if (texture->m_deviceTexture) RingPushHead(texture);
    }
    if (!enforce) return;
    const double quota = static_cast<double>(g_TextureQuota) * 1048576.0;
    // The touched texture itself is never the one evicted: a texture alone
    // above the quota stays loaded. The lock is not held while a victim's
    // request is finished, since the loading thread touches too.
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(s_listLock);
            // The total is read again after each eviction, so no more textures go than the quota
            // demands.
            if (static_cast<double>(MemTrackGetTotal(MEMTRACK_TEXTURE)) <= quota) break;
        }
        if (!EvictOne(texture)) break;
    }
}

void Quarn3D_EvictLeastRecentTexture() { EvictOne(nullptr); }

void Quarn3D_UnloadTextureGroup(int group) {
    std::vector<Quarn3D_Texture*> chosen;
    {
        std::lock_guard<std::recursive_mutex> lock(s_registryLock);
        for (Quarn3D_Texture* t : s_textures)
            if (t->m_group == group && !t->m_pinned) chosen.push_back(t);
    }
    // The work is done on a copy of the list, without the registry lock, because finishing a
    // request may wait for the loading thread. The texture objects stay and can load again.
    for (Quarn3D_Texture* t : chosen) {
        FinishPending(t, false);
        RingRemove(t);
        t->DropDeviceTexture();
    }
}

void Quarn3D_ReleaseAllDeviceTextures() {
    std::vector<Quarn3D_Texture*> all;
    {
        std::lock_guard<std::recursive_mutex> lock(s_registryLock);
        all = s_textures;
    }
    // Unlike the group unload, this takes pinned textures too. The objects stay registered, so
    // EnsureLoaded can make their device textures anew.
    for (Quarn3D_Texture* t : all) {
        FinishPending(t, false);
        RingRemove(t);
        t->DropDeviceTexture();
    }
}

bool Quarn3D_IsTextureQueueClear(float limit) {
    if (!s_scheduler) return true;
    const float next = s_scheduler->NextDue();
    // A negative value counts as an empty queue. The small margin makes a request due at the limit
    // itself count as not clear: with limit 3, next 3 gives false and next 4 gives true.
    return next < 0.0f || next > limit + 0.00000012f;
}

void Quarn3D_StartTextures() {
    if (s_scheduler) return;
    s_scheduler = new AsynchScheduler;
    s_scheduler->Start(2, 3, true);
}

void Quarn3D_StopTextures() {
    if (!s_scheduler) return;
    // Must come first: the requests are deleted below, and the loading thread must not be using
    // them any more.
    s_scheduler->Stop();
    // Requests that ran while stopping are done; the rest never ran.
    {
        std::lock_guard<std::recursive_mutex> lock(s_registryLock);
        for (Quarn3D_Texture* t : s_textures)
            if (t->m_pending) {
                t->m_pending->m_done = true;
                // Results that were loaded but not yet adopted are deleted along with their
                // requests. Such a texture loads again on the calling thread when it is next
                // needed.
                delete t->m_pending;
                t->m_pending = nullptr;
            }
    }
    delete s_scheduler;
    s_scheduler = nullptr;
}

void Quarn3D_DestroyTextures(Quarn3D_Database* database) {
    std::vector<Quarn3D_Texture*> doomed;
    {
        std::lock_guard<std::recursive_mutex> lock(s_registryLock);
        for (Quarn3D_Texture* t : s_textures)
            if (SameDatabase(t, database)) doomed.push_back(t);
    }
    // The destructor erases the texture from s_textures, which would upset a loop over that list;
    // hence the separate list.
    for (Quarn3D_Texture* t : doomed) delete t;
}

// The same total that Quarn3D_TouchTexture compares with the quota.
uint64_t Quarn3D_TextureBytes() { return MemTrackGetTotal(MEMTRACK_TEXTURE); }

// Null before Quarn3D_StartTextures and after Quarn3D_StopTextures.
AsynchScheduler* Quarn3D_GetTextureScheduler() { return s_scheduler; }

int Quarn3D_TextureRingCount() {
    std::lock_guard<std::recursive_mutex> lock(s_listLock);
    return s_ringCount;
}

// ---- the writer --------------------------------------------------------------------------------

bool Quarn3D_TextureWriter::Bind(Quarn3D_Texture* texture) {
    m_texture = texture;
    // Locks level 0, loading the texture if needed, and holds the lock until Release. Binding
    // again without Release would lose track of the first lock.
    m_bits = texture ? static_cast<uint8_t*>(texture->Lock(&m_pitch, 0, 0)) : nullptr;
    m_format = m_bits ? texture->m_deviceTexture->m_format : 255;
    return m_bits != nullptr;
}

void Quarn3D_TextureWriter::Release() {
    // Unlocks just when Bind got the pixels. Clearing m_bits makes a second Release do nothing,
    // while Width and Height go on answering from m_texture.
    if (m_bits && m_texture) m_texture->Unlock();
    m_bits = nullptr;
}

int Quarn3D_TextureWriter::Width() const { return m_texture ? m_texture->m_width : 0; }
int Quarn3D_TextureWriter::Height() const { return m_texture ? m_texture->m_height : 0; }

void Quarn3D_TextureWriter::PutPixel(uint32_t value, int x, int y) {
    const int bytes = Quarn3D_BytesPerPixel(m_format);
    // Pixels outside the texture are dropped silently, so callers can draw across the edges. The
    // same goes for writes after a failed Bind.
    if (!m_bits || bytes <= 0 || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
    // With a pitch of 256 and 4 bytes per pixel, (3, 2) lands at byte 2 * 256 + 3 * 4 = 524.
    std::memcpy(m_bits + y * m_pitch + x * bytes, &value, static_cast<size_t>(bytes));
}

void Quarn3D_TextureWriter::PutTranslatedPixel(uint32_t value, int format, int x, int y) {
    // The value is converted from the caller's format to the one Bind found; PutPixel then does
    // the bounds check.
    PutPixel(Quarn3D_TranslatePixel(value, format, m_format), x, y);
}
