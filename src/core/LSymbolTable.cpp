/*
 * Keeps named symbols in chained hash buckets, with an optional array that lists them in insertion
 * order. Finding, adding and replacing share one chain walk, which hands back the link that holds
 * the match or the empty link at the chain's end, so a caller inserts or replaces by writing
 * through it. Symbols are created and destroyed through the derived class's virtual methods, so
 * the table owns them without knowing their value type.
 */
#include "core/LSymbolTable.h"

#include <cstring>

#include "core/LLog.h"

LSymbolBase::LSymbolBase(const char* name) : m_next(nullptr), m_name(nullptr) {
    const size_t n = name ? strlen(name) : 0;
    m_name = new char[n + 1];
    if (n) memcpy(m_name, name, n);
    m_name[n] = 0;
}

LSymbolBase::~LSymbolBase() { delete[] m_name; }

uint32_t LSymbolTableBase::HashCase(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        h = h * 16 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        // Folds the top four bits into bits 4 to 7 and clears them, so the next h * 16 loses
        // nothing: 0x12345678 becomes 0x02345668.
        if (h >= 0x10000000u) h = (h ^ ((h >> 28) * 16)) & 0x0fffffffu;
    }
    return h;
}

uint32_t LSymbolTableBase::HashNoCase(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p; ++p) {
        int c = static_cast<signed char>(*p);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        h = h * 16 + static_cast<uint32_t>(c);
        if (h >= 0x10000000u) h = (h ^ ((h >> 28) * 16)) & 0x0fffffffu;
    }
    return h;
}

// A bucketCount of 0 or less leaves m_buckets null, and then finding and adding return null.
LSymbolTableBase::LSymbolTableBase(int bucketCount, uint32_t flags)
    : m_buckets(nullptr),
      m_bucketCount(bucketCount > 0 ? bucketCount : 0),
      m_caseSensitive((flags & FLAG_CASE_SENSITIVE) != 0),
      m_hasIndex((flags & FLAG_INDEX) != 0),
      m_symbolCount(0),
      m_indexedCount(0) {
    if (m_bucketCount > 0) {
        m_buckets = new LSymbolBase*[static_cast<size_t>(m_bucketCount)];
        for (int i = 0; i < m_bucketCount; ++i) m_buckets[i] = nullptr;
    }
}

// Symbols must already be gone: DeleteSymbol is pure virtual here, so a derived destructor has to
// call Clear() while its own override still exists.
LSymbolTableBase::~LSymbolTableBase() {
    m_index.FreeStorage();
    delete[] m_buckets;
}

void LSymbolTableBase::SymbolToText(LSymbolBase* /*symbol*/, char* /*buffer*/, int /*size*/) {}

// The case folding must cover the same letters as HashNoCase, or equal names could land in
// different buckets and never meet here.
bool LSymbolTableBase::Equal(const char* a, const char* b) const {
    if (m_caseSensitive) return strcmp(a, b) == 0;
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// Needs a non-null name and at least one bucket, since the hash is taken modulo the bucket count;
// the callers check both.
LSymbolBase** LSymbolTableBase::FindLink(const char* name, uint32_t* bucketOut) const {
    const uint32_t h = m_caseSensitive ? HashCase(name) : HashNoCase(name);
    const uint32_t bucket = h % static_cast<uint32_t>(m_bucketCount);
    if (bucketOut) *bucketOut = bucket;
    LSymbolBase** link = &m_buckets[bucket];
    while (*link && !Equal((*link)->m_name, name)) link = &(*link)->m_next;
    return link;  // at the match, or at the chain's end
}

LSymbolBase* LSymbolTableBase::FindSymbol(const char* name) const {
    if (!m_buckets || !name) return nullptr;
    return *FindLink(name, nullptr);
}

LSymbolBase* LSymbolTableBase::FindOrAddSymbol(const char* name) {
    if (!m_buckets || !name) return nullptr;
    LSymbolBase** link = FindLink(name, nullptr);
    if (*link) return *link;
    LSymbolBase* symbol = NewSymbol(name);
    if (!symbol) return nullptr;
    *link = symbol;
    // Past kMaxIndexed a symbol still joins its chain and the symbol count but gets no index
    // entry.
    if (m_hasIndex && m_index.Count() < kMaxIndexed) {
        m_index.AddPointer(symbol);
        ++m_indexedCount;
    }
    ++m_symbolCount;
    return symbol;
}

// A replacement leaves the symbol count alone and makes pointers to the old symbol invalid.
LSymbolBase* LSymbolTableBase::AddSymbol(const char* name) {
    if (!m_buckets || !name) return nullptr;
    LSymbolBase** link = FindLink(name, nullptr);
    LSymbolBase* old = *link;
    if (!old) return FindOrAddSymbol(name);

    LSymbolBase* symbol = NewSymbol(name);
    if (!symbol) return nullptr;
    symbol->m_next = old->m_next;
    *link = symbol;
    if (m_hasIndex) {
        int32_t at = -1;
        for (int32_t i = 0; i < m_index.Count(); ++i)
            if (m_index[i] == old) {
                at = i;
                break;
            }
        if (at >= 0)
            m_index[at] = symbol;
        else
            LWARN("LSymbolTableBase::AddSymbol(%s): replacing but couldn't find in index table!\n", name);
    }
    // Deleted last because the chain and index must stop pointing at it first, and name may be the
    // old symbol's own text, which is read until here.
    DeleteSymbol(old);
    return symbol;
}

// The bucket array stays allocated, so the table can be filled again afterwards.
void LSymbolTableBase::Clear() {
    for (int i = 0; i < m_bucketCount; ++i) {
        LSymbolBase* s = m_buckets[i];
        while (s) {
            LSymbolBase* next = s->m_next;
            DeleteSymbol(s);
            s = next;
        }
        m_buckets[i] = nullptr;
    }
    m_index.FreeStorage();
    m_symbolCount = 0;
    m_indexedCount = 0;
}

void LSymbolTableUVal::SymbolToText(LSymbolBase* symbol, char* buffer, int size) {
    if (!symbol || !buffer || size <= 0) return;
    static_cast<LSymbol<LUVal>*>(symbol)->m_value.ToText(buffer, size);
}
