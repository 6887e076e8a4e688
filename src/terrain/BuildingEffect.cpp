/*
 * Keeps a table of construction effects, each with its own model instance, and takes them through
 * building, counting down and removal. A start call hands out an id. A build then advances through
 * the elapsed seconds its caller passes to SetConstructionProgress, while a countdown runs by
 * itself in Simulate and erases its record at the end. Both turn time into builtTriangles, which
 * decides whether Render draws the model and whether DestroyConstruction shatters it. Owners are
 * kept as handles because an effect can outlive its owner.
 */
#include "terrain/BuildingEffect.h"

#include "scene/Quarn3D_Color.h"
#include "core/LLog.h"
#include "object/CraftClass.h"
#include "object/Entity.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "services/UserProfile.h"
#include "terrain/ConstructionObject.h"
#include "terrain/ConstructionRig.h"

namespace {

BuildingEffect s_feature;

// The kind flag is tested before the static_cast, so a handle that now leads to some other kind of
// entity gives null, as a dead or zero handle does.
GameObject* LookupObject(EntityHandle handle) {
    if (handle == 0) return nullptr;
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_GAME_OBJECT) ? static_cast<GameObject*>(e) : nullptr;
}

}  // namespace

BuildingEffect& GetBuildingEffect() { return s_feature; }

// Defined here, where the sprite header is included: the header only forward-declares
// Quarn3D_SpriteInstance, and the unique_ptr needs the complete type to delete it.
ConstructionRecord::ConstructionRecord() = default;
ConstructionRecord::~ConstructionRecord() = default;

BuildingEffect::BuildingEffect() = default;
BuildingEffect::~BuildingEffect() = default;

// The part both start calls share. It leaves buildTime and countdownTime at -1, so the caller must
// set one of them. A null owner or class is accepted.
int32_t BuildingEffect::Start(GameObject* owner, GameObjectClass* cls, const Matrix34& transform) {
    auto record = std::make_unique<ConstructionRecord>();
    record->owner = owner ? owner->GetHandle() : 0;
    if (owner) record->colour = Quarn3D_ColorOf(owner->GetTeamColor());
    record->cls = cls;
    CraftInstance& instance = record->instance;
    // The effect draws on its own: it is not one of the engine's listed instances.
    instance.SetFlagBits(Quarn3D_Instance::FLAG_LISTED, false);
    instance.SetTransform(transform);
    if (cls && cls->IsCraftClass()) instance.m_class = static_cast<CraftClass*>(cls);
    if (cls && cls->m_model) {
        cls->m_model->AddRef();
        instance.SetDatabase(cls->m_model);
    }
    if (owner && owner->GetRenderInstance())
        if (auto* look = dynamic_cast<GameObjectInstance*>(owner->GetRenderInstance()))
            instance.m_translucentLook = look->m_translucentLook;
    instance.SetAnimationFlags(0);
    // Counted after SetDatabase, as it needs the model. Without one the total is 0, every share of
    // it is 0 too, and Render skips the record.
    record->totalTriangles = instance.GetDatabase() ? instance.GetTriangleCount(0) : 0;
    if (cls) {
        Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        Quarn3D_Database* global = engine ? engine->m_globalDatabase : nullptr;
        auto* sprite = global && cls->m_weldingSpriteName[0]
                           ? static_cast<Quarn3D_Sprite*>(
                                 global->FindElement(cls->m_weldingSpriteName, QUARN3D_ELEMENT_SPRITE))
                           : nullptr;
        if (sprite) record->weldingSprite = std::make_unique<Quarn3D_SpriteInstance>(sprite);
        record->weldingSpeed = cls->m_weldingSpeed;
        record->weldingAnimSpeed = cls->m_weldingAnimSpeed;
        record->weldingRadius = cls->m_weldingRadius;
    }
    // Ids count up from 0, which leaves -1 free to mean no effect.
    const int32_t id = m_nextId++;
    m_records[id] = std::move(record);
    return id;
}

