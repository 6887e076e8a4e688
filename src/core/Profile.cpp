/*
 * Measures the time between successive Frame calls and keeps scope times in a ring of kRingSize
 * frames, beside running maxima and sums. RegisterSlot gives a scope its place in the tables, and
 * RecordSlot adds calls to the current ring entry. Frame then shows the frame times, writes a
 * report if one is due, and only afterwards moves the ring on and clears the entry it reaches. The
 * config handler at the end turns command words into calls that flip the switches kept here.
 */
#include "core/Profile.h"

#include <cstring>

#include "core/LConfigValue.h"
#include "core/LDynArray.h"
#include "core/LHandParser.h"
#include "core/LLog.h"
#include "platform/PlatTime.h"

LCONFIG_DEFINE_INT(s_profileAccum, 0, false);
LCONFIG_DEFINE_FLOAT(s_profileTriggerFrameTime, 100.0f, false);
LCONFIG_DEFINE_FLOAT(s_profileMinSlotTimeForLog, 1.0f, false);

ProfileConfigHandler g_profileConfigHandler;

namespace {

LogSource s_log("Profile");

// Per scope: four doubles (max total, max exclusive, accumulated total,
// accumulated exclusive) and two ints (max count, accumulated count).
enum { STAT_MAX_TOTAL, STAT_MAX_EXCL, STAT_ACC_TOTAL, STAT_ACC_EXCL, STAT_DOUBLES };
enum { STAT_MAX_COUNT, STAT_ACC_COUNT, STAT_INTS };

// The tables run in parallel: a slot index times the table's stride finds its first entry, so slot
// 2 owns s_timing[20] to s_timing[29]. They must grow together. s_order holds slot indices in the
// order a report lists them.
LGlobalDynArray<Profile::SlotInfo> s_slots;
LGlobalDynArray<int> s_order;
LGlobalDynArray<Profile::TimingInfo> s_timing;  // slot * kRingSize + ring index
LGlobalDynArray<int> s_counts;                  // slot * kRingSize + ring index
LGlobalDynArray<double> s_statDoubles;          // slot * STAT_DOUBLES + stat
LGlobalDynArray<int> s_statInts;                // slot * STAT_INTS + stat

int64_t PlatformCounter() { return plat::QueryPerformanceCounter(); }

Profile::SecondsFn s_secondsFn = &LTimeSeconds;
Profile::CounterFn s_counterFn = &PlatformCounter;

double s_lastSeconds = 0.0;
int64_t s_lastCounter = 0;
// False until Frame has taken a first time; without it the first frame would be measured from
// zero.
bool s_haveLast = false;
double s_msPerTick = 0.0;
double s_lastFrameTime = 0.0;
double s_longestFrameTime = 0.0;
int s_ringIndex = 0;

uint8_t s_showAll = 0;
uint8_t s_statsDisplay = 0;
uint8_t s_displaySuppressed = 0;
uint8_t s_children = 0;
uint8_t s_autologArmed = 0;
double s_autologInterval = 0.0;
double s_lastAutolog = 0.0;
uint8_t s_triggerArmed = 0;

// Folds ASCII letters only. An empty prefix matches every text, and a text shorter than the prefix
// stops at its terminator, which differs from the prefix character there.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        int a = static_cast<unsigned char>(*text);
        int b = static_cast<unsigned char>(*prefix);
        if (a >= 'a' && a <= 'z') a -= 'a' - 'A';
        if (b >= 'a' && b <= 'z') b -= 'a' - 'A';
        if (a != b) return false;
    }
    return true;
}

// The cell keeps the pointer and not the characters, so the text must live as long as the cell is
// read.
DebugCell TextCell(const char* text, int hint) {
    DebugCell cell{};
    cell.m_kind = DebugCell::KIND_TEXT;
    cell.m_hint = hint;
    cell.m_value.text = text;
    return cell;
}

DebugCell FloatCell(double value, int hint) {
    DebugCell cell{};
    cell.m_kind = DebugCell::KIND_FLOAT;
    cell.m_hint = hint;
    cell.m_value.f = static_cast<float>(value);
    return cell;
}

