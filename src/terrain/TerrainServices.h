// What the planets ask of the folders above them: the behaviour processes
// (whether a ship orbits a planet; the AI teams told to recompute).
// Installed by those owners when the game systems open; unset entries
// answer as for none.
// Threads: main thread.
#pragma once

class GameObject;

struct TerrainServices {
    // The ship's behaviour process is orbiting the planet.
    bool (*isOrbiting)(const GameObject& ship, const GameObject& planet) = nullptr;
    void (*forceRecomputeAllTeams)() = nullptr;
};
TerrainServices& GetTerrainServices();
