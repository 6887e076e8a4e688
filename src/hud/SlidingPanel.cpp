/*
 * Slides a panel sideways between its home x and the slide-out x, driven by flags. ShowPanel picks
 * the direction and sets the hide button's state; SlideStep then moves the region a little per
 * call and, at an end, trades the moving flag for hidden or shown. BeginFrame separately keeps the
 * panel's entry in the cursor interface in step with the mouse, and Unload takes that entry back.
 * TakeHomeX has to run after the layout placed the panel, since the slide in stops at that x.
 */
#include "hud/SlidingPanel.h"

#include <cmath>
#include <cstring>

#include "core/LXML.h"
#include "ui/CursorInterface.h"
#include "ui/StandardButton.h"
#include "ui/UIFramework.h"

void SlidingPanel::PanelSet4(bool value) {
    if (m_hideButton) m_hideButton->SetState(value);
}

bool SlidingPanel::IsRegistered() const {
    for (const DisplayEntry& entry : GetDisplayUpdateList())
        if (entry.display == this) return true;
    return false;
}

bool SlidingPanel::IsCursorOver() const {
    const UIFrameworkState& s = GetUIFrameworkState();
    const Vector2 cursor(float(s.cursorX), float(s.cursorY));
    // The hide button stays on the screen while the panel is out.
    return GetScreenRect().Contains(cursor) ||
           (m_hideButton && m_hideButton->GetScreenRect().Contains(cursor));
}

void SlidingPanel::BeginFrame() {
    const bool want = m_loadState == 2 && IsVisible() && IsRegistered() && IsCursorOver();
    // Acting on a change alone keeps the entry single: one add when the mouse arrives, one removal
    // when it leaves.
    if (want == m_listedForCursor) return;
    m_listedForCursor = want;
    if (want)
        GetCursorInterface().AddCursorContainer(this, kCursorPriority, true);
    else
        GetCursorInterface().RemoveCursorContainer(this);
}

bool SlidingPanel::CanHoldCursor() { return m_loadState == 2 && IsCursorOver(); }

void SlidingPanel::Unload() {
    // The entry was made with a pointer to this panel, so it goes before the base class unloads.
    if (m_listedForCursor) GetCursorInterface().RemoveCursorContainer(this);
    m_listedForCursor = false;
    m_hideButton = nullptr;
    DisplayInterface::Unload();
}

void SlidingPanel::SlideStep(float dt) {
    // A stalled frame's huge or broken dt moves no further than the ends.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    // The cap of 6280 units keeps the integer conversion in range; 0.016 s gives 32 units.
    const float step = std::min(dt * kSlideSpeed, float(kSlideOutX) * 4.0f);
    const int32_t move = int32_t(step);
    const int32_t x = int32_t(GetRegion().x);
    if (m_slidingOut) {
        if (x >= kSlideOutX) {
            m_hidden = true;
            m_slidingOut = false;
            return;
        }
        // From x = 1560 a move of 32 is cut to 10; the next step finds 1570 and sets hidden.
        MoveDisplayBy(std::min(move, kSlideOutX - x), 0);
    } else if (m_slidingIn) {
        if (m_homeX >= x) {
            m_slidingIn = false;
            m_shown = true;
            return;
        }
        MoveDisplayBy(-std::min(move, x - m_homeX), 0);
    }
}

// A show counts when the panel is hidden or on its way out; otherwise it returns early and leaves
// the button alone.
void SlidingPanel::ShowPanel(bool show) {
    if (show) {
        if (m_hidden)
            m_hidden = false;
        else if (m_slidingOut)
            m_slidingOut = false;
        else
            return;
        m_slidingIn = true;
        PanelSet4(false);
        return;
    }
    if (m_slidingIn)
        m_slidingIn = false;
    else
        m_shown = false;
    m_slidingOut = true;
    PanelSet4(true);
}

void SlidingPanel::PressHideButton() { StepHideButtonPanel(this); }

StandardTwoStateButton* SlidingPanel::MakeHideButton() {
    // A click steps the slide as the pad's press does.
    m_hideButton = new StandardTwoStateButton(
        this,
        [](StandardButton* button, int) {
            auto* hide = static_cast<StandardTwoStateButton*>(button);
            hide->SetState(StepHideButtonPanel(hide->GetParent()));
        },
        0);
    m_hideButton->SetName("HideButton");
    AppendChild(m_hideButton);
    return m_hideButton;
}

void SlidingPanel::TakeHomeX() { m_homeX = int32_t(GetRegion().x); }

bool ReadPanelLayout(StandardContainer& panel, const char* file) {
    return ReadLayoutFile(file, [&panel](const LXMLElement* root) {
        if (!root) return;
        // The qualified call runs the base version even if the panel overrides ReadProperties.
        panel.StandardComponent::ReadProperties(root);
        const LXMLElement* children = root->FindChildElement("Children");
        for (const LXMLElement* e = children ? children->FirstChildElement() : nullptr; e;
             e = e->NextSiblingElement()) {
            const char* name = e->GetAttribute("name", "");
            for (int i = 0; i < panel.GetChildCount(); ++i) {
                StandardComponent* child = panel.GetChild(i);
                if (std::strcmp(child->GetName(), name) != 0) continue;
                child->ReadProperties(e);
                // Set again after the properties are read, so OnLoaded sees the name the match was
                // made on.
                child->SetName(name);
                child->OnLoaded();
            }
        }
    });
}
