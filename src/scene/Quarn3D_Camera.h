// The camera node: camera and view matrices, a projection into normalised
// screen coordinates (0..1 across, 0..1 down) and the device's own
// projection, frustum planes in camera space, sphere culling, projections to
// the screen, screen rays back into the world, and debug and interface lines
// drawn in world or screen space. The first camera made becomes the
// engine's current camera.
// Threads: the main thread. State: presentation only; the game's camera
// modes write the fields directly and call UpdateProjection.
#pragma once

#include <cstdint>

#include "core/Matrix44.h"
#include "core/Plane.h"
#include "scene/Quarn3D_Node.h"
#include "core/Rect2f.h"
#include "core/Sphere.h"
#include "core/Vector2.h"

extern float cfg_CameraFOV;

// One end of a screen-space line: pixels, depth and reciprocal depth.
struct Quarn3D_ScreenLinePoint {
    float x, y, depth, rhw;
};

// Where the camera's lines go: count points, two per segment, in a packed
// colour. The default hands them to the device's screen-line drawing; a
// tool or test may watch them instead (null restores the default).
using Quarn3D_ScreenLineSink = void (*)(const Quarn3D_ScreenLinePoint* points, int count, uint32_t colour);
void Quarn3D_SetScreenLineSink(Quarn3D_ScreenLineSink sink);

class Quarn3D_Camera : public Quarn3D_Node {
public:
    // SphereInFrustum results.
    enum : int { INSIDE = 0, OUTSIDE = 1, INTERSECTING = 2 };

    Quarn3D_Camera(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
    ~Quarn3D_Camera() override;

    int32_t GetNodeType() const override { return QUARN3D_NODE_CAMERA; }
    // The camera matrix is the node's scaled local matrix (parents are not
    // applied); the view and view-projection follow. The device matrices do not.
    void SetTransform(const Matrix34& matrix) override;

    void UpdateProjection();
    void SetNearPlane(float nearZ);
    void SetFarPlane(float farZ);
    // The aspect follows; the projection is not rebuilt here. A zero or
    // negative width or height keeps the aspect it had.
    void SetViewport(const Rect2f& viewport);
    void SetViewportToDevice();
    const Rect2f& GetViewport() const { return m_viewport; }
    Vector3 GetPosition() const { return m_cameraMatrix.GetRow(3); }
    const Matrix34& GetViewMatrix() const { return m_viewMatrix; }

    // 0 inside, 1 outside, 2 intersecting; the centre in camera space.
    int SphereInFrustum(const Vector3& centre, float radius, bool testFar) const;
    Vector2 ProjectToScreen(const Vector3& world) const;
    Vector2 ProjectToSize(const Vector3& world, float width, float height) const;
    // Screen x, y, depth and reciprocal depth of a camera-space point.
    void ProjectCameraSpace(const Vector3& p, float out[4]) const;
    float ProjectedSize(const Vector3& p, float length) const;
    Vector3 ScreenRayToPlane(const Vector2& screen, const Plane& plane, bool* ok, bool allowBehind) const;
    Vector3 ScreenToGroundPlane(const Vector2& screen, float height, const Matrix34& cameraMatrix) const;
    // The distance along the ray to the plane y = height (0 when parallel).
    float ScreenRayToHeight(const Vector2& screen, float height, Vector3& direction) const;

    void DrawLine3D(const Vector3& p0, const Vector3& p1, uint32_t colour, const Rect2f* rect, bool testFar);
    void DrawBox3D(const Vector3& boxMin, const Vector3& boxMax, const Matrix34& m, uint32_t colour);
    void DrawCircle3D(const Vector3& centre, float radius, int segments, uint32_t colour, const Rect2f* rect);
    void DrawLine2D(Vector2 a, Vector2 b, uint32_t colour);
    void DrawCircle2D(const Vector2& centre, float radius, int segments, uint32_t colour, const Rect2f* rect);
    void DrawCircleAtCameraPoint(const Sphere& sphere, int segments, uint32_t colour);
    void DrawCircleAtWorldPoint(const Sphere& sphere, int segments, uint32_t colour);

    // Cameras alive now (the lens-flare lists go with the last).
    static int GetLiveCount();

    Matrix34 m_cameraMatrix = Matrix34Identity;
    Matrix34 m_viewMatrix = Matrix34Identity;
    Matrix44 m_projection;
    Matrix44 m_viewProjection;
    Matrix44 m_deviceProjection;
    Matrix44 m_deviceViewProjection;
    float m_near = 1.0f;
    float m_far = 600.0f;
    float m_fov;
    float m_aspect = 1.0f;  // viewport height / width
    float m_orthoWidth = 0.0f;
    Rect2f m_viewport{0.0f, 0.0f, 50.0f, 50.0f};
    // Top, bottom, right, left; a normal's dot product is positive outside.
    Plane m_sidePlanes[4];
    Plane m_nearPlane;
    Plane m_farPlane;
    int32_t m_serialId = 0;
    bool m_orthographic = false;

private:
    // The point on the near plane under a screen point.
    Vector3 NearPlanePoint(const Vector2& screen) const;
    void ApplyIfCurrent();
};

// Debug drawing of a frame's axes with the engine's current camera: up 50,
// forward 100, right 50 units from the position.
void Quarn3D_DrawAxes(const Matrix34& m);
