// Case-insensitive string hash behind the name tables of the core library.
// Callers take its low bits (8 for configuration variables and directories,
// 14 for file names, 7 for source-file records).
#pragma once

#include <cstdint>

uint32_t LHashStringNoCase(const char* text);
