/*
 * Compares the checksums stored per node and reports those that disagree. The public compare calls
 * all end in Compare, which hands each differing node to ReportMismatch. The checksums belong to
 * one manager, while the error flag, the reported flag and the message time are shared by the
 * whole process and outlive it. A compare leaves the checksums in place, so a node not set again
 * is judged by its old value.
 */
#include "net/SyncManager.h"

#include "core/LLog.h"
#include "core/LConfigValue.h"
#include "net/Net.h"
#include "net/Replay.h"
#include "net/SyncLog.h"
#include "net/Transport.h"
#include "platform/PlatClock.h"

namespace {

bool s_syncError = false;
bool s_reported = false;
uint32_t s_lastMessageMs = 0;  // 0: never shown

}  // namespace

SyncReportHooks& GetSyncReportHooks() {
    static SyncReportHooks s_hooks;
    return s_hooks;
}

// The reported flag and message time stay, so a second manager in the same run neither logs nor
// dumps again.
SyncManager::SyncManager(Transport& transport) : m_transport(transport) { s_syncError = false; }

uint32_t SyncManager::GetNodeChecksum(int32_t node) const {
    return node >= 0 && node < kNodeCount ? m_values[node] : 0;
}

int32_t SyncManager::CompareCycle(uint32_t cycle, uint32_t executedCycle, uint32_t nowMs) {
    return Compare(cycle, executedCycle, false, 0, &nowMs);
}

int32_t SyncManager::CompareCycle(uint32_t cycle, uint32_t executedCycle) {
    return Compare(cycle, executedCycle, false, 0, nullptr);
}

// An own checksum of 0 counts as no reference; the first expected node with a nonzero value then
// supplies it.
int32_t SyncManager::CompareWithOwn(uint32_t cycle, uint32_t executedCycle, uint32_t own, uint32_t nowMs) {
    return Compare(cycle, executedCycle, own != 0, own, &nowMs);
}

// With no reference given, expected values 0, 5, 5, 9 make 5 the reference and return 1.
int32_t SyncManager::Compare(uint32_t cycle, uint32_t executedCycle, bool haveReference, uint32_t reference,
                             const uint32_t* nowMs) {
    int32_t mismatches = 0;
    uint32_t clockMs = nowMs ? *nowMs : 0;
    for (int32_t node = 0; node < kNodeCount; ++node) {
        if (!m_transport.IsNodeExpected(node, executedCycle)) continue;
        const uint32_t value = m_values[node];
        // A node that sent 0 has nothing to say; the first value that is
        // not 0 is the reference, so a 0 at the front does not turn the
        // check off.
        if (value == 0) continue;
        if (!haveReference) {
            haveReference = true;
            reference = value;
            continue;
        }
        if (value == reference) continue;
        ++mismatches;
        // Pointing nowMs at the local copy makes later mismatches of this pass reuse the same
        // reading.
        if (!nowMs) {
            clockMs = plat::ClockMilliseconds();
            nowMs = &clockMs;
        }
        ReportMismatch(cycle, executedCycle, clockMs);
    }
    return mismatches;
}

void SyncManager::ReportMismatch(uint32_t cycle, uint32_t executedCycle, uint32_t nowMs) {
    if (!s_reported) {
        s_reported = true;
        for (int32_t node = 0; node < kNodeCount; ++node)
            if (m_transport.IsNodeExpected(node, executedCycle))
                LLOG(LogDefaultSource(), LOG_ERROR, "CRC For node %d is %08x\n", node, m_values[node]);
        if (SyncLog::IsOn()) {
            SyncLog::Dump(int32_t(cycle));
            WriteSyncDump(int32_t(cycle));
        }
    }
    // After a message at 10000 the next one needs a clock above 55000.
    if (s_lastMessageMs == 0 || s_lastMessageMs + kMessageIntervalMs < nowMs) {
        if (GetSyncReportHooks().showSyncError) GetSyncReportHooks().showSyncError();
        // 0 means never shown, so a message at clock 0 is stored as 1.
        s_lastMessageMs = nowMs == 0 ? 1 : nowMs;
    }
    s_syncError = true;
}

bool SyncManager::IsSyncError() { return s_syncError; }
bool SyncManager::IsReported() { return s_reported; }

void SyncManager::ClearSyncError() { s_syncError = false; }

void SyncManager::ResetReports() {
    s_reported = false;
    s_lastMessageMs = 0;
}
