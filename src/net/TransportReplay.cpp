/*
 * Plays a recorded game back through the local transport's frame steps. Open validates the file
 * and prepares the set-up, the caller loads the opening game through GetChapterReader,
 * OpenGameLoop checks that the load stopped at the chapter's end, and RunCycle then consumes one
 * frame's records per call. m_entry with m_haveEntry is a look-ahead of one record that carries
 * over from one call to the next. Rounds go through m_store to ExecuteRounds, which compares their
 * checksums with the one taken at the end of the frame before.
 */
#include "net/TransportReplay.h"

#include <cstring>

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "net/GameSetup.h"
#include "net/MotionTracks.h"
#include "net/Net.h"
#include "net/Replay.h"
#include "services/File.h"
#include "services/FileReader.h"

TransportReplay::TransportReplay() = default;

TransportReplay::~TransportReplay() = default;

bool TransportReplay::Open(const char* path) {
    // The whole replay is read once before anything of it is played.
    {
        // The check gets a reader of its own, gone at the end of this block; m_reader then opens
        // the file anew with nothing consumed.
        Replay::Reader check;
        int32_t records = 0;
        if (!check.Open(path) || !check.Check(records)) {
            LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s is refused\n", path ? path : "");
            return false;
        }
        m_records = records;
    }
    m_reader = std::make_unique<Replay::Reader>();
    if (!m_reader->Open(path)) return false;
    const Replay::Header& header = m_reader->GetHeader();
    m_instantAction = header.transportKind == Replay::TRANSPORT_INSTANT_ACTION;
    CreateGameSetup(true, 0, 0);
    if (!m_gameSetup || !m_gameSetup->GetDetails().Read(header.details, sizeof header.details)) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay %s: the set-up can't be taken\n", path);
        return false;
    }
    m_gameSetup->SetMapFileRaw(header.map.c_str());
    SetGameSpeed(header.speed);
    // The opening chapter holds only the player's campaign state.
    for (int32_t slot = 0; slot < Replay::kCampaignSlots; ++slot)
        if (const CampaignState* state = header.campaignStates[slot].get())
            SetSlotCampaignState(slot, new CampaignState(*state));
    m_sync = std::make_unique<SyncManager>(*this);
    LLOG(LOG_SYSTEM, LOG_LOG, "Playing replay %s of %s: %d records\n", path, header.map.c_str(),
         int(m_records));
    return true;
}

int32_t TransportReplay::StartGame() {
    ReleaseFrontEndResources();
    m_state = STATE_RUNNING;
    return 0;
}

// Null before Open has made the reader and while the game loop is open. The load must stop exactly
// behind the saved game, since OpenGameLoop expects kChapterEndMarker as the next string.
FileReader* TransportReplay::GetChapterReader() {
    return m_reader && !m_opened ? &m_reader->GetFileReader() : nullptr;
}

// For a result other than RECORD m_haveEntry goes false, and m_entry must not be played.
Replay::Reader::Result TransportReplay::NextEntry() {
    const Replay::Reader::Result result = m_reader->Next(m_entry);
    m_haveEntry = result == Replay::Reader::RECORD;
    return result;
}

void TransportReplay::OpenGameLoop(TransportFrameSteps& program) {
    m_playTimeMs = 0;
    m_previousCycleTimeMs = 0;
    m_ownChecksum = 0;
    m_playedFrames = 0;
    m_finished = false;
    m_opened = true;
    m_state = STATE_RUNNING;
    // A missing or different marker sets m_finished, so RunCycle returns at once and plays
    // nothing.
    std::string marker;
    if (!m_reader || !FileReadStdString(m_reader->GetFileReader(), marker) ||
        marker != Replay::kChapterEndMarker) {
        LLOG(LOG_NET_ERR, LOG_ERROR, "Replay: the opening chapter does not end where its game does\n");
        m_finished = true;
        return;
    }
    // The recorded game's first step, as the local transport runs it.
    if (NextEntry() == Replay::Reader::RECORD && m_entry.type == Replay::ACTION_GAME_CYCLE) {
        // The step is used up here and its ms is not added to m_playTimeMs, so play time still
        // starts at 0. A first record of another type stays in m_entry for RunCycle.
        m_haveEntry = false;
        m_dropped.Begin(GetLocalSlot(), 0, 0, 0);
        RoundBuffer::SetCurrent(&m_dropped);
        program.GameCycle(m_entry.ms);
        RoundBuffer::SetCurrent(nullptr);
    }
}

