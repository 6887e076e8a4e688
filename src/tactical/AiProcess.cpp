/*
 * Ties a unit's behaviour process to the object it drives and to the mission that lists it, and
 * undoes both ties on destruction. A new process is made from the name in the object's class and
 * joined by Init. A loaded one gets its owner pointer from Load, but the owner's link back is set
 * only once CheckLoadedOwner has found that owner in the world's object list.
 */
#include "tactical/AiProcess.h"

#include "core/LLog.h"
#include "mission/AiMission.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"

AiProcess::~AiProcess() {
    if (owner) {
        // The link is cleared only if it still points here: Init overwrites an owner's link
        // without asking who held it.
        if (owner->m_aiProcess == this) owner->m_aiProcess = nullptr;
        owner->ResetCurrentCommand();
    }
    if (mission) mission->RemoveProcess(this);
}

void AiProcess::Init(AiMission* mission_, GameObject* owner_, uint8_t param_) {
    mission = mission_;
    if (mission) mission->AddProcess(this);
    owner = owner_;
    exited = false;
    param = param_;
    if (owner) {
        owner->m_aiProcess = this;
        owner->m_aiProcessPending = false;
    }
}

bool AiProcess::Save(FileWriter& w) {
    bool ok = FileWriteSection(w, "[AiProcess]");
    ok = FileWritePointer(w, mission, "fMissionPtr") && ok;
    ok = FileWritePointer(w, owner, "fOwnerPtr") && ok;
    ok = FileWriteBool(w, exited, "exited") && ok;
    return ok;
}

bool AiProcess::Load(FileReader& r) {
    if (!FileReadSection(r, "[AiProcess]")) return false;
    // The mission's loader lists the process and sets its mission: a stored
    // id could be mapped to an object of any kind.
    uint32_t missionId = 0;
    // The id is read to keep the reader in step with what Save wrote, and then dropped.
    if (!FileReadPointerId(r, missionId)) return false;
    if (!FileReadPointerOf(r, owner, "GameObject", "AiProcessOwner")) return false;
    return FileReadBool(r, exited);
}

bool AiProcess::CheckLoadedOwner() {
    if (!owner) return true;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // Only addresses are compared until a match is found, so a wrong pointer is not followed
        // here.
        if (o != owner) continue;
        owner->m_aiProcess = this;
        owner->m_aiProcessPending = false;
        return true;
    }
    LWARN("AiProcess: the saved owner is no game object of the world; the process drives nothing\n");
    owner = nullptr;
    return false;
}

AiProcess* CreateAiProcessForObject(AiMission* mission, GameObject* object, uint8_t param) {
    if (!object) return nullptr;
    const SObjectRegistrar* entry = FindSObjectClass(object->GetClass().m_aiName);
    if (!entry) return nullptr;
    SObject* made = entry->Create();
    AiProcess* process = dynamic_cast<AiProcess*>(made);
    if (!process) {
        // A class naming a registered kind that is no unit process.
        LWARN("aiName \"%s\" names no unit process\n", object->GetClass().m_aiName);
        // Create hands over the object, so a rejected one is freed here.
        delete made;
        return nullptr;
    }
    process->Init(mission, object, param);
    LLOG(LOG_DIAG, LOG_LOG, "Unit process %s for %s, team %d\n", entry->GetClassName(), object->GetOdfName(),
         int(object->GetTeam()));
    return process;
}

AiProcess* GetObjectProcess(const GameObject* object) { return object ? object->m_aiProcess : nullptr; }
