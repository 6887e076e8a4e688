/*
 * Turns the selected objects into a grid of command buttons, and items and hotkeys into network
 * orders. Open chooses the place and the target object, SetMenu records the menu, and Layout binds
 * definitions, build items, weapons and categories to button slots, which PlaceButtons closes up
 * into a grid. Hotkeys go through the same IssueDefinition and IssueItem. A command still waiting
 * for a target or a point stays in the shared GetCurrentModeInfo record until IssueCommand sends
 * and resets it. LoadContents must have made the buttons before a selection can be laid out.
 */
#include "hud/PopupPalette.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LLog.h"
#include "core/LSafePointer.h"
#include "core/LXML.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "object/AdvisorEvents.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/WeaponSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/ParameterDB.h"
#include "services/UserProfile.h"
#include "terrain/Producer.h"
#include "terrain/ResearchStation.h"
#include "ui/CursorInterface.h"
#include "ui/CursorObject.h"
#include "ui/InputControls.h"
#include "ui/InterfaceUtil.h"
#include "ui/UIFramework.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "terrain/ConstructionRig.h"

namespace {
// A construction rig: its build items wait for a point on the map.
bool IsRig(const GameObject& o) { return (o.m_kindFlags & ConstructionRig::KIND_CONSTRUCTION_RIG) != 0; }
}  // namespace

namespace {

constexpr uint32_t kAlert = 1u << 3;
constexpr uint32_t kHasOrders = 1u << 4;
constexpr uint32_t kBuilderShip = 1u << 7;
constexpr uint32_t kBuilderFacility = 1u << 8;
constexpr uint32_t kTradeStation = 1u << 16;
constexpr uint32_t kSelfDestructTag = MakeKindTag("SEDE");
// Tested against m_kindFlags, while the bits above are tested against the result of
// ObjectTypeFlags. The two sets of flags must not be mixed.
constexpr uint32_t kShipyardKind = 0x200;

// A control that is not bound yet has a null pointer and counts as not held, so the key tests work
// before BindControls has run.
bool Held(const int32_t* value) { return value && *value != 0; }

// True as soon as one object carries one of the bits in flag; an empty selection gives false.
bool AnyHasFlag(const std::vector<GameObject*>& selection, uint32_t flag) {
    for (const GameObject* o : selection)
        if (ObjectTypeFlags(o) & flag) return true;
    return false;
}

bool IsBuilder(const GameObject* o) { return (ObjectTypeFlags(o) & (kBuilderShip | kBuilderFacility)) != 0; }

// Null for an object that is not a producer, so callers test the result before they use it.
Producer* AsProducer(GameObject* o) { return dynamic_cast<Producer*>(o); }

// The cast relies on m_weaponClass holding nothing but a WeaponClass, as every item filled in here
// does. Null stays null.
const WeaponClass* WeaponOf(const ModeInfo& item) {
    return static_cast<const WeaponClass*>(item.m_weaponClass);
}

void PlayRefusal(const char* name) { AudioOverlayPlayLocalEvent(AdvisorEventNumber(name)); }

// Keeps the selection order. A null leaveOut drops nothing, because the entries themselves are not
// null.
std::vector<uint32_t> HandlesOf(const std::vector<GameObject*>& objects, const GameObject* leaveOut) {
    std::vector<uint32_t> handles;
    handles.reserve(objects.size());
    for (const GameObject* o : objects)
        if (o != leaveOut) handles.push_back(o->GetHandle());
    return handles;
}

// The order is built from the pointer and count the lambda receives, not from the whole vector, so
// it stays right if the list is handed over in parts.
void SendCommandToHandles(const std::vector<uint32_t>& handles, const AiCmdInfo& record) {
    SendHandleOrders(handles.data(), int32_t(handles.size()), [&record](const uint32_t* h, int32_t n) {
        return NetOrderObjectsCommand(h, n, record);
    });
}

}  // namespace

PopupPaletteImp& GetPopupPalette() {
    static std::unique_ptr<PopupPaletteImp> palette(new PopupPaletteImp());
    return *palette;
}

PopupPaletteImp::PopupPaletteImp() {
    SetName("PopupPalette");
    Register(UILAYER_PARABOLIC | UILAYER_TACTICAL | UILAYER_MAP, 11);
    // Each category item carries its own index as its row. SetPending passes that row to SetMenu,
    // so binding m_categories[MENU_TRADE] to a button is enough to make it lead to the trade menu.
    for (int32_t row = 0; row < kPaletteCategoryCount; ++row) {
        m_categories[row].m_modeType = ModeInfo::TYPE_CATEGORY;
        m_categories[row].m_categoryRow = row;
    }
    for (ModeInfo& item : m_buildItems) item.m_modeType = ModeInfo::TYPE_BUILD;
}

PopupPaletteImp::~PopupPaletteImp() = default;

const char* PopupPaletteImp::DescribeProperties(UIPropertyDescriber& describer) {
    DisplayInterface::DescribeProperties(describer);
    return "The popup command palette";
}

void PopupPaletteImp::ReadProperties(const LXMLElement* element) {
    DisplayInterface::ReadProperties(element);
    const LXMLElement* p = element ? element->FindChildElement("Properties") : nullptr;
    if (!p) return;
    // The current values are the defaults of the integer attributes: a layout that leaves one out
    // keeps what the palette had.
    ReadXmlRect(p->FindChildElement("ButtonBaseRect"), m_buttonBase);
    m_gap = p->GetAttributeInt("ButtonGap", m_gap);
    m_width = p->GetAttributeInt("Width", m_width);
    m_height = p->GetAttributeInt("Height", m_height);
    ReadXmlRect(p->FindChildElement("StaticPositionA"), m_staticA);
    ReadXmlRect(p->FindChildElement("StaticPositionB"), m_staticB);
}

