/*
 * Keeps an index in memory of a disk tree, with further folders and zip archives mounted into it,
 * and loads file contents through that index. The constructor scans the root; mounts, new folders
 * and rescans later go through the same node and entry builders. An entry is found by hashed name
 * or through its folder, and folders are found by hashed path. New entries join the end of their
 * hash chain, so the earliest one wins among equal names. Loading reads from disk or from an open
 * archive and refuses data whose length differs from the recorded size.
 */
#include "core/LFileSystem.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/LFilePath.h"
#include "core/LHashString.h"
#include "core/LLog.h"
#include "core/LMemory.h"
#include "platform/PlatFiles.h"

LFileSystem* g_pDataFileSystem = nullptr;
LFileSystem* g_pSaveFileSystem = nullptr;

namespace {

// Scans, mounts and rescans report to the first source; the line for each folder and file goes to
// the second, as a large tree produces very many of them.
LogSource s_logGen("FileSystem_Gen");
LogSource s_logDetail("FileSystem_Detail");

// File entries of every file system; 128 per chunk.
LMemoryPool& EntryPool() {
    // Entries are built in place in the pool's storage, so they must be destroyed by an explicit
    // destructor call and Free, not by delete.
    static LMemoryPool s_pool(static_cast<int32_t>(sizeof(LFileSystem::File)), 128);
    return s_pool;
}

inline char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Locale-free ordering without regard to case.
int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Bytes compare as unsigned, so those above 127 sort after ASCII. Letters fold to upper
        // case, which puts '_' (95) after them: "ab" sorts before "a_".
        const unsigned char ca = static_cast<unsigned char>(FoldCase(*a));
        const unsigned char cb = static_cast<unsigned char>(FoldCase(*b));
        if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

bool EqualsNoCaseN(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
        // Both texts end here, since the characters matched; reading on would pass their
        // terminators.
        if (a[i] == 0) return true;
    }
    return true;
}

// File names are hashed eight bytes at a time (LHashStringWordsNoCase): the
// library's LHashStringNoCase folds every name into about 15 bits and piles
// tens of thousands of similar data names into a few hundred buckets.
// Nothing stored depends on these values.
inline char FoldPathChar(char c) { return c == '/' ? '\\' : FoldCase(c); }

// Mixes higher bits into the low ones that the mask keeps. The mask spreads over the whole table
// only while kFileBuckets is a power of two.
inline uint32_t BucketOfHash(uint32_t h) { return (h ^ (h >> 14)) & (LFileSystem::kFileBuckets - 1); }

// Equal without regard to case over n bytes of given; stored has exactly n
// bytes. Names given as they were scanned compare byte for byte.
bool NameEquals(const LStr& stored, const char* given, size_t n) {
    // The length test comes first so that the comparisons stay inside stored. It also lets given
    // be a piece of a longer text without a terminator at n.
    if (static_cast<size_t>(stored.GetLength()) != n) return false;
    const char* a = stored.c_str();
    return std::memcmp(a, given, n) == 0 || EqualsNoCaseN(a, given, n);
}

// Equal without regard to case, '/' and '\' alike, over n bytes of given;
// stored has exactly n bytes.
bool PathEqualsN(const LStr& stored, const char* given, size_t n) {
    if (static_cast<size_t>(stored.GetLength()) != n) return false;
    const char* a = stored.c_str();
    for (size_t i = 0; i < n; ++i)
        if (FoldPathChar(a[i]) != FoldPathChar(given[i])) return false;
    return true;
}

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsolutePath(const char* name) {
    if (IsSeparator(name[0])) return true;
    const size_t n = std::strlen(name);
    // A drive needs something after the colon: "C:\x" and "C:x" count as absolute, "C:" alone does
    // not.
    return n > 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// The text after the last separator, ignoring trailing ones.
LStr LastComponent(const char* path) {
    // "data\maps\" gives "maps"; a text made of separators only gives an empty result.
    size_t end = std::strlen(path);
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !IsSeparator(path[begin - 1])) --begin;
    LStr out;
    out.Assign(path + begin, static_cast<int>(end - begin));
    return out;
}

// Inserts element at index of an array of pointers.
template <typename T>
void InsertAt(LDynArrayBase<T*>& array, int32_t index, T* element) {
    const int32_t old = array.Extend(1);
    // A negative result is taken as a failed extension and the element is not inserted. Otherwise
    // it is the old count, which tells how many pointers must move up.
    if (old < 0) return;
    T** data = array.Data();
    std::memmove(data + index + 1, data + index, sizeof(T*) * static_cast<size_t>(old - index));
    data[index] = element;
}

// Removes the element at index; the storage is resized to the new count.
template <typename T>
void RemoveAt(LDynArrayBase<T*>& array, int32_t index) {
    T** data = array.Data();
    const int32_t count = array.Count();
    // Closes the gap by moving the count - index - 1 later pointers down, which keeps the order
    // that UpperBound relies on.
    std::memmove(data + index, data + index + 1, sizeof(T*) * static_cast<size_t>(count - index - 1));
    array.SetSize(count - 1);
}

