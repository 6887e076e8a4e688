/*
 * Works out the eye, the point of interest and the view matrix of an orbiting camera. With a
 * target or under external control the interest leads and the eye follows from yaw, pitch and
 * distance; in free flight the eye leads and the interest is derived from it. Input methods only
 * change angles, scale or positions, and Update turns them into the matrix, which the next pan or
 * look-at reads for its directions. Changing the target starts a timed blend during which the
 * leash is off. The scale is a factor on the target's radius, not a distance.
 */
#include "command/TacticalCamera.h"

#include <algorithm>
#include <cmath>

#include "core/LDetMath.h"
#include "object/ControlInterface.h"
#include "object/GameObject.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = 0.5f * kPi;
constexpr float kTwoPi = 2.0f * kPi;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The heading the blend turns towards: atan2(-forward.x, -forward.z).
float BackHeading(const Entity& target) {
    const Vector3 f = target.GetMatrix().GetRow(2);
    return static_cast<float>(LDetMath::Atan2(-f.x, -f.z));
}

}  // namespace

TacticalCamera::TacticalCamera() = default;

TacticalCamera& GetTacticalCamera() {
    // Made on first use and never deleted, so no destructor runs for it when the program exits.
    static TacticalCamera* s_camera = new TacticalCamera();
    return *s_camera;
}

void TacticalCamera::ResetLeash() {
    m_leashActive = 0;
    m_reelTimer = 0.0f;
    m_leashDistance = -1.0f;
    m_maxSpeed = 0.0f;
}

void TacticalCamera::GameOpenPreLoad() {
    m_interestEntity = 0;
    m_blendStart = 0;
    m_eye = m_interest = GameCameraWorld::MapCentre();
    m_leashActive = 0;
    m_maxSpeed = 0.0f;
    // A camera never reset since it was made has no zoom yet: it takes the
    // profile's, so its view has a distance and its save loads again.
    if (!(m_scale > 0.0f) || !std::isfinite(m_scale)) m_scale = GameCameraWorld::StoredTacticalScale();
}

void TacticalCamera::GameOpenPostLoad() { m_lastRealTime = GameCameraRealSeconds(); }

void TacticalCamera::GameClose() {
    m_interestEntity = 0;
    m_switchPending = 0;
    m_external = 0;
    m_leashActive = 0;
    m_reelTimer = 0.0f;
    // Keeps distance equal to radius times scale for the default radius of 100 set below.
    m_distance = m_scale * 100.0f;
    m_maxSpeed = 0.0f;
    m_radius = 100.0f;
}

void TacticalCamera::Simulate(float /*dt*/) {
    if (!m_interestEntity) return;
    const Entity* target = GameCameraWorld::Lookup(m_interestEntity);
    // A pan by zero is how a target is let go: nothing moves, but the handle is cleared and radius
    // and scale go back to free-flight values. Under external control Pan returns at once and the
    // target stays.
    if (!target || !target->IsVisibleToLocalTeam()) Pan(0.0f, 0.0f);
}

Entity* TacticalCamera::GetTargetObject() const { return GameCameraWorld::Lookup(m_interestEntity); }

// Returns how far the interest may stay behind the target. Within the limit the full length is
// allowed and the camera does not move. Once the limit is passed the leash becomes active, and the
// allowed gap shrinks evenly to 0 over the reel-in time, after which the interest sits on the
// target.
float TacticalCamera::LeashLength(float length, const Entity& target) {
    if (m_switchPending) {
        ResetLeash();
        return 0.0f;  // the interest jumps onto the target; the view blend hides it
    }
    const float reel = cfgREALTIME_TO_REEL_IN_MAXED_TETHER;
    const float now = GameCameraRealSeconds();
    if (m_leashActive) {
        // Runs on real time, and only while the leash is active; the time stamp is set when the
        // leash starts, so the first step does not count earlier time.
        m_reelTimer = std::clamp(m_reelTimer - (now - m_lastRealTime), 0.0f, std::max(reel, 0.0f));
        m_lastRealTime = now;
    }
    const GameObject* object = dynamic_cast<const GameObject*>(&target);
    const float most = cfgSCREENS_FROM_CENTER_FOR_MAX_TETHER * m_distance;
    float result = length;
    if (length > most) {
        if (object && object->IsCraft()) m_maxSpeed = std::max(m_maxSpeed, object->GetSpeed());
        result = most;
        if (!m_leashActive) {
            m_leashActive = 1;
            m_reelTimer = reel;
            m_leashDistance = most;
            m_lastRealTime = now;
        }
    }
    if (object) {
        if (!m_leashActive) return result;
        // After a full reel-in a slow enough object gets its slack back. A faster one keeps the
        // leash active with a gap of 0. An entity that is not a GameObject has no speed to test
        // and keeps it too.
        if (m_reelTimer < 1e-6f && object->GetSpeed() <= cfgRESET_TETHER_WHEN_CRAFT_UNDER_SPEED) ResetLeash();
    }
    if (!m_leashActive) return result;
    // Without a reel-in time the gap is gone at once.
    if (!(reel > 0.0f)) return 0.0f;
    // With a reel-in time of 2 seconds and a starting gap of 300, half a second leaves 1.5 / 2 *
    // 300 = 225.
    return m_reelTimer / reel * m_leashDistance;
}

