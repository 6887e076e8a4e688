// Choosing from a list and sized pop-ups: StandardMenuButton opens a
// pull-down list of text items below itself (the chosen item's text becomes
// its label and its number its value, and the owner is told);
// PulldownMenuDisplay is that list, a display of its own drawn above the
// others and holding the cursor while open; StandardPopup sets its height to
// fit the length of a text shown by one of its children.
//
// Main thread only. Presentation state: owners turn a choice into orders.
#pragma once

#include <string>
#include <vector>

#include "ui/DisplayInterface.h"
#include "ui/SpriteState.h"
#include "ui/StandardButton.h"

class StandardMenuButton;
using MenuSelectionFunction = void (*)(StandardMenuButton* button);

class PulldownMenuDisplay : public DisplayInterface {
public:
    struct Item {
        std::string text;
        Rect2f rect;
        float value;
    };
    // The menu interface screen a list stays within.
    static constexpr float kScreenWidth = 1600.0f;
    static constexpr float kScreenHeight = 1200.0f;

    PulldownMenuDisplay(int priority, StandardMenuButton* owner);

    void Draw() override;
    void UpdateUnderCursor(float dt) override;
    bool CanHoldCursor() override { return m_open && m_owner; }

    // False when an item of exactly that text exists (case counts).
    bool AddItem(const char* text, float value, float width, float height);
    void Open() { m_open = true; }
    void Close() { m_open = false; }
    bool IsOpen() const { return m_open; }
    const std::string& GetSelectedText() const { return m_selectedText; }
    float GetSelectedValue() const { return m_selectedValue; }
    void SetSelected(const char* text, float value);
    const std::vector<Item>& GetItems() const { return m_items; }
    // Below the owner, as wide as the widest item, within the screen; a menu
    // whose owner is gone closes.
    void Layout();

private:
    std::vector<Item> m_items;
    bool m_open = false;
    std::string m_selectedText;
    float m_selectedValue = 0.0f;
    // The owner button may go first (the menu outlives it to its next draw).
    LSafePointer<StandardComponent> m_owner;
};

class StandardMenuButton : public StandardButton {
public:
    StandardMenuButton(StandardContainer* parent, MenuSelectionFunction select, int buttonId,
                       int displayPriority);
    ~StandardMenuButton() override;

    void Update(float dt) override;
    // Made in code: the label fills the button wherever it is placed.
    void SetRegion(const Rect2f& rect) override;
    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void ControllerPress(int padButton) override;
    // A mouse click opens and closes the list too; "Click" still fires.
    void Click() override;

    virtual void SetSelection(const char* text, float value);
    virtual void SetSelectionFunction(MenuSelectionFunction select, int userValue);

    void AddItem(const char* text, float value);
    float GetValue() const { return m_value; }
    bool IsOpen() const { return m_open; }
    PulldownMenuDisplay* GetMenu() const { return m_menu; }
    void SetMenuSprite(const char* image);
    SpriteState* GetMenuSprite() { return m_hasMenuSprite ? &m_menuSprite : nullptr; }
    uint32_t GetLabelJustify() const { return m_labelJustify; }

private:
    void Toggle();

    PulldownMenuDisplay* m_menu;
    bool m_open = false;
    MenuSelectionFunction m_select;
    float m_value = 0.0f;
    SpriteState m_menuSprite;
    bool m_hasMenuSprite = false;
};

class StandardPopup : public StandardContainer {
public:
    explicit StandardPopup(StandardContainer* parent) : StandardContainer(parent) {}

    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    virtual bool OnSetPopupSize(UIEvent* event);

    int GetMinHeight() const { return m_minHeight; }
    int GetLineLength() const { return m_lineLength; }

private:
    int m_minHeight = 0;
    int m_lineLength = 100;
    // Without one from the layout, the interface font's line height.
    int m_lineHeight = -1;
};
