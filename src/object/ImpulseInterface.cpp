/*
 * Keeps a list of timed pushes on a craft and turns them, step by step, into changes of linear and
 * angular velocity. AddImpulse appends a record; ComputeVelocityChange takes the share due in this
 * step, sums force and torque in the craft's own frame and erases records whose time has run out,
 * so asking also advances the list. Record order affects the result, because the force cap acts on
 * the running sum; saving keeps that order.
 */
#include "object/ImpulseInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LittleEndian.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "services/File.h"
#include "services/FileReader.h"

float cfg_impulseForcePositionalMagnitudeCap = 10.0f;
float cfg_impulseForceRotationalMagnitudeCap = 10.0f;

namespace {
const char* const kPath = "Game Object/Craft/ImpulseInterface";
LConfigValue::Registrar s_r1("cfg_impulseForcePositionalMagnitudeCap", kPath,
                             &cfg_impulseForcePositionalMagnitudeCap, 10.0f, true);
LConfigValue::Registrar s_r2("cfg_impulseForceRotationalMagnitudeCap", kPath,
                             &cfg_impulseForceRotationalMagnitudeCap, 10.0f, true);

// Shortens v to the cap and keeps its direction: with cap 10, (0, 12, 16) has length 20 and
// becomes (0, 6, 8).
void CapLength(Vector3& v, float cap) {
    const double len = v.Length();
    if (len > cap) v *= float(cap / len);
}

// Nine floats fill offsets 0 to 35 and the flags follow at 36. Decode relies on the same order, so
// both must change together.
void Encode(const ImpulseRecord& m, uint8_t (&b)[kImpulseRecordBytes]) {
    const float f[9] = {m.point.x,  m.point.y,   m.point.z,  m.vector.x, m.vector.y,
                        m.vector.z, m.magnitude, m.duration, m.elapsed};
    for (int i = 0; i < 9; ++i) LEPutF32(b + 4 * i, f[i]);
    LEPutU32(b + 36, uint32_t(m.flags));
}

bool Decode(const uint8_t (&b)[kImpulseRecordBytes], ImpulseRecord& m) {
    float f[9];
    for (int i = 0; i < 9; ++i) {
        f[i] = LEGetF32(b + 4 * i);
        if (!std::isfinite(f[i])) return false;
    }
    m.point = Vector3(f[0], f[1], f[2]);
    m.vector = Vector3(f[3], f[4], f[5]);
    m.magnitude = f[6];
    m.duration = f[7];
    m.elapsed = f[8];
    m.flags = int32_t(LEGetU32(b + 36));
    return true;
}
}  // namespace

// The profile peaks at 2 in the middle, so the area up to x is 2*x*x in the first half and 1 -
// 2*(1-x)*(1-x) in the second. The cases are both ends early, astride the middle, and both late.
// Four equal steps give 0.125, 0.375, 0.375 and 0.125, which add up to 1.
double ImpulseTentShare(double s, double t) {
    if (s < 0.5 && t < 0.5) return 2.0 * (t * t - s * s);
    if (s < 0.5) return 1.0 - 2.0 * ((1.0 - t) * (1.0 - t) + s * s);
    return 2.0 * ((1.0 - s) * (1.0 - s) - (1.0 - t) * (1.0 - t));
}

int32_t DefaultImpulseInterface::AddImpulse(const Vector3& point, const Vector3& vector, float magnitude,
                                            float duration, int32_t flags) {
    ImpulseRecord r;
    r.point = point;
    r.vector = vector;
    r.magnitude = magnitude;
    r.duration = duration;
    r.elapsed = 0.0f;
    r.flags = flags;
    // Growth as the documented array: n + n/4 + 4 records when full.
    if (m_impulses.size() == m_impulses.capacity()) {
        const size_t n = m_impulses.size() + 1;
        m_impulses.reserve(n + n / 4 + 4);
    }
    m_impulses.push_back(r);
    // The index holds only until ComputeVelocityChange erases this record or an earlier one.
    return int32_t(m_impulses.size() - 1);
}

