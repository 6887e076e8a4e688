// Special-object effects: small objects attached to a victim game object (a
// team change, a disabled system, a disguise, a pause). Each lives in the
// global effect list and in its victim's own list, which owns it, updates it
// once per cycle and deletes it once finished. The kinds themselves come
// with the special weapons; this is the base they share.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "object/Entity.h"

class GameObject;
class Quarn3D_Camera;

class SpecialObjectEffect {
public:
    // Appended to the global list and, with a victim, to the victim's list.
    SpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType, bool removalClassA,
                        bool removalClassB, float damage);
    virtual void Render(Quarn3D_Camera* /*camera*/) {}
    // Leaves the global list and the victim's list.
    virtual ~SpecialObjectEffect();
    virtual void Update(float /*dt*/) {}
    // The registered kind name ("BaseEffect", "LineOfSight", "TimedScramble").
    virtual const char* GetTypeName() const { return "BaseEffect"; }
    virtual void PostLoad() {}

    bool IsFinished() const { return mRemoveMe; }
    GameObject* GetVictim() const { return mVictim; }
    // The victim dropped it from its list (it is being deleted by the victim).
    void ForgetVictim() { mVictim = nullptr; }

    static const std::vector<SpecialObjectEffect*>& GetGlobalList();

    bool mRemoveMe = true;  // plain kinds are finished from construction
    int32_t mSystemType = -1;
    float mDamage = 0.0f;
    EntityHandle mOwnerHandle = 0;
    int32_t mOwnerTeam = 0;
    bool mRemovalClassA = false;
    bool mRemovalClassB = false;

protected:
    GameObject* mVictim = nullptr;
};

// Counts its time down and finishes itself.
class TimedSpecialObjectEffect : public SpecialObjectEffect {
public:
    TimedSpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType, float duration,
                             bool removalClassA, bool removalClassB, int32_t damage);
    void Update(float dt) override;
    const char* GetTypeName() const override { return "TimedEffect"; }

    float mTimeLeft = 0.0f;
};
