// What crafts install in the lockstep orders, the tactical AI's command
// vote and the skirmish fleets, and the loading of the ship classes.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/LDetMath.h"
#include "core/LLog.h"
#include "net/NetOrderServices.h"
#include "mission/AiMission.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectWiring.h"
#include "object/MineArray.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/Captain.h"
#include "rules/InstantActionServices.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/OdfId.h"
#include "net/TacticalServices.h"

namespace {

// Connects crafts to the rest of the game by filling tables of callbacks for network orders, ship
// systems, tactical commands, teams and skirmish fleets. Callbacks that receive a handle look the
// craft up anew on each call, and a handle that is gone or belongs to something else makes them do
// nothing or return an empty answer. The fleet callbacks describe craft classes and spawn crafts
// from them. The ship classes are built separately from the item cache, and the fleet listing
// shows whatever the class list holds at the time it is called.
Craft* LookupCraft(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<Craft*>(e) : nullptr;
}

void FillInfo(const CraftClass& c, FleetClassInfo& out) {
    out.id = c.GetOdfId();
    out.name = c.GetOdfName();
    out.kind = c.m_shipClass;
    out.cost = c.m_commandPointCost;
    // A class without a race is marked with -1, as 0 could be a real slot.
    out.race = c.m_race ? c.m_race->instantActionSlot : -1;
    out.firstYear = c.m_startYear;
    out.lastYear = c.m_endYear;
    out.shipNames = c.m_possibleCraftNames;
    out.upgradeSlots = c.m_upgradeHandler ? static_cast<int32_t>(c.m_upgradeHandler->GetList().size()) : 0;
}

// Appends to the list without clearing it, and passes over registered classes that are not crafts.
void ListCraftClasses(std::vector<FleetClassInfo>& out) {
    for (GameObjectClass* c : GameObjectClass::GetClassList()) {
        const CraftClass* craft = dynamic_cast<const CraftClass*>(c);
        if (!craft) continue;
        FleetClassInfo info;
        FillInfo(*craft, info);
        out.push_back(std::move(info));
    }
}

// On failure the output is left untouched, so callers must check the result before reading it.
bool FindCraftClass(OdfId id, FleetClassInfo& out) {
    const CraftClass* c = dynamic_cast<const CraftClass*>(GameObjectClass::FindRuntimeClass(id));
    if (!c) return false;
    FillInfo(*c, out);
    return true;
}

// Returns the number of upgrade slots of the class, which may be 0, or -1 when no craft was made;
// success therefore has to be tested as not negative.
int32_t SpawnCraft(const FleetSpawnRequest& request) {
    CraftClass* c = dynamic_cast<CraftClass*>(GameObjectClass::FindRuntimeClass(request.classId));
    // The lookup comes first so that an unknown id or a class of another type is turned down
    // before anything is built.
    if (!c) return -1;
    c = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClass(request.classId));
    Matrix34 t = Matrix34Identity;
    // Builds a turn about the vertical axis; row 1 stays as in the identity, so the craft sits
    // level. Heading 0 gives rows (1, 0, 0) and (0, 0, 1), and a quarter turn makes row 2 (1, 0,
    // 0).
    const float s = LDetMath::SinF(request.heading), k = LDetMath::CosF(request.heading);
    t.SetRow(0, Vector3(k, 0.0f, -s));
    t.SetRow(2, Vector3(s, 0.0f, k));
    t.SetRow(3, request.position);
    GameObject* o =
        c->BuildObject(t, request.team, 0, request.label.empty() ? nullptr : request.label.c_str(), false, 0,
                       0.0f, 2, request.fleetIndex);
    Craft* craft = o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
    if (!craft) return -1;
    // The name, upgrades, captain and mission process are optional extras; leaving one out does
    // not turn the spawn into a failure.
    if (request.builtHandle) *request.builtHandle = craft->GetHandle();
    if (!request.name.empty()) craft->SetCraftName(request.name.c_str());
    if (!request.upgrades.empty() && craft->GetUpgradeHandler())
        craft->GetUpgradeHandler()->InstallByIndices(request.upgrades);
    // A negative number means that no particular captain was asked for.
    if (request.captain >= 0 && craft->GetCaptain()) craft->GetCaptain()->TryAssignNumber(request.captain);
    if (request.registerWithMission) GetOrCreateMission()->AddProcessFor(craft, 0);
    return c->m_upgradeHandler ? static_cast<int32_t>(c->m_upgradeHandler->GetList().size()) : 0;
}

}  // namespace

