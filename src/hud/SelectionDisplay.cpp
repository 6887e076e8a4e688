/*
 * Tracks which object the mouse points at, flags hovered, selected and allied objects for the
 * selection effects, and draws group numbers and system icons. PreUpdate picks the hover and
 * cursor objects and drives the tooltip; Draw and the tooltip getters then read those pointers.
 * UpdateChildren compares the current cursor and the transport's marked sets with the handles it
 * flagged before, and changes flags only where they differ. The system icons are shared by all
 * ships: LoadContents creates them, DrawSystemIcons points them at one ship per call, and Unload
 * deletes them and takes the flags back.
 */
#include "hud/SelectionDisplay.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "command/OverView.h"
#include "command/ShipsList.h"
#include "core/LConfigValue.h"
#include "core/LStr.h"
#include "net/AiCmdInfo.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "hud/RepairIcon.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Font.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Database.h"
#include "services/Localized_Strings.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/InterfaceResources.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

LCONFIG_DEFINE_INT(cfg_DEBUG_TARGET, 0, true);
LCONFIG_DEFINE_INT(cfg_DEBUG_SHOW_BOUNDING_SQUARE, 0, true);
LCONFIG_DEFINE_INT(cfg_DEBUG_SHOW_OBJECT_BOUNDING_BOX, 0, true);
LCONFIG_DEFINE_INT(cfg_DEBUG_SHOW_OBJECT_BOUNDING_SPHERE, 0, true);
LCONFIG_DEFINE_INT(cfg_DEBUG_SHOW_OBJECT_BOUNDING_ELLIPSOID, 0, true);
LCONFIG_DEFINE_INT(cfg_DEBUG_ALL, 0, true);

namespace {

Quarn3D_Sprite* FindSprite(const char* name) {
    Quarn3D_Database* database = GetInterfaceSpriteDatabase();
    return database ? static_cast<Quarn3D_Sprite*>(database->FindElement(name, QUARN3D_ELEMENT_SPRITE))
                    : nullptr;
}

// Alive, not dying, seen by the local team.
GameObject* ShownObject(EntityHandle handle) {
    GameObject* object = HandleToLiveGameObject(handle);
    return object && !object->IsDying() && object->IsVisibleToLocalTeam() ? object : nullptr;
}

// The craft test has to come first, as it is what makes the static_cast valid.
bool IsStarbase(const GameObject& object) {
    return object.IsCraft() && static_cast<const Craft&>(object).GetCraftClass().m_isStarbase;
}

// A named craft's name and the class separator.
void AppendCraftName(const GameObject& object, std::string& text) {
    if (!object.IsCraft()) return;
    const char* name = static_cast<const Craft&>(object).GetCraftName();
    if (!name || !name[0]) return;
    text += name;
    text += ' ';
    text += LocalizedText("GUI_CP_CLASS_SEPARATE");
    text += ' ';
}

// Casts without a test, so the caller must have checked that the object is a craft.
void AppendShipType(const GameObject& object, std::string& text) {
    text += LocalizedText("GUI_SD_SHIP_TYPE");
    text += ": ";
    const char* shipClass = static_cast<const Craft&>(object).GetCraftClass().GetShipClassName();
    text += shipClass ? shipClass : "";
}

// The tooltip key's text, or the label, as the first line's end; true when
// the class's own tooltip was used.
bool AppendFirstLine(const GameObject& object, std::string& text) {
    AppendCraftName(object, text);
    const std::string& tooltip = object.GetClass().m_tooltip;
    // A craft goes on to its label even if its class has a tooltip, so true is returned for other
    // objects only.
    if (!object.IsCraft() && !tooltip.empty()) {
        text += LocalizedText(tooltip.c_str());
        return true;
    }
    const char* label = object.GetName();
    text += label ? label : "";
    return false;
}

}  // namespace

// Built on the first call and destroyed at program end, where the destructor deletes any icons
// that Unload has not.
SelectionDisplay& GetSelectionDisplay() {
    static std::unique_ptr<SelectionDisplay> display(new SelectionDisplay());
    return *display;
}

SelectionDisplay::SelectionDisplay() {
    SetName("SelectionDisplay");
    Register(UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP, 3);
}

SelectionDisplay::~SelectionDisplay() {
    for (RepairIcon* icon : m_systemIcons) delete icon;
}

const char* SelectionDisplay::DescribeProperties(UIPropertyDescriber& describer) {
    describer.DescribeArea("Area", GetRegionRef());
    return "Selection Display, shows detailed ship info";
}

// The null test matters: without it, a cursor over no container would match a main overview that
// is null.
bool SelectionDisplay::CursorOverBattle() {
    const StandardComponent* container = GetUIFrameworkState().cursorContainer.Get();
    return container && (container == GetMainOverview() || container == &GetShipsList());
}

