// A typed value cell: the tokens of the hand parser and the values of its
// symbols. Holds an integer, a float, a character, a colour, a string, a
// placeholder or typed data (a data-type tag and an element count).
#pragma once

#include <cstdint>

class LUVal {
public:
    enum Kind : uint8_t {
        KIND_NONE = 0,
        KIND_INT = 1,
        KIND_FLOAT = 2,
        KIND_CHAR = 3,
        KIND_COLOR = 4,  // red in the low byte, then green, blue, alpha
        KIND_STRING = 5,
        KIND_PLACEHOLDER = 6,  // the value is the kind it stands for
        KIND_DATA = 7,         // typed data: m_type, m_count
    };
    static constexpr uint8_t FLAG_OWNED = 0x80;  // the string or data is freed with the cell

    union Value {
        int32_t i;
        uint32_t u;
        float f;
        const char* text;
        void* data;
    };

    LUVal() { Clear(); }
    LUVal(const LUVal& other) {
        Clear();
        Assign(other);
    }
    LUVal& operator=(const LUVal& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    ~LUVal() { Free(); }

    // Every field 0 (kind none); owned data is not freed (see Free).
    void Clear();
    // Frees owned data, then clears.
    void Free();
    // Deep-copies owned strings and all typed data; borrowed pointers stay shared.
    void Assign(const LUVal& other);

    void SetInt(int32_t v);
    void SetFloat(float v);
    void SetChar(int32_t code);
    void SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Borrowed text unless own is set (then it must come from DupText).
    void SetString(const char* text, bool own = false);
    void SetPlaceholder(int32_t kind);
    // copy: count (at least 1) x the tag's size bytes copied into an owned
    // block; otherwise points at data, owning it only with own (new uint8_t[]).
    // False when the tag is unknown and a copy was asked for.
    bool SetTypedData(uint32_t type, void* data, uint16_t count, bool copy, bool own);

    // A heap copy of text (null for null); free with delete[].
    static char* DupText(const char* text);

    // Writes the value as text ("%d", "%f", "RGBA(%x,%x,%x,%x)", ...).
    const char* ToText(char* buffer, int size) const;
    // "int", "float", ... or the tag's text; "%s[%d]" with a count.
    const char* TypeName(char* buffer, int size) const;

    bool IsOwned() const { return (m_flags & FLAG_OWNED) != 0; }
    // Bytes of typed data: count (0 counts as 1) x the tag's size; 0 when unknown.
    uint32_t DataSize() const;

    uint8_t m_kind;
    uint8_t m_flags;
    uint16_t m_count;
    uint32_t m_type;
    Value m_value;
    uint32_t m_extra;
};
