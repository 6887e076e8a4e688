/*
 * Turns definition headers into tables that can be looked up by name. ReadHeaderFile peeks at the
 * first word of each statement and hands the parser to ReadConstant, ReadEnum, ReadFlags or
 * ReadDataClass, which match token patterns with Try and store what they find. Constants and enum
 * entries reach the parser's definition table, while enum and flags tables also enter the two
 * registries, where FindEnumTable and FindFlagsTable get them back. Tables are filled in source
 * order, and that order matters: an enum entry may refer to an earlier one, and duplicate flags
 * resolve to the first.
 */
#include "core/LDefHeader.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/LDataClass.h"
#include "core/LHandParser.h"
#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LPatternCache.h"

namespace {

LogSource s_logChdr("HandParserChdr");

using Sev = LHandParser::Severity;

// Registries live until the program ends. Every table ever created is kept,
// since data-class elements may point at a table that a later registration
// of the same name replaced.
struct EnumRegistry {
    // Holds plain pointers for lookup by name; ownership lies with m_owned, so replacing a value
    // here frees nothing.
    LSymbolTable<LEnumTable*> m_byName{LEnumTable::kBuckets, LSymbolTableBase::FLAG_CASE_SENSITIVE};
    // The vector may move its unique_ptrs as it grows, but the tables they point at stay put, so
    // pointers handed out earlier remain valid.
    std::vector<std::unique_ptr<LEnumTable>> m_owned;
};

EnumRegistry& Enums() {
    // A function-local static is built on first use, so a caller running during static
    // initialisation still finds a constructed registry.
    static EnumRegistry registry;
    return registry;
}

// A chained hash table that owns both its entries and the LFlagsTable each one points at. Entries
// are linked in the order they were registered.
struct FlagsRegistry {
    struct Entry {
        LStr m_name;
        LFlagsTable* m_table;
        Entry* m_next;
    };
    Entry* m_buckets[LFlagsTable::kBuckets] = {};
    ~FlagsRegistry() {
        for (Entry*& bucket : m_buckets) {
            while (bucket) {
                // The link has to be read before the entry holding it is deleted.
                Entry* next = bucket->m_next;
                delete bucket->m_table;
                delete bucket;
                bucket = next;
            }
        }
    }
};

FlagsRegistry& Flags() {
    static FlagsRegistry registry;
    return registry;
}

// These are the same strings the Try calls below pass, listed so that ReadHeaderFile can compile
// them up front. A pattern added to a Try call belongs here too.
const char* const kHeaderPatterns[] = {
    "const [int float] %s = [%d %f] ;",
    "enum %s",
    "%s = %d",
    "%s = %s",
    "%s ,",
    "%s } ;",
    "} ;",
    "DATACLASS_INHERIT ( %s , %s )",
    "DATACLASS ( %s )",
    "FLAGS ( %s )",
    "const uint32 %s = %d ;",
    "ENDFLAGS",
};

// A null token counts as no match, so the result of PeekToken can be passed straight in.
bool IsEol(const LUVal* token) {
    return token && token->m_kind == LUVal::KIND_CHAR && token->m_value.i == kTokEol;
}
bool IsCharToken(const LUVal* token, int code) {
    return token && token->m_kind == LUVal::KIND_CHAR && token->m_value.i == code;
}

// Result slots follow the pattern item by item, literals included: for "const int A = 3 ;" v[1] is
// the type word, v[2] the name and v[4] the number. Without a definition table the constant is
// dropped.
void ReadConstant(LHandParser& parser, const LUVal* v) {
    LSymbolTableUVal* defs = parser.GetDefinitionTable();
    if (!defs) return;
    const LStr name(v[2].m_value.text);
    const LUVal& value = v[4];
    if (EqualsNoCase(v[1].m_value.text, "int")) {
        // The declared type wins over the way the number is written. lround rounds halves away
        // from zero, so an int constant written as 2.5 is stored as 3 and -2.5 as -3.
        const int32_t i =
            value.m_kind == LUVal::KIND_FLOAT ? int32_t(std::lround(value.m_value.f)) : value.m_value.i;
        defs->Add(name.c_str())->m_value.SetInt(i);
        LLOG_LOG(s_logChdr, "   Const value: %s = %d\n", name.c_str(), i);
    } else {
        const float f = value.m_kind == LUVal::KIND_INT ? float(value.m_value.i) : value.m_value.f;
        defs->Add(name.c_str())->m_value.SetFloat(f);
        LLOG_LOG(s_logChdr, "   Const value: %s = %f\n", name.c_str(), double(f));
    }
}

// Reads the body from the opening brace to the closing one, storing each entry under its bare
// name. An unrecognised entry ends the loop at once, and the entries stored before it stay.
void ReadEnum(LHandParser& parser, const char* enumName) {
    const LStr name(enumName);
    // Stays null when the enum is already registered. The body is then still consumed and its
    // values still reach the definition table, but the registered table is left as it was, and an
    // entry assigned from another name ends the read because there is no table to look it up in.
    LEnumTable* table = nullptr;
    if (FindEnumTable(name.c_str())) {
        parser.ParseError(Sev::SEV_MINOR, "Already read ENUM table: %s\n", name.c_str());
    } else {
        table = CreateEnumTable(name.c_str());
        LLOG_LOG(s_logChdr, "   Enum table: %s\n", name.c_str());
    }
    LSymbolTableUVal* defs = parser.GetDefinitionTable();
    auto context = parser.PushContext("Reading ENUM struct: %s\n", name.c_str());
    parser.ExpectChar('{');

    // Starting at -1 makes a first entry without a value 0. For "A, B = 5, C } ;" the values
    // become 0, 5 and 6, since previous follows explicit values as well.
    int32_t previous = -1;
    LUVal v[4];
    while (parser.MoreTokens()) {
        const LUVal* token = parser.PeekToken(0);
        // The "name = value" patterns leave their trailing comma in the stream, so it is dropped
        // here along with line ends.
        if (IsEol(token) || IsCharToken(token, ',')) {
            LUVal skipped;
            parser.TakeToken(skipped);
            continue;
        }
        if (parser.Try("} ;", v, 4)) break;
        int32_t value = 0;
        bool last = false;
        if (parser.Try("%s = %d", v, 4)) {
            value = v[2].m_value.i;
        } else if (parser.Try("%s = %s", v, 4)) {
            // The table is filled as the loop goes, so the right-hand name must be an entry that
            // came earlier in this enum, given in full or without the prefix.
            if (!table || !table->Lookup(v[2].m_value.text, value)) {
                parser.ParseError(Sev::SEV_MINOR, "Invalid value assigned inside ENUM - exiting!\n");
                break;
            }
        } else if (parser.Try("%s ,", v, 4)) {
            value = previous + 1;
        } else if (parser.Try("%s } ;", v, 4)) {
            value = previous + 1;
            // This pattern has consumed the closing brace as well, so the loop must stop, but not
            // before the entry is stored below.
            last = true;
        } else {
            parser.ParseError(Sev::SEV_MINOR, "Invalid tokens found inside ENUM - exiting!\n");
            break;
        }
        previous = value;
        const LStr entry(v[0].m_value.text);
        if (table) table->Add(entry.c_str(), value);
        if (defs) defs->Add(entry.c_str())->m_value.SetInt(value);
        if (last) break;
    }
}

// Reads "const uint32" lines up to ENDFLAGS. Unlike enum entries, the names go into the flags
// table alone and not into the definition table. If the table is already registered, the lines are
// consumed and nothing is stored.
void ReadFlags(LHandParser& parser, const char* flagsName) {
    const LStr name(flagsName);
    LFlagsTable* table = nullptr;
    if (FindFlagsTable(name.c_str())) {
        parser.ParseError(Sev::SEV_MINOR, "Already read FLAGS table: %s\n", name.c_str());
    } else {
        table = CreateFlagsTable(name.c_str());
        LLOG_LOG(s_logChdr, "   Flags table: %s\n", name.c_str());
    }
    auto context = parser.PushContext("Reading FLAGS table: %s\n", name.c_str());
    LUVal v[8];
    while (parser.MoreTokens()) {
        if (IsEol(parser.PeekToken(0))) {
            LUVal skipped;
            parser.TakeToken(skipped);
            continue;
        }
        if (parser.Try("ENDFLAGS", v, 8)) break;
        if (parser.Try("const uint32 %s = %d ;", v, 8)) {
            // The conversion to unsigned keeps the bit pattern, so a parsed value of -1 becomes
            // 0xFFFFFFFF.
            if (table) table->Add(v[2].m_value.text, uint32_t(v[4].m_value.i));
            continue;
        }
        parser.ParseError(Sev::SEV_MINOR, "Invalid tokens found inside FLAGS - exiting!\n");
        break;
    }
}

}  // namespace

