// The teams' upkeep beside their record (Team.h): the respawn queue, the
// planet income, the start-slot offsets and the "[Teams]" section.
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class Team;

// The place of roster entry index around a start position: 300 units +z,
// -x, +x, -z for the first four; the start position itself for the rest.
Vector3 OffsetStartPosition(const Vector3& position, int32_t index);

// Step 1 of a craft leaving the team: a destroyed craft that counts joins
// the respawn queue while the team may respawn.
void QueueRespawn(Team& team, uint32_t handle);
