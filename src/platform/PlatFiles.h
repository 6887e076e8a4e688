// Files and folders over POSIX. Paths may use '\' or '/' as separator; an
// empty path is the working directory. When a path does not exist as written,
// its components are matched without regard to case, so data written on a
// case-insensitive system still opens.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

// One directory entry.
struct FindData {
    char name[256];
    uint64_t size;
    uint64_t writeTime;  // 100 ns units since 1601 (the Windows file-time epoch)
    bool isDirectory;
    bool isHidden;  // the name begins with '.'
};

// Walks the entries of one folder ("." and ".." are left out).
class DirectoryWalk {
public:
    DirectoryWalk() = default;
    ~DirectoryWalk();
    DirectoryWalk(const DirectoryWalk&) = delete;
    DirectoryWalk& operator=(const DirectoryWalk&) = delete;

    // Opens folder; pattern is a shell wildcard matched without case ("*.*"
    // and "*" match every name; null means every name). False when the folder
    // can't be read.
    bool Begin(const char* folder, const char* pattern);
    // The next matching entry; false at the end.
    bool Next(FindData& out);
    void Close();
    bool IsOpen() const { return m_dir != nullptr; }

private:
    void* m_dir = nullptr;  // DIR*
    std::string m_folder;   // native, with trailing '/'
    std::string m_pattern;  // empty: every name
};

// '\' becomes '/'; an empty path becomes ".".
std::string ToNativePath(const char* path);
// The path as written when it exists, else with each component matched
// without case against the disk; the written path when nothing matches.
std::string ResolvePath(const char* path);

bool PathExists(const char* path);
bool IsDirectory(const char* path);
// Size and time of a file or folder; false when it does not exist.
bool GetFileInfo(const char* path, FindData& out);
// The identity of the folder or file a path names once links are followed
// (device and inode), so walks can tell a folder they already visited; false
// when it does not exist.
bool GetFileIdentity(const char* path, uint64_t& device, uint64_t& inode);
// One folder level; true when it was made or already is a folder.
bool MakeDirectory(const char* path);
// Every missing folder of the path; true when the whole path is a folder.
bool MakeDirectories(const char* path);
bool RenameFile(const char* from, const char* to);
bool RemoveFile(const char* path);
bool RemoveDirectory(const char* path);

// What ReadRegularFile found.
enum class ReadFileResult { kRead, kMissing, kNotRegular, kTooBig, kReadError };
// A whole regular file of at most maxBytes into out. Folders, pipes and
// devices are refused without waiting on them; out is empty unless read.
ReadFileResult ReadRegularFile(const char* path, size_t maxBytes, std::string& out);

// A C stream on a file. Every operation on a closed stream fails harmlessly.
class FileStream {
public:
    FileStream() = default;
    ~FileStream() { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // fopen modes ("rb", "w", "a+b", ...). False when the file can't be opened.
    bool Open(const char* path, const char* mode);
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }

    size_t Read(void* buffer, size_t count);
    // Reads up to size - 1 characters through the next '\n' (kept) and
    // terminates; false when nothing was read.
    bool ReadLine(char* buffer, int size);
    size_t Write(const void* data, size_t count);
    // origin: 0 start, 1 current, 2 end.
    bool Seek(int64_t offset, int origin);
    int64_t Tell() const;
    // Current size of the open file; -1 when unknown.
    int64_t GetSize() const;
    bool Flush();
    bool AtEnd() const;
    bool HasError() const;

private:
    std::FILE* m_file = nullptr;
};

// The user's own files: $XDG_DATA_HOME/palisade, else ~/.local/share/palisade.
// With create, the folder is made when missing. False when no home is known.
bool GetPersonalFolder(std::string& out, bool create);

}  // namespace plat
