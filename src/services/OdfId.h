// Object-definition ids and the item cache.
//
// The item cache lists the files of a fixed set of game folders (through the
// data file system) once at start-up, hands out the contents of any listed
// file by name and keeps the four most recently released files in memory.
// The object definition files (those in folders whose path begins with
// "odf") are numbered in name order: an OdfId is the 1-based position of a
// file's name in that list, so machines with the same data agree on it.
//
// Threads: main thread only; no locks.
// State: the index is process state; ids are the same on every machine with
// the same data, which is what orders and saves rely on.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

#include "core/LStr.h"

class FileWriter;
class FileReader;

// A file's contents as handed out by the cache.
class Item {
public:
    virtual const uint8_t* Data() const = 0;
    virtual uint32_t Size() const = 0;
    virtual void AddRef() = 0;
    // At a count of 0 the item goes to the recently released slots.
    virtual void Release() = 0;
    // Frees the item at once, whatever its count.
    virtual void Destroy() = 0;

protected:
    virtual ~Item() = default;
};

class GenericItem : public Item {
public:
    // Takes the buffer (length + 1 bytes, zero at the end; may be null).
    GenericItem(const char* name, uint8_t* bytes, uint32_t length);

    const uint8_t* Data() const override { return m_bytes; }
    uint32_t Size() const override { return m_length; }
    void AddRef() override { ++m_refCount; }
    void Release() override;
    void Destroy() override;

    const char* GetName() const { return m_name.c_str(); }
    int32_t GetRefCount() const { return m_refCount; }

private:
    ~GenericItem() override;

    uint8_t* m_bytes;
    uint32_t m_length;
    int32_t m_refCount = 1;
    LStr m_name;  // the name the item was asked for
};

struct ItemCacheFolder;

// One listed file.
struct ItemCacheEntry {
    ItemCacheEntry* m_next;  // next entry of the same bucket
    ItemCacheFolder* m_folder;
    uint32_t m_number;  // the OdfId; 0 outside the object definition folders
    char m_name[1];     // lower case, no folder; stored inline
};

constexpr int kItemCacheBuckets = 1024;
constexpr int kItemCacheReleasedSlots = 4;
constexpr int kItemCacheMaxName = 127;

// Empties the index and the released slots, then lists the game folders.
void ItemCacheRebuild();
// Frees the released items, the folder records, the entries and the id list.
void ItemCacheClear();
bool ItemCacheHasFile(const char* name);
// True once ItemCacheRebuild has listed the folders.
bool ItemCacheIsBuilt();
// Every name the cache serves (lower case, each once: the entry a lookup
// finds), in byte order.
void ItemCacheListNames(std::vector<std::string>& out);
// The folder path of the listed file ("odf\ships"), or null.
const char* ItemCacheGetFolder(const char* name);
// Lists one more file that arrived at run time (a received map). The name
// must be a bare file name (no folder, drive or leading dot); it is stored
// in lower case. Returns the entry of the same name it replaced, or null;
// accepted, when given, tells whether the name was taken.
ItemCacheEntry* ItemCacheAddFile(const char* name, const char* folderPath, bool* accepted = nullptr);
// The contents of a listed file with one reference, or null.
GenericItem* ItemCacheGetItem(const char* name);
// The number of ids.
int32_t OdfIdCount();
// Hash bucket of a lower-case name (for tests and tools).
uint32_t ItemCacheBucketOf(const char* lowerName);
// The item in a released slot (0 newest), or null.
GenericItem* ItemCacheReleasedSlot(int slot);

class OdfId {
public:
    static constexpr int kMaxName = 63;

    constexpr OdfId() = default;
    constexpr explicit OdfId(uint32_t id) : m_id(id) {}

    // The id of a file name (".odf" appended when it has no full stop); 0
    // when unknown or outside the object definition folders.
    uint32_t SetName(const char* name);
    // The file name of the id; "" for 0 or an id out of range.
    const char* GetName() const;
    // The file name cut at its first full stop, into buffer (size bytes).
    const char* GetBaseName(char* buffer, int size) const;

    bool Save(FileWriter& writer, const char* key) const;
    bool Load(FileReader& reader);

    uint32_t Get() const { return m_id; }
    void Set(uint32_t id) { m_id = id; }
    operator uint32_t() const { return m_id; }

private:
    uint32_t m_id = 0;
};
