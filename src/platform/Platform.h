// Platform layer: our own small stand-ins for the operating-system services the
// game calls (threads and locks, time, windows, files, dialogs, graphics, input,
// sound, movies, the lobby), backed by POSIX, SDL2 and other Linux libraries.
// This is the only folder that includes SDL2, OpenGL, OpenAL, ENet or POSIX
// headers. Threads: any; each component says what it guards. State: none of it
// is simulation state.
#pragma once

#include "platform/PlatSync.h"
#include "platform/PlatTime.h"