void PopupPaletteImp::BindControls() {
    m_togglePopup = ControlsGetPointer("toggle_popup");
    m_toggleBuild = ControlsGetPointer(kPaletteCategories[MENU_BUILD].hotkey);
    m_toggleOrders = ControlsGetPointer(kPaletteCategories[MENU_ORDERS].hotkey);
    m_toggleTrade = ControlsGetPointer(kPaletteCategories[MENU_TRADE].hotkey);
    m_toggleAI = ControlsGetPointer(kPaletteCategories[MENU_TACTICS].hotkey);
}

// The layout is read first because LoadCommands needs it: the buttons look up their template and
// SetMode works with the sizes and places. The name is set again afterwards, so it holds whatever
// the file says.
void PopupPaletteImp::LoadContents() {
    LoadXmlFile("PopupPalette.xml");
    SetName("PopupPalette");
    LoadCommands();
}

void PopupPaletteImp::LoadCommands() {
    SetHiddenSilently(true);
    m_mode = g_pUserProfile ? g_pUserProfile->m_hud.paletteValue : MODE_POPUP;
    // A profile value outside the known modes falls back to the pop-up.
    if (m_mode < MODE_POPUP || m_mode > MODE_STATIC_B) m_mode = MODE_POPUP;

    // The command hotkeys point into m_definitions, so both are emptied together and filled again
    // below.
    m_definitions.clear();
    m_commandHotkeys.clear();
    m_buildHotkeys.clear();
    m_weaponHotkeys.clear();
    std::vector<std::string> names;
    {
        ParameterDB all("allCommands.odf");
        all.GetStringList("commandNames", names);
    }
    m_definitions.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) m_definitions[i].Load(names[i].c_str());
    // Sorted by ascending priority value. Both the layout and the hotkeys walk this order, so of
    // two definitions that want the same button the one with the larger value is bound last.
    std::sort(m_definitions.begin(), m_definitions.end(), [](const CommandDef& a, const CommandDef& b) {
        return GetCommandPriority(a.m_commandKind) < GetCommandPriority(b.m_commandKind);
    });
    // Taken after the resize and the sort, because the addresses must stay valid: changing
    // m_definitions later without rebuilding this list would leave the hotkeys pointing at the
    // wrong entry or at freed memory.
    for (const CommandDef& d : m_definitions)
        if (d.m_hotkeyName[0]) m_commandHotkeys.emplace_back(ControlsGetPointer(d.m_hotkeyName), &d);
    // Build and weapon hotkeys are found by the control's name: the three-letter prefix, matched
    // in any case, chooses the list, and the rest plus ".odf" is the class id. A control named
    // "bc_x" therefore stands for the class "x.odf".
    for (int32_t i = 0; i < ControlsGetCount(); ++i) {
        int32_t* value = nullptr;
        const InputControl* control = ControlsGetByIndex(i, &value);
        if (!control) continue;
        OdfId id;
        if (strncasecmp(control->name, "bc_", 3) == 0) {
            id.SetName((std::string(control->name + 3) + ".odf").c_str());
            m_buildHotkeys.emplace_back(value, id);
        } else if (strncasecmp(control->name, "wc_", 3) == 0) {
            id.SetName((std::string(control->name + 3) + ".odf").c_str());
            m_weaponHotkeys.emplace_back(value, id);
        }
    }
    // The buttons must exist before SetMode, since a static mode opens the palette at once and
    // Layout uses the slots without a null check.
    CreateButtons();
    SetMode(m_mode);
}

void PopupPaletteImp::CreateButtons() {
    // The slots are filled and emptied together, so the first one tells whether they all exist; a
    // second load keeps the buttons it has.
    if (m_buttons[0]) return;
    for (ControlButton*& button : m_buttons) {
        button = new ControlButton(this);
        if (const LXMLElement* look = FindTemplate("PaletteButtonTemplate")) button->ReadProperties(look);
        button->SetName("paletteSingleButton");
        AppendChild(button);
    }
}

// The buttons are unbound while their pointers are still good, then detached and forgotten. The
// null slots are what lets CreateButtons make a new set at the next load.
void PopupPaletteImp::Unload() {
    ClearButtons();
    DetachAllChildren();
    for (ControlButton*& button : m_buttons) button = nullptr;
    m_definitions.clear();
    m_commandHotkeys.clear();
    m_buildHotkeys.clear();
    m_weaponHotkeys.clear();
    m_menu = MENU_CLOSED;
    m_target = 0;
    DisplayInterface::Unload();
}

// Compares without regard to case; a null name or an unknown one gives null. The result points
// into m_definitions and lasts until the next load or unload.
const CommandDef* PopupPaletteImp::FindDefinition(const char* fileName) const {
    for (const CommandDef& d : m_definitions)
        if (fileName && strcasecmp(d.m_fileName, fileName) == 0) return &d;
    return nullptr;
}

int32_t PopupPaletteImp::CountShownButtons() const {
    int32_t n = 0;
    for (const ControlButton* b : m_buttons) n += b && b->IsShown() ? 1 : 0;
    return n;
}

void PopupPaletteImp::ClearButtons() {
    for (ControlButton* b : m_buttons)
        if (b) b->Unbind();
}

// Besides hiding, this drops the hover state, so a button does not still look pointed at when the
// palette comes back.
void PopupPaletteImp::Hide() {
    SetHiddenSilently(true);
    for (ControlButton* b : m_buttons)
        if (b) b->ResetHover();
}

void PopupPaletteImp::Show() { SetHiddenSilently(false); }

// Switches between the two fixed grids and the pop-up. A value that is neither static mode ends up
// as the pop-up.
void PopupPaletteImp::SetMode(int32_t mode) {
    m_mode = mode;
    // Never a grid without a column or a row.
    const auto atLeastOne = [](float v) { return v >= 1.0f ? int32_t(v) : 1; };
    if (mode == MODE_STATIC_A || mode == MODE_STATIC_B) {
        // The width and height of a static place count columns and rows, not pixels: 3.7 gives 3
        // columns and 0.5 gives 1.
        const Rect2f& place = mode == MODE_STATIC_A ? m_staticA : m_staticB;
        m_columns = atLeastOne(place.width);
        m_rows = atLeastOne(place.height);
        // In a static mode Open ignores the position it is given, so these two values do not place
        // anything.
        Open(float(m_columns), float(m_rows), MENU_NORMAL, false);
    } else {
        // The mode is set before the menu closes, because SetMenu hides the palette and releases
        // the mouse only in pop-up mode. The other way round, a static palette would stay on
        // screen after the switch.
        m_mode = MODE_POPUP;
        SetMenu(MENU_CLOSED);
        m_columns = atLeastOne(float(m_width));
        m_rows = atLeastOne(float(m_height));
    }
}

