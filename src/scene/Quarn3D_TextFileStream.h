// The engine's text files: a whole text file in memory read line by line
// (the rendering engine's text-file parser reads its tokens from it).
// Threads: one thread per stream; the parse-time total is a global without
// a lock. State: presentation only.
#pragma once

#include <cstdint>

#include "scene/Quarn3D_Stream.h"
#include "core/Vector2.h"

class Quarn3D_TextFileStream : public Quarn3D_FileStream {
public:
    Quarn3D_TextFileStream() = default;
    ~Quarn3D_TextFileStream() override { Close(); }

    // Reads the whole file of a data path through the data file system; 0 on
    // success, 1 on failure or a name the data does not hold.
    int Open(const char* path);
    // The same over text in memory (copied).
    void OpenText(const char* text, size_t length, const char* name);
    // The next line without its end, or null at the end of the text. CR LF,
    // LF and CR each end one line.
    char* ReadLine();

    void Write(const void* data, int length) override;
    int Read(void* buffer, int length) override;
    int ReadReversed(void* buffer, int n) override;
    void Close() override;
    bool AtEnd() override { return !m_buffer || m_cursor >= m_textEnd; }
    int64_t Remaining() const override { return m_buffer ? int64_t(m_textEnd - m_cursor) : 0; }

private:
    void TakeText(const char* text, size_t length);

    FILE* m_file = nullptr;
    char* m_buffer = nullptr;
    char* m_textEnd = nullptr;
    char* m_cursor = nullptr;
};

// Before a text file is parsed. Numbers are parsed without the process
// locale, so no locale is switched and nothing is restored afterwards.
void Quarn3D_SelectParseLocale();

// Counts nested parses; the outermost adds its seconds to the total.
class Quarn3D_ParseTimer {
public:
    Quarn3D_ParseTimer();
    ~Quarn3D_ParseTimer();
    Quarn3D_ParseTimer(const Quarn3D_ParseTimer&) = delete;
    Quarn3D_ParseTimer& operator=(const Quarn3D_ParseTimer&) = delete;
    static double GetTotalSeconds();

private:
    int64_t m_startNs;
};
