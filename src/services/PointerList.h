// Pooled pointer lists: Pointer_Pool hands out fixed-size records carved in
// blocks and kept on a free list; PointerList is a doubly linked list of
// pointers whose nodes come from one process-wide pool.
//
// A pool in use is owned by its Pointer_PoolOwner (a global): when the last
// record comes back the owner frees the pool and the next request makes a
// new one. Lists reach the pool only through the owner, so no list ever
// holds a pool that has gone.
//
// Threads: main thread only (no locks).
// State: a container; whatever it holds decides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "core/LDynArray.h"

// Logs "Un-released objects still in pool (%d objects)".
void Pointer_PoolWarnUnreleased(int32_t outCount);

template <typename T>
class Pointer_Pool {
public:
    // Blocks of perBlock records, at most blockLimit blocks (-1: no limit).
    // The first block is made at once.
    Pointer_Pool(int32_t perBlock, int32_t blockLimit)
        : m_perBlock(perBlock > 0 ? perBlock : 1), m_blockLimit(blockLimit) {
        Grow();
    }
    ~Pointer_Pool() {
        if (m_outCount > 0) Pointer_PoolWarnUnreleased(m_outCount);
        for (Slot* block : m_blocks) delete[] block;
        m_blocks.FreeStorage();
    }
    Pointer_Pool(const Pointer_Pool&) = delete;
    Pointer_Pool& operator=(const Pointer_Pool&) = delete;

    // Uninitialised storage for one T; null only when the block limit is reached.
    T* Alloc() {
        ++m_outCount;
        if (int64_t(m_outCount) > int64_t(m_blocks.Count()) * m_perBlock && !Grow()) {
            --m_outCount;
            return nullptr;
        }
        Slot* slot = m_free;
        m_free = slot->next;
        return reinterpret_cast<T*>(slot->storage);
    }
    void Free(T* record) {
        if (!record) return;
        Slot* slot = reinterpret_cast<Slot*>(record);
        slot->next = m_free;
        m_free = slot;
        --m_outCount;
    }

    int32_t OutCount() const { return m_outCount; }
    int32_t BlockCount() const { return m_blocks.Count(); }

private:
    union Slot {
        Slot* next;
        alignas(T) unsigned char storage[sizeof(T)];
    };

    // One more block, its records pushed first to last (the last is handed
    // out first).
    bool Grow() {
        if (m_blockLimit >= 0 && m_blocks.Count() >= m_blockLimit) return false;
        Slot* block = new Slot[size_t(m_perBlock)];
        m_blocks.AddPointer(block);
        for (int32_t i = 0; i < m_perBlock; ++i) {
            block[i].next = m_free;
            m_free = &block[i];
        }
        return true;
    }

    int32_t m_perBlock;
    int32_t m_blockLimit;
    int32_t m_outCount = 0;
    Slot* m_free = nullptr;
    LDynArrayBase<Slot*> m_blocks;
};

// The one owner of a shared pool. Constant-initialised with no destructor,
// so it stays usable while other globals are destroyed.
template <typename T>
class Pointer_PoolOwner {
public:
    constexpr Pointer_PoolOwner(int32_t perBlock, int32_t blockLimit)
        : m_perBlock(perBlock), m_blockLimit(blockLimit) {}

    T* Alloc() {
        if (!m_pool) m_pool = new Pointer_Pool<T>(m_perBlock, m_blockLimit);
        return m_pool->Alloc();
    }
    // The pool is freed here, by its owner, once nothing is out.
    void Free(T* record) {
        if (!record || !m_pool) return;
        m_pool->Free(record);
        if (m_pool->OutCount() == 0) {
            delete m_pool;
            m_pool = nullptr;
        }
    }
    Pointer_Pool<T>* Get() const { return m_pool; }

private:
    Pointer_Pool<T>* m_pool = nullptr;
    int32_t m_perBlock;
    int32_t m_blockLimit;
};

class PointerList {
public:
    struct Node {
        void* m_element;
        Node* m_next;  // toward the tail
        Node* m_prev;  // toward the head
    };
    static constexpr int32_t kNoCursor = -999;
    static constexpr int32_t kNodesPerBlock = 1000;
    static constexpr int32_t kListsPerBlock = 100;

    PointerList() = default;
    ~PointerList() { Clear(); }
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    // List records made with new come from their own pool.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);

    void PushFront(void* element);
    void PushBack(void* element);
    // True when a node holds the element.
    bool Contains(const void* element) const;
    // Removes the first node holding the element; false when none does.
    bool Remove(const void* element);
    void RemoveNode(Node* node);
    // The element at index, or null out of range; moves the cursor there.
    void* GetAt(int32_t index);
    void Clear();

    int32_t Count() const { return m_count; }
    Node* GetHead() const { return m_head; }
    Node* GetTail() const { return m_tail; }

    // The shared pools (for tests and memory reports).
    static Pointer_Pool<Node>* NodePool();
    static Pointer_Pool<PointerList>* ListPool();

private:
    static Node* NewNode();
    static void FreeNode(Node* node);

    int32_t m_count = 0;
    Node* m_head = nullptr;
    int32_t m_cursorIndex = kNoCursor;
    Node* m_cursor = nullptr;
    Node* m_tail = nullptr;
};
