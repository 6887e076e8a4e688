// Installs the game object model's entries in the order, command, save and
// checksum hook tables (once, when the game systems open).
#pragma once

#include <cstdint>

void InstallGameObjectHooks();
// The game type's entries of crafts and objects (part of the above).
void InstallGameTypeObjectHooks();
// The crafts' entries: renames, the command vote, the skirmish fleets.
void InstallCraftHooks();
// The teams' entries: membership, relations, masks, colours and the local
// team in the object model's table, then the teams' own (InstallTeamRulesHooks).
void InstallTeamHooks();
// The playable map box in the object model's table, then the box's save
// block and lower entries (InstallTerramapRulesHooks).
void InstallTerramapHooks();
// Every definition of "odf\ships" becomes a class record; the count made.
int32_t LoadShipClasses();
