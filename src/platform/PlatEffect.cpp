/*
 * Turns effect source text into one GL program per pass and plays those passes on the device. The
 * preprocessor flattens includes and conditionals into one text with a line map, the parser fills
 * the effect's parameters, techniques and raw GLSL, and each pass is then wrapped in generated
 * stage code, compiled and linked. Parameters are known by their index throughout, and setters
 * write just their CPU copy and a version number; FlushUniforms later uploads what changed.
 * Drawing needs a fixed order: choose a technique, Begin, BeginPass, draw, EndPass, End. Creation
 * must happen on the thread that owns the device.
 */
#include "platform/PlatEffect.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <strings.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/PlatGfxInternal.h"

namespace plat::gfx {

namespace {

// ---- values, parameters, techniques -----------------------------------------------------------

struct ValueNode {
    // The tag tells which derived type a Handle points at. The entry points test it before casting
    // down, so a handle of the wrong kind is refused instead of misread.
    enum Kind { KParam, KAnnotation, KTechnique, KPass };
    explicit ValueNode(Kind k) : kind(k) {}
    virtual ~ValueNode() = default;
    Kind kind;
    std::string name;
    ParameterClass cls = PC_SCALAR;
    ParameterType type = PT_VOID;
    uint32_t rows = 1, columns = 1, elements = 0;  // elements 0: not an array
    // Four bytes for each scalar, row after row, array elements one after another; bools take four
    // bytes as well. Strings are held in str, and textures and samplers leave this empty.
    std::vector<uint8_t> data;
    std::string str;
    std::vector<std::unique_ptr<ValueNode>> annotations;
    uint32_t Count() const { return elements ? elements : 1; }
    // For a float4x4 array of 2 this is 2 * 4 * 4 * 4 = 128.
    uint32_t Bytes() const {
        if (type == PT_FLOAT || type == PT_INT || type == PT_BOOL) return Count() * rows * columns * 4;
        return 4;
    }
};

// A state value: a constant or a parameter's int value.
struct StateValue {
    // An index into Imp::params; when it is 0 or more, constant is ignored and the value is read
    // from the parameter each time the state is applied.
    int param = -1;
    uint32_t constant = 0;
};

struct Param : ValueNode {
    Param() : ValueNode(KParam) {}
    std::string semantic;
    // A counted reference, taken by Effect::SetTexture and given back when it is replaced or the
    // parameter dies.
    Texture* texture = nullptr;
    // Starts at 1 while a binding's lastVersion starts at 0, so the first flush uploads the
    // initial value too.
    uint32_t version = 1;
    // Samplers.
    int unit = -1;
    // Index of the texture parameter this sampler reads, or -1. It is filled in after the whole
    // file is parsed, since the texture may be declared later. A unit of 0 or more is what marks a
    // parameter as a sampler.
    int textureParam = -1;
    std::vector<std::pair<uint32_t, StateValue>> samplerStates;
    ~Param() override {
        if (texture) texture->Release();
    }
};

// GL keeps uniform values per program, so each pass remembers which version of the parameter its
// own program last received.
struct UniformBinding {
    int param;
    GLint location;
    uint32_t lastVersion = 0;
};

struct Pass : ValueNode {
    Pass() : ValueNode(KPass) {}
    std::vector<std::pair<uint32_t, StateValue>> states;
    std::string vs, ps;
    // Stays 0 when the pass did not build; BeginPass, CommitChanges and FlushUniforms test it.
    GLuint program = 0;
    GLint alphaFunc = -1, alphaRef = -1;
    std::vector<UniformBinding> uniforms;
    std::vector<int> samplers;  // params that are samplers active here
};

struct Technique : ValueNode {
    Technique() : ValueNode(KTechnique) {}
    std::vector<std::unique_ptr<Pass>> passes;
    // Cleared as soon as one pass fails to build; errors then collects the messages of the failing
    // passes.
    bool valid = true;
    std::string errors;
    // Indexes of the parameters that reach the technique through uniforms, samplers, the textures
    // behind those samplers, or state values. IsParameterUsed answers from it.
    std::set<int> used;
};

struct Varying {
    std::string type, name;
};

}  // namespace

struct Effect::Imp {
    // The first reference belongs to whoever created the effect.
    std::atomic<uint32_t> refs{1};
    Device* device = nullptr;
    // Held by pointer so that growing the vector moves no parameter: handles and the parser's
    // pending lists keep raw addresses.
    std::vector<std::unique_ptr<Param>> params;
    std::vector<std::unique_ptr<Technique>> techniques;
    std::string glsl;
    std::vector<Varying> varyings;
    // The caller's macros followed by the #defines met in the text. They answer #ifdef and are
    // written out again at the top of each shader.
    std::vector<std::pair<std::string, std::string>> defines;
    Technique* current = nullptr;
    bool inBegin = false;
    // Set from BeginPass to EndPass, and null in between passes.
    Pass* activePass = nullptr;
    // The next free texture unit; units go out in the order the samplers are declared.
    int samplerCount = 0;
};

namespace {

// ---- the preprocessor -------------------------------------------------------------------------

struct Source {
    std::string text;                              // joined lines
    std::vector<std::pair<std::string, int>> map;  // per output line: file and line
};

// Handles conditionals, #define and #include, and does not expand macros in the text. They take
// effect in the GLSL compiler, through the lines Prelude writes, so a macro name used outside a
// glsl block is read as an ordinary word.
class Preprocessor {
public:
    Preprocessor(IncludeHandler* includes, std::vector<std::pair<std::string, std::string>>* defines)
        : m_includes(includes), m_defines(defines) {}

    bool Run(const char* data, uint32_t bytes, const std::string& file, int depth, Source* out,
             std::string* error) {
        if (depth > kMaxIncludeDepth) return Fail(file, 0, "includes nested deeper than 16", error);
        // The bottom entry stands for the file itself, so a size of 1 means no conditional is
        // open. Each included file has its own stacks, and a conditional therefore cannot start in
        // one file and end in another.
        std::vector<bool> active{true};  // condition stack
        std::vector<bool> seenElse{false};
        size_t pos = 0;
        int line = 0;
        while (pos < bytes) {
            size_t end = pos;
            while (end < bytes && data[end] != '\n') ++end;
            std::string text(data + pos, end - pos);
            // Accepts CR LF line ends.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            pos = end + 1;
            ++line;
            // Later steps pass the text on as C strings, which would silently end at the NUL.
            if (text.find('\0') != std::string::npos)
                return Fail(file, line, "a NUL byte in the text", error);
            size_t i = text.find_first_not_of(" \t");
            // Text counts only when every enclosing condition holds: with true, false, true on the
            // stack, the inner block stays dead.
            const bool live = std::all_of(active.begin(), active.end(), [](bool b) { return b; });
            if (i != std::string::npos && text[i] == '#') {
                std::string word;
                size_t j = i + 1;
                while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
                while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j])))
                    word += text[j++];
                std::string rest = Trim(text.substr(j));
                if (word == "ifdef" || word == "ifndef") {
                    // Conditionals are tracked in dead text as well, because otherwise a nested
                    // #endif would close the outer block.
                    const bool defined = IsDefined(rest);
                    active.push_back(word == "ifdef" ? defined : !defined);
                    seenElse.push_back(false);
                } else if (word == "else") {
                    // Refuses an #else with no open block and also a second #else in the same one.
                    if (active.size() < 2 || seenElse.back())
                        return Fail(file, line, "#else without #if", error);
                    // Flips just the innermost condition; an outer false still keeps the block
                    // dead through live.
                    active.back() = !active.back();
                    seenElse.back() = true;
                } else if (word == "endif") {
                    if (active.size() < 2) return Fail(file, line, "#endif without #if", error);
                    active.pop_back();
                    seenElse.pop_back();
                } else if (!live) {
                    // skipped
                } else if (word == "define") {
                    size_t k = 0;
                    while (k < rest.size() &&
                           (std::isalnum(static_cast<unsigned char>(rest[k])) || rest[k] == '_'))
                        ++k;
                    if (k == 0 || std::isdigit(static_cast<unsigned char>(rest[0])))
                        return Fail(file, line, "#define needs a name", error);
                    // The value may be empty: "#define FOG" stores FOG with "". Entries are
                    // appended in order, after the caller's macros.
                    m_defines->emplace_back(rest.substr(0, k), Trim(rest.substr(k)));
                } else if (word == "include") {
                    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
                        return Fail(file, line, "#include needs a quoted name", error);
                    const std::string name = rest.substr(1, rest.size() - 2);
                    // The included lines are put out before the blank line that stands for the
                    // directive. Its #defines stay in force for the rest of this file, because the
                    // list is shared.
                    if (!Include(name, file, line, depth, out, error)) return false;
                } else {
                    // An unhandled directive in live text is an error, while in dead text the
                    // branch above ignores it.
                    return Fail(file, line, ("unknown directive #" + word).c_str(), error);
                }
                // A directive leaves a blank line, as dead text does below, so each source line
                // still gives one output line.
                Emit("", file, line, out);
                continue;
            }
            Emit(live ? text : "", file, line, out);
        }
        if (active.size() != 1) return Fail(file, line, "#if without #endif", error);
        return true;
    }

