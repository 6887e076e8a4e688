/*
 * Reads XML text into a tree of pooled nodes, answers lookups on it, merges elements and writes
 * the tree back to a string or an indented file. Load fetches the file into a NUL-terminated
 * buffer and hands it to the document's Parse, which picks an element or a comment by the next
 * characters; elements do the same for their content, recursively. Each parse step returns the
 * position after what it read, or null once Fail has stored the place for the line number in the
 * log. Parents own their children, and deleting a node frees its subtree and unlinks it.
 */
#include "core/LXML.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/LFile.h"
#include "core/LFileSystem.h"
#include "core/LLog.h"
#include "core/LMemory.h"

namespace {

// ---------------------------------------------------------------------------
// Pools. Each is made on first use and never destroyed, so a node released
// during exit never meets a destroyed pool; the memory system still takes the
// chunks back at shutdown (LGlobalMemoryPool::Cleanup).

constexpr size_t MaxSize(size_t a, size_t b) { return a > b ? a : b; }

LMemoryPool& NodePool() {
    static LGlobalMemoryPool* pool =
        new LGlobalMemoryPool(static_cast<int32_t>(MaxSize(sizeof(LXMLNode), sizeof(LXMLDocument))), 200);
    return *pool;
}
LMemoryPool& ElementPool() {
    static LGlobalMemoryPool* pool = new LGlobalMemoryPool(static_cast<int32_t>(sizeof(LXMLElement)), 200);
    return *pool;
}
LMemoryPool& TextPool() {
    static LGlobalMemoryPool* pool = new LGlobalMemoryPool(static_cast<int32_t>(sizeof(LXMLText)), 200);
    return *pool;
}
LMemoryPool& CommentPool() {
    static LGlobalMemoryPool* pool = new LGlobalMemoryPool(static_cast<int32_t>(sizeof(LXMLComment)), 100);
    return *pool;
}
LMemoryPool& AttributePool() {
    static LGlobalMemoryPool* pool = new LGlobalMemoryPool(static_cast<int32_t>(sizeof(LXMLAttribute)), 300);
    return *pool;
}

// A class derived elsewhere may be larger than its pool's elements; such
// objects come from the global heap.
void* PoolNew(LMemoryPool& pool, size_t size) {
    if (size <= static_cast<size_t>(pool.GetElementSize())) return pool.Alloc();
    return ::operator new(size);
}
// Repeats PoolNew's size test so that a block goes back where it came from. The size must
// therefore be that of the complete object, which a delete through a base pointer supplies when
// the destructor is virtual.
void PoolDelete(LMemoryPool& pool, void* block, size_t size) {
    if (!block) return;
    if (size <= static_cast<size_t>(pool.GetElementSize()))
        pool.Free(block);
    else
        ::operator delete(block);
}

// ---------------------------------------------------------------------------
// Reading.

// Where the last parse failure of this thread happened (for the line number
// in the document's refusal).
thread_local const char* t_failAt = nullptr;

// Returns null so that a refusal can be written as one return statement. Callers that receive null
// from a nested parse pass it on without calling this again, which keeps the innermost position.
const char* Fail(const char* at) {
    t_failAt = at;
    return nullptr;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsLetter(c) || c == '_'; }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

// The comparison ends at the text's NUL, so a prefix longer than what is left never reads past the
// buffer.
bool StartsWith(const char* p, const char* prefix) {
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

// A name at p (the caller has seen a name start); the position after it.
const char* ReadName(const char* p, LStr& out) {
    const char* end = p;
    while (IsNameChar(*end)) ++end;
    if (end - p > LStr::kMaxLength) {
        LWARN("LXML: name longer than %d characters\n", LStr::kMaxLength);
        return Fail(p);
    }
    out.Assign(p, static_cast<int>(end - p));
    return end;
}

// The characters [begin, end) with the five standard entities decoded. In
// text an unknown '&' is dropped; in attribute values it is kept.
bool Decode(const char* begin, const char* end, bool dropUnknownAmpersand, LStr& out) {
    const size_t rawLength = static_cast<size_t>(end - begin);
    const void* amp = std::memchr(begin, '&', rawLength);
    if (!amp) {
        if (rawLength > static_cast<size_t>(LStr::kMaxLength)) return false;
        out.Assign(begin, static_cast<int>(rawLength));
        return true;
    }
    static const struct {
        const char* name;
        size_t length;
        char value;
    } kEntities[] = {
        {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    std::string decoded;
    decoded.reserve(rawLength);
    for (const char* p = begin; p < end;) {
        if (*p != '&') {
            decoded.push_back(*p++);
            continue;
        }
        bool matched = false;
        // Decoded output is not scanned again: &amp;lt; becomes &lt; and stays that way, because p
        // moves past the five matched characters and the rest is copied as it stands.
        for (const auto& entity : kEntities) {
            if (static_cast<size_t>(end - p) >= entity.length &&
                std::memcmp(p, entity.name, entity.length) == 0) {
                decoded.push_back(entity.value);
                p += entity.length;
                matched = true;
                break;
            }
        }
        // Just the ampersand is consumed, and what follows is read as ordinary characters. The
        // text a&b; becomes ab; while the same attribute value stays a&b; unchanged.
        if (!matched) {
            if (!dropUnknownAmpersand) decoded.push_back('&');
            ++p;
        }
    }
    // The limit applies to the decoded length, so a longer raw run passes when its entities shrink
    // it enough.
    if (decoded.size() > static_cast<size_t>(LStr::kMaxLength)) return false;
    out.Assign(decoded.data(), static_cast<int>(decoded.size()));
    return true;
}

// ---------------------------------------------------------------------------
// Writing.

// Text with the characters that would end or change it written as entities.
std::string Escape(const char* text, bool attributeValue) {
    // Matches what the readers stop at: text ends at either angle bracket, an attribute value at
    // the next double quote. That is why the closing bracket is escaped in text alone and the
    // quote in attributes alone; the ampersand goes out as an entity in both because Decode looks
    // for it.
    std::string out;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                if (attributeValue)
                    out.push_back('>');
                else
                    out += "&gt;";
                break;
            case '"':
                if (attributeValue)
                    out += "&quot;";
                else
                    out.push_back('"');
                break;
            default:
                out.push_back(*p);
                break;
        }
    }
    return out;
}

// Appends piece when the result stays within an LStr's limit.
bool Put(LStr& out, const char* piece) {
    if (static_cast<size_t>(out.GetLength()) + std::strlen(piece) > static_cast<size_t>(LStr::kMaxLength))
        return false;
    out.Append(piece);
    return true;
}
bool Put(LStr& out, const std::string& piece) { return Put(out, piece.c_str()); }

bool PutFile(LFile& file, const std::string& piece) {
    if (piece.empty()) return true;
    uint32_t written = 0;
    return file.Write(piece.data(), static_cast<uint32_t>(piece.size()), &written) == LFILE_OK &&
           written == piece.size();
}

std::string Tabs(int depth) { return std::string(depth > 0 ? static_cast<size_t>(depth) : 0u, '\t'); }

// ---------------------------------------------------------------------------
// Numbers, locale-free.

int ParseIntText(const char* text) {
    // Reads the digits at the front and ignores the rest: 12px gives 12, and text without digits
    // gives 0.
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        // Clamping at every digit keeps value from overflowing however long the number is. The cap
        // is 2147483648, one above INT_MAX, because that is the magnitude of INT_MIN: -2147483648
        // comes out exact, while 99999999999 ends as INT_MAX.
        if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

float ParseFloatText(const char* text) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    const bool plus = (*p == '+');
    if (plus) ++p;
    if (plus && *p == '-') return 0.0f;  // "+-1" is not a number
    double value = 0.0;
    const auto result = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the sign of the mantissa and of
        // the exponent tell infinity from zero.
        const bool negative = (*p == '-');
        const char* e = std::strpbrk(p, "eE");
        // On this error from_chars leaves value unchanged, so the result is built here: 1e999
        // becomes infinity, -1e999 negative infinity and 1e-999 zero.
        const bool tiny = e && e[1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        if (negative) value = -value;
    } else if (result.ec != std::errc()) {
        return 0.0f;
    }
    return static_cast<float>(value);
}

bool EqualsNoCaseAscii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

// Counts the line breaks before at, starting from 1, so a position on a line break belongs to the
// line it ends.
int LineOf(const char* text, const char* at) {
    int line = 1;
    for (const char* p = text; p < at && *p; ++p)
        if (*p == '\n') ++line;
    return line;
}

}  // namespace

// ---------------------------------------------------------------------------
// LXMLNode

void* LXMLNode::operator new(size_t size) { return PoolNew(NodePool(), size); }
void LXMLNode::operator delete(void* block, size_t size) { PoolDelete(NodePool(), block, size); }

// Children go first, then the node takes itself out of its parent's list, so a linked node can be
// deleted directly without leaving a dangling link behind.
LXMLNode::~LXMLNode() {
    DeleteChildren();
    if (m_parent) m_parent->RemoveChild(this);
}

bool LXMLNode::WriteIndented(LFile& file, int depth) const { return WriteChildrenIndented(file, depth); }
bool LXMLNode::Write(LStr& out) const { return WriteChildren(out); }
const char* LXMLNode::Parse(const char* text) { return Fail(text); }

bool LXMLNode::WriteChildren(LStr& out) const {
    for (const LXMLNode* child = m_firstChild; child; child = child->m_nextSibling)
        if (!child->Write(out)) return false;
    return true;
}

bool LXMLNode::WriteChildrenIndented(LFile& file, int depth) const {
    for (const LXMLNode* child = m_firstChild; child; child = child->m_nextSibling)
        if (!child->WriteIndented(file, depth)) return false;
    return true;
}

// Hands the node over to this one, which deletes it with its other children; after false the
// caller still owns it. A node that already sits elsewhere is moved, and one that is a child here
// already goes to the end.
bool LXMLNode::AppendChild(LXMLNode* node) {
    if (!node) return false;
    for (const LXMLNode* up = this; up; up = up->m_parent)
        if (up == node) return false;  // would make a cycle
    // Has to come before the links are overwritten: RemoveChild uses the old siblings to close the
    // gap.
    if (node->m_parent) node->m_parent->RemoveChild(node);
    node->m_parent = this;
    node->m_prevSibling = m_lastChild;
    node->m_nextSibling = nullptr;
    if (m_lastChild)
        m_lastChild->m_nextSibling = node;
    else
        m_firstChild = node;
    m_lastChild = node;
    return true;
}

bool LXMLNode::RemoveChild(LXMLNode* node) {
    if (!node || node->m_parent != this) return false;
    if (node->m_prevSibling)
        node->m_prevSibling->m_nextSibling = node->m_nextSibling;
    else
        m_firstChild = node->m_nextSibling;
    if (node->m_nextSibling)
        node->m_nextSibling->m_prevSibling = node->m_prevSibling;
    else
        m_lastChild = node->m_prevSibling;
    node->m_parent = nullptr;
    node->m_prevSibling = nullptr;
    node->m_nextSibling = nullptr;
    return true;
}

void LXMLNode::DeleteChildren() {
    LXMLNode* child = m_firstChild;
    // The list is emptied before any child is deleted, so a destructor that looks at this node
    // finds no half-freed children.
    m_firstChild = nullptr;
    m_lastChild = nullptr;
    while (child) {
        LXMLNode* next = child->m_nextSibling;
        child->m_parent = nullptr;  // already unlinked: no RemoveChild from its destructor
        delete child;
        child = next;
    }
}

LXMLElement* LXMLNode::FirstChildElement() const {
    for (LXMLNode* child = m_firstChild; child; child = child->m_nextSibling)
        if (child->m_type == TYPE_ELEMENT) return static_cast<LXMLElement*>(child);
    return nullptr;
}

LXMLElement* LXMLNode::NextSiblingElement() const {
    for (LXMLNode* next = m_nextSibling; next; next = next->m_nextSibling)
        if (next->m_type == TYPE_ELEMENT) return static_cast<LXMLElement*>(next);
    return nullptr;
}

LXMLElement* LXMLNode::FindChildElement(const char* name) const {
    if (!name) return nullptr;
    for (LXMLElement* child = FirstChildElement(); child; child = child->NextSiblingElement())
        if (std::strcmp(child->GetName(), name) == 0) return child;
    return nullptr;
}

// Takes the first text child, so of a text split by a child element the caller gets just the first
// part; without any text, out is left untouched.
bool LXMLNode::GetText(LStr& out) const {
    for (const LXMLNode* child = m_firstChild; child; child = child->m_nextSibling) {
        if (child->m_type == TYPE_TEXT) {
            out.Set(static_cast<const LXMLText*>(child)->GetText());
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// LXMLAttribute

void* LXMLAttribute::operator new(size_t size) { return PoolNew(AttributePool(), size); }
void LXMLAttribute::operator delete(void* block, size_t size) { PoolDelete(AttributePool(), block, size); }

int LXMLAttribute::GetInt() const { return m_value.HasBuffer() ? ParseIntText(m_value.c_str()) : 0; }

float LXMLAttribute::GetFloat() const { return m_value.HasBuffer() ? ParseFloatText(m_value.c_str()) : 0.0f; }

// The two words are tried first, in any letter case, and the rest goes by its leading number: 2
// and -1 are true, 0 and yes are false.
bool LXMLAttribute::GetBool() const {
    if (!m_value.HasBuffer()) return false;
    if (EqualsNoCaseAscii(m_value.c_str(), "true")) return true;
    if (EqualsNoCaseAscii(m_value.c_str(), "false")) return false;
    return ParseIntText(m_value.c_str()) != 0;
}

// ---------------------------------------------------------------------------
// LXMLElement

void* LXMLElement::operator new(size_t size) { return PoolNew(ElementPool(), size); }
void LXMLElement::operator delete(void* block, size_t size) { PoolDelete(ElementPool(), block, size); }

// Frees the attributes alone; the children follow in the base destructor, which runs after this
// one.
LXMLElement::~LXMLElement() {
    LXMLAttribute* attribute = m_firstAttribute;
    while (attribute) {
        LXMLAttribute* next = attribute->m_next;
        delete attribute;
        attribute = next;
    }
    m_firstAttribute = m_lastAttribute = nullptr;
}

// No check for an existing name: a parsed tag with x twice keeps both, FindAttribute then answers
// with the first, and writing puts out both.
void LXMLElement::AppendAttribute(LXMLAttribute* attribute) {
    attribute->m_prev = m_lastAttribute;
    attribute->m_next = nullptr;
    if (m_lastAttribute)
        m_lastAttribute->m_next = attribute;
    else
        m_firstAttribute = attribute;
    m_lastAttribute = attribute;
}

LXMLAttribute* LXMLElement::FindAttribute(const char* name) const {
    if (!name) return nullptr;
    for (LXMLAttribute* attribute = m_firstAttribute; attribute; attribute = attribute->m_next)
        if (std::strcmp(attribute->GetName(), name) == 0) return attribute;
    return nullptr;
}

const char* LXMLElement::GetAttribute(const char* name, const char* defaultValue) const {
    const LXMLAttribute* attribute = FindAttribute(name);
    return attribute ? attribute->GetValue() : defaultValue;
}

// The default stands in for a missing attribute, not for a bad value: x="abc" with default 5 gives
// 0.
int LXMLElement::GetAttributeInt(const char* name, int defaultValue) const {
    const LXMLAttribute* attribute = FindAttribute(name);
    return attribute ? attribute->GetInt() : defaultValue;
}

float LXMLElement::GetAttributeFloat(const char* name, float defaultValue) const {
    const LXMLAttribute* attribute = FindAttribute(name);
    return attribute ? attribute->GetFloat() : defaultValue;
}

bool LXMLElement::GetAttributeBool(const char* name, bool defaultValue) const {
    const LXMLAttribute* attribute = FindAttribute(name);
    return attribute ? attribute->GetBool() : defaultValue;
}

// An existing attribute is changed in place, so the order of writing is kept; a new one goes to
// the end.
void LXMLElement::SetAttribute(const char* name, const char* value) {
    if (!name) return;
    if (LXMLAttribute* attribute = FindAttribute(name)) {
        attribute->SetValue(value);
        return;
    }
    AppendAttribute(new LXMLAttribute(name, value));
}

void LXMLElement::SetAttributeInt(const char* name, int value) {
    // The longest int, -2147483648, takes 11 characters and a NUL.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    SetAttribute(name, buffer);
}

void LXMLElement::SetAttributeFloat(const char* name, float value) {
    // %f of the largest float is 46 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    SetAttribute(name, buffer);
}

void LXMLElement::SetAttributeBool(const char* name, bool value) {
    SetAttribute(name, value ? "true" : "false");
}

const char* LXMLElement::Parse(const char* text) { return ParseAt(text, 1); }

// Reads one element, tag and content, and returns the position after its end. It expects a fresh
// element, since attributes and children are added to whatever is there. After a failure the parts
// read so far stay attached and go when the element is deleted. The outermost element has depth 1,
// and each nested call adds one, so the recursion stays bounded however deeply the text nests.
const char* LXMLElement::ParseAt(const char* text, int depth) {
    if (depth > kMaxDepth) {
        LWARN("LXMLElement::Parse(): elements nested deeper than %d\n", kMaxDepth);
        return Fail(text);
    }
    const char* p = SkipSpace(text);
    if (*p != '<') return Fail(p);
    p = SkipSpace(p + 1);
    if (!IsNameStart(*p)) {
        LWARN("LXMLElement::Parse(): element without a name\n");
        return Fail(p);
    }
    p = ReadName(p, m_name);
    if (!p) return nullptr;

    // Attributes, up to "/>" or ">".
    for (;;) {
        p = SkipSpace(p);
        if (p[0] == '/' && p[1] == '>') return p + 2;
        if (p[0] == '>') {
            ++p;
            break;
        }
        if (!IsNameStart(*p)) {
            if (*p)
                LWARN("LXMLElement::Parse(): unexpected character '%c' in <%s>\n", *p, m_name.c_str());
            else
                LWARN("LXMLElement::Parse(): text ends inside <%s>\n", m_name.c_str());
            return Fail(p);
        }
        // Read straight into the new attribute; it is dropped on any refusal.
        LXMLAttribute* attribute = new LXMLAttribute(nullptr, nullptr);
        const LStr& name = attribute->m_name;
        p = ReadName(p, attribute->m_name);
        if (!p) {
            delete attribute;
            return nullptr;
        }
        p = SkipSpace(p);
        // Doubles as the success flag: the chain sets it to the closing quote, and each refusal
        // leaves or makes it null, so one cleanup below serves all four cases. The order matters,
        // because the second test moves p to the opening quote that the third and fourth start
        // from.
        const char* close = nullptr;
        if (*p != '=') {
            LWARN("LXMLElement::Parse(): attribute %s of <%s> has no '='\n", name.c_str(), m_name.c_str());
        } else if (*(p = SkipSpace(p + 1)) != '"') {
            LWARN("LXMLElement::Parse(): attribute %s of <%s> has no opening quote\n", name.c_str(),
                  m_name.c_str());
        } else if (!(close = std::strchr(p + 1, '"'))) {
            LWARN("LXMLElement::Parse(): attribute %s of <%s> has no closing quote\n", name.c_str(),
                  m_name.c_str());
        } else if (!Decode(p + 1, close, false, attribute->m_value)) {
            LWARN("LXMLElement::Parse(): attribute %s of <%s> is longer than %d characters\n", name.c_str(),
                  m_name.c_str(), LStr::kMaxLength);
            close = nullptr;
        }
        if (!close) {
            delete attribute;
            return Fail(p);
        }
        AppendAttribute(attribute);
        p = close + 1;
    }

    // Content, up to the matching closing tag.
    const size_t nameLength = static_cast<size_t>(m_name.GetLength());
    for (;;) {
        // Skipping here means that space between tags makes no text node and that a text loses its
        // leading space.
        p = SkipSpace(p);
        if (!*p) {
            LWARN("LXMLElement::Parse(): <%s> is not closed\n", m_name.c_str());
            return Fail(p);
        }
        LXMLNode* child = nullptr;
        const char* next = nullptr;
        if (p[0] == '<' && *SkipSpace(p + 1) == '/') {
            // The character after the name must close the tag, or b would match bc. strncmp fails
            // at a NUL, so that character is looked at only when the whole name is there. For the
            // name ab the return value steps over five characters.
            if (p[1] == '/' && std::strncmp(p + 2, m_name.c_str(), nameLength) == 0 &&
                p[2 + nameLength] == '>')
                return p + 3 + nameLength;
            LWARN("LXMLElement::Parse(): closing tag does not match <%s>\n", m_name.c_str());
            return Fail(p);
        }
        // What matches neither test, such as a declaration or a CDATA section, goes to the text
        // reader, which refuses the stray angle bracket.
        if (StartsWith(p, "<!--")) {
            child = new LXMLComment();
            next = child->Parse(p);
        } else if (p[0] == '<' && IsNameStart(p[1])) {
            LXMLElement* element = new LXMLElement();
            child = element;
            next = element->ParseAt(p, depth + 1);
        } else {
            child = new LXMLText();
            next = child->Parse(p);
        }
        // The child has no parent yet, so it is deleted here; the place of the failure is already
        // stored.
        if (!next) {
            delete child;
            return nullptr;
        }
        AppendChild(child);
        p = next;
    }
}

// Stops short of the closing bracket so that the caller can end the tag as empty or as open. The
// tag is built aside and put in one piece, so one that does not fit adds nothing.
bool LXMLElement::WriteOpenTag(LStr& out) const {
    std::string tag = "<";
    tag += m_name.c_str();
    for (const LXMLAttribute* attribute = m_firstAttribute; attribute; attribute = attribute->m_next) {
        tag += ' ';
        tag += attribute->GetName();
        tag += "=\"";
        tag += Escape(attribute->GetValue(), true);
        tag += '"';
    }
    return Put(out, tag);
}

bool LXMLElement::Write(LStr& out) const {
    if (!WriteOpenTag(out)) return false;
    if (!m_firstChild) return Put(out, "/>");
    if (!Put(out, ">") || !WriteChildren(out)) return false;
    return Put(out, std::string("</") + m_name.c_str() + ">");
}

bool LXMLElement::WriteIndented(LFile& file, int depth) const {
    // The open tag passes through an LStr even for a file, so its length is bound by LStr's limit.
    LStr tag;
    if (!WriteOpenTag(tag)) return false;
    std::string line = Tabs(depth);
    line += tag.c_str();
    const std::string closing = std::string("</") + m_name.c_str() + ">\n";
    if (!m_firstChild) return PutFile(file, line + "/>\n");
    line += '>';
    // A lone text stays on the line of its tags. The parser drops space before a text but keeps
    // space after it, so a line break ahead of the closing tag would be read back as part of the
    // value.
    if (m_firstChild == m_lastChild && m_firstChild->GetType() == TYPE_TEXT) {
        line += Escape(static_cast<const LXMLText*>(m_firstChild)->GetText(), false);
        return PutFile(file, line + closing);
    }
    if (!PutFile(file, line + "\n")) return false;
    for (const LXMLNode* child = m_firstChild; child; child = child->GetNextSibling()) {
        if (!child->WriteIndented(file, depth + 1)) return false;
        // LXMLText writes its tabs and text without a line end; elements and comments bring their
        // own.
        if (child->GetType() == TYPE_TEXT && !PutFile(file, "\n")) return false;
    }
    return PutFile(file, Tabs(depth) + closing);
}

// Builds a detached deep copy that the caller owns. Comments are left out, at every level.
LXMLElement* LXMLElement::Clone() const {
    LXMLElement* copy = new LXMLElement(m_name.c_str());
    for (const LXMLAttribute* attribute = m_firstAttribute; attribute; attribute = attribute->m_next)
        copy->AppendAttribute(new LXMLAttribute(attribute->GetName(), attribute->m_value.GetBuffer()));
    for (const LXMLNode* child = m_firstChild; child; child = child->GetNextSibling()) {
        if (child->GetType() == TYPE_ELEMENT)
            copy->AppendChild(static_cast<const LXMLElement*>(child)->Clone());
        else if (child->GetType() == TYPE_TEXT)
            copy->AppendChild(new LXMLText(static_cast<const LXMLText*>(child)->GetText()));
    }
    return copy;
}

// Attributes in base's order, each with this element's value when it has one,
// then this element's own extra attributes. Child elements in base's order,
// the n-th base child of a name merged with the n-th child of that name here
// (a base child without a partner is cloned), then this element's unpaired
// children cloned. Texts and comments are not carried over.
LXMLElement* LXMLElement::Merge(const LXMLElement* base) const {
    if (!base) return Clone();
    // The name is this element's own; base's name is not compared.
    LXMLElement* merged = new LXMLElement(m_name.c_str());

    // With x=1 y=2 in base and y=3 z=4 here the result is x=1 y=3 z=4.
    for (const LXMLAttribute* attribute = base->m_firstAttribute; attribute; attribute = attribute->m_next) {
        const LXMLAttribute* own = FindAttribute(attribute->GetName());
        const LXMLAttribute* from = own ? own : attribute;
        merged->AppendAttribute(new LXMLAttribute(attribute->GetName(), from->m_value.GetBuffer()));
    }
    for (const LXMLAttribute* attribute = m_firstAttribute; attribute; attribute = attribute->m_next)
        if (!base->FindAttribute(attribute->GetName()))
            merged->AppendAttribute(new LXMLAttribute(attribute->GetName(), attribute->m_value.GetBuffer()));

    // This element's children by name, in order, with the next one to pair.
    std::vector<const LXMLElement*> own;
    // Maps a name to the indexes of its children in own, plus a counter of how many are already
    // paired. The keys view the names held by the children, which stay valid because neither tree
    // is changed here.
    std::map<std::string_view, std::pair<std::vector<size_t>, size_t>> byName;
    for (const LXMLElement* child = FirstChildElement(); child; child = child->NextSiblingElement()) {
        byName[std::string_view(child->GetName())].first.push_back(own.size());
        own.push_back(child);
    }
    std::vector<bool> paired(own.size(), false);

    for (const LXMLElement* baseChild = base->FirstChildElement(); baseChild;
         baseChild = baseChild->NextSiblingElement()) {
        auto found = byName.find(std::string_view(baseChild->GetName()));
        // The counter moves on with each match, so equal names pair by position. With three base
        // children named item and two here, the first two merge and the third is cloned from base.
        if (found != byName.end() && found->second.second < found->second.first.size()) {
            const size_t index = found->second.first[found->second.second++];
            paired[index] = true;
            // Called on this side's child, so that its values win over base's at each level below
            // as well.
            merged->AppendChild(own[index]->Merge(baseChild));
        } else {
            merged->AppendChild(baseChild->Clone());
        }
    }
    for (size_t i = 0; i < own.size(); ++i)
        if (!paired[i]) merged->AppendChild(own[i]->Clone());
    return merged;
}

// ---------------------------------------------------------------------------
// LXMLComment

void* LXMLComment::operator new(size_t size) { return PoolNew(CommentPool(), size); }
void LXMLComment::operator delete(void* block, size_t size) { PoolDelete(CommentPool(), block, size); }

const char* LXMLComment::Parse(const char* text) {
    const char* open = std::strstr(text, "<!--");
    if (!open) return Fail(text);
    // The search for the end starts after all four opening characters, so the opening dashes
    // cannot close the comment as well.
    const char* body = open + 4;
    const char* close = std::strstr(body, "-->");
    if (!close) {
        LWARN("LXMLComment::Parse(): comment is not closed\n");
        return Fail(open);
    }
    if (close - body > LStr::kMaxLength) {
        LWARN("LXMLComment::Parse(): comment longer than %d characters\n", LStr::kMaxLength);
        return Fail(open);
    }
    // Stored as written: entities are not decoded, and Write puts the text out without escaping to
    // match.
    m_text.Assign(body, static_cast<int>(close - body));
    return close + 3;
}

bool LXMLComment::Write(LStr& out) const { return Put(out, std::string("<!--") + m_text.c_str() + "-->"); }

bool LXMLComment::WriteIndented(LFile& file, int depth) const {
    return PutFile(file, Tabs(depth) + "<!--" + m_text.c_str() + "-->\n");
}

// ---------------------------------------------------------------------------
// LXMLText

void* LXMLText::operator new(size_t size) { return PoolNew(TextPool(), size); }
void LXMLText::operator delete(void* block, size_t size) { PoolDelete(TextPool(), block, size); }

const char* LXMLText::Parse(const char* text) {
    const char* p = SkipSpace(text);
    // Stops at the first angle bracket or at the end, so space before the closing tag belongs to
    // the text. A text of 1 > 0 is taken as far as the bracket, and the next call refuses it
    // there.
    const char* end = p + std::strcspn(p, "<>");
    // Nothing to take means a stray '<' or '>': refusing it keeps the element
    // parse from looping on the same position.
    if (end == text && *end) {
        LWARN("LXMLText::Parse(): unexpected '%c' in text\n", *end);
        return Fail(end);
    }
    if (!Decode(p, end, true, m_text)) {
        LWARN("LXMLText::Parse(): text longer than %d characters\n", LStr::kMaxLength);
        return Fail(p);
    }
    return end;
}

bool LXMLText::Write(LStr& out) const { return Put(out, Escape(m_text.c_str(), false)); }

bool LXMLText::WriteIndented(LFile& file, int depth) const {
    return PutFile(file, Tabs(depth) + Escape(m_text.c_str(), false));
}

// ---------------------------------------------------------------------------
// LXMLDocument

LXMLDocument::~LXMLDocument() = default;

// The document adds nothing around its children; a declaration skipped by Parse is not written
// back.
bool LXMLDocument::Write(LStr& out) const { return WriteChildren(out); }
bool LXMLDocument::WriteIndented(LFile& file, int depth) const { return WriteChildrenIndented(file, depth); }

// Reads elements and comments at the top level, any number of each, and returns where it stopped,
// which may be before the end of the text. New nodes are appended to those already there, and null
// means that just these were taken out again.
const char* LXMLDocument::Parse(const char* text) {
    LXMLNode* const lastBefore = m_lastChild;
    const char* p = text;
    for (;;) {
        p = SkipSpace(p);
        if (p[0] == '<' && p[1] == '?') {
            const char* close = std::strstr(p + 2, "?>");
            if (!close) {
                LWARN("LXMLDocument::Parse(): declaration is not closed\n");
                p = Fail(p);
                break;
            }
            p = close + 2;
            continue;
        }
        LXMLNode* node = nullptr;
        const char* next = nullptr;
        if (StartsWith(p, "<!--")) {
            node = new LXMLComment();
            next = node->Parse(p);
        } else if (p[0] == '<' && IsNameStart(p[1])) {
            LXMLElement* element = new LXMLElement();
            node = element;
            next = element->ParseAt(p, 1);
        } else {
            break;  // the end of the text, or something that is not ours to read
        }
        if (!next) {
            delete node;
            p = nullptr;
            break;
        }
        AppendChild(node);
        p = next;
    }
    if (!p) {
        // Leave no half-read tree behind: drop what this parse added.
        LXMLNode* first = lastBefore ? lastBefore->GetNextSibling() : m_firstChild;
        while (first) {
            LXMLNode* next = first->GetNextSibling();
            delete first;  // unlinks itself
            first = next;
        }
    }
    return p;
}

bool LXMLDocument::Load() {
    // Earlier content goes first, so every failed load leaves the document without nodes.
    DeleteChildren();
    if (!g_pDataFileSystem) {
        LWARN("LXMLDocument::Load(): no data file system for %s\n", m_fileName.c_str());
        return false;
    }
    LFileSystem::File* file = g_pDataFileSystem->FindFileByPath(m_fileName.c_str());
    if (!file) return false;
    // The scanned size decides the buffer; a file too large for any layout or
    // table is refused before anything is allocated.
    constexpr uint32_t kMaxDocumentBytes = 256u * 1024u * 1024u;
    if (file->m_size > kMaxDocumentBytes) {
        LWARN("LXMLDocument::Load(): %s is %u bytes, more than %u\n", m_fileName.c_str(), file->m_size,
              kMaxDocumentBytes);
        return false;
    }
    // The extra zero byte ends the text: the parser takes no length and stops at a NUL.
    std::vector<char> buffer(static_cast<size_t>(file->m_size) + 1, '\0');
    if (!g_pDataFileSystem->LoadFile(file, buffer.data(), file->m_size)) return false;
    const char* text = buffer.data();
    // A UTF-8 byte order mark from an editor is not part of the document.
    if (file->m_size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    // Clears a position left by an earlier parse on this thread, which could point into a buffer
    // that is gone.
    t_failAt = nullptr;
    const char* stop = Parse(text);
    if (!stop) {
        LWARN("LXMLDocument::Load(): %s is malformed at line %d; not loaded\n", m_fileName.c_str(),
              t_failAt ? LineOf(text, t_failAt) : 0);
        return false;
    }
    // Content before any element is not a document cut short: a file of junk
    // (or one with a NUL among its first bytes) is malformed, not empty.
    const char* end = buffer.data() + file->m_size;
    stop = SkipSpace(stop);
    // Parse stops quietly at anything it does not read. With an element loaded that is accepted;
    // without one it is a refusal unless the stop is the end, so an empty file or one of comments
    // alone loads.
    if (!FirstChildElement() && (stop < end)) {
        LWARN("LXMLDocument::Load(): %s is malformed at line %d; not loaded\n", m_fileName.c_str(),
              LineOf(text, stop));
        // Comments ahead of the stop are already in the tree.
        DeleteChildren();
        return false;
    }
    return true;
}
