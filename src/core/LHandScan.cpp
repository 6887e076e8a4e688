/*
 * Turns nested text streams into tokens, reading from m_stream while the streams beneath it wait
 * in m_suspended. GetToken looks at the first character and hands over to GetNumber, GetString or
 * ReadWord. A macro or environment name is replaced by pushing its text as a further stream, so
 * the expansion is read as if it stood in place, and the outer text resumes when it ends. Token
 * text goes into two rings, so a token's text pointer holds only until its ring comes round again.
 */
#include "core/LHandScan.h"

#include <cstdlib>
#include <cstring>

#include "core/LLog.h"
#include "core/LSymbolTable.h"
#include "core/LTextFile.h"

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// '.' and '/' count as word characters, so a path such as data/a.txt is one word token.
bool IsWordChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '/'; }
int HexDigit(int c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A memory stream that owns its text: macro and environment texts must stay
// put while they are read, whatever the rings do meanwhile.
class LOwnedTextStream : public LTextFile {
public:
    explicit LOwnedTextStream(char* text) : m_text(text) {}
    ~LOwnedTextStream() override {
        // The base destructor runs only after this body, so the stream is closed here, before the
        // text it reads from is freed.
        Close();
        delete[] m_text;
    }

private:
    char* m_text;
};

}  // namespace

LHandScan::LHandScan()
    : m_stream(nullptr),
      m_stringRing(new char[kStringRingSize]),
      m_stringPos(0),
      m_nameRing(new char[kNameRingSize]),
      m_namePos(0),
      m_macroTable(nullptr),
      m_macroChar('$'),
      m_envChar('@'),
      m_operatorCount(0) {
    m_stringRing[0] = 0;
    m_nameRing[0] = 0;
    m_operators[0] = 0;
}

LHandScan::~LHandScan() {
    delete m_stream;
    for (LTextFile* stream : m_suspended) delete stream;
    m_suspended.FreeStorage();
    delete[] m_stringRing;
    delete[] m_nameRing;
}

// Reads the text two characters at a time and packs each pair into one code: "==!=" gives 0x3D3D
// and 0x213D. A lone last character is ignored. When the table is full, the pairs added so far
// stay. The zero written behind the last code needs one slot beyond kMaxOperators.
bool LHandScan::AddOperators(const char* text) {
    if (!text) return true;
    for (; text[0] && text[1]; text += 2) {
        if (m_operatorCount >= kMaxOperators) return false;
        m_operators[m_operatorCount++] = uint16_t((uint8_t(text[0]) << 8) | uint8_t(text[1]));
        m_operators[m_operatorCount] = 0;
    }
    return true;
}

bool LHandScan::IsOperator(int code) const {
    for (int i = 0; i < m_operatorCount; ++i)
        if (m_operators[i] == code) return true;
    return false;
}

bool LHandScan::StartsOperator(int c) const {
    for (int i = 0; i < m_operatorCount; ++i)
        if ((m_operators[i] >> 8) == (c & 0xff)) return true;
    return false;
}

// Takes ownership of the stream in every case: a refused one is deleted here, so the caller must
// not touch it after false. The depth limit also ends the nesting of a macro whose text names
// itself.
bool LHandScan::PushStream(LTextFile* stream) {
    if (!stream) return false;
    if (GetStreamDepth() >= kMaxStreamDepth) {
        LWARN("LHandScan::PushStream: streams nested deeper than %d, refused: %s\n", kMaxStreamDepth,
              stream->GetName());
        delete stream;
        return false;
    }
    if (m_stream && m_suspended.Add(m_stream) < 0) {
        delete stream;
        return false;
    }
    m_stream = stream;
    return true;
}

// Deletes the current stream and resumes the one beneath. False means that none is left and
// m_stream is null.
bool LHandScan::PopStream() {
    delete m_stream;
    m_stream = nullptr;
    if (m_suspended.Count() == 0) return false;
    m_stream = m_suspended[m_suspended.Count() - 1];
    m_suspended.SetSize(m_suspended.Count() - 1);
    return true;
}

bool LHandScan::PushMemoryStream(const char* text, int size) {
    if (!text || size < 0) return false;
    LTextFile* stream = new LTextFile;
    if (stream->OpenBuffer(text, uint32_t(size)) != 0) {
        delete stream;
        return false;
    }
    return PushStream(stream);
}