// One call plays up to the second render record. With render, cycle, round, render it plays three
// and leaves the last in m_entry, where m_haveEntry stops the next call from reading past it.
void TransportReplay::RunCycle(TransportFrameSteps& program) {
    if (!m_opened || m_finished) return;
    bool rendered = false;
    bool ranCycle = false;
    for (;;) {
        if (!m_haveEntry && NextEntry() != Replay::Reader::RECORD) {
            m_finished = true;
            break;
        }
        const Replay::Entry& e = m_entry;
        if (e.type == Replay::ACTION_RENDER) {
            if (rendered) break;  // the next frame's
            rendered = true;
            m_haveEntry = false;
            m_dropped.Begin(GetLocalSlot(), 0, 0, 0);
            program.Frame(e.ms, m_dropped);
        } else if (e.type == Replay::ACTION_GAME_CYCLE) {
            m_haveEntry = false;
            m_playTimeMs += uint32_t(e.ms);
            // UpdateTracks gets the play time at which the previous frame ended, not the time just
            // advanced.
            UpdateTracks(m_previousCycleTimeMs);
            m_dropped.Begin(GetLocalSlot(), 0, 0, 0);
            RoundBuffer::SetCurrent(&m_dropped);
            program.GameCycle(e.ms);
            RoundBuffer::SetCurrent(nullptr);
            ranCycle = true;
        } else if (e.type == Replay::ACTION_ROUND) {
            m_haveEntry = false;
            RoundBuffer round;
            // The reader checked the length.
            if (round.Assign(e.bytes.data(), int32_t(e.bytes.size()))) {
                m_store.Store(e.GetCycle(), e.node, round);
                // The set holds a cycle once, however many nodes have a round in it.
                m_pendingCycles.insert(e.GetCycle());
            }
        } else {
            m_haveEntry = false;  // a later chapter: skipped
        }
    }
    // Must run before m_ownChecksum is renewed below, or the rounds would be compared with the
    // wrong frame's state.
    ExecuteRounds();
    m_previousCycleTimeMs = m_playTimeMs;
    // The guard keeps the unsigned subtraction from wrapping round while less than kTrackKeepMs
    // has been played.
    if (m_playTimeMs > kTrackKeepMs) m_motionTracks->TrimKeyframes(m_playTimeMs - kTrackKeepMs);
    // At the point the recording took it: after the frame's cycle and rounds.
    m_ownChecksum = ranCycle ? ComputeStateChecksum() : 0;
    ++m_playedFrames;
    if (ranCycle)
        LLOG(LOG_STATE_CHECKSUM, LOG_LOG, "Frame %d state checksum %08x\n", int(m_playedFrames),
             m_ownChecksum);
    if (m_finished)
        LLOG(LOG_SYSTEM, LOG_LOG, "Replay played to its end%s\n", m_outOfSync ? " (out of sync)" : "");
}

void TransportReplay::ExecuteRounds() {
    for (uint32_t cycle : m_pendingCycles) {
        // Clears what the previous cycle left, so a node without a round in this one shows 0 and
        // not an old checksum.
        for (int32_t node = 0; node < SyncManager::kNodeCount; ++node) m_sync->SetNodeChecksum(node, 0);
        m_store.ExecuteCycle(*this, cycle);
        if (m_sync->CompareWithOwn(cycle, cycle, m_ownChecksum, LTimeMilliseconds()) > 0) {
            LLOG(LOG_SYSTEM, LOG_ERROR, "Replay out of sync at cycle %d\n", int(cycle));
            m_outOfSync = true;
        }
        m_store.ForgetUpTo(cycle);
    }
    m_pendingCycles.clear();
}

void TransportReplay::CloseGameLoop() {
    m_opened = false;
    m_haveEntry = false;
}

bool TransportReplay::IsNodeExpected(int32_t node, uint32_t cycle) const {
    return m_store.HasRound(node, cycle);
}

void TransportReplay::SetNodeChecksum(uint32_t checksum, int32_t node) {
    // SyncManager takes the node first and the checksum second, the reverse of this override.
    if (m_sync) m_sync->SetNodeChecksum(node, checksum);
}
