// The targeting mode that highlights enemy ships: it cycles through the
// entries of an on-screen enemy list, jumps to the nearest enemy, the
// nearest threat or the focus ship's own target, and maps the keyboard onto
// the game-pad face-button triggers its layout binds.
//
// Main thread only. Presentation state: the highlight is interface state.
#pragma once

#include "command/UIMode.h"
#include "object/Entity.h"

class EnemyTargetingMode : public UIMode {
public:
    explicit EnemyTargetingMode(StandardContainer* parent);

    void Update(float dt) override;
    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;
    bool Deactivate() override;
    virtual bool OnSetHighlight(UIEvent* event);

    // The handle the string "val" names ("next", "previous", "closestEnemy",
    // "closestThreat", "target"); 0 for none.
    EntityHandle ChooseHandle(const char* val);
    bool IsStickReleased() const { return m_stickReleased; }

private:
    const int32_t* m_controls[5] = {};  // enemy list, pitch right, left, up, down
    bool m_stickReleased = false;
    int32_t m_stick = 1;
    float m_stickThreshold = 0.5f;
};
