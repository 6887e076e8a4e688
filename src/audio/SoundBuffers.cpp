/*
 * Turns sound file names into device buffers and hands them to sounds through callbacks.
 * RequestSoundBuffer tries the cache first, then loads at once, joins a pending request or
 * schedules a new one. A scheduled request runs Load through the scheduler;
 * DeliverFinishedRequests later takes it out of the array, and Deliver fills the cache and calls
 * the waiters. The request lists and the cache live in one RequestState without a lock, so they
 * stay on one thread, while a request's m_done and the load counter are atomic. SetUpSoundRequests
 * comes before scheduled loading and ShutDownSoundRequests ends it.
 */
#include "audio/SoundBuffers.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/CWaveSoundRead.h"
#include "core/LFileSystem.h"
#include "core/LHashString.h"
#include "core/LStr.h"
#include "platform/PlatFloat.h"
#include "services/OdfId.h"

namespace {

// Sound calls keep the caller's floating-point control state.
using plat::FloatKeep;

// A cached buffer, linked twice: in its hash bucket's chain for lookup by name, and in the recency
// ring for eviction. The entry owns one reference on the buffer, which CacheRemove gives back.
struct CacheEntry {
    CacheEntry* bucketNext = nullptr;
    CacheEntry* prev = nullptr;  // recency ring
    CacheEntry* next = nullptr;
    LStr name;
    plat::SoundBuffer* buffer = nullptr;
    uint32_t size = 0;
};

struct RequestState {
    std::vector<SoundRequest*> requests;
    // Requests out of the array whose waiters are being called; a waiter
    // withdrawn meanwhile is marked there, so it is not called after it died.
    std::vector<SoundRequest*> inHand;
    // Null before SetUpSoundRequests and after ShutDownSoundRequests; a request made then loads on
    // the calling thread.
    AsynchScheduler* scheduler = nullptr;
    // While set, RequestSoundBuffer drops new requests, so the callbacks run by
    // CancelAllSoundRequests cannot refill the array it is emptying.
    bool cancelling = false;
    CacheEntry* buckets[256] = {};
    CacheEntry ring;  // sentinel: ring.next is the newest
    // Sum of the sizes of the cached entries. CacheInsert adds the new size before it evicts, so
    // for that time it also counts an entry not yet linked.
    uint32_t total = 0;
    int32_t entries = 0;
    std::atomic<uint32_t> loads{0};
    uint32_t evictions = 0;
    // An empty ring points at itself, so linking and unlinking need no null checks.
    RequestState() { ring.prev = ring.next = &ring; }
};

RequestState& S() {
    static RequestState s;
    return s;
}

// Leaves the entry pointing at itself, so a second unlink changes nothing.
void RingUnlink(CacheEntry* e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->prev = e->next = e;
}

void RingPushFront(CacheEntry* e) {
    RequestState& s = S();
    e->next = s.ring.next;
    e->prev = &s.ring;
    s.ring.next->prev = e;
    s.ring.next = e;
}

// The low 8 bits of the hash pick one of the 256 buckets, and strcmp decides within the chain, so
// names must match in case.
CacheEntry* CacheFind(const char* name) {
    for (CacheEntry* e = S().buckets[LHashStringShiftXor(name) & 0xff]; e; e = e->bucketNext)
        if (std::strcmp(e->name.c_str(), name) == 0) return e;
    return nullptr;
}

void CacheRemove(CacheEntry* e) {
    RequestState& s = S();
    // Walks the links rather than the entries, so the first entry of a chain comes out the same
    // way as a later one. The name picks the bucket and must not change while the entry is cached.
    CacheEntry** link = &s.buckets[LHashStringShiftXor(e->name.c_str()) & 0xff];
    while (*link && *link != e) link = &(*link)->bucketNext;
    if (*link) *link = e->bucketNext;
    RingUnlink(e);
    s.total -= e->size;
    --s.entries;
    if (e->buffer) e->buffer->Release();
    delete e;
}

// Takes over the caller's reference on the buffer. An entry of the same name goes first; then the
// oldest go until the new size fits. With 6,000,000 bytes cached and 500,000 coming, the total of
// 6,500,000 exceeds 6,291,456; dropping an oldest entry of 300,000 leaves 6,200,000 and the loop
// stops. The new entry joins the ring only afterwards, so it cannot evict itself.
void CacheInsert(const char* name, plat::SoundBuffer* buffer, uint32_t size) {
    RequestState& s = S();
    if (CacheEntry* old = CacheFind(name)) CacheRemove(old);
    s.total += size;
    while (s.total > kSoundCacheBudget && s.ring.prev != &s.ring) {
        CacheRemove(s.ring.prev);
        ++s.evictions;
    }
    auto* e = new CacheEntry;
    e->name = name;
    e->buffer = buffer;
    e->size = size;
    CacheEntry*& bucket = s.buckets[LHashStringShiftXor(name) & 0xff];
    e->bucketNext = bucket;
    bucket = e;
    RingPushFront(e);
    ++s.entries;
}

void CacheClear() {
    RequestState& s = S();
    while (s.ring.next != &s.ring) CacheRemove(s.ring.next);
    std::memset(s.buckets, 0, sizeof(s.buckets));
    s.total = 0;
    s.entries = 0;
    s.ring.prev = s.ring.next = &s.ring;
}

// The folder the item cache found the file in, a backslash and the name.
LStr ItemPath(const char* folder, const char* fileName) {
    LStr path;
    // A folder of "." adds nothing, and the result is the bare file name.
    if (std::strcmp(folder, ".") != 0) {
        path = folder;
        path.Append("\\");
    }
    path.Append(fileName);
    return path;
}

// An Ogg file read through the data file system, for vorbisfile's callbacks.
struct OggSource {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

// Follows fread: copies whole items only and returns their number. With 10 bytes left, a size of 4
// and a count of 5, it copies 2 items, moves pos by 8 and returns 2.
size_t OggRead(void* out, size_t size, size_t count, void* source) {
    auto* s = static_cast<OggSource*>(source);
    if (size == 0) return 0;
    const size_t left = s->bytes.size() - s->pos;
    const size_t n = std::min(count, left / size);
    if (n == 0) return 0;  // an empty file has no buffer to copy from
    std::memcpy(out, s->bytes.data() + s->pos, n * size);
    s->pos += n * size;
    return n;
}

int OggSeek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<OggSource*>(source);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? int64_t(s->pos)
                                              : int64_t(s->bytes.size());
    const int64_t to = base + offset;
    // The position just past the last byte is valid, as vorbisfile seeks to the end to learn the
    // length. A refused seek leaves pos as it was.
    if (to < 0 || to > int64_t(s->bytes.size())) return -1;
    s->pos = size_t(to);
    return 0;
}

// Runs when ov_clear closes an opened decoder: from a successful open on, the decoder owns the
// source.
int OggClose(void* source) {
    delete static_cast<OggSource*>(source);
    return 0;
}

long OggTell(void* source) { return long(static_cast<OggSource*>(source)->pos); }

// The stream buffer of a ".ogg" file, its decoder opened on the file; the
// device flags asked are not used and the size stays 0 (never cached).
plat::SoundBuffer* LoadStreamBuffer(plat::SoundDevice* device, const char* fileName, void* decoder) {
    const char* folder = ItemCacheGetFolder(fileName);
    if (!folder || !g_pDataFileSystem) return nullptr;
    const LStr path = ItemPath(folder, fileName);
    LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(path.c_str());
    if (!file || file->m_size == 0) return nullptr;
    if (file->m_size > kStreamFileLimit) {
        LLOG(LogSound(), LOG_LOG, "Stream %s refused: %u bytes, more than a stream reads.\n", fileName,
             unsigned(file->m_size));
        return nullptr;
    }
    // Read straight into the decoder's source: the file is held once.
    auto* source = new OggSource;
    source->bytes.resize(file->m_size);
    if (!g_pDataFileSystem->LoadFile(file, source->bytes.data(), file->m_size)) {
        delete source;
        return nullptr;
    }
    OggVorbis_File local;
    // Without a caller's decoder the file is still opened, in a local one, to check it and read
    // its format.
    auto* vf = decoder ? static_cast<OggVorbis_File*>(decoder) : &local;
    const ov_callbacks callbacks = {&OggRead, &OggSeek, &OggClose, &OggTell};
    if (ov_open_callbacks(source, vf, nullptr, 0, callbacks) != 0) {
        delete source;  // a failed open leaves the source to us
        return nullptr;
    }
    const vorbis_info* info = ov_info(vf, -1);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 8000 || info->rate > 192000) {
        LLOG(LogSound(), LOG_LOG, "Stream %s refused: %d channels at %ld Hz.\n", fileName,
             info ? info->channels : 0, info ? info->rate : 0L);
        // Closing the decoder also deletes the source through OggClose, so there is no delete
        // here.
        ov_clear(vf);
        return nullptr;
    }
    plat::WaveFormat format;
    format.formatTag = plat::WAVE_FORMAT_PCM;
    format.channels = uint16_t(info ? info->channels : 0);
    format.samplesPerSec = uint32_t(info && info->rate > 0 ? info->rate : 0);
    format.bitsPerSample = 16;
    // Samples are 16 bit, 2 bytes per channel. Stereo at 44100 Hz gives a block of 4 bytes and
    // 176,400 bytes a second, so kStreamBufferBytes holds about 7.4 seconds.
    format.blockAlign = uint16_t(format.channels * 2);
    format.avgBytesPerSec = format.channels * format.samplesPerSec * 2;
    plat::SoundBufferDesc desc;
    desc.flags = plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_CTRLPAN | plat::DSBCAPS_STREAMHALVES;
    desc.bufferBytes = kStreamBufferBytes;
    desc.format = &format;
    plat::SoundBuffer* buffer = nullptr;
    if (DirectSoundResultName(device->CreateSoundBuffer(desc, &buffer)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to create secondary buffer for %s.",
             DirectSoundLastResultName(), fileName);
        buffer = nullptr;
    }
    // The caller's decoder stays open only when a buffer comes back with it; otherwise it is
    // cleared here, and the source goes too.
    if (vf == &local || !buffer) ov_clear(vf);
    return buffer;
}

