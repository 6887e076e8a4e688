// The physics parameter sets a craft class reads from its physics file and
// every craft of the class copies into its flight model.
// Threads: main thread only. State: read-only simulation input.
#pragma once

#include "services/ParameterDB.h"

class PhysicsParameterSet {
public:
    virtual ~PhysicsParameterSet() = default;
    // Each key from the first file, else the second (may be null); a key in
    // neither leaves its field as it was and is logged.
    virtual void Read(const ParameterDB* first, const ParameterDB* second, float combatSpeed) = 0;
    virtual PhysicsParameterSet* Clone() const = 0;

protected:
    static bool ReadKey(const ParameterDB* first, const ParameterDB* second, const char* key, float& field);
    static bool HasKey(const ParameterDB* first, const ParameterDB* second, const char* key);
};

class HoverBaseParameterSet : public PhysicsParameterSet {
public:
    void Read(const ParameterDB* first, const ParameterDB* second, float combatSpeed) override;

    float maxShipSpeed = 0.0f;
    float minShipSpeed = 0.0f;
    float inverseInertia = 0.0f;
    float speedGain = 0.0f;
    float braccelControlStiffness = 0.0f;
    float damping = 0.0f;
};

class SkarnParameterSet : public HoverBaseParameterSet {
public:
    void Read(const ParameterDB* first, const ParameterDB* second, float combatSpeed) override;
    PhysicsParameterSet* Clone() const override { return new SkarnParameterSet(*this); }

    float tooSlowToTurn = 0.0f;
    float rotationAcceleration = 0.0f;
    float rotationSpeedLimit = 0.0f;
    float rotationStiffness = 0.0f;
    float rotationDamping = 0.0f;
};

class SmoothParameterSet : public PhysicsParameterSet {
public:
    void Read(const ParameterDB* first, const ParameterDB* second, float combatSpeed) override;
    PhysicsParameterSet* Clone() const override { return new SmoothParameterSet(*this); }

    float maxShipSpeed = 0.0f;
    float minShipSpeed = 0.0f;
    float maxForwardAccel = 0.0f;
    float minForwardAccel = 0.0f;
    float maxBackwardAccel = 0.0f;
    float minBackwardAccel = 0.0f;
    float maxTurnOmega = 0.0f;
    float minTurnOmega = 0.0f;
    float maxPitchOmega = 0.0f;
    float minPitchOmega = 0.0f;
    float maxBankOmega = 0.0f;
    float minBankOmega = 0.0f;
    float turnOmegaFractionAtRest = 0.0f;
    float turnOmegaMaxSpeedFraction = 0.0f;
    float turnSlope = 0.0f;
    float turnAlpha = 0.0f;
    float pitchOmegaFractionAtRest = 0.0f;
    float pitchOmegaMaxSpeedFraction = 0.0f;
    float pitchSlope = 0.0f;
    float pitchAlpha = 0.0f;
    float maxDCBankAngleAtZeroSpeed = 0.0f;
    float maxDCBankAngleAtFullSpeed = 0.0f;
    float bankOmegaFractionAtRest = 0.0f;
    float bankSlope = 0.0f;
    float bankAlpha = 0.0f;
    float maxBankAngle = 0.0f;
    float minSpeedFractionForBank = 0.0f;
    float maxSpeedFractionForBank = 0.0f;
    float pitchDefault = 0.0f;
    float pitchDefaultScale = 0.0f;
    float turnControlAngle = 0.0f;
    float forwardControlDistance = 0.0f;
    float m_inverseSideDragHalfLife = 0.0f;
    float m_inverseVerticalDragHalfLife = 0.0f;
    float levelOutTime = 0.0f;
    float verticalSpeed = 0.0f;
    float verticalAccel = 0.0f;
};

// The speeds at the top and bottom engine level of a set (the engine system
// interpolates between them); false for no set.
bool PhysicsShipSpeeds(const PhysicsParameterSet* set, float& maxSpeed, float& minSpeed);