// Drops the object pointers and restarts the cursor fade, so PreUpdate does not compare against
// objects from before the load.
void SelectionDisplay::PreLoad() {
    m_cursor = m_hover = nullptr;
    m_cursorTeam = 0;
    m_cursorFade = 0.0f;
}

void SelectionDisplay::LoadContents() {
    SetRegion(GetUIFrameworkState().screenRect);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // The nine bracket pieces are named by row, then column, from "selection.00" to
            // "selection.22".
            char name[32];
            std::snprintf(name, sizeof name, "selection.%d%d", row, column);
            m_bracket[row][column] = FindSprite(name);
        }
    m_circle = FindSprite("selectionCircle");
    m_billboard = FindSprite("selectionBillboard");
    m_shieldBar = FindSprite("select_shield_bar");
    m_hullBar = FindSprite("select_hull_bar");
    m_crewDot = FindSprite("select_crew_dot");
    m_groupBackground = FindSprite("group_background");
    static const char* const kSystems[SYSTEM_COUNT] = {"Hull", "Shield", "Engine", "Sensor", "Weapon"};
    static const char* const kGlyphs[SYSTEM_COUNT] = {"sys_hull", "sys_shield", "sys_engine", "sys_sensor",
                                                      "sys_weapon"};
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        // Deleting first lets the contents load twice in a row without leaking icons; on the first
        // load the pointers are null and the delete does nothing.
        delete m_systemIcons[i];
        // The icons have no parent, so this class updates, places and deletes them itself. They
        // are made without level text.
        m_systemIcons[i] = new RepairIcon(nullptr, i, false);
        char name[32];
        std::snprintf(name, sizeof name, "selectIcon%s", kSystems[i]);
        m_systemIcons[i]->SetName(name);
        // One glyph: white when healthy, red where lost.
        m_systemIcons[i]->SetSprites(kGlyphs[i], kGlyphs[i], kGlyphs[i]);
        m_systemIcons[i]->SetRegion(Rect2f(0.0f, 0.0f, kSystemIconSize, kSystemIconSize));
    }
}

// The icon pointers are null before LoadContents and after Unload, hence the test.
void SelectionDisplay::PreUpdatePlay(float dt) {
    for (RepairIcon* icon : m_systemIcons)
        if (icon) icon->Update(dt);
}

void SelectionDisplay::PreUpdate(float dt) {
    const bool overBattle = CursorOverBattle();
    const UIFrameworkState& state = GetUIFrameworkState();
    GameObject* hover =
        overBattle && !GetCursorInterface().IsCursorHidden() ? GetCursorHoverObject() : nullptr;
    const bool still = state.mouseX == m_lastMouseX && state.mouseY == m_lastMouseY;
    // The time grows only while the same object stays under a mouse that has not moved; a new
    // object or any movement sets it back to 0. This must run before m_hover and the last mouse
    // position are overwritten below.
    m_hoverTime = hover == m_hover && still ? m_hoverTime + dt : 0.0f;
    m_hover = hover;
    m_lastMouseX = state.mouseX;
    m_lastMouseY = state.mouseY;
    // Over the battle view the tooltip is shown or hidden on each update. With the cursor
    // elsewhere it is left alone, since another part of the interface may be using it.
    if (hover)
        GetCursorInterface().ShowTooltip(m_hoverTime, this, GetMainOverview());
    else if (overBattle)
        GetCursorInterface().HideTooltip();
    m_cursor = overBattle && !GetCursorInterface().IsCursorHidden() ? GetCursorObject() : nullptr;
    const int32_t team = m_cursor ? m_cursor->GetTeam() : 0;
    // Rises by 0.5 per second, so it takes two seconds to reach 1, and restarts when the team
    // under the cursor changes. Moving between two objects of one team keeps the value; no object
    // counts as team 0.
    m_cursorFade = team == m_cursorTeam ? std::min(m_cursorFade + dt * 0.5f, 1.0f) : 0.0f;
    m_cursorTeam = team;
    UpdateSelectionEffects(dt);
}

// Blends from the source box to the record's own box as the timer runs down. The factor 5 is 1 /
// kHoverFlyIn, so the two must change together: timer 0.2 gives m = 0, the source box; 0.1 gives
// 0.5, where widths 40 and 100 make 70; 0 gives the record's box.
Rect2f SelectionDisplay::GetSelectionFadeRect(const SelectionEffectRecord& record) {
    const float m = (kHoverFlyIn - record.hoverTimer) * 5.0f;
    const Rect2f& s = g_hoverSourceRect;
    const Rect2f& r = record.rect;
    return Rect2f(s.x + m * (r.x - s.x), s.y + m * (r.y - s.y), s.width + m * (r.width - s.width),
                  s.height + m * (r.height - s.height));
}