// Closing has an effect on screen only in pop-up mode; a static palette just records the menu and
// stays visible. The target is left alone, so IssueDefinition can close first and still read
// m_target.
void PopupPaletteImp::SetMenu(int32_t menu) {
    if (m_mode == MODE_POPUP && menu == MENU_CLOSED) {
        ClearButtons();
        // The capture is given back only if the palette still holds it, so another display's
        // capture is not taken away.
        if (GetUIFrameworkState().captureDisplay.Get() == this) GetCursorInterface().ReleaseCaptureDisplay();
        Hide();
    }
    m_menu = menu;
}

int32_t PopupPaletteImp::CollectSelection(std::vector<GameObject*>& out, int32_t type) {
    return CollectOrderSelection(out, type);
}

// Shows the palette with the given menu and lays it out for the current selection. Position and
// target are chosen only when a hidden pop-up appears; a call on a visible one changes the menu
// and keeps both. False means there is no local team and nothing was changed.
bool PopupPaletteImp::Open(float x, float y, int32_t menu, bool useCursorTarget) {
    if (GetLocalPlayerTeam() == 0) return false;
    const Rect2f& screen = GetUIFrameworkState().screenRect;
    if (m_mode != MODE_POPUP) {
        m_target = 0;
        Show();
        m_x = m_y = 0.0f;
    } else if (!IsVisible()) {
        // The object under the cursor becomes the one the commands are aimed at. It is kept as a
        // handle, not a pointer, because it may be gone by the time a button is pressed.
        GameObject* under = useCursorTarget ? GetCursorObject() : nullptr;
        m_target = under ? under->GetHandle() : 0;
        GetCursorInterface().SetCaptureDisplay(this);
        // Keeps the grid inside the right edge. With 4 columns of 50 on a screen 800 wide, w is
        // 200 and an x of 700 moves to 600. The gaps between buttons are not counted.
        const float w = float(m_columns) * m_buttonBase.width;
        const float h = float(m_rows - 2) * m_buttonBase.height;
        if (x + w > screen.width) x = screen.width - w;
        if (y + h > screen.height) y = screen.height - h;
        // A palette wider than the screen stands at its left edge.
        if (x < 0.0f) x = 0.0f;
        // Comes after the shift above, which can push a tall palette past the top edge.
        if (y < 0.0f) y = 0.0f;
        m_x = x, m_y = y;
        Show();
    }
    SetMenu(menu);
    std::vector<GameObject*> selection;
    CollectSelection(selection, RECEIVER_FLEET);
    Layout(selection, m_x, m_y);
    return true;
}

bool PopupPaletteImp::TradingPossible(const std::vector<GameObject*>& selection) const {
    // Call site: the game rules' trading switch (game rules); until trading
    // exists, a selected trade station is what makes trade possible.
    return AnyHasFlag(selection, kTradeStation);
}

// Answers for the three menus that depend on what the selection can do. Any other value gives
// false; Layout handles the normal, build and research menus before it asks.
bool PopupPaletteImp::MenuAvailable(const std::vector<GameObject*>& selection, int32_t menu) const {
    if (menu == MENU_ORDERS) return AnyHasFlag(selection, kHasOrders);
    if (menu == MENU_TRADE) return TradingPossible(selection);
    if (menu == MENU_TACTICS) return AnyHasFlag(selection, kAlert);
    return false;
}

// Binds the definitions whose menu equals key to their preferred slots and returns the slot after
// the highest one used, or 0 when none was bound. With positions 0 and 2 bound it returns 3, and
// Layout starts the build items there.
int32_t PopupPaletteImp::BindDefinitions(const std::vector<GameObject*>& selection, int32_t key) {
    int32_t next = 0;
    for (const CommandDef& d : m_definitions) {
        if (d.m_commandKind >= CMD_COUNT || d.m_menu != key ||
            !d.AppliesToSelection(selection, m_target, false))
            continue;
        // A definition whose position has no button is left out and does not move the returned
        // slot.
        ControlButton* button = GetButton(d.m_preferredPosition);
        if (!button) continue;
        button->BindDefinition(&d, d.GetAvailability(selection, m_target));
        next = std::max(next, d.m_preferredPosition + 1);
    }
    return next;
}

// Only the first selected object's options are offered. Item i goes to slot first + i - 1, so with
// first 3 item 1 lands in slot 3; items that would run past the last button are dropped.
void PopupPaletteImp::BindBuildOptions(const std::vector<GameObject*>& selection, int32_t first) {
    if (selection.empty()) return;
    // The object's own command-button set, refreshed: items 1 to 15, each
    // enabled by its bit.
    const ModeInfoList& options = selection[0]->GetCommandButtons();
    for (int32_t i = 1; i <= kBuildOptions && first + i - 1 < kButtonCount; ++i) {
        const ModeInfo* item = options.GetItem(i);
        // An empty item leaves its slot unbound; PlaceButtons closes the hole later.
        if (!item || item->IsEmpty()) continue;
        // The button is given the address of the palette's own copy, so it does not depend on an
        // entry of the object's list.
        m_buildItems[i] = *item;
        m_buttons[first + i - 1]->BindItem(&m_buildItems[i], options.IsEnabled(i) ? 1 : 0);
    }
}

