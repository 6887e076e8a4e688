/*
 * Steers a craft's flight step and its warp effect. Simulate holds a frozen craft still, lets a
 * dead or powerless one drift, and otherwise hands the step to Integrate, whose result becomes the
 * engine throttle. The warp effect is a state machine run by UpdateWarpEffect: OFF, PREPARE,
 * SCALE, UP, ON, DOWN, with FinishWarpDown closing the circle back to OFF. TrackWarpTarget keeps
 * the squared distance to the target, which ShouldUseWarp and CheckWarpArrival compare with
 * GetWarpStopDistance to decide when to leave warp.
 */
#include "object/HoverCraftControlBase.h"

#include <algorithm>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/EngineSystem.h"
#include "object/ImpulseInterface.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"

// Scales the stop distance before it is squared, so doubling it makes the squared threshold four
// times as large.
float cfg_warpStopDistanceModifier = 0.1f;

namespace {
LConfigValue::Registrar s_r1("cfg_warpStopDistanceModifier",
                             "Game Object/Craft/Hovercraft/HoverCraftControlBase",
                             &cfg_warpStopDistanceModifier, 0.1f, true);
LogSource s_logWarp("LOG_WARP");

const CraftServices& CS() { return GetCraftServices(); }
}  // namespace

const char* WarpEffectStateName(int32_t state) {
    // Indexed by state value, so the order must follow the WARP_EFFECT constants; Load accepts the
    // same range, OFF to DOWN.
    static const char* const kNames[] = {"WARP_EFFECT_OFF", "WARP_EFFECT_PREPARE", "WARP_EFFECT_SCALE",
                                         "WARP_EFFECT_UP",  "WARP_EFFECT_ON",      "WARP_EFFECT_DOWN"};
    return state >= 0 && state < 6 ? kNames[state] : "WARP_EFFECT_?";
}

HoverCraftControlBase::HoverCraftControlBase(Craft& craft)
    : m_engines(static_cast<EngineSystem*>(craft.GetSystem(SYSTEM_ENGINES))), m_craft(&craft) {
    m_speedCap = 1e9f;
    m_arrivalRadius = 0.2f * craft.GetCraftClass().GetRadius();
}

ImpulseInterface* HoverCraftControlBase::Impulses() const { return m_craft->GetImpulseInterface(); }

float HoverCraftControlBase::RearExtent() const {
    // The class model's box, loaded headless too, so the value is the same
    // with and without a render instance; 0 without a model.
    const Quarn3D_Database* model = m_craft->GetCraftClass().m_model;
    return model ? model->m_boxMin.z : 0.0f;
}

void HoverCraftControlBase::SetWarpStretch(float scaleZ, float offsetZ) {
    // Kept even without a render instance, because Save writes both values.
    m_warpScaleZ = scaleZ;
    m_warpOffsetZ = offsetZ;
    if (Quarn3D_Instance* i = m_craft->GetRenderInstance())
        i->SetScale(1.0f, 1.0f, scaleZ, 0.0f, 0.0f, offsetZ);
}

void HoverCraftControlBase::TrackWarpTarget(const Vector3& point) {
    if (!m_tryWarp) return;
    // Row 3 of the flight transform is the position, row 2 the forward axis.
    const float d2 = float(Vector3DistanceSquared(m_craft->GetFlightTransform().GetRow(3), point));
    // A distance that grows during warp means the target was passed. Zero is below any positive
    // stop distance, so the next arrival test ends the warp: going from 900 to 1000 stores 0, not
    // 1000.
    if (m_craft->IsAtWarp() && d2 > m_warpTargetDistanceSq)
        m_warpTargetDistanceSq = 0.0f;
    else
        m_warpTargetDistanceSq = d2;
}

Vector3 HoverCraftControlBase::GetHeading() const { return m_craft->GetFlightTransform().GetRow(2); }

void HoverCraftControlBase::SetHeading(const Vector3& position, const Vector3& direction) {
    const Vector3 f = Vector3Normalized(direction);
    Vector3 right;
    // Within about 0.6 degrees of vertical, (f.z, 0, -f.x) is too short to normalize, so the 1 in
    // z keeps the vector's length up. Straight up, f = (0, 1, 0), gives right = (0, 0, 1).
    if (double(f.x) * f.x + double(f.z) * f.z < 0.0001)
        right = Vector3Normalized(Vector3(f.z, 0.0f, 1.0f));
    else
        right = Vector3Normalized(Vector3(f.z, 0.0f, -f.x));
    const Vector3 up = Vector3Cross(f, right);
    m_craft->SetTransform(Matrix34(right, up, f, position));
}

