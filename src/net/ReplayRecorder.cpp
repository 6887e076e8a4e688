/*
 * Opens a replay for the running session, hands its writer to the recording code, and turns a
 * raised chapter flag into a net order. StartReplayRecording builds the whole new recorder before
 * it replaces the global one, so a failed start leaves a running recording as it was. A chapter
 * isn't written on request: its order goes through a round, and RoundBuffer records the chapter
 * when it executes that order.
 */
#include "net/ReplayRecorder.h"

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "platform/PlatFiles.h"
#include "net/Net.h"
#include "net/NetOrderSimple.h"
#include "net/ReplayFile.h"
#include "net/RoundBuffer.h"
#include "services/File.h"
#include "services/SaveFolder.h"

// 1: every game is recorded, as with "-record".
LCONFIG_DEFINE_INT(cfg_RecordReplays, 0, false);
// Game seconds between the chapters of a replay.
LCONFIG_DEFINE_INT(cfg_ReplayChapterSeconds, 300, false);

ReplayRecorder::~ReplayRecorder() = default;

std::unique_ptr<ReplayRecorder> ReplayRecorder::Create(const std::string& path, const Transport& transport) {
    std::unique_ptr<ReplayRecorder> recorder(new ReplayRecorder());
    recorder->m_path = path;
    recorder->m_writer = std::make_unique<FileWriterDisk>(path);
    if (recorder->m_writer->IsFailed()) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s can't be created\n", path.c_str());
        return nullptr;
    }
    if (!Replay::WriteHeader(*recorder->m_writer, transport)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: the header can't be written\n", path.c_str());
        // Released before the removal, since some platforms won't delete a file that is still
        // open.
        recorder->m_writer.reset();
        plat::RemoveFile(path.c_str());
        return nullptr;
    }
    return recorder;
}

FileWriter* ReplayRecorder::GetArchive() {
    if (m_broken || !m_writer) return nullptr;
    if (m_writer->IsFailed()) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: a write failed, recording stops\n", m_path.c_str());
        // Stays set, so later calls return null at the first test and the failure is logged once.
        m_broken = true;
        return nullptr;
    }
    return m_writer.get();
}

bool StartReplayRecording(const Transport& transport) {
    LCalendarTime now;
    LGetLocalTime(now);
    const std::string path = MakeReplayPath(now);
    std::unique_ptr<ReplayRecorder> recorder = ReplayRecorder::Create(path, transport);
    if (!recorder) return false;
    delete g_replayRecorder;
    g_replayRecorder = recorder.release();
    LLOG(LOG_SYSTEM, LOG_LOG, "Replay recorded to %s\n", path.c_str());
    return true;
}

void ReplayChapterControl::Request() {
    if (!m_request || m_suspended || !g_replayRecorder) return;
    RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const NetOrderSimple order = NetOrderSimple::ReplayChapter();
    // The room may lie in the round or in the waiting queue. On null the flag stays raised and the
    // next call tries again.
    if (uint8_t* room = round->Reserve(int32_t(order.GetSize()))) {
        order.Write(room);
        m_request = 0;
    }
}
