/*
 * Turns stored ship handles into live objects and reads the AI's figures from them, with saving
 * and loading for agents and strength totals. An agent keeps a handle, not a pointer, and looks it
 * up again on each query, so a ship that is gone shows up as null. The craft class is the
 * exception: SetUnit stores it once and GetValue reads the stored one. Squad_Strength sums these
 * figures as agents are added and taken away.
 */
#include "strategy/Agent.h"

#include <cmath>
#include <cstring>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "strategy/GoalLookups.h"
#include "strategy/StrategicMap.h"
#include "strategy/StrategicTeam.h"

namespace goals {

// Handle 0 means no unit and skips the lookup. The kind flag is tested before the cast, because a
// handle can name another kind of entity.
Craft* LiveCraft(uint32_t handle) {
    Entity* e = handle ? GetEntityPointerManager().Lookup(handle) : nullptr;
    if (!e || !(e->m_kindFlags & Entity::KIND_CRAFT)) return nullptr;
    Craft* c = static_cast<Craft*>(e);
    return c->IsDying() ? nullptr : c;
}

// Refuses dead objects as well as dying ones, where LiveCraft tests only for dying.
GameObject* LiveObject(uint32_t handle) {
    Entity* e = handle ? GetEntityPointerManager().Lookup(handle) : nullptr;
    if (!e || !(e->m_kindFlags & Entity::KIND_GAME_OBJECT)) return nullptr;
    GameObject* o = static_cast<GameObject*>(e);
    return o->IsDying() || o->IsDead() ? nullptr : o;
}

// Rows grow as z falls from the top edge, columns as x grows from the left edge. With top 1000,
// left 0 and size 100, the point x = 300, z = 800 lies 2 rows down and 3 columns across. The
// result is not clamped, so callers can get a cell outside the grid. A size of 0 or less counts as
// 1, which avoids a division by zero.
void CellOf(const StrategicGridGeometry& g, const Vector3& p, int32_t& row, int32_t& column) {
    row = column = 0;
    const double size = g.size > 0 ? double(g.size) : 1.0;
    const int32_t r = ToUtility((double(g.top) - double(p.z)) / size);
    const int32_t c = ToUtility((double(p.x) - double(g.left)) / size);
    // Both or neither: if one conversion gives INT32_MIN, the cell stays 0, 0 rather than half
    // set.
    if (r == INT32_MIN || c == INT32_MIN) return;
    row = r;
    column = c;
}

}  // namespace goals

// ---- strength records ----

void Squad_Strength::AddAgent(const Agent& a) {
    count += 1;
    // This is the strength at the moment of the call; the total does not follow later damage to
    // the ship.
    strength += a.GetStrength();
    value += a.GetValue();
}

void Squad_Strength::RemoveAgent(const Agent& a) {
    count -= 1;
    strength -= a.GetStrength();
    value -= a.GetValue();
}

bool Squad_Strength::Save(FileWriter& w) const {
    return FileWriteInt(w, count, "count") && FileWriteFloat(w, strength, "strength") &&
           FileWriteFloat(w, value, "value");
}

bool Squad_Strength::Load(FileReader& r) {
    int32_t n = 0;
    float s = 0.0f, v = 0.0f;
    if (!FileReadInt(r, n) || !FileReadFloat(r, s) || !FileReadFloat(r, v)) return false;
    if (n < 0 || !std::isfinite(s) || !std::isfinite(v)) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN, "Squad_Strength::Load(): count %d, strength %g, value %g refused\n",
             int(n), double(s), double(v));
        return false;
    }
    // Assigned only after all three have passed, so a refused record keeps its old figures.
    count = n, strength = s, value = v;
    return true;
}

// ---- agents ----

void VXAgent::Init() {
    Reset();
    field = 0;
    unit = 0;
    // The base class starts type at 0, and Load refuses a record whose type is not kType.
    type = kType;
}

void VXAgent::CopyFrom(const VXAgent& o) {
    Agent::CopyFrom(o);
    type = o.type;
    unit = o.unit;
    team = o.team;
    field = o.field;
    // Copied rather than looked up again, so a copy keeps its value even when the ship is already
    // gone.
    craftClass = o.craftClass;
}

// Storing the class lets GetValue still answer after the ship dies, while GetStrength falls to 0.
// A handle that names no live craft clears the class.
void VXAgent::SetUnit(uint32_t handle) {
    unit = handle;
    const Craft* c = goals::LiveCraft(handle);
    craftClass = c ? &c->GetCraftClass() : nullptr;
}

bool VXAgent::IsInvalid() const {
    const GameObject* o = goals::LiveObject(unit);
    return !o || o->GetTeam() != team;
}

float VXAgent::GetStrength() const {
    const Craft* c = goals::LiveCraft(unit);
    return c ? c->GetHullHealth() : 0.0f;
}

float VXAgent::GetValue() const { return craftClass ? craftClass->m_intrinsicValue : 0.0f; }

Vector3 VXAgent::GetPosition() const {
    const GameObject* o = goals::LiveObject(unit);
    return o ? o->GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
}

void VXAgent::DebugPrint(LogSource& channel) const {
    const GameObject* o = goals::LiveObject(unit);
    if (!o) {
        LLOG(channel, LOG_LOG, "    ****Object Destroyed");
        return;
    }
    int32_t row = 0, column = 0;
    // Without a map for the team the printed cell stays 0, 0.
    if (const StrategicMap* map = StrategicMap::Of(team))
        goals::CellOf(map->Threat().g, o->GetPosition(), row, column);
    const Vector3 p = o->GetPosition();
    LLOG(channel, LOG_LOG,
         "        Agent: handle=%d,\ttype=%s,\tSTRENGTH: %g \t(x=%4.0f,y=%4.0f,z=%4.0f),\t(R=%3d,C=%3d)\n",
         int(unit), craftClass ? craftClass->m_baseName.c_str() : "", double(GetStrength()), double(p.x),
         double(p.y), double(p.z), int(row), int(column));
}

bool VXAgent::Save(FileWriter& w) const {
    return FileWriteInt(w, type, "type") && FileWriteInt(w, squadId, "squadId") &&
           FileWriteBool(w, committed, "committed") && FileWriteHexLong(w, unit, "unit") &&
           FileWriteInt(w, team, "team") && FileWriteInt(w, field, "field");
}

bool VXAgent::Load(FileReader& r) {
    // The fields are read into locals in the order Save wrote them, so a short or refused record
    // leaves the agent unchanged.
    int32_t t = 0, squad = 0, owner = 0, f = 0;
    bool c = false;
    uint32_t handle = 0;
    if (!(FileReadInt(r, t) && FileReadInt(r, squad) && FileReadBool(r, c) && FileReadHexLong(r, handle) &&
          FileReadInt(r, owner) && FileReadInt(r, f)))
        return false;
    // squadId has 16 bits, so a larger number is refused before the cast could cut it; -1 is the
    // value Reset gives. Teams run from -1 to 8.
    if (t != kType || squad < -1 || squad > INT16_MAX || owner < -1 || owner >= 9) {
        LLOG(LOG_STRATEGIC_AI, LOG_WARN, "VXAgent::Load(): type %d, squad %d, team %d refused\n", int(t),
             int(squad), int(owner));
        return false;
    }
    type = t;
    squadId = int16_t(squad);
    committed = c;
    team = int16_t(owner);
    field = f;
    // The class comes back from the craft the handle names.
    SetUnit(handle);
    return true;
}
