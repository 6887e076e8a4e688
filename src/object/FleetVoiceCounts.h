// The numbered captains of each playable faction: as many as the fleet
// voice sets that exist ("c_fle01_ackn_01", "c_fle02_ackn_01", ...). Counted
// once when the game systems open; the teams fill their captain pools from
// the counts (numbers 1 to 5 of the first faction are its named captains).
//
// Threads: main thread. State: simulation input (every node of a game must
// hold the same voice sets, which the asset checksums compare).
#pragma once

#include <cstdint>

constexpr int32_t kFleetVoiceFactions = 4;

// The faction order of the counts: first, third, second, fourth faction.
const char* FleetVoiceFactionName(int32_t index);

// The letter of a race's sound names: c concord, v varrak, s sorvani,
// k skarn (two races begin with "s"), else the name's first character; 0
// for none.
char RaceSoundLetter(const char* raceName);

// Whether a sound of that name exists (in the sound table, with its wave
// file in the item cache).
using FleetVoiceSoundExists = bool (*)(const char* soundName);

// Counts n = 1, 2, ... while "<race letter>_fle0<n>_ackn_01" ("fle<n>" from
// 10 on) exists, for each faction in order; replaces earlier counts.
void LoadFleetVoiceCounts(FleetVoiceSoundExists exists);
void ReleaseFleetVoiceCounts();
// The four counts, or null before loading.
const int32_t* GetFleetVoiceCounts();
