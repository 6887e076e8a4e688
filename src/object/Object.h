// The game object model: entities and their handle table, game objects with
// their per-cycle simulation pass and queries, and the runtime class records
// read from object definition files.
//
// Threads: main thread, except the game-object cell pool, which has its own
// lock. State: simulation state (the same on every machine), apart from the
// render instances, the rendered flags and the hide opacity, which are
// presentation and never saved or checksummed.
#pragma once

#include "object/Entity.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
