// Installs the audio layer's entries in the engine's hook tables (when the
// movie thread starts, as the game opens).
#pragma once

void InstallAudioHooks();
// Installs what the game systems need of the audio layer (at game-system
// open): the crafts' bridge sound.
void InstallAudioGameHooks();