// Keeps a request findable by withdrawals while its waiters are called.
class InHand {
public:
    explicit InHand(SoundRequest* request) { S().inHand.push_back(request); }
    // Scopes end in reverse order: a callback that loads synchronously nests another Deliver,
    // whose request is popped before this one, so the last element is the right one.
    ~InHand() { S().inHand.pop_back(); }
    InHand(const InHand&) = delete;
    InHand& operator=(const InHand&) = delete;
};

// Hands the loaded buffer to the waiters; the caller deletes the request afterwards. The request
// must already be out of the array, so that a callback asking for the same file cannot join it and
// lengthen the list being walked.
void Deliver(SoundRequest* request) {
    plat::SoundBuffer* buffer = request->m_buffer;
    request->m_buffer = nullptr;
    if (request->m_waiters.empty()) {
        if (buffer) buffer->Release();
        return;
    }
    const InHand inHand(request);
    // More than one waiter is reason enough to cache, since the later ones are served by
    // duplicates of the cached entry. The size must be below the budget: 6,291,455 bytes qualify,
    // 6,291,456 do not.
    const bool cached = buffer && (request->m_cache || request->m_waiters.size() > 1) &&
                        request->m_size >= 0 && uint32_t(request->m_size) < kSoundCacheBudget;
    if (cached) {
        // The cache needs a reference of its own; the one from loading goes to the first waiter.
        buffer->AddRef();
        CacheInsert(request->m_name.c_str(), buffer, uint32_t(request->m_size));
    }
    // A callback may delete a later waiter: its withdrawal clears the
    // callback here, and the list itself never changes length meanwhile.
    bool bufferGiven = false;
    for (size_t i = 0; i < request->m_waiters.size(); ++i) {
        const SoundRequest::Waiter waiter = request->m_waiters[i];
        if (!waiter.callback) continue;
        plat::SoundBuffer* given = nullptr;
        // The first waiter not withdrawn gets the original buffer. After a failed load that is
        // null, and the later ones get null as well, so each still hears that the load is over.
        if (!bufferGiven) {
            given = buffer;
            bufferGiven = true;
        } else if (cached) {
            given = GetCachedDuplicate(request->m_name.c_str());
        } else if (buffer) {
            // Too big for the cache: every later waiter still gets its own duplicate.
            plat::SoundDevice* device = GetAudioDevice();
            if (!device || DirectSoundResultName(device->DuplicateSoundBuffer(buffer, &given)) < 0) {
                LLOG(LogDefaultSource(), LOG_WARN,
                     "DirectSound: [%s] Failed to create duplicate secondary buffer for %s.",
                     DirectSoundLastResultName(), request->m_name.c_str());
                given = nullptr;
            }
        }
        waiter.callback(given, waiter.sound);
    }
    // Every waiter was withdrawn before its turn, so the loading reference is still ours to
    // release.
    if (!bufferGiven && buffer) buffer->Release();
}

}  // namespace

