/*
 * Reads C-like script text into lists of variables and struct types, then answers typed lookups by
 * name or by a path such as units[2].speed. ParseFile loads and strips a file, ParseStatements
 * cuts it into statements, and each statement is tokenised and handed to the function for its
 * kind, which calls Evaluate for values. The token list and its text buffer belong to the parser
 * as a whole, so every Tokenise call ends the life of the tokens before it. Variables and structs
 * stay until the parser is destroyed, and a failed parse keeps what was declared before the
 * failure.
 */
#include "services/IParser.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/LDetMath.h"
#include "core/LFile.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"

namespace {

LogSource s_log("IPARSER");

// Shared by all parsers and created on first use. It is atomic because two threads may both find
// it null and try to create it.
std::atomic<LMemoryPool*> s_tokenPool{nullptr};
constexpr int32_t kTokensPerBlock = 30;  // 720-byte blocks

// The pointer is loaded again after the create call because another thread may have installed its
// pool first; the installed one is the one to use.
LMemoryPool* TokenPool() {
    LMemoryPool* pool = s_tokenPool.load(std::memory_order_acquire);
    if (!pool) {
        IParserTokenPoolCreate();
        pool = s_tokenPool.load(std::memory_order_acquire);
    }
    return pool;
}

// ---- reports -------------------------------------------------------------

enum ReportKind { REPORT_ERROR, REPORT_FATAL, REPORT_WARNING, REPORT_MESSAGE };

// The message is cut at 1023 characters. It is passed on as an argument of "%s", so a percent sign
// that came from script text is not read as a format a second time.
void ReportV(ReportKind kind, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    switch (kind) {
        case REPORT_ERROR:
            LLOG(LogDefaultSource(), LOG_ERROR, "IParse ERROR: %s\n", text);
            break;
        case REPORT_FATAL:
            LLOG(LogDefaultSource(), LOG_FATAL, "IParse FATAL: %s\n", text);
            break;
        case REPORT_WARNING:
            LLOG(LogDefaultSource(), LOG_WARN, "IParse WARNING: %s\n", text);
            LLOG(s_log, LOG_LOG, "IParse WARNING: %s\n", text);
            break;
        case REPORT_MESSAGE:
            LLOG(LogDefaultSource(), LOG_WARN, "IParse MESSAGE: %s\n", text);
            LLOG(s_log, LOG_LOG, "IParse MESSAGE: %s\n", text);
            break;
    }
}

// The attribute makes the compiler check the arguments against the format string at every call.
__attribute__((format(printf, 1, 2))) void ParseError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(REPORT_ERROR, format, args);
    va_end(args);
}

__attribute__((format(printf, 1, 2))) void ParseFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(REPORT_FATAL, format, args);
    va_end(args);
}

__attribute__((format(printf, 1, 2))) void ParseWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(REPORT_WARNING, format, args);
    va_end(args);
}

// ---- characters and text ---------------------------------------------------

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The point counts as a word character so that 1.5 stays one token. A sign does not, so 1e-5
// becomes the three tokens 1e, - and 5, and no exponent form is read as a number.
bool IsWordChar(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '.' || c == '_'; }
// Covers all control characters, line feeds included. The parameter is unsigned so that bytes from
// 0x80 up do not compare as negative and count as blanks.
bool IsBlank(unsigned char c) { return c <= ' ' || c == 0x7f; }

// The test p + n <= end comes before the comparison, so a match near the end never reads past the
// range.
const char* FindText(const char* begin, const char* end, const char* text) {
    const size_t n = std::strlen(text);
    for (const char* p = begin; p + n <= end; ++p)
        if (*p == text[0] && std::memcmp(p, text, n) == 0) return p;
    return nullptr;
}

// p is at an opening quote; the position after the closing one (or end).
const char* SkipQuoted(const char* p, const char* end) {
    // The increment comes first to step over the opening quote, which would otherwise be taken for
    // the closing one. There are no escapes: a backslash before a quote does not keep the text
    // open.
    for (++p; p < end; ++p)
        if (*p == '"') return p + 1;
    return end;
}

// p is just after a '{'; the matching '}' or null. Braces inside quoted
// texts don't count.
const char* MatchBrace(const char* p, const char* end) {
    // Depth starts at 1 for the brace the caller has already passed. In "a{b}c}" it goes to 2,
    // back to 1, and reaches 0 at the last brace, which is returned.
    int32_t depth = 1;
    while (p < end) {
        if (*p == '"') {
            p = SkipQuoted(p, end);
            continue;
        }
        if (*p == '{') {
            ++depth;
        } else if (*p == '}' && --depth == 0) {
            return p;
        }
        ++p;
    }
    return nullptr;
}

// The first c outside quoted texts, or null.
const char* FindOutsideQuotes(const char* p, const char* end, char c) {
    while (p < end) {
        if (*p == '"') {
            p = SkipQuoted(p, end);
            continue;
        }
        if (*p == c) return p;
        ++p;
    }
    return nullptr;
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Comparing the lengths first keeps "int" from matching the start of "integer" and keeps memcmp
// inside both texts.
bool EqualsN(const char* a, size_t n, const char* keyword) {
    return std::strlen(keyword) == n && std::memcmp(a, keyword, n) == 0;
}

// Drops carriage returns and removes "//" comments (with their line end) and
// "/* */" comments in place; the new length.
size_t StripCommentsAndReturns(char* text, size_t length) {
    // The write index w never passes the read index r, because each step that writes one character
    // also reads one. That is what allows the work to be done in place.
    size_t w = 0;
    size_t r = 0;
    while (r < length) {
        const char c = text[r];
        if (c == '\r') {
            ++r;
        } else if (c == '/' && r + 1 < length && text[r + 1] == '/') {
            r += 2;
            while (r < length && text[r] != '\n' && text[r] != '\r') ++r;
            // The one character that stopped the scan is dropped too: the CR of a CR LF pair,
            // whose LF then stays, or a bare LF.
            if (r < length) ++r;
        } else if (c == '/' && r + 1 < length && text[r + 1] == '*') {
            r += 2;
            while (r < length && !(text[r] == '*' && r + 1 < length && text[r + 1] == '/')) ++r;
            r = r < length ? r + 2 : length;
        } else {
            text[w++] = text[r++];
        }
    }
    return w;
}

// A quoted token's text without its quotes, as [begin, begin + length).
bool Unquote(const char* token, const char** begin, size_t* length) {
    // The result points into the token's own text, so it is valid only until the next Tokenise or
    // ReleaseTokens.
    if (!token || token[0] != '"') return false;
    size_t n = std::strlen(token);
    // The length test keeps a lone quote from counting as both the opening and the closing one. A
    // closed "ab" has n = 4 and gives 2 characters; an unclosed one has n = 3 and also gives 2.
    const bool closed = n >= 2 && token[n - 1] == '"';
    *begin = token + 1;
    *length = n - 1 - (closed ? 1 : 0);
    return true;
}

// Copies at most size - 1 characters and terminates; size must be > 0.
void CopyCut(char* dest, int32_t size, const char* text, size_t length) {
    // With size 4 and the text hello, n is 3 and the destination holds hel and the terminator.
    const size_t n = length < size_t(size - 1) ? length : size_t(size - 1);
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

// Converting a double outside the int32 range is undefined in C++, so such values are clamped
// first and NaN becomes 0. Others are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
int32_t DoubleToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Integer arithmetic wraps, as 32-bit machine arithmetic does, instead of
// being undefined.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// base multiplied by itself exponent times (by squaring: the same bits).
int32_t IntPower(int32_t base, int32_t exponent) {
    // An exponent of zero or less gives 1, so with two integers 2 ^ -1 is 1. For 3 ^ 5 the bits of
    // 5 are 101: the result takes 3, b grows to 9 and 81, and the result becomes 3 * 81 = 243.
    if (exponent <= 0) return 1;
    uint32_t result = 1;
    uint32_t b = uint32_t(base);
    uint32_t e = uint32_t(exponent);
    while (e) {
        if (e & 1) result *= b;
        b *= b;
        e >>= 1;
    }
    return int32_t(result);
}

// Include names come from script text: they stay inside the data folders.
bool IsSafeIncludePath(const char* path, size_t length) {
    // Refuses absolute paths here, drive names by their colon below, and then any ".." component.
    if (length == 0 || path[0] == '/' || path[0] == '\\') return false;
    if (std::memchr(path, ':', length)) return false;
    size_t start = 0;
    // The loop runs to i == length so that the last component is checked as well. In ai/../x the
    // component from index 3 is ".." and is refused, while a name such as a..b passes because its
    // component is longer than two characters.
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || path[i] == '/' || path[i] == '\\') {
            if (i - start == 2 && path[start] == '.' && path[start + 1] == '.') return false;
            start = i + 1;
        }
    }
    return std::memchr(path, '\0', length) == nullptr;
}

