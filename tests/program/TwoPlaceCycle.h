// One game cycle of the two-place starter skirmish as its transport plays
// it: each place's round begun, the cycle (the local place's round current),
// then both rounds executed in place order.
#pragma once

#include <cstdint>

#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "program/Program.h"

inline void PlayTwoPlaceCycle(int cycle, int32_t ms) {
    Transport& transport = *Transport::GetSessionTransport();
    RoundBuffer rounds[2];
    for (int32_t place = 0; place < 2; ++place) rounds[place].Begin(place, uint32_t(cycle), 0, 0);
    RoundBuffer::SetCurrent(&rounds[transport.GetGameSetup()->GetLocalSlot()]);
    g_Program.GameCycle(ms);
    RoundBuffer::SetCurrent(nullptr);
    for (int32_t place = 0; place < 2; ++place) rounds[place].Execute(transport, place);
}
