// Installs the game object model's entries in the order, command, save and
// checksum hook tables (once, when the game systems open).
#pragma once

#include <cstdint>

void InstallGameObjectHooks();
// The crafts' entries: renames, the command vote, the skirmish fleets.
void InstallCraftHooks();
// Every definition of "odf\ships" becomes a class record; the count made.
int32_t LoadShipClasses();
