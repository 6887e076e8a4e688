// Installs the game rules' entries in the hook tables of the folders below
// them and the rules' world blocks (when the game systems open, before the
// races).
#pragma once

void InstallRulesHooks();