// The copy belongs to the stream from here on, so it is freed with it on the failure paths as
// well.
bool LHandScan::PushOwnedText(const char* text, int length) {
    char* copy = new char[size_t(length) + 1];
    std::memcpy(copy, text, size_t(length));
    copy[length] = 0;
    LOwnedTextStream* stream = new LOwnedTextStream(copy);
    if (stream->OpenBuffer(copy, uint32_t(length)) != 0) {
        delete stream;
        return false;
    }
    return PushStream(stream);
}

int LHandScan::ReadChar() { return m_stream ? m_stream->GetChar() : 0; }

// Ignores 0, the end-of-stream value, so callers can hand back whatever they read last without
// testing it. The character goes to the current stream, so it has to be returned before another
// stream is pushed or popped.
void LHandScan::UnreadChar(int c) {
    if (m_stream && c != 0) m_stream->UngetChar(char(c));
}

// Goes back to the start unless a word of full length still fits, so a name is never split; the
// oldest names are then overwritten. The length is not checked here and must not exceed kMaxWord.
char* LHandScan::StoreName(const char* text, int length) {
    if (kNameRingSize - m_namePos < kMaxWord + 1) m_namePos = 0;
    char* slot = m_nameRing + m_namePos;
    std::memcpy(slot, text, size_t(length));
    slot[length] = 0;
    m_namePos += length + 1;
    return slot;
}

char* LHandScan::StoreString(const char* text, int length) {
    // Asks for a whole kStringBuffer of room, though only length + 1 bytes are used up.
    if (kStringRingSize - m_stringPos < kStringBuffer) m_stringPos = 0;
    char* slot = m_stringRing + m_stringPos;
    std::memcpy(slot, text, size_t(length));
    slot[length] = 0;
    m_stringPos += length + 1;
    return slot;
}

// Needs a buffer of kMaxWord + 1 bytes. With expand set, macro text is joined to the word: if A is
// 1 and B is 2, x$A$B gives x12. If the macro text holds a character that ends the word, its
// stream stays open and the next token goes on there.
int LHandScan::ReadWord(char* buffer, bool expand) {
    int length = 0;
    // Macro streams opened inside this word: the word runs on past their end.
    int macroDepth = 0;
    while (length < kMaxWord) {
        int c = ReadChar();
        if (c == 0 && macroDepth > 0) {
            --macroDepth;
            PopStream();
            continue;
        }
        if (expand && c == m_macroChar) {
            if (m_macroTable) {
                const int before = GetStreamDepth();
                ExpandMacro();
                // ExpandMacro doesn't report whether it pushed anything; an unknown symbol or a
                // refused stream leaves the depth unchanged, and then there is nothing to pop.
                if (GetStreamDepth() > before) ++macroDepth;
            }
            continue;  // without a table the '$' is dropped
        }
        if (!IsWordChar(c)) {
            UnreadChar(c);
            break;
        }
        buffer[length++] = char(c);
    }
    buffer[length] = 0;
    return length;
}

void LHandScan::ExpandMacro() {
    char name[kMaxWord + 1];
    // The name runs to the first character that is not a word character, so $DIR/file looks up
    // "DIR/file", not "DIR".
    ReadWord(name, false);
    LSymbolBase* symbol = m_macroTable ? m_macroTable->FindSymbol(name) : nullptr;
    if (!symbol) {
        LWARN("LHandScan::ExpandMacro: can't find symbol: %s\n", name);
        return;
    }
    char text[kMaxMacroText + 1];
    text[0] = 0;
    m_macroTable->SymbolToText(symbol, text, sizeof(text));
    PushOwnedText(text, int(std::strlen(text)));
}

void LHandScan::ExpandEnvironment() {
    char name[kMaxWord + 1];
    const int length = ReadWord(name, false);
    // Only plain names: letters, digits and '_'.
    for (int i = 0; i < length; ++i) {
        const int c = uint8_t(name[i]);
        // ReadWord also accepts '.' and '/', so a name like HOME/x is refused whole instead of
        // being cut to HOME. A refused or unset name has already been read and leaves no text
        // behind.
        if (!IsLetter(c) && !IsDigit(c) && c != '_') {
            LWARN("LHandScan: refused environment name: %s\n", name);
            return;
        }
    }
    if (length == 0) return;
    const char* value = std::getenv(name);
    if (value) PushOwnedText(value, int(std::strlen(value)));
}