int32_t BuildingEffect::StartConstruction(GameObject* producer, GameObjectClass* cls,
                                          const Matrix34& transform, float buildTime) {
    const int32_t id = Start(producer, cls, transform);
    ConstructionRecord& r = *m_records[id];
    r.buildTime = buildTime;
    r.progress = 0.0f;
    r.builtTriangles = 0;
    return id;
}

int32_t BuildingEffect::StartDeconstruction(GameObject* craft, GameObjectClass* cls,
                                            const Matrix34& transform, float seconds) {
    const int32_t id = Start(craft, cls, transform);
    ConstructionRecord& r = *m_records[id];
    // A countdown of no time (or less) still goes in the next step.
    r.countdownTime = seconds > 0.0f ? seconds : 0.0f;
    // Time left starts equal to the whole countdown, a share of 1, which matches the full triangle
    // count set next.
    r.progress = r.countdownTime;
    r.builtTriangles = r.totalTriangles;
    r.followsOwner = true;
    return id;
}

const ConstructionRecord* BuildingEffect::Find(int32_t id) const {
    auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : it->second.get();
}

void BuildingEffect::SetConstructionProgress(int32_t id, float seconds) {
    if (id == -1) return;
    auto it = m_records.find(id);
    if (it == m_records.end()) return;
    ConstructionRecord& r = *it->second;
    if (!(r.buildTime > 0.0f)) {
        // A build of no time is done as soon as it starts.
        r.progress = 0.0f;
        r.builtTriangles = r.totalTriangles;
        return;
    }
    // The argument is the total time built so far, not a step, so repeating a call changes
    // nothing. Time past the end is held at buildTime.
    r.progress = seconds < r.buildTime ? seconds : r.buildTime;
    float share;
    // The first 4 seconds of a long build show nothing.
    if (r.buildTime > 4.1f)
        share = (r.progress - 4.0f) / (r.buildTime - 4.0f);
    else
        share = r.progress / r.buildTime;
    // With a buildTime of 10 and 600 triangles, 7 seconds give (7 - 4) / (10 - 4) = 0.5, so 300.
    // At 2 seconds the share is negative, and the next line turns that into 0.
    const int32_t built = static_cast<int32_t>(share * static_cast<float>(r.totalTriangles));
    r.builtTriangles = built > 0 ? built : 0;
}

Vector3 BuildingEffect::GetConstructionWorkPoint(int32_t id) {
    auto it = m_records.find(id);
    if (it == m_records.end()) return Vector3(0.0f, 0.0f, 0.0f);
    ConstructionRecord& r = *it->second;
    const Vector3 position = r.instance.m_transform.GetRow(3);
    if (r.totalTriangles <= 0 || !r.instance.GetDatabase()) return position;
    // Picks from at least the first 10 triangles, or from all of a smaller model, so a build that
    // has barely begun still yields a point: 3 built of 600 gives 10, and a model of 4 gives 4.
    int32_t n = r.builtTriangles >= 10 ? r.builtTriangles : (r.totalTriangles < 10 ? r.totalTriangles : 10);
    if (n < 1) n = 1;
    // The free-running generator: drones are what one machine shows.
    Vector3 point;
    r.instance.GetRandomVertexWorld(point, nullptr, n);
    return point;
}

void BuildingEffect::CancelConstruction(int32_t id, float seconds) {
    if (id == -1) return;
    auto it = m_records.find(id);
    if (it == m_records.end()) {
        LWARN("Unable to cancel construction on %d", int(id));
        return;
    }
    ConstructionRecord& r = *it->second;
    const float share = r.buildTime > 0.0f ? r.progress / r.buildTime : 1.0f;
    r.countdownTime = seconds > 0.0f ? seconds : 0.0f;
    // Scaled so that the countdown starts at the share of time already built. Cancelling a build
    // of 4 seconds after 1, with 8 seconds given, leaves 8 * 0.25 = 2 seconds to run.
    r.progress = r.countdownTime * share;
    // Ends the building state; from here Simulate drives the record through countdownTime.
    r.buildTime = -1.0f;
}

