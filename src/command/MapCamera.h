// The strategic overview's camera: it looks down at a target point from a
// fixed slant at a zoom distance, pans over the map area and turns freely.
#pragma once

#include "command/GameCamera.h"

class MapCamera : public GameCamera {
public:
    MapCamera();
    const char* GetFeatureName() const override { return "MapCamera"; }
    void GameOpenPreLoad() override { Reset(); }

    bool Update(Quarn3D_Camera* node) override;
    void Pan(float dx, float dy) override;
    void Rotate(float dx, float dy) override;
    void Zoom(float amount) override;
    const Matrix34& GetMatrix() const override { return m_matrix; }
    void Reset() override;
    Vector3 GetEyePosition() const override { return m_eye; }
    void LookAtPathPoint(const char* name, int32_t index) override;
    void LookAtPoint(const Vector3& point) override;
    void LookAtObject(Entity* object) override;
    Vector3 GetTargetPosition() const override { return m_target; }
    Entity* GetTargetObject() const override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) const override;

    float GetZoomDistance() const { return m_zoomDistance; }

    static constexpr float kMinZoom = 4000.0f;
    static constexpr float kMaxZoom = 30000.0f;
    static constexpr float kPitchLimit = 1.4922565f;

private:
    // eye = target - forward x zoom distance; the matrix follows.
    void PlaceEyeBehindTarget();

    Matrix34 m_matrix = Matrix34Identity;
    Vector3 m_eye;
    Vector3 m_target;
    uint32_t m_targetHandle = 0;
    float m_zoomDistance = 12000.0f;
};

MapCamera& GetMapCamera();
