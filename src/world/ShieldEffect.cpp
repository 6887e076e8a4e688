/*
 * Keeps the shield hits that are on show and draws them in one additive pass. CreateShieldHit puts
 * a hit into the feature's id map, UpdateShieldHit moves it, and it leaves through Simulate,
 * DestroyShieldHit or RemoveShieldHitsOf, which delete the object along with its entry. While the
 * map holds hits, the feature's Render queues one shared callback object, whose own Render later
 * walks the map and calls Draw. A hit holds its owner's handle and not a pointer, so Place and the
 * drawing look the craft up again and do nothing when it is gone. SystemOpen or SetModel must have
 * filled a model slot before a hit of that index can be made.
 */
#include "world/ShieldEffect.h"

#include <cmath>
#include <strings.h>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ShaderList.h"
#include "rules/Race.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "world/EffectRenderCallback.h"

// The order carries meaning: callers pass the index, and UsesBeamShader tests for 6 and 7, the two
// "xshldbm" names. Moving an entry changes the shader its hits use.
const char* const kShieldEffectNames[kShieldEffectCount] = {
    "xshldx01",   "xshlddie",   "wshldadd",   "wshldsub",   "wcorbrfr",   "wshldrmd",
    "xshldbm_01", "xshldbm_02", "xshldms_01", "xshldpj_01", "xshlddie_01"};

