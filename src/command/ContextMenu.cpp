#include "command/ContextMenu.h"

#include "command/GameObjectFilter.h"
#include "command/InterfaceState.h"
#include "core/LXML.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

ContextMenu::ContextMenu(StandardContainer* parent) : StandardContainer(parent) {}

ContextMenu::~ContextMenu() { delete m_rules; }

void ContextMenu::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardContainer::ReadProperties(element);
    const LXMLElement* p = element->FindChildElement("Properties");
    const LXMLElement* rules = p ? p->FindChildElement("ContextRules") : nullptr;
    if (!rules) return;
    delete m_rules;
    m_rules = rules->Clone();
}

bool ContextMenu::HandleEvent(UIEvent* event) {
    if (event && event->GetType() == UIMessage(UIMSG_ACTIVATE)) return ApplyContextRules();
    return StandardContainer::HandleEvent(event);
}

bool ContextMenu::ApplyContextRules() {
    if (!m_rules) return true;
    const GameObject* object = GetTargetHighlightObject();
    GameObjectFilter filter;
    for (const LXMLElement* rule = m_rules->FirstChildElement(); rule; rule = rule->NextSiblingElement()) {
        StandardComponent* child = FindChild(rule->GetName(), nullptr);
        if (!child) continue;
        filter.Clear();
        filter.ReadXml(rule->FindChildElement("Object"));
        child->SetVisible(filter.Accepts(object));
    }
    return true;
}
