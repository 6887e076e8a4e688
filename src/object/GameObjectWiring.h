// Installs the game object model's entries in the order, command, save and
// checksum hook tables (once, when the game systems open).
#pragma once

void InstallGameObjectHooks();
