/*
 * Draws a random map's size and start-position count, then turns the surviving points of a lattice
 * into numbered start paths. The constructor must run first, since it sets the box whose centre
 * PlaceStartPositions uses. Both take their numbers from the caller's generator, so the count and
 * order of draws are part of the result. One map at a time is owned by a global here.
 */
#include "rules/RandomMap.h"

#include <cstdio>

#include "core/LLog.h"
#include "net/AiPath.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "services/SRandom.h"

namespace {
RandomMap* s_randomMap = nullptr;
}  // namespace

RandomMap::RandomMap(int32_t minimumPositions, SRandom& random) {
    // Clamping to 0..8 keeps the bound of the start-position draw below between 1 and 9.
    if (minimumPositions < 0) minimumPositions = 0;
    if (minimumPositions > kMaxPositions) minimumPositions = kMaxPositions;
    m_minimumPositions = minimumPositions;
    m_size = 10000.0f + random.RandScaled(10000.0f);
    Terramap& box = GetTerramap();
    // The height rule gives the box its -S/2 .. S/2 vertical extent.
    box.Set(0.0f, box.minY, 0.0f, m_size, box.maxY, m_size);
    // A minimum of 3 gives Rand(6), so 3 to 8 positions as long as the draw stays below its bound.
    m_startPositions =
        m_minimumPositions + int32_t(random.Rand(uint32_t(kMaxPositions + 1 - m_minimumPositions)));
    const float inset = 1000.0f + MAP_EDGE_BUFFER * g_RandomMapEdgeMultiplier;
    m_innerMin[0] = box.minX + inset;
    m_innerMin[1] = box.minZ + inset;
    m_innerMax[0] = box.maxX - inset;
    m_innerMax[1] = box.maxZ - inset;
    LLOG(LOG_SYSTEM, LOG_LOG, "Random map: %.0f wide, %d start positions for %d players\n", double(m_size),
         int(m_startPositions), int(m_minimumPositions));
}

RandomMap::~RandomMap() = default;

void RandomMap::PlaceStartPositions(SRandom& random) {
    const Vector3 c = GetTerramap().GetActualCentre();
    const float b = MAP_EDGE_BUFFER;
    const float s = kLatticeSpacing;
    // The eight neighbours of the centre, which is itself left out; row order decides the path
    // numbers.
    const float offsets[kMaxPositions][2] = {{-s, -s},  {0.0f, -s}, {s, -s},   {-s, 0.0f},
                                             {s, 0.0f}, {-s, s},    {0.0f, s}, {s, s}};
    m_candidates.clear();
    std::vector<Vector3> points;
    for (const auto& o : offsets) {
        const Vector3 candidate(c.x + o[0], c.y, c.z + o[1]);
        m_candidates.push_back(candidate);
        points.emplace_back(candidate.x + b, c.y, candidate.z + b);
    }
    // Erasing the same index from both lists keeps them paired; 5 wanted positions cost three
    // draws.
    while (int32_t(m_candidates.size()) > m_startPositions) {
        const uint32_t i = random.Rand(uint32_t(m_candidates.size()));
        m_candidates.erase(m_candidates.begin() + i);
        points.erase(points.begin() + i);
    }
    for (size_t k = 0; k < points.size(); ++k) {
        char label[24];
        std::snprintf(label, sizeof label, "Camera_%d", int(k + 1));
        (new AiPath(label))->AppendPoint(points[k]);
        LLOG(LOG_SYSTEM, LOG_LOG, "Random map start position %s at (%.0f, %.0f, %.0f)\n", label,
             double(points[k].x), double(points[k].y), double(points[k].z));
    }
}

RandomMap* GetRandomMap() { return s_randomMap; }

void SetRandomMap(RandomMap* map) {
    // Setting the map that is already installed must not delete it.
    if (s_randomMap != map) delete s_randomMap;
    s_randomMap = map;
}

void DeleteRandomMap() { SetRandomMap(nullptr); }
