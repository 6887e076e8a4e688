// The poll of every control from the drivers, the queue of snapshots and the
// sampling thread that fills it every 16 ms while the game window is active.
// The main thread takes the snapshots oldest first, each the current input
// of one interface update.
// Threads: the sampling thread polls and samples under the input lock; the
// main thread consumes, pauses, resumes and, with an empty queue, polls.
#pragma once

#include <cstdint>

struct InputSnapshot;

void InputStartSampling();
// Stops the thread and joins it; the queue empty, the current snapshot's
// further values, character and slots cleared, not ready.
void InputStopSampling();
// Snapshots to consume this frame: the queue's count, or after one poll and
// sample on this thread 1; 0 while paused.
int32_t InputPollIfQueueEmpty();
// The oldest queued snapshot becomes the current one (unless paused).
void InputConsumeSnapshot();
void InputPauseSampling();
void InputResumeSampling();
bool InputIsSamplingPaused();
bool InputIsSampling();
// The thread stopped until InputStopSampling: each InputPollIfQueueEmpty
// takes the thread's step first, so an event read in a frame is sampled in
// that frame whatever the clock (one game from one input).
void InputSampleOnFrames();

// The keyboard's Flush, then ready.
void InputMarkReady();
bool InputIsReady();
// Under the input lock.
void InputPollDevices();
void InputSampleDevices();
void InputClearCurrent();
int32_t InputQueuedCount();
// The queue stops growing at this many entries: the newest then takes the
// new state.
constexpr int32_t kInputQueueLimit = 4096;

// The current snapshot (what ControlsGetPointer points into).
const InputSnapshot& InputGetCurrent();

// Main thread: the device's cursor follows what the sampling thread saw
// (GL calls stay on the device's thread).
void InputApplyDeviceCursor();

// What the cursor update asks of the layers above, on the main thread
// (installed by the program when it opens; unset: never).
struct InputSamplingHooks {
    // A scripted cut-scene runs and the game is not paused: no cursor.
    bool (*hideCursor)() = nullptr;
};
InputSamplingHooks& GetInputSamplingHooks();
