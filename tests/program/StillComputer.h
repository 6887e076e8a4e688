// A computer team held still for a scene that needs the world to stand.
#pragma once

#include <cstdint>

#include "tactical/AI.h"
#include "tactical/AITeam.h"

// Switched off as a script switches it off, after the profile the
// computer's profile choice gives a skirmish team: that choice then finds
// its switch made and leaves the team off.
inline void HoldComputerStill(AI& ai, int32_t team) {
    if (AI_Team* t = ai.GetTeam(team)) t->ChooseAIP("palisade_default.aip");
    ai.DisableTeamAI(team);
}
