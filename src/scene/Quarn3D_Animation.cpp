/*
 * Plays keyed values over time and moves them to and from model files. A channel reference hands a
 * time to its data's Evaluate, which asks Locate for two neighbouring keys and a fraction, then
 * writes a stepped, interpolated or blended value through an untyped target pointer. Key times are
 * optional: with m_times empty the keys are spread evenly over m_duration. Data and channels
 * register with a database as they are constructed, under the database lock. Channel names are
 * interned in one shared table, because Play compares them by pointer.
 */
#include "scene/Quarn3D_Animation.h"

#include <algorithm>
#include <cmath>

#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_Stream.h"
#include "services/GameClock.h"
#include "services/StringTable.h"

// t is not limited here; the clamp on the result catches components that a t outside 0 to 1 pushes
// out of range.
Quarn3D_Color Quarn3D_LerpColor(const Quarn3D_Color& a, const Quarn3D_Color& b, float t) {
    Quarn3D_Color c(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t);
    return Quarn3D_ClampColor(c);
}

// Data ---------------------------------------------------------------------

Quarn3D_AnimationData::Quarn3D_AnimationData(Quarn3D_Database* database, const char* name, int32_t keyCount,
                                             int32_t typeCode)
    : Quarn3D_DatabaseElement(name), m_typeCode(typeCode), m_keyCount(keyCount) {
    // Space is reserved but m_times stays empty, so Locate treats the keys as evenly spaced until
    // times are filled in. A negative count reserves nothing.
    m_times.reserve(size_t(keyCount > 0 ? keyCount : 0));
    Quarn3D_DatabaseLock lock;
    // Without a database the global one is used; if that is missing too, the element is simply not
    // registered.
    if (!database) database = Quarn3D_Scene().globalDatabase;
    if (database) database->AddAnimationData(this);
}

Quarn3D_AnimationData::~Quarn3D_AnimationData() {
    if (Quarn3D_Database* db = GetDatabase()) db->RemoveAnimationData(this);
}

bool Quarn3D_AnimationData::Locate(float time, float offset, Location& out, int32_t flags) const {
    // An x87 round-down switch (Quarn3D_SetFPURounding) would only steer
    // float-to-int conversions; this build uses SSE, so the cycle
    // position takes floor and the index conversions round towards zero on
    // values that are never negative.
    const float base = (flags & PLAY_REAL_TIME) ? float(double(GameClockGetRealMs()) * 0.001) : time;
    // Both offsets also apply to PLAY_REAL_TIME, where the clock in seconds replaces the caller's
    // time.
    float t = base + m_timeOffset + offset;
    out = Location{};
    if (!(m_duration > 0.0f) || m_keyCount <= 0) {
        // No cycle to place the time in: the first key.
        return false;
    }
    // Written as a negated less-than so that a NaN time also ends up here and not in the index
    // arithmetic. Reversed play ends on the first key.
    if (!(flags & PLAY_LOOP) && !(t < m_duration)) {
        out.fraction = 0.0f;
        out.index = out.next = (flags & PLAY_REVERSE) ? 0 : m_keyCount - 1;
        return true;
    }
    // floor, not truncation, keeps looped negative times in the cycle: with a duration of 2, time
    // 5 gives 1 and -0.5 gives 1.5.
    t = t - std::floor(t / m_duration) * m_duration;
    if (flags & PLAY_REVERSE) t = m_duration - t;

    float start;
    float span;
    int32_t index;
    // Guards against fewer stored times than keys; the search stays inside m_times.
    const int32_t timed = std::min<int32_t>(m_keyCount, int32_t(m_times.size()));
    if (timed > 0) {
        int32_t lo = 0;
        int32_t hi = timed;
        // Finds the last key whose time is not after t, and needs m_times in ascending order. With
        // times 0, 1, 3, a duration of 4 and t = 2, lo ends at 1, the span is 2 and a linear
        // fraction is 0.5.
        while (hi - lo > 1) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (t < m_times[size_t(mid)])
                hi = mid;
            else
                lo = mid;
        }
        index = lo;
        start = m_times[size_t(lo)];
        // The last key has no successor, so its span runs to the end of the cycle.
        span = (lo == timed - 1) ? m_duration - m_times[size_t(lo)]
                                 : m_times[size_t(lo) + 1] - m_times[size_t(lo)];
    } else {
        // Even spacing: with 4 keys over 4 seconds, t = 2.5 gives place 2.5, index 2 and a linear
        // fraction of 0.5. Reversed play can reach t equal to the duration, hence the cap at the
        // last key.
        const double place = double(t / m_duration * float(m_keyCount));
        if (!(place >= 0.0))
            index = 0;
        else if (place >= double(m_keyCount - 1))
            index = m_keyCount - 1;
        else
            index = int32_t(place);
        span = m_duration / float(m_keyCount);
        start = float(index) * span;
    }
    float u = t - start;
    // t can lie before the first timed key, which then holds at fraction 0.
    if (u < 0.0f) u = 0.0f;
    out.index = index;
    out.next = index + 1;
    // The exponential approach depends on the time since the key and not on the span: after one
    // m_timeConstant the fraction is about 0.63, and it need not reach 1 by the next key.
    if (m_kind == KIND_EXPONENTIAL)
        out.fraction = float(1.0 - std::exp(-double(u) / double(m_timeConstant)));
    else
        out.fraction = u / span;
    return false;
}

