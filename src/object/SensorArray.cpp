#include "object/SensorArray.h"

#include "object/MineArray.h"
#include "services/NamedId.h"
#include "services/ParameterDB.h"

SensorArrayClass::SensorArrayClass() { m_signature = kSignature; }

SensorArrayClass::SensorArrayClass(const SensorArrayClass& base, ParameterDB& file) : CraftClass(base, file) {
    m_signature = kSignature;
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
    m_kindFlags |= KIND_SENSOR_ARRAY;
}

const NamedId* SensorArray::GetType() const { return NamedIdRegister("SensorArray", Craft::GetType()); }

Wormhole* Craft::GetGateWormhole() const {
    const auto* gate = dynamic_cast<const SensorArrayClass*>(&GetCraftClass());
    if (!gate || !gate->m_isFarvaultGate) return nullptr;
    // Call site: the first wormhole generator among the craft's weapons
    // names the wormhole it holds open (special weapons); that one, while
    // it lives as a craft-kind object, is the gate's. Until the generator
    // exists no gate has one.
    return nullptr;
}

namespace {
// The "minearray" and "sensor" makers, built at start-up.
MineArrayClass s_mineArrayPrototype;
SensorArrayClass s_sensorArrayPrototype;
}  // namespace

void LinkArrayClasses() {
    (void)s_mineArrayPrototype;
    (void)s_sensorArrayPrototype;
}
