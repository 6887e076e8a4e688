// The interface folder's wiring. The input layer's entries in the hook
// tables: the key state and mouse release of the system helpers, the craft
// services' Ctrl key, the device's and window procedure's input calls, the
// interface's controls and game pad (once, as the program opens input), and
// the world frame's interface overlays and displays.
#pragma once

void InstallInputHooks();
// The interface's entries in the saves' and transports' hooks; the cursor
// interface and the widgets' shared displays made (as the program opens the
// interface).
void InstallInterfaceHooks();
