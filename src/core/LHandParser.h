// The upper half of the hand parser: a look-ahead ring of 64 tokens with
// rewindable marks, the accept operations every hand-written grammar of the
// program is written with, token patterns, expressions, the standard line
// constructs (DEFINE, INCLUDE, IF ... ENDIF, ...) and parse-error reports.
//
// A parser is a short-lived local of one reading job on one thread. Patterns
// are compiled into a process-wide cache (LPatternCache.h) that is not
// locked: hand parsing runs on one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "core/LDynArray.h"
#include "core/LHandScan.h"
#include "core/LStr.h"

class LSymbolTableUVal;

class LHandParser : public LHandScan {
public:
    static constexpr int kRingSize = 64;
    static constexpr int kMaxMarks = 8;
    static constexpr int kExprStackSize = 16;
    // Conditional levels that can be open at once; opening one more is refused.
    static constexpr int kMaxCondDepth = 31;
    static constexpr int kAliasBuckets = 8;
    static constexpr int kRunBuffer = 256;

    enum Severity : int { SEV_NONE = 0, SEV_MINOR = 1, SEV_SERIOUS = 2, SEV_CRITICAL = 3 };

    // Bits of the ParseTryStd mask, in table order.
    enum StdConstruct : uint32_t {
        STD_EOL = 1u << 0,
        STD_DEFINE = 1u << 1,
        STD_INCLUDE = 1u << 2,
        STD_CHEADER = 1u << 3,
        STD_IFDEF = 1u << 4,
        STD_ENDIF = 1u << 5,
        STD_IFSTR = 1u << 6,
        STD_IFNUM = 1u << 7,
        STD_PRINT = 1u << 8,
        STD_RUN = 1u << 9,
        STD_DO = 1u << 10,
        STD_ENDFILE = 1u << 11,
        STD_EXIT = 1u << 12,
        STD_ALL = 0x1FFF,
    };

    // Pops the context it was made for when it goes out of scope, also on an
    // early return.
    class ContextScope {
    public:
        ContextScope(LHandParser* parser, int depth) : m_parser(parser), m_depth(depth) {}
        ContextScope(ContextScope&& other) noexcept : m_parser(other.m_parser), m_depth(other.m_depth) {
            other.m_parser = nullptr;
        }
        ContextScope(const ContextScope&) = delete;
        ContextScope& operator=(const ContextScope&) = delete;
        ContextScope& operator=(ContextScope&&) = delete;
        ~ContextScope() { Pop(); }
        void Pop() {
            if (m_parser) m_parser->PopContextsTo(m_depth);
            m_parser = nullptr;
        }

    private:
        LHandParser* m_parser;
        int m_depth;  // context count before the push
    };

    // One alias of the CSV reader's database-type table.
    struct Alias {
        LStr m_word;
        LStr m_name;
        Alias* m_next;
    };

    LHandParser();
    ~LHandParser();

    // Streams. OpenFile makes the definition table the macro table and logs
    // the start; IncludeFile does neither. Both read through the data file
    // system and return false when the file can't be opened.
    bool OpenFile(const char* path);
    bool IncludeFile(const char* path);
    // Pops the current stream and drops every buffered token.
    void CloseStream();
    // Whether a path named by a data file stays inside the data folder: not
    // empty, relative, no drive, no leading '.', no ".." component.
    static bool IsSafeIncludePath(const char* path);

    void SetDefinitionTable(LSymbolTableUVal* table) { m_defTable = table; }
    LSymbolTableUVal* GetDefinitionTable() const { return m_defTable; }

    // Token access.
    const LUVal* PeekToken(int k);
    bool MoreTokens();
    void TakeToken(LUVal& out);
    bool ExpectChar(int code);
    bool ExpectCharValue(int& out, int code);
    bool ExpectWord(LStr* out, const char* keyword);
    bool SkipLine();
    void PushMark();
    bool Rewind();
    int GetMarkCount() const { return m_markCount; }

    // Patterns (the pattern cache is in LPatternCache.h).
    bool ParseTryPrecompiled(const LUVal* pattern, LUVal* values, int capacity);
    bool Try(const char* text, LUVal* values, int capacity);
    // Outputs are pointers: int* for "%d", float* for "%f", LStr* for "%s";
    // a null pointer skips that value.
    bool TryMatch(const char* text, ...);
    bool MatchInt(int& out);
    bool MatchFloat(float& out);

    // Expressions: wanted is the "%d" or "%f" placeholder token.
    bool ParseMatchExpr(int& offset, const LUVal& wanted, LUVal& out);
    bool ParseReduceExpr();

    // Standard constructs.
    bool ParseTryStd(uint32_t mask);
    void ParseStartCond(bool holds);
    void ParseEndCond();
    bool IsSkipping() const { return m_condFalseCount > 0; }
    int GetCondDepth() const { return m_condDepth + m_condOverflow; }

    // Errors and context.
    void ParseError(int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));
    [[nodiscard]] ContextScope PushContext(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PopContext();
    void ClearErrors() {
        m_errorCount = 0;
        m_highestSeverity = 0;
    }
    int GetErrorCount() const { return m_errorCount; }
    int GetHighestSeverity() const { return m_highestSeverity; }
    // The newest report above NONE: every report clears the running count and
    // severity, so the next one above NONE replaces it.
    const LStr& GetMostSignificantReport() const { return m_mostSignificant; }
    // Errors reported since construction; never reset (the running count is).
    int GetTotalErrorCount() const { return m_totalErrors; }

    // The CSV reader's alias table.
    Alias* m_aliases[kAliasBuckets];

private:
    friend class ContextScope;
    void PopContextsTo(int depth);
    bool ScanOne();
    int Unread() const { return int(m_write - m_read); }
    const LUVal* TokenAt(int k) const { return &m_ring[(m_read + uint64_t(k)) % kRingSize]; }
    void Advance(int n) { m_read += uint64_t(n); }
    bool MatchPatternToken(const LUVal& pattern, int& offset, LUVal& value);
    // An expression of the given kind (int or float), read past on success.
    bool MatchNumber(int kind, LUVal& result);
    bool ExprPush(const LUVal& cell);
    bool IncludeChecked(const char* path);
    void RunRefused();

    LSymbolTableUVal* m_defTable;
    LUVal* m_ring;
    // Tokens scanned and read so far; the ring slot is the count modulo 64.
    uint64_t m_write;
    uint64_t m_read;
    uint64_t m_marks[kMaxMarks];
    int m_markCount;

    uint32_t m_condMask;
    int m_condDepth;
    int m_condFalseCount;
    int m_condOverflow;  // levels refused past kMaxCondDepth, kept false

    LUVal* m_exprStack;
    int m_exprDepth;

    int m_errorCount;
    int m_highestSeverity;
    int m_totalErrors;
    LStr m_mostSignificant;
    LDynArrayBase<char*> m_contexts;
};
