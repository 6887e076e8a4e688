// Hash tables of strings: the plain chained table (StringTable), whose nodes
// belong to the caller, and the interning table (HashStringTable), which keeps
// one shared copy of each distinct string so that callers compare interned
// strings by address. Threads: no locks; each table belongs to its user.
#pragma once

#include "core/LMemory.h"

#include <cstdint>

// A chain node: the link first, then the string.
struct StringTableNode {
    StringTableNode* m_next;
    const char* m_string;
};

class StringTable {
public:
    // bucketCount must be a power of two.
    explicit StringTable(int32_t bucketCount = 1024);
    virtual ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // h = 0; for each byte c (signed) at position i: h ^= c << (i mod 8).
    static uint32_t Hash(const char* text);
    uint32_t BucketOf(const char* text) const { return Hash(text) & uint32_t(m_bucketCount - 1); }

    // Appends at the end of its bucket's chain; equal strings stay side by side.
    void Add(StringTableNode* node);
    // Puts node in the place of a node with an equal string and returns that
    // one; otherwise appends it and returns null.
    StringTableNode* AddOrReplace(StringTableNode* node);
    // The first node whose string equals text exactly, or null.
    StringTableNode* Find(const char* text) const;

    int32_t GetBucketCount() const { return m_bucketCount; }
    StringTableNode* GetBucket(int32_t index) const { return m_buckets[index]; }

protected:
    StringTableNode** m_buckets;
    int32_t m_bucketCount;
};

// Interning table on top of StringTable; strings and nodes are carved from
// 5000-byte blocks and live until the table is destroyed.
class HashStringTableBase : public StringTable {
public:
    HashStringTableBase(int32_t bucketCount, bool lowerCase);
    ~HashStringTableBase() override;

    // The stored copy of text (lower-cased first with the lower-case flag).
    // Null for null.
    virtual const char* Intern(const char* text);

    bool IsLowerCase() const { return m_lowerCase; }

private:
    static constexpr int32_t kBlockSize = 5000;
    struct BigBlock {
        BigBlock* next;
    };
    void* Carve(int32_t bytes);

    LMemoryArena m_arena{kBlockSize};
    BigBlock* m_bigBlocks = nullptr;  // strings too long for a block
    bool m_lowerCase;
};

template <int32_t BucketCount>
class HashStringTable : public HashStringTableBase {
    static_assert(BucketCount > 0 && (BucketCount & (BucketCount - 1)) == 0, "power of two");

public:
    // Case-preserving.
    HashStringTable() : HashStringTableBase(BucketCount, false) {}
    explicit HashStringTable(bool lowerCase) : HashStringTableBase(BucketCount, lowerCase) {}
};
