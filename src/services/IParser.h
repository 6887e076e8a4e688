// The parameter-script parser: C-like tuning files (game constants, AI
// profiles, rule tables) that declare typed variables, constants, structure
// types and arrays of structures, include other files and choose declarations
// with "if". Statements are executed in order into the parser's symbol table,
// from which the game reads values by name through the getters.
//
// Threads: an IParser belongs to one thread at a time. The token pool is
// shared by every parser and locked.
// State: the values read feed simulation constants, so the arithmetic is
// deterministic (no C library transcendental, no locale).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LDynArray.h"
#include "core/LMemory.h"
#include "core/LStr.h"

// Makes and frees the token pool every parser shares (program start-up and
// shutdown). A parser that runs before the pool exists makes it.
void IParserTokenPoolCreate();
void IParserTokenPoolDestroy();

// One token of the statement being executed; a record of the token pool.
struct IParserToken {
    enum : int32_t { KIND_INTEGER = 1, KIND_REAL = 3, KIND_OTHER = 4 };

    const char* m_text;  // in the parser's normalising buffer
    int32_t m_kind;
    int32_t m_intValue;
    double m_realValue;  // -1 for names
};
static_assert(sizeof(IParserToken) == 24, "token records are 24 bytes");

// A field of a structure type.
struct IParserField {
    int32_t m_kind;  // IParserVariable kind: 1, 2, 3, 4 or 10
    int32_t m_size;  // bytes: 4, 4, 8, 1 or N
    const char* m_name;
};

struct IParserStruct {
    const char* m_name;
    int32_t m_fieldCount;
    int32_t m_size;  // sum of the field sizes, no padding
    IParserField* m_fields;
    IParserStruct* m_next;
};

struct IParserVariable {
    enum : int32_t {
        KIND_INT = 1,
        KIND_FLOAT = 2,
        KIND_DOUBLE = 3,
        KIND_CHAR = 4,
        KIND_STRUCT_ARRAY = 8,
        KIND_STRING = 10,
    };

    int32_t m_kind;
    // Integer value, the character of a character variable, or the storage
    // size in bytes of a character array or an array of structures.
    int32_t m_intValue;
    double m_realValue;  // float and double value; an integer's value as real
    IParserStruct* m_structType;
    int32_t m_filled;    // filled elements of an array of structures
    uint8_t* m_storage;  // text of a character array, elements of an array
    const char* m_name;  // case-sensitive, in the name arena
    IParserVariable* m_next;
};

class IParser {
public:
    // Status values of the getters; kQuiet on entry silences the getters
    // that allow it.
    enum : int { STATUS_OK = 0, STATUS_NOT_FOUND = 1, STATUS_WRONG_TYPE = 2, kQuiet = -17 };

    // Results of ParseFile and of a statement.
    enum : int { RESULT_OK = 0, RESULT_ERROR = -1, RESULT_UNSUPPORTED = -2, RESULT_NO_FILE = 3 };

    static constexpr int32_t kMaxIncludeDepth = 16;
    static constexpr int32_t kMaxBlockDepth = 64;
    static constexpr int32_t kMaxExpressionDepth = 256;
    static constexpr int32_t kMaxStringSize = 65536;      // char name[N], char f[N]
    static constexpr int32_t kMaxArrayCount = 65536;      // elements of an array of structures
    static constexpr int32_t kMaxStorageSize = 16 << 20;  // bytes of one array of structures
    static constexpr int32_t kMaxStructSize = 1 << 20;    // bytes of one structure type
    static constexpr uint32_t kMaxFileSize = 8u << 20;    // bytes of one script file
    static constexpr int32_t kNameArenaBlock = 512;

    IParser();
    ~IParser();
    IParser(const IParser&) = delete;
    IParser& operator=(const IParser&) = delete;

    // Appends a folder to the search list; a trailing backslash is added.
    void AddSearchPath(const char* folder);
    int32_t GetSearchPathCount() const { return m_searchPaths.Count(); }
    const char* GetSearchPath(int32_t i) const { return m_searchPaths[i]; }

