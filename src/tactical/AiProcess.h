// Unit processes: the per-object behaviour that the running mission owns,
// updates once per mission update and saves. The kind of an object's
// process is the "aiName" of its class, made by name from the registry of
// serialisable objects; a name without an entry gives no process.
//
// Links: the owner's process link points at its process (at most one per
// object) and the mission's list holds every process in creation order.
// The destructor undoes both and resets the owner's current command.
//
// Threads: main thread (the game cycle and loading).
// State: simulation state, saved with the mission.
#pragma once

#include <cstdint>

#include "services/SObject.h"

class AiMission;
class Craft;
class GameObject;
class Rect2f;

class AiProcess : public SObject {
public:
    AiProcess() = default;
    ~AiProcess() override;
    AiProcess(const AiProcess&) = delete;
    AiProcess& operator=(const AiProcess&) = delete;

    // "[AiProcess]", "fMissionPtr", "fOwnerPtr", "exited".
    bool Load(FileReader& reader) override;
    bool PostLoad() override { return true; }
    bool Save(FileWriter& writer) override;
    const SObjectRegistrar* GetClass() const override = 0;
    // Joins the mission's list (at the back) and takes the owner's link.
    virtual void Init(AiMission* mission, GameObject* owner, uint8_t param);
    virtual Craft* GetTarget() { return nullptr; }
    virtual void DebugDraw(const Rect2f& /*area*/, int32_t /*view*/) {}
    virtual void Update(float dt) = 0;

    AiMission* mission = nullptr;
    GameObject* owner = nullptr;
    bool exited = false;
    uint8_t param = 0;

protected:
    // The loaded owner must be a live object of the global list: the file
    // only holds an id, which a damaged file can map to anything.
    bool CheckLoadedOwner();
};

// The process named by the object's class ("aiName", exact case), initialised
// with the mission, the object and param; null when the name has no entry.
AiProcess* CreateAiProcessForObject(AiMission* mission, GameObject* object, uint8_t param);

// The process driving an object, null for none (or one still to be made).
AiProcess* GetObjectProcess(const GameObject* object);