SoundRequest::SoundRequest(const char* name, uint32_t deviceFlags, bool cache, void* decoder)
    : m_name(name), m_decoder(decoder), m_deviceFlags(deviceFlags), m_cache(cache) {
    m_waiters.reserve(6);
}

SoundRequest::~SoundRequest() {
    if (m_freeDecoder && m_decoder) m_freeDecoder(m_decoder);
}

// Looks at requests in the array and at those being delivered. The decoder is then freed with the
// request, which is after Load has finished writing to it. Once the request is gone the answer is
// false.
bool HandStreamDecoderToRequest(void* decoder, void (*freeDecoder)(void*)) {
    RequestState& s = S();
    for (std::vector<SoundRequest*>* list : {&s.requests, &s.inHand})
        for (SoundRequest* r : *list)
            if (r->m_decoder == decoder) {
                r->m_freeDecoder = freeDecoder;
                return true;
            }
    return false;
}

void SoundRequest::Run(float) { Load(); }

void SoundRequest::Load() {
    // Counts failed loads too. The counter is atomic because Load runs on the worker and, for
    // synchronous requests, on the caller's thread.
    S().loads.fetch_add(1, std::memory_order_relaxed);
    m_buffer = LoadSoundBuffer(&m_size, m_name.c_str(), m_deviceFlags, m_decoder);
    if (!m_buffer) LLOG(LogSound(), LOG_LOG, "Missing or misnamed audio file: %s\n", m_name.c_str());
    // Publishes m_buffer and m_size, both written above. Nothing here may touch the request after
    // this store, since the main thread may then deliver and delete it.
    m_done.store(true, std::memory_order_release);
}