    // Reads and executes a script: 0 when all of it ran, -1 after an error,
    // -2 at an unsupported statement, 3 when it can't be opened. Includes
    // nest at most kMaxIncludeDepth deep, never in a cycle, and never name a
    // file outside the data folders.
    int ParseFile(const char* path, bool quiet = false);

    // Getters of plain variables; status is set on every call.
    int32_t GetInt(const char* name, int& status);
    float GetFloat(const char* name, int& status);
    double GetDouble(const char* name, int& status);
    char GetChar(const char* name, int& status);
    // Copies the text of a character array into buffer, cut to bufferSize - 1
    // characters and terminated; returns buffer, or null when nothing was
    // copied.
    char* GetString(const char* name, int& status, char* buffer, int32_t bufferSize);
    // Filled elements of an array of structures (0 for other kinds); -1
    // and status 1 when absent, without a message.
    int32_t GetArraySize(const char* name, int& status);
    // The variable's kind, or -1 (status 1) when absent; no message.
    int32_t GetType(const char* name, int& status);

    // Getters of structure fields by a path "array[index].field". The field
    // is read as the kind the getter names, whatever kind it was declared
    // with, but never past the array's storage.
    char GetStructChar(const char* path, int& status);
    int32_t GetStructInt(const char* path, int& status, bool report);
    float GetStructFloat(const char* path, int& status);
    double GetStructDouble(const char* path, int& status);
    char* GetStructString(const char* path, int& status, char* buffer, int32_t bufferSize);

    // Newest first; null when absent.
    IParserVariable* FindVariable(const char* name) const;
    IParserStruct* FindStruct(const char* name) const;

    // An expression's value: integer while every operand was an integer.
    struct Value {
        bool m_isInt;
        int32_t m_int;
        double m_real;
    };

private:
    struct ExprState {
        int32_t m_pos;
        int32_t m_end;
        int32_t m_depth;
        bool m_failed;
    };

    int ParseStatements(const char* begin, const char* end);
    int ExecuteIf(const char* afterCondition, const char* end, const char** next);
    int ExecuteStructArray(IParserStruct* type, const char* initialiser, const char* end, const char** next);
    int ExecuteStatement(int kind, IParserVariable* target);

    int DeclareInt();
    int DeclareReal(int32_t kind);
    int DeclareChar();
    int Define();
    int Include();
    int DefineStruct();
    int Assign(IParserVariable* target);

    // Splits [begin, end) into the token list.
    void Tokenise(const char* begin, const char* end);
    void ReleaseTokens();
    bool TokenIs(int32_t i, const char* text) const;
    bool TokenIsName(int32_t i) const;
    bool ExprIs(const ExprState& s, const char* text) const;

    // Evaluates tokens [from, to); reports an empty or failed expression.
    Value Evaluate(int32_t from, int32_t to);
    Value ParseEquality(ExprState& s);
    Value ParseRelational(ExprState& s);
    Value ParseAdditive(ExprState& s);
    Value ParseMultiplicative(ExprState& s);
    Value ParsePower(ExprState& s);
    Value ParseUnary(ExprState& s);
    Value ParsePrimary(ExprState& s);

    IParserVariable* NewVariable(const char* name, int32_t kind);
    const char* CopyName(const char* name);
    // Where the field named by path lies in its array's storage, when
    // readSize bytes from there stay inside it; null otherwise.
    const uint8_t* LocateField(const char* path, int32_t readSize, int32_t* fieldSize) const;

    IParserVariable* m_variables = nullptr;
    IParserStruct* m_structs = nullptr;
    LDynArrayBase<char*> m_searchPaths;
    LMemoryArena m_names;
    LDynArrayBase<IParserToken*> m_tokens;  // slots kept between statements
    uint32_t m_tokenCount = 0;
    char* m_normal = nullptr;  // normalising buffer
    size_t m_normalSize = 0;
    int32_t m_blockDepth = 0;
    int32_t m_includeDepth = 0;
    LStr m_includeStack[kMaxIncludeDepth];  // files being read, outermost first
};