// The key under which a file being read is remembered for cycle checks.
void MakeFileKey(const char* openedName, LStr& key) {
    // Different spellings of one file must give the same key, or ParseFile would miss a cycle. So
    // slashes become backslashes, a file known to the data file system is replaced by its full
    // path, and the case is folded last.
    key.Set(openedName);
    key.ReplaceChar('/', '\\', 0);
    if (g_pDataFileSystem) {
        if (LFileSystem::File* entry = g_pDataFileSystem->FindFileByPath(key.c_str())) {
            LStr full;
            entry->GetFullPath(full);
            key = full;
        }
    }
    key.ToLower();
}

// What the first word of a statement selects. STMT_UNSUPPORTED is the starting value in
// ParseStatements, so a word nothing recognises ends the parse with RESULT_UNSUPPORTED.
enum StatementKind {
    STMT_INT,
    STMT_FLOAT,
    STMT_DOUBLE,
    STMT_CHAR,
    STMT_STRUCT,
    STMT_DEFINE,
    STMT_INCLUDE,
    STMT_IF,
    STMT_UNSUPPORTED,
    STMT_STRUCT_ARRAY,
    STMT_ASSIGN,
};

}  // namespace

// ---- token pool --------------------------------------------------------------

void IParserTokenPoolCreate() {
    // Can be called repeatedly and from several threads at once: the exchange lets one pool in,
    // and a caller that loses the race deletes its own.
    if (s_tokenPool.load(std::memory_order_acquire)) return;
    LMemoryPool* pool = new LMemoryPool(int32_t(sizeof(IParserToken)), kTokensPerBlock);
    LMemoryPool* expected = nullptr;
    if (!s_tokenPool.compare_exchange_strong(expected, pool, std::memory_order_acq_rel)) delete pool;
}

// The exchange takes the pointer out before the delete, so two calls can't delete the same pool. A
// parser that later finds null in ReleaseTokens just drops its token pointers.
void IParserTokenPoolDestroy() { delete s_tokenPool.exchange(nullptr, std::memory_order_acq_rel); }

// ---- construction ----------------------------------------------------------

IParser::IParser() : m_names(kNameArenaBlock) {}

// Names are not deleted one by one because CopyName took them from the m_names arena. Each next
// pointer is read before its node is deleted, and m_storage is null for variables without storage,
// which delete[] accepts.
IParser::~IParser() {
    for (IParserStruct* s = m_structs; s;) {
        IParserStruct* next = s->m_next;
        delete[] s->m_fields;
        delete s;
        s = next;
    }
    for (IParserVariable* v = m_variables; v;) {
        IParserVariable* next = v->m_next;
        delete[] v->m_storage;
        delete v;
        v = next;
    }
    for (char* folder : m_searchPaths) delete[] folder;
    m_searchPaths.FreeStorage();
    ReleaseTokens();
    m_tokens.FreeStorage();
    delete[] m_normal;
}

// ParseFile joins folder and file name by plain appending, so the separator has to be part of the
// stored folder. The n + 2 bytes leave room for it and for the terminator.
void IParser::AddSearchPath(const char* folder) {
    if (!folder) return;
    size_t n = std::strlen(folder);
    // '/' counts as a separator too, so "data/" does not become "data/\".
    const bool hasSeparator = n > 0 && (folder[n - 1] == '\\' || folder[n - 1] == '/');
    char* copy = new char[n + 2];
    std::memcpy(copy, folder, n);
    if (!hasSeparator) copy[n++] = '\\';
    copy[n] = '\0';
    m_searchPaths.Add(copy);
}

// ---- symbol table ------------------------------------------------------------

IParserVariable* IParser::FindVariable(const char* name) const {
    if (!name) return nullptr;
    // NewVariable puts new variables at the head, so the search meets the newest first and a
    // redeclared name hides the older one. Case matters.
    for (IParserVariable* v = m_variables; v; v = v->m_next)
        if (std::strcmp(v->m_name, name) == 0) return v;
    return nullptr;
}

IParserStruct* IParser::FindStruct(const char* name) const {
    if (!name) return nullptr;
    for (IParserStruct* s = m_structs; s; s = s->m_next)
        if (std::strcmp(s->m_name, name) == 0) return s;
    return nullptr;
}

// Token text is overwritten by the next Tokenise, so every name that must last is copied into the
// arena. A name that with its terminator exceeds one arena block gives null, which the callers
// report as a syntax error. The argument must not be null.
const char* IParser::CopyName(const char* name) {
    const size_t n = std::strlen(name);
    if (n + 1 > size_t(kNameArenaBlock)) return nullptr;
    char* copy = static_cast<char*>(m_names.Alloc(int32_t(n + 1)));
    std::memcpy(copy, name, n + 1);
    return copy;
}

// Does not look for an existing variable of that name; the new one simply hides it. The variable
// is in the list from here on, so the destructor frees it and its storage even when the rest of
// the statement fails.
IParserVariable* IParser::NewVariable(const char* name, int32_t kind) {
    const char* stored = CopyName(name);
    if (!stored) return nullptr;
    IParserVariable* v = new IParserVariable{};
    v->m_kind = kind;
    v->m_name = stored;
    v->m_next = m_variables;
    m_variables = v;
    return v;
}

// ---- files and statements ----------------------------------------------------

int IParser::ParseFile(const char* path, bool quiet) {
    if (!path) path = "";
    LLOG(s_log, LOG_LOG, "Parsing FILE: %s\n", path);

    LFile file;
    bool opened = false;
    // Tries the search folders in the order they were added, then the data file system, then the
    // path as given. The first file that opens wins, so an earlier folder overrides a later one.
    for (int32_t i = 0; i < m_searchPaths.Count() && !opened; ++i) {
        LStr joined(m_searchPaths[i]);
        joined.Append(path);
        opened = file.Open(joined.c_str(), "rb") == LFILE_OK;
    }
    if (!opened && g_pDataFileSystem) {
        if (LFileSystem::File* entry = g_pDataFileSystem->FindFileByPath(path)) {
            LStr full;
            opened = file.Open(entry->GetFullPath(full), "rb") == LFILE_OK;
        }
    }
    if (!opened) opened = file.Open(path, "rb") == LFILE_OK;
    if (!opened) {
        if (!quiet) ParseError("Error Opening parse file: '%s'", path);
        return RESULT_NO_FILE;
    }

    LStr key;
    MakeFileKey(file.GetName(), key);
    // Only files still being read are on the stack. A includes B includes A is refused, but
    // including B twice in a row is allowed and runs it twice.
    for (int32_t i = 0; i < m_includeDepth; ++i) {
        if (m_includeStack[i].EqualsNoCase(key.c_str())) {
            ParseError("Include cycle: '%s' is already being read", path);
            return RESULT_ERROR;
        }
    }
    // Must come before the push below: it keeps the index into m_includeStack in range as well as
    // limiting the recursion.
    if (m_includeDepth >= kMaxIncludeDepth) {
        ParseError("Includes nested too deeply at '%s'", path);
        return RESULT_ERROR;
    }

    uint64_t size = 0;
    if (file.GetSize(&size) != LFILE_OK) {
        ParseFatal("Unable to seek to end of file while preprocessing script");
        return RESULT_ERROR;
    }
    // The limit is checked before size is used for the allocation and narrowed to 32 bits for the
    // read.
    if (size > kMaxFileSize) {
        ParseError("Parse file too large: '%s'", path);
        return RESULT_ERROR;
    }
    char* text = new (std::nothrow) char[size + 1];
    if (!text) {
        ParseFatal("Unable to allocate memory for buffer while preprocessing script");
        return RESULT_ERROR;
    }
    uint32_t got = 0;
    file.Read(text, uint32_t(size), &got);
    file.Close();
    // The length follows the bytes actually read, so after a short read the uninitialised tail of
    // the buffer is never parsed.
    const size_t length = StripCommentsAndReturns(text, got);
    text[length] = '\0';

    m_includeStack[m_includeDepth++] = key;
    const int result = ParseStatements(text, text + length);
    // The pop comes before the result is looked at, so a failed file leaves the stack as balanced
    // as a good one.
    m_includeStack[--m_includeDepth].Set(nullptr);

    delete[] text;
    // The tokens go before m_normal because their texts point into it. The size is reset with the
    // pointer, or the next Tokenise would take the null buffer for a large enough one. An outer
    // Include finds its tokens gone too and must not use them after this returns.
    ReleaseTokens();
    delete[] m_normal;
    m_normal = nullptr;
    m_normalSize = 0;
    return result;
}

