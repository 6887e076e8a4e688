#include "core/LMemory.h"

#include "core/LConfigValue.h"
#include "platform/PlatSystem.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

// Accepted from configuration files; the allocator does not act on them.
int s_TrackMemoryUsage = 0;
int s_trackAllocations = 0;
static LConfigValue::Registrar s_trackMemoryUsageReg("s_TrackMemoryUsage", "LDebugMemory.cpp",
                                                     &s_TrackMemoryUsage, 0, false);
static LConfigValue::Registrar s_trackAllocationsReg("s_trackAllocations", "LDebugMemory.cpp",
                                                     &s_trackAllocations, 0, false);

namespace {

// ---------------------------------------------------------------------------
// Fatal path

void DefaultFatalHook(const char* message) {
    fputs("FATAL PROBLEM\n", stderr);
    fputs(message, stderr);
    fflush(stderr);
}

std::atomic<LDebugMemory::FatalHook> s_fatalHook{&DefaultFatalHook};

// Kept out of line: the allocator's fast paths must not carry the formatting.
[[noreturn]] __attribute__((noinline, cold, format(printf, 1, 2))) void MemoryFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LDebugMemory::FatalHook hook = s_fatalHook.load(std::memory_order_acquire);
    if (hook) hook(text);
    // The hook returned (its Fatal message was suppressed): never hand out a
    // block that was not obtained.
    abort();
}

// ---------------------------------------------------------------------------
// The memory lock: a plain (non-re-entrant) mutex, never taken twice by one
// thread: chunk refills come straight from malloc, and nothing under it
// reports or logs. Placement-constructed so it is usable from inside
// operator new and during static initialisation, and never destroyed by the
// C++ run time behind the allocator's back.

alignas(std::mutex) unsigned char s_memoryLockStorage[sizeof(std::mutex)];
bool s_memoryLockBuilt = false;
std::atomic<bool> s_lockingOn{false};

std::mutex& MemoryLock() { return *std::launder(reinterpret_cast<std::mutex*>(s_memoryLockStorage)); }

// The lock is held for a few dozen instructions: spin briefly before
// sleeping, as a critical section with a spin count does.
void EnterMemoryLock() {
    std::mutex& lock = MemoryLock();
    for (int i = 0; i < 100; ++i) {
        if (lock.try_lock()) return;
        __builtin_ia32_pause();
    }
    lock.lock();
}

// Holds the memory lock for a scope when locking is on.
class MemoryGuard {
public:
    MemoryGuard() : m_locked(s_lockingOn.load(std::memory_order_acquire)) {
        if (m_locked) EnterMemoryLock();
    }
    ~MemoryGuard() { Leave(); }
    // Leaves early (before a report that may take other locks).
    void Leave() {
        if (m_locked) MemoryLock().unlock();
        m_locked = false;
    }
    MemoryGuard(const MemoryGuard&) = delete;
    MemoryGuard& operator=(const MemoryGuard&) = delete;

private:
    bool m_locked;
};

// ---------------------------------------------------------------------------
// Size pools, shared by every thread under the memory lock.
//
// A free element keeps its tag in the header; the first word of its user
// area links the next free header. The shared pool keeps single free
// elements on one list and the batches that thread caches hand over on
// another: a batch is a chain of kBatch elements whose first element holds
// the next batch in its second user word (every user area has 16 bytes).

constexpr size_t kHeader = LMemorySystemPool::kHeaderSize;
constexpr int kBatch = 32;
constexpr int kCacheBlocks = 2 * kBatch;

struct SizePool {
    uint32_t elementSize;  // header included, a multiple of 16
    uint32_t tag;
    uint32_t chunkBytes;
    char* cursor;  // bump allocation in the current chunk
    char* end;
    void* freeHead;   // single free elements
    void* batchHead;  // whole batches
    int64_t freeCount;
    int64_t carvedCount;
    int32_t chunkCount;
};

// Element bytes are the class rounded up to 16 plus the 16-byte header, so
// that every block stays 16-byte aligned; elements per chunk keep chunks
// between 2 and 6 KB.
constexpr SizePool MakePool(uint32_t cls, uint32_t perChunk) {
    const uint32_t element = static_cast<uint32_t>(kHeader) + ((cls + 15u) & ~15u);
    return SizePool{element,
                    LMemorySystemPool::kTagBase | cls,
                    element * perChunk,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    0,
                    0,
                    0};
}

