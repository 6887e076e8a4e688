// The synchronisation log of a game: the sync accumulator (a checksum that
// components may add their state to, part of the state checksum) and, with
// the set-up's debug flag "SYNC", a ring of trace entries that components
// write while they run and that is dumped to a file when the nodes of a
// game fall out of step. Allocated once per game, so a trace never
// allocates.
// Threads: main thread only.
// State: the accumulator is simulation state; the ring is diagnostics.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatSystem.h"

class Crc32;
class FileWriter;
class GameSetup;

namespace SyncLog {

constexpr int32_t kTextLength = 128;
constexpr int32_t kRingSmall = 32768;
constexpr int32_t kRing30MB = 245760;
constexpr int32_t kRing90MB = 737280;

struct Entry {
    const char* tag = "";
    int32_t small = 0;            // printed "%4d"
    int32_t value = 0;            // printed "%8d"
    char text[kTextLength] = {};  // first byte 0: empty
};

// Which components trace (the set-up's SYNC_* flags).
struct Switches {
    bool ai = false;
    bool gameObject = false;
    bool craft = false;
    bool craftCollision = false;
    bool weapon = false;
    bool motion = false;
};

// The ring's size for the flags: 90MB over 30MB over the small ring.
int32_t RingSizeFor(bool file30MB, bool file90MB);

// As a game opens: the accumulator; with "SYNC" the ring, the switches and,
// with "SYNC_LOG_TO_FILE", "logs/syncresults.txt". A null set-up: the
// accumulator alone.
void Open(const GameSetup* setup);
// As a game closes: the file and the ring go; the accumulator always.
void Close();

bool IsOn();
int32_t GetRingSize();
const Switches& GetSwitches();
// The accumulator's value; 0 while no game is open.
uint32_t GetAccumulatorValue();
// Null while no game is open.
Crc32* GetAccumulator();

// One trace entry (the text is cut to 127 characters); nothing without the
// ring. The tag must outlive the game (a literal).
void Write(const char* tag, int32_t small, int32_t value, const char* text);

// "logs/<kind>_<cycle>_<user>_(<month>_<day>)_(<hour>_<minute>)<second>.txt";
// the user name is cut to 100 characters and made a bare file name.
std::string MakeFileName(const char* kind, int32_t cycle, const char* userName, const plat::LocalTime& when);
// The file name of the ring's dump ("SYNC_LOG").
std::string MakeDumpFileName(int32_t cycle, const char* userName, const plat::LocalTime& when);
// With "SYNC": the ring, oldest first, to the dump file of the cycle. A
// file that can't be made is skipped.
void Dump(int32_t cycle);
// The same into an open file (tests read it back).
void DumpTo(FileWriter& out);

}  // namespace SyncLog
