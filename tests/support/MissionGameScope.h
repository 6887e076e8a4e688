// Makes the running game a mission game, or not, while the scope lives: the
// current game type gives way to one of the asked kind and comes back at
// the end.
#pragma once

#include "net/GameSetup.h"
#include "rules/GameType.h"

class MissionGameScope {
public:
    explicit MissionGameScope(bool mission) : m_previous(ReplaceGameType(Make(mission))) {}
    ~MissionGameScope() { delete ReplaceGameType(m_previous); }
    MissionGameScope(const MissionGameScope&) = delete;
    MissionGameScope& operator=(const MissionGameScope&) = delete;

    void Set(bool mission) { delete ReplaceGameType(Make(mission)); }

private:
    static GameType* Make(bool mission) { return MakeGameType(mission ? GAMETYPE_MISSION : GAMETYPE_TEAMS); }

    GameType* m_previous;
};
