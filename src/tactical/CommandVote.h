// The selection's vote on one default command: every selected unit of the
// local team names its own default command word against the target or the
// point, and the selection takes the kind most of them agree on (see
// ChooseBestCommand). It reads the command interface's mode, selection and
// the right-click popup switch of the game rules.
// Threads: main thread only. State: presentation (the local interface).
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class GameObject;

// The default command word of the interface's selection against a target
// object or a point (the target wins when both are given). plainState, when
// given, receives whether the interface is in its plain state.
int32_t GetDefaultCommandForSelection(GameObject* target, const Vector3* point, bool* plainState);
