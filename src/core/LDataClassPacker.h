// Builds one packed record: the record at the start of a caller's buffer and
// everything it points to (strings, array items, embedded objects) behind it,
// so the finished block can be copied anywhere and relocated as a whole.
// Nothing is written past the buffer: space that would not fit is refused
// and the overflow flag is set, and the row reading it fails.
//
// A packer belongs to one parser on one thread.
#pragma once

#include <cstdint>

class LDataClass;

class LDataClassPacker {
public:
    // Objects nested deeper than this are refused (a class may embed itself).
    static constexpr int32_t kMaxDepth = 32;

    LDataClassPacker(void* buffer, int32_t capacity, const LDataClass* dataClass);
    LDataClassPacker(const LDataClassPacker&) = delete;
    LDataClassPacker& operator=(const LDataClassPacker&) = delete;

    // Back to the top-level record, zero-filled; the nesting stack and the
    // overflow flag are cleared. False when the record itself does not fit.
    bool Reset();
    // Writes zero bytes until the position is a multiple of n; false (and the
    // overflow flag) when that would pass the end.
    bool Align(int32_t n);
    // n bytes at the position; null (and the overflow flag) when they would
    // pass the end.
    void* Alloc(int32_t n);
    bool HasRoom(int64_t n) const { return n >= 0 && n <= GetRemaining(); }
    // HasRoom that sets the overflow flag when there is none.
    bool CheckRoom(int64_t n) {
        if (HasRoom(n)) return true;
        m_overflow = true;
        return false;
    }
    // Opens a nested object of dataClass at the next aligned position; null
    // (nothing pushed) when it does not fit or nests too deep.
    void* PushObject(const LDataClass* dataClass);
    void PopObject();

    uint8_t* GetBuffer() const { return m_buffer; }
    uint8_t* GetBase() const { return m_base; }
    uint8_t* GetPosition() const { return m_position; }
    const LDataClass* GetClass() const { return m_class; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetLength() const { return int32_t(m_position - m_buffer); }
    int64_t GetRemaining() const { return int64_t(m_capacity) - GetLength(); }
    bool HasOverflowed() const { return m_overflow; }
    int32_t GetDepth() const { return m_depth; }

private:
    struct Saved {
        uint8_t* m_base;
        const LDataClass* m_class;
    };

    uint8_t* m_buffer;
    int32_t m_capacity;
    uint8_t* m_base;
    uint8_t* m_position;
    const LDataClass* m_topClass;
    const LDataClass* m_class;
    Saved m_stack[kMaxDepth];
    int32_t m_depth = 0;
    bool m_overflow = false;
};
