/*
 * Turns a class, a transform and a colour into a single draw of a craft instance that lives on the
 * stack and is gone when the call returns. The feature holds one pending class with its transform
 * and colour and sends them through the same function in the player's view. Without a graphics
 * engine, neither the sprite lookup nor the draw does anything.
 */
#include "world/BuildPlaceholder.h"

#include "object/CraftClass.h"
#include "object/GameObjectClass.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Sprite.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Database.h"
#include "world/TerrainGeometry.h"

namespace {

PlaceholderFeature s_feature;

Quarn3D_Sprite* GlobalSprite(Quarn3D_GraphicsEngine& engine, const char* name) {
    if (!engine.m_globalDatabase) return nullptr;
    return static_cast<Quarn3D_Sprite*>(engine.m_globalDatabase->FindElement(name, QUARN3D_ELEMENT_SPRITE));
}

}  // namespace

PlaceholderFeature& GetPlaceholderFeature() { return s_feature; }

void DrawBuildPlaceholder(GameObjectClass* objectClass, const Matrix34& transform,
                          const Quarn3D_Color& colour, float opacity, bool heightLine) {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine || !objectClass) return;
    PlaceHolderInstance instance(opacity);
    // Only a craft class is stored as the instance's class; for other kinds the cast would be
    // invalid, so the member keeps its constructed value.
    if (objectClass->IsCraftClass()) instance.m_class = static_cast<CraftClass*>(objectClass);
    if (Quarn3D_Database* model = objectClass->m_model) {
        model->AddRef();
        instance.SetDatabase(model);
    }
    instance.SetTransform(transform);
    // The model stands still at the first moment of its animation.
    instance.SetFlagBits(Quarn3D_Instance::FLAG_ANIMATION_CLOCK, false);
    instance.m_translucentLook = 1;
    instance.m_textureMaterialOverride = Quarn3D_FindTextureMaterial(engine->m_globalDatabase, "alpha");
    instance.SetFlagBits(Quarn3D_Instance::FLAG_LISTED, false);
    instance.SetAlpha(opacity);
    if (instance.GetDatabase()) {
        // Set only when there is a model, so a class without one leaves the engine's team colour
        // as it was.
        engine->m_teamColor = colour;
        // The craft instance's draw applies the instance's scale factors.
        if (engine->m_camera) instance.Draw(engine->m_camera, nullptr);
    }
    // Outside the model test: a class without a model still gets its line, from the position in
    // row 3.
    if (heightLine && engine->m_camera) DrawHeightLine(transform.GetRow(3), engine->m_camera, false);
}

void PlaceholderFeature::SystemOpen() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return;
    m_footprint = GlobalSprite(*engine, "footprint");
    m_validBuild = GlobalSprite(*engine, "valid_build");
    m_invalidBuild = GlobalSprite(*engine, "invalid_build");
    m_planetBuild = GlobalSprite(*engine, "planet_build");
}

void PlaceholderFeature::Render(Quarn3D_Camera* /*camera*/, bool playerView) {
    if (playerView && m_class) DrawBuildPlaceholder(m_class, m_transform, m_colour, 0.5f, true);
}
