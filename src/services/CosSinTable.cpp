/*
 * Fills a sine table by stepping a float angle through one turn, then answers lookups by scaling
 * an angle to the nearest entry and wrapping it.
 */
#include "services/CosSinTable.h"

#include <cmath>

#include "core/LDetMath.h"

const CosSinTable g_CosSinTable(1000);

CosSinTable::CosSinTable(int32_t count) {
    if (count < 1) count = 1;
    m_values.SetSize(count);
    m_indexScale = float(count) * kOneOverTwoPi;
    const float step = kTwoPi / float(count);
    float angle = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        m_values[i] = LDetMath::SinF(angle);
        angle += step;
    }
}

int32_t CosSinTable::Wrap(int64_t index) const {
    const int64_t n = Count();
    // The remainder keeps the sign of the index, so with 1000 entries -1 stays -1 and becomes 999
    // below.
    index %= n;
    if (index < 0) index += n;
    return int32_t(index);
}

int32_t CosSinTable::IndexOf(float angle) const {
    if (!std::isfinite(angle)) return 0;
    const double scaled = double(angle) * double(m_indexScale);
    // Far outside one turn the float angle has no useful fraction left.
    if (scaled > 9.0e15 || scaled < -9.0e15) return 0;
    return Wrap(int64_t(std::floor(scaled + 0.5)));
}
