// What the starter map's mining sites add to its crafts, for the tests that
// pick fleet ships from the craft list.
#pragma once

#include <cstdint>

#include "object/Craft.h"

// The crafts of the map's mining sites (freighters, mining stations), cargo
// ships, research stations and their pods and the crafts that do not fight
// (the repair ship, the evolver) and the skarn mine arrays (driven by their
// own mine process): no fleet ships.
inline bool IsEconomyCraft(const Craft& c) {
    constexpr uint32_t kFreighter = 0x80, kResearch = 0x800, kPod = 0x1000, kMiningStation = 0x100000,
                       kCargoShip = 0x40000000;
    return (c.m_kindFlags & (kFreighter | kResearch | kPod | kMiningStation | kCargoShip)) != 0 ||
           c.IsNonCombatUnit() || c.IsMineArray();
}
