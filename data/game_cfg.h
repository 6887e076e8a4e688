// Game constants read at start-up.

// Where the mission script modules and the AI modules are found, relative to
// the data folder.
char MISSIONS_DIRECTORY[256] = "Missions";
char AI_DIRECTORY[256] = "AI";
