// The battle view's per-object overlays: keeps the world renderer's
// selection-effect flags in step with the selection (flag 1), the allied
// marks (flag 2) and the object under the mouse (flag 4, with its fly-in
// from the last hovered object's box), gives the hovered object its
// tooltip and draws the group number beside selected objects.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/Rect2f.h"
#include "object/Entity.h"
#include "ui/DisplayInterface.h"

class GameObject;
class RepairIcon;
class Quarn3D_Camera;
class Quarn3D_Sprite;
struct SelectionEffectRecord;

extern int cfg_DEBUG_TARGET;
extern int cfg_DEBUG_SHOW_BOUNDING_SQUARE;
extern int cfg_DEBUG_SHOW_OBJECT_BOUNDING_BOX;
extern int cfg_DEBUG_SHOW_OBJECT_BOUNDING_SPHERE;
extern int cfg_DEBUG_SHOW_OBJECT_BOUNDING_ELLIPSOID;
extern int cfg_DEBUG_ALL;

class SelectionDisplay : public DisplayInterface {
public:
    static constexpr float kHoverFlyIn = 0.2f;
    // The system icons beside a bracket: their size and their pitch.
    static constexpr float kSystemIconSize = 24.0f;
    static constexpr float kSystemIconPitch = 28.0f;

    SelectionDisplay();
    ~SelectionDisplay() override;

    void GetShortTooltip(LStr& out) override;
    void GetVerboseTooltip(LStr& out) override;
    void GetTooltipRect(Rect2f& out) override;
    void UpdateChildren() override;
    void Draw() override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void PreUpdate(float dt) override;
    void Unload() override;
    void PreLoad() override;
    void LoadContents() override;
    void PreUpdatePlay(float dt) override;

    // The world renderer's call for a ship's system icons.
    void DrawSystemIcons(GameObject& object, const Vector2& start);
    // The record's box on its way from the last hovered box.
    static Rect2f GetSelectionFadeRect(const SelectionEffectRecord& record);

    GameObject* GetHoverObject() const { return m_hover; }
    GameObject* GetCursorObjectThisFrame() const { return m_cursor; }
    float GetHoverTime() const { return m_hoverTime; }
    float GetCursorFade() const { return m_cursorFade; }
    const std::set<EntityHandle>& GetMarkedMirror() const { return m_marked; }
    const std::set<EntityHandle>& GetAlliedMirror() const { return m_allied; }
    EntityHandle GetHoveredHandle() const { return m_hovered; }
    RepairIcon* GetSystemIcon(int32_t index) const {
        return index >= 0 && index < 5 ? m_systemIcons[index] : nullptr;
    }
    // Whether the object gets its group number box: selected or under the
    // cursor, in a group, and no starbase unless under the cursor.
    static bool WantsGroupBox(const GameObject& object, const GameObject* cursor);
    // The hover tooltips of an object; empty for none.
    static std::string ShortTooltipOf(const GameObject* object);
    static std::string VerboseTooltipOf(const GameObject* object);

private:
    // Whether the cursor's container lets the battle view's objects count.
    static bool CursorOverBattle();
    void DrawObjectOverlay(GameObject& object, Quarn3D_Camera* camera);
    static void FollowSet(const std::set<uint32_t>& source, std::set<EntityHandle>& mirror, uint32_t flag);

    Quarn3D_Sprite* m_bracket[3][3] = {};
    Quarn3D_Sprite* m_circle = nullptr;
    Quarn3D_Sprite* m_billboard = nullptr;
    Quarn3D_Sprite* m_shieldBar = nullptr;
    Quarn3D_Sprite* m_hullBar = nullptr;
    Quarn3D_Sprite* m_crewDot = nullptr;
    Quarn3D_Sprite* m_groupBackground = nullptr;
    RepairIcon* m_systemIcons[5] = {};
    GameObject* m_cursor = nullptr;
    GameObject* m_hover = nullptr;
    float m_hoverTime = 0.0f;
    int32_t m_cursorTeam = 0;
    float m_cursorFade = 0.0f;
    Vector2 m_groupBox{0.0f, 0.0f};
    int32_t m_lastMouseX = 0, m_lastMouseY = 0;
    std::set<EntityHandle> m_marked;
    std::set<EntityHandle> m_allied;
    EntityHandle m_hovered = 0;
};

SelectionDisplay& GetSelectionDisplay();
