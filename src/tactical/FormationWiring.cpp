// What the formation manager installs when a game opens: the move and
// form-up orders' entries, the "Formations" world block, and the reads of
// a game object it can make before the crafts and their processes exist.
#include "net/NetOrderServices.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/ShipSystem.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "services/WorldSave.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "net/AiCmdInfo.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"

namespace {
GameObject* LookupObject(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

// The class code is the craft class's "shipClass" (starbases are always
// "other"); starbases, ships with a disabled engine system or none (a
// mining station) and derelicts are flagged so that no group takes them.
void DescribeCraft(const Craft& craft, FormationShip& out) {
    const CraftClass& c = craft.GetCraftClass();
    out.classCode = c.m_isStarbase ? FCLASS_OTHER : c.m_shipClass;
    if (out.classCode < FCLASS_ARTILLERY || out.classCode > FCLASS_OTHER) out.classCode = FCLASS_OTHER;
    out.starbase = c.m_isStarbase;
    const ShipSystem* engines = craft.GetSystem(SYSTEM_ENGINES);
    out.engineDisabled = !engines || engines->IsDisabled();
    out.derelict = craft.IsDerelict();
    // A group in a fleet moves as that fleet (a user fleet may split).
    out.fleetId = craft.GetFleetIndex();
}

bool Describe(uint32_t handle, FormationShip& out) {
    GameObject* o = LookupObject(handle);
    if (!o || o->IsDying()) return false;
    out.position = o->GetPosition();
    out.forward = o->GetMatrix().GetRow(2);
    out.radius = o->GetRadius();
    out.team = o->GetTeam();
    if (GetNetOrderServices().isAtWarp) out.atWarp = GetNetOrderServices().isAtWarp(handle);
    if (const Craft* craft = dynamic_cast<const Craft*>(o)) DescribeCraft(*craft, out);
    if (const CraftProcess* p = o->GetCraftProcess()) {
        out.hasProcess = true;
        out.formationNum = p->FormationNum;
        out.formationSlot = p->FormationSlot;
        out.formationLeader = p->formationLeader;
    }
    return true;
}

void SetCommand(uint32_t ship, int32_t kind, uint32_t target, const Vector3& point, int32_t param,
                bool voiceOvers) {
    GameObject* o = LookupObject(ship);
    if (!o) return;
    o->SetCommand(AiCmdInfo(kind, target ? LookupObject(target) : nullptr, point, param, voiceOvers));
}

void PushPendingWarp(uint32_t ship, int32_t kind, const Vector3& point) {
    GameObject* o = LookupObject(ship);
    if (!o) return;
    o->PushSavedCommand(kind, point);
    if (CraftProcess* p = o->GetCraftProcess()) p->pendingWarp = true;
}

void SetSlot(uint32_t ship, int32_t slot, float scale, int32_t formation) {
    GameObject* o = LookupObject(ship);
    CraftProcess* p = o ? o->GetCraftProcess() : nullptr;
    if (!p) return;
    p->FormationSlot = slot;
    p->FormationScale = scale;
    if (formation >= 0 && formation < FormationManager::kTableSize) p->SetFormationNum(formation);
}

bool SaveFormations(FileWriter& w) {
    if (FormationManager* m = GetFormationManager()) return m->Save(w);
    FormationManager empty;
    return empty.Save(w);
}

bool LoadFormations(FileReader& r) {
    if (FormationManager* m = GetFormationManager()) return m->Load(r);
    FormationManager scratch;
    return scratch.Load(r);
}
}  // namespace

void InstallFormationHooks() {
    NetOrderServices& net = GetNetOrderServices();
    net.moveGroupInFormation = [](int32_t kind, const Vector3& destination, const uint32_t* handles,
                                  int32_t count, int32_t follow, int32_t formationOverride, bool voiceOvers) {
        if (FormationManager* m = GetFormationManager())
            m->MoveGroupInFormation(kind, destination, handles, count, follow, formationOverride, voiceOvers);
    };
    net.formFormation = [](const uint32_t* handles, int32_t count, int32_t formation, bool newFleet) {
        if (FormationManager* m = GetFormationManager())
            m->FormFormation(handles, count, formation, newFleet);
    };
    SetWorldBlock("Formations", &SaveFormations, &LoadFormations);

    FormationServices& s = GetFormationServices();
    if (!s.describe) s.describe = &Describe;
    if (!s.setCommand) s.setCommand = &SetCommand;
    if (!s.pushPendingWarp) s.pushPendingWarp = &PushPendingWarp;
    if (!s.setSlot) s.setSlot = &SetSlot;
    if (!s.isComputerTeam)
        s.isComputerTeam = [](int32_t team) {
            int32_t slotType = 0;
            GameObjectServices& objects = GetGameObjectServices();
            return objects.isComputerTeam && objects.isComputerTeam(team, slotType);
        };
    // The fleet entries are the fleet AI's (src/strategy) to install.
}
