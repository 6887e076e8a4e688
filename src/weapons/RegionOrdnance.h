// Special ordnance that acts on a region of space: the black-hole creator
// (its ship is lost to open a growing and shrinking singularity that
// damages every craft inside it), the flux wave (the same sphere without
// the sacrifice, spinning hostile ships), the repulsion wave (its ship is
// lost; the team sees around the launch point for the shot's life) and the
// transient rift (a short-lived pair of linked wormholes between its ship
// and the aimed point, which the ship then takes). The first three keep a
// simple scanner for their owner's team.
// Threads: main thread. State: simulation state (the lockstep list).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vector3.h"
#include "weapons/Beam.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/ScannerSimple.h"

// The growth keys the singularity and the flux wave share.
struct SingularityShape {
    float visualFactor = 1.0f;
    float initialScale = 0.1f;
    float maxScale = 10.1f;
    float expansionTime = 10.0f;
    float retractionTime = 5.0f;
    float timeAtMaxSize = 5.0f;
    float expansionRate = 1.0f;
    float retractionRate = 2.0f;
    // Reads the keys (every default fixed) and derives the two rates.
    void Read(ParameterDB& file);
};

class BlackHoleCreatorClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("BHCR");

    BlackHoleCreatorClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "blackholecreator"; }
    Ordnance* NewOrdnance(bool local) override;
    // No friends near, and the hostiles outweigh it in shields and attack.
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    SingularityShape m_shape;
    bool m_centerEffectOnTarget = false;

protected:
    BlackHoleCreatorClass(const BlackHoleCreatorClass& base, ParameterDB& file);
};

class FluxWaveClass : public OrdnanceClass {
public:
    // The black-hole creator's tag: whatever compares tags treats them alike.
    static constexpr OrdnanceKindTag kTag = MakeKindTag("BHCR");

    FluxWaveClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "fluxwave"; }
    Ordnance* NewOrdnance(bool local) override;
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    SingularityShape m_shape;
    float m_duration = 0.0f;
    Vector3 m_spinRate{0.0f, 0.0f, 0.0f};
    float m_propSpeed = 0.0f;

protected:
    FluxWaveClass(const FluxWaveClass& base, ParameterDB& file);
};

class RepulsionWaveClass : public OrdnanceClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("REPW");
    static constexpr float kScannerRadius = 500.0f;

    RepulsionWaveClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "repulsionwave"; }
    Ordnance* NewOrdnance(bool local) override;
    // Aims at the hostile centroid; rates while the hostiles are as many.
    float RateTarget(SpecialSituation& situation, GameObject* target,
                     const WeaponClass& weapon) const override;

    int32_t m_waveLength = 0;
    int32_t m_waveArc = 0;
    int32_t m_amplitude = 0;
    int32_t m_frequency = 0;
    int32_t m_waveSpeed = 0;
    int32_t m_rays = 2;
    int32_t m_segments = 1;
    char m_waveSprite[16] = "";
    int32_t m_spreadSpeed = 0;
    float m_repulsionForce = 10.0f;
    float m_explosionRadius = 1000.0f;
    // Derived: the ray tables across the arc, scaled by the segment length.
    int32_t m_segmentLength = 0;
    int32_t m_angleStep = 0;
    std::vector<float> m_sinTable;
    std::vector<float> m_cosTable;

protected:
    RepulsionWaveClass(const RepulsionWaveClass& base, ParameterDB& file);
    void BuildTables();
};

class TransientRiftClass : public BeamClass {
public:
    static constexpr OrdnanceKindTag kTag = MakeKindTag("TRRT");
    static constexpr const char* kDefaultObject = "transwrmhole";

    TransientRiftClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "trans_rift"; }
    Ordnance* NewOrdnance(bool local) override;
    // Fired at a location only.
    bool CanTarget(GameObject* owner, GameObject* target, const Vector3& targetPosition) const override;
    float RateTarget(SpecialSituation&, GameObject*, const WeaponClass&) const override { return 0.0f; }

    char m_objectName[16] = "transwrmhole";

