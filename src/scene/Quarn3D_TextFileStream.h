// The engine's text files: a whole text file in memory read line by line,
// and the token reader of the engine's text-file parser (lines, tokens,
// numbers, "(x,y)" pairs). Numbers parse the same in every language: the
// reader never consults the process locale.
// Threads: one thread per stream; the parse-time total is a global without
// a lock. State: presentation only.
#pragma once

#include <cstdint>

#include "scene/Quarn3D_Stream.h"
#include "scene/Vector2.h"

class Quarn3D_TextFileStream : public Quarn3D_FileStream {
public:
    Quarn3D_TextFileStream() = default;
    ~Quarn3D_TextFileStream() override { Close(); }

    // Reads the whole file (a data path through the data file system, any
    // other path from disk); 0 on success, 1 on failure.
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

using Quarn3D_ParseReport = void (*)(const char* file, int line, const char* text);

// The token reader of the text-file parser; the parser's own Parse (the
// sprite tables' reader) drives it.
class Quarn3D_TextFileParser {
public:
    static constexpr int kTokenSize = 256;

    explicit Quarn3D_TextFileParser(Quarn3D_ParseReport callback = nullptr) : m_report(callback) {}

    Quarn3D_TextFileStream& GetStream() { return m_stream; }
    // The next line that is not a "#" comment, with leading white space
    // skipped; null at the end of the text (the position stays).
    char* NextLine();
    // The next token: up to white space, "=" or the end of the line; the
    // stop character is skipped. Longer tokens are cut at kTokenSize - 1.
    const char* NextToken();
    void UngetToken() { m_position = m_tokenStart; }
    // atoi and atof semantics (0 when the token holds no number).
    int NextInt();
    float NextFloat();
    // The token read as "(x,y)"; what does not scan stays 0.
    Vector2 NextVector2();

private:
    Quarn3D_TextFileStream m_stream;
    char* m_position = nullptr;
    char* m_tokenStart = nullptr;
    char m_token[kTokenSize] = {};
    Quarn3D_ParseReport m_report;
};

// Locale-free number scans with atoi and atof semantics.
int Quarn3D_ParseInt(const char* text);
double Quarn3D_ParseDouble(const char* text, const char** end = nullptr);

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