// Frees the time list when it says nothing more than even spacing would. Times 0, 0.5, 1, 1.5 over
// a duration of 2 have gaps of 2 / 4 = 0.5 and are dropped; Locate then computes positions.
void Quarn3D_AnimationData::DropUniformTimes() {
    if (m_times.empty() || m_keyCount <= 0) return;
    const double even = double(m_duration) / double(m_keyCount);
    for (size_t i = 0; i + 1 < m_times.size(); ++i)
        if (!(std::fabs(double(m_times[i + 1]) - m_times[i] - even) < 0.00001)) return;
    // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
    std::vector<float>().swap(m_times);
}

namespace {

// Declared without a general body, so a value type with no specialisation below cannot be built
// into AnimationData.
template <typename T>
T Lerp(const T& a, const T& b, float f);

template <>
float Lerp(const float& a, const float& b, float f) {
    return a + (b - a) * f;
}
template <>
Vector2 Lerp(const Vector2& a, const Vector2& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}
template <>
Vector3 Lerp(const Vector3& a, const Vector3& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}
template <>
Quarn3D_Color Lerp(const Quarn3D_Color& a, const Quarn3D_Color& b, float f) {
    return Quarn3D_LerpColor(a, b, f);
}
// Not interpolated: the earlier key.
template <>
bool Lerp(const bool& a, const bool&, float) {
    return a;
}
// Interpolating matrix elements one by one would not in general keep a rotation. A target that
// needs both keys gets them through KIND_BLEND.
template <>
Matrix34 Lerp(const Matrix34& a, const Matrix34&, float) {
    return a;
}
template <>
Quarn3D_Texture* Lerp(Quarn3D_Texture* const& a, Quarn3D_Texture* const&, float) {
    return a;
}

// Exact comparisons without tolerance; a value holding a NaN is not equal even to itself.
bool Equal(bool a, bool b) { return a == b; }
bool Equal(float a, float b) { return a == b; }
bool Equal(const Vector2& a, const Vector2& b) { return a.x == b.x && a.y == b.y; }
bool Equal(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Equal(const Quarn3D_Color& a, const Quarn3D_Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool Equal(const Matrix34& a, const Matrix34& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}
bool Equal(Quarn3D_Texture* a, Quarn3D_Texture* b) { return a == b; }

}  // namespace

// out must point to a T, or to a Quarn3D_AnimationBlend<T> when the data's kind is KIND_BLEND; the
// untyped pointer cannot be checked. Without values, out is left as it was.
template <typename T>
void AnimationData<T>::Evaluate(float time, float offset, void* out, int32_t flags) {
    if (flags == PLAY_DEFAULT) flags = m_playFlags;
    int32_t kind = m_kind;
    Location at;
    // Past the end the held key is copied as it is. Blend data keeps its kind because its target
    // has a different layout.
    if (Locate(time, offset, at, flags) && kind != KIND_BLEND) kind = KIND_STEP;
    const int32_t count = GetValueCount();
    // RemoveKey can leave fewer values than keys: never read past them.
    if (count <= 0) return;
    // After the last key a loop heads back to key 0, while other play holds the last key. With 4
    // keys, index 3 gives next 4, which becomes 0 or 3.
    if (at.next == count) at.next = (flags & PLAY_LOOP) ? 0 : at.index;
    at.index = std::clamp(at.index, 0, count - 1);
    at.next = std::clamp(at.next, 0, count - 1);
    const T& a = m_values[size_t(at.index)];
    const T& b = m_values[size_t(at.next)];
    switch (kind) {
        case KIND_STEP:
            *static_cast<T*>(out) = a;
            break;
        case KIND_LINEAR:
        case KIND_TILED_LINEAR:
        case KIND_EXPONENTIAL:
            *static_cast<T*>(out) = Lerp<T>(a, b, at.fraction);
            break;
        case KIND_BLEND:
            *static_cast<Quarn3D_AnimationBlend<T>*>(out) = Quarn3D_AnimationBlend<T>{a, b, at.fraction};
            break;
        default:
            break;
    }
}

template <typename T>
bool AnimationData<T>::KeysEqual(int32_t i, int32_t j) const {
    const int32_t n = GetValueCount();
    // An index out of range compares as unequal, even to itself.
    if (i < 0 || j < 0 || i >= n || j >= n) return false;
    return Equal(m_values[size_t(i)], m_values[size_t(j)]);
}

// Model-file encodings ----------------------------------------------------------

namespace {

// Bytes one value takes in a model file (texture keys take none on reading).
template <typename T>
constexpr uint64_t kEncodedSize = 0;
// Each size must match the bytes ReadValue takes for that type, since ReadValues checks the stream
// with it. A type left at the general 0 would pass that check with any count.
template <>
constexpr uint64_t kEncodedSize<bool> = 1;
template <>
constexpr uint64_t kEncodedSize<float> = 4;
template <>
constexpr uint64_t kEncodedSize<Vector2> = 8;
template <>
constexpr uint64_t kEncodedSize<Vector3> = 12;
template <>
constexpr uint64_t kEncodedSize<Quarn3D_Color> = 12;
template <>
constexpr uint64_t kEncodedSize<Matrix34> = 48;

void ReadValue(Quarn3D_Stream& s, bool& v) { v = s.ReadU8() != 0; }
void ReadValue(Quarn3D_Stream& s, float& v) { v = s.ReadFloat(); }
void ReadValue(Quarn3D_Stream& s, Vector2& v) {
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
}
void ReadValue(Quarn3D_Stream& s, Vector3& v) { v = s.ReadVector3(); }
void ReadValue(Quarn3D_Stream& s, Quarn3D_Color& v) { v = s.ReadColor(); }
void ReadValue(Quarn3D_Stream& s, Matrix34& v) { v = s.ReadMatrix(); }
// Texture keys are not stored by value: reading consumes nothing.
void ReadValue(Quarn3D_Stream&, Quarn3D_Texture*& v) { v = nullptr; }

void WriteValue(Quarn3D_Stream& s, bool v) { s.WriteU8(v ? 1 : 0); }
void WriteValue(Quarn3D_Stream& s, float v) { s.WriteFloat(v); }
void WriteValue(Quarn3D_Stream& s, const Vector2& v) {
    s.WriteFloat(v.x);
    s.WriteFloat(v.y);
}
void WriteValue(Quarn3D_Stream& s, const Vector3& v) { s.WriteVector3(v); }
void WriteValue(Quarn3D_Stream& s, const Quarn3D_Color& v) { s.WriteColor(v); }
void WriteValue(Quarn3D_Stream& s, const Matrix34& v) { s.WriteMatrix(v); }
void WriteValue(Quarn3D_Stream& s, Quarn3D_Texture* v) {
    const Quarn3D_MeshServices& services = Quarn3D_GetMeshServices();
    // A null texture, or no textureName service, passes a null name to WriteString.
    const char* name = v && services.textureName ? services.textureName(v) : nullptr;
    s.WriteString(name);
}

}  // namespace

// Replaces the values with m_keyCount values from the stream. If too few bytes are left, the old
// values stay; if a read fails later, the keys not yet read hold default values.
template <typename T>
bool AnimationData<T>::ReadValues(Quarn3D_Stream& stream) {
    const size_t count = size_t(m_keyCount > 0 ? m_keyCount : 0);
    // A count from the file must fit in what is left before it sizes anything.
    if (!stream.HasLeft(kEncodedSize<T> * count)) return false;
    m_values.assign(count, T{});
    for (size_t i = 0; i < count; ++i) {
        // Read into a local first: the elements of vector<bool> are proxies and cannot bind to
        // ReadValue's bool reference.
        T v{};
        ReadValue(stream, v);
        if (stream.Failed()) return false;
        m_values[i] = v;
    }
    return true;
}

template <typename T>
void AnimationData<T>::WriteValues(Quarn3D_Stream& stream) {
    // Stops at the shorter of the two counts, so a key count above the stored values does not read
    // past them.
    const size_t count = std::min(size_t(m_keyCount > 0 ? m_keyCount : 0), m_values.size());
    for (size_t i = 0; i < count; ++i) WriteValue(stream, m_values[i]);
}

bool Quarn3D_AnimationData::ReadTimes(Quarn3D_Stream& stream) {
    const size_t count = size_t(m_keyCount > 0 ? m_keyCount : 0);
    // Cleared before the size check, so a refused read leaves no times and Locate falls back to
    // even spacing.
    m_times.clear();
    if (!stream.HasLeft(4 * uint64_t(count))) return false;
    m_times.resize(count);
    for (float& t : m_times) t = stream.ReadFloat();
    return !stream.Failed();
}

// The template bodies live in this source file, so other files can link just the types
// instantiated here. A new type also needs its Lerp, Equal, encoded size, ReadValue, WriteValue
// and a case in the factory below.
template class AnimationData<bool>;
template class AnimationData<float>;
template class AnimationData<Vector2>;
template class AnimationData<Vector3>;
template class AnimationData<Quarn3D_Color>;
template class AnimationData<Matrix34>;
template class AnimationData<Quarn3D_Texture*>;

// The type code fixes the T that Evaluate later writes through an untyped pointer, so it has to
// agree with the target's type. An unknown code gives null, which the caller must handle.
Quarn3D_AnimationData* Quarn3D_CreateAnimationData(Quarn3D_Database* database, const char* name,
                                                   int32_t keyCount, int32_t typeCode) {
    switch (typeCode) {
        case Quarn3D_AnimationData::TYPE_MATRIX:
            return new AnimationData<Matrix34>(database, name, keyCount, typeCode);
        case Quarn3D_AnimationData::TYPE_BOOL:
            return new AnimationData<bool>(database, name, keyCount, typeCode);
        case Quarn3D_AnimationData::TYPE_COLOR:
            return new AnimationData<Quarn3D_Color>(database, name, keyCount, typeCode);
        case Quarn3D_AnimationData::TYPE_VECTOR2:
            return new AnimationData<Vector2>(database, name, keyCount, typeCode);
        case Quarn3D_AnimationData::TYPE_VECTOR3:
            return new AnimationData<Vector3>(database, name, keyCount, typeCode);
        case Quarn3D_AnimationData::TYPE_FLOAT:
            return new AnimationData<float>(database, name, keyCount, typeCode);
        case Quarn3D_AnimationData::TYPE_TEXTURE:
            return new AnimationData<Quarn3D_Texture*>(database, name, keyCount, typeCode);
        default:
            return nullptr;
    }
}

// Names and channels -------------------------------------------------------------

namespace {
HashStringTable<256>* s_animationNames = nullptr;
}

void Quarn3D_CreateAnimationNameTable() {
    Quarn3D_DatabaseLock lock;
    if (!s_animationNames) s_animationNames = new HashStringTable<256>(false);
}

void Quarn3D_DestroyAnimationNameTable() {
    Quarn3D_DatabaseLock lock;
    delete s_animationNames;
    // Nulled so that a later intern call starts a fresh table instead of using the deleted one.
    s_animationNames = nullptr;
}

const char* Quarn3D_InternAnimationName(const char* name) {
    if (!name) return nullptr;
    Quarn3D_DatabaseLock lock;
    // Makes the table on first use, so names can be interned before the create call; that call
    // then keeps the existing table.
    if (!s_animationNames) s_animationNames = new HashStringTable<256>(false);
    return s_animationNames->Intern(name);
}

// Keeps bare pointers to data and target, so both must outlive their use by Play and SetToKey.
void Quarn3D_AnimationChannelReference::Init(Quarn3D_AnimationData* data, void* target, const char* name) {
    m_data = data;
    m_target = target;
    m_name = Quarn3D_InternAnimationName(name);
}

void Quarn3D_AnimationChannelReference::Play(float time, float offset, int32_t flags, const char* name) {
    // Compares pointers, not text: pass a name returned by Quarn3D_InternAnimationName, as an
    // equal string stored elsewhere does not match. A channel set up with a null name plays when
    // null is passed.
    if (name != m_name || !m_data || !m_target) return;
    m_data->Evaluate(time, offset, m_target, flags);
}

void Quarn3D_AnimationChannelReference::SetToKey(int32_t index) {
    if (m_data && m_target) m_data->GetKey(index, m_target);
}

// The element is named after the data, while the name argument becomes the interned channel name
// that Play matches.
Quarn3D_AnimationChannel::Quarn3D_AnimationChannel(Quarn3D_Database* database, Quarn3D_AnimationData* data,
                                                   void* target, const char* name)
    : Quarn3D_DatabaseElement(data ? data->GetName() : nullptr) {
    m_reference.Init(data, target, name);
    Quarn3D_DatabaseLock lock;
    if (!database) database = Quarn3D_Scene().globalDatabase;
    if (database) database->AddAnimationChannel(this);
}

Quarn3D_AnimationChannel::~Quarn3D_AnimationChannel() {
    if (Quarn3D_Database* db = GetDatabase()) db->RemoveAnimationChannel(this);
}