void SendRows(IDebugOutput* printer, double frameTime) {
    const DebugCell frameRow[] = {
        TextCell("Total frame time (last):", 0),
        FloatCell(frameTime, 250),
        TextCell("(max):", 325),
        FloatCell(s_longestFrameTime, 400),
    };
    printer->AddRow(frameRow, 4, __FILE__, __LINE__);

    const DebugCell headerRow[] = {
        TextCell("Scope:", 0),      TextCell("Total:", 250),    TextCell("Exclusive:", 325),
        TextCell("Count:", 400),    TextCell("MaxTot:", 475),   TextCell("MaxExc:", 550),
        TextCell("MaxCnt:", 615),   TextCell("AccumTot:", 680), TextCell("AccumEx:", 755),
        TextCell("AccumCnt:", 830),
    };
    // The last three cells are the accumulation columns; sending seven cells instead of ten leaves
    // them out.
    printer->AddRow(headerRow, s_profileAccum ? 10 : 7, __FILE__, __LINE__);
}

// Reads the ring entry at s_ringIndex, so it has to run before Frame advances the index, or it
// would print the cleared entry.
void Report(double now, double frameTime) {
    LLOG_LOG(s_log, "Profile at: %f  (frame time: %8.2f)\n", now, frameTime);
    LLOG_LOG(
        s_log,
        "SLOTNAME                       TOTAL   EXCLUS  COUNT  MAXTOTAL  MAXEXCL MAXCOUNT    ACCTOTAL    "
        "ACCEXCL ACCCOUNT\n");
    for (int k = 0; k < s_order.Count(); ++k) {
        const int slot = s_order[k];
        if (slot < 0 || slot >= s_slots.Count()) continue;
        const Profile::SlotInfo& info = s_slots[slot];
        // A scope without enable bytes is never listed.
        if (!info.m_enable || !info.m_enable[0]) continue;
        const Profile::TimingInfo& timing = s_timing[slot * Profile::kRingSize + s_ringIndex];
        if (timing.m_total < s_profileMinSlotTimeForLog) continue;
        const double* stats = &s_statDoubles[slot * STAT_DOUBLES];
        const int* counts = &s_statInts[slot * STAT_INTS];
        // The name is padded or cut to 27 characters so that the columns stay under the headings.
        LLOG_LOG(s_log, "%-27.27s%8.2f %8.2f %6d  %8.2f %8.2f   %6d  %10.2f %10.2f %8d\n",
                 info.m_name ? info.m_name : "", timing.m_total, timing.m_exclusive,
                 s_counts[slot * Profile::kRingSize + s_ringIndex], stats[STAT_MAX_TOTAL],
                 stats[STAT_MAX_EXCL], counts[STAT_MAX_COUNT], stats[STAT_ACC_TOTAL], stats[STAT_ACC_EXCL],
                 counts[STAT_ACC_COUNT]);
    }
    LLOG_LOG(s_log, "\n");
}

}  // namespace

