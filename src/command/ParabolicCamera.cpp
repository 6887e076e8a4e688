/*
 * Keeps a camera that looks at a point of interest from an eye derived from height, rotation and
 * focus. Recompute builds the matrix from these; looking at something and zooming go through it,
 * while Pan shifts matrix and point together without a rebuild. Update only hands the finished
 * matrix to the scene node. Reset and GameOpenPreLoad set fields alone, so the view follows only
 * after the next Recompute.
 */
#include "command/ParabolicCamera.h"

#include <algorithm>
#include <cmath>

#include "core/LDetMath.h"
#include "object/Entity.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"

namespace {

constexpr int32_t kDeepSpace = 2;

// A rotation of 0 points along +z, a quarter turn along +x.
Vector3 Heading(float rotation) { return Vector3(LDetMath::SinF(rotation), 0.0f, LDetMath::CosF(rotation)); }

}  // namespace

ParabolicCamera::ParabolicCamera()
    : m_height(OVERVIEW_INIT_HEIGHT), m_rotation(OVERVIEW_INIT_ROTATION), m_focus(OVERVIEW_PARABOLA_FOCUS) {}

ParabolicCamera& GetParabolicCamera() {
    static ParabolicCamera* s_camera = new ParabolicCamera();
    return *s_camera;
}

void ParabolicCamera::GameOpenPreLoad() { m_interest = GameCameraWorld::MapCentre(); }

bool ParabolicCamera::Update(Quarn3D_Camera* node) {
    if (node) node->SetTransform(m_cameraMatrix);
    return true;
}

void ParabolicCamera::Recompute() {
    const float h = m_height;
    const float r = m_rotation;
    m_up = Heading(r);
    Vector3 eye;
    if (GameCameraWorld::MapHeightMode() == kDeepSpace) {
        // Keeps the eye at least 20 above the point, so the look direction cannot shrink to
        // nothing or turn upwards.
        if (m_height - m_interest.y < 20.0f) m_height = m_interest.y + 20.0f;
        eye = Vector3(m_interest.x, m_height, m_interest.z);
    } else {
        // The eye stands h high and sqrt(focus * h) behind the point, with d the slant length of
        // that triangle. A focus of 100 and a height of 400 give a run of 200 and a d of about
        // 447, so the view flattens as the camera comes down.
        const double run = std::sqrt(double(m_focus) * h);
        const double e = LDetMath::Atan2(h, run);
        const double d = std::sqrt((double(m_focus) + h) * h);
        const double ce = LDetMath::Cos(e);
        eye = Vector3(static_cast<float>(m_interest.x - ce * LDetMath::Sin(r) * d),
                      static_cast<float>(LDetMath::Sin(e) * d),
                      static_cast<float>(m_interest.z - ce * LDetMath::Cos(r) * d));
    }
    Matrix34LookDirection(m_cameraMatrix, eye, m_interest - eye);
}

void ParabolicCamera::Reset() {
    m_transitionActive = 0;
    m_shipDescription = 0;
    m_focus = OVERVIEW_PARABOLA_FOCUS;
    m_height = OVERVIEW_INIT_HEIGHT;
    m_rotation = OVERVIEW_INIT_ROTATION;
}

void ParabolicCamera::LookAtPoint(const Vector3& point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.z)) return;
    // The point's own height is ignored in favour of the map's lowest level, which is why only x
    // and z are checked above.
    m_interest = Vector3(point.x, GetTerramap().minY, point.z);
    m_followed = 0;
    Recompute();
}

void ParabolicCamera::LookAtObject(Entity* object) {
    if (!object) return;
    const Vector3 p = object->GetTransformPosition();
    LookAtPoint(p);
    // Has to follow LookAtPoint, which clears the followed handle.
    m_followed = object->GetHandle();
    m_interest.y = p.y;
}

void ParabolicCamera::LookAtPathPoint(const char* name, int32_t index) {
    m_followed = 0;
    LookAtPoint(PathPointOrCentre(name, index));
}

