/*
 * Fills a caller's buffer from front to back. Reset lays the zeroed top-level record at the start,
 * then Align and Alloc advance one position through the space behind it. PushObject saves the
 * current base and class on a fixed stack and makes a nested object current. PopObject restores
 * the outer pair but leaves the position alone, since the nested bytes stay in the block.
 */
#include "core/LDataClassPacker.h"

#include <cstring>

#include "core/LDataClass.h"

LDataClassPacker::LDataClassPacker(void* buffer, int32_t capacity, const LDataClass* dataClass)
    : m_buffer(static_cast<uint8_t*>(buffer)),
      m_capacity(buffer && capacity > 0 ? capacity : 0),
      m_base(m_buffer),
      m_position(m_buffer),
      m_topClass(dataClass),
      m_class(dataClass) {
    Reset();
}

bool LDataClassPacker::Reset() {
    m_depth = 0;
    m_class = m_topClass;
    m_base = m_buffer;
    m_position = m_buffer;
    m_overflow = false;
    const int32_t size = m_class ? m_class->GetSize() : 0;
    if (!HasRoom(size)) {
        m_overflow = true;
        return false;
    }
    if (size > 0) std::memset(m_base, 0, size_t(size));
    m_position = m_base + size;
    return true;
}

bool LDataClassPacker::Align(int32_t n) {
    if (n <= 1) return true;
    const uintptr_t at = reinterpret_cast<uintptr_t>(m_position);
    // The outer modulo turns a full step into none: with n 8, address 13 needs 8 - 5 = 3 bytes and
    // address 16 needs 8 % 8 = 0.
    const int32_t pad = int32_t((uintptr_t(n) - at % uintptr_t(n)) % uintptr_t(n));
    if (!HasRoom(pad)) {
        m_overflow = true;
        return false;
    }
    std::memset(m_position, 0, size_t(pad));
    m_position += pad;
    return true;
}

void* LDataClassPacker::Alloc(int32_t n) {
    if (!HasRoom(n)) {
        m_overflow = true;
        return nullptr;
    }
    // Unlike Reset, Align and PushObject, this hands out the bytes uncleared.
    uint8_t* at = m_position;
    m_position += n;
    return at;
}

void* LDataClassPacker::PushObject(const LDataClass* dataClass) {
    if (!dataClass) return nullptr;
    // Align may have moved the position before a later test fails; putting it back means a refused
    // push takes no space.
    uint8_t* const oldPosition = m_position;
    const int32_t alignment = dataClass->GetAlignment() > 4 ? dataClass->GetAlignment() : 4;
    if (!Align(alignment) || !HasRoom(dataClass->GetSize()) || m_depth >= kMaxDepth) {
        m_position = oldPosition;
        m_overflow = true;
        return nullptr;
    }
    m_stack[m_depth++] = Saved{m_base, m_class};
    m_base = m_position;
    std::memset(m_base, 0, size_t(dataClass->GetSize()));
    m_position += dataClass->GetSize();
    m_class = dataClass;
    return m_base;
}

void LDataClassPacker::PopObject() {
    if (m_depth == 0) return;
    --m_depth;
    m_base = m_stack[m_depth].m_base;
    m_class = m_stack[m_depth].m_class;
}
