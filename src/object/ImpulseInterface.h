// Timed impulses on a craft: knocks, shock waves, tractor pulls and
// collisions add them here, and the flight model asks once per game cycle
// for the change of linear and angular velocity they deliver in that cycle.
// Threads: main thread only. State: simulation state, saved with the craft.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class Craft;
class FileReader;
class FileWriter;

extern float cfg_impulseForcePositionalMagnitudeCap;
extern float cfg_impulseForceRotationalMagnitudeCap;

struct ImpulseRecord {
    enum : int32_t { FLAG_WORLD = 0x1, FLAG_FORCE = 0x2 };
    Vector3 point;
    Vector3 vector;
    float magnitude = 0.0f;
    float duration = 0.0f;  // 0: delivered at once
    float elapsed = 0.0f;
    int32_t flags = 0;
};
// The record's size in saves: ten 4-byte little-endian fields.
constexpr int32_t kImpulseRecordBytes = 40;

class ImpulseInterface {
public:
    virtual ~ImpulseInterface() = default;
    virtual int32_t AddImpulse(const Vector3& point, const Vector3& vector, float magnitude, float duration,
                               int32_t flags) = 0;
    virtual void ComputeVelocityChange(const Craft& craft, Vector3& linear, Vector3& angular, float dt) = 0;
    virtual bool Load(FileReader& r) = 0;
    virtual bool Save(FileWriter& w) const = 0;
};

class DefaultImpulseInterface : public ImpulseInterface {
public:
    DefaultImpulseInterface() { m_impulses.reserve(8); }
    int32_t AddImpulse(const Vector3& point, const Vector3& vector, float magnitude, float duration,
                       int32_t flags) override;
    // dt 0 (game speed 0) delivers nothing and elapses nothing: 1/dt would
    // turn every impulse into infinities.
    void ComputeVelocityChange(const Craft& craft, Vector3& linear, Vector3& angular, float dt) override;
    // "ImpulseNum" then that many "impulse" records; a count beyond what the
    // file can still hold, or a non-finite field, fails the load.
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    const std::vector<ImpulseRecord>& GetImpulses() const { return m_impulses; }

private:
    std::vector<ImpulseRecord> m_impulses;
};

// The share of a tent profile of area 1 over [0, 1] delivered between the
// fractions s and t (0 <= s <= t <= 1).
double ImpulseTentShare(double s, double t);
