// Token patterns of the hand parser, such as "( %s )" or "IF %s [== !=] %s \n",
// are scanned once into token arrays and kept in one process-wide cache keyed
// by their text (case-insensitive). Entries are never removed; the token pool
// is freed at shutdown.
//
// Not locked and not re-entrant: hand parsing runs on one thread at a time.
#pragma once

#include <cstdint>

#include "core/LUVal.h"

class LPatternCache {
public:
    static constexpr int kBuckets = 101;
    static constexpr int kPoolSize = 1024;
    static constexpr int kScratchSize = 64;

    // The compiled pattern for text: the cached one, or compiled now and
    // cached; when the cache is full, compiled into scratch (kScratchSize
    // cells) and scratch is returned.
    static const LUVal* FindOrCompile(const char* text, LUVal* scratch);

    // Bucket of a text: the case-insensitive ELF hash, low 16 bits, mod 101.
    static uint32_t Bucket(const char* text);
    // Statistics for tests and reports.
    static int GetCompileCount();
    static int GetUsedTokens();
};

// Scans text into at most capacity - 1 tokens, ends the array with a kind-0
// token and returns the cells used including it.
int CompilePattern(const char* text, LUVal* tokens, int capacity);
// The cached compiled pattern of text, or null.
const LUVal* CacheFind(const char* text);
// Copies count tokens (string texts duplicated) into the pool and adds an
// entry; the cached copy, or null when the pool is full.
const LUVal* CacheAdd(const char* text, const LUVal* tokens, int count);
