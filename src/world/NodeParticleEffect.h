// Short-lived sprite effects fixed to a model node of a game object: the
// flare a beam shows at the hardpoint it fires from. The creator gets an id
// and stops the effect with it; otherwise it ends when its lifetime is used
// up, and stops when its owner is gone.
// Threads: main thread. State: presentation only (not saved, not checked).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "object/GameFeature.h"
#include "scene/Quarn3D_Color.h"

class GameObject;
class Quarn3D_Node;
class Quarn3D_Sprite;

using EntityHandle = uint32_t;

struct NodeParticle {
    EntityHandle owner = 0;
    Quarn3D_Node* node = nullptr;
    Quarn3D_Sprite* sprite = nullptr;
    Quarn3D_Color colour;
    float size = 1.0f;
    float age = 0.0f;
    float lifetime = 0.0f;
    uint8_t queued = 0;
    uint8_t stopped = 0;
    int32_t id = 0;
};

class NodeParticleEffect : public GameFeature {
public:
    static constexpr int32_t kMaxEffects = 200;  // one more is still taken
    static constexpr int32_t kMaxPerOwner = 6;
    static constexpr int32_t kBuckets = 128;
    static constexpr int32_t kIdWrap = 2000000000;

    const char* GetFeatureName() const override { return "NodeParticleEffect"; }
    void GameClose() override;
    void Simulate(float dt) override;
    void Render(Quarn3D_Camera* camera, bool playerView) override;

    // 0 when refused. The sprite is given directly; null draws nothing.
    int32_t Create(Quarn3D_Sprite* sprite, const Quarn3D_Color& colour, GameObject& owner, Quarn3D_Node* node,
                   float size, float lifetime, bool queued);
    void Remove(int32_t id);
    int32_t Count() const { return int32_t(m_effects.size()); }
    int32_t OwnerCount(EntityHandle owner) const;
    void SetIdCounter(int32_t value) { m_idCounter = value; }

private:
    std::list<NodeParticle> m_effects;
    std::vector<std::pair<int32_t, NodeParticle*>> m_buckets[kBuckets];
    // Each owner's live effects; the objects go with the game.
    std::map<EntityHandle, int32_t> m_ownerCounts;
    int32_t m_idCounter = 0;
};
NodeParticleEffect& GetNodeParticleEffect();

// The sprite of the name in the engine's "Global" database; an unknown name
// is refused (0) and warned about once.
int32_t CreateHardpointFlare(const char* sprite, const Quarn3D_Color& colour, GameObject* owner,
                             Quarn3D_Node* node, float size, float lifetime, bool queued);
void RemoveHardpointFlare(int32_t id);
