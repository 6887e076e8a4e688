// Movie playback: one movie at a time, decoded on the movie update thread
// into memory and copied by the main thread into one texture that the
// interface draws as a sprite. A ".bik" name stands for the ".ogv" file of
// the same base name in the data file system.
//
// Threads: the main thread starts, stops, copies and draws; the update
// thread (one for the whole run) waits for movies and decodes their frames.
// The movie lock guards decoding and the frame-ready flag. Presentation
// state only.
#pragma once

#include <cstdint>

namespace plat::movie {
struct Movie;
}
namespace plat::gfx {
class Texture;
}
class Quarn3D_Sprite;

// "BinkLog": the movie calls' own log lines.
class LogSource;
LogSource& LogBink();

// The update thread, started by the program's system open and stopped by
// its close. Starting it installs the audio layer's engine hooks.
void StartUpdateThread();
void StopUpdateThread();
bool IsUpdateThreadRunning();

// Opens and starts a movie (stopping an open one first); none when the file
// is missing or bad, no texture format is taken, or the update thread is
// not running.
plat::movie::Movie* StartBink(const char* movieFileName);
void StopBink();
bool IsBinkPlaying();
uint32_t GetBinkWidth();
uint32_t GetBinkHeight();
// Once per drawn frame on the main thread: true when a new frame went into
// the texture. The first call that finds no new frame after the movie has
// played out closes it.
bool CopyBinkFrameToTexture();
// The same for a pass that draws nothing: a new frame is taken but neither
// converted nor uploaded; the next CopyBinkFrameToTexture copies the latest.
// A movie played out closes as there.
bool SkipBinkFrame();
// Draws the frame fitted into the rectangle with black bars.
bool DrawBinkFrame(Quarn3D_Sprite* sprite, float x, float y, float width, float height);
// The device releases its device-dependent resources: the movie ends.
void ReleaseMovie();

// The open movie's texture (none without a movie).
plat::gfx::Texture* GetBinkTexture();

// Where a movie of the given size is drawn inside a rectangle, keeping its
// aspect ratio.
struct BinkFit {
    float x, y, width, height;
};
BinkFit FitBinkFrame(uint32_t movieWidth, uint32_t movieHeight, float x, float y, float width, float height);

// The sound track's volume for a voice volume level (0 .. 20).
int32_t BinkVolumeForLevel(uint32_t level);