// Takes the first word, picks from it a statement kind and an end text, tokenises what lies
// between, and runs it. For "int x = 3;" the word is int and the tokens are x, = and 3. ExecuteIf
// calls this again for the block it chose. The first result other than RESULT_OK ends the run and
// is returned.
int IParser::ParseStatements(const char* begin, const char* end) {
    const char* p = begin;
    for (;;) {
        p = SkipBlanks(p, end);
        if (p >= end) return RESULT_OK;

        const char* first = p;
        // A brace is taken as a word of its own, so a bare block reaches the "{" case below and is
        // refused as unsupported.
        if (*p == '{') {
            ++p;
        } else {
            // '#' is not a word character, so it is stepped over by hand to make "#define" one
            // word.
            if (*p == '#') ++p;
            while (p < end && IsWordChar(static_cast<unsigned char>(*p))) ++p;
        }
        const size_t firstLength = size_t(p - first);
        // Other punctuation ends up here, for example a second ';' after a statement. The result
        // is RESULT_OK, so the caller keeps all that was declared before.
        if (firstLength == 0) {
            ParseWarning("Unexpected character 0x%02x at the start of a statement; the rest is skipped",
                         static_cast<unsigned char>(*first));
            return RESULT_OK;
        }

        StatementKind kind = STMT_UNSUPPORTED;
        const char* endText = ";";
        IParserStruct* type = nullptr;
        IParserVariable* target = nullptr;
        if (EqualsN(first, firstLength, "int")) {
            kind = STMT_INT;
        } else if (EqualsN(first, firstLength, "float")) {
            kind = STMT_FLOAT;
        } else if (EqualsN(first, firstLength, "double")) {
            kind = STMT_DOUBLE;
        } else if (EqualsN(first, firstLength, "char")) {
            kind = STMT_CHAR;
        } else if (EqualsN(first, firstLength, "struct")) {
            kind = STMT_STRUCT;
            // A struct's fields end in ';' themselves, so the definition runs to the first "};",
            // with nothing between the two characters.
            endText = "};";
        } else if (EqualsN(first, firstLength, "#define")) {
            kind = STMT_DEFINE;
            endText = "\n";
        } else if (EqualsN(first, firstLength, "#include")) {
            kind = STMT_INCLUDE;
            endText = "\n";
        } else if (EqualsN(first, firstLength, "if")) {
            kind = STMT_IF;
            endText = ")";
        } else if (EqualsN(first, firstLength, "else")) {
            // ExecuteIf consumes an else that follows its block, so one met here does not belong
            // to a braced if.
            kind = STMT_UNSUPPORTED;
        } else if (EqualsN(first, firstLength, "for")) {
            endText = ")";
        } else if (EqualsN(first, firstLength, "{")) {
            endText = "}";
        } else {
            LStr name;
            name.Assign(first, int(firstLength));
            // Struct names are tried before variables, so a name that is both starts a struct
            // array here and not an assignment.
            if ((type = FindStruct(name.c_str())) != nullptr) {
                kind = STMT_STRUCT_ARRAY;
                endText = "{";
            } else if ((target = FindVariable(name.c_str())) != nullptr) {
                kind = STMT_ASSIGN;
            }
        }

        const char* stop = FindText(p, end, endText);
        const char* next = stop ? stop + std::strlen(endText) : nullptr;
        if (!stop && endText[0] == '\n') {
            // The last line of a text need not end in a line feed.
            stop = end;
            next = end;
        }
        // Tested before the kind, so an unsupported statement whose end text is absent gives
        // RESULT_ERROR and not RESULT_UNSUPPORTED.
        if (!stop) {
            ParseError("EARLY_END_OF_FILE");
            return RESULT_ERROR;
        }
        if (kind == STMT_UNSUPPORTED) return RESULT_UNSUPPORTED;

        Tokenise(p, stop);
        int result;
        // These two kinds go on past the tokenised part into raw text. They receive the position
        // after the end text and move next beyond their own blocks.
        if (kind == STMT_IF) {
            result = ExecuteIf(next, end, &next);
        } else if (kind == STMT_STRUCT_ARRAY) {
            result = ExecuteStructArray(type, next, end, &next);
        } else {
            result = ExecuteStatement(kind, target);
        }
        if (result != RESULT_OK) return result;
        p = next;
    }
}

int IParser::ExecuteStatement(int kind, IParserVariable* target) {
    switch (kind) {
        case STMT_INT:
            return DeclareInt();
        case STMT_FLOAT:
            return DeclareReal(IParserVariable::KIND_FLOAT);
        case STMT_DOUBLE:
            return DeclareReal(IParserVariable::KIND_DOUBLE);
        case STMT_CHAR:
            return DeclareChar();
        case STMT_STRUCT:
            return DefineStruct();
        case STMT_DEFINE:
            return Define();
        case STMT_INCLUDE:
            return Include();
        case STMT_ASSIGN:
            return Assign(target);
        default:
            return RESULT_UNSUPPORTED;
    }
}

int IParser::ExecuteIf(const char* afterCondition, const char* end, const char** next) {
    // The closing parenthesis was the end text and is not among the tokens: "if (a > 2)" arrives
    // as (, a, > and 2. An empty condition leaves only the parenthesis; Evaluate then reports it
    // and gives 0, so the block is not taken.
    const int32_t count = int32_t(m_tokenCount);
    if (count == 0 || !TokenIs(0, "(")) {
        ParseError("Bad if statement syntax");
        return RESULT_ERROR;
    }
    const Value condition = Evaluate(1, count);
    // A real condition is cut to an integer before the test, so 0.5 counts as false and 1.5 as
    // true.
    const bool taken = (condition.m_isInt ? condition.m_int : DoubleToInt(condition.m_real)) != 0;

    // Only braced blocks are conditional; anything else after the condition
    // or after "else" is refused rather than run unconditionally.
    const char* p = SkipBlanks(afterCondition, end);
    if (p >= end || *p != '{') {
        ParseError("Expected a block after if condition");
        return RESULT_ERROR;
    }
    const char* thenBegin = p + 1;
    const char* thenEnd = MatchBrace(thenBegin, end);
    if (!thenEnd) {
        ParseError("EARLY_END_OF_FILE");
        return RESULT_ERROR;
    }
    // The else block is located even when the first block is taken, because next has to move past
    // both.
    const char* elseBegin = nullptr;
    const char* elseEnd = nullptr;
    p = thenEnd + 1;
    const char* q = SkipBlanks(p, end);
    // The character after "else" is checked so that a name such as elsewhere starts a statement of
    // its own. The length test before it keeps q[4] inside the text.
    if (end - q >= 4 && std::memcmp(q, "else", 4) == 0 &&
        (end - q == 4 || !IsWordChar(static_cast<unsigned char>(q[4])))) {
        q = SkipBlanks(q + 4, end);
        if (q >= end || *q != '{') {
            ParseError("Expected a block after else");
            return RESULT_ERROR;
        }
        elseBegin = q + 1;
        elseEnd = MatchBrace(elseBegin, end);
        if (!elseEnd) {
            ParseError("EARLY_END_OF_FILE");
            return RESULT_ERROR;
        }
        p = elseEnd + 1;
    }
    *next = p;

    const char* runBegin = taken ? thenBegin : elseBegin;
    const char* runEnd = taken ? thenEnd : elseEnd;
    if (!runBegin) return RESULT_OK;
    // Limits the recursion between ParseStatements and this function. The count is a member that
    // ParseFile does not reset, so the blocks around an include add to those inside the included
    // file.
    if (m_blockDepth >= kMaxBlockDepth) {
        ParseError("Blocks nested too deeply");
        return RESULT_ERROR;
    }
    ++m_blockDepth;
    // Blocks open no scope: a variable declared inside stays visible afterwards, and an assignment
    // changes the outer variable.
    const int result = ParseStatements(runBegin, runEnd);
    --m_blockDepth;
    return result;
}

// ---- declarations -------------------------------------------------------------

int IParser::DeclareInt() {
    const int32_t count = int32_t(m_tokenCount);
    // Accepts a lone name or a name followed by "=", so comma lists and arrays are refused. With
    // "int x =" Evaluate gets an empty range, reports it and gives 0, and x is still declared.
    if (!TokenIsName(0) || (count != 1 && !TokenIs(1, "="))) {
        ParseError("Bad integer declaration syntax");
        return RESULT_ERROR;
    }
    int32_t value = 0;
    if (count > 1) {
        const Value v = Evaluate(2, count);
        value = v.m_isInt ? v.m_int : DoubleToInt(v.m_real);
    }
    // Created after the value is worked out, so "int x = x + 1;" reads the earlier x: from 4 it
    // makes a new x of 5 that hides the old one.
    IParserVariable* var = NewVariable(m_tokens[0]->m_text, IParserVariable::KIND_INT);
    if (!var) {
        ParseError("Bad integer declaration syntax");
        return RESULT_ERROR;
    }
    var->m_intValue = value;
    // Keeps the real value in step, since GetDouble returns it for integers too.
    var->m_realValue = value;
    return RESULT_OK;
}

