// Installs the program's entries in the hook tables of the folders below it
// (once, when the program's systems open).
#pragma once

void InstallProgramHooks();
