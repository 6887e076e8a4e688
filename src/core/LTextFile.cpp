/*
 * Hands a parser its input one character at a time from a line buffer that refills on demand.
 * Opening resets the line state and, on success, puts the cursor on an empty line, so the first
 * GetChar goes on to ReadLine, which fills the buffer, counts the line and rewinds the cursor. A
 * failed read nulls the cursor, and GetChar then returns 0.
 */
#include "core/LTextFile.h"

#include <cstring>

#include "core/LLog.h"

void LTextFile::ClearLineState() {
    m_line[0] = 0;
    m_cursor = nullptr;
    m_lineCount = 0;
    m_pushBack = 0;
    m_utf8 = 0;
}

void LTextFile::AfterOpen(int32_t result, bool reading) {
    if (result != LFILE_OK) return;
    // An empty line buffer: the first GetChar reads the first line.
    m_cursor = m_line;
    if (!reading) return;
    uint8_t mark[3] = {0, 0, 0};
    uint32_t n = 0;
    if (Read(mark, 3, &n) == LFILE_OK && n == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
        m_utf8 = 1;
    } else {
        // Any other start, including a file under three bytes, is content, so it is read again
        // from the beginning.
        Seek(0, LFILE_SEEK_SET);
    }
}

int32_t LTextFile::Open(const char* path, const char* mode) {
    ClearLineState();
    const int32_t result = LFile::Open(path, mode, false);
    AfterOpen(result, mode && std::strchr(mode, 'r'));
    return result;
}

int32_t LTextFile::OpenBuffer(const void* data, uint32_t length) {
    ClearLineState();
    const int32_t result = LFile::OpenBuffer(data, length);
    AfterOpen(result, false);
    return result;
}

int32_t LTextFile::ReadLine(char* destination, int size) {
    if (size > kLineSize) {
        LWARN("Line too long!  Clamping to %d characters..", kLineSize);
        size = kLineSize;
    }
    if (!destination || size <= 0) return LFILE_NOTHING_READ;
    uint32_t length = 0;
    const int32_t result = m_worker->ReadLine(m_line, static_cast<uint32_t>(size), &length);
    if (result != LFILE_OK) {
        m_cursor = nullptr;
        m_line[0] = 0;
        return result;
    }
    // GetChar passes m_line itself, which needs no copy; the extra byte carries the terminator.
    if (destination != m_line) std::memcpy(destination, m_line, length + 1);
    m_cursor = m_line;
    ++m_lineCount;
    return LFILE_OK;
}

char LTextFile::GetChar() {
    if (!m_cursor) return 0;
    if (m_pushBack) {
        const char c = m_pushBack;
        m_pushBack = 0;
        return c;
    }
    if (*m_cursor) return *m_cursor++;
    if (ReadLine(m_line, kLineSize) != LFILE_OK || m_line[0] == 0) return 0;
    return *m_cursor++;
}