void SetUpSoundRequests() {
    RequestState& s = S();
    CacheClear();
    s.requests.clear();
    if (!s.scheduler) s.scheduler = new AsynchScheduler;
    s.scheduler->Start(2, 4, false);
}

AsynchScheduler* GetSoundRequestScheduler() { return S().scheduler; }

// The callback may run before this returns, on a cache hit or a synchronous load, so the sound
// must be ready for it at the call.
void RequestSoundBuffer(const char* fileName, uint32_t deviceFlags, AudioSound* sound,
                        SoundBufferCallback callback, bool cache, float delay, void* decoder) {
    RequestState& s = S();
    // These exits never call the callback; a caller cannot count on an answer for a file that does
    // not exist.
    if (s.cancelling || !fileName || !AudioWaveFileExists(fileName)) return;
    if (plat::SoundBuffer* duplicate = GetCachedDuplicate(fileName)) {
        callback(duplicate, sound);
        return;
    }
    // A negative delay asks for loading at once on this thread. The request never enters the
    // array, so it cannot be joined.
    if (g_iDisableSoundASynchStreaming != 0 || delay < 0.0f || !s.scheduler) {
        auto* request = new SoundRequest(fileName, deviceFlags, cache, decoder);
        request->m_waiters.push_back({callback, sound});
        request->Load();
        Deliver(request);
        delete request;
        return;
    }
    for (SoundRequest* r : s.requests) {
        // A finished request not yet delivered can still be joined, as it stays in the array until
        // DeliverFinishedRequests. The joining sound gets what the first caller's flags and cache
        // choice produce.
        if (EqualsNoCase(r->m_name.c_str(), fileName)) {
            const size_t count = r->m_waiters.size();
            // Grows by a quarter plus 6: a full list of 6 gets room for 6 + 1 + 6 = 13.
            if (count == r->m_waiters.capacity()) r->m_waiters.reserve(count + count / 4 + 6);
            r->m_waiters.push_back({callback, sound});
            return;
        }
    }
    auto* request = new SoundRequest(fileName, deviceFlags, cache, decoder);
    request->m_waiters.push_back({callback, sound});
    s.requests.push_back(request);
    s.scheduler->Schedule(request, delay);
}

