/*
 * Keeps a target, an eye and a zoom distance in step with one view matrix, whose row 2 is forward
 * and row 3 the eye. Reset and the LookAt calls place the eye first and build the matrix from it;
 * Rotate and Zoom take the direction from the matrix and put the eye behind the target. Update
 * hands the matrix to the scene camera unless a transition is running, and Pan, Rotate and Zoom do
 * nothing during one.
 */
#include "command/MapCamera.h"

#include <algorithm>
#include <cmath>

#include "object/ControlInterface.h"
#include "object/Entity.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {

Matrix34 LookFrame(const Vector3& eye, const Vector3& target) {
    Matrix34 m;
    Matrix34LookDirection(m, eye, target - eye);
    return m;
}

// The horizontal part of a row, as a unit vector (zero when it is vertical).
Vector3 Horizontal(const Vector3& v) { return Vector3Normalized(Vector3(v.x, 0.0f, v.z)); }

}  // namespace

MapCamera::MapCamera() = default;

MapCamera& GetMapCamera() {
    // Built on first use and never deleted, so the reference stays valid until the process ends.
    static MapCamera* s_camera = new MapCamera();
    return *s_camera;
}

bool MapCamera::Update(Quarn3D_Camera* node) {
    if (!node) return true;
    if (m_transitionActive)
        RunTransition(*node);
    else
        node->SetTransform(m_matrix);
    return true;
}

void MapCamera::Reset() {
    m_zoomDistance = 12000.0f;
    m_transitionActive = 0;
    m_targetHandle = 0;
    m_target = GameCameraWorld::MapCentre();
    // This is LookAtPoint's offset for a zoom of 12000: 0.5 x 12000 up and 0.6427876 x 12000 back
    // along z.
    m_eye = m_target + Vector3(0.0f, 6000.0f, -7713.4507f);
    m_matrix = LookFrame(m_eye, m_target);
    m_shipDescription = 1;  // the map shows ship descriptions by default
}

void MapCamera::LookAtPoint(const Vector3& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return;
    m_target = point;
    m_eye = point + Vector3(0.0f, 0.5f * m_zoomDistance, -0.6427876f * m_zoomDistance);
    m_matrix = LookFrame(m_eye, m_target);
}

void MapCamera::LookAtObject(Entity* object) {
    if (!object) return;
    LookAtPoint(object->GetTransformPosition());
    // LookAtPoint leaves the handle alone, so it is set here; the position itself is read once, at
    // the call.
    m_targetHandle = object->GetHandle();
}

void MapCamera::LookAtPathPoint(const char* name, int32_t index) {
    LookAtPoint(PathPointOrCentre(name, index));
    m_targetHandle = 0;
}

// Inputs are fractions of the zoom distance, so a pan covers the same share of the view at any
// zoom: dx 0.01 at 12000 moves 120 units. The flattened rows keep the camera's slant out of the
// movement.
void MapCamera::Pan(float dx, float dy) {
    if (m_transitionActive || !std::isfinite(dx) || !std::isfinite(dy)) return;
    const Vector3 h = Horizontal(m_matrix.GetRow(0));
    const Vector3 f = Horizontal(m_matrix.GetRow(2));
    const Vector3 before = m_target;
    m_target += h * (dx * m_zoomDistance) + f * (dy * m_zoomDistance);
    GetTerramap().Clamp(m_target, true);
    m_eye += m_target - before;  // only as far as the clamped target moved
    m_matrix.SetRow(3, m_eye);
    // The target is now a free point, no longer the object it was taken from.
    m_targetHandle = 0;
}

void MapCamera::Rotate(float dx, float dy) {
    if (m_transitionActive || !std::isfinite(dx) || !std::isfinite(dy)) return;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    Matrix34GetEulerAngles(m_matrix, pitch, yaw, roll);
    yaw = static_cast<float>(WrapAngleTwoPi(yaw + dx * 0.02f));
    pitch = static_cast<float>(WrapAnglePi(pitch - dy * 0.02f));
    // Yaw may go all the way round, but pitch stops at about 85.5 degrees, short of the vertical
    // where yaw loses its meaning.
    pitch = std::clamp(pitch, -kPitchLimit, kPitchLimit);
    Matrix34SetRotationEuler(m_matrix, pitch, yaw, roll);
    PlaceEyeBehindTarget();
}

void MapCamera::Zoom(float amount) {
    if (m_transitionActive || !std::isfinite(amount)) return;
    m_zoomDistance = ScaleByExp(m_zoomDistance, amount);
    if (!GameCameraWorld::EditorMode()) m_zoomDistance = std::clamp(m_zoomDistance, kMinZoom, kMaxZoom);
    PlaceEyeBehindTarget();
}

// Reads forward from the matrix, so any new rotation must be in place before the call. With the
// target at the origin, forward (0, -0.6, 0.8) and zoom 10000, the eye lands at (0, 6000, -8000).
void MapCamera::PlaceEyeBehindTarget() {
    m_eye = m_target - m_matrix.GetRow(2) * m_zoomDistance;
    m_matrix.SetRow(3, m_eye);
}

Entity* MapCamera::GetTargetObject() const { return GameCameraWorld::Lookup(m_targetHandle); }

// The field order is the file format: Load reads matrix, eye, target, handle and zoom in this same
// order.
bool MapCamera::Save(FileWriter& w) const {
    return FileWriteMatrix(w, m_matrix, "matrix") && FileWriteVector(w, m_eye, "vPos") &&
           FileWriteVector(w, m_target, "vTarget") &&
           GameCameraFile::WriteHandle(w, m_targetHandle, "idTarget") &&
           FileWriteFloat(w, m_zoomDistance, "zoomDist");
}

bool MapCamera::Load(FileReader& r) {
    Matrix34 matrix;
    Vector3 eye, target;
    uint32_t handle = 0;
    float zoom = 0.0f;
    if (!GameCameraFile::ReadMatrix(r, matrix) || !GameCameraFile::ReadVector(r, eye) ||
        !GameCameraFile::ReadVector(r, target) || !GameCameraFile::ReadHandle(r, handle) ||
        !GameCameraFile::ReadFloat(r, zoom))
        return false;
    // A zoom of 0 or less puts the eye on or past its target: refused.
    if (!(zoom > 0.0f)) return false;
    // Members change only after every read and the zoom test have passed, so a failed load leaves
    // the current view whole. The test's negated form also refuses a NaN zoom.
    m_matrix = matrix;
    m_eye = eye;
    m_target = target;
    m_targetHandle = handle;
    m_zoomDistance = zoom;
    return true;
}