void HoverCraftControlBase::Simulate(float dt) {
    m_engines = static_cast<EngineSystem*>(m_craft->GetSystem(SYSTEM_ENGINES));
    if (m_frozen) {
        if (m_engines) m_engines->m_currentThrottle = 0.0f;
        return;
    }
    const bool dead = m_craft->IsDying() || m_craft->IsDead();
    // Without an engine system the flight model has nothing to fly with.
    const bool enginesOff = !m_engines || m_engines->IsDisabled();
    // A dead or disabled craft drifts only once its warp effect is OFF; until then it still goes
    // through Integrate. Without an engine system it drifts in any state.
    if (!m_engines || ((dead || enginesOff) && m_warpEffectState == WARP_EFFECT_OFF)) {
        Drift(dt);
        if (m_engines) m_engines->m_currentThrottle = 0.0f;
        return;
    }
    const float level = Integrate(dt);
    if (m_engines) m_engines->m_currentThrottle = level;
}

void HoverCraftControlBase::Reset() {
    ClearGoals();
    m_speedCap = 1e9f;
}

void HoverCraftControlBase::RefreshAttitude() {
    Matrix34GetEulerAngles(m_craft->GetFlightTransform(), m_attitude.x, m_attitude.y, m_attitude.z);
}

bool HoverCraftControlBase::Save(FileWriter& w) const {
    // Load reads these fields back in the same order, so a new one needs a place in both and a
    // version test there.
    return ControlInterface::Save(w) && FileWriteInt(w, m_warpEffectState, "warpEffectState") &&
           FileWriteFloat(w, m_warpLastSpeed, "warpLastSpeed") &&
           FileWriteFloat(w, m_warpTimeDelta, "warpTimeDelta") &&
           FileWriteFloat(w, m_warpScaleZ, "warpScaleZ") && FileWriteFloat(w, m_warpOffsetZ, "warpOffsetZ") &&
           FileWriteBool(w, m_warpFlashDone, "warpFlashDone");
}

bool HoverCraftControlBase::Load(FileReader& r) {
    int32_t state = 0;
    if (!ControlInterface::Load(r) || !FileReadInt(r, state) || !FileReadFloat(r, m_warpLastSpeed) ||
        !FileReadFloat(r, m_warpTimeDelta))
        return false;
    if (state < WARP_EFFECT_OFF || state > WARP_EFFECT_DOWN || !std::isfinite(m_warpLastSpeed) ||
        !std::isfinite(m_warpTimeDelta)) {
        LWARN("HoverCraftControlBase: bad warp state %d in the save\n", int(state));
        return false;
    }
    // Assigned only after the range check, so a refused save leaves the current state as it was.
    m_warpEffectState = state;
    // Files older than the stretch fields start it unstretched.
    m_warpScaleZ = 1.0f;
    m_warpOffsetZ = 0.0f;
    if (r.GetVersion() >= kSaveFirstLockstepState) {
        if (!FileReadFloat(r, m_warpScaleZ) || !FileReadFloat(r, m_warpOffsetZ)) return false;
        if (!std::isfinite(m_warpScaleZ) || !std::isfinite(m_warpOffsetZ)) return false;
    }
    // The flash of a warp under way comes once.
    if (r.GetVersion() >= kSaveFirstFullGameState && !FileReadBool(r, m_warpFlashDone)) return false;
    m_speedCap = 1e9f;
    return true;
}

// Returns a speed factor from 1.5 to 6 and gives the squared stop distance; -1 there means warp is
// no faster than normal flight, which callers take as stop now. With A = 100, W = 1000 and radius
// 50, the factor is about 5.99, D about 605, and the default modifier makes d about 60.5, so
// outSquared is about 3666.
float HoverCraftControlBase::GetWarpStopDistance(float& outSquared) const {
    EngineSystem* e = static_cast<EngineSystem*>(m_craft->GetSystem(SYSTEM_ENGINES));
    double A = e ? e->GetMaxSpeed(m_speedCap, false) : 0.0;
    if (A > m_speedCap) A = m_speedCap;
    // Negated so that NaN becomes 0 as well.
    if (!(A > 0.0)) A = 0.0;
    const double W = e ? e->GetWarpSpeed() : 0.0;
    if (W <= A) {
        outSquared = -1.0f;
        return 1.5f;
    }
    // The 0.1 keeps the division defined when A is 0; the factor then clamps to 6 for any but tiny
    // warp speeds.
    const float factor = float(std::clamp(0.6 * W / (A + 0.1), 1.5, 6.0));
    const double radius = m_craft->GetRadius();
    const double D = 2.0 * radius * (factor - 1.0) * A / (W - A) + (A + W) / 2.0;
    const double d = D * cfg_warpStopDistanceModifier;
    outSquared = float(d * d);
    return factor;
}

