/*
 * Opens, lists, creates and reads files for callers whose paths may carry backslashes or the wrong
 * letter case. ToNativePath turns the separators first; ResolvePath then tests the path as written
 * and searches the disk component by component when that fails. Calls that need an existing entry
 * use ResolvePath, while calls that make a new name resolve at most its parent folder, so the name
 * lands as spelled. DirectoryWalk and FileStream each own one open handle: Begin and Open close an
 * earlier one first, and the destructors close the last.
 */
#include "platform/PlatFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeEpochOffset = 11644473600ull;

// Times before 1970 count from 1970, since the seconds are clamped at 0 before the unsigned cast.
// Example: 1 second and 500 ns give (1 + 11644473600) * 10000000 + 5; the division drops anything
// finer than 100 ns.
uint64_t ToFileTime(const struct timespec& ts) {
    const int64_t sec = ts.tv_sec < 0 ? 0 : ts.tv_sec;
    return (static_cast<uint64_t>(sec) + kFileTimeEpochOffset) * 10000000ull +
           static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

void FillInfo(const char* name, const struct stat& st, FindData& out) {
    // strncpy does not terminate a name that fills the array, so the last byte is set by hand; a
    // longer name is cut to 255 bytes.
    std::strncpy(out.name, name, sizeof(out.name) - 1);
    out.name[sizeof(out.name) - 1] = 0;
    out.isDirectory = S_ISDIR(st.st_mode);
    out.size = out.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    out.writeTime = ToFileTime(st.st_mtim);
    out.isHidden = name[0] == '.';
}

bool Exists(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0;
}

// Finds the entry of folder whose name equals component without case.
bool MatchComponent(const std::string& folder, const std::string& component, std::string& out) {
    // An empty folder means a relative path with nothing resolved yet, so the search starts in the
    // working directory. When two entries differ only by case, the first one readdir returns wins.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (struct dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, component.c_str()) == 0) {
            out = e->d_name;
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace

std::string ToNativePath(const char* path) {
    if (!path || !*path) return ".";
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Example: Data\Maps\A.txt on a disk holding data/Maps/a.txt. The whole path is not found, so Data
// is matched to data, Maps is kept because data/Maps exists, and A.txt is matched to a.txt.
std::string ResolvePath(const char* path) {
    std::string native = ToNativePath(path);
    if (Exists(native)) return native;
    // Walk the components, keeping each one that exists as written and
    // matching the others without case.
    std::string resolved;
    size_t pos = 0;
    if (!native.empty() && native[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    while (pos <= native.size()) {
        size_t slash = native.find('/', pos);
        if (slash == std::string::npos) slash = native.size();
        std::string component = native.substr(pos, slash - pos);
        // A doubled or trailing slash yields an empty component, which adds nothing: a//b comes
        // out as a/b.
        if (!component.empty()) {
            std::string candidate = resolved + component;
            if (!Exists(candidate) && component != "." && component != "..") {
                std::string match;
                // One component without a match gives back the whole path as written, so the
                // failure surfaces in the caller's own system call.
                if (!MatchComponent(resolved, component, match)) return native;
                candidate = resolved + match;
            }
            resolved = candidate;
            if (slash < native.size()) resolved += '/';
        }
        pos = slash + 1;
    }
    return resolved.empty() ? native : resolved;
}

bool PathExists(const char* path) { return Exists(ResolvePath(path)); }

bool IsDirectory(const char* path) {
    struct stat st;
    return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetFileInfo(const char* path, FindData& out) {
    const std::string native = ResolvePath(path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) return false;
    const size_t slash = native.find_last_of('/');
    FillInfo(slash == std::string::npos ? native.c_str() : native.c_str() + slash + 1, st, out);
    return true;
}

bool GetFileIdentity(const char* path, uint64_t& device, uint64_t& inode) {
    struct stat st;
    if (::stat(ResolvePath(path).c_str(), &st) != 0) return false;
    device = static_cast<uint64_t>(st.st_dev);
    inode = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool MakeDirectory(const char* path) {
    std::string native = ToNativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    // Create beside an existing parent of another case rather than a twin.
    const size_t slash = native.find_last_of('/');
    // A slash at position 0 means the parent is the root, which needs no matching. Example:
    // maps/new with Maps on disk becomes Maps/new.
    if (slash != std::string::npos && slash > 0) {
        native = ResolvePath(native.substr(0, slash).c_str()) + native.substr(slash);
    }
    if (::mkdir(native.c_str(), 0755) == 0) return true;
    // EEXIST may also mean a plain file of that name, so stat decides whether the call succeeded.
    if (errno != EEXIST) return false;
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const char* path) {
    const std::string native = ToNativePath(path);
    // Starts at 1 so that a leading slash does not produce an empty first part: /a/b makes /a,
    // then /a/b. Parents come before children because mkdir makes one level at a time. Folders
    // made before a failure stay.
    for (size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos == native.size() || native[pos] == '/') {
            const std::string part = native.substr(0, pos);
            if (!MakeDirectory(part.c_str())) return false;
        }
    }
    return true;
}

bool RenameFile(const char* from, const char* to) {
    // Only the source is matched without case. The target is taken as written, so a rename can
    // change nothing but the case of a name; rename replaces an existing target file.
    return ::rename(ResolvePath(from).c_str(), ToNativePath(to).c_str()) == 0;
}

bool RemoveFile(const char* path) { return ::unlink(ResolvePath(path).c_str()) == 0; }

bool RemoveDirectory(const char* path) { return ::rmdir(ResolvePath(path).c_str()) == 0; }

ReadFileResult ReadRegularFile(const char* path, size_t maxBytes, std::string& out) {
    out.clear();
    // Non-blocking, so a pipe with no writer cannot hold the open; the type is
    // then checked on the descriptor itself.
    const int fd = ::open(ResolvePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadFileResult::kMissing : ReadFileResult::kReadError;
    struct stat st;
    ReadFileResult result = ReadFileResult::kRead;
    if (::fstat(fd, &st) != 0)
        result = ReadFileResult::kReadError;
    else if (!S_ISREG(st.st_mode))
        result = ReadFileResult::kNotRegular;
    else if (static_cast<uint64_t>(st.st_size) > maxBytes)
        result = ReadFileResult::kTooBig;
    if (result == ReadFileResult::kRead) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        // read may deliver fewer bytes than asked, so the loop goes on from done. An interrupted
        // call is retried; 0 or another error ends the loop, and the size check below turns a
        // short result into kReadError.
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // A file that grew while read stays cut at its size; one that shrank
        // or failed is an error.
        if (done != out.size()) result = ReadFileResult::kReadError;
    }
    ::close(fd);
    if (result != ReadFileResult::kRead) out.clear();
    return result;
}

// --- DirectoryWalk ---

DirectoryWalk::~DirectoryWalk() { Close(); }

bool DirectoryWalk::Begin(const char* folder, const char* pattern) {
    Close();
    m_folder = ResolvePath(folder);
    // back() needs a non-empty string, which holds because ToNativePath turns an empty or null
    // path into a dot. The slash lets Next append entry names directly.
    if (m_folder.back() != '/') m_folder += '/';
    m_pattern.clear();
    if (pattern && std::strcmp(pattern, "*.*") != 0 && std::strcmp(pattern, "*") != 0) m_pattern = pattern;
    m_dir = ::opendir(m_folder.c_str());
    return m_dir != nullptr;
}

bool DirectoryWalk::Next(FindData& out) {
    if (!m_dir) return false;
    while (struct dirent* e = ::readdir(static_cast<DIR*>(m_dir))) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // A name that would not fit with its terminator is left out rather than cut, since a cut
        // name would not open.
        if (std::strlen(name) >= sizeof(out.name)) continue;
        if (!m_pattern.empty() && ::fnmatch(m_pattern.c_str(), name, FNM_CASEFOLD) != 0) continue;
        struct stat st;
        // Follows links, as the folder's user would; a dangling link is skipped.
        if (::stat((m_folder + name).c_str(), &st) != 0) continue;
        FillInfo(name, st, out);
        return true;
    }
    return false;
}

void DirectoryWalk::Close() {
    if (m_dir) ::closedir(static_cast<DIR*>(m_dir));
    m_dir = nullptr;
}

// --- FileStream ---

bool FileStream::Open(const char* path, const char* mode) {
    Close();
    if (!path || !mode) return false;
    // A plus sign counts as writing too, so r+ takes the folder-only road below.
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    std::string native = ToNativePath(path);
    m_file = std::fopen(native.c_str(), mode);
    if (!m_file && errno == ENOENT) {
        // Another case on disk: resolve the whole path for reads, the folder
        // part for writes (a new file keeps the name it was given).
        std::string resolved;
        if (!writes) {
            resolved = ResolvePath(path);
        } else {
            const size_t slash = native.find_last_of('/');
            if (slash != std::string::npos && slash > 0)
                resolved = ResolvePath(native.substr(0, slash).c_str()) + native.substr(slash);
        }
        // Without a folder part, or when resolving changed nothing, a second fopen would fail the
        // same way, so it is not tried.
        if (!resolved.empty() && resolved != native) m_file = std::fopen(resolved.c_str(), mode);
    }
    if (m_file) {
        // Directories open for reading on Linux; they are not files here.
        struct stat st;
        if (::fstat(::fileno(m_file), &st) != 0 || S_ISDIR(st.st_mode)) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    return m_file != nullptr;
}

bool FileStream::Close() {
    if (!m_file) return false;
    // fclose writes out what is still buffered, so a failed last write can first show here. The
    // handle is gone either way and must be forgotten.
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok;
}

size_t FileStream::Read(void* buffer, size_t count) {
    if (!m_file || !buffer || count == 0) return 0;
    return std::fread(buffer, 1, count, m_file);
}

bool FileStream::ReadLine(char* buffer, int size) {
    // With room for one character fgets could store only the terminator. A line longer than the
    // buffer comes in pieces over successive calls.
    if (!m_file || !buffer || size < 2) return false;
    return std::fgets(buffer, size, m_file) != nullptr;
}

size_t FileStream::Write(const void* data, size_t count) {
    if (!m_file || !data || count == 0) return 0;
    return std::fwrite(data, 1, count, m_file);
}

bool FileStream::Seek(int64_t offset, int origin) {
    if (!m_file) return false;
    // An origin other than 1 or 2 counts from the start.
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return ::fseeko(m_file, static_cast<off_t>(offset), whence) == 0;
}

int64_t FileStream::Tell() const {
    if (!m_file) return -1;
    return static_cast<int64_t>(::ftello(m_file));
}

int64_t FileStream::GetSize() const {
    if (!m_file) return -1;
    // Written data may still sit in the stream's buffer, where fstat cannot see it.
    std::fflush(m_file);
    struct stat st;
    if (::fstat(::fileno(m_file), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileStream::Flush() { return m_file && std::fflush(m_file) == 0; }

// A closed stream counts as ended, so a loop that tests this stops. On an open one it turns true
// after a read has hit the end, not before.
bool FileStream::AtEnd() const { return !m_file || std::feof(m_file) != 0; }

bool FileStream::HasError() const { return !m_file || std::ferror(m_file) != 0; }

// --- personal folder ---

bool GetPersonalFolder(std::string& out, bool create) {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // A missing or relative HOME falls back on the user database; a home that is not absolute
        // there either makes the call fail.
        if (!home || home[0] != '/') {
            struct passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return false;
        base = std::string(home) + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // out is set before the folder is made, so it holds the path even when creating it fails.
    out = base + "/palisade";
    if (create && !MakeDirectories(out.c_str())) return false;
    return true;
}

}  // namespace plat
