/*
 * Keeps a file-level list of heap-allocated streaks and draws each one as a warp sprite and a star
 * glow. AddWarpStreak appends a streak with a fixed position and start time. DrawWarpStreaks then
 * walks the list and lets UpdateWarpStreak work out the size from the streak's age and the craft's
 * current radius, draw it and say whether it is over. A streak holds its craft as a handle that is
 * looked up again on each update, so a craft that goes away simply ends its streak.
 */
#include "world/WarpStreaks.h"

#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/EntityPointerManager.h"
#include "object/GameObjectInstance.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"

// Registered only: the sizes come from the craft's radius.
float cfg_warpEffectFlashSize = 600.0f;
static LConfigValue::Registrar s_flashSize("cfg_warpEffectFlashSize", "Render/WarpEffect",
                                           &cfg_warpEffectFlashSize, 600.0f, true);

namespace {

// Freed at exit too: a run that never closes its systems leaks nothing.
struct StreakList : std::vector<WarpStreak*> {
    ~StreakList() {
        for (WarpStreak* s : *this) delete s;
    }
} s_streaks;

Quarn3D_Sprite* GlobalSprite(const char* name) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_globalDatabase) return nullptr;
    return static_cast<Quarn3D_Sprite*>(engine->m_globalDatabase->FindElement(name, QUARN3D_ELEMENT_SPRITE));
}

// The kind flag is tested before the cast because a handle can resolve to an entity that is not a
// craft.
Craft* LiveCraft(EntityHandle handle) {
    Entity* e = GetEntityPointerManager().Lookup(handle);
    return e && (e->m_kindFlags & Entity::KIND_CRAFT) ? static_cast<Craft*>(e) : nullptr;
}

// Green for the skarn flight model, white for every other.
Quarn3D_Color StreakColor(const Craft& craft) {
    return craft.GetCraftClass().m_physicsType == PHYSICS_SKARN ? Quarn3D_Color{0.0f, 1.0f, 0.0f}
                                                                : Quarn3D_Color{1.0f, 1.0f, 1.0f};
}

}  // namespace

void InitWarpStreakSprites() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !engine->m_globalDatabase) return;
    Quarn3D_Sprite* warp = GlobalSprite("warp_sprite");
    if (!warp) {
        LWARN("Warp sprite not found; creating default sprite\n");
        warp = new Quarn3D_Sprite(nullptr, "warp_sprite");
        warp->SetTextureMaterial("default");
    }
    warp->RequestTextures(1, true);
    if (Quarn3D_Sprite* glow = GlobalSprite("x_light_star")) glow->RequestTextures(1, true);
}

void AddWarpStreak(Entity& craft, float distance) {
    // Only a drawing engine's frames age streaks out again.
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !ObjectsAreDrawn()) return;
    Craft* c = LiveCraft(craft.GetHandle());
    // A refused streak is never listed.
    if (!c) return;
    auto* streak = new WarpStreak();
    streak->object = c->GetHandle();
    // Row 2 of the craft's matrix serves as the forward direction.
    streak->position = c->GetTransformPosition() + c->GetMatrix().GetRow(2) * distance;
    streak->startTime = engine->GetTime();
    s_streaks.push_back(streak);
}

bool UpdateWarpStreak(WarpStreak& streak, Quarn3D_Camera* camera) {
    Craft* craft = LiveCraft(streak.object);
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!craft || !engine) return true;
    const float age = engine->GetTime() - streak.startTime;
    const float r = craft->GetSphere().radius;
    // The size rises for 0.3 s and falls for 0.3 s. With a radius of 10 it is 6 at 0.15 s, 12 at
    // 0.3 s, 6 again at 0.45 s and 0 at 0.6 s.
    if (age < 0.3f) {
        streak.size = age * r * 4.0f;
    } else {
        streak.size = (0.3f - (age - 0.3f)) * r * 4.0f;
        // A frame can land past 0.6 s. The clamp keeps a negative size out of the draws, and the
        // zero is what makes DrawWarpStreaks retire the streak.
        if (streak.size < 0.0f) streak.size = 0.0f;
    }
    const Quarn3D_Color colour = StreakColor(*craft);
    if (craft->IsVisibleToLocalTeam() && camera)
        if (Quarn3D_Sprite* warp = GlobalSprite("warp_sprite")) {
            warp->SetColor(colour);
            warp->DrawScaled(camera, streak.position, streak.size);
        }
    // The glow shows whether or not the craft is seen.
    Quarn3D_Sprite* glow = GlobalSprite("x_light_star");
    if (glow && engine->m_camera && r > 0.0f) {
        // The glow keeps a constant size of four radii and fades by colour instead: k runs from 0
        // to 0.3 and back, and the radius test above keeps the division valid.
        const float k = streak.size / (r * 4.0f);
        glow->SetColor(Quarn3D_Color{colour.r * k, colour.g * k, colour.b * k});
        glow->DrawScaled(engine->m_camera, streak.position, r * 4.0f);
    }
    return false;
}

void DrawWarpStreaks(Quarn3D_Camera* camera) {
    // Walking from the end makes the swap removal below sound: the element moved into slot i comes
    // from the tail, which this pass has already drawn.
    for (size_t i = s_streaks.size(); i-- > 0;) {
        WarpStreak* streak = s_streaks[i];
        if (!UpdateWarpStreak(*streak, camera) && streak->size > 0.0f) continue;
        delete streak;
        s_streaks[i] = s_streaks.back();
        s_streaks.pop_back();
    }
}

void ReleaseWarpStreaks() {
    for (size_t i = s_streaks.size(); i-- > 0;) delete s_streaks[i];
    s_streaks.clear();
    s_streaks.shrink_to_fit();
}

const std::vector<WarpStreak*>& GetWarpStreaks() { return s_streaks; }
