// A mode that drives the engine camera itself, apart from the game cameras:
// a chase view orbiting a pivot near the focus ship, inertial rotation, a
// look at an object, the focus ship's target or a point, strategic scrolling
// and free flight, with position smoothing, shake and a stack of angles.
//
// Main thread only. Presentation state: nothing here reaches the simulation;
// the shake draws from the free-running generator.
#pragma once

#include <vector>

#include "command/UIMode.h"
#include "core/Matrix34.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "object/Entity.h"

class CameraMode : public UIMode {
public:
    enum Kind : int32_t { CHASE = 0, FORCE, LOOK_OBJECT, LOOK_TARGET, LOOK_POINT, FIXED, FREE };

    explicit CameraMode(StandardContainer* parent);
    ~CameraMode() override;

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;

    // One step of the camera with the inputs of this frame.
    void Step(float dt);
    void SetProperties(const LXMLElement* p);
    void SetKind(int32_t kind);

    // The angles the stick, key and mouse inputs give within the limits
    // (x pitch, y yaw).
    Vector2 StickAngles(const Vector2& stick, const Vector2& keys, const Vector2& mouse) const;
    // The inertial rotation of the force and free kinds.
    void InertialAngles(const Vector2& stick, const Vector2& keys, const Vector2& mouse, float dt);
    // The smoothing switch of one step; returns whether smoothing is on.
    bool UpdateSmoothingSwitch(float dt);
    // The force kind's smoothing rate for the focus ship's speed.
    float ForceSmoothingRate(float speed) const;
    // The fixed kind's zoom on "orthographicWidth".
    void ApplyStrategicZoom(float z);
    // The shake offsets of one step (position, rotation); the clock advances.
    void ShakeStep(float dt, Vector3& position, Vector3& rotation);

    int32_t GetKind() const { return m_kind; }
    float GetOrthographicWidth() const { return m_orthographicWidth; }
    float GetPivotRadius() const { return m_pivotRadius; }
    const Vector3& GetPosition() const { return m_position; }
    const Vector3& GetMinRotation() const { return m_minRotation; }
    const Vector3& GetMaxRotation() const { return m_maxRotation; }
    const Matrix34& GetCameraTransform() const { return m_cameraTransform; }
    const std::vector<Vector3>& GetAngleStack() const { return m_angleStack; }
    EntityHandle GetTargetHandle() const { return m_target; }
    const Vector3& GetLookAtPoint() const { return m_lookAt; }
    float GetPositionSmoothing() const { return m_positionSmoothing; }
    float GetRotationSmoothing() const { return m_rotationSmoothing; }

    // The mouse look's input: the cursor's offset from where the look key
    // went down, nothing inside the dead share of R = screen height x
    // "cfg_analogPct", the unit direction beyond R, in between offset / R.
    static Vector2 MouseLookInput(const Vector2& cursor, const Vector2& anchor, float screenHeight);
    // The mouse delta's input: the move over the frame's seconds, scaled by
    // the free-look sensitivity of the player's controller setting.
    static Vector2 MouseDeltaInput(const Vector2& move, float dt, float sensitivity);
    // What the mouse gives this step (read with the keys and sticks).
    const Vector2& GetMouseInput() const { return m_mouse; }
    float GetMouseZoom() const { return m_mouseZ; }
    void ReadMouse(float dt);

    struct Axis {
        float amplitude = 0.0f, frequency = 0.0f, duration = 0.0f;
    };

private:
    bool OnSetLookAt(UIEvent* event);
    bool OnChangeOffset(UIEvent* event);
    bool OnSetStrategicPosition(UIEvent* event);
    bool OnSetAppliedRotation(UIEvent* event);
    bool OnShake(UIEvent* event);
    bool OnSavePreference(UIEvent* event, bool save);
    void ReadInputs(Vector2& stick, Vector2& zoom, Vector3& keys, float dt);
    void Pivot(class Craft* focus);
    void LookAtStep();
    void LookPointFromAngles(float pitch, float yaw, float roll, bool withFocusFrame);
    void AnglesFromView();
    void SmoothAndApply(float dt, float rate);

    int32_t m_kind = CHASE;
    int32_t m_targetingStick = 0;
    int32_t m_zoomStick = -1;
    float m_orthographicWidth = 30000.0f;
    Vector3 m_rotOffset = Vector3Zero, m_minRotation = Vector3Zero, m_maxRotation = Vector3Zero;
    float m_deadZone = 0.0f;
    Vector3 m_position{0.0f, 0.3f, 0.0f};
    float m_rotationSmoothing = 3.0f, m_positionSmoothing = 3.0f;
    Vector2 m_speedBounds{0.0f, 100.0f}, m_smoothingBounds{3.0f, 10.0f};
    float m_pivotRadius = 0.0f;
    Vector2 m_pivotRadiusBounds{0.0f, 0.0f};
    float m_force = 1.0f, m_friction = 0.5f, m_maxSpeed = 1.0f;
    float m_moveSpeed = 100.0f, m_zoomSpeed = 100.0f;
    float m_distToUse = 250.0f, m_distToStop = 5.0f, m_distToStartTime = 50.0f;

    EntityHandle m_target = 0;
    Vector3 m_lookAt = Vector3Zero;
    Vector2 m_rate{0.0f, 0.0f};  // pitch, yaw
    std::vector<Vector3> m_angleStack;
    Axis m_shake[6];  // position x y z, rotation x y z
    float m_shakeClock = 0.0f;
    bool m_mouseLookHeld = false;
    Vector2 m_mouseAnchor{0.0f, 0.0f};
    Vector2 m_mouse{0.0f, 0.0f};
    float m_mouseZ = 0.0f;
    Matrix34 m_cameraTransform = Matrix34Identity;
    const int32_t* m_keys[12] = {};
    const int32_t* m_wheel = nullptr;
};

// Once a frame from the game loop with the real clock's seconds: the step of
// the camera mode registered during this frame's interface update, with the
// real time since the last call; false (the game cameras drive the view)
// when none registered.
bool CameraModeFrame(float realNow);
// The mode registered so far this frame (tests).
CameraMode* GetFrameCameraMode();
// The shared pivots and smoothing switches (what the smoothing step reads).
void SetCameraPivots(const Vector3& pivot, const Vector3& smoothed);
void SetCameraTransition(bool on);
bool IsCameraTransition();
bool IsCameraSmoothing();
float GetCameraSmoothTimer();
// The chase camera's current orbit distance (the space dust's radius while
// there is no focus craft).
float GetCameraChaseDistance();
// Forgets the shared camera state (a game opens or closes).
void ResetCameraModeState();
// Registers the camera, movement, energy distribution and enemy targeting
// modes with the element factory.
void RegisterCameraModeElements();
