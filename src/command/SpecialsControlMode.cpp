/*
 * Keeps a button in a shared container for each special weapon of the focus craft that has both a
 * button name and a template, and switches the craft between speed settings 1 and 10. Update does
 * the upkeep: it removes the buttons when the cloak state changes, then makes whichever are
 * missing. Deactivate clicks the cancel button before it takes the buttons away. The container is
 * found through two caches that live outside the class, so every instance works on the same
 * buttons.
 */
#include "command/SpecialsControlMode.h"

#include <cstring>
#include <string>
#include <vector>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "core/LSafePointer.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/WeaponSystem.h"
#include "services/NamedId.h"
#include "ui/StandardButton.h"
#include "ui/UIEvent.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

constexpr int32_t kVoiceWarpFail = 44;

struct SpecialsIds {
    MessageId changeSpecial{"MODE_CHANGE_SPECIAL"};
    MessageId warp{"MODE_WARP"};
    MessageId stopQuickSpecial{"MODE_STOP_QUICK_SPECIAL"};
};
const SpecialsIds& Ids() { return CurrentIds<SpecialsIds>(); }

// The two containers every specials mode shares.
LSafePointer<StandardComponent>& SystemsCache() {
    // The cache is one static for the whole program, not one per mode. As a safe pointer it can be
    // tested for a component that has since gone, and FindButtons then looks it up again.
    static LSafePointer<StandardComponent> cache;
    return cache;
}
LSafePointer<StandardComponent>& ButtonsCache() {
    static LSafePointer<StandardComponent> cache;
    return cache;
}

// Gives null for no focus, for a focus that is not a craft and for a dying craft, so callers need
// one test only.
Craft* FocusCraftOnly() {
    Craft* focus = GetFocusCraft(false);
    return focus && focus->IsCraft() && !focus->IsDying() ? focus : nullptr;
}

EngineSystem* Engines(const Craft& craft) { return static_cast<EngineSystem*>(craft.GetSystem(2)); }

// The special weapons' button names of the craft, in weapon order, its
// cloak's as it is cloaking or not.
std::vector<std::string> SpecialButtonNames(const Craft& craft, bool cloaking) {
    std::vector<std::string> names;
    const WeaponSystem* weapons = craft.GetWeaponSystem();
    if (!weapons) return names;
    // Weapons of a kind without a button still add an empty name; the callers skip those entries.
    for (const Weapon* weapon : weapons->GetWeapons())
        if (weapon && weapon->GetClass() && weapon->IsSpecial())
            names.emplace_back(SpecialsControlMode::ButtonNameOf(*weapon, cloaking));
    return names;
}

}  // namespace

SpecialsControlMode::SpecialsControlMode(StandardContainer* parent) : UIMode(parent) {
    // Forces the next FindButtons to search from the new mode's place in the tree. The buttons
    // cache needs no reset here, because that search clears it too.
    SystemsCache() = nullptr;
}

const char* SpecialsControlMode::ButtonNameOf(const Weapon& weapon, bool cloaking) {
    const WeaponClass* c = weapon.GetClass();
    if (!c) return "";
    uint32_t tag = c->GetOrdnanceKindTag();
    // The ordnance's tag decides; the weapon class's own tag counts only when the ordnance has
    // none (0).
    if (!tag) tag = c->m_kindTag;
    if (tag == MakeKindTag("CLKD")) return cloaking ? "SPECIAL_DECLOAK" : "SPECIAL_CLOAK";
    if (tag == MakeKindTag("CRPL")) return "SPECIAL_CHAIN_PULSAR";
    if (tag == MakeKindTag("LRSS")) return "SPECIAL_LONG_RANGE_SENSORS";
    if (tag == MakeKindTag("VORL")) return "vorlance";
    if (tag == MakeKindTag("VXTP")) return "vexon";
    if (tag == MakeKindTag("WARP")) return "SPECIAL_WARP";
    return "";
}

void SpecialsControlMode::ReadProperties(const LXMLElement* element) {
    if (element) UIMode::ReadProperties(element);
}

bool SpecialsControlMode::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const SpecialsIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.changeSpecial) {
        event->GetString(m_current, "name");
        return true;
    }
    if (type == ids.warp) {
        ToggleWarp();
        return true;
    }
    if (type == ids.stopQuickSpecial) {
        m_quickSpecial = 0;
        return true;
    }
    return UIMode::HandleEvent(event);
}

bool SpecialsControlMode::Activate() {
    if (!UIMode::Activate()) return false;
    m_rebuild = true;
    // Starting from the present cloak state keeps the first Update from taking an old value for a
    // change and removing buttons for nothing. Without a focus craft the old value stays.
    if (const Craft* focus = FocusCraftOnly()) m_lastCloak = focus->IsCloaking();
    return true;
}

