/*
 * Keeps each database as two parallel arrays, names and blocks, under one index, plus a chained
 * hash table that leads from a name to that index. InsertObj grows the arrays, links a name node
 * and stores a relocated copy of the caller's block; RemoveObj undoes this and leaves an empty
 * slot, so other indices do not move. CSV loading opens each file as a text stream and hands it to
 * the parser together with this database. Constructors and destructors keep the global list
 * current, and FindDatabase searches it.
 */
#include "core/LDatabase.h"

#include <cstring>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LCsvTable.h"
#include "core/LFileSystem.h"
#include "core/LHandParser.h"
#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LTextFile.h"

// Registered for the configuration files; nothing reads it.
LCONFIG_DEFINE_INT(s_huntForTextInCode, 0, false);

namespace {

// The list is built inside the first LDatabase constructor that needs it. For databases with
// static storage it is therefore destroyed after them, and their destructors can still take
// themselves off it.
LGlobalDynArray<LDatabase*>& DatabaseList() {
    static LGlobalDynArray<LDatabase*> list;
    return list;
}

// BucketOf masks with the count minus one, which works only for a power of two. 1000 gives 1024,
// and zero or a negative count gives 1.
uint32_t RoundUpPow2(int n) {
    uint32_t p = 1;
    while (p < uint32_t(n > 1 ? n : 1) && p < 0x40000000u) p <<= 1;
    return p;
}

// Copies at most 63 characters and zero-fills the rest of a 64-byte name.
void CopyName(char* out, const char* name) {
    std::memset(out, 0, LDatabase::kNameSize);
    if (name) std::strncpy(out, name, LDatabase::kNameSize - 1);
}

// A loaded CSV file as a named text stream that frees the text with itself.
class CsvTextStream : public LTextFile {
public:
    // The stream owns text from here on, even when OpenBuffer fails; the caller tells the two
    // cases apart with IsOpen.
    CsvTextStream(uint8_t* text, uint32_t size, const char* name) : m_text(text) {
        if (OpenBuffer(static_cast<const void*>(text), size) == 0) m_name.Set(name);
    }
    ~CsvTextStream() override {
        // Closing comes first, while the text the stream was opened on still exists.
        Close();
        delete[] m_text;
    }

private:
    uint8_t* m_text;
};

}  // namespace

// The arena's size argument reads m_bucketCount, so that member must stay declared before
// m_nodeArena. It amounts to half as many nodes as buckets: with 1024 buckets and 88-byte nodes,
// 512 * 88 = 45056 bytes.
LDatabase::LDatabase(const char* name, int bucketCount)
    : m_name(name),
      m_buckets(nullptr),
      m_bucketCount(RoundUpPow2(bucketCount)),
      m_nodeArena(int32_t((m_bucketCount / 2 > 0 ? m_bucketCount / 2 : 1) * ((sizeof(Node) + 7) / 8 * 8))),
      m_freeNodes(nullptr) {
    m_buckets = new Node*[m_bucketCount];
    for (uint32_t i = 0; i < m_bucketCount; ++i) m_buckets[i] = nullptr;
    DatabaseList().Add(this);
}

LDatabase::~LDatabase() {
    for (ObjEntry& entry : m_objects) delete[] static_cast<uint8_t*>(entry.m_block);
    m_objects.FreeStorage();
    m_rows.FreeStorage();
    delete[] m_buckets;
    {
        plat::ScopedLock lock(m_lock);
        m_freeNodes = nullptr;
        m_nodeArena.FreeAll();
    }
    // Later entries move down one place, which keeps construction order. After ClearDatabaseList
    // the loop finds nothing to remove.
    LGlobalDynArray<LDatabase*>& list = DatabaseList();
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list[i] == this) {
            for (int32_t j = i + 1; j < list.Count(); ++j) list[j - 1] = list[j];
            list.SetSize(list.Count() - 1);
            break;
        }
    }
}

LDataClass* LDatabase::FindDataClass(const char* typeName, IDatabaseAccess** database) {
    if (database) *database = this;
    return FindDataClassByName(typeName);
}

// The name index follows no stored or simulated order: a word-at-a-time hash
// spreads the names, and the index grows with them. Nodes of equal names always share a
// bucket and keep their order, so the first inserted is still found first.
uint32_t LDatabase::BucketOf(uint32_t hash) const { return LHashFold(hash) & (m_bucketCount - 1); }