namespace Profile {

void Frame(IDebugOutput* printer) {
    // Until EnableAll, or EnableStats with a scope registered, nothing is measured and the ring
    // stands still, so RecordSlot keeps adding to the same entry.
    if (!s_showAll && (!s_statsDisplay || s_slots.Count() == 0)) return;

    const double now = s_secondsFn();
    const int64_t counter = s_counterFn();
    double frameTime = 0.0;
    // Cleared first, so a first frame or a counter that has not advanced gives 0 and not an old
    // ratio. 16 ms over 160000 ticks gives 0.0001 ms per tick.
    s_msPerTick = 0.0;
    if (s_haveLast) {
        frameTime = (now - s_lastSeconds) * 1000.0;
        const int64_t ticks = counter - s_lastCounter;
        if (ticks > 0) s_msPerTick = frameTime / static_cast<double>(ticks);
    }
    s_lastSeconds = now;
    s_lastCounter = counter;
    s_haveLast = true;
    s_lastFrameTime = frameTime;
    if (frameTime > s_longestFrameTime) s_longestFrameTime = frameTime;

    // Suppressing the display or passing null skips only the rows; timing and reports go on.
    if (!s_displaySuppressed && printer) SendRows(printer, frameTime);

    bool report = false;
    if (s_autologArmed && now >= s_lastAutolog + s_autologInterval) {
        report = true;
        const double next = s_lastAutolog + s_autologInterval;
        // The condition above means now is at least next, so the interval restarts from now and
        // missed reports are not made up: with interval 5 and last report at 10, a frame at 17
        // reports once and the next is due at 22.
        s_lastAutolog = now > next ? now : next;
    }
    // Strictly above the threshold: at 100 ms, a frame of exactly 100 ms does not report. When the
    // interval is also due, one report still serves both.
    if (s_triggerArmed && s_profileTriggerFrameTime < frameTime) report = true;
    if (report) Report(now, frameTime);

    // The entry reached holds times from kRingSize frames ago; it must be zeroed because
    // RecordSlot adds to what is there.
    s_ringIndex = (s_ringIndex + 1) % kRingSize;
    for (int slot = 0; slot < s_slots.Count(); ++slot) {
        s_timing[slot * kRingSize + s_ringIndex] = TimingInfo{0.0, 0.0};
        s_counts[slot * kRingSize + s_ringIndex] = 0;
    }
}

// Indices handed out earlier stop being valid; while the tables are empty RecordSlot drops them as
// out of range. The switches and the ring index are kept.
void Release() {
    s_slots.Cleanup();
    s_order.Cleanup();
    s_timing.Cleanup();
    s_counts.Cleanup();
    s_statDoubles.Cleanup();
    s_statInts.Cleanup();
}

// Clears the accumulated times and counts of every scope as well as the maxima. The ring entries
// keep their values.
void ResetMaxFrameTime() {
    s_longestFrameTime = 0.0;
    for (double& value : s_statDoubles) value = 0.0;
    for (int& value : s_statInts) value = 0;
}

void EnableStats(const char* prefix) {
    s_statsDisplay = 1;
    // Null only turns the display on and leaves the scopes alone.
    if (!prefix) return;
    // A toggle and not a set: a second call with the same prefix restores the enable bytes, and
    // scopes already on are turned off.
    for (SlotInfo& slot : s_slots)
        if (slot.m_enable && slot.m_name && StartsWithNoCase(slot.m_name, prefix)) slot.m_enable[0] ^= 1;
}

void EnableAll() { s_showAll = 1; }
void ToggleChildren() { s_children ^= 1; }

void SetAutolog(double seconds) {
    s_autologArmed = 1;
    s_autologInterval = seconds;
    // Counting from now puts the first report one full interval away.
    s_lastAutolog = s_secondsFn();
}

void ArmTrigger() { s_triggerArmed = 1; }
void SetDisplaySuppressed(uint8_t suppressed) { s_displaySuppressed = suppressed; }
bool IsDisplaySuppressed() { return s_displaySuppressed != 0; }

// Only the pointers are stored, so name, file and the enable bytes must outlive the tables. The
// result is negative when a table could not grow, and RecordSlot ignores such an index.
int RegisterSlot(const char* name, const char* file, int line, uint8_t* enable) {
    const int slot = s_slots.Add(SlotInfo{name, file, line, enable});
    if (slot < 0) return -1;
    s_order.Add(slot);
    const int timing = s_timing.Extend(kRingSize);
    const int counts = s_counts.Extend(kRingSize);
    const int doubles = s_statDoubles.Extend(STAT_DOUBLES);
    const int ints = s_statInts.Extend(STAT_INTS);
    if (timing < 0 || counts < 0 || doubles < 0 || ints < 0) return -1;
    for (int i = 0; i < kRingSize; ++i) {
        s_timing[timing + i] = TimingInfo{0.0, 0.0};
        s_counts[counts + i] = 0;
    }
    for (int i = 0; i < STAT_DOUBLES; ++i) s_statDoubles[doubles + i] = 0.0;
    for (int i = 0; i < STAT_INTS; ++i) s_statInts[ints + i] = 0;
    return slot;
}

void RecordSlot(int slot, double totalMs, double exclusiveMs) {
    if (slot < 0 || slot >= s_slots.Count()) return;
    TimingInfo& timing = s_timing[slot * kRingSize + s_ringIndex];
    int& count = s_counts[slot * kRingSize + s_ringIndex];
    timing.m_total += totalMs;
    timing.m_exclusive += exclusiveMs;
    ++count;
    double* stats = &s_statDoubles[slot * STAT_DOUBLES];
    int* counts = &s_statInts[slot * STAT_INTS];
    // Compared after the additions, so the maxima are per frame and not per call: calls of 3 ms
    // and 4 ms in one frame give a maximum total of 7 and a maximum count of 2.
    if (timing.m_total > stats[STAT_MAX_TOTAL]) stats[STAT_MAX_TOTAL] = timing.m_total;
    if (timing.m_exclusive > stats[STAT_MAX_EXCL]) stats[STAT_MAX_EXCL] = timing.m_exclusive;
    if (count > counts[STAT_MAX_COUNT]) counts[STAT_MAX_COUNT] = count;
    stats[STAT_ACC_TOTAL] += totalMs;
    stats[STAT_ACC_EXCL] += exclusiveMs;
    ++counts[STAT_ACC_COUNT];
}

int GetSlotCount() { return s_slots.Count(); }
double GetLongestFrameTime() { return s_longestFrameTime; }
double GetLastFrameTime() { return s_lastFrameTime; }
double GetMsPerTick() { return s_msPerTick; }

// Leaves the scope tables and the config values as they are; call Release as well to drop the
// scopes.
void ResetForTest(SecondsFn seconds, CounterFn counter) {
    s_secondsFn = seconds ? seconds : &LTimeSeconds;
    s_counterFn = counter ? counter : &PlatformCounter;
    s_lastSeconds = 0.0;
    s_lastCounter = 0;
    s_haveLast = false;
    s_msPerTick = 0.0;
    s_lastFrameTime = 0.0;
    s_longestFrameTime = 0.0;
    s_ringIndex = 0;
    s_showAll = 0;
    s_statsDisplay = 0;
    s_displaySuppressed = 0;
    s_children = 0;
    s_autologArmed = 0;
    s_autologInterval = 0.0;
    s_lastAutolog = 0.0;
    s_triggerArmed = 0;
}

}  // namespace Profile