bool SpecialsControlMode::Deactivate() {
    if (!IsActive()) return false;
    // The click runs handlers that may destroy this mode. The guard is tested before any member is
    // used again, and the call still reports success.
    LSafePointer<StandardComponent> self(this);
    if (StandardContainer* buttons = FindButtons())
        if (StandardComponent* cancel = buttons->FindChild(m_cancel.c_str(), nullptr)) {
            cancel->FireEvent("Click", nullptr);
            if (!self) return true;
        }
    RemoveSpecialButtons();
    return UIMode::Deactivate();
}

StandardButton* SpecialsControlMode::FindChildButton(const char* name) {
    return dynamic_cast<StandardButton*>(FindChild(name, nullptr));
}

StandardContainer* SpecialsControlMode::GetButtons() const {
    return dynamic_cast<StandardContainer*>(ButtonsCache().Get());
}

StandardContainer* SpecialsControlMode::FindButtons() {
    if (!SystemsCache().Get()) {
        SystemsCache() = dynamic_cast<StandardContainer*>(FindOrAskParent("SpecialSystems", nullptr));
        // The old "Buttons" belonged to the container that is gone, so it is dropped with it and
        // looked up inside the new one.
        ButtonsCache() = nullptr;
    }
    auto* systems = dynamic_cast<StandardContainer*>(SystemsCache().Get());
    if (!systems) return nullptr;
    if (!ButtonsCache().Get()) ButtonsCache() = systems->FindContainer("Buttons", nullptr);
    return GetButtons();
}

void SpecialsControlMode::RemoveSpecialButtons() {
    const Craft* focus = FocusCraftOnly();
    StandardContainer* buttons = focus ? FindButtons() : nullptr;
    if (!buttons) return;
    // The cloak's button goes by either name: it was made before the craft
    // changed its cloak.
    std::vector<std::string> names = SpecialButtonNames(*focus, false);
    names.emplace_back("SPECIAL_DECLOAK");
    for (const std::string& name : names) {
        if (name.empty()) continue;
        StandardComponent* child = buttons->FindChild(name.c_str(), nullptr);
        // Only a direct child is removed and deleted, since RemoveChild and the delete together
        // need this container to be the owner.
        if (!child || child->GetParent() != buttons) continue;
        buttons->RemoveChild(child);
        delete child;
    }
}

void SpecialsControlMode::Update(float dt) {
    if (!IsActive()) {
        UIMode::Update(dt);
        return;
    }
    const Craft* focus = FocusCraftOnly();
    StandardContainer* buttons = focus ? FindButtons() : nullptr;
    if (buttons) {
        const bool cloak = focus->IsCloaking();
        if (cloak != m_lastCloak || m_rebuild) {
            // The cloak's button changes its name with the state, so the old one has to go first.
            // When a craft cloaks, SPECIAL_CLOAK is removed here and the loop below makes
            // SPECIAL_DECLOAK in the same update.
            if (cloak != m_lastCloak) RemoveSpecialButtons();
            m_lastCloak = cloak;
            m_rebuild = false;
        }
        for (const std::string& name : SpecialButtonNames(*focus, cloak)) {
            // A button that exists is left alone, which lets this run every update. Two weapons of
            // one kind share a button, because the second finds the one made for the first.
            if (name.empty() || buttons->FindChild(name.c_str(), nullptr)) continue;
            const LXMLElement* look = buttons->FindTemplate(name.c_str());
            if (!look) continue;
            // The name must be set, or the lookup above would not find the button and would make
            // another on the next update.
            if (StandardComponent* made = buttons->CreateChildFromXml(look, -1)) made->SetName(name.c_str());
        }
    }
    UIMode::Update(dt);
}

void SpecialsControlMode::ToggleWarp() {
    Craft* focus = GetLiveFocusCraft();
    EngineSystem* engines = focus ? Engines(*focus) : nullptr;
    if (!engines) return;
    const float current = engines->GetSpeedSetting();
    // Any setting up to 1 goes to 10 and any above 1 goes back to 1: 0.5 becomes 10, 4 becomes 1.
    const float target = current <= 1.0f ? 10.0f : 1.0f;
    // Only speeding up needs the ability to warp; slowing down is never refused here.
    if (target > 1.0f && !focus->CanWarp()) {
        // A craft without a warp drive is not sent to warp speed.
        focus->PlayCaptainVoice(kVoiceWarpFail);
        return;
    }
    if (target == current) return;
    LSafePointer<StandardComponent> self(this);
    // A craft under direct control has its local physics ship set at once. Any other craft needs a
    // craft process, and direct control is switched on before it goes to warp. Both ways then pass
    // the speed on through SetFocusImpulseSpeed.
    if (UnderDirectControl(*focus)) {
        if (Craft* ship = LocalPhysicsShip()) ship->SetImpulseSpeed(target);
    } else {
        if (!focus->GetCraftProcess()) return;
        if (target > 1.0f) SetDirectControl(true);
    }
    SetFocusImpulseSpeed(target);
    if (self) FireEvent("GoneToWarp", nullptr);
}
