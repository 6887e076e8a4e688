/*
 * Keeps a ghost of a game object: a record of transform, scale and flags, with an optional scene
 * instance that shows it. NewSpirit builds the ghost from the object's class, and FillSpirit then
 * copies a live object into it, or Load restores it from a stream. Whatever the source, the record
 * is written first and ApplyToInstance pushes it to the instance, so the two stay in step. The
 * instance may be null, and the record then serves alone.
 */
#include "object/Spirit.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "object/GameObject.h"
#include "object/CraftClass.h"
#include "object/CraftInstance.h"
#include "object/GameObjectClass.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"

GameObjectSpirit::GameObjectSpirit(GameObjectClass& objectClass, Quarn3D_Instance* instance)
    : m_class(&objectClass), m_instance(instance) {}

// The spirit owns its instance; with none, deleting null does nothing.
GameObjectSpirit::~GameObjectSpirit() { delete m_instance; }

// The scaled flag is cleared as well as set, because a spirit can be filled again and would
// otherwise keep the flag of its earlier record.
void GameObjectSpirit::ApplyToInstance() {
    if (!m_instance) return;
    m_instance->SetTransform(m_record.transform);
    if (m_record.scalingEnabled)
        m_instance->m_flags |= Quarn3D_Instance::FLAG_SCALED;
    else
        m_instance->m_flags &= ~Quarn3D_Instance::FLAG_SCALED;
    const Vector3& k = m_record.scaleFactor;
    m_instance->SetScale(k.x, k.y, k.z, 0.0f, 0.0f, 0.0f);
}

void GameObjectSpirit::Fill(EntityHandle handle, int32_t team, const SpiritInstanceRecord& record) {
    m_handle = handle;
    m_team = team;
    m_record = record;
    ApplyToInstance();
}

// The order of the fields is the order in which Load reads them, so a change here needs the same
// change there.
bool GameObjectSpirit::Save(FileWriter& w) const {
    return FileWriteInt(w, int32_t(m_handle), "handle") && FileWriteInt(w, m_team, "team") &&
           FileWriteMatrix(w, m_record.transform, "transform") &&
           FileWriteBool(w, m_record.dontRenderInStrategicView, "dontRenderInStrategicView") &&
           FileWriteBool(w, m_record.scalingEnabled, "ScalingEnabled") &&
           FileWriteVector(w, m_record.scaleFactor, "ScaleFactor");
}

// Everything is read into locals and checked before Fill, so a short read or a refused value
// leaves the spirit as it was.
bool GameObjectSpirit::Load(FileReader& r) {
    int32_t handle = 0, team = 0;
    SpiritInstanceRecord record;
    if (!(FileReadInt(r, handle) && FileReadInt(r, team) && FileReadMatrix(r, record.transform) &&
          FileReadBool(r, record.dontRenderInStrategicView) && FileReadBool(r, record.scalingEnabled) &&
          FileReadVector(r, record.scaleFactor)))
        return false;
    const Vector3& k = record.scaleFactor;
    bool finite = std::isfinite(k.x) && std::isfinite(k.y) && std::isfinite(k.z);
    for (int i = 0; i < 4; ++i) {
        const Vector3 row = record.transform.GetRow(i);
        finite = finite && std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z);
    }
    // Teams 0 to 8 pass; -1 and 9 are refused.
    if (!finite || team < 0 || team >= 9) {
        LERROR("Spirit::Load(): a ghost of team %d or with a transform or scale not finite is refused\n",
               team);
        return false;
    }
    Fill(static_cast<EntityHandle>(handle), team, record);
    return true;
}

void GameObjectSpirit::SelectLOD() {
    // Call site: the instance's level-of-detail walk (scene engine instances).
}

void GameObjectSpirit::Draw(Quarn3D_Camera* camera) {
    if (m_instance && camera) m_instance->Draw(camera, nullptr);
}

float GameObjectSpirit::GetRadius() const {
    if (m_instance) {
        Vector3 centre;
        float radius = 0.0f;
        m_instance->GetBoundingSphere(centre, radius);
        return radius;
    }
    // Without an instance the class radius is stretched by the longest axis. Absolute values keep
    // a mirrored axis from shrinking it: factors (1, -3, 2) give three times the class radius, or
    // just the class radius when scaling is off.
    const Vector3& k = m_record.scaleFactor;
    const float largest = std::max(std::fabs(k.x), std::max(std::fabs(k.y), std::fabs(k.z)));
    return m_class->GetRadius() * (m_record.scalingEnabled ? largest : 1.0f);
}

GameObjectSpirit* GameObjectClass::NewSpirit() {
    GameObjectInstance* instance = nullptr;
    // Headless there is nothing to draw: the spirit keeps its record alone.
    if (ObjectsAreDrawn() && m_model) {
        if (IsCraftClass()) {
            CraftInstance* craft = new CraftInstance();
            // The downcast relies on IsCraftClass having been true.
            craft->m_class = static_cast<CraftClass*>(this);
            instance = craft;
        } else {
            instance = new GameObjectInstance();
        }
        // The ghost flag hides the model's lights node.
        instance->m_ghost = 1;
        m_model->AddRef();
        instance->SetDatabase(m_model);
        instance->m_flags &= ~Quarn3D_Instance::FLAG_ANIMATION_CLOCK;
    }
    return new GameObjectSpirit(*this, instance);
}

// Handle and team are left alone here, which is why FillSpirit also calls Fill.
void GameObjectSpirit::CopyFrom(const GameObject& object) {
    m_record.transform = object.GetMatrix();
    m_record.dontRenderInStrategicView = object.m_dontRenderInStrategicView != 0;
    m_record.scalingEnabled = object.IsScaled();
    m_record.scaleFactor = object.GetScale();
    ApplyToInstance();
}

void GameObject::FillSpirit(GameObjectSpirit& spirit) const {
    // The spirit's own record is passed back as a placeholder; CopyFrom then overwrites it with
    // the object's present state.
    spirit.Fill(GetHandle(), GetTeam(), spirit.GetRecord());
    spirit.CopyFrom(*this);
    // A null instance makes the cast yield null, so a spirit that is not drawn skips this step.
    if (auto* instance = dynamic_cast<GameObjectInstance*>(spirit.GetInstance())) {
        instance->CopyFrom(*this);
        instance->UpdateFromObject(const_cast<GameObject&>(*this));
    }
    // An asteroid field adds its rocks' models and transforms (terrain).
}
