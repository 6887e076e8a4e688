// The rounds of a network game by cycle and node: every node's received
// round and the local node's own, until the cycle lies far enough behind.
// A cycle executes only once every node expected in it has its round there;
// the rounds then execute in node order, the same on every machine.
// Threads: main thread only.
// State: simulation input (the stored rounds are executed as they stand).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "net/RoundBuffer.h"

class Transport;

namespace Network {

// Items by cycle, then by node (0..7).
template <class T>
class DataStore {
public:
    static constexpr int32_t kNodeCount = 8;

    DataStore() = default;
    // The cached entry points into this store's own map.
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;
    virtual ~DataStore() = default;

    // Files a copy under cycle and node, replacing one stored there; a node
    // outside 0..7 is refused (false).
    bool Store(uint32_t cycle, int32_t node, const T& item) {
        if (node < 0 || node >= kNodeCount) return false;
        Cycle(cycle)[size_t(node)] = item;
        return true;
    }
    // A fresh item (made of args) under cycle and node, replacing one stored
    // there; null for a node outside 0..7.
    template <class... Args>
    T* Emplace(uint32_t cycle, int32_t node, Args&&... args) {
        if (node < 0 || node >= kNodeCount) return nullptr;
        return &Cycle(cycle)[size_t(node)].emplace(std::forward<Args>(args)...);
    }
    // Every cycle up to and including cycle goes, lowest first.
    void ForgetUpTo(uint32_t cycle) {
        while (!m_items.empty() && m_items.begin()->first <= cycle) {
            if (m_items.begin()->first == m_lastCycle) m_last = nullptr;
            auto gone = m_items.extract(m_items.begin());
            if (m_spare.size() < kSpareCycles) m_spare.push_back(std::move(gone));
        }
    }
    const T* Find(int32_t node, uint32_t cycle) const {
        if (node < 0 || node >= kNodeCount) return nullptr;
        const Slots* slots = FindCycle(cycle);
        if (!slots) return nullptr;
        const std::optional<T>& item = (*slots)[size_t(node)];
        return item ? &*item : nullptr;
    }
    T* Find(int32_t node, uint32_t cycle) {
        return const_cast<T*>(static_cast<const DataStore&>(*this).Find(node, cycle));
    }
    bool IsEmpty() const { return m_items.empty(); }
    size_t GetCycleCount() const { return m_items.size(); }

protected:
    using Slots = std::array<std::optional<T>, kNodeCount>;
    // A round step forgets about as many cycles as it files: their map
    // entries are kept and filed again, so a steady game allocates none.
    static constexpr size_t kSpareCycles = 4;

    // The slots of a stored cycle, null when none is stored. A round step
    // asks about one cycle node after node: the last one found is kept.
    const Slots* FindCycle(uint32_t cycle) const {
        if (m_last && m_lastCycle == cycle) return m_last;
        const auto c = m_items.find(cycle);
        if (c == m_items.end()) return nullptr;
        Remember(cycle, const_cast<Slots*>(&c->second));
        return &c->second;
    }
    Slots* FindCycle(uint32_t cycle) {
        return const_cast<Slots*>(static_cast<const DataStore&>(*this).FindCycle(cycle));
    }

    Slots& Cycle(uint32_t cycle) {
        if (m_last && m_lastCycle == cycle) return *m_last;
        const auto at = m_items.lower_bound(cycle);
        Slots* slots;
        if (at != m_items.end() && at->first == cycle) {
            slots = &at->second;
        } else if (m_spare.empty()) {
            slots =
                &m_items
                     .emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(cycle), std::tuple<>())
                     ->second;
        } else {
            auto entry = std::move(m_spare.back());
            m_spare.pop_back();
            entry.key() = cycle;
            for (std::optional<T>& slot : entry.mapped()) slot.reset();
            slots = &m_items.insert(at, std::move(entry))->second;
        }
        Remember(cycle, slots);
        return *slots;
    }

    // One slot per node in each cycle: a round step files eight rounds
    // with one allocation.
    std::map<uint32_t, Slots> m_items;
    std::vector<typename std::map<uint32_t, Slots>::node_type> m_spare;

private:
    void Remember(uint32_t cycle, Slots* slots) const {
        m_lastCycle = cycle;
        m_last = slots;
    }

    // A map node's value stays where it is until the node is forgotten.
    mutable Slots* m_last = nullptr;
    mutable uint32_t m_lastCycle = 0;
};

class RoundStore : public DataStore<RoundBuffer> {
public:
    bool HasRound(int32_t node, uint32_t cycle) const { return Find(node, cycle) != nullptr; }
    // Null when none is stored.
    const RoundBuffer* GetRound(int32_t node, uint32_t cycle) const { return Find(node, cycle); }
    // Files a copy of a round's bytes under cycle and node, replacing one
    // stored there. Bytes RoundBuffer::Assign refuses leave the store as it
    // was (false).
    bool StoreBytes(uint32_t cycle, int32_t node, const uint8_t* bytes, int32_t length);

    // Every node the transport expects in cycle has its round.
    bool HasAllRounds(const Transport& transport, uint32_t cycle) const;
    // The lowest rate the expected nodes proposed; 0 when none is expected.
    int32_t GetProposedRate(const Transport& transport, uint32_t cycle) const;
    // Asks the transport again for each expected round that has not come.
    void RequestOverdueRounds(Transport& transport, uint32_t cycle) const;
    // The expected nodes' rounds, node 0 first. A missing round is logged
    // and skipped (callers execute only complete cycles).
    void ExecuteCycle(Transport& transport, uint32_t cycle);
};

}  // namespace Network
