// The preview of what a build or a move will put somewhere: a see-through
// copy of a class's model drawn for the current frame only, in a colour,
// with a height line down to the grid plane when asked.
// Threads: main thread. State: presentation only.
#pragma once

#include "core/Matrix34.h"
#include "object/CraftInstance.h"
#include "object/GameFeature.h"
#include "scene/Quarn3D_Color.h"

class GameObjectClass;
class Quarn3D_Sprite;

// Made on the stack for one draw: the whole model at its opacity.
class PlaceHolderInstance : public CraftInstance {
public:
    explicit PlaceHolderInstance(float opacity) : m_placeholderOpacity(opacity) {}
    bool GetOpacityOverride(float* alpha) override {
        if (alpha) *alpha = m_placeholderOpacity;
        return true;
    }
    float m_placeholderOpacity;
};

// The engine's current team colour is left at the colour.
void DrawBuildPlaceholder(GameObjectClass* objectClass, const Matrix34& transform,
                          const Quarn3D_Color& colour, float opacity, bool heightLine);

// One pending placeholder of its own, drawn in the world's render pass;
// nothing sets it yet, so it draws nothing.
class PlaceholderFeature : public GameFeature {
public:
    const char* GetFeatureName() const override { return "PlaceholderFeature"; }
    void SystemOpen() override;
    void GameOpenPreLoad() override { m_class = nullptr; }
    void GameOpenPostLoad() override { m_class = nullptr; }
    void Render(Quarn3D_Camera* camera, bool playerView) override;

    Quarn3D_Sprite* m_footprint = nullptr;
    Quarn3D_Sprite* m_validBuild = nullptr;
    Quarn3D_Sprite* m_invalidBuild = nullptr;
    Quarn3D_Sprite* m_planetBuild = nullptr;
    GameObjectClass* m_class = nullptr;
    Matrix34 m_transform = Matrix34Identity;
    Quarn3D_Color m_colour{0.0f, 0.0f, 0.0f};
};
PlaceholderFeature& GetPlaceholderFeature();
