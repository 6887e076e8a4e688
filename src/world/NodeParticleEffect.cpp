/*
 * Keeps short-lived sprites attached to nodes of game objects, such as hardpoint flares. Create
 * stores an effect and files its address under an id in a hash bucket; Remove marks it stopped,
 * Simulate ages effects and frees the finished ones, and Render places each at its node's current
 * position. Buckets and queued draws hold plain addresses of elements in m_effects, so that
 * container must not move its elements.
 */
#include "world/NodeParticleEffect.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/LLog.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_PointLightManager.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Database.h"

namespace {
NodeParticleEffect s_feature;

// The kind flag is tested before the cast, since a handle can name an entity that is not a game
// object; that case gives null, like a failed lookup.
GameObject* LookupObject(EntityHandle handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

void DrawNow(const NodeParticle& p, const Vector3& position) {
    if (!p.sprite) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Effects can share one sprite from the database, so its frame and colour are set again right
    // before each draw.
    p.sprite->Animate(p.age);
    p.sprite->SetColor(p.colour);
    p.sprite->DrawScaled(engine ? engine->m_camera : nullptr, position, p.size);
}

// The queued payload holds the effect's address: a whole pointer.
void DrawQueuedNodeParticle(void* payload, const Vector3& position) {
    NodeParticle* p = nullptr;
    std::copy_n(static_cast<const unsigned char*>(payload), sizeof p, reinterpret_cast<unsigned char*>(&p));
    if (p) DrawNow(*p, position);
}
}  // namespace

NodeParticleEffect& GetNodeParticleEffect() { return s_feature; }

int32_t NodeParticleEffect::OwnerCount(EntityHandle owner) const {
    auto it = m_ownerCounts.find(owner);
    return it == m_ownerCounts.end() ? 0 : it->second;
}

int32_t NodeParticleEffect::Create(Quarn3D_Sprite* sprite, const Quarn3D_Color& colour, GameObject& owner,
                                   Quarn3D_Node* node, float size, float lifetime, bool queued) {
    // All refusals come before the owner's count is raised, so a refused effect leaves no trace.
    if (!node || Count() > kMaxEffects || OwnerCount(owner.GetHandle()) >= kMaxPerOwner) return 0;
    ++m_ownerCounts[owner.GetHandle()];
    NodeParticle p;
    p.owner = owner.GetHandle();
    p.node = node;
    p.sprite = sprite;
    p.colour = colour;
    p.size = size;
    p.queued = queued ? 1 : 0;
    // A negative lifetime asks for the length of the sprite's first animation channel; without a
    // channel the value stays as given.
    p.lifetime = lifetime < 0.0f && sprite && sprite->GetAnimationChannelCount() > 0
                     ? sprite->GetAnimationChannel(0)->m_duration
                     : lifetime;
    m_effects.push_back(p);
    NodeParticle* added = &m_effects.back();
    const int32_t id = ++m_idCounter;
    // Past kIdWrap the counter restarts and the next id is 1, which keeps 0 free to mean that no
    // effect was made.
    if (m_idCounter > kIdWrap) m_idCounter = 0;
    added->id = id;
    // The mask picks a bucket correctly only while kBuckets is a power of two.
    auto& chain = m_buckets[id & (kBuckets - 1)];
    if (std::none_of(chain.begin(), chain.end(), [id](const auto& e) { return e.first == id; }))
        chain.emplace_back(id, added);
    return id;
}

// Marks the effect and leaves the freeing to the next Simulate, so addresses held elsewhere stay
// valid until then. An unknown id is ignored.
void NodeParticleEffect::Remove(int32_t id) {
    for (auto& [entry, effect] : m_buckets[id & (kBuckets - 1)])
        if (entry == id) {
            effect->stopped = 1;
            return;
        }
}

void NodeParticleEffect::Simulate(float dt) {
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        it->age += dt;
        // An effect whose age equals its lifetime lives on: with a lifetime of 1, it stays at age
        // 1.0 and goes at 1.5.
        if (!it->stopped && !(it->age > it->lifetime)) {
            ++it;
            continue;
        }
        if (LookupObject(it->owner)) {
            auto count = m_ownerCounts.find(it->owner);
            if (count != m_ownerCounts.end() && --count->second <= 0) m_ownerCounts.erase(count);
        }
        // The bucket entry has to go before the effect it points to. It is matched by address
        // because ids repeat after a wrap.
        auto& chain = m_buckets[it->id & (kBuckets - 1)];
        NodeParticle* gone = &*it;
        chain.erase(
            std::remove_if(chain.begin(), chain.end(), [gone](const auto& e) { return e.second == gone; }),
            chain.end());
        it = m_effects.erase(it);
    }
}

void NodeParticleEffect::Render(Quarn3D_Camera*, bool) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    for (NodeParticle& p : m_effects) {
        if (p.stopped) continue;
        GameObject* owner = LookupObject(p.owner);
        if (!owner) {
            // The owner is gone, so the effect is left for the next Simulate to free; erasing it
            // here would break this loop. An owner merely out of sight skips the draw while the
            // effect keeps ageing.
            p.stopped = 1;
            continue;
        }
        if (!owner->IsVisibleToLocalTeam()) continue;
        Vector3 position;
        owner->GetNodeWorldPosition(position, p.node);
        if (p.queued) {
            if (!engine || !engine->m_pointLightManager) continue;
            // The payload carries the effect's address, not a copy, so the effect must still exist
            // when the queue is drawn.
            NodeParticle* self = &p;
            if (void* payload = engine->m_pointLightManager->AddLight(int(sizeof self),
                                                                      &DrawQueuedNodeParticle, position))
                std::copy_n(reinterpret_cast<const unsigned char*>(&self), sizeof self,
                            static_cast<unsigned char*>(payload));
        } else {
            DrawNow(p, position);
        }
    }
}

// All three go together, as the buckets point into m_effects. The id counter runs on into the next
// game.
void NodeParticleEffect::GameClose() {
    m_effects.clear();
    for (auto& chain : m_buckets) chain.clear();
    m_ownerCounts.clear();
}

int32_t CreateHardpointFlare(const char* sprite, const Quarn3D_Color& colour, GameObject* owner,
                             Quarn3D_Node* node, float size, float lifetime, bool queued) {
    if (!owner) return 0;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Database* global = engine ? engine->m_globalDatabase : nullptr;
    auto* found = global && sprite
                      ? static_cast<Quarn3D_Sprite*>(global->FindElement(sprite, QUARN3D_ELEMENT_SPRITE))
                      : nullptr;
    if (!found) {
        // The set lasts as long as the program, so a missing sprite is logged once per name and
        // not for each flare.
        static std::set<std::string> s_warned;
        if (engine && s_warned.insert(sprite ? sprite : "").second)
            LWARN("Hardpoint flare: no sprite %s; no flare is shown\n", sprite ? sprite : "(none)");
        return 0;
    }
    return GetNodeParticleEffect().Create(found, colour, *owner, node, size, lifetime, queued);
}

void RemoveHardpointFlare(int32_t id) { GetNodeParticleEffect().Remove(id); }
