/*
 * Keeps one process-wide index of game files, hashed by lower-case name, and serves their
 * contents. ItemCacheRebuild makes the folder records, scans them in order into the bucket chains,
 * then sorts and numbers the entries of the odf folders; OdfId is a number into that sorted list,
 * so the index has to be built before names can become ids. ItemCacheGetItem looks in the released
 * slots before it reads the file, from the data file system or from disk. Entries live in an arena
 * until ItemCacheClear, so names and entry pointers handed out last no longer than the index.
 */
#include "services/OdfId.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/LDynArray.h"
#include "core/LFileSystem.h"
#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LMemory.h"
#include "platform/PlatFiles.h"
#include "services/FileReader.h"
#include "services/Language.h"
#include "services/SRandom.h"

struct ItemCacheFolder {
    LStr m_path;  // as listed ("odf\ships"); "." for the root
    bool m_replace = false;
};

namespace {

// Order is precedence: folders are scanned from the top and a lookup takes the first entry of a
// name, so a file in addon hides one of the same name in odf\ships.
const char* const kGameFolders[] = {
    ".",
    "addon",
    "odf\\ships",
    "odf\\commands",
    "odf\\explosions",
    "odf\\other",
    "odf\\chunkgen",
    "odf\\stations",
    "odf\\special_weapons",
    "odf\\weapons\\vorlance",
    "odf\\weapons\\vexon",
    "odf\\weapons\\pulse",
    "odf\\default fleets",
    "misc",
    "sol",
    "animations",
    "sounds\\effects",
    "sounds\\music",
    "objectives",
    "timelines",
};

const char* const kVoiceFolders[] = {
    "cineractive",
    "ingame",
    "captains",
    "captains\\Skarn",
    "captains\\Concord",
    "captains\\Concord\\Qir",
    "captains\\Concord\\Vym",
    "captains\\Concord\\Zan",
    "captains\\Varrak",
    "captains\\Sorvani",
};

struct ItemCacheState {
    ItemCacheEntry* buckets[kItemCacheBuckets] = {};
    LDynArrayBase<ItemCacheFolder*> folders;
    LDynArrayBase<ItemCacheEntry*> ids;
    GenericItem* released[kItemCacheReleasedSlots] = {};
    // Holds the entries, which are freed together by ItemCacheClear; no entry is freed by itself,
    // not even a replaced one.
    LMemoryArena entries{8192};
};

ItemCacheState& State() {
    // Never destroyed: items released during static destruction still find it.
    static ItemCacheState* s_state = new ItemCacheState;
    return *s_state;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-cases name into out (kItemCacheMaxName + 1 bytes); false when it
// does not fit or is empty.
bool LowerName(const char* name, char* out) {
    if (!name || !*name) return false;
    size_t n = 0;
    for (; name[n]; ++n) {
        if (n >= static_cast<size_t>(kItemCacheMaxName)) return false;
        out[n] = LowerAscii(name[n]);
    }
    out[n] = '\0';
    return true;
}

ItemCacheEntry* FindEntry(const char* lowerName) {
    for (ItemCacheEntry* e = State().buckets[ItemCacheBucketOf(lowerName)]; e; e = e->m_next)
        if (!std::strcmp(e->m_name, lowerName)) return e;
    return nullptr;
}

ItemCacheEntry* NewEntry(const char* lowerName, ItemCacheFolder* folder) {
    const size_t length = std::strlen(lowerName);
    // The struct already counts one character of m_name, which leaves room for the zero: a
    // 9-character name needs 10 bytes from m_name on.
    void* memory = State().entries.Alloc(static_cast<int32_t>(sizeof(ItemCacheEntry) + length));
    ItemCacheEntry* entry = static_cast<ItemCacheEntry*>(memory);
    entry->m_next = nullptr;
    entry->m_folder = folder;
    entry->m_number = 0;
    std::memcpy(entry->m_name, lowerName, length + 1);
    return entry;
}

void AppendToBucket(ItemCacheEntry* entry) {
    // Walks to the end of the chain, so an entry from an earlier folder stays in front of a later
    // one of the same name.
    ItemCacheEntry** link = &State().buckets[ItemCacheBucketOf(entry->m_name)];
    while (*link) link = &(*link)->m_next;
    *link = entry;
}

ItemCacheFolder* AddFolder(const char* path) {
    ItemCacheFolder* folder = new ItemCacheFolder;
    folder->m_path.Set(path);
    State().folders.AddPointer(folder);
    return folder;
}

LFileSystem::Directory* FolderDirectory(const ItemCacheFolder* folder) {
    // A null folder stands for the root, the case of a file added under a folder path that is not
    // listed.
    if (!g_pDataFileSystem || !folder) return g_pDataFileSystem ? g_pDataFileSystem->GetRoot() : nullptr;
    if (folder->m_path.Equals(".")) return g_pDataFileSystem->GetRoot();
    return g_pDataFileSystem->FindDirectory(folder->m_path.c_str());
}

void ScanFolder(ItemCacheFolder* folder) {
    LFileSystem::Directory* dir = FolderDirectory(folder);
    if (!dir) return;
    char lower[kItemCacheMaxName + 1];
    for (LFileSystem::File* file : dir->m_files) {
        const char* name = file->m_name.c_str();
        if (name[0] == '.') continue;  // hidden
        if (!LowerName(name, lower)) continue;
        AppendToBucket(NewEntry(lower, folder));
    }
}

bool StartsWithOdf(const LStr& path) {
    const char* p = path.c_str();
    // Each test guards the next: a path shorter than three characters, such as ".", fails before a
    // byte beyond its zero is read.
    return LowerAscii(p[0]) == 'o' && LowerAscii(p[1]) == 'd' && LowerAscii(p[2]) == 'f';
}

void DropReleased() {
    for (GenericItem*& slot : State().released) {
        if (slot) slot->Destroy();
        slot = nullptr;
    }
}

// Reads the entry's file whole; a file that can't be read gives no bytes.
uint8_t* ReadEntry(const ItemCacheEntry* entry, const char* askedName, uint32_t& length) {
    length = 0;
    if (!g_pDataFileSystem) return nullptr;
    LFileSystem::Directory* dir = FolderDirectory(entry->m_folder);
    LFileSystem::File* file =
        dir ? g_pDataFileSystem->FindFileInDirectory(entry->m_name, dir->m_path.c_str()) : nullptr;
    if (file) {
        uint8_t* bytes = new (std::nothrow) uint8_t[size_t(file->m_size) + 1];
        if (!bytes) return nullptr;
        if (!g_pDataFileSystem->LoadFile(file, bytes, file->m_size + 1)) {
            delete[] bytes;
            return nullptr;
        }
        bytes[file->m_size] = 0;
        length = file->m_size;
        return bytes;
    }
    // A file added at run time that the data file system has not scanned.
    LStr path(g_pDataFileSystem->GetRootPath());
    // With the root data, the folder odf\ships and the name a.odf this builds
    // data\odf\ships\a.odf; an empty root or the folder "." adds no separator.
    if (!path.IsEmpty()) path.Append("\\");
    if (entry->m_folder && !entry->m_folder->m_path.Equals(".")) {
        path.Append(entry->m_folder->m_path.c_str());
        path.Append("\\");
    }
    path.Append(entry->m_name);
    plat::FileStream stream;
    if (!stream.Open(plat::ResolvePath(path.c_str()).c_str(), "rb")) {
        LLOG(LogDefaultSource(), LOG_LOG, "ItemCacheGetItem(): can't open %s\n", askedName);
        return nullptr;
    }
    const int64_t size = stream.GetSize();
    if (size < 0 || size >= int64_t(UINT32_MAX)) return nullptr;
    uint8_t* bytes = new (std::nothrow) uint8_t[size_t(size) + 1];
    if (!bytes) return nullptr;
    // A short read counts as a failure, so a partly filled buffer is not handed out.
    if (stream.Read(bytes, size_t(size)) != size_t(size)) {
        delete[] bytes;
        return nullptr;
    }
    bytes[size] = 0;
    length = uint32_t(size);
    return bytes;
}

}  // namespace

// --- items ---

GenericItem::GenericItem(const char* name, uint8_t* bytes, uint32_t length)
    : m_bytes(bytes), m_length(length), m_name(name) {}

GenericItem::~GenericItem() { delete[] m_bytes; }

void GenericItem::Destroy() { delete this; }

void GenericItem::Release() {
    // A count of 0 means the item already sits in a slot; entering it twice would lead to deleting
    // it twice.
    if (m_refCount <= 0) return;
    if (--m_refCount > 0) return;
    GenericItem** slots = State().released;
    // A full set gives up its oldest item first: with A B C D in the slots, releasing E destroys D
    // and leaves E A B C. The released item stays alive at count 0 until it is taken again or
    // pushed out.
    if (slots[kItemCacheReleasedSlots - 1]) slots[kItemCacheReleasedSlots - 1]->Destroy();
    for (int i = kItemCacheReleasedSlots - 1; i > 0; --i) slots[i] = slots[i - 1];
    slots[0] = this;
}

// --- the index ---

uint32_t ItemCacheBucketOf(const char* lowerName) {
    // The bucket count is a power of two, so the mask keeps the low ten bits, 0 to 1023.
    return LHashStringShiftXor(lowerName) & (kItemCacheBuckets - 1);
}

void ItemCacheClear() {
    ItemCacheState& s = State();
    DropReleased();
    for (ItemCacheFolder* folder : s.folders) delete folder;
    s.folders.FreeStorage();
    s.ids.FreeStorage();
    s.entries.FreeAll();
    // The chains point into the arena just freed, so the heads must go too. Items that callers
    // still hold own their bytes and survive.
    for (ItemCacheEntry*& bucket : s.buckets) bucket = nullptr;
}

void ItemCacheRebuild() {
    // A second build starts from nothing, as after ItemCacheClear.
    ItemCacheClear();
    ItemCacheState& s = State();

    for (const char* path : kGameFolders) AddFolder(path);
    const char* voiceBase =
        GetLanguageCode() == LANGUAGE_GERMAN ? "sounds\\voiceover_de\\" : "sounds\\voiceover\\";
    for (const char* sub : kVoiceFolders) {
        LStr path(voiceBase);
        path.Append(sub);
        AddFolder(path.c_str());
    }
    for (ItemCacheFolder* folder : s.folders) ScanFolder(folder);

    for (ItemCacheEntry* bucket : s.buckets)
        for (ItemCacheEntry* e = bucket; e; e = e->m_next)
            if (e->m_folder && StartsWithOdf(e->m_folder->m_path)) s.ids.AddPointer(e);
    std::sort(s.ids.begin(), s.ids.end(), [](const ItemCacheEntry* a, const ItemCacheEntry* b) {
        return std::strcmp(a->m_name, b->m_name) < 0;  // bytes as unsigned values
    });
    for (int32_t p = 0; p < s.ids.Count(); ++p) {
        // Counting from 1 leaves 0 free for no id: a.odf, b.odf and c.odf get 1, 2 and 3.
        s.ids[p]->m_number = static_cast<uint32_t>(p + 1);
        LLOG(LOG_NET_XBOX, LOG_LOG, "%04d:: itemcache('%s')...\n", p + 1, s.ids[p]->m_name);
    }
}

bool ItemCacheHasFile(const char* name) {
    char lower[kItemCacheMaxName + 1];
    return LowerName(name, lower) && FindEntry(lower);
}

bool ItemCacheIsBuilt() { return State().folders.Count() > 0; }

void ItemCacheListNames(std::vector<std::string>& out) {
    out.clear();
    for (const ItemCacheEntry* bucket : State().buckets)
        for (const ItemCacheEntry* e = bucket; e; e = e->m_next)
            if (FindEntry(e->m_name) == e) out.emplace_back(e->m_name);
    std::sort(out.begin(), out.end());
}

const char* ItemCacheGetFolder(const char* name) {
    char lower[kItemCacheMaxName + 1];
    if (!LowerName(name, lower)) return nullptr;
    const ItemCacheEntry* e = FindEntry(lower);
    // Also null for a listed file without a folder record; the text belongs to the record and goes
    // with it.
    return e && e->m_folder ? e->m_folder->m_path.c_str() : nullptr;
}

ItemCacheEntry* ItemCacheAddFile(const char* name, const char* folderPath, bool* accepted) {
    if (accepted) *accepted = false;
    char lower[kItemCacheMaxName + 1];
    // A peer names the file: only a bare name may come in.
    const bool bare = name && name[0] != '.' && !std::strpbrk(name, "\\/:") && LowerName(name, lower);
    // A refused name returns null just as a new one does; accepted is what tells them apart.
    if (!bare) {
        LLOG(LogDefaultSource(), LOG_WARN, "ItemCacheAddFile(): refused file name \"%s\"\n",
             name ? name : "");
        return nullptr;
    }
    ItemCacheState& s = State();
    // A released copy of an earlier file of this name would be served in
    // place of the new bytes.
    for (int i = 0; i < kItemCacheReleasedSlots; ++i) {
        GenericItem* item = s.released[i];
        if (!item || !EqualsNoCase(item->GetName(), lower)) continue;
        item->Destroy();
        for (int j = i; j < kItemCacheReleasedSlots - 1; ++j) s.released[j] = s.released[j + 1];
        s.released[kItemCacheReleasedSlots - 1] = nullptr;
        // The shift has moved the next item into slot i, so the same slot is looked at again.
        --i;
    }
    ItemCacheFolder* folder = nullptr;
    for (ItemCacheFolder* f : s.folders)
        if (folderPath && EqualsNoCase(f->m_path.c_str(), folderPath)) {
            folder = f;
            break;
        }
    // The new entry keeps number 0 and stays out of the id list, so ids already given out do not
    // move.
    ItemCacheEntry* entry = NewEntry(lower, folder);
    ItemCacheEntry* replaced = nullptr;
    ItemCacheEntry** link = &s.buckets[ItemCacheBucketOf(lower)];
    // link ends on the pointer that leads to the replaced entry or, with none, on the null at the
    // chain's end; the one store below serves both. The new entry takes the old one's place in the
    // chain.
    for (; *link; link = &(*link)->m_next) {
        if (!std::strcmp((*link)->m_name, lower)) {
            replaced = *link;
            entry->m_next = replaced->m_next;
            replaced->m_next = nullptr;
            break;
        }
    }
    *link = entry;
    if (accepted) *accepted = true;
    return replaced;
}

GenericItem* ItemCacheGetItem(const char* name) {
    if (!name) return nullptr;
    ItemCacheState& s = State();
    // Releases and removals keep the slots packed from 0, so the first empty one ends the search.
    // An item still in use is not found here: asking for its name again reads a second copy.
    for (int i = 0; i < kItemCacheReleasedSlots && s.released[i]; ++i) {
        GenericItem* item = s.released[i];
        if (!EqualsNoCase(item->GetName(), name)) continue;
        for (int j = i; j < kItemCacheReleasedSlots - 1; ++j) s.released[j] = s.released[j + 1];
        s.released[kItemCacheReleasedSlots - 1] = nullptr;
        item->AddRef();
        return item;
    }
    char lower[kItemCacheMaxName + 1];
    if (!LowerName(name, lower)) return nullptr;
    const ItemCacheEntry* entry = FindEntry(lower);
    if (!entry) return nullptr;
    uint32_t length = 0;
    uint8_t* bytes = ReadEntry(entry, name, length);
    // A listed file that can't be read still gives an item, with null data and size 0; callers
    // must test for that and not for a null item alone.
    return new GenericItem(name, bytes, length);
}

GenericItem* ItemCacheReleasedSlot(int slot) {
    return slot >= 0 && slot < kItemCacheReleasedSlots ? State().released[slot] : nullptr;
}

int32_t OdfIdCount() { return State().ids.Count(); }

// --- OdfId ---

uint32_t OdfId::SetName(const char* name) {
    m_id = 0;
    if (!name || !*name) return 0;
    char lower[kMaxName + 1];
    size_t n = std::strlen(name);
    const bool hasDot = std::strchr(name, '.') != nullptr;
    // The limit counts the extension to be added: 59 characters without a full stop fit, 60 do
    // not.
    if (n + (hasDot ? 0 : 4) > static_cast<size_t>(kMaxName)) return 0;
    for (size_t i = 0; i < n; ++i) lower[i] = LowerAscii(name[i]);
    if (!hasDot) {
        std::memcpy(lower + n, ".odf", 4);
        n += 4;
    }
    lower[n] = '\0';
    // A listed file outside the odf folders carries number 0, so the id stays 0 although the file
    // is found.
    if (const ItemCacheEntry* e = FindEntry(lower)) m_id = e->m_number;
    return m_id;
}

const char* OdfId::GetName() const {
    const ItemCacheState& s = State();
    if (m_id == 0 || m_id > static_cast<uint32_t>(s.ids.Count())) return "";
    return s.ids[static_cast<int32_t>(m_id - 1)]->m_name;
}

const char* OdfId::GetBaseName(char* buffer, int size) const {
    if (!buffer || size <= 0) return buffer;
    const char* name = GetName();
    int n = 0;
    while (name[n] && name[n] != '.' && n < size - 1) {
        buffer[n] = name[n];
        ++n;
    }
    buffer[n] = '\0';
    return buffer;
}

// Saved as the base name: "PrjIdLen" (its length + 1), then the name and its
// zero under the caller's key.
bool OdfId::Save(FileWriter& writer, const char* key) const {
    char base[kMaxName + 1];
    GetBaseName(base, sizeof(base));
    // Writes ship1.odf as the length 6 and the text ship1. The number itself is not saved, because
    // it shifts when the set of files changes.
    const uint16_t length = static_cast<uint16_t>(std::strlen(base) + 1);
    const bool lengthWritten = FileWriteUShorts(writer, &length, 2, "PrjIdLen");
    const bool nameWritten = FileWriteString(writer, base, length, key);
    return lengthWritten && nameWritten;
}

bool OdfId::Load(FileReader& reader) {
    constexpr int32_t kFirstLongNameVersion = 2067;
    if (reader.GetVersion() < kFirstLongNameVersion) {
        char shortName[8];
        const bool ok = FileReadShortNames(reader, shortName);
        // The old form is eight characters that need not end in a zero, so a ninth is added.
        char name[9];
        std::memcpy(name, shortName, 8);
        name[8] = '\0';
        SetName(name);
        return ok;
    }
    uint16_t length = 0;
    if (!FileReadUShorts(reader, &length, 2)) {
        m_id = 0;
        return false;
    }
    char name[kMaxName + 1];
    // The length counts the zero, so 1 to 64 is valid; it must be checked before the read, which
    // fills name with that many bytes.
    if (length == 0 || length > sizeof(name)) {
        LWARN("OdfId::Load(): name length %u out of range\n", unsigned(length));
        m_id = 0;
        return false;
    }
    if (!FileReadString(reader, name, length)) {
        m_id = 0;
        return false;
    }
    // Puts a zero at the end whatever the file held there. An unknown name still loads
    // successfully, with id 0.
    name[length - 1] = '\0';
    SetName(name);
    return true;
}
