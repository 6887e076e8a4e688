// The program's side of the user profile: making and freeing the one profile
// (with the voice settings when the voice-chat extension is present) and
// starting the graphics engine over the profile's settings record.
//
// Threads: main thread.
#pragma once

#include "services/UserProfile.h"

void CreateUserProfile();
void DestroyUserProfile();

// Creates the graphics engine over the profile's m_graphics and starts it; on
// failure the localized box, the engine deleted, false. On success the display
// mode goes into the settings and the engine is marked active.
bool InitProfileGraphics(UserProfile& profile);
