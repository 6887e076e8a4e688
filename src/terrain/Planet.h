// Planets: producers that sit still, turn slowly and belong to a team
// (team 0 when nobody holds them). A planet carries a civilian population
// that sets its crew, can be colonised, and is captured by the ships of
// another team that orbit it long enough. Every planet is on one global
// list, in creation order. A sun (a lens-flare source) never changes hands.
// Threads: main thread only. State: simulation state, apart from the race
// icon (presentation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terrain/Producer.h"

class Planet;
class PlanetBattleLog;
class PlanetInstance;

// Tunables of the planets (sim-affecting unless said).
extern float cfg_planetCaptureTime;
extern float cfg_planetCaptureRate;
extern float cfg_planetCaptureCommandPoints;
extern float cfg_planetCaptureProgressIconScale;  // presentation
extern float cfg_PLANET_WARP_SUPPRESSION_RADIUS_MULTIPLIER;
extern int cfg_ContinuouslyDisplayPlanetCaptureEffect;  // presentation
extern float cfg_PlanetCaptureEffectSpeed;              // presentation

// How much of the capture indicator shows for the leading team's timer:
// (1 - timer / cfg_planetCaptureTime) x 2.3; the sprite clamps it to 0..1.
float PlanetCaptureFill(float timer);
// The capture indicator ("radialcapture") at a planet of the given radius,
// in the owner's colour, swept to PlanetCaptureFill(timer).
void DrawPlanetCaptureIndicator(Quarn3D_Camera* camera, const Vector3& at, float radius, float timer,
                                const Vector3& colour);
// The owner race's icon sprite at a planet, sized by its radius.
void DrawPlanetRaceIcon(Quarn3D_Camera* camera, const char* sprite, const Vector3& at, float radius,
                        const Vector3& colour);

class PlanetClass : public ProducerClass {
public:
    static constexpr uint32_t kSignature = 0x504C4253;  // "PLBS"
    static const char* const kPopulationNames[5];

    PlanetClass();
    PlanetClass(const PlanetClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "planet"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
    void LoadModel(ParameterDB& file) override;
    // The bounds are the sphere of "radius", with or without a device.
    void FitEllipsoid() override;
    // The map icon spans the planet's diameter: pixels x 2 x radius / the
    // larger of the map box's width and depth.
    float GetMapIconSize(float pixels) const override;

    // What an uncommanded planet offers on its first button: by the owner
    // race's instant-action slot and the owner team's era; null for none.
    // Keys "colonizeBuildClass<slot>" list the classes by era (0 on); the
    // last one named stands for the later eras.
    static constexpr int32_t kColonizeRaceSlots = 8;
    static constexpr int32_t kEras = 5;
    GameObjectClass* GetColonizeBuildClass(const Planet& planet) const;
    // The build list of a planet with a command post: the class's own.
    GameObjectClass* const* GetCommandPostBuildList(const Planet& /*planet*/) const { return m_buildList; }

    int32_t m_maxPopulation = 0;
    bool m_isColonizable = true;
    float m_rotationSpeed = 0.07f;
    float m_civilianPopulationModifier = 1.0f;
    float m_relativeAtmosphereSpeed = 0.55f;
    float m_groundDistance = 3.0f;
    float m_turbulence = 1.0f;
    bool m_isLensFlareSource = false;
    float m_planetRadius = 0.0f;
    GameObjectClass* m_colonizeBuildClass[kColonizeRaceSlots][kEras] = {};
};

class Planet : public Producer {
public:
    static constexpr int32_t kTeams = 9;

    Planet(PlanetClass& planetClass, bool outsideLockstep);
    ~Planet() override;

    PlanetClass& GetPlanetClass() const { return static_cast<PlanetClass&>(*m_class); }

