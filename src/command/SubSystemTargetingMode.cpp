/*
 * Runs a hold-to-choose panel: Update opens the mode while a control is held over a locked target
 * and closes it on release. In between, events handled by HandleEvent overwrite the chosen name,
 * and Deactivate turns that name into an index and stores it as the request. The panel is
 * registered with the cursor interface only while the mode is open, and ReleasePanel undoes that
 * on both closing and destruction.
 */
#include "command/SubSystemTargetingMode.h"

#include <cstring>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "services/NamedId.h"
#include "ui/CursorInterface.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "net/Transport.h"

namespace {

bool s_subsystemTargeting = false;
constexpr int32_t kPanelCursorPriority = 7;

MessageId ChangeSubsystemId() {
    static MessageId id("MODE_CHANGE_SUBSYSTEM");
    static uint32_t generation = NamedIdGeneration();
    // The id is cached across calls, but looked up again once the generation moves on, since
    // events are matched by comparing against it.
    if (generation != NamedIdGeneration()) {
        id = MessageId("MODE_CHANGE_SUBSYSTEM");
        generation = NamedIdGeneration();
    }
    return id;
}

const int32_t* ControlPointer(const char* name) {
    const UIInputHooks& hooks = GetUIInputHooks();
    return hooks.controlsGetPointer ? hooks.controlsGetPointer(name) : nullptr;
}

}  // namespace

bool IsSubsystemTargetingOn() { return s_subsystemTargeting; }
void SetSubsystemTargetingOn(bool on) { s_subsystemTargeting = on; }

SubSystemTargetingMode::SubSystemTargetingMode(StandardContainer* parent) : UIMode(parent) {}

// Only the cursor registration is undone here; no request is stored, unlike in Deactivate.
SubSystemTargetingMode::~SubSystemTargetingMode() { ReleasePanel(); }

int32_t SubSystemTargetingMode::SystemIndexFromName(const char* name) {
    static const struct {
        const char* name;
        int32_t index;
    } kSystems[] = {{"shields", 1}, {"engines", 2}, {"sensors", 3}, {"weapons", 4}};
    // The match is exact and case-sensitive: "engines" gives 2, while "Engines", "CANCEL" and null
    // give 0.
    for (const auto& s : kSystems)
        if (name && std::strcmp(name, s.name) == 0) return s.index;
    return 0;
}

void SubSystemTargetingMode::ReleasePanel() {
    if (!m_panelRegistered) return;
    if (StandardContainer* panel = dynamic_cast<StandardContainer*>(m_panel.Get()))
        GetCursorInterface().RemoveCursorContainer(panel);
    m_panelRegistered = false;
}

bool SubSystemTargetingMode::HandleEvent(UIEvent* event) {
    if (event && event->GetType() == ChangeSubsystemId()) {
        event->GetString(m_chosen, "name");
        return true;
    }
    return UIMode::HandleEvent(event);
}

void SubSystemTargetingMode::Update(float dt) {
    if (!Transport::GetWorldTransport() || !GetMainCamera()) return;
    if (!m_control) m_control = ControlPointer("ToggleSubSystemTargetMode");
    const bool pressed = m_control && *m_control != 0;
    // Activate and Deactivate may destroy this mode, so self is tested after each before any
    // member is touched.
    LSafePointer<StandardComponent> self(this);
    // The switch gates opening only; once open, the mode closes on release even if the switch has
    // gone off.
    if (IsSubsystemTargetingOn() && pressed && !IsActive()) {
        Craft* focus = GetLiveFocusCraft();
        GameObject* target = GetFocusCraftTarget(focus);
        // Flown directly, the physics ship's beams are the ones that aim and
        // fire (the HUD's lock reads them too); the mirrored craft's own
        // hull stands in its forward beams' line.
        Craft* flown = focus ? GetFocusCraft(true) : nullptr;
        WeaponSystem* weapons = flown && !flown->IsDying() ? flown->GetWeaponSystem() : nullptr;
        if (target && target == GetTargetHighlightObject() && weapons && weapons->IsLockedOn(target)) {
            Activate();
            if (!self) return;
            m_held = true;
            // The panel is the HUD's: found by name up the tree.
            if (!m_panel) m_panel = FindByName("subsystemUI");
            if (StandardContainer* panel = dynamic_cast<StandardContainer*>(m_panel.Get())) {
                GetCursorInterface().AddCursorContainer(panel, kPanelCursorPriority);
                m_panelRegistered = true;
            }
        }
    } else if (IsActive() && m_held && !pressed) {
        // Cleared first, because the object may be gone after Deactivate.
        m_held = false;
        Deactivate();
        if (!self) return;
    }
    if (m_panel && m_panel->IsCursorOver()) GetCursorInterface().SetCursorHidden(false);
    if (IsActive()) UIMode::Update(dt);
}

bool SubSystemTargetingMode::Deactivate() {
    if (!IsActive()) return false;
    ReleasePanel();
    // The choice is not reset between openings: after "engines", a release without a new choice
    // stores 2 again.
    SetSubsystemTargetRequest(true, SystemIndexFromName(m_chosen.c_str()));
    return UIMode::Deactivate();
}