bool TacticalCamera::Update(Quarn3D_Camera* node) {
    // A running transition takes over the whole update, but only when there is a node to move.
    if (m_transitionActive && node) {
        RunTransition(*node);
        return true;
    }
    m_cameraMatrix = Matrix34Identity;
    Entity* target = GetTargetObject();
    if (m_external) {
        target = nullptr;
        if (m_callback) m_callback(m_interest);
    } else if (target) {
        m_radius = target->GetRadius();
    } else if (m_interestEntity) {
        Pan(0.0f, 0.0f);  // a stale handle: let go of it
    }

    const float r = std::max(m_radius, kMinRadius);
    m_distance = std::clamp(r * m_scale, 0.0f, kMaxDistance);
    // Taking the scale back from the limited distance stops zoom from piling up beyond the limit.
    // With radius 400 and scale 3 the distance is cut from 1200 to 1000 and the scale becomes 2.5,
    // so the next zoom in works at once.
    m_scale = m_distance / r;

    if (target) {
        const Vector3 d = GameCameraWorld::TargetPosition(*target) - m_interest;
        const float length = static_cast<float>(d.Length());
        const float leash = LeashLength(length, *target);
        // Moves the interest along the line to the target until only the leash is left: length 500
        // and leash 300 move it by 200 / 500 of the way. The length test avoids a division by
        // zero.
        if (leash != length && length >= 1e-6f) m_interest += d * ((length - leash) / length);
    }

    const uint32_t elapsed = GameCameraMilliseconds() - m_blendStart;
    // The root makes the blend quick at first and slow at the end: 125 ms give 0.5, and 500 ms
    // give 1, matching kBlendMs.
    const float s = std::min(std::sqrt(static_cast<float>(elapsed) * 0.002f), 1.0f);
    if (m_blendStart && target) {
        float desired = BackHeading(*target) + m_yawOffset;
        float y0 = m_blendYaw;
        // Brings both angles to the same side of the half-turn seam so that the turn goes the
        // short way. From 170 to -170 degrees, the goal becomes 190 and the difference 20, not
        // -340.
        if (y0 > kHalfPi && desired < -kHalfPi) desired += kTwoPi;
        if (y0 < -kHalfPi && desired > kHalfPi) y0 += kTwoPi;
        float diff = desired - y0;
        while (diff > kPi) diff -= kTwoPi;
        while (diff <= -kPi) diff += kTwoPi;
        m_yaw = y0 + s * diff;
    }

    Matrix34 orbit;
    Matrix34::Multiply(orbit, Matrix34RotationX(m_pitch), Matrix34RotationY(m_yaw));
    Vector3 offset;
    Matrix34::RotateVector(offset, orbit, Vector3(0.0f, 0.0f, m_distance));
    // In free flight the eye must not move with the angles, so the interest swings round it.
    // Otherwise the eye swings round the interest.
    if (!target && !m_external)
        m_interest = m_eye - offset;  // free flight
    else
        m_eye = m_interest + offset;

    // Without a node, as when called from LookAtObject, the blend is neither mixed in nor ended,
    // and the matrix shows the final view.
    if (m_blendStart && node) {
        if (elapsed < kBlendMs) {
            // The mixed interest is stored, but the next update's leash of 0 first puts it back on
            // the target, so the blend runs from the saved start to the target's present position.
            m_interest = m_blendInterest * (1.0f - s) + m_interest * s;
            m_eye = m_blendEye * (1.0f - s) + m_eye * s;
        } else {
            m_blendStart = 0;
            // From here on the leash works again; until now LeashLength has returned 0.
            m_switchPending = 0;
        }
    }

    const Vector3 look = m_interest - m_eye;
    // With eye and interest almost on one spot there is no direction to normalise, and the
    // rotation stays the identity set above.
    if (look.Length() > 0.0001) {
        const float sp = LDetMath::SinF(m_pitch), cp = LDetMath::CosF(m_pitch);
        const float sy = LDetMath::SinF(m_yaw), cy = LDetMath::CosF(m_yaw);
        // Taken from the angles instead of a fixed world up, so it stays well defined when the
        // view is steep. At pitch 0 it is (0, 1, 0).
        const Vector3 up(sp * sy, cp, sp * cy);
        const Vector3 forward = Vector3Normalized(look);
        m_cameraMatrix.SetRow(0, Vector3Normalized(Vector3Cross(up, forward)));
        m_cameraMatrix.SetRow(1, up);
        m_cameraMatrix.SetRow(2, forward);
    }
    m_cameraMatrix.SetRow(3, m_eye);
    if (node) node->SetTransform(m_cameraMatrix);
    return true;
}

