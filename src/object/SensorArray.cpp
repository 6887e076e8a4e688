/*
 * Supplies the class and object code for sensor arrays, plus the craft query for a gate's
 * wormhole. A static prototype derives further classes from parameter files, and each such class
 * makes pooled SensorArray objects.
 */
#include "object/SensorArray.h"

#include "object/MineArray.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"
#include "object/WeaponSystem.h"
#include "weapons/WormholeGenerator.h"

SensorArrayClass::SensorArrayClass() { m_signature = kSignature; }

SensorArrayClass::SensorArrayClass(const SensorArrayClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
    // The base's value is the default, so a class whose file lacks the key inherits it.
    file.GetBool("isFarvaultGate", m_isFarvaultGate, base.m_isFarvaultGate);
}

ObjectClass* SensorArrayClass::DeriveFromOdf(ParameterDB& file) { return new SensorArrayClass(*this, file); }

const NamedId* SensorArrayClass::GetType() const {
    return NamedIdRegister("SensorArrayClass", CraftClass::GetType());
}

GameObject* SensorArrayClass::NewObject(bool outsideLockstep) {
    return NewPooledObject<SensorArray>(*this, outsideLockstep);
}

SensorArray::SensorArray(SensorArrayClass& sensorClass, bool outsideLockstep)
    : Craft(sensorClass, outsideLockstep) {
    // The bit is added to the flags the Craft constructor has set, which must stay.
    m_kindFlags |= KIND_SENSOR_ARRAY;
}

const NamedId* SensorArray::GetType() const { return NamedIdRegister("SensorArray", Craft::GetType()); }

Wormhole* Craft::GetGateWormhole() const {
    const auto* gate = dynamic_cast<const SensorArrayClass*>(&GetCraftClass());
    if (!gate || !gate->m_isFarvaultGate) return nullptr;
    // The first wormhole generator among the craft's weapons holds the
    // gate's wormhole while it lives.
    WeaponSystem* weapons = GetWeaponSystem();
    if (!weapons) return nullptr;
    // The search ends at the first generator, even if that one returns null.
    for (Weapon* w : weapons->GetWeapons())
        if (auto* generator = dynamic_cast<WormholeGenerator*>(w)) return generator->GetGateWormhole();
    return nullptr;
}

namespace {
// The "minearray" and "sensor" makers, built at start-up.
MineArrayClass s_mineArrayPrototype;
SensorArrayClass s_sensorArrayPrototype;
}  // namespace

// A call from outside makes the linker keep this object file, and with it the prototypes, when it
// comes from a static library.
void LinkArrayClasses() {
    (void)s_mineArrayPrototype;
    (void)s_sensorArrayPrototype;
}
