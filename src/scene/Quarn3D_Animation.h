// Keyed animation data bound to target values: a data element (type 7) holds
// the keys of one value type with their times, and a channel (type 3) binds
// one data element to the address it drives under an optional name.
// Threads: main thread; the channel lists are read under the database lock.
// State: presentation only. Sampling follows engine time (or the wall clock
// with the real-time flag) and draws no random numbers; nothing the
// simulation reads is computed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Matrix34.h"
#include "scene/Quarn3D_Color.h"
#include "scene/Quarn3D_Database.h"
#include "core/Vector2.h"
#include "core/Vector3.h"

class Quarn3D_Texture;
class Quarn3D_Stream;

// a + (b - a) t per channel, then clamped to 0..1.
Quarn3D_Color Quarn3D_LerpColor(const Quarn3D_Color& a, const Quarn3D_Color& b, float t);

// What the blend kind writes: both keys and the weight; the target blends.
template <typename T>
struct Quarn3D_AnimationBlend {
    T from;
    T to;
    float fraction;
};

class Quarn3D_AnimationData : public Quarn3D_DatabaseElement {
public:
    enum : int32_t {
        TYPE_MATRIX = 0,
        TYPE_BOOL = 1,
        TYPE_COLOR = 2,
        TYPE_VECTOR2 = 3,
        TYPE_VECTOR3 = 4,
        TYPE_FLOAT = 5,
        TYPE_TEXTURE = 6,
    };
    enum : int32_t {
        KIND_STEP = 1,
        KIND_LINEAR = 2,
        KIND_TILED_LINEAR = 3,
        KIND_EXPONENTIAL = 4,
        KIND_BLEND = 5,
        KIND_NONE = 255,
    };
    enum : int32_t {
        PLAY_LOOP = 1,
        PLAY_REVERSE = 4,
        PLAY_REAL_TIME = 8,
        // Given to Evaluate: use the element's own playback flags.
        PLAY_DEFAULT = 255,
    };

    struct Location {
        float fraction = 0.0f;
        int32_t index = 0;
        int32_t next = 0;
    };

    // A null database means the engine's "Global" database.
    Quarn3D_AnimationData(Quarn3D_Database* database, const char* name, int32_t keyCount, int32_t typeCode);
    ~Quarn3D_AnimationData() override;

    int32_t GetType() const override { return QUARN3D_ELEMENT_ANIMATION_DATA; }
    // Writes the value at that time into out (of the element's value type, or
    // a Quarn3D_AnimationBlend of it for the blend kind). Writes nothing
    // without a kind or without values.
    virtual void Evaluate(float time, float offset, void* out, int32_t flags) = 0;
    virtual void GetKey(int32_t index, void* out) = 0;
    virtual bool KeysEqual(int32_t i, int32_t j) const = 0;
    // Removes value i; the times and the key count stay.
    virtual void RemoveKey(int32_t i) = 0;
    virtual int32_t GetValueCount() const = 0;
    // The key values in their model-file encoding. ReadValues sizes the
    // values to the key count; false when the stream ran out first.
    virtual bool ReadValues(Quarn3D_Stream& stream) = 0;
    virtual void WriteValues(Quarn3D_Stream& stream) = 0;
    // Key-count floats into the times; false when the stream ran out first.
    bool ReadTimes(Quarn3D_Stream& stream);

    // True when the time lies past the end of a non-looping animation.
    bool Locate(float time, float offset, Location& out, int32_t flags) const;
    // Frees evenly spaced key times so that Locate spaces the keys itself.
    void DropUniformTimes();

    std::vector<float>& GetTimes() { return m_times; }
    int32_t GetTypeCode() const { return m_typeCode; }
    int32_t GetKeyCount() const { return m_keyCount; }

    int32_t m_kind = KIND_NONE;
    int32_t m_targetCode = 255;
    int32_t m_playFlags = 3;
    float m_duration = 4.0f;
    float m_timeOffset = 0.0f;
    float m_timeConstant = 1.0f;

protected:
    std::vector<float> m_times;
    int32_t m_typeCode;
    int32_t m_keyCount;
};

template <typename T>
class AnimationData : public Quarn3D_AnimationData {
public:
    AnimationData(Quarn3D_Database* database, const char* name, int32_t keyCount, int32_t typeCode)
        : Quarn3D_AnimationData(database, name, keyCount, typeCode),
          m_values(size_t(keyCount > 0 ? keyCount : 0)) {}

    void Evaluate(float time, float offset, void* out, int32_t flags) override;
    void GetKey(int32_t index, void* out) override {
        if (index >= 0 && index < GetValueCount()) *static_cast<T*>(out) = m_values[size_t(index)];
    }
    bool KeysEqual(int32_t i, int32_t j) const override;
    void RemoveKey(int32_t i) override {
        if (i >= 0 && i < GetValueCount()) m_values.erase(m_values.begin() + i);
    }
    int32_t GetValueCount() const override { return int32_t(m_values.size()); }
    bool ReadValues(Quarn3D_Stream& stream) override;
    void WriteValues(Quarn3D_Stream& stream) override;
    std::vector<T>& GetValues() { return m_values; }

private:
    std::vector<T> m_values;
};

extern template class AnimationData<bool>;
extern template class AnimationData<float>;
extern template class AnimationData<Vector2>;
extern template class AnimationData<Vector3>;
extern template class AnimationData<Quarn3D_Color>;
extern template class AnimationData<Matrix34>;
extern template class AnimationData<Quarn3D_Texture*>;

// The typed data element for the code; null for a code outside 0..6.
Quarn3D_AnimationData* Quarn3D_CreateAnimationData(Quarn3D_Database* database, const char* name,
                                                   int32_t keyCount, int32_t typeCode);

// The animation name table (256 buckets, case kept), created and destroyed
// with the graphics engine; names compare by interned pointer.
void Quarn3D_CreateAnimationNameTable();
void Quarn3D_DestroyAnimationNameTable();
// Null for null; makes the table when no engine has yet.
const char* Quarn3D_InternAnimationName(const char* name);

class Quarn3D_AnimationChannelReference {
public:
    void Init(Quarn3D_AnimationData* data, void* target, const char* name);
    // Evaluates into the target when name (interned) is this reference's name.
    void Play(float time, float offset, int32_t flags, const char* name);
    void SetToKey(int32_t index);

    Quarn3D_AnimationData* m_data = nullptr;
    void* m_target = nullptr;
    const char* m_name = nullptr;
};

class Quarn3D_AnimationChannel : public Quarn3D_DatabaseElement {
public:
    // Named after the data element; a null database means "Global".
    Quarn3D_AnimationChannel(Quarn3D_Database* database, Quarn3D_AnimationData* data, void* target,
                             const char* name);
    ~Quarn3D_AnimationChannel() override;

    int32_t GetType() const override { return QUARN3D_ELEMENT_ANIMATION_CHANNEL; }

    Quarn3D_AnimationChannelReference m_reference;
};
