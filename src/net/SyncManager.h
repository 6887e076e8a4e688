// The synchronisation check of a lockstep game: each node's round carries
// the checksum of its simulation state; once a cycle's rounds executed, the
// nodes' checksums are compared. A mismatch means the simulations drifted
// apart: it is logged (per node, for the first one of the run), dumped with
// the sync flags, shown to the player at most every 45 s, and it ends the
// game (the sync-error flag, read by the game-over test).
// Threads: main thread only.
// State: the values are simulation results; the sync-error flag is game
// state; the reported flag and the message time are presentation (the
// message throttle is wall clock).
#pragma once

#include <cstdint>

class Transport;

// What the check asks of the layers above it.
struct SyncReportHooks {
    // "MULTIPLAYER_SYNC_ERROR" to the chat display (HUD installs it).
    void (*showSyncError)() = nullptr;
};
SyncReportHooks& GetSyncReportHooks();

class SyncManager {
public:
    static constexpr int32_t kNodeCount = 8;
    // The message repeats no more often than this while mismatches go on.
    static constexpr uint32_t kMessageIntervalMs = 45000;

    // All values 0; clears the sync-error flag.
    explicit SyncManager(Transport& transport);

    // Node outside 0..7: ignored. Inline: every round sets it twice.
    void SetNodeChecksum(int32_t node, uint32_t checksum) {
        if (node >= 0 && node < kNodeCount) m_values[node] = checksum;
    }
    uint32_t GetNodeChecksum(int32_t node) const;
    // Compares the nodes expected in executedCycle with the first of them
    // whose value is not 0; a node whose value is 0 never mismatches.
    // Returns the number of mismatching nodes. nowMs: the millisecond clock.
    int32_t CompareCycle(uint32_t cycle, uint32_t executedCycle, uint32_t nowMs);
    // The same; the program's clock is read only on a mismatch (the message
    // throttle is all that needs it, and a game checks every cycle).
    int32_t CompareCycle(uint32_t cycle, uint32_t executedCycle);
    // A replay's check: own is this machine's checksum, the reference; the
    // expected nodes' recorded values are compared with it.
    int32_t CompareWithOwn(uint32_t cycle, uint32_t executedCycle, uint32_t own, uint32_t nowMs);

    // The process-wide flags.
    static bool IsSyncError();
    static bool IsReported();
    // A new program run (tests): the reported flag and the message time.
    static void ResetReports();
    // A game opened: an earlier game's sync error (a replay's, a session's)
    // must not end it; a game without a network session makes no manager.
    static void ClearSyncError();

private:
    // nowMs null: the clock is read at the first mismatch.
    int32_t Compare(uint32_t cycle, uint32_t executedCycle, bool haveReference, uint32_t reference,
                    const uint32_t* nowMs);
    void ReportMismatch(uint32_t cycle, uint32_t executedCycle, uint32_t nowMs);

    Transport& m_transport;
    uint32_t m_values[kNodeCount] = {};
};
