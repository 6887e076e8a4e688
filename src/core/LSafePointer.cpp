/*
 * Keeps, for each target object, a linked list of the safe pointers aimed at it, so that they can
 * be set to null when the target dies. The nodes come from one shared pool. Each node taken or
 * returned also changes a process-wide count, and the pool's memory is released only when that
 * count is zero.
 */
#include "core/LSafePointer.h"

#include <atomic>

#include "core/LMemory.h"

namespace {
constexpr int32_t kLinksPerChunk = 4096;
// Links taken and not yet returned, so the arena is freed only when no
// target still holds one.
std::atomic<int32_t> s_linksInUse{0};
}  // namespace

LMemoryPool& GetSafePointerLinkPool() {
    static LMemoryPool s_pool(int32_t(sizeof(LSafePointedToBase::Link)), kLinksPerChunk);
    return s_pool;
}

int32_t SafePointerLinksInUse() { return s_linksInUse.load(std::memory_order_relaxed); }

bool ReleaseSafePointerLinkPool() {
    if (SafePointerLinksInUse() != 0) return false;
    GetSafePointerLinkPool().FreeAll();
    return true;
}

LSafePointedToBase::~LSafePointedToBase() { ClearSafePointers(); }

void LSafePointedToBase::ClearSafePointers() {
    // Returning early spares objects without safe pointers the pool access.
    if (!m_links) return;
    LMemoryPool& pool = GetSafePointerLinkPool();
    while (Link* link = m_links) {
        // The next node is read before Free, because the pool reuses a freed element's bytes for
        // its own list.
        m_links = link->next;
        link->pointer->m_target = nullptr;
        pool.Free(link);
        s_linksInUse.fetch_sub(1, std::memory_order_relaxed);
    }
}

void LSafePointedToBase::AddSafePointer(LSafePointerBase* pointer) {
    Link* link = static_cast<Link*>(GetSafePointerLinkPool().Alloc());
    s_linksInUse.fetch_add(1, std::memory_order_relaxed);
    link->pointer = pointer;
    link->next = m_links;
    m_links = link;
}

void LSafePointedToBase::RemoveSafePointer(LSafePointerBase* pointer) {
    // Walking the address of each link lets the first node be unlinked like any other, without a
    // special case for m_links.
    for (Link** at = &m_links; *at; at = &(*at)->next) {
        Link* link = *at;
        if (link->pointer == pointer) {
            *at = link->next;
            GetSafePointerLinkPool().Free(link);
            s_linksInUse.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
    }
}

int LSafePointedToBase::CountSafePointers() const {
    int n = 0;
    for (const Link* link = m_links; link; link = link->next) ++n;
    return n;
}