// Reads an unsigned number; a sign is a separate token. 0x1F gives 31 and 010 gives 8, while 019
// gives 1 * 8 + 9 = 17. Whole numbers wrap at 32 bits, so 4294967295 becomes -1.
bool LHandScan::GetNumber(LUVal& out) {
    int c = ReadChar();
    uint32_t value = 0;
    bool fraction = false;
    if (c == '.') {
        const int d = ReadChar();
        if (!IsDigit(d)) {
            UnreadChar(d);
            out.SetInt(0);
            return true;
        }
        UnreadChar(d);
        fraction = true;
    } else if (c == '0') {
        int d = ReadChar();
        if (d == 'x') {
            for (d = ReadChar(); HexDigit(d) >= 0; d = ReadChar())
                value = value * 16u + uint32_t(HexDigit(d));
            UnreadChar(d);
        } else if (d == '.') {
            fraction = true;
        } else {
            // Octal; 8 and 9 are taken as digits too.
            for (; IsDigit(d); d = ReadChar()) value = value * 8u + uint32_t(d - '0');
            UnreadChar(d);
        }
    } else {
        int d = c;
        for (; IsDigit(d); d = ReadChar()) value = value * 10u + uint32_t(d - '0');
        if (d == '.')
            fraction = true;
        else
            UnreadChar(d);
    }
    if (!fraction) {
        out.SetInt(int32_t(value));
        return true;
    }
    // Fixed point: digit k adds (digit * 65536) / 10^k.
    int64_t sum = 0;
    int64_t scale = 1;
    int d = ReadChar();
    for (; IsDigit(d); d = ReadChar()) {
        // Further digits are still read but no longer counted, which keeps scale from overflowing.
        // Nothing is lost by it, as each digit's share is cut to a whole number and is zero from
        // the sixth digit on. For .25 the sum is 13107 + 3276 = 16383, which gives about 0.24998.
        if (scale <= 100000000000LL) {
            scale *= 10;
            sum += (int64_t(d - '0') * 65536) / scale;
        }
    }
    UnreadChar(d);
    out.SetFloat(float(double(int32_t(value)) + double(sum) / 65536.0));
    return true;
}

// The opening quote has already been read by GetToken. Two quotes alone are an empty string; three
// open a long string, which ends at the next three in a row and may hold single quotes.
bool LHandScan::GetString(LUVal& out) {
    char buffer[kStringBuffer];
    int length = 0;
    bool longString = false;
    int quotes = 0;  // quotes in a row inside a long string

    int c = ReadChar();
    if (c == '"') {
        const int d = ReadChar();
        if (d != '"') {
            UnreadChar(d);
            out.Clear();
            out.SetString(StoreString("", 0));
            return true;
        }
        longString = true;
        c = ReadChar();
    }
    for (;; c = ReadChar()) {
        if (length >= kMaxString) {
            LWARN("LHandScan::GetString: string too long\n");
            UnreadChar(c);
            break;
        }
        if (c == 0) {
            if (!PopStream()) break;  // the string goes on in the resumed stream
            continue;
        }
        if (c == '\r') continue;
        if (longString) {
            if (c == '"') {
                if (++quotes == 3) {
                    // The first two closing quotes were stored as text before the third showed
                    // what they were. For a"b followed by three quotes, the length goes from 5
                    // back to 3.
                    length -= 2;
                    break;
                }
                buffer[length++] = '"';
                continue;
            }
            quotes = 0;
        } else if (c == '"') {
            // A quote right after the closing quote continues the string; so
            // does a macro, whose text is joined to it.
            int d = ReadChar();
            // With X set to -, "ab"$X"cd" gives ab-cd. The macro text is copied as it stands here,
            // without handling escapes or quotes. Blanks are not skipped, so "ab" "cd" stays two
            // tokens.
            while (d == m_macroChar && m_macroTable) {
                const int depth = GetStreamDepth();
                ExpandMacro();
                if (GetStreamDepth() > depth) {
                    for (int e = ReadChar(); e != 0 && length < kMaxString; e = ReadChar())
                        buffer[length++] = char(e);
                    PopStream();
                }
                d = ReadChar();
            }
            if (d == '"') continue;
            UnreadChar(d);
            break;
        }
        // Only \n is translated. A backslash before a line end drops both, and before another
        // character it keeps that character, so a quote or macro character can be written
        // literally.
        if (c == '\\') {
            int d = ReadChar();
            if (d == '\r') d = ReadChar();
            if (d == 'n') {
                buffer[length++] = '\n';
            } else if (d != '\n' && d != 0) {
                buffer[length++] = char(d);
            }
            continue;
        }
        if (c == m_macroChar) {
            // This text is read by the same loop, so quotes and escapes inside it take effect,
            // unlike in the joining above.
            if (m_macroTable) ExpandMacro();
            continue;  // without a table the '$' is dropped
        }
        buffer[length++] = char(c);
    }
    out.SetString(StoreString(buffer, length));
    return true;
}

