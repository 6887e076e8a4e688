#include "services/DebugMissionCommand.h"

#include <cstring>

bool DebugMissionCommand(const char* text) {
    if (!text) return false;
    const bool win = !std::strcmp(text, "winmissionnow");
    const bool lose = !std::strcmp(text, "losemissionnow");
    if (!win && !lose) return false;
    // EndMission(win): the mission object of src/mission ends the current
    // mission in victory or defeat; called here once that subsystem exists.
    return true;
}
