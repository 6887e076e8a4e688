// The cinematic view: a sliding panel of the battle screen with a render
// area of its own, where a camera named "Cinematic" shows one ship close
// up, behind and above it, with the ship's five system icons; its info
// button (and the "toggle_ship_panel" key) opens and closes that ship's
// craft display. The ship is the main view's first selected live craft,
// else the focus craft.
//
// Main thread only. Presentation state: its render reads the world after
// the main scene has used the frame's lists, draws nothing from the
// lockstep generator and leaves the engine's camera and viewport as it
// found them.
#pragma once

#include <cstdint>

#include "core/LSafePointer.h"
#include "core/Rect2f.h"
#include "hud/SlidingPanel.h"
#include "object/Entity.h"
#include "ui/UIFramework.h"

class Corvane_Camera;
class CraftDisplay;
class GameObject;
class RepairIcon;
class StandardBackground;
class StandardTwoStateButton;

class CinematicView : public SlidingPanel {
public:
    static constexpr const char* kLayoutFile = "CinematicView.xml";
    static constexpr int32_t kLayers = 6, kPriority = 4;
    static constexpr int32_t kSystems = 5;
    // The camera's distance behind the ship and its height above it, in
    // ship radii.
    static constexpr float kBehindRadii = 3.0f, kAboveRadii = 1.0f;

    CinematicView();
    ~CinematicView() override;

    void Update(float dt) override;
    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void SetHiddenSilently(bool hidden) override;
    void Unload() override;
    void PreLoad() override;
    void LoadContents() override;
    void BeginFrame() override;
    void UpdateUnderCursor(float dt) override;
    // The view's 3D render step, after the main scene.
    void RenderHook() override;
    void MoveDisplayBy(int32_t dx, int32_t dy) override;
    bool IsDraggable() override { return true; }

    void SetActive(bool active) { m_active = active; }
    bool IsViewActive() const { return m_active; }
    void SetInfoButtonState(bool on);
    void ToggleCraftDisplay();

    // The ship the view shows now (chosen each update), or null.
    GameObject* GetShownShip() const;
    CraftDisplay* GetCraftDisplay() const { return m_craftDisplay; }
    Corvane_Camera* GetCamera() const { return m_camera; }
    StandardTwoStateButton* GetInfoButton() const { return m_infoButton; }
    RepairIcon* GetInfoIcon(int32_t i) const { return i >= 0 && i < kSystems ? m_icons[i] : nullptr; }
    const Rect2f& GetViewArea() const { return m_viewArea; }
    // Active, the profile's switch on, no cut-scene camera, not editing.
    bool RenderTestPasses() const;
    // The render area on the back buffer, clipped to it; empty when none.
    Rect2f DeviceRenderArea() const;
    // Frames the view rendered (its scene step ran).
    uint32_t GetRenderCount() const { return m_renders; }
    // The ship chooser: the first selected live craft, else the focus.
    static GameObject* ChooseShip();

private:
    void FreeChildren();
    void PlaceCamera(const GameObject& ship);
    bool Settled() const;

    bool m_active = false;
    Rect2f m_viewArea{0.0f, 0.0f, 0.0f, 0.0f};
    Corvane_Camera* m_camera = nullptr;
    StandardBackground* m_background = nullptr;
    RepairIcon* m_icons[kSystems] = {};
    StandardTwoStateButton* m_infoButton = nullptr;
    EntityHandle m_ship = 0;
    CraftDisplay* m_craftDisplay = nullptr;
    // A closed craft display waits for the draw pass to delete it.
    LSafePointer<StandardComponent> m_closing;
    UINamedControl m_toggle{"toggle_ship_panel"};
    uint32_t m_renders = 0;
};

// The one cinematic view, registered when first asked for.
CinematicView& GetCinematicView();
