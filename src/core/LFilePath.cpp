/*
 * Takes file names apart, rebuilds them and walks disk folders. A path is held both whole and as
 * drive, folder and file name; Split derives the parts from the whole, and decorating goes the
 * other way, changing the parts and then joining them again. The fixed-size name keeps the index
 * of its extension beside the text, and each change updates both together. The folder walk reads
 * one entry ahead, so it knows that it is done before the caller asks for another entry.
 */
#include "core/LFilePath.h"

#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "platform/PlatSystem.h"

LStr g_FilePathUserName;
LCONFIG_STRING(g_FilePathUserName, "", false);

void LStrEnsureTrailingBackslash(LStr& text) {
    text.ReplaceChar('/', '\\', 0);
    const int n = text.GetLength();
    // Empty text stays empty, since a lone '\' would turn a missing folder into the root folder.
    if (n > 0 && text.c_str()[n - 1] != '\\') text.Append("\\");
}

// --- LFilePath ---

void LFilePath::SetPath(const char* path) {
    m_fullPath.Set(path ? path : "");
    Split();
}

void LFilePath::Split() {
    // Separators are unified first because the search for the last one below looks for '\' only.
    // "C:/data/a.txt" gives "C:", "\data\" and "a.txt"; "a.txt" gives an empty drive and folder.
    m_fullPath.ReplaceChar('/', '\\', 0);
    const char* text = m_fullPath.c_str();
    const char* colon = std::strchr(text, ':');
    const char* dirStart = colon ? colon + 1 : text;
    const char* slash = std::strrchr(dirStart, '\\');
    const char* nameStart = slash ? slash + 1 : dirStart;
    m_drive.Assign(text, static_cast<int>(dirStart - text));
    m_directory.Assign(dirStart, static_cast<int>(nameStart - dirStart));
    m_fileName.Set(nameStart);
}

int LFilePath::GetBaseName(char* destination, int size) const {
    const char* name = m_fileName.c_str();
    const char* dot = std::strrchr(name, '.');
    const int length = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
    // A length equal to size is refused too, as the terminator needs one more byte. "a.tar.gz" has
    // the base "a.tar", and ".cfg" has an empty one.
    if (!destination || length >= size) return 1;
    std::memcpy(destination, name, length);
    destination[length] = 0;
    return 0;
}

int LFilePath::GetExtension(char* destination, int size) const {
    const char* dot = std::strrchr(m_fileName.c_str(), '.');
    const char* ext = dot ? dot : "";
    const int length = static_cast<int>(std::strlen(ext));
    if (!destination || length >= size) return 1;
    std::memcpy(destination, ext, length + 1);
    return 0;
}

bool LFilePath::Decorate(bool appendUser, bool appendDate, const char* folder) {
    LCalendarTime now{};
    if (appendDate) LGetLocalTime(now);
    return Decorate(appendUser, appendDate, folder, now);
}

bool LFilePath::Decorate(bool appendUser, bool appendDate, const char* folder, const LCalendarTime& time) {
    char base[256];
    char ext[32];
    // Both parts are fetched before any member changes, so a failure here leaves the path as it
    // was.
    if (GetBaseName(base, sizeof(base)) != 0 || GetExtension(ext, sizeof(ext)) != 0) return false;

    if (folder && *folder && m_directory.GetLength() == 0) {
        m_directory.Set(folder);
        LStrEnsureTrailingBackslash(m_directory);
    }

    LStr name(base);
    if (appendUser) {
        char login[256];
        const char* user = g_FilePathUserName.GetLength() > 0 ? g_FilePathUserName.c_str()
                                                              : plat::GetUserName(login, sizeof(login));
        name.Append("_");
        name.Append(user);
    }
    if (appendDate) {
        char date[64];
        // The fields count as in struct tm, years from 1900 and months from 0: year 124 and mon 2
        // print as 2024_03.
        std::snprintf(date, sizeof(date), "_(%04d_%02d_%02d)_(%02d_%02d)", time.year + 1900, time.mon + 1,
                      time.mday, time.hour, time.min);
        name.Append(date);
    }
    // The extension was cut off at the start and returns last, so "log.txt" becomes "log_user.txt"
    // and keeps its type.
    name.Append(ext);
    m_fileName.Set(name.c_str());

    m_fullPath.Set(m_drive.c_str());
    m_fullPath.Append(m_directory.c_str());
    m_fullPath.Append(m_fileName.c_str());
    return true;
}

