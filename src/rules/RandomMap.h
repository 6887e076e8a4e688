// Random maps: when the set-up asks for one, the map's size and its number of
// start positions are drawn as the game opens, and once the level has loaded
// the start positions become the paths "Camera_1", "Camera_2" ... that the
// teams start from. Every draw is the lockstep generator's, so all machines
// build the same map.
// Threads: main thread only. State: simulation state while a game opens.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class SRandom;

class RandomMap {
public:
    static constexpr int32_t kMaxPositions = 8;
    static constexpr float kLatticeSpacing = 5000.0f;
    static constexpr int32_t kGeneratorValueCount = 12;

    // Draws the map's size (setting the main map box) and its number of
    // start positions, from minimum up to 8.
    RandomMap(int32_t minimumPositions, SRandom& random);
    virtual ~RandomMap();
    RandomMap(const RandomMap&) = delete;
    RandomMap& operator=(const RandomMap&) = delete;

    // The start positions as one-point paths "Camera_1" ... in lattice
    // order, after the draws that drop the surplus candidates.
    void PlaceStartPositions(SRandom& random);

    int32_t GetMinimumPositions() const { return m_minimumPositions; }
    int32_t GetStartPositions() const { return m_startPositions; }
    float GetSize() const { return m_size; }
    const std::vector<Vector3>& GetCandidates() const { return m_candidates; }

    // Kept for map generation; nothing reads them yet.
    float m_innerMin[2] = {0.0f, 0.0f};
    float m_innerMax[2] = {0.0f, 0.0f};
    int32_t m_generatorValues[kGeneratorValueCount] = {1, 15, 0, 8, 1, 5, 10, 30, 800, 500, 10, 6};

private:
    int32_t m_minimumPositions = 0;
    int32_t m_startPositions = 0;
    float m_size = 0.0f;
    std::vector<Vector3> m_candidates;
};

// The random map of the game being opened, or null.
RandomMap* GetRandomMap();
// Replaces the global (the old one is deleted).
void SetRandomMap(RandomMap* map);
// Deletes the global and clears it.
void DeleteRandomMap();
