// The entity handle table: 16384 slots, split at 8192 into the lockstep
// range (objects of the deterministic simulation, numbered alike on every
// machine) and the local range (things made outside the lockstep on one
// machine). A handle is turned back into its entity by one indexed compare;
// a freed slot's generation grows, so stale handles find nothing.
//
// Handles arrive from peers and saves: the index is handle & 0x3FFF, and a
// handle with bit 31 clear, bit 14 or bit 30 set, or generation 0 is
// malformed: it resolves to nothing and frees nothing.
// Threads: main thread only. State: simulation state (the lockstep range).
#pragma once

#include <cstdint>
#include <vector>

#include "object/Entity.h"
#include "object/GameFeature.h"

class EntityPointerManager : public GameFeature {
public:
    static constexpr int32_t kSlots = 16384;
    static constexpr int32_t kSplit = 8192;
    static constexpr uint32_t kIndexMask = 0x3FFF;
    static constexpr uint32_t kLive = 0x80000000u;
    static constexpr int32_t kMaxGeneration = 32767;

    EntityPointerManager();
    ~EntityPointerManager() override;

    const char* GetFeatureName() const override { return "EntityPointerManager"; }
    void GameOpenPreLoad() override;
    void GameClose() override;
    // The manager is never destroyed (it serves static destruction too), so
    // the high-water mark is reported when the game systems close.
    void SystemClose() override;

    EntityHandle AddEntity(Entity* entity);
    EntityHandle AddEntityOutsideLockstep(Entity* entity);
    EntityHandle AddEntityWithHandle(Entity* entity, EntityHandle request);
    // The next lockstep entity made is built straight onto this handle (a
    // loaded object): AddEntity takes it as AddEntityWithHandle would, and
    // answers 0 when it can't be taken. 0 drops a request left unused.
    void RequestNextHandle(EntityHandle request) { m_nextRequest = request; }
    // make() builds one lockstep entity, which takes the requested handle;
    // the request is dropped afterwards whether make used it or not.
    template <class Make>
    auto BuildOnHandle(EntityHandle request, Make make) {
        RequestNextHandle(request);
        auto made = make();
        RequestNextHandle(0);
        return made;
    }
    void RemoveEntity(EntityHandle handle);

    Entity* Lookup(EntityHandle handle) const {
        const Slot& s = m_slots[handle & kIndexMask];
        // The whole value must match: that alone refuses every malformed
        // handle, since a live slot's value is always well formed. The dead
        // flag is mirrored in the slot so a lookup never touches the entity.
        // Without branches: handles of every kind come mixed.
        const bool ok =
            (m_active != 0) & (static_cast<int32_t>(handle) < 0) & (s.value == handle) & (s.dead == 0);
        return ok ? s.entity : nullptr;
    }
    // Entity::Remove: the entity's dead flag, mirrored in its slot.
    void MarkDead(EntityHandle handle) {
        Slot& s = m_slots[handle & kIndexMask];
        if (handle && s.value == handle) s.dead = 1;
    }
    Entity* LookupEvenIfDead(EntityHandle handle) const;
    // A saved object's handle a load may build onto: well formed, in the
    // lockstep range and held by nothing, dead or alive.
    bool IsFreeLockstepHandle(EntityHandle handle) const;

    // Every free slot takes generation g; a value outside 1..32767 wraps to 1.
    void SetFreeGenerations(int32_t g);
    // Over the lockstep range only: local entities differ between machines.
    int32_t GetHighestGeneration() const;

    // The lockstep range's handle state as a saved game keeps it: every
    // slot's generation, and the free slots in the order they are handed out.
    void GetLockstepState(std::vector<uint16_t>& generations, std::vector<uint16_t>& freeList) const;
    // Puts that state back on a manager that holds no lockstep entity: the
    // listed slots are free in that order, every other slot waits for the
    // loaded object whose handle names it (AddEntityWithHandle). False, with
    // nothing changed, for a generation outside 1..32767, a slot outside the
    // range or listed twice.
    bool RestoreLockstepState(const std::vector<uint16_t>& generations,
                              const std::vector<uint16_t>& freeList);

    bool IsActive() const { return m_active != 0; }
    int32_t GetLockstepCount() const { return m_lockstepCount; }
    int32_t GetLocalCount() const { return m_localCount; }
    int32_t GetLockstepHighWater() const { return m_lockstepHighWater; }
    static bool IsWellFormed(EntityHandle handle);

private:
    struct Slot {
        uint32_t value;    // the handle while in use; generation and index while free
        int16_t nextFree;  // while free: the next slot of its free list, -1 at the end;
                           // kReserved while it waits for a loaded object
        uint8_t dead;      // while in use: the entity's dead flag
        Entity* entity;    // while in use
    };

    static constexpr int16_t kReserved = -2;

    bool CheckActive() const;
    EntityHandle Take(int32_t& head, int32_t& count, int32_t& highWater, Entity* entity);
    void Release(int32_t index, int32_t& head);

    Slot m_slots[kSlots];
    int32_t m_split = kSplit;
    int32_t m_localCount = 0;
    int32_t m_localHighWater = 0;
    int32_t m_localHead = -1;
    int32_t m_lockstepCount = 0;
    int32_t m_lockstepHighWater = 0;
    int32_t m_lockstepHead = -1;
    uint8_t m_active = 0;
    EntityHandle m_nextRequest = 0;
};

EntityPointerManager& GetEntityPointerManager();
