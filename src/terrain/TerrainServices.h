// What the planets ask of the folders above them: the behaviour processes
// (whether a ship orbits a planet; the AI teams told to recompute) and the
// graphics of the world (a class's planet model). Installed by those
// owners when the game systems open; unset entries answer as for none.
// Threads: main thread.
#pragma once

class GameObject;
class ParameterDB;
class PlanetClass;
class Quarn3D_Database;

struct TerrainServices {
    // The ship's behaviour process is orbiting the planet.
    bool (*isOrbiting)(const GameObject& ship, const GameObject& planet) = nullptr;
    void (*forceRecomputeAllTeams)() = nullptr;
    // Builds the planet database of a class from its model keys; null when
    // nothing can be drawn (the class sphere comes from "radius" either way).
    Quarn3D_Database* (*buildPlanetModel)(PlanetClass& planetClass, ParameterDB& file) = nullptr;
};
TerrainServices& GetTerrainServices();
