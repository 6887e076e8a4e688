// Choosing which system of a locked-on enemy the focus craft's hits strike:
// while the subsystem-targeting switch is on and its control is held over a
// locked target, the mode shows its choice panel under the cursor; letting
// go stores the chosen system as the subsystem-target request.
//
// Main thread only. Presentation state: the request is interface state,
// never carried by an order, a save or the checksum.
#pragma once

#include "command/UIMode.h"
#include "core/LSafePointer.h"
#include "core/LStr.h"

class SubSystemTargetingMode : public UIMode {
public:
    explicit SubSystemTargetingMode(StandardContainer* parent);
    ~SubSystemTargetingMode() override;

    void Update(float dt) override;
    bool HandleEvent(UIEvent* event) override;
    bool Deactivate() override;

    const char* GetChosenName() const { return m_chosen.c_str(); }
    // "shields" 1, "engines" 2, "sensors" 3, "weapons" 4, anything else 0.
    static int32_t SystemIndexFromName(const char* name);

private:
    void ReleasePanel();

    LStr m_chosen{"CANCEL"};
    const int32_t* m_control = nullptr;
    bool m_held = false;
    LSafePointer<StandardComponent> m_panel;
    bool m_panelRegistered = false;
};

// The one process-wide subsystem-targeting switch (starts off): toggled by
// the heads-up display's MODE_TOGGLE_SUBSYTEM_TARGETING, read by the
// targeting modes.
bool IsSubsystemTargetingOn();
void SetSubsystemTargetingOn(bool on);
