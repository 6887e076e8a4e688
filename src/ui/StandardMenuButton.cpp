/*
 * Implements a button that opens a pull-down menu, and a popup that sets its height from its text.
 * The menu is a display object of its own, registered with the UI layers, and the two sides meet
 * by polling. Clicking the button opens the menu, the menu records the chosen item and closes
 * itself, and the button's next Update notices the closed menu, copies text and value from it and
 * runs the selection callback. The menu reaches its button through a pointer that may have become
 * null, so it checks it before each use.
 */
#include "ui/StandardMenuButton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LXML.h"
#include "ui/CursorInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/StandardText.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"
#include "ui/WidgetText.h"

namespace {

// Used when the button is constructed with a display priority of -1.
constexpr int kDefaultMenuPriority = 11;
constexpr int32_t kMenuLayers = UILAYER_FRONT_END | UILAYER_PARABOLIC | UILAYER_TACTICAL;

}  // namespace

PulldownMenuDisplay::PulldownMenuDisplay(int priority, StandardMenuButton* owner) : m_owner(owner) {
    SetName("PulldownMenuDisplay");
    Register(kMenuLayers, priority);
}

// Items are told apart by text alone: a second one with the same text is refused with false, even
// if its value differs. Null counts as empty text.
bool PulldownMenuDisplay::AddItem(const char* text, float value, float width, float height) {
    const std::string t = text ? text : "";
    for (const Item& item : m_items)
        if (item.text == t) return false;
    Rect2f rect(0.0f, 0.0f, width, height);
    if (!m_items.empty()) {
        const Rect2f& last = m_items.back().rect;
        // Rectangles are relative to the menu's corner and stacked downwards, so with 16-pixel
        // lines the third item starts at y 32.
        rect.x = last.x;
        rect.y = last.y + last.height;
    }
    m_items.push_back(Item{t, rect, value});
    return true;
}

void PulldownMenuDisplay::SetSelected(const char* text, float value) {
    m_selectedText = text ? text : "";
    m_selectedValue = value;
}

// Places the menu under its button, as wide as its widest item. It is run again on each update and
// draw, so the menu follows a button that moves, and it closes the menu once the button is gone.
void PulldownMenuDisplay::Layout() {
    StandardComponent* owner = m_owner.Get();
    if (!owner) {
        m_open = false;
        return;
    }
    const Rect2f button = owner->GetScreenRect();
    float width = 0.0f;
    for (const Item& item : m_items) width = std::max(width, item.rect.width);
    // Items are stacked without gaps, so the bottom of the last one is the height of the whole
    // menu.
    const float height = m_items.empty() ? 0.0f : m_items.back().rect.y + m_items.back().rect.height;
    float x = button.x, y = button.y + button.height;
    // A menu that would cross the right or bottom edge is shifted back by the excess: 30 pixels
    // too low means 30 pixels up, even if that covers the button.
    if (x + width > kScreenWidth) x = kScreenWidth - width;
    if (y + height > kScreenHeight) y = kScreenHeight - height;
    SetRegion(Rect2f(x, y, width, height));
}

void PulldownMenuDisplay::UpdateUnderCursor(float) {
    GetCursorInterface().SetFrameCursor(&GetShellCursor());
    Layout();
    // Checked after Layout, which may just have closed the menu.
    if (!m_open) return;
    const Rect2f menu = GetRegion();
    // Items were measured to their own text. Widening them to the menu lets a click to the right
    // of a short item still choose it.
    for (Item& item : m_items) item.rect.width = menu.width;
    static UINamedControl s_leftClick("left_click");
    if (!s_leftClick.Active()) return;
    const UIFrameworkState& s = GetUIFrameworkState();
    const Vector2 screen(float(s.cursorX), float(s.cursorY));
    // Item rectangles are relative to the menu, so the cursor is converted before testing them,
    // while the test against the whole menu below uses screen coordinates.
    const Vector2 local(screen.x - menu.x, screen.y - menu.y);
    for (const Item& item : m_items) {
        if (!item.rect.Contains(local)) continue;
        // Closing is also the signal to the button, whose Update looks for a menu that is no
        // longer open.
        m_open = false;
        SetSelected(item.text.c_str(), item.value);
        return;
    }
    // Between items inside the menu nothing happens; outside it closes.
    if (!menu.Contains(screen)) m_open = false;
}

void PulldownMenuDisplay::Draw() {
    if (!m_open) return;
    Layout();
    // The cast holds because the constructor accepts only a StandardMenuButton as owner.
    auto* owner = static_cast<StandardMenuButton*>(m_owner.Get());
    // m_open is tested again because Layout clears it when the owner is gone.
    if (!m_open || !owner) return;
    const Rect2f menu = GetRegion();
    const UIFrameworkState& s = GetUIFrameworkState();
    const Vector2 local(float(s.cursorX) - menu.x, float(s.cursorY) - menu.y);
    SpriteState* sprite = owner->GetMenuSprite();
    bool highlightTaken = false;
    for (const Item& item : m_items) {
        // Only the first item containing the cursor is highlighted, which is also the one a click
        // would choose.
        const bool highlighted = !highlightTaken && item.rect.Contains(local);
        highlightTaken = highlightTaken || highlighted;
        const Rect2f screen(menu.x + item.rect.x, menu.y + item.rect.y, item.rect.width, item.rect.height);
        if (sprite)
            DrawSpriteStateInRect(*sprite, screen,
                                  highlighted ? GetButtonColorMouseOver() : GetButtonColorNormal(), 1.0f);
        else
            DrawRect(item.rect,
                     highlighted ? Quarn3D_Color(0.0f, 0.0f, 0.0f) : Quarn3D_Color(0.5f, 0.5f, 0.5f), 1.0f,
                     false);
        // The item's text is the game's or a peer's: drawn as text, never a format.
        DrawWidgetText(item.text.c_str(), screen, owner->GetLabelJustify(),
                       highlighted ? Quarn3D_Color(1.0f, 1.0f, 1.0f) : Quarn3D_Color(0.0f, 0.0f, 0.0f), 1.0f,
                       owner->GetFont(), false);
    }
}