void TacticalCamera::LookAtObject(Entity* object) {
    if (!object || m_external) return;
    Entity* previous = GetTargetObject();
    // Coming from free flight, the blend starts from a point 500 ahead along the present view.
    if (!previous) m_interest = m_eye + m_cameraMatrix.GetRow(2) * kLookAtOffset;
    if (object->GetHandle() != m_interestEntity) {
        m_blendInterest = m_interest;
        m_blendEye = m_eye;
        // Zero means that no blend runs, so a clock reading of 0 is stored as 1.
        m_blendStart = std::max<uint32_t>(GameCameraMilliseconds(), 1);
        m_blendYaw = m_yaw;
        // Remembers how far the view was turned from behind the old target, so the new one is seen
        // from the same relative angle: 30 degrees off stays 30 degrees off.
        m_yawOffset = previous ? m_yaw - BackHeading(*previous) : 0.0f;
        m_interestEntity = object->GetHandle();
        m_interest = GameCameraWorld::TargetPosition(*object);
        m_switchPending = 1;
        ResetLeash();
    }
    Update(nullptr);
}

void TacticalCamera::LookAtPoint(const Vector3& point) {
    if (m_external || !Finite(point)) return;
    // Keeps the view direction and moves the eye to 500 before the point. The eye is what counts,
    // because free flight derives the interest from it.
    m_eye = point - m_cameraMatrix.GetRow(2) * kLookAtOffset;
    m_interest = point;
    m_interestEntity = 0;
}

void TacticalCamera::LookAtPathPoint(const char* name, int32_t index) {
    if (m_external) return;
    // The target is let go even if LookAtPoint then refuses the point.
    m_interestEntity = 0;
    LookAtPoint(PathPointOrCentre(name, index));
}

void TacticalCamera::Pan(float dx, float dy) {
    if (m_external || !std::isfinite(dx) || !std::isfinite(dy)) return;
    // Leaving a target keeps the eye in place and puts the interest ahead of it at the free-flight
    // distance, 400 times the stored scale.
    if (m_interestEntity) {
        m_radius = kMinRadius;
        m_scale = GameCameraWorld::StoredTacticalScale();
        m_interest = m_eye + m_cameraMatrix.GetRow(2) * (kMinRadius * m_scale);
    }
    // Movement follows the camera's own axes, so flying forward with the view tilted down also
    // loses height.
    m_eye += (m_cameraMatrix.GetRow(0) * dx + m_cameraMatrix.GetRow(2) * dy) * kFlightSpeed;
    GetTerramap().Clamp(m_eye, false);
    m_interestEntity = 0;
}

void TacticalCamera::Rotate(float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    m_yaw = static_cast<float>(WrapAngleTwoPi(m_yaw + CINEMATIC_ROTATION_COEFFECIENT * dx));
    const float pitch = static_cast<float>(WrapAnglePi(m_pitch + CINEMATIC_ROTATION_COEFFECIENT * dy));
    // The limit lies just below a quarter turn (about 1.5708), so the view never points straight
    // up or down.
    m_pitch = std::clamp(pitch, -kPitchLimit, kPitchLimit);
}

void TacticalCamera::Zoom(float amount) {
    if (!std::isfinite(amount)) return;
    const float base = m_scale > 0.0f ? m_scale : GameCameraWorld::StoredTacticalScale();
    m_scale = ScaleByExp(base, 1.5f * amount);
    if (!GameCameraWorld::EditorMode() && m_scale < kMinScale) m_scale = kMinScale;
    GameCameraWorld::StoreTacticalScale(m_scale);
    // In free flight the Part's Update keeps the eye and moves the point of
    // interest (step 8), so a zoom would change nothing on the screen: the
    // eye moves along the view instead, as if its distance from the point it
    // looks at took the zoom's factor, without the orbit's limits (a game
    // opens at the nearest orbit, and zooming in flies on towards what the
    // eye looks at).
    if (m_external || m_interestEntity) return;
    const float r = std::max(m_radius, kMinRadius);
    const float before = std::clamp(r * base, 0.0f, kMaxDistance);
    const float after = ScaleByExp(before, 1.5f * amount);
    if (!std::isfinite(after) || before == after) return;
    // The eye moves forward by what the distance lost: from 1000 to 800 is 200 forward, while
    // zooming out gives a negative step.
    m_eye += m_cameraMatrix.GetRow(2) * (before - after);
    GetTerramap().Clamp(m_eye, false);
}