// The chunks of the size pools are never given back: a static object
// destroyed after an exit-time release would push its blocks into freed
// chunks. The process exit returns them.
struct SizePoolTable {
    SizePool pools[LMemorySystemPool::kPoolCount];
};

constinit SizePoolTable s_sizePools{{MakePool(4, 128), MakePool(8, 128), MakePool(12, 128), MakePool(16, 128),
                                     MakePool(20, 128), MakePool(24, 128), MakePool(28, 128),
                                     MakePool(32, 128), MakePool(36, 64), MakePool(40, 64), MakePool(44, 64),
                                     MakePool(48, 64), MakePool(52, 64), MakePool(56, 64), MakePool(60, 64),
                                     MakePool(64, 64)}};

// glibc's fast bins end at 128-byte chunks, so the header would send heap
// blocks of 105 to 128 bytes down its slower coalescing path; widened during
// static initialisation, before any other thread exists.
[[maybe_unused]] const bool s_heapFastBinsSet =
    plat::SetHeapFastBinLimit(static_cast<int>(2 * LMemorySystemPool::kLargestPooled + kHeader));

// Entry s: the pool serving requests of s bytes; indexed by request size and
// by the low byte of a pool tag alike.
struct SizeTable {
    constexpr SizeTable() : pool{} {
        for (int s = 0; s <= 64; ++s) pool[s] = static_cast<uint8_t>(s == 0 ? 0 : (s - 1) / 4);
    }
    uint8_t pool[65];
};
constexpr SizeTable s_sizeTable;

inline void WriteTag(char* header, uint32_t tag) { memcpy(header + kHeader - 4, &tag, 4); }

inline uint32_t ReadTag(const void* block) {
    uint32_t tag;
    memcpy(&tag, static_cast<const char*>(block) - 4, 4);
    return tag;
}

inline void* NextFree(const void* header) {
    void* next;
    memcpy(&next, static_cast<const char*>(header) + kHeader, sizeof(next));
    return next;
}
inline void SetNextFree(void* header, void* next) {
    memcpy(static_cast<char*>(header) + kHeader, &next, sizeof(next));
}
inline void* NextBatch(const void* header) {
    void* next;
    memcpy(&next, static_cast<const char*>(header) + kHeader + sizeof(void*), sizeof(next));
    return next;
}
inline void SetNextBatch(void* header, void* next) {
    memcpy(static_cast<char*>(header) + kHeader + sizeof(void*), &next, sizeof(next));
}

// A heap block from malloc with its tag, or null.
char* RawHeapAlloc(size_t size) {
    if (size > SIZE_MAX - kHeader) return nullptr;
    char* header = static_cast<char*>(malloc(size + kHeader));
    if (!header) return nullptr;
    WriteTag(header, LMemorySystemPool::kTagHeap);
    return header + kHeader;
}

__attribute__((noinline)) void* HeapAlloc(size_t size, bool mayFail) {
    if (char* block = RawHeapAlloc(size)) return block;
    if (mayFail) return nullptr;
    MemoryFatal("LMemorySystemPool::Alloc() attempt to malloc() %zu bytes failed.\n",
                size <= SIZE_MAX - kHeader ? size + kHeader : size);
}

// Up to want fresh elements carved from the pool's chunk (a new chunk when it
// is used up) into out; the count, 0 when the chunk's malloc failed. Caller
// holds the memory lock. The chunk is an ordinary heap block, so no lock is
// taken again.
int CarveLocked(SizePool& pool, int want, char** out) {
    if (pool.cursor == pool.end) {
        char* chunk = RawHeapAlloc(pool.chunkBytes);
        if (!chunk) return 0;
        pool.cursor = chunk;
        pool.end = chunk + pool.chunkBytes;
        ++pool.chunkCount;
    }
    const int room = static_cast<int>(static_cast<size_t>(pool.end - pool.cursor) / pool.elementSize);
    const int n = want < room ? want : room;
    // Tagged once here: a free element keeps its tag, so handing it out
    // again writes nothing into the block.
    for (int i = 0; i < n; ++i) {
        out[i] = pool.cursor;
        WriteTag(pool.cursor, pool.tag);
        pool.cursor += pool.elementSize;
    }
    pool.carvedCount += n;
    return n;
}

[[noreturn]] void ChunkFailure(const SizePool& pool) {
    MemoryFatal("LMemorySystemPool::Alloc() attempt to malloc() %zu bytes failed.\n",
                static_cast<size_t>(pool.chunkBytes) + kHeader);
}