// ----------------------------------------------------- ProfileConfigHandler

ProfileConfigHandler::ProfileConfigHandler() : LConfig("PROF"), m_on(1) {}

// Enable is tried before EnableChildren and EnableAll, so ExpectWord has to match whole words for
// those two to be reached.
bool ProfileConfigHandler::ParseCommand(LHandParser& parser) {
    if (parser.ExpectWord(nullptr, "TurnOff")) {
        // Makes the later commands that test m_on do nothing. Switches already set stay set, and
        // Frame goes on running.
        m_on = 0;
        return true;
    }
    if (parser.ExpectWord(nullptr, "TurnOn")) {
        m_on = 1;
        return true;
    }
    if (parser.ExpectWord(nullptr, "ResetMaxFrameTime")) {
        Profile::ResetMaxFrameTime();
        return true;
    }
    if (parser.ExpectWord(nullptr, "Enable")) {
        LStr prefix;
        // The argument is read before m_on is tested, so a switched-off handler still consumes the
        // whole command and accepts it.
        if (!parser.ExpectWord(&prefix, nullptr)) return false;
        if (m_on) Profile::EnableStats(prefix.c_str());
        return true;
    }
    if (parser.ExpectWord(nullptr, "EnableChildren")) {
        if (m_on) Profile::ToggleChildren();
        return true;
    }
    if (parser.ExpectWord(nullptr, "EnableAll")) {
        if (m_on) Profile::EnableAll();
        return true;
    }
    if (parser.ExpectWord(nullptr, "Autolog")) {
        if (parser.ExpectWord(nullptr, "Trigger")) {
            if (m_on) Profile::ArmTrigger();
            return true;
        }
        // Without the word Trigger, Autolog needs an interval in seconds.
        float seconds = 0.0f;
        if (!parser.MatchFloat(seconds)) return false;
        if (m_on) Profile::SetAutolog(seconds);
        return true;
    }
    if (parser.ExpectWord(nullptr, "SuppressDisplay")) {
        if (m_on) Profile::SetDisplaySuppressed(Profile::IsDisplaySuppressed() ? 0 : 1);
        return true;
    }
    return false;
}
