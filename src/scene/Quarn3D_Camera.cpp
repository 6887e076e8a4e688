/*
 * Turns a scene node's placement into view and projection matrices and frustum planes, and uses
 * them to cull spheres, project points, cast screen rays and draw debug lines. SetTransform
 * derives the view side and UpdateProjection the lens side; both rebuild m_viewProjection, which
 * the world-space projection and line calls read. That matrix maps the visible volume to 0..w on
 * x, y and z, so clipping tests against 0 and w, and the divided result scales straight to pixels.
 * Boxes, circles and axes break down into single lines, which end in one replaceable sink. The
 * live count, serial counter and sink are plain statics shared by all cameras, without a lock.
 */
#include "scene/Quarn3D_Camera.h"

#include <cmath>

#include "core/LConfigValue.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Log.h"
#include "scene/Quarn3D_LensFlare.h"
#include "scene/Quarn3D_PlaneClip.h"

// Vertical field of view in radians (45 degrees), copied into m_fov when a camera is constructed.
LCONFIG_DEFINE_FLOAT(cfg_CameraFOV, 0.7853982f, false);

namespace {

int s_liveCameras = 0;
int32_t s_nextSerialId = 0;

// The device's screen-space lines in the packed colour's red, green and blue.
void DeviceScreenLines(const Quarn3D_ScreenLinePoint* points, int count, uint32_t colour) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_device) return;
    // The top byte is dropped: 0xFF00FF00 becomes (0, 1, 0).
    const Quarn3D_Color c(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                          float(colour & 0xFF) / 255.0f);
    engine->m_device->DrawScreenLines(points, c, count);
}

Quarn3D_ScreenLineSink s_lineSink = &DeviceScreenLines;

// Compared with differences taken over the eye-to-near-plane step, not over a unit direction, so
// its effective angle depends on the near distance.
constexpr double kParallel = 0.00001;
constexpr float kTwoPi = 6.2831855f;
// The x87 rounding field for "towards plus infinity".
constexpr uint32_t kRoundUp = 0x800;

// Sums in double so that the near-parallel tests and the ray divisions lose less to cancellation.
double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The plane has d = 0 and so passes through the eye; SphereInFrustum relies on this and leaves d
// out of its distances.
Plane NormalPlane(float x, float y, float z) {
    const Vector3 n = Vector3Normalized(Vector3(x, y, z));
    return Plane(n.x, n.y, n.z, 0.0f);
}

Quarn3D_GraphicsEngine* Engine() { return Quarn3D_GraphicsEngine::Get(); }

}  // namespace

// Null restores the device sink, so s_lineSink is never null and the draw calls use it without a
// check.
void Quarn3D_SetScreenLineSink(Quarn3D_ScreenLineSink sink) { s_lineSink = sink ? sink : &DeviceScreenLines; }

int Quarn3D_Camera::GetLiveCount() { return s_liveCameras; }

Quarn3D_Camera::Quarn3D_Camera(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name)
    : Quarn3D_Node(database, parent, name, true), m_fov(cfg_CameraFOV) {
    m_nearPlane = Plane(0.0f, 0.0f, -1.0f, m_near);
    m_farPlane = Plane(0.0f, 0.0f, 1.0f, m_far);
    m_serialId = s_nextSerialId++;
    // The first camera made while the engine has none becomes current. Doing this before the two
    // calls below lets UpdateProjection reach the device and SetTransform publish the view matrix.
    if (Quarn3D_GraphicsEngine* engine = Engine(); engine && !engine->m_camera) engine->SetCamera(this);
    UpdateProjection();
    SetTransform(Matrix34Identity);
    ++s_liveCameras;
    RefreshParentMasks();
}

Quarn3D_Camera::~Quarn3D_Camera() {
    // The engine holds a plain pointer to its current camera, so it must be cleared before this
    // object goes away.
    if (Quarn3D_GraphicsEngine* engine = Engine(); engine && engine->m_camera == this)
        engine->SetCamera(nullptr);
    // The last camera to go releases the shared camera globals, so every constructor's increment
    // must stay paired with this decrement.
    if (--s_liveCameras == 0) Quarn3D_ReleaseCameraGlobals();
}

