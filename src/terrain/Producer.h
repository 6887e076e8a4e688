// Producers: the crafts that build other objects (shipyards, starbases,
// rigs, planets, ...). A producer holds a queue of up to 10 classes to
// build, an upgrade level, and for some kinds a placement record saying
// where to build. ProducerClass is its class record with the build list.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/Craft.h"
#include "object/CraftClass.h"

class FileReader;
class FileWriter;
class Quarn3D_Node;

class ProducerClass : public CraftClass {
public:
    static constexpr uint32_t kSignature = 0x50524F44;  // "PROD"
    static constexpr int32_t kBuildListSize = 14;
    static constexpr int32_t kMaxUpgradeNodes = 3;

    ProducerClass();
    ProducerClass(const ProducerClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "producer"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    // Whether the class is one of the build-list entries (or has that id).
    bool CanBuild(const GameObjectClass* c) const;
    bool CanBuildOdf(OdfId id) const;

    // Build-list positions hold crafts' class records or nothing.
    GameObjectClass* m_buildList[kBuildListSize] = {};
    std::string m_buildHardpoint;  // empty: "hp01"
    int32_t m_maxUpgradeLevel = 0;
    float m_upgradeTime = 60.0f;
    char m_upgradeNodes[kMaxUpgradeNodes][32] = {};
};

// Where a rig, an evolver or a planet builds.
struct BuildPlacement {
    Matrix34 buildMatrix = Matrix34Identity;
    bool gotoPosition = false;
    std::vector<uint8_t> cookie;
    bool hasCookie = false;
};

struct BuildQueueNode {
    GameObjectClass* cls = nullptr;
    int32_t buildId = 0;
};

class Producer : public Craft {
public:
    static constexpr uint32_t KIND_PRODUCER = 0x20;
    static constexpr int32_t kMaxQueue = 10;

    Producer(ProducerClass& producerClass, bool outsideLockstep);
    ~Producer() override;

    ProducerClass& GetProducerClass() const { return static_cast<ProducerClass&>(*m_class); }

    const NamedId* GetType() const override;
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool RestoreAfterLoad() override;
    void LeaveTeam() override;
    // Placed: the build hardpoint is found and the upgrade nodes shown.
    void InitTransform(const Matrix34& transform) override;
    // "Level %d %s" for a class with upgrades.
    const char* GetDisplayName() const override;
    // CANCEL_BUILD while busy or queued; UPGRADE while idle with a level
    // left that the team may take.
    bool CanAcceptCommand(int32_t kind) const override;
    // Buttons 1 to 14: the build list's classes the team may build, enabled
    // while the producer is idle; an empty entry an empty, disabled button.
    void RefreshCommandButtons() override;
    // A busy producer asked for the plain default proposes nothing at a
    // point, nor at an object of another team than the local player's.
    int32_t DefaultCommandForPoint(const ModeInfo& request, const Vector3& point,
                                   bool ctrlHeld) const override;
    int32_t DefaultCommandForObject(const ModeInfo& request, GameObject& target,
                                    bool ctrlHeld) const override;

    // --- the queue ---
    BuildQueueNode* Enqueue(GameObjectClass* c);
    void PopQueueHead();
    GameObjectClass* PeekQueue();
    GameObjectClass* GetBuildClass();
    int32_t GetQueueLength() const { return static_cast<int32_t>(m_buildQueue.size()); }
    bool IsQueueEmpty() const { return m_buildQueue.empty(); }
    void ClearQueue() { m_buildQueue.clear(); }
    // The interface's cancel of a queue position: a lockstep order.
    void RequestCancelQueueItem(int32_t position);
    void CancelQueueItem(int32_t buildId);
    // The queued classes, the current build first; the rest null.
    GameObjectClass* const* GetQueueSnapshot();

    // --- building and upgrading ---
    // A class a BUILD order may queue here: one of the build list.
    virtual bool Offers(const GameObjectClass* c) const { return GetProducerClass().CanBuild(c); }
    virtual bool StartBuild();
    virtual bool CancelBuild();
    void BuildNow(GameObjectClass* c);
    virtual bool IsBuildActive() const { return true; }
    bool IsBusy() const;
    virtual void AdvanceBuild(float dt);
    virtual GameObject* FinishBuild();
    virtual void StartUpgrade();
    virtual void CancelUpgrade() { m_upgradeTimeLeft = 0.0f; }
    virtual void AdvanceUpgrade(float dt);
    void SetUpgradeLevel(int32_t level);
    float GetUpgradeProgress() const;
    virtual Matrix34 GetBuildMatrix() const;
    int32_t GetUpgradeLevel() const { return m_upgradeLevel; }

    // --- the construction effect (named calls until the effects exist) ---
    virtual bool StartConstructionEffect();
    virtual void RemoveConstructionEffect();
    virtual void DeconstructEffect();
    virtual void StopConstructionEffect();
    virtual void UpdateConstructionEffect(float seconds);
    // A new BUILD order replaces the queued class (an evolver holds one).
    virtual bool HoldsOneBuildOrder() const { return false; }

    // The build buttons of a list of kBuildListSize classes (positions 1 on).
    void RefreshBuildButtons(GameObjectClass* const* buildList);
    // A build item of the class; an all-zero (empty) item.
    static ModeInfo BuildButton(GameObjectClass* c);
    static ModeInfo EmptyButton();

    // The producer's own fields, in the order of a save; the craft's follow.
    bool SaveProducerFields(FileWriter& w) const;
    bool LoadProducerFields(FileReader& r);

    GameObjectClass* m_pBuildClassCurrent = nullptr;
    float m_buildDoneTime = 0.0f;
    float m_buildTimeTotal = 0.0f;
    int32_t m_constructionEffectId = -1;
    EntityHandle m_previousShip = 0;
    std::vector<BuildQueueNode> m_buildQueue;
    int32_t m_buildId = 0;
    BuildPlacement* m_pBuildPlacement = nullptr;  // owned; null for most kinds
    int32_t m_upgradeLevel = 0;
    float m_upgradeTimeLeft = 0.0f;
    int32_t m_nextBuildId = 1;
    GameObjectClass* m_queueSnapshot[kMaxQueue] = {};
    Quarn3D_Node* m_pBuildHardpoint = nullptr;  // none: 1.5 radii ahead

private:
    mutable std::string m_levelLabel;  // this producer's own label buffer
};
