// A small XML reader and writer: documents are read whole from the data file
// system and parsed into a tree of elements (with attributes), texts and
// comments. The reader takes the subset the game's files use: an optional
// declaration between "<?" and "?>", comments, elements with double-quoted
// attributes, and text with the five standard entities. Elements can be
// cloned, and merged so that an overriding layout lies over a base layout.
//
// Parsed text is untrusted: nesting depth, text and attribute sizes are
// bounded, and malformed input is refused with a log line and a null parse
// result (a document that fails to parse is left empty).
//
// Nodes come from per-class pools (new and delete of every node and attribute
// go to them). Threads: allocation is thread-safe through the pools' locks; a
// tree belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LStr.h"

class LFile;
class LXMLElement;

class LXMLNode {
public:
    enum Type : int32_t {
        TYPE_DOCUMENT = 0,
        TYPE_ELEMENT = 1,
        TYPE_COMMENT = 2,
        TYPE_TEXT = 3,
    };

    // Deepest nesting of elements the parser accepts.
    static constexpr int kMaxDepth = 256;

    LXMLNode() : LXMLNode(TYPE_DOCUMENT) {}
    // Destroys every child; a node still linked to a parent unlinks itself.
    virtual ~LXMLNode();
    LXMLNode(const LXMLNode&) = delete;
    LXMLNode& operator=(const LXMLNode&) = delete;

    // Writes the node with depth tabs of indentation into file. False when a
    // write fell short.
    virtual bool WriteIndented(LFile& file, int depth) const;
    // Appends the compact text of the node to out. False (out holding what
    // fitted) when the text would pass LStr::kMaxLength.
    virtual bool Write(LStr& out) const;
    // Parses the node from a zero-terminated text; the position after it, or
    // null when the text is malformed. A plain node has no text form.
    virtual const char* Parse(const char* text);

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // Links node as the last child, unlinking it from a former parent first.
    // False for null, for this node and for an ancestor of this node.
    bool AppendChild(LXMLNode* node);
    // Unlinks a child (the caller owns it then); false when it is not one.
    bool RemoveChild(LXMLNode* node);
    void DeleteChildren();

    LXMLElement* FirstChildElement() const;
    LXMLElement* NextSiblingElement() const;
    // First child element of exactly that name.
    LXMLElement* FindChildElement(const char* name) const;
    // The text of the first text child; false when there is none.
    bool GetText(LStr& out) const;

    int32_t GetType() const { return m_type; }
    LXMLNode* GetParent() const { return m_parent; }
    LXMLNode* GetFirstChild() const { return m_firstChild; }
    LXMLNode* GetLastChild() const { return m_lastChild; }
    LXMLNode* GetPrevSibling() const { return m_prevSibling; }
    LXMLNode* GetNextSibling() const { return m_nextSibling; }

protected:
    explicit LXMLNode(int32_t type)
        : m_parent(nullptr),
          m_firstChild(nullptr),
          m_lastChild(nullptr),
          m_prevSibling(nullptr),
          m_nextSibling(nullptr),
          m_type(type) {}

    bool WriteChildren(LStr& out) const;
    bool WriteChildrenIndented(LFile& file, int depth) const;

    LXMLNode* m_parent;
    LXMLNode* m_firstChild;
    LXMLNode* m_lastChild;
    LXMLNode* m_prevSibling;
    LXMLNode* m_nextSibling;
    int32_t m_type;
};

class LXMLAttribute {
public:
    LXMLAttribute(const char* name, const char* value) : m_name(name), m_value(value) {}
    virtual ~LXMLAttribute() = default;
    LXMLAttribute(const LXMLAttribute&) = delete;
    LXMLAttribute& operator=(const LXMLAttribute&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    const char* GetName() const { return m_name.c_str(); }
    // Never null; "" for a missing value.
    const char* GetValue() const { return m_value.c_str(); }
    bool HasValue() const { return m_value.HasBuffer(); }
    void SetValue(const char* value) { m_value.Set(value); }

    // Decimal as atoi reads it (leading blanks, a sign, digits); 0 for a
    // missing value. Locale-free.
    int GetInt() const;
    // As atof reads it, always with '.' as decimal point; 0 for a missing value.
    float GetFloat() const;
    // "true" / "false" in any case, otherwise GetInt() != 0; false when missing.
    bool GetBool() const;

    LXMLAttribute* GetPrev() const { return m_prev; }
    LXMLAttribute* GetNext() const { return m_next; }

private:
    friend class LXMLElement;

    LStr m_name;
    LStr m_value;
    LXMLAttribute* m_prev = nullptr;
    LXMLAttribute* m_next = nullptr;
};

class LXMLElement : public LXMLNode {
public:
    explicit LXMLElement(const char* name = nullptr) : LXMLNode(TYPE_ELEMENT), m_name(name) {}
    ~LXMLElement() override;

