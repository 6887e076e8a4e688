// Research stations and research pods. A research station is a producer
// whose products are pods: small crafts that stay docked at one of its pod
// hardpoints and move with it. An ordinary pod takes a free slot (a slot may
// be reserved for one build-list entry); a ship-upgrade pod of a level is
// replaced in its slot by the next level, offered as the entry's secondary
// item; an in-place upgrade pod is built at the station itself. Pods die
// with their station, and the station's team changes carry them along.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terrain/Producer.h"

class ResearchPod;

class ResearchStationClass : public ProducerClass {
public:
    static constexpr uint32_t kSignature = 0x52535243;  // "RSRC"
    // More pod hardpoints than this are not read.
    static constexpr int32_t kMaxPodSlots = 16;

    ResearchStationClass();
    ResearchStationClass(const ResearchStationClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "research"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    // The build list's and the secondary list's classes.
    bool CanResearchClass(const GameObjectClass* c) const;
    bool IsSecondary(const GameObjectClass* c) const;

    std::vector<std::string> m_podHardpoints;
    GameObjectClass* m_secondaryBuildItem[kBuildListSize] = {};
    bool m_reserveItem[kBuildListSize] = {};
};

class ResearchPodClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x52535250;  // "RSRP"

    ResearchPodClass();
    ResearchPodClass(const ResearchPodClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "pod"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    bool m_isUpgrade = false;
    bool m_isShipUpgrade = false;
    int32_t m_upgradeLevel = 0;
    // Kept in the record; nothing applies it.
    float m_upgradeMultiplier = 0.0f;
    // No key sets it: ship upgrades compare within one kind.
    int32_t m_upgradeKind = 0;
};

// The class as a pod class, or null.
const ResearchPodClass* AsPodClass(const GameObjectClass* c);

class ResearchStation : public Producer {
public:
    static constexpr uint32_t KIND_RESEARCH_STATION = 0x800;

    ResearchStation(ResearchStationClass& stationClass, bool outsideLockstep);
    ~ResearchStation() override;

    const ResearchStationClass& GetResearchClass() const {
        return static_cast<const ResearchStationClass&>(*m_class);
    }
    const NamedId* GetType() const override;
    void Cleanup() override;
    void SetRaceAndTeam(Race* race, int32_t team) override;
    void ChangeTeam(int32_t team) override;
    void InitTransform(const Matrix34& transform) override;
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool RestoreAfterLoad() override;
    void RefreshCommandButtons() override;
    void ShipDestroyed(EntityHandle killer) override;
    bool Offers(const GameObjectClass* c) const override;
    bool StartBuild() override;
    bool CancelBuild() override;
    bool IsBuildActive() const override;
    GameObject* FinishBuild() override;
    Matrix34 GetBuildMatrix() const override;

    // --- its own, in slot order ---
    virtual GameObject* BuildPod();
    virtual void RemovePod(const GameObject& pod);
    virtual void ChangeTeamWithPods(int32_t team);

    // The first slot holding the pod, or (none) a free unreserved slot or a
    // reserved slot whose build-list entry is the class; -1 for none.
    int32_t FindSlot(const GameObject* pod, const GameObjectClass* c) const;
    bool CanResearch(const GameObjectClass* c) const;
    void SetAssimilatedWeapon(OdfId weaponClass);

    int32_t GetPodCount() const { return numberOfPods; }
    ResearchPod* GetPod(int32_t slot) const;
    ResearchPod* GetUpgradePod() const;
    ResearchPod* GetPrimaryPod() const;
    int32_t GetBuildSlot() const { return m_buildSlot; }
    bool IsSpaceAvailable() const { return spaceAvailable; }

private:
    // A docked pod of the same upgrade as the class.
    bool HasSameUpgradeDocked(const GameObjectClass* c) const;
    Matrix34 SlotMatrix(int32_t slot) const;
    std::vector<ResearchPod*> LivePods() const;

    int32_t numberOfPods = 0;
    std::vector<EntityHandle> m_pods;
    std::vector<Quarn3D_Node*> m_podNodes;
    EntityHandle m_upgradePod = 0;
    bool spaceAvailable = false;
    EntityHandle m_primaryPod = 0;
    mutable int32_t m_buildSlot = -1;
    bool m_currentPodAssimilated = false;
    OdfId m_pCurrentWeaponID;
    // The loaded pointers until they are re-targeted after the load.
    std::vector<GameObject*> m_loadedPods;
    GameObject* m_loadedPrimary = nullptr;
};

class ResearchPod : public Craft {
public:
    static constexpr uint32_t KIND_RESEARCH_POD = 0x1000;

    ResearchPod(ResearchPodClass& podClass, bool outsideLockstep);
    ~ResearchPod() override;

    const ResearchPodClass& GetPodClass() const { return static_cast<const ResearchPodClass&>(*m_class); }
    const NamedId* GetType() const override;
    void Cleanup() override;
    bool IsIgnoredByCursor() const override { return GetPodClass().m_isUpgrade; }
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool RestoreAfterLoad() override;

    void SetStation(ResearchStation* station);
    ResearchStation* GetStation() const;
    // The docked pod's class counts as the same upgrade as the class.
    bool IsSameUpgrade(const GameObjectClass* c) const;
    // Whether a live pod of the team was researched from the weapon class
    // (the team has learnt that weapon).
    static bool TeamHasAssimilated(int32_t team, OdfId weaponClass);

    bool m_isAssimilated = false;
    OdfId AssimWeapon;

private:
    EntityHandle m_station = 0;
    GameObject* m_loadedStation = nullptr;
};

// The kinds' prototypes, linked by whoever installs the terrain hooks.
void LinkResearchKinds();