// Assigns each callback outright, so a later call or another installer replaces what was there.
// The lambdas capture nothing and so hold no pointer to a craft that could go stale.
void InstallCraftHooks() {
    LinkArrayClasses();
    NetOrderServices& net = GetNetOrderServices();
    net.setCraftName = [](uint32_t handle, const char* name) {
        if (Craft* c = LookupCraft(handle)) c->SetCraftName(name);
    };
    // Direct control: the order's checks and switches, and the physics ship
    // standing for a craft (0 on every machine but its owner's).
    net.canTakeDirectControl = [](uint32_t handle) {
        const Craft* c = LookupCraft(handle);
        return c && c->CanTakeDirectControl();
    };
    net.setDirectControl = [](uint32_t handle, bool on) {
        if (Craft* c = LookupCraft(handle)) c->SetDirectControl(on);
    };
    net.setDirectControlPoint = [](uint32_t handle, const Vector3& goal) {
        if (Craft* c = LookupCraft(handle)) c->SetDirectControlGoal(goal);
    };
    // Returns 0 both for an unknown craft and for one without a physics ship.
    net.getLinkedCraft = [](uint32_t handle) -> uint32_t {
        const Craft* c = LookupCraft(handle);
        const Craft* ship = c ? c->GetPhysicsShip() : nullptr;
        return ship ? ship->GetHandle() : 0u;
    };
    net.applyDamage = [](uint32_t victim, const DamageInfo& damage, const Vector3* direction,
                         const Vector3* point) -> float {
        Craft* c = LookupCraft(victim);
        // A dead or vanished victim takes no damage and reports 0.
        if (!c || c->IsDead()) return 0.0f;
        // An impact is passed on only when both direction and point are given; with just one of
        // them the damage counts as having no known place.
        if (!direction || !point) return c->TakeDamage(damage, nullptr, 0);
        ImpactRecord impact;
        impact.point = *point;
        impact.direction = *direction;
        return c->TakeDamage(damage, &impact, 0);
    };
    // The order's flags: hull, shields, engines, sensors, weapons.
    net.setDedicatedRepair = [](uint32_t handle, const bool flags[5]) {
        if (Craft* c = LookupCraft(handle))
            c->SetDedicatedRepair(flags[0], flags[2], flags[3], flags[4], flags[1]);
    };
    GetShipSystemServices().breakNode = [](GameObject& owner, const char* node) {
        if (Craft* c = dynamic_cast<Craft*>(&owner)) c->BreakOffPart(node);
    };
    GetShipSystemServices().reattachNode = [](GameObject& owner, const char* node) {
        if (Craft* c = dynamic_cast<Craft*>(&owner)) c->RestoreBrokenPart(node);
    };
    TacticalServices& tactical = GetTacticalServices();
    // The selection vote is the local interface's: it reads the Ctrl key.
    tactical.defaultCommandForPoint = [](GameObject* unit, const ModeInfo& mode,
                                         const Vector3& point) -> int32_t {
        // Without the key hook Ctrl counts as not held.
        const bool ctrl = GetCraftServices().controlKeyHeld && GetCraftServices().controlKeyHeld();
        return unit ? unit->DefaultCommandForPoint(mode, point, ctrl) : CMD_NONE;
    };
    tactical.defaultCommandForObject = [](GameObject* unit, const ModeInfo& mode,
                                          GameObject* target) -> int32_t {
        const bool ctrl = GetCraftServices().controlKeyHeld && GetCraftServices().controlKeyHeld();
        return unit && target ? unit->DefaultCommandForObject(mode, *target, ctrl) : CMD_NONE;
    };
    // A team's craft list keeps live crafts in fleet order; planets are no
    // members of it.
    GetTeamServices().craftFleetIndex = [](uint32_t handle, int32_t& fleetIndex) {
        Craft* c = LookupCraft(handle);
        // A refusal leaves the fleet index unchanged.
        if (!c || c->IsDead() || c->IsPlanet()) return false;
        fleetIndex = c->m_FleetIndex;
        return true;
    };
    // A timeline notes the definition of each craft a team gains.
    GetTeamServices().objectOdfId = [](uint32_t handle, OdfId& id) {
        const Craft* c = LookupCraft(handle);
        if (!c) return false;
        id = c->GetClass().GetOdfId();
        // The id is written before the test, so a zero id is stored and still reported as a
        // failure. Unlike the fleet index above, a dead craft still gets an answer.
        return id.Get() != 0;
    };
    InstantActionServices& ia = GetInstantActionServices();
    ia.listCraftClasses = &ListCraftClasses;
    ia.findCraftClass = &FindCraftClass;
    ia.spawnCraft = &SpawnCraft;
    // A spawn point is free when the class may stand there.
    ia.acceptsPoint = [](OdfId id, const Vector3& point) {
        const GameObjectClass* c = GameObjectClass::BuildRuntimeClass(id);
        return c && c->CanPlaceAt(point, nullptr, 0);
    };
}

// Builds a class for each definition in the ships folder and returns how many succeeded; one that
// fails is passed over and does not stop the rest.
int32_t LoadShipClasses() {
    std::vector<std::string> names;
    ItemCacheListNames(names);
    int32_t loaded = 0;
    for (const std::string& name : names) {
        const char* folder = ItemCacheGetFolder(name.c_str());
        // Folder and extension are compared without regard to case, and a name without a folder is
        // skipped.
        if (!folder || strcasecmp(folder, "odf\\ships") != 0) continue;
        // The length test has to come first, as a shorter name would put the pointer before the
        // start of the string. For an 8-letter name such as "ship.odf" the comparison begins at
        // offset 4.
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".odf") != 0) continue;
        if (GameObjectClass::BuildRuntimeClassByName(name.c_str())) ++loaded;
    }
    return loaded;
}
