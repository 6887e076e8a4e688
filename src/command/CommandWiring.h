// Installs the command interface's entries in the hook tables of the folders
// below it (once, when the game systems open).
#pragma once

void InstallCommandHooks();