private:
    static std::string Trim(const std::string& s) {
        const size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos) return "";
        const size_t b = s.find_last_not_of(" \t");
        return s.substr(a, b - a + 1);
    }
    bool IsDefined(const std::string& name) const {
        for (const auto& d : *m_defines)
            if (d.first == name) return true;
        return false;
    }
    // Keeps the rule the parser's messages rest on: one map entry for each newline in the text, so
    // an output line number can index the map.
    static void Emit(const std::string& text, const std::string& file, int line, Source* out) {
        out->text += text;
        out->text += '\n';
        out->map.emplace_back(file, line);
    }
    // Appends one message, cut to the buffer, and returns false so that callers can return it
    // directly.
    static bool Fail(const std::string& file, int line, const char* what, std::string* error) {
        char text[512];
        std::snprintf(text, sizeof(text), "%s(%d): error: %s\n", file.c_str(), line, what);
        *error += text;
        return false;
    }
    bool Include(const std::string& name, const std::string& file, int line, int depth, Source* out,
                 std::string* error) {
        if (!m_includes) return Fail(file, line, "no include handler", error);
        // The stack holds the includes that are open now, so the same file may be included twice
        // in a row but not from within itself. Names are compared as written.
        for (const std::string& open : m_stack)
            if (open == name) return Fail(file, line, ("#include cycle through " + name).c_str(), error);
        const void* data = nullptr;
        uint32_t bytes = 0;
        if (Failed(m_includes->Open(name.c_str(), &data, &bytes)) || !data)
            return Fail(file, line, ("can't open include " + name).c_str(), error);
        // An oversized file still goes on to the Close below: each successful Open is paired with
        // one Close, whatever the parse gives.
        bool ok = bytes <= kMaxEffectSourceBytes;
        if (!ok) Fail(file, line, "include too large", error);
        if (ok) {
            m_stack.push_back(name);
            ok = Run(static_cast<const char*>(data), bytes, name, depth + 1, out, error);
            m_stack.pop_back();
        }
        m_includes->Close(data);
        return ok;
    }

    IncludeHandler* m_includes;
    std::vector<std::pair<std::string, std::string>>* m_defines;
    std::vector<std::string> m_stack;
};

// ---- the scanner and parser -------------------------------------------------------------------

struct Token {
    enum Kind { End, Ident, Number, String, Punct } kind = End;
    std::string text;
    size_t line = 0;  // output line index
};

// A recursive descent parser with one token of lookahead. A parse method starts with m_tok on the
// first token of its construct and, when it succeeds, leaves it on the token after. A failure
// appends a message and returns false all the way up, and the half-filled effect is then dropped
// by the caller.
class Parser {
public:
    Parser(const Source& src, Effect::Imp& fx) : m_src(src), m_fx(fx) {}

