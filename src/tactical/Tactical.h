// Unit commands and tactical AI: the command record every unit carries out
// (AiCmdInfo) with the command vocabulary, and the named and planned paths
// (AiPath) that units follow.
//
// Threads: main thread only (the game cycle, the interface, loading).
// State: command records and paths are simulation state, saved with the
// game; the interface's mode and selection that the command vote reads are
// local presentation state and never change a record by themselves.
#pragma once

#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "net/TacticalServices.h"
