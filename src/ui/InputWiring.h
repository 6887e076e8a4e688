// Installs the input layer's entries in the lower folders' hook tables: the
// key state and mouse release of the system helpers, the craft services'
// Ctrl key, and the device's and window procedure's input calls (once, as
// the program opens input), and the world frame's interface overlays.
#pragma once

void InstallInputHooks();
