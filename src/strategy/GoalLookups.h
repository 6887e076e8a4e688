// Small shared helpers of the goals, agents and plans: entity lookups by
// handle, the checked float-to-int conversion and the cell of a position.
//
// Threads: main thread. State: none of its own.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/Vector3.h"

class Craft;
class GameObject;
struct StrategicGridGeometry;

namespace goals {

// The live craft a handle names (not dying), or null.
Craft* LiveCraft(uint32_t handle);
// The live game object a handle names (not dying, not removed), or null.
GameObject* LiveObject(uint32_t handle);

// Truncated toward zero; NaN or a value outside int32 gives INT32_MIN
// (BAD_UTILITY).
inline int32_t ToUtility(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return int32_t(std::trunc(v));
}

// Row and column of a position in a grid (rows from its top z down);
// (0, 0) for a position no int holds.
void CellOf(const StrategicGridGeometry& g, const Vector3& p, int32_t& row, int32_t& column);

}  // namespace goals
