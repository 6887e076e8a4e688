// The sensor system: a ship system that is also a scanner, giving its owner
// a detection range (0 while it is down). Its accuracy toward a target is
// presentation (what the local team sees): no simulation code reads it.
#pragma once

#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/Scanner.h"

extern float cfg_baseSensorAccuracy;
extern float cfg_baseSensorAccuracyWeight;
extern float cfg_baseSensorRange;
extern float cfg_baseSensorRangeWeight;

class SensorSystemClass : public ShipSystemClass {
public:
    explicit SensorSystemClass(ParameterDB& file) : ShipSystemClass(SYSTEM_SENSORS, file, "sensorsLevel") {}
};

class SensorSystem : public ShipSystem, public Scanner {
public:
    SensorSystem(GameObject* owner, SensorSystemClass* systemClass);
    ~SensorSystem() override = default;

    virtual float GetAccuracy(const Entity& target) const;
    float GetRange() const override;
    GameObject* GetOwner() const override { return m_owner; }
    int32_t GetTeam() const override;
};
