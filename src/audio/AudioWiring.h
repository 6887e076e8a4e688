// Installs the audio layer's entries in the engine's hook tables (when the
// movie thread starts, as the game opens).
#pragma once

void InstallAudioHooks();
