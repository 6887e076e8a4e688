#pragma once

// The HUD's entries in the tables of the folders below it.
void InstallHudHooks();
