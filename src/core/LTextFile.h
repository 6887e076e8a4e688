// Line-buffered character input for the text parsers, over an LFile. A UTF-8
// byte-order mark at the start of a file is noted and skipped.
#pragma once

#include <cstdint>

#include "core/LFile.h"

class LTextFile : public LFile {
public:
    static constexpr int kLineSize = 512;

    LTextFile() { ClearLineState(); }

    // LFile::Open (not forced); for reading modes, skips EF BB BF.
    int32_t Open(const char* path, const char* mode);
    int32_t OpenBuffer(const void* data, uint32_t length);

    // One line into destination (at most size - 1 characters; size is cut to
    // kLineSize with a warning). 0, or the worker's code on failure.
    int32_t ReadLine(char* destination, int size);
    // The next character, '\n' included; 0 at the end of input.
    char GetChar();
    // Pushes one character back; the next GetChar returns it.
    void UngetChar(char c) { m_pushBack = c; }

    int32_t GetLineCount() const { return m_lineCount; }
    // The line GetChar is reading, as read (its '\n' kept), at most
    // kLineSize - 1 characters; empty before the first line and after the end.
    const char* GetLine() const { return m_line; }
    bool HasUtf8Mark() const { return m_utf8 != 0; }

private:
    void ClearLineState();
    void AfterOpen(int32_t result, bool reading);

    char m_line[kLineSize + 1];
    char* m_cursor;  // null before the file is open and after a failed read
    int32_t m_lineCount;
    char m_pushBack;  // 0 when none
    uint8_t m_utf8;
};
