// Per-call scratch memory: blocks come from an arena of fixed-size chunks
// and are counted; when the last live block goes the arena rewinds to its
// first chunk. Memory returns to the heap only when the allocator goes.
// Threads: one user at a time (no lock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LAllocator.h"
#include "core/LMemory.h"

class MemoryChunkAllocator : public IAllocator {
public:
    explicit MemoryChunkAllocator(int32_t chunkBytes) : m_arena(chunkBytes) {}
    MemoryChunkAllocator(const MemoryChunkAllocator&) = delete;
    MemoryChunkAllocator& operator=(const MemoryChunkAllocator&) = delete;

    // Null for 0 bytes, and for a request larger than a chunk.
    void* Malloc(size_t size) override;
    void* Realloc(void* block, size_t oldSize, size_t newSize) override;
    void Free(void* block) override;
    // Back to the first chunk whatever is live (the owner's end of a pass).
    void Rewind();

    int32_t LiveCount() const { return m_live; }
    int32_t ChunkCount() const { return m_arena.GetChunkCount(); }

private:
    LMemoryArena m_arena;
    int32_t m_live = 0;
};
