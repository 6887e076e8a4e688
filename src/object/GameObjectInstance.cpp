/*
 * Keeps the drawable side of a game object: it numbers each instance, hides or shows the model's
 * lights before the engine draws, and saves, loads or copies placement and scale. A serial is
 * taken from one shared counter at construction, and the destructor uses it to drop the scale
 * factors stored under it. Save and Load must handle the same fields in the same order. CopyFrom
 * takes its values from the source's render instance, or from the object itself when it has none.
 */
#include "object/GameObjectInstance.h"

#include <cmath>

#include "object/GameObject.h"
#include "object/InstanceScaleFactors.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Node.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {
// Only counts up, so the serial of a destroyed instance is not handed out again.
int32_t s_serialCounter = 0;
}

bool ObjectsAreDrawn() {
    const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine && engine->m_device;
}

GameObjectInstance::GameObjectInstance() : m_serial(s_serialCounter++) {}

GameObjectInstance::~GameObjectInstance() { RemoveInstanceScaleFactors(m_serial); }

int32_t GameObjectInstance::GetSerialCounter() { return s_serialCounter; }

void GameObjectInstance::Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) {
    if (Quarn3D_Node* lights = m_model ? m_model->m_lightsNode : nullptr) {
        const Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
        const bool hide = m_ghost || (engine && engine->m_meshDetail == 0) || m_opacity < 0.9f;
        const uint32_t bits = Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN;
        if (hide)
            lights->SetFlags(bits);
        else
            lights->ClearFlags(bits);
    }
    Quarn3D_Instance::Render(camera, callback);
}

bool GameObjectInstance::Save(FileWriter& w) const {
    return FileWriteMatrix(w, m_transform, "transform") &&
           FileWriteBool(w, m_dontRenderInStrategicView != 0, "dontRenderInStrategicView") &&
           FileWriteBool(w, (m_flags & FLAG_SCALED) != 0, "ScalingEnabled") &&
           FileWriteVector(w, m_scale, "ScaleFactor");
}

bool GameObjectInstance::Load(FileReader& r) {
    Matrix34 t = Matrix34Identity;
    bool dontRender = false, scaled = false;
    Vector3 scale(1.0f, 1.0f, 1.0f);
    // The chain stops at the first failed read. Later fields then keep their defaults, unscaled
    // with a factor of 1, and are still applied below; the caller learns of the failure from the
    // result.
    const bool ok = FileReadMatrix(r, t) && FileReadBool(r, dontRender) && FileReadBool(r, scaled) &&
                    FileReadVector(r, scale);
    m_dontRenderInStrategicView = dontRender ? 1 : 0;
    SetFlagBits(FLAG_SCALED, scaled);
    // A factor with a NaN or infinite part is ignored, and the instance keeps the scale it had.
    if (std::isfinite(scale.x) && std::isfinite(scale.y) && std::isfinite(scale.z)) m_scale = scale;
    SetTransform(t);
    return ok;
}

void GameObjectInstance::CopyFrom(const GameObject& source) {
    Quarn3D_Instance* from = source.GetRenderInstance();
    if (!from) {
        // Headless: the object's own placement and scale.
        SetTransform(source.GetMatrix());
        m_dontRenderInStrategicView = source.m_dontRenderInStrategicView;
        SetFlagBits(FLAG_SCALED, source.IsScaled());
        m_scale = source.GetScale();
        return;
    }
    SetTransform(from->m_transform);
    const GameObjectInstance* g = dynamic_cast<const GameObjectInstance*>(from);
    // A plain engine instance has no such switch, so the object's own value is used.
    m_dontRenderInStrategicView = g ? g->m_dontRenderInStrategicView : source.m_dontRenderInStrategicView;
    SetFlagBits(FLAG_SCALED, (from->m_flags & FLAG_SCALED) != 0);
    m_scale = from->m_scale;
    m_cloakColor = from->m_cloakColor;
    m_deferred = from->m_deferred;
    SetAlpha(from->m_opacity);
    m_cloakLevel = from->m_cloakLevel;
    m_glowFactor = m_deferred == 2 ? from->m_glowFactor : 0.0f;
}
