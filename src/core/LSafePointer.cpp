#include "core/LSafePointer.h"

#include "core/LMemory.h"

namespace {
constexpr int32_t kLinksPerChunk = 4096;
}

LMemoryPool& GetSafePointerLinkPool() {
    static LMemoryPool s_pool(int32_t(sizeof(LSafePointedToBase::Link)), kLinksPerChunk);
    return s_pool;
}

LSafePointedToBase::~LSafePointedToBase() {
    if (!m_links) return;
    LMemoryPool& pool = GetSafePointerLinkPool();
    while (Link* link = m_links) {
        m_links = link->next;
        link->pointer->m_target = nullptr;
        pool.Free(link);
    }
}

void LSafePointedToBase::AddSafePointer(LSafePointerBase* pointer) {
    Link* link = static_cast<Link*>(GetSafePointerLinkPool().Alloc());
    link->pointer = pointer;
    link->next = m_links;
    m_links = link;
}

void LSafePointedToBase::RemoveSafePointer(LSafePointerBase* pointer) {
    for (Link** at = &m_links; *at; at = &(*at)->next) {
        Link* link = *at;
        if (link->pointer == pointer) {
            *at = link->next;
            GetSafePointerLinkPool().Free(link);
            return;
        }
    }
}

int LSafePointedToBase::CountSafePointers() const {
    int n = 0;
    for (const Link* link = m_links; link; link = link->next) ++n;
    return n;
}
