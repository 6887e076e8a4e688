/*
 * Writes replay records field by field through a keyed writer, and computes or dumps a checksum of
 * the simulation state. Record passes an action to the recorder's archive, and the derived
 * WriteFields call their base first so that the type leads the record. The checksum and the dump
 * share one table of source functions, and both draw from the lockstep generator, so a call to
 * either moves it on.
 */
#include "net/Replay.h"

#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "platform/PlatFiles.h"
#include "net/SaveGameFile.h"
#include "net/SyncLog.h"
#include "services/Crc32.h"
#include "services/File.h"
#include "services/SRandom.h"

Replay::Recorder* g_replayRecorder = nullptr;
Replay::Player* g_replayPlayer = nullptr;
Replay::ChapterControl* g_replayChapterControl = nullptr;

namespace {

constexpr const char kKeyInt[] = "undef_int";
constexpr const char kKeyChar[] = "undef_char";
constexpr const char kKeyString[] = "undef_stdstring";
constexpr int kMaxUserName = 100;
constexpr int32_t kChapterBeginLength = 256;

}  // namespace

namespace Replay {

bool Action::WriteFields(FileWriter& archive) const { return FileWriteInt(archive, m_type, kKeyInt); }

bool ActionTime::WriteFields(FileWriter& archive) const {
    return Action::WriteFields(archive) && FileWriteInt(archive, m_ms, kKeyInt);
}

ActionRound::ActionRound(int32_t node, const uint8_t* bytes, int32_t length)
    : Action(ACTION_ROUND), m_node(node) {
    // A null pointer or a length of 0 or less leaves the record with no bytes, and it is then
    // written with length 0.
    if (bytes && length > 0) m_bytes.assign(bytes, bytes + length);
}

bool ActionRound::WriteFields(FileWriter& archive) const {
    if (!Action::WriteFields(archive) || !FileWriteInt(archive, m_node, kKeyInt) ||
        !FileWriteInt(archive, int32_t(m_bytes.size()), kKeyInt))
        return false;
    for (uint8_t byte : m_bytes)
        if (!FileWriteChar(archive, static_cast<char>(byte), kKeyChar)) return false;
    return true;
}

// Built once, on the first call. The sizeof counts the terminating zero, hence the - 1: 256 - 17
// leaves 239 dashes.
const std::string& ChapterBeginMarker() {
    static const std::string s_marker = [] {
        std::string marker;
        marker.reserve(kChapterBeginLength);
        // Printable filler a saved game never starts with.
        while (marker.size() < size_t(kChapterBeginLength) - (sizeof("ChapterSaveBegins") - 1))
            marker.push_back('-');
        marker += "ChapterSaveBegins";
        return marker;
    }();
    return s_marker;
}

// Stops at the first failed write, so the end marker only ever follows a body that was written in
// full.
bool ActionNewChapter::WriteFields(FileWriter& archive) const {
    if (!Action::WriteFields(archive) || !FileWriteStdString(archive, ChapterBeginMarker(), kKeyString))
        return false;
    if (!WriteSavedGameBody(archive)) return false;
    return FileWriteStdString(archive, kChapterEndMarker, kKeyString);
}

// Also false when the recorder has no archive or a field fails to write; fields written before the
// failure stay in the archive.
bool Record(const Action& action) {
    if (!g_replayRecorder) return false;
    FileWriter* archive = g_replayRecorder->GetArchive();
    return archive && action.WriteFields(*archive);
}

}  // namespace Replay

void ReleaseReplayObjects() {
    delete g_replayRecorder;
    g_replayRecorder = nullptr;
    delete g_replayPlayer;
    g_replayPlayer = nullptr;
    delete g_replayChapterControl;
    g_replayChapterControl = nullptr;
}

StateChecksumSources& GetStateChecksumSources() {
    static StateChecksumSources s_sources;
    return s_sources;
}

// The order of the parts counts, because a CRC over the same values in another order differs. An
// unset source still adds its 0, which keeps the later parts in place.
uint32_t ComputeStateChecksum() {
    const StateChecksumSources& s = GetStateChecksumSources();
    Crc32 crc;
    crc.AddInt(static_cast<int32_t>(s.syncValue ? s.syncValue() : 0u));
    crc.AddInt(static_cast<int32_t>(s.gameObjects ? s.gameObjects() : 0u));
    crc.AddInt(static_cast<int32_t>(s.weapons ? s.weapons() : 0u));
    crc.AddInt(static_cast<int32_t>(s.ordnance ? s.ordnance() : 0u));
    if (g_syncRandom) {
        crc.AddInt(static_cast<int32_t>(g_syncRandom->Rand(100000)));
        const float f = g_syncRandom->NextTableFloat();
        int32_t bits;
        // Takes the float by its bit pattern, so a difference in the last bit shows even where two
        // values would print alike.
        std::memcpy(&bits, &f, sizeof(bits));
        crc.AddInt(bits);
    }
    return crc.Get();
}

std::string MakeSyncDumpFileName(int32_t cycle, const char* userName, const plat::LocalTime& when) {
    return SyncLog::MakeFileName("SYNC_DUMP", cycle, userName, when);
}

bool WriteSyncDump(int32_t cycle) {
    plat::LocalTime when{};
    plat::GetLocalTime(plat::GetWallClockSeconds(), when);
    char user[kMaxUserName + 1] = {};
    plat::GetUserName(user, sizeof(user));
    const std::string path = MakeSyncDumpFileName(cycle, user, when);

    plat::MakeDirectory("logs");
    plat::RemoveFile(path.c_str());
    FileWriterDisk out(path);
    if (out.IsFailed() || !out.GetFILE()) return false;
    out.SetBinary(false);
    // Without a generator these values are printed as they stand: "Randoms 0 0.000000".
    int32_t draw = 0;
    float tableFloat = 0.0f;
    if (g_syncRandom) {
        draw = static_cast<int32_t>(g_syncRandom->Rand(100000));
        tableFloat = g_syncRandom->NextTableFloat();
    }
    out.Printf("Randoms %d %f\n", draw, static_cast<double>(tableFloat));
    const StateChecksumSources& s = GetStateChecksumSources();
    if (s.dumpGameObjects) s.dumpGameObjects(out);
    if (s.dumpWeapons) s.dumpWeapons(out);
    if (s.dumpOrdnance) s.dumpOrdnance(out);
    return true;
}
