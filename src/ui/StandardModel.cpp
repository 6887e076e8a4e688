/*
 * Builds a 3D instance from a layout's description, turns it over time and draws it through the
 * shared engine camera, or draws a picture in icon-only mode. ReadProperties keeps a copy of the
 * description and Build makes the instance from it; SetModel edits that copy and builds again, so
 * nothing can be shown before the properties are read. Update changes only the angles and Orient
 * writes them into the instance. Draw borrows the camera for one model and must put its state
 * back, as the rest of the frame uses the same one.
 */
#include "ui/StandardModel.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LXML.h"
#include "core/Matrix34.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "render/RenderableManager.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Instance.h"
#include "services/Quarn3D_GraphicsSettings.h"
#include "ui/InterfaceObjects.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

LCONFIG_DEFINE_FLOAT(cfg_SkarnFleetZoom, 2.0f, true);

StandardModel::StandardModel(StandardContainer* parent) : StandardComponent(parent) {}

// Defined here rather than in the header, where Quarn3D_Instance is only declared: unique_ptr
// needs the complete type to delete it.
StandardModel::~StandardModel() = default;

void StandardModel::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardComponent::ReadProperties(element);
    const LXMLElement* p = element->FindChildElement("Properties");
    if (!p) return;
    m_controllerStick = ParseStickName(p->GetAttribute("controllerStick", "none"));
    m_rotationSpeed = p->GetAttributeFloat("rotationSpeed", m_rotationSpeed);
    m_autoRotate = p->GetAttributeBool("autoRotate", m_autoRotate);
    m_pauseTime = p->GetAttributeFloat("pauseTime", m_pauseTime);
    m_iconOnly = p->GetAttributeBool("IconOnly", m_iconOnly);
    // A copy is owned because SetModel rewrites its attributes; the layout's own element stays as
    // it was read.
    m_description.reset(p->Clone());
    Build();
}

// Twice the bounding radius, times the zoom for a skarn model: a radius of 10 gives 20, or 40 at
// the default zoom of 2. Draw uses this as the depth in place of the one Build set.
float StandardModel::Distance() const {
    if (!m_instance) return 0.0f;
    Vector3 centre;
    float radius = 0.0f;
    m_instance->GetBoundingSphere(centre, radius);
    const bool skarn = m_description && m_description->GetAttributeBool("IsSkarn", false);
    return 2.0f * radius * (skarn ? cfg_SkarnFleetZoom : 1.0f);
}

void StandardModel::Orient() {
    if (!m_instance) return;
    // Ry x Rx x Rz in the engine's product order.
    Matrix34 yx, yxz;
    Matrix34::Multiply(yx, Matrix34RotationY(m_rotation.y), Matrix34RotationX(m_rotation.x));
    Matrix34::Multiply(yxz, yx, Matrix34RotationZ(m_rotation.z));
    // Row 3 holds the position, so it is carried over; without this the turn would move the model
    // to the origin.
    yxz.SetRow(3, m_instance->m_transform.GetRow(3));
    m_instance->SetTransform(yxz);
}

void StandardModel::Build() {
    m_instance.reset();
    // The old instance is already gone here, so icon-only mode, a missing description or a failed
    // creation leaves none, and Update and Draw test for that.
    if (!m_description || m_iconOnly) return;
    m_instance.reset(CreateInstanceFromXml(m_description.get()));
    if (!m_instance) return;
    ReadXmlVector3(m_description->FindChildElement("Rotation"), m_rotation);
    m_instance->SetFlagBits(Quarn3D_Instance::FLAG_LISTED, false);
    // The bounds are refreshed before the radius is read from them for the depth below.
    m_instance->UpdateBounds();
    Vector3 position = m_instance->m_transform.GetRow(3);
    const bool skarn = m_description->GetAttributeBool("IsSkarn", false);
    Vector3 centre;
    float radius = 0.0f;
    m_instance->GetBoundingSphere(centre, radius);
    position.z = (2.0f * radius + position.z) * (skarn ? cfg_SkarnFleetZoom : 1.0f);
    m_instance->SetPosition(position);
    Orient();
}

void StandardModel::SetModel(const char* name, bool isSkarn) {
    if (!m_description) return;
    const char* model = name ? name : "";
    // Only the picture's name changes in this mode: "abc" becomes "hi_abc", and an empty name
    // leaves no image, which Draw skips. The cached sprite is dropped so that the former picture
    // isn't drawn under the new name.
    if (m_iconOnly) {
        m_iconState.image = model[0] ? std::string("hi_") + model : std::string();
        m_iconState.sprite = nullptr;
        m_iconState.Invalidate();
        return;
    }
    m_description->SetAttribute("model", model);
    m_description->SetAttribute("IsSkarn", isSkarn ? "true" : "false");
    Build();
}

bool StandardModel::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_MODEL)) return OnSetModel(event);
    return StandardComponent::HandleEvent(event);
}

bool StandardModel::OnSetModel(UIEvent* event) {
    LStr name;
    bool skarn = false;
    event->GetString(name, "val");
    event->GetBool(skarn, "IsSkarn");
    SetModel(name.c_str(), skarn);
    return true;
}

