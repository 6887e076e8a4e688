// Playing a replay from the command line: the file is known by its header,
// its session opened on a replay transport, and the game loop ends the
// program when the replay has played: 0, or 3 when it fell out of sync.
#pragma once

#include <cstdint>

class FileReader;

// Exit code of a replay that fell out of sync.
constexpr int32_t kExitReplayOutOfSync = 3;
// Exit code of a replay refused as it was read.
constexpr int32_t kExitReplayRefused = 1;

// The file's header says it is a replay.
bool IsReplayFile(const char* path);
// The replay's session on a new session transport; false (logged) when the
// replay is refused.
bool OpenReplaySession(const char* path);
// While a replay transport has not opened its game loop: the reader of its
// opening chapter's saved game; null otherwise.
FileReader* GetReplayChapterReader();
// The session transport is a replay that has played all its records (or
// could not start): the exit code it ends the program with; -1 otherwise.
int32_t GetFinishedReplayExitCode();
// The session transport is a replay that has fallen out of sync (a game it
// ends early, as a sync error does, still ends the program with 3).
bool IsSessionReplayOutOfSync();
// The session transport plays a replay.
bool IsSessionReplay();
