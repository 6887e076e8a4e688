/*
 * Implements a chained hash table over nodes the caller owns, and on top of it an interning table
 * that owns its nodes and strings. Intern optionally lower-cases the text, looks it up with Find,
 * and on a miss carves one piece of memory for node and characters together and links it with Add.
 * Stored strings must not change while linked, since their hash decides the bucket.
 */
#include "services/StringTable.h"

#include <cstring>
#include <new>

#include "core/LHashString.h"

// BucketOf masks the hash with the count minus one, which reaches every bucket only for a power of
// two. Other counts become 1024: for 1000, 1000 & 999 is 992, not 0.
StringTable::StringTable(int32_t bucketCount)
    : m_buckets(nullptr),
      m_bucketCount(bucketCount > 0 && (bucketCount & (bucketCount - 1)) == 0 ? bucketCount : 1024) {
    // The trailing parentheses set every bucket to null, which the chain walks rely on as their
    // end.
    m_buckets = new StringTableNode*[size_t(m_bucketCount)]();
}

// Frees the bucket array alone; the nodes belong to whoever added them.
StringTable::~StringTable() { delete[] m_buckets; }

uint32_t StringTable::Hash(const char* text) { return LHashStringShiftXor(text); }

void StringTable::Add(StringTableNode* node) {
    node->m_next = nullptr;
    StringTableNode** link = &m_buckets[BucketOf(node->m_string)];
    while (*link) link = &(*link)->m_next;
    *link = node;
}

StringTableNode* StringTable::AddOrReplace(StringTableNode* node) {
    StringTableNode** link = &m_buckets[BucketOf(node->m_string)];
    while (*link) {
        StringTableNode* old = *link;
        if (std::strcmp(old->m_string, node->m_string) == 0) {
            // The new node takes over the old one's place in the chain, so the order of the others
            // is unchanged.
            node->m_next = old->m_next;
            *link = node;
            // The replaced node goes back to the caller unlinked, with no pointer left into the
            // chain.
            old->m_next = nullptr;
            return old;
        }
        link = &old->m_next;
    }
    node->m_next = nullptr;
    *link = node;
    return nullptr;
}

StringTableNode* StringTable::Find(const char* text) const {
    for (StringTableNode* node = m_buckets[BucketOf(text)]; node; node = node->m_next)
        if (std::strcmp(node->m_string, text) == 0) return node;
    return nullptr;
}

HashStringTableBase::HashStringTableBase(int32_t bucketCount, bool lowerCase)
    : StringTable(bucketCount), m_lowerCase(lowerCase) {}

HashStringTableBase::~HashStringTableBase() {
    while (m_bigBlocks) {
        BigBlock* next = m_bigBlocks->next;
        delete[] reinterpret_cast<char*>(m_bigBlocks);
        m_bigBlocks = next;
    }
    // The arena frees every block (all interned strings at once).
}

void* HashStringTableBase::Carve(int32_t bytes) {
    // Larger requests get their own allocation with a BigBlock link in front, which the destructor
    // follows to free them.
    if (bytes <= kBlockSize) return m_arena.Alloc(bytes);
    char* storage = new char[sizeof(BigBlock) + size_t(bytes)];
    BigBlock* block = reinterpret_cast<BigBlock*>(storage);
    block->next = m_bigBlocks;
    m_bigBlocks = block;
    return storage + sizeof(BigBlock);
}

const char* HashStringTableBase::Intern(const char* text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    // Lower-casing works on a copy; long names are not cut short, so two
    // names that differ only late never collapse into one.
    char small[256];
    char* lowered = nullptr;
    if (m_lowerCase) {
        // A length of 255 still fits the 256-byte buffer with its terminator; from 256 on, the
        // heap is used.
        lowered = length < sizeof(small) ? small : new char[length + 1];
        for (size_t i = 0; i <= length; ++i) {
            const char c = text[i];
            lowered[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        }
        text = lowered;
    }
    const char* result;
    if (StringTableNode* found = Find(text)) {
        result = found->m_string;
    } else if (length > size_t(INT32_MAX) - sizeof(StringTableNode) - 1) {
        // Keeps the size passed to Carve within int32_t. Such a text yields null, just as a null
        // text does.
        result = nullptr;
    } else {
        void* storage = Carve(int32_t(sizeof(StringTableNode) + length + 1));
        char* copy = static_cast<char*>(storage) + sizeof(StringTableNode);
        std::memcpy(copy, text, length + 1);
        StringTableNode* node = new (storage) StringTableNode{nullptr, copy};
        Add(node);
        result = copy;
    }
    // Freed only here because text points into this buffer during the lookup and the copy.
    if (lowered && lowered != small) delete[] lowered;
    return result;
}
