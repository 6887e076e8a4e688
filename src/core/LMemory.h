// The memory system: the pooled allocator behind the global operator new and
// delete (LMemorySystemPool), the chunk arena and the locked element pool that
// other code builds its fixed-size object pools on, and the shutdown-time
// cleanup list (LDebugMemory).
//
// Every block handed out by LMemorySystemPool carries a 16-byte header whose
// last word (directly before the block) is the tag 0xffaabbNN: NN is the
// largest request of the size pool the block came from (4, 8, ..., 64) and
// also that pool's index in the size table; 0xff marks a C-heap block. The
// header is padded so every block is 16-byte aligned.
//
// Threads: the size pools are shared under one process-wide memory lock
// (not re-entrant, never held while reporting), which is off until
// LDebugMemory::EnableThreadLocking (no other thread may exist before then).
// While locking is on, each thread keeps a small cache of freed blocks per
// size class (at most 64), served and filled without the lock; a batch goes
// to or comes from the shared pool when the cache is full or empty. A
// thread's cache is flushed when it ends, the caller's in
// LDebugMemory::Shutdown. Heap blocks (above 64 bytes) take no memory lock.
// Each LMemoryPool has its own lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/PlatSync.h"

// Configuration variables (registered, not acted on).
extern int s_TrackMemoryUsage;
extern int s_trackAllocations;

// A chain of fixed-size chunks with bump allocation; no per-object free.
// Chunks come from operator new[], chunk nodes from malloc.
class LMemoryArena {
public:
    explicit constexpr LMemoryArena(int32_t chunkSize)
        : m_first(nullptr), m_current(nullptr), m_chunkSize(chunkSize), m_bytesLeft(0) {}
    // constexpr so arenas can sit in constant-initialised tables.
    constexpr ~LMemoryArena() {
        if (m_first) FreeAll();
    }
    LMemoryArena(const LMemoryArena&) = delete;
    LMemoryArena& operator=(const LMemoryArena&) = delete;

    // n bytes (rounded up to a multiple of 8 so every result is pointer
    // aligned) from the current chunk, moving on to the next chunk when it
    // has too little left. Never null; n must not exceed the chunk size.
    void* Alloc(int32_t n);
    // Gives every chunk back; the arena is empty and usable again.
    void FreeAll();
    // Starts handing out from the first chunk again, keeping the chunks.
    void Rewind() {
        m_current = nullptr;
        m_bytesLeft = 0;
    }

    int32_t GetChunkSize() const { return m_chunkSize; }
    // Number of chunks in the chain (for tests and memory reports).
    int32_t GetChunkCount() const;

private:
    struct ChunkNode {
        char* storage;
        ChunkNode* next;
    };

    ChunkNode* m_first;
    ChunkNode* m_current;
    int32_t m_chunkSize;
    int32_t m_bytesLeft;
};

// A free-list pool of equal-sized elements without headers, carved from an
// arena. Alloc and Free take the pool's own lock.
class LMemoryPool {
public:
    // Element sizes are rounded up to a multiple of 8 (the free list keeps a
    // pointer in each free element).
    LMemoryPool(int32_t elementSize, int32_t elementsPerChunk);
    ~LMemoryPool();
    LMemoryPool(const LMemoryPool&) = delete;
    LMemoryPool& operator=(const LMemoryPool&) = delete;

    // The most recently freed element, or a fresh one from the arena.
    void* Alloc();
    // Pushes an element of this pool on the free list; null is ignored.
    void Free(void* element);
    // Gives every chunk back and empties the free list; every element of the
    // pool becomes invalid. The pool stays usable.
    void FreeAll();

    int32_t GetElementSize() const { return m_elementSize; }
    // For owners that manage the free list and arena themselves: hold the
    // lock while touching either.
    plat::CriticalSection& GetLock() { return m_lock; }
    LMemoryArena& GetArena() { return m_arena; }
    void*& FreeListHead() { return m_freeList; }

protected:
    plat::CriticalSection m_lock;
    LMemoryArena m_arena;
    int32_t m_elementSize;
    void* m_freeList;
};

