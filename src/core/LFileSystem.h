// In-memory index of a directory tree on disk. Every folder and file below a
// root is scanned once into hash tables, so data files are found by name or by
// relative path without touching the disk, and whole files load in one call.
//
// Paths inside a file system use '\' as separator and are matched without
// regard to case; '/' is accepted wherever a path is taken. The data file
// system is rooted at the working directory (the empty path); the save file
// system at the personal documents folder joined with "VXPSave".
//
// Threads: the tables have no lock. Scans, rescans and lookups run on the main
// thread or while no scan runs; only the shared entry pool and archive reads
// are locked, so loads from file sources may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LDynArray.h"
#include "core/LStr.h"
#include "platform/PlatSync.h"

class LFileSystem {
public:
    static constexpr uint32_t kFileBuckets = 16384;
    static constexpr uint32_t kDirBuckets = 256;  // bucket = hash & 0xff

    struct Directory;
    struct Archive;

    // One scanned file; taken from the shared entry pool. What a lookup
    // reads comes first, so that passing an entry over touches one line.
    struct File {
        File* m_next;     // next entry of the same file-table bucket
        uint32_t m_hash;  // FileNameHash of m_name, compared before the name
        uint32_t m_size;  // byte count as scanned
        LStr m_name;      // name with extension, no folder
        Directory* m_directory;
        uint32_t m_writeTimeLow;  // last write time as a 64-bit Windows file time
        uint32_t m_writeTimeHigh;
        Archive* m_archive;      // the zip archive holding the file; null for a disk file
        int32_t m_archiveIndex;  // member index in m_archive; -1 for a disk file

        // Path inside the file system: the directory's path and the name.
        const char* GetFullPath(LStr& out) const;
        // The directory's disk path and the name.
        const char* GetDiskPath(LStr& out) const;
    };

    struct Directory {
        class Visitor {
        public:
            virtual ~Visitor() = default;
            virtual void Visit(Directory* directory) = 0;
        };

        uint8_t m_scanFlag = 1;  // 0: a later mount onto this node keeps files already present
        uint8_t m_absolute = 0;  // made from an absolute disk path
        LStr m_diskPath;         // folder on disk, one trailing '\'
        LStr m_path;             // path inside the file system, trailing '\'
        LStr m_name;             // last component, trailing '\'
        Directory* m_parent = nullptr;
        Directory* m_next = nullptr;                 // next node of the same directory-table bucket
        LDynArrayBase<Directory*> m_subdirectories;  // sorted by name, no case
        LDynArrayBase<File*> m_files;                // sorted by name, no case

        // Visit on this node, then Accept on each subdirectory in order.
        void Accept(Visitor& visitor);
        // Appends to out every file of this tree whose text after its last '.'
        // equals one of the extensions (no case); returns out's count.
        int FindFilesWithExtensions(LDynArrayBase<File*>& out, const char* const* extensions,
                                    int extensionCount);
    };

    // Scans rootPath at once (CompleteScan).
    explicit LFileSystem(const char* rootPath);
    ~LFileSystem();
    LFileSystem(const LFileSystem&) = delete;
    LFileSystem& operator=(const LFileSystem&) = delete;

    void CompleteScan();

    // First entry of that name anywhere (the one scanned first); null when absent.
    File* FindFile(const char* name) const;
    File* FindFileInDirectory(const char* name, const char* directoryPath) const;
    // "folder\name" or "folder/name"; a bare name is looked up by name alone.
    File* FindFileByPath(const char* path) const;
    // Accepts one leading separator and an optional trailing one.
    Directory* FindDirectory(const char* path) const;

    // The hash of a file name in the file table: equal for names equal
    // without regard to case.
    static uint32_t FileNameHash(const char* text);

    // Creates the folder on disk below its parent's folder and scans it in;
    // false when the directory is already known or can't be made.
    bool MakeDirectory(const char* path);
    // Rescans a directory from disk; empty or null means the root.
    void Rescan(const char* directoryPath);
    // Mounts a disk folder below parent (the root when null); null unless the
    // folder exists and is a directory.
    Directory* MountDirectoryToParent(const char* diskFolder, Directory* parent, bool scan, uint8_t scanFlag);
    // Adds the members of a zip archive below parent (the root when null);
    // members are read through the archive. Names already present are kept.
    bool MountArchive(const char* zipDiskPath, Directory* parent);
    void RemoveDirectoriesAndFiles(Directory* directory);

    // Reads a whole file. With a buffer, it must hold the entry's size; without
    // one, exactly size bytes are allocated with operator new[] and the caller
    // owns them (delete[]). No terminator is added. Null on any failure.
    uint8_t* LoadFile(File* file, void* buffer, uint32_t bufferSize);

    // What a later load needs of a file, copied out of the tables: it stays
    // valid across rescans (which free entries), so that another thread can
    // load from it while the main thread scans. Archives live as long as the
    // file system.
    struct FileSource {
        LStr m_name;
        LStr m_diskPath;
        Archive* m_archive = nullptr;
        int32_t m_archiveIndex = -1;
        uint32_t m_size = 0;
    };
    static FileSource GetSource(const File* file);
    // Reads a whole file as LoadFile does (allocated, the caller owns it);
    // any thread.
    uint8_t* LoadFile(const FileSource& source);

    Directory* GetRoot() const { return m_root; }
    const char* GetRootPath() const { return m_rootPath.c_str(); }

private:
    Directory* ScanDirectory(const char* name, Directory* parent, bool mounting, uint8_t scanFlag);
    // explicitDisk: name is the disk folder and the node is named after its
    // last component (mounts and absolute paths).
    Directory* NewDirectory(const char* name, Directory* parent, bool explicitDisk);
    void SortFiles(Directory* directory);
    File* FindFileInDirectoryN(const char* name, const char* directoryPath, size_t directoryLength) const;
    File* FindFileHashed(const char* name, size_t length, uint32_t hash) const;
    void LinkDirectory(Directory* directory, Directory* parent);
    File* NewFile(const char* name, Directory* directory, uint32_t size, uint64_t writeTime);
    void InsertFileSorted(Directory* directory, File* file);
    void UnlinkFile(File* file);
    void UnlinkDirectoryFromTable(Directory* directory);
    Directory* EnsureArchiveDirectory(Directory* parent, const char* name);
    bool ReadArchiveMember(Archive* archive, int32_t index, uint32_t size, uint8_t* buffer);
    uint8_t* ReadDiskFile(const char* name, const char* diskPath, const char* fallbackPath, uint32_t size,
                          uint8_t* out, bool owned);

    LStr m_rootPath;
    Directory* m_root = nullptr;
    File** m_fileTable = nullptr;      // kFileBuckets chains, appended at the end
    File** m_fileTails = nullptr;      // last entry of each chain
    Directory** m_dirTable = nullptr;  // kDirBuckets chains, appended at the end
    Archive* m_archives = nullptr;
    plat::CriticalSection m_lock;  // archive reads: an archive has one read position
};

// The program's two file systems. The entry code creates them at start-up and
// deletes them at shutdown; null until then. File opens of data paths go
// through the data file system.
extern LFileSystem* g_pDataFileSystem;
extern LFileSystem* g_pSaveFileSystem;
