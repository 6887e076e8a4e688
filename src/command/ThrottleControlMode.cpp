/*
 * Steps the focus craft's impulse speed through a configured list and toggles it between full and
 * zero. Update turns key, pad and wheel input into adjust events for this same mode, so they share
 * one path with events from elsewhere: pick the next step, choose a start sound, apply the speed.
 * The full-stop toggle bypasses the list and applies its speed directly. A tap flag links
 * activation to deactivation: unless a throttle-mode event clears it in between, leaving the mode
 * also toggles. A second small mode re-activates direct control on leaving.
 */
#include "command/ThrottleControlMode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/AudioSound.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "core/LLog.h"
#include "core/LSafePointer.h"
#include "core/LXML.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "rules/Race.h"
#include "services/NamedId.h"
#include "tactical/CraftProcess.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"

namespace {

struct ThrottleIds {
    MessageId setThrottleMode{"MODE_SET_THROTTLE_MODE"};
    MessageId adjustImpulse{"MODE_ADJUST_IMPULSE_SPEED"};
    MessageId setActive{"MODE_SET_ACTIVE"};
};
const ThrottleIds& Ids() { return CurrentIds<ThrottleIds>(); }

// The cast is unchecked, so system 2 must be the engine system; callers test the result for null.
EngineSystem* Engines(const Craft& craft) { return static_cast<EngineSystem*>(craft.GetSystem(2)); }

}  // namespace

ThrottleControlMode::ThrottleControlMode(StandardContainer* parent) : UIMode(parent) {}

// Without an ImpulseSteps element the present steps stay; an empty one clears them.
void ThrottleControlMode::ReadProperties(const LXMLElement* element) {
    UIMode::ReadProperties(element);
    const LXMLElement* p = element ? element->FindChildElement("Properties") : nullptr;
    const LXMLElement* list = p ? p->FindChildElement("ImpulseSteps") : nullptr;
    if (!list) return;
    m_steps.clear();
    for (const LXMLElement* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
        LStr text;
        // Missing or non-numeric text becomes 0 and is kept as a step; only nan, inf or an
        // overflowing number is skipped below.
        const float step = e->GetText(text) ? std::strtof(text.c_str(), nullptr) : 0.0f;
        // A step that is no number would stop every comparison.
        if (!std::isfinite(step)) {
            LLOG_WARN(LogInterface(), "%s: impulse step \"%s\" is not a finite number: skipped\n", GetName(),
                      text.c_str());
            continue;
        }
        m_steps.push_back(step);
    }
    // NextStep takes the first match in scan order, which is the nearest step only in an ascending
    // list.
    if (!std::is_sorted(m_steps.begin(), m_steps.end())) {
        LLOG_WARN(LogInterface(), "%s: impulse steps are not in increasing order: sorted\n", GetName());
        std::sort(m_steps.begin(), m_steps.end());
    }
}

bool ThrottleControlMode::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const ThrottleIds& ids = Ids();
    if (event->GetType() == ids.setThrottleMode) return OnSetThrottleMode(event);
    if (event->GetType() == ids.adjustImpulse) return OnAdjustImpulseSpeed(event);
    return UIMode::HandleEvent(event);
}

bool ThrottleControlMode::OnSetThrottleMode(UIEvent*) {
    m_tap = false;
    return true;
}

// The current speed need not be on the list: with steps 0, 0.25, 0.5 and 1, a speed of 0.3 goes up
// to 0.5 or down to 0.25. Past either end it returns false and leaves out untouched.
bool ThrottleControlMode::NextStep(const std::vector<float>& steps, float s, bool up, float& out) {
    if (up) {
        for (float step : steps)
            if (step > s) {
                out = step;
                return true;
            }
        return false;
    }
    for (size_t i = steps.size(); i-- > 0;)
        if (steps[i] < s) {
            out = steps[i];
            return true;
        }
    return false;
}

// From 0 to 0.25 gives 1; from 0 or 0.5 to 1 gives 2; from 0.25 to 0.5 gives 0, no sound.
int32_t ThrottleControlMode::StartSoundOf(float s, float next) {
    if (s <= 0.0f && next > 0.0f && next < 1.0f) return 1;
    if (s < 1.0f && next >= 1.0f) return 2;
    return 0;
}

void ThrottleControlMode::PlayStartSound(const Craft& craft, int32_t which) {
    if (!craft.m_race) return;
    const char* name = which == 1 ? craft.m_race->engineStartOneSound : craft.m_race->engineStartTwoSound;
    if (name[0]) AudioPlaySound2D(name, 0, nullptr);
}

