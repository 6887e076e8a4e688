// Screen-anchor names of the interface layouts. The value is horizontal
// (0 left, 1 right, 2 centre) + vertical (0 top, 4 bottom, 8 centre), + 16
// for the variants anchored by text line.
// Threads: any; no state.
#pragma once

#include <cstdint>

constexpr int32_t kScreenAnchorCount = 27;

// The anchor of a name (without case); kScreenAnchorCount when unknown.
int32_t ScreenAnchorFromName(const char* name);
