// The map box: the actual box every object may occupy and the playable box
// inside it that marks the arena. Answers containment, clamping, remapping
// and free-spot questions for movement, AI, events and sensors.
//
// Threads: main thread. State: simulation state (set when a map loads).
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class FileReader;
class FileWriter;

class Terramap {
public:
    // Accepts or refuses a candidate position (the caller's placement test).
    using Tester = bool (*)(void* context, const Vector3& point, int32_t a, int32_t b);

    bool Contains(const Vector3& p) const;
    bool ContainsPlayable(const Vector3& p) const;
    bool Contains2D(float x, float z) const;
    void Set(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    // Actual box 0..25600 on x and z; the playable box follows it until the
    // level's playable-area check (CheckPlayableArea of the object model), so no query reads the last game's.
    void SetDefault();
    void Clamp(Vector3& p, bool margin) const;
    Vector3 FindFreeSpotNear(const Vector3& p, Tester tester, void* context) const;
    Vector3 GetActualCentre() const;
    // Widens the playable box around one object (the stray-object rule).
    bool AccommodateObject(const char* objectName, const Vector3& p, float radius, const char* mapName);
    void DerivePlayable();
    void NoteClampedPlayable() const;

    float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
    float playMinX = 0, playMinY = 0, playMinZ = 0, playMaxX = 0, playMaxY = 0, playMaxZ = 0;

    void ApplyHeightRule();
};

Terramap& GetTerramap();

namespace TerramapBoxes {
// The remap flag and the second-box flag go down before a map loads.
void ClearFlags();
void RemapPoint(float& x, float& z);
bool IsRemapping();
void SetSecondBox(float width, float depth);
bool HasSecondBox();
const Terramap& GetSecondBox();
// Main box, the second-box flag, the second box when set; false when a
// write fails.
bool SaveBoxes(FileWriter& w);
// False (logged) when a value is missing, not finite, or a minimum lies
// above its maximum.
bool LoadBoxes(FileReader& r);
// A saved game's playable box, after the boxes. Loading refuses (logged) a
// value that is missing or not finite, a minimum above its maximum or a box
// outside the actual one, and keeps the box for the level's check.
bool SavePlayableBox(FileWriter& w);
bool LoadPlayableBox(FileReader& r);
// The loaded playable box, once: true when the map took it (the level's
// check then neither derives nor widens the box).
bool TakeSavedPlayable(Terramap& map);
}  // namespace TerramapBoxes

// Installs the playable box's save block and its entries in the saves' and
// command records' tables. The object model's wiring adds its own map-box
// entry and then these (InstallTerramapHooks).
void InstallTerramapRulesHooks();