    bool Parse(std::string* error) {
        m_error = error;
        Next();
        while (m_tok.kind != Token::End) {
            if (IsPunct(";")) {
                Next();
                continue;
            }
            if (m_tok.kind != Token::Ident) return Fail("a declaration expected");
            const std::string word = m_tok.text;
            // No Next() here: ParseGlsl reads the raw text from the point right after this word.
            if (word == "glsl") {
                if (!ParseGlsl()) return false;
            } else if (word == "technique") {
                if (!ParseTechnique()) return false;
            } else if (word == "sampler2D" || word == "sampler" || word == "samplerCUBE" ||
                       word == "sampler3D") {
                if (!ParseSampler()) return false;
            } else {
                if (!ParseParameter()) return false;
            }
        }
        // Sampler textures name parameters declared anywhere in the file.
        for (auto& p : m_fx.params) {
            if (p->unit < 0) continue;
            if (!m_pendingTexture[p.get()].empty()) {
                // The name must be a texture parameter. A sampler without a Texture entry has an
                // empty name in the map and keeps textureParam at -1.
                const int t = FindParam(m_pendingTexture[p.get()]);
                if (t < 0 || m_fx.params[static_cast<size_t>(t)]->type != PT_TEXTURE)
                    return FailAt(m_samplerLine[p.get()], "sampler texture is not a texture parameter");
                p->textureParam = t;
            }
        }
        // Names that were no known constant are taken as parameters. The state pointers are still
        // good because the vectors they point into were reserved to their limits.
        for (auto& [state, pending] : m_pendingValues) {
            const int t = FindParam(pending.second);
            if (t < 0) return FailAt(pending.first, ("unknown value " + pending.second).c_str());
            state->param = t;
        }
        return true;
    }

private:
    // Scanning.
    void SkipSpace() {
        // Moves past blanks and both comment forms, counting newlines, so that m_line stays the
        // output line of m_pos.
        const std::string& s = m_src.text;
        for (;;) {
            while (m_pos < s.size() && std::isspace(static_cast<unsigned char>(s[m_pos]))) {
                if (s[m_pos] == '\n') ++m_line;
                ++m_pos;
            }
            // At the very end of the text compare sees an empty piece, which is allowed and
            // matches nothing. A line comment stops before its newline and leaves it to be counted
            // by the loop above.
            if (s.compare(m_pos, 2, "//") == 0) {
                while (m_pos < s.size() && s[m_pos] != '\n') ++m_pos;
            } else if (s.compare(m_pos, 2, "/*") == 0) {
                m_pos += 2;
                while (m_pos < s.size() && s.compare(m_pos, 2, "*/") != 0) {
                    if (s[m_pos] == '\n') ++m_line;
                    ++m_pos;
                }
                // An unclosed block comment runs to the end of the text.
                m_pos = std::min(m_pos + 2, s.size());
            } else {
                return;
            }
        }
    }
    void Next() {
        SkipSpace();
        const std::string& s = m_src.text;
        // A fresh token has kind End, which is what remains when no text is left.
        m_tok = Token{};
        m_tok.line = m_line;
        if (m_pos >= s.size()) return;
        const char c = s[m_pos];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t e = m_pos;
            while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_')) ++e;
            m_tok.kind = Token::Ident;
            m_tok.text = s.substr(m_pos, e - m_pos);
            m_pos = e;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                   ((c == '-' || c == '+') && m_pos + 1 < s.size() &&
                    (std::isdigit(static_cast<unsigned char>(s[m_pos + 1])) || s[m_pos + 1] == '.'))) {
            // A sign inside a number is taken only after e or E: "1e-3f" is one token, while "3-1"
            // gives "3" and "-1". Whether the text really is a number is checked later, in Number.
            size_t e = m_pos + 1;
            while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '.' ||
                                    ((s[e] == '-' || s[e] == '+') && (s[e - 1] == 'e' || s[e - 1] == 'E'))))
                ++e;
            m_tok.kind = Token::Number;
            m_tok.text = s.substr(m_pos, e - m_pos);
            m_pos = e;
        } else if (c == '"') {
            size_t e = m_pos + 1;
            while (e < s.size() && s[e] != '"' && s[e] != '\n') ++e;
            // A string not closed on its line becomes a lone quote mark, which then fails wherever
            // a string was expected.
            m_tok.kind = e < s.size() && s[e] == '"' ? Token::String : Token::Punct;
            m_tok.text = s.substr(m_pos + 1, e - m_pos - 1);
            m_pos = std::min(e + 1, s.size());
            if (m_tok.kind == Token::Punct) m_tok.text = "\"";
        } else {
            m_tok.kind = Token::Punct;
            m_tok.text = std::string(1, c);
            ++m_pos;
        }
    }
    bool IsPunct(const char* p) const { return m_tok.kind == Token::Punct && m_tok.text == p; }
    bool Expect(const char* p) {
        if (!IsPunct(p)) return Fail((std::string("'") + p + "' expected").c_str());
        Next();
        return true;
    }
    // Refuses names that would clash in the generated shaders: gl_ and double underscores are
    // reserved by GLSL, and pal_ and in_ are used by the declarations BuildPass adds. "in_Color"
    // as a parameter, for example, would be declared twice.
    bool Ident(std::string* out) {
        if (m_tok.kind != Token::Ident) return Fail("a name expected");
        if (m_tok.text.compare(0, 3, "gl_") == 0 || m_tok.text.find("__") != std::string::npos ||
            m_tok.text.compare(0, 4, "pal_") == 0 || m_tok.text.compare(0, 3, "in_") == 0)
            return Fail(("reserved name " + m_tok.text).c_str());
        *out = m_tok.text;
        Next();
        return true;
    }
    bool Fail(const char* what) { return FailAt(m_tok.line, what); }
    bool FailAt(size_t line, const char* what) {
        char text[512];
        // Turns the output line back into the file and line it came from. The end of the text lies
        // one past the last entry, so that case uses the last one; the map must not be empty,
        // which the callers see to.
        const auto& where = line < m_src.map.size() ? m_src.map[line] : m_src.map.back();
        std::snprintf(text, sizeof(text), "%s(%d): error: %s%s%s\n", where.first.c_str(), where.second, what,
                      m_tok.kind == Token::End ? " at end of file" : " near '",
                      m_tok.kind == Token::End ? "" : (m_tok.text + "'").c_str());
        *m_error += text;
        return false;
    }
    // Exact, case-sensitive match. The index stays valid for the effect's life because parameters
    // are only ever appended.
    int FindParam(const std::string& name) const {
        for (size_t i = 0; i < m_fx.params.size(); ++i)
            if (m_fx.params[i]->name == name) return static_cast<int>(i);
        return -1;
    }

    // The glsl block is taken raw up to its matching brace.
    bool ParseGlsl() {
        // Called with m_tok still on the word glsl, so the scan works on raw characters: GLSL has
        // operators and forms that the tokens here do not describe.
        SkipSpace();
        const std::string& s = m_src.text;
        if (m_pos >= s.size() || s[m_pos] != '{') return Fail("'{' expected after glsl");
        size_t depth = 0, i = m_pos;
        for (; i < s.size(); ++i) {
            if (s[i] == '{') ++depth;
            if (s[i] == '}' && --depth == 0) break;
            if (s[i] == '\n') ++m_line;
        }
        if (i >= s.size()) return Fail("unclosed glsl block");
        // The body without its outer braces.
        std::string body = s.substr(m_pos + 1, i - m_pos - 1);
        m_pos = i + 1;
        // "varying" lines move to the stage interfaces.
        std::string kept;
        size_t p = 0;
        while (p < body.size()) {
            size_t e = body.find('\n', p);
            if (e == std::string::npos) e = body.size();
            std::string line = body.substr(p, e - p);
            p = e + 1;
            char type[64], name[64], tail[8];
            // Takes one varying per line: "varying vec2 uv;" gives vec2, uv and ";". A line naming
            // two, "varying vec2 a, b;", has "," as its tail and stays in the GLSL unchanged. The
            // widths of 63 and 7 leave room for the terminators.
            if (std::sscanf(line.c_str(), " varying %63s %63[A-Za-z0-9_] %7s", type, name, tail) == 3 &&
                std::strcmp(tail, ";") == 0) {
                m_fx.varyings.push_back({type, name});
                // The blank line keeps the line numbers in the compiler's messages right.
                kept += "\n";
                continue;
            }
            kept += line + "\n";
        }
        // Several glsl blocks in one effect are joined in the order they appear.
        m_fx.glsl += kept;
        Next();
        return true;
    }

    // The block is optional. It reads "< type name = value; ... >", and annotations may be strings
    // but not textures, because ParseValue refuses a value for those.
    bool ParseAnnotations(ValueNode* owner) {
        if (!IsPunct("<")) return true;
        Next();
        while (!IsPunct(">")) {
            auto a = std::make_unique<ValueNode>(ValueNode::KAnnotation);
            if (!ParseType(a.get()) || !Ident(&a->name) || !Expect("=") || !ParseValue(a.get()) ||
                !Expect(";"))
                return false;
            if (owner->annotations.size() >= 64) return Fail("too many annotations");
            owner->annotations.push_back(std::move(a));
        }
        Next();
        return true;
    }

    // Sets the class, type and shape. "float3" is a vector of 1 row and 3 columns; "float4x3" is a
    // matrix of 4 rows and 3 columns. The digits must be 2 to 4, which FlushUniforms relies on
    // when it picks the upload call.
    bool ParseType(ValueNode* v) {
        if (m_tok.kind != Token::Ident) return Fail("a type expected");
        const std::string t = m_tok.text;
        v->cls = PC_SCALAR;
        v->rows = v->columns = 1;
        if (t == "float" || t == "half") {
            v->type = PT_FLOAT;
        } else if ((t.size() == 6 && t.compare(0, 5, "float") == 0) && t[5] >= '2' && t[5] <= '4') {
            v->type = PT_FLOAT;
            v->cls = PC_VECTOR;
            v->columns = static_cast<uint32_t>(t[5] - '0');
        } else if (t.size() == 8 && t.compare(0, 5, "float") == 0 && t[6] == 'x' && t[5] >= '2' &&
                   t[5] <= '4' && t[7] >= '2' && t[7] <= '4') {
            v->type = PT_FLOAT;
            v->cls = PC_MATRIX;
            v->rows = static_cast<uint32_t>(t[5] - '0');
            v->columns = static_cast<uint32_t>(t[7] - '0');
        } else if (t == "int") {
            v->type = PT_INT;
        } else if (t == "bool") {
            v->type = PT_BOOL;
        } else if (t == "string") {
            v->type = PT_STRING;
            v->cls = PC_OBJECT;
        } else if (t == "texture" || t == "texture2D" || t == "textureCUBE" || t == "texture3D") {
            v->type = PT_TEXTURE;
            v->cls = PC_OBJECT;
        } else {
            return Fail(("unknown type " + t).c_str());
        }
        Next();
        return true;
    }

    bool Number(double* out) {
        bool negative = false;
        // A minus is a token of its own only when a blank follows it, as in "- 1"; in "-1" it is
        // already part of the number.
        if (IsPunct("-")) {
            negative = true;
            Next();
        }
        if (m_tok.kind != Token::Number) return Fail("a number expected");
        std::string t = m_tok.text;
        // "1.5f" is read as 1.5. After that strtod must use up the whole text, so "1.2.3" is
        // refused at its second point.
        if (!t.empty() && (t.back() == 'f' || t.back() == 'F' || t.back() == 'h')) t.pop_back();
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        if (t.empty() || *end != '\0') return Fail("a number expected");
        *out = negative ? -v : v;
        Next();
        return true;
    }

    // The index counts scalars, and a write past the storage is ignored. For ints and bools the
    // fraction is dropped: 2.9 is stored as 2.
    void Store(ValueNode* v, size_t i, double x) {
        if (i * 4 + 4 > v->data.size()) return;
        if (v->type == PT_FLOAT) {
            const float f = static_cast<float>(x);
            std::memcpy(&v->data[i * 4], &f, 4);
        } else {
            const int32_t n = static_cast<int32_t>(x);
            std::memcpy(&v->data[i * 4], &n, 4);
        }
    }

    // A value for the node's type; the storage is sized here.
    bool ParseValue(ValueNode* v) {
        const uint32_t scalars = v->Count() * v->rows * v->columns;
        if (v->type == PT_STRING) {
            if (m_tok.kind != Token::String) return Fail("a string expected");
            v->str = m_tok.text;
            Next();
            return true;
        }
        if (v->type == PT_TEXTURE) return Fail("a texture takes no value");
        // Zero filled first, so a short list leaves the rest at 0: "float4 c = {1, 2}" gives 1, 2,
        // 0, 0.
        v->data.assign(static_cast<size_t>(scalars) * 4, 0);
        if (m_tok.kind == Token::Ident && (m_tok.text == "true" || m_tok.text == "false")) {
            Store(v, 0, m_tok.text == "true" ? 1.0 : 0.0);
            Next();
            return true;
        }
        const bool braces = IsPunct("{");
        // Any name followed by "(" is taken as a constructor; it is not compared with the declared
        // type, and just the number of values is limited.
        const bool ctor = m_tok.kind == Token::Ident;
        if (ctor) {
            Next();
            if (!Expect("(")) return false;
        } else if (braces) {
            Next();
        }
        if (!braces && !ctor) {
            double x = 0;
            if (!Number(&x)) return false;
            // A bare number fills the first scalar alone and does not spread: "float4 c = 1" gives
            // 1, 0, 0, 0.
            Store(v, 0, x);
            return true;
        }
        const char* close = braces ? "}" : ")";
        size_t i = 0;
        while (!IsPunct(close)) {
            if (IsPunct("{") || IsPunct(",")) {  // nested rows
                Next();
                continue;
            }
            if (IsPunct("}")) {
                Next();
                continue;
            }
            double x = 0;
            if (m_tok.kind == Token::Ident && (m_tok.text == "true" || m_tok.text == "false")) {
                x = m_tok.text == "true" ? 1.0 : 0.0;
                Next();
            } else if (m_tok.kind == Token::Ident) {  // float4(...) inside an array
                Next();
                if (!Expect("(")) return false;
                continue;
            } else if (!Number(&x)) {
                return false;
            }
            if (i >= scalars) return Fail("too many values");
            Store(v, i++, x);
            // Closes a constructor inside a braced array, as in "{ float2(1, 2), float2(3, 4) }".
            // The loop has no other place that accepts ")", so it is consumed right after the last
            // value before it.
            if (IsPunct(")") && !ctor) Next();
        }
        Next();
        return true;
    }

    // Reads type, name, "[count]", ": semantic", annotations, "= value" and ";" in that order,
    // with all between name and semicolon optional. The parameter joins the effect only after the
    // whole declaration was good.
    bool ParseParameter() {
        auto p = std::make_unique<Param>();
        if (!ParseType(p.get()) || !Ident(&p->name)) return false;
        if (FindParam(p->name) >= 0) return Fail(("parameter declared twice: " + p->name).c_str());
        if (IsPunct("[")) {
            Next();
            double n = 0;
            if (!Number(&n)) return false;
            // The size must be a whole number from 1 to the limit. The range is tested before the
            // cast, and 2.5 fails because its cast gives 2.
            if (n < 1 || n > kMaxArrayElements || n != static_cast<uint32_t>(n))
                return Fail("bad array size");
            p->elements = static_cast<uint32_t>(n);
            if (!Expect("]")) return false;
        }
        if (IsPunct(":")) {
            Next();
            if (m_tok.kind != Token::Ident) return Fail("a semantic expected");
            p->semantic = m_tok.text;
            Next();
        }
        if (!ParseAnnotations(p.get())) return false;
        // Storage exists even without an initial value, so setters, getters and states can use the
        // parameter from the start. It reads as zero until set.
        if (p->type != PT_TEXTURE && p->type != PT_STRING) p->data.assign(p->Bytes(), 0);
        if (IsPunct("=")) {
            Next();
            if (!ParseValue(p.get())) return false;
        }
        if (!Expect(";")) return false;
        if (m_fx.params.size() >= 512) return Fail("too many parameters");
        m_fx.params.push_back(std::move(p));
        return true;
    }

    // State names and the kinds of their values.
    enum ValueKind { VBool, VBlend, VCmp, VCull, VFill, VStencilOp, VBlendOp, VInt, VFilter, VAddress };
    // Ties a state's name in the text to the device's state number and to the kind of names its
    // value may have.
    struct StateName {
        const char* name;
        uint32_t state;
        ValueKind kind;
    };
    // Searches the sampler or the render table without regard to case. The result points into a
    // static table, so it needs no freeing; null means an unknown name.
    static const StateName* FindState(const std::string& name, bool sampler) {
        static const StateName kRender[] = {
            {"ZEnable", RS_ZENABLE, VBool},
            {"ZWriteEnable", RS_ZWRITEENABLE, VBool},
            {"ZFunc", RS_ZFUNC, VCmp},
            {"AlphaBlendEnable", RS_ALPHABLENDENABLE, VBool},
            {"SrcBlend", RS_SRCBLEND, VBlend},
            {"DestBlend", RS_DESTBLEND, VBlend},
            {"BlendOp", RS_BLENDOP, VBlendOp},
            {"CullMode", RS_CULLMODE, VCull},
            {"FillMode", RS_FILLMODE, VFill},
            {"AlphaTestEnable", RS_ALPHATESTENABLE, VBool},
            {"AlphaFunc", RS_ALPHAFUNC, VCmp},
            {"AlphaRef", RS_ALPHAREF, VInt},
            {"StencilEnable", RS_STENCILENABLE, VBool},
            {"StencilFunc", RS_STENCILFUNC, VCmp},
            {"StencilRef", RS_STENCILREF, VInt},
            {"StencilMask", RS_STENCILMASK, VInt},
            {"StencilWriteMask", RS_STENCILWRITEMASK, VInt},
            {"StencilFail", RS_STENCILFAIL, VStencilOp},
            {"StencilZFail", RS_STENCILZFAIL, VStencilOp},
            {"StencilPass", RS_STENCILPASS, VStencilOp},
            {"ColorWriteEnable", RS_COLORWRITEENABLE, VInt},
        };
        static const StateName kSampler[] = {
            {"MinFilter", SAMP_MINFILTER, VFilter},  {"MagFilter", SAMP_MAGFILTER, VFilter},
            {"MipFilter", SAMP_MIPFILTER, VFilter},  {"AddressU", SAMP_ADDRESSU, VAddress},
            {"AddressV", SAMP_ADDRESSV, VAddress},   {"AddressW", SAMP_ADDRESSW, VAddress},
            {"BorderColor", SAMP_BORDERCOLOR, VInt}, {"MaxAnisotropy", SAMP_MAXANISOTROPY, VInt},
        };
        const StateName* table = sampler ? kSampler : kRender;
        const size_t n = sampler ? std::size(kSampler) : std::size(kRender);
        for (size_t i = 0; i < n; ++i)
            if (strcasecmp(table[i].name, name.c_str()) == 0) return &table[i];
        return nullptr;
    }
    // Looks a name up in the table of its kind, without regard to case, and gives the number
    // handed to the device: for VBlend, "SrcAlpha" is 5. The same word can differ by kind, as
    // "None" is 1 for VCull and 0 for VFilter. False is not an error here; the caller then takes
    // the name as a parameter.
    static bool NamedValue(ValueKind kind, const std::string& n, uint32_t* out) {
        struct V {
            const char* name;
            uint32_t value;
        };
        static const V kBool[] = {{"true", 1}, {"false", 0}};
        static const V kBlend[] = {{"Zero", 1},          {"One", 2},          {"SrcColor", 3},
                                   {"InvSrcColor", 4},   {"SrcAlpha", 5},     {"InvSrcAlpha", 6},
                                   {"DestAlpha", 7},     {"InvDestAlpha", 8}, {"DestColor", 9},
                                   {"InvDestColor", 10}, {"SrcAlphaSat", 11}};
        static const V kCmp[] = {{"Never", 1},   {"Less", 2},     {"Equal", 3},        {"LessEqual", 4},
                                 {"Greater", 5}, {"NotEqual", 6}, {"GreaterEqual", 7}, {"Always", 8}};
        static const V kCull[] = {{"None", 1}, {"CW", 2}, {"CCW", 3}};
        static const V kFill[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}};
        static const V kStencil[] = {{"Keep", 1},    {"Zero", 2},   {"Replace", 3}, {"IncrSat", 4},
                                     {"DecrSat", 5}, {"Invert", 6}, {"Incr", 7},    {"Decr", 8}};
        static const V kBlendOp[] = {{"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3}, {"Min", 4}, {"Max", 5}};
        static const V kFilter[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3}};
        static const V kAddress[] = {{"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}, {"Border", 4}};
        const V* table = nullptr;
        size_t count = 0;
        switch (kind) {
            case VBool:
                table = kBool;
                count = std::size(kBool);
                break;
            case VBlend:
                table = kBlend;
                count = std::size(kBlend);
                break;
            case VCmp:
                table = kCmp;
                count = std::size(kCmp);
                break;
            case VCull:
                table = kCull;
                count = std::size(kCull);
                break;
            case VFill:
                table = kFill;
                count = std::size(kFill);
                break;
            case VStencilOp:
                table = kStencil;
                count = std::size(kStencil);
                break;
            case VBlendOp:
                table = kBlendOp;
                count = std::size(kBlendOp);
                break;
            case VFilter:
                table = kFilter;
                count = std::size(kFilter);
                break;
            case VAddress:
                table = kAddress;
                count = std::size(kAddress);
                break;
            case VInt:
                break;
        }
        for (size_t i = 0; i < count; ++i)
            if (strcasecmp(table[i].name, n.c_str()) == 0) {
                *out = table[i].value;
                return true;
            }
        // VInt has no table, so true and false are accepted for it here as 1 and 0.
        if (kind == VBool || kind == VInt) {
            if (strcasecmp(n.c_str(), "true") == 0) return (*out = 1), true;
            if (strcasecmp(n.c_str(), "false") == 0) return (*out = 0), true;
        }
        return false;
    }

    // "= value ;" of one state: a named constant, a number, a parameter
    // (resolved after the whole file is read) or <parameter>.
    bool ParseStateValue(ValueKind kind, StateValue* out) {
        // The brackets force a parameter: "<One>" means the parameter One even where One is also a
        // constant.
        const bool angled = IsPunct("<");
        if (angled) Next();
        if (m_tok.kind == Token::Number || IsPunct("-")) {
            double x = 0;
            if (!Number(&x)) return false;
            // Going through a signed 64-bit integer keeps negative values defined: -1 becomes
            // 4294967295.
            out->constant = static_cast<uint32_t>(static_cast<int64_t>(x));
        } else if (m_tok.kind == Token::Ident) {
            // The address of the value is kept until the end of the file, so the caller's vector
            // must not reallocate. That is what its reserve and its limit are for.
            if (angled || !NamedValue(kind, m_tok.text, &out->constant))
                m_pendingValues.emplace_back(out, std::make_pair(m_tok.line, m_tok.text));
            Next();
        } else {
            return Fail("a state value expected");
        }
        if (angled && !Expect(">")) return false;
        return Expect(";");
    }

    bool ParseSampler() {
        auto p = std::make_unique<Param>();
        p->type = m_tok.text == "samplerCUBE" ? PT_SAMPLERCUBE
                  : m_tok.text == "sampler3D" ? PT_SAMPLER3D
                                              : PT_SAMPLER2D;
        p->cls = PC_OBJECT;
        Next();
        if (!Ident(&p->name)) return false;
        if (FindParam(p->name) >= 0) return Fail(("parameter declared twice: " + p->name).c_str());
        if (IsPunct(":")) {
            Next();
            if (m_tok.kind != Token::Ident) return Fail("a semantic expected");
            p->semantic = m_tok.text;
            Next();
        }
        // "= sampler_state" may be left out, but the braces must follow.
        if (IsPunct("=")) {
            Next();
            if (m_tok.kind != Token::Ident || m_tok.text != "sampler_state")
                return Fail("sampler_state expected");
            Next();
        }
        if (!Expect("{")) return false;
        if (m_fx.samplerCount >= static_cast<int>(kMaxSamplers)) return Fail("more than 8 samplers");
        p->unit = m_fx.samplerCount++;
        // Remembered because a wrong texture name is found only after the whole file is read, when
        // the current token is far from the sampler.
        m_samplerLine[p.get()] = m_tok.line;
        // Matches the limit of 16 below: the vector never grows past its room, so the pointers in
        // m_pendingValues stay valid. Moving the sampler into the effect moves its owner, not the
        // object.
        p->samplerStates.reserve(16);
        while (!IsPunct("}")) {
            if (m_tok.kind != Token::Ident) return Fail("a sampler state expected");
            const std::string state = m_tok.text;
            Next();
            if (!Expect("=")) return false;
            // Not a device state but a link to a texture parameter, kept by name until Parse can
            // resolve it. The angle brackets are optional here.
            if (strcasecmp(state.c_str(), "Texture") == 0) {
                const bool angled = IsPunct("<");
                if (angled) Next();
                if (m_tok.kind != Token::Ident) return Fail("a texture parameter expected");
                m_pendingTexture[p.get()] = m_tok.text;
                Next();
                if ((angled && !Expect(">")) || !Expect(";")) return false;
                continue;
            }
            const StateName* s = FindState(state, true);
            if (!s) return Fail(("unknown sampler state " + state).c_str());
            if (p->samplerStates.size() >= 16) return Fail("too many sampler states");
            p->samplerStates.push_back({s->state, StateValue{}});
            if (!ParseStateValue(s->kind, &p->samplerStates.back().second)) return false;
        }
        Next();
        // The semicolon after a sampler block is optional.
        if (IsPunct(";")) Next();
        m_fx.params.push_back(std::move(p));
        return true;
    }

    bool ParseTechnique() {
        Next();
        auto t = std::make_unique<Technique>();
        // The name is optional, and so is a pass's below; such an object can then be reached by
        // index.
        if (m_tok.kind == Token::Ident && !Ident(&t->name)) return false;
        if (!ParseAnnotations(t.get()) || !Expect("{")) return false;
        while (!IsPunct("}")) {
            if (m_tok.kind != Token::Ident || m_tok.text != "pass") return Fail("pass expected");
            Next();
            auto pass = std::make_unique<Pass>();
            if (m_tok.kind == Token::Ident && !Ident(&pass->name)) return false;
            if (!ParseAnnotations(pass.get()) || !Expect("{")) return false;
            // Same rule as for samplers: room for the 32 states allowed below, so pending pointers
            // into the vector hold.
            pass->states.reserve(32);
            while (!IsPunct("}")) {
                if (m_tok.kind != Token::Ident) return Fail("a pass state expected");
                const std::string state = m_tok.text;
                Next();
                if (!Expect("=")) return false;
                if (strcasecmp(state.c_str(), "VertexShader") == 0 ||
                    strcasecmp(state.c_str(), "PixelShader") == 0) {
                    // In "VertexShader = compile vs_2_0 MainVS();" one Next skips compile and one
                    // the profile, whatever it says, leaving MainVS as the function. "VertexShader
                    // = MainVS;" gives the same result.
                    if (m_tok.kind == Token::Ident && m_tok.text == "compile") {
                        Next();
                        Next();  // the profile
                    }
                    std::string fn;
                    if (!Ident(&fn)) return false;
                    if (IsPunct("(")) {
                        Next();
                        if (!Expect(")")) return false;
                    }
                    (strcasecmp(state.c_str(), "VertexShader") == 0 ? pass->vs : pass->ps) = fn;
                    if (!Expect(";")) return false;
                    continue;
                }
                const StateName* s = FindState(state, false);
                if (!s) return Fail(("unknown render state " + state).c_str());
                if (pass->states.size() >= 32) return Fail("too many pass states");
                pass->states.push_back({s->state, StateValue{}});
                if (!ParseStateValue(s->kind, &pass->states.back().second)) return false;
            }
            Next();
            // BuildPass calls both functions from the main it writes for each stage, so neither
            // may be missing.
            if (pass->vs.empty() || pass->ps.empty()) return Fail("a pass needs a vertex and a pixel shader");
            if (t->passes.size() >= 16) return Fail("too many passes");
            t->passes.push_back(std::move(pass));
        }
        Next();
        if (t->passes.empty()) return Fail("a technique needs a pass");
        if (m_fx.techniques.size() >= 64) return Fail("too many techniques");
        m_fx.techniques.push_back(std::move(t));
        return true;
    }

    const Source& m_src;
    Effect::Imp& m_fx;
    std::string* m_error = nullptr;
    // The first character after m_tok; the raw scan in ParseGlsl starts here. m_line is the output
    // line at this place, not the token's own line.
    size_t m_pos = 0;
    size_t m_line = 0;
    Token m_tok;
    // For each value awaiting a parameter: where to store the index, and the line and name for the
    // message if none is found.
    std::vector<std::pair<StateValue*, std::pair<size_t, std::string>>> m_pendingValues;
    std::map<Param*, std::string> m_pendingTexture;
    std::map<Param*, size_t> m_samplerLine;
};

// ---- the GLSL programs ------------------------------------------------------------------------

std::string GlslType(const ValueNode& p) {
    // Ints and bools are declared as scalars, since ParseType knows no vector of them.
    if (p.type == PT_INT) return "int";
    if (p.type == PT_BOOL) return "bool";
    if (p.cls == PC_MATRIX) {
        // A row-vector matrix of r rows uploaded as stored is r columns in GLSL.
        if (p.rows == p.columns) return "mat" + std::to_string(p.rows);
        // "float4x3" becomes "mat4x3", which in GLSL means 4 columns of 3, so each stored row
        // lands in one column. What is v * M for row vectors is therefore written M * v in the
        // GLSL.
        return "mat" + std::to_string(p.rows) + "x" + std::to_string(p.columns);
    }
    if (p.columns > 1) return "vec" + std::to_string(p.columns);
    return "float";
}

// The head shared by both stages. The version line must come first, then the macros, since the
// code after them uses them, then one uniform for each sampler and each numeric parameter. Strings
// and textures have no GLSL counterpart and are left out.
std::string Prelude(const Effect::Imp& fx) {
    std::string s = "#version 330 core\n";
    for (const auto& d : fx.defines) {
        // A value with a backslash or a quote is not passed on to GLSL; it still counts for
        // #ifdef.
        if (d.second.find_first_of("\\\"") != std::string::npos) continue;
        s += "#define " + d.first + " " + d.second + "\n";
    }
    for (const auto& p : fx.params) {
        if (p->unit >= 0) {
            s += std::string(p->type == PT_SAMPLERCUBE ? "uniform samplerCube "
                             : p->type == PT_SAMPLER3D ? "uniform sampler3D "
                                                       : "uniform sampler2D ") +
                 p->name + ";\n";
        } else if (p->type == PT_FLOAT || p->type == PT_INT || p->type == PT_BOOL) {
            s += "uniform " + GlslType(*p) + " " + p->name;
            if (p->elements) s += "[" + std::to_string(p->elements) + "]";
            s += ";\n";
        }
    }
    return s;
}

GLuint Compile(GLenum kind, const std::string& text, std::string* log) {
    std::string error;
    // A result of 0 means failure; the message then gets the stage's name in front, so the log
    // tells the two apart.
    const GLuint s = detail::CompileShader(kind, text.c_str(), &error);
    if (!s) *log += std::string(kind == GL_VERTEX_SHADER ? "vertex stage: " : "pixel stage: ") + error;
    return s;
}

// The glsl block cut into top-level pieces: functions (with their names)
// and everything else. A pass compiles only the functions its entry points
// reach, so a broken function fails only the techniques that call it.
struct GlslPiece {
    std::string text;
    std::string function;  // empty for declarations
};

// Walks the text once, skipping comments and tracking brace depth. A piece ends at a semicolon
// outside braces or at the brace that returns to depth 0. The pieces follow each other without
// gaps, so joining them gives the input back, line count included.
std::vector<GlslPiece> SplitGlsl(const std::string& s) {
    std::vector<GlslPiece> out;
    size_t start = 0, i = 0;
    int depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const size_t e = s.find("*/", i + 2);
            i = e == std::string::npos ? s.size() : e + 2;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}' && depth > 0 && --depth == 0) {
            size_t e = i + 1;
            size_t k = e;
            while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
            // The semicolon belongs to the same piece, since otherwise it would be split off as a
            // declaration of its own.
            if (k < s.size() && s[k] == ';') e = k + 1;  // a struct
            GlslPiece piece;
            piece.text = s.substr(start, e - start);
            const size_t brace = piece.text.find('{');
            const size_t paren = piece.text.find('(');
            // A parenthesis before the first brace means a function, and its name is the word in
            // front of it: "vec4 MainPS() {" gives MainPS. "struct V {" has none and stays a
            // nameless declaration.
            if (paren != std::string::npos && paren < brace) {
                size_t n = paren;
                while (n > 0 && std::isspace(static_cast<unsigned char>(piece.text[n - 1]))) --n;
                size_t b0 = n;
                while (b0 > 0 && (std::isalnum(static_cast<unsigned char>(piece.text[b0 - 1])) ||
                                  piece.text[b0 - 1] == '_'))
                    --b0;
                piece.function = piece.text.substr(b0, n - b0);
            }
            out.push_back(std::move(piece));
            start = i = e;
            continue;
        }
        if (c == ';' && depth == 0) {
            // Globals, constants and prototypes end here without a function name, so GlslFor keeps
            // them for each pass.
            out.push_back({s.substr(start, i + 1 - start), ""});
            start = i + 1;
        }
        ++i;
    }
    if (start < s.size()) out.push_back({s.substr(start), ""});
    return out;
}

