/*
 * Fills the flight parameter sets from one or two parameter files and derives the values the
 * flight model wants, such as damping, slopes, reciprocals and radians. Reads go through ReadKey,
 * or ReadEither where a key has an alternative name, and a missing or non-finite value leaves the
 * field as it was. Derived values are worked out right after the keys they depend on, so the order
 * of lines within a Read matters. PhysicsShipSpeeds gets the speed range from a set whose concrete
 * type the caller does not know.
 */
#include "object/PhysicsParameterSet.h"

#include <cmath>
#include <cstring>

#include "core/LLog.h"

namespace {
constexpr float kDegToRad = 0.017453292f;
}

bool PhysicsParameterSet::HasKey(const ParameterDB* first, const ParameterDB* second, const char* key) {
    return (first && first->FindValue(key)) || (second && second->FindValue(key));
}

// Returns true only when the field was written, which lets callers convert units only for a value
// that came from a file.
bool PhysicsParameterSet::ReadKey(const ParameterDB* first, const ParameterDB* second, const char* key,
                                  float& field) {
    // Reads into a local so that a refused number never reaches the field.
    float value = field;
    if (!ParameterDB::GetFloatFromEitherOrWarn(first, second, key, value, field)) return false;
    // File values are untrusted: a non-finite one would poison the flight model.
    if (!std::isfinite(value)) {
        LWARN("Physics key %s is not a finite number: ignored\n", key);
        return false;
    }
    field = value;
    return true;
}

void HoverBaseParameterSet::Read(const ParameterDB* first, const ParameterDB* second, float combatSpeed) {
    ReadKey(first, second, "maxShipSpeed", maxShipSpeed);
    ReadKey(first, second, "minShipSpeed", minShipSpeed);
    float inertia = 2.0f;
    ReadKey(first, second, "frontBackInertia", inertia);
    // 1 / 0 or a negative inertia would give an infinite or reversed thrust.
    if (!(inertia > 0.0f)) {
        LWARN("Physics key frontBackInertia %g is not above 0: 2.0 taken\n", static_cast<double>(inertia));
        inertia = 2.0f;
    }
    // With inertia 2 and combat speed 50 this gives 0.04, so inverseInertia is 25 and speedGain
    // 1250, that is, speed squared over inertia. A combat speed of 0 skips the division, leaving
    // inverseInertia 0.5 and speedGain 0.
    if (combatSpeed > 0.0f) inertia /= combatSpeed;
    inverseInertia = 1.0f / inertia;
    speedGain = inverseInertia * combatSpeed;
    ReadKey(first, second, "braccelControlStiffness", braccelControlStiffness);
    // Twice the root of the stiffness is critical damping for a unit mass, which settles fastest
    // without overshoot: stiffness 4 gives damping 4. The floor at 0 keeps a negative stiffness
    // from giving NaN.
    damping = 2.0f * std::sqrt(std::fmax(braccelControlStiffness, 0.0f));
}

void SkarnParameterSet::Read(const ParameterDB* first, const ParameterDB* second, float combatSpeed) {
    // The base reads the shared speed, inertia and stiffness keys first; this class adds only its
    // rotation values.
    HoverBaseParameterSet::Read(first, second, combatSpeed);
    ReadKey(first, second, "tooSlowToTurn", tooSlowToTurn);
    ReadKey(first, second, "rotationAcceleration", rotationAcceleration);
    float maxRotationSpeed = 0.25f;
    ReadKey(first, second, "maxRotationSpeed", maxRotationSpeed);
    // The file's value is a factor on the acceleration, not a speed in itself, so
    // rotationAcceleration must already be read: 0.25 with acceleration 8 gives a limit of 2.
    rotationSpeedLimit = maxRotationSpeed * rotationAcceleration;
    ReadKey(first, second, "rotationStiffness", rotationStiffness);
    rotationDamping = 2.0f * std::sqrt(std::fmax(rotationStiffness, 0.0f));
}

