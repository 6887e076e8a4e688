// The mode that moves the focus ship with a stick, the keyboard or the
// mouse: direct and rudder steering send direct-control chase orders every
// frame; the absolute, polar, ray-camera and directional kinds move a
// translucent copy of the ship (the movement cursor) to a destination that a
// confirm event turns into a move order.
//
// Main thread only. Presentation state; the world changes only through the
// orders.
#pragma once

#include <string>

#include "command/UIMode.h"
#include "core/Matrix34.h"
#include "core/Vector2.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_AdditiveObject.h"
#include "scene/Quarn3D_Color.h"

class Craft;
class GameObjectClass;

// A translucent placeholder of the focus craft's class.
class MovementCursor : public Quarn3D_AdditiveObject {
public:
    void Render() override;

    GameObjectClass* m_class = nullptr;
    Matrix34 m_transform = Matrix34Identity;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    bool m_visible = false;
    float m_alpha = 0.5f;
};

class MovementMode : public UIMode {
public:
    enum Kind : int32_t { DIRECT = 0, ABSOLUTE = 1, POLAR = 2, RAY_CAMERA = 3, DIRECTIONAL = 4, RUDDER = 5 };

    explicit MovementMode(StandardContainer* parent);

    void Update(float dt) override;
    void UpdateChildren() override;
    void Draw() override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;
    bool Deactivate() override;

    // The combined stick and key input of this frame (normalised).
    Vector2 ReadMovementInput();
    // The idle timer for one frame's input; true when "TimeOut" fired.
    bool UpdateIdle(float dt, const Vector2& s, const Vector2& h);
    // The direct kind's chase vector for the input (before the pitch limit).
    Vector3 DirectChaseVector(float x, float y, bool raceZero) const;
    void PlaceCursor(Craft* craft, const Vector3& point);
    // One frame of the kind's step with the input s.
    void KindStep(Craft* craft, const Vector2& s, const Vector2& h, float dt);

    int32_t GetKind() const { return m_kind; }
    const MovementCursor& GetCursor() const { return m_cursor; }
    const Vector3& GetDestination() const { return m_destination; }
    float GetDistance() const { return m_distance; }
    float GetAngle() const { return m_angle; }
    float GetHeight() const { return m_height; }

private:
    bool OnConfirm(UIEvent* event);
    void ResetCursor(Craft* craft);
    void TellCamera(const char* type, const char* floatName, float value, const Vector3* point);

    int32_t m_kind = RAY_CAMERA;
    int32_t m_stick = 0, m_heightStick = 0;
    bool m_stickInvert = false;
    float m_timeToReset = 3.0f, m_deadZone = 0.0f;
    std::string m_grid = "none", m_line = "none", m_cameraName, m_distanceDisplay;
    float m_maxHeight = 0.5f, m_yPush = 0.1f, m_maxPush = 1500.0f, m_maxDist = 2000.0f;
    float m_maxAngle = 0.0f, m_maxPitch = 0.523f, m_stickyCenterAngle = 0.0f;
    float m_minDist = 5.0f, m_rayMaxDist = 10000.0f;
    float m_angleSensitivity = 1.0f, m_pitchSensitivity = 1.0f, m_distanceSensitivity = 1.0f;
    bool m_cursorVisible = true;
    int32_t m_initialLineDirection = 0;
    float m_rudderLength = 0.0f, m_minAngleToCameraAlign = 0.0f;

    uint32_t m_activatedHandle = 0;
    float m_idle = 0.0f;
    bool m_idleFired = false;
    float m_height = 0.0f, m_distance = 0.0f, m_angle = 0.0f;
    float m_rudderPitch = 0.0f, m_rudderYaw = 0.0f;
    Vector3 m_destination = Vector3Zero, m_ship = Vector3Zero;
    bool m_rudderAlign = false, m_cameraAligned = false;
    float m_rudderAlpha = 0.0f;
    MovementCursor m_cursor;
    const int32_t* m_keys[5] = {};
};
