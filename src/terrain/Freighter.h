// Freighters: crafts with a hold for one kind of resource at a time, filled
// by their mining beam and emptied at a station's dock. A full hold of aurex
// slows the freighter and feeds the blast when it dies; the "ore" meshes
// show how full the hold is.
// Threads: main thread only. State: simulation state, apart from the ore
// lights and the aurex spray (presentation).
#pragma once

#include <cstdint>
#include <string>

#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/ResourceInterface.h"

class FreighterClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x46525452;  // "FRTR"

    FreighterClass();
    FreighterClass(const FreighterClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "freighter"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    float m_capacity[kResourceKinds] = {};
    float m_explosionUnitsPerAurex = 3.0f;
    float m_speedFractionCarryingAurex = 0.33f;
    int32_t m_weaponIndexForShips = -1;
    std::string m_aurexSprayHardpoint;
    std::string m_aurexSprayEmitter;
};

class Freighter : public Craft {
public:
    static constexpr uint32_t KIND_FREIGHTER = 0x80;

    Freighter(FreighterClass& freighterClass, bool outsideLockstep);

    const FreighterClass& GetFreighterClass() const { return static_cast<const FreighterClass&>(*m_class); }
    const NamedId* GetType() const override;
    void Simulate(float dt) override;
    void StartDying() override;
    void DrawObject(Quarn3D_Camera* camera) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;

    // --- the hold ---
    int32_t GetCargoKind() const { return m_cargoKind; }
    float GetCargoAmount(int32_t kind) const { return kind == m_cargoKind ? m_load : 0.0f; }
    float GetCapacity(int32_t kind) const {
        return kind >= 0 && kind < kResourceKinds ? m_capacity[kind] : 0.0f;
    }
    float GetFreeCapacity(int32_t kind) const {
        return kind == m_cargoKind && kind < kResourceKinds ? m_capacity[kind] - m_load : 0.0f;
    }
    // Another kind empties the hold first; the load stays within 0 and the
    // capacity.
    void AddCargo(float amount, int32_t kind);
    // The kind this freighter takes from the interface (6: none).
    int32_t ChooseResource(const ResourceInterface& source) const;
    // The kind a computer team would rather mine: the one among veridium
    // to biomatter that the hold takes with the largest team resource
    // weight, earlier kinds winning ties (6: none, or not a computer team).
    int32_t PreferredKind() const;
    // Remembers the interface's owner; a new real kind empties the hold.
    // An empty hold takes the team's preferred kind when the source holds it.
    void SetResource(ResourceInterface* source);
    ResourceInterface* GetResourceInterface() const;
    EntityHandle GetResourceObject() const { return m_resource; }
    EntityHandle GetStation() const { return m_station; }
    void SetStation(EntityHandle station) { m_station = station; }
    // The cap the aurex load puts on the speed: 1 unless it carries aurex.
    float AurexSpeedFactor() const;
    // The share of the hold in use, 0..1.
    float FillFraction() const;

    bool m_dockRequested = false;
    // Set while the freighter flies to a queue it waits to join.
    bool m_waiting = false;

private:
    // Presentation: the ore meshes lit up to the hold's level.
    void UpdateCargoLights();

    float m_capacity[kResourceKinds] = {};
    float m_load = 0.0f;
    int32_t m_cargoKind = kResourceKinds;
    EntityHandle m_resource = 0;
    EntityHandle m_station = 0;
    int32_t m_value = 0;
    Vector3 m_vector;
};

// The station takes the ship's cargo: a freighter's real kind with a
// transfer rate above 0, of which it carries more than 0.
bool AcceptsCargoOf(const ResourceTransferRates& rates, const Craft& ship);
