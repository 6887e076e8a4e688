/*
 * Hands out 32-bit entity handles and takes them back, using one slot array threaded with two free
 * lists. A handle packs the live bit 31, a generation in bits 15 to 29 and a slot index in bits 0
 * to 13: slot 5 in generation 1 is 0x80008005. Adding pops a slot and sets the live bit;
 * RemoveEntity pushes it back with the next generation, so the old handle stops matching.
 * GameOpenPreLoad opens the table for use and GameClose shuts it. For a loaded game,
 * RestoreLockstepState reserves slots that AddEntityWithHandle then fills.
 */
#include "object/EntityPointerManager.h"

#include <cstddef>

#include "core/LLog.h"

namespace {

// The general "Error" channel.
LogSource& ErrorLog() { return LogDefaultSource(); }

int32_t GenerationOf(uint32_t value) { return static_cast<int32_t>((value >> 15) & 0x7FFF); }

}  // namespace

// The function-local static is made on the first call, so constructors in other files can use it
// whatever the order of static construction.
EntityPointerManager& GetEntityPointerManager() {
    static EntityPointerManager* s_manager = new EntityPointerManager();
    return *s_manager;
}

namespace {
// The feature registers itself during static initialisation.
[[maybe_unused]] EntityPointerManager& s_registered = GetEntityPointerManager();
}  // namespace

EntityPointerManager::EntityPointerManager() {
    m_closePriority = -1;  // closes after every feature has released its entities
    for (Slot& s : m_slots) s = {0x8000u, -1, 0, nullptr};
}

EntityPointerManager::~EntityPointerManager() = default;

// GameOpenPreLoad zeroes the mark, so the figure covers the last game opened, not the whole run.
void EntityPointerManager::SystemClose() {
    LLOG(LOG_DIAG, LOG_LOG, "Entities High Water Mark is %d\n", m_lockstepHighWater);
}

bool EntityPointerManager::IsWellFormed(EntityHandle h) {
    return (h & kLive) != 0 && (h & 0x4000u) == 0 && (h & 0x40000000u) == 0 && GenerationOf(h) != 0;
}

void EntityPointerManager::GameOpenPreLoad() {
    m_localCount = m_localHighWater = m_lockstepCount = m_lockstepHighWater = 0;
    m_split = kSplit;
    // The chain is laid through all slots in one go, so slot 8191 links to 8192. The lockstep list
    // therefore ends at m_split, not at -1, and AddEntity tests for that.
    for (int32_t i = 0; i < kSlots; ++i)
        m_slots[i] = {0x8000u | static_cast<uint32_t>(i), static_cast<int16_t>(i + 1), 0, nullptr};
    m_slots[kSlots - 1].nextFree = -1;
    m_lockstepHead = 0;
    m_localHead = m_split;
    m_nextRequest = 0;
    m_active = 1;
}

// The slots keep their contents; clearing m_active alone makes lookups answer null and adds and
// removes fail.
void EntityPointerManager::GameClose() { m_active = 0; }

bool EntityPointerManager::CheckActive() const {
    if (m_active) return true;
    LLOG(ErrorLog(), LOG_FATAL, "Use of entity manager before preload or after postload\n");
    return false;
}

// Pops the head of a free list. The caller must have checked that head is a real slot of its own
// range. The slot already holds index and generation, so setting the live bit completes the
// handle.
EntityHandle EntityPointerManager::Take(int32_t& head, int32_t& count, int32_t& highWater, Entity* entity) {
    if (++count > highWater) highWater = count;
    Slot& s = m_slots[head];
    head = s.nextFree;
    s.nextFree = -1;
    s.entity = entity;
    s.dead = entity && entity->m_dead ? 1 : 0;
    s.value |= kLive;
    return s.value;
}

EntityHandle EntityPointerManager::AddEntity(Entity* entity) {
    if (!CheckActive()) return 0;
    if (m_nextRequest != 0) {
        const EntityHandle request = m_nextRequest;
        // Cleared before the attempt, so a refused request cannot fall on the next entity made.
        m_nextRequest = 0;
        return AddEntityWithHandle(entity, request);
    }
    if (m_lockstepHead < 0) {
        LLOG(ErrorLog(), LOG_ERROR, "Adding entity failed - no room on free list\n");
        return 0;
    }
    // Slot m_split belongs to the local list; taking it here would hand one slot to both ranges.
    if (m_lockstepHead == m_split) {
        LLOG(ErrorLog(), LOG_ERROR,
             "Adding entity failed - no room on free list without overriding async list\n");
        return 0;
    }
    return Take(m_lockstepHead, m_lockstepCount, m_lockstepHighWater, entity);
}

