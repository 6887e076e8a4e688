// Installs the terrain kinds' entries (asteroid fields laid along belt
// paths, the paths' spline) in the hook tables of the folders below them;
// called by the terrain wiring when the game systems open.
#pragma once

void InstallTerrainKindHooks();