// One element from the shared pool; caller holds the memory lock (when on).
// Null when a new chunk could not be had.
char* PopSharedLocked(SizePool& pool) {
    if (!pool.freeHead && pool.batchHead) {
        // The batch's chain becomes the single list; its batch link is dropped.
        pool.freeHead = pool.batchHead;
        pool.batchHead = NextBatch(pool.batchHead);
    }
    char* header = static_cast<char*>(pool.freeHead);
    if (header) {
        pool.freeHead = NextFree(header);
        --pool.freeCount;
        return header;
    }
    return CarveLocked(pool, 1, &header) == 1 ? header : nullptr;
}

void PushSharedLocked(SizePool& pool, void* first, void* last, int count) {
    SetNextFree(last, pool.freeHead);
    pool.freeHead = first;
    pool.freeCount += count;
}

// ---------------------------------------------------------------------------
// Thread caches: each thread keeps up to kCacheBlocks freed elements per size
// class, served and filled without the lock. An empty cache takes a batch
// from the shared pool, a full one hands its older half over, both under the
// lock. Caches are used only while locking is on; a thread's cache is
// flushed when the thread ends, the caller's in LDebugMemory::Shutdown.

enum CacheState : uint8_t { kCacheUnregistered, kCacheActive, kCacheDead };

struct ThreadCache {
    uint8_t state;
    int32_t count[LMemorySystemPool::kPoolCount];
    void* blocks[LMemorySystemPool::kPoolCount][kCacheBlocks];  // headers; the newest last
};

// Plain data, constant-initialised: the fast paths need no TLS wrapper.
constinit thread_local ThreadCache t_cache{};

// Links blocks[0..n) into a chain in order; returns nothing, the chain runs
// from blocks[0] to blocks[n-1].
void LinkChain(void** blocks, int n) {
    for (int i = 0; i + 1 < n; ++i) SetNextFree(blocks[i], blocks[i + 1]);
    SetNextFree(blocks[n - 1], nullptr);
}

void FlushCache(ThreadCache& cache) {
    MemoryGuard guard;
    for (int c = 0; c < LMemorySystemPool::kPoolCount; ++c) {
        const int n = cache.count[c];
        if (n == 0) continue;
        LinkChain(cache.blocks[c], n);
        PushSharedLocked(s_sizePools.pools[c], cache.blocks[c][0], cache.blocks[c][n - 1], n);
        cache.count[c] = 0;
    }
}

// Flushes the thread's cache when the thread ends; later frees of the
// thread (other thread-local destructors) go to the shared pools.
struct CacheFlusher {
    ~CacheFlusher() {
        FlushCache(t_cache);
        t_cache.state = kCacheDead;
    }
};

void RegisterCache() {
    static thread_local CacheFlusher t_flusher;
    (void)&t_flusher;
    t_cache.state = kCacheActive;
}

inline bool CacheUsable() {
    return s_lockingOn.load(std::memory_order_relaxed) && t_cache.state != kCacheDead;
}

// Cache empty: a batch (or what there is) from the shared pool, then the
// newest of it handed out. Null when a chunk could not be had.
__attribute__((noinline)) char* RefillAndPop(int c) {
    if (t_cache.state == kCacheUnregistered) RegisterCache();
    SizePool& pool = s_sizePools.pools[c];
    void** slots = t_cache.blocks[c];
    int n = 0;
    {
        MemoryGuard guard;
        if (pool.batchHead) {
            void* header = pool.batchHead;
            pool.batchHead = NextBatch(header);
            pool.freeCount -= kBatch;
            for (; n < kBatch; ++n) {
                slots[n] = header;
                header = NextFree(header);
            }
        } else if (pool.freeHead) {
            void* header = pool.freeHead;
            for (; n < kBatch && header; ++n) {
                slots[n] = header;
                header = NextFree(header);
            }
            pool.freeHead = header;
            pool.freeCount -= n;
        } else {
            n = CarveLocked(pool, kBatch, reinterpret_cast<char**>(slots));
            if (n == 0) {
                guard.Leave();
                ChunkFailure(pool);
            }
        }
    }
    t_cache.count[c] = n - 1;
    return static_cast<char*>(slots[n - 1]);
}