// Reads the placement back from the node before inverting it. The inverse is the orthonormal one,
// so the matrix must be a rotation and translation without scale. m_viewProjection is then rebuilt
// from the stored m_projection.
void Quarn3D_Camera::SetTransform(const Matrix34& matrix) {
    Quarn3D_Node::SetTransform(matrix);
    m_cameraMatrix = GetTransform();
    Matrix34InverseOrthonormal(m_viewMatrix, m_cameraMatrix);
    Matrix44 view;
    Matrix34ToD3DMatrix(view, m_viewMatrix);
    Matrix44Multiply(m_viewProjection, view, m_projection);
    // The node walk forms world-view matrices with the current camera's view.
    if (Quarn3D_GraphicsEngine* engine = Engine(); engine && engine->m_camera == this)
        Quarn3D_Scene().cameraView = m_viewMatrix;
}

void Quarn3D_Camera::UpdateProjection() {
    Matrix44 p;
    if (!m_orthographic) {
        // With T = tan(fov / 2), 1 / h is 2T and 0.5 / h is T. A camera-space point gets w = 2Tz
        // and x = aspect * x + Tz, so x / w is 0.5 on the axis and reaches 0 and 1 at the
        // frustum's sides. The -1 for y puts 0 at the top.
        const double h = 0.5 / std::tan(double(m_fov) * 0.5);
        const double q = double(m_far) / ((double(m_far) - m_near) * h);
        p.m[0][0] = m_aspect;
        p.m[1][1] = -1.0f;
        p.m[2][0] = float(0.5 / h);
        p.m[2][1] = float(0.5 / h);
        // Depth is q * (z - near), which after division by w gives 0 at the near plane and 1 at
        // the far plane; far must differ from near.
        p.m[2][2] = float(q);
        p.m[2][3] = float(1.0 / h);
        p.m[3][2] = float(-q * m_near);
        // m_aspect is height over width, while this call takes width over height, hence the
        // reciprocal: 0.75 becomes 1.333.
        m_deviceProjection = Quarn3D_MatrixPerspectiveFovLH(m_fov, 1.0f / m_aspect, m_near, m_far);
    } else {
        const float w = m_orthoWidth;
        const float h = w * m_aspect;
        // w stays 1 here, so the 0.5 offsets alone centre the picture: x runs from 0 at -w/2 to 1
        // at +w/2, and y from 0 at +h/2 to 1 at -h/2.
        p.m[0][0] = float(1.0 / w);
        p.m[1][1] = float(-1.0 / h);
        p.m[2][2] = float(1.0 / (double(m_far) - m_near));
        p.m[3][0] = 0.5f;
        p.m[3][1] = 0.5f;
        p.m[3][3] = 1.0f;
        m_deviceProjection = Quarn3D_MatrixOrthoLH(w, h, m_near, m_far);
    }
    m_projection = p;
    Matrix44 view;
    Matrix34ToD3DMatrix(view, m_viewMatrix);
    Matrix44Multiply(m_viewProjection, view, m_projection);
    Matrix44Multiply(m_deviceViewProjection, view, m_deviceProjection);

    // t is half the near plane's height and ta half its width. The normals point out of the
    // frustum: the first gives near * y - t * z, which is positive above the top edge. The order
    // is top, bottom, right, left.
    const float t = float(double(m_near) * std::tan(double(m_fov) * 0.5));
    const float ta = float(double(t) / m_aspect);
    m_sidePlanes[0] = NormalPlane(0.0f, m_near, -t);
    m_sidePlanes[1] = NormalPlane(0.0f, -m_near, -t);
    m_sidePlanes[2] = NormalPlane(m_near, 0.0f, -ta);
    m_sidePlanes[3] = NormalPlane(-m_near, 0.0f, -ta);
    m_nearPlane = Plane(0.0f, 0.0f, -1.0f, m_near);
    m_farPlane = Plane(0.0f, 0.0f, 1.0f, m_far);
    ApplyIfCurrent();
}

// Only the engine's current camera is handed to the device; changes to another camera stay in its
// own fields.
void Quarn3D_Camera::ApplyIfCurrent() {
    Quarn3D_GraphicsEngine* engine = Engine();
    if (engine && engine->m_camera == this && engine->m_device) engine->m_device->SetCamera(this);
}

// The near distance must be above zero and below the far one: at zero the four side normals
// collapse to zero vectors, and at equality the depth scale divides by zero.
void Quarn3D_Camera::SetNearPlane(float nearZ) {
    m_near = nearZ;
    UpdateProjection();
}

void Quarn3D_Camera::SetFarPlane(float farZ) {
    m_far = farZ;
    UpdateProjection();
}

