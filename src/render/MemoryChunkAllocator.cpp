/*
 * Hands out scratch blocks from a chunked arena and counts them; a freed block's space is reused
 * only after the arena rewinds.
 */
#include "render/MemoryChunkAllocator.h"

#include <algorithm>
#include <cstring>

#include "core/LLog.h"

void* MemoryChunkAllocator::Malloc(size_t size) {
    if (size == 0) return nullptr;
    if (size > static_cast<size_t>(m_arena.GetChunkSize())) {
        LWARN("MemoryChunkAllocator::Malloc(): %zu bytes do not fit a chunk of %d\n", size,
              static_cast<int>(m_arena.GetChunkSize()));
        return nullptr;
    }
    ++m_live;
    return m_arena.Alloc(static_cast<int32_t>(size));
}

void* MemoryChunkAllocator::Realloc(void* block, size_t oldSize, size_t newSize) {
    // The new block is taken before the old one is freed, so the count cannot reach 0 and rewind
    // the arena under the copy.
    void* fresh = Malloc(newSize);
    if (newSize != 0 && !fresh) return nullptr;  // the old block stays
    if (fresh && block) std::memcpy(fresh, block, std::min(oldSize, newSize));
    if (block) Free(block);
    return fresh;
}

void MemoryChunkAllocator::Free(void* block) {
    if (!block) return;
    if (m_live > 0 && --m_live == 0) m_arena.Rewind();
}

void MemoryChunkAllocator::Rewind() {
    m_live = 0;
    m_arena.Rewind();
}
