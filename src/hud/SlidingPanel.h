// The protocol the battle screen's sliding panels share: four flags
// (hidden, sliding in, sliding out, shown) behind the container's nine
// panel operations, the slide toward x = 1570 and back to the home x the
// layout gave, and the hide button that reverses the slide. While the
// panel is registered and the mouse lies over it, it is listed as a cursor
// container above the main screen, so its buttons take the clicks.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>

#include "ui/DisplayInterface.h"

class StandardTwoStateButton;

class SlidingPanel : public DisplayInterface {
public:
    // Where a panel slides out to, and how fast (interface units a second).
    static constexpr int32_t kSlideOutX = 1570;
    static constexpr float kSlideSpeed = 2000.0f;
    // Above the main screen's cursor priority.
    static constexpr int32_t kCursorPriority = 2;

    // The nine panel operations, in their order.
    void PanelSet0(bool value) override { m_hidden = value; }
    bool PanelQuery0() override { return m_hidden; }
    void PanelSet1(bool value) override { m_slidingIn = value; }
    bool PanelQuery1() override { return m_slidingIn; }
    void PanelSet2(bool value) override { m_slidingOut = value; }
    bool PanelQuery2() override { return m_slidingOut; }
    bool PanelQuery3() override { return m_shown; }
    void PanelSet3(bool value) override { m_shown = value; }
    void PanelSet4(bool value) override;

    void BeginFrame() override;
    bool CanHoldCursor() override;
    void Unload() override;

    // One step of the slide for dt seconds.
    void SlideStep(float dt);
    // Shows (slides in) or hides (slides out) the panel as the pad and the
    // hide-all button do.
    void ShowPanel(bool show);
    // The hide button's press: the slide reversed.
    void PressHideButton();

    bool IsHidden() const { return m_hidden; }
    bool IsSlidingIn() const { return m_slidingIn; }
    bool IsSlidingOut() const { return m_slidingOut; }
    bool IsShown() const { return m_shown; }
    // Neither hidden nor moving: the panel's contents work.
    bool IsSettled() const { return !m_hidden && !m_slidingIn && !m_slidingOut; }
    int32_t GetHomeX() const { return m_homeX; }
    StandardTwoStateButton* GetHideButton() const { return m_hideButton; }
    // True while the display manager lists the panel for updates.
    bool IsRegistered() const;
    bool IsCursorOver() const;

protected:
    // Makes the hide button ("HideButton", id 0) a child.
    StandardTwoStateButton* MakeHideButton();
    void TakeHomeX();

    bool m_hidden = false;
    bool m_slidingIn = false;
    bool m_slidingOut = false;
    bool m_shown = false;
    int32_t m_homeX = 0;
    StandardTwoStateButton* m_hideButton = nullptr;
    bool m_listedForCursor = false;
};

// The children named in a layout file read their regions, sprites and
// properties from its elements of the same name; the file's root gives the
// panel's own region. False when the file cannot be read.
bool ReadPanelLayout(StandardContainer& panel, const char* file);
