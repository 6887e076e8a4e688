// Shipyards and starbases: the producers that build ships. A finished ship
// leaves through the shipyard's exit queue and flies to its rally point. A
// starbase is a shipyard that also takes cargo and is built by planets, in
// orbit around them. Every shipyard (starbases too) is on the shipyard
// list, every starbase on the starbase list, in creation order.
// Threads: main thread only. State: simulation state, apart from the repair
// sound and the "fix" node shown while a ship is docked (presentation).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "object/ResourceInterface.h"
#include "terrain/Producer.h"

class OutputQueueManager;
class RepairQueueManager;
class ResourceTransferInterface;
class Shipyard;

// Least seconds between two starts of the repair sound (sim-affecting).
extern float cfg_RepairSoundTime;

class ShipyardClass : public ProducerClass {
public:
    static constexpr uint32_t kSignature = 0x53485944;  // "SHYD"

    ShipyardClass();
    ShipyardClass(const ShipyardClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "shipyard"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    char m_repairHardpoint[10] = "dock";
    bool m_repairFacility = true;
    bool m_decommissionFacility = true;
    bool m_repairAnimation = true;
    bool m_buildAnimation = false;
    int32_t m_repairSide = 0;
    float m_veridiumRecyclingFraction = -1.0f;
    float m_metalRecyclingFraction = -1.0f;
    std::string m_wormhole;  // the gate wormhole's class file, or none
    bool m_alwaysRecomputeRallyPoint = false;
    Vector3 m_dockingAreaDimensions;
    float m_recycleExchangeRate = 0.0f;
};

class StarbaseClass : public ShipyardClass {
public:
    static constexpr uint32_t kSignature = 0x53544253;  // "STBS"

    StarbaseClass();
    StarbaseClass(const StarbaseClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "starbase"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;
    // Only planets build starbases, in orbit 250 beyond their radius.
    bool CanPlaceAt(const Vector3& point, GameObject* target, int32_t extra) const override;
    void AdjustPlacement(const Vector3& point, Vector3& out, GameObject* target) const override;
    // The site of a build point (information: the point, a Vector3): a new
    // 4-byte record (std::vector<uint8_t>, the caller's) with the handle of
    // the planet it orbits, 0 for none.
    void* NewBuildSite(void* information) const override;
    // record: the site's 4 bytes; valid while they name a live craft.
    bool IsBuildSiteValid(void* record) const override;

    std::string m_dockingHardpoint;  // empty: the build hardpoint
    ResourceTransferRates m_rates;
};

class Shipyard : public Producer {
public:
    static constexpr uint32_t KIND_SHIPYARD = 0x200;

    Shipyard(ShipyardClass& shipyardClass, bool outsideLockstep);
    ~Shipyard() override;

    ShipyardClass& GetShipyardClass() const { return static_cast<ShipyardClass&>(*m_class); }

    const NamedId* GetType() const override;
    void InitTransform(const Matrix34& transform) override;
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    void LeaveTeam() override;
    bool StartBuild() override;
    GameObject* FinishBuild() override;
    // UNDOCK only while the bay holds a ship; the rest as a producer.
    bool CanAcceptCommand(int32_t kind) const override;
    // The class's "fix" node shows while a ship is docked.
    void Render(Quarn3D_Camera* camera) override;
    void UpdateRepairLight();

    const Vector3& GetRallyPoint();
    void SetRallyPoint(const Vector3& point) { m_rallyPoint = point; }
    void ComputeRallyPoint();
    OutputQueueManager* GetExitQueue() const { return m_exitQueue.get(); }
    // The repair bay's line and the decommission exit: only with a repair
    // or decommission facility.
    RepairQueueManager* GetRepairQueue() const { return m_repairQueue.get(); }
    OutputQueueManager* GetDecommissionQueue() const { return m_decommissionQueue.get(); }
    EntityHandle GetDockedShip() const { return m_dockedShip; }
    // The repair bay's ship (none: 0); the docking animation follows it.
    void SetDockedShip(Craft* ship);
    // Ships may dock in the yard: it keeps a repair bay.
    bool HasDockingBay() const { return m_repairQueue != nullptr; }
    // A repair goes on: the repair sound starts when cfg_RepairSoundTime has
    // passed since its last start. It is a one-shot that plays out by
    // itself, so nothing stops it.
    void PlayRepairSound();

    // The nearest live shipyard by squared distance below the limit that
    // the team sees, with a repair facility when asked, not derelict unless
    // allowed, of the team or a mutual ally (any for team < 0).
    static Shipyard* FindNearest(const GameObject& from, int32_t team, bool derelictAllowed, bool needRepair,
                                 double limitSquared, double* outSquared);
    static bool TeamHasShipyard(int32_t team, bool needRepair);
    static const std::vector<Shipyard*>& GetShipyardList();

    // Seconds since the repair sound last started.
    float m_repairSoundTimer = 0.0f;

protected:
    std::unique_ptr<RepairQueueManager> m_repairQueue;
    std::unique_ptr<OutputQueueManager> m_decommissionQueue;
    std::unique_ptr<OutputQueueManager> m_exitQueue;
    EntityHandle m_dockedShip = 0;
    Vector3 m_rallyPoint;
};

class Starbase : public Shipyard {
public:
    static constexpr uint32_t KIND_STARBASE = 0x400;

    Starbase(StarbaseClass& starbaseClass, bool outsideLockstep);
    ~Starbase() override;

    const NamedId* GetType() const override;
    void InitTransform(const Matrix34& transform) override;
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    // Where cargo docks and unloads.
    ResourceTransferInterface* GetTransferInterface() const { return m_transfer.get(); }
    // The nearest live starbase of the team (-1: any) within the distance
    // (above 9e29: no limit); the squared distance written.
    static Starbase* FindNearest(const GameObject& from, int32_t team, double distance, double* outSquared);
    static const std::vector<Starbase*>& GetStarbaseList();

private:
    std::unique_ptr<ResourceTransferInterface> m_transfer;
};
