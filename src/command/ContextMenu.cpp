/*
 * Filters a menu's children against the highlighted target and holds the menu within reach on the
 * screen. ReadProperties records the laid-out offset and a private copy of the rules. The activate
 * message runs ApplyContextRules, and Update places the menu before the base class updates.
 * Placement starts from the recorded offset, not the current one, so a menu that has changed sides
 * comes back by itself.
 */
#include "command/ContextMenu.h"

#include "command/GameObjectFilter.h"
#include "command/InterfaceState.h"
#include "core/LXML.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "ui/UIMessages.h"

ContextMenu::ContextMenu(StandardContainer* parent) : StandardContainer(parent) {}

ContextMenu::~ContextMenu() { delete m_rules; }

void ContextMenu::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardContainer::ReadProperties(element);
    m_laidX = GetLayoutRegion().x;
    m_laidY = GetLayoutRegion().y;
    const LXMLElement* p = element->FindChildElement("Properties");
    const LXMLElement* rules = p ? p->FindChildElement("ContextRules") : nullptr;
    if (!rules) return;
    // The menu owns its clone, so a second read frees the first. A layout without rules has
    // returned above and keeps the earlier set.
    delete m_rules;
    m_rules = rules->Clone();
}

bool ContextMenu::HandleEvent(UIEvent* event) {
    if (event && event->GetType() == UIMessage(UIMSG_ACTIVATE)) return ApplyContextRules();
    return StandardContainer::HandleEvent(event);
}

void ContextMenu::Update(float dt) {
    KeepOnScreen();
    StandardContainer::Update(dt);
}

void ContextMenu::KeepOnScreen() {
    const StandardComponent* parent = GetParent();
    if (!parent) return;
    const Rect2f around = parent->GetScreenRect();
    const Rect2f screen = GetUIFrameworkState().screenRect;
    const float w = GetLayoutRegion().width, h = GetLayoutRegion().height;
    // Mirrored about the parent's centre, the gap to the parent stays.
    const auto place = [](float laid, float size, float parentStart, float parentSize, float screenEnd) {
        // Parent at 900 and 100 wide, offset 100, menu 200 wide, screen end 1024: 1200 is past the
        // end, so the offset becomes 100 - 100 - 200 = -200 and the menu spans 700 to 900.
        return parentStart + laid + size > screenEnd ? parentSize - laid - size : laid;
    };
    const float x = place(m_laidX, w, around.x, around.width, screen.x + screen.width);
    const float y = place(m_laidY, h, around.y, around.height, screen.y + screen.height);
    if (x != GetLayoutRegion().x) SetX(x);
    if (y != GetLayoutRegion().y) SetY(y);
}

bool ContextMenu::ApplyContextRules() {
    if (!m_rules) return true;
    const GameObject* object = GetTargetHighlightObject();
    GameObjectFilter filter;
    for (const LXMLElement* rule = m_rules->FirstChildElement(); rule; rule = rule->NextSiblingElement()) {
        StandardComponent* child = FindChild(rule->GetName(), nullptr);
        // A child that no rule names keeps its visibility.
        if (!child) continue;
        filter.Clear();
        filter.ReadXml(rule->FindChildElement("Object"));
        child->SetVisible(filter.Accepts(object));
    }
    return true;
}