// Finds whole words only: "Fog" is not found in "FogColor". Comments are searched too, so a
// function named in one may be kept without need, which costs nothing but text.
bool Mentions(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before =
            at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
        const size_t e = at + word.size();
        const bool after =
            e >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_');
        if (before && after) return true;
    }
    return false;
}

std::string GlslFor(const std::string& glsl, const std::string& vs, const std::string& ps) {
    const std::vector<GlslPiece> pieces = SplitGlsl(glsl);
    std::set<std::string> reached{vs, ps};
    // Repeats until a round adds nothing, because a function found late may call one listed
    // earlier. If MainPS calls Shade and Shade calls Fog, all three end up in the set. Overloads
    // share a name, so they are kept together.
    for (bool grew = true; grew;) {
        grew = false;
        for (const GlslPiece& p : pieces) {
            if (p.function.empty() || !reached.count(p.function)) continue;
            for (const GlslPiece& q : pieces)
                if (!q.function.empty() && !reached.count(q.function) && Mentions(p.text, q.function)) {
                    reached.insert(q.function);
                    grew = true;
                }
        }
    }
    std::string out;
    for (const GlslPiece& p : pieces)
        if (p.function.empty() || reached.count(p.function))
            out += p.text;
        else  // keep the line count for the compiler's messages
            out += std::string(static_cast<size_t>(std::count(p.text.begin(), p.text.end(), '\n')), '\n');
    return out;
}

