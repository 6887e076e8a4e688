// The player's own campaign state: the front-end campaign context (the shell
// screens) owns it; until that context exists the program keeps one, fresh
// from its reset, from start-up to shutdown. It is both the context's state
// and the player profile's, which a skirmish copies for the local place.
// Open installs it in both hooks; Close removes them and frees it.
//
// Threads: the main thread.
#pragma once

#include "services/CampaignState.h"

void OpenPlayerCampaignState();
void ClosePlayerCampaignState();
CampaignState* GetPlayerCampaignState();