// The selected crafts that hold the weapon, in selection order. With available set, a craft must
// also be able to use it now: that form decides what a button shows, the other who receives the
// order.
std::vector<GameObject*> PopupPaletteImp::Carriers(const std::vector<GameObject*>& selection,
                                                   const WeaponClass& weapon, bool available) const {
    std::vector<GameObject*> carriers;
    const GameObject* target = HandleToLiveGameObject(m_target);
    for (GameObject* o : selection) {
        // In a group, the object the palette was opened on is the target of the action and does
        // not take part in it. A single selected object may be its own target, so it stays.
        if (selection.size() >= 2 && o == target) continue;
        Craft* craft = o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
        WeaponSystem* weapons = craft ? craft->GetWeaponSystem() : nullptr;
        Weapon* held = weapons ? weapons->FindWeapon(weapon) : nullptr;
        if (held && (!available || craft->CanUseSpecialWeapon(*held))) carriers.push_back(o);
    }
    return carriers;
}

// 0 is unavailable, 1 ready and off, 2 on everywhere, 3 on for some. With three carriers, three
// active give 2 and one active gives 3. IssueItem switches on for 1 and, unless shift is held, off
// for 2 or 3.
int32_t PopupPaletteImp::WeaponState(const WeaponClass& weapon,
                                     const std::vector<GameObject*>& carriers) const {
    if (carriers.empty()) return 0;
    size_t active = 0;
    for (GameObject* o : carriers) {
        // The cast and the unchecked weapon system rely on the list coming from Carriers, which
        // admits only crafts that hold the weapon.
        const Weapon* held = static_cast<Craft*>(o)->GetWeaponSystem()->FindWeapon(weapon);
        active += held && held->m_on ? 1 : 0;
    }
    // Decided before the requirements, so a weapon already running can still be switched off when
    // the group no longer meets them.
    if (active) return active == carriers.size() ? 2 : 3;
    // A group weapon is available only to carriers that meet its requirements.
    if (weapon.m_requirementCount > 0) {
        std::vector<const GameObjectClass*> classes;
        for (const GameObject* o : carriers) classes.push_back(&o->GetClass());
        if (!weapon.MeetsRequirements(classes)) return 0;
    }
    return 1;
}

// Whether the weapon makes sense against the object the palette was opened on; used both for
// offering a button and for the weapon hotkeys.
bool PopupPaletteImp::CanTarget(const std::vector<GameObject*>& selection, const WeaponClass& weapon) const {
    if (selection.empty()) return false;
    GameObject* target = HandleToLiveGameObject(m_target);
    // Without a craft as target, or with the lone selected craft as its own, nothing speaks
    // against the weapon: it is offered and can get its target from a later click.
    if (!target || !target->IsCraft() || (selection.size() == 1 && selection[0] == target)) return true;
    if (weapon.m_needTarget) {
        // Hostility is judged from the first selected object alone, which stands for the whole
        // selection.
        const bool hostile = target->IsHostileTo(*selection[0]);
        const bool starbase = static_cast<const CraftClass&>(target->GetClass()).m_isStarbase;
        if (hostile) return starbase ? weapon.m_targetEnemyBuildings : weapon.m_targetEnemyCraft;
        return starbase ? weapon.m_targetAlliedBuildings : weapon.m_targetAlliedCraft;
    }
    // A weapon that needs no target is not offered while pointing at some other craft. One ship
    // selected with the cursor on a second gives false; with both selected it gives true, because
    // the target belongs to the group.
    if (selection.size() < 2) return false;
    return std::find(selection.begin(), selection.end(), target) != selection.end();
}

// Offers the merged weapons in slots 10 and up. Layout calls it with false for the normal menu and
// with true for the orders menu, so self-destruct appears only among the orders.
void PopupPaletteImp::BindSpecialWeapons(const std::vector<GameObject*>& selection, bool selfDestruct) {
    // The selection's special weapons, merged in selection order.
    std::vector<const WeaponClass*> merged;
    const GameObject* target = HandleToLiveGameObject(m_target);
    for (GameObject* o : selection) {
        if (selection.size() >= 2 && o == target) continue;
        Craft* craft = o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
        WeaponSystem* weapons = craft ? craft->GetWeaponSystem() : nullptr;
        if (!weapons) continue;
        for (Weapon* w : weapons->GetWeapons()) {
            const WeaponClass* c = w->GetClass();
            if (!c || c->m_weaponType != WeaponClass::SPECIAL) continue;
            // At most 11 different weapons are merged, which keeps 10 + i at 20 or below, the
            // highest slot this code uses.
            if (std::find(merged.begin(), merged.end(), c) == merged.end() && merged.size() < 11)
                merged.push_back(c);
        }
    }
    for (size_t i = 0; i < merged.size(); ++i) {
        const WeaponClass& c = *merged[i];
        // A weapon skipped here still uses up its index, so the slots can have holes: weapons 0
        // and 2 go to slots 10 and 12 until PlaceButtons closes the gap.
        if ((c.m_kindTag == kSelfDestructTag) != selfDestruct || !CanTarget(selection, c)) continue;
        auto* item = new ModeInfo();
        item->m_modeType = ModeInfo::TYPE_WEAPON;
        item->m_commandKind = CMD_SPECIAL_ATTACK;
        item->m_weaponClass = const_cast<WeaponClass*>(&c);
        m_buttons[10 + i]->BindItem(item, WeaponState(c, Carriers(selection, c, true)));
    }
}