bool BuildPass(Effect::Imp& fx, Pass& pass, std::string* log) {
    const std::string glsl = GlslFor(fx.glsl, pass.vs, pass.ps);
    const std::string prelude = Prelude(fx);
    std::string vs = prelude;
    // in_TexCoord0 is not an input but a global, filled from in_UVW.xy at the start of main, so
    // effect code can read two or three components under separate names.
    vs +=
        "layout(location = 0) in vec4 in_Position;\n"
        "layout(location = 1) in vec3 in_Normal;\n"
        "layout(location = 2) in vec4 in_Color;\n"
        // The first coordinate comes in with three components (a volume
        // coordinate); two-component formats read it with z = 0.
        "layout(location = 3) in vec3 in_UVW;\n"
        "vec2 in_TexCoord0;\n"
        "layout(location = 4) in vec2 in_TexCoord1;\n"
        "layout(location = 5) in vec3 in_Tangent;\n"
        "layout(location = 6) in vec3 in_Binormal;\n"
        "layout(location = 7) in vec4 in_Color1;\n";
    std::string fs = prelude;
    // The pixel stage declares the vertex inputs as plain globals. The same glsl block is compiled
    // for both stages, and a vertex function or global that names them must compile here as well.
    fs +=
        "vec4 in_Position; vec3 in_Normal; vec4 in_Color; vec2 in_TexCoord0; vec3 in_UVW; vec2 "
        "in_TexCoord1;\n"
        "vec3 in_Tangent; vec3 in_Binormal; vec4 in_Color1;\n"
        "uniform int pal_AlphaFunc;\nuniform float pal_AlphaRef;\nout vec4 pal_Color;\n";
    std::string vsCopy, fsCopy;
    // Each varying becomes two variables: the effect code uses a plain global uv, and uv_pv
    // carries it between the stages. The vertex main copies uv to uv_pv at its end, and the pixel
    // main copies it back before calling the entry point.
    for (const Varying& v : fx.varyings) {
        vs += "out " + v.type + " " + v.name + "_pv;\n" + v.type + " " + v.name + ";\n";
        fs += "in " + v.type + " " + v.name + "_pv;\n" + v.type + " " + v.name + ";\n";
        vsCopy += "    " + v.name + "_pv = " + v.name + ";\n";
        fsCopy += "    " + v.name + " = " + v.name + "_pv;\n";
    }
    // The #line directive restarts the numbering, so compiler messages count from the start of the
    // glsl text and not from the generated head.
    vs += "#line 1\n" + glsl +
          "\nvoid main() {\n    in_TexCoord0 = in_UVW.xy;\n    gl_Position = " + pass.vs + "();\n" + vsCopy +
          ShaderEpilogue() + "}\n";
    // The alpha-test ending: Direct3D compares the 0..255 alpha with the
    // reference by the alpha function.
    fs += "#line 1\n" + glsl + "\nvoid main() {\n" + fsCopy + "    vec4 c = " + pass.ps +
          "();\n"
          "    if (pal_AlphaFunc != 0 && pal_AlphaFunc != 8) {\n"
          "        float a = floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5);\n"
          "        bool keep = pal_AlphaFunc == 2 ? a < pal_AlphaRef : pal_AlphaFunc == 3 ? a == "
          "pal_AlphaRef :\n"
          "                    pal_AlphaFunc == 4 ? a <= pal_AlphaRef : pal_AlphaFunc == 5 ? a > "
          "pal_AlphaRef :\n"
          "                    pal_AlphaFunc == 6 ? a != pal_AlphaRef : pal_AlphaFunc == 7 ? a >= "
          "pal_AlphaRef :\n"
          "                    false;\n"
          "        if (!keep) discard;\n"
          "    }\n"
          "    pal_Color = c;\n}\n";
    // Both stages are compiled even if the first fails, so that the log shows the errors of both.
    GLuint v = Compile(GL_VERTEX_SHADER, vs, log);
    GLuint f = Compile(GL_FRAGMENT_SHADER, fs, log);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return false;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    // Takes effect at link time only, so it has to come before glLinkProgram.
    glBindFragDataLocation(prog, 0, "pal_Color");
    glLinkProgram(prog);
    // GL keeps an attached shader until its program goes, so deleting them now means that only the
    // program has to be tracked.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[2048];
        GLsizei n = 0;
        glGetProgramInfoLog(prog, sizeof(buffer), &n, buffer);
        *log += "link: " + std::string(buffer, static_cast<size_t>(std::max(n, 0)));
        glDeleteProgram(prog);
        return false;
    }
    pass.program = prog;
    // These two are not effect parameters; BeginPass passes their locations to the device. The
    // function numbers match kCmp: 0 and 8 skip the test, and 1 discards every pixel. Alpha is
    // first scaled and rounded, so 0.5 is compared as 128.
    pass.alphaFunc = glGetUniformLocation(prog, "pal_AlphaFunc");
    pass.alphaRef = glGetUniformLocation(prog, "pal_AlphaRef");
    glUseProgram(prog);
    for (size_t i = 0; i < fx.params.size(); ++i) {
        const Param& p = *fx.params[i];
        if (p.unit < 0 && p.type != PT_FLOAT && p.type != PT_INT && p.type != PT_BOOL) continue;
        const GLint loc = glGetUniformLocation(prog, p.name.c_str());
        // A uniform the linked program does not use has no location. It is not bound, and so does
        // not count as used by the technique.
        if (loc < 0) continue;
        if (p.unit >= 0) {
            // A sampler's unit never changes, so it is set once here, which needs the program to
            // be current. Other uniforms start with lastVersion 0 and wait for FlushUniforms.
            glUniform1i(loc, p.unit);
            pass.samplers.push_back(static_cast<int>(i));
        } else {
            pass.uniforms.push_back({static_cast<int>(i), loc, 0});
        }
    }
    glUseProgram(0);
    return true;
}