void TacticalCamera::Reset() {
    m_transitionActive = 0;
    m_shipDescription = 0;
    m_scale = GameCameraWorld::StoredTacticalScale();
    const Entity* target = GetTargetObject();
    // Yaw is the direction from the interest to the eye, so half a turn added to the heading puts
    // the camera behind the target.
    m_yaw = (target ? GameCameraWorld::TargetHeading(*target) : 0.0f) + kPi;
    m_pitch = kDefaultPitch;
    ResetLeash();
}

void TacticalCamera::SetExternalControl(bool on, GameCameraExternalCallback callback) {
    m_external = on ? 1 : 0;
    // Only without a resolving target is the interest moved to a point ahead of the eye. The
    // target handle is not changed, so a target that still resolves is followed again once control
    // is handed back.
    if (on && !GetTargetObject()) {
        m_radius = kMinRadius;
        m_scale = GameCameraWorld::StoredTacticalScale();
        m_interest = m_eye + m_cameraMatrix.GetRow(2) * (kMinRadius * m_scale);
    }
    m_callback = callback;
    m_blendStart = 0;
}

void TacticalCamera::SetShotAngles(float pitch, float yaw) {
    m_pitch = pitch;
    m_yaw = yaw;
}

bool TacticalCamera::AimShotFrom(const Vector3& position, float& length) {
    // The orbit offset points from the interest to the eye, which stands at
    // position: offset = distance x (cos p sin y, -sin p, cos p cos y).
    const Vector3 d = m_interest - position;
    length = static_cast<float>(d.Length());
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    // With the interest at the origin and the eye at (0, 100, 100), d is (0, -100, -100): yaw is 0
    // and pitch about -0.785, which gives the same offset back. The clamp keeps rounding from
    // leaving the range of Asin.
    m_yaw = static_cast<float>(LDetMath::Atan2(-d.x, -d.z));
    m_pitch = static_cast<float>(LDetMath::Asin(std::clamp(d.y / length, -1.0f, 1.0f)));
    return true;
}

void TacticalCamera::ShotAtObject(const Vector3& position, uint32_t handle) {
    if (!Finite(position)) return;
    if (Entity* object = GameCameraWorld::Lookup(handle)) LookAtObject(object);
    float length = 0.0f;
    // Must follow LookAtObject, which sets the radius. Dividing by it makes the next Update's
    // distance equal to the shot's length, up to kMaxDistance.
    if (AimShotFrom(position, length)) m_scale = length / std::max(m_radius, kMinRadius);
}

void TacticalCamera::ShotAtPoint(const Vector3& position, const Vector3& point) {
    if (!Finite(position) || !Finite(point)) return;
    LookAtPoint(point);
    float length = 0.0f;
    AimShotFrom(position, length);
    // Set last, because LookAtPoint has put the eye at its own fixed distance from the point.
    m_eye = position;
}

bool TacticalCamera::Save(FileWriter& w) const {
    // The order is the file format: Load reads the same seven values in the same sequence.
    return FileWriteVector(w, m_eye, "cameraLocation") &&
           FileWriteVector(w, m_interest, "interestLocation") &&
           FileWriteMatrix(w, m_cameraMatrix, "cameraMatrix") && FileWriteFloat(w, m_scale, "scale") &&
           FileWriteFloat(w, m_yaw, "shotYaw") && FileWriteFloat(w, m_pitch, "shotPitch") &&
           GameCameraFile::WriteHandle(w, m_interestEntity, "interestEntity");
}

bool TacticalCamera::Load(FileReader& r) {
    Vector3 eye, interest;
    Matrix34 matrix;
    float scale = 0.0f, yaw = 0.0f, pitch = 0.0f;
    uint32_t handle = 0;
    // Everything is read into locals first, so a failed read leaves the camera as it was. The
    // scale test is written to refuse zero, negative values and NaN alike.
    if (!GameCameraFile::ReadVector(r, eye) || !GameCameraFile::ReadVector(r, interest) ||
        !GameCameraFile::ReadMatrix(r, matrix) || !GameCameraFile::ReadFloat(r, scale) || !(scale > 0.0f) ||
        !GameCameraFile::ReadFloat(r, yaw) || !GameCameraFile::ReadFloat(r, pitch) ||
        !GameCameraFile::ReadHandle(r, handle))
        return false;
    m_eye = eye;
    m_interest = interest;
    m_cameraMatrix = matrix;
    m_scale = scale;
    m_yaw = yaw;
    m_pitch = pitch;
    m_interestEntity = handle;
    return true;
}
