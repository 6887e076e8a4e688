// What the multiplayer connection screen hands the transport: the filters of
// a game search on the join panel and, for a host, the options its lobby
// listing carries. The screen writes it; the lobby transports read it.
// Threads: main thread. State: presentation; nothing here reaches a game
// but through the set-up record.
#pragma once

#include <cstdint>
#include <map>

#include "core/LStr.h"

struct GameSearchCriteria {
    // Network kinds.
    static constexpr int32_t kInternet = 0;
    static constexpr int32_t kLocalNetwork = 1;
    // Game modes: deathmatch, planet conquest, cooperative waves, escort, any.
    static constexpr int32_t kModeAny = 4;
    // The filter keys the screen sets.
    static constexpr int32_t kFilterEra = 1;
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kAbsent = -2;

    // The chosen map's file; empty means any map.
    const char* mapFile = "";
    int32_t networkKind = kInternet;
    int32_t gameMode = 0;
    std::map<int32_t, int32_t> filters;
    bool quickMatch = false;
    int32_t quickMatchValues[2] = {0, 0};
    int32_t timeLimit = kAbsent;
    int32_t respawning = kAbsent;
    int32_t players = 8;
    int32_t privatePlaces = kNone;

    bool HasFilter(int32_t key) const { return filters.count(key) != 0; }
};