// Removes the effect at once, with no countdown and no chunks.
void BuildingEffect::StopConstruction(int32_t id) {
    if (id == -1) return;
    auto it = m_records.find(id);
    if (it == m_records.end()) {
        LWARN("Unable to stop construction on %d", int(id));
        return;
    }
    m_records.erase(it);
}

void BuildingEffect::DestroyConstruction(int32_t& id, GameObject* caller, const char* callerLabel) {
    // The number is copied first because id is a reference and is reset before the look-up; the
    // copy serves the search and the error text.
    const int32_t which = id;
    id = -1;
    if (which == -1) return;
    auto it = m_records.find(which);
    if (it == m_records.end()) {
        LERROR("Invalid ID (%d) for DestroyConstruction, called by %s from %s.", int(which),
               caller && caller->GetName() ? caller->GetName() : "(none)", callerLabel ? callerLabel : "");
        return;
    }
    ConstructionRecord& r = *it->second;
    if (r.builtTriangles > 0 && r.instance.GetDatabase()) {
        // The team colour is one value on the engine, shared by everything that sets it, so this
        // record's colour goes in just before the shatter.
        if (Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get()) engine->m_teamColor = r.colour;
        const Vector3 zero(0.0f, 0.0f, 0.0f);
        r.instance.ShatterIntoChunks(r.instance.m_transform.GetRow(3), zero, zero, nullptr);
    }
    m_records.erase(it);
}

void BuildingEffect::Simulate(float dt) {
    for (auto it = m_records.begin(); it != m_records.end();) {
        ConstructionRecord& r = *it->second;
        // Zero counts as a running countdown; only the negative default means none. Records still
        // building are passed over here.
        if (r.countdownTime >= 0.0f) {
            r.progress -= dt;
            if (r.progress <= 0.0f) {
                // erase returns the next record, so the loop continues without the increment
                // below, which would skip one.
                it = m_records.erase(it);
                continue;
            }
            GameObject* owner = LookupObject(r.owner);
            // Only deconstructions follow. A cancelled build stays at its build point even if the
            // producer moves.
            if (owner && r.followsOwner) r.instance.SetTransform(owner->GetMatrix());
            const float share = r.countdownTime > 0.0f ? r.progress / r.countdownTime : 0.0f;
            r.builtTriangles = static_cast<int32_t>(share * static_cast<float>(r.totalTriangles));
        }
        ++it;
    }
}

void BuildingEffect::Render(Quarn3D_Camera* camera, bool /*playerView*/) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !camera || g_cameraKind == CAMERA_KIND_MAP) return;
    const bool editor = g_pUserProfile && g_pUserProfile->IsEditorMode();
    for (auto& entry : m_records) {
        ConstructionRecord& r = *entry.second;
        GameObject* owner = LookupObject(r.owner);
        if (owner && !owner->IsVisibleToLocalTeam() && !editor && g_cameraKind != CAMERA_KIND_CUTSCENE)
            continue;
        // A gone owner's effect (a dismantled craft's) stays where it was.
        if (r.builtTriangles <= 0) continue;
        // Refreshed while the owner lives, so the last colour remains for drawing or shattering
        // after it has gone.
        if (owner) r.colour = Quarn3D_ColorOf(owner->GetRenderColor());
        r.instance.SetLODLevel(0);
        engine->m_teamColor = r.colour;
        // The triangle count is not passed on: once it is above 0, the whole model is drawn.
        const bool drawn = r.instance.GetDatabase() && r.instance.Draw(camera, nullptr);
        if (owner && (owner->m_kindFlags & ConstructionRig::KIND_CONSTRUCTION_RIG))
            if (auto* placeholder =
                    dynamic_cast<ConstructionObject*>(static_cast<ConstructionRig*>(owner)->GetPlaceholder()))
                placeholder->m_drawnThisFrame = drawn;
    }
}

// The id counter is not reset, so ids handed out later carry on from the earlier ones.
void BuildingEffect::GameClose() { m_records.clear(); }
