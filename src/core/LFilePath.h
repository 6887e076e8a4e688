// Small value types for file names: LFilePath splits a path into drive,
// folder and file name and decorates file names with the user and the date;
// LFilenameExt is a fixed-size name whose extension or base can be replaced in
// place; LFindFiles walks the entries of a disk folder for the scanner.
#pragma once

#include <cstdint>

#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "platform/PlatFiles.h"

// When not empty, replaces the login name in decorated file names.
extern LStr g_FilePathUserName;

// Turns '/' into '\' and appends '\' to a non-empty text that lacks it.
void LStrEnsureTrailingBackslash(LStr& text);

class LFilePath {
public:
    explicit LFilePath(const char* path = nullptr) { SetPath(path); }

    void SetPath(const char* path);
    // '/' becomes '\'; drive through the first ':', folder through the last
    // '\', the rest is the file name.
    void Split();

    // The file name up to its last '.'; 1 without writing when it does not
    // fit in size (terminator included), else 0.
    int GetBaseName(char* destination, int size) const;
    // The file name from its last '.' on, '.' included; empty without '.'.
    int GetExtension(char* destination, int size) const;

    // Appends "_user" and "_(yyyy_mm_dd)_(hh_mm)" to the base name; a folder
    // fills an empty folder part. False (nothing changed) when a part is too long.
    bool Decorate(bool appendUser, bool appendDate, const char* folder);
    bool Decorate(bool appendUser, bool appendDate, const char* folder, const LCalendarTime& time);

    const char* GetFullPath() const { return m_fullPath.c_str(); }
    const char* GetDrive() const { return m_drive.c_str(); }
    const char* GetDirectory() const { return m_directory.c_str(); }
    const char* GetFileName() const { return m_fileName.c_str(); }

    LStr m_fullPath;
    LStr m_drive;
    LStr m_directory;
    LStr m_fileName;
};

class LFilenameExt {
public:
    static constexpr int kMaxLength = 255;

    explicit LFilenameExt(const char* text = nullptr) { Set(text); }

    // Texts of 256 characters or more leave an empty name (with a warning).
    void Set(const char* text);
    // Replaces the base name (with any folder part) and keeps the extension.
    bool ChangeFilename(const char* text);
    // Replaces the extension; one leading '.' of the argument is ignored.
    bool ChangeExt(const char* extension);

    const char* GetText() const { return m_name; }
    // Index of the extension's '.', or the length when there is none.
    int32_t GetExtPosition() const { return m_extPosition; }

private:
    char m_name[kMaxLength + 1];
    int32_t m_extPosition;
};

// Walks one disk folder (the scanner's directory search).
class LFindFiles {
public:
    static constexpr int kMaxPattern = 260;  // folder and pattern together

    LFindFiles() = default;
    ~LFindFiles() { m_walk.Close(); }
    LFindFiles(const LFindFiles&) = delete;
    LFindFiles& operator=(const LFindFiles&) = delete;

    // Starts on folder + pattern; false (and done) when nothing matches or
    // the folder can't be read.
    bool Begin(const char* folder, const char* pattern);
    // The next entry of a wanted kind, with its size (low 32 bits), last
    // write time (file-time halves) and kind; false when the search is done.
    bool Next(LStr& name, bool wantDirectories, bool wantFiles, uint32_t* size, uint32_t* timeLow,
              uint32_t* timeHigh, bool* isDirectory = nullptr);
    bool IsDone() const { return m_done; }

private:
    void Advance();

    plat::DirectoryWalk m_walk;
    plat::FindData m_current{};
    bool m_done = true;
};