// First index whose name orders after name (without case).
template <typename T>
int32_t UpperBound(const LDynArrayBase<T*>& array, const char* name) {
    // Binary search, valid only on an array already sorted by CompareNoCase. The <= steps past
    // equal names, so a new element lands behind those already there.
    int32_t lo = 0, hi = array.Count();
    while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (CompareNoCase(array[mid]->m_name.c_str(), name) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <typename T>
int32_t IndexOf(const LDynArrayBase<T*>& array, const T* element) {
    // Runs from the end because RemoveDirectoriesAndFiles removes subfolders last to first, so the
    // wanted one is usually met at once.
    for (int32_t i = array.Count() - 1; i >= 0; --i)
        if (array[i] == element) return i;
    return -1;
}

LFileSystem::File* FindInDirectoryArray(const LFileSystem::Directory* dir, const char* name) {
    // Compares one by one and so does not depend on the order, which matters while ScanDirectory
    // has yet to sort the list.
    for (LFileSystem::File* f : dir->m_files)
        if (f->m_name.EqualsNoCase(name)) return f;
    return nullptr;
}

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysSince1601(int year, int month, int day) {
    // Years are counted from March, so that a leap day falls at the end of its year. For
    // 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 -
    // 719468 is 0, and the result is 134774.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t daysSince1970 = era * 146097 + doe - 719468;
    return daysSince1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

class ExtSetMatchingVisitor : public LFileSystem::Directory::Visitor {
public:
    ExtSetMatchingVisitor(LDynArrayBase<LFileSystem::File*>& out, const char* const* extensions, int count)
        : m_out(out), m_extensions(extensions), m_count(count) {}

    void Visit(LFileSystem::Directory* directory) override {
        for (LFileSystem::File* f : directory->m_files) {
            const char* dot = std::strrchr(f->m_name.c_str(), '.');
            if (!dot) continue;
            for (int i = 0; i < m_count; ++i) {
                // The comparison starts after the dot, so extensions are given without one; null
                // entries are skipped. The break keeps a file from being added twice when two
                // listed extensions match it.
                if (m_extensions[i] && CompareNoCase(dot + 1, m_extensions[i]) == 0) {
                    m_out.AddPointer(f);
                    break;
                }
            }
        }
    }

private:
    LDynArrayBase<LFileSystem::File*>& m_out;
    const char* const* m_extensions;
    int m_count;
};

}  // namespace

// One mounted zip, owned by the file system's m_archives list. The handle stays open until the
// file system is destroyed, as later reads go through it. Entries hold indexes into m_members, so
// its elements must not be moved or removed.
struct LFileSystem::Archive {
    LStr m_diskPath;
    unzFile m_zip = nullptr;
    LDynArrayBase<unz64_file_pos> m_members;  // indexed by File::m_archiveIndex
    Archive* m_next = nullptr;
};

// --- File and Directory ---

const char* LFileSystem::File::GetFullPath(LStr& out) const {
    // A folder's m_path ends in '\', so the name can be appended directly. The returned pointer
    // belongs to out and is good only until out changes.
    out.Set(m_directory ? m_directory->m_path.c_str() : "");
    out.Append(m_name.c_str());
    return out.c_str();
}

const char* LFileSystem::File::GetDiskPath(LStr& out) const {
    // Differs from the full path for mounted folders: an entry at data\maps\a.txt may lie on disk
    // at D:\mods\maps\a.txt.
    out.Set(m_directory ? m_directory->m_diskPath.c_str() : "");
    out.Append(m_name.c_str());
    return out.c_str();
}

void LFileSystem::Directory::Accept(Visitor& visitor) {
    // The folder itself comes before its subfolders, which follow in their sorted order.
    visitor.Visit(this);
    for (int32_t i = 0; i < m_subdirectories.Count(); ++i) m_subdirectories[i]->Accept(visitor);
}

int LFileSystem::Directory::FindFilesWithExtensions(LDynArrayBase<File*>& out, const char* const* extensions,
                                                    int extensionCount) {
    ExtSetMatchingVisitor visitor(out, extensions, extensionCount);
    Accept(visitor);
    // Matches are appended, so the returned count includes whatever out held before the call.
    return out.Count();
}

// --- construction ---

LFileSystem::LFileSystem(const char* rootPath) : m_rootPath(rootPath ? rootPath : "") {
    // The trailing () sets each bucket to null, which marks it as empty. The tables must exist
    // before CompleteScan, as the scan links entries and folders into them.
    m_fileTable = new File*[kFileBuckets]();
    m_fileTails = new File*[kFileBuckets]();
    m_dirTable = new Directory*[kDirBuckets]();
    CompleteScan();
}

LFileSystem::~LFileSystem() {
    LMemoryPool& pool = EntryPool();
    // Each folder is in this table and lists its own files, so one pass reaches them all. Nothing
    // is unlinked one by one because the tables are dropped as a whole afterwards.
    for (uint32_t b = 0; b < kDirBuckets; ++b) {
        Directory* dir = m_dirTable[b];
        while (dir) {
            // The link is read before the folder that holds it is deleted.
            Directory* next = dir->m_next;
            for (File* f : dir->m_files) {
                f->~File();
                pool.Free(f);
            }
            delete dir;
            dir = next;
        }
    }
    while (m_archives) {
        Archive* next = m_archives->m_next;
        if (m_archives->m_zip) unzClose(m_archives->m_zip);
        delete m_archives;
        m_archives = next;
    }
    delete[] m_fileTable;
    delete[] m_fileTails;
    delete[] m_dirTable;
}

void LFileSystem::CompleteScan() {
    LLOG(s_logGen, LOG_LOG, "LFileSystem::CompleteScan: scanning from root: %s\n", m_rootPath.c_str());
    ScanDirectory(m_rootPath.c_str(), nullptr, false, 1);
    LLOG(s_logGen, LOG_LOG, "LFileSystem::CompleteScan: root scan of %s complete\n", m_rootPath.c_str());
}

// --- lookup ---

uint32_t LFileSystem::FileNameHash(const char* text) {
    return LHashStringWordsNoCase(text, std::strlen(text));
}

// Entries whose hash differs are passed over without touching their names.
LFileSystem::File* LFileSystem::FindFileHashed(const char* name, size_t length, uint32_t hash) const {
    for (File* f = m_fileTable[BucketOfHash(hash)]; f; f = f->m_next)
        if (f->m_hash == hash && NameEquals(f->m_name, name, length)) return f;
    return nullptr;
}

LFileSystem::File* LFileSystem::FindFile(const char* name) const {
    // Takes a bare name only. Stored names have no folder part, so a path with separators finds
    // nothing here and belongs in FindFileByPath.
    if (!name) return nullptr;
    const size_t length = std::strlen(name);
    return FindFileHashed(name, length, LHashStringWordsNoCase(name, length));
}

LFileSystem::File* LFileSystem::FindFileInDirectoryN(const char* name, const char* directoryPath,
                                                     size_t directoryLength) const {
    // The folder text must be spelled as in m_path, with '\' between parts and at the end; only
    // case is ignored. The name must not be null, which the public variant checks.
    const size_t length = std::strlen(name);
    const uint32_t hash = LHashStringWordsNoCase(name, length);
    for (File* f = m_fileTable[BucketOfHash(hash)]; f; f = f->m_next) {
        if (f->m_hash != hash || !NameEquals(f->m_name, name, length)) continue;
        const LStr& path = f->m_directory->m_path;
        if (static_cast<size_t>(path.GetLength()) == directoryLength &&
            EqualsNoCaseN(path.c_str(), directoryPath, directoryLength))
            return f;
    }
    return nullptr;
}

LFileSystem::File* LFileSystem::FindFileInDirectory(const char* name, const char* directoryPath) const {
    if (!name || !directoryPath) return nullptr;
    return FindFileInDirectoryN(name, directoryPath, std::strlen(directoryPath));
}

// The name after the last separator is hashed; candidates must match its
// hash and name before their folder's path is compared.
LFileSystem::File* LFileSystem::FindFileByPath(const char* path) const {
    if (!path) return nullptr;
    const size_t length = std::strlen(path);
    if (length > static_cast<size_t>(LStr::kMaxLength)) return nullptr;
    const char* name = path + length;
    while (name > path && !IsSeparator(name[-1])) --name;
    const size_t nameLength = static_cast<size_t>(path + length - name);
    const uint32_t hash = LHashStringWordsNoCase(name, nameLength);
    // Without a separator there is no folder to match, and the oldest entry of that name in any
    // folder is returned.
    if (name == path) return FindFileHashed(name, nameLength, hash);
    // The folder part keeps its last separator, as m_path does: "data/maps/a.txt" has a folder
    // length of 10, the same as "data\maps\". The path is compared where it stands, without
    // building a string.
    const size_t folderLength = static_cast<size_t>(name - path);
    for (File* f = m_fileTable[BucketOfHash(hash)]; f; f = f->m_next) {
        if (f->m_hash != hash) continue;
        const Directory* folder = f->m_directory;
        // Both texts are wanted: ask for the folder's while the name compares.
        __builtin_prefetch(folder);
        if (NameEquals(f->m_name, name, nameLength) && PathEqualsN(folder->m_path, path, folderLength))
            return f;
    }
    return nullptr;
}

LFileSystem::Directory* LFileSystem::FindDirectory(const char* path) const {
    // A path too long for a string would be cut to nothing: the root.
    if (!path || std::strlen(path) >= static_cast<size_t>(LStr::kMaxLength)) return nullptr;
    LStr key(path);
    key.ReplaceChar('/', '\\', 0);
    // Brings the path into the form of m_path: "/data/maps" becomes "data\maps\". Empty text
    // becomes "\" and then, with its leading '\' skipped, empty again, which matches only a folder
    // whose own path is empty.
    if (key.GetLength() == 0 || key.c_str()[key.GetLength() - 1] != '\\') key.Append("\\");
    const char* text = key.c_str();
    if (*text == '\\') ++text;
    for (Directory* d = m_dirTable[LHashStringNoCase(text) & (kDirBuckets - 1)]; d; d = d->m_next)
        if (d->m_path.EqualsNoCase(text)) return d;
    return nullptr;
}

// --- tables ---

LFileSystem::File* LFileSystem::NewFile(const char* name, Directory* directory, uint32_t size,
                                        uint64_t writeTime) {
    // The entry joins the name table here but not its folder's m_files. The caller must add it
    // there, or neither the destructor nor a removal will reach it.
    File* f = new (EntryPool().Alloc()) File();
    f->m_writeTimeLow = static_cast<uint32_t>(writeTime);
    f->m_writeTimeHigh = static_cast<uint32_t>(writeTime >> 32);
    f->m_name.Set(name);
    f->m_directory = directory;
    f->m_size = size;
    f->m_archive = nullptr;
    // A new entry counts as a disk file; MountArchive sets both archive fields afterwards.
    f->m_archiveIndex = -1;
    f->m_next = nullptr;
    f->m_hash = FileNameHash(name);
    const uint32_t b = BucketOfHash(f->m_hash);
    // The tail pointer makes appending cheap on long chains. Adding at the front instead would let
    // later duplicates hide earlier ones from FindFile.
    if (m_fileTails[b])
        m_fileTails[b]->m_next = f;
    else
        m_fileTable[b] = f;
    m_fileTails[b] = f;
    return f;
}

void LFileSystem::InsertFileSorted(Directory* directory, File* file) {
    InsertAt(directory->m_files, UpperBound(directory->m_files, file->m_name.c_str()), file);
}

void LFileSystem::UnlinkFile(File* file) {
    // The chain has single links, so it is walked to find the predecessor. The caller must drop
    // the pointer from the folder's m_files, since the entry is freed here.
    const uint32_t b = BucketOfHash(file->m_hash);
    File* prev = nullptr;
    for (File* f = m_fileTable[b]; f; prev = f, f = f->m_next) {
        if (f != file) continue;
        if (prev)
            prev->m_next = f->m_next;
        else
            m_fileTable[b] = f->m_next;
        // Without this the tail would point to the freed entry, and the next NewFile in this
        // bucket would write into it.
        if (m_fileTails[b] == f) m_fileTails[b] = prev;
        break;
    }
    file->~File();
    EntryPool().Free(file);
}

void LFileSystem::UnlinkDirectoryFromTable(Directory* directory) {
    // The bucket comes from m_path, which must therefore stay unchanged for as long as the folder
    // is linked.
    const uint32_t b = LHashStringNoCase(directory->m_path.c_str()) & (kDirBuckets - 1);
    Directory* prev = nullptr;
    for (Directory* d = m_dirTable[b]; d; prev = d, d = d->m_next) {
        if (d != directory) continue;
        if (prev)
            prev->m_next = d->m_next;
        else
            m_dirTable[b] = d->m_next;
        return;
    }
}

void LFileSystem::LinkDirectory(Directory* directory, Directory* parent) {
    directory->m_parent = parent;
    // m_path and m_name must be complete before this call: the first picks the bucket, the second
    // the place among the parent's subfolders. FindDirectory and UnlinkDirectoryFromTable must use
    // the same hash.
    const uint32_t b = LHashStringNoCase(directory->m_path.c_str()) & (kDirBuckets - 1);
    Directory** slot = &m_dirTable[b];
    while (*slot) slot = &(*slot)->m_next;
    *slot = directory;
    // A folder without a parent becomes the root of the tree.
    if (parent)
        InsertAt(parent->m_subdirectories, UpperBound(parent->m_subdirectories, directory->m_name.c_str()),
                 directory);
    else
        m_root = directory;
}

LFileSystem::Directory* LFileSystem::NewDirectory(const char* name, Directory* parent, bool explicitDisk) {
    Directory* dir = new Directory();
    const char* parentPath = parent ? parent->m_path.c_str() : "";
    if (explicitDisk || IsAbsolutePath(name)) {
        // The disk folder is given; the node is named after its last component.
        dir->m_diskPath.Set(name);
        LStrEnsureTrailingBackslash(dir->m_diskPath);
        dir->m_name = LastComponent(name);
        dir->m_absolute = 1;
    } else {
        // The disk folder follows the parent's (for the data root, the path
        // inside the file system relative to the working directory).
        dir->m_name.Set(name);
        dir->m_diskPath.Set(parent ? parent->m_diskPath.c_str() : "");
        dir->m_diskPath.Append(name);
        LStrEnsureTrailingBackslash(dir->m_diskPath);
    }
    // The stored name carries the trailing '\', so that paths are built by plain appending. Code
    // that needs the bare name strips it with LastComponent.
    LStrEnsureTrailingBackslash(dir->m_name);
    dir->m_path.Set(parentPath);
    dir->m_path.Append(dir->m_name.c_str());
    LinkDirectory(dir, parent);
    return dir;
}

// --- scanning ---

namespace {

// The disk folders on the path of the scan in progress (device, inode): a
// folder link back to one of them would make the scan endless. A folder
// linked twice elsewhere is scanned at both places.
thread_local std::vector<std::pair<uint64_t, uint64_t>> t_scanPath;

}  // namespace

LFileSystem::Directory* LFileSystem::ScanDirectory(const char* name, Directory* parent, bool mounting,
                                                   uint8_t scanFlag) {
    Directory* dir = nullptr;
    bool reused = false;
    if (mounting) {
        // A folder of the same name below the parent takes the mount.
        LStr key(parent ? parent->m_path.c_str() : "");
        key.Append(LastComponent(name).c_str());
        dir = FindDirectory(key.c_str());
        if (dir) {
            // Only the disk path changes. The node keeps its path, its place in the tables and the
            // files it already lists, and the mounted files join them.
            dir->m_diskPath.Set(name);
            LStrEnsureTrailingBackslash(dir->m_diskPath);
            reused = true;
        }
    }
    if (!dir) dir = NewDirectory(name, parent, mounting);
    dir->m_scanFlag = scanFlag;
    LLOG(s_logDetail, LOG_LOG, "  DIRECTORY: %s\n", dir->m_diskPath.c_str());
    uint64_t device = 0, inode = 0;
    const bool known = plat::GetFileIdentity(dir->m_diskPath.c_str(), device, inode);
    // The check comes before the push: a folder that is already on the path keeps its node but
    // gets no contents, and nothing has to be popped on this return. Without a known identity the
    // check is left out.
    if (known &&
        std::find(t_scanPath.begin(), t_scanPath.end(), std::make_pair(device, inode)) != t_scanPath.end()) {
        LLOG(s_logGen, LOG_WARN, "LFileSystem: %s leads back into itself (a folder link loop); not scanned\n",
             dir->m_diskPath.c_str());
        return dir;
    }
    if (known) t_scanPath.emplace_back(device, inode);
    // Pops this folder on return, so that t_scanPath holds just the ancestors of the folder being
    // scanned and the same folder may appear again in another branch.
    struct LeavePath {
        bool known;
        ~LeavePath() {
            if (known) t_scanPath.pop_back();
        }
    } leavePath{known};

    // An empty list is filled by appending and sorted once at the end, which avoids moving
    // pointers for each file of a large folder. A reused folder that already has files gets sorted
    // inserts instead.
    const bool appendThenSort = dir->m_files.Count() == 0;
    std::vector<LStr> subdirectories;
    LFindFiles search;
    // Subfolders are only collected here. The walk closes itself at its last entry, so no folder
    // is held open on disk during the recursion below.
    if (search.Begin(dir->m_diskPath.c_str(), "*.*")) {
        LStr entry;
        uint32_t size = 0, low = 0, high = 0;
        bool isDirectory = false;
        while (search.Next(entry, true, true, &size, &low, &high, &isDirectory)) {
            if (isDirectory) {
                // Leaves out "." and "..", which would lead the scan back, and with them other
                // folders whose names start with a dot. Files with such names are still listed.
                if (entry.c_str()[0] != '.') subdirectories.push_back(entry);
                continue;
            }
            // With scanFlag 0, a name the reused folder already lists is left as it is. With other
            // flags a second entry is added, behind the first in its hash chain.
            if (reused && scanFlag == 0 && FindInDirectoryArray(dir, entry.c_str())) continue;
            File* f = NewFile(entry.c_str(), dir, size, (static_cast<uint64_t>(high) << 32) | low);
            if (appendThenSort)
                dir->m_files.AddPointer(f);
            else
                InsertFileSorted(dir, f);
            LLOG(s_logDetail, LOG_LOG, "       file: %s (size: %d, time: %d)\n", entry.c_str(),
                 static_cast<int>(size), static_cast<int>(low));
        }
    }
    if (appendThenSort && dir->m_files.Count() > 1) SortFiles(dir);

    // Scan order decides which of two equal names FindFile returns; keep it
    // the same on every machine, whatever order the disk lists.
    std::sort(subdirectories.begin(), subdirectories.end(),
              [](const LStr& a, const LStr& b) { return CompareNoCase(a.c_str(), b.c_str()) < 0; });
    for (const LStr& sub : subdirectories) {
        if (mounting) {
            // In a mount, name is a disk path, so the child's disk path is built from it: D:\mods
            // and maps give D:\mods\maps. The recursion can then merge it into an existing
            // subfolder of the same name.
            LStr child(name);
            const int n = child.GetLength();
            if (n == 0 || !IsSeparator(child.c_str()[n - 1])) child.Append("\\");
            child.Append(sub.c_str());
            ScanDirectory(child.c_str(), dir, true, 1);
        } else {
            // The bare name is enough here, as NewDirectory derives the disk path from the parent.
            ScanDirectory(sub.c_str(), dir, false, 1);
        }
    }
    return dir;
}

void LFileSystem::SortFiles(Directory* directory) {
    File** data = directory->m_files.Data();
    const int32_t count = directory->m_files.Count();
    // Bottom-up merge sort: stable and n log n on folders of any size.
    std::vector<File*> scratch(static_cast<size_t>(count));
    // Runs of width sorted entries are merged in pairs, and width doubles on each pass: 5 files
    // take passes with widths 1, 2 and 4. Both ends are clamped to count; at width 2 the last run
    // starts at 4 with mid and hi both 5 and is simply copied.
    for (int32_t width = 1; width < count; width *= 2) {
        for (int32_t lo = 0; lo < count; lo += 2 * width) {
            const int32_t mid = lo + width < count ? lo + width : count;
            const int32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
            int32_t i = lo, j = mid, k = lo;
            // The right run supplies an entry only when it is strictly smaller, so equal names
            // keep their order.
            while (i < mid && j < hi)
                scratch[k++] = CompareNoCase(data[j]->m_name.c_str(), data[i]->m_name.c_str()) < 0
                                   ? data[j++]
                                   : data[i++];
            while (i < mid) scratch[k++] = data[i++];
            while (j < hi) scratch[k++] = data[j++];
        }
        // The next pass merges from data again, so each pass must be copied back.
        std::memcpy(data, scratch.data(), sizeof(File*) * static_cast<size_t>(count));
    }
}

// --- changes ---

bool LFileSystem::MakeDirectory(const char* path) {
    if (!path || !*path) return false;
    LStr text(path);
    text.ReplaceChar('/', '\\', 0);
    int n = text.GetLength();
    // The trailing '\' goes first, or the last separator would be the final character and the name
    // after it empty.
    if (n > 0 && text.c_str()[n - 1] == '\\') text.Truncate(--n);
    if (n == 0 || FindDirectory(text.c_str())) return false;

    const char* full = text.c_str();
    const char* lastSep = std::strrchr(full, '\\');
    Directory* parent = m_root;
    // "data\new" has the parent data and the name new. A bare name, or one with just a leading
    // separator, goes below the root.
    if (lastSep && lastSep != full) {
        LStr parentPath;
        parentPath.Assign(full, static_cast<int>(lastSep - full));
        parent = FindDirectory(parentPath.c_str());
        if (!parent) {
            LWARN("LFileSystem::MakeDirectory(): no parent directory for: %s\n", full);
            return false;
        }
    }
    const char* name = lastSep ? lastSep + 1 : full;
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    LStr diskPath(parent ? parent->m_diskPath.c_str() : "");
    diskPath.Append(name);
    // The folder is made on disk before the scan, which adds the node and picks up anything found
    // inside.
    if (!plat::MakeDirectory(diskPath.c_str())) {
        LWARN("LFileSystem::MakeDirectory(): can't create: %s\n", diskPath.c_str());
        return false;
    }
    ScanDirectory(name, parent, false, 1);
    return true;
}

void LFileSystem::Rescan(const char* directoryPath) {
    Directory* dir = (!directoryPath || !*directoryPath) ? m_root : FindDirectory(directoryPath);
    if (!dir) {
        LWARN("LFileSystem::Rescan(): can't find directory: %s\n", directoryPath ? directoryPath : "");
        return;
    }
    Directory* parent = dir->m_parent;
    // These values are copied because the removal below frees dir, and rebuilding needs them
    // afterwards.
    const LStr diskPath = dir->m_diskPath;
    const uint8_t scanFlag = dir->m_scanFlag;
    const bool absolute = dir->m_absolute != 0;
    // What the node was scanned from: the root path, or its name below the parent.
    LStr name = parent ? LastComponent(dir->m_name.c_str()) : m_rootPath;
    // The disk path this node would have had from an ordinary scan. If the real one differs, a
    // mount has taken the node over since.
    const LStr derivedDisk = [&] {
        LStr d(parent ? parent->m_diskPath.c_str() : "");
        d.Append(name.c_str());
        LStrEnsureTrailingBackslash(d);
        return d;
    }();
    const bool diskFollowsPath = diskPath.EqualsNoCase(derivedDisk.c_str());
    LLOG(s_logGen, LOG_LOG, "RESCAN FROM DIRECTORY: %s\n", dir->m_path.c_str());

    RemoveDirectoriesAndFiles(dir);

    if (!parent) {
        ScanDirectory(m_rootPath.c_str(), nullptr, false, 1);
        return;
    }
    // The node was created from a disk path of its own, so it is mounted again from there under
    // the same parent.
    if (absolute) {
        MountDirectoryToParent(diskPath.c_str(), parent, true, scanFlag);
        return;
    }
    ScanDirectory(name.c_str(), parent, false, 1);
    if (!diskFollowsPath) MountDirectoryToParent(diskPath.c_str(), parent, true, scanFlag);
}

LFileSystem::Directory* LFileSystem::MountDirectoryToParent(const char* diskFolder, Directory* parent,
                                                            bool scan, uint8_t scanFlag) {
    if (!diskFolder || !*diskFolder) return nullptr;
    LStr folder(diskFolder);
    const int n = folder.GetLength();
    // The separator is removed because names are appended to this path with one of their own; a
    // single "/" is kept, as it is the whole path.
    if (n > 1 && IsSeparator(folder.c_str()[n - 1])) folder.Truncate(n - 1);
    if (!plat::IsDirectory(folder.c_str())) return nullptr;
    if (!parent) parent = m_root;
    LLOG(s_logGen, LOG_LOG, "LFileSystem::MountDirectoryToParent: mounting %s at %s\n", folder.c_str(),
         parent ? parent->m_path.c_str() : "");
    if (scan) return ScanDirectory(folder.c_str(), parent, true, scanFlag);
    // Without a scan, a new empty node is made, and no folder of the same name is looked for.
    Directory* dir = NewDirectory(folder.c_str(), parent, true);
    dir->m_scanFlag = scanFlag;
    return dir;
}

void LFileSystem::RemoveDirectoriesAndFiles(Directory* directory) {
    if (!directory) return;
    // UnlinkFile frees each entry, so the list holds dead pointers until FreeStorage clears it.
    for (int32_t i = directory->m_files.Count() - 1; i >= 0; --i) UnlinkFile(directory->m_files[i]);
    directory->m_files.FreeStorage();
    // Each call takes its folder out of this very array. Going backwards keeps the remaining
    // indexes valid.
    for (int32_t i = directory->m_subdirectories.Count() - 1; i >= 0; --i)
        RemoveDirectoriesAndFiles(directory->m_subdirectories[i]);

    if (Directory* parent = directory->m_parent) {
        const int32_t index = IndexOf(parent->m_subdirectories, directory);
        if (index < 0) {
            LWARN("LFileSystem::RemoveDirectoriesAndFiles(): couldn't find directory %s in its parent\n",
                  directory->m_path.c_str());
            return;
        }
        RemoveAt(parent->m_subdirectories, index);
    }
    // Must come before the delete, since the bucket is computed from the folder's m_path.
    UnlinkDirectoryFromTable(directory);
    if (m_root == directory) m_root = nullptr;
    delete directory;
}

// --- archives ---

LFileSystem::Directory* LFileSystem::EnsureArchiveDirectory(Directory* parent, const char* name) {
    LStr key(parent->m_path.c_str());
    key.Append(name);
    // A folder already known from disk or from another archive is reused, so members appear beside
    // its files.
    if (Directory* found = FindDirectory(key.c_str())) return found;
    return NewDirectory(name, parent, false);
}

bool LFileSystem::MountArchive(const char* zipDiskPath, Directory* parent) {
    if (!zipDiskPath) return false;
    if (!parent) parent = m_root;
    if (!parent) return false;
    const std::string native = plat::ResolvePath(zipDiskPath);
    unzFile zip = unzOpen64(native.c_str());
    if (!zip) {
        LWARN("LFileSystem::MountArchive(): can't open: %s\n", zipDiskPath);
        return false;
    }
    LLOG(s_logGen, LOG_LOG, "LFileSystem::MountArchive: mounting %s at %s\n", zipDiskPath,
         parent->m_path.c_str());
    // From here the file system owns the handle. It stays in the list even if no member is
    // accepted, and the destructor closes it.
    Archive* archive = new Archive();
    archive->m_diskPath.Set(zipDiskPath);
    archive->m_zip = zip;
    archive->m_next = m_archives;
    m_archives = archive;

    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char memberName[1024];
        if (unzGetCurrentFileInfo64(zip, &info, memberName, sizeof(memberName), nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            continue;
        // minizip writes no terminator when a name fills the buffer, so one is forced; longer
        // names are cut to 1023 characters.
        memberName[sizeof(memberName) - 1] = 0;
        // An entry stores its size in 32 bits, and a larger one would be cut.
        if (info.uncompressed_size > UINT32_MAX) {
            LWARN("LFileSystem::MountArchive(): member too large: %s\n", memberName);
            continue;
        }
        // Members name files below the mount point only.
        if (IsAbsolutePath(memberName) || std::strchr(memberName, ':')) {
            LWARN("LFileSystem::MountArchive(): refused member: %s\n", memberName);
            continue;
        }
        Directory* dir = parent;
        bool refused = false;
        const char* part = memberName;
        // Goes down one folder per separator: "maps/de/a.txt" enters maps, then de, and leaves
        // part at "a.txt". Empty and "." components are skipped, while ".." refuses the member, as
        // it would climb out of the mount point.
        while (const char* sep = std::strpbrk(part, "/\\")) {
            LStr component;
            component.Assign(part, static_cast<int>(sep - part));
            if (component.Equals("..") || component.Equals(".") || component.IsEmpty()) {
                refused = !component.IsEmpty() && !component.Equals(".");
                if (refused) break;
            } else {
                dir = EnsureArchiveDirectory(dir, component.c_str());
            }
            part = sep + 1;
        }
        if (refused || std::strcmp(part, "..") == 0) {
            LWARN("LFileSystem::MountArchive(): refused member: %s\n", memberName);
            continue;
        }
        if (!*part || FindInDirectoryArray(dir, part)) continue;  // a folder entry, or already present

        // The position lets ReadArchiveMember jump to the member without searching the archive by
        // name.
        unz64_file_pos pos;
        if (unzGetFilePos64(zip, &pos) != UNZ_OK) continue;
        const int32_t index = archive->m_members.Add(pos);
        if (index < 0) continue;
        const tm_unz& t = info.tmu_date;
        // minizip gives the full year but counts months from 0, hence the + 1 on the month alone.
        const int64_t days = DaysSince1601(static_cast<int>(t.tm_year), static_cast<int>(t.tm_mon) + 1,
                                           static_cast<int>(t.tm_mday));
        // Seconds since 1601, stored below in units of 100 ns like the write times of disk files.
        // 1980-01-01 00:00 is day 138426, or 11960006400 seconds.
        const uint64_t seconds =
            static_cast<uint64_t>(days) * 86400u + t.tm_hour * 3600u + t.tm_min * 60u + t.tm_sec;
        File* f = NewFile(part, dir, static_cast<uint32_t>(info.uncompressed_size), seconds * 10000000ull);
        f->m_archive = archive;
        f->m_archiveIndex = index;
        InsertFileSorted(dir, f);
    }
    return true;
}

bool LFileSystem::ReadArchiveMember(Archive* archive, int32_t index, uint32_t size, uint8_t* buffer) {
    if (!archive || index < 0 || index >= archive->m_members.Count()) return false;
    // The zip handle has one current member and one read position. The lock is held from the seek
    // to the close, so that two loads can't move each other's position.
    plat::ScopedLock lock(m_lock);
    unz64_file_pos pos = archive->m_members[index];
    if (unzGoToFilePos64(archive->m_zip, &pos) != UNZ_OK || unzOpenCurrentFile(archive->m_zip) != UNZ_OK)
        return false;
    uint32_t got = 0;
    bool ok = true;
    while (got < size) {
        // unzReadCurrentFile returns its count as an int, so a request is capped at 2^30 bytes to
        // keep the result positive. A member of 3 GiB takes at least three reads.
        const uint32_t want = size - got < (1u << 30) ? size - got : (1u << 30);
        const int n = unzReadCurrentFile(archive->m_zip, buffer + got, want);
        if (n <= 0) {
            ok = false;  // cut short, or a read error
            break;
        }
        got += static_cast<uint32_t>(n);
    }
    uint8_t extra;
    // One more byte is asked for, and only 0, the end of the data, is accepted. This catches a
    // member longer than its recorded size; for an empty member it is the only read.
    if (ok && got == size && unzReadCurrentFile(archive->m_zip, &extra, 1) != 0) ok = false;
    // Closing checks the member's CRC.
    if (unzCloseCurrentFile(archive->m_zip) != UNZ_OK) ok = false;
    return ok && got == size;
}

// --- loading ---

uint8_t* LFileSystem::LoadFile(File* file, void* buffer, uint32_t bufferSize) {
    if (!file) {
        LWARN("LFileSystem::LoadFile(): in_pFile is NULL!\n");
        return nullptr;
    }
    // The whole file must fit: a smaller buffer is refused, not partly filled.
    if (buffer && bufferSize < file->m_size) {
        LWARN("LFileSystem::LoadFile(): file %s is %d bytes, buffer only %d\n", file->m_name.c_str(),
              static_cast<int>(file->m_size), static_cast<int>(bufferSize));
        return nullptr;
    }
    // Without a caller's buffer the result comes from new[], and the caller must release it with
    // delete[].
    uint8_t* out = buffer ? static_cast<uint8_t*>(buffer) : new (std::nothrow) uint8_t[file->m_size];
    if (!out) {
        LWARN("LFileSystem::LoadFile(): out of memory for %s (%u bytes)\n", file->m_name.c_str(),
              file->m_size);
        return nullptr;
    }
    auto fail = [&]() -> uint8_t* {
        // Frees only what this call allocated; a buffer passed in stays with the caller, though
        // its contents may have been partly overwritten.
        if (!buffer) delete[] out;
        return nullptr;
    };

    if (file->m_archive) {
        if (!ReadArchiveMember(file->m_archive, file->m_archiveIndex, file->m_size, out)) {
            LWARN("LFileSystem::LoadFile(): can't read archive member: %s\n", file->m_name.c_str());
            return fail();
        }
        return out;
    }
    LStr disk, full;
    // The full path serves as a second place to look. A mount can repoint a folder's disk path
    // while files listed earlier still lie at the old place.
    return ReadDiskFile(file->m_name.c_str(), file->GetDiskPath(disk), file->GetFullPath(full), file->m_size,
                        out, !buffer);
}

uint8_t* LFileSystem::ReadDiskFile(const char* name, const char* diskPath, const char* fallbackPath,
                                   uint32_t size, uint8_t* out, bool owned) {
    auto fail = [&]() -> uint8_t* {
        // With owned set, this function takes over out and frees it on each failure, so callers
        // must not free it again after a null result.
        if (owned) delete[] out;
        return nullptr;
    };
    plat::FileStream stream;
    if (!stream.Open(diskPath, "rb")) {
        if (!fallbackPath || !stream.Open(fallbackPath, "rb")) {
            LWARN("LFileSystem::LoadFile(): can't open: %s\n", name);
            return fail();
        }
        LWARN(
            "LFileSystem::LoadFile(): You should clean rq4/run/ of run generated folders:\ncache/\nfontcache/"
            "\nbdb/\ntmp/\nABLogs/\nplayback/\nsavegame/\nscreenshots/\n");
    }
    // Read to the end: a file that changed since the scan is refused rather
    // than handed back cut short or padded with stale bytes.
    uint32_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until size is reached or nothing
    // more comes.
    while (got < size) {
        const size_t n = stream.Read(out + got, size - got);
        if (n == 0) break;
        got += static_cast<uint32_t>(n);
    }
    uint8_t extra;
    // Tries one byte past the expected end. If 100 bytes were recorded and the file now has 120,
    // the loop stops at 100 and this read finds more, so the load is refused.
    const bool grown = got == size && stream.Read(&extra, 1) != 0;
    if (got != size || grown) {
        LWARN("LFileSystem::LoadFile(): file %s changed since the scan (%u bytes expected, %s)\n", name, size,
              grown ? "more found" : "fewer found");
        return fail();
    }
    return out;
}

LFileSystem::FileSource LFileSystem::GetSource(const File* file) {
    FileSource source;
    if (!file) return source;
    // Copies what a load needs, so the result can still be used after a rescan has freed the
    // entry. The archive pointer is shared, not copied, and lasts as long as the file system.
    source.m_name = file->m_name;
    file->GetDiskPath(source.m_diskPath);
    source.m_archive = file->m_archive;
    source.m_archiveIndex = file->m_archiveIndex;
    source.m_size = file->m_size;
    return source;
}

uint8_t* LFileSystem::LoadFile(const FileSource& source) {
    // At least one byte is allocated, so an empty file also yields a buffer, and null means
    // failure. The caller releases it with delete[].
    auto* out = new (std::nothrow) uint8_t[source.m_size ? source.m_size : 1];
    if (!out) {
        LWARN("LFileSystem::LoadFile(): out of memory for %s (%u bytes)\n", source.m_name.c_str(),
              source.m_size);
        return nullptr;
    }
    if (source.m_archive) {
        if (ReadArchiveMember(source.m_archive, source.m_archiveIndex, source.m_size, out)) return out;
        LWARN("LFileSystem::LoadFile(): can't read archive member: %s\n", source.m_name.c_str());
        delete[] out;
        return nullptr;
    }
    // A source has no full path to fall back on, so only its disk path is tried. Passing true
    // leaves freeing out on failure to ReadDiskFile.
    return ReadDiskFile(source.m_name.c_str(), source.m_diskPath.c_str(), nullptr, source.m_size, out, true);
}
