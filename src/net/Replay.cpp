#include "net/Replay.h"

#include <cstdio>
#include <cstring>

#include "core/LLog.h"
#include "platform/PlatFiles.h"
#include "services/SavedGameDetails.h"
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

}  // namespace

namespace Replay {

bool Action::WriteFields(FileWriter& archive) const { return FileWriteInt(archive, m_type, kKeyInt); }

bool ActionGameCycle::WriteFields(FileWriter& archive) const {
    return Action::WriteFields(archive) && FileWriteInt(archive, m_ms, kKeyInt);
}

bool ActionRender::WriteFields(FileWriter& archive) const {
    return Action::WriteFields(archive) && FileWriteInt(archive, m_ms, kKeyInt);
}

bool ActionRound::WriteFields(FileWriter& archive) const {
    const int32_t length = m_bytes && m_length > 0 ? m_length : 0;
    if (!Action::WriteFields(archive) || !FileWriteInt(archive, m_node, kKeyInt) ||
        !FileWriteInt(archive, length, kKeyInt))
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (!FileWriteChar(archive, static_cast<char>(m_bytes[i]), kKeyChar)) return false;
    return true;
}

bool ActionNewChapter::WriteFields(FileWriter& archive) const {
    if (!Action::WriteFields(archive) || !FileWriteStdString(archive, m_first, kKeyString)) return false;
    if (m_details && !m_details->Write(archive)) return false;
    return FileWriteStdString(archive, m_second, kKeyString);
}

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
        std::memcpy(&bits, &f, sizeof(bits));
        crc.AddInt(bits);
    }
    return crc.Get();
}

std::string MakeSyncDumpFileName(int32_t cycle, const char* userName, const plat::LocalTime& when) {
    // The name goes into a path: keep it a bare file name.
    char user[kMaxUserName + 1] = {};
    int n = 0;
    for (const char* p = userName ? userName : ""; *p && n < kMaxUserName; ++p) {
        const char c = *p;
        const bool bad = c == '/' || c == '\\' || c == ':' || (n == 0 && c == '.');
        user[n++] = bad ? '_' : c;
    }
    user[n] = 0;
    char name[256];
    std::snprintf(name, sizeof(name), "logs/SYNC_DUMP_%d_%s_(%02d_%02d)_(%02d_%02d)%02d.txt", cycle, user,
                  when.mon + 1, when.mday, when.hour, when.min, when.sec);
    return name;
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
