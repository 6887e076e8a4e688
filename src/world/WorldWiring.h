// What the world rendering installs when the systems open: the background
// and star-field blocks of saves and the star field's rebuild for the
// quality presets.
#pragma once

void InstallWorldHooks();