// Cache full: its older half goes to the shared pool as one batch.
__attribute__((noinline)) void HandOverHalf(int c) {
    SizePool& pool = s_sizePools.pools[c];
    void** slots = t_cache.blocks[c];
    LinkChain(slots, kBatch);
    {
        MemoryGuard guard;
        SetNextBatch(slots[0], pool.batchHead);
        pool.batchHead = slots[0];
        pool.freeCount += kBatch;
    }
    memmove(slots, slots + kBatch, sizeof(void*) * (kCacheBlocks - kBatch));
    t_cache.count[c] = kCacheBlocks - kBatch;
}

// The lock-free paths are small enough to inline into operator new and
// delete; everything else sits out of line so they need no stack frame.
__attribute__((noinline)) void* PoolAllocSlow(int c) {
    if (CacheUsable()) return RefillAndPop(c) + kHeader;
    SizePool& pool = s_sizePools.pools[c];
    MemoryGuard guard;
    char* header = PopSharedLocked(pool);
    if (!header) {
        guard.Leave();
        ChunkFailure(pool);
    }
    return header + kHeader;
}

__attribute__((noinline)) void PoolFreeSlow(int c, char* header) {
    if (CacheUsable()) {
        HandOverHalf(c);
        t_cache.blocks[c][t_cache.count[c]++] = header;
        return;
    }
    MemoryGuard guard;
    PushSharedLocked(s_sizePools.pools[c], header, header, 1);
}

__attribute__((always_inline)) inline void* AllocImpl(size_t size, bool mayFail) {
    if (size > LMemorySystemPool::kLargestPooled) return HeapAlloc(size, mayFail);
    const int c = s_sizeTable.pool[size];
    if (CacheUsable()) {
        int32_t& count = t_cache.count[c];
        if (count > 0) return static_cast<char*>(t_cache.blocks[c][--count]) + kHeader;
    }
    return PoolAllocSlow(c);
}

// ---------------------------------------------------------------------------
// Cleanup list: a plain array so that callbacks constructed during static
// initialisation can register before anything else exists.

LDebugMemory::CleanupCallback** s_cleanupList = nullptr;
int s_cleanupCount = 0;
int s_cleanupCapacity = 0;

void AddCleanup(LDebugMemory::CleanupCallback* callback) {
    MemoryGuard guard;
    if (s_cleanupCount == s_cleanupCapacity) {
        const int n = s_cleanupCount + 1;
        const int capacity = n / 4 + n + 8;
        void* grown = realloc(s_cleanupList, sizeof(*s_cleanupList) * static_cast<size_t>(capacity));
        if (!grown) {
            guard.Leave();
            MemoryFatal("LDebugMemory: can't grow the cleanup list to %d entries.\n", capacity);
        }
        s_cleanupList = static_cast<LDebugMemory::CleanupCallback**>(grown);
        s_cleanupCapacity = capacity;
    }
    s_cleanupList[s_cleanupCount++] = callback;
}