// m_aspect is height over width, 0.75 for 640 x 480. An empty viewport is still stored, but the
// previous aspect stays.
void Quarn3D_Camera::SetViewport(const Rect2f& viewport) {
    m_viewport.x = viewport.x;
    m_viewport.y = viewport.y;
    m_viewport.width = viewport.width;
    m_viewport.height = viewport.height;
    // An empty or negative viewport has no aspect: an infinite, NaN or
    // negative one would poison every projection made from it.
    if (viewport.width > 0.0f && viewport.height > 0.0f)
        m_aspect = float(double(viewport.height) / viewport.width);
    ApplyIfCurrent();
}

void Quarn3D_Camera::SetViewportToDevice() {
    Quarn3D_GraphicsEngine* engine = Engine();
    if (!engine || !engine->m_device) return;
    SetViewport(Rect2f(0.0f, 0.0f, float(engine->m_device->m_backBufferWidth),
                       float(engine->m_device->m_backBufferHeight)));
}

// The centre is in camera space. The test is conservative: a sphere just off a frustum edge can
// pass every single plane and be reported as INTERSECTING although it lies outside.
int Quarn3D_Camera::SphereInFrustum(const Vector3& c, float r, bool testFar) const {
    if (c.z + r < m_near) return OUTSIDE;
    if (testFar && c.z - r > m_far) return OUTSIDE;
    if (m_orthographic) {
        const float a = m_orthoWidth / 2.0f;
        const float b = m_orthoWidth * m_aspect / 2.0f;
        if (c.x + r < -a || c.y + r < -b || c.x - r > a || c.y - r > b) return OUTSIDE;
        if (c.x - r < -a || c.y - r < -b || c.x + r > a || c.y + r > b) return INTERSECTING;
        return INSIDE;
    }
    // Signed distances to the outward side planes. All four are kept because INSIDE can be decided
    // only after none of them has rejected the sphere.
    double d[4];
    for (int i = 0; i < 4; ++i) {
        const Plane& p = m_sidePlanes[i];
        d[i] = double(c.x) * p.a + double(c.y) * p.b + double(c.z) * p.c;
        if (d[i] > r) return OUTSIDE;
    }
    // Also catches spheres beyond the far plane when testFar is off: they are kept, but never
    // reported as INSIDE.
    if (c.z - r < m_near || c.z + r > m_far) return INTERSECTING;
    for (double di : d)
        if (di > -r) return INTERSECTING;
    return INSIDE;
}

// Ratios 0 and 1 land on the first and last pixel, hence width - 1: in a 640 wide viewport at x =
// 0, the centre is 319.5. In perspective the point must lie in front of the camera, since w is
// proportional to its depth.
Vector2 Quarn3D_Camera::ProjectToScreen(const Vector3& world) const {
    float h[4];
    Matrix44TransformPoint(h, world, m_viewProjection);
    return Vector2(float((double(m_viewport.width) - 1.0) * h[0] / h[3] + m_viewport.x),
                   float((double(m_viewport.height) - 1.0) * h[1] / h[3] + m_viewport.y));
}

Vector2 Quarn3D_Camera::ProjectToSize(const Vector3& world, float width, float height) const {
    float h[4];
    Matrix44TransformPoint(h, world, m_viewProjection);
    return Vector2(float((double(width) - 1.0) * h[0] / h[3]), float((double(height) - 1.0) * h[1] / h[3]));
}

// Fills x and y in pixels, then depth, then 1 / w. In perspective w is 2 * tan(fov / 2) * z, so
// the last value is proportional to 1 / z but not equal to it.
void Quarn3D_Camera::ProjectCameraSpace(const Vector3& p, float out[4]) const {
    float h[4];
    Matrix44TransformPoint(h, p, m_projection);
    out[0] = float((double(m_viewport.width) - 1.0) * h[0] / h[3] + m_viewport.x);
    out[1] = float((double(m_viewport.height) - 1.0) * h[1] / h[3] + m_viewport.y);
    out[2] = float(double(h[2]) / h[3]);
    out[3] = float(1.0 / h[3]);
}

// Only p.z matters. The subtraction cancels the centring offset and the viewport origin, leaving
// the pixel width of the length at that depth. With a width of 641, aspect 0.75, 45 degrees and z
// = 100, a length of 10 gives about 57.9.
float Quarn3D_Camera::ProjectedSize(const Vector3& p, float length) const {
    float a[4], b[4];
    ProjectCameraSpace(Vector3(length, 0.0f, p.z), a);
    ProjectCameraSpace(Vector3(0.0f, 0.0f, p.z), b);
    return a[0] - b[0];
}