namespace {

// A key with an alternative: the second is read only when the first is
// missing or refused. A value that is not finite is refused, and the warning
// names the key that held it; the field keeps its value.
void ReadEither(const ParameterDB* first, const ParameterDB* second, const char* key, const char* alternative,
                float& field) {
    float value = field;
    if (ParameterDB::GetFloatFromEither(first, second, key, value, field)) {
        if (std::isfinite(value)) {
            field = value;
            return;
        }
        LWARN("Physics key %s is not a finite number: ignored\n", key);
    }
    // Puts the field's value back, as a refused number from the first key may still be in the
    // local.
    value = field;
    if (ParameterDB::GetFloatFromEither(first, second, alternative, value, field)) {
        if (std::isfinite(value))
            field = value;
        else
            LWARN("Physics key %s is not a finite number: ignored\n", alternative);
    } else if (first && second) {
        // The file names can be printed only when both files exist, since either pointer may be
        // null.
        LWARN("Couldn't find %s in either odf: %s or %s.\n", alternative, first->FileName(),
              second->FileName());
    } else {
        LWARN("Couldn't find %s in either odf\n", alternative);
    }
}

// (1 - rest) / sqrt(fraction + 1e-6); a negative root is taken as 0 rather than NaN.
float Slope(float atRest, float fraction) {
    // With 0.4 at rest and fraction 0.25 the slope is about 0.6 / 0.5 = 1.2, so rest plus slope
    // times the root of the speed fraction reaches 1 at a speed fraction of 0.25.
    const float root = std::sqrt(std::fmax(fraction + 1e-6f, 1e-6f));
    return (1.0f - atRest) / root;
}

// A half-life of 0 becomes a rate of 0 with a warning instead of infinity; 0.5 gives 2. The
// assertion text is only printed, not tested.
float Inverted(float halfLife, const char* assertion) {
    if (halfLife == 0.0f) {
        LWARN("%s\n", assertion);
        return 0.0f;
    }
    return 1.0f / halfLife;
}

}  // namespace