// Serves float and double alike. Both are held as a double, and a float loses precision only when
// GetFloat converts it.
int IParser::DeclareReal(int32_t kind) {
    const int32_t count = int32_t(m_tokenCount);
    if (!TokenIsName(0) || (count != 1 && !TokenIs(1, "="))) {
        ParseError("Bad double declaration syntax");
        return RESULT_ERROR;
    }
    double value = 0.0;
    if (count > 1) {
        const Value v = Evaluate(2, count);
        value = v.m_isInt ? double(v.m_int) : v.m_real;
    }
    IParserVariable* var = NewVariable(m_tokens[0]->m_text, kind);
    if (!var) {
        ParseError("Bad double declaration syntax");
        return RESULT_ERROR;
    }
    var->m_realValue = value;
    return RESULT_OK;
}

int IParser::DeclareChar() {
    const int32_t count = int32_t(m_tokenCount);
    if (!TokenIsName(0)) {
        ParseError("Bad char declaration syntax");
        return RESULT_ERROR;
    }
    const char* name = m_tokens[0]->m_text;
    // A character constant is split into tokens: c = 'A' arrives as c, =, ', A and '. The
    // character is thus the first one of token 3.
    if (count == 1 || (count >= 4 && TokenIs(1, "=") && TokenIs(2, "'"))) {
        IParserVariable* var = NewVariable(name, IParserVariable::KIND_CHAR);
        if (!var) {
            ParseError("Bad char declaration syntax");
            return RESULT_ERROR;
        }
        if (count > 1) var->m_intValue = static_cast<unsigned char>(m_tokens[3]->m_text[0]);
        return RESULT_OK;
    }
    // char name[N]; or char name[N] = "text";
    const char* text = nullptr;
    size_t textLength = 0;
    // The test of count guards the use of token 5. In char name[8] = "hi" the tokens 0 to 5 are
    // name, [, 8, ], = and the quoted text. The size must be an integer literal; a defined name is
    // not accepted.
    const bool shapeOk =
        (count == 4 || (count == 6 && TokenIs(4, "=") && Unquote(m_tokens[5]->m_text, &text, &textLength))) &&
        TokenIs(1, "[") && TokenIs(3, "]") && m_tokens[2]->m_kind == IParserToken::KIND_INTEGER;
    const int32_t size = shapeOk ? m_tokens[2]->m_intValue : 0;
    if (!shapeOk || size <= 0 || size > kMaxStringSize) {
        ParseError("Bad char declaration syntax");
        return RESULT_ERROR;
    }
    IParserVariable* var = NewVariable(name, IParserVariable::KIND_STRING);
    if (!var) {
        ParseError("Bad char declaration syntax");
        return RESULT_ERROR;
    }
    var->m_intValue = size;
    // The trailing () zeroes the storage, so a string declared without text reads as empty. In a
    // char[4] the text abcdef is cut to abc.
    var->m_storage = new uint8_t[size_t(size)]();
    if (text) CopyCut(reinterpret_cast<char*>(var->m_storage), size, text, textLength);
    return RESULT_OK;
}

int IParser::Define() {
    const int32_t count = int32_t(m_tokenCount);
    if (!TokenIsName(0)) {
        ParseError("Bad define syntax");
        return RESULT_ERROR;
    }
    const char* text = nullptr;
    size_t textLength = 0;
    // A quoted second token makes a string; anything else is evaluated as an expression, and the
    // type of its value decides the kind: 3 gives KIND_INT, 1.5 gives KIND_DOUBLE. A name with
    // nothing after it is reported by Evaluate and defined as 0.
    if (count >= 2 && Unquote(m_tokens[1]->m_text, &text, &textLength)) {
        // The limit includes the terminator, so the longest text allowed is kMaxStringSize - 1
        // characters.
        if (textLength >= size_t(kMaxStringSize)) {
            ParseError("Bad define syntax");
            return RESULT_ERROR;
        }
        IParserVariable* var = NewVariable(m_tokens[0]->m_text, IParserVariable::KIND_STRING);
        if (!var) {
            ParseError("Bad define syntax");
            return RESULT_ERROR;
        }
        var->m_intValue = int32_t(textLength + 1);
        // No zeroing is needed here: abc takes 4 bytes, and CopyCut writes all of them.
        var->m_storage = new uint8_t[textLength + 1];
        CopyCut(reinterpret_cast<char*>(var->m_storage), var->m_intValue, text, textLength);
        return RESULT_OK;
    }
    const Value v = Evaluate(1, count);
    IParserVariable* var = NewVariable(m_tokens[0]->m_text,
                                       v.m_isInt ? IParserVariable::KIND_INT : IParserVariable::KIND_DOUBLE);
    if (!var) {
        ParseError("Bad define syntax");
        return RESULT_ERROR;
    }
    if (v.m_isInt) {
        var->m_intValue = v.m_int;
        var->m_realValue = v.m_int;
    } else {
        var->m_realValue = v.m_real;
    }
    return RESULT_OK;
}

int IParser::Include() {
    const char* text = nullptr;
    size_t textLength = 0;
    if (m_tokenCount != 1 || !Unquote(m_tokens[0]->m_text, &text, &textLength)) return RESULT_ERROR;
    // Copied because parsing the included file tokenises again, which overwrites the buffer that
    // text points into.
    LStr path;
    path.Assign(text, int(textLength));
    if (!IsSafeIncludePath(text, textLength) || path.GetLength() != int(textLength)) {
        ParseError("Refused include outside the data folders: '%s'", path.c_str());
        return RESULT_ERROR;
    }
    // Returned as it stands, so an include that can't be opened, or that fails, ends the including
    // file as well.
    return ParseFile(path.c_str(), false);
}

int IParser::DefineStruct() {
    const int32_t count = int32_t(m_tokenCount);
    if (!TokenIsName(0) || !TokenIs(1, "{")) {
        ParseError("Bad struct declaration syntax");
        return RESULT_ERROR;
    }
    // Fields are gathered here first and the struct is linked in only at the end, so a definition
    // that fails never leaves a partial type for FindStruct to find.
    LDynArrayBase<IParserField> fields;
    // 64 bits wide and checked after every field, so the sum can't overflow before the limit
    // catches it.
    int64_t total = 0;
    int32_t i = 2;
    while (i < count) {
        const char* word = m_tokens[i]->m_text;
        int32_t kind = 0;
        int32_t size = 0;
        if (std::strcmp(word, "int") == 0) {
            kind = IParserVariable::KIND_INT;
            size = 4;
        } else if (std::strcmp(word, "float") == 0) {
            kind = IParserVariable::KIND_FLOAT;
            size = 4;
        } else if (std::strcmp(word, "double") == 0) {
            kind = IParserVariable::KIND_DOUBLE;
            size = 8;
        } else if (std::strcmp(word, "char") == 0) {
            kind = IParserVariable::KIND_CHAR;
            size = 1;
        }
        // Stays -1 until a complete field has been recognised; otherwise it is the index of the
        // ';' that ends the field.
        int32_t semicolon = -1;
        if (kind != 0 && TokenIsName(i + 1)) {
            if (kind == IParserVariable::KIND_CHAR && TokenIs(i + 2, "[")) {
                // For char n[8]; with i at char, n is at i + 1, [ at i + 2, 8 at i + 3, ] at i + 4
                // and ; at i + 5. The size must be an integer literal.
                const bool shapeOk = i + 5 < count && m_tokens[i + 3]->m_kind == IParserToken::KIND_INTEGER &&
                                     TokenIs(i + 4, "]") && TokenIs(i + 5, ";");
                size = shapeOk ? m_tokens[i + 3]->m_intValue : 0;
                if (!shapeOk || size <= 0 || size > kMaxStringSize) {
                    ParseError("Bad struct declaration syntax");
                    return RESULT_ERROR;
                }
                kind = IParserVariable::KIND_STRING;
                semicolon = i + 5;
            } else if (TokenIs(i + 2, ";")) {
                semicolon = i + 2;
            }
        }
        // A field that can't be read is reported and skipped up to its ';'. The struct is still
        // defined, without that field, so its size and the order of its values follow the
        // remaining ones.
        if (semicolon < 0) {
            ParseError("Bad field name");
            while (i < count && !TokenIs(i, ";")) ++i;
            ++i;
            continue;
        }
        const char* name = CopyName(m_tokens[i + 1]->m_text);
        // Fields are packed without padding: a char followed by an int puts the int at offset 1
        // and makes a size of 5. Field values are therefore copied with memcpy and never read
        // through a typed pointer.
        total += size;
        if (!name || total > kMaxStructSize) {
            ParseError("Bad struct declaration syntax");
            return RESULT_ERROR;
        }
        fields.Add(IParserField{kind, size, name});
        i = semicolon + 1;
    }
    const char* structName = CopyName(m_tokens[0]->m_text);
    if (!structName) {
        ParseError("Bad struct declaration syntax");
        return RESULT_ERROR;
    }
    IParserStruct* s = new IParserStruct{};
    s->m_name = structName;
    s->m_fieldCount = fields.Count();
    s->m_size = int32_t(total);
    s->m_fields = new IParserField[size_t(fields.Count())];
    for (int32_t f = 0; f < fields.Count(); ++f) s->m_fields[f] = fields[f];
    s->m_next = m_structs;
    m_structs = s;
    return RESULT_OK;
}

