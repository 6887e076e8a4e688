/*
 * Keeps the placeholder object at a building site and the class record that makes it. The record
 * derives itself from parameter files and creates pooled objects. An object holds a craft class,
 * which gives it its display name, and the handle of a rig; both go into the save ahead of the
 * base object's data and are read back in the same order.
 */
#include "terrain/ConstructionObject.h"

#include "core/LLog.h"
#include "object/CraftClass.h"
#include "object/GameObjectServices.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/NamedId.h"
#include "services/OdfId.h"

// ---- the class record ----

ConstructionObjectClass::ConstructionObjectClass() { m_signature = kSignature; }

ConstructionObjectClass::ConstructionObjectClass(const ConstructionObjectClass& base, ParameterDB& file)
    : GameObjectClass(base, file) {
    m_signature = kSignature;
}

ObjectClass* ConstructionObjectClass::DeriveFromOdf(ParameterDB& file) {
    return new ConstructionObjectClass(*this, file);
}

const NamedId* ConstructionObjectClass::GetType() const {
    return NamedIdRegister("ConstructionObjectClass",
                           NamedIdRegister("GameObjectClass", NamedIdRegister("ObjectClass", nullptr)));
}

GameObject* ConstructionObjectClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<ConstructionObject>(*this, outsideLockstep);
}

// ---- the placeholder ----

ConstructionObject::ConstructionObject(ConstructionObjectClass& objectClass, bool outsideLockstep)
    : GameObject(objectClass, outsideLockstep) {}

ConstructionObject::~ConstructionObject() = default;

const NamedId* ConstructionObject::GetType() const {
    return NamedIdRegister("ConstructionObject", GetGameObjectTypeNode());
}

void ConstructionObject::SetBuildClass(GameObjectClass* c) {
    // The static_cast checks nothing itself, so IsCraftClass has to come first. Null or another
    // kind of class clears the facility.
    m_projectClass = c && c->IsCraftClass() ? static_cast<CraftClass*>(c) : nullptr;
}

const char* ConstructionObject::GetDisplayName() const {
    if (!m_projectClass) return GameObject::GetDisplayName();
    const GameObjectServices& s = GetGameObjectServices();
    return s.localize ? s.localize(m_projectClass->m_unitName) : m_projectClass->m_unitName;
}

bool ConstructionObject::Save(FileWriter& w) {
    // A placeholder without a facility saves the empty id.
    const OdfId project = m_projectClass ? m_projectClass->GetOdfId() : OdfId();
    bool ok = project.Save(w, "BuildPrjID");
    // The write stands left of && so that it runs even after an earlier failure; one failed write
    // still makes the result false.
    ok = FileWriteInt(w, int32_t(m_rigHandle), "m_rigHandle") && ok;
    return GameObject::Save(w) && ok;
}

bool ConstructionObject::Load(FileReader& r) {
    OdfId project;
    if (!project.Load(r)) return false;
    SetBuildClass(project.Get() ? GameObjectClass::BuildRuntimeClass(project) : nullptr);
    m_rigHandle = 0;
    // Older saves hold no rig handle, so none is read: version 2139 leaves 0, while 2140 reads
    // one.
    if (r.GetVersion() >= 2140) {
        int32_t rig = 0;
        if (!FileReadInt(r, rig)) return false;
        m_rigHandle = EntityHandle(rig);
    }
    return GameObject::Load(r);
}