// The mirror holds the handles that carry this flag through this method. With source {1, 2} and
// mirror {2, 3}, 3 loses the flag, 2 is left alone and 1 gains it if it is shown. An object that
// leaves view is dropped from the mirror although the source still lists it, so it gets its flag
// again when it comes back.
void SelectionDisplay::FollowSet(const std::set<uint32_t>& source, std::set<EntityHandle>& mirror,
                                 uint32_t flag) {
    for (auto it = mirror.begin(); it != mirror.end();) {
        if (!source.count(*it) || !ShownObject(*it)) {
            // Cleared by handle, as the object itself may no longer exist. erase returns the next
            // iterator, because the erased one must not be advanced.
            ClearSelectionEffectFlags(*it, flag);
            it = mirror.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t handle : source) {
        if (mirror.count(handle)) continue;
        if (GameObject* object = ShownObject(handle)) {
            SetSelectionEffectFlags(object, flag);
            mirror.insert(handle);
        }
    }
}

void SelectionDisplay::UpdateChildren() {
    if (!GameObject::GetFirst()) return;
    GameObject* cursor = CursorOverBattle() ? GetCursorObject() : nullptr;
    const EntityHandle hovered = cursor ? cursor->GetHandle() : 0;
    if (hovered != m_hovered) {
        SelectionEffectRecord* old = m_hovered ? FindSelectionEffectRecord(m_hovered) : nullptr;
        // Taken before the old hover flag is cleared, while the record still describes the hover.
        // Using the blended box and not the final one lets a fly-in that is interrupted halfway
        // continue from where it was.
        if (old) g_hoverSourceRect = GetSelectionFadeRect(*old);
        if (m_hovered) ClearSelectionEffectFlags(m_hovered, SELECTION_EFFECT_HOVER);
        SelectionEffectRecord* fresh =
            cursor ? SetSelectionEffectFlags(cursor, SELECTION_EFFECT_HOVER) : nullptr;
        // The box flies only from one hovered object to another; coming from empty space there is
        // no box to start from. After the clear above, old serves only as a yes or no.
        if (old && fresh) fresh->hoverTimer = kHoverFlyIn;
        m_hovered = hovered;
    }
    // Without a transport both mirrors and their flags stay as they are.
    if (Transport* transport = Transport::GetWorldTransport()) {
        FollowSet(transport->GetMarkedObjects(), m_marked, SELECTION_EFFECT_SELECTED);
        FollowSet(transport->GetAlliedMarkedObjects(), m_allied, SELECTION_EFFECT_SECOND_SET);
    }
}

bool SelectionDisplay::WantsGroupBox(const GameObject& object, const GameObject* cursor) {
    const bool underCursor = &object == cursor;
    // A selected starbase gets no box until the cursor is on it. The group range of 0 to 9 below
    // also keeps the number to a single digit.
    if (!underCursor && IsStarbase(object)) return false;
    if (!object.isSelected && !underCursor) return false;
    // An object in no group gets no box.
    return object.selectGroup >= 0 && object.selectGroup <= 9;
}

void SelectionDisplay::DrawObjectOverlay(GameObject& object, Quarn3D_Camera* camera) {
    if (object.IsDying() || !object.IsVisibleToLocalTeam()) return;
    // Call sites: the debug overlays of the debug drawing modes and the red
    // box of a craft's red-box flag.
    if (!camera || !WantsGroupBox(object, m_cursor)) return;
    Rect2f bracket;
    GetObjectScreenBracketRect(camera, object, bracket, 1.0f);
    // A quarter of the width past the right edge, and a quarter of the height off the bracket's y:
    // a bracket at (100, 200) of size 40 by 40 puts the number at (150, 190).
    const Vector2 origin(bracket.x + bracket.width * 1.25f, bracket.y - bracket.height * 0.25f);
    char text[8];
    std::snprintf(text, sizeof text, "%d", int(object.selectGroup));
    FontHandle* font = FindFontHandle("default");
    // Stands in for the measured size when the font is not available.
    Vector2 size(8.0f, 12.0f);
    if (font && font->font) font->font->MeasureText(&size, text);
    const float alpha = 1.0f;
    if (m_groupBackground) {
        // At the fixed alpha of 1 this is a blue of 0.7.
        m_groupBackground->SetColor(Quarn3D_Color(0.0f, 0.0f, 1.0f * (alpha - 0.3f)));
        m_groupBackground->Draw(origin.x - 1.0f, origin.y, 0.0f, size.x + 1.0f, size.y);
    }
    // The plate is drawn in device pixels, the text in the interface's units.
    DrawText("%s",
             ViewportToInterface(Rect2f(origin.x, origin.y, size.x + 1.0f, size.y), camera->GetViewport()), 0,
             Quarn3D_Color(0.8f, 0.7f, 0.2f), alpha, font, false, text);
    m_groupBox = origin;
}

// Visits each object in the list and leaves the choice to DrawObjectOverlay, which also returns
// early when there is no main camera.
void SelectionDisplay::Draw() {
    if (!GameObject::GetFirst()) return;
    Quarn3D_Camera* camera = GetMainCamera();
    // Call site: the path planner's graph while "SHOW_QUADTREE" is 1.
    for (GameObject* object = GameObject::GetFirst(); object; object = object->GetNextObject())
        DrawObjectOverlay(*object, camera);
}

void SelectionDisplay::DrawSystemIcons(GameObject& object, const Vector2& start) {
    // The start is in device pixels (beside the label), the icons in the
    // interface's units.
    Quarn3D_Camera* camera = GetMainCamera();
    // Only the position counts, so the rectangle has no size. Without a camera the start is used
    // unconverted.
    const Rect2f at = camera
                          ? ViewportToInterface(Rect2f(start.x, start.y, 0.0f, 0.0f), camera->GetViewport())
                          : Rect2f(start.x, start.y, 0.0f, 0.0f);
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
        RepairIcon* icon = m_systemIcons[i];
        // A system that is not working leaves its slot empty, since the position depends on i and
        // not on the icons drawn: system 2 is at x + 56 either way.
        if (!icon || !object.IsSystemWorking(i)) continue;
        // Has to precede DrawAt, because the icon draws whatever object it observes. It goes on
        // observing this ship until the next call.
        icon->SetObject(&object);
        icon->DrawAt(Vector2(at.x + kSystemIconPitch * float(i), at.y));
    }
}

