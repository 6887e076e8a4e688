// The main screen's click machine and the palette driven as the player's
// mouse drives them in the skirmish road tests (in play the mouse reaches the
// click machine through the mode tree; the tests step it directly).
#pragma once

#include "command/MouseFSM.h"
#include "command/OverView.h"
#include "hud/ControlButton.h"
#include "hud/PopupPalette.h"
#include "net/ModeInfo.h"
#include "object/Craft.h"
#include "program/ProgramWiring.h"
#include "weapons/WeaponClass.h"

// A click of the main screen (button 0 left, 1 right) with the cursor over
// the object or, with none, on the plane at the point: a frame with the
// button up, then down and up again in place. The clock is the interface's
// and moves on by a second.
inline void ClickMainScreenAt(GameObject* object, const Vector3& point, int button, float& clock) {
    OverViewImp* screen = GetMainOverview();
    OverViewSelectionState& sel = screen->SelectionState();
    sel.cursorObject = object;
    sel.cursorWorldPoint = point;
    sel.cursorOnPlane = object == nullptr;
    screen->SetDefaultCommand(object, object ? nullptr : &point);
    MouseFSM::Buttons down, up;
    down.held[button] = down.clicked[button] = true;
    clock += 1.0f;
    screen->Step(0.0f, 400, 300, up, clock);
    screen->Step(0.0f, 400, 300, down, clock + 0.02f);
    screen->Step(0.0f, 400, 300, up, clock + 0.05f);
    sel.cursorObject = nullptr;
}

inline void SelectAlone(const Craft& craft) {
    const EntityHandle h = craft.GetHandle();
    GetMainOverview()->SetSelectionHandles(&h, 1);
}

// The palette opened on the selection, its button of the weapon class.
inline ControlButton* PaletteWeaponButton(const WeaponClass* cls) {
    PopupPaletteImp& palette = GetPopupPalette();
    palette.SetMode(PopupPalette::MODE_POPUP);
    if (!palette.Open(500.0f, 100.0f, PopupPalette::MENU_NORMAL, false)) return nullptr;
    for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
        ControlButton* b = palette.GetButton(i);
        if (b && b->IsShown() && b->GetItem() && b->GetItem()->m_modeType == ModeInfo::TYPE_WEAPON &&
            b->GetItem()->m_weaponClass == cls)
            return b;
    }
    return nullptr;
}