// Not a plain query: it calls ExitWarp itself when the craft has arrived or can no longer warp.
bool HoverCraftControlBase::ShouldUseWarp() {
    if (!m_tryWarp || m_warpEffectState == WARP_EFFECT_DOWN || !m_craft->IsAtWarp()) return false;
    if (m_craft->CanWarp()) {
        float stop = 0.0f;
        GetWarpStopDistance(stop);
        if (m_warpTargetDistanceSq < stop || stop < 0.0f) {
            m_craft->ExitWarp(false);
            return false;
        }
        return true;
    }
    m_craft->ExitWarp(true);
    return false;
}

void HoverCraftControlBase::CheckWarpArrival(const Vector3& goal) {
    if (m_craft->CanWarp()) {
        // A physics ship enters warp without having to face the goal; the others must face it or
        // have m_warpForever set.
        if (m_craft->IsPhysicsShip()) {
            m_useWarp = true;
            if (m_warpEffectState == WARP_EFFECT_OFF) m_craft->EnterWarp();
        }
        if (m_craft->IsAtWarp()) {
            float stop = 0.0f;
            GetWarpStopDistance(stop);
            if (m_tryWarp && (m_warpTargetDistanceSq < stop || stop < 0.0f)) {
                m_tryWarp = false;
                m_useWarp = false;
                m_craft->ExitWarp(true);
            } else {
                m_useWarp = true;
            }
        } else if (IsFacing(goal) || m_craft->m_warpForever) {
            m_useWarp = true;
            if (!m_craft->IsAtWarp()) m_craft->EnterWarp();
        }
    } else if (m_warpEffectState != WARP_EFFECT_OFF) {
        m_craft->ExitWarp(true);
    }
}

void HoverCraftControlBase::Drift(float dt) {
    Vector3 linear, angular;
    if (ImpulseInterface* i = Impulses()) i->ComputeVelocityChange(*m_craft, linear, angular, dt);
    m_craft->m_alpha = Vector3Zero;
    // Speeds decay by exp(-0.2 * dt), so the step is the same however large dt is split, leaving
    // impulses aside.
    const float k = LDetMath::ExpF(-0.2f * dt);
    m_craft->m_omega *= k;
    Matrix34 t;
    Matrix34PreRotateEulerScaled(t, m_craft->GetFlightTransform(), m_craft->m_omega, dt);
    m_craft->m_omega += angular;
    const Vector3 v = m_craft->m_velocity;
    // The exact distance covered under that decay, (1 - k) / 0.2 times the velocity: for dt = 0.1,
    // k is about 0.980 and move about 0.099. The new impulse in linear moves the craft only from
    // the next step on.
    const float move = float(5.0 * (1.0 - double(k)));
    t.SetRow(3, t.GetRow(3) + v * move);
    m_craft->m_velocity = v * k + linear;
    m_craft->m_accel = m_craft->m_velocity * -0.2f;
    m_craft->SetFlightTransform(t);
}

void HoverCraftControlBase::FinishWarpDown() {
    m_warpEffectState = WARP_EFFECT_OFF;
    // Presentation: the captain's arrival line (event 31) for the local
    // focus craft only.
    if (m_craft->m_IsCurrentlyFocusEntity && CS().warpArrivalVoice) CS().warpArrivalVoice(*m_craft);
    m_craft->ExitWarp(false);
    if (m_craft->m_warpFromDC) {
        // Only the machine that owns the craft sends the direct-control
        // order, and for this craft, never for another machine's focus.
        if (m_craft->IsOwnedByLocalNode() && CS().requestDirectControl) CS().requestDirectControl(*m_craft);
        // Cleared on every machine, though only the owner sends the order.
        m_craft->m_warpFromDC = false;
    }
    m_useWarp = false;
    m_tryWarp = false;
}

