/*
 * Times a late spell from its first frame and casts the configured vote once its delay has passed.
 * A frame without lateness rearms it.
 */
#include "net/AutoVote.h"

#include "core/LConfigValue.h"
#include "net/Net.h"
#include "net/Transport.h"

LCONFIG_DEFINE_INT(cfg_testAutoVote, 0, false);

void AutoVote::Step(Transport& transport, bool late, uint32_t nowMs) {
    if (!late) {
        m_late = m_voted = false;
        return;
    }
    if (!m_late) {
        m_late = true;
        m_lateSince = nowMs;
    }
    if (cfg_testAutoVote != 1 && cfg_testAutoVote != 2) return;
    // The unsigned subtraction survives a clock wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (m_voted || int64_t(nowMs - m_lateSince) < int64_t(transport.GetVoteDelay())) return;
    m_voted = true;
    LLOG(LOG_NET_DIAG, LOG_LOG, "Casting the test vote %d after %u ms late\n", cfg_testAutoVote,
         nowMs - m_lateSince);
    transport.CastVote(cfg_testAutoVote);
}
