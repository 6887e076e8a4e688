// The movie loading screen: while a game loads, the layout "LoadLoop.xml"
// with a progress bar over a list of movies, the mission's own first, then
// the "Random" ones in a shuffled order, each once. The screen draws as a
// pass on the loading main thread, which owns the device: every load step
// asks for a pass, taken at most every 10 ms (the layout updated every
// 32 ms). Movies decode on the movie thread; the finished flag and the
// progress are atomics.
// Threads: the main thread. State: presentation (the shuffle draws from the
// free-running generator).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class StandardContainer;

inline constexpr const char kLoadLoopLayout[] = "LoadLoop.xml";
inline constexpr int kLoadMovieFieldSize = 100;
inline constexpr int kLoadStartEventSize = 64;

struct LoadScreenMovieItem {
    char movie[kLoadMovieFieldSize] = {};
    bool hasText = false;
    char text[kLoadMovieFieldSize] = {};
    bool waitForInput = false;
    bool hasSound = false;
    char startEvent[kLoadStartEventSize] = {};
};

// Builds the list from the "Movies" element's text for a mission key (tests
// and the screen): the mission's items, then the random ones shuffled with
// the free-running generator. False when the text has no "Movies".
bool BuildLoadScreenMovieList(const char* layoutText, const char* missionKey,
                              std::vector<LoadScreenMovieItem>& out);

void LoadScreenStartThread(const char* missionKey);
void LoadScreenStopThread(bool wait);
bool LoadScreenStartNextMovie();
// One pass of the screen from the named load step; at most one every
// 10 ms. Draws nothing headless. True when the pass ran.
bool LoadScreenPass(const char* step);

// What a test reads of the running screen.
struct LoadScreenState {
    bool running = false;
    int passes = 0;
    int drawn = 0;
    int binkDone = 0;
    float lastProgress = -1.0f;
    std::vector<std::string> started;  // movie names in the order started
};
const LoadScreenState& GetLoadScreenState();
StandardContainer* GetLoadScreenLayout();
// The next pass is drawn even in a window nobody sees, and not limited by
// time (pictures).
void LoadScreenForceNextPass();
