/*
 * Implements a string that owns its buffer and stores length and capacity in 16 bits. Buffers of
 * up to 32 bytes come from a shared block pool and larger ones from the heap; the capacity alone
 * tells which, so it must always match the buffer. Most changes go through Reserve, which makes
 * room, and Assign, which copies. A string without a buffer is null, which the equality tests keep
 * apart from an empty text. A text that is too long is refused with a warning and not cut.
 */
#include "core/LStr.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/LLog.h"

namespace {

// The shared pool of 32-byte blocks: created on the first small request,
// deleted once at shutdown.
std::atomic<LMemoryPool*> s_blockPool{nullptr};
std::atomic<bool> s_blockPoolDeleted{false};

LMemoryPool* BlockPool() {
    LMemoryPool* pool = s_blockPool.load(std::memory_order_acquire);
    if (pool || s_blockPoolDeleted.load(std::memory_order_acquire)) return pool;
    LMemoryPool* fresh = new LMemoryPool(LStr::kSmallBlock, 0x4000 / LStr::kSmallBlock);
    // If another thread installed its pool first, the exchange fails and loads that pool into the
    // variable, so the spare one is deleted and all callers share the winner.
    if (!s_blockPool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return pool;
    }
    return fresh;
}

void RefuseLength(long long count) {
    LWARN("LStr: refused a text of %lld characters (at most %d)\n", count, LStr::kMaxLength);
}

// Whether p points into the storage of buffer (compared as integers: the
// pointers may belong to unrelated objects).
bool PointsInto(const char* p, const char* buffer, int capacity) {
    if (!buffer || !p) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t b = reinterpret_cast<uintptr_t>(buffer);
    // The range covers the whole capacity and not just the text, since a pointer anywhere in the
    // buffer would dangle after it is freed.
    return a >= b && a < b + static_cast<uintptr_t>(capacity);
}

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

char* LStrAllocBuffer(int size) {
    if (size <= LStr::kSmallBlock) {
        if (LMemoryPool* pool = BlockPool()) return static_cast<char*>(pool->Alloc());
        // After the pool is gone: still a full block, so it can grow in place.
        return new char[LStr::kSmallBlock];
    }
    return new char[static_cast<size_t>(size)];
}

// The size must be the capacity the buffer is held with: up to 32 it goes back to the pool, above
// that to delete[].
void LStrFreeBuffer(char* buffer, int size) {
    if (!buffer) return;
    if (size <= LStr::kSmallBlock) {
        if (LMemoryPool* pool = s_blockPool.load(std::memory_order_acquire)) pool->Free(buffer);
        return;
    }
    delete[] buffer;
}

void LStrDeleteBlockPool() {
    // The flag is set before the pool is taken away, so a later BlockPool call that finds no pool
    // does not create another.
    s_blockPoolDeleted.store(true, std::memory_order_release);
    delete s_blockPool.exchange(nullptr, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------

LStr::LStr(const char* text) : LStr() {
    if (!text) return;
    const size_t length = strlen(text);
    if (length > static_cast<size_t>(kMaxLength)) {
        RefuseLength(static_cast<long long>(length));
        return;
    }
    m_buffer = LStrAllocBuffer(static_cast<int>(length) + 1);
    memcpy(m_buffer, text, length + 1);
    m_length = static_cast<uint16_t>(length);
    m_capacity = static_cast<uint16_t>(length + 1);
}

// Makes an empty text with room for n characters; zero or a negative n leaves the string null.
LStr::LStr(int n) : LStr() {
    if (n <= 0) return;
    if (n > kMaxLength) {
        RefuseLength(n);
        return;
    }
    m_buffer = LStrAllocBuffer(n + 1);
    m_buffer[0] = 0;
    m_capacity = static_cast<uint16_t>(n + 1);
}

LStr::LStr(const LStr& other) : LStr() {
    if (!other.m_buffer) return;
    // The copy is sized to the text, so spare capacity in the source is not carried over.
    m_buffer = LStrAllocBuffer(other.m_length + 1);
    memcpy(m_buffer, other.m_buffer, static_cast<size_t>(other.m_length) + 1);
    m_length = other.m_length;
    m_capacity = static_cast<uint16_t>(other.m_length + 1);
}

LStr::LStr(LStr&& other) noexcept
    : m_buffer(other.m_buffer), m_length(other.m_length), m_capacity(other.m_capacity) {
    other.m_buffer = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
}

LStr& LStr::operator=(const LStr& other) {
    if (this == &other) return *this;
    if (other.m_buffer) {
        // Going through Assign reuses the present buffer when the text fits.
        Assign(other.m_buffer, other.m_length);
    } else {
        Set(nullptr);
    }
    return *this;
}

LStr& LStr::operator=(LStr&& other) noexcept {
    if (this == &other) return *this;
    ReleaseBuffer();
    m_buffer = other.m_buffer;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_buffer = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
    return *this;
}

LStr::~LStr() {
    ReleaseBuffer();
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void LStr::ReleaseBuffer() { LStrFreeBuffer(m_buffer, m_capacity); }

bool LStr::Reserve(int n) {
    // The capacity counts the terminator, so a text of n characters fits only when n is below it.
    if (n < m_capacity) return true;
    if (n > kMaxLength) {
        RefuseLength(n);
        return false;
    }
    // Getting here means the capacity is at most n, so with n below 32 the buffer must be a small
    // block. For example, a capacity of 6 grows to 21 for n = 20 without any copying.
    if (m_buffer && n < kSmallBlock) {
        // Every small buffer is a whole 32-byte block.
        m_capacity = static_cast<uint16_t>(n + 1);
        return true;
    }
    // Growing an existing buffer takes extra room so that repeated appends do not reallocate each
    // time: a request for 40 characters gets room for 110. A first allocation is exact.
    if (m_buffer) n = (2 * n + 30 < kMaxLength) ? 2 * n + 30 : kMaxLength;
    char* buffer = LStrAllocBuffer(n + 1);
    if (m_buffer) {
        // The text and its terminator are copied before the old buffer is freed, and the free
        // needs the old capacity, so m_capacity is updated only afterwards.
        memcpy(buffer, m_buffer, static_cast<size_t>(m_length) + 1);
        LStrFreeBuffer(m_buffer, m_capacity);
    } else {
        buffer[0] = 0;
        m_length = 0;
    }
    m_buffer = buffer;
    m_capacity = static_cast<uint16_t>(n + 1);
    return true;
}

// Null drops the buffer and makes the string null, while "" leaves an allocated empty text.
void LStr::Set(const char* text) {
    if (!text) {
        ReleaseBuffer();
        m_buffer = nullptr;
        m_length = 0;
        m_capacity = 0;
        return;
    }
    const size_t length = strlen(text);
    if (length > static_cast<size_t>(kMaxLength)) {
        RefuseLength(static_cast<long long>(length));
        return;
    }
    Assign(text, static_cast<int>(length));
}

void LStr::Assign(const char* text, int count) {
    if (count < 0 || (count > 0 && !text)) {
        LWARN("LStr::Assign(%p,%d) called with bad args\n", static_cast<const void*>(text), count);
        return;
    }
    if (count > kMaxLength) {
        RefuseLength(count);
        return;
    }
    // Text from this string's own buffer needs a detour only when the buffer must grow; otherwise
    // the memmove below copes with the overlap.
    if (PointsInto(text, m_buffer, m_capacity) && count >= m_capacity) {
        // Growing would free the source first.
        LStr copy;
        copy.Assign(text, count);
        *this = static_cast<LStr&&>(copy);
        return;
    }
    if (!Reserve(count)) return;
    // A count of 0 may come with a null text; the string then becomes empty but not null.
    if (count > 0) memmove(m_buffer, text, static_cast<size_t>(count));
    m_buffer[count] = 0;
    m_length = static_cast<uint16_t>(count);
}

void LStr::SetChars(const char* begin, const char* end) {
    if (end < begin) {
        LWARN("LStr::SetChars(pBeg,pEnd) called with bad args: %p,%p\n", static_cast<const void*>(begin),
              static_cast<const void*>(end));
        return;
    }
    // The difference is checked at full width before it is narrowed to int for Assign.
    const ptrdiff_t count = end - begin;
    if (count > kMaxLength) {
        RefuseLength(static_cast<long long>(count));
        return;
    }
    Assign(begin, static_cast<int>(count));
}

bool LStr::AssignSubstring(const LStr& other, int from, int to) {
    // The range is from up to but not including to, and it is refused rather than clamped. Taking
    // 1 to 3 of "hello" gives "el"; the source may be this string itself.
    if (to > other.m_length || from < 0 || from > to) return false;
    Assign(other.m_buffer ? other.m_buffer + from : nullptr, to - from);
    return true;
}

void LStr::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void LStr::FormatV(const char* format, va_list args) {
    char text[kFormatBuffer];
    text[0] = 0;
    // Formatting into a local buffer first lets the arguments point into this string. Output
    // longer than kFormatBuffer - 1 characters is cut.
    vsnprintf(text, sizeof(text), format, args);
    Set(text);
}

void LStr::Append(const char* text) {
    // Without a buffer this is plain Set, so appending null leaves the string null and appending
    // "" makes it empty.
    if (!m_buffer) {
        Set(text);
        return;
    }
    if (!text || !*text) return;
    const size_t count = strlen(text);
    if (count + m_length > static_cast<size_t>(kMaxLength)) {
        RefuseLength(static_cast<long long>(count + m_length));
        return;
    }
    // Text from this string's own buffer moves with it when it grows.
    const bool own = PointsInto(text, m_buffer, m_capacity);
    const ptrdiff_t offset = own ? text - m_buffer : 0;
    if (!Reserve(m_length + static_cast<int>(count))) return;
    // Reserve may have moved the buffer, so the source is found again by its offset. Appending
    // "abc" to itself then copies from the new buffer and gives "abcabc".
    if (own) text = m_buffer + offset;
    memmove(m_buffer + m_length, text, count + 1);
    m_length = static_cast<uint16_t>(m_length + count);
    m_buffer[m_length] = 0;
}

void LStr::AppendFormat(const char* format, ...) {
    char text[kFormatBuffer];
    text[0] = 0;
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Append(text);
}

void LStr::Insert(int position, const char* text) {
    if (!m_buffer) {
        Set(text);
        return;
    }
    if (!text || !*text) return;
    if (PointsInto(text, m_buffer, m_capacity)) {
        // Opening the gap would shift the source text, so it is copied first. The copy has its own
        // buffer, which ends the recursion after one step.
        const LStr copy(text);
        Insert(position, copy.c_str());
        return;
    }
    if (position < 0) position = 0;
    if (position > m_length) position = m_length;
    const size_t count = strlen(text);
    if (count + m_length > static_cast<size_t>(kMaxLength)) {
        RefuseLength(static_cast<long long>(count + m_length));
        return;
    }
    if (!Reserve(m_length + static_cast<int>(count))) return;
    // The tail moves together with its terminator. Inserting "cd" at 2 in "abef" moves the three
    // bytes of "ef" and its zero from 2 to 4, then fills the gap.
    memmove(m_buffer + position + count, m_buffer + position, static_cast<size_t>(m_length - position) + 1);
    memcpy(m_buffer + position, text, count);
    m_length = static_cast<uint16_t>(m_length + count);
}

void LStr::Erase(int from, int to) {
    if (from < 0 || from > m_length) return;
    if (to > m_length) to = m_length;
    if (from >= to) return;
    // Removes the characters from from up to but not including to, and the terminator moves along:
    // erasing 1 to 3 of "abcdef" moves four bytes and leaves "adef".
    memmove(m_buffer + from, m_buffer + to, static_cast<size_t>(m_length - to) + 1);
    m_length = static_cast<uint16_t>(m_length - (to - from));
}

int LStr::Truncate(int n) {
    // A null string has capacity 0, so it always returns here and the write below has a buffer. An
    // n beyond the capacity changes nothing.
    if (n < 0 || n + 1 > m_capacity) return m_length;
    m_buffer[n] = 0;
    // The length only ever shrinks; an n past the end of the text leaves it as it is.
    if (n < m_length) m_length = static_cast<uint16_t>(n);
    return m_length;
}

void LStr::ToLower() {
    for (int i = 0; i < m_length; ++i) m_buffer[i] = LowerAscii(m_buffer[i]);
}

int LStr::ReplaceChar(char from, char to, int maximum) {
    if (!m_buffer) return 0;
    // No text is longer than kMaxLength, so zero or a negative maximum means no limit.
    if (maximum <= 0) maximum = kMaxLength;
    int replaced = 0;
    for (int i = 0; i < m_length && replaced < maximum; ++i) {
        if (m_buffer[i] == from) {
            m_buffer[i] = to;
            ++replaced;
        }
    }
    return replaced;
}

int LStr::Find(const char* pattern, bool atMatch) const {
    if (!m_buffer || !pattern) return -1;
    const char* match = strstr(m_buffer, pattern);
    if (!match) return -1;
    const int position = static_cast<int>(match - m_buffer);
    // For "=" in "key=val" the result is 3 with atMatch and 4, just past the match, without it.
    return atMatch ? position : position + static_cast<int>(strlen(pattern));
}

bool LStr::Equals(const char* text) const {
    // A null string equals only a null text; an empty one does not equal null.
    if (!m_buffer || !text) return !m_buffer && !text;
    return strcmp(m_buffer, text) == 0;
}

bool LStr::EqualsNoCase(const char* text) const { return ::EqualsNoCase(m_buffer, text); }

bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return !a && !b;
    for (;; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
        // Both characters are known to match at this point, so testing one for the terminator ends
        // both texts.
        if (!*a) return true;
    }
}

bool LStr::LessThan(const char* text) const {
    // strcmp orders by unsigned byte.
    return strcmp(m_buffer ? m_buffer : "", text ? text : "") < 0;
}

void LGlobalStr::Cleanup() {
    ReleaseBuffer();
    // The fields are reset because the destructor still runs later and must find nothing to free;
    // until then the string can be used again.
    m_buffer = nullptr;
    m_length = 0;
    m_capacity = 0;
}