void LDatabase::GrowIndex() {
    const uint32_t oldCount = m_bucketCount;
    Node** old = m_buckets;
    m_bucketCount = oldCount * 2;
    m_buckets = new Node*[m_bucketCount]();
    // Each entry points at the link where the next node of that new bucket goes. Appending there
    // while walking the old chains from their heads preserves the order of equal names.
    std::vector<Node**> tails(m_bucketCount);
    for (uint32_t b = 0; b < m_bucketCount; ++b) tails[b] = &m_buckets[b];
    for (uint32_t b = 0; b < oldCount; ++b) {
        for (Node* node = old[b]; node;) {
            Node* next = node->m_next;
            node->m_next = nullptr;
            // BucketOf already uses the doubled m_bucketCount, and the stored hash spares hashing
            // the name again.
            Node**& tail = tails[BucketOf(node->m_hash)];
            *tail = node;
            tail = &node->m_next;
            node = next;
        }
    }
    delete[] old;
}

namespace {

// Stored names are at most 63 characters: a longer one is never found.
inline bool SameName(const char* stored, uint32_t storedLength, const char* name, size_t length) {
    // The exact comparison is tried first; the one that ignores case runs only when it fails.
    return storedLength == length && (std::memcmp(stored, name, length) == 0 || EqualsNoCase(stored, name));
}

}  // namespace

const LDatabase::Node* LDatabase::FindNode(const char* name) const {
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    const uint32_t hash = LHashStringWordsNoCase(name, length);
    for (const Node* node = m_buckets[BucketOf(hash)]; node; node = node->m_next)
        if (node->m_hash == hash && SameName(node->m_name, node->m_length, name, length)) return node;
    return nullptr;
}

int32_t LDatabase::FindIndex(const char* name) const {
    const Node* node = FindNode(name);
    return node ? node->m_index : -1;
}

void* LDatabase::FindObj(const char* name) const {
    const int32_t index = FindIndex(name);
    return index >= 0 ? GetObj(index) : nullptr;
}

void* LDatabase::GetObj(int32_t index) const {
    return index >= 0 && index < m_objects.Count() ? m_objects[index].m_block : nullptr;
}

const LDataClass* LDatabase::GetObjClass(int32_t index) const {
    return index >= 0 && index < m_objects.Count() ? m_objects[index].m_class : nullptr;
}

const char* LDatabase::GetObjName(int32_t index) const {
    return index >= 0 && index < m_rows.Count() ? m_rows[index].m_name : "";
}

// Rows and objects must keep the same count, since one index serves both. Spare capacity grows by
// about a quarter: for count 101, index is 100 and the rows get room for 100 + 25 + 5 = 130. Slots
// skipped over are left with an empty name and a null block.
bool LDatabase::GrowTo(int32_t count) {
    const int32_t add = count - m_rows.Count();
    if (add <= 0) return true;
    const int32_t index = count - 1;
    if (m_rows.Capacity() < count && !m_rows.SetCapacity(index + (index + 1) / 4 + 5)) return false;
    if (m_objects.Capacity() < count && !m_objects.SetCapacity(index + (index + 1) / 4 + 7)) return false;
    const int32_t firstRow = m_rows.Extend(add);
    const int32_t firstObj = m_objects.Extend(count - m_objects.Count());
    if (firstRow < 0 || firstObj < 0) return false;
    std::memset(&m_rows[firstRow], 0, sizeof(NameRow) * size_t(add));
    for (int32_t i = firstObj; i < count; ++i) m_objects[i] = ObjEntry{nullptr, nullptr};
    return true;
}

void* LDatabase::InsertObj(int32_t index, const char* name, const void* block, int32_t length,
                           const LDataClass* dataClass) {
    if (index < 0 || length < 0 || (length > 0 && !block)) return nullptr;
    if (index < m_objects.Count() && m_objects[index].m_block) {
        LWARN("LDatabase::InsertObj(): index %d already has object!\n", int(index));
        RemoveObj(index);
    }
    if (index >= m_rows.Count() && !GrowTo(index + 1)) return nullptr;
    CopyName(m_rows[index].m_name, name);

    Node* node;
    {
        // The lock covers only taking a node from the free list or the arena; the buckets and
        // arrays are changed outside it.
        plat::ScopedLock lock(m_lock);
        if (m_freeNodes) {
            node = m_freeNodes;
            m_freeNodes = node->m_next;
        } else {
            node = static_cast<Node*>(m_nodeArena.Alloc(int32_t(sizeof(Node))));
        }
    }
    node->m_next = nullptr;
    CopyName(node->m_name, name);
    node->m_index = index;
    // Length and hash come from the stored copy, not from the argument. A 70-character name is
    // thus indexed by its first 63 characters, the same text RemoveObj later hashes from the row.
    node->m_length = uint32_t(std::strlen(node->m_name));
    node->m_hash = LHashStringWordsNoCase(node->m_name, node->m_length);
    // The index doubles when names outnumber buckets: with 1024 buckets, on the 1025th name. The
    // new node is not linked yet, so its bucket has to be worked out after the growth.
    if (++m_nodeCount > m_bucketCount) GrowIndex();
    Node** link = &m_buckets[BucketOf(node->m_hash)];
    while (*link) link = &(*link)->m_next;
    *link = node;

    // An empty block still gets one byte, because a null m_block marks a free slot.
    auto* copy = new uint8_t[size_t(length > 0 ? length : 1)];
    if (length > 0) std::memcpy(copy, block, size_t(length));
    // Pointers inside the copy still refer to the caller's block; Relocate gets the distance
    // between the two blocks to shift them by.
    if (dataClass && dataClass->HasPointers())
        dataClass->Relocate(copy, copy - static_cast<const uint8_t*>(block));
    m_objects[index] = ObjEntry{copy, dataClass};
    return copy;
}

