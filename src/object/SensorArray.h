// Sensor arrays: stationary sensor crafts (station kind 0x100) that watch
// their area; a class marked "isFarvaultGate" serves as a long-range jump
// gate through the wormhole its generator holds open.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>

#include "object/Craft.h"
#include "object/CraftClass.h"

class SensorArrayClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x53454e53;  // "SENS"

    // The prototype: the "sensor" maker of the class factory.
    SensorArrayClass();
    SensorArrayClass(const SensorArrayClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "sensor"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    bool m_isFarvaultGate = false;
};

class SensorArray : public Craft {
public:
    static constexpr uint32_t KIND_SENSOR_ARRAY = 0x100;

    SensorArray(SensorArrayClass& sensorClass, bool outsideLockstep);
    const NamedId* GetType() const override;
    // It watches and fights nothing: the fleet's selections pass it over.
    bool IsNonCombatUnit() const override { return true; }
};
