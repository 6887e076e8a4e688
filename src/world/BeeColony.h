// Drone swarms: small drones leave their owner from hardpoints of its model,
// fly to work points, hover there drawing a beam, and fly home. The drones
// weapon's swarm (DroneColony) beams its target craft until the timed damage
// on the target ends; a construction rig's workers (WorkerBee) weld the
// facility being built until the rig sends them home and lets them go.
// Threads: main thread. State: presentation only: the drones change no game
// object, draw from the free-running generator, are never saved and stay
// out of the checksum. What a swarm's existence says (spawned by a lockstep
// step, sent home by another) is answered from states that only lockstep
// events change, so every machine agrees on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/Vector3.h"
#include "object/GameFeature.h"
#include "scene/Quarn3D_Instance.h"

class GameObject;
class Quarn3D_Node;
class Quarn3D_Sprite;
class Weapon;

using EntityHandle = uint32_t;

class BeeColony {
public:
    enum State : int32_t {
        WAITING = 0,
        TO_ANCHOR = 1,
        TO_TARGET = 3,
        WORKING = 4,
        RETURNING = 5,
        TO_HARDPOINT = 6,
        DOCKED = 7,
    };
    // Drones fly this far a second.
    static constexpr float kSpeed = 80.0f;

    class Bee : public Quarn3D_Instance {
    public:
        Bee() = default;
        ~Bee() override;

        // The leash: on the sphere around the leash entity; without one,
        // out of the sphere around the leash centre (a point on or outside
        // it stays).
        Vector3 ClampToLeash(const Vector3& p) const;

        Quarn3D_Sprite* beamSprite = nullptr;
        float beamWidth = 1.0f;
        int32_t state = WAITING;
        float timer = 0.0f;
        float launchDelay = 0.0f, returnWait = 0.0f, workTime = 1.0f;
        Vector3 targetPoint{0.0f, 0.0f, 0.0f};
        Vector3 workPoint{0.0f, 0.0f, 0.0f};
        // A swarm drone's place on its leash sphere, from the target's centre.
        Vector3 swarmOffset{0.0f, 0.0f, 0.0f};
        bool removable = false;
        EntityHandle owner = 0;
        Quarn3D_Node* hardpoint = nullptr;
        int32_t ownerKey = 0;
        Vector3 leashCentre{0.0f, 0.0f, 0.0f};
        float leashRadius = 15.0f;
        EntityHandle leashEntity = 0;
    };
    using BeeTable = std::multimap<int32_t, std::unique_ptr<Bee>>;

    virtual ~BeeColony() = default;

    // --- the colony's slots ---
    virtual void ChooseTarget(Bee& bee) = 0;
    virtual Vector3 GetWorkTarget(Bee& bee) = 0;
    virtual void OnDocked(Bee& /*bee*/) {}
    virtual BeeTable& GetBees() = 0;
    // The owner's drones (a weapon or a rig) entered under their key; the
    // key, or -1 when none could be made.
    virtual int32_t SpawnBees(void* owner) = 0;
    // A drone at the node's world frame on the owner, waiting to launch.
    virtual std::unique_ptr<Bee> NewBee(GameObject& owner, Quarn3D_Node* node);

    // Every drone of the key flies home.
    void ReleaseWorkers(int32_t key);
    // Every drone of the key may be taken away once docked.
    void AllowWorkersHome(int32_t key);
    // Some drone of the key has not been sent home yet.
    bool HoldsKey(int32_t key);
    int32_t CountOf(int32_t key);

    // The shared passes of both colonies.
    void SimulateBees(float dt);
    void RenderBees(Quarn3D_Camera* camera);
    void CloseBees();

    // Where the drone goes in its state, and one step toward it: the new
    // position and whether it arrived.
    Vector3 ChooseDestination(Bee& bee);
    bool Step(Bee& bee, const Vector3& destination, float dt, Vector3& position);
    Vector3 GetAnchorPoint(const Bee& bee) const;
    Vector3 GetHardpointPosition(const Bee& bee) const;
    // The transition of the state table once a drone has stepped; false when
    // the drone is to be removed.
    bool AdvanceState(Bee& bee, bool arrived);
};

class DroneColony : public GameFeature, public BeeColony {
public:
    DroneColony();
    const char* GetFeatureName() const override { return "DroneColony"; }
    void GameClose() override { CloseBees(); }
    void Simulate(float dt) override { SimulateBees(dt); }
    void Render(Quarn3D_Camera* camera, bool) override { RenderBees(camera); }

    void ChooseTarget(Bee& bee) override;
    Vector3 GetWorkTarget(Bee& bee) override;
    BeeTable& GetBees() override { return m_bees; }
    // owner: the drones weapon (a Weapon); key: its target craft's handle.
    int32_t SpawnBees(void* owner) override;
    int32_t SpawnForWeapon(Weapon& weapon);
    // The swarm of count drones from the owner's nodes (round the list; the
    // owner's own frame without any) to the target.
    int32_t SpawnSwarm(GameObject& owner, GameObject& target, const std::vector<Quarn3D_Node*>& nodes,
                       int32_t count, const char* model, const char* beamSprite, float beamWidth);

private:
    BeeTable m_bees;
};

class WorkerBee : public GameFeature, public BeeColony {
public:
    WorkerBee();
    const char* GetFeatureName() const override { return "WorkerBee"; }
    void GameClose() override { CloseBees(); }
    void Simulate(float dt) override { SimulateBees(dt); }
    void Render(Quarn3D_Camera* camera, bool) override { RenderBees(camera); }

    void ChooseTarget(Bee& bee) override;
    Vector3 GetWorkTarget(Bee& bee) override { return bee.targetPoint; }
    // Tells the rig that one worker is back.
    void OnDocked(Bee& bee) override;
    BeeTable& GetBees() override { return m_bees; }
    // owner: the construction rig (a GameObject); key: its construction
    // effect id.
    int32_t SpawnBees(void* owner) override;

private:
    BeeTable m_bees;
};

DroneColony& GetDroneColony();
WorkerBee& GetWorkerBee();
