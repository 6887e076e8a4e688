// Docking queues: stations and shipyards take control of the crafts that
// come to them, lead each along a computed path into a waiting line, move
// it up the line, hold it at the docking point while the owner serves it
// and lead it away through an exit queue. A queue keeps its crafts in order
// as entity handles; while a craft is queued the queue sets its position
// and facing and its own flight control is frozen.
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"
#include "object/Entity.h"
#include "object/QueueCraftPath.h"

class Craft;
class FileReader;
class FileWriter;
class GameObject;
class LogSource;
class ResourceTransferInterface;
class Shipyard;

// Room a craft of radius r takes in a line: r x cfg_shipBufferMultiplier +
// cfg_shipBufferSpacing.
extern float cfg_shipBufferMultiplier;
extern float cfg_shipBufferSpacing;
float QueueBuffer(float radius);

LogSource& QueueLog();
LogSource& ShipyardLog();

class QueueManager {
public:
    QueueManager(GameObject* owner, const Vector3& point);
    virtual ~QueueManager();
    QueueManager(const QueueManager&) = delete;
    QueueManager& operator=(const QueueManager&) = delete;

    // Where a craft coming to the queue should go (world).
    virtual Vector3 GetQueuePosition(const Craft& craft) const;
    virtual bool CanLeave(const Craft& craft) const;
    virtual const char* GetName() const { return "QueueManager"; }
    virtual void Simulate(float dt) = 0;
    virtual void Add(Craft& craft);
    virtual bool Save(FileWriter& w) const;
    virtual bool Load(FileReader& r);
    virtual void OnRemove(Craft& /*craft*/) {}
    virtual void OnAdd(Craft& craft);

    // Takes the craft out (it must be in the queue).
    void Remove(Craft& craft);
    void mPopFrontElement();
    // Dead fronts are popped until a live craft leads (or none is left).
    Craft* GetFrontCraft();
    void erase(int32_t index);
    void RemoveAllButFront();
    // Every live craft still queued is stopped and popped.
    void Clear();

    bool Contains(EntityHandle craft) const;
    int32_t GetCount() const { return int32_t(m_entries.size()); }
    const std::vector<EntityHandle>& GetEntries() const { return m_entries; }
    GameObject* GetOwner() const { return m_owner; }
    const Vector3& GetPoint() const { return m_point; }
    Vector3 LocalToWorld(const Vector3& local) const;
    Vector3 DirectionToWorld(const Vector3& local) const;
    // Clear of the owner: the centres further apart than both radii.
    bool IsClearOfOwner(const Craft& craft) const;

    // Every live queue, in creation order.
    static const std::vector<QueueManager*>& GetAll();

protected:
    Craft* LiveCraftAt(int32_t index) const;
    // The craft moves along its forward axis at 50 units a second.
    static void MoveCraftForward(Craft& craft, float dt);
    static bool IsAhead(const Craft& craft, const Vector3& target);

    std::vector<EntityHandle> m_entries;
    Vector3 m_point;
    GameObject* m_owner = nullptr;
};

// The exit of a shipyard or starbase: a finished craft moves clear of the
// owner and is sent on (to the rally point, or stopped).
class OutputQueueManager : public QueueManager {
public:
    using QueueManager::QueueManager;
    const char* GetName() const override { return "OutputQueue"; }
    Vector3 GetQueuePosition(const Craft& craft) const override;
    bool CanLeave(const Craft& craft) const override;
    void Simulate(float dt) override;
    virtual void OnLeave(Craft& craft);
};

// A mining station's exit: as the shipyard's, but it gives no order.
class MiningOutputQueueManager : public OutputQueueManager {
public:
    using OutputQueueManager::OutputQueueManager;
    const char* GetName() const override { return "MiningOutputQueue"; }
    void OnLeave(Craft&) override {}
};

// Queues that lead crafts along a cubic path.
class SplineQueueManager : public QueueManager {
public:
    using QueueManager::QueueManager;
    ~SplineQueueManager() override;
    void Add(Craft& craft) override;
    void OnRemove(Craft& craft) override;
    bool Save(FileWriter& w) const override;
    bool Load(FileReader& r) override;
    virtual void BuildPath(Craft& craft) = 0;
    // The craft at the docking point is served; true when it is done.
    virtual bool OnArrive(Craft& /*craft*/, float /*dt*/) { return false; }
    virtual void OnDock(Craft* /*craft*/) {}

