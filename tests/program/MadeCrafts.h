// A craft of a starter class made on a team at a point, with the behaviour
// process the fleets' crafts have.
#pragma once

#include <vector>

#include "mission/AiMission.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObjectClass.h"

inline Craft* MakeStarterCraftAt(const char* file, int32_t team, const Matrix34& t) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
    if (!c) return nullptr;
    GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
    if (!o || !o->IsCraft()) return nullptr;
    if (!o->HasAiProcess() && AiMission::GetCurrent()) AiMission::GetCurrent()->AddProcessFor(o, 0);
    return static_cast<Craft*>(o);
}

inline Craft* MakeStarterCraft(const char* file, int32_t team, const Vector3& at) {
    Matrix34 t = Matrix34Identity;
    t.SetRow(3, at);
    return MakeStarterCraftAt(file, team, t);
}

// The same, looking along facing.
inline Craft* MakeStarterCraft(const char* file, int32_t team, const Vector3& at, const Vector3& facing) {
    Matrix34 t;
    Matrix34LookDirection(t, at, facing);
    return MakeStarterCraftAt(file, team, t);
}

// An object moved to a point, looking along facing.
inline void PlaceFacing(GameObject& o, const Vector3& at, const Vector3& facing) {
    Matrix34 t;
    Matrix34LookDirection(t, at, facing);
    o.SetTransform(t);
}

// The team's live cruisers, in the craft list's order.
inline std::vector<Craft*> LiveCruisersOf(int32_t team) {
    std::vector<Craft*> out;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() == team && c->GetCraftClass().m_shipClass == SHIPCLASS_CRUISER && !c->IsDying())
            out.push_back(c);
    return out;
}
