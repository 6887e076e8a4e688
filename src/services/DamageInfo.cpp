/*
 * Pairs the LDetMath sine and cosine, and compares an integer with a record's first four bytes,
 * copied out so that alignment does not matter.
 */
#include "services/DamageInfo.h"

#include <cstring>

#include "core/LDetMath.h"

std::pair<float, float> SinCos(float angle) { return {LDetMath::SinF(angle), LDetMath::CosF(angle)}; }

bool DiffersFromWord(int32_t value, const void* record) {
    int32_t first;
    std::memcpy(&first, record, sizeof(first));
    return value != first;
}
