// The strategic AI's handles on its ships: an agent wraps one usable ship
// of the team (VXAgent), a strength record measures a group's force (unit
// count, hull strength, intrinsic value), and the scheduler pairs goals
// with squads of agents.
//
// Threads: main thread (the game cycle). State: simulation state, saved
// with the team's scheduler.
#pragma once

#include <cstdint>

#include "core/LLog.h"
#include "core/Vector3.h"

class CraftClass;
class FileReader;
class FileWriter;

class Agent;

// Unit count, strength and value of a group of agents.
class Squad_Strength {
public:
    virtual ~Squad_Strength() = default;
    virtual void Reset() { count = 0, strength = 0.0f, value = 0.0f; }
    virtual void CopyFrom(const Squad_Strength& o) {
        count = o.count, strength = o.strength, value = o.value;
    }
    // Greater in at least one of the three.
    virtual bool Exceeds(const Squad_Strength& o) const {
        return count > o.count || strength > o.strength || value > o.value;
    }
    virtual void Add(const Squad_Strength& o) { count += o.count, strength += o.strength, value += o.value; }
    virtual void Subtract(const Squad_Strength& o) {
        count -= o.count, strength -= o.strength, value -= o.value;
    }
    virtual int32_t GetCount() const { return count; }
    virtual void SetCount(int16_t n) { count = n; }
    virtual void AddAgent(const Agent& a);
    virtual void RemoveAgent(const Agent& a);
    virtual float GetStrength() const { return strength; }
    virtual void SetStrength(float s) { strength = s; }
    virtual float GetValue() const { return value; }
    virtual void SetValue(float v) { value = v; }
    // At least the other in every one of the three.
    bool Covers(const Squad_Strength& o) const {
        return count >= o.count && strength >= o.strength && value >= o.value;
    }

    bool Save(FileWriter& w) const;
    // Refused (false, a warning) for a count below 0 or a value not finite.
    bool Load(FileReader& r);

    int32_t count = 0;
    float strength = 0.0f;
    float value = 0.0f;
};

class Agent {
public:
    virtual ~Agent() = default;
    virtual void Reset() { squadId = -1, committed = false; }
    virtual void CopyFrom(const Agent& o) { squadId = o.squadId, committed = o.committed; }
    virtual bool IsInvalid() const { return false; }
    virtual float GetStrength() const = 0;
    virtual float GetValue() const = 0;

    void SetCommitted(bool on) { committed = on; }
    bool IsCommitted() const { return committed; }

    int32_t type = 0;
    int16_t squadId = -1;
    bool committed = false;
};

// An agent over one ship of the team that made it.
class VXAgent : public Agent {
public:
    static constexpr int32_t kType = 1;

    VXAgent() { Init(); }
    void Init();
    void CopyFrom(const VXAgent& o);
    // The handle and the class of the craft it names (none when it names
    // no live craft).
    void SetUnit(uint32_t handle);
    // True unless the unit is a live game object still on the agent's team.
    bool IsInvalid() const override;
    // The unit's hull health while it is a live craft, else 0.
    float GetStrength() const override;
    // The class's "intrinsicValue" (0 without a class).
    float GetValue() const override;
    // The unit's position while it is a live game object, else the origin.
    Vector3 GetPosition() const;
    void DebugPrint(LogSource& channel) const;

    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    uint32_t unit = 0;
    int16_t team = -1;
    int32_t field = 0;
    const CraftClass* craftClass = nullptr;
};