protected:
    TransientRiftClass(const TransientRiftClass& base, ParameterDB& file);
};

// The singularity's growth, shared by the creator and the flux wave.
class SingularityOrdnance : public Ordnance {
public:
    SingularityOrdnance(OrdnanceClass& ordnanceClass, const SingularityShape& shape, bool local);

    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Render(Quarn3D_Camera* camera) override;
    // They keep no impact point.
    void SetImpactInfo(const ImpactRecord&) override {}

    float GetScale() const { return m_scale; }
    bool IsExpanding() const { return m_expanding; }
    const ScannerSimple* GetScanner() const { return m_scanner.get(); }

protected:
    // Steps 2 and 3: grow, hold, shrink; removed at the initial scale.
    void Grow(float dt);
    // The live crafts of the sphere in handle order: a loaded game draws
    // its random values for the same crafts in the same order.
    std::vector<GameObject*> CraftsIn(const Vector3& centre, float radius) const;
    void MakeScanner(int32_t team);

    const SingularityShape& m_shape;
    float m_scale;
    bool m_expanding = true;
    bool m_initial = true;
    float m_timer;
    std::unique_ptr<ScannerSimple> m_scanner;
};

class BlackHoleCreator : public SingularityOrdnance {
public:
    BlackHoleCreator(BlackHoleCreatorClass& creatorClass, bool local);
    bool Load(FileReader& r) override;
    void Simulate(float dt) override;

    const BlackHoleCreatorClass& GetCreatorClass() const {
        return static_cast<const BlackHoleCreatorClass&>(*m_class);
    }
};

class FluxWave : public SingularityOrdnance {
public:
    FluxWave(FluxWaveClass& fluxClass, bool local);
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Simulate(float dt) override;

    const FluxWaveClass& GetFluxClass() const { return static_cast<const FluxWaveClass&>(*m_class); }
    int32_t GetWaveTeam() const { return m_waveTeam; }

private:
    int32_t m_waveTeam = 0;
};

class RepulsionWave : public Ordnance {
public:
    RepulsionWave(RepulsionWaveClass& waveClass, bool local);
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void Init(Quarn3D_Node* hardpoint, const Matrix34& transform, Weapon* weapon, bool local) override;
    void Simulate(float dt) override;
    // It draws nothing.
    void Render(Quarn3D_Camera*) override {}

    const RepulsionWaveClass& GetWaveClass() const {
        return static_cast<const RepulsionWaveClass&>(*m_class);
    }
    const Vector3& GetLeftEnd() const { return m_leftEnd; }
    const Vector3& GetRightEnd() const { return m_rightEnd; }
    const Vector3& GetDirection() const { return m_direction; }
    const ScannerSimple* GetScanner() const { return m_scanner.get(); }

private:
    Vector3 m_startPos{0.0f, 0.0f, 0.0f};
    Vector3 m_leftEnd{0.0f, 0.0f, 0.0f};
    Vector3 m_rightEnd{0.0f, 0.0f, 0.0f};
    Vector3 m_direction{0.0f, 0.0f, 0.0f};
    float m_shotDistance = 0.0f;
    float m_timeElapsed = 0.0f;
    int32_t m_currentSin = 0;
    std::unique_ptr<ScannerSimple> m_scanner;
};

class TransientRift : public Beam {
public:
    TransientRift(TransientRiftClass& riftClass, bool local);
    void Simulate(float dt) override;
    // The rift's first and only step opens the pair and sends the owner in;
    // false when the class names no wormhole kind.
    bool OpenRift(GameObject& owner);
    // Where wormhole A opens: the owner's position + d x gap / |d| toward
    // the target location (ahead of the owner when the location is at it).
    static Vector3 RiftEntrance(const GameObject& owner, const Vector3& location, float gap);

    const TransientRiftClass& GetRiftClass() const {
        return static_cast<const TransientRiftClass&>(*m_class);
    }
};
