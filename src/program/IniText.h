// INI-style text lookup: section headers "[Name]" and lines "Key=Value". The
// shell reads the font settings of a language from "lang.ini" with it. One
// file at a time is kept in a compacted, upper-cased form: comments (";",
// "//"), blanks and control characters other than line feeds are dropped,
// and a double-quoted run is kept as written (without its quotes).
// Threads: main thread; the one cache is shared by every caller.
// State: presentation state.
#pragma once

#include <cstddef>

constexpr int kIniTextSize = 8192;  // 8191 characters and a terminator
constexpr int kIniNameSize = 256;
constexpr int kIniMaxLookupName = 254;

// Compacts text of length n into out (room for size - 1 characters and a
// terminator); returns the compacted length. Not upper-cased.
int CompactIniText(const char* text, size_t n, char* out, int size);

// The cached text of the file (read through the game-file cache), loaded
// unless it is the one cached (name compared without case); null when the
// file is unknown or compacts to nothing.
const char* LoadIniText(const char* fileName);
// Empties the cache.
void ClearIniText();

// Looks the key up in the section of the cached text: the key must start a
// line of the section's body and be followed by "="; the value runs to the
// end of its line and is copied into out (at most size - 1 characters,
// terminated). 0 when found, -1 otherwise (also for a section or key longer
// than 254 characters).
int FindIniValue(const char* section, const char* key, char* out, int size);

// out takes the default, then the file's value when file, section and key are
// non-empty, the file loads and the key is found. Returns 0.
int GetIniString(const char* section, const char* key, const char* defaultValue, char* out, int size,
                 const char* file);
// The default unless the key is found and its value scans as an integer
// (decimal, "0x" hexadecimal or leading-0 octal).
int GetIniInt(const char* section, const char* key, int defaultValue, const char* file);