// Leaves m_nextRequest alone, so a local entity made while a loaded object is being built does not
// use up its handle.
EntityHandle EntityPointerManager::AddEntityOutsideLockstep(Entity* entity) {
    if (!CheckActive()) return 0;
    if (m_localHead < 0) {
        LLOG(ErrorLog(), LOG_ERROR, "Adding entity failed - no room on free list\n");
        return 0;
    }
    return Take(m_localHead, m_localCount, m_localHighWater, entity);
}

EntityHandle EntityPointerManager::AddEntityWithHandle(Entity* entity, EntityHandle request) {
    if (!CheckActive()) return 0;
    const int32_t index = static_cast<int32_t>(request & kIndexMask);
    // Requests come from saves: a malformed handle, a local slot or a slot
    // in use is refused alike.
    if (!IsWellFormed(request) || index >= m_split || static_cast<int32_t>(m_slots[index].value) < 0) {
        LLOG(ErrorLog(), LOG_ERROR, "Adding entity with specific request %d failed - manager is busy\n",
             static_cast<int32_t>(request));
        return 0;
    }
    if (m_slots[index].nextFree == kReserved) {
        // A slot kept for a loaded object: the saved handle names it exactly.
        Slot& s = m_slots[index];
        // Compares the generation bits. A reserved slot accepts just the generation that was
        // restored with it.
        if ((s.value & 0x7FFF8000u) != (request & 0x7FFF8000u)) {
            LLOG(ErrorLog(), LOG_ERROR,
                 "Adding entity with specific request %d failed - the slot's generation is %d\n",
                 static_cast<int32_t>(request), GenerationOf(s.value));
            return 0;
        }
        if (++m_lockstepCount > m_lockstepHighWater) m_lockstepHighWater = m_lockstepCount;
        s.nextFree = -1;
        s.entity = entity;
        s.dead = entity && entity->m_dead ? 1 : 0;
        s.value |= kLive;
        return s.value;
    }
    // Unlink the slot from the lockstep free list; a slot that is not on it
    // (the list ran on into the local range) is refused too.
    int32_t prev = -1;
    int32_t at = m_lockstepHead;
    // Walks the singly linked list to find the predecessor, which unlinking needs; the cost grows
    // with the slot's distance from the head.
    while (at >= 0 && at != index && at < m_split) {
        prev = at;
        at = m_slots[at].nextFree;
    }
    if (at != index) {
        LLOG(ErrorLog(), LOG_ERROR, "Adding entity with specific request %d failed - manager is busy\n",
             static_cast<int32_t>(request));
        return 0;
    }
    if (++m_lockstepCount > m_lockstepHighWater) m_lockstepHighWater = m_lockstepCount;
    Slot& s = m_slots[index];
    if (prev < 0)
        m_lockstepHead = s.nextFree;
    else
        m_slots[prev].nextFree = s.nextFree;
    s.nextFree = -1;
    s.entity = entity;
    s.dead = entity && entity->m_dead ? 1 : 0;
    // The generation comes from the request, not from the slot: a free slot 5 in generation 1,
    // asked for as generation 7, becomes 0x80038005.
    s.value = (request & 0x7FFF8000u) | static_cast<uint32_t>(index) | kLive;
    return s.value;
}

// Frees a slot and makes it the next one handed out. Generation 32767 wraps to 1, skipping 0,
// which marks a malformed handle. Releasing 0x80008005 leaves 0x00010005, so its next user gets
// 0x80010005.
void EntityPointerManager::Release(int32_t index, int32_t& head) {
    Slot& s = m_slots[index];
    int32_t generation = GenerationOf(s.value) + 1;
    if (generation > kMaxGeneration) generation = 1;
    s.value = (static_cast<uint32_t>(generation) << 15) | static_cast<uint32_t>(index);
    s.entity = nullptr;
    s.dead = 0;
    s.nextFree = static_cast<int16_t>(head);
    head = index;
}