// The combat speed plays no part in this set; the parameter is there to match the base signature.
void SmoothParameterSet::Read(const ParameterDB* first, const ParameterDB* second, float /*combatSpeed*/) {
    ReadKey(first, second, "maxShipSpeed", maxShipSpeed);
    ReadKey(first, second, "minShipSpeed", minShipSpeed);
    ReadEither(first, second, "maxForwardAccel", "forwardAccel", maxForwardAccel);
    ReadKey(first, second, "minForwardAccel", minForwardAccel);
    ReadKey(first, second, "maxBackwardAccel", maxBackwardAccel);
    ReadKey(first, second, "minBackwardAccel", minBackwardAccel);
    ReadEither(first, second, "maxTurnOmega", "turnOmega", maxTurnOmega);
    ReadKey(first, second, "minTurnOmega", minTurnOmega);
    ReadEither(first, second, "maxPitchOmega", "pitchOmega", maxPitchOmega);
    ReadKey(first, second, "minPitchOmega", minPitchOmega);
    ReadEither(first, second, "maxBankOmega", "bankOmega", maxBankOmega);
    ReadKey(first, second, "minBankOmega", minBankOmega);
    ReadKey(first, second, "turnOmegaFractionAtRest", turnOmegaFractionAtRest);
    float fraction = 0.0f;
    ReadKey(first, second, "turnOmegaMaxSpeedFraction", fraction);
    // The stored fraction carries the same 1e-6 that Slope adds. Slope is given the raw fraction,
    // so the offset goes in once.
    turnOmegaMaxSpeedFraction = fraction + 1e-6f;
    turnSlope = Slope(turnOmegaFractionAtRest, fraction);
    ReadKey(first, second, "turnAlpha", turnAlpha);
    ReadKey(first, second, "pitchOmegaFractionAtRest", pitchOmegaFractionAtRest);
    // Cleared so that a missing pitch key does not inherit the turn fraction read above.
    fraction = 0.0f;
    ReadKey(first, second, "pitchOmegaMaxSpeedFraction", fraction);
    pitchOmegaMaxSpeedFraction = fraction + 1e-6f;
    pitchSlope = Slope(pitchOmegaFractionAtRest, fraction);
    ReadKey(first, second, "pitchAlpha", pitchAlpha);
    // Angles are in degrees in the file and radians in the fields. The local keeps the two apart:
    // without the key the field is not touched, so a value already in radians is not converted
    // again.
    float degrees = 0.0f;
    if (ReadKey(first, second, "maxDCBankAngleAtZeroSpeed", degrees))
        maxDCBankAngleAtZeroSpeed = degrees * kDegToRad;
    degrees = 0.0f;
    if (ReadKey(first, second, "maxDCBankAngleAtFullSpeed", degrees))
        maxDCBankAngleAtFullSpeed = degrees * kDegToRad;
    ReadKey(first, second, "bankOmegaFractionAtRest", bankOmegaFractionAtRest);
    fraction = 0.0f;
    ReadKey(first, second, "bankOmegaMaxSpeedFraction", fraction);
    // Only the slope is kept for bank; unlike turn and pitch, its speed fraction has no field.
    bankSlope = Slope(bankOmegaFractionAtRest, fraction);
    ReadKey(first, second, "bankAlpha", bankAlpha);
    degrees = 0.0f;
    if (ReadKey(first, second, "maxBankAngle", degrees)) maxBankAngle = degrees * kDegToRad;
    // The speed fractions for banking are read only for a set that can bank; otherwise they keep
    // their values and a file without them draws no warning.
    if (maxBankAngle > 0.0f) {
        ReadKey(first, second, "minSpeedFractionForBank", minSpeedFractionForBank);
        ReadKey(first, second, "maxSpeedFractionForBank", maxSpeedFractionForBank);
    }
    degrees = 0.0f;
    // The sign is turned as well as the unit: 10 in the file is stored as about -0.1745.
    if (ReadKey(first, second, "pitchDefault", degrees)) pitchDefault = degrees * -kDegToRad;
    ReadKey(first, second, "pitchDefaultScale", pitchDefaultScale);
    degrees = 0.0f;
    if (ReadKey(first, second, "turnControlAngle", degrees)) turnControlAngle = degrees * kDegToRad;
    ReadKey(first, second, "forwardControlDistance", forwardControlDistance);
    float halfLife = 0.0f;
    // Inverted runs only when the key was read, so its warning means a half-life of 0 in the file,
    // not a missing key.
    if (ReadKey(first, second, "sideDragHalfLife", halfLife))
        m_inverseSideDragHalfLife = Inverted(halfLife, "m_inverseSideDragHalfLife == 0");
    halfLife = 0.0f;
    if (ReadKey(first, second, "verticalDragHalfLife", halfLife))
        m_inverseVerticalDragHalfLife = Inverted(halfLife, "m_inverseVerticalDragHalfLife == 0");
    ReadKey(first, second, "levelOutTime", levelOutTime);
    ReadKey(first, second, "verticalSpeed", verticalSpeed);
    ReadKey(first, second, "verticalAccel", verticalAccel);
}

// Two casts are needed because the smooth and hover sets declare their speeds separately, with no
// common base field; a SkarnParameterSet is caught by the hover cast. A null set fails both, and
// on false the outputs are left alone.
bool PhysicsShipSpeeds(const PhysicsParameterSet* set, float& maxSpeed, float& minSpeed) {
    if (const SmoothParameterSet* s = dynamic_cast<const SmoothParameterSet*>(set)) {
        maxSpeed = s->maxShipSpeed;
        minSpeed = s->minShipSpeed;
        return true;
    }
    if (const HoverBaseParameterSet* h = dynamic_cast<const HoverBaseParameterSet*>(set)) {
        maxSpeed = h->maxShipSpeed;
        minSpeed = h->minShipSpeed;
        return true;
    }
    return false;
}
