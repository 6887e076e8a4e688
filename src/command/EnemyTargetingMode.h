// The targeting mode that highlights enemy ships: it cycles through the
// entries of an on-screen enemy list, jumps to the nearest enemy, the
// nearest threat or the focus ship's own target, and maps the keyboard onto
// the game-pad face-button triggers its layout binds. Stick and look-at
// picking, the highlight itself and the screen icons are the targeting
// mode's.
//
// Main thread only. Presentation state: the highlight is interface state.
#pragma once

#include "command/TargetingMode.h"
#include "object/Entity.h"

class EnemyTargetingMode : public TargetingMode {
public:
    explicit EnemyTargetingMode(StandardContainer* parent);

    void Update(float dt) override;
    bool Activate() override;
    bool Deactivate() override;
    bool OnSetHighlight(UIEvent* event) override;

    // The handle the string "val" names ("next", "previous", "closestEnemy",
    // "closestThreat", "target"); 0 for none.
    EntityHandle ChooseHandle(const char* val);
    bool IsStickReleased() const { return m_stickReleased; }

private:
    const int32_t* m_controls[5] = {};  // enemy list, pitch right, left, up, down
    bool m_stickReleased = false;
};
