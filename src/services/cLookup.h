// A sorted map from a 32-bit key (an OdfId, mostly) to a float, with a
// default value for absent keys. Filled by ParameterDB::GetLookup.
// Threads: owner's. State: follows its owner (class records are shared
// simulation inputs, read-only once built).
#pragma once

#include <cstdint>

class cLookup {
public:
    cLookup() = default;
    ~cLookup();
    cLookup(const cLookup& other);
    cLookup& operator=(const cLookup& other);

    // Binary search; the value and true when found, else the default and false.
    bool Find(int32_t key, float& out) const;
    // Replaces the value of a present key (false), else inserts it in order (true).
    bool Insert(int32_t key, float value);
    void SetDefault(float value) { m_default = value; }
    float GetDefault() const { return m_default; }
    // Empties the table; the default stays.
    void Clear();

    int32_t Count() const { return m_count; }
    int32_t KeyAt(int32_t i) const { return m_keys[i]; }
    float ValueAt(int32_t i) const { return m_values[i]; }

private:
    // First position whose key is not smaller than key.
    int32_t LowerBound(int32_t key) const;
    bool Grow();

    int32_t* m_keys = nullptr;
    float* m_values = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    float m_default = 0.0f;
};
