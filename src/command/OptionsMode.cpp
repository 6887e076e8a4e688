/*
 * Opens a menu mode and signals its closing from one key; Activate and Update share m_pressUsed,
 * so a held key acts once until Update sees it released.
 */
#include "command/OptionsMode.h"

OptionsMode::OptionsMode(StandardContainer* parent) : UIMode(parent) {}

void OptionsMode::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    UIMode::ReadProperties(element);
    m_previous = FindChild("Previous", nullptr);
}

bool OptionsMode::Activate() {
    if (IsActive()) return false;
    const bool pressed = m_mainMenu.Active();
    // The press that just closed the menu does not open it again.
    if (pressed && m_pressUsed) return false;
    m_pressUsed = pressed;
    // A handler of the trigger may delete this mode, so the safe pointer is tested before the
    // object is used again.
    LSafePointer<StandardComponent> self(this);
    FireEvent("PC", nullptr);
    if (!self) return true;
    return UIMode::Activate();
}

void OptionsMode::Update(float dt) {
    const bool pressed = m_mainMenu.Active();
    if (!pressed) m_pressUsed = false;
    if (IsActive() && pressed && !m_pressUsed) {
        m_pressUsed = true;
        LSafePointer<StandardComponent> self(this);
        FireEvent("StartPress", nullptr);
        if (!self) return;
    }
    UIMode::Update(dt);
}