    bool WriteIndented(LFile& file, int depth) const override;
    bool Write(LStr& out) const override;
    const char* Parse(const char* text) override;
    // A new element with the same name, copies of the attributes in order and,
    // recursively, of the child elements and texts (comments are not copied).
    virtual LXMLElement* Clone() const;

    // This element laid over base (see the .cpp); a new element the caller
    // owns. A null base gives Clone().
    LXMLElement* Merge(const LXMLElement* base) const;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name.Set(name); }

    // Attribute names are compared exactly.
    LXMLAttribute* FindAttribute(const char* name) const;
    LXMLAttribute* FirstAttribute() const { return m_firstAttribute; }
    const char* GetAttribute(const char* name, const char* defaultValue) const;
    int GetAttributeInt(const char* name, int defaultValue) const;
    float GetAttributeFloat(const char* name, float defaultValue) const;
    bool GetAttributeBool(const char* name, bool defaultValue) const;

    // Changes an existing attribute's value or appends a new attribute.
    void SetAttribute(const char* name, const char* value);
    void SetAttributeInt(const char* name, int value);      // "%d"
    void SetAttributeFloat(const char* name, float value);  // "%f"
    void SetAttributeBool(const char* name, bool value);    // "true" / "false"

private:
    friend class LXMLDocument;

    const char* ParseAt(const char* text, int depth);
    void AppendAttribute(LXMLAttribute* attribute);
    bool WriteOpenTag(LStr& out) const;

    LStr m_name;
    LXMLAttribute* m_firstAttribute = nullptr;
    LXMLAttribute* m_lastAttribute = nullptr;
};

// A node that is its text alone: a comment or a run of character data.
class LXMLTextNode : public LXMLNode {
public:
    const char* GetText() const { return m_text.c_str(); }
    void SetText(const char* text) { m_text.Set(text); }

protected:
    LXMLTextNode(int32_t type, const char* text) : LXMLNode(type), m_text(text) {}

    LStr m_text;
};

class LXMLComment : public LXMLTextNode {
public:
    explicit LXMLComment(const char* text = nullptr) : LXMLTextNode(TYPE_COMMENT, text) {}

    bool WriteIndented(LFile& file, int depth) const override;
    bool Write(LStr& out) const override;
    const char* Parse(const char* text) override;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
};

class LXMLText : public LXMLTextNode {
public:
    explicit LXMLText(const char* text = nullptr) : LXMLTextNode(TYPE_TEXT, text) {}

    bool WriteIndented(LFile& file, int depth) const override;
    // Writes '&', '<' and '>' as entities, so the text reads back unchanged.
    bool Write(LStr& out) const override;
    const char* Parse(const char* text) override;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
};

class LXMLDocument : public LXMLNode {
public:
    explicit LXMLDocument(const char* fileName = nullptr) : LXMLNode(TYPE_DOCUMENT), m_fileName(fileName) {}
    ~LXMLDocument() override;

    bool WriteIndented(LFile& file, int depth) const override;
    bool Write(LStr& out) const override;
    // Declarations, comments and elements until the end of the text or until
    // something else follows. Null (the document left empty) when a node is
    // malformed.
    const char* Parse(const char* text) override;

    // Clears the tree, finds the file in the data file system (by path or bare
    // name) and parses it. False when it is missing, unreadable or malformed;
    // the document is then empty.
    bool Load();

    const char* GetFileName() const { return m_fileName.c_str(); }
    void SetFileName(const char* fileName) { m_fileName.Set(fileName); }

private:
    LStr m_fileName;
};
