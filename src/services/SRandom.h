// The random generators. A small linear congruential generator whose whole
// state is one 32-bit number and one table cursor, so every machine that seeds
// it alike and draws in the same order gets the same numbers.
//
// Two generators exist:
//  - g_syncRandom, the lockstep generator: null until a game opens; opening a
//    game creates it (draw logging on), closing deletes it and clears the
//    pointer. Every simulation draw and the state checksum use it.
//  - g_freeRandom, the free-running generator: always set, seeded once from
//    the wall clock. Anything one machine alone shows or does (particles,
//    sounds, debris looks, camera, detail level) draws from it, never from
//    the lockstep one.
// Threads: main thread only; no lock.
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class LogSource;

class SRandom {
public:
    static constexpr int kTableSize = 256;

    // Both flags take logDraws; the second one switches draw logging.
    constexpr SRandom(int32_t seed, bool logDraws) : m_sync(logDraws), m_logDraws(logDraws) { Seed(seed); }

    // State = seed (1 for seed 0); cursor = seed % 256 with the seed's sign.
    constexpr void Seed(int32_t seed) {
        m_state = seed == 0 ? 1u : uint32_t(seed);
        m_cursor = seed % kTableSize;
    }

    // state = (state * 2273 + 31) mod 429397397 (32-bit wrap first), then
    // state mod n. Rand(0) is 0 and leaves the state alone.
    uint32_t Rand(uint32_t n);
    // The next entry of the fixed table; a cursor outside 0..255 restarts at 0.
    float NextTableFloat();
    // In [-1, 1]: (Rand(100001) - 50000) * 0.00002.
    float RandSigned();
    // In [0, scale]: scale * Rand(100001) * 0.00001.
    float RandScaled(float scale);
    // A unit vector: z uniform in [-1, 1], then the angle about z (two draws).
    Vector3 RandUnitVector();
    // A unit vector perpendicular to v (RandUnitVector x v, normalised).
    Vector3 RandPerpendicular(const Vector3& v);

    // What an owner saves, checksums or restores.
    uint32_t GetState() const { return m_state; }
    // The cursors a generator can hold: a seed's -255 .. 255, and 256 once
    // the last table entry is drawn (the next draw restarts at 0).
    static constexpr bool CursorCanBe(int32_t cursor) { return cursor > -kTableSize && cursor <= kTableSize; }
    int32_t GetCursor() const { return m_cursor; }
    void SetState(uint32_t state, int32_t cursor) {
        m_state = state == 0 ? 1u : state;
        m_cursor = cursor;
    }
    bool LogsDraws() const { return m_logDraws; }

    static const float s_table[kTableSize];
    // Number of draw lines logged so far by all generators.
    static int32_t GetLoggedDrawCount();
    static void ResetLoggedDrawCount();

private:
    void LogDraw(uint32_t result);

    int32_t m_cursor = 0;
    uint32_t m_state = 1;
    uint8_t m_sync;      // kept with the constructor's flag; not read here
    uint8_t m_logDraws;  // log each draw on LOG_NET_XBOX
};

extern SRandom* g_syncRandom;
extern SRandom* g_freeRandom;

// While one lives, the lockstep pointer names a generator of this machine
// alone, so that code simulating something only this machine has (the
// physics ship flown directly) takes its usual draws without moving the
// lockstep generator. Scopes nest; without a game the pointer stays null.
class LocalRandomScope {
public:
    LocalRandomScope();
    ~LocalRandomScope();
    LocalRandomScope(const LocalRandomScope&) = delete;
    LocalRandomScope& operator=(const LocalRandomScope&) = delete;

private:
    SRandom* m_saved;
};

// The synchronisation log channel: trace lines two machines compare line by line.
extern LogSource LOG_NET_XBOX;
