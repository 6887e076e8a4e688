// Growable arrays of plain-data elements. Storage comes from an IAllocator
// given at construction or, without one, from the global operator new. The
// array never constructs or destroys its elements.
//
// Growth: an add that overflows the capacity grows it to m + m/4 + extra,
// m being the count needed; extra is 8 for pointer elements (by kind, whatever
// their byte size) and other elements of up to 4 bytes, 5 for larger ones.
//
// When an allocator has no room (a static buffer), the array is left as it
// was and the add reports -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/LMemory.h"

class IAllocator;

// Data pointer and element count: the part every array shares.
class LSizedArray {
public:
    int32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

protected:
    LSizedArray() = default;

    // Moves the storage to a capacity of newCapacity elements of elemSize
    // bytes, keeping the first count elements; newCapacity <= 0 releases it.
    // False (nothing changed) when the allocator could not provide room.
    static bool ResizeStorage(void** data, int32_t oldCapacity, int32_t count, int32_t newCapacity,
                              size_t elemSize, IAllocator* allocator);
    static void ReleaseStorage(void* data, IAllocator* allocator);

    void* m_data = nullptr;
    int32_t m_count = 0;
};

template <typename T>
class LDynArrayBase : public LSizedArray {
    static_assert(std::is_trivially_copyable_v<T>, "array elements are plain data");

public:
    static constexpr int32_t kGrowthExtra = (std::is_pointer_v<T> || sizeof(T) <= 4) ? 8 : 5;

    LDynArrayBase() = default;
    explicit LDynArrayBase(int32_t capacity, IAllocator* allocator = nullptr) : m_allocator(allocator) {
        if (capacity > 0) SetCapacity(capacity);
    }
    ~LDynArrayBase() { FreeStorage(); }

    LDynArrayBase(const LDynArrayBase&) = delete;
    LDynArrayBase& operator=(const LDynArrayBase&) = delete;
    LDynArrayBase(LDynArrayBase&& other) noexcept { TakeFrom(other); }
    LDynArrayBase& operator=(LDynArrayBase&& other) noexcept {
        if (this != &other) {
            FreeStorage();
            TakeFrom(other);
        }
        return *this;
    }

    // Empty, without allocator, with storage for capacity elements.
    void InitWithCapacity(int32_t capacity) {
        FreeStorage();
        m_allocator = nullptr;
        if (capacity > 0) SetCapacity(capacity);
    }

    // The count is not changed; callers never shrink below it.
    bool SetCapacity(int32_t n) {
        if (!ResizeStorage(&m_data, m_capacity, m_count, n, sizeof(T), m_allocator)) return false;
        m_capacity = n > 0 ? n : 0;
        return true;
    }

    // Appends one element; its index, or -1 when the storage could not grow.
    int32_t Add(const T& element) {
        const T copy = element;  // element may live inside the storage that moves
        if (!Reserve(m_count + 1)) return -1;
        Data()[m_count] = copy;
        return m_count++;
    }
    int32_t AddPointer(T element) requires(std::is_pointer_v<T> || sizeof(T) <= 4) { return Add(element); }
    // Three 32-bit values as one 12-byte element (points).
    template <typename U>
    requires(sizeof(T) == 12 && sizeof(U) == 4 && std::is_trivially_copyable_v<U>) int32_t
        Add12(U a, U b, U c) {
        if (!Reserve(m_count + 1)) return -1;
        unsigned char* slot = reinterpret_cast<unsigned char*>(Data() + m_count);
        std::memcpy(slot, &a, 4);
        std::memcpy(slot + 4, &b, 4);
        std::memcpy(slot + 8, &c, 4);
        return m_count++;
    }
    // Adds k uninitialised elements; the old count, or -1 when it could not grow.
    int32_t Extend(int32_t k) {
        if (k <= 0) return m_count;
        if (k > INT32_MAX - m_count || !Reserve(m_count + k)) return -1;
        const int32_t first = m_count;
        m_count += k;
        return first;
    }
    // Count n; the capacity is first made exactly n when it differs. New
    // elements are not initialised. False when the storage could not change.
    bool SetSize(int32_t n) {
        if (n < 0) n = 0;
        if (n != m_capacity) {
            const int32_t keep = m_count < n ? m_count : n;
            m_count = keep;
            if (!SetCapacity(n)) return false;
        }
        m_count = n;
        return true;
    }

    void FreeStorage() {
        ReleaseStorage(m_data, m_allocator);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }
    // For arrays of owned object pointers: deletes every non-null element.
    void DeleteAllAndFree() requires std::is_pointer_v<T> {
        for (int32_t i = 0; i < m_count; ++i) delete Data()[i];
        FreeStorage();
    }

    int32_t Capacity() const { return m_capacity; }
    IAllocator* GetAllocator() const { return m_allocator; }
    T* Data() { return static_cast<T*>(m_data); }
    const T* Data() const { return static_cast<const T*>(m_data); }
    T& operator[](int32_t i) { return Data()[i]; }
    const T& operator[](int32_t i) const { return Data()[i]; }
    T* begin() { return Data(); }
    T* end() { return Data() + m_count; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + m_count; }

protected:
    // Makes room for m elements with the growth rule.
    bool Reserve(int32_t m) {
        if (m <= m_capacity) return true;
        const int64_t grown = int64_t(m) + m / 4 + kGrowthExtra;
        return SetCapacity(grown > INT32_MAX ? INT32_MAX : int32_t(grown));
    }

    void TakeFrom(LDynArrayBase& other) {
        m_data = other.m_data;
        m_count = other.m_count;
        m_capacity = other.m_capacity;
        m_allocator = other.m_allocator;
        other.m_data = nullptr;
        other.m_count = 0;
        other.m_capacity = 0;
    }

    int32_t m_capacity = 0;
    IAllocator* m_allocator = nullptr;
};

// A global array the memory system empties at shutdown.
template <typename T>
class LGlobalDynArray : public LDynArrayBase<T>, public LDebugMemory::CleanupCallback {
public:
    LGlobalDynArray() = default;
    LGlobalDynArray(const LGlobalDynArray&) = delete;
    LGlobalDynArray& operator=(const LGlobalDynArray&) = delete;

    void Cleanup() override { this->FreeStorage(); }
};
