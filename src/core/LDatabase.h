// Typed databases: named records of one data class, each stored as one
// relocated packed block, addressed by a dense index and found by name
// (without regard to case). Rows come from CSV files. Every database is on
// one global list, so a record can name an object of another database.
//
// Filled on the main thread at start-up, then read-only lookups; only the
// name-node free list is locked.
#pragma once

#include <cstdint>

#include "core/LDataClass.h"
#include "core/LDynArray.h"
#include "core/LMemory.h"
#include "core/LStr.h"
#include "platform/PlatSync.h"

class IDatabaseAccess {
public:
    virtual LDataClass* FindDataClass(const char* typeName, IDatabaseAccess** database) = 0;
    virtual ~IDatabaseAccess() = default;
    virtual void* InsertObj(int32_t index, const char* name, const void* block, int32_t length,
                            const LDataClass* dataClass) = 0;
    virtual void RemoveObj(int32_t index) = 0;
    virtual void RemoveRange(int32_t start, int32_t end) = 0;
    virtual void Unused() {}
};

class LDatabase : public IDatabaseAccess {
public:
    static constexpr int kNameSize = 64;  // 63 characters and the terminator

    // bucketCount is rounded up to a power of two.
    LDatabase(const char* name, int bucketCount);
    ~LDatabase() override;
    LDatabase(const LDatabase&) = delete;
    LDatabase& operator=(const LDatabase&) = delete;

    // The class registered under typeName; this database through database.
    LDataClass* FindDataClass(const char* typeName, IDatabaseAccess** database) override;
    // Stores a copy of a packed block at index (replacing an object there,
    // with a warning) and returns the copy.
    void* InsertObj(int32_t index, const char* name, const void* block, int32_t length,
                    const LDataClass* dataClass) override;
    void RemoveObj(int32_t index) override;
    void RemoveRange(int32_t start, int32_t end) override;

    // The index of name, or -1.
    int32_t FindIndex(const char* name) const;
    // The record of name, or null.
    void* FindObj(const char* name) const;
    void* GetObj(int32_t index) const;
    const LDataClass* GetObjClass(int32_t index) const;
    // Empty for an empty index or one out of range.
    const char* GetObjName(int32_t index) const;
    int32_t GetCount() const { return m_rows.Count(); }
    const LStr& GetName() const { return m_name; }
    int32_t GetBucketCount() const { return int32_t(m_bucketCount); }

    // Loads the rows of each file in turn; true when every table read ended
    // normally. A missing file is reported and skipped.
    bool ReadCsvSetFromFilenameArray(const char* const* fileNames, int32_t fileCount,
                                     const LDataClass* dataClass);
    bool ReadCsvSetFromFilename(const char* fileName, const LDataClass* dataClass);

private:
    struct NameRow {
        char m_name[kNameSize];
    };
    struct ObjEntry {
        void* m_block;
        const LDataClass* m_class;
    };
    // What a chain walk compares sits in front, so that passing a node over
    // reads one cache line.
    struct Node {
        Node* m_next;
        uint32_t m_hash;  // LHashStringWordsNoCase of m_name, compared before it
        int32_t m_index;
        uint32_t m_length;  // of m_name
        char m_name[kNameSize];
    };

    const Node* FindNode(const char* name) const;
    uint32_t BucketOf(uint32_t hash) const;
    // Doubles the name index once it holds two names a bucket on average.
    void GrowIndex();
    bool GrowTo(int32_t count);

    LStr m_name;
    LDynArrayBase<NameRow> m_rows;
    LDynArrayBase<ObjEntry> m_objects;
    Node** m_buckets;
    uint32_t m_bucketCount;
    uint32_t m_nodeCount = 0;
    LMemoryArena m_nodeArena;
    Node* m_freeNodes;
    plat::CriticalSection m_lock;
};

// The first database of that name on the global list (no case), or null.
LDatabase* FindDatabase(const char* name);
// Every database in construction order.
int32_t GetDatabaseCount();
LDatabase* GetDatabase(int32_t index);
// Empties the global list (system close); the databases are not deleted.
void ClearDatabaseList();

// The class registered under className when its size is size; otherwise
// null, with a warning.
const LDataClass* LookupRecordClass(const char* className, int32_t size);

// A database of records of type T, declared in a data-definition header as
// the DATACLASS named className. A class whose size differs from T's is not
// used, so a record is never read past the end of its block.
template <typename T>
class LDatabaseTyped : public LDatabase {
public:
    LDatabaseTyped(const char* name, const char* className, int bucketCount = 1024)
        : LDatabase(name, bucketCount), m_recordClass(LookupRecordClass(className, int32_t(sizeof(T)))) {}
    ~LDatabaseTyped() override = default;

    T* Find(const char* name) const { return static_cast<T*>(FindObj(name)); }
    T* Get(int32_t index) const { return static_cast<T*>(GetObj(index)); }
    // The record type's data class; null when it is not registered.
    const LDataClass* GetRecordClass() const { return m_recordClass; }

private:
    const LDataClass* m_recordClass;
};
