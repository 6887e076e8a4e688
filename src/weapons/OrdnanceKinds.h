// What the ordnance kinds share beyond the base shot: the generator a shot
// draws from, the model ray, the working shield, node and sprite look-ups,
// the sounds of hits and the particle effects.
// Threads: main thread.
#pragma once

#include "core/Matrix34.h"
#include "core/Vector3.h"

class Entity;
class GameObject;
class Quarn3D_Node;
class Quarn3D_Sprite;
class ShieldSystem;
class SRandom;

#include <cstdint>

#include "services/OdfId.h"

// The kinds' root records (beams, projectiles, missiles, mines); the class
// registry refers to it so that their code is always linked.
int32_t OrdnanceKindPrototypeCount();

namespace ordnance_kinds {
GameObject* AsGameObject(Entity* e);
bool IsFinite(const Vector3& v);
// The unit vector; the zero vector for a zero one.
Vector3 Unit(const Vector3& v);
// The point carried by the frame.
Vector3 Apply(const Matrix34& m, const Vector3& p);
// The free-running generator for local shots, else the lockstep one.
SRandom& RandomFor(bool local);
// A segment against the object's model as it stands (the simulation's copy,
// never the render instance). The first hit point.
bool ModelSegmentHit(GameObject& object, const Vector3& from, const Vector3& to, Vector3& hit);
// The object's shield system when it holds: not down, not disabled.
ShieldSystem* WorkingShield(GameObject& object);
// A node of the object's model; null without a model or such a node.
Quarn3D_Node* FindModelNode(GameObject& object, const char* name);
// The engine's sprite of the name; null headless or when not there.
Quarn3D_Sprite* FindSprite(const char* name);
// A sound of the group plays on the object, following it.
void PlayGroupOn(const char* group, GameObject& object);
// The transport's cut-scene state (the same on every machine).
bool InCutscene();
// Particle effects are this machine's picture (their draws are the free
// generator's): a system of the definition at its size, its handle or 0
// (no definition, no graphics engine); stopping lets it run out.
uint32_t StartEffect(OdfId definition, float size, const Vector3& at, const Vector3& velocity,
                     const Vector3& direction);
void StopEffect(uint32_t& handle);
void MoveEffect(uint32_t handle, const Vector3& at, const Vector3* direction);
// A point the engine's camera may see (a sphere of radius 0.001 in its
// view); false without a camera.
bool InCameraView(const Vector3& at);
}  // namespace ordnance_kinds