int IParser::ExecuteStructArray(IParserStruct* type, const char* initialiser, const char* end,
                                const char** next) {
    const int32_t count = int32_t(m_tokenCount);
    int32_t close = 2;
    while (close < count && !TokenIs(close, "]")) ++close;
    // For "T units[2] = {" the tokens are units, [, 2, ] and =, so close is 3 and close + 2 equals
    // the count of 5. The size may be an expression, but not an empty one.
    if (!TokenIsName(0) || !TokenIs(1, "[") || close >= count || close == 2 || close + 2 != count ||
        !TokenIs(close + 1, "=")) {
        ParseError("Bad struct array declaration syntax");
        return RESULT_ERROR;
    }
    LStr name(m_tokens[0]->m_text);
    const Value countValue = Evaluate(2, close);
    const int32_t elements = countValue.m_isInt ? countValue.m_int : DoubleToInt(countValue.m_real);
    // The product is formed in 64 bits so that the limit is tested on the true size. The 32-bit
    // product further down relies on this check.
    if (elements <= 0 || elements > kMaxArrayCount || int64_t(elements) * type->m_size > kMaxStorageSize) {
        ParseError("Bad struct array declaration syntax");
        return RESULT_ERROR;
    }
    // initialiser is already just past the opening brace, as MatchBrace expects. Text between the
    // closing brace and the ';' is passed over.
    const char* initialiserEnd = MatchBrace(initialiser, end);
    const char* semicolon = initialiserEnd ? FindOutsideQuotes(initialiserEnd + 1, end, ';') : nullptr;
    if (!semicolon) {
        ParseError("EARLY_END_OF_FILE");
        return RESULT_ERROR;
    }
    *next = semicolon + 1;

    IParserVariable* var = NewVariable(name.c_str(), IParserVariable::KIND_STRUCT_ARRAY);
    if (!var) {
        ParseError("Bad struct array declaration syntax");
        return RESULT_ERROR;
    }
    const int32_t storageSize = elements * type->m_size;
    // For arrays m_intValue holds the storage size in bytes, not the number of elements.
    // LocateField uses it as the bound for reads.
    var->m_intValue = storageSize;
    var->m_structType = type;
    // Zeroed, so a field whose value is refused below reads as zero or as an empty text.
    var->m_storage = new uint8_t[size_t(storageSize)]();

    const char* p = initialiser;
    for (;;) {
        p = SkipBlanks(p, initialiserEnd);
        if (p >= initialiserEnd) break;
        // Commas between elements are merely skipped, so a trailing comma or none at all is
        // accepted.
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p != '{') {
            ParseError("Bad struct array declaration syntax");
            return RESULT_ERROR;
        }
        const char* elementBegin = p + 1;
        const char* elementEnd = MatchBrace(elementBegin, initialiserEnd);
        if (!elementEnd) {
            ParseError("EARLY_END_OF_FILE");
            return RESULT_ERROR;
        }
        p = elementEnd + 1;

        // Values are separated by commas outside quoted texts.
        int32_t values = SkipBlanks(elementBegin, elementEnd) < elementEnd ? 1 : 0;
        // The step past each comma is needed, or the same one would be found for ever. {1, "a,b",
        // 2} has two commas outside quotes and so counts as three values.
        for (const char* c = elementBegin; (c = FindOutsideQuotes(c, elementEnd, ',')) != nullptr; ++c)
            ++values;
        // An element with too few values is reported and takes up no place: the next good one gets
        // its index. Values beyond the field count are ignored.
        if (values < type->m_fieldCount) {
            ParseError("Not enough fields in array");
            continue;
        }
        // Initialisers beyond the declared size are dropped. With [2] and three complete elements,
        // the third is read over but not stored.
        if (var->m_filled >= elements) continue;

        uint8_t* element = var->m_storage + size_t(var->m_filled) * size_t(type->m_size);
        const char* valueBegin = elementBegin;
        for (int32_t f = 0; f < type->m_fieldCount; ++f) {
            const IParserField& field = type->m_fields[f];
            // Each value is cut out and tokenised by itself, so Evaluate sees one expression at a
            // time. The count test above guarantees enough commas, so valueBegin can pass
            // elementEnd only after the last value has been used.
            const char* comma = FindOutsideQuotes(valueBegin, elementEnd, ',');
            const char* valueEnd = comma ? comma : elementEnd;
            Tokenise(valueBegin, valueEnd);
            valueBegin = valueEnd + 1;
            const int32_t n = int32_t(m_tokenCount);
            switch (field.m_kind) {
                case IParserVariable::KIND_INT: {
                    const Value v = Evaluate(0, n);
                    const int32_t x = v.m_isInt ? v.m_int : DoubleToInt(v.m_real);
                    std::memcpy(element, &x, 4);
                    LLOG(s_log, LOG_LOG, "Int Field %d\n", x);
                    break;
                }
                case IParserVariable::KIND_FLOAT: {
                    const Value v = Evaluate(0, n);
                    const float x = float(v.m_isInt ? double(v.m_int) : v.m_real);
                    std::memcpy(element, &x, 4);
                    LLOG(s_log, LOG_LOG, "Float Field %g\n", double(x));
                    break;
                }
                case IParserVariable::KIND_DOUBLE: {
                    const Value v = Evaluate(0, n);
                    const double x = v.m_isInt ? double(v.m_int) : v.m_real;
                    std::memcpy(element, &x, 8);
                    LLOG(s_log, LOG_LOG, "Double Field %g\n", x);
                    break;
                }
                case IParserVariable::KIND_CHAR: {
                    // Looks for the opening quote mark and takes the first character of the token
                    // after it, so 'A' stores A.
                    int32_t quote = 0;
                    while (quote < n && !TokenIs(quote, "'")) ++quote;
                    if (quote + 1 < n) {
                        *element = static_cast<uint8_t>(m_tokens[quote + 1]->m_text[0]);
                    } else {
                        ParseError("Bad struct field fill");
                    }
                    break;
                }
                case IParserVariable::KIND_STRING: {
                    const char* text = nullptr;
                    size_t textLength = 0;
                    // Only the first token counts. A text longer than the field is cut to leave
                    // room for the terminator; a value that is no quoted text is reported and the
                    // loop goes on.
                    if (n >= 1 && Unquote(m_tokens[0]->m_text, &text, &textLength)) {
                        char* dest = reinterpret_cast<char*>(element);
                        CopyCut(dest, field.m_size, text, textLength);
                        LLOG(s_log, LOG_LOG, "String Field %s\n", dest);
                    } else {
                        ParseError("Expected a string in struct array, but couldn't find one");
                    }
                    break;
                }
                default:
                    ParseError("Bad struct field fill");
                    break;
            }
            // Moves on after a refused value as well, so the following fields stay at the offsets
            // LocateField works out.
            element += field.m_size;
        }
        // Counted once the whole element is written. GetArraySize returns this number, and
        // LocateField refuses any index at or above it.
        ++var->m_filled;
    }
    return RESULT_OK;
}

