// The overview's parabolic camera: the eye rides a parabola around the point
// of interest, at a height and a heading; in deep space it looks straight
// down. Panning and turning both slide the interest point over the map.
#pragma once

#include "command/GameCamera.h"

class ParabolicCamera : public GameCamera {
public:
    ParabolicCamera();
    const char* GetFeatureName() const override { return "ParabolicCamera"; }
    void GameOpenPreLoad() override;

    bool Update(Quarn3D_Camera* node) override;
    void Pan(float dx, float dy) override;
    void Rotate(float dx, float dy) override { Pan(dx, dy); }
    void Zoom(float amount) override;
    const Matrix34& GetMatrix() const override { return m_cameraMatrix; }
    void Reset() override;
    Vector3 GetEyePosition() const override { return m_cameraMatrix.GetRow(3); }
    void LookAtPathPoint(const char* name, int32_t index) override;
    void LookAtPoint(const Vector3& point) override;
    void LookAtObject(Entity* object) override;
    Vector3 GetTargetPosition() const override { return m_interest; }
    Entity* GetTargetObject() const override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;

    float GetHeight() const { return m_height; }
    float GetRotation() const { return m_rotation; }
    float GetFocus() const { return m_focus; }

private:
    // The eye and the matrix from height, heading, focus and interest.
    void Recompute();

    Matrix34 m_cameraMatrix = Matrix34Identity;
    float m_height = 0.0f;
    float m_rotation = 0.0f;
    float m_focus = 0.0f;
    Vector3 m_interest;
    Vector3 m_up;
    // The followed object, by handle: it may die between frames.
    uint32_t m_followed = 0;
};

ParabolicCamera& GetParabolicCamera();
