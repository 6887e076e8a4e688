/*
 * Files spheres in hashed cells whose edges are powers of two, and finds those near a point.
 * Insert takes a run of entries from a pool, picks a size class and base level from the radius,
 * and attaches one entry per level; Move refiles them and Remove returns the run. FindAt reads the
 * table of size classes that LevelFor fills, picks one level for each, and threads the hits
 * through the entries themselves, so a new query overwrites the links of the last. Cells exist
 * only while they hold entries.
 */
#include "rules/ScannerGrid.h"

#include <cmath>

// Both counts are raised to at least 1, so a volume has an entry and a pool block can serve a
// request.
ScannerGrid::ScannerGrid(float margin, int32_t entriesPerVolume, int32_t cellsPerBlock)
    : m_margin(margin),
      m_entriesPerVolume(entriesPerVolume < 1 ? 1 : entriesPerVolume),
      m_cellsPerBlock(cellsPerBlock < 1 ? 1 : cellsPerBlock) {}

ScannerGrid::~ScannerGrid() { Shutdown(); }

// Frees whole pool blocks, so pointers returned by Insert are dead afterwards. Counters and lists
// go back to their starting state: a second call finds nothing to free, as when the destructor
// follows an explicit Shutdown.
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
    m_cellCount = 0;
    m_volumeCount = 0;
}

// The smallest n with 2^n at least the truncated radius plus 1. Radius 7.5 gives 8 and class 3,
// radius 8 gives 9 and class 4, and radius 300 gives 301 and class 9. Zero, NaN and negative radii
// give class 0.
int32_t ScannerGrid::SizeClassOf(float radius) {
    const double limit = std::trunc(ClampCoord(radius)) + 1.0;
    int32_t n = 0;
    while (n < 62 && std::ldexp(1.0, n) < limit) ++n;
    return n;
}

double ScannerGrid::ClampCoord(float value) {
    // NaN and far values would make the integer conversions undefined.
    const double v = static_cast<double>(value);
    if (!(v == v)) return 0.0;
    return v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v;
}

// Returns the base level of a size class and records the radius on the way, so it must run for
// each radius filed: FindAt widens its search by largestRadius, which grows but does not shrink
// before Shutdown.
int32_t ScannerGrid::LevelFor(int32_t n, float radius) {
    const int32_t R = static_cast<int32_t>(std::trunc(std::ceil(ClampCoord(radius)) + 1.0));
    size_t at = 0;
    for (; at < m_levels.size(); ++at) {
        LevelRow& row = m_levels[at];
        // Rows are sorted by size class, so the first larger one marks where the new row goes.
        if (row.sizeClass > n) break;
        if (row.sizeClass == n) {
            if (R > row.largestRadius) row.largestRadius = R;
            return row.baseLevel;
        }
    }
    // The base cell must span twice the class's limit plus the margin. For class 9 and margin 300
    // that is 1 + 2 * (512 + 300) = 1625, so the level is 11, with cells 2048 wide.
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
    // The mask works as a modulo only while kBuckets is a power of two.
    return h & (kBuckets - 1);
}

int32_t ScannerGrid::CellCoord(float p, int32_t level) {
    // Dividing by a power of two is exact, so the floor is the same everywhere.
    // Far cells alias in their 16-bit form; they are never missed.
    const double c = std::floor(ClampCoord(p) / std::ldexp(1.0, level));
    return static_cast<int16_t>(static_cast<int32_t>(c));
}

// Coordinates must already be in 16-bit form: 40000 is stored as -25536 and would not match
// unnarrowed.
ScannerGridCell* ScannerGrid::FindCell(int32_t x, int32_t y, int32_t z, int32_t n, int32_t level) const {
    for (ScannerGridCell* c = m_buckets[Hash(x, y, z, n, level)]; c; c = c->chain)
        if (c->x == x && c->y == y && c->z == z && c->sizeClass == n && c->level == level) return c;
    return nullptr;
}

// Serves the free list first, then the newest heap block from its front. A recycled cell keeps its
// old contents, so Attach sets each field.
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

// Hands out m_entriesPerVolume adjacent entries. With 4 per volume and 128 cells per block, a heap
// block holds 512 entries and its third run starts at index 8. Free runs are linked through the
// next field of their first entry.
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

// The entry must be in no cell, since its next link is overwritten. It goes to the front of its
// cell, while a new cell goes to the end of its bucket; both orders shape the order of FindAt's
// answer.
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
        ++m_cellCount;
        ScannerGridCell** tail = &m_buckets[Hash(x, y, z, n, level)];
        while (*tail) tail = &(*tail)->chain;
        *tail = cell;
    }
    entry->cell = cell;
    entry->next = cell->entries;
    cell->entries = entry;
}

// Does nothing for an entry that is in no cell. When the last entry leaves, the cell is unlinked
// from its bucket and pooled, so m_cellCount counts occupied cells only.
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
    --m_cellCount;
    plat::ScopedLock lock(m_cellLock);
    cell->chain = m_cellFree;
    m_cellFree = cell;
}