// ---------------------------------------------------------------- tables

LEnumTable::LEnumTable(const char* name)
    : LSymbolTable<LEnumTableValue>(kBuckets, FLAG_CASE_SENSITIVE | FLAG_INDEX), m_name(name) {
    m_prefix.Set(name);
    // The length test keeps an empty name from being indexed. A name that doesn't start with a
    // lower-case 'e' is left alone, so "Color" gives "Color_" while "eColor" gives "kColor_".
    if (m_prefix.GetLength() > 0 && m_prefix.GetBuffer()[0] == 'e') m_prefix.GetBuffer()[0] = 'k';
    m_prefix.Append("_");
}

// Tries the name as given, then with the prefix: in table eMode, "Fast" misses first and is then
// found as "kMode_Fast". Since -1 can also be a real entry value, callers must test the returned
// bool and not out.
bool LEnumTable::Lookup(const char* name, int32_t& out) const {
    out = -1;
    if (!name) return false;
    if (const Symbol* symbol = Find(name)) {
        out = symbol->m_value;
        return true;
    }
    // Joined in a string of its own: no fixed buffer to overflow.
    LStr joined(m_prefix);
    joined.Append(name);
    if (const Symbol* symbol = Find(joined.c_str())) {
        out = symbol->m_value;
        return true;
    }
    return false;
}