void StandardModel::Update(float dt) {
    // The base update may end in this component's deletion, so no member is read until the pointer
    // has been tested.
    LSafePointer<StandardComponent> alive(this);
    StandardComponent::Update(dt);
    if (!alive || m_iconOnly || !m_instance) return;
    Vector2 stick(0.0f, 0.0f);
    ReadStick(stick, m_controllerStick, 0.2f);
    if (stick.x != 0.0f || stick.y != 0.0f) {
        m_rotation.x -= dt * stick.y * m_rotationSpeed;
        // Pitch is held within kMaxPitch either way, so the model can't be tipped over; yaw is
        // free to run on.
        if (m_rotation.x > kMaxPitch) m_rotation.x = kMaxPitch;
        if (m_rotation.x < -kMaxPitch) m_rotation.x = -kMaxPitch;
        // Stick input holds off the automatic turn. With a pause of 1 s and steps of 0.25 s, the
        // timer falls to 0.75 in this same update, reaches 0 three updates later, and the turn
        // resumes on the one after.
        m_pauseTimer = m_pauseTime;
        m_rotation.y -= dt * m_rotationSpeed * stick.x;
    } else if (m_autoRotate && !(m_pauseTimer > 0.0f)) {
        m_pauseTimer = 0.0f;
        m_rotation.y -= dt * m_rotationSpeed;
    }
    if (m_pauseTimer > 0.0f) m_pauseTimer -= dt;
    Orient();
}

bool StandardModel::IsDrawable(Rect2f* viewport) const {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_camera) return false;
    const Rect2f r = ToViewportRect(GetScreenRect());
    Rect2f overlap;
    // The overlap is only a test. The rectangle must also lie wholly within the screen size, so
    // one that is partly off the edge is refused, and without settings the size counts as zero.
    if (!r.Intersect(overlap, engine->m_camera->GetViewport())) return false;
    const float width = engine->m_settings ? float(engine->m_settings->m_width) : 0.0f;
    const float height = engine->m_settings ? float(engine->m_settings->m_height) : 0.0f;
    if (r.x < 0.0f || r.y < 0.0f || r.x + r.width > width || r.y + r.height > height) return false;
    if (viewport) *viewport = r;
    return true;
}

void StandardModel::Draw() {
    if (!IsVisible()) return;
    Quarn3D_Color color(1.0f, 1.0f, 1.0f);
    float alpha = 1.0f;
    if (m_parent) m_parent->ApplyColorAlpha(color, alpha);
    if (m_iconOnly) {
        if (m_iconState.image.empty()) return;
        m_iconState.Apply(color, alpha);
        if (alpha > 0.0f && m_iconState.sprite) {
            const Rect2f r = ToSpriteRect(GetScreenRect());
            const Rect2f& t = m_iconState.texCoords;
            m_iconState.sprite->DrawClipped(r.x, r.y, 0.0f, r.width, r.height, t.x, t.y, t.width, t.height);
        }
        return;
    }
    Rect2f viewport;
    if (!m_instance || !IsDrawable(&viewport)) return;
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    Quarn3D_Camera* camera = engine->m_camera;
    Quarn3D_Device* device = engine->m_device;
    if (!device) return;

    Vector3 position = m_instance->m_transform.GetRow(3);
    // Depth is set anew on each draw; x and y stay as Build left them.
    position.z = Distance();
    m_instance->SetPosition(position);
    const float keptAlpha = m_instance->m_opacity;
    m_instance->SetAlpha(keptAlpha * alpha);
    // Nothing of the camera has been changed before this point, so the returns above need no
    // restoring. Viewport, transform and field are kept as copies and put back at the end.
    const Rect2f keptViewport = camera->GetViewport();
    const Matrix34 keptTransform = camera->GetTransform();
    const float keptFov = camera->m_fov;
    camera->SetTransform(Matrix34Identity);
    // At twice its radius the bounding sphere spans 60 degrees, more than
    // the battle camera's field: the field is widened until the sphere fits
    // the rectangle both ways, so the model stays inside it.
    Vector3 centre;
    float radius = 0.0f;
    m_instance->GetBoundingSphere(centre, radius);
    const float distance = centre.Length();
    if (radius > 0.0f && distance > radius && centre.z > 0.0f && viewport.width > 0.0f) {
        // The sphere's cone, turned off the axis as far as its centre is.
        const float half =
            std::asin(radius / distance) + std::atan(std::hypot(centre.x, centre.y) / centre.z);
        // The tangent grows in a rectangle taller than it is wide, where the width is the tighter
        // fit. A centred sphere at twice its radius has a half angle of 30 degrees: a square gives
        // a field of 60 degrees, a 100 by 200 rectangle about 98. The limits 1.5 and 3.0 keep the
        // angles short of a quarter and a half turn, where the tangent breaks down.
        const float tangent =
            std::tan(std::min(half, 1.5f)) * std::max(1.0f, viewport.height / viewport.width);
        camera->m_fov = std::min(2.0f * std::atan(tangent), 3.0f);
    }
    camera->SetViewport(viewport);
    camera->UpdateProjection();
    // Depth left by what was drawn earlier would hide parts of the model, so it is cleared, in
    // this rectangle only.
    device->ClearDepthStencil(Quarn3D_Rect{viewport.x, viewport.y, viewport.width, viewport.height}, 1.0f);
    Quarn3D_Device::SetZEnable(true);
    Quarn3D_Device::SetZWriteEnable(true);
    if (engine->m_renderableManager) engine->m_renderableManager->RenderInstance(m_instance.get());
    Quarn3D_Device::SetZWriteEnable(false);
    Quarn3D_Device::SetZEnable(false);
    m_instance->SetAlpha(keptAlpha);
    camera->m_fov = keptFov;
    camera->SetViewport(keptViewport);
    // The projection is computed again once both field and viewport are back, as it was after both
    // were changed.
    camera->UpdateProjection();
    camera->SetTransform(keptTransform);
}