int IParser::Assign(IParserVariable* target) {
    const int32_t count = int32_t(m_tokenCount);
    // The variable's name was the statement's first word and is not among the tokens, so token 0
    // is "=" and the value starts at token 1.
    if (count >= 2 && TokenIs(0, "=")) {
        switch (target->m_kind) {
            case IParserVariable::KIND_INT: {
                const Value v = Evaluate(1, count);
                // The variable keeps its declared type: assigning 2.7 to an integer stores 2.
                target->m_intValue = v.m_isInt ? v.m_int : DoubleToInt(v.m_real);
                target->m_realValue = target->m_intValue;
                return RESULT_OK;
            }
            case IParserVariable::KIND_FLOAT:
            case IParserVariable::KIND_DOUBLE: {
                const Value v = Evaluate(1, count);
                target->m_realValue = v.m_isInt ? double(v.m_int) : v.m_real;
                return RESULT_OK;
            }
            case IParserVariable::KIND_CHAR:
                if (count >= 3 && TokenIs(1, "'")) {
                    target->m_intValue = static_cast<unsigned char>(m_tokens[2]->m_text[0]);
                    return RESULT_OK;
                }
                break;
            case IParserVariable::KIND_STRING: {
                const char* text = nullptr;
                size_t textLength = 0;
                if (Unquote(m_tokens[1]->m_text, &text, &textLength)) {
                    // The storage is not enlarged. Assigning hello to a char[4] stores hel.
                    CopyCut(reinterpret_cast<char*>(target->m_storage), target->m_intValue, text, textLength);
                    return RESULT_OK;
                }
                break;
            }
            default:
                break;
        }
    }
    // Every refused case arrives here by its break: a wrong shape, a value of the wrong sort, or a
    // struct array as target.
    ParseError("Bad assignment syntax");
    return RESULT_ERROR;
}

// ---- tokens ---------------------------------------------------------------------

void IParser::ReleaseTokens() {
    // Loads the pointer directly and not through TokenPool, so that releasing never creates a
    // pool.
    LMemoryPool* pool = s_tokenPool.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < m_tokenCount; ++i) {
        if (pool) pool->Free(m_tokens[int32_t(i)]);
        m_tokens[int32_t(i)] = nullptr;
    }
    // The slots in m_tokens stay for reuse. m_tokenCount, and not m_tokens.Count(), tells how many
    // tokens are live.
    m_tokenCount = 0;
}

void IParser::Tokenise(const char* begin, const char* end) {
    ReleaseTokens();
    const size_t length = size_t(end - begin);
    // Every token needs its characters and a terminator, at worst two bytes for each input
    // character: a+b needs 6, and 10 are reserved. The room must be there before the loop starts,
    // because token texts point into the buffer and it can't move while they are being made.
    const size_t needed = 3 * length + 1;
    if (needed > m_normalSize) {
        // Grows by doubling from 64: an input of 30 characters needs 91 bytes and gets 128. The
        // old contents need no copying, since the old tokens are released.
        size_t size = m_normalSize ? m_normalSize : 64;
        while (size < needed) size *= 2;
        delete[] m_normal;
        m_normal = new char[size];
        m_normalSize = size;
    }
    LMemoryPool* pool = TokenPool();
    char* out = m_normal;
    const char* p = begin;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        char* start = out;
        // The quotes stay in the token's text; Unquote recognises a string by them. Blanks inside
        // are kept, and an unclosed text runs to the end of the range.
        if (c == '"') {
            const char* stop = SkipQuoted(p, end);
            std::memcpy(out, p, size_t(stop - p));
            out += stop - p;
            p = stop;
        } else if (IsWordChar(c)) {
            while (p < end && IsWordChar(static_cast<unsigned char>(*p))) *out++ = *p++;
        } else {
            *out++ = *p++;
        }
        const size_t n = size_t(out - start);
        *out++ = '\0';

        IParserToken* token = static_cast<IParserToken*>(pool->Alloc());
        token->m_text = start;
        token->m_kind = IParserToken::KIND_OTHER;
        token->m_intValue = 0;
        token->m_realValue = -1.0;
        const bool leadingDigit = IsDigit(static_cast<unsigned char>(start[0]));
        // ".5" is a number, but a point by itself is not.
        const bool leadingPoint = start[0] == '.' && n > 1;
        if (leadingDigit || leadingPoint) {
            int32_t points = 0;
            bool digitsOnly = true;
            for (size_t k = 0; k < n; ++k) {
                if (start[k] == '.') {
                    ++points;
                } else if (!IsDigit(static_cast<unsigned char>(start[k]))) {
                    digitsOnly = false;
                }
            }
            // Texts such as 12ab or 1.2.3 match neither branch and stay KIND_OTHER. As they don't
            // start with a letter they aren't names either, so an expression fails on them.
            if (digitsOnly && points == 0) {
                int32_t value = 0;
                // from_chars leaves value unchanged when the number doesn't fit, so the largest
                // integer is put in: 3000000000 becomes 2147483647. It also ignores the locale, so
                // the decimal separator of the real form below is always a point.
                if (std::from_chars(start, start + n, value).ec == std::errc::result_out_of_range)
                    value = INT32_MAX;
                token->m_kind = IParserToken::KIND_INTEGER;
                token->m_intValue = value;
                token->m_realValue = value;
            } else if (digitsOnly && points == 1) {
                double value = 0.0;
                if (std::from_chars(start, start + n, value).ec == std::errc::result_out_of_range)
                    value = HUGE_VAL;
                token->m_kind = IParserToken::KIND_REAL;
                token->m_intValue = DoubleToInt(value);
                token->m_realValue = value;
            }
        }
        // Fills slots left over from earlier statements before the array grows.
        if (m_tokenCount < uint32_t(m_tokens.Count())) {
            m_tokens[int32_t(m_tokenCount)] = token;
        } else {
            m_tokens.Add(token);
        }
        ++m_tokenCount;
    }
}

// Answers false for an index outside the live tokens, so callers may look ahead, as DefineStruct
// does with i + 5, without a check of their own.
bool IParser::TokenIs(int32_t i, const char* text) const {
    return i >= 0 && uint32_t(i) < m_tokenCount && std::strcmp(m_tokens[i]->m_text, text) == 0;
}

// Points are allowed after the first character, so a.b is a single name. Type words such as int
// pass as well.
bool IParser::TokenIsName(int32_t i) const {
    if (i < 0 || uint32_t(i) >= m_tokenCount) return false;
    const IParserToken* t = m_tokens[i];
    const unsigned char c = static_cast<unsigned char>(t->m_text[0]);
    return t->m_kind == IParserToken::KIND_OTHER && (IsAlpha(c) || c == '_');
}

// ---- expressions ------------------------------------------------------------------

namespace {

IParser::Value IntValue(int32_t x) { return IParser::Value{true, x, double(x)}; }
// The integer member is filled with the clamped value, but m_isInt decides which of the two is
// used.
IParser::Value RealValue(double x) { return IParser::Value{false, DoubleToInt(x), x}; }
double AsReal(const IParser::Value& v) { return v.m_isInt ? double(v.m_int) : v.m_real; }

}  // namespace

// Bounded by the end of the expression and not by the token count: the size in units[2] must stop
// before its "]".
bool IParser::ExprIs(const ExprState& s, const char* text) const {
    return s.m_pos < s.m_end && TokenIs(s.m_pos, text);
}

// Evaluates the tokens from index from up to but not including to. Each level calls the next
// tighter one: equality, relational, additive, multiplicative, power, unary, primary. So 2 + 3 * 4
// ^ 2 is 2 + 3 * 16 = 50. A failure is only reported; the caller gets a value all the same and
// can't tell.
IParser::Value IParser::Evaluate(int32_t from, int32_t to) {
    if (from >= to) {
        ParseError("Expression parsing syntax error");
        return IntValue(0);
    }
    ExprState s{from, to, 0, false};
    const Value v = ParseEquality(s);
    if (s.m_failed) ParseError("Expression parsing syntax error");
    return v;
}

// Takes at most one comparison, as ParseRelational does; a chain such as a == b == c needs
// parentheses. The words is and isnt mean the same as == and !=.
IParser::Value IParser::ParseEquality(ExprState& s) {
    const Value a = ParseRelational(s);
    if (s.m_failed || s.m_pos >= s.m_end) return a;
    bool equal;
    if (ExprIs(s, "=") || ExprIs(s, "!")) {
        // "==" and "!=" are two tokens each; a lone "=" or "!" compares for
        // inequality.
        const bool isEqual = ExprIs(s, "=") && s.m_pos + 1 < s.m_end && TokenIs(s.m_pos + 1, "=");
        const bool pair = s.m_pos + 1 < s.m_end && TokenIs(s.m_pos + 1, "=");
        s.m_pos += pair ? 2 : 1;
        equal = isEqual;
    } else if (ExprIs(s, "is")) {
        ++s.m_pos;
        equal = true;
    } else if (ExprIs(s, "isnt")) {
        ++s.m_pos;
        equal = false;
    } else {
        return a;
    }
    const Value b = ParseRelational(s);
    // Two integers are compared as integers, anything else as doubles, so 2 == 2.0 holds.
    const bool same = (a.m_isInt && b.m_isInt) ? a.m_int == b.m_int : AsReal(a) == AsReal(b);
    // For "!=" equal is false, so two different values, where same is false too, give 1.
    return IntValue((same == equal) ? 1 : 0);
}