// Builds each pass on its own. A failure marks the technique invalid and keeps its log, but the
// other passes and techniques still build, and CreateEffect still succeeds. Callers find out
// through ValidateTechnique.
void CompileTechniques(Effect::Imp& fx) {
    for (auto& t : fx.techniques) {
        for (auto& pass : t->passes) {
            std::string log;
            if (!BuildPass(fx, *pass, &log)) {
                t->valid = false;
                t->errors += "pass " + pass->name + ": " + log;
                continue;
            }
            for (const UniformBinding& u : pass->uniforms) t->used.insert(u.param);
            for (int s : pass->samplers) {
                t->used.insert(s);
                const Param& sp = *fx.params[static_cast<size_t>(s)];
                // A texture never shows up as a uniform itself, so it counts as used through its
                // sampler.
                if (sp.textureParam >= 0) t->used.insert(sp.textureParam);
                for (const auto& st : sp.samplerStates)
                    if (st.second.param >= 0) t->used.insert(st.second.param);
            }
            for (const auto& st : pass->states)
                if (st.second.param >= 0) t->used.insert(st.second.param);
        }
    }
}

// Read at the moment the state is applied, so a changed parameter shows from the next BeginPass
// on. Floats lose their fraction (2.9 gives 2), and a parameter without numeric storage gives 0.
uint32_t StateValueOf(const Effect::Imp& fx, const StateValue& v) {
    if (v.param < 0) return v.constant;
    const Param& p = *fx.params[static_cast<size_t>(v.param)];
    if (p.data.size() < 4) return 0;
    if (p.type == PT_FLOAT) {
        float f = 0;
        std::memcpy(&f, p.data.data(), 4);
        return static_cast<uint32_t>(static_cast<int64_t>(f));
    }
    int32_t n = 0;
    std::memcpy(&n, p.data.data(), 4);
    return static_cast<uint32_t>(n);
}

void ApplySamplers(Effect::Imp& fx, Pass& pass) {
    for (int s : pass.samplers) {
        const Param& sp = *fx.params[static_cast<size_t>(s)];
        const uint32_t unit = static_cast<uint32_t>(sp.unit);
        // A sampler without a texture parameter, or whose parameter is unset, puts null on its
        // unit, so the texture of an earlier pass does not remain there.
        Texture* t =
            sp.textureParam >= 0 ? fx.params[static_cast<size_t>(sp.textureParam)]->texture : nullptr;
        fx.device->SetTexture(unit, t);
        for (const auto& st : sp.samplerStates)
            fx.device->SetSamplerState(unit, st.first, StateValueOf(fx, st.second));
    }
}

}  // namespace

// ---- the effect --------------------------------------------------------------------------------

Effect::Effect() : m_imp(new Imp) {}
Effect::~Effect() {
    // GL calls are valid only on the thread with the context, so the programs are deleted just
    // when the last release happens there.
    const bool gl = detail::OnOwner();
    for (auto& t : m_imp->techniques)
        for (auto& p : t->passes)
            if (p->program && gl) glDeleteProgram(p->program);
    // The device goes last, after the programs made on it. It is null when creation failed before
    // the reference was taken.
    if (m_imp->device) m_imp->device->Release();
    delete m_imp;
}
uint32_t Effect::AddRef() { return m_imp->refs.fetch_add(1) + 1; }
// Works on the value returned by the atomic subtraction, so only one caller can see 0 and delete
// the object.
uint32_t Effect::Release() {
    const uint32_t left = m_imp->refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

Result CreateEffect(Device* device, const void* data, uint32_t bytes, const Macro* macros,
                    IncludeHandler* includes, uint32_t, Effect** out, std::string* errors) {
    // Lets the rest append messages without asking whether the caller wanted them.
    std::string local;
    std::string& err = errors ? *errors : local;
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!device || !data) return D3DERR_INVALIDCALL;
    if (bytes > kMaxEffectSourceBytes) {
        err += "effect source larger than 4 MB\n";
        return E_FAIL;
    }
    if (!detail::OnOwner()) {
        err += "effects are made on the device-owning thread\n";
        return D3DERR_INVALIDCALL;
    }
    // Starts with one reference, which passes to the caller on success; the failure paths below
    // drop it and so destroy the effect.
    Effect* fx = new Effect;
    // The macro array ends at an entry with a null name. The macros go in before the text is read,
    // so that its #ifdefs see them.
    for (const Macro* m = macros; m && m->name; ++m)
        fx->m_imp->defines.emplace_back(m->name, m->definition ? m->definition : "");
    Source src;
    Preprocessor pre(includes, &fx->m_imp->defines);
    if (!pre.Run(static_cast<const char*>(data), bytes, "effect", 0, &src, &err)) {
        fx->Release();
        return E_FAIL;
    }
    // Empty source has no lines, and FailAt needs at least one entry to name a place.
    if (src.map.empty()) src.map.emplace_back("effect", 0);
    Parser parser(src, *fx->m_imp);
    if (!parser.Parse(&err)) {
        fx->Release();
        return E_FAIL;
    }
    // Taken only after the parse is good, and before compiling; the destructor gives it back.
    device->AddRef();
    fx->m_imp->device = device;
    CompileTechniques(*fx->m_imp);
    *out = fx;
    return S_OK;
}

