/*
 * Keeps one process-wide state behind Get(): a checksum accumulator that lives from Open to Close,
 * and a trace ring that exists when the set-up carries the SYNC debug flag. Open publishes the
 * accumulator's value as a source of the state checksum. Write fills the ring in a circle, and
 * Dump unrolls it, oldest entry first, into a text file under logs. An empty ring is the off
 * switch: Write and Dump then return at once.
 */
#include "net/SyncLog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "net/GameSetup.h"
#include "net/Replay.h"
#include "platform/PlatFiles.h"
#include "services/Cmdline.h"
#include "services/Crc32.h"
#include "services/File.h"

namespace {

constexpr int kMaxUserName = 100;

struct State {
    std::unique_ptr<Crc32> accumulator;
    std::vector<SyncLog::Entry> ring;
    int32_t position = 0;
    SyncLog::Switches switches;
    std::unique_ptr<FileWriterDisk> results;
};

State& Get() {
    static State s_state;
    return s_state;
}

}  // namespace

namespace SyncLog {

int32_t RingSizeFor(bool file30MB, bool file90MB) {
    if (file90MB) return kRing90MB;
    return file30MB ? kRing30MB : kRingSmall;
}

// Closing first gives a reopened game a new accumulator and default switches. The accumulator is
// made before the early return, so a game without SYNC has it too.
void Open(const GameSetup* setup) {
    State& s = Get();
    Close();
    s.accumulator = std::make_unique<Crc32>();
    // The source stays installed after Close; the function then returns 0, because it tests for
    // the accumulator.
    GetStateChecksumSources().syncValue = &GetAccumulatorValue;
    if (!setup || !setup->GetDebugFlag(Cmdline::SYNC)) return;
    const int32_t size = RingSizeFor(setup->GetDebugFlag(Cmdline::SYNC_FILE_30MB),
                                     setup->GetDebugFlag(Cmdline::SYNC_FILE_90MB));
    s.ring.assign(size_t(size), Entry{});
    s.position = 0;
    s.switches.ai = setup->GetDebugFlag(Cmdline::SYNC_AI);
    s.switches.gameObject = setup->GetDebugFlag(Cmdline::SYNC_GAMEOBJECT);
    s.switches.craft = setup->GetDebugFlag(Cmdline::SYNC_CRAFT);
    s.switches.craftCollision = setup->GetDebugFlag(Cmdline::SYNC_CRAFT_COLLISION);
    s.switches.weapon = setup->GetDebugFlag(Cmdline::SYNC_WEAPON);
    s.switches.motion = setup->GetDebugFlag(Cmdline::SYNC_MOTION);
    if (setup->GetDebugFlag(Cmdline::SYNC_LOG_TO_FILE)) {
        plat::MakeDirectory("logs");
        s.results = std::make_unique<FileWriterDisk>("logs/syncresults.txt");
        // A failed open leaves results null and does not affect the ring.
        if (s.results->IsFailed())
            s.results.reset();
        else
            s.results->SetBinary(false);
    }
}

void Close() {
    State& s = Get();
    s.results.reset();
    // The swap hands the memory to a temporary that frees it; clear() would keep the capacity. It
    // also turns IsOn false.
    std::vector<Entry>().swap(s.ring);
    s.position = 0;
    s.switches = Switches{};
    s.accumulator.reset();
}

bool IsOn() { return !Get().ring.empty(); }
int32_t GetRingSize() { return int32_t(Get().ring.size()); }
const Switches& GetSwitches() { return Get().switches; }
uint32_t GetAccumulatorValue() { return Get().accumulator ? Get().accumulator->Get() : 0u; }
Crc32* GetAccumulator() { return Get().accumulator.get(); }

void Write(const char* tag, int32_t small, int32_t value, const char* text) {
    State& s = Get();
    if (s.ring.empty()) return;
    Entry& e = s.ring[size_t(s.position)];
    e.tag = tag ? tag : "";
    e.small = small;
    e.value = value;
    std::snprintf(e.text, sizeof e.text, "%s", text ? text : "");
    // An empty text would read as an empty entry.
    if (e.text[0] == 0) std::snprintf(e.text, sizeof e.text, " ");
    // In the small ring, index 32767 is followed by 0; from then on a write replaces the oldest
    // entry.
    s.position = (s.position + 1) % int32_t(s.ring.size());
}

std::string MakeFileName(const char* kind, int32_t cycle, const char* userName, const plat::LocalTime& when) {
    // The name goes into a path: keep it a bare file name.
    char user[kMaxUserName + 1] = {};
    int n = 0;
    for (const char* p = userName ? userName : ""; *p && n < kMaxUserName; ++p) {
        const char c = *p;
        // A dot is replaced at the front only: "../a:b" becomes "_._a_b".
        const bool bad = c == '/' || c == '\\' || c == ':' || (n == 0 && c == '.');
        user[n++] = bad ? '_' : c;
    }
    user[n] = 0;
    char name[256];
    // The month counts from 0, so mon 0, mday 5 at 14:07:09 ends in "_(01_05)_(14_07)09.txt".
    std::snprintf(name, sizeof(name), "logs/%s_%d_%s_(%02d_%02d)_(%02d_%02d)%02d.txt", kind, cycle, user,
                  when.mon + 1, when.mday, when.hour, when.min, when.sec);
    return name;
}

std::string MakeDumpFileName(int32_t cycle, const char* userName, const plat::LocalTime& when) {
    return MakeFileName("SYNC_LOG", cycle, userName, when);
}

void DumpTo(FileWriter& out) {
    const State& s = Get();
    const size_t size = s.ring.size();
    // position is the next slot to write, so in a full ring it holds the oldest entry: after 6
    // writes to a ring of 4 the order is 2, 3, 0, 1. In a part-filled ring the slots from there on
    // are still empty and are skipped.
    for (size_t i = 0; i < size; ++i) {
        const Entry& e = s.ring[(size_t(s.position) + i) % size];
        if (e.text[0] == 0) continue;
        out.Printf("[%8d::%8s::%4d]%s\n", e.value, e.tag, e.small, e.text);
    }
}

void Dump(int32_t cycle) {
    if (!IsOn()) return;
    plat::LocalTime when{};
    plat::GetLocalTime(plat::GetWallClockSeconds(), when);
    char user[kMaxUserName + 1] = {};
    plat::GetUserName(user, sizeof(user));
    const std::string path = MakeDumpFileName(cycle, user, when);
    plat::MakeDirectory("logs");
    plat::RemoveFile(path.c_str());
    FileWriterDisk out(path);
    if (out.IsFailed() || !out.GetFILE()) return;
    out.SetBinary(false);
    DumpTo(out);
}

}  // namespace SyncLog