void LEnumTable::Add(const char* name, int32_t value) {
    LSymbolTable<LEnumTableValue>::Add(name)->m_value = value;
}

LFlagsTable::LFlagsTable(const char* name) : m_prefix(name) {
    // The table name is used unchanged here, without the 'e' to 'k' swap of enum prefixes.
    m_prefix.Append("_");
    for (Entry*& bucket : m_buckets) bucket = nullptr;
}

LFlagsTable::~LFlagsTable() {
    for (Entry*& bucket : m_buckets) {
        while (bucket) {
            Entry* next = bucket->m_next;
            delete bucket;
            bucket = next;
        }
    }
}

// Walks to the end of the bucket's chain before linking, which keeps insertion order and lets the
// oldest of several equal names win in Find. No check for duplicates is made.
void LFlagsTable::Add(const char* name, uint32_t value) {
    Entry* entry = new Entry{LStr(name), value, nullptr};
    Entry** link = &m_buckets[LDataNameHash(name) % kBuckets];
    while (*link) link = &(*link)->m_next;
    *link = entry;
}

const LFlagsTable::Entry* LFlagsTable::Find(const char* name) const {
    for (const Entry* e = m_buckets[LDataNameHash(name) % kBuckets]; e; e = e->m_next)
        if (e->m_name.Equals(name)) return e;
    return nullptr;
}

// Tries the bare name, then prefix plus name. On failure out is left untouched, unlike
// LEnumTable::Lookup, which sets it to -1.
bool LFlagsTable::Lookup(const char* name, uint32_t& out) const {
    if (!name) return false;
    const Entry* entry = Find(name);
    if (!entry) {
        LStr joined(m_prefix);
        joined.Append(name);
        entry = Find(joined.c_str());
    }
    if (!entry) return false;
    out = entry->m_value;
    return true;
}

// The low byte of the shift-XOR hash (a sign-extended byte differs only above it).
uint32_t LDataNameHash(const char* name) { return LHashStringShiftXor(name) & 0xffu; }

LEnumTable* FindEnumTable(const char* name) {
    if (!name) return nullptr;
    const auto* symbol = Enums().m_byName.Find(name);
    return symbol ? symbol->m_value : nullptr;
}

// The table is owned before it is registered by name. When the name was registered before, the map
// now yields the new table while the old one lives on in m_owned.
LEnumTable* CreateEnumTable(const char* name) {
    EnumRegistry& registry = Enums();
    registry.m_owned.push_back(std::make_unique<LEnumTable>(name));
    LEnumTable* table = registry.m_owned.back().get();
    registry.m_byName.Add(name)->m_value = table;
    return table;
}

// Returns the oldest registration of the name, because chains are searched from the head and
// CreateFlagsTable appends at the tail.
LFlagsTable* FindFlagsTable(const char* name) {
    if (!name) return nullptr;
    for (const FlagsRegistry::Entry* e = Flags().m_buckets[LDataNameHash(name) % LFlagsTable::kBuckets]; e;
         e = e->m_next)
        if (e->m_name.Equals(name)) return e->m_table;
    return nullptr;
}

