// Per-axis stretch of a game object's model without touching the object:
// callers store a factor under the render instance's serial and a factor
// kind, and the instance's draw path multiplies every stored factor into the
// instance's scale right before it is tested and drawn.
// Threads: main thread. State: presentation only (never saved or checksummed).
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class Quarn3D_Instance;

struct InstanceScaleFactor {
    int32_t serial = 0;
    int32_t kind = 0;
    Vector3 factor{1.0f, 1.0f, 1.0f};
    InstanceScaleFactor* next = nullptr;
};

// Replaces the factor of (serial, kind), or appends a new record to the
// serial's bucket.
void SetInstanceScaleFactor(int32_t serial, int32_t kind, const Vector3& factor);
// Deletes the first record of (serial, kind); nothing when there is none.
void RemoveInstanceScaleFactor(int32_t serial, int32_t kind);
// Deletes every record of the serial (the render instance goes).
void RemoveInstanceScaleFactors(int32_t serial);
// Every record of the serial, in chain order: an unscaled instance takes the
// factor as its scale and its scaled flag; a scaled one multiplies it in.
void ApplyInstanceScaleFactors(Quarn3D_Instance& instance, int32_t serial);
// The serial's bucket, for tests (records of other serials included).
const InstanceScaleFactor* InstanceScaleFactorBucket(int32_t serial);
