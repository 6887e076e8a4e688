/*
 * Resets, releases, copies and bounds one entry of the game list. Reset leaves empty texts, while
 * Release sets them to null.
 */
#include "net/GameListEntry.h"

#include <algorithm>

#include "net/Transport.h"

void GameListEntry::Reset() {
    gameId = 0;
    secondWord = 0;
    name.Set("");
    map.Set("");
    host.Set("");
    fourthText.Set("");
    values[0] = 0;
    values[1] = -1;
    values[2] = 0;
    maxPlayers = 0;
    players = 0;
    observer = voice = password = closed = launched = saved = false;
    ping = 0;
    gameType = 0;
    settingsChecksum = 0;
}

void GameListEntry::Release() {
    name.Set(nullptr);
    map.Set(nullptr);
    host.Set(nullptr);
    fourthText.Set(nullptr);
}

void GameListEntry::CopyFrom(const GameListEntry& other) {
    if (&other == this) return;
    *this = other;
}

bool GameListEntry::ShowsPing() const { return !launched && !closed && Transport::GetSessionTransport(); }

// Forces texts and counts into range and returns true only if nothing had to change. An entry
// fresh from Reset returns false, because its maxPlayers of 0 is raised to 1.
bool GameListEntry::ClampToLimits() {
    bool changed = false;
    for (LStr* text : {&name, &map, &host, &fourthText})
        if (text->GetLength() > kMaxTextLength) {
            text->Truncate(kMaxTextLength);
            changed = true;
        }
    auto clamp = [&changed](int32_t& v, int32_t lo, int32_t hi) {
        // Works on a copy so that the old value can still be compared.
        const int32_t c = std::clamp(v, lo, hi);
        changed = changed || c != v;
        v = c;
    };
    clamp(players, 0, kMaxPlayers);
    clamp(maxPlayers, 1, kMaxPlayers);
    clamp(ping, 0, kMaxPing);
    return !changed;
}
