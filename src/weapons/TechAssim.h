// Tech assimilation: a research station's weapon. Enemy crafts carrying a
// special weapon the station's race may learn are ordered to queue at the
// station ("RepairInputQueue" at its "repair" node); at the head of the
// queue the station researches the weapon's pod while the craft is taken
// apart, and the craft vanishes.
// Threads: main thread. State: simulation state.
#pragma once

#include <memory>
#include <vector>

#include "services/OdfId.h"
#include "terrain/QueueManager.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

class GameObjectClass;
class TechAssimWeapon;

class TechAssimWeaponClass : public WeaponClass {
public:
    static constexpr WeaponKindTag kTag = MakeKindTag("TCAS");
    // "assignClass%d" keys read at most.
    static constexpr int32_t kMaxAssignClasses = 64;

    TechAssimWeaponClass();
    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "techassim"; }
    Weapon* NewWeapon(GameObject* owner, const std::vector<std::string>& hardpoints) override;
    // The weapon class's policy, a target that may be taken apart and that
    // carries an assimilatable weapon.
    bool CanTarget(GameObject* owner, GameObject* target) const override;
    float GetTargetWeight(SpecialSituation&, GameObject*) const override { return 0.5f; }

    std::vector<OdfId> m_assignClasses;

private:
    TechAssimWeaponClass(const TechAssimWeaponClass& base, ParameterDB& file);
};

// The first special weapon class of the craft with a pod named
// ("assimilatable") that the team has not learnt yet, or null.
WeaponClass* AssimilatableWeaponOf(const GameObject& craft, int32_t team);

class TechAssimQueueManager : public OrientedQueueManager {
public:
    TechAssimQueueManager(TechAssimWeapon& weapon, GameObject* owner, const Vector3& point,
                          const Vector3& direction);
    ~TechAssimQueueManager() override;
    const char* GetName() const override { return "RepairInputQueue"; }
    void Add(Craft& craft) override;
    // The line, then the craft at its front: researched, then taken apart.
    void Simulate(float dt) override;

private:
    TechAssimWeapon& m_weapon;
};

class TechAssimWeapon : public Weapon {
public:
    TechAssimWeapon(WeaponClass* weaponClass, GameObject* owner, const std::vector<std::string>& hardpoints,
                    bool local);
    ~TechAssimWeapon() override;
    void Simulate(float dt) override;
    void FireHit(Quarn3D_Node* hardpoint, bool local) override;
    bool CanFireAtObject(GameObject*) const override { return true; }
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;
    void* GetLinkedQueue() const override { return m_queue.get(); }

    // Whether the queue must wait for the craft at its front.
    bool ProcessCraft(Craft& craft);
    // The weapon class learnt from a pod goes to this class's assign classes.
    void AssignWeaponToClasses(OdfId weaponClass, int32_t team);

    TechAssimQueueManager* GetQueue() const { return m_queue.get(); }

    bool m_cancelled = false;
    GameObjectClass* m_lastPod = nullptr;
    WeaponClass* m_lastWeaponClass = nullptr;

private:
    std::unique_ptr<TechAssimQueueManager> m_queue;
};
