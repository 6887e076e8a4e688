#include "core/LMemory.h"

#include "core/LConfigValue.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// The memory lock. Placement-constructed so it is usable from inside
// operator new and during static initialisation, and never destroyed by the
// C++ run time behind the allocator's back.

alignas(plat::CriticalSection) unsigned char s_memoryLockStorage[sizeof(plat::CriticalSection)];
bool s_memoryLockBuilt = false;
std::atomic<bool> s_lockingOn{false};

plat::CriticalSection& MemoryLock() {
    return *std::launder(reinterpret_cast<plat::CriticalSection*>(s_memoryLockStorage));
}

// Holds the memory lock for a scope when locking is on.
class MemoryGuard {
public:
    MemoryGuard() : m_locked(s_lockingOn.load(std::memory_order_acquire)) {
        if (m_locked) Enter();
    }
    ~MemoryGuard() {
        if (m_locked) MemoryLock().Leave();
    }
    MemoryGuard(const MemoryGuard&) = delete;
    MemoryGuard& operator=(const MemoryGuard&) = delete;

private:
    // The lock is held for a few dozen instructions: spin briefly before
    // sleeping, as a critical section with a spin count does.
    static void Enter() {
        plat::CriticalSection& lock = MemoryLock();
        for (int i = 0; i < 100; ++i) {
            if (lock.TryEnter()) return;
            __builtin_ia32_pause();
        }
        lock.Enter();
    }

    bool m_locked;
};

// ---------------------------------------------------------------------------
// Size pools

constexpr size_t kHeader = LMemorySystemPool::kHeaderSize;

struct SizePool {
    LMemoryArena arena;
    uint32_t elementSize;  // header included, a multiple of 16
    uint32_t tag;
    void* freeHead;  // header address of the first free element
};

// Element bytes are the class rounded up to 16 plus the 16-byte header, so
// that every block stays 16-byte aligned; elements per chunk keep chunks
// between 2 and 6 KB.
constexpr SizePool MakePool(uint32_t cls, int32_t perChunk) {
    const uint32_t element = static_cast<uint32_t>(kHeader) + ((cls + 15u) & ~15u);
    return SizePool{LMemoryArena(static_cast<int32_t>(element) * perChunk), element,
                    LMemorySystemPool::kTagBase | cls, nullptr};
}

// The chunks of the size pools are never given back: a static object
// destroyed after an exit-time release would push its blocks into freed
// chunks. The process exit returns them. The union keeps the C++ run time
// from running the arenas' destructors.
union SizePoolTable {
    constexpr SizePoolTable()
        : pools{MakePool(4, 128),  MakePool(8, 128),  MakePool(12, 128), MakePool(16, 128),
                MakePool(20, 128), MakePool(24, 128), MakePool(28, 128), MakePool(32, 128),
                MakePool(36, 64),  MakePool(40, 64),  MakePool(44, 64),  MakePool(48, 64),
                MakePool(52, 64),  MakePool(56, 64),  MakePool(60, 64),  MakePool(64, 64)} {}
    ~SizePoolTable() {}
    SizePool pools[LMemorySystemPool::kPoolCount];
};

constinit SizePoolTable s_sizePools;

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

void* HeapAlloc(size_t size, bool mayFail) {
    if (size <= SIZE_MAX - kHeader) {
        char* header = static_cast<char*>(malloc(size + kHeader));
        if (header) {
            WriteTag(header, LMemorySystemPool::kTagHeap);
            return header + kHeader;
        }
    }
    if (mayFail) return nullptr;
    MemoryFatal("LMemorySystemPool::Alloc() attempt to malloc() %zu bytes failed.\n",
                size <= SIZE_MAX - kHeader ? size + kHeader : size);
}

void* AllocImpl(size_t size, bool mayFail) {
    if (size > LMemorySystemPool::kLargestPooled) return HeapAlloc(size, mayFail);
    SizePool& pool = s_sizePools.pools[s_sizeTable.pool[size]];
    char* header = static_cast<char*>(pool.freeHead);
    if (header) {
        memcpy(&pool.freeHead, header + kHeader, sizeof(void*));
    } else {
        header = static_cast<char*>(pool.arena.Alloc(static_cast<int32_t>(pool.elementSize)));
    }
    WriteTag(header, pool.tag);
    return header + kHeader;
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
        if (!grown) MemoryFatal("LDebugMemory: can't grow the cleanup list to %d entries.\n", capacity);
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
        ::new (static_cast<void*>(s_memoryLockStorage)) plat::CriticalSection();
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
    s_lockingOn.store(false, std::memory_order_release);
    if (s_memoryLockBuilt) {
        MemoryLock().~CriticalSection();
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

void LMemorySystemPool::Free(void* block) {
    if (!block) return;
    char* header = static_cast<char*>(block) - kHeaderSize;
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
    if (low > kLargestPooled) {
        MemoryFatal("LMemorySystemPool::Free() block %p has a bad header 0x%08x.\n", block, tag);
    }
    SizePool& pool = s_sizePools.pools[s_sizeTable.pool[low]];
    memcpy(header + kHeaderSize, &pool.freeHead, sizeof(void*));
    pool.freeHead = header;
}

void* LMemorySystemPool::New(size_t size) {
    MemoryGuard guard;
    return AllocImpl(size, false);
}

void* LMemorySystemPool::NewNoThrow(size_t size) {
    MemoryGuard guard;
    return AllocImpl(size, true);
}

void* LMemorySystemPool::NewAligned(size_t size, size_t alignment, bool mayFail) {
    MemoryGuard guard;
    return AllocAligned(size, alignment, mayFail);
}

void LMemorySystemPool::Delete(void* block) {
    if (!block) return;
    MemoryGuard guard;
    Free(block);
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
