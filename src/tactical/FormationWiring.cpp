// What the formation manager installs when a game opens: the move and
// form-up orders' entries, the "Formations" world block, and the reads of
// a game object it can make before the crafts and their processes exist.
#include "net/NetOrderServices.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectServices.h"
#include "program/SaveGame.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "tactical/AiCmdInfo.h"
#include "tactical/FormationManager.h"

namespace {
GameObject* LookupObject(uint32_t handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

// Call sites: the class code ("shipClass"), the starbase key, the engine
// system, the derelict flag, warp and the craft process's slot state are
// the crafts', ship systems' and craft process's; until they exist every
// ship is of class "other", without a process (formation 3, no slot).
bool Describe(uint32_t handle, FormationShip& out) {
    GameObject* o = LookupObject(handle);
    if (!o || o->IsDying()) return false;
    out.position = o->GetPosition();
    out.forward = o->GetMatrix().GetRow(2);
    out.radius = o->GetRadius();
    out.team = o->GetTeam();
    if (GetNetOrderServices().isAtWarp) out.atWarp = GetNetOrderServices().isAtWarp(handle);
    return true;
}

void SetCommand(uint32_t ship, int32_t kind, uint32_t target, const Vector3& point, int32_t param,
                bool voiceOvers) {
    GameObject* o = LookupObject(ship);
    if (!o) return;
    o->SetCommand(AiCmdInfo(kind, target ? LookupObject(target) : nullptr, point, param, voiceOvers));
}

void PushPendingWarp(uint32_t ship, int32_t kind, const Vector3& point) {
    // Call site: the craft process's pending-warp flag (craft process).
    if (GameObject* o = LookupObject(ship)) o->PushSavedCommand(kind, point);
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
    if (!s.isComputerTeam)
        s.isComputerTeam = [](int32_t team) {
            int32_t slotType = 0;
            GameObjectServices& objects = GetGameObjectServices();
            return objects.isComputerTeam && objects.isComputerTeam(team, slotType);
        };
    // Call sites: the fleet entries (fleet AI) stay unset until the fleets exist.
}
