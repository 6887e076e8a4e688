// The engine's constants that "RTS_CFG.h" may set: the screen size the
// interface art was laid out for (-1: the device's own), the light flares'
// intensity and width, and the z-sort bucket count. The game-rule constants'
// reader reads them in its file's order and resets them to the defaults
// here.
//
// Threads: main thread. State: local presentation state, set before any
// game starts.
#pragma once

#include <cstdint>

constexpr float cfgSCREEN_WIDTH_DEFAULT = -1.0f;
constexpr float cfgSCREEN_HEIGHT_DEFAULT = -1.0f;
constexpr float cfgLIGHT_INTENSITY_DEFAULT = 1.0f;
constexpr float cfgLIGHT_WIDTH_DEFAULT = 1.0f;
constexpr int32_t Quarn3D_NUM_ZSORT_BUCKETS_DEFAULT = 16384;

extern float cfgSCREEN_WIDTH;
extern float cfgSCREEN_HEIGHT;
extern float cfgLIGHT_INTENSITY;
extern float cfgLIGHT_WIDTH;
extern int32_t Quarn3D_NUM_ZSORT_BUCKETS;
