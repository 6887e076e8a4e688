// The profiler: times each rendered frame, keeps the longest, sends both to
// the on-screen debug printer and writes timing reports to the log source
// "Profile", every few seconds (Autolog) or for each frame above a threshold
// (Autolog Trigger). Driven by the "PROF" commands of the config files.
//
// Main thread only. Presentation state: never read by the simulation.
#pragma once

#include <cstdint>

#include "core/LConfig.h"

// One cell of a debug-printer row: kind 0 int, 1 float, 2 text; the column
// hint is advisory (the printer lays cells out itself).
struct DebugCell {
    enum Kind : int32_t { KIND_INT = 0, KIND_FLOAT = 1, KIND_TEXT = 2 };
    int32_t m_kind;
    int32_t m_hint;
    union {
        int32_t i;
        float f;
        const char* text;
    } m_value;
};

// A sink of formatted rows (the on-screen debug printer is one).
class IDebugOutput {
public:
    virtual void AddRow(const DebugCell* cells, int count, const char* sourceFile, int line) = 0;
    virtual void Draw() = 0;
    virtual ~IDebugOutput() = default;
};

extern float s_profileTriggerFrameTime;   // ms; Autolog Trigger reports frames above it
extern float s_profileMinSlotTimeForLog;  // ms; the least scope time a report line shows
extern int s_profileAccum;                // adds the accumulation columns

namespace Profile {

constexpr int kRingSize = 10;

// One profiling scope.
struct SlotInfo {
    const char* m_name;
    const char* m_file;
    int32_t m_line;
    uint8_t* m_enable;  // two bytes: enabled, children
};

// Times of one scope in one frame of the ring, in milliseconds.
struct TimingInfo {
    double m_total;
    double m_exclusive;
};

// Once at start-up with null (starts the time base), then at the start of
// every frame with the debug printer.
void Frame(IDebugOutput* printer);
// Empties the scope tables.
void Release();
void ResetMaxFrameTime();
// Stats display on; toggles every scope whose name begins with prefix.
void EnableStats(const char* prefix);
void EnableAll();
void ToggleChildren();
void SetAutolog(double seconds);
void ArmTrigger();
void SetDisplaySuppressed(uint8_t suppressed);
bool IsDisplaySuppressed();

// Adds a scope to the tables; enable points at its two enable bytes. Returns
// the scope's index.
int RegisterSlot(const char* name, const char* file, int line, uint8_t* enable);
// Adds one call of a scope to the current frame of the ring.
void RecordSlot(int slot, double totalMs, double exclusiveMs);
int GetSlotCount();

double GetLongestFrameTime();
double GetLastFrameTime();
// Milliseconds per counter tick, measured across the last two frames; 0
// until two frames have been measured.
double GetMsPerTick();

// Test seam: the seconds clock and the counter the frame timing reads (null
// restores LTimeSeconds and the platform's performance counter). Also
// forgets the previous frame and every switch, as at start.
using SecondsFn = double (*)();
using CounterFn = int64_t (*)();
void ResetForTest(SecondsFn seconds, CounterFn counter);

}  // namespace Profile

// The "PROF" handler of the config files.
class ProfileConfigHandler : public LConfig {
public:
    ProfileConfigHandler();
    bool ParseCommand(LHandParser& parser) override;

    bool IsOn() const { return m_on != 0; }
    void SetOn(bool on) { m_on = on ? 1 : 0; }

private:
    uint8_t m_on;
};

extern ProfileConfigHandler g_profileConfigHandler;
