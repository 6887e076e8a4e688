// The game's calendar value: one float, shown with one decimal.
#pragma once

#include "core/LStr.h"
#include "services/File.h"
#include "services/FileReader.h"

class EpochMark {
public:
    EpochMark() = default;
    explicit EpochMark(float value) : m_value(value) {}
    // A decimal number, read locale-free; text that is no number gives 0.
    explicit EpochMark(const char* text);

    float GetValue() const { return m_value; }
    void Add(float delta) { m_value += delta; }
    // "%5.1f": at least five characters, never cut.
    LStr ToText() const;

    bool Save(FileWriter& writer) const { return FileWriteFloat(writer, m_value, "Undef_EpochMark"); }
    bool Load(FileReader& reader) { return FileReadFloat(reader, m_value); }

private:
    float m_value = 0.0f;
};
