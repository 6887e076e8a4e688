#include "weapons/SpecialObjectEffect.h"

#include <algorithm>

#include "object/GameObject.h"

namespace {
std::vector<SpecialObjectEffect*>& Global() {
    static std::vector<SpecialObjectEffect*> s_list;
    return s_list;
}
}  // namespace

const std::vector<SpecialObjectEffect*>& SpecialObjectEffect::GetGlobalList() { return Global(); }

SpecialObjectEffect::SpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType,
                                         bool removalClassA, bool removalClassB, float damage)
    : mSystemType(systemType),
      mDamage(damage),
      mOwnerHandle(owner),
      mRemovalClassA(removalClassA),
      mRemovalClassB(removalClassB),
      mVictim(victim) {
    Global().push_back(this);
    if (const GameObject* o = HandleToLiveGameObject(owner)) mOwnerTeam = o->GetTeam();
    if (victim) victim->AddEffect(this);
}

SpecialObjectEffect::~SpecialObjectEffect() {
    std::vector<SpecialObjectEffect*>& list = Global();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (mVictim) mVictim->UnlinkEffect(this);
}

TimedSpecialObjectEffect::TimedSpecialObjectEffect(GameObject* victim, EntityHandle owner, int32_t systemType,
                                                   float duration, bool removalClassA, bool removalClassB,
                                                   int32_t damage)
    : SpecialObjectEffect(victim, owner, systemType, removalClassA, removalClassB,
                          static_cast<float>(damage)),
      mTimeLeft(duration) {
    mRemoveMe = false;
}

void TimedSpecialObjectEffect::Update(float dt) {
    mTimeLeft -= dt;
    if (mTimeLeft <= 0.0f) mRemoveMe = true;
}