// Withdraws the first waiter that matches both sound and callback; a sound calls this before it
// dies, so that no callback reaches it later.
void WithdrawSoundRequest(AudioSound* sound, SoundBufferCallback callback) {
    RequestState& s = S();
    for (SoundRequest* r : s.inHand) {
        for (SoundRequest::Waiter& w : r->m_waiters) {
            if (w.sound != sound || w.callback != callback) continue;
            // Marked, not erased: Deliver is walking this list by index.
            w.callback = nullptr;
            return;
        }
    }
    if (s.cancelling) return;
    for (size_t i = 0; i < s.requests.size(); ++i) {
        SoundRequest* r = s.requests[i];
        for (size_t j = 0; j < r->m_waiters.size(); ++j) {
            if (r->m_waiters[j].sound != sound || r->m_waiters[j].callback != callback) continue;
            r->m_waiters.erase(r->m_waiters.begin() + long(j));
            // If the scheduler does not give the job back, the request stays in the array without
            // waiters. Deliver releases its buffer when it is done, unless a new sound joins it
            // first.
            if (r->m_waiters.empty() && s.scheduler && s.scheduler->Remove(r)) {
                delete r;
                s.requests.erase(s.requests.begin() + long(i));
            }
            return;
        }
    }
}

void DeliverFinishedRequests() {
    RequestState& s = S();
    // Uses an index checked against the current size, because callbacks may add or remove
    // requests. After an erase the next request slides into place i, so i advances only past
    // unfinished ones.
    for (size_t i = 0; i < s.requests.size();) {
        SoundRequest* r = s.requests[i];
        if (!r->m_done.load(std::memory_order_acquire)) {
            ++i;
            continue;
        }
        s.requests.erase(s.requests.begin() + long(i));
        Deliver(r);
        delete r;
    }
}

void CancelAllSoundRequests() {
    RequestState& s = S();
    if (s.scheduler) {
        // Unstarted jobs leave the queue first, so stopping waits only for
        // the one in hand.
        for (SoundRequest* r : s.requests) s.scheduler->Remove(r);
        // The scheduler stops before any request is deleted, so no load is still writing to one.
        s.scheduler->Stop();
    }
    s.cancelling = true;
    while (!s.requests.empty()) {
        SoundRequest* r = s.requests.front();
        s.requests.erase(s.requests.begin());
        {
            const InHand inHand(r);
            for (size_t i = 0; i < r->m_waiters.size(); ++i) {
                const SoundRequest::Waiter w = r->m_waiters[i];
                // Null tells the sound that its load was dropped.
                if (w.callback) w.callback(nullptr, w.sound);
            }
        }
        // A load that finished but was never delivered still holds its buffer here.
        if (r->m_buffer) r->m_buffer->Release();
        delete r;
    }
    s.cancelling = false;
    // Cancelling leaves the system usable: the scheduler runs again and later requests are
    // accepted.
    if (s.scheduler) s.scheduler->Start(2, 4, false);
    CacheClear();
}

void ShutDownSoundRequests() {
    CancelAllSoundRequests();
    RequestState& s = S();
    if (s.scheduler) {
        // CancelAllSoundRequests has started the scheduler again, so it has to be stopped once
        // more before it is deleted.
        s.scheduler->Stop();
        delete s.scheduler;
        s.scheduler = nullptr;
    }
    s.requests.clear();
    s.requests.shrink_to_fit();
}

// Returns a new buffer that the caller must release, or null when the name is not cached or the
// copy cannot be used. On null, RequestSoundBuffer goes on to load the file.
plat::SoundBuffer* GetCachedDuplicate(const char* fileName) {
    CacheEntry* e = CacheFind(fileName);
    if (!e) return nullptr;
    plat::SoundDevice* device = GetAudioDevice();
    FloatKeep keep;
    plat::SoundBuffer* duplicate = nullptr;
    if (!device || DirectSoundResultName(device->DuplicateSoundBuffer(e->buffer, &duplicate)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN,
             "DirectSound: [%s] Failed to create duplicate secondary buffer for %s.",
             DirectSoundLastResultName(), fileName);
        return nullptr;
    }
    uint32_t status = 0;
    const plat::SoundResult r = DirectSoundResultName(duplicate->GetStatus(&status));
    if (r >= 0 && !(status & plat::DSBSTATUS_BUFFERLOST)) {
        // Only a successful hand-out counts as use and makes the entry the newest.
        RingUnlink(e);
        RingPushFront(e);
        return duplicate;
    }
    // A lost buffer has lost its contents, so the entry is dropped and the next request reads the
    // file again.
    CacheRemove(e);
    LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to get secondary buffer status.",
         r < 0 ? DirectSoundLastResultName() : "DSERR_BUFFERLOST");
    duplicate->Release();
    return nullptr;
}

