// Installs the world renderer's entries in the engine's hook tables (the
// shadows' world objects, the clouds' light objects and dominant light, the
// dust's transport state, the override-effect draw), once as the program
// opens its systems.
#pragma once

void InstallWorldHooks();