bool HoverCraftControlBase::UpdateWarpEffect(float dt) {
    const bool logIt = m_craft->GetTeam() == 1;
    auto log = [&](int n) {
        if (!logIt) return;
        LLOG(s_logWarp, LOG_LOG, "id%d: %d m_tryWarp = %d m_useWarp = %d m_warpTimeDelta = %8.2f %s\n", n,
             int(m_craft->GetHandle()), int(m_tryWarp), int(m_useWarp), double(m_warpTimeDelta),
             WarpEffectStateName(m_warpEffectState));
    };
    m_useWarp = ShouldUseWarp();
    log(1);
    // OFF without warp and ON with warp are the resting states; the effect clock stands still in
    // them.
    if ((m_warpEffectState == WARP_EFFECT_OFF && !m_useWarp) ||
        (m_warpEffectState == WARP_EFFECT_ON && m_useWarp))
        return false;
    log(2);
    m_warpTimeDelta += dt;
    Quarn3D_Instance* inst = m_craft->GetRenderInstance();
    const float z0 = RearExtent();
    const bool skarn = m_craft->GetCraftClass().m_physicsType == PHYSICS_SKARN;
    // Past the test above, OFF means warp is now wanted and ON that it has ended. A warp given up
    // during PREPARE, SCALE or UP therefore still plays through to ON before DOWN begins.
    if (m_warpEffectState == WARP_EFFECT_OFF || m_warpEffectState == WARP_EFFECT_ON) {
        m_warpTimeDelta = 0.0f;
        if (m_useWarp) {
            m_warpEffectState = WARP_EFFECT_PREPARE;
            m_warpLastSpeed = float(m_craft->m_velocity.Length());
            // The warp-enter sound starts once, on entering PREPARE.
            if (CS().warpSound) CS().warpSound(*m_craft, true);
        } else {
            m_warpEffectState = WARP_EFFECT_DOWN;
            if (CS().warpFlash) CS().warpFlash(*m_craft, z0);
            if (CS().warpSound) CS().warpSound(*m_craft, false);
            if (inst) inst->m_flags |= Quarn3D_Instance::FLAG_VISIBLE;
        }
    }
    switch (m_warpEffectState) {
        case WARP_EFFECT_PREPARE:
            if (inst) {
                inst->m_trailValue = m_warpTimeDelta * 3.5f;
                inst->m_trailAllowed = false;
            }
            m_craft->m_glowList = true;
            m_warpFlashDone = false;
            // PHYSICS_SKARN skips both the one-second wait and the stretch, entering UP with the
            // clock at 0.
            if (m_warpTimeDelta > 1.0f || skarn) {
                m_warpTimeDelta = 0.0f;
                m_warpEffectState = skarn ? WARP_EFFECT_UP : WARP_EFFECT_SCALE;
            }
            break;
        case WARP_EFFECT_SCALE: {
            if (inst) inst->m_trailValue = std::max(inst->m_trailValue - 20.0f * dt, 0.0f);
            m_craft->m_glowList = true;
            // The clock is not reset here, so UP takes over at about 0.5 seconds.
            if (m_warpTimeDelta >= 0.5f) m_warpEffectState = WARP_EFFECT_UP;
            // The stretch grows from 1 to 5 over half a second. The offset cancels it at the rear:
            // with z0 = -10 and s = 4, -10 * 5 + 40 is still -10.
            const float s = 8.0f * std::min(m_warpTimeDelta, 0.5f);
            SetWarpStretch(1.0f + s, -s * z0);
            break;
        }
        case WARP_EFFECT_UP: {
            if (!skarn) {
                const double t = m_warpTimeDelta;
                // Takes the stretch back from 5 at t = 0.5, where SCALE left it, to 1 at t = 0.65.
                const float k = float(std::max((0.15 - (t - 0.5)) * 26.666666, 0.0));
                // The factor falls from 1 at t = 0.742 to 0 at t = 1.6, when UP ends. It
                // multiplies the stored offset on each call, so the shrinking compounds.
                if (t > 0.742)
                    m_warpStretchOffset =
                        float(m_warpStretchOffset * std::max((0.858 - (t - 0.742)) * 1.1655011, 0.0));
                if (t < 0.642) m_warpStretchOffset = float((t * 2.76 - 0.5) * z0 * 10.0);
                SetWarpStretch(1.0f + k, float(-double(k) * z0 - m_warpStretchOffset));
            }
            if (m_warpTimeDelta > 1.6f) m_warpEffectState = WARP_EFFECT_ON;
            if (m_warpTimeDelta > 0.85f && !m_warpFlashDone) {
                // The craft is hidden once the flash is due; entering DOWN shows it again.
                if (inst && !m_craft->m_IsCurrentlyFocusEntity && !m_craft->m_mirror &&
                    !m_craft->IsPhysicsShip())
                    inst->m_flags &= ~Quarn3D_Instance::FLAG_VISIBLE;
                // Set with or without a render instance, so the saved flag does not depend on
                // rendering.
                m_warpFlashDone = true;
                if (CS().warpFlash) CS().warpFlash(*m_craft, z0 - m_warpStretchOffset);
            }
            break;
        }
        // No way out of DOWN here: the state holds until FinishWarpDown sets it to OFF.
        case WARP_EFFECT_DOWN:
            if (inst) inst->m_trailAllowed = true;
            break;
        default:
            break;
    }
    log(3);
    return false;
}
