// Small allocation interface taken by arrays and other containers instead of
// the global heap, its three implementations, and the shutdown heap check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LDynArray.h"
#include "platform/PlatSync.h"

class IAllocator {
public:
    virtual void* Malloc(size_t size) = 0;
    // The block that now holds min(oldSize, newSize) bytes of the data, or null
    // (the old block untouched) when there is no room.
    virtual void* Realloc(void* block, size_t oldSize, size_t newSize) = 0;
    virtual void Free(void* block) = 0;

protected:
    ~IAllocator() = default;
};

// The global heap (operator new[] / delete[]).
class LDefaultAllocator : public IAllocator {
public:
    static LDefaultAllocator& Get();

    void* Malloc(size_t size) override;
    void* Realloc(void* block, size_t oldSize, size_t newSize) override;
    void Free(void* block) override;
};

// Scratch slots for short-lived buffers of up to 2 KB; larger requests, and
// requests while every slot is out, go to the heap.
class LTempAllocator : public IAllocator {
public:
    static constexpr int kSlotCount = 32;
    static constexpr size_t kSlotSize = 2048;

    static LTempAllocator& Get();

    void* Malloc(size_t size) override;
    void* Realloc(void* block, size_t oldSize, size_t newSize) override;
    void Free(void* block) override;

    // Bit i is set while slot i is handed out.
    uint32_t GetSlotMask();
    // Slot index of a block, -1 for a block outside the slot storage.
    static int SlotOf(const void* block);

private:
    LTempAllocator() = default;
    void* HeapRealloc(void* block, size_t oldSize, size_t newSize);

    plat::CriticalSection m_lock;
};

// Bump allocation inside a caller's buffer, for code that must not touch the
// heap (the crash handler). Realloc serves one growing block at the start.
class LStaticAllocator : public IAllocator {
public:
    LStaticAllocator(void* buffer, size_t size);

    void* Malloc(size_t size) override;
    void* Realloc(void* block, size_t oldSize, size_t newSize) override;
    void Free(void* block) override;

    size_t BytesLeft() const { return m_size - size_t(m_cursor - m_start); }

private:
    unsigned char* m_start;
    unsigned char* m_cursor;
    size_t m_size;
};

// A pointer array served from a caller's buffer, its capacity fixed at once
// to size / sizeof(void*). Users check Count() against Capacity() before each
// add: the array cannot move.
class LStaticPointerArray : public LDynArrayBase<void*> {
public:
    LStaticPointerArray(void* buffer, size_t size);
    // The storage belongs to the caller's buffer; nothing to release, and the
    // member allocator is gone before the base destructor runs.
    ~LStaticPointerArray() {
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }
    LStaticPointerArray(LStaticPointerArray&&) = delete;
    LStaticPointerArray& operator=(LStaticPointerArray&&) = delete;

    bool IsFull() const { return m_count >= m_capacity; }

private:
    LStaticAllocator m_static;
};

// Runs last at shutdown: checks the C heap and ends the program with "Bad
// Heap" at level Fatal when it is not sound.
void LCheckHeap();