// Rebuilds every binding for the current menu and then places the buttons. It starts from cleared
// slots, so nothing from the previous selection or menu remains.
void PopupPaletteImp::Layout(const std::vector<GameObject*>& selection, float x, float y) {
    ClearButtons();
    if (selection.empty()) {
        if (m_mode == MODE_POPUP) {
            if (GetUIFrameworkState().captureDisplay.Get() == this)
                GetCursorInterface().ReleaseCaptureDisplay();
            Hide();
        }
        // Without a selection there is nobody to carry out a waiting command, so the target and
        // the pending command go too, in the static modes as well.
        m_target = 0;
        GetCurrentModeInfo().Reset(CMD_DEFAULT);
        SetMenu(MENU_CLOSED);
        return;
    }
    const GameObject* first = selection[0];
    switch (m_menu) {
        case MENU_NORMAL:
        case MENU_CLOSED: {
            // The order matters: build items start after the definitions, then the categories take
            // the fixed slots 7, 9 and 5 and the weapons those from 10. A later binding goes onto
            // a slot that an earlier one may have used.
            const int32_t next = BindDefinitions(selection, 0);
            if (IsBuilder(first)) BindBuildOptions(selection, next);
            if (TradingPossible(selection)) m_buttons[7]->BindItem(&m_categories[MENU_TRADE], 1);
            if (AnyHasFlag(selection, kAlert)) m_buttons[9]->BindItem(&m_categories[MENU_TACTICS], 1);
            if (AnyHasFlag(selection, kHasOrders)) m_buttons[5]->BindItem(&m_categories[MENU_ORDERS], 1);
            BindSpecialWeapons(selection, false);
            break;
        }
        case MENU_BUILD:
        case MENU_RESEARCH:
            BindBuildOptions(selection, 0);
            BindDefinitions(selection, m_menu);
            // Slot 19 leads back to category row 0, here and in the other submenus. For a
            // shipyard, slot 20 adds an item that closes the menu, except in the first static
            // mode.
            m_buttons[19]->BindItem(&m_categories[0], 1);
            if ((first->m_kindFlags & kShipyardKind) && m_mode != MODE_STATIC_A)
                m_buttons[20]->BindItem(&m_categories[MENU_CLOSED], 1);
            break;
        default:
            if (MenuAvailable(selection, m_menu)) {
                BindDefinitions(selection, m_menu);
                if (m_menu == MENU_ORDERS) BindSpecialWeapons(selection, true);
                m_buttons[19]->BindItem(&m_categories[0], 1);
            } else {
                m_menu = MENU_NORMAL;
            }
            break;
    }

    PlaceButtons(x, y);
}

// Closes the holes between bound slots, sets each button's region and then the palette's own.
// After this a button's index no longer says what it was bound for.
void PopupPaletteImp::PlaceButtons(float x, float y) {
    // Compaction: the shown buttons move to the front in slot order.
    int32_t last = -1;
    for (int32_t k = 0; k < kButtonCount; ++k) {
        if (!m_buttons[k]->IsShown()) continue;
        ++last;
        if (last != k) {
            // Copied downwards and then released at the old slot. Going from low to high is safe
            // for the data because last is never greater than k, so no unread binding is
            // overwritten.
            m_buttons[last]->CopyBinding(*m_buttons[k]);
            m_buttons[k]->Unbind();
        }
    }
    const int32_t columns = std::max(m_columns, 1);
    last = std::min(last, columns * std::max(m_rows, 1));
    for (int32_t k = std::max(last + 1, 0); k < kButtonCount; ++k) m_buttons[k]->Unbind();
    // With no button shown last is -1, and the palette keeps the height of one row.
    const int32_t lastRow = last >= 0 ? last / columns : 0;

    const float w = m_buttonBase.width, h = m_buttonBase.height, gap = float(m_gap);
    for (int32_t k = 0; k <= last; ++k) {
        const int32_t column = k % columns;
        // The first static grid grows upwards from its place. With 4 columns and 10 buttons last
        // is 9 and lastRow 2: button 0 sits in row 2 at the bottom, button 9 in row 0, and the
        // region below starts two rows higher to make room.
        const int32_t row = m_mode == MODE_STATIC_A ? lastRow - k / columns : k / columns;
        m_buttons[k]->SetRegion(Rect2f(m_buttonBase.x + (gap + w) * float(column),
                                       m_buttonBase.y + (gap + h) * float(row), w, h));
    }
    const float width = (gap + w) * float(columns), height = (gap + h) * float(lastRow + 1);
    if (m_mode == MODE_STATIC_A)
        SetRegion(Rect2f(m_staticA.x, m_staticA.y - (gap + h) * float(lastRow), width, height));
    else
        SetRegion(Rect2f(x, y, width, height));
}

// The work of each frame before the hotkeys: letting go of the mouse when the selection has
// vanished, and the trade key.
void PopupPaletteImp::Refresh() {
    std::vector<GameObject*> selection;
    CollectSelection(selection, RECEIVER_FLEET);
    if (selection.empty() && GetUIFrameworkState().cursorContainer.Get() == this) {
        if (GetUIFrameworkState().captureDisplay.Get() == this) GetCursorInterface().ReleaseCaptureDisplay();
        for (ControlButton* b : m_buttons)
            if (b) b->ResetHover();
    }
    const Transport* transport = Transport::GetWorldTransport();
    // No hotkey is handled while the world is paused; the release of the mouse above still
    // happens.
    if (transport && transport->IsPaused()) return;
    if (Held(m_toggleTrade)) {
        const UIFrameworkState& ui = GetUIFrameworkState();
        if (m_menu == MENU_TRADE) {
            SetMenu(MENU_CLOSED);
        } else if (!selection.empty() && TradingPossible(selection)) {
            Open(float(ui.cursorX), float(ui.cursorY), MENU_TRADE, false);
        } else {
            // Call site: the main view selects the local team's next trading
            // station, and the palette opens on it (selection).
            return;
        }
    }
    if (!selection.empty()) ProcessHotkeys(selection);
}

