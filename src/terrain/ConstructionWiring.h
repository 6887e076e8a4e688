// Installs the construction effects' and the construction rigs' entries in
// the hook tables of the folders below and beside them; called by the
// terrain wiring when the game systems open.
#pragma once

void InstallConstructionHooks();
