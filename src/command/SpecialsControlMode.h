// One button per special system of the focus craft (cloak, chain pulsar,
// long-range sensors, the special beam and torpedo kinds, warp), made from
// the templates of the "Buttons" container of "SpecialSystems" and named
// like them, and the warp toggle of MODE_WARP.
//
// Main thread only. Presentation state: the buttons' commands and the warp
// reach the simulation only as orders; only a flown craft's local physics
// ship takes a speed at once.
#pragma once

#include <cstdint>

#include "command/UIMode.h"
#include "core/LStr.h"

class Craft;
class StandardButton;
class Weapon;

class SpecialsControlMode : public UIMode {
public:
    explicit SpecialsControlMode(StandardContainer* parent);

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    bool Activate() override;
    bool Deactivate() override;

    // The child of that name when it is a button.
    StandardButton* FindChildButton(const char* name);
    void RemoveSpecialButtons();
    void ToggleWarp();

    // The button of a special weapon of the craft: by its ordnance class's
    // kind tag, else its weapon class's; empty for other kinds.
    static const char* ButtonNameOf(const Weapon& weapon, bool cloaking);
    const char* GetCurrentSpecial() const { return m_current.c_str(); }
    int32_t GetQuickSpecial() const { return m_quickSpecial; }
    StandardContainer* GetButtons() const;

private:
    // "SpecialSystems" and its "Buttons", found once and kept.
    StandardContainer* FindButtons();

    LStr m_current;
    LStr m_cancel{"CANCEL"};
    int32_t m_quickSpecial = 0;
    bool m_rebuild = true;
    bool m_lastCloak = false;
};