plat::SoundBuffer* LoadSoundBuffer(int32_t* size, const char* fileName, uint32_t deviceFlags, void* decoder) {
    FloatKeep keep;
    // Zero up front, so the early exits report no size.
    if (size) *size = 0;
    plat::SoundDevice* device = GetAudioDevice();
    if (!device || !fileName) return nullptr;
    if (std::strstr(fileName, ".ogg")) return LoadStreamBuffer(device, fileName, decoder);
    const char* folder = ItemCacheGetFolder(fileName);
    if (!folder) {
        LLOG(LogSound(), LOG_LOG, "Unable to locate wave file (%s).\n", fileName);
        return nullptr;
    }
    const LStr path = ItemPath(folder, fileName);
    std::unique_ptr<CWaveSoundRead> wave(CreateWaveSoundRead());
    if (wave->Open(path.c_str()) != 0 || !wave->GetFormat()) {
        LLOG(LogDefaultSource(), LOG_WARN, "Unable to open wave file (%s).", path.c_str());
        return nullptr;
    }
    const WaveFormatEx& wf = *wave->GetFormat();
    if (int(wf.samplesPerSec) != g_audioSampleRate)
        LLOG(LogSound(), LOG_LOG,
             "Sample rate of %s does not match default rate, possible performance penalty.\n", fileName);
    plat::WaveFormat format;
    format.formatTag = wf.formatTag;
    format.channels = wf.channels;
    format.samplesPerSec = wf.samplesPerSec;
    format.avgBytesPerSec = wf.avgBytesPerSec;
    format.blockAlign = wf.blockAlign;
    format.bitsPerSample = wf.bitsPerSample;
    format.extraSize = wf.extraSize;
    plat::SoundBufferDesc desc;
    // Our mixer is software only.
    desc.flags = (deviceFlags & ~plat::DSBCAPS_LOCHARDWARE) | plat::DSBCAPS_LOCSOFTWARE |
                 plat::DSBCAPS_CTRLVOLUME | plat::DSBCAPS_GETCURRENTPOSITION2;
    desc.bufferBytes = wave->GetSize();
    desc.format = &format;
    plat::SoundBuffer* buffer = nullptr;
    if (DirectSoundResultName(device->CreateSoundBuffer(desc, &buffer)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to create secondary buffer for %s.",
             DirectSoundLastResultName(), fileName);
        wave->Close();
        return nullptr;
    }
    bool filled = false;
    void* data = nullptr;
    uint32_t bytes = 0;
    if (DirectSoundResultName(buffer->Lock(&data, &bytes)) < 0) {
        LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to lock secondary buffer.",
             DirectSoundLastResultName());
    } else {
        uint32_t read = 0;
        filled = wave->Read(bytes, static_cast<uint8_t*>(data), &read) == 0;
        if (!filled) LLOG(LogDefaultSource(), LOG_WARN, "Failure reading wave file (%s).", fileName);
        // Unlocks even after a failed read, and a failed unlock spoils the buffer as well.
        if (DirectSoundResultName(buffer->Unlock()) < 0) {
            LLOG(LogDefaultSource(), LOG_WARN, "DirectSound: [%s] Failed to unlock secondary buffer.",
                 DirectSoundLastResultName());
            filled = false;
        }
        // The locked length is the size the cache budget counts.
        if (size) *size = int32_t(bytes);
    }
    // A failed close is only logged, as the samples are already in the buffer.
    if (wave->Close() != 0)
        LLOG(LogDefaultSource(), LOG_WARN, "Failed to properly close wave file (%s).", fileName);
    if (!filled) {
        buffer->Release();
        if (size) *size = 0;
        return nullptr;
    }
    return buffer;
}

int32_t SoundRequestCount() { return int32_t(S().requests.size()); }
uint32_t SoundCacheTotalBytes() { return S().total; }
int32_t SoundCacheEntryCount() { return S().entries; }
// Only looks: unlike GetCachedDuplicate, it leaves the recency order alone.
bool SoundCacheHas(const char* fileName) { return CacheFind(fileName) != nullptr; }
uint32_t SoundLoadCount() { return S().loads.load(std::memory_order_relaxed); }
uint32_t SoundCacheEvictionCount() { return S().evictions; }

std::vector<LStr> SoundCacheNamesByRecency() {
    std::vector<LStr> names;
    for (CacheEntry* e = S().ring.next; e != &S().ring; e = e->next) names.push_back(e->name);
    return names;
}
