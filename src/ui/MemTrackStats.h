// The memory bookkeeping's on-screen summary: sound, geometry and particle
// lines, then the texture memory of each category and their sum, drawn with
// the interface's default font while "g_bDebugMemStats" is set.
//
// Main thread only. Presentation state: never read by the simulation.
#pragma once

void MemTrackDrawStats();