void ThrottleControlMode::ApplySpeed(Craft& focus, float speed) {
    if (UnderDirectControl(focus)) {
        // The flown ship is local to this machine: it answers at once, the
        // lockstep craft follows the order.
        if (Craft* ship = LocalPhysicsShip()) ship->SetImpulseSpeed(speed);
    } else {
        const CraftProcess* process = focus.GetCraftProcess();
        if (!process) return;
        // A speed above 1, or any change while the primary command is stop, switches direct
        // control on before the speed is set.
        if (speed > 1.0f || process->PrimaryCommand == CMD_STOP) SetDirectControl(true);
    }
    SetFocusImpulseSpeed(speed);
}

bool ThrottleControlMode::OnAdjustImpulseSpeed(UIEvent* event) {
    LSafePointer<StandardComponent> self(this);
    Craft* focus = GetLiveFocusCraft();
    const EngineSystem* engines = focus ? Engines(*focus) : nullptr;
    if (engines) {
        const float s = engines->GetSpeedSetting();
        LStr direction;
        event->GetString(direction, "val");
        const bool up = std::strcmp(direction.c_str(), "up") == 0;
        const bool down = std::strcmp(direction.c_str(), "down") == 0;
        float next = s;
        if ((up || down) && NextStep(m_steps, s, up, next) && next != s) {
            if (up)
                if (const int32_t sound = StartSoundOf(s, next)) PlayStartSound(*focus, sound);
            ApplySpeed(*focus, next);
        }
    }
    bool notify = false;
    event->GetBool(notify, "notifyOfChange");
    // Fires even when the speed did not change, for example at the last step, but not if this mode
    // was destroyed meanwhile.
    if (notify && self) FireEvent("ThrottleChanged", nullptr);
    return true;
}

void ThrottleControlMode::ToggleFullStop() {
    Craft* focus = GetLiveFocusCraft();
    const EngineSystem* engines = focus ? Engines(*focus) : nullptr;
    if (!engines) return;
    const float s = engines->GetSpeedSetting();
    // Anything but exactly 1 goes to full first: 0.5 becomes 1, and only the next toggle gives 0.
    const float wanted = s != 1.0f ? 1.0f : 0.0f;
    if (wanted == s) return;
    ApplySpeed(*focus, wanted);
}

void ThrottleControlMode::SendStep(const char* direction) {
    UIEvent step(Ids().adjustImpulse);
    step.SetString(direction, "val");
    step.SetBool(true, "notifyOfChange");
    HandleEvent(&step);
}

void ThrottleControlMode::Update(float dt) {
    LSafePointer<StandardComponent> self(this);
    if (m_up.Active() || m_upPad.Active()) SendStep("up");
    // Handling the step can run listeners that destroy this mode, so members are touched again
    // only while it exists.
    if (!self) return;
    if (m_down.Active() || m_downPad.Active()) SendStep("down");
    if (!self) return;
    if (m_fullStop.Active()) ToggleFullStop();
    const int32_t* wheel = m_wheel.Get();
    // Only the sign counts: a wheel value of 3 is still one step.
    if (wheel && *wheel > 0) SendStep("up");
    if (!self) return;
    if (wheel && *wheel < 0) SendStep("down");
    if (!self) return;
    // The input above is polled even while inactive; only the base update needs an active mode.
    if (IsActive()) UIMode::Update(dt);
}

bool ThrottleControlMode::Activate() {
    if (!UIMode::Activate()) return false;
    m_tap = true;
    return true;
}

bool ThrottleControlMode::Deactivate() {
    if (!IsActive()) return false;
    // Entering and leaving at speed 0 without a throttle-mode event thus sets 1.
    if (m_tap) ToggleFullStop();
    m_tap = true;
    return UIMode::Deactivate();
}

TutorialMode::TutorialMode(StandardContainer* parent) : UIMode(parent) {}

// Direct control is told to activate before the base deactivation, and only if the live focus
// craft is under direct control.
bool TutorialMode::Deactivate() {
    if (!IsActive()) return false;
    const Craft* focus = GetLiveFocusCraft();
    if (focus && UnderDirectControl(*focus))
        if (UIMode* direct = FindUIMode("DirectControlMode")) {
            UIEvent on(Ids().setActive);
            on.SetInt(1, "val");
            direct->HandleEvent(&on);
        }
    return UIMode::Deactivate();
}
