/*
 * Builds a model instance from an XML element and sets its look and placement.
 * CreateInstanceFromXml makes the instance and passes it to ApplyObjectProperties, which also
 * works on an existing one and leaves alone what the element does not name.
 */
#include "ui/InterfaceObjects.h"

#include "core/LXML.h"
#include "core/Matrix34.h"
#include "core/Vector3.h"
#include "render/Quarn3D_Effect.h"
#include "scene/Quarn3D_Instance.h"
#include "ui/InterfaceUtil.h"

void ApplyObjectProperties(Quarn3D_Instance* instance, const LXMLElement* element) {
    if (!instance || !element) return;
    if (const LXMLAttribute* alpha = element->FindAttribute("alpha"))
        instance->SetAlpha(alpha->GetFloat() / 255.0f);
    if (const LXMLAttribute* shader = element->FindAttribute("shader")) {
        // An empty name removes the override. The new effect is acquired before the old one is
        // released, so naming the one already in place does not let go of it in between.
        Quarn3D_Effect* effect = shader->GetValue()[0] ? Quarn3D_AcquireEffect(shader->GetValue()) : nullptr;
        if (instance->m_overrideEffect) Quarn3D_ReleaseEffect(instance->m_overrideEffect);
        instance->m_overrideEffect = effect;
    }
    if (const LXMLAttribute* scale = element->FindAttribute("scale"))
        instance->SetUniformScale(scale->GetFloat());
    // Copied after SetUniformScale, so a change that call makes to the transform is not lost when
    // the copy is written back.
    Matrix34 transform = instance->m_transform;
    bool moved = false;
    if (const LXMLElement* rotation = element->FindChildElement("Rotation")) {
        Vector3 angles(0.0f, 0.0f, 0.0f);
        ReadXmlVector3(rotation, angles);
        Matrix34SetRotationEuler(transform, angles.x, angles.y, angles.z);
        moved = true;
    }
    if (const LXMLElement* position = element->FindChildElement("Position")) {
        Vector3 p = transform.GetRow(3);
        ReadXmlVector3(position, p);
        transform.SetRow(3, p);
        moved = true;
    }
    if (moved) instance->SetTransform(transform);
}

// The caller owns the returned instance.
Quarn3D_Instance* CreateInstanceFromXml(const LXMLElement* element) {
    if (!element) return nullptr;
    const char* model = element->GetAttribute("model", "");
    if (!model[0]) return nullptr;
    auto* instance = new Quarn3D_Instance();
    instance->SetModel(model);
    if (!instance->GetDatabase()) {
        delete instance;
        return nullptr;
    }
    ApplyObjectProperties(instance, element);
    return instance;
}
