// One joinable game as the lobby lists it: name, map, host, player counts,
// ping, the flags the game list shows, and the game type. The lobby
// transport fills entries from its game descriptors; the multiplayer front
// end shows one per slot.
//
// Main thread only. Presentation state: nothing here reaches the simulation.
#pragma once

#include <cstdint>

#include "core/LStr.h"

struct GameListEntry {
    // What a slot shows of the lobby's values.
    static constexpr int kMaxTextLength = 63;
    static constexpr int32_t kMaxPlayers = 8;
    static constexpr int32_t kMaxPing = 99999;

    GameListEntry() { Reset(); }

    // Texts empty, numbers 0 (the second value -1), flags false.
    void Reset();
    void Release();
    void CopyFrom(const GameListEntry& other);
    // Neither launched nor closed, and a transport to measure it exists.
    bool ShowsPing() const;
    // The lobby's values are another machine's: texts cut to 63 characters,
    // players 0..8, maximum 1..8, ping 0..99999. False when something had to
    // change.
    bool ClampToLimits();

    int32_t gameId;
    int32_t secondWord;
    LStr name;
    LStr map;
    LStr host;
    LStr fourthText;
    int32_t values[3];
    int32_t maxPlayers;
    int32_t players;
    bool observer;
    bool voice;
    bool password;
    bool closed;
    bool launched;
    int32_t ping;
    bool saved;
    int32_t gameType;
    // The host's settings checksum: a joiner's must equal it.
    uint32_t settingsChecksum;
};