// Runs the same preprocessor and parser as CreateEffect, then builds the GLSL texts and throws
// them away. It makes no GL call and needs no device, so a source can be checked without one;
// errors the GLSL compiler would find stay unseen.
Result ParseEffect(const void* data, uint32_t bytes, const Macro* macros, IncludeHandler* includes,
                   std::string* errors) {
    std::string local;
    std::string& err = errors ? *errors : local;
    if (!data || bytes > kMaxEffectSourceBytes) return D3DERR_INVALIDCALL;
    Effect::Imp fx;
    for (const Macro* m = macros; m && m->name; ++m)
        fx.defines.emplace_back(m->name, m->definition ? m->definition : "");
    Source src;
    Preprocessor pre(includes, &fx.defines);
    if (!pre.Run(static_cast<const char*>(data), bytes, "effect", 0, &src, &err)) return E_FAIL;
    if (src.map.empty()) src.map.emplace_back("effect", 0);
    Parser parser(src, fx);
    if (!parser.Parse(&err)) return E_FAIL;
    // What the compiler builds from the parse: the stage texts of each pass.
    for (auto& t : fx.techniques)
        for (auto& p : t->passes) (void)GlslFor(fx.glsl, p->vs, p->ps);
    (void)Prelude(fx);
    return S_OK;
}

namespace {
// Reads the handle as a node without any check beyond the type. Callers test for null and for the
// kind, so a handle must come from an effect that is still alive.
const ValueNode* Node(Handle h) { return static_cast<const ValueNode*>(h); }
ValueNode* MutableNode(Handle h) { return const_cast<ValueNode*>(Node(h)); }
}  // namespace

Result Effect::GetDesc(EffectDesc* out) const {
    if (!out) return D3DERR_INVALIDCALL;
    out->parameters = static_cast<uint32_t>(m_imp->params.size());
    out->techniques = static_cast<uint32_t>(m_imp->techniques.size());
    return S_OK;
}

Handle Effect::GetParameter(Handle parent, uint32_t index) const {
    // Parameters have no children here, so any parent is refused. The index follows the order of
    // declaration, samplers included.
    if (parent || index >= m_imp->params.size()) return nullptr;
    return m_imp->params[index].get();
}

Handle Effect::GetParameterByName(Handle parent, const char* name) const {
    if (parent || !name) return nullptr;
    for (const auto& p : m_imp->params)
        if (p->name == name) return p.get();
    return nullptr;
}

// Semantics are matched without regard to case, unlike names. The first match wins.
Handle Effect::GetParameterBySemantic(Handle parent, const char* semantic) const {
    if (parent || !semantic) return nullptr;
    for (const auto& p : m_imp->params)
        if (strcasecmp(p->semantic.c_str(), semantic) == 0) return p.get();
    return nullptr;
}

Result Effect::GetParameterDesc(Handle parameter, ParameterDesc* out) const {
    const ValueNode* n = Node(parameter);
    if (!n || !out || (n->kind != ValueNode::KParam && n->kind != ValueNode::KAnnotation))
        return D3DERR_INVALIDCALL;
    // The strings point into the effect and stay valid as long as it lives.
    out->name = n->name.c_str();
    out->semantic = n->kind == ValueNode::KParam ? static_cast<const Param*>(n)->semantic.c_str() : "";
    out->cls = n->cls;
    out->type = n->type;
    out->rows = n->rows;
    out->columns = n->columns;
    out->elements = n->elements;
    out->annotations = static_cast<uint32_t>(n->annotations.size());
    out->bytes = n->Bytes();
    return S_OK;
}

Handle Effect::GetTechnique(uint32_t index) const {
    return index < m_imp->techniques.size() ? m_imp->techniques[index].get() : nullptr;
}

Handle Effect::GetTechniqueByName(const char* name) const {
    if (!name) return nullptr;
    for (const auto& t : m_imp->techniques)
        if (t->name == name) return t.get();
    return nullptr;
}

Result Effect::GetTechniqueDesc(Handle technique, TechniqueDesc* out) const {
    const ValueNode* n = Node(technique);
    if (!n || !out || n->kind != ValueNode::KTechnique) return D3DERR_INVALIDCALL;
    const auto* t = static_cast<const Technique*>(n);
    out->name = t->name.c_str();
    out->passes = static_cast<uint32_t>(t->passes.size());
    out->annotations = static_cast<uint32_t>(t->annotations.size());
    return S_OK;
}

Handle Effect::GetPass(Handle technique, uint32_t index) const {
    const ValueNode* n = Node(technique);
    if (!n || n->kind != ValueNode::KTechnique) return nullptr;
    const auto* t = static_cast<const Technique*>(n);
    return index < t->passes.size() ? t->passes[index].get() : nullptr;
}

Result Effect::GetPassDesc(Handle pass, PassDesc* out) const {
    const ValueNode* n = Node(pass);
    if (!n || !out || n->kind != ValueNode::KPass) return D3DERR_INVALIDCALL;
    out->name = n->name.c_str();
    out->annotations = static_cast<uint32_t>(n->annotations.size());
    return S_OK;
}

Handle Effect::GetAnnotation(Handle object, uint32_t index) const {
    const ValueNode* n = Node(object);
    if (!n || index >= n->annotations.size()) return nullptr;
    return n->annotations[index].get();
}

Handle Effect::GetAnnotationByName(Handle object, const char* name) const {
    const ValueNode* n = Node(object);
    if (!n || !name) return nullptr;
    for (const auto& a : n->annotations)
        if (a->name == name) return a.get();
    return nullptr;
}

Result Effect::SetValue(Handle parameter, const void* data, uint32_t bytes) {
    ValueNode* n = MutableNode(parameter);
    if (!n || !data || n->kind != ValueNode::KParam) return D3DERR_INVALIDCALL;
    auto* p = static_cast<Param*>(n);
    // For a texture the data is the pointer itself, so the size must be that of a pointer. It goes
    // through SetTexture to keep the reference counts right.
    if (p->type == PT_TEXTURE) {
        if (bytes != sizeof(Texture*)) return D3DERR_INVALIDCALL;
        Texture* t = nullptr;
        std::memcpy(&t, data, sizeof(t));
        return SetTexture(parameter, t);
    }
    // A shorter write is allowed and changes the front part: 12 bytes into a float4 set its first
    // three components. Strings and samplers have no storage and are refused.
    if (p->data.empty() || bytes > p->data.size()) return D3DERR_INVALIDCALL;
    std::memcpy(p->data.data(), data, bytes);
    // Marks the value as changed; each pass that uses it uploads it at its next flush.
    ++p->version;
    return S_OK;
}

// Accepts annotations too, since they keep their values in the same storage. Nothing is converted:
// the bytes come back as stored.
Result Effect::GetValue(Handle parameter, void* data, uint32_t bytes) const {
    const ValueNode* n = Node(parameter);
    if (!n || !data || n->data.empty() || bytes > n->data.size()) return D3DERR_INVALIDCALL;
    std::memcpy(data, n->data.data(), bytes);
    return S_OK;
}

Result Effect::SetInt(Handle parameter, int value) {
    const ValueNode* n = Node(parameter);
    // The storage is typed, so the value is converted first: 3 on a float parameter is stored as
    // 3.0, not as the bits of the integer.
    if (n && n->type == PT_FLOAT) return SetFloat(parameter, static_cast<float>(value));
    const int32_t v = value;
    return SetValue(parameter, &v, 4);
}

// Reads the first scalar alone; for a vector, matrix or array that is the first component. A float
// is cut to its whole part.
Result Effect::GetInt(Handle parameter, int* out) const {
    const ValueNode* n = Node(parameter);
    if (!n || !out || n->data.size() < 4) return D3DERR_INVALIDCALL;
    if (n->type == PT_FLOAT) {
        float f = 0;
        std::memcpy(&f, n->data.data(), 4);
        *out = static_cast<int>(f);
        return S_OK;
    }
    int32_t v = 0;
    std::memcpy(&v, n->data.data(), 4);
    *out = v;
    return S_OK;
}

Result Effect::SetFloat(Handle parameter, float value) {
    const ValueNode* n = Node(parameter);
    // The mirror of SetInt: 2.7 on an int parameter is stored as 2.
    if (n && (n->type == PT_INT || n->type == PT_BOOL)) {
        const int32_t v = static_cast<int32_t>(value);
        return SetValue(parameter, &v, 4);
    }
    return SetValue(parameter, &value, 4);
}

Result Effect::GetFloat(Handle parameter, float* out) const {
    const ValueNode* n = Node(parameter);
    if (!n || !out || n->data.size() < 4) return D3DERR_INVALIDCALL;
    if (n->type == PT_FLOAT) {
        std::memcpy(out, n->data.data(), 4);
        return S_OK;
    }
    int32_t v = 0;
    std::memcpy(&v, n->data.data(), 4);
    *out = static_cast<float>(v);
    return S_OK;
}

// GetInt does the checking and conversion, so a float of 0.5 is cut to 0 and reads as false.
Result Effect::GetBool(Handle parameter, int* out) const {
    int v = 0;
    const Result r = GetInt(parameter, &v);
    if (r == S_OK) *out = v != 0;
    return r;
}

Result Effect::GetString(Handle parameter, const char** out) const {
    const ValueNode* n = Node(parameter);
    if (!n || !out || n->type != PT_STRING) return D3DERR_INVALIDCALL;
    *out = n->str.c_str();
    return S_OK;
}

