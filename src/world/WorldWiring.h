// Installs the world renderer's entries, once as the program opens its
// systems: in the engine's hook tables (the shadows' world objects, the
// clouds' light objects and dominant light, the dust's transport state, the
// override-effect draw), the background and star-field blocks of saves and
// the star field's rebuild for the quality presets.
#pragma once

void InstallWorldHooks();