// Maps the pixel to -1..1 with y up, scales by the near plane's half extents and moves along the
// camera's world axes. In a 640 x 480 viewport, (320, 120) gives xn = 0 and yn = 0.5, halfway from
// the centre to the top edge.
Vector3 Quarn3D_Camera::NearPlanePoint(const Vector2& s) const {
    const double xn = 2.0 * s.x / m_viewport.width - 1.0;
    const double yn = 1.0 - 2.0 * s.y / m_viewport.height;
    const double t = double(m_near) * std::tan(double(m_fov) * 0.5);
    const float kr = float(t * xn / m_aspect), ku = float(t * yn);
    const Vector3 right = m_cameraMatrix.GetRow(0), up = m_cameraMatrix.GetRow(1),
                  forward = m_cameraMatrix.GetRow(2), position = m_cameraMatrix.GetRow(3);
    return Vector3(float(position.x + double(kr) * right.x + double(ku) * up.x + double(m_near) * forward.x),
                   float(position.y + double(kr) * right.y + double(ku) * up.y + double(m_near) * forward.y),
                   float(position.z + double(kr) * right.z + double(ku) * up.z + double(m_near) * forward.z));
}

Vector3 Quarn3D_Camera::ScreenRayToPlane(const Vector2& screen, const Plane& plane, bool* ok,
                                         bool allowBehind) const {
    // Cleared first so that both early returns report failure; they return the zero vector, which
    // only ok tells apart from a real hit at the origin.
    if (ok) *ok = false;
    const Vector3 position = GetPosition();
    const Vector3 q = NearPlanePoint(screen);
    const Vector3 n(plane.a, plane.b, plane.c);
    const double u = Dot(position - q, n);
    if (std::fabs(u) < kParallel) return Vector3Zero;
    // k counts eye-to-near-plane steps, so 1 is the near plane and a negative value lies behind
    // the eye. With the eye 10 above the plane y = 0 and the near point one unit lower, u is 1 and
    // k is 10.
    const double k = (Dot(n, position) + plane.d) / u;
    if (k < 0.0 && !allowBehind) return Vector3Zero;
    if (ok) *ok = true;
    const Vector3 d = q - position;
    return Vector3(float(position.x + k * d.x), float(position.y + k * d.y), float(position.z + k * d.z));
}

// Works from the placement m passed in, not from the camera's own. The orthographic branch applies
// the offsets along world x and z from m's origin, without m's rotation.
Vector3 Quarn3D_Camera::ScreenToGroundPlane(const Vector2& s, float height, const Matrix34& m) const {
    const double xn = 2.0 * s.x / m_viewport.width - 1.0;
    const double yn = 1.0 - 2.0 * s.y / m_viewport.height;
    const Vector3 o = m.GetRow(3);
    if (m_orthographic)
        return Vector3(float(o.x + xn * m_orthoWidth * 0.5), height,
                       float(o.z + yn * m_orthoWidth * m_aspect * 0.5));
    const double t = double(m_near) * std::tan(double(m_fov) * 0.5);
    Vector3 v;
    Matrix34::TransformPoint(v, Vector3(float(t * xn / m_aspect), float(t * yn), m_near), m);
    if (std::fabs(double(o.y) - v.y) < kParallel) return Vector3(0.0f, height, 0.0f);
    // With the eye at 10, the near point at 9 and height 2, k is 8. Unlike in ScreenRayToPlane, a
    // negative k is not refused, so a height behind the eye still yields a point.
    const double k = (double(o.y) - height) / (double(o.y) - v.y);
    return Vector3(float(o.x + k * (double(v.x) - o.x)), float(o.y + k * (double(v.y) - o.y)),
                   float(o.z + k * (double(v.z) - o.z)));
}

// Returns the distance along the unit direction, negative when the height lies behind the eye. The
// direction is written even for a level ray, which returns 0.
float Quarn3D_Camera::ScreenRayToHeight(const Vector2& screen, float height, Vector3& direction) const {
    const Vector3 position = GetPosition();
    const Vector3 q = NearPlanePoint(screen);
    const Vector3 d = q - position;
    direction = Vector3Normalized(d);
    if (std::fabs(double(position.y) - q.y) < kParallel) return 0.0f;
    return float((double(position.y) - height) / (double(position.y) - q.y) * d.Length());
}

