// Definition headers: the CONST, ENUM, FLAGS and DATACLASS statements of the
// data-definition headers, read with the hand parser. Constants and enum
// values go into the parser's definition table; enum tables, flags tables and
// data classes into process-wide registries that live until the program ends.
//
// Filled on the main thread at start-up (before other threads read data
// definitions) and read-only afterwards; no locking.
#pragma once

#include <cstdint>

#include "core/LStr.h"
#include "core/LSymbolTable.h"

class LHandParser;

using LEnumTableValue = int32_t;

// An enumeration: case-sensitive symbols in insertion order, found by name or
// by the table's prefix followed by the name.
class LEnumTable : public LSymbolTable<LEnumTableValue> {
public:
    static constexpr int kBuckets = 53;

    explicit LEnumTable(const char* name);

    // The value of name, else of prefix + name; false (out -1) when neither.
    bool Lookup(const char* name, int32_t& out) const;
    // Adds or replaces a symbol.
    void Add(const char* name, int32_t value);

    const LStr& GetName() const { return m_name; }
    // The name and "_", with a leading 'e' made 'k' (eSoundType: kSoundType_).
    const LStr& GetPrefix() const { return m_prefix; }

private:
    LStr m_name;
    LStr m_prefix;
};

// A set of named bit values.
class LFlagsTable {
public:
    static constexpr int kBuckets = 16;

    explicit LFlagsTable(const char* name);
    ~LFlagsTable();
    LFlagsTable(const LFlagsTable&) = delete;
    LFlagsTable& operator=(const LFlagsTable&) = delete;

    // Appends an entry (a name already present keeps its first entry found).
    void Add(const char* name, uint32_t value);
    // The first entry of name, else of prefix + name; false when neither.
    bool Lookup(const char* name, uint32_t& out) const;
    const LStr& GetPrefix() const { return m_prefix; }

private:
    struct Entry {
        LStr m_name;
        uint32_t m_value;
        Entry* m_next;
    };
    const Entry* Find(const char* name) const;

    LStr m_prefix;
    Entry* m_buckets[kBuckets];
};

// The byte hash of the flags and data-class registries: each character
// shifted left by its position mod 8, XOR-ed, kept to 8 bits.
uint32_t LDataNameHash(const char* name);

LEnumTable* FindEnumTable(const char* name);
// A new table registered under name; an earlier registration is replaced.
LEnumTable* CreateEnumTable(const char* name);
LFlagsTable* FindFlagsTable(const char* name);
LFlagsTable* CreateFlagsTable(const char* name);

// The data-definition half of the hand parser.
namespace LHandParserDb {
// Reads the CONST, ENUM, FLAGS and DATACLASS statements of one header and
// skips everything else. False when the file can't be opened or a DATACLASS
// statement is malformed.
bool ReadHeaderFile(LHandParser& parser, const char* path);
}  // namespace LHandParserDb
