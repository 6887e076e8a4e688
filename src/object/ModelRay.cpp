#include "object/ModelRay.h"

#include <algorithm>
#include <cmath>

#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "scene/Quarn3D_Database.h"
#include "services/SRandom.h"

void ModelRayInstance::Follow(GameObject& object) {
    Quarn3D_Database* model = object.GetRootNode();
    if (GetDatabase() != model) {
        if (model) model->AddRef();
        SetDatabase(model);
        m_interior = m_hiddenComponents;
        m_haveKey = false;
    }
    m_transform = object.GetMatrix();
    m_scale = object.GetScale();
    SetFlagBits(FLAG_SCALED, object.IsScaled());
    // Animated parts stand at their first pose: the engine's clock is this
    // machine's own. The pose is set on the shared model before every use.
    SetFlagBits(FLAG_ANIMATION_CLOCK, false);
    if (!model) return;
    // Node i of a system breaks off as its health falls through i units:
    // the nodes from the count left on are gone.
    std::array<int32_t, 5> key;
    for (int32_t k = 0; k < 5; ++k) {
        const ShipSystem* s = object.GetSystem(k);
        key[size_t(k)] = s ? s->m_breakOffNodesLeft : -1;
    }
    if (m_haveKey && key == m_brokenKey) return;
    m_haveKey = true;
    m_brokenKey = key;
    m_hiddenComponents = m_interior;
    for (int32_t k = 0; k < 5; ++k) {
        const ShipSystem* s = object.GetSystem(k);
        if (!s) continue;
        const ShipSystemClass& c = s->GetClass();
        for (int32_t i = s->m_breakOffNodesLeft < 0 ? 0 : s->m_breakOffNodesLeft; i < c.m_breakNodeCount; ++i)
            HideNamedComponent(c.m_breakNodes[i].c_str());
    }
}

void DeleteModelRayInstance(ModelRayInstance* instance) { delete instance; }

bool GameObject::RaycastModel(const Vector3& start, const Vector3& end, float* fraction, Vector3* normal) {
    if (!m_rayInstance) m_rayInstance = new ModelRayInstance;
    m_rayInstance->Follow(*this);
    if (m_model) return m_rayInstance->RaycastSegment(start, end, fraction, normal);
    // Without a model the object is its scaled sphere, as the engine's
    // planet and nebula instances answer (a start inside meets nothing).
    Vector3 centre;
    Matrix34::TransformPoint(centre, m_sphere.centre, m_transform);
    m_rayInstance->m_transform.SetRow(3, centre);
    const float scale = std::max({std::fabs(m_scale.x), std::fabs(m_scale.y), std::fabs(m_scale.z)});
    const float radius = m_sphere.radius * scale;
    // A point has no surface, and a segment from within leaves the body.
    if (!(radius > 0.0f) || Vector3DistanceSquared(start, centre) <= double(radius) * radius) return false;
    return SegmentHitsInstanceSphere(m_rayInstance, radius, start, end, fraction, normal);
}

void GameObject::RandomModelVertex(Vector3& point, Vector3& normal, SRandom& generator) {
    point = Vector3(0.0f, 0.0f, 0.0f);
    normal = Vector3(1.0f, 0.0f, 0.0f);
    if (!m_model) return;
    if (!m_rayInstance) m_rayInstance = new ModelRayInstance;
    m_rayInstance->Follow(*this);
    m_rayInstance->UpdateAnimations();
    m_rayInstance->GetRandomVertex(point, &normal, -1, generator);
}
