// Installs the weapons' entries in the hook tables of the folders below
// them (when the game systems open, before the ship classes are read).
#pragma once

void InstallWeaponHooks();
