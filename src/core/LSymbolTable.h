// Hash tables of named symbols, case-insensitive unless asked otherwise, with
// an optional index in insertion order (at most 2047 symbols). Not locked: a
// table belongs to its parser or subsystem.
#pragma once

#include <cstdint>

#include "core/LDynArray.h"
#include "core/LUVal.h"

class LSymbolBase {
public:
    explicit LSymbolBase(const char* name);
    virtual ~LSymbolBase();
    LSymbolBase(const LSymbolBase&) = delete;
    LSymbolBase& operator=(const LSymbolBase&) = delete;

    const char* GetName() const { return m_name; }

    LSymbolBase* m_next;  // next symbol of the same bucket
    char* m_name;         // owned copy
};

template <typename T>
class LSymbol : public LSymbolBase {
public:
    explicit LSymbol(const char* name) : LSymbolBase(name) {}
    T m_value;
};

class LSymbolTableBase {
public:
    static constexpr uint32_t FLAG_CASE_SENSITIVE = 0x8000;
    static constexpr uint32_t FLAG_INDEX = 0x4000;
    static constexpr int32_t kMaxIndexed = 2047;

    LSymbolTableBase(int bucketCount, uint32_t flags);
    // Releases the index and the buckets; the derived class clears the symbols.
    virtual ~LSymbolTableBase();
    LSymbolTableBase(const LSymbolTableBase&) = delete;
    LSymbolTableBase& operator=(const LSymbolTableBase&) = delete;

    virtual LSymbolBase* NewSymbol(const char* name) = 0;
    virtual void DeleteSymbol(LSymbolBase* symbol) = 0;
    // Writes a symbol's value as text; nothing in the base.
    virtual void SymbolToText(LSymbolBase* symbol, char* buffer, int size);

    LSymbolBase* FindSymbol(const char* name) const;
    LSymbolBase* FindOrAddSymbol(const char* name);
    // Replaces a symbol of that name by a new one (same place in chain and index).
    LSymbolBase* AddSymbol(const char* name);
    void Clear();

    int32_t GetSymbolCount() const { return m_symbolCount; }
    // Symbols in insertion order (empty without FLAG_INDEX).
    int32_t GetIndexCount() const { return m_index.Count(); }
    LSymbolBase* GetIndexed(int32_t i) const { return m_index[i]; }
    bool IsCaseSensitive() const { return m_caseSensitive; }

    // The symbol-table hashes: h = h*16 + c, folding the top nibble.
    static uint32_t HashCase(const char* name);
    static uint32_t HashNoCase(const char* name);

private:
    LSymbolBase** FindLink(const char* name, uint32_t* bucketOut) const;
    bool Equal(const char* a, const char* b) const;

    LSymbolBase** m_buckets;
    int m_bucketCount;
    bool m_caseSensitive;
    bool m_hasIndex;
    LDynArrayBase<LSymbolBase*> m_index;
    int32_t m_symbolCount;
    int32_t m_indexedCount;
};

template <typename T>
class LSymbolTable : public LSymbolTableBase {
public:
    using Symbol = LSymbol<T>;
    LSymbolTable(int bucketCount, uint32_t flags) : LSymbolTableBase(bucketCount, flags) {}
    ~LSymbolTable() override { Clear(); }

    LSymbolBase* NewSymbol(const char* name) override { return new Symbol(name); }
    void DeleteSymbol(LSymbolBase* symbol) override { delete static_cast<Symbol*>(symbol); }

    Symbol* Find(const char* name) const { return static_cast<Symbol*>(FindSymbol(name)); }
    Symbol* FindOrAdd(const char* name) { return static_cast<Symbol*>(FindOrAddSymbol(name)); }
    Symbol* Add(const char* name) { return static_cast<Symbol*>(AddSymbol(name)); }
};

// Symbols whose values are LUVal cells, written as text through LUVal::ToText.
class LSymbolTableUVal : public LSymbolTable<LUVal> {
public:
    LSymbolTableUVal(int bucketCount, uint32_t flags) : LSymbolTable<LUVal>(bucketCount, flags) {}
    void SymbolToText(LSymbolBase* symbol, char* buffer, int size) override;
};