// --- LFilenameExt ---

namespace {

// The extension's '.' belongs to the last path component only.
int32_t FindExtPosition(const char* name) {
    const char* dot = nullptr;
    for (const char* p = name; *p; ++p) {
        if (*p == '.')
            dot = p;
        else if (*p == '\\' || *p == '/')
            dot = nullptr;
    }
    // Without an extension the position is the length, so m_name + m_extPosition is then an empty
    // string and callers need no special case. In "a.b\c" the separator cancels the dot and the
    // result is 5.
    return dot ? static_cast<int32_t>(dot - name) : static_cast<int32_t>(std::strlen(name));
}

}  // namespace

void LFilenameExt::Set(const char* text) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(kMaxLength)) {
        LWARN("LFilenameExt::Set(): string %s is too long!\n", text);
        m_name[0] = 0;
        m_extPosition = 0;
        return;
    }
    std::memcpy(m_name, text, length + 1);
    m_extPosition = FindExtPosition(m_name);
}

bool LFilenameExt::ChangeFilename(const char* text) {
    if (!text) text = "";
    const size_t baseLength = std::strlen(text);
    const size_t extLength = std::strlen(m_name + m_extPosition);
    if (baseLength + extLength > static_cast<size_t>(kMaxLength)) {
        LWARN("LFilenameExt::ChangeFilename(): string %s is too long!\n", text);
        return false;
    }
    // The extension moves before the new base is written, as a longer base would overwrite it.
    // With "ab.txt" and "longer", ".txt" moves from index 2 to 6; the ranges can overlap, hence
    // memmove.
    std::memmove(m_name + baseLength, m_name + m_extPosition, extLength + 1);
    std::memcpy(m_name, text, baseLength);
    m_extPosition = static_cast<int32_t>(baseLength);
    return true;
}

bool LFilenameExt::ChangeExt(const char* extension) {
    if (!extension) extension = "";
    if (*extension == '.') ++extension;
    const size_t extLength = std::strlen(extension);
    if (static_cast<size_t>(m_extPosition) + extLength + 1 > static_cast<size_t>(kMaxLength)) {
        LWARN("LFilenameExt::ChangeExt(): ext string %s doesn't fit in filename %s!\n", extension, m_name);
        return false;
    }
    // m_extPosition stays valid: the new '.' stands where the old one stood, or where the
    // terminator was if there was no extension.
    m_name[m_extPosition] = '.';
    std::memcpy(m_name + m_extPosition + 1, extension, extLength + 1);
    return true;
}

// --- LFindFiles ---

bool LFindFiles::Begin(const char* folder, const char* pattern) {
    m_walk.Close();
    // Done is set before the checks so that a failed Begin leaves a finished search, on which Next
    // returns false at once.
    m_done = true;
    if (!folder) folder = "";
    if (!pattern) pattern = "*.*";
    if (std::strlen(folder) + std::strlen(pattern) >= static_cast<size_t>(kMaxPattern)) return false;
    if (!m_walk.Begin(folder, pattern)) return false;
    m_done = false;
    // Loads the first entry into m_current, as Next expects to find one waiting while m_done is
    // false.
    Advance();
    return !m_done;
}

void LFindFiles::Advance() {
    if (!m_walk.Next(m_current)) {
        m_done = true;
        m_walk.Close();
    }
}

bool LFindFiles::Next(LStr& name, bool wantDirectories, bool wantFiles, uint32_t* size, uint32_t* timeLow,
                      uint32_t* timeHigh, bool* isDirectory) {
    while (!m_done) {
        // The entry is copied because Advance overwrites m_current. Advancing before the kind is
        // tested also keeps a skipped entry from being seen again.
        const plat::FindData entry = m_current;
        Advance();
        if (entry.isDirectory ? !wantDirectories : !wantFiles) continue;
        name.Set(entry.name);
        if (size) *size = static_cast<uint32_t>(entry.size);
        if (timeLow) *timeLow = static_cast<uint32_t>(entry.writeTime);
        if (timeHigh) *timeHigh = static_cast<uint32_t>(entry.writeTime >> 32);
        if (isDirectory) *isDirectory = entry.isDirectory;
        return true;
    }
    return false;
}