namespace {

// A point is inside when x, y and z each lie in 0..w, matching the projection built above. Testing
// before the divide keeps the result meaningful for points behind the eye.
uint32_t Outcode(const Quarn3D_HomogeneousPoint& p, bool testFar) {
    uint32_t c = 0;
    if (p.x < 0.0f) c |= QUARN3D_CLIP_LEFT;
    if (double(p.w) - p.x < 0.0) c |= QUARN3D_CLIP_RIGHT;
    if (p.y < 0.0f) c |= QUARN3D_CLIP_TOP;
    if (double(p.w) - p.y < 0.0) c |= QUARN3D_CLIP_BOTTOM;
    if (p.z < 0.0f) c |= QUARN3D_CLIP_NEAR;
    if (testFar && double(p.w) - p.z < 0.0) c |= QUARN3D_CLIP_FAR;
    return c;
}

}  // namespace

void Quarn3D_Camera::DrawLine3D(const Vector3& p0, const Vector3& p1, uint32_t colour, const Rect2f* /*rect*/,
                                bool testFar) {
    Quarn3D_HomogeneousPoint buffers[2][2];
    float h[4];
    Matrix44TransformPoint(h, p0, m_viewProjection);
    buffers[0][0] = {h[0], h[1], h[2], h[3]};
    Matrix44TransformPoint(h, p1, m_viewProjection);
    buffers[0][1] = {h[0], h[1], h[2], h[3]};
    const uint32_t c0 = Outcode(buffers[0][0], testFar), c1 = Outcode(buffers[0][1], testFar);
    // A shared bit means both ends lie beyond the same plane, so no part of the line can be
    // visible.
    if (c0 & c1) return;
    int current = 0;
    // Clipping must come before the divide, since an end behind the eye has a negative w in
    // perspective. The two rows are the clipper's working space, and current names the row to read
    // afterwards.
    if ((c0 | c1) && Quarn3D_ClipSegmentHomogeneous(buffers, current, c0 | c1) == 0) return;
    Quarn3D_ScreenLinePoint points[2];
    for (int i = 0; i < 2; ++i) {
        const Quarn3D_HomogeneousPoint& p = buffers[current][i];
        points[i] = {float((double(m_viewport.width) - 1.0) * p.x / p.w + m_viewport.x),
                     float((double(m_viewport.height) - 1.0) * p.y / p.w + m_viewport.y),
                     float(double(p.z) / p.w), float(1.0 / p.w)};
    }
    s_lineSink(points, 2, colour);
}

void Quarn3D_Camera::DrawBox3D(const Vector3& lo, const Vector3& hi, const Matrix34& m, uint32_t colour) {
    // Bits 4, 2 and 1 of a corner index choose hi for x, y and z, so corner 5 is (hi.x, lo.y,
    // hi.z). Each edge joins two indices that differ in one bit; changing the bit order means
    // changing this table.
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const Vector3 c((i & 4) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 1) ? hi.z : lo.z);
        Matrix34::TransformPoint(corners[i], c, m);
    }
    for (const auto& e : kEdges) DrawLine3D(corners[e[0]], corners[e[1]], colour, nullptr, true);
}

void Quarn3D_Camera::DrawCircle3D(const Vector3& centre, float radius, int segments, uint32_t colour,
                                  const Rect2f* rect) {
    // The minimum also keeps zero or negative counts out of the division below.
    if (segments < 4) segments = 4;
    const float step = kTwoPi / float(segments);
    const float c = std::cos(step), s = std::sin(step);
    float dx = radius, dz = 0.0f;
    Vector3 previous(centre.x + radius, centre.y, centre.z);
    for (int i = 0; i < segments; ++i) {
        // Turns the offset by one step, so sine and cosine are needed only once. dx must keep its
        // old value until dz is computed, hence nx.
        const float nx = float(double(dx) * c - double(dz) * s);
        dz = float(double(dx) * s + double(dz) * c);
        dx = nx;
        const Vector3 next(centre.x + dx, centre.y, centre.z + dz);
        DrawLine3D(previous, next, colour, rect, true);
        previous = next;
    }
}

