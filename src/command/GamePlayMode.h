// The root mode of the battle screen: keeps a live focus craft selected,
// choosing another when it dies, and answers impulse speed, the warp key,
// the strategic map view, the navigation grid and the ship groups (named
// groups and the four direction groups that mirror the fleet icons).
//
// Main thread only. Presentation state: speed, warp and selection reach the
// simulation only as orders.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "command/UIMode.h"
#include "object/Entity.h"

class GamePlayMode : public UIMode {
public:
    explicit GamePlayMode(StandardContainer* parent);

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;

    virtual bool OnSetStrategicMap(UIEvent* event);
    virtual bool OnAdjustImpulseSpeed(UIEvent* event);
    virtual bool OnWarp(UIEvent* event);
    virtual bool OnSelectGroup(UIEvent* event);
    virtual bool OnAssignGroup(UIEvent* event);
    virtual bool OnAssignDefaultGroup(UIEvent* event);
    virtual bool OnAddToGroup(UIEvent* event);
    virtual bool OnHighlightGroupLeader(UIEvent* event);
    virtual bool OnShowGrid(UIEvent* event);
    virtual void ChooseNewFocus();

    // Null when the group does not exist.
    const std::vector<EntityHandle>* FindGroup(const char* name) const;

private:
    std::vector<EntityHandle>& Group(const char* name) { return m_groups[name]; }

    std::map<std::string, std::vector<EntityHandle>> m_groups;
    bool m_gameStartPending = true;
};

// The navigation grid's display switch the battle view reads every frame.
bool GetNavigationGridSwitch();
void SetNavigationGridSwitch(bool on);

// Registers the play and targeting modes with the element factory.
void RegisterPlayModeElements();
