// The flash where a craft's warp effect fires: a camera-facing warp sprite
// that grows to 1.2 radii and shrinks away over 0.6 s of engine time, with a
// star glow fading in and out. Decoration only: never simulated, saved or
// sent.
// Threads: main thread. State: presentation only.
#pragma once

#include <vector>

#include "object/Entity.h"
#include "core/Vector3.h"

class Quarn3D_Camera;

struct WarpStreak {
    Vector3 position;  // fixed: the streak does not follow the craft
    float startTime = 0.0f;
    float size = 0.0f;
    EntityHandle object = 0;
};

// Finds "x_light_star" and finds or makes "warp_sprite" in "Global" and
// requests their textures (system open).
void InitWarpStreakSprites();
// A streak distance ahead of the craft; nothing unless an engine draws, or
// for what is not a live craft.
void AddWarpStreak(Entity& craft, float distance);
// Ages, draws and retires every streak (the scene, once a frame).
void DrawWarpStreaks(Quarn3D_Camera* camera);
// Ages and draws one; true when it is finished.
bool UpdateWarpStreak(WarpStreak& streak, Quarn3D_Camera* camera);
void ReleaseWarpStreaks();
const std::vector<WarpStreak*>& GetWarpStreaks();