// Does not look for an existing table of that name; a second one would be owned but hidden behind
// the first. ReadFlags therefore calls FindFlagsTable before coming here.
LFlagsTable* CreateFlagsTable(const char* name) {
    auto* entry = new FlagsRegistry::Entry{LStr(name), new LFlagsTable(name), nullptr};
    FlagsRegistry::Entry** link = &Flags().m_buckets[LDataNameHash(name) % LFlagsTable::kBuckets];
    while (*link) link = &(*link)->m_next;
    *link = entry;
    return entry->m_table;
}

// ---------------------------------------------------------------- header reader

bool LHandParserDb::ReadHeaderFile(LHandParser& parser, const char* path) {
    // Patterns are compiled on the first call alone. The flag is a plain bool, which relies on
    // headers being read from one thread.
    static bool s_compiled = false;
    if (!s_compiled) {
        LUVal scratch[LPatternCache::kScratchSize];
        for (const char* pattern : kHeaderPatterns) LPatternCache::FindOrCompile(pattern, scratch);
        s_compiled = true;
    }
    // The null test comes first, so IncludeFile is never called without a path.
    if (!path || !parser.IncludeFile(path)) {
        parser.ParseError(Sev::SEV_SERIOUS, "Can't open C header file: %s\n", path ? path : "(null)");
        return false;
    }
    LLOG_LOG(s_logChdr, "Start reading C header file: %s\n", path);
    auto context = parser.PushContext("Reading C header file: %s\n", path);

    LUVal v[8];
    while (parser.MoreTokens()) {
        const LUVal* token = parser.PeekToken(0);
        LUVal taken;
        // A statement must open with a word. Taking one token on a mismatch guarantees progress,
        // without which the loop would never end.
        if (token->m_kind != LUVal::KIND_STRING || !token->m_value.text) {
            parser.TakeToken(taken);
            continue;
        }
        const char* word = token->m_value.text;
        // These tests compare just the leading letters, so a longer word starting the same way
        // enters the branch too. It then fails the pattern, is reported, and is skipped by one
        // token.
        if (std::strncmp(word, "CONST", 5) == 0) {
            if (parser.Try("const [int float] %s = [%d %f] ;", v, 8)) {
                ReadConstant(parser, v);
            } else {
                parser.ParseError(Sev::SEV_MINOR, "Unknown CONST statement in header file\n");
                parser.TakeToken(taken);
            }
        } else if (std::strncmp(word, "ENUM", 4) == 0) {
            if (parser.Try("enum %s", v, 8)) {
                ReadEnum(parser, v[1].m_value.text);
            } else {
                parser.ParseError(Sev::SEV_MINOR, "Unknown ENUM statement in header file\n");
                parser.TakeToken(taken);
            }
        } else if (std::strncmp(word, "DATACLASS", 9) == 0) {
            // Both spellings get here because they share the first nine letters; the pattern match
            // tells them apart, and the form without a parent passes null.
            if (parser.Try("DATACLASS_INHERIT ( %s , %s )", v, 8)) {
                const LStr name(v[2].m_value.text), parent(v[4].m_value.text);
                LHandParserDb::ReadDataClass(parser, name.c_str(), parent.c_str());
            } else if (parser.Try("DATACLASS ( %s )", v, 8)) {
                const LStr name(v[2].m_value.text);
                LHandParserDb::ReadDataClass(parser, name.c_str(), nullptr);
            } else {
                parser.ParseError(Sev::SEV_MINOR, "Unknown DATACLASS statement in header file\n");
                // A malformed DATACLASS gives up on the rest of the header, while the other
                // statement kinds report, skip one token and carry on. Whatever was stored before
                // this point stays.
                return false;
            }
        } else if (std::strncmp(word, "FLAGS", 5) == 0) {
            if (parser.Try("FLAGS ( %s )", v, 8)) {
                ReadFlags(parser, v[2].m_value.text);
            } else {
                parser.ParseError(Sev::SEV_MINOR, "Unknown FLAGS statement in header file\n");
                parser.TakeToken(taken);
            }
        } else {
            parser.TakeToken(taken);
        }
    }
    LLOG_LOG(s_logChdr, "Done reading C header file: %s\n", path);
    return true;
}
