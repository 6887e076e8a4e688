/*
 * Shows a producer as a portal through a second render instance that the renderable manager draws.
 * InitTransform creates and registers the instance, Simulate keeps it on the object's matrix, and
 * Render only refreshes its scale, colour and scene texture. The portal owns the instance and must
 * take it out of the manager before deleting it; the effect is shared and is not released here.
 */
#include "terrain/FarvaultPortal.h"

#include "object/GameObjectInstance.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_Effect.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_ShaderList.h"
#include "render/RenderableManager.h"
#include "rules/RtsConfig.h"
#include "scene/Quarn3D_Instance.h"
#include "services/NamedId.h"

namespace {
// Null without an engine, so callers test the result.
RenderableManager* Renderables() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_renderableManager : nullptr;
}
}  // namespace

// --- the class record ---

FarvaultPortalClass::FarvaultPortalClass() { m_signature = kSignature; }

FarvaultPortalClass::FarvaultPortalClass(const FarvaultPortalClass& base, ParameterDB& file)
    : ProducerClass(base, file) {
    m_signature = kSignature;
}

ObjectClass* FarvaultPortalClass::DeriveFromOdf(ParameterDB& file) {
    return new FarvaultPortalClass(*this, file);
}

const NamedId* FarvaultPortalClass::GetType() const {
    return NamedIdRegister("FarvaultPortalClass", ProducerClass::GetType());
}

GameObject* FarvaultPortalClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<FarvaultPortal>(*this, outsideLockstep);
}

// --- the portal ---

FarvaultPortal::FarvaultPortal(FarvaultPortalClass& portalClass, bool outsideLockstep)
    : Producer(portalClass, outsideLockstep) {
    m_kindFlags |= KIND_FARVAULT_PORTAL;
}

FarvaultPortal::~FarvaultPortal() {
    if (m_portalInstance) {
        // The manager holds the bare pointer given to AddInstance, so it has to drop it before the
        // delete.
        if (RenderableManager* manager = Renderables()) manager->RemoveInstance(m_portalInstance);
        delete m_portalInstance;
        m_portalInstance = nullptr;
    }
}

const NamedId* FarvaultPortal::GetType() const { return GetFarvaultPortalClassId(); }

void FarvaultPortal::InitTransform(const Matrix34& transform) {
    Producer::InitTransform(transform);
    // Headless nothing is drawn and nothing bound.
    RenderableManager* manager = Renderables();
    if (!manager || !ObjectsAreDrawn()) return;
    // A repeated placement keeps the instance and only moves it, so it is registered with the
    // manager once.
    if (!m_portalInstance) {
        m_portalInstance = new Quarn3D_Instance();
        m_portalInstance->SetModel("farvault_portal");
        // The shared effect, acquired by the first portal and kept.
        m_portalEffect = Quarn3D_GetFarvaultPortalEffect();
        m_portalInstance->m_overrideEffect = m_portalEffect;
        manager->AddInstance(m_portalInstance, false);
    }
    m_portalInstance->SetTransform(transform);
}

void FarvaultPortal::Render(Quarn3D_Camera* camera) {
    if (m_dead || !camera || !m_portalInstance) return;
    const Quarn3D_Instance* own = GetRenderInstance();
    // Without a render instance of its own, the object supplies the scale and the scaled flag
    // itself.
    const Vector3 scale = own ? own->m_scale : GetScale();
    const bool scaled = own ? (own->m_flags & Quarn3D_Instance::FLAG_SCALED) != 0 : IsScaled();
    m_portalInstance->m_scale = scale;
    m_portalInstance->SetFlagBits(Quarn3D_Instance::FLAG_SCALED, scaled);
    // Only the first three colour components are carried over.
    if (own) std::copy(own->m_overrideColor, own->m_overrideColor + 3, m_portalInstance->m_overrideColor);
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    // Handed over on each call, so the effect follows the device's current scene texture rather
    // than one bound at creation.
    if (m_portalEffect && engine && engine->m_device)
        m_portalEffect->SetTexture(kEP_BackBufferTexture, engine->m_device->m_squareSceneTexture);
}

void FarvaultPortal::Simulate(float dt) {
    // Calls GameObject directly and so skips the steps of Producer and Craft. The instance is
    // moved afterwards, to the matrix this step leaves.
    GameObject::Simulate(dt);
    if (m_portalInstance) m_portalInstance->SetTransform(GetMatrix());
}
