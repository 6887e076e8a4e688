// A container of command buttons that shows, when activated, only the
// buttons whose rule accepts the highlighted target: each child element of
// the layout's "ContextRules" names a child and holds an object filter.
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
    bool ApplyContextRules();
    bool HasRules() const { return m_rules != nullptr; }

private:
    LXMLElement* m_rules = nullptr;
};
