// A craft of a starter class made on a team at a point, with the behaviour
// process the fleets' crafts have.
#pragma once

#include "mission/AiMission.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"

inline Craft* MakeStarterCraft(const char* file, int32_t team, const Vector3& at) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
    if (!c) return nullptr;
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, at);
    GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
    if (!o || !o->IsCraft()) return nullptr;
    if (!o->HasAiProcess() && AiMission::GetCurrent()) AiMission::GetCurrent()->AddProcessFor(o, 0);
    return static_cast<Craft*>(o);
}
