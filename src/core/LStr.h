// The core string: 8-bit characters with a 16-bit length and capacity,
// always zero-terminated when it has a buffer. Buffers of up to 32 bytes are
// blocks of one shared 32-byte pool; larger ones come from operator new[].
// Contents are limited to kMaxLength characters: a request for more is logged
// and refused, leaving the string unchanged.
// Threads: an LStr is not shared without outside locking; strings may be
// created and destroyed on any thread.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/LMemory.h"

class LStr {
public:
    static constexpr int kMaxLength = 65000;
    static constexpr int kSmallBlock = 32;
    static constexpr int kFormatBuffer = 4096;

    constexpr LStr() noexcept : m_buffer(nullptr), m_length(0), m_capacity(0) {}
    // Null gives a string without buffer.
    LStr(const char* text);
    // Empty, with room for n characters; 0 gives no buffer.
    explicit LStr(int n);
    LStr(const LStr& other);
    LStr(LStr&& other) noexcept;
    LStr& operator=(const LStr& other);
    LStr& operator=(LStr&& other) noexcept;
    ~LStr();

    // Returns the buffer to its storage without clearing the fields.
    void ReleaseBuffer();
    // Room for n characters. False (logged, nothing changed) beyond kMaxLength.
    bool Reserve(int n);

    // Null releases the buffer.
    void Set(const char* text);
    // count bytes, which need not be terminated.
    void Assign(const char* text, int count);
    // The characters [begin, end); end before begin is logged and ignored.
    void SetChars(const char* begin, const char* end);
    // The characters [from, to) of other; false, unchanged, when to exceeds
    // its length (or from exceeds to).
    bool AssignSubstring(const LStr& other, int from, int to);
    // printf-style; at most kFormatBuffer - 1 characters.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    void Append(const char* text);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // position is clamped to the length.
    void Insert(int position, const char* text);
    // Removes [from, to); to is clamped to the length.
    void Erase(int from, int to);
    // Cuts to n characters when n fits the capacity; returns the length.
    int Truncate(int n);
    void ToLower();
    // At most maximum replacements (0 or less: kMaxLength); returns the count.
    int ReplaceChar(char from, char to, int maximum);

    // Position of the first occurrence (atMatch) or just after it; -1 if absent.
    int Find(const char* pattern, bool atMatch) const;
    // Byte-wise; a string without buffer equals only a null text.
    bool Equals(const char* text) const;
    bool EqualsNoCase(const char* text) const;
    // Unsigned byte-wise order; no buffer and null both order as "".
    bool LessThan(const char* text) const;
    bool operator<(const LStr& other) const { return LessThan(other.m_buffer); }

    // Null when the string has no buffer.
    const char* GetBuffer() const { return m_buffer; }
    char* GetBuffer() { return m_buffer; }
    // Never null.
    const char* c_str() const { return m_buffer ? m_buffer : ""; }
    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_capacity; }
    bool IsEmpty() const { return m_length == 0; }
    bool HasBuffer() const { return m_buffer != nullptr; }

protected:
    char* m_buffer;
    uint16_t m_length;
    uint16_t m_capacity;
};

// A buffer of size bytes: a 32-byte pool block for sizes up to 32, otherwise
// operator new[].
char* LStrAllocBuffer(int size);
// size is the string's capacity; null is ignored, and a small buffer released
// after the block pool was deleted is dropped.
void LStrFreeBuffer(char* buffer, int size);
// Deletes the shared 32-byte block pool (shutdown, after the class pools are
// emptied). Small buffers released later are dropped; small buffers asked for
// later come from the heap.
void LStrDeleteBlockPool();

// A global string whose buffer is released at shutdown.
class LGlobalStr : public LStr, public LDebugMemory::CleanupCallback {
public:
    LGlobalStr() = default;
    LGlobalStr(const char* text) : LStr(text) {}
    LGlobalStr(const LGlobalStr& other) = default;
    LGlobalStr& operator=(const LGlobalStr& other) {
        LStr::operator=(other);
        return *this;
    }
    LGlobalStr& operator=(const LStr& other) {
        LStr::operator=(other);
        return *this;
    }
    void Cleanup() override;
};

// ASCII letters compared without case, every other byte exactly (locale-free);
// two nulls are equal, a null and a text are not. The one case-insensitive
// compare of the program's name tables.
bool EqualsNoCase(const char* a, const char* b);
