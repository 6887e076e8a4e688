/*
 * Keeps the linked list of live scanners and the one grid that files their volumes. Constructors
 * push onto the list and destructors unlink; OpenScanners must run first for a scanner to get grid
 * entries, and CloseScanners drops both list and grid.
 */
#include "rules/Scanner.h"

#include "object/Entity.h"
#include "rules/ScannerGrid.h"

namespace {
struct Scanners {
    ScannerGrid* grid = nullptr;
    Scanner* head = nullptr;
    std::vector<uint32_t> nearbyHostiles;
};
Scanners& S() {
    static Scanners s_scanners;
    return s_scanners;
}
}  // namespace

Scanner::Scanner(bool seesCloaked, Entity* owner, float radius) : m_seesCloaked(seesCloaked) {
    if (owner && !owner->IsOutsideLockstep() && S().grid) {
        m_gridEntries = S().grid->Insert(this, owner->GetTransformPosition(), radius);
    }
    m_next = S().head;
    S().head = this;
}

Scanner::~Scanner() {
    // Walking the links by address lets the head unlink like an inner node. After CloseScanners
    // the list is empty and nothing matches.
    for (Scanner** p = &S().head; *p; p = &(*p)->m_next)
        if (*p == this) {
            *p = m_next;
            break;
        }
    if (m_gridEntries && S().grid) S().grid->Remove(m_gridEntries);
    m_gridEntries = nullptr;
}

Scanner* Scanner::GetFirst() { return S().head; }

ScannerGrid* GetScannerGrid() { return S().grid; }

void OpenScanners() {
    S().head = nullptr;
    if (!S().grid) S().grid = new ScannerGrid(300.0f, 4, 128);
}

void CloseScanners() {
    if (S().grid) {
        // Scanners still alive lose their volumes with the grid.
        for (Scanner* s = S().head; s; s = s->GetNext()) s->m_gridEntries = nullptr;
        S().grid->Shutdown();
        delete S().grid;
        S().grid = nullptr;
    }
    S().head = nullptr;
    // Swapping with an empty temporary also releases the capacity, which clear() may keep.
    std::vector<uint32_t>().swap(S().nearbyHostiles);
}

std::vector<uint32_t>& GetNearbyHostiles() { return S().nearbyHostiles; }
