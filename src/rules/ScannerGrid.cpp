#include "rules/ScannerGrid.h"

#include <cmath>

ScannerGrid::ScannerGrid(float margin, int32_t entriesPerVolume, int32_t cellsPerBlock)
    : m_margin(margin),
      m_entriesPerVolume(entriesPerVolume < 1 ? 1 : entriesPerVolume),
      m_cellsPerBlock(cellsPerBlock < 1 ? 1 : cellsPerBlock) {}

ScannerGrid::~ScannerGrid() { Shutdown(); }

void ScannerGrid::Shutdown() {
    {
        plat::ScopedLock lock(m_cellLock);
        for (ScannerGridCell* b : m_cellBlocks) delete[] b;
        m_cellBlocks.clear();
        m_cellsLeftInBlock = 0;
        m_cellFree = nullptr;
    }
    {
        plat::ScopedLock lock(m_entryLock);
        for (ScannerGridEntry* b : m_entryBlocks) delete[] b;
        m_entryBlocks.clear();
        m_blocksLeftInBlock = 0;
        m_entryFree = nullptr;
    }
    m_levels.clear();
    for (ScannerGridCell*& b : m_buckets) b = nullptr;
}

int32_t ScannerGrid::SizeClassOf(float radius) {
    const double limit = std::trunc(static_cast<double>(radius)) + 1.0;
    int32_t n = 0;
    while (n < 62 && std::ldexp(1.0, n) < limit) ++n;
    return n;
}

int32_t ScannerGrid::LevelFor(int32_t n, float radius) {
    const int32_t R = static_cast<int32_t>(std::trunc(std::ceil(static_cast<double>(radius)) + 1.0));
    size_t at = 0;
    for (; at < m_levels.size(); ++at) {
        LevelRow& row = m_levels[at];
        if (row.sizeClass > n) break;
        if (row.sizeClass == n) {
            if (R > row.largestRadius) row.largestRadius = R;
            return row.baseLevel;
        }
    }
    const double span = 1.0 + std::trunc(2.0 * (std::ldexp(1.0, n) + static_cast<double>(m_margin)));
    int32_t L = 0;
    while (L < 62 && std::ldexp(1.0, L) < span) ++L;
    m_levels.insert(m_levels.begin() + static_cast<std::ptrdiff_t>(at), LevelRow{n, R, L});
    return L;
}

uint32_t ScannerGrid::Hash(int32_t x, int32_t y, int32_t z, int32_t n, int32_t level) {
    // 16-bit arithmetic: only the low ten bits are kept, which wrap alike.
    const uint32_t h = 491u * static_cast<uint32_t>(x) - 115u * static_cast<uint32_t>(y) -
                       27u * static_cast<uint32_t>(z) - 130u * static_cast<uint32_t>(n) +
                       179u * static_cast<uint32_t>(level);
    return h & (kBuckets - 1);
}

int32_t ScannerGrid::CellCoord(float p, int32_t level) {
    // Dividing by a power of two is exact, so the floor is the same everywhere.
    const double c = std::floor(static_cast<double>(p) / std::ldexp(1.0, level));
    return static_cast<int16_t>(static_cast<int32_t>(c < -2147483648.0  ? -2147483648.0
                                                     : c > 2147483647.0 ? 2147483647.0
                                                                        : c));
}

ScannerGridCell* ScannerGrid::FindCell(int32_t x, int32_t y, int32_t z, int32_t n, int32_t level) const {
    for (ScannerGridCell* c = m_buckets[Hash(x, y, z, n, level)]; c; c = c->chain)
        if (c->x == x && c->y == y && c->z == z && c->sizeClass == n && c->level == level) return c;
    return nullptr;
}

ScannerGridCell* ScannerGrid::NewCell() {
    plat::ScopedLock lock(m_cellLock);
    if (ScannerGridCell* c = m_cellFree) {
        m_cellFree = c->chain;
        return c;
    }
    if (m_cellsLeftInBlock == 0) {
        m_cellBlocks.push_back(new ScannerGridCell[static_cast<size_t>(m_cellsPerBlock)]);
        m_cellsLeftInBlock = m_cellsPerBlock;
    }
    return &m_cellBlocks.back()[m_cellsPerBlock - m_cellsLeftInBlock--];
}

ScannerGridEntry* ScannerGrid::NewBlock() {
    plat::ScopedLock lock(m_entryLock);
    if (ScannerGridEntry* e = m_entryFree) {
        m_entryFree = e->next;
        return e;
    }
    if (m_blocksLeftInBlock == 0) {
        m_entryBlocks.push_back(
            new ScannerGridEntry[static_cast<size_t>(m_cellsPerBlock * m_entriesPerVolume)]);
        m_blocksLeftInBlock = m_cellsPerBlock;
    }
    return &m_entryBlocks.back()[(m_cellsPerBlock - m_blocksLeftInBlock--) * m_entriesPerVolume];
}

