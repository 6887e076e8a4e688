/*
 * Moves and releases the raw storage behind the growable arrays, counting in bytes so no element
 * type is needed here. A block must go back to the allocator it came from, so callers pass the
 * same one, or null for global new, each time.
 */
#include "core/LDynArray.h"

#include <cstring>

#include "core/LAllocator.h"

bool LSizedArray::ResizeStorage(void** data, int32_t oldCapacity, int32_t count, int32_t newCapacity,
                                size_t elemSize, IAllocator* allocator) {
    if (newCapacity <= 0) {
        ReleaseStorage(*data, allocator);
        *data = nullptr;
        return true;
    }
    const size_t newBytes = size_t(newCapacity) * elemSize;
    void* fresh;
    if (oldCapacity != 0 && *data) {
        // Only the elements in use are carried over.
        const size_t usedBytes = size_t(count > 0 ? count : 0) * elemSize;
        if (allocator) {
            fresh = allocator->Realloc(*data, usedBytes, newBytes);
        } else {
            // Copied inline: new[] and delete[] stay paired for every block.
            fresh = ::operator new[](newBytes);
            // Taking the smaller size keeps the copy inside the new block when it shrinks.
            std::memcpy(fresh, *data, usedBytes < newBytes ? usedBytes : newBytes);
            ::operator delete[](*data);
        }
    } else {
        fresh = allocator ? allocator->Malloc(newBytes) : ::operator new[](newBytes);
    }
    // *data is replaced after this test, so on failure it still holds the old address.
    if (!fresh) return false;
    *data = fresh;
    return true;
}

void LSizedArray::ReleaseStorage(void* data, IAllocator* allocator) {
    if (!data) return;
    if (allocator)
        allocator->Free(data);
    else
        ::operator delete[](data);
}
