/*
 * Serves memory from three sources: the global heap, a shared set of fixed slots, and a buffer
 * lent by the caller. The temporary allocator tells its slots from heap blocks by address alone,
 * so a block needs no header but must go back to the allocator that gave it. The buffer allocator
 * reports a lack of room with null, whereas the heap paths rely on operator new[], which throws.
 */
#include "core/LAllocator.h"

#include <cstring>
#include <new>

#include "core/LLog.h"
#include "platform/PlatCrash.h"

namespace {

void* HeapAlloc(size_t size) { return ::operator new[](size); }
void HeapFree(void* block) { ::operator delete[](block); }

// Allocates before freeing, so a throw from operator new[] leaves the old block intact. Shrinking
// from 100 to 40 bytes copies 40.
void* HeapMove(void* block, size_t oldSize, size_t newSize) {
    void* fresh = HeapAlloc(newSize);
    if (block) {
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        HeapFree(block);
    }
    return fresh;
}

// Shared by every use of the temporary allocator.
alignas(16) unsigned char s_tempSlots[LTempAllocator::kSlotCount * LTempAllocator::kSlotSize];
uint32_t s_tempMask = 0;

// Clamped because the log formats take %d.
int LogBytes(size_t size) { return size > size_t(INT32_MAX) ? INT32_MAX : int(size); }

}  // namespace

// ---- LDefaultAllocator ----

LDefaultAllocator& LDefaultAllocator::Get() {
    static LDefaultAllocator s_instance;
    return s_instance;
}

void* LDefaultAllocator::Malloc(size_t size) { return HeapAlloc(size); }

void* LDefaultAllocator::Realloc(void* block, size_t oldSize, size_t newSize) {
    return HeapMove(block, oldSize, newSize);
}

void LDefaultAllocator::Free(void* block) {
    if (block) HeapFree(block);
}

// ---- LTempAllocator ----

LTempAllocator& LTempAllocator::Get() {
    static LTempAllocator s_instance;
    return s_instance;
}

// An address 5000 bytes into the storage gives 5000 / 2048 = slot 2; pointers inside a slot count
// as that slot.
int LTempAllocator::SlotOf(const void* block) {
    const unsigned char* p = static_cast<const unsigned char*>(block);
    if (p < s_tempSlots || p >= s_tempSlots + sizeof(s_tempSlots)) return -1;
    return int(size_t(p - s_tempSlots) / kSlotSize);
}

uint32_t LTempAllocator::GetSlotMask() {
    plat::ScopedLock lock(m_lock);
    return s_tempMask;
}

void* LTempAllocator::Malloc(size_t size) {
    plat::ScopedLock lock(m_lock);
    // A full mask skips the scan, as no slot is free.
    if (size <= kSlotSize && s_tempMask != 0xffffffffu) {
        for (int i = 0; i < kSlotCount; ++i) {
            if (!(s_tempMask & (1u << i))) {
                s_tempMask |= 1u << i;
                return s_tempSlots + size_t(i) * kSlotSize;
            }
        }
    }
    return HeapAlloc(size);
}

void LTempAllocator::Free(void* block) {
    if (!block) return;
    plat::ScopedLock lock(m_lock);
    const int slot = SlotOf(block);
    if (slot >= 0)
        s_tempMask &= ~(1u << slot);
    else
        HeapFree(block);
}

void* LTempAllocator::Realloc(void* block, size_t oldSize, size_t newSize) {
    // Handled before locking, since Malloc takes the lock itself.
    if (!block) return Malloc(newSize);
    plat::ScopedLock lock(m_lock);
    const int slot = SlotOf(block);
    // A heap block stays on the heap even when it shrinks to slot size.
    if (slot < 0) return HeapMove(block, oldSize, newSize);
    if (newSize <= kSlotSize) return block;
    // Outgrows its slot: the data moves to the heap and the slot is freed.
    void* fresh = HeapAlloc(newSize);
    // The cap keeps an oldSize above the slot size from reading past the slot.
    std::memcpy(fresh, block, oldSize < kSlotSize ? oldSize : kSlotSize);
    s_tempMask &= ~(1u << slot);
    return fresh;
}

// ---- LStaticAllocator ----

LStaticAllocator::LStaticAllocator(void* buffer, size_t size)
    : m_start(static_cast<unsigned char*>(buffer)), m_cursor(m_start), m_size(buffer ? size : 0) {}

void* LStaticAllocator::Malloc(size_t size) {
    // Comparing with the room left avoids a sum that could overflow for a huge size.
    if (size > BytesLeft()) {
        LERROR("LStaticAllocator::Malloc() - no room left in buffer for %d bytes!\n", LogBytes(size));
        return nullptr;
    }
    void* block = m_cursor;
    m_cursor += size;
    return block;
}

void* LStaticAllocator::Realloc(void* block, size_t oldSize, size_t newSize) {
    (void)oldSize;
    // Only the one growing block at the start can be served: its data is
    // already in place. Anything else would hand back the wrong bytes.
    if ((block && block != m_start) || newSize > m_size) {
        LERROR("LStaticAllocator::Realloc() - no room left in buffer for %d bytes!\n", LogBytes(newSize));
        return nullptr;
    }
    // Counted from the start, not added: growing 64 to 128 bytes leaves 128 in use, not 192.
    m_cursor = m_start + newSize;
    return m_start;
}

void LStaticAllocator::Free(void*) {}

// ---- LStaticPointerArray ----

LStaticPointerArray::LStaticPointerArray(void* buffer, size_t size) : m_static(buffer, size) {
    // Must be set before SetCapacity, so that the storage comes from the caller's buffer.
    m_allocator = &m_static;
    const size_t capacity = size / sizeof(void*);
    SetCapacity(capacity > size_t(INT32_MAX) ? INT32_MAX : int32_t(capacity));
}

// ---- heap check ----

void LCheckHeap() {
    if (!plat::CheckCHeap()) LFATAL("Bad Heap");
}