// Handles the keys held in this frame, in the order commands, builds, weapons, palette toggles.
// The selection must not be empty, since its first object is used without a check.
void PopupPaletteImp::ProcessHotkeys(const std::vector<GameObject*>& selection) {
    // Hotkeys aim at what is under the cursor, while the Issue functions read m_target. The member
    // is therefore borrowed for the length of this call and put back at the end; an early return
    // in between would leave the wrong target behind.
    EntityHandle kept = m_target;
    GameObject* under = GetCursorObject();
    m_target = under ? under->GetHandle() : 0;
    ModeInfo& pending = GetCurrentModeInfo();

    for (const auto& [value, definition] : m_commandHotkeys) {
        if (!Held(value) || !definition->AppliesToSelection(selection, m_target, true)) continue;
        // Pressing the key of the command that is already waiting cancels it.
        if (pending.m_modeType == ModeInfo::TYPE_COMMAND &&
            pending.m_commandKind == definition->m_commandKind) {
            pending.Reset(CMD_DEFAULT);
            continue;
        }
        const int32_t availability = definition->GetAvailability(selection, m_target);
        if (availability != 0) IssueDefinition(definition, availability, true);
    }

    if (Producer* producer = AsProducer(selection[0])) {
        for (const auto& [value, id] : m_buildHotkeys) {
            if (!Held(value)) continue;
            bool same = true;
            // A build key works only if all selected objects share the first one's class, compared
            // by address. A mixed group ignores it.
            for (const GameObject* o : selection) same = same && &o->GetClass() == &producer->GetClass();
            GameObjectClass* wanted = GameObjectClass::FindRuntimeClass(id);
            if (!same || !wanted || !producer->Offers(wanted)) continue;
            if (wanted->IsCraftClass() && static_cast<CraftClass*>(wanted)->m_isStarbase &&
                selection.size() > 1)
                continue;
            // A research station refuses what a docked pod already holds.
            if (const auto* station = dynamic_cast<const ResearchStation*>(producer);
                station && !station->CanResearch(wanted))
                continue;
            ModeInfo item;
            item.m_modeType = ModeInfo::TYPE_BUILD;
            item.m_commandKind = CMD_BUILD;
            item.m_class = wanted;
            // The local item may be passed by address because IssueItem copies it first. State 1
            // stands for an enabled button.
            IssueItem(&item, 1);
        }
    }

    for (const auto& [value, id] : m_weaponHotkeys) {
        if (!Held(value)) continue;
        for (GameObject* o : selection) {
            Craft* craft = o->IsCraft() ? static_cast<Craft*>(o) : nullptr;
            WeaponSystem* weapons = craft ? craft->GetWeaponSystem() : nullptr;
            Weapon* held = weapons ? weapons->FindWeaponByClassId(id) : nullptr;
            if (!held) continue;
            // The first selected craft holding the weapon is enough to find its class. IssueItem
            // then acts for the whole selection, and the loop ends here even when the target does
            // not fit, so one key press gives one order.
            const WeaponClass& c = *held->GetClass();
            if (CanTarget(selection, c)) {
                ModeInfo item;
                item.m_modeType = ModeInfo::TYPE_WEAPON;
                item.m_commandKind = CMD_SPECIAL_ATTACK;
                item.m_weaponClass = const_cast<WeaponClass*>(&c);
                IssueItem(&item, WeaponState(c, Carriers(selection, c, true)));
            }
            break;
        }
    }

    const UIFrameworkState& ui = GetUIFrameworkState();
    const float cx = float(ui.cursorX), cy = float(ui.cursorY);
    // A palette opened here takes the object under the cursor as its target
    // and keeps it: the restore below is for the hotkeys' own use only.
    const auto openAtCursor = [&](int32_t menu) {
        const bool hidden = !IsVisible();
        Open(cx, cy, menu, true);
        if (hidden && IsVisible()) kept = m_target;
    };
    // Only one toggle is served per frame, in this order. Each closes its own menu if that is open
    // and opens it otherwise; the build key needs a builder as first object, the tactics key an
    // object with the alert flag.
    if (Held(m_togglePopup)) {
        if (!IsVisible() || m_menu != MENU_NORMAL)
            openAtCursor(MENU_NORMAL);
        else
            SetMenu(MENU_CLOSED);
    } else if (Held(m_toggleBuild)) {
        if (m_menu == MENU_BUILD || m_menu == MENU_RESEARCH)
            SetMenu(MENU_CLOSED);
        else if (IsBuilder(selection[0]))
            openAtCursor(MENU_BUILD);
    } else if (Held(m_toggleOrders)) {
        if (m_menu == MENU_ORDERS)
            SetMenu(MENU_CLOSED);
        else
            openAtCursor(MENU_ORDERS);
    } else if (Held(m_toggleAI)) {
        if (m_menu == MENU_TACTICS)
            SetMenu(MENU_CLOSED);
        else if (AnyHasFlag(selection, kAlert))
            openAtCursor(MENU_TACTICS);
    }
    m_target = kept;
}

// Completes a command with the point or target it was waiting for. True means it was passed on to
// the selection; a refused or unknown command gives false.
bool PopupPaletteImp::IssueCommand(int32_t kindWithFlags, const Vector3* point, GameObject* target,
                                   int32_t param, int32_t selectionType, bool skipFocus) {
    // The kind and its flags share one number, so the flags are masked off before the kind is
    // compared.
    const int32_t kind = kindWithFlags & kCommandKindMask;
    // 53 names no command kind: nothing a unit could carry out.
    if (kind == CMD_NONE || kind >= CMD_COUNT) return false;
    bool issued = false;
    // A refused command sends nothing: at most a spoken refusal plays, and the pending command is
    // dropped just as after a success.
    if (kindWithFlags & kCommandRefused) {
        if (kind == CMD_GO || kind == CMD_GO_SINGLE || kind == CMD_GO_WOK || kind == CMD_GO_WARP ||
            kind == CMD_GO_WARP_SINGLE)
            PlayRefusal("InvalidAction");
        else if (kind == CMD_TRANSPORT)
            PlayRefusal("UnableToTransport");
        else if (kind == CMD_BUILD)
            PlayRefusal("CantBuildThere");
    } else {
        std::vector<GameObject*> selection;
        CollectSelection(selection, selectionType);
        const Vector3 where = point ? *point : Vector3(0.0f, 0.0f, 0.0f);
        IssueCommandToSelection(selection, kind, where, target, param, skipFocus);
        // An attack also sets the current target of the focus craft, or clears it with 0 when the
        // attack has no target.
        if (kind == CMD_ATTACK)
            if (const Craft* focus = GetFocusCraft(false))
                SendOrder(NetOrderSetCurrentTarget(focus->GetHandle(), target ? target->GetHandle() : 0));
        issued = true;
    }
    // Must stay after the sending: IssueCommandToSelection reads the weapon and the class to build
    // from this same record.
    GetCurrentModeInfo().Reset(CMD_DEFAULT);
    return issued;
}

