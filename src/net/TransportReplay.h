// The transport that plays a recorded replay: the session is the recorded
// set-up with the places' campaign states, the game opens from the
// replay's opening chapter, and each frame plays the frame's records as
// the game wrote them: the drawn frame (orders
// given while it runs are dropped: the recorded rounds hold every order),
// the game cycle, the rounds, executed from the round store in node order.
// Each round's recorded checksum is compared with this machine's own; a
// difference is logged "Replay out of sync at cycle %d" and kept for the
// exit code. Later chapters are skipped.
// Threads: main thread only.
// State: drives the simulation from the file; the replay is checked whole
// before it plays, so a bad record never reaches the game.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "net/ReplayFile.h"
#include "net/RoundStore.h"
#include "net/SyncManager.h"
#include "net/TransportLocal.h"

class TransportReplay : public TransportLocal {
public:
    TransportReplay();
    ~TransportReplay() override;

    // Checks the whole replay and opens it for playing, with the recorded
    // set-up and speed; false (logged) when it is refused.
    bool Open(const char* path);

    bool IsInstantAction() const override { return m_instantAction; }
    bool IsSinglePlayerMission() const override { return !m_instantAction; }
    int32_t StartGame() override;
    // The reader stands at the opening chapter's saved game until the game
    // loop opens; the game is loaded from it.
    FileReader* GetChapterReader();
    void OpenGameLoop(TransportFrameSteps& program) override;
    void RunCycle(TransportFrameSteps& program) override;
    void CloseGameLoop() override;
    bool IsNodeExpected(int32_t node, uint32_t cycle) const override;
    uint32_t GetGameTimeMs() const override { return m_playTimeMs; }
    void SetNodeChecksum(uint32_t checksum, int32_t node) override;

    // Every record is played (or the game loop never opened).
    bool IsFinished() const { return m_finished; }
    bool IsOutOfSync() const { return m_outOfSync; }
    int32_t GetRecordCount() const { return m_records; }

private:
    // Reads on to the next frame's render record (or the end), playing the
    // cycle and rounds between. False at the end.
    bool PlayFrame(TransportFrameSteps& program);
    void ExecuteRounds();
    Replay::Reader::Result NextEntry();

    std::unique_ptr<Replay::Reader> m_reader;
    Network::RoundStore m_store;
    std::unique_ptr<SyncManager> m_sync;
    Replay::Entry m_entry;
    bool m_haveEntry = false;
    bool m_instantAction = false;
    bool m_finished = false;
    bool m_outOfSync = false;
    bool m_opened = false;
    int32_t m_records = 0;
    uint32_t m_ownChecksum = 0;
    uint32_t m_playTimeMs = 0;
    uint32_t m_playedFrames = 0;
    uint32_t m_previousCycleTimeMs = 0;
    // Scratch round of the frame and the cycle: what they order is dropped.
    RoundBuffer m_dropped;
    std::set<uint32_t> m_pendingCycles;
};
