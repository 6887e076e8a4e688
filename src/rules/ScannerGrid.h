// A loose hierarchical spatial hash of volumes (a position and a radius with
// an owner pointer). Each volume is filed at several levels, from a base
// level chosen by its size class upward, so a query visits one level per
// size class and only a few cells. A query's answer may hold volumes that
// do not quite reach the sphere: callers apply their own exact test.
// Threads: one thread uses a grid at a time; only the two pools take locks.
// State: simulation state where its owners are (the query order is part of
// the results that read it).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatSync.h"
#include "core/Vector3.h"

struct ScannerGridCell;

struct ScannerGridEntry {
    ScannerGridEntry* resultLink;  // the next entry of the last query's answer
    void* owner;
    ScannerGridEntry* next;  // in the same cell
    ScannerGridCell* cell;
};

struct ScannerGridCell {
    ScannerGridCell* chain;  // next cell of the same bucket
    ScannerGridEntry* entries;
    int16_t x, y, z;
    uint8_t sizeClass, level;
};

class ScannerGrid {
public:
    static constexpr int32_t kBuckets = 1024;

    ScannerGrid(float margin, int32_t entriesPerVolume, int32_t cellsPerBlock);
    ~ScannerGrid();
    ScannerGrid(const ScannerGrid&) = delete;
    ScannerGrid& operator=(const ScannerGrid&) = delete;

    // The volume's entry block (entriesPerVolume entries).
    ScannerGridEntry* Insert(void* owner, const Vector3& position, float radius);
    // A radius of 0 or less keeps the size class.
    void Move(ScannerGridEntry* block, const Vector3& position, float radius);
    void Remove(ScannerGridEntry* block);
    // The answer, linked through resultLink; the last found comes first.
    ScannerGridEntry* FindAt(const Vector3& position, float radius);
    void Shutdown();

    static int32_t SizeClassOf(float radius);
    int32_t LevelFor(int32_t sizeClass, float radius);
    int32_t GetEntriesPerVolume() const { return m_entriesPerVolume; }
    // Occupied cells and live volumes.
    int32_t CellCount() const;
    int32_t VolumeCount() const { return m_volumeCount; }
    // Pool blocks taken from the heap so far (cells, entry blocks).
    int32_t CellPoolBlocks() const { return static_cast<int32_t>(m_cellBlocks.size()); }
    int32_t EntryPoolBlocks() const { return static_cast<int32_t>(m_entryBlocks.size()); }
    // Coordinates and radii are clamped to this before conversion; NaN is 0.
    static constexpr double kCoordLimit = 1073741824.0;
    static double ClampCoord(float value);

private:
    struct LevelRow {
        int32_t sizeClass, largestRadius, baseLevel;
    };

    static uint32_t Hash(int32_t x, int32_t y, int32_t z, int32_t n, int32_t level);
    static int32_t CellCoord(float p, int32_t level);
    ScannerGridCell* FindCell(int32_t x, int32_t y, int32_t z, int32_t n, int32_t level) const;
    void Attach(ScannerGridEntry* entry, const Vector3& p, int32_t n, int32_t level);
    void Detach(ScannerGridEntry* entry);
    ScannerGridCell* NewCell();
    ScannerGridEntry* NewBlock();

    ScannerGridCell* m_buckets[kBuckets] = {};
    std::vector<LevelRow> m_levels;
    plat::CriticalSection m_cellLock;
    std::vector<ScannerGridCell*> m_cellBlocks;
    int32_t m_cellsLeftInBlock = 0;
    ScannerGridCell* m_cellFree = nullptr;
    plat::CriticalSection m_entryLock;
    std::vector<ScannerGridEntry*> m_entryBlocks;
    int32_t m_blocksLeftInBlock = 0;
    ScannerGridEntry* m_entryFree = nullptr;
    float m_margin;
    int32_t m_entriesPerVolume;
    int32_t m_cellsPerBlock;
    int32_t m_cellCount = 0;
    int32_t m_volumeCount = 0;
};