void EntityPointerManager::RemoveEntity(EntityHandle handle) {
    if (!CheckActive()) return;
    const int32_t index = static_cast<int32_t>(handle & kIndexMask);
    // A free slot's value has bit 31 clear, so a second remove of the same handle fails here and
    // cannot link the slot into the list twice.
    if (!IsWellFormed(handle) || m_slots[index].value != handle) {
        LLOG(ErrorLog(), LOG_ERROR, "Unmanaged Entity %d Remove Failed\n", static_cast<int32_t>(handle));
        return;
    }
    if (index < m_split) {
        --m_lockstepCount;
        Release(index, m_lockstepHead);
    } else {
        --m_localCount;
        Release(index, m_localHead);
    }
}

bool EntityPointerManager::IsFreeLockstepHandle(EntityHandle handle) const {
    return IsWellFormed(handle) && (handle & kIndexMask) < uint32_t(kSplit) && !LookupEvenIfDead(handle);
}

Entity* EntityPointerManager::LookupEvenIfDead(EntityHandle handle) const {
    const Slot& s = m_slots[handle & kIndexMask];
    if (!m_active || static_cast<int32_t>(handle) >= 0 || s.value != handle) return nullptr;
    return s.entity;
}

void EntityPointerManager::SetFreeGenerations(int32_t g) {
    if (g < 1 || g > kMaxGeneration) g = 1;
    // Reserved slots have the live bit clear too, so their restored generations are replaced as
    // well.
    for (Slot& s : m_slots)
        if (static_cast<int32_t>(s.value) >= 0)
            s.value = (s.value & ~0x7FFF8000u) | (static_cast<uint32_t>(g) << 15);
}

// Free slots count too, since a freed slot carries the generation its next handle will use.
int32_t EntityPointerManager::GetHighestGeneration() const {
    int32_t highest = 1;
    for (int32_t i = 0; i < m_split; ++i)
        if (GenerationOf(m_slots[i].value) > highest) highest = GenerationOf(m_slots[i].value);
    return highest;
}

void EntityPointerManager::GetLockstepState(std::vector<uint16_t>& generations,
                                            std::vector<uint16_t>& freeList) const {
    generations.resize(static_cast<size_t>(m_split));
    for (int32_t i = 0; i < m_split; ++i) generations[size_t(i)] = uint16_t(GenerationOf(m_slots[i].value));
    // The list runs on into the local range once the lockstep slots are used.
    freeList.clear();
    for (int32_t at = m_lockstepHead; at >= 0 && at < m_split; at = m_slots[at].nextFree)
        freeList.push_back(uint16_t(at));
}

bool EntityPointerManager::RestoreLockstepState(const std::vector<uint16_t>& generations,
                                                const std::vector<uint16_t>& freeList) {
    if (generations.size() != size_t(m_split) || freeList.size() > size_t(m_split)) {
        LLOG(ErrorLog(), LOG_ERROR, "Entity handle state of %d slots and %d free ones refused\n",
             int(generations.size()), int(freeList.size()));
        return false;
    }
    if (m_lockstepCount != 0) {
        LLOG(ErrorLog(), LOG_ERROR, "Entity handle state refused: %d lockstep entities exist already\n",
             m_lockstepCount);
        return false;
    }
    // Every check comes before the first write, which is how a refusal leaves the table as it was.
    for (int32_t i = 0; i < m_split; ++i)
        if (generations[size_t(i)] < 1 || generations[size_t(i)] > kMaxGeneration) {
            LLOG(ErrorLog(), LOG_ERROR, "Entity handle state refused: slot %d has generation %d\n", i,
                 int(generations[size_t(i)]));
            return false;
        }
    std::vector<uint8_t> listed(size_t(m_split), 0);
    for (uint16_t index : freeList)
        if (index >= m_split || listed[index]++) {
            LLOG(ErrorLog(), LOG_ERROR, "Entity handle state refused: free slot %d out of range or twice\n",
                 int(index));
            return false;
        }
    // All slots start out reserved; the loop below then turns the listed ones into free ones by
    // linking them.
    for (int32_t i = 0; i < m_split; ++i)
        m_slots[i] = {(uint32_t(generations[size_t(i)]) << 15) | uint32_t(i), kReserved, uint8_t(0), nullptr};
    // Links from the back, so the last free slot points at m_split as after GameOpenPreLoad. The
    // list {5, 9} gives 9 to 8192, 5 to 9 and head 5; an empty list leaves the head at m_split,
    // which AddEntity reports as no room.
    int32_t next = m_split;
    for (size_t k = freeList.size(); k-- > 0;) {
        m_slots[freeList[k]].nextFree = static_cast<int16_t>(next);
        next = freeList[k];
    }
    m_lockstepHead = next;
    return true;
}
