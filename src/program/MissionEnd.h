// The end of a mission: the campaign sequence learns the outcome, the
// debriefing marks the winners and the game hands over to the next loop.
//
// Threads: main thread. State: the campaign state and the loop stack.
#pragma once

void EndMission(bool success);
// The mission, the heads-up display and the chat's debug commands end
// missions here.
void InstallMissionEndHooks();