void DefaultImpulseInterface::ComputeVelocityChange(const Craft& craft, Vector3& linear, Vector3& angular,
                                                    float dt) {
    linear = Vector3Zero;
    angular = Vector3Zero;
    if (!(dt > 0.0f) || m_impulses.empty()) return;
    const Matrix34& M = craft.GetFlightTransform();
    Vector3 S = Vector3Zero, T = Vector3Zero;
    for (size_t i = 0; i < m_impulses.size();) {
        ImpulseRecord& rec = m_impulses[i];
        Vector3 F = rec.vector;
        if (rec.flags & ImpulseRecord::FLAG_WORLD) Matrix34::InverseRotateVector(F, M, rec.vector);
        if (rec.duration > 0.0f) {
            const double s = double(rec.elapsed) / rec.duration;
            // The clamp lets a last step that overshoots the duration deliver just the remaining
            // share.
            const double t = std::clamp(s + double(dt) / rec.duration, 0.0, 1.0);
            F *= float(ImpulseTentShare(s, t));
        }
        // An impulse becomes the force that delivers it within dt; the dt multiplied in at the end
        // cancels this. The cap therefore acts on the force: 2 units at dt 0.1 become 20, and a
        // cap of 10 lets 1 unit through.
        if (!(rec.flags & ImpulseRecord::FLAG_FORCE)) F *= float(1.0 / double(dt));
        F *= rec.magnitude;
        S += F;
        CapLength(S, cfg_impulseForcePositionalMagnitudeCap);
        Vector3 P = rec.point;
        if (rec.flags & ImpulseRecord::FLAG_WORLD) Matrix34::InverseTransformPoint(P, M, rec.point);
        Vector3 torque = Vector3Cross(P, F);
        CapLength(torque, cfg_impulseForceRotationalMagnitudeCap);
        T += torque;
        rec.elapsed += dt;
        // Duration 0 ends here after one delivery. Erasing moves the next record into slot i, so i
        // stays, and rec must not be used afterwards.
        if (rec.elapsed >= rec.duration)
            m_impulses.erase(m_impulses.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    const CraftClass& c = craft.GetCraftClass();
    // A massless class would divide by 0: its crafts take no push.
    Vector3 worldS;
    Matrix34::RotateVector(worldS, M, S);
    if (c.m_mass > 0.0f) linear = worldS * float(double(dt) / c.m_mass);
    const float* I = c.m_inertia;
    // The spin stays in the craft's axes, unlike linear, which is in world axes; an axis without
    // positive inertia gets none.
    angular = Vector3(I[0] > 0.0f ? float(double(T.x) / I[0] * dt) : 0.0f,
                      I[1] > 0.0f ? float(double(T.y) / I[1] * dt) : 0.0f,
                      I[2] > 0.0f ? float(double(T.z) / I[2] * dt) : 0.0f);
}

bool DefaultImpulseInterface::Save(FileWriter& w) const {
    if (!FileWriteInt(w, int32_t(m_impulses.size()), "ImpulseNum")) return false;
    for (const ImpulseRecord& m : m_impulses) {
        uint8_t b[kImpulseRecordBytes];
        Encode(m, b);
        if (!FileWriteBytes(w, b, kImpulseRecordBytes, "impulse")) return false;
    }
    return true;
}

bool DefaultImpulseInterface::Load(FileReader& r) {
    m_impulses.clear();
    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // The 64-bit product cannot wrap for a huge count, and testing before the reserve keeps a bad
    // count from allocating.
    if (count < 0 || int64_t(count) * kImpulseRecordBytes > r.Remaining()) {
        LWARN("DefaultImpulseInterface: ImpulseNum %d does not fit the %lld bytes left\n", int(count),
              static_cast<long long>(r.Remaining()));
        return false;
    }
    m_impulses.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t b[kImpulseRecordBytes];
        ImpulseRecord m;
        if (!FileReadBytes(r, b, kImpulseRecordBytes)) return false;
        if (!Decode(b, m)) {
            LWARN("DefaultImpulseInterface: impulse %d holds a non-finite field\n", int(i));
            m_impulses.clear();
            return false;
        }
        m_impulses.push_back(m);
    }
    return true;
}
