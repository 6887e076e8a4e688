// Installs the network layer's entries in the hook tables of the folders
// below it (when the game systems open).
#pragma once

void InstallNetHooks();
