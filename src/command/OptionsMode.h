// The in-game options menu's mode: opening it tells the layout the menu is
// the PC one ("PC") before the mode activates, and while it is open the
// menu key asks it to close ("StartPress").
//
// Main thread only. Presentation state: what its buttons do reaches the
// game only as the screen's system messages and the pause order.
#pragma once

#include "command/UIMode.h"
#include "core/LSafePointer.h"
#include "ui/UIFramework.h"

class OptionsMode : public UIMode {
public:
    explicit OptionsMode(StandardContainer* parent);

    void ReadProperties(const LXMLElement* element) override;
    bool Activate() override;
    void Update(float dt) override;

    StandardComponent* GetPrevious() const { return m_previous.Get(); }

private:
    UINamedControl m_mainMenu{"mainMenu"};
    LSafePointer<StandardComponent> m_previous;
    // One press of the menu key opens or closes the menu, not both: the
    // screen's menu key handling runs after the modes in the same update.
    bool m_pressUsed = false;
};
