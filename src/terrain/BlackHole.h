// Black holes: area-effect objects that destroy every craft coming within
// their event radius (horizontally, at any height), pull crafts whose
// engines do not work toward their centre, spin slowly, keep crafts near
// them from warping and make the path planner route round them. Every black
// hole is on one list, in creation order, from construction to destruction.
// Threads: main thread only. State: simulation state.
#pragma once

#include <vector>

#include "terrain/AreaEffectObject.h"

// Sim-affecting: the warp-suppression radius over the bounding radius.
extern float cfg_BLACKHOLE_WARP_SUPPRESSION_RADIUS_MULTIPLIER;

class BlackHoleClass : public AreaEffectObjectClass {
public:
    static constexpr uint32_t kSignature = 0x424C4B48;  // 'BLKH'

    BlackHoleClass();
    // After "effectRadius": "GravityRadius", "EventRadius" (copied into
    // "effectRadius", whatever the file gave that), "Rotation", "ScaleSize",
    // "GravityForce", each with a fixed default. Radii and the force below 0
    // or not finite are 0, logged.
    BlackHoleClass(const BlackHoleClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "blackhole_obj"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    float m_gravityRadius = 50.0f;
    float m_eventRadius = 10.0f;
    float m_rotation = 0.02f;
    float m_scaleSize = 1.0f;
    float m_gravityForce = 50.0f;
};

class BlackHole : public AreaEffectObject {
public:
    static constexpr uint32_t KIND_BLACK_HOLE = 0x20000;

    BlackHole(BlackHoleClass& objectClass, bool outsideLockstep);
    ~BlackHole() override;

    const BlackHoleClass& GetBlackHoleClass() const { return static_cast<const BlackHoleClass&>(*m_class); }

    const NamedId* GetType() const override;
    // The bounding radius times the multiplier.
    float GetWarpSuppressionRadius() const override;
    // The plain placement, then the model takes the uniform "ScaleSize".
    void InitTransform(const Matrix34& transform) override;
    // Spin, then pull; no game-object step.
    void Simulate(float dt) override;
    // The box round "pos", grown by the safety coefficient times the event
    // radius, at "BLACKHOLE_PATHING_COST".
    void AddPlannerObstacle() override;
    void RemovePlannerObstacle() override;
    bool IsPlannerObstacle() const override { return true; }
    // A craft within the event radius ends with its black-hole death; one
    // already dying is left to its dying.
    void AffectObject(Craft& craft, float dt) override;

    // The pull on one craft (those whose engines do not work, and have an
    // engine system, within the gravity radius).
    void Pull(Craft& craft, float dt) const;

    static const std::vector<BlackHole*>& GetList();

private:
    bool m_boxRegistered = false;
    Vector3 m_boxAt;
    float m_boxMargin = 0.0f;
};

// The last black hole of the list whose "pos" lies at a squared distance
// below squaredDistance from the point; null when none.
BlackHole* FindBlackHoleNear(const Vector3& point, float squaredDistance);
