/*
 * Reads tokens from a stack of open text files and matches them against small compiled patterns,
 * evaluating number expressions and handling includes, defines and conditions on the way. Tokens
 * go into a ring that PeekToken fills on demand. Matching only looks ahead by offset, and a full
 * match then saves a mark and advances, so that one Rewind undoes it. ParseTryStd builds on the
 * same matcher for the standard constructs and drops tokens while a condition is false. The
 * scratch buffers and pattern pointers at file scope are shared by all parsers and have no lock
 * here, so parsers must not run on several threads at once.
 */
#include "core/LHandParser.h"

#include "core/LDefHeader.h"

#include <cstdio>
#include <cstring>

#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LPatternCache.h"
#include "core/LStringComposer.h"
#include "core/LSymbolTable.h"
#include "core/LTextFile.h"

namespace {

LogSource s_logParser("HandParser");
LogSource s_logErr("HandParserErr");
LogSource s_logTry("HandParserTry");
LogSource s_logExpr("HandParserExpr");

// Packs a two-character operator into one code, the first character in the high byte: '<' (0x3c)
// and '=' (0x3d) give 0x3c3d. With a nonzero first character the result exceeds 255, so it can't
// collide with a single-character code. The uint8_t casts keep characters above 127 from being
// sign-extended.
constexpr int TwoCharCode(char x, char y) { return (int(uint8_t(x)) << 8) | int(uint8_t(y)); }

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
int Upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Paths compare without regard to case, '/' and '\' alike.
bool SamePath(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = Upper(uint8_t(*a)), y = Upper(uint8_t(*b));
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        // This also catches paths of different length, since the terminator of the shorter one
        // differs from the character opposite. Neither pointer can therefore run past its end.
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool IsNumber(const LUVal& v) { return v.m_kind == LUVal::KIND_INT || v.m_kind == LUVal::KIND_FLOAT; }
bool IsChar(const LUVal& v, int code) { return v.m_kind == LUVal::KIND_CHAR && v.m_value.i == code; }

// '+' and '-' are listed here and in IsUnaryOp; ParseReduceExpr decides between the two by whether
// a number stands to the left. '!' and '~' are unary only.
bool IsBinaryOp(int code) {
    switch (code) {
        case '+':
        case '-':
        case '*':
        case '/':
        case '&':
        case '|':
        case '^':
        case '<':
        case '>':
        case TwoCharCode('<', '<'):
        case TwoCharCode('>', '>'):
        case TwoCharCode('&', '&'):
        case TwoCharCode('|', '|'):
        case TwoCharCode('=', '='):
        case TwoCharCode('!', '='):
        case TwoCharCode('<', '='):
        case TwoCharCode('>', '='):
            return true;
        default:
            return false;
    }
}

bool IsUnaryOp(int code) { return code == '+' || code == '-' || code == '!' || code == '~'; }

// The logical and comparison operators give an int whatever the operands;
// any other operator left over gives 0.
template <typename T>
void LogicOrCompare(int op, T x, T y, LUVal& r) {
    // Both operands are finished values by now, so && and || don't short-circuit. T is int32_t
    // when both operands are ints and double otherwise.
    switch (op) {
        case TwoCharCode('&', '&'):
            r.SetInt(x != 0 && y != 0);
            break;
        case TwoCharCode('|', '|'):
            r.SetInt(x != 0 || y != 0);
            break;
        case '<':
            r.SetInt(x < y);
            break;
        case '>':
            r.SetInt(x > y);
            break;
        case TwoCharCode('<', '='):
            r.SetInt(x <= y);
            break;
        case TwoCharCode('>', '='):
            r.SetInt(x >= y);
            break;
        case TwoCharCode('=', '='):
            r.SetInt(x == y);
            break;
        case TwoCharCode('!', '='):
            r.SetInt(x != y);
            break;
        default:
            r.SetInt(0);
            break;
    }
}

// Two ints give an int, anything else goes through the floating path: 7 / 2 is 3, while 7 / 2.0 is
// 3.5. Both operands must be numbers, because any kind other than int is read as a float;
// ParseReduceExpr checks this before it calls.
LUVal BinaryOp(const LUVal& a, int op, const LUVal& b) {
    LUVal r;
    if (a.m_kind == LUVal::KIND_INT && b.m_kind == LUVal::KIND_INT) {
        const int32_t x = a.m_value.i, y = b.m_value.i;
        const uint32_t ux = uint32_t(x), uy = uint32_t(y);
        switch (op) {
            case '+':
                // Sum, difference and product are formed unsigned because signed overflow is
                // undefined in C++. They wrap instead: 2147483647 + 1 gives -2147483648.
                r.SetInt(int32_t(ux + uy));
                break;
            case '-':
                r.SetInt(int32_t(ux - uy));
                break;
            case '*':
                r.SetInt(int32_t(ux * uy));
                break;
            case '/':
                // A zero divisor gives the largest int, also for a negative or zero dividend, so
                // that a data file can't stop the program with a division trap.
                if (y == 0)
                    r.SetInt(2147483647);
                else if (x == INT32_MIN && y == -1)
                    r.SetInt(INT32_MIN);  // the one quotient that overflows traps the CPU
                else
                    r.SetInt(x / y);
                break;
            case '&':
                r.SetInt(x & y);
                break;
            case '|':
                r.SetInt(x | y);
                break;
            case '^':
                r.SetInt(x ^ y);
                break;
            case TwoCharCode('<', '<'):
                // Shifting by 32 or more is undefined, so only the low five bits of the count are
                // used: a shift by 33 acts as a shift by 1.
                r.SetInt(int32_t(ux << (uy & 31)));
                break;
            case TwoCharCode('>', '>'):
                // The signed x is shifted, not ux, to keep the sign: -8 >> 1 gives -4.
                r.SetInt(x >> (uy & 31));
                break;
            default:
                LogicOrCompare(op, x, y, r);
                break;
        }
        return r;
    }
    // Mixed or float operands: computed in double, stored as float.
    const double x = a.m_kind == LUVal::KIND_INT ? double(a.m_value.i) : double(a.m_value.f);
    // A double holds any int32_t and any float exactly, so nothing is lost before the operation.
    // The cast to float afterwards can round: 16777217 + 0.0 is stored as 16777216.
    const double y = b.m_kind == LUVal::KIND_INT ? double(b.m_value.i) : double(b.m_value.f);
    switch (op) {
        case '+':
            r.SetFloat(float(x + y));
            break;
        case '-':
            r.SetFloat(float(x - y));
            break;
        case '*':
            r.SetFloat(float(x * y));
            break;
        case '/':
            // The quotient for a zero divisor is a fixed large number rather than infinity or NaN,
            // and it is positive even for a negative dividend.
            r.SetFloat(y == 0.0 ? 1000000000.0f : float(x / y));
            break;
        case '&':
        case '^':
        case '|':
        case TwoCharCode('<', '<'):
        case TwoCharCode('>', '>'):
            // Bit operations have no meaning on floats; the result is zero but stays a float,
            // unlike the comparisons, which give an int.
            r.SetFloat(0.0f);
            break;
        default:
            LogicOrCompare(op, x, y, r);
            break;
    }
    return r;
}

LUVal UnaryOp(int op, const LUVal& v) {
    LUVal r;
    if (v.m_kind == LUVal::KIND_INT) {
        const int32_t x = v.m_value.i;
        switch (op) {
            case '-':
                // Negating through unsigned avoids the overflow for INT32_MIN, which comes out as
                // itself.
                r.SetInt(int32_t(0u - uint32_t(x)));
                break;
            case '~':
                r.SetInt(~x);
                break;
            case '!':
                r.SetInt(x == 0);
                break;
            default:
                r.SetInt(x);
                break;
        }
        return r;
    }
    // Anything that is not an int is read as a float here, so the caller must have checked that v
    // is a number. '!' still gives an int, and unary '+' falls to the default case and returns the
    // value unchanged.
    const float x = v.m_value.f;
    switch (op) {
        case '-':
            r.SetFloat(-x);
            break;
        case '~':
            r.SetFloat(0.0f);
            break;
        case '!':
            r.SetInt(x == 0.0f);
            break;
        default:
            r.SetFloat(x);
            break;
    }
    return r;
}

// Token text for the RUN trace: integers "%d", floats "%f", strings their
// text, characters themselves.
void AppendTokenText(LStringComposer& out, const LUVal& t) {
    switch (t.m_kind) {
        case LUVal::KIND_INT:
            out.AppendFormat("%d", t.m_value.i);
            break;
        case LUVal::KIND_FLOAT:
            out.AppendFormat("%f", double(t.m_value.f));
            break;
        case LUVal::KIND_STRING:
            out.Append(t.m_value.text ? t.m_value.text : "");
            break;
        case LUVal::KIND_CHAR:
            // Two-character operators are unpacked high byte first, so 0x3d3d prints as "==".
            // Codes up to 255 print as one character.
            if (t.m_value.i > 255 && t.m_value.i <= 0xffff) out.AppendChar(char(t.m_value.i >> 8));
            out.AppendChar(char(t.m_value.i));
            break;
        default: {
            char text[64];
            out.Append(t.ToText(text, sizeof(text)));
            break;
        }
    }
}

// Indexed by the severity number, so the order must follow the SEV_ values; ParseError checks the
// range before it looks up a name.
const char* const kSeverityNames[] = {"NONE", "MINOR", "SERIOUS", "CRITICAL"};

// The standard constructs, in table order (bit i of the mask allows entry i).
const char* const kStdPatterns[] = {
    "\n",
    "%s = [%d %f %s] \n",
    "INCLUDE %s \n",
    "CHEADER %s \n",
    "[IFDEF IFNDEF] %s \n",
    "ENDIF \n",
    "IF %s [== !=] %s \n",
    "IF %d \n",
    "PRINT",
    "RUN",
    "DO",
    "?",
    "\\z",
};
// ParseTryStd tests entry i with 1u << i, so the table can hold at most 32 entries. A new or moved
// entry also shifts the bits that the STD_ constants must match.
constexpr int kStdCount = int(sizeof(kStdPatterns) / sizeof(kStdPatterns[0]));
// Filled on the first ParseTryStd call. A null entry means that the pattern could not be kept and
// is compiled again at each use.
const LUVal* s_stdCompiled[kStdCount];

// One scratch array per user, because a compiled pattern may live in the scratch it was given.
// TryMatch, for example, still walks its own pattern after Try has compiled the same text into
// s_tryScratch.
LUVal s_tryScratch[LPatternCache::kScratchSize];
LUVal s_matchScratch[LPatternCache::kScratchSize];
LUVal s_stdScratch[LPatternCache::kScratchSize];
// Holds the values of the latest TryMatch, one per pattern element, which limits a TryMatch
// pattern to 24 elements.
LUVal s_matchValues[24];

}  // namespace

LHandParser::LHandParser()
    : m_defTable(nullptr),
      m_ring(new LUVal[kRingSize]),
      m_write(0),
      m_read(0),
      m_markCount(0),
      m_condMask(0),
      m_condDepth(0),
      m_condFalseCount(0),
      m_condOverflow(0),
      m_exprStack(new LUVal[kExprStackSize]),
      m_exprDepth(0),
      m_errorCount(0),
      m_highestSeverity(0),
      m_totalErrors(0) {
    for (Alias*& bucket : m_aliases) bucket = nullptr;
    for (uint64_t& mark : m_marks) mark = 0;
    AddOperators(kParserOperators);
}

LHandParser::~LHandParser() {
    s_logErr.Flush();
    delete[] m_ring;
    // The list holds raw pointers to owned texts, so each text is deleted before the list gives up
    // its storage.
    PopContextsTo(0);
    m_contexts.FreeStorage();
    delete[] m_exprStack;
    for (Alias*& bucket : m_aliases) {
        while (bucket) {
            Alias* next = bucket->m_next;
            delete bucket;
            bucket = next;
        }
    }
}

// ---------------------------------------------------------------- streams

bool LHandParser::OpenFile(const char* path) {
    if (!IncludeFile(path)) return false;
    SetMacroTable(m_defTable);
    LLOG_LOG(s_logParser, "Starting parse of stream: %s\n", GetCurrentStream()->GetName());
    return true;
}

// Returns false for a null path or a file that doesn't open, and the stream is deleted again in
// that case. Once opened, the stream is handed to PushStream and no longer managed here.
bool LHandParser::IncludeFile(const char* path) {
    if (!path) return false;
    LTextFile* stream = new LTextFile;
    if (stream->Open(path, "r") != 0) {
        delete stream;
        return false;
    }
    return PushStream(stream);
}

void LHandParser::CloseStream() {
    PopStream();
    // Tokens scanned ahead but not yet read are dropped too; otherwise parsing would go on with
    // leftovers from before the stream was closed.
    m_read = m_write;
}

// ---------------------------------------------------------------- tokens

bool LHandParser::ScanOne() {
    // Keep one slot free so a mark can tell the read position from the write.
    if (Unread() >= kRingSize - 1) return false;
    LUVal token;
    if (!GetToken(token)) return false;
    // m_write and m_read are running 64-bit counts, never wrapped to the ring size; only the slot
    // index is taken modulo kRingSize. This lets Rewind tell an old mark from a recent one that
    // falls on the same slot.
    m_ring[m_write % kRingSize] = token;
    ++m_write;
    return true;
}

const LUVal* LHandParser::PeekToken(int k) {
    // ScanOne stops at kRingSize - 1 unread tokens, so a larger k could never be filled. Null
    // therefore means either the end of input or a look too far ahead.
    if (k < 0 || k >= kRingSize - 1) return nullptr;
    while (Unread() <= k)
        if (!ScanOne()) return nullptr;
    // The pointer leads into the ring, so a caller that needs the token after advancing past it
    // must copy it first, as TakeToken does.
    return TokenAt(k);
}

bool LHandParser::MoreTokens() { return PeekToken(0) != nullptr; }

void LHandParser::TakeToken(LUVal& out) {
    const LUVal* token = PeekToken(0);
    // At the end of input out is emptied rather than left with its old value. No mark is pushed
    // here, so a later Rewind goes back to an earlier match, before this token.
    if (!token) {
        out.Free();
        return;
    }
    out = *token;
    Advance(1);
}

bool LHandParser::ExpectChar(int code) {
    int ignored;
    return ExpectCharValue(ignored, code);
}

bool LHandParser::ExpectCharValue(int& out, int code) {
    const LUVal* token = PeekToken(0);
    if (!token || token->m_kind != LUVal::KIND_CHAR) return false;
    // Code 0 accepts any character token; out then tells which one it was.
    if (code != 0 && token->m_value.i != code) return false;
    out = token->m_value.i;
    // The mark is taken before advancing, so Rewind gives this very token back.
    PushMark();
    Advance(1);
    return true;
}

bool LHandParser::ExpectWord(LStr* out, const char* keyword) {
    const LUVal* token = PeekToken(0);
    if (!token || token->m_kind != LUVal::KIND_STRING) return false;
    // A null keyword accepts any word. On a mismatch nothing is consumed and out keeps its old
    // text.
    if (keyword && !EqualsNoCase(keyword, token->m_value.text)) return false;
    if (out) out->Set(token->m_value.text);
    PushMark();
    Advance(1);
    return true;
}

bool LHandParser::SkipLine() {
    // Consumes up to and including the next line end and returns true, or returns false when the
    // input ends first. No mark is pushed, so the skipped line can't be undone on its own.
    while (const LUVal* token = PeekToken(0)) {
        const bool eol = IsChar(*token, kTokEol);
        Advance(1);
        if (eol) return true;
    }
    return false;
}

void LHandParser::PushMark() {
    // When the marks are full the oldest is given up, so at most the last kMaxMarks matches can be
    // undone.
    if (m_markCount == kMaxMarks) {
        std::memmove(m_marks, m_marks + 1, sizeof(m_marks[0]) * (kMaxMarks - 1));
        --m_markCount;
    }
    m_marks[m_markCount++] = m_read;
}

bool LHandParser::Rewind() {
    // A refused Rewind, with no mark or with one whose tokens were overwritten, changes neither
    // the read position nor the marks.
    if (m_markCount == 0) return false;
    const uint64_t mark = m_marks[m_markCount - 1];
    // The slots from the mark on must not have been scanned over since.
    if (mark > m_read || m_write - mark > uint64_t(kRingSize - 1)) return false;
    // Only the read position moves; the tokens are still in the ring and are not scanned again.
    // Effects of the undone match, such as a define, stay in place.
    m_read = mark;
    --m_markCount;
    return true;
}

// ---------------------------------------------------------------- errors

void LHandParser::ParseError(int severity, const char* format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    size_t length = std::strlen(message);
    // Callers may end their format with a line break or not; one is removed here because the
    // report adds its own.
    if (length > 0 && message[length - 1] == '\n') message[length - 1] = 0;

    const char* severityName =
        (severity >= 0 && severity <= SEV_CRITICAL) ? kSeverityNames[severity] : "UNKNOWN";
    // Each part of the report is cut to 1023 characters.
    char report[16384];
    LStringComposer composer(report, sizeof(report));
    char part[1024];
    LStringComposer partText(part, sizeof(part));
    partText.AppendFormat("PARSE ERROR: %s\nSEVERITY: %s\n", message, severityName);
    composer.Append(part);
    partText.Clear();
    if (LTextFile* stream = GetCurrentStream()) {
        char line[LTextFile::kLineSize + 1];
        LStringComposer lineText(line, sizeof(line));
        lineText.Append(stream->GetLine());
        // The line can still carry its line ending, which would break up the report, so trailing
        // CR and LF characters are cut off.
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
        partText.AppendFormat("\nLOCATION:\nFile: %s, at or before line: %d\n-> %s\n", stream->GetName(),
                              int(stream->GetLineCount()), line);
    } else {
        partText.Append("\nLOCATION: no open file\n");
    }
    composer.Append(part);
    composer.Append("CONTEXT:\n");
    // Contexts are listed from the outermost to the innermost, in the order in which they were
    // pushed.
    for (const char* context : m_contexts) {
        partText.Clear();
        partText.Append(context);
        composer.Append(part);
    }

    LLOG_TEXT(s_logErr, LOG_LOG, composer.GetText());
    // Strictly greater, so the first of several equally severe errors is the one kept. The warning
    // below shows that kept report, which need not be the error just raised.
    if (severity > m_highestSeverity) {
        m_mostSignificant.Set(composer.GetText());
        m_highestSeverity = severity;
    }
    ++m_errorCount;
    ++m_totalErrors;
    LWARN(
        "%d PARSE ERRORS ENCOUNTERED, MOST SIGNIFICANT ERROR FOLLOWS\n(see PARSER.LOGWARN for all "
        "errors)\n\n%s\n",
        m_errorCount, m_mostSignificant.c_str());
    // Comes last because the warning above still needs the count and the kept text.
    ClearErrors();
}

LHandParser::ContextScope LHandParser::PushContext(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The depth is taken before the push, so that going back to it with PopContextsTo removes this
    // text and whatever was pushed above it.
    const int depth = m_contexts.Count();
    char* copy = LUVal::DupText(text);
    // A negative result means that the list didn't take the pointer, so the copy is freed here.
    // The scope then carries the unchanged depth and has nothing of its own to pop.
    if (m_contexts.Add(copy) < 0) delete[] copy;
    return ContextScope(this, depth);
}

void LHandParser::PopContext() {
    const int count = m_contexts.Count();
    if (count == 0) return;
    // The text is deleted while the list still holds its pointer; shrinking first would lose it.
    delete[] m_contexts[count - 1];
    m_contexts.SetSize(count - 1);
}

void LHandParser::PopContextsTo(int depth) {
    while (m_contexts.Count() > depth) PopContext();
}

// ---------------------------------------------------------------- patterns

bool LHandParser::MatchPatternToken(const LUVal& pattern, int& offset, LUVal& value) {
    // Matches one pattern token at the given look-ahead offset. On success value is set and offset
    // moves past what was matched, which can be several tokens for an expression. On failure both
    // stay as they were, and the read position never moves here.
    const LUVal* token = PeekToken(offset);
    if (!token) return false;
    if (pattern.m_kind == LUVal::KIND_PLACEHOLDER &&
        (pattern.m_value.i == LUVal::KIND_INT || pattern.m_value.i == LUVal::KIND_FLOAT)) {
        // The expression works on its own copy of the offset. If it fails, the single token is
        // still compared by kind below: for "3 1.5" against %d the expression gives up at the
        // float, and the plain int 3 matches after all.
        int end = offset;
        LUVal result;
        if (ParseMatchExpr(end, pattern, result)) {
            value = result;
            offset = end;
            return true;
        }
        token = PeekToken(offset);  // the ring may have moved on while the expression looked ahead
        if (!token) return false;
    }
    bool match = false;
    switch (pattern.m_kind) {
        case LUVal::KIND_STRING:
            match = token->m_kind == LUVal::KIND_STRING &&
                    EqualsNoCase(pattern.m_value.text, token->m_value.text);
            break;
        case LUVal::KIND_CHAR:
            match = token->m_kind == LUVal::KIND_CHAR && token->m_value.i == pattern.m_value.i;
            break;
        case LUVal::KIND_PLACEHOLDER:
            switch (pattern.m_value.i) {
                case LUVal::KIND_INT:
                case LUVal::KIND_FLOAT:
                case LUVal::KIND_CHAR:
                case LUVal::KIND_STRING:
                case LUVal::KIND_PLACEHOLDER:
                    // A placeholder's value is the token kind that it wants, so the two compare
                    // directly. Placeholders with a value outside the listed kinds match any
                    // token.
                    match = token->m_kind == pattern.m_value.i;
                    break;
                default:
                    match = true;
                    break;
            }
            break;
        case LUVal::KIND_INT:
        case LUVal::KIND_FLOAT:
            // Literal numbers compare by kind and by bit pattern, so a float must be exactly equal
            // and an int never matches a float literal.
            match = token->m_kind == pattern.m_kind && token->m_value.u == pattern.m_value.u;
            break;
        default:
            break;
    }
    if (!match) return false;
    value = *token;
    ++offset;
    return true;
}

bool LHandParser::ParseTryPrecompiled(const LUVal* pattern, LUVal* values, int capacity) {
    if (!pattern) return false;
    // The first pass counts elements and checks that each '[' has its ']', which lets the second
    // pass run to the ']' without looking for the end of the pattern. A group counts once: "%s =
    // [%d %f %s] \n" has four elements, and the value chosen from the group lands in values[2].
    int elements = 0;
    for (int i = 0; pattern[i].m_kind != LUVal::KIND_NONE; ++i) {
        if (IsChar(pattern[i], '[')) {
            int j = i + 1;
            while (pattern[j].m_kind != LUVal::KIND_NONE && !IsChar(pattern[j], ']')) ++j;
            if (pattern[j].m_kind == LUVal::KIND_NONE) {
                ParseError(SEV_MINOR, "ParseTryPrecompiled: [ without matching ]\n");
                return false;
            }
            i = j;
        }
        ++elements;
    }
    if (elements > capacity || !values) {
        ParseError(SEV_SERIOUS, "ParseTryPrecompiled: pattern of %d elements, room for %d values\n", elements,
                   capacity);
        return false;
    }

    int offset = 0;
    int element = 0;
    for (int i = 0; pattern[i].m_kind != LUVal::KIND_NONE; ++i, ++element) {
        if (IsChar(pattern[i], '[')) {
            bool matched = false;
            // Alternatives are tried from left to right and the first match wins: for [%d %f %s]
            // the token 3 stays an int, while 1.5 fails %d and matches %f. The loop goes on after
            // a match only to leave i on the ']'.
            for (++i; !IsChar(pattern[i], ']'); ++i)
                if (!matched && MatchPatternToken(pattern[i], offset, values[element])) matched = true;
            if (!matched) return false;
        } else if (!MatchPatternToken(pattern[i], offset, values[element])) {
            // Nothing has been consumed at this point, so another pattern can be tried from the
            // same token. The values of elements already matched are overwritten all the same.
            return false;
        }
    }
    // One mark covers the whole match, however many tokens it took, so a single Rewind undoes it.
    PushMark();
    Advance(offset);
    return true;
}

bool LHandParser::Try(const char* text, LUVal* values, int capacity) {
    LLOG_LOG(s_logTry, "Try: trying %s\n", text);
    return ParseTryPrecompiled(LPatternCache::FindOrCompile(text, s_tryScratch), values, capacity);
}

bool LHandParser::TryMatch(const char* text, ...) {
    LLOG_LOG(s_logTry, "TryMatch: trying %s\n", text);
    // Try does the matching; this second lookup is only for walking the placeholders, to learn how
    // many outputs there are and of what type.
    const LUVal* pattern = LPatternCache::FindOrCompile(text, s_matchScratch);
    constexpr int kValues = int(sizeof(s_matchValues) / sizeof(s_matchValues[0]));
    if (!Try(text, s_matchValues, kValues)) return false;
    va_list args;
    va_start(args, text);
    // Values are stored one per pattern element; a [a b] group is one element.
    int element = 0;
    for (int i = 0; pattern[i].m_kind != LUVal::KIND_NONE && element < kValues; ++i, ++element) {
        const LUVal* placeholder = nullptr;
        if (IsChar(pattern[i], '[')) {
            for (++i; !IsChar(pattern[i], ']'); ++i)
                if (!placeholder && pattern[i].m_kind == LUVal::KIND_PLACEHOLDER) placeholder = &pattern[i];
        } else if (pattern[i].m_kind == LUVal::KIND_PLACEHOLDER) {
            placeholder = &pattern[i];
        }
        // Literal elements take no argument: "%s = %d" reads two pointers, an LStr* for values[0]
        // and an int* for values[2].
        if (!placeholder) continue;
        // Each argument must be a pointer. Null is allowed and skips the store, but its place in
        // the list must still be filled.
        void* output = va_arg(args, void*);
        const LUVal& value = s_matchValues[element];
        switch (placeholder->m_value.i) {
            case LUVal::KIND_INT:
                if (output) *static_cast<int*>(output) = value.m_value.i;
                break;
            case LUVal::KIND_FLOAT:
                if (output) *static_cast<float*>(output) = value.m_value.f;
                break;
            case LUVal::KIND_STRING:
                if (output) static_cast<LStr*>(output)->Set(value.m_value.text);
                break;
            // Only int, float and string placeholders can be delivered. Any other kind uses up its
            // argument and leaves the target unset.
            default:
                LERROR("LHandParser::TryMatch: invalid value types (%x) in: %s\n",
                       unsigned(placeholder->m_value.i), text);
                break;
        }
    }
    va_end(args);
    return true;
}

bool LHandParser::MatchNumber(int kind, LUVal& result) {
    // Builds by hand the placeholder that a pattern would contain, so that a number can be read
    // without compiling a pattern.
    LUVal wanted;
    wanted.SetPlaceholder(kind);
    int end = 0;
    if (!ParseMatchExpr(end, wanted, result)) return false;
    PushMark();
    Advance(end);
    return true;
}

bool LHandParser::MatchInt(int& out) {
    LUVal result;
    if (!MatchNumber(LUVal::KIND_INT, result)) return false;
    out = result.m_value.i;
    return true;
}

bool LHandParser::MatchFloat(float& out) {
    LUVal result;
    if (!MatchNumber(LUVal::KIND_FLOAT, result)) return false;
    out = result.m_value.f;
    return true;
}

// ---------------------------------------------------------------- expressions

bool LHandParser::ExprPush(const LUVal& cell) {
    // The limit counts cells still waiting to be reduced, not the length of the expression: "1 + 2
    // + 3" never holds more than three, since each operator is applied as soon as its right
    // operand arrives.
    if (m_exprDepth >= kExprStackSize) {
        ParseError(SEV_SERIOUS, "ParseMatchExpr: expression too deep (more than %d pending cells)\n",
                   kExprStackSize);
        return false;
    }
    m_exprStack[m_exprDepth++] = cell;
    return true;
}

bool LHandParser::ParseMatchExpr(int& offset, const LUVal& wanted, LUVal& out) {
    if (wanted.m_kind != LUVal::KIND_PLACEHOLDER ||
        (wanted.m_value.i != LUVal::KIND_INT && wanted.m_value.i != LUVal::KIND_FLOAT))
        return false;
    const bool wantFloat = wanted.m_value.i == LUVal::KIND_FLOAT;
    LLOG_LOG(s_logExpr, "MatchExpr: looking...\n");

    // The stack is a member shared by all calls, so whatever a failed expression left behind is
    // discarded here.
    m_exprDepth = 0;
    int open = 0;
    int k = offset;
    LUVal eol;
    eol.SetChar(kTokEol);
    // Operators apply from left to right without precedence: "1 + 2 * 3" becomes 3 * 3, which is
    // 9, while "1 + (2 * 3)" gives 7. The loop ends at the first token that can't continue the
    // expression, and k stays on that token.
    for (;; ++k) {
        const LUVal* token = PeekToken(k);
        if (!token) token = &eol;  // the end of input reads as an end of line
        const LUVal* top = m_exprDepth > 0 ? &m_exprStack[m_exprDepth - 1] : nullptr;
        if (token->m_kind == LUVal::KIND_FLOAT && !wantFloat) return false;
        if (IsNumber(*token)) {
            if (!top) {
                if (!ExprPush(*token)) return false;
                continue;
            }
            // Two numbers in a row are two values, so the expression ends before the second; "1 2"
            // gives 1. An opening parenthesis right after a number ends it the same way.
            if (IsNumber(*top)) break;
            if (!ExprPush(*token) || !ParseReduceExpr()) return false;
            continue;
        }
        if (token->m_kind != LUVal::KIND_CHAR) break;
        const int code = token->m_value.i;
        if (code == '(') {
            if (top && IsNumber(*top)) break;
            if (!ExprPush(*token)) return false;
            ++open;
        } else if (code == ')') {
            // With fewer than two cells there is no open group to close, so the parenthesis is
            // left for the surrounding pattern: "5 )" gives 5 and stops at the ')'.
            if (m_exprDepth < 2) break;
            if (!ExprPush(*token)) return false;
            --open;
            if (!ParseReduceExpr()) return false;
        } else if (code == '-') {
            // A two-operand minus only inside parentheses.
            if (top && open <= 0) break;
            // Outside parentheses a minus is accepted only as the very first token, so "5 -3"
            // reads as 5 with -3 left for the next value, while "(5 - 3)" gives 2.
            if (!ExprPush(*token)) return false;
        } else if (IsBinaryOp(code) || IsUnaryOp(code)) {
            if (!ExprPush(*token)) return false;
        } else {
            break;
        }
    }
    if (m_exprDepth == 0) return false;
    if (m_exprDepth > 1) {
        ParseError(SEV_SERIOUS, "ParseMatchExpr: stack not empty at end of expr\n");
        return false;
    }
    // A lone operator or parenthesis is no value.
    if (!IsNumber(m_exprStack[0])) return false;

    LUVal result = m_exprStack[0];
    // A float placeholder accepts int expressions and converts only the result, so "7 / 2" is
    // divided as ints and arrives as 3.0.
    if (wantFloat && result.m_kind == LUVal::KIND_INT) result.SetFloat(float(result.m_value.i));
    LLOG_LOG(s_logExpr, "ParseMatchExpr: returning result of expression: int: %d float: %f\n",
             result.m_kind == LUVal::KIND_INT ? result.m_value.i : 0,
             result.m_kind == LUVal::KIND_FLOAT ? double(result.m_value.f) : 0.0);
    out = result;
    // Nothing is consumed; offset now points just past the expression, and the caller advances
    // once everything else has matched too.
    offset = k;
    return true;
}

bool LHandParser::ParseReduceExpr() {
    // Collapses the top of the stack as far as it can. It stops with true when a single number is
    // left or when a number sits right after an open parenthesis, where more operands may follow.
    while (m_exprDepth > 0) {
        const LUVal& top = m_exprStack[m_exprDepth - 1];
        if (IsNumber(top)) {
            if (m_exprDepth == 1 || IsChar(m_exprStack[m_exprDepth - 2], '(')) return true;
            // Copied because the slot is given up on the next line and may be overwritten by the
            // result.
            const LUVal v = top;
            --m_exprDepth;
            const LUVal& op = m_exprStack[m_exprDepth - 1];
            // The binary reading comes first and needs a number to the left of the operator. In
            // "(4 - 1)" the minus therefore subtracts, while in "(-1)" it has only the parenthesis
            // before it and negates.
            if (op.m_kind == LUVal::KIND_CHAR && IsBinaryOp(op.m_value.i) && m_exprDepth >= 2 &&
                IsNumber(m_exprStack[m_exprDepth - 2])) {
                const LUVal result = BinaryOp(m_exprStack[m_exprDepth - 2], op.m_value.i, v);
                m_exprDepth -= 2;
                m_exprStack[m_exprDepth++] = result;
            } else if (op.m_kind == LUVal::KIND_CHAR && IsUnaryOp(op.m_value.i)) {
                const LUVal result = UnaryOp(op.m_value.i, v);
                m_exprStack[m_exprDepth - 1] = result;
            } else {
                // An operator without a left operand that isn't unary ends here, as in "* 3"; the
                // caller then treats it as no expression, without an error report.
                return false;
            }
        } else if (IsChar(top, '(')) {
            return true;
        } else if (IsChar(top, ')')) {
            if (m_exprDepth <= 2) {
                ParseError(SEV_MINOR, "ParseReduceExpr: unbalanced right parenthesis\n");
                return false;
            }
            const LUVal value = m_exprStack[m_exprDepth - 2];
            if (!IsNumber(value)) {
                ParseError(SEV_MINOR, "ParseReduceExpr: unexpected token in expr\n");
                return false;
            }
            if (!IsChar(m_exprStack[m_exprDepth - 3], '(')) {
                ParseError(SEV_MINOR, "ParseReduceExpr: unbalanced right parenthesis\n");
                return false;
            }
            // The three cells "( value )" become the value, and the loop goes on to apply what was
            // waiting before the parenthesis: for "2 * (3 + 4)" the stack 2 * ( 7 ) shrinks to 2 *
            // 7 and then to 14.
            m_exprDepth -= 3;
            m_exprStack[m_exprDepth++] = value;
        } else {
            ParseError(SEV_MINOR, "ParseReduceExpr: unexpected character in expr: [%c]\n",
                       char(top.m_value.i));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- constructs

void LHandParser::ParseStartCond(bool holds) {
    if (m_condDepth >= kMaxCondDepth || m_condOverflow > 0) {
        // Too deep to track: the level is kept closed (false) so ENDIFs still pair up.
        ParseError(SEV_SERIOUS, "ParseStartCond: condition depth overflow\n");
        ++m_condOverflow;
        ++m_condFalseCount;
        return;
    }
    // Bit d of the mask is set when level d is false, and m_condFalseCount counts the false
    // levels. A false level holding a true one gives mask 01 and count 1, so closing the inner
    // level leaves the count at 1. With a 32-bit mask, kMaxCondDepth can't exceed 32.
    const uint32_t bit = 1u << m_condDepth;
    if (!holds) {
        m_condMask |= bit;
        ++m_condFalseCount;
    } else {
        m_condMask &= ~bit;
    }
    ++m_condDepth;
}

void LHandParser::ParseEndCond() {
    // Levels that overflowed are the innermost ones, so they are closed before any tracked level.
    if (m_condOverflow > 0) {
        --m_condOverflow;
        --m_condFalseCount;
        return;
    }
    if (m_condDepth == 0) {
        ParseError(SEV_SERIOUS, "ParseTryStd: condition depth underflow\n");
        return;
    }
    --m_condDepth;
    const uint32_t bit = 1u << m_condDepth;
    // Only a level that was false had raised the count, so only such a level may lower it again.
    if (m_condMask & bit) --m_condFalseCount;
    m_condMask &= ~bit;
}

bool LHandParser::IsSafeIncludePath(const char* path) {
    if (!path || !path[0]) return false;
    // Only paths relative to the data folder are accepted, so a leading separator is refused. A
    // leading dot is refused as well, which also rules out forms such as "./name".
    if (path[0] == '/' || path[0] == '\\' || path[0] == '.') return false;
    for (const char* p = path; *p; ++p)
        if (*p == ':') return false;  // drives and devices
    // No ".." component anywhere.
    for (const char* p = path; *p;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') ++end;
        // Only a component that is exactly ".." is refused: "maps/../a.txt" fails, while
        // "maps/a..b" passes.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

bool LHandParser::IncludeChecked(const char* path) {
    if (!IsSafeIncludePath(path)) {
        ParseError(SEV_SERIOUS, "INCLUDE: refused path outside the data folder: %s\n", path);
        return false;
    }
    // A file already open on the stream stack would include itself forever.
    const LFileSystem::File* target = g_pDataFileSystem ? g_pDataFileSystem->FindFileByPath(path) : nullptr;
    // Index -1 stands for the current stream; the suspended ones follow, so the whole chain of
    // including files is checked.
    for (int i = -1; i < m_suspended.Count(); ++i) {
        const LTextFile* stream = i < 0 ? GetCurrentStream() : GetSuspendedStream(i);
        if (!stream) continue;
        const char* name = stream->GetName();
        // Different spellings can name one file, so the index entries are compared as well as the
        // text. When the target isn't in the index, only the text decides.
        const bool same =
            SamePath(name, path) || (target && g_pDataFileSystem->FindFileByPath(name) == target);
        if (same) {
            ParseError(SEV_SERIOUS, "INCLUDE: %s is already being read (include cycle)\n", path);
            return false;
        }
    }
    return IncludeFile(path);
}

bool LHandParser::ParseTryStd(uint32_t mask) {
    if (!s_stdCompiled[0]) {
        for (int i = 0; i < kStdCount; ++i) {
            const LUVal* compiled = LPatternCache::FindOrCompile(kStdPatterns[i], s_stdScratch);
            // A pattern returned in the scratch buffer would be overwritten by the next compile,
            // so its pointer must not be kept.
            s_stdCompiled[i] = compiled == s_stdScratch ? nullptr : compiled;
        }
    }
    LUVal values[16];
    // Taken before matching, because the match itself may open or close a condition; the cases
    // need the state in which the line was read.
    const bool skipping = IsSkipping();
    // The first allowed pattern that matches wins, and its tokens are already consumed when the
    // switch runs. Each case must therefore finish the construct or rewind.
    for (int i = 0; i < kStdCount; ++i) {
        if (!(mask & (1u << i))) continue;
        const LUVal* pattern =
            s_stdCompiled[i] ? s_stdCompiled[i] : LPatternCache::FindOrCompile(kStdPatterns[i], s_stdScratch);
        if (!ParseTryPrecompiled(pattern, values, 16)) continue;

        switch (1u << i) {
            case STD_EOL:
                LLOG_LOG(s_logTry, "TryStd: matched EOL\n");
                break;
            case STD_DEFINE: {
                const char* name = values[0].m_value.text;
                const LUVal& value = values[2];
                if (skipping) {
                    LLOG_LOG(s_logTry, "TryStd: skipping DEFINE %s\n", name);
                    break;
                }
                LUVal stored;
                if (value.m_kind == LUVal::KIND_INT) {
                    stored.SetInt(value.m_value.i);
                    LLOG_LOG(s_logTry, "TryStd: matched DEFINE %s [INT %d]\n", name, value.m_value.i);
                } else if (value.m_kind == LUVal::KIND_FLOAT) {
                    stored.SetFloat(value.m_value.f);
                    LLOG_LOG(s_logTry, "TryStd: matched DEFINE %s [FLOAT]\n", name);
                } else {
                    // The text is duplicated because values is local to this call.
                    stored.SetString(LUVal::DupText(value.m_value.text), true);
                    LLOG_LOG(s_logTry, "TryStd: matched DEFINE %s [STRING %s]\n", name, value.m_value.text);
                }
                // Without a define table the definition is read and dropped.
                if (m_defTable) m_defTable->Add(name)->m_value = stored;
                break;
            }
            case STD_INCLUDE: {
                const char* path = values[1].m_value.text;
                if (skipping) {
                    LLOG_LOG(s_logTry, "TryStd: skipping INCLUDE %s\n", path);
                    break;
                }
                LLOG_LOG(s_logTry, "TryStd: matched INCLUDE %s\n", path);
                // The pattern has already taken the line end, so the new file takes over at the
                // start of a line.
                IncludeChecked(path);  // a file that can't be opened is ignored
                break;
            }
            case STD_CHEADER: {
                const char* path = values[1].m_value.text;
                if (skipping) {
                    LLOG_LOG(s_logTry, "TryStd: skipping CHEADER %s\n", path);
                    break;
                }
                LLOG_LOG(s_logTry, "TryStd: matched CHEADER %s\n", path);
                if (!IsSafeIncludePath(path)) {
                    ParseError(SEV_SERIOUS, "CHEADER: refused path outside the data folder: %s\n", path);
                    break;
                }
                LHandParserDb::ReadHeaderFile(*this, path);
                break;
            }
            case STD_IFDEF: {
                const bool isIfdef = EqualsNoCase(values[0].m_value.text, "IFDEF");
                const char* name = values[1].m_value.text;
                const bool defined = m_defTable && m_defTable->FindSymbol(name);
                LLOG_LOG(s_logTry, "TryStd: matched IFDEF %s (test %d)\n", name, isIfdef ? 1 : 0);
                // Conditions are opened even inside a skipped block, so that the ENDIF of a nested
                // one closes its own level and not the outer one. Without a define table each name
                // counts as undefined, so IFNDEF holds.
                ParseStartCond(isIfdef ? defined : !defined);
                break;
            }
            case STD_ENDIF:
                LLOG_LOG(s_logTry, "TryStd: matched ENDIF\n");
                ParseEndCond();
                break;
            case STD_IFSTR: {
                const bool equal = EqualsNoCase(values[1].m_value.text, values[3].m_value.text);
                // The operator arrives as a single two-character code; the pattern admits only
                // "==" and "!=", so anything but the first is "!=". The texts themselves compare
                // without regard to case.
                const bool test = IsChar(values[2], TwoCharCode('=', '='));
                LLOG_LOG(s_logTry, "TryStd: matched IFSTR %s (test %d)\n", values[1].m_value.text,
                         test ? 1 : 0);
                ParseStartCond(test ? equal : !equal);
                break;
            }
            case STD_IFNUM:
                LLOG_LOG(s_logTry, "TryStd: matched IFNUM %d\n", values[1].m_value.i);
                ParseStartCond(values[1].m_value.i != 0);
                break;
            case STD_PRINT:
                break;  // only the word; the rest of the line is the next statement
            case STD_RUN:
                LLOG_LOG(s_logTry, "TryStd: matched RUN ...\n");
                RunRefused();
                break;
            case STD_DO: {
                Rewind();
                const LUVal* call = LPatternCache::FindOrCompile("[%d %f]", s_stdScratch);
                LUVal callValues[2];
                if (ParseTryPrecompiled(call, callValues, 2)) {
                    Rewind();
                } else {
                    ParseError(SEV_SERIOUS, "ParseTryStd: invalid reg func call!\n");
                }
                return false;
            }
            case STD_ENDFILE:
                LLOG_LOG(s_logTry, "TryStd: matched ENDFILE\n");
                break;
            case STD_EXIT:
                LLOG_LOG(s_logTry, "TryStd: matched EXIT\n");
                // Inside a false condition the word has no effect. Otherwise the rest of the file
                // is dropped, along with tokens already scanned ahead.
                if (!skipping) CloseStream();
                break;
            default:
                break;
        }
        return true;
    }
    // In a skipped block an unmatched token is dropped and reported as handled, so the caller
    // never sees it and each call makes progress. The mask must therefore allow ENDIF, or the word
    // that ends the block would be dropped as well. At the end of input the result is false even
    // with a condition still open.
    if (skipping && MoreTokens()) {
        Advance(1);
        return true;
    }
    return false;
}

// Data files never run commands: the line is read and dropped with a warning.
void LHandParser::RunRefused() {
    char command[kRunBuffer];
    LStringComposer composer(command, sizeof(command));
    while (const LUVal* token = PeekToken(0)) {
        // Copied before advancing, because the ring slot can be reused once the token has been
        // read.
        const LUVal t = *token;
        Advance(1);
        if (IsChar(t, kTokEol)) break;
        AppendTokenText(composer, t);
    }
    // The line is consumed in either case, but a skipped block gives no warning. The text shows
    // the tokens joined without the spaces between them.
    if (!IsSkipping()) LWARN("RUN refused: data files may not run commands (%s)\n", composer.GetText());
}