// The process-wide cleanup list and the switches of the memory system.
class LDebugMemory {
public:
    // A global that the memory system empties at shutdown. The constructor
    // appends the object to the cleanup list; the destructor takes it off
    // again, so a callback that dies early is never called.
    class CleanupCallback {
    public:
        CleanupCallback();
        CleanupCallback(const CleanupCallback&);
        CleanupCallback& operator=(const CleanupCallback&) { return *this; }
        virtual ~CleanupCallback();
        virtual void Cleanup() = 0;
    };

    // Creates the memory lock and switches locking on. Call before the first
    // other thread starts.
    static void EnableThreadLocking();
    static bool IsThreadLockingOn();
    // Calls Cleanup on every registered callback, the last registered first,
    // then empties the list and frees its storage.
    static void RunCleanupCallbacks();
    // RunCleanupCallbacks, then locking off and the memory lock deleted.
    static void Shutdown();
    // Number of callbacks on the cleanup list.
    static int GetCleanupCallbackCount();

    // The tag word of a block handed out by LMemorySystemPool.
    static uint32_t BlockTag(const void* block);

    // The Fatal path of the memory system: called with the finished message
    // when the heap cannot serve a request. When it returns (the log is
    // configured to suppress the message) the process aborts. The default
    // writes the message to standard error. Returns the previous hook.
    using FatalHook = void (*)(const char* message);
    static FatalHook SetFatalHook(FatalHook hook);
};

// A pool living in a global; the memory system empties it at shutdown.
class LGlobalMemoryPool : public LMemoryPool, public LDebugMemory::CleanupCallback {
public:
    LGlobalMemoryPool(int32_t elementSize, int32_t elementsPerChunk)
        : LMemoryPool(elementSize, elementsPerChunk) {}
    // Frees every chunk and empties the free list; the pool stays usable.
    void Cleanup() override { FreeAll(); }
};

// The allocator behind operator new and delete.
class LMemorySystemPool {
public:
    static constexpr uint32_t kTagHeap = 0xffaabbffu;
    // A heap block with stricter alignment than 16; its header also keeps the
    // address malloc returned.
    static constexpr uint32_t kTagAlignedHeap = 0xffaabbfeu;
    static constexpr uint32_t kTagBase = 0xffaabb00u;
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kLargestPooled = 64;
    static constexpr int kPoolCount = 16;

    // A block of at least size bytes, 16-byte aligned; never null (a heap
    // failure takes the Fatal path). Safe from any thread once locking is on.
    static void* Alloc(size_t size);
    // As Alloc, but null when the heap cannot serve the request.
    static void* TryAlloc(size_t size);
    // Blocks aligned to more than 16 bytes come from the heap.
    static void* AllocAligned(size_t size, size_t alignment, bool mayFail);
    // Returns a block of Alloc/TryAlloc/AllocAligned; null is ignored.
    static void Free(void* block);

    // What operator new and operator delete do (the same as Alloc / TryAlloc
    // / Free).
    static void* New(size_t size);
    static void* NewNoThrow(size_t size);
    static void* NewAligned(size_t size, size_t alignment, bool mayFail);
    static void Delete(void* block);

    // Element bytes (header included) of the size pool serving a request of
    // size bytes (0..64), and that pool's tag.
    static size_t ElementSize(size_t size);
    static uint32_t PoolTag(size_t size);

    // Bookkeeping of the shared size pool serving requests of size bytes
    // (for tests and memory reports): elements carved from chunks so far,
    // elements on the shared free lists (not in any thread cache), chunks.
    struct PoolCounts {
        int64_t carved;
        int64_t sharedFree;
        int32_t chunks;
    };
    static PoolCounts GetPoolCounts(size_t size);
    // Freed blocks of that class held in the calling thread's cache.
    static int32_t GetThreadCacheCount(size_t size);
};

// New block of newSize bytes from operator new[], min(oldSize, newSize) bytes
// copied from the old block (which came from operator new[]), the old block
// freed with operator delete[].
void* ReallocateBlock(void* oldBlock, size_t oldSize, size_t newSize);