void PopupPaletteImp::IssueCommandToSelection(const std::vector<GameObject*>& selection, int32_t kind,
                                              const Vector3& point, GameObject* target, int32_t param,
                                              bool skipFocus) {
    if (selection.empty()) return;
    if (kind == CMD_SPECIAL_ATTACK) {
        FireSpecial(selection, WeaponOf(GetCurrentModeInfo()), target, &point, true);
        return;
    }
    // Group movement exists only for a plain move to a point. A move with a target becomes the
    // single form, and a warp move becomes its single form with or without one.
    if (target || kind != CMD_GO) {
        if (kind == CMD_GO_WARP) kind = CMD_GO_WARP_SINGLE;
        if (kind == CMD_GO) kind = CMD_GO_SINGLE;
    }
    if (kind == CMD_GO) {
        if (selection.size() > 1) {
            const bool control = Held(g_inputCommon.control);
            // The control key reverses the configured default: if formation moves are the default,
            // holding it moves without formation, otherwise holding it asks for one.
            const uint8_t formation = cfgDEFAULT_TO_FORMATION_MOVE ? !control : control;
            // The crafts collected for the receiver, not the whole view's selection.
            const std::vector<uint32_t> handles = HandlesOf(selection, nullptr);
            SendHandleOrders(handles.data(), int32_t(handles.size()), [&](const uint32_t* h, int32_t n) {
                return NetOrderMove(h, n, CMD_GO, formation, point);
            });
            return;
        }
        // One craft has no formation to keep, so its move goes out through the common path below.
        kind = CMD_GO_SINGLE;
    }
    const GameObject* focus = skipFocus ? GetFocusCraft(false) : nullptr;
    const std::vector<uint32_t> handles = HandlesOf(selection, focus);
    AiCmdInfo record;
    if (kind == CMD_BUILD) {
        // Building is tested before the target, so an object under the cursor does not replace the
        // chosen point. The class comes from the pending item.
        record = AiCmdInfo(kind, GetCurrentModeInfo().m_class, point, true);
    } else if (kind == CMD_STOP) {
        record = AiCmdInfo(kind, point, param, true);
        record.ArgType = ARG_NONE;
    } else if (target) {
        record = AiCmdInfo(kind, target, kind == CMD_ATTACK ? param | 4 : param, true);
    } else {
        record = AiCmdInfo(kind, point, param, true);
    }
    SendCommandToHandles(handles, record);
}

// Sends the weapon order to every carrier, ready or not. A weapon that takes no target loses the
// one passed in, and the point is used only when no target is left.
void PopupPaletteImp::FireSpecial(const std::vector<GameObject*>& selection, const WeaponClass* weapon,
                                  GameObject* target, const Vector3* point, bool on) {
    if (!weapon) return;
    if (!weapon->m_needTarget) target = nullptr;
    const std::vector<GameObject*> carriers = Carriers(selection, *weapon, false);
    const std::vector<uint32_t> handles = HandlesOf(carriers, nullptr);
    // A group weapon's carriers are each other's mates.
    std::vector<int32_t> mates;
    // The list goes with the order so that all receivers of a group weapon know the whole group;
    // other weapons send none.
    if (weapon->m_requirementCount > 0)
        for (uint32_t h : handles) mates.push_back(int32_t(h));
    const AiCmdInfo record(CMD_SPECIAL_ATTACK, target, target ? nullptr : point,
                           const_cast<WeaponClass*>(weapon), on, mates.empty() ? nullptr : &mates, true);
    SendCommandToHandles(handles, record);
}

// Carries out a command definition for the current selection. It sends at once if every object
// accepts, and otherwise leaves the command waiting for a click.
void PopupPaletteImp::IssueDefinition(const CommandDef* definition, int32_t state, bool fromHotkey) {
    if (!definition || definition->m_commandKind < 0 || definition->m_commandKind >= CMD_COUNT) return;
    std::vector<GameObject*> selection;
    CollectSelection(selection, RECEIVER_FLEET);
    if (selection.empty()) return;
    const int32_t kind = definition->m_commandKind;
    // The commands from CMD_TACTICS to CMD_WEAPON_AUTONOMY are settings, and the menu stays open
    // for them so that several can be changed in a row.
    bool close = kind < CMD_TACTICS || kind > CMD_WEAPON_AUTONOMY;
    if (kind == CMD_CANCEL_BUILD) {
        Producer* yard = AsProducer(selection[0]);
        // With two or more items queued in a shipyard the menu stays, ready for the next
        // cancellation; with one left it closes.
        if (yard && (yard->m_kindFlags & kShipyardKind) && yard->GetQueueLength() > 1) close = false;
    }
    if (close) SetMenu(MENU_CLOSED);
    if (kind == CMD_SET_FORMATION) {
        const std::vector<uint32_t> handles = HandlesOf(selection, nullptr);
        SendHandleOrders(handles.data(), int32_t(handles.size()), [&](const uint32_t* h, int32_t n) {
            // The definition counts formations from 1 and the order from 0, so parameter 1 is sent
            // as 0.
            return NetOrderFormFormation(h, n, definition->m_param - 1);
        });
        return;
    }
    GameObject* target = HandleToLiveCraft(m_target);
    const int32_t mode = definition->GetTargetMode(target, state);
    std::vector<uint32_t> accepted;
    bool refused = false;
    // All or nothing: if one of five ships cannot take the command, none of the five receives it.
    for (GameObject* o : selection) {
        if (definition->CanIssueTo(o, target, state, fromHotkey))
            accepted.push_back(o->GetHandle());
        else
            refused = true;
    }
    if (refused) {
        // The command waits for a target the next click gives.
        if (kind != CMD_DEFAULT) GetCurrentModeInfo().Reset(kind);
        return;
    }
    AiCmdInfo record;
    switch (mode) {
        case CommandDef::TARGET_KIND:
            record = AiCmdInfo(kind);
            break;
        case CommandDef::TARGET_OBJECT:
            record = AiCmdInfo(kind, target, 0, true);
            break;
        case CommandDef::TARGET_POINT: {
            // The main view's 3D cursor point; with the cursor off every
            // plane there is no point to go to, and nothing is sent.
            const OverViewImp* screen = GetMainOverview();
            // Nothing is sent or left pending here, although the menu may already have closed
            // above.
            if (!screen || !screen->SelectionState().cursorOnPlane) return;
            record = AiCmdInfo(kind, screen->GetCursorWorldPoint(), 0, true);
            break;
        }
        case CommandDef::TARGET_PARAM:
            record = AiCmdInfo(kind, definition->m_param, true);
            break;
        case CommandDef::TARGET_OBJECT_PARAM:
            record = AiCmdInfo(kind, target, definition->m_param, true);
            break;
        case CommandDef::TARGET_TOGGLE_OFF:
            record = AiCmdInfo(kind, 0, false);
            break;
        default:
            return;
    }
    SendCommandToHandles(accepted, record);
}

