// Two on-screen debugging aids. DebugOutput: named blocks of text lines any
// code may post during a frame; the frame's blocks are drawn as a column and
// then forgotten. DebugPrinter: the profiler's table of formatted rows, kept
// and drawn only while "g_bProfileDisplay" is set.
//
// Main thread only. Presentation state: never read by the simulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Profile.h"
#include "object/GameFeature.h"

// "g_bProfileDisplay" (the world's frame): the profiler's rows are kept and drawn.
extern int g_bProfileDisplay;

class DebugOutput : public GameFeature {
public:
    struct Line {
        std::string text;
        float offset = 0.0f;
    };

    static constexpr int kBucketCount = 64;
    static constexpr float kLeft = 400.0f;
    static constexpr float kTop = 45.0f;

    const char* GetFeatureName() const override { return "DebugOutput"; }
    // The feature's initialisation: the column's left edge and top.
    void SystemOpen() override { Init(); }
    // The feature's clean-up: every entry is dropped.
    void SystemClose() override { CleanUp(); }
    void Render(Quarn3D_Camera*, bool) override { Draw(); }

    void Init();
    void CleanUp();
    // Replaces the lines of this frame's entry (name, key), or adds one at the
    // end. The name is copied: callers may post from a buffer of their own.
    void SetLines(std::vector<Line> lines, const char* name, int32_t key);
    // Draws every entry, one row each in posting order, then forgets them.
    void Draw();

    int GetEntryCount() const { return int(m_order.size()); }
    static int Bucket(const char* name, int32_t key);

private:
    struct Entry {
        std::string name;
        int32_t key = 0;
        std::vector<Line> lines;
    };
    std::vector<Entry> m_order;
    // Indices into m_order.
    std::vector<int> m_buckets[kBucketCount];
    float m_x = kLeft;
    float m_y = kTop;
};

extern DebugOutput g_debugOutput;

// Posts a one-line block under (name, key) on the global debug output.
void DebugOutputPrint(const char* text, const char* name, int32_t key);

class DebugPrinter : public IDebugOutput {
public:
    static constexpr int kMaxRows = 120;
    static constexpr int kTextCellLength = 24;
    static constexpr float kLeft = 5.0f;
    static constexpr float kTop = 20.0f;
    static constexpr float kColumnStep = 220.0f;

    void AddRow(const DebugCell* cells, int count, const char* sourceFile, int line) override;
    void Draw() override;

    int GetRowCount() const { return m_rowCount; }
    const std::vector<std::string>& GetRow(int row) const { return m_rows[row]; }

private:
    std::vector<std::string> m_rows[kMaxRows];
    int m_rowCount = 0;
};

extern DebugPrinter g_debugPrinter;
