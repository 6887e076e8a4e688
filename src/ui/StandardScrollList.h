// A one-item-at-a-time selector: a strip with a left and a right cap and,
// between them, a stack of items of which only the selected one shows. The
// caps step through the items (click, held click with auto-repeat, wheel),
// as do the game pad and the menu cursor keys while the list holds the
// highlight.
//
// Main thread only. Presentation state: what a choice changes in the game
// goes out through the layouts' events.
#pragma once

#include <string>

#include "ui/StandardContainer.h"
#include "ui/StandardSprite.h"

// "cfg_RepeatTimer": seconds between the steps of a held cap or pad.
extern float cfg_RepeatTimer;

class StandardScrollList : public StandardContainer {
public:
    explicit StandardScrollList(StandardContainer* parent);
    ~StandardScrollList() override;

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool IsEnabled() override { return m_listEnabled; }
    bool IsFocusable() override { return true; }
    StandardComponent* AppendChild(StandardComponent* child) override;
    int RemoveChild(StandardComponent* child) override;
    void DetachAllChildren() override;
    bool HandleEvent(UIEvent* event) override;
    void SetRegion(const Rect2f& rect) override;

    virtual bool OnSendSelectedItem(UIEvent* event);
    virtual int SelectNext();
    virtual int SelectPrevious();
    virtual int SelectFirst();
    virtual int SelectByFraction(float fraction);
    virtual void SetEnabled(bool enabled) { m_listEnabled = enabled; }
    virtual void FireClick() { FireEvent("Click", this); }
    virtual void FireButtonPress() { FireEvent("BtnPress", this); }
    virtual StandardComponent* GetSelectedItem() const;
    virtual int GetSelectedIndex() const { return m_selected; }
    virtual void SelectIndex(int index);
    virtual int GetItemCount() const { return m_items->GetChildCount(); }
    virtual float GetSelectionFraction() const;
    virtual bool SelectByName(const char* name);
    virtual bool SelectItem(StandardComponent* item);
    virtual int ValidateSelection();

    void SetWrap(bool wrap) { m_wrap = wrap; }
    bool GetWrap() const { return m_wrap; }
    void SetCapWidth(int width);
    float GetRepeatTime() const { return m_repeatTime; }
    const std::string& GetClickSound() const { return m_clickSound; }
    const std::string& GetRolloverSound() const { return m_rolloverSound; }
    StandardContainer* GetItemContainer() const { return m_items; }
    StandardMultiIcon* GetLeftCap() const { return m_leftCap; }
    StandardMultiIcon* GetRightCap() const { return m_rightCap; }
    StandardMultiIcon* GetBackground() const { return m_background; }

private:
    void LayoutChildren();
    // "NewItemSelected" then "Click", only while shown in the tree.
    void FireSelectionEvents();
    void PlayClick();
    void UpdateMouse(float dt);
    void UpdatePad(float dt);
    void UpdateCaps();

    StandardMultiIcon* m_background;
    StandardContainer* m_items;
    StandardMultiIcon* m_leftCap;
    StandardMultiIcon* m_rightCap;
    int m_capWidth = 32;
    int m_selected = -1;
    bool m_wrap = true;
    float m_repeatTime;
    float m_holdTimer;
    float m_padTimer;
    bool m_listEnabled = true;
    std::string m_rolloverSound = "VX_NOSOUND";
    std::string m_clickSound = "VX_NOSOUND";
    bool m_rolloverPlayed = false;
    bool m_cursorWasOver = false;
};