// Keeps an item for later instead of sending it: a category changes the menu, a command or a build
// waits for the next click. A weapon that no selected craft can use now is ignored, so the cursor
// does not wait for a shot that cannot follow.
void PopupPaletteImp::SetPending(const std::vector<GameObject*>& selection, const ModeInfo& item) {
    if (item.m_modeType == ModeInfo::TYPE_WEAPON) {
        const WeaponClass* weapon = WeaponOf(item);
        if (!weapon || Carriers(selection, *weapon, true).empty()) return;
    }
    ModeInfo& pending = GetCurrentModeInfo();
    if (item.m_modeType == ModeInfo::TYPE_CATEGORY) {
        SetMenu(item.m_categoryRow);
    } else if (item.m_modeType == ModeInfo::TYPE_COMMAND) {
        if (item.m_commandKind != CMD_DEFAULT) pending.Reset(item.m_commandKind);
    } else {
        pending.CopyFrom(item);
    }
}

// Acts on an item from a button or a hotkey, then decides whether the menu stays. State uses the
// values of WeaponState; for other items it has no effect.
void PopupPaletteImp::IssueItem(const ModeInfo* itemIn, int32_t state) {
    if (!itemIn) return;
    // The item may belong to a button the layout below re-binds.
    const ModeInfo item = *itemIn;
    std::vector<GameObject*> selection;
    CollectSelection(selection, RECEIVER_FLEET);
    if (selection.empty()) {
        m_target = 0;
        GetCurrentModeInfo().Reset(CMD_DEFAULT);
        SetMenu(MENU_CLOSED);
        return;
    }
    // Shift forces switching on. With some carriers already active, state 3 would switch them all
    // off, while shift brings in the rest.
    const bool on = Held(g_inputCommon.shift) || state == 1;
    GameObject* target = HandleToLiveGameObject(m_target);
    const GameObject* first = selection[0];
    // A weapon goes out at once when it is being switched off, needs no target, or has one other
    // than the first selected object. Otherwise it waits in the pending record for a target.
    if (item.m_modeType == ModeInfo::TYPE_WEAPON && WeaponOf(item) &&
        (!on || !WeaponOf(item)->m_needTarget || (target && target != first))) {
        // There is no point at this stage, so a weapon without a target is sent with neither.
        FireSpecial(selection, WeaponOf(item), target, nullptr, on);
    } else if (item.m_modeType != ModeInfo::TYPE_BUILD || first->IsPlanet() || IsRig(*first)) {
        SetPending(selection, item);
    } else {
        // Other producers need no place on the map, so the build order goes straight to the whole
        // selection.
        const std::vector<uint32_t> handles = HandlesOf(selection, nullptr);
        SendCommandToHandles(handles, AiCmdInfo(CMD_BUILD, item.m_class));
    }
    // By default the menu closes. Categories keep it because the press was meant to change it, and
    // the tactics menu stays for further settings.
    bool keepOpen = false;
    if (item.m_modeType == ModeInfo::TYPE_WEAPON)
        keepOpen = false;
    else if (item.m_modeType == ModeInfo::TYPE_CATEGORY)
        keepOpen = true;
    else if (m_menu == MENU_TACTICS)
        keepOpen = true;
    else if (m_menu == MENU_BUILD)
        // A rig's build waits for its point, an evolver becomes what it
        // builds: the menu goes.
        keepOpen = !IsRig(*first) && !first->IsEvolver();
    if (!keepOpen) SetMenu(MENU_CLOSED);
}

// A left click on the palette that misses its shown buttons closes the menu. It counts only while
// the palette is the container under the cursor, so clicks elsewhere are left to others.
void PopupPaletteImp::BeginFrame() {
    const UIFrameworkState& ui = GetUIFrameworkState();
    if (ui.cursorContainer.Get() != this) return;
    if (!Held(g_inputCommon.left_click)) return;
    for (const ControlButton* b : m_buttons)
        if (b && b->IsShown() && b->IsCursorOver()) return;
    SetMenu(MENU_CLOSED);
}

void PopupPaletteImp::PreUpdatePlay(float /*dt*/) { Refresh(); }

void PopupPaletteImp::UpdateUnderCursorPlay(float dt) {
    for (ControlButton* b : m_buttons)
        if (b && b->IsShown()) b->Update(dt);
}

void PopupPaletteImp::Draw() {
    if (GetUIFrameworkState().captureDisplay.Get() == this) {
        // Call site: the standard cursor becomes current (cursors).
    }
    for (ControlButton* b : m_buttons)
        if (b && b->IsShown()) b->Draw();
}

// Claims the cursor only over a shown button, not over the gaps or empty cells of the grid, so
// that those do not block what lies beneath.
bool PopupPaletteImp::CanHoldCursor() {
    // Before the contents are loaded, and after an unload, there are no buttons to test.
    if (!m_buttons[0]) return false;
    const UIFrameworkState& ui = GetUIFrameworkState();
    const Rect2f r = GetScreenRect();
    const float mx = float(ui.cursorX), my = float(ui.cursorY);
    if (mx < r.x || my < r.y || mx > r.x + r.width || my > r.y + r.height) return false;
    for (const ControlButton* b : m_buttons)
        if (b && b->IsShown() && b->IsCursorOver()) return true;
    return false;
}
