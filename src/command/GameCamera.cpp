/*
 * Holds what the battle cameras share: a timed blend from one view to another, positions and
 * headings of targets, and checked reads for a saved camera section. BeginTransition stores the
 * old eye and target with a start tick, and RunTransition blends one frame from them towards the
 * camera's own view. Both take their time from the same replaceable millisecond clock, so
 * exchanging the clock during a blend would make the elapsed time meaningless.
 */
#include "command/GameCamera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/LConfigValue.h"
#include "core/LDetMath.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/UserProfile.h"

namespace {

uint32_t (*s_milliseconds)() = nullptr;
float (*s_realSeconds)() = nullptr;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void SetGameCameraClocks(uint32_t (*milliseconds)(), float (*realSeconds)()) {
    s_milliseconds = milliseconds;
    s_realSeconds = realSeconds;
}

uint32_t GameCameraMilliseconds() { return s_milliseconds ? s_milliseconds() : LTimeMilliseconds(); }

float GameCameraRealSeconds() { return s_realSeconds ? s_realSeconds() : GameClockGetRealElapsed(); }

float ScaleByExp(float value, float exponent) {
    // In double, with the exponent far beyond float's range held back, so
    // neither an overflow nor an underflow to 0 reaches the float.
    const double scaled = double(value) * std::exp(std::clamp(double(exponent), -400.0, 400.0));
    // The clamp works on the double, before the narrowing: a value of 1 with exponent 1000 becomes
    // e^400 and comes out as FLT_MAX, not infinity.
    return static_cast<float>(std::clamp(scaled, double(FLT_MIN), double(FLT_MAX)));
}

GameCamera::GameCamera() = default;

void GameCamera::BeginTransition(const Vector3& fromEye, const Vector3& fromTarget) {
    m_transitionEye = fromEye;
    m_transitionTarget = fromTarget;
    m_transitionStart = GameCameraMilliseconds();
    m_transitionActive = 1;
}

bool GameCamera::ToggleShipDescription() {
    m_shipDescription = m_shipDescription ? 0 : 1;
    return m_shipDescription != 0;
}

// The end of the blend is read anew each frame, so a camera that moves meanwhile is still reached
// without a jump when the flag clears.
void GameCamera::RunTransition(Quarn3D_Camera& node) {
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps past its 32
    // bits.
    const uint32_t elapsed = GameCameraMilliseconds() - m_transitionStart;
    // The factor is 1/750 per millisecond, so 375 ms gives t = 0.5.
    const float t = static_cast<float>(elapsed) * 0.0013333333f;
    if (t >= 1.0f) {
        m_transitionActive = 0;
        return;
    }
    const Vector3 eye = m_transitionEye + (GetEyePosition() - m_transitionEye) * t;
    const Vector3 target = m_transitionTarget + (GetTargetPosition() - m_transitionTarget) * t;
    const Vector3 dir = target - eye;
    Matrix34 m;
    if (std::fabs(dir.x) + std::fabs(dir.y) + std::fabs(dir.z) > 0.0001f) {
        Matrix34LookDirection(m, eye, dir);
    } else {
        // With eye and target almost on one spot there is no direction to look along, so the node
        // keeps its rotation and only its position row moves.
        m = node.GetTransform();
        m.SetRow(3, eye);
    }
    node.SetTransform(m);
}

Vector3 GameCamera::PathPointOrCentre(const char* name, int32_t index) {
    if (name && name[0]) {
        const AiPath* path = AiPath::Find(name);
        // An index outside the path's points falls through to the map centre, as an unknown name
        // does.
        if (path && index >= 0 && index < path->GetPointCount()) return path->GetPoint(index);
    }
    return GameCameraWorld::MapCentre();
}

namespace GameCameraWorld {

Vector3 TargetPosition(const Entity& target) {
    if (const GameObject* o = dynamic_cast<const GameObject*>(&target))
        if (o->IsCraft()) return o->GetPosition();
    return target.GetTransformPosition();
}

float TargetHeading(const Entity& target) {
    const Vector3 f = target.GetMatrix().GetRow(2);
    // Zero points along +z and the angle grows towards +x: a forward of (1, 0, 0) gives a quarter
    // turn.
    return static_cast<float>(LDetMath::Atan2(f.x, f.z));
}

Entity* Lookup(uint32_t handle) { return handle ? GetEntityPointerManager().Lookup(handle) : nullptr; }

Vector3 MapCentre() { return GetTerramap().GetActualCentre(); }

bool EditorMode() { return g_pUserProfile && g_pUserProfile->IsEditorMode(); }

int32_t MapHeightMode() {
    const Transport* transport = Transport::GetWorldTransport();
    const GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
    return setup ? setup->GetMapHeightMode() : 1;
}

float StoredTacticalScale() { return g_pUserProfile ? g_pUserProfile->m_tacticalZoomScale : 1.1f; }

void StoreTacticalScale(float scale) {
    if (g_pUserProfile) g_pUserProfile->m_tacticalZoomScale = scale;
}

}  // namespace GameCameraWorld

namespace GameCameraFile {

// A refused value has already been written to v, so callers must not use it after a false return.
bool ReadFloat(FileReader& r, float& v) { return FileReadFloat(r, v) && std::isfinite(v); }

bool ReadVector(FileReader& r, Vector3& v) { return FileReadVector(r, v) && Finite(v); }

bool ReadMatrix(FileReader& r, Matrix34& m) {
    if (!FileReadMatrix(r, m)) return false;
    for (int row = 0; row < 4; ++row)
        if (!Finite(m.GetRow(row))) return false;
    return true;
}

bool ReadHandle(FileReader& r, uint32_t& handle) {
    int32_t value = 0;
    if (!FileReadLong(r, value)) return false;
    // Handles travel as signed 32-bit values; the casts keep the bit pattern, so 0xFFFFFFFF is
    // stored as -1 and comes back whole.
    handle = static_cast<uint32_t>(value);
    return true;
}

bool WriteHandle(FileWriter& w, uint32_t handle, const char* key) {
    return FileWriteLong(w, static_cast<int32_t>(handle), key);
}

}  // namespace GameCameraFile
