// A planet's render instance: the craft instance with the capture overlay
// a team change fades in (six face textures named after the owner race)
// and the pulsing test overlay. Everything here is presentation: the
// simulation steps the fade but never reads it back.
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "object/CraftInstance.h"

class Race;

class PlanetInstance : public CraftInstance {
public:
    PlanetInstance();

    // Advances the fade of the overlay (only while one is to fade in).
    void UpdateCaptureTextures(float dt);
    // A new overlay: the shown one fades out first.
    void SetOverlay(const char* name);
    void Render(Quarn3D_Camera* camera, Quarn3D_DatabaseTraversalCallback* callback) override;
    // Culled by a sphere of 1.5 x the model's radius, so the corona round
    // the planet's edge is drawn while the planet's middle is off screen.
    bool IsVisible(Quarn3D_Camera* camera) override;
    bool Load(FileReader& r) override;
    bool Save(FileWriter& w) const override;

    // The face textures found for the overlay ("" for a face without one).
    const std::string& GetFaceTexture(int32_t face) const { return m_faces[face]; }
    float GetFade() const { return m_fade; }
    bool IsFadingIn() const { return m_fadeInPending; }
    bool IsFadingOut() const { return m_fadingOut; }
    float GetPulse() const { return m_pulse; }

    uint32_t m_planet = 0;
    Race* m_race = nullptr;

private:
    // Looks up "%s%d" for the six faces; each missing name warns once.
    void FindFaces(const char* name, std::string faces[6], const char* warning);

    std::string m_faces[6];
    std::string m_overlay;
    float m_fade = 0.0f;
    bool m_fadeInPending = true;
    bool m_fadingOut = false;
    std::string m_testFaces[6];
    float m_pulse = 0.0f;
    float m_pulseDirection = 1.0f;
};
