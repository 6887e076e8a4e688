// The focus craft's impulse speed in steps: the throttle keys, the pad's
// throttle buttons and the mouse wheel step it through the layout's
// "ImpulseSteps", the race's engine start sounds play as the engines wake,
// and a tap of the throttle (an activation and a deactivation with no
// MODE_SET_THROTTLE_MODE between) toggles full stop and full impulse.
//
// Main thread only. Presentation state: the speed reaches the lockstep
// craft only as the impulse and direct-control orders; only a flown craft's
// local physics ship takes it at once.
#pragma once

#include <cstdint>
#include <vector>

#include "command/UIMode.h"
#include "ui/UIFramework.h"

class Craft;

class ThrottleControlMode : public UIMode {
public:
    explicit ThrottleControlMode(StandardContainer* parent);

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;
    bool Deactivate() override;

    virtual bool OnSetThrottleMode(UIEvent* event);
    virtual bool OnAdjustImpulseSpeed(UIEvent* event);
    void ToggleFullStop();

    const std::vector<float>& GetImpulseSteps() const { return m_steps; }
    bool GetTapFlag() const { return m_tap; }
    // The step a direction gives from speed s: the first greater ("up") or
    // the last smaller ("down"); false when there is none.
    static bool NextStep(const std::vector<float>& steps, float s, bool up, float& out);
    // The engine start sound of a step from s to next: 1 the first, 2 the
    // second, 0 none.
    static int32_t StartSoundOf(float s, float next);

protected:
    // What the engine start sound and the orders go through (tests watch).
    virtual void PlayStartSound(const Craft& craft, int32_t which);

private:
    // The new speed for the focus craft: at once on its local physics ship,
    // direct control first where it is needed, then the impulse order.
    void ApplySpeed(Craft& focus, float speed);
    void SendStep(const char* direction);

    bool m_tap = true;
    std::vector<float> m_steps;
    UINamedControl m_up{"throttle_up"};
    UINamedControl m_down{"throttle_down"};
    UINamedControl m_upPad{"throttle_up_pad"};
    UINamedControl m_downPad{"throttle_down_pad"};
    UINamedControl m_fullStop{"throttle_toggle_fullstop"};
    UINamedControl m_wheel{"mouse_wheel"};
};

// A plain mode of the tutorial layouts: closing it hands a flown focus
// craft back to "DirectControlMode".
class TutorialMode : public UIMode {
public:
    explicit TutorialMode(StandardContainer* parent);
    bool Deactivate() override;
};
