/*
 * Matches one chat text against two fixed words and passes victory or defeat to a hook; a
 * recognised word counts even with no hook set.
 */
#include "services/DebugMissionCommand.h"

#include <cstring>

DebugMissionHooks& GetDebugMissionHooks() {
    static DebugMissionHooks hooks;
    return hooks;
}

bool DebugMissionCommand(const char* text) {
    if (!text) return false;
    const bool win = !std::strcmp(text, "winmissionnow");
    const bool lose = !std::strcmp(text, "losemissionnow");
    if (!win && !lose) return false;
    if (GetDebugMissionHooks().endMission) GetDebugMissionHooks().endMission(win);
    return true;
}
