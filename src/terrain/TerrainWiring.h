// Installs the planets' entries in the hook tables of the folders below
// them (when the game systems open, before the classes are read).
#pragma once

void InstallTerrainHooks();
