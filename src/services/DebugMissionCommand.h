// Debug commands typed into the in-game chat: "winmissionnow" and
// "losemissionnow" end the current mission in victory or defeat.
// Threads: main thread.
#pragma once

struct DebugMissionHooks {
    // EndMission(victory) (program).
    void (*endMission)(bool success) = nullptr;
};
DebugMissionHooks& GetDebugMissionHooks();

// True when the whole text (exact, with case) was one of the commands.
bool DebugMissionCommand(const char* text);
