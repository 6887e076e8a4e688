/*
 * Keeps a doubly linked list of pointers, with a cursor that remembers the last position read so
 * that stepping through by index is cheap. Nodes, and lists made with new, take their memory from
 * two process-wide pools, each created on first use and dropped when its last record returns. The
 * list owns its nodes but never deletes the elements they point to.
 */
#include "services/PointerList.h"

#include "core/LLog.h"

namespace {

constinit Pointer_PoolOwner<PointerList::Node> s_nodePool(PointerList::kNodesPerBlock, -1);
constinit Pointer_PoolOwner<PointerList> s_listPool(PointerList::kListsPerBlock, -1);

}  // namespace

void Pointer_PoolWarnUnreleased(int32_t outCount) {
    LWARN("Un-released objects still in pool (%d objects)\n", outCount);
}

void* PointerList::operator new(size_t size) {
    // A derived class has another size and goes to the global heap; operator delete makes the same
    // size test, so memory returns to where it came from.
    if (size != sizeof(PointerList)) return ::operator new(size);
    void* memory = s_listPool.Alloc();
    if (!memory) throw std::bad_alloc();
    return memory;
}

void PointerList::operator delete(void* memory, size_t size) {
    if (!memory) return;
    if (size != sizeof(PointerList)) {
        ::operator delete(memory);
        return;
    }
    s_listPool.Free(static_cast<PointerList*>(memory));
}

// Null while no node is out, because the owner drops an empty pool.
Pointer_Pool<PointerList::Node>* PointerList::NodePool() { return s_nodePool.Get(); }
Pointer_Pool<PointerList>* PointerList::ListPool() { return s_listPool.Get(); }

PointerList::Node* PointerList::NewNode() {
    Node* node = s_nodePool.Alloc();
    if (!node) throw std::bad_alloc();
    return node;
}

void PointerList::FreeNode(Node* node) { s_nodePool.Free(node); }

void PointerList::PushFront(void* element) {
    // The node is obtained before any link changes, so a throw leaves the list as it was.
    Node* node = NewNode();
    node->m_element = element;
    node->m_prev = nullptr;
    node->m_next = m_head;
    if (m_head)
        m_head->m_prev = node;
    else
        m_tail = node;
    m_head = node;
    ++m_count;
    // Every index has moved up by one, so a cursor kept at 3 would name the element now at 4.
    // PushBack moves no index and keeps the cursor.
    m_cursorIndex = kNoCursor;
    m_cursor = nullptr;
}

void PointerList::PushBack(void* element) {
    Node* node = NewNode();
    node->m_element = element;
    node->m_next = nullptr;
    node->m_prev = m_tail;
    if (m_tail)
        m_tail->m_next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
}

bool PointerList::Contains(const void* element) const {
    const Node* node = m_head;
    for (int32_t i = 0; node && i < m_count; ++i, node = node->m_next)
        if (node->m_element == element) return true;
    return false;
}

void PointerList::RemoveNode(Node* node) {
    if (!node) return;
    if (node->m_prev)
        node->m_prev->m_next = node->m_next;
    else
        m_head = node->m_next;
    if (node->m_next)
        node->m_next->m_prev = node->m_prev;
    else
        m_tail = node->m_prev;
    m_cursorIndex = kNoCursor;
    m_cursor = nullptr;
    // Freeing comes after the links are read, since the pool reuses the node's storage for its
    // free list.
    FreeNode(node);
    --m_count;
}

bool PointerList::Remove(const void* element) {
    Node* node = m_head;
    for (int32_t i = 0; node && i < m_count; ++i, node = node->m_next) {
        if (node->m_element == element) {
            RemoveNode(node);
            return true;
        }
    }
    return false;
}

void* PointerList::GetAt(int32_t index) {
    if (index < 0 || index >= m_count) return nullptr;
    Node* node = nullptr;
    if (m_cursorIndex != kNoCursor && index == m_cursorIndex) {
        node = m_cursor;
    } else if (m_cursorIndex != kNoCursor && index == m_cursorIndex + 1) {
        node = m_cursor->m_next;
    } else if (m_cursorIndex != kNoCursor && index == m_cursorIndex - 1) {
        node = m_cursor->m_prev;
    } else if (index == m_count - 1) {
        node = m_tail;
    } else {
        // Walk from the nearest of head, tail and cursor.
        int32_t from = 0;
        node = m_head;
        // The shortest walk wins. With 10 elements, the cursor at 6 and index 4, the head is 4
        // steps away, the tail 5 and the cursor 2, so the walk goes back from 6.
        int32_t best = index;
        if (m_count - 1 - index < best) {
            best = m_count - 1 - index;
            from = m_count - 1;
            node = m_tail;
        }
        if (m_cursorIndex != kNoCursor) {
            const int32_t d = index > m_cursorIndex ? index - m_cursorIndex : m_cursorIndex - index;
            if (d < best) {
                from = m_cursorIndex;
                node = m_cursor;
            }
        }
        for (; from < index; ++from) node = node->m_next;
        for (; from > index; --from) node = node->m_prev;
    }
    m_cursorIndex = index;
    m_cursor = node;
    return node->m_element;
}

void PointerList::Clear() {
    Node* node = m_head;
    while (node) {
        // Read next first: FreeNode overwrites the node and may delete the whole pool.
        Node* next = node->m_next;
        FreeNode(node);
        node = next;
    }
    m_head = m_tail = m_cursor = nullptr;
    m_count = 0;
    m_cursorIndex = kNoCursor;
}
