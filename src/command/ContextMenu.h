// A container of command buttons that shows, when activated, only the
// buttons whose rule accepts the highlighted target: each child element of
// the layout's "ContextRules" names a child and holds an object filter. It
// stays on the screen beside a parent that moves to the screen's edge.
//
// Main thread only. Presentation state.
#pragma once

#include <memory>

#include "ui/StandardContainer.h"

class LXMLElement;

class ContextMenu : public StandardContainer {
public:
    explicit ContextMenu(StandardContainer* parent);
    ~ContextMenu() override;

    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    void Update(float dt) override;
    bool ApplyContextRules();
    bool HasRules() const { return m_rules != nullptr; }

    // Beside a parent at the screen's edge the menu would leave the screen
    // and its buttons could not be clicked: it goes to the parent's other
    // side on that axis, and back once there is room.
    void KeepOnScreen();

private:
    LXMLElement* m_rules = nullptr;
    float m_laidX = 0.0f, m_laidY = 0.0f;  // the layout's offsets from the parent
};
