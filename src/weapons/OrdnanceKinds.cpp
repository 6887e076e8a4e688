/*
 * Holds small steps that the ordnance classes share: vector work, model and shield queries,
 * look-ups by name, sounds and particle effects. The functions keep no state; they read the global
 * generators, the engine singleton and the craft services at each call. Without a graphics engine
 * the sprite, camera and effect helpers answer null, false or 0, so simulation code can call them
 * headless. An effect is driven by its handle: StartEffect gives it, MoveEffect lets it follow a
 * shot and StopEffect ends it, with 0 standing for no effect.
 */
#include "weapons/OrdnanceKinds.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioSound.h"
#include "object/CraftServices.h"
#include "object/GameObject.h"
#include "object/ObjectAudio.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "scene/Quarn3D_Camera.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/SRandom.h"

namespace ordnance_kinds {

GameObject* AsGameObject(Entity* e) {
    // The cast is unchecked, so it rests on the kind flag tested before it.
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vector3 Unit(const Vector3& v) {
    const double l = v.Length();
    return l > 0.0 ? v * static_cast<float>(1.0 / l) : Vector3(0.0f, 0.0f, 0.0f);
}

Vector3 Apply(const Matrix34& m, const Vector3& p) {
    Vector3 out;
    Matrix34::TransformPoint(out, p, m);
    return out;
}

SRandom& RandomFor(bool local) {
    // Tests that run no game have no lockstep generator.
    return !local && g_syncRandom ? *g_syncRandom : *g_freeRandom;
}

bool ModelSegmentHit(GameObject& object, const Vector3& from, const Vector3& to, Vector3& hit) {
    // The model's own ray, as the line-of-fire test: the simulation's copy
    // of the model, never a drawing machine's render instance.
    float t = 1.0f;
    // t is the fraction of the segment at the hit: 0.3 on a segment 10 long puts the hit 3 from
    // its start. On a miss the caller's hit point is left untouched.
    if (!object.RaycastModel(from, to, &t, nullptr)) return false;
    hit = from + (to - from) * t;
    return true;
}

ShieldSystem* WorkingShield(GameObject& object) {
    // An object without a shield system gives null here too, as dynamic_cast passes null through.
    auto* shield = dynamic_cast<ShieldSystem*>(object.GetSystem(SYSTEM_SHIELDS));
    return shield && !shield->m_shieldsDown && !shield->IsDisabled() ? shield : nullptr;
}

Quarn3D_Node* FindModelNode(GameObject& object, const char* name) {
    Quarn3D_Database* model = object.GetRootNode();
    return model ? model->FindNodeByType(name, QUARN3D_NODE_GROUP) : nullptr;
}

Quarn3D_Sprite* FindSprite(const char* name) {
    if (!name || !name[0]) return nullptr;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Database* global = engine ? engine->m_globalDatabase : nullptr;
    return global ? static_cast<Quarn3D_Sprite*>(global->FindElement(name, QUARN3D_ELEMENT_SPRITE)) : nullptr;
}

void PlayGroupOn(const char* group, GameObject& object) {
    if (!group || !group[0]) return;
    if (const char* sound = AudioPickSoundFromSoundGroup(group))
        AudioPlaySound3DOnEntity(sound, &object, 0, nullptr);
}

uint32_t StartEffect(OdfId definition, float size, const Vector3& at, const Vector3& velocity,
                     const Vector3& direction) {
    if (!Quarn3D_GraphicsEngine::Get()) return 0;
    return uint32_t(Quarn3D_CreateParticleSystem(definition, at, velocity, direction, size));
}

// Clearing the caller's handle makes a second stop harmless and turns later MoveEffect calls into
// no-ops.
void StopEffect(uint32_t& handle) {
    if (handle) Quarn3D_ParticleSystemStop(int32_t(handle));
    handle = 0;
}

void MoveEffect(uint32_t handle, const Vector3& at, const Vector3* direction) {
    if (!handle) return;
    Quarn3D_ParticleSystemSetPosition(int32_t(handle), at);
    // A null direction leaves the effect's direction as it was.
    if (direction) Quarn3D_ParticleSystemSetDirection(int32_t(handle), *direction);
}

bool InCameraView(const Vector3& at) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    return camera && camera->SphereInFrustum(at, 0.001f, false) != Quarn3D_Camera::OUTSIDE;
}

bool InCutscene() {
    const CraftServices& s = GetCraftServices();
    // The service is an optional callback; where none is set, no cut-scene is running.
    return s.inScriptCutscene && s.inScriptCutscene();
}

}  // namespace ordnance_kinds
