// Installs the program's entries in the hook tables of the folders below it
// (once, when the program's systems open).
#pragma once

void InstallProgramHooks();
// The main screen's questions to the program: the open game and the loop
// stack (also called by tests that open games without the whole program).
void InstallOverViewHooks();
