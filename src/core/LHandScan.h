// The lower half of the hand parser: turns a stack of text streams (files,
// memory buffers, expanded macros) into tokens. Words, numbers, quoted
// strings, single characters, two-character operators and end-of-line marks.
//
// A string token's text is not owned: it points into one of the two text
// rings below and stays valid only until that ring wraps. Keep a copy.
//
// Single-threaded: one scanner per reading job.
#pragma once

#include <cstdint>

#include "core/LDynArray.h"
#include "core/LUVal.h"

class LTextFile;
class LSymbolTableBase;

// Character code of the end-of-line token.
constexpr int kTokEol = 10;

class LHandScan {
public:
    static constexpr int kStringRingSize = 16384;
    static constexpr int kNameRingSize = 2048;
    static constexpr int kMaxWord = 127;
    static constexpr int kMaxString = 8188;
    static constexpr int kStringBuffer = 8192;
    static constexpr int kMaxOperators = 31;
    static constexpr int kMaxMacroText = 511;
    // Streams nested deeper than this (macros inside macros, includes inside
    // includes) are refused: a self-referencing macro must not exhaust memory.
    static constexpr int kMaxStreamDepth = 64;
    // The operators of a parser (and of the pattern compiler), as character
    // pairs: == != <= >= || && << >>.
    static constexpr const char* kParserOperators = "==!=<=>=||&&<<>>";

    LHandScan();
    ~LHandScan();
    LHandScan(const LHandScan&) = delete;
    LHandScan& operator=(const LHandScan&) = delete;

    // Appends the text's character pairs ("+=" registers x = '+', y = '=') to
    // the operator list; false, keeping what fitted, past 31 operators.
    bool AddOperators(const char* text);

    // The current stream is suspended and stream becomes current. The scanner
    // owns it from now on. False (stream deleted) when streams nest too deep.
    bool PushStream(LTextFile* stream);
    // Deletes the current stream and resumes the newest suspended one; false
    // when none is left.
    bool PopStream();
    // Wraps a caller's memory block (not copied) in a new stream and pushes it.
    bool PushMemoryStream(const char* text, int size);

    // Scans one token into out; false at the end of all input.
    bool GetToken(LUVal& out);

    void SetMacroTable(LSymbolTableBase* table) { m_macroTable = table; }
    LSymbolTableBase* GetMacroTable() const { return m_macroTable; }
    LTextFile* GetCurrentStream() const { return m_stream; }
    // Number of streams open: the current one and the suspended ones.
    int GetStreamDepth() const { return (m_stream ? 1 : 0) + m_suspended.Count(); }
    // The i-th suspended stream, oldest first.
    LTextFile* GetSuspendedStream(int i) const { return m_suspended[i]; }

protected:
    int ReadChar();
    void UnreadChar(int c);
    bool IsOperator(int code) const;
    // Whether some operator begins with the character c.
    bool StartsOperator(int c) const;
    // Reads letters, digits and the extra word characters into buffer (at
    // most kMaxWord); '$' expands macros when expand is set. Returns the length.
    int ReadWord(char* buffer, bool expand);
    bool GetNumber(LUVal& out);
    bool GetString(LUVal& out);
    void ExpandMacro();
    void ExpandEnvironment();
    // Pushes a stream that owns a copy of text.
    bool PushOwnedText(const char* text, int length);
    char* StoreName(const char* text, int length);
    char* StoreString(const char* text, int length);

    LTextFile* m_stream;
    LDynArrayBase<LTextFile*> m_suspended;
    char* m_stringRing;
    int m_stringPos;
    char* m_nameRing;
    int m_namePos;
    LSymbolTableBase* m_macroTable;
    char m_macroChar;
    char m_envChar;
    int m_operatorCount;
    uint16_t m_operators[kMaxOperators + 1];  // zero-terminated
};
