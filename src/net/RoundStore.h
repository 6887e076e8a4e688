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

#include "net/RoundBuffer.h"

class Transport;

namespace Network {

// Items by cycle, then by node (0..7).
template <class T>
class DataStore {
public:
    static constexpr int32_t kNodeCount = 8;

    virtual ~DataStore() = default;

    // Files a copy under cycle and node, replacing one stored there; a node
    // outside 0..7 is refused (false).
    bool Store(uint32_t cycle, int32_t node, const T& item) {
        if (node < 0 || node >= kNodeCount) return false;
        m_items[cycle][size_t(node)] = item;
        return true;
    }
    // Every cycle up to and including cycle goes, lowest first.
    void ForgetUpTo(uint32_t cycle) {
        while (!m_items.empty() && m_items.begin()->first <= cycle) m_items.erase(m_items.begin());
    }
    const T* Find(int32_t node, uint32_t cycle) const {
        if (node < 0 || node >= kNodeCount) return nullptr;
        const auto c = m_items.find(cycle);
        if (c == m_items.end()) return nullptr;
        const std::optional<T>& item = c->second[size_t(node)];
        return item ? &*item : nullptr;
    }
    T* Find(int32_t node, uint32_t cycle) {
        return const_cast<T*>(static_cast<const DataStore&>(*this).Find(node, cycle));
    }
    bool IsEmpty() const { return m_items.empty(); }
    size_t GetCycleCount() const { return m_items.size(); }

protected:
    // One slot per node in each cycle: a round step files eight rounds
    // with one allocation.
    std::map<uint32_t, std::array<std::optional<T>, kNodeCount>> m_items;
};

class RoundStore : public DataStore<RoundBuffer> {
public:
    bool HasRound(int32_t node, uint32_t cycle) const { return Find(node, cycle) != nullptr; }
    // Null when none is stored.
    const RoundBuffer* GetRound(int32_t node, uint32_t cycle) const { return Find(node, cycle); }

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