ScannerGridEntry* ScannerGrid::Insert(void* owner, const Vector3& position, float radius) {
    ScannerGridEntry* block = NewBlock();
    ++m_volumeCount;
    const int32_t n = SizeClassOf(radius);
    const int32_t L = LevelFor(n, radius);
    for (int32_t i = 0; i < m_entriesPerVolume; ++i) {
        // A run from the pool may hold stale fields, so all four are reset before Attach links the
        // entry.
        block[i] = ScannerGridEntry{nullptr, owner, nullptr, nullptr};
        Attach(&block[i], position, n, L + i);
    }
    return block;
}

void ScannerGrid::Move(ScannerGridEntry* block, const Vector3& p, float radius) {
    if (!block) return;
    if (radius > 0.0f) {
        const int32_t n = SizeClassOf(radius);
        // Called even when the class stays the same, because a larger radius within the class must
        // still raise largestRadius.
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
        // Copied out first: Detach may pool the cell, and Attach may then reuse it for another
        // place.
        const int32_t level = cell->level, n = cell->sizeClass;
        const int32_t x = CellCoord(p.x, level), y = CellCoord(p.y, level), z = CellCoord(p.z, level);
        // The coarser levels then cannot have changed either.
        if (x == cell->x && y == cell->y && z == cell->z) return;
        Detach(&block[i]);
        Attach(&block[i], p, n, level);
    }
}

// Call once per Insert, as the run goes straight back to the free list and may serve the next
// volume.
void ScannerGrid::Remove(ScannerGridEntry* block) {
    if (!block) return;
    for (int32_t i = 0; i < m_entriesPerVolume; ++i) Detach(&block[i]);
    --m_volumeCount;
    plat::ScopedLock lock(m_entryLock);
    block->next = m_entryFree;
    m_entryFree = block;
}

namespace {
// True when some coordinate of [lo, hi] has this 16-bit form.
bool InRange16(int16_t c, int64_t lo, int64_t hi) {
    // A span of 65536 or more coordinates takes in each 16-bit form. Below that, the unsigned
    // distance from lo handles the wrap: for 32760..32770, the form -32768 lies at offset 8 and
    // matches.
    if (hi - lo >= 65535) return true;
    const uint16_t offset = static_cast<uint16_t>(static_cast<uint16_t>(c) - static_cast<uint16_t>(lo));
    return offset <= hi - lo;
}
}  // namespace

// Walk the answer before the next query, and before a volume in it is removed.
ScannerGridEntry* ScannerGrid::FindAt(const Vector3& position, float radius) {
    // Floor, not truncation: a point at -0.5 lies in cell -1.
    const int64_t cx = static_cast<int64_t>(std::floor(ClampCoord(position.x))),
                  cy = static_cast<int64_t>(std::floor(ClampCoord(position.y))),
                  cz = static_cast<int64_t>(std::floor(ClampCoord(position.z))),
                  r = static_cast<int64_t>(std::trunc(ClampCoord(radius)));
    ScannerGridEntry* result = nullptr;
    for (const LevelRow& row : m_levels) {
        const int64_t h = r + row.largestRadius;
        // A negative radius can outweigh the row's largest one, which leaves no range to search.
        if (h < 0) continue;
        // The level is the first whose cell holds the whole width 2h + 1, kept within the levels
        // the volumes are filed at. With base 11, four entries and largestRadius 301, r = 100
        // needs 2^10 and uses 11, r = 1000 needs 2^12 and uses 12, and r = 10000 needs 2^15 but is
        // capped at 14.
        int32_t j = 0;
        while (j < 62 && (int64_t(1) << j) < 2 * h + 1) ++j;
        const int32_t Q =
            j <= row.baseLevel
                ? row.baseLevel
                : (j < row.baseLevel + m_entriesPerVolume - 1 ? j : row.baseLevel + m_entriesPerVolume - 1);
        // The shift rounds down like the floor in CellCoord, so -1 falls in cell -1. Unless the
        // level was capped, the box covers at most two cells per axis.
        const int64_t x0 = (cx - h) >> Q, x1 = (cx + h) >> Q;
        const int64_t y0 = (cy - h) >> Q, y1 = (cy + h) >> Q;
        const int64_t z0 = (cz - h) >> Q, z1 = (cz + h) >> Q;
        // Computed in double, since the product of three wide ranges can exceed 64 bits.
        const double boxCells = static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) *
                                static_cast<double>(z1 - z0 + 1);
        if (boxCells > static_cast<double>(m_cellCount)) {
            // A box wider than the grid's holdings: visit each held cell once
            // (walking the box would take hours and meet aliased cells twice).
            for (ScannerGridCell* bucket : m_buckets)
                for (ScannerGridCell* cell = bucket; cell; cell = cell->chain) {
                    if (cell->sizeClass != row.sizeClass || cell->level != Q) continue;
                    if (!InRange16(cell->x, x0, x1) || !InRange16(cell->y, y0, y1) ||
                        !InRange16(cell->z, z0, z1))
                        continue;
                    for (ScannerGridEntry* e = cell->entries; e; e = e->next) {
                        e->resultLink = result;
                        result = e;
                    }
                }
            continue;
        }
        for (int64_t z = z0; z <= z1; ++z)
            for (int64_t y = y0; y <= y1; ++y)
                for (int64_t x = x0; x <= x1; ++x) {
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

int32_t ScannerGrid::CellCount() const { return m_cellCount; }
