// The graphics settings record. It belongs to the user's options and is lent
// to the engine, which reads it, writes back what the device really got and
// clears the dirty flag.
#pragma once

#include <cstdint>

struct Quarn3D_GraphicsSettings {
    uint8_t m_dirty = 0;  // while set, the engine's Update (re)creates the device
    uint8_t m_fullscreen = 0;
    int32_t m_reservedInt = 5;  // kept for the profile, not read by the engine
    float m_gamma = 0.75f;
    uint8_t m_gammaChanged = 0;  // a changed gamma alone only rebuilds the ramp
    uint8_t m_reservedByte = 0;  // kept for the profile, not read by the engine
    int32_t m_multisample = 4;
    int32_t m_detail = 3;  // 0 .. 4
    int32_t m_width = 800;
    int32_t m_height = 600;
    // The scene's level-of-detail choice: screen-size ratio thresholds
    // (t0 > t1 > t2 > t3) and the highest level it may pick.
    float m_lodThresholds[4] = {600.0f, 300.0f, 150.0f, 60.0f};
    int32_t m_detailLevelCap = 4;
    // The player's Shadowing switch (Quarn3D_SetShadowsEnabled writes it).
    uint8_t m_shadows = 1;
    // Shadow-map quality: 0 off, 1 to 3 ever larger maps for an object's
    // size on screen.
    int32_t m_shadowQuality = 2;
};