IParser::Value IParser::ParseRelational(ExprState& s) {
    const Value a = ParseAdditive(s);
    if (s.m_failed || s.m_pos >= s.m_end) return a;
    const bool greater = ExprIs(s, ">");
    if (!greater && !ExprIs(s, "<")) return a;
    ++s.m_pos;
    // ">=" arrives as two tokens, so the "=" is looked for separately after the first sign.
    const bool orEqual = ExprIs(s, "=");
    if (orEqual) ++s.m_pos;
    const Value b = ParseAdditive(s);
    bool result;
    if (a.m_isInt && b.m_isInt) {
        result = greater ? (orEqual ? a.m_int >= b.m_int : a.m_int > b.m_int)
                         : (orEqual ? a.m_int <= b.m_int : a.m_int < b.m_int);
    } else {
        const double x = AsReal(a), y = AsReal(b);
        result = greater ? (orEqual ? x >= y : x > y) : (orEqual ? x <= y : x < y);
    }
    return IntValue(result ? 1 : 0);
}

// The loop groups from the left: 10 - 3 - 2 is 7 - 2 = 5. One real operand makes the result real,
// so 1 + 0.5 is 1.5.
IParser::Value IParser::ParseAdditive(ExprState& s) {
    Value a = ParseMultiplicative(s);
    while (!s.m_failed && (ExprIs(s, "+") || ExprIs(s, "-"))) {
        const bool plus = ExprIs(s, "+");
        ++s.m_pos;
        const Value b = ParseMultiplicative(s);
        if (a.m_isInt && b.m_isInt) {
            a = IntValue(plus ? WrapAdd(a.m_int, b.m_int) : WrapSub(a.m_int, b.m_int));
        } else {
            a = RealValue(plus ? AsReal(a) + AsReal(b) : AsReal(a) - AsReal(b));
        }
    }
    return a;
}

IParser::Value IParser::ParseMultiplicative(ExprState& s) {
    Value a = ParsePower(s);
    while (!s.m_failed && (ExprIs(s, "*") || ExprIs(s, "/"))) {
        const bool times = ExprIs(s, "*");
        ++s.m_pos;
        const Value b = ParsePower(s);
        // Two integers divide as integers: 7 / 2 is 3, while 7 / 2.0 is 3.5. An integer division
        // by zero is reported and gives 0 without failing the rest of the expression.
        if (a.m_isInt && b.m_isInt) {
            if (times) {
                a = IntValue(WrapMul(a.m_int, b.m_int));
            } else if (b.m_int == 0) {
                ParseError("Integer division by zero");
                a = IntValue(0);
            } else if (b.m_int == -1) {
                a = IntValue(WrapSub(0, a.m_int));  // INT32_MIN / -1 wraps
            } else {
                a = IntValue(a.m_int / b.m_int);
            }
        } else {
            a = RealValue(times ? AsReal(a) * AsReal(b) : AsReal(a) / AsReal(b));
        }
    }
    return a;
}

// The right side calls this function again, so powers group from the right: 2 ^ 3 ^ 2 is 2 ^ 9 =
// 512. A leading minus belongs to the base, because ParseUnary takes it first: -2 ^ 2 is 4.
IParser::Value IParser::ParsePower(ExprState& s) {
    const Value a = ParseUnary(s);
    if (s.m_failed || !ExprIs(s, "^")) return a;
    ++s.m_pos;
    // The depth is counted here as well as in ParseUnary because a chain of powers recurses
    // without nesting inside a unary. Setting m_failed makes the levels above stop.
    if (++s.m_depth > kMaxExpressionDepth) {
        s.m_failed = true;
        return a;
    }
    const Value b = ParsePower(s);
    --s.m_depth;
    if (a.m_isInt && b.m_isInt) return IntValue(IntPower(a.m_int, b.m_int));
    return RealValue(LDetMath::Pow(AsReal(a), AsReal(b)));
}

IParser::Value IParser::ParseUnary(ExprState& s) {
    // Parentheses and casts both come back through this function, so counting here limits their
    // nesting and with it the use of the stack.
    if (++s.m_depth > kMaxExpressionDepth) {
        s.m_failed = true;
        return IntValue(0);
    }
    // Takes a single minus. A second one right after it fails in ParsePrimary, so a double
    // negation has to be written -(-5).
    const bool negate = ExprIs(s, "-");
    if (negate) ++s.m_pos;
    Value v = ParsePrimary(s);
    --s.m_depth;
    if (negate) v = v.m_isInt ? IntValue(WrapSub(0, v.m_int)) : RealValue(-v.m_real);
    return v;
}

IParser::Value IParser::ParsePrimary(ExprState& s) {
    if (s.m_pos >= s.m_end) {
        s.m_failed = true;
        return IntValue(0);
    }
    const IParserToken* t = m_tokens[s.m_pos];
    if (std::strcmp(t->m_text, "(") == 0) {
        // A type word right after the parenthesis makes it a cast; otherwise it opens a nested
        // expression.
        const int32_t typePos = s.m_pos + 1;
        const char* typeName = typePos < s.m_end ? m_tokens[typePos]->m_text : "";
        const bool toInt = std::strcmp(typeName, "int") == 0 || std::strcmp(typeName, "char") == 0 ||
                           std::strcmp(typeName, "long") == 0;
        const bool toReal = std::strcmp(typeName, "float") == 0 || std::strcmp(typeName, "double") == 0;
        if (toInt || toReal) {
            if (!(typePos + 1 < s.m_end && TokenIs(typePos + 1, ")"))) {
                ParseError("Unmatched parenthesis in type-casting");
                s.m_failed = true;
                return IntValue(0);
            }
            s.m_pos = typePos + 2;
            // A cast applies to the next unary value only: (int) 2.5 * 2 is 2 * 2 = 4. The char
            // and long casts only convert to an integer, so (char) 300 stays 300.
            const Value v = ParseUnary(s);
            if (toInt) return IntValue(v.m_isInt ? v.m_int : DoubleToInt(v.m_real));
            return RealValue(AsReal(v));
        }
        ++s.m_pos;
        // Parentheses start again at the loosest level, so a comparison inside them can be used as
        // a number: (3 > 2) + 1 is 2.
        const Value v = ParseEquality(s);
        if (s.m_failed) return v;
        if (!ExprIs(s, ")")) {
            ParseError("Unmatched parentheses");
            s.m_failed = true;
            return v;
        }
        ++s.m_pos;
        return v;
    }
    if (t->m_kind == IParserToken::KIND_INTEGER) {
        ++s.m_pos;
        return IntValue(t->m_intValue);
    }
    if (t->m_kind == IParserToken::KIND_REAL) {
        ++s.m_pos;
        return RealValue(t->m_realValue);
    }
    if (TokenIsName(s.m_pos)) {
        ++s.m_pos;
        const IParserVariable* v = FindVariable(t->m_text);
        // An unknown name has the value -1 without any report, unlike a character, string or
        // struct array, which fails the expression below.
        if (!v) return IntValue(-1);
        switch (v->m_kind) {
            case IParserVariable::KIND_INT:
                return IntValue(v->m_intValue);
            case IParserVariable::KIND_FLOAT:
            case IParserVariable::KIND_DOUBLE:
                return RealValue(v->m_realValue);
            default:
                ParseError("Variable not declared");
                s.m_failed = true;
                return IntValue(0);
        }
    }
    s.m_failed = true;
    return IntValue(0);
}

// ---- getters --------------------------------------------------------------------

int32_t IParser::GetInt(const char* name, int& status) {
    // status carries input as well as output: kQuiet on entry asks for silence. It has to be read
    // before the result overwrites it.
    const bool quiet = status == kQuiet;
    if (!name) name = "";
    const IParserVariable* v = FindVariable(name);
    if (!v) {
        status = STATUS_NOT_FOUND;
        if (!quiet) ParseError("Config or AIP int parameter '%s' not found.", name);
        return -1;
    }
    // No conversion is made: a float variable gives STATUS_WRONG_TYPE and -1. As -1 may also be a
    // proper value, the status is what tells them apart.
    if (v->m_kind != IParserVariable::KIND_INT) {
        status = STATUS_WRONG_TYPE;
        if (!quiet) ParseWarning("Config or AIP int parameter '%s' found but wrong type.", name);
        return -1;
    }
    status = STATUS_OK;
    return v->m_intValue;
}

float IParser::GetFloat(const char* name, int& status) {
    const bool quiet = status == kQuiet;
    if (!name) name = "";
    const IParserVariable* v = FindVariable(name);
    if (!v) {
        status = STATUS_NOT_FOUND;
        ParseError("Config or AIP float parameter '%s' not found.", name);
        return -1.0f;
    }
    if (v->m_kind != IParserVariable::KIND_FLOAT && v->m_kind != IParserVariable::KIND_DOUBLE) {
        status = STATUS_WRONG_TYPE;
        if (!quiet) ParseWarning("Config or AIP float parameter '%s' found but wrong type.", name);
        return -1.0f;
    }
    status = STATUS_OK;
    return float(v->m_realValue);
}

