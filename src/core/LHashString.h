// Case-insensitive string hash behind the name tables of the core library.
// Callers take its low bits (8 for configuration variables and directories,
// 14 for file names, 7 for source-file records).
#pragma once

#include <cstdint>

uint32_t LHashStringNoCase(const char* text);

// FNV-1a over the bytes with ASCII letters upper-cased, for tables whose
// bucket order nothing stored or simulated follows.
uint32_t LHashStringFnvNoCase(const char* text);
// Folds the high bits into the low ones before a table masks the result.
inline uint32_t LHashFold(uint32_t h) { return h ^ (h >> 15); }