namespace {
ShieldEffect s_feature;
// One object serves all hits. The additive manager is given its address, so it has static
// lifetime.
ShieldCallback s_callback;

GameObject* LookupObject(EntityHandle handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    // The kind flag is tested before the cast, so a handle that now leads to another kind of
    // entity gives null, like a handle that leads to none.
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

Craft* AsCraft(GameObject* o) { return o && o->IsCraft() ? static_cast<Craft*>(o) : nullptr; }

// Missing and disabled shields both count as 0, the fully damaged end of the colour mixes.
float ShieldStrengthOf(Craft& craft) {
    ShipSystem* shields = craft.GetSystem(SYSTEM_SHIELDS);
    if (!shields || shields->IsDisabled()) return 0.0f;
    return shields->GetHealthFraction();
}

Vector3 Mix(const Vector3& a, float wa, const Vector3& b, float wb) { return a * wa + b * wb; }
}  // namespace

ShieldEffect& GetShieldEffect() { return s_feature; }

// --- hits ---
ShieldHit::ShieldHit(GameObject& owner, float lifetime, int32_t effect, const void* value)
    : m_lifetime(lifetime),
      m_hasLifetime(lifetime > 0.0f),
      m_owner(owner.GetHandle()),
      m_effect(effect),
      m_value(value) {
    m_flags &= ~uint32_t(FLAG_LISTED);
}

// Splits the matrix into directions and sizes: a row (0, 0, 2) is stored as (0, 0, 1) with length
// 2, and an owner radius of 50 makes that axis's scale 100. When the owner is gone the hit keeps
// its former place.
void ShieldHit::Place(const Vector3& point, const Matrix34& frame) {
    GameObject* owner = LookupObject(m_owner);
    if (!owner) return;
    // The rows keep unit length; their lengths are the hit's scale.
    m_frame = frame;
    Vector3 lengths;
    for (int i = 0; i < 3; ++i) {
        const Vector3 row = frame.GetRow(i);
        const float len = float(std::sqrt(row.LengthSquared()));
        // A zero row (no direction to turn to) stays a unit axis.
        if (len > 0.0f) {
            m_frame.SetRow(i, row * (1.0f / len));
        } else {
            Vector3 axis(0.0f, 0.0f, 0.0f);
            (i == 0 ? axis.x : i == 1 ? axis.y : axis.z) = 1.0f;
            m_frame.SetRow(i, axis);
        }
        (i == 0 ? lengths.x : i == 1 ? lengths.y : lengths.z) = len > 0.0f ? len : 1.0f;
    }
    // The shell models are unit spheres: the craft's sphere sizes them.
    const float r = owner->GetRadius() > 0.0f ? owner->GetRadius() : 1.0f;
    m_scale = lengths * r;
    m_flags |= FLAG_SCALED;
    m_impactPoint = point;
    // The strength is sampled here and not while drawing, so the colour follows the shields only
    // as often as the hit is placed. The value -1 marks a hit that does not follow them and must
    // stay untouched.
    if (m_strength != -1.0f)
        if (Craft* craft = AsCraft(owner)) m_strength = ShieldStrengthOf(*craft);
}

// This mix is linear, unlike the fourth power in Draw: a strength of 0.5 gives half of each race
// colour.
Vector3 ShieldHit::DiffuseColour() const {
    if (m_strength < 0.0f) return Vector3(1.0f, 1.0f, 1.0f);
    GameObject* owner = LookupObject(m_owner);
    if (!owner || !owner->m_race) return Vector3(1.0f, 1.0f, 1.0f);
    return Mix(owner->m_race->shieldHealthyColor, m_strength, owner->m_race->shieldDamagedColor,
               1.0f - m_strength);
}

void ShieldHit::Draw(Quarn3D_Camera* camera, Quarn3D_LightingMaterial* material) {
    GameObject* owner = LookupObject(m_owner);
    if (!owner || owner->IsDead() || !owner->IsVisibleToLocalTeam() || !camera) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Effect* effect =
        UsesBeamShader() ? Quarn3D_GetShieldBeamEffect() : Quarn3D_GetShieldBulletEffect();
    if (!effect) return;
    // The owner's scale is multiplied into m_scale for this draw alone and taken back at the end.
    // Without that, a craft scaled by 2 would double the shell again at each draw.
    const Vector3 keptScale = m_scale;
    if (owner->IsScaled()) {
        const Vector3& s = owner->GetScale();
        m_scale = Vector3(m_scale.x * s.x, m_scale.y * s.y, m_scale.z * s.z);
    }
    if (!UsesBeamShader()) {
        // The time advances only for the bullet shader and stops at 1.
        m_elapsed += engine ? engine->GetFrameTime() : 0.0f;
        if (m_elapsed > 1.0f) m_elapsed = 1.0f;
        effect->SetParameter(kEP_ShieldElapsedTime, &m_elapsed, 4);
    }
    // A hit that does not follow the shields (strength -1) takes the
    // healthy colour: the weight would otherwise reach 16 and throw the
    // colour far past both race colours.
    const float strength = m_strength;
    // The fourth power holds the healthy colour until the shields are nearly gone: strength 0.5
    // gives the damaged colour a weight of 0.0625, strength 0.1 about 0.66.
    const float w = strength < 0.0f ? 0.0f : std::pow(1.0f - strength, 4.0f);
    Vector3 healthy(0.0f, 1.0f, 0.0f), damaged(0.0f, 1.0f, 0.0f);
    if (owner->m_race) {
        healthy = owner->m_race->shieldHealthyColor;
        damaged = owner->m_race->shieldDamagedColor;
    }
    Vector3 colour = Mix(damaged, w, healthy, 1.0f - w);
    if (Craft* craft = AsCraft(owner)) {
        const Quarn3D_Color& c = craft->GetCraftClass().m_shieldColor;
        // A class colour with any channel other than zero replaces the race mix. Black therefore
        // means that the class has no colour of its own.
        if (std::fabs(c.r) >= 1e-6f || std::fabs(c.g) >= 1e-6f || std::fabs(c.b) >= 1e-6f)
            colour = Vector3(c.r, c.g, c.b);
    }
    Vector3 lo, hi;
    owner->GetBoundingBox(lo, hi);
    const Vector3 size = hi - lo;
    // The largest side of the box sets the coverage: a craft of 200 by 80 by 300 gets 69.
    const float coverage = 0.23f * std::max(size.x, std::max(size.y, size.z));
    // The shader compares world positions: the impact point goes to the world too.
    Vector3 impactWorld;
    Matrix34::TransformPoint(impactWorld, m_impactPoint, owner->GetMatrix());
    const float shieldColour[4] = {colour.x, colour.y, colour.z, ShaderStrength()};
    effect->SetParameter(kEP_ShieldImpactPoint, &impactWorld, 12);
    effect->SetParameter(kEP_ShieldColor, shieldColour, 16);
    effect->SetParameter(kEP_ShieldCoverage, &coverage, 4);
    Matrix34 world;
    // The frame is relative to the owner, so combining it with the owner's present matrix carries
    // the shell along between two calls of Place.
    Matrix34::Multiply(world, m_frame, owner->GetMatrix());
    SetTransform(world);
    // The "shield" material stands in for the model's own: its diffuse
    // colour is white for a hit that does not follow the shields, else the
    // race colours by the strength.
    Quarn3D_MeshServices& mesh = Quarn3D_GetMeshServices();
    if (material) {
        const Vector3 diffuse = DiffuseColour();
        material->m_diffuse = Quarn3D_Color{diffuse.x, diffuse.y, diffuse.z};
        mesh.overrideLightingMaterial = material;
    }
    EffectRenderCallback walk(effect);
    Render(camera, &walk);
    // The override is shared by all mesh drawing and points to a material on the caller's stack.
    // Left set, it would colour later meshes and then dangle.
    if (material) mesh.overrideLightingMaterial = nullptr;
    m_scale = keptScale;
}

void ShieldCallback::Render() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (GetShieldEffect().m_hits.empty()) return;
    // The "shield" material of the frame's hits (ambient 0, diffuse green,
    // no specular, flags 0); each hit sets its diffuse colour.
    Quarn3D_LightingMaterial material(nullptr, "shield", Quarn3D_LightingMaterial::KIND_PLAIN,
                                      Quarn3D_Color{0.0f, 0.0f, 0.0f}, Quarn3D_Color{0.0f, 1.0f, 0.0f},
                                      Quarn3D_Color{0.0f, 0.0f, 0.0f}, 0.0f, 0);
    for (auto& [id, hit] : GetShieldEffect().m_hits) hit->Draw(camera, &material);
}

