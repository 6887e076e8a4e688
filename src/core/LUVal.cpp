/*
 * Keeps one value of varying kind in a small cell and looks after the memory behind it. Each
 * setter frees the old value first, then writes kind and value, so the owned flag describes the
 * current pointer alone. Assign, which also serves copy construction and assignment, duplicates
 * owned strings and typed data, while borrowed strings stay shared and must outlive the cells.
 * Sizes of typed data come from the data-type table, and the two text methods write into the
 * caller's buffer and return it.
 */
#include "core/LUVal.h"

#include <cstdio>
#include <cstring>

#include "core/LDataTypes.h"
#include "core/LStringComposer.h"

namespace {

// Unknown tags give 0, which DataSize passes on and SetTypedData takes as a refusal to copy.
uint32_t TagSize(uint32_t tag) {
    const LDataTypeInfo* info = FindDataTypeInfo(tag);
    return info ? static_cast<uint32_t>(info->size) : 0u;
}

const char* TagText(uint32_t tag, char* buffer) { return DataTypeTagText(tag, buffer); }

}  // namespace

void LUVal::Clear() {
    m_kind = KIND_NONE;
    m_flags = 0;
    m_count = 0;
    m_type = 0;
    m_value.data = nullptr;
    m_extra = 0;
}

void LUVal::Free() {
    if (IsOwned()) {
        if (m_kind == KIND_STRING)
            delete[] const_cast<char*>(m_value.text);
        else if (m_kind == KIND_DATA)
            delete[] static_cast<uint8_t*>(m_value.data);
    }
    // Dropping the pointer and the owned flag together makes a second Free, such as the
    // destructor's, a no-op.
    Clear();
}

uint32_t LUVal::DataSize() const {
    if (m_kind != KIND_DATA) return 0;
    return TagSize(m_type) * (m_count ? m_count : 1u);
}

void LUVal::Assign(const LUVal& other) {
    // Free below would destroy the source as well if both were the same cell.
    if (this == &other) return;
    Free();
    m_kind = other.m_kind;
    m_flags = other.m_flags;
    m_count = other.m_count;
    m_type = other.m_type;
    m_extra = other.m_extra;
    m_value = other.m_value;
    if (m_kind == KIND_STRING && other.IsOwned()) {
        m_value.text = DupText(other.m_value.text);
    } else if (m_kind == KIND_DATA) {
        // Typed data is always copied, so the copy never outlives its source.
        const uint32_t size = other.DataSize();
        uint8_t* block = size ? new uint8_t[size] : nullptr;
        if (block && other.m_value.data) memcpy(block, other.m_value.data, size);
        m_value.data = block;
        // The flags came over from other, so ownership is set anew here: a borrowed block was just
        // copied, and with no block there is nothing to free.
        if (block)
            m_flags |= FLAG_OWNED;
        else
            m_flags &= static_cast<uint8_t>(~FLAG_OWNED);
    }
}

void LUVal::SetInt(int32_t v) {
    Free();
    m_kind = KIND_INT;
    m_value.i = v;
}

void LUVal::SetFloat(float v) {
    Free();
    m_kind = KIND_FLOAT;
    m_value.f = v;
}

void LUVal::SetChar(int32_t code) {
    Free();
    m_kind = KIND_CHAR;
    m_value.i = code;
}

void LUVal::SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Free();
    m_kind = KIND_COLOR;
    // Red 1, green 2, blue 3 and alpha 4 pack to 0x04030201.
    m_value.u = r | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
                (static_cast<uint32_t>(a) << 24);
}

void LUVal::SetString(const char* text, bool own) {
    Free();
    m_kind = KIND_STRING;
    m_value.text = text;
    if (own) m_flags |= FLAG_OWNED;
}

void LUVal::SetPlaceholder(int32_t kind) {
    Free();
    m_kind = KIND_PLACEHOLDER;
    m_value.i = kind;
}

bool LUVal::SetTypedData(uint32_t type, void* data, uint16_t count, bool copy, bool own) {
    // The old value goes first, so data must not point into a block this cell owns.
    Free();
    m_kind = KIND_DATA;
    m_type = type;
    m_count = count;
    if (!copy) {
        m_value.data = data;
        if (own) m_flags |= FLAG_OWNED;
        return true;
    }
    const uint32_t size = DataSize();
    // The cell stays typed data with a null, unowned pointer, so freeing it later is harmless.
    if (!size) return false;
    uint8_t* block = new uint8_t[size];
    if (data)
        memcpy(block, data, size);
    else
        memset(block, 0, size);
    m_value.data = block;
    m_flags |= FLAG_OWNED;
    return true;
}

char* LUVal::DupText(const char* text) {
    if (!text) return nullptr;
    const size_t n = strlen(text);
    char* copy = new char[n + 1];
    memcpy(copy, text, n + 1);
    return copy;
}

const char* LUVal::ToText(char* buffer, int size) const {
    LStringComposer out(buffer, size);
    switch (m_kind) {
        case KIND_INT:
            out.AppendFormat("%d", m_value.i);
            break;
        case KIND_FLOAT:
            out.AppendFormat("%f", static_cast<double>(m_value.f));
            break;
        case KIND_CHAR: {
            const int code = m_value.i & 0xffff;
            if (code == 10)
                out.Append("\\n");
            else if (code == 0)
                out.Append("\\0");
            else
                out.AppendFormat("%c", code);
            break;
        }
        case KIND_COLOR:
            out.AppendFormat("RGBA(%x,%x,%x,%x)", m_value.u & 0xff, (m_value.u >> 8) & 0xff,
                             (m_value.u >> 16) & 0xff, (m_value.u >> 24) & 0xff);
            break;
        case KIND_STRING:
            out.Append(m_value.text ? m_value.text : "[NULL]");
            break;
        case KIND_PLACEHOLDER: {
            static const char kLetters[] = "adfcssv";
            // The doubled percent sign prints one, so kind 3 gives %c and kind 6 gives %v; kinds
            // outside 0 to 6 add nothing.
            if (m_value.i >= 0 && m_value.i <= 6) out.AppendFormat("%%%c", kLetters[m_value.i]);
            break;
        }
        case KIND_DATA: {
            char tag[8];
            out.AppendFormat("%s[%d]", TagText(m_type, tag), static_cast<int>(m_count));
            break;
        }
        default:
            break;
    }
    return buffer;
}

const char* LUVal::TypeName(char* buffer, int size) const {
    static const char* const kNames[] = {"null", "int", "float", "char", "color", "string", "valtype"};
    char tag[8];
    // kNames is indexed by kind, so its order must follow the enum up to KIND_PLACEHOLDER.
    const char* name = m_kind <= KIND_PLACEHOLDER ? kNames[m_kind]
                       : m_kind == KIND_DATA      ? TagText(m_type, tag)
                                                  : "";
    LStringComposer out(buffer, size);
    if (m_count > 0)
        out.AppendFormat("%s[%d]", name, static_cast<int>(m_count));
    else
        out.Append(name);
    return buffer;
}