void RemoveCleanup(LDebugMemory::CleanupCallback* callback) {
    MemoryGuard guard;
    for (int i = s_cleanupCount - 1; i >= 0; --i) {
        if (s_cleanupList[i] == callback) {
            memmove(s_cleanupList + i, s_cleanupList + i + 1,
                    sizeof(*s_cleanupList) * static_cast<size_t>(s_cleanupCount - i - 1));
            --s_cleanupCount;
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// LMemoryArena

void* LMemoryArena::Alloc(int32_t n) {
    n = (n + 7) & ~7;
    if (n > m_chunkSize || n < 0) {
        MemoryFatal("LMemoryArena::Alloc() request of %d bytes exceeds the chunk size %d.\n", n, m_chunkSize);
    }
    if (m_bytesLeft < n) {
        ChunkNode* node = m_current ? m_current->next : m_first;
        if (!node) {
            node = static_cast<ChunkNode*>(malloc(sizeof(ChunkNode)));
            if (!node) MemoryFatal("LMemoryArena::Alloc() attempt to malloc() a chunk node failed.\n");
            node->storage = static_cast<char*>(::operator new[](static_cast<size_t>(m_chunkSize)));
            node->next = nullptr;
            // Only reached at the end of the chain (or with no chain at all).
            if (m_current) {
                m_current->next = node;
            } else {
                m_first = node;
            }
        }
        m_current = node;
        m_bytesLeft = m_chunkSize;
    }
    void* result = m_current->storage + (m_chunkSize - m_bytesLeft);
    m_bytesLeft -= n;
    return result;
}

void LMemoryArena::FreeAll() {
    ChunkNode* node = m_first;
    while (node) {
        ChunkNode* next = node->next;
        ::operator delete[](node->storage);
        free(node);
        node = next;
    }
    m_first = nullptr;
    m_current = nullptr;
    m_bytesLeft = 0;
}

int32_t LMemoryArena::GetChunkCount() const {
    int32_t count = 0;
    for (const ChunkNode* node = m_first; node; node = node->next) ++count;
    return count;
}

// ---------------------------------------------------------------------------
// LMemoryPool

namespace {
int32_t PoolElementSize(int32_t elementSize) {
    if (elementSize < 8) elementSize = 8;
    return (elementSize + 7) & ~7;
}
int32_t PoolChunkSize(int32_t elementSize, int32_t perChunk) {
    const int64_t bytes = static_cast<int64_t>(PoolElementSize(elementSize)) * (perChunk < 1 ? 1 : perChunk);
    if (bytes > INT32_MAX) MemoryFatal("LMemoryPool: chunk of %lld bytes is too large.\n", (long long)bytes);
    return static_cast<int32_t>(bytes);
}
}  // namespace

LMemoryPool::LMemoryPool(int32_t elementSize, int32_t elementsPerChunk)
    : m_arena(PoolChunkSize(elementSize, elementsPerChunk)),
      m_elementSize(PoolElementSize(elementSize)),
      m_freeList(nullptr) {}

LMemoryPool::~LMemoryPool() { FreeAll(); }

void* LMemoryPool::Alloc() {
    plat::ScopedLock lock(m_lock);
    void* element = m_freeList;
    if (element) {
        memcpy(&m_freeList, element, sizeof(void*));
        return element;
    }
    return m_arena.Alloc(m_elementSize);
}

void LMemoryPool::Free(void* element) {
    if (!element) return;
    plat::ScopedLock lock(m_lock);
    memcpy(element, &m_freeList, sizeof(void*));
    m_freeList = element;
}

void LMemoryPool::FreeAll() {
    plat::ScopedLock lock(m_lock);
    m_arena.FreeAll();
    m_freeList = nullptr;
}

// ---------------------------------------------------------------------------
// LDebugMemory

LDebugMemory::CleanupCallback::CleanupCallback() { AddCleanup(this); }

LDebugMemory::CleanupCallback::CleanupCallback(const CleanupCallback&) { AddCleanup(this); }

LDebugMemory::CleanupCallback::~CleanupCallback() { RemoveCleanup(this); }

void LDebugMemory::EnableThreadLocking() {
    if (!s_memoryLockBuilt) {
        ::new (static_cast<void*>(s_memoryLockStorage)) std::mutex();
        s_memoryLockBuilt = true;
    }
    s_lockingOn.store(true, std::memory_order_release);
}

bool LDebugMemory::IsThreadLockingOn() { return s_lockingOn.load(std::memory_order_acquire); }

void LDebugMemory::RunCleanupCallbacks() {
    // Each callback is taken off the list before it runs and without the
    // memory lock held: a Cleanup may allocate, take its own locks, register
    // new callbacks or destroy other ones.
    for (;;) {
        CleanupCallback* callback = nullptr;
        {
            MemoryGuard guard;
            if (s_cleanupCount == 0) break;
            callback = s_cleanupList[--s_cleanupCount];
        }
        callback->Cleanup();
    }
    MemoryGuard guard;
    free(s_cleanupList);
    s_cleanupList = nullptr;
    s_cleanupCapacity = 0;
}

void LDebugMemory::Shutdown() {
    RunCleanupCallbacks();
    // Other threads have ended (their caches went back as they did); the
    // caller's goes back now, while the lock still guards the pools.
    if (s_lockingOn.load(std::memory_order_acquire)) FlushCache(t_cache);
    s_lockingOn.store(false, std::memory_order_release);
    if (s_memoryLockBuilt) {
        using Mutex = std::mutex;
        MemoryLock().~Mutex();
        s_memoryLockBuilt = false;
    }
}

int LDebugMemory::GetCleanupCallbackCount() {
    MemoryGuard guard;
    return s_cleanupCount;
}

uint32_t LDebugMemory::BlockTag(const void* block) { return ReadTag(block); }

LDebugMemory::FatalHook LDebugMemory::SetFatalHook(FatalHook hook) {
    return s_fatalHook.exchange(hook ? hook : &DefaultFatalHook, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// LMemorySystemPool

void* LMemorySystemPool::Alloc(size_t size) { return AllocImpl(size, false); }

void* LMemorySystemPool::TryAlloc(size_t size) { return AllocImpl(size, true); }

void* LMemorySystemPool::AllocAligned(size_t size, size_t alignment, bool mayFail) {
    if (alignment <= kHeaderSize) return AllocImpl(size, mayFail);
    // malloc's own address sits in the first word of the header, the tag in
    // its last; the block starts at the first aligned address after them.
    if (size <= SIZE_MAX - alignment - kHeaderSize && (alignment & (alignment - 1)) == 0) {
        char* raw = static_cast<char*>(malloc(size + alignment + kHeaderSize));
        if (raw) {
            const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kHeaderSize + alignment - 1) &
                                    ~static_cast<uintptr_t>(alignment - 1);
            char* block = raw + (start - reinterpret_cast<uintptr_t>(raw));
            memcpy(block - kHeaderSize, &raw, sizeof(raw));
            WriteTag(block - kHeaderSize, kTagAlignedHeap);
            return block;
        }
    }
    if (mayFail) return nullptr;
    MemoryFatal("LMemorySystemPool::Alloc() attempt to malloc() %zu bytes aligned to %zu failed.\n", size,
                alignment);
}

namespace {
__attribute__((always_inline)) inline void FreeImpl(void* block) {
    if (!block) return;
    char* header = static_cast<char*>(block) - LMemorySystemPool::kHeaderSize;
    const uint32_t tag = ReadTag(block);
    const uint32_t low = tag & 0xffu;
    if (low == 0xffu) {
        free(header);
        return;
    }
    if (low == 0xfeu) {
        void* raw;
        memcpy(&raw, header, sizeof(raw));
        free(raw);
        return;
    }
    if (low > LMemorySystemPool::kLargestPooled) {
        MemoryFatal("LMemorySystemPool::Free() block %p has a bad header 0x%08x.\n", block, tag);
    }
    const int c = s_sizeTable.pool[low];
    if (CacheUsable()) {
        int32_t& count = t_cache.count[c];
        if (count < kCacheBlocks) {
            t_cache.blocks[c][count++] = header;
            return;
        }
    }
    PoolFreeSlow(c, header);
}
}  // namespace

void LMemorySystemPool::Free(void* block) { FreeImpl(block); }

// Heap blocks need no memory lock (malloc has its own); the size pools take
// it themselves, and only when a thread cache is empty or full.
void* LMemorySystemPool::New(size_t size) { return AllocImpl(size, false); }

void* LMemorySystemPool::NewNoThrow(size_t size) { return AllocImpl(size, true); }

void* LMemorySystemPool::NewAligned(size_t size, size_t alignment, bool mayFail) {
    return AllocAligned(size, alignment, mayFail);
}

void LMemorySystemPool::Delete(void* block) { FreeImpl(block); }

LMemorySystemPool::PoolCounts LMemorySystemPool::GetPoolCounts(size_t size) {
    PoolCounts counts{};
    if (size > kLargestPooled) return counts;
    const SizePool& pool = s_sizePools.pools[s_sizeTable.pool[size]];
    MemoryGuard guard;
    counts.carved = pool.carvedCount;
    counts.sharedFree = pool.freeCount;
    counts.chunks = pool.chunkCount;
    return counts;
}

int32_t LMemorySystemPool::GetThreadCacheCount(size_t size) {
    if (size > kLargestPooled) return 0;
    return t_cache.count[s_sizeTable.pool[size]];
}

size_t LMemorySystemPool::ElementSize(size_t size) {
    if (size > kLargestPooled) return 0;
    return s_sizePools.pools[s_sizeTable.pool[size]].elementSize;
}

uint32_t LMemorySystemPool::PoolTag(size_t size) {
    if (size > kLargestPooled) return kTagHeap;
    return s_sizePools.pools[s_sizeTable.pool[size]].tag;
}

// ---------------------------------------------------------------------------

// The new block comes from operator new[], the form its later operator
// delete[] pairs with (the same allocator in the pooled build; the plain heap
// insists on the match).
void* ReallocateBlock(void* oldBlock, size_t oldSize, size_t newSize) {
    void* block = ::operator new[](newSize);
    if (oldBlock) {
        memcpy(block, oldBlock, oldSize < newSize ? oldSize : newSize);
        ::operator delete[](oldBlock);
    }
    return block;
}