void ScannerGrid::Attach(ScannerGridEntry* entry, const Vector3& p, int32_t n, int32_t level) {
    const int32_t x = CellCoord(p.x, level), y = CellCoord(p.y, level), z = CellCoord(p.z, level);
    ScannerGridCell* cell = FindCell(x, y, z, n, level);
    if (!cell) {
        cell = NewCell();
        cell->chain = nullptr;
        cell->entries = nullptr;
        cell->x = static_cast<int16_t>(x);
        cell->y = static_cast<int16_t>(y);
        cell->z = static_cast<int16_t>(z);
        cell->sizeClass = static_cast<uint8_t>(n);
        cell->level = static_cast<uint8_t>(level);
        ScannerGridCell** tail = &m_buckets[Hash(x, y, z, n, level)];
        while (*tail) tail = &(*tail)->chain;
        *tail = cell;
    }
    entry->cell = cell;
    entry->next = cell->entries;
    cell->entries = entry;
}

void ScannerGrid::Detach(ScannerGridEntry* entry) {
    ScannerGridCell* cell = entry->cell;
    if (!cell) return;
    for (ScannerGridEntry** at = &cell->entries; *at; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            break;
        }
    }
    entry->cell = nullptr;
    entry->next = nullptr;
    if (cell->entries) return;
    for (ScannerGridCell** at = &m_buckets[Hash(cell->x, cell->y, cell->z, cell->sizeClass, cell->level)];
         *at; at = &(*at)->chain) {
        if (*at == cell) {
            *at = cell->chain;
            break;
        }
    }
    plat::ScopedLock lock(m_cellLock);
    cell->chain = m_cellFree;
    m_cellFree = cell;
}

ScannerGridEntry* ScannerGrid::Insert(void* owner, const Vector3& position, float radius) {
    ScannerGridEntry* block = NewBlock();
    const int32_t n = SizeClassOf(radius);
    const int32_t L = LevelFor(n, radius);
    for (int32_t i = 0; i < m_entriesPerVolume; ++i) {
        block[i] = ScannerGridEntry{nullptr, owner, nullptr, nullptr};
        Attach(&block[i], position, n, L + i);
    }
    return block;
}

void ScannerGrid::Move(ScannerGridEntry* block, const Vector3& p, float radius) {
    if (!block) return;
    if (radius > 0.0f) {
        const int32_t n = SizeClassOf(radius);
        const int32_t L = LevelFor(n, radius);
        if (!block[0].cell || n != block[0].cell->sizeClass) {
            for (int32_t i = 0; i < m_entriesPerVolume; ++i) Detach(&block[i]);
            for (int32_t i = 0; i < m_entriesPerVolume; ++i) Attach(&block[i], p, n, L + i);
            return;
        }
    }
    for (int32_t i = 0; i < m_entriesPerVolume; ++i) {
        ScannerGridCell* cell = block[i].cell;
        if (!cell) return;
        const int32_t level = cell->level, n = cell->sizeClass;
        const int32_t x = CellCoord(p.x, level), y = CellCoord(p.y, level), z = CellCoord(p.z, level);
        // The coarser levels then cannot have changed either.
        if (x == cell->x && y == cell->y && z == cell->z) return;
        Detach(&block[i]);
        Attach(&block[i], p, n, level);
    }
}

void ScannerGrid::Remove(ScannerGridEntry* block) {
    if (!block) return;
    for (int32_t i = 0; i < m_entriesPerVolume; ++i) Detach(&block[i]);
    plat::ScopedLock lock(m_entryLock);
    block->next = m_entryFree;
    m_entryFree = block;
}

ScannerGridEntry* ScannerGrid::FindAt(const Vector3& position, float radius) {
    const int32_t cx = static_cast<int32_t>(position.x), cy = static_cast<int32_t>(position.y),
                  cz = static_cast<int32_t>(position.z), r = static_cast<int32_t>(radius);
    ScannerGridEntry* result = nullptr;
    for (const LevelRow& row : m_levels) {
        const int32_t h = r + row.largestRadius;
        int32_t j = 0;
        while (j < 62 && (int64_t(1) << j) < 2 * int64_t(h) + 1) ++j;
        const int32_t Q =
            j <= row.baseLevel
                ? row.baseLevel
                : (j < row.baseLevel + m_entriesPerVolume - 1 ? j : row.baseLevel + m_entriesPerVolume - 1);
        const int32_t x0 = (cx - h) >> Q, x1 = (cx + h) >> Q;
        const int32_t y0 = (cy - h) >> Q, y1 = (cy + h) >> Q;
        const int32_t z0 = (cz - h) >> Q, z1 = (cz + h) >> Q;
        for (int32_t z = z0; z <= z1; ++z)
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    ScannerGridCell* cell = FindCell(static_cast<int16_t>(x), static_cast<int16_t>(y),
                                                     static_cast<int16_t>(z), row.sizeClass, Q);
                    if (!cell) continue;
                    for (ScannerGridEntry* e = cell->entries; e; e = e->next) {
                        e->resultLink = result;
                        result = e;
                    }
                }
    }
    return result;
}

int32_t ScannerGrid::CellCount() const {
    int32_t count = 0;
    for (const ScannerGridCell* b : m_buckets)
        for (const ScannerGridCell* c = b; c; c = c->chain) ++count;
    return count;
}
