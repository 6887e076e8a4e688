#include "object/WorldEffectHooks.h"

WorldEffectHooks& GetWorldEffectHooks() {
    static WorldEffectHooks s_hooks;
    return s_hooks;
}

int32_t CreateShieldHitVia(GameObject* owner, const Vector3& point, const Matrix34& frame, int32_t effect,
                           float lifetime, int32_t flags) {
    WorldEffectHooks& h = GetWorldEffectHooks();
    return h.createShieldHit ? h.createShieldHit(owner, point, frame, effect, lifetime, flags, nullptr) : -1;
}
