// Construction rigs: producers that build facilities in open space. A BUILD
// order names the point; the rig flies there, opens its doors, sends out
// its worker drones, stands a placeholder where the facility will be while
// the construction effect grows, and at the end the facility replaces the
// placeholder. A rig holds one facility order at a time. The game keeps a
// list of all rigs.
// Threads: main thread only. State: simulation state; the doors, the drones
// and the preview are presentation and write nothing simulated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terrain/Producer.h"

class LogSource;
class Quarn3D_Node;

class ConstructionRigClass : public ProducerClass {
public:
    static constexpr uint32_t kSignature = 0x434E5354;  // "CNST"

    ConstructionRigClass();
    ConstructionRigClass(const ConstructionRigClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "constructionrig"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    int32_t m_numberOfWorkerBees = 6;
    bool m_animateBees = false;
    char m_workerBeeName[30] = "fbee";
    std::vector<std::string> m_workerBeeHardpoints;
    char m_weldingBeamSprite[64] = "vorlance";
    float m_weldingBeamWidth = 1.0f;
    float m_timeUntilTakeoff = 1.0f;
    float m_timeUntilClosure = 1.0f;
    float m_timeWelding = 0.5f;
};

class ConstructionRig : public Producer {
public:
    static constexpr uint32_t KIND_CONSTRUCTION_RIG = 0x40;
    // The door animation's play modes.
    static constexpr uint32_t kDoorsOpening = 2;
    static constexpr uint32_t kDoorsClosing = 4;

    ConstructionRig(ConstructionRigClass& rigClass, bool outsideLockstep);
    ~ConstructionRig() override;

    const ConstructionRigClass& GetRigClass() const {
        return static_cast<const ConstructionRigClass&>(*m_class);
    }
    static const std::vector<ConstructionRig*>& GetRigList();

    const NamedId* GetType() const override;
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool IsNonCombatUnit() const override { return true; }
    void LeaveTeam() override;
    // The facility to build, previewed at the build point for the local
    // player's team while it waits; then the rig itself.
    void DrawObject(Quarn3D_Camera* camera) override;
    // With a facility pending in the interface: BUILD where its class may
    // stand, else the refused BUILD.
    int32_t DefaultCommandForPoint(const ModeInfo& request, const Vector3& point,
                                   bool ctrlHeld) const override;
    // Every facility of the list, whatever the class kind.
    bool StartBuild() override;
    bool CancelBuild() override;
    // Another order ended BUILD while the rig builds: the build is cancelled
    // and the order stands (no STOP follows, unlike a cancel).
    void AbandonBuild();
    void AdvanceBuild(float dt) override;
    GameObject* FinishBuild() override;

    // Asked and told by the worker drones.
    Quarn3D_Node* GetWorkerBeeHardpoint(int32_t drone);
    void OnWorkerBeeReturned();
    Vector3 GetConstructionWorkPoint();
    // The placeholder of the running build when it lives, else null.
    GameObject* GetPlaceholder() const;

    // Id the drones are bound to: the running build's effect; -1 none.
    int32_t m_beeBindingId = -1;
    int32_t m_beesReturned = 0;
    EntityHandle m_constructionObjectId = 0;
    // The last door mode asked for (0 none yet).
    uint32_t m_doorMode = 0;

private:
    void ReleaseDrones();
    void RemovePlaceholder();
    void SetDoors(uint32_t mode, const char* line);
};

LogSource& ConstructionRigLog();
