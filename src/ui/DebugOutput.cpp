/*
 * Collects debug text during a frame, prints it with the default font and forgets it. The named
 * blocks live in one ordered list, with hash buckets of indices beside it to find a block that is
 * posted again. The profiler's rows are formatted into strings as they arrive and laid out in
 * fixed columns when drawn. Both drawers empty their store even when no font is loaded, so nothing
 * piles up.
 */
#include "ui/DebugOutput.h"

#include <cstdio>
#include <cstring>

#include "core/LConfigValue.h"
#include "core/LHashString.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"

DebugOutput g_debugOutput;
DebugPrinter g_debugPrinter;

namespace {

// The interface's font for debug text; null before the font sets load.
Quarn3D_Font* DebugFont() { return GetDefaultFont(); }

// Call site: the interface's fixed debug text colour; white until the
// interface exists.
void SetDebugColour(Quarn3D_Font* font) {
    font->m_textColor = {1.0f, 1.0f, 1.0f};
    font->m_textAlpha = 1.0f;
}

}  // namespace

void DebugOutput::Init() {
    m_x = kLeft;
    m_y = kTop;
}

// List and buckets must be emptied together, as the buckets hold positions in the list.
void DebugOutput::CleanUp() {
    m_order.clear();
    for (std::vector<int>& b : m_buckets) b.clear();
}

int DebugOutput::Bucket(const char* name, int32_t key) {
    // The name's hash byte plus the key (the byte wraps before the sum).
    return int(((LHashStringShiftXor(name) & 0xffu) + uint32_t(key)) & (kBucketCount - 1));
}

void DebugOutput::SetLines(std::vector<Line> lines, const char* name, int32_t key) {
    if (!name) name = "";
    std::vector<int>& bucket = m_buckets[Bucket(name, key)];
    for (int index : bucket) {
        Entry& e = m_order[size_t(index)];
        if (e.key == key && e.name == name) {
            e.lines = std::move(lines);
            // A repeated post keeps its first place in the column.
            return;
        }
    }
    bucket.push_back(int(m_order.size()));
    m_order.push_back(Entry{name, key, std::move(lines)});
}

void DebugOutput::Draw() {
    if (Quarn3D_Font* font = DebugFont()) {
        SetDebugColour(font);
        float y = m_y;
        for (const Entry& e : m_order) {
            for (const Line& l : e.lines) font->Print({l.offset + m_x, y}, "%s", l.text.c_str());
            // One step per block, not per line: a block's lines share a row and are set apart by
            // their offsets.
            y += font->GetLineHeight();
        }
    }
    CleanUp();
}

void DebugOutputPrint(const char* text, const char* name, int32_t key) {
    std::vector<DebugOutput::Line> lines(1);
    lines[0].text = text ? text : "";
    g_debugOutput.SetLines(std::move(lines), name, key);
}

void DebugPrinter::AddRow(const DebugCell* cells, int count, const char*, int) {
    // Rows past the 120th are dropped until Draw empties the table.
    if (!g_bProfileDisplay || m_rowCount >= kMaxRows) return;
    std::vector<std::string>& row = m_rows[m_rowCount++];
    row.clear();
    char buffer[64];
    for (int i = 0; cells && i < count; ++i) {
        const DebugCell& c = cells[i];
        switch (c.m_kind) {
            case DebugCell::KIND_INT:
                std::snprintf(buffer, sizeof(buffer), "%6d", c.m_value.i);
                row.emplace_back(buffer);
                break;
            case DebugCell::KIND_FLOAT:
                // The largest float needs 43 characters in this format, so the buffer holds it.
                std::snprintf(buffer, sizeof(buffer), "%10.2f", double(c.m_value.f));
                row.emplace_back(buffer);
                break;
            case DebugCell::KIND_TEXT: {
                const char* t = c.m_value.text ? c.m_value.text : "";
                row.emplace_back(t, strnlen(t, kTextCellLength));
                break;
            }
            default:
                // An unknown kind still takes a cell, so later cells keep their columns.
                row.emplace_back();
                break;
        }
    }
}

void DebugPrinter::Draw() {
    // Call site: the render frame draws the printer each frame while
    // "g_bProfileDisplay" is set.
    if (Quarn3D_Font* font = DebugFont()) {
        SetDebugColour(font);
        float y = kTop;
        for (int r = 0; r < m_rowCount; ++r) {
            float x = kLeft;
            for (const std::string& cell : m_rows[r]) {
                font->Print({x, y}, "%s", cell.c_str());
                x += kColumnStep;
            }
            y += font->GetLineHeight();
        }
    }
    for (int r = 0; r < m_rowCount; ++r) m_rows[r].clear();
    m_rowCount = 0;
}
