// Detectors: everything that sees other objects (sensor systems, scanning
// ordnance) places a scan volume in the scanner grid and is linked on one
// global list, the newest first. The detection pass that reads them runs
// once per game cycle. Threads: main thread. State: simulation state.
#pragma once

#include <cstdint>
#include <vector>

class Craft;
class Entity;
class ScannerGrid;
struct Vector3;
struct ScannerGridEntry;

class Scanner {
public:
    // An owner built outside the lockstep gets no scan volume.
    Scanner(bool seesCloaked, Entity* owner, float radius);
    virtual ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    virtual float GetRange() const = 0;
    virtual Entity* GetOwner() const = 0;
    virtual int32_t GetTeam() const = 0;

    static Scanner* GetFirst();
    Scanner* GetNext() const { return m_next; }

    bool m_seesCloaked;
    ScannerGridEntry* m_gridEntries = nullptr;
    uint32_t m_teamMask = 0;
    void* m_nebula = nullptr;

private:
    Scanner* m_next = nullptr;
};

// The grid of scan volumes (300.0, 4, 128), from OpenScanners to CloseScanners.
ScannerGrid* GetScannerGrid();
void OpenScanners();
void CloseScanners();
// Hostile craft near the local focus craft, nearest first. Presentation:
// local to this machine; nothing simulated reads, saves or checksums it.
std::vector<uint32_t>& GetNearbyHostiles();

// The detection pass, once per game cycle after the object simulation:
// moves the scan volumes, sets every entity's mask of detecting teams and
// rebuilds the nearby-hostile list.
void UpdateScanners(float dt);

// When non-zero, hidden and fully cloaked objects are detected as if
// uncloaked (the cloaking device's switch).
extern int cfg_ShowAllCloakedShips;

// What the detection pass needs of later subsystems; an unset entry answers
// "none", so detection works before they exist.
struct ScannerServices {
    // Terrain (installed by the terrain kinds' wiring): the nebula with an
    // effect that holds the point.
    void* (*nebulaAt)(const Vector3& point) = nullptr;
    // Terrain (the terrain kinds' wiring): the nebula's class blocks sensors.
    bool (*nebulaBlocksSensors)(void* nebula) = nullptr;
    // Command interface (GetFocusCraft; src/command: not built yet): the
    // local player's live focus craft.
    Craft* (*focusCraft)() = nullptr;
};
ScannerServices& GetScannerServices();