// Returns false only when the last stream has run out. Blanks are skipped, but a line end comes
// out as a character token, which line-based grammars can test for.
bool LHandScan::GetToken(LUVal& out) {
    out.Clear();
    for (;;) {
        if (!m_stream) return false;
        int c = ReadChar();
        if (c == 0) {
            if (!PopStream()) return false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') continue;
        if (c == '"') return GetString(out);
        if (c == '%') {
            const int d = ReadChar();
            uint8_t kind = LUVal::KIND_NONE;
            switch (d) {
                case 'c':
                    kind = LUVal::KIND_CHAR;
                    break;
                case 'd':
                    kind = LUVal::KIND_INT;
                    break;
                case 'f':
                    kind = LUVal::KIND_FLOAT;
                    break;
                case 's':
                    kind = LUVal::KIND_STRING;
                    break;
                case 'v':
                    kind = LUVal::KIND_PLACEHOLDER;
                    break;
                default:
                    break;
            }
            out.SetPlaceholder(kind);
            return true;
        }
        // Comments are recognised only where a token begins: in a//b the slashes belong to the
        // word.
        if (c == '/') {
            int d = ReadChar();
            if (d == '*') {
                int prev = 0;
                for (d = ReadChar(); d != 0; d = ReadChar()) {
                    if (prev == '*' && d == '/') break;
                    prev = d;
                }
                continue;
            }
            if (d == '/') {
                for (d = ReadChar(); d != 0 && d != '\n'; d = ReadChar()) {
                }
                // The line end goes back so that it still yields its own token after the comment.
                UnreadChar(d);
                continue;
            }
            UnreadChar(d);
            out.SetChar('/');
            return true;
        }
        if (c == '\\') {
            int d = ReadChar();
            if (d == '\r') d = ReadChar();  // CR LF line ends
            // A backslash at the end of a line joins it to the next, with no line-end token
            // between them.
            if (d == '\n') continue;
            if (d == m_macroChar || d == '%' || d == '\\') {
                out.SetChar(d);
                return true;
            }
            UnreadChar(d);
            out.SetChar('\\');
            return true;
        }
        if (c == m_macroChar) {
            if (m_macroTable) ExpandMacro();
            continue;
        }
        if (c == m_envChar) {
            ExpandEnvironment();
            continue;
        }
        // Digits are tested before letters, so 3ds gives the number 3 and then the word ds.
        if (IsDigit(c) || c == '.') {
            UnreadChar(c);
            return GetNumber(out);
        }
        if (IsLetter(c) || c == '_') {
            UnreadChar(c);
            char word[kMaxWord + 1];
            const int length = ReadWord(word, true);
            out.SetString(StoreName(word, length));
            return true;
        }
        // Only a character that can begin an operator looks at the next one, so
        // an end of line leaves the next line unread and a parse error reported
        // there still quotes its own line.
        if (StartsOperator(c)) {
            const int d = ReadChar();
            if (d != 0 && d != '\t' && d != '\n' && d != ' ' && IsOperator(((c & 0xff) << 8) | (d & 0xff))) {
                // The first character goes in the high byte, matching AddOperators: == becomes
                // 0x3D3D.
                out.SetChar(((c & 0xff) << 8) | (d & 0xff));
                return true;
            }
            UnreadChar(d);
        }
        out.SetChar(c);
        return true;
    }
}
