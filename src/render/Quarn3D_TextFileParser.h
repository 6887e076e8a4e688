// The engine's reader of line-based text files: it finds and opens a file,
// checks its header word, follows "@include" with a child parser into the
// same database, splits lines into tokens and hands every line that is not
// a comment to a virtual line handler. Lines end with LF or CR LF; numbers
// are read without the process locale.
// Threads: one parser per thread. State: presentation only.
#pragma once

#include <cstdint>
#include <string>

#include "scene/Quarn3D_Color.h"
#include "scene/Quarn3D_TextFileStream.h"
#include "core/Vector2.h"

class Quarn3D_Database;

class Quarn3D_TextFileParser {
public:
    static constexpr int kTokenSize = 256;
    // Includes nested deeper than this are refused.
    static constexpr int kMaxIncludeDepth = 16;
    using ProgressCallback = void (*)(const char* text);

    explicit Quarn3D_TextFileParser(ProgressCallback progress = nullptr, const char* header = "");
    virtual ~Quarn3D_TextFileParser() = default;
    Quarn3D_TextFileParser(const Quarn3D_TextFileParser&) = delete;
    Quarn3D_TextFileParser& operator=(const Quarn3D_TextFileParser&) = delete;

    // 0 on success; 1 when the file is missing or its header is wrong. A
    // null database means the engine's "Global" database.
    int Parse(Quarn3D_Database* database, const char* fileName);
    // The same over text in memory, named name in messages.
    int ParseText(Quarn3D_Database* database, const char* text, size_t length, const char* name);
    static bool FileExists(const char* fileName);

    // The token reader. The next line that is not a "#" comment, leading
    // white space skipped; null at the end of the text.
    char* NextLine();
    // The next token: up to white space, "=" or the end of the line; one
    // separator after it is consumed. Longer tokens are cut at 255.
    const char* NextToken();
    // Reads again from the last token's start.
    void UngetToken() { m_position = m_tokenStart; }
    int NextInt();
    float NextFloat();
    // "(x,y)"; what does not scan stays 0.
    Vector2 NextVector2();
    // "(r,g,b)"; a component outside 0..1, or a token that does not hold
    // three numbers, reports "%s: Invalid color" and gives white.
    Quarn3D_Color NextColor();
    // The rest of the current line from the read position.
    const char* Rest() const { return m_position ? m_position : ""; }
    Quarn3D_TextFileStream& GetStream() { return m_stream; }
    const char* GetFileName() const { return m_fileName.c_str(); }
    Quarn3D_Database* GetDatabase() const { return m_database; }

    // Lines handed to line handlers by every parser (statistics).
    static uint64_t s_lineCount;

protected:
    virtual void OnEndOfFile() {}
    // The parser "@include" uses; null refuses the include.
    virtual Quarn3D_TextFileParser* CreateChild() { return nullptr; }
    // false for a line that failed; the parse goes on with the next line.
    virtual bool ParseLine(char* line) {
        (void)line;
        return true;
    }

    ProgressCallback m_progress = nullptr;

private:
    int Run();
    void Include(const char* name);
    bool IsOpenInChain(const std::string& key) const;

    char* m_position = nullptr;
    char* m_tokenStart = nullptr;
    char m_token[kTokenSize] = {};
    Quarn3D_TextFileStream m_stream;
    Quarn3D_Database* m_database = nullptr;
    std::string m_header;
    std::string m_fileName;
    // What identifies the open file for the include chain.
    std::string m_key;
    const Quarn3D_TextFileParser* m_parent = nullptr;
    int m_depth = 0;
};
