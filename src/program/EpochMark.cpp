/*
 * Converts calendar values from text and back.
 */
#include "program/EpochMark.h"

#include <cstdlib>

// Null gives 0; characters after the number are ignored.
EpochMark::EpochMark(const char* text) : m_value(text ? float(std::strtod(text, nullptr)) : 0.0f) {}

LStr EpochMark::ToText() const {
    LStr text;
    text.Format("%5.1f", double(m_value));
    return text;
}