    // The two-point path from the craft's position and facing to the point,
    // arriving along the direction (world).
    static void MakeTwoPointPath(QueueCraftPath& path, const Craft& craft, const Vector3& to,
                                 const Vector3& direction);
    // One step along the path: t moves by step (clamped to 0..1) and the
    // craft is placed at B(t) facing along B'(t), backwards for a negative
    // step.
    static void Advance(Craft& craft, float step);
    // The path step of dt seconds at 50 units a second, turning at most 0.72
    // radians a second; 1 (the end) where the path has no speed.
    static float PathStep(const QueueCraftPath& path, float dt);

protected:
    // Paths read for crafts that were not loaded yet (an owner saved ahead
    // of its crafts): handed to them by the queue's next step or save.
    void AttachLoadedPaths() const;

private:
    mutable std::vector<std::pair<EntityHandle, QueueCraftPath>> m_loadedPaths;
};

// A waiting line that runs from its start back along its direction.
class OrientedQueueManager : public SplineQueueManager {
public:
    // Side and height offsets of the waiting point.
    enum : uint32_t { SIDE_MAX_X = 1, SIDE_MIN_X = 2, HEIGHT_MAX_Y = 4, HEIGHT_MIN_Y = 8 };

    OrientedQueueManager(GameObject* owner, const Vector3& dockingPoint, const Vector3& direction,
                         uint32_t flags);
    const char* GetName() const override { return "InputQueue"; }
    Vector3 GetQueuePosition(const Craft& craft) const override;
    bool CanLeave(const Craft& craft) const override;
    void Simulate(float dt) override;
    void Add(Craft& craft) override;
    void OnRemove(Craft& craft) override;
    bool Save(FileWriter& w) const override;
    bool Load(FileReader& r) override;
    void BuildPath(Craft& craft) override;

    void AddLength(float x);
    Vector3 SideOffset(const Craft& craft) const;
    // The world point L behind q along the line (owner's frame), past any
    // nebula when the owner is a starbase (L may grow then).
    Vector3 LinePosition(const Craft& craft, const Vector3& q, float& L);

    float GetLength() const { return m_queueLength; }
    const Vector3& GetEndOffset() const { return m_endOffset; }
    const Vector3& GetDirection() const { return m_direction; }
    const Vector3& GetDockingPoint() const { return m_dockingPoint; }

protected:
    // The length the line keeps free in front: a shipyard's docked ship.
    virtual float FrontRoom() const;

    uint32_t m_flags = 0;
    Vector3 m_direction;
    Vector3 m_endOffset;
    Vector3 m_dockingPoint;
    float m_queueLength = 0.0f;
    bool m_nebulaInWay = false;
    float m_nebulaDistance = 0.0f;
    float m_nebulaSize = 0.0f;
};

// The input line of a mining station or starbase: the front craft is
// served by the station's transfer step and then leaves by the exit.
class MiningQueueManager : public OrientedQueueManager {
public:
    MiningQueueManager(GameObject* owner, const Vector3& dockingPoint, const Vector3& direction,
                       ResourceTransferInterface* transfer)
        : OrientedQueueManager(owner, dockingPoint, direction, 0), m_transfer(transfer) {}
    const char* GetName() const override { return "MiningInputQueue"; }
    bool OnArrive(Craft& craft, float dt) override;
    void OnDock(Craft* craft) override;

private:
    ResourceTransferInterface* m_transfer = nullptr;
};

// The repair bay of a shipyard: the front craft docks at the repair
// hardpoint, is repaired while its order is DOCK or GET_SUPER_REPAIR and
// then leaves by the shipyard's exit.
class RepairQueueManager : public OrientedQueueManager {
public:
    RepairQueueManager(Shipyard* owner, const Vector3& dockingPoint, const Vector3& direction,
                       uint32_t flags);
    ~RepairQueueManager() override;
    const char* GetName() const override { return "RepairInputQueue"; }
    void Add(Craft& craft) override;
    bool OnArrive(Craft& craft, float dt) override;
    void OnDock(Craft* craft) override;

private:
    Shipyard* m_yard = nullptr;
};
