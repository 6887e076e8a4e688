// String hashes behind the name tables: case-insensitive for the core
// library's tables, exact for the tables whose names are lower-cased first.
// Callers take its low bits (8 for configuration variables and directories,
// 14 for file names, 7 for source-file records).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t LHashStringNoCase(const char* text);
// The same shift-XOR hash of the bytes as they are (each byte, as a signed
// char, shifted left by its position mod 8 and XORed in): the bucket hash of
// string tables, object-definition names and keys, which callers lower-case
// first. Null gives 0.
uint32_t LHashStringShiftXor(const char* text);

// A hash of the first length bytes with ASCII letters upper-cased, taken
// eight bytes at a time, for tables whose bucket order nothing stored or
// simulated follows. Texts equal without regard to case hash alike.
uint32_t LHashStringWordsNoCase(const char* text, size_t length);
// Folds the high bits into the low ones before a table masks the result.
inline uint32_t LHashFold(uint32_t h) { return h ^ (h >> 15); }
