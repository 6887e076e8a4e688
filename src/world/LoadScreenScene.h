// The loading screen while a game opens. With cfg_USE_BINK_FOR_LOAD_SCREEN
// set (and outside edit mode) it is the shell's movie loading screen, whose
// passes run from every load step through LoadScreenHooks; otherwise the
// small scene here: two copies of the logo model under a white light with
// two progress bars, redrawn each time the load has moved on another
// twentieth.
// Threads: the loading main thread, which owns the device.
// State: presentation.
#pragma once

#include <cstdint>

class Quarn3D_Device;

extern int cfg_USE_BINK_FOR_LOAD_SCREEN;

inline constexpr const char kLoadScreenLogoModel[] = "logo.q3d";

// What the scene asks of the shell's movie loading screen, installed by the
// shell as the program opens.
struct LoadScreenHooks {
    // shell: builds the screen for the mission key and starts its first movie.
    void (*startThread)(const char* missionKey) = nullptr;
    // shell: ends the screen; the local load is marked done.
    void (*stopThread)(bool wait) = nullptr;
    // shell: one pass of the screen from the load step named.
    void (*pass)(const char* step) = nullptr;
};
LoadScreenHooks& GetLoadScreenHooks();

// The mission file's key: no folder, no extension.
void LoadScreenMissionKey(const char* missionFile, char* out, int size);

void LoadScreenBegin(const char* missionFile);
// After each load step (the step's message, or null).
void DrawLoadScreenScene(const char* step = nullptr);
void DrawLoadProgressBars(Quarn3D_Device* device, float progress);
// One redraw of the logo scene at that progress; false when the scene is
// not up or nothing was drawn.
bool RedrawLoadScreenScene(float progress);
void LoadScreenEnd();

bool LoadScreenIsActive();
bool LoadScreenIsMovieMode();
// The progress the next redraw must pass, and the redraws since Begin.
float LoadScreenThreshold();
int LoadScreenRedraws();

// Whether a load at this progress redraws the scene; moves the threshold
// on by a twentieth when it does. Reset puts it where Begin does.
bool LoadScreenTakeRedraw(float progress);
void LoadScreenResetThreshold();

// The two bars for a back buffer: x, y, width, height in pixels.
struct LoadBarRects {
    int bottom[4];
    int top[4];
};
LoadBarRects ComputeLoadBarRects(int width, int height, float progress);
