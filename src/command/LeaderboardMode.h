// A mode a layout places around a leaderboard: a plain mode whose children
// stand still while it is inactive, whatever "updateInactive" says.
//
// Main thread only. Presentation state.
#pragma once

#include "command/UIMode.h"

class LeaderboardMode : public UIMode {
public:
    explicit LeaderboardMode(StandardContainer* parent);

    void ReadProperties(const LXMLElement* element) override;
    void Update(float dt) override;
};

// Registers the interface's own mode kinds (options, throttle, tutorial,
// specials, context menu, leaderboard) with the element factory, and the
// leaderboard's row message.
void RegisterMenuModeElements();
