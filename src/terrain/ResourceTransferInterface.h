// A station's docking and unloading point: the docking hardpoint with its
// input and exit queues, the ship docked now and the station class's
// transfer rates. Every interface is on one global list, in creation order.
// Threads: main thread only. State: simulation state.
#pragma once

#include <memory>
#include <vector>

#include "object/Entity.h"
#include "object/ResourceInterface.h"

class Craft;
class FileReader;
class FileWriter;
class GameObject;
class MiningOutputQueueManager;
class MiningQueueManager;
class Quarn3D_Node;

class ResourceTransferInterface {
public:
    explicit ResourceTransferInterface(const ResourceTransferRates& rates);
    ~ResourceTransferInterface();
    ResourceTransferInterface(const ResourceTransferInterface&) = delete;
    ResourceTransferInterface& operator=(const ResourceTransferInterface&) = delete;

    // The queues at the station's hardpoint (its root when the model has
    // none), the line running along the node's forward axis.
    void Setup(GameObject& station, const char* hardpoint);
    // The front craft of the input queue: true when it is done.
    bool TransferStep(Craft& ship, float dt);
    void SetDockedShip(Craft* ship);
    bool HasDockedShip() const { return m_dockedShip != 0; }
    EntityHandle GetDockedShip() const { return m_dockedShip; }
    GameObject* GetStation() const { return m_station; }
    // The input queue, then the exit queue.
    void Update(float dt);
    bool Save(FileWriter& w) const;
    bool Load(FileReader& r);

    MiningQueueManager* GetInputQueue() const { return m_input.get(); }
    MiningOutputQueueManager* GetExitQueue() const { return m_exit.get(); }
    const ResourceTransferRates& GetRates() const { return m_rates; }
    static const std::vector<ResourceTransferInterface*>& GetAll();

private:
    EntityHandle m_dockedShip = 0;
    GameObject* m_station = nullptr;
    std::unique_ptr<MiningQueueManager> m_input;
    std::unique_ptr<MiningOutputQueueManager> m_exit;
    Quarn3D_Node* m_dockNode = nullptr;
    const ResourceTransferRates& m_rates;
};
