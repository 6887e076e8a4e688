// The pass over the game objects once the world is loaded.
#include "mission/AiMission.h"
#include "object/GameObject.h"
#include "tactical/AiProcess.h"

bool RestoreAllObjectsAfterLoad(bool full) {
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // A mission file marks every object; its process is made now.
        if (!full && o->HasAiProcess()) {
            delete o->m_aiProcess;
            o->m_aiProcess = nullptr;
            o->m_aiProcessPending = false;
            CreateAiProcessForObject(GetOrCreateMission(), o, 0);
        }
        // Call site: GameObject::RestoreAfterLoad (weapon owners, engine
        // sound, one-point command paths) (game object saves).
    }
    return true;
}
