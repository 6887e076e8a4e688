/*
 * Keeps keys and values in two parallel arrays sorted by key, so a pair shares one index. Find and
 * Insert both locate their place through LowerBound, and Insert calls Grow when the arrays are
 * full. Copying inserts pair by pair into arrays of its own.
 */
#include "services/cLookup.h"

#include <cstring>
#include <new>

cLookup::~cLookup() {
    delete[] m_keys;
    delete[] m_values;
}

cLookup::cLookup(const cLookup& other) { *this = other; }

cLookup& cLookup::operator=(const cLookup& other) {
    if (this == &other) return *this;
    Clear();
    for (int32_t i = 0; i < other.m_count; ++i) Insert(other.m_keys[i], other.m_values[i]);
    m_default = other.m_default;
    return *this;
}

void cLookup::Clear() { m_count = 0; }

// With keys 10, 20, 30, key 25 moves lo to 2, then hi to 2, and gives 2, where 25 belongs. A key
// above them all gives m_count, so callers check the index before reading.
int32_t cLookup::LowerBound(int32_t key) const {
    int32_t lo = 0, hi = m_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_keys[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool cLookup::Find(int32_t key, float& out) const {
    const int32_t at = LowerBound(key);
    if (at < m_count && m_keys[at] == key) {
        out = m_values[at];
        return true;
    }
    out = m_default;
    return false;
}

bool cLookup::Grow() {
    if (m_capacity > INT32_MAX / 2) return false;
    const int32_t capacity = m_capacity ? m_capacity * 2 : 1;
    int32_t* keys = new (std::nothrow) int32_t[capacity];
    float* values = new (std::nothrow) float[capacity];
    // Either allocation can fail alone; the old arrays stay in use until both new ones exist.
    if (!keys || !values) {
        delete[] keys;
        delete[] values;
        return false;
    }
    if (m_count) {
        std::memcpy(keys, m_keys, sizeof(int32_t) * m_count);
        std::memcpy(values, m_values, sizeof(float) * m_count);
    }
    delete[] m_keys;
    delete[] m_values;
    m_keys = keys;
    m_values = values;
    m_capacity = capacity;
    return true;
}

bool cLookup::Insert(int32_t key, float value) {
    const int32_t at = LowerBound(key);
    if (at < m_count && m_keys[at] == key) {
        m_values[at] = value;
        return false;
    }
    if (m_count == m_capacity && !Grow()) return false;
    const int32_t tail = m_count - at;
    // The source and target ranges overlap, which memmove allows and memcpy does not.
    if (tail > 0) {
        std::memmove(m_keys + at + 1, m_keys + at, sizeof(int32_t) * tail);
        std::memmove(m_values + at + 1, m_values + at, sizeof(float) * tail);
    }
    m_keys[at] = key;
    m_values[at] = value;
    ++m_count;
    return true;
}
