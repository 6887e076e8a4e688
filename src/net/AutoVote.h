// The vote a headless node casts for itself: with cfg_testAutoVote 1 (a
// computer player takes over) or 2 (eliminate), once some node has been
// late for the transport's vote delay, that vote goes out once per late
// spell. 0 (the default) leaves voting to the player's drop-player box.
// Threads: main thread only.
#pragma once

#include <cstdint>

class Transport;

extern int cfg_testAutoVote;

class AutoVote {
public:
    // Once per frame; late is the transport's IsAnyNodeLate of this frame.
    void Step(Transport& transport, bool late, uint32_t nowMs);
    bool HasVoted() const { return m_voted; }

private:
    bool m_late = false;
    bool m_voted = false;
    uint32_t m_lateSince = 0;
};
