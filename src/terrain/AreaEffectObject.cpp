/*
 * Finds the live crafts in a flat circle around a terrain object each cycle and passes them one by
 * one to a virtual effect hook. BeginCycle drives this: it takes the radius from the class record,
 * has FindCraftsInRadius fill a list, calls AffectObject on each entry and then runs the base
 * step. The radius is checked when a record is built from a parameter file, not on each cycle.
 */
#include "terrain/AreaEffectObject.h"

#include <algorithm>
#include <cmath>

#include "core/LLog.h"
#include "object/Craft.h"
#include "rules/ScannerGrid.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

const NamedId* GetAreaEffectObjectTypeNode() {
    return NamedIdRegister("AreaEffectObject", GetTerrainObjectTypeNode());
}

const NamedId* GetAreaEffectObjectClassTypeNode() {
    return NamedIdRegister("AreaEffectObjectClass", GetTerrainObjectClassTypeNode());
}

float ClampedNonNegative(float value, const char* fileName, const char* key) {
    if (std::isfinite(value) && value >= 0.0f) return value;
    LWARN("%s: \"%s\" must be a number of 0 or more; 0 taken\n", fileName, key);
    return 0.0f;
}

// --- the class record ---

AreaEffectObjectClass::AreaEffectObjectClass() { m_signature = kSignature; }

AreaEffectObjectClass::AreaEffectObjectClass(const AreaEffectObjectClass& base, ParameterDB& file)
    : TerrainObjectClass(base, file) {
    file.GetFloat("effectRadius", m_effectRadius, base.m_effectRadius);
    // The check also covers a value taken over from the base record.
    m_effectRadius = ClampedNonNegative(m_effectRadius, file.FileName(), "effectRadius");
}

ObjectClass* AreaEffectObjectClass::DeriveFromOdf(ParameterDB& file) {
    return new AreaEffectObjectClass(*this, file);
}

const NamedId* AreaEffectObjectClass::GetType() const { return GetAreaEffectObjectClassTypeNode(); }

GameObject* AreaEffectObjectClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<AreaEffectObject>(*this, outsideLockstep);
}

// --- the object ---

AreaEffectObject::AreaEffectObject(AreaEffectObjectClass& objectClass, bool outsideLockstep)
    : TerrainObject(objectClass, outsideLockstep) {}

AreaEffectObject::~AreaEffectObject() = default;

const NamedId* AreaEffectObject::GetType() const { return GetAreaEffectObjectTypeNode(); }

void AreaEffectObject::FindCraftsInRadius(float radius, std::vector<Craft*>& out) const {
    out.clear();
    const Vector3 p = GetPosition();
    // Squared distances in double avoid a root and float overflow. With radius 300 the limit is
    // 90000; a craft at dx 180, dz 240 gives exactly that and still counts.
    const double r2 = double(radius) * radius;
    for (ScannerGridEntry* e = Craft::FindCraftsInSphere(p, radius); e; e = e->resultLink) {
        Craft* craft = static_cast<Craft*>(e->owner);
        if (!craft || craft->IsDead()) continue;
        const Vector3 c = craft->GetPosition();
        const double dx = double(c.x) - p.x, dz = double(c.z) - p.z;
        if (dx * dx + dz * dz <= r2) out.push_back(craft);
    }
    std::sort(out.begin(), out.end(),
              [](const Craft* a, const Craft* b) { return a->GetHandle() < b->GetHandle(); });
}

void AreaEffectObject::BeginCycle(float dt) {
    const float radius = GetAreaEffectClass().m_effectRadius;
    if (radius != 0.0f) {
        // The list is complete before the first effect runs, so an effect that moves a craft
        // cannot change who is reached in this cycle.
        std::vector<Craft*> crafts;
        FindCraftsInRadius(radius, crafts);
        for (Craft* craft : crafts) AffectObject(*craft, dt);
    }
    // Runs even when the radius is 0.
    TerrainObject::BeginCycle(dt);
}

void AreaEffectObject::AffectObject(Craft& /*craft*/, float /*dt*/) {}