void SelectionDisplay::Unload() {
    // The flags go first, while the mirrors still say who has them. The mirrors must then be
    // emptied, or FollowSet would take those handles as flagged and skip them after the next load.
    for (EntityHandle handle : m_marked) ClearSelectionEffectFlags(handle, SELECTION_EFFECT_SELECTED);
    for (EntityHandle handle : m_allied) ClearSelectionEffectFlags(handle, SELECTION_EFFECT_SECOND_SET);
    m_marked.clear();
    m_allied.clear();
    if (m_hovered) ClearSelectionEffectFlags(m_hovered, SELECTION_EFFECT_HOVER);
    m_hovered = 0;
    for (RepairIcon*& icon : m_systemIcons) {
        delete icon;
        // Set to null because the destructor deletes these pointers again and the update and draw
        // methods test them.
        icon = nullptr;
    }
    ClearSelectionEffects();
    DisplayInterface::Unload();
}

void SelectionDisplay::GetTooltipRect(Rect2f& out) { out = Rect2f(-1.0f, 0.0f, 0.0f, 0.0f); }

std::string SelectionDisplay::ShortTooltipOf(const GameObject* object) {
    std::string text;
    // For an object that used its class's tooltip the first line is the whole text. A craft other
    // than a starbase goes on to its ship type.
    if (!object || AppendFirstLine(*object, text)) return text;
    if (object->IsCraft() && !IsStarbase(*object)) {
        text += ' ';
        text += LocalizedText("GUI_CP_CLASS_SEPARATE");
        text += ' ';
        AppendShipType(*object, text);
    }
    return text;
}

// Unlike the short tooltip it goes on after a class tooltip: the class's long text follows on a
// new line if there is one, then the ship type for craft that are not starbases.
std::string SelectionDisplay::VerboseTooltipOf(const GameObject* object) {
    std::string text;
    if (!object) return text;
    AppendFirstLine(*object, text);
    const std::string& verbose = object->GetClass().m_verboseTooltip;
    if (!verbose.empty()) {
        text += LocalizedText("GUI_CP_TOOLTIP_SEPARATE");
        text += '\n';
        text += LocalizedText(verbose.c_str());
    }
    if (object->IsCraft() && !IsStarbase(*object)) {
        text += '\n';
        AppendShipType(*object, text);
    }
    return text;
}

// Both write nothing without a hover object.
void SelectionDisplay::GetShortTooltip(LStr& out) {
    if (m_hover) out.Set(ShortTooltipOf(m_hover).c_str());
}

// Describes the hover object that the last PreUpdate picked, as the short tooltip does.
void SelectionDisplay::GetVerboseTooltip(LStr& out) {
    if (m_hover) out.Set(VerboseTooltipOf(m_hover).c_str());
}
