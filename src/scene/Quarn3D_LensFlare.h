// Lens flares of bright sources: a flash sprite when a source suddenly
// comes into view, and a chain of flare sprites strung along the line from
// the source's screen position through the screen centre, faded by how much
// of the source other objects hide (5 x 5 ray samples) and by how near it
// is to the screen edge. One process-wide list of sources (registered and
// removed by their owners) and one of flare sprites, read once from
// "lens_flare.odf"; both go with the last camera.
// Threads: the main thread. State: presentation only; the timers run on the
// engine's frame time and nothing here touches the simulation.
#pragma once

#include <cstddef>
#include <vector>

#include "scene/Quarn3D_Color.h"
#include "core/Vector3.h"

class Quarn3D_Instance;
class Quarn3D_Sprite;

class Quarn3D_LensFlareSource {
public:
    void Init(const Vector3& position, float radius, Quarn3D_Instance* owner);
    // Makes a search key for SameOwner.
    void SetOwner(Quarn3D_Instance* owner) { m_owner = owner; }
    static bool SameOwner(const Quarn3D_LensFlareSource& a, const Quarn3D_LensFlareSource& b) {
        return a.m_owner == b.m_owner;
    }

    Vector3 m_position{0.0f, 0.0f, 0.0f};
    float m_radius = 0.0f;
    // The source's own render instance: it never hides the source.
    Quarn3D_Instance* m_owner = nullptr;
    float m_fadeDelay = 0.0f;
    float m_flashLevel = 1.0f;
    float m_visibility = 1.0f;
    float m_triggerTimer = 0.0f;
    bool m_flashArmed = false;
    bool m_hiddenLastFrame = true;
};

struct Quarn3D_LensFlareSprite {
    Quarn3D_Sprite* m_sprite = nullptr;
    Quarn3D_Color m_color{1.0f, 1.0f, 1.0f};
    // Fractions of the viewport height.
    float m_width = 0.5f;
    float m_height = 0.5f;
    // 0 at the source's screen position, 1 at its mirror through the centre.
    float m_distance = 0.0f;
    // Sized after the source's screen rectangle instead.
    bool m_resize = false;
};

struct Quarn3D_LensFlareSettings {
    float m_fadeSpeed = 4.0f;
    float m_flashSize = 0.0f;
    float m_flashSpeed = 1.0f;
    float m_flashBrightness = 1.0f;
    float m_flashTriggerSpeed = 0.3f;
    float m_minVisibility = 0.0f;
    Quarn3D_Sprite* m_flashSprite = nullptr;
};

// The objects that may hide a source: count records of stride bytes from
// first, each giving its render instance through the accessor (the world
// renderer's visible records, whose first word is their entity).
struct Quarn3D_LensFlareHiders {
    const void* first = nullptr;
    int count = 0;
    size_t stride = 0;
    Quarn3D_Instance* (*instanceOf)(const void* record) = nullptr;
};

// The process-wide lists (created empty on first use).
std::vector<Quarn3D_LensFlareSource>& Quarn3D_GetLensFlareSources();
std::vector<Quarn3D_LensFlareSprite>& Quarn3D_GetLensFlareSprites();
Quarn3D_LensFlareSettings& Quarn3D_GetLensFlareSettings();

// Reads "lens_flare.odf" (once, while the program opens its systems).
void Quarn3D_LoadLensFlares();
// Draws one source for the engine's current camera against the hiders.
void Quarn3D_RenderLensFlare(Quarn3D_LensFlareSource* source, const Quarn3D_LensFlareHiders& hiders);
// Empties and frees both lists (the last camera is gone, and shutdown).
void Quarn3D_ReleaseCameraGlobals();