double IParser::GetDouble(const char* name, int& status) {
    const bool quiet = status == kQuiet;
    if (!name) name = "";
    const IParserVariable* v = FindVariable(name);
    if (!v) {
        status = STATUS_NOT_FOUND;
        if (!quiet) ParseError("Config or AIP double parameter '%s' not found.", name);
        return -1.0;
    }
    // The value is returned even when the kind is wrong: an integer variable of 5 gives 5.0
    // together with STATUS_WRONG_TYPE.
    status = v->m_kind == IParserVariable::KIND_DOUBLE ? STATUS_OK : STATUS_WRONG_TYPE;
    return v->m_realValue;
}

char IParser::GetChar(const char* name, int& status) {
    const bool quiet = status == kQuiet;
    if (!name) name = "";
    const IParserVariable* v = FindVariable(name);
    if (!v) {
        status = STATUS_NOT_FOUND;
        if (!quiet) ParseError("Config or AIP char parameter '%s' not found.", name);
        // 255 may also be a stored character, so only the status marks a failure.
        return char(255);
    }
    if (v->m_kind != IParserVariable::KIND_CHAR) {
        status = STATUS_WRONG_TYPE;
        return char(255);
    }
    status = STATUS_OK;
    return char(v->m_intValue);
}

char* IParser::GetString(const char* name, int& status, char* buffer, int32_t bufferSize) {
    const bool quiet = status == kQuiet;
    if (!name) name = "";
    const IParserVariable* v = FindVariable(name);
    if (!v) {
        status = STATUS_NOT_FOUND;
        ParseError("Config or AIP string parameter '%s' not found.", name);
        return nullptr;
    }
    // Only character arrays have text.
    if (v->m_kind != IParserVariable::KIND_STRING) {
        status = STATUS_WRONG_TYPE;
        if (!quiet) ParseWarning("Config or AIP string parameter '%s' found but wrong type.", name);
        return nullptr;
    }
    status = STATUS_OK;
    // Without a usable buffer the result is null although the status is STATUS_OK, so null alone
    // does not mean that the string is missing.
    if (!buffer || bufferSize <= 0) return nullptr;
    const char* text = reinterpret_cast<const char*>(v->m_storage);
    // The search is limited to the declared storage, whose size m_intValue holds for strings.
    const void* nul = std::memchr(text, '\0', size_t(v->m_intValue));
    const size_t length = nul ? size_t(static_cast<const char*>(nul) - text) : size_t(v->m_intValue);
    CopyCut(buffer, bufferSize, text, length);
    return buffer;
}

int32_t IParser::GetArraySize(const char* name, int& status) {
    const IParserVariable* v = FindVariable(name);
    if (!v) {
        status = STATUS_NOT_FOUND;
        return -1;
    }
    status = STATUS_OK;
    // The number of elements stored, which can be less than the declared size. It is 0 for
    // variables that are not struct arrays.
    return v->m_filled;
}

int32_t IParser::GetType(const char* name, int& status) {
    const IParserVariable* v = FindVariable(name);
    if (!v) {
        status = STATUS_NOT_FOUND;
        return -1;
    }
    status = STATUS_OK;
    return v->m_kind;
}

const uint8_t* IParser::LocateField(const char* path, int32_t readSize, int32_t* fieldSize) const {
    if (!path) return nullptr;
    // Split with ".", "[" and "]" as tokens of their own: name [ index ] . field
    const char* starts[6];
    size_t lengths[6];
    int32_t n = 0;
    const char* p = path;
    // units[2].speed splits into the six pieces units, [, 2, ], . and speed. The loop stops when
    // six are found, the room of both arrays.
    while (*p && n < 6) {
        if (*p == '.' || *p == '[' || *p == ']') {
            starts[n] = p;
            lengths[n++] = 1;
            ++p;
            continue;
        }
        const char* b = p;
        while (*p && *p != '.' && *p != '[' && *p != ']') ++p;
        starts[n] = b;
        lengths[n++] = size_t(p - b);
    }
    // At most nine digits are allowed, so the index stays at or below 999999999 and the sum below
    // can't overflow.
    if (n < 6 || lengths[2] == 0 || lengths[2] > 9) return nullptr;
    int32_t index = 0;
    for (size_t k = 0; k < lengths[2]; ++k) {
        const unsigned char c = static_cast<unsigned char>(starts[2][k]);
        if (!IsDigit(c)) return nullptr;
        index = index * 10 + (c - '0');
    }
    LStr name;
    name.Assign(starts[0], int(lengths[0]));
    const IParserVariable* v = FindVariable(name.c_str());
    if (!v || v->m_kind != IParserVariable::KIND_STRUCT_ARRAY || !v->m_structType) return nullptr;
    const IParserStruct* type = v->m_structType;
    if (type->m_fieldCount <= 0 || index >= v->m_filled) return nullptr;
    // With a struct of an int, a char[8] and a float, 16 bytes in all, the float of element 2 is
    // at 2 * 16 + 4 + 8 = 44.
    int64_t offset = int64_t(index) * type->m_size;
    for (int32_t f = 0; f < type->m_fieldCount; ++f) {
        const IParserField& field = type->m_fields[f];
        if (std::strlen(field.m_name) == lengths[5] &&
            std::memcmp(field.m_name, starts[5], lengths[5]) == 0) {
            // Keeps a read of readSize bytes inside the storage, for example an 8-byte read at a
            // 4-byte last field. The field's kind is not compared: the caller chooses how the
            // bytes are read.
            if (offset + readSize > v->m_intValue) return nullptr;
            *fieldSize = field.m_size;
            return v->m_storage + offset;
        }
        offset += field.m_size;
    }
    return nullptr;
}

char IParser::GetStructChar(const char* path, int& status) {
    int32_t fieldSize = 0;
    const uint8_t* at = LocateField(path, 1, &fieldSize);
    if (!at) {
        status = STATUS_NOT_FOUND;
        ParseError("Config or AIP char parameter '%s' not found.", path ? path : "");
        return char(255);
    }
    status = STATUS_OK;
    return char(*at);
}

int32_t IParser::GetStructInt(const char* path, int& status, bool report) {
    int32_t fieldSize = 0;
    const uint8_t* at = LocateField(path, 4, &fieldSize);
    if (!at) {
        status = STATUS_NOT_FOUND;
        if (report) ParseError("Config or AIP int parameter '%s' not found.", path ? path : "");
        return -1;
    }
    status = STATUS_OK;
    int32_t x;
    // Copied and not read through an int pointer, because packed fields may lie at any offset.
    std::memcpy(&x, at, 4);
    return x;
}

float IParser::GetStructFloat(const char* path, int& status) {
    int32_t fieldSize = 0;
    const uint8_t* at = LocateField(path, 4, &fieldSize);
    if (!at) {
        status = STATUS_NOT_FOUND;
        ParseError("Config or AIP float parameter '%s' not found.", path ? path : "");
        return -1.0f;
    }
    status = STATUS_OK;
    float x;
    std::memcpy(&x, at, 4);
    return x;
}

double IParser::GetStructDouble(const char* path, int& status) {
    int32_t fieldSize = 0;
    const uint8_t* at = LocateField(path, 8, &fieldSize);
    if (!at) {
        status = STATUS_NOT_FOUND;
        ParseError("Config or AIP double parameter '%s' not found.", path ? path : "");
        return -1.0;
    }
    status = STATUS_OK;
    double x;
    std::memcpy(&x, at, 8);
    return x;
}

char* IParser::GetStructString(const char* path, int& status, char* buffer, int32_t bufferSize) {
    int32_t fieldSize = 0;
    // Asks for one byte only; the real bound of the text is fieldSize, which the search below
    // uses.
    const uint8_t* at = LocateField(path, 1, &fieldSize);
    if (!at) {
        status = STATUS_NOT_FOUND;
        ParseError("Config or AIP string parameter '%s' not found.", path ? path : "");
        return nullptr;
    }
    status = STATUS_OK;
    if (!buffer || bufferSize <= 0) return nullptr;
    // A field of another kind has no terminator: stop at the field's end.
    const char* text = reinterpret_cast<const char*>(at);
    const void* nul = std::memchr(text, '\0', size_t(fieldSize));
    const size_t length = nul ? size_t(static_cast<const char*>(nul) - text) : size_t(fieldSize);
    CopyCut(buffer, bufferSize, text, length);
    return buffer;
}