// The caller's vectors are four floats apart, while the storage is packed to the parameter's
// width. For a float3 array, vector 1 is read from vectors[4] to [6] and goes to byte 12. Vectors
// past count keep their values.
Result Effect::SetVectorArray(Handle parameter, const float* vectors, uint32_t count) {
    ValueNode* n = MutableNode(parameter);
    if (!n || !vectors || n->kind != ValueNode::KParam || n->type != PT_FLOAT || n->cls == PC_MATRIX)
        return D3DERR_INVALIDCALL;
    const uint32_t width = n->columns;
    if (count > n->Count()) return D3DERR_INVALIDCALL;
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&n->data[i * width * 4], vectors + i * 4, width * 4);
    ++static_cast<Param*>(n)->version;
    return S_OK;
}

Result Effect::GetVectorArray(Handle parameter, float* vectors, uint32_t count) const {
    const ValueNode* n = Node(parameter);
    if (!n || !vectors || n->type != PT_FLOAT || n->cls == PC_MATRIX || count > n->Count())
        return D3DERR_INVALIDCALL;
    const uint32_t width = n->columns;
    for (uint32_t i = 0; i < count; ++i) {
        // Components the parameter does not have come back as 0, so a float2 of 5, 6 reads as 5,
        // 6, 0, 0.
        float v[4] = {0, 0, 0, 0};
        std::memcpy(v, &n->data[i * width * 4], width * 4);
        std::memcpy(vectors + i * 4, v, sizeof(v));
    }
    return S_OK;
}

Result Effect::SetTexture(Handle parameter, Texture* texture) {
    ValueNode* n = MutableNode(parameter);
    if (!n || n->kind != ValueNode::KParam || n->type != PT_TEXTURE) return D3DERR_INVALIDCALL;
    auto* p = static_cast<Param*>(n);
    // The new reference is taken before the old one is given back, so setting the same texture
    // again cannot free it. The version is left alone, because textures are bound by ApplySamplers
    // and not uploaded as uniforms.
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    return S_OK;
}

// Gives the pointer without adding a reference: the effect still owns it, and a caller that keeps
// it must take its own.
Result Effect::GetTexture(Handle parameter, Texture** out) const {
    const ValueNode* n = Node(parameter);
    if (!n || !out || n->kind != ValueNode::KParam || n->type != PT_TEXTURE) return D3DERR_INVALIDCALL;
    *out = static_cast<const Param*>(n)->texture;
    return S_OK;
}

Result Effect::ValidateTechnique(Handle technique) const {
    const ValueNode* n = Node(technique);
    if (!n || n->kind != ValueNode::KTechnique) return D3DERR_INVALIDCALL;
    return static_cast<const Technique*>(n)->valid ? S_OK : E_FAIL;
}

Result Effect::SetTechnique(Handle technique) {
    const ValueNode* n = Node(technique);
    // Refused between Begin and End, since the pass count given out and the active pass belong to
    // the current technique.
    if (!n || n->kind != ValueNode::KTechnique || m_imp->inBegin) return D3DERR_INVALIDCALL;
    m_imp->current = static_cast<Technique*>(MutableNode(technique));
    return S_OK;
}

Handle Effect::GetCurrentTechnique() const { return m_imp->current; }

bool Effect::IsParameterUsed(Handle parameter, Handle technique) const {
    const ValueNode* n = Node(parameter);
    const ValueNode* t = Node(technique);
    if (!n || !t || n->kind != ValueNode::KParam || t->kind != ValueNode::KTechnique) return false;
    // The used set holds indexes, so the handle is first turned into one. A parameter of another
    // effect is not found and gives false.
    for (size_t i = 0; i < m_imp->params.size(); ++i)
        if (m_imp->params[i].get() == n)
            return static_cast<const Technique*>(t)->used.count(static_cast<int>(i)) != 0;
    return false;
}

// Never null: a technique that built, or a handle of another kind, gives an empty text. The text
// belongs to the technique.
const char* Effect::GetTechniqueErrors(Handle technique) const {
    const ValueNode* n = Node(technique);
    if (!n || n->kind != ValueNode::KTechnique) return "";
    return static_cast<const Technique*>(n)->errors.c_str();
}

// Needs a technique set before, since current starts as null and none is chosen by default. It
// applies no state; that waits for BeginPass.
Result Effect::Begin(uint32_t* passes, uint32_t) {
    if (!m_imp->current || m_imp->inBegin) return D3DERR_INVALIDCALL;
    m_imp->inBegin = true;
    if (passes) *passes = static_cast<uint32_t>(m_imp->current->passes.size());
    return S_OK;
}

Result Effect::BeginPass(uint32_t pass) {
    Imp& fx = *m_imp;
    if (!fx.inBegin || fx.activePass || pass >= fx.current->passes.size()) return D3DERR_INVALIDCALL;
    Pass& p = *fx.current->passes[pass];
    // Set even for a pass without a program, so that EndPass pairs up the same way in both cases.
    fx.activePass = &p;
    if (!p.program) {
        // A technique that did not compile draws nothing: its draws are refused.
        const detail::PassProgram none;
        detail::SetPassProgram(fx.device, &none);
        return S_OK;
    }
    // State values that name parameters are read now; changing such a parameter later in the pass
    // does not alter the render state.
    for (const auto& st : p.states) fx.device->SetRenderState(st.first, StateValueOf(fx, st.second));
    ApplySamplers(fx, p);
    detail::PassProgram pp;
    pp.program = p.program;
    pp.alphaFuncLocation = p.alphaFunc;
    pp.alphaRefLocation = p.alphaRef;
    pp.effect = this;
    pp.samplerMask = 0;
    // One bit for each unit in use: samplers on units 0 and 2 give 1 | 4 = 5.
    for (int s : p.samplers) pp.samplerMask |= 1u << fx.params[static_cast<size_t>(s)]->unit;
    detail::SetPassProgram(fx.device, &pp);
    return S_OK;
}

// Binds textures and sampler states again after they changed inside a pass. Uniforms need no
// commit, since FlushUniforms finds them by version. A pass without a program has nothing to bind
// and succeeds.
Result Effect::CommitChanges() {
    if (!m_imp->activePass || !m_imp->activePass->program)
        return m_imp->activePass ? S_OK : D3DERR_INVALIDCALL;
    ApplySamplers(*m_imp, *m_imp->activePass);
    return S_OK;
}

// Uploads the parameters that changed since this pass last sent them. glUniform calls write to the
// current program, so the pass's program must be in use when this runs.
void Effect::FlushUniforms() {
    Pass* p = m_imp->activePass;
    if (!p || !p->program) return;
    for (UniformBinding& u : p->uniforms) {
        const Param& param = *m_imp->params[static_cast<size_t>(u.param)];
        // Compared per pass, so a value set once reaches each program that uses it, and an
        // unchanged one costs no GL call.
        if (u.lastVersion == param.version) continue;
        u.lastVersion = param.version;
        const GLsizei count = static_cast<GLsizei>(param.Count());
        const auto* f = reinterpret_cast<const GLfloat*>(param.data.data());
        const auto* i = reinterpret_cast<const GLint*>(param.data.data());
        if (param.type != PT_FLOAT) {
            // Bools are stored as 32-bit integers, and GL accepts the integer call for them.
            glUniform1iv(u.location, count, i);
        } else if (param.cls == PC_MATRIX) {
            // Nothing is transposed, so stored rows become GLSL columns, as GlslType declares
            // them. The sizes run from 2 to 4, so after the eight tests only 2 by 3 is left for
            // the last branch.
            const uint32_t r = param.rows, c = param.columns;
            if (r == 4 && c == 4)
                glUniformMatrix4fv(u.location, count, GL_FALSE, f);
            else if (r == 3 && c == 3)
                glUniformMatrix3fv(u.location, count, GL_FALSE, f);
            else if (r == 2 && c == 2)
                glUniformMatrix2fv(u.location, count, GL_FALSE, f);
            else if (r == 4 && c == 3)
                glUniformMatrix4x3fv(u.location, count, GL_FALSE, f);
            else if (r == 3 && c == 4)
                glUniformMatrix3x4fv(u.location, count, GL_FALSE, f);
            else if (r == 4 && c == 2)
                glUniformMatrix4x2fv(u.location, count, GL_FALSE, f);
            else if (r == 2 && c == 4)
                glUniformMatrix2x4fv(u.location, count, GL_FALSE, f);
            else if (r == 3 && c == 2)
                glUniformMatrix3x2fv(u.location, count, GL_FALSE, f);
            else
                glUniformMatrix2x3fv(u.location, count, GL_FALSE, f);
        } else {
            switch (param.columns) {
                case 1:
                    glUniform1fv(u.location, count, f);
                    break;
                case 2:
                    glUniform2fv(u.location, count, f);
                    break;
                case 3:
                    glUniform3fv(u.location, count, f);
                    break;
                // Only 4 columns remain here, since ParseType allows 1 to 4.
                default:
                    glUniform4fv(u.location, count, f);
                    break;
            }
        }
    }
}

Result Effect::EndPass() {
    if (!m_imp->activePass) return D3DERR_INVALIDCALL;
    m_imp->activePass = nullptr;
    // The null takes the pass's program off the device. Render states and textures set by the pass
    // stay as they are.
    detail::SetPassProgram(m_imp->device, nullptr);
    return S_OK;
}

Result Effect::End() {
    if (!m_imp->inBegin) return D3DERR_INVALIDCALL;
    // Closes a pass left open, so that the device does not keep a program after the effect has
    // ended.
    if (m_imp->activePass) EndPass();
    m_imp->inBegin = false;
    return S_OK;
}

// Neither call touches anything, so programs, parameter values and texture references carry over a
// device reset.
Result Effect::OnLostDevice() { return S_OK; }
Result Effect::OnResetDevice() { return S_OK; }

}  // namespace plat::gfx
