/*
 * Forwards shield-hit requests to whatever functions are installed in one shared table, and does
 * nothing or answers -1 while an entry is unset. World points are first turned into the target's
 * own frame, so the installed functions receive a place and a facing relative to the object.
 */
#include "object/WorldEffectHooks.h"

#include "object/GameObject.h"

WorldEffectHooks& GetWorldEffectHooks() {
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static WorldEffectHooks s_hooks;
    return s_hooks;
}

int32_t CreateShieldHitVia(GameObject* owner, const Vector3& point, const Matrix34& frame, int32_t effect,
                           float lifetime, int32_t flags) {
    WorldEffectHooks& h = GetWorldEffectHooks();
    return h.createShieldHit ? h.createShieldHit(owner, point, frame, effect, lifetime, flags, nullptr) : -1;
}

namespace {
void LocalHitPlace(GameObject& target, const Vector3& world, Vector3& local, Matrix34& frame) {
    Matrix34::InverseTransformPoint(local, target.GetMatrix(), world);
    // Identity remains when the squared length is 1e-12 or less, a distance of 1e-6 from the
    // centre.
    frame = Matrix34Identity;
    // A point at the centre has no direction: the target's own axes.
    if (local.LengthSquared() > 1e-12) Matrix34LookDirection(frame, Vector3Zero, local);
}
}  // namespace

int32_t ShieldHitAtWorldPoint(GameObject& target, const Vector3& world, int32_t effect, float lifetime,
                              int32_t flags, const void* value) {
    WorldEffectHooks& h = GetWorldEffectHooks();
    if (!h.createShieldHit) return -1;
    Vector3 local;
    Matrix34 frame;
    LocalHitPlace(target, world, local, frame);
    return h.createShieldHit(&target, local, frame, effect, lifetime, flags, value);
}

void MoveShieldHitToWorldPoint(int32_t id, GameObject& target, const Vector3& world) {
    WorldEffectHooks& h = GetWorldEffectHooks();
    if (id < 0 || !h.updateShieldHit) return;
    Vector3 local;
    Matrix34 frame;
    LocalHitPlace(target, world, local, frame);
    h.updateShieldHit(id, local, frame);
}

void DestroyShieldHitVia(int32_t id) {
    WorldEffectHooks& h = GetWorldEffectHooks();
    if (id >= 0 && h.destroyShieldHit) h.destroyShieldHit(id);
}
