// The ships list: a battle-screen panel of up to fifteen small ship icons
// (friends, enemies or stations and planets, chosen by three tabs), each a
// CraftStatus showing the object's hull icon tinted by its hull, selection,
// hover and camera-target brackets, its control group and a blinking
// upgrade marker. The main overview screen treats the list as part of the
// battle view: its cursor pass runs while the list holds the cursor, the
// object under the cursor comes from the list, and a box started inside the
// list selects icons only. The list slides down out of view (y 1570) and
// back to the place its layout gives.
//
// Main thread only. Presentation state: selection goes through the overview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Rect2f.h"
#include "object/Entity.h"
#include "scene/Quarn3D_Color.h"
#include "ui/DisplayInterface.h"
#include "ui/SpriteState.h"

class GameObject;
class Quarn3D_Database;
class Quarn3D_Sprite;
class StandardBackground;
class StandardButton;
class StandardTwoStateButton;

// One icon of the list; made by the list, never from a layout.
class CraftStatus : public StandardComponent {
public:
    explicit CraftStatus(StandardContainer* parent);
    ~CraftStatus() override;

    void Update(float) override {}
    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    // The hull icon's colour: white without a hull, else from red (none
    // left) to green (whole).
    static Quarn3D_Color HullTint(const GameObject& object);
    // The upgrade marker's blink at a time in milliseconds: 128 ms lit,
    // 128 ms dark.
    static bool UpgradeMarkerLit(uint32_t milliseconds) { return (milliseconds & 0x80u) == 0; }
    // Whether the marker is drawn now for the object.
    static bool WantsUpgradeMarker(const GameObject& object, uint32_t milliseconds);
    // The blink's clock: the tick count; a picture test holds it still.
    static inline uint32_t (*s_clock)() = nullptr;

    EntityHandle m_handle = 0;
    Rect2f m_brackets[4];
    Rect2f m_groupRect;
    SpriteState m_upgrade;
    Rect2f m_upgradeRect;
    Rect2f m_upgradeScreen;
};

class ShipsList : public DisplayInterface {
public:
    static constexpr int32_t kSlots = 15;
    static constexpr const char* kLayoutFile = "ShipDisplay.xml";
    static constexpr int32_t kLayers = 6, kPriority = 5;
    // Where the list slides out to, and how fast (interface units a second).
    static constexpr int32_t kSlideOutY = 1570;
    static constexpr float kSlideSpeed = 2000.0f;
    static constexpr int32_t kCursorPriority = 2;
    enum Mode : int32_t { FRIENDS = 0, ENEMIES = 1, OBJECTS = 2 };

    ShipsList();
    ~ShipsList() override;

    // Registered under layer 2 and under layer 4, each at priority 5.
    void RegisterLayers();

    // The panel operations, as the hide button and the hide-all step them.
    void PanelSet0(bool value) override { m_hidden = value; }
    bool PanelQuery0() override { return m_hidden; }
    void PanelSet1(bool value) override { m_showing = value; }
    bool PanelQuery1() override { return m_showing; }
    void PanelSet2(bool value) override { m_hiding = value; }
    bool PanelQuery2() override { return m_hiding; }
    bool PanelQuery3() override { return m_shown; }
    void PanelSet3(bool value) override { m_shown = value; }
    void PanelSet4(bool value) override { SetHideButtonState(value); }

    void SetHidden(bool v) { m_hidden = v; }
    bool IsHidden() const { return m_hidden; }
    void SetShowing(bool v) { m_showing = v; }
    bool IsShowing() const { return m_showing; }
    void SetHiding(bool v) { m_hiding = v; }
    bool IsHiding() const { return m_hiding; }
    bool IsShown() const { return m_shown; }
    void SetShown(bool v) { m_shown = v; }
    void SetHideButtonState(bool state);

    // The mouse lies in the list's region (loaded lists only).
    bool IsCursorOver() const;
    // The live object whose icon holds the mouse, or 0.
    EntityHandle GetObjectUnderCursor() const;
    // A box from the press point to the mouse selects the icons it touches;
    // true when the press point lies in the list (the box is the list's).
    bool SelectIconsInBox(const Vector2& pressPoint);
    // Fills the slots from the object list.
    void RefreshIcons(float dt);
    // The list's objects of a mode, in list order, before the sort: at most
    // fifteen.
    static std::vector<GameObject*> CollectObjects(int32_t mode, int32_t localTeam);
    // The list's order: the local team first, then by team; non-starbases
    // before starbases; then by name without regard to case. Equal keys keep
    // their order.
    static void SortObjects(std::vector<GameObject*>& objects, int32_t localTeam);
    void TabPressed(int32_t id);

    void PreLoad() override;
    void LoadContents() override;
    void Unload() override;
    void PreUpdate(float dt) override;
    void BeginFrame() override;
    void UpdateShown(float dt) override { RefreshIcons(dt); }
    void UpdateUnderCursor(float dt) override;
    void Update(float) override {}
    void Draw() override;
    bool CanHoldCursor() override { return IsCursorOver(); }

    int32_t GetMode() const { return m_mode; }
    bool IsLoaded() const { return m_loaded; }
    CraftStatus* GetSlot(int32_t i) const { return i >= 0 && i < kSlots ? m_slots[i] : nullptr; }
    StandardButton* GetTab(int32_t i) const { return i >= 0 && i < 3 ? m_tabs[i] : nullptr; }
    StandardTwoStateButton* GetHideButton() const { return m_hideButton; }
    float GetRestingY() const { return m_restingY; }
    bool IsRegistered() const;
    // The hull-icon sprite of an object's class, made from the template
    // when the interface's sprite table lacks it.
    Quarn3D_Sprite* HullIconFor(const GameObject& object);
    int32_t GetMadeSpriteCount() const { return int32_t(m_made.size()); }

private:
    void FreeChildren();
    void ForgetMadeSprites(bool release);

    CraftStatus* m_slots[kSlots] = {};
    StandardBackground* m_background = nullptr;
    StandardButton* m_tabs[3] = {};
    StandardTwoStateButton* m_hideButton = nullptr;
    int32_t m_mode = FRIENDS;
    bool m_loaded = false;
    bool m_hiding = false, m_hidden = false, m_showing = false, m_shown = false;
    float m_restingY = 0.0f;
    bool m_listedForCursor = false;
    std::vector<Quarn3D_Sprite*> m_made;
    int32_t m_madeGeneration = -1;
    const Quarn3D_Database* m_madeDatabase = nullptr;
};

// The one list of the run.
ShipsList& GetShipsList();

// The one test of the overview, the cursor pick and the selection display:
// the list holds the cursor (registered, loaded, shown, the mouse over it),
// with the object under the cursor there (0 for none).
bool ShipsListObjectUnderCursor(uint32_t* handle);
bool ShipsListHoldsCursor();