void LDatabase::RemoveObj(int32_t index) {
    if (index < 0 || index >= m_objects.Count() || !m_objects[index].m_block) return;
    const char* name = m_rows[index].m_name;
    const size_t length = std::strlen(name);
    const uint32_t hash = LHashStringWordsNoCase(name, length);
    for (Node** link = &m_buckets[BucketOf(hash)]; *link; link = &(*link)->m_next) {
        if ((*link)->m_hash == hash && SameName((*link)->m_name, (*link)->m_length, name, length)) {
            Node* node = *link;
            *link = node->m_next;
            --m_nodeCount;
            plat::ScopedLock lock(m_lock);
            node->m_next = m_freeNodes;
            m_freeNodes = node;
            break;
        }
    }
    // name points into this row, so the row may be cleared only after the chain search is done
    // with it.
    std::memset(m_rows[index].m_name, 0, kNameSize);
    delete[] static_cast<uint8_t*>(m_objects[index].m_block);
    m_objects[index] = ObjEntry{nullptr, nullptr};
}

// end is inclusive. With 10 rows, removing 4 to 7 empties four slots and the count stays 10.
// Removing 4 to 20 reaches row 10, past the last one, and then cuts both arrays back to 4 rows.
void LDatabase::RemoveRange(int32_t start, int32_t end) {
    if (start < 0) start = 0;
    for (int32_t i = start; i <= end; ++i) {
        if (i >= m_rows.Count()) {
            for (int32_t j = start; j < m_rows.Count(); ++j) RemoveObj(j);
            m_rows.SetSize(start);
            m_objects.SetSize(start);
            return;
        }
        RemoveObj(i);
    }
}

bool LDatabase::ReadCsvSetFromFilenameArray(const char* const* fileNames, int32_t fileCount,
                                            const LDataClass* dataClass) {
    // One parser serves all files in turn. A file that can't be opened leaves the result true; a
    // table that fails makes it false, yet the files after it are still read.
    LHandParser parser;
    bool result = true;
    for (int32_t i = 0; i < fileCount; ++i) {
        const char* fileName = fileNames[i];
        LFileSystem::File* file =
            (g_pDataFileSystem && fileName) ? g_pDataFileSystem->FindFileByPath(fileName) : nullptr;
        uint8_t* text = file ? g_pDataFileSystem->LoadFile(file, nullptr, 0) : nullptr;
        if (!text) {
            LWARN("LDatabase::ReadCsvSetFromFilenameArray(): can't open: %s\n",
                  fileName ? fileName : "(null)");
            continue;
        }
        // The stream takes over text. This loop deletes it only if it did not open; otherwise it
        // goes to ReadCsvDatabase and is not touched here again.
        auto* stream = new CsvTextStream(text, file->m_size, fileName);
        if (!stream->IsOpen()) {
            LWARN("LDatabase::ReadCsvSetFromFilenameArray(): can't open: %s\n", fileName);
            delete stream;
            continue;
        }
        if (!LHandParserDb::ReadCsvDatabase(parser, stream, dataClass, *this)) result = false;
    }
    return result;
}

bool LDatabase::ReadCsvSetFromFilename(const char* fileName, const LDataClass* dataClass) {
    return ReadCsvSetFromFilenameArray(&fileName, 1, dataClass);
}

LDatabase* FindDatabase(const char* name) {
    if (!name) return nullptr;
    for (LDatabase* db : DatabaseList())
        if (db->GetName().EqualsNoCase(name)) return db;
    return nullptr;
}

int32_t GetDatabaseCount() { return DatabaseList().Count(); }

LDatabase* GetDatabase(int32_t index) {
    LGlobalDynArray<LDatabase*>& list = DatabaseList();
    return index >= 0 && index < list.Count() ? list[index] : nullptr;
}

void ClearDatabaseList() { DatabaseList().FreeStorage(); }

// LDatabaseTyped calls this once, in its constructor, so the class must be registered before the
// database is built. An unregistered class gives null without a warning.
const LDataClass* LookupRecordClass(const char* className, int32_t size) {
    const LDataClass* cls = FindDataClassByName(className);
    if (cls && cls->GetSize() != size) {
        LWARN("LDatabaseTyped: DATACLASS %s is %d bytes, its record type %d; the class is not used\n",
              className, int(cls->GetSize()), int(size));
        return nullptr;
    }
    return cls;
}
