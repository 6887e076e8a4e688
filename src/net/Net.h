// Lockstep orders and transports: every command of a player or of the
// computer becomes an order written into the round of the current game
// cycle (RoundBuffer); the session transport (Transport and its local and
// network kinds) executes the rounds, in single player at the end of each
// frame, and drives the frame of the running game (Transport::RunCycle).
// Simple orders (types 0..10) are parsed and executed in place; flexible
// orders (11..31) are rebuilt through the order factory (NetOrder.h).
// Everything read from a round is bounds-checked against the round's length;
// a malformed round is logged and the rest of it skipped.
//
// Threads: main thread only (the frame, the game cycle, the interface and
// the transports); no locks.
// State: the bytes of the rounds and the effects of executing them are
// simulation state; the transports' timers, marked sets, outcome record and
// session messages are presentation and session state.
#pragma once

#include "core/LLog.h"

// Log channels of the network code.
extern LogSource LOG_NET_DIAG;
extern LogSource LOG_NET_WARN;
extern LogSource LOG_NET_ERR;
// The map download.
extern LogSource LOG_NET_FILETRANSFER;
// Order traces (defined with the lockstep generator, which traces there too).
extern LogSource LOG_NET_XBOX;
// The state checksum of every frame that ran a cycle (local and replay
// transports), for comparing runs.
extern LogSource LOG_STATE_CHECKSUM;