// ---------------------------------------------------------------------------

StandardMenuButton::StandardMenuButton(StandardContainer* parent, MenuSelectionFunction select, int buttonId,
                                       int displayPriority)
    : StandardButton(parent, nullptr, buttonId),
      m_menu(new PulldownMenuDisplay(displayPriority == -1 ? kDefaultMenuPriority : displayPriority, this)),
      m_select(select) {}

StandardMenuButton::~StandardMenuButton() {
    // The display manager deletes the menu after its next drawing; it holds
    // this button only by a safe pointer.
    m_menu->Close();
    m_menu->SetDeleteAfterDraw(true);
}

// The item's size is measured now, in the button's current font, and stays with the item. A
// duplicate text is dropped without notice.
void StandardMenuButton::AddItem(const char* text, float value) {
    const char* t = text ? text : "";
    m_menu->AddItem(t, value, MeasureWidgetText(t, GetFont()), WidgetLineHeight(GetFont()));
}

// The menu's selection has to be set along with the label: Update copies it back when the menu
// closes, even with no item chosen, and would otherwise undo the label. The selection callback is
// not run.
void StandardMenuButton::SetSelection(const char* text, float value) {
    m_menu->SetSelected(text, value);
    SetLabel(text);
    m_value = value;
}

void StandardMenuButton::SetSelectionFunction(MenuSelectionFunction select, int userValue) {
    m_select = select;
    m_callbackValue = userValue;
}

void StandardMenuButton::SetMenuSprite(const char* image) {
    // Null or an empty name only turns the sprite off; the previous sprite state is left in place.
    m_hasMenuSprite = image && image[0];
    if (!m_hasMenuSprite) return;
    m_menuSprite = SpriteState();
    m_menuSprite.image = image;
    m_menuSprite.ResolveSprite();
}

void StandardMenuButton::Toggle() {
    m_open = !m_open;
    if (m_open) m_menu->Open();
}

void StandardMenuButton::ControllerPress(int) { Toggle(); }

void StandardMenuButton::Click() {
    // The base class's click handling may run code that destroys the button, so it is checked
    // before Toggle touches it.
    LSafePointer<StandardComponent> alive(this);
    StandardButton::Click();
    if (alive) Toggle();
}

void StandardMenuButton::Update(float dt) {
    LSafePointer<StandardComponent> alive(this);
    StandardButton::Update(dt);
    if (!alive) return;
    // True once after the menu has closed itself. That includes a click outside it, so the
    // callback can run with the selection unchanged.
    if (m_open && !m_menu->IsOpen()) {
        m_open = false;
        SetLabel(m_menu->GetSelectedText().c_str());
        m_value = m_menu->GetSelectedValue();
        // Called last, because the callback may destroy the button.
        if (m_select) m_select(this);
    }
}

const char* StandardMenuButton::DescribeProperties(UIPropertyDescriber& describer) {
    StandardSprite::DescribeProperties(describer);
    describer.DescribeSprite("MenuSprite", "The Sprite for the pull down menu", m_menuSprite.image);
    m_hasMenuSprite = !m_menuSprite.image.empty();
    describer.DescribeStringKey("Label", "The text printed on the button", m_label);
    return "StandardMenuButton";
}

// ---------------------------------------------------------------------------

void StandardPopup::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardContainer::ReadProperties(element);
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        // The current value is passed as the default, so an attribute missing from the XML leaves
        // the setting unchanged.
        m_minHeight = p->GetAttributeInt("minHeight", m_minHeight);
        m_lineLength = p->GetAttributeInt("lineLength", m_lineLength);
        m_lineHeight = p->GetAttributeInt("lineHeight", m_lineHeight);
    }
    // Every line holds at least one character.
    m_lineLength = std::max(1, m_lineLength);
}

bool StandardPopup::HandleEvent(UIEvent* event) {
    if (IsUIMessage(event, UIMSG_SET_POPUP_SIZE)) return OnSetPopupSize(event);
    return StandardContainer::HandleEvent(event);
}

// The message names a child label, and the popup's height is set from the length of that label's
// localized text. Returns false, with the size unchanged, if there is no such child.
bool StandardPopup::OnSetPopupSize(UIEvent* event) {
    LStr name;
    event->GetString(name, "val");
    StandardPureTextCodeLabel* text = FindChildText(this, name.c_str());
    if (!text) return false;
    const char* shown = LocalizeKey(text->GetLabel());
    const int characters = shown ? int(std::strlen(shown)) : 0;
    // A negative line height means the height of the popup's own font.
    const int lineHeight = m_lineHeight >= 0 ? m_lineHeight : int(WidgetLineHeight(GetFont()));
    // Lines are estimated from the character count, not from real wrapping. With a minimum of 40,
    // lines of 30 characters and 16 pixels, 75 characters give 75 / 30 + 1 = 3 lines and a height
    // of 88. Empty text still counts as one line.
    SetHeight(float(m_minHeight + lineHeight * (characters / std::max(1, m_lineLength) + 1)));
    return true;
}

void StandardMenuButton::SetRegion(const Rect2f& rect) {
    StandardButton::SetRegion(rect);
    // The label's rectangle is relative to the button, so it starts at 0, 0 and needs only the new
    // size.
    m_labelRect = Rect2f(0.0f, 0.0f, rect.width, rect.height);
}
