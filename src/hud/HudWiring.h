// The heads-up display's part of the game's start: its panels made and the
// hook entries it serves installed.
#pragma once

void InstallHudHooks();
