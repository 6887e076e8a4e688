// A table of sine values over one full turn, for quick approximate sines and
// cosines. Built with the deterministic math module, so every machine holds
// the same bits.
// Threads: any (read-only after construction). State: constant.
#pragma once

#include <cstdint>

#include "core/LDynArray.h"

class LookupTable {
public:
    LookupTable() = default;
    ~LookupTable() { m_values.FreeStorage(); }
    LookupTable(const LookupTable&) = delete;
    LookupTable& operator=(const LookupTable&) = delete;

    int32_t Count() const { return m_values.Count(); }
    float At(int32_t i) const { return m_values[i]; }

protected:
    LDynArrayBase<float> m_values;
};

class CosSinTable : public LookupTable {
public:
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr float kOneOverTwoPi = 0.15915494f;

    // count sines: entry i is sin(a_i), a_0 = 0, each angle the previous
    // plus the float step 2 pi / count.
    explicit CosSinTable(int32_t count);

    // The entry nearest the angle (radians, any sign, wrapped to one turn).
    float Sin(float angle) const { return At(IndexOf(angle)); }
    // A quarter turn ahead of the sine.
    float Cos(float angle) const { return At(Wrap(IndexOf(angle) + Count() / 4)); }

    float GetTwoPi() const { return m_twoPi; }
    float GetIndexScale() const { return m_indexScale; }

private:
    int32_t IndexOf(float angle) const;
    int32_t Wrap(int64_t index) const;

    float m_twoPi = kTwoPi;
    float m_indexScale = 0.0f;  // count / 2 pi
};

// The table of 1000 entries.
extern const CosSinTable g_CosSinTable;
