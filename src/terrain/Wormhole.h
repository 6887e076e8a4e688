// Wormholes: area-effect objects linked in pairs. Crafts line up in one
// end's entry queue, fly into it and come out of the partner's exit queue;
// the pair opens (its model grows) when a craft waits and closes again when
// every queue of both ends is empty. A wormhole can also hold crafts and let
// them out one a step (scripts, shipyard gates), serve one team or one
// entity only, remove what enters it, expire when it closes, and close for
// good once an object it depends on has gone. Every wormhole is on one
// list, in creation order, from construction to destruction.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "object/Entity.h"
#include "terrain/AreaEffectObject.h"

class Craft;
class FileReader;
class FileWriter;
class WormholeQueueManager;
class WormholeExitQueueManager;

class WormholeClass : public AreaEffectObjectClass {
public:
    static constexpr uint32_t kSignature = 0x57524D48;  // 'WRMH'

    WormholeClass();
    // After "effectRadius" (forced to 0): the animation and queue keys, the
    // sounds (a sound whose file the game lacks is logged and cleared) and
    // "expireOnClose".
    WormholeClass(const WormholeClass& base, ParameterDB& file);

    ObjectClass* DeriveFromOdf(ParameterDB& file) override;
    const char* GetClassLabel() const override { return "wormhole_obj"; }
    const NamedId* GetType() const override;
    GameObject* NewObject(bool outsideLockstep) override;

    float m_animationTime = 2.0f;
    float m_closedScale = 10.0f;
    float m_openScale = 50.0f;
    float m_speedEffectRange = 50.0f;
    float m_maxSpeedFactor = 4.0f;
    float m_scaleEffectRange = 50.0f;
    float m_maxScaleFactor = 2.5f;
    char m_openSound[32] = "";
    char m_closeSound[32] = "";
    bool m_expireOnClose = false;
    // Derived: scale per second while opening, and the queues' factors.
    float m_openRate = 20.0f;
    float m_speedCoefficient = 0.0f;
    float m_scaleCoefficient = 0.0f;
};

class Wormhole : public AreaEffectObject {
public:
    static constexpr uint32_t KIND_WORMHOLE = 0x4000;
    enum State : int32_t { STATE_IDLE = 0, STATE_CLOSING = 1, STATE_OPEN = 2, STATE_OPENING = 3 };
    static constexpr int32_t kNameLength = 128;
    // A hold longer than this in a file is refused.
    static constexpr int32_t kMaxHeld = 4096;

    Wormhole(WormholeClass& objectClass, bool outsideLockstep);
    ~Wormhole() override;

    const WormholeClass& GetWormholeClass() const { return static_cast<const WormholeClass&>(*m_class); }
    const NamedId* GetType() const override;
    // A shown wormhole can be pointed at and clicked.
    bool IsIgnoredByCursor() const override;
    // Not scenery: the pointer takes it in play, so a right-click on it
    // gives the selection its default command there.
    bool IsScenery() const override { return false; }
    // The placement, then both queues at "pos" and the model at the
    // present scale. A second placement makes new queues: the old ones
    // stop and pop their crafts.
    void InitTransform(const Matrix34& transform) override;
    // The dependency, the state's step, then both queues; no game-object step.
    void Simulate(float dt) override;
    bool Save(FileWriter& w) override;
    bool Load(FileReader& r) override;
    bool RestoreAfterLoad() override;
    void AddPlannerObstacle() override;
    void RemovePlannerObstacle() override;
    bool IsPlannerObstacle() const override { return true; }

    // Replaces the partner both ways and the planner's link.
    void SetPartner(Wormhole* partner);
    Wormhole* GetPartner() const { return m_partner; }
    // The engines work, the team and entity restrictions allow the craft,
    // and (when asked) the partner's exit lies on the map.
    bool CanBeUsedBy(const Craft& craft, bool exitMustBeOnMap) const;
    // The entry queue delivered the craft.
    void OnCraftArrived(Craft& craft);
    // Takes the craft into the hold and opens.
    void StuffCraft(Craft& craft);
    void SetShipyard(GameObject* shipyard);
    GameObject* GetShipyard() const;
    void SetName(const char* name);
    const char* GetWormholeName() const { return m_name; }
    // The editor's action on the wormhole: its link editor, or (false) the
    // object edit display every game object has.
    void Edit(bool linkEditor);
    void Open();
    void Close();

    WormholeQueueManager* GetEntryQueue() const { return m_entryQueue.get(); }
    WormholeExitQueueManager* GetExitQueue() const { return m_exitQueue.get(); }
    State GetState() const { return m_wormHoleState; }
    float GetCurrentScale() const { return m_currentScale; }
    const std::vector<EntityHandle>* GetHold() const { return m_pStuffedCraft.get(); }

    static const std::vector<Wormhole*>& GetList();

    int32_t m_ownerTeam = -1;
    EntityHandle m_ownerEntity = 0;
    float m_disableTimer = 0.0f;
    float m_closeTimer = -1.0f;
    EntityHandle m_deleteBuddyHandle = 0;
    EntityHandle m_shipyardHandle = 0;
    bool m_deleteOnTransport = false;
    bool m_expireOnClose = false;

private:
    void TickIdle(float dt);
    void TickScale(float dt);
    void TickOpen();
    void ApplyScale();
    void StartState(State state, const char* sound);
    int32_t QueuedCount() const;
    bool BuddyGone() const;

    std::unique_ptr<WormholeQueueManager> m_entryQueue;
    std::unique_ptr<WormholeExitQueueManager> m_exitQueue;
    State m_wormHoleState = STATE_IDLE;
    Wormhole* m_partner = nullptr;
    float m_currentScale = 10.0f;
    std::unique_ptr<std::vector<EntityHandle>> m_pStuffedCraft;
    char m_name[kNameLength] = "";
    // The dependency's close has been asked for; it is asked once.
    bool m_buddyCloseAsked = false;
    // Read by Load, linked by RestoreAfterLoad.
    GameObject* m_loadedPartner = nullptr;
    bool m_boxRegistered = false;
    Vector3 m_boxAt;
    float m_boxMargin = 0.0f;
};

// The wormhole whose "pos" lies nearest the point, below the squared
// distance handed in (updated); null when none is closer.
Wormhole* FindNearestWormhole(const Vector3& point, double& bestSquaredDistance);
// The object is a live wormhole.
Wormhole* AsWormhole(GameObject* object);
const Wormhole* AsWormhole(const GameObject* object);