// dx moves across the heading and dy along it. At rotation 0 they change x and z directly; after a
// quarter turn dy raises x and dx lowers z.
void ParabolicCamera::Pan(float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    m_followed = 0;
    const float k =
        GameCameraWorld::MapHeightMode() == kDeepSpace
            ? SCROLL_COEFFICIENT / OVERVIEW_INIT_HEIGHT * 1.25f
            : SCROLL_COEFFICIENT / (OVERVIEW_INIT_HEIGHT + std::fabs(OVERVIEW_INIT_HEIGHT - m_height));
    const Terramap& area = GetTerramap();
    const float x = std::clamp(m_interest.x + k * (dx * m_up.z + dy * m_up.x), area.minX, area.maxX);
    const float z = std::clamp(m_interest.z + k * (dy * m_up.z - dx * m_up.x), area.minZ, area.maxZ);
    // Taken from the clamped position, so at the map's edge the eye stops together with the point
    // and the viewing angle is kept.
    const Vector3 move(x - m_interest.x, 0.0f, z - m_interest.z);
    m_interest += move;
    m_cameraMatrix.SetRow(3, m_cameraMatrix.GetRow(3) + move);
}

void ParabolicCamera::Zoom(float amount) {
    if (!std::isfinite(amount)) return;
    const Terramap& area = GetTerramap();
    // In deep space the amount is a step of 1000 units, enlarged above the ceiling: at twice maxY
    // an amount of 0.1 climbs 200. Elsewhere it is a proportion, so 0.1 raises a height of 1000 to
    // 1100 before the limits apply.
    if (GameCameraWorld::MapHeightMode() == kDeepSpace) {
        // A map without a positive ceiling has nothing to scale by.
        if (m_height > area.maxY && area.maxY > 0.0f) amount *= m_height / area.maxY;
        m_height = std::clamp(m_height + amount * 1000.0f, area.minY + 500.0f, area.maxY + 20500.0f);
    } else {
        m_height = std::clamp((amount + 1.0f) * m_height, OVERVIEW_MIN_HEIGHT, OVERVIEW_MAX_HEIGHT);
    }
    Recompute();
}

Entity* ParabolicCamera::GetTargetObject() const { return GameCameraWorld::Lookup(m_followed); }

// Load reads by position, so the order here and there must stay the same.
bool ParabolicCamera::Save(FileWriter& w) const {
    return FileWriteMatrix(w, m_cameraMatrix, "m_cameraMatrix") && FileWriteFloat(w, m_height, "m_height") &&
           FileWriteFloat(w, m_rotation, "m_rotation") && FileWriteFloat(w, m_focus, "m_focus") &&
           FileWriteVector(w, m_interest, "m_interest") && FileWriteVector(w, m_up, "m_up") &&
           GameCameraFile::WriteHandle(w, m_followed, "interestId");
}

bool ParabolicCamera::Load(FileReader& r) {
    m_followed = 0;  // the followed object is not kept across a load
    // Everything is read into locals first, so a short or refused record leaves the view as it
    // was; only the followed object is already cleared.
    Matrix34 matrix;
    float height = 0.0f, rotation = 0.0f, focus = 0.0f;
    Vector3 interest, up;
    uint32_t dropped = 0;
    if (!GameCameraFile::ReadMatrix(r, matrix) || !GameCameraFile::ReadFloat(r, height) ||
        !GameCameraFile::ReadFloat(r, rotation) || !GameCameraFile::ReadFloat(r, focus) ||
        !GameCameraFile::ReadVector(r, interest) || !GameCameraFile::ReadVector(r, up) ||
        !GameCameraFile::ReadHandle(r, dropped))
        return false;
    // Outside deep space the eye's distance is a root of focus and height.
    if (GameCameraWorld::MapHeightMode() != kDeepSpace &&
        (height < OVERVIEW_MIN_HEIGHT || height > OVERVIEW_MAX_HEIGHT || focus < 0.0f))
        return false;
    // The matrix comes from the file as well, so no Recompute is needed.
    m_cameraMatrix = matrix;
    m_height = height;
    m_rotation = rotation;
    m_focus = focus;
    m_interest = interest;
    m_up = up;
    return true;
}