    // --- overrides ---
    const NamedId* GetType() const override;
    void Build() override;
    bool IsVisibleToLocalTeam() const override { return true; }
    bool IsPlanet() const override { return true; }
    bool IsLensFlareSource() const override { return GetPlanetClass().m_isLensFlareSource; }
    Quarn3D_Instance* CreateRenderInstance() override;
    // The placement; a sun then joins the renderer's flare sources.
    void InitTransform(const Matrix34& transform) override;
    float GetWarpSuppressionRadius() const override;
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool IsPlannerObstacle() const override { return true; }
    void AddPlannerObstacle() override;
    void RemovePlannerObstacle() override {}
    void SetTeam(int32_t team) override;
    bool ApplyHullDamage(DamageInfo& damage, EntityHandle attacker) override;
    using Craft::ApplyHullDamage;
    void ShipDestroyed(EntityHandle killer) override;
    void FinishDying() override {}
    // A planet sits still: the bodies near it push themselves away.
    void ResolveCollisions() override {}
    Matrix34 GetBuildMatrix() const override;
    // A build whose site no longer holds (a starbase's planet gone) is
    // cancelled; a finished one is handed the site.
    void AdvanceBuild(float dt) override;
    GameObject* FinishBuild() override;
    // In PlanetConquer: the owner race's icon, and while another team leads
    // the capture, the capture indicator.
    void DrawObject(Quarn3D_Camera* camera) override;
    // PLANET_UPGRADE answers as UPGRADE; both only while a level is left.
    bool CanAcceptCommand(int32_t kind) const override;
    // The build list's classes and the colonize class.
    bool Offers(const GameObjectClass* c) const override;
    // With a command post the class's build list; without one, button 1
    // builds the colonize class.
    void RefreshCommandButtons() override;
    // An idle planet asked to build a class answers BUILD where the class
    // may stand, else the refused BUILD.
    int32_t DefaultCommandForPoint(const ModeInfo& request, const Vector3& point,
                                   bool ctrlHeld) const override;

    // --- the planet's own ---
    void SetPopulation(float population);
    float GetPopulation() const { return m_civilianPopulation; }
    int32_t GetPopulationLevel() const { return m_populationLevel; }
    void Colonize(int32_t team);
    void SetCommandPost(EntityHandle handle);
    EntityHandle GetCommandPost() const { return m_commandPost; }
    void AddOrbiter(EntityHandle handle);
    const std::vector<EntityHandle>& GetOrbiters() const { return m_orbiters; }
    float GetCaptureTimer(int32_t team) const { return m_captureTimers[team]; }
    float GetTeamTime() const { return m_teamTime; }
    const std::string& GetRaceIcon() const { return m_raceIcon; }
    void CaptureStep(float dt);
    // The team with the lowest capture timer (the lower number on ties).
    int32_t GetLeadingCaptureTeam() const;
    // The planet's battle log (made again when game close released it).
    PlanetBattleLog* GetBattleLog();

    // --- the planet list and its queries ---
    static const std::vector<Planet*>& GetPlanetList();
    static int32_t CountOwnedByTeam(int32_t team);
    // The nearest live planet (of the team; -1 any) below the squared
    // distance limit; null when none.
    static Planet* FindNearest(const GameObject& object, int32_t team, float limitSquared, float* outSquared);
    static bool SegmentHitsPlanet(const Vector3& a, const Vector3& b, const GameObject* ignore);
    static bool IsInsideAnyPlanet(const Vector3& point, const GameObject* ignore);

private:
    float m_civilianPopulation = 0.0f;
    int32_t m_populationLevel = 0;
    float m_captureTimers[kTeams] = {};
    std::vector<EntityHandle> m_orbiters;
    // The angular velocity drawn as the planet was made (a map keeps it).
    float m_drawnSpin = 0.0f;
    EntityHandle m_commandPost = 0;
    std::string m_raceIcon;  // presentation: the owner race's icon sprite
    float m_teamTime = 0.0f;
    // Presentation: the sun's record in the renderer's flare list.
    PlanetBattleLog* m_battleLog = nullptr;
    bool m_flareRegistered = false;
    Quarn3D_Instance* m_flareOwner = nullptr;
};