void Quarn3D_Camera::DrawLine2D(Vector2 a, Vector2 b, uint32_t colour) {
    // The last pixel is inside: a 640 wide viewport at 0 ends at 639. The strict comparisons in
    // code give a point placed exactly on an edge no bit for that edge, which lets each pass make
    // progress.
    const float xmin = m_viewport.x, xmax = m_viewport.x + m_viewport.width - 1.0f;
    const float ymin = m_viewport.y, ymax = m_viewport.y + m_viewport.height - 1.0f;
    auto code = [&](const Vector2& p) {
        uint32_t c = 0;
        if (p.x < xmin) c |= 1;
        if (p.x > xmax) c |= 2;
        if (p.y < ymin) c |= 4;
        if (p.y > ymax) c |= 8;
        return c;
    };
    uint32_t ca = code(a), cb = code(b);
    // Each pass puts one end on an edge, so four passes per end suffice.
    for (int pass = 0; pass < 16; ++pass) {
        if (!ca && !cb) {
            const Quarn3D_ScreenLinePoint points[2] = {{a.x, a.y, 0.0f, 1.0f}, {b.x, b.y, 0.0f, 1.0f}};
            s_lineSink(points, 2, colour);
            return;
        }
        if (ca & cb) return;
        const bool first = ca != 0;
        const uint32_t c = first ? ca : cb;
        Vector2 p;
        // The divisor cannot be zero: this end is beyond the edge and the other is not, or the
        // shared bit would have returned above. From (0, -10) to (20, 10) with ymin 0, the first
        // end moves to (10, 0).
        if (c & 8) {
            p.y = ymax;
            p.x = float(a.x + (double(p.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
        } else if (c & 4) {
            p.y = ymin;
            p.x = float(a.x + (double(p.y) - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
        } else if (c & 2) {
            p.x = xmax;
            p.y = float(a.y + (double(p.x) - a.x) * (double(b.y) - a.y) / (double(b.x) - a.x));
        } else {
            p.x = xmin;
            p.y = float(a.y + (double(p.x) - a.x) * (double(b.y) - a.y) / (double(b.x) - a.x));
        }
        if (first) {
            a = p;
            ca = code(a);
        } else {
            b = p;
            cb = code(b);
        }
    }
}

void Quarn3D_Camera::DrawCircle2D(const Vector2& centre, float radius, int segments, uint32_t colour,
                                  const Rect2f* /*rect*/) {
    if (segments < 4) segments = 4;
    // The rounding mode stays in force for the whole loop, including the line sink, and is put
    // back at the end; an early return added in between would have to restore it too.
    const uint32_t saved = Quarn3D_SetFPURounding(kRoundUp);
    const float step = kTwoPi / float(segments);
    const float c = std::cos(step), s = std::sin(step);
    float dx = radius, dy = 0.0f;
    Vector2 previous(centre.x + radius, centre.y);
    for (int i = 0; i < segments; ++i) {
        const float nx = float(double(dx) * c - double(dy) * s);
        dy = float(double(dx) * s + double(dy) * c);
        dx = nx;
        const Vector2 next(centre.x + dx, centre.y + dy);
        DrawLine2D(previous, next, colour);
        previous = next;
    }
    Quarn3D_SetFPURounding(saved);
}

// Draws a true screen circle whose radius is the horizontal pixel size at the centre's depth, so
// it approximates the sphere's outline in perspective.
void Quarn3D_Camera::DrawCircleAtCameraPoint(const Sphere& sphere, int segments, uint32_t colour) {
    float p[4];
    ProjectCameraSpace(sphere.centre, p);
    DrawCircle2D(Vector2(p[0], p[1]), ProjectedSize(sphere.centre, sphere.radius), segments, colour, nullptr);
}

void Quarn3D_Camera::DrawCircleAtWorldPoint(const Sphere& sphere, int segments, uint32_t colour) {
    Sphere s = sphere;
    // Only the centre is transformed; the radius carries over because the view matrix has no
    // scale.
    Matrix34::TransformPoint(s.centre, sphere.centre, m_viewMatrix);
    DrawCircleAtCameraPoint(s, segments, colour);
}

// Draws m's rows from its origin: row 0 red, row 1 green, and row 2 blue at twice the length. Any
// scale in m lengthens the lines.
void Quarn3D_DrawAxes(const Matrix34& m) {
    Quarn3D_GraphicsEngine* engine = Engine();
    Quarn3D_Camera* camera = engine ? engine->m_camera : nullptr;
    if (!camera) return;
    const Vector3 o = m.GetRow(3);
    camera->DrawLine3D(o, o + m.GetRow(1) * 50.0f, 0xFF00FF00u, nullptr, true);
    camera->DrawLine3D(o, o + m.GetRow(2) * 100.0f, 0xFF0000FFu, nullptr, true);
    camera->DrawLine3D(o, o + m.GetRow(0) * 50.0f, 0xFFFF0000u, nullptr, true);
}