// --- the feature ---
void ShieldEffect::SystemOpen() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    // Filled slots are skipped, so a model given through SetModel stays and a second open takes no
    // further reference.
    for (int32_t i = 0; i < kShieldEffectCount; ++i)
        if (!m_models[i]) m_models[i] = engine->AcquireDatabase(kShieldEffectNames[i], 1.0f);
}

void ShieldEffect::SystemClose() {
    for (Quarn3D_Database*& model : m_models) {
        if (model) model->Release();
        model = nullptr;
    }
}

void ShieldEffect::SetModel(int32_t index, Quarn3D_Database* database) {
    // The slot takes over the caller's reference: none is added here, yet SystemClose releases
    // one.
    if (index >= 0 && index < kShieldEffectCount) m_models[index] = database;
}

Quarn3D_Database* ShieldEffect::GetModel(int32_t index) const {
    return index >= 0 && index < kShieldEffectCount ? m_models[index] : nullptr;
}

void ShieldEffect::Simulate(float dt) {
    for (auto it = m_hits.begin(); it != m_hits.end();) {
        ShieldHit* hit = it->second;
        // A hit made with a lifetime of 0 or less does not expire here and stays until it is
        // destroyed or its owner is removed. With 0.5 left and steps of 0.2, a hit goes in the
        // third step.
        if (hit->m_hasLifetime) {
            hit->m_lifetime -= dt;
            if (hit->m_lifetime <= 0.0f) {
                delete hit;
                it = m_hits.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void ShieldEffect::Render(Quarn3D_Camera*, bool) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (engine && engine->m_additiveObjectManager && !m_hits.empty())
        engine->m_additiveObjectManager->Add(&s_callback);
}

int32_t CreateShieldHit(GameObject* owner, Vector3 point, const Matrix34& frame, int32_t effect,
                        float lifetime, int32_t flags, const void* value) {
    ShieldEffect& f = GetShieldEffect();
    Quarn3D_Database* model = f.GetModel(effect);
    if (!owner || !model) return -1;
    ShieldHit* hit = new ShieldHit(*owner, lifetime, effect, value);
    // Bit 0 of the flags makes a craft's hit follow its shields. It must be set before Place,
    // which reads the real strength only when the value is no longer -1.
    if ((flags & 1) && owner->IsCraft()) hit->m_strength = 0.0f;
    hit->SetDatabase(model);
    model->AddRef();
    hit->Place(point, frame);
    // Ids start at 0, so 0 is a valid hit and only -1 reports failure.
    const int32_t id = f.m_nextId++;
    f.m_hits[id] = hit;
    return id;
}

void UpdateShieldHit(int32_t id, const Vector3& point, const Matrix34& frame) {
    auto& hits = GetShieldEffect().m_hits;
    auto it = hits.find(id);
    // An id whose hit has already expired is ignored, so callers may keep ids beyond the lifetime.
    if (it != hits.end()) it->second->Place(point, frame);
}

void DestroyShieldHit(int32_t id) {
    auto& hits = GetShieldEffect().m_hits;
    auto it = hits.find(id);
    if (it == hits.end()) return;
    delete it->second;
    hits.erase(it);
}

void RemoveShieldHitsOf(const Craft* craft) {
    auto& hits = GetShieldEffect().m_hits;
    // A null craft gives handle 0, and the pass then still clears out hits whose owners no longer
    // resolve.
    const EntityHandle gone = craft ? craft->GetHandle() : 0;
    for (auto it = hits.begin(); it != hits.end();) {
        if (it->second->m_owner == gone || !LookupObject(it->second->m_owner)) {
            delete it->second;
            it = hits.erase(it);
        } else {
            ++it;
        }
    }
}

int32_t ShieldEffectIndex(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < kShieldEffectCount; ++i)
        if (strcasecmp(name, kShieldEffectNames[i]) == 0) return i;
    return -1;
}

const char* DefaultShieldEffectName() { return kShieldEffectNames[0]; }
