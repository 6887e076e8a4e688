// The player's special weapons fired through the command palette in the
// starter skirmish run by the program's own loop, keys and mouse pushed
// through SDL: with a concord cruiser selected and the cursor over a skarn
// cruiser, the palette's key (Z) opens it there with the skarn cruiser as
// its target, and a click on the holding beam's button fires the beam at
// it: the beam's shot holds that cruiser. Z over empty space and a click on
// the flux wave's button then fire the wave: its shot grows around the
// concord cruiser.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "InterfacePixels.h"
#include "MadeCrafts.h"
#include "MovementCursorLeg.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "hud/ControlButton.h"
#include "hud/PopupPalette.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Camera.h"
#include "services/ObjectClassFactory.h"
#include "services/OdfId.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "ui/CursorObject.h"
#include "weapons/HoldingBeam.h"
#include "weapons/Ordnance.h"
#include "weapons/RegionOrdnance.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

struct PaletteScript {
    static constexpr int kDone = 99;
    uint32_t windowId = 0;
    int updates = 0, phase = 0, phaseStart = 0, candidate = 0;
    EntityHandle cruiser = 0, enemy = 0;
    std::string why;  // not empty: where the script gave up
    // What the test saw.
    bool paletteOpened = false, cursorOnEnemy = false, held = false, fluxFired = false;
    EntityHandle heldTarget = 0, paletteTarget = 0;

    int Step() {
        const int since = ++updates - phaseStart;
        if (updates > 6000 && phase != kDone) Fail("out of time in phase " + std::to_string(phase));
        return since;
    }
    void Next() {
        ++phase;
        phaseStart = updates;
    }
    void Fail(const std::string& reason) {
        if (why.empty()) why = reason;
        phase = kDone;
    }
};
PaletteScript* s_script = nullptr;

void Push(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}

// The palette's shown button of the weapon file, else null.
ControlButton* WeaponButton(const char* weaponFile) {
    PopupPaletteImp& palette = GetPopupPalette();
    if (!palette.IsVisible()) return nullptr;
    OdfId wanted;
    wanted.SetName(weaponFile);
    for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
        ControlButton* b = palette.GetButton(i);
        const ModeInfo* item = b && b->IsShown() ? b->GetItem() : nullptr;
        if (item && item->m_modeType == ModeInfo::TYPE_WEAPON && item->m_weaponClass &&
            uint32_t(item->m_weaponClass->GetOdfId()) == uint32_t(wanted))
            return b;
    }
    return nullptr;
}

// The live shot of kind T that the craft fired, else null.
template <class T>
T* ShotOf(EntityHandle owner) {
    for (Ordnance* o : OrdnanceLockstepList()) {
        auto* s = dynamic_cast<T*>(o);
        const GameObject* by = s ? s->GetOwnerCraft() : nullptr;
        if (by && by->GetHandle() == owner) return s;
    }
    return nullptr;
}

// The cursor onto empty space high on the left, where the palette opens.
void CursorToEmptySpace(const PaletteScript& s) {
    const Rect2f view = GetInterfaceCamera()->GetViewport();
    const float xs[4] = {0.1f, 0.2f, 0.05f, 0.15f};
    PushMotion(s.windowId, int(view.width * xs[s.candidate % 4]), int(view.height * 0.15f));
}

void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    PaletteScript& s = *s_script;
    const int since = s.Step();
    OverViewImp* screen = GetMainOverview();
    Craft* cruiser = LiveCraftOf(s.cruiser);
    Craft* enemy = LiveCraftOf(s.enemy);
    if (s.phase > 0 && s.phase < PaletteScript::kDone && (!cruiser || !enemy || !screen))
        s.Fail("the cruisers or the main screen went");
    switch (s.phase) {
        case 0: {
            if (s.updates < 30) break;
            const Quarn3D_Camera* camera = GetInterfaceCamera();
            if (!camera || !screen) break;
            if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
            const int32_t local = GetLocalPlayerTeam();
            const Vector3 eye = camera->GetPosition();
            Vector3 forward = camera->m_cameraMatrix.GetRow(2);
            Vector3 right = camera->m_cameraMatrix.GetRow(0);
            right.y = 0.0f;
            right = Vector3Normalized(right);
            // Side by side before the camera, within the holding beam's reach.
            const Vector3 at = eye + forward * 1200.0f;
            Craft* c = MakeStarterCraft("concord_cruiser.odf", local, at - right * 100.0f);
            Craft* e = MakeStarterCraft("skarn_cruiser.odf", local == 1 ? 2 : 1, at + right * 100.0f);
            if (!c || !e) {
                s.Fail("no cruisers were made");
                break;
            }
            s.cruiser = c->GetHandle();
            s.enemy = e->GetHandle();
            screen->SetSelectionHandles(&s.cruiser, 1);
            s.Next();
            break;
        }
        case 1: {
            // The cursor onto the skarn cruiser, then Z: the palette opens
            // there with the cruiser as its target.
            int x = 0, y = 0;
            if (since == 5) {
                if (!WorldPointOnWindow(enemy->GetPosition(), x, y)) {
                    s.Fail("the skarn cruiser is off the screen");
                    break;
                }
                PushMotion(s.windowId, x, y);
            }
            if (since == 12) {
                s.cursorOnEnemy = GetCursorObject() == enemy;
                if (!s.cursorOnEnemy) {
                    s.Fail("the cursor did not find the skarn cruiser");
                    break;
                }
                PushKey(s.windowId, SDL_SCANCODE_Z, SDLK_z, true);
            }
            if (since == 16) PushKey(s.windowId, SDL_SCANCODE_Z, SDLK_z, false);
            if (since > 16 && WeaponButton("concord_holding.odf")) {
                s.paletteOpened = true;
                s.paletteTarget = GetPopupPalette().GetTarget();
                s.Next();
            }
            if (since > 200) s.Fail("Z opened no palette with the holding beam");
            break;
        }
        case 2:
            if (ClickComponent(&Push, s.windowId, WeaponButton("concord_holding.odf"), since, 1, s.why)) {
                s.Next();
                break;
            }
            if (!s.why.empty()) s.phase = PaletteScript::kDone;
            break;
        case 3:
            // The click fires the beam at the palette's target.
            if (HoldingBeam* beam = ShotOf<HoldingBeam>(s.cruiser)) {
                const GameObject* t = beam->GetTargetObject();
                s.heldTarget = t ? t->GetHandle() : 0;
                s.held = true;
                s.Next();
            }
            if (since > 400) s.Fail("the holding beam's button fired no beam");
            break;
        case 4:
            // Z again and the flux wave's button: it needs no target.
            if (since == 5) CursorToEmptySpace(s);
            if (since == 12) {
                if (GetCursorObject()) {
                    ++s.candidate;
                    s.phaseStart = s.updates - 4;
                    if (s.candidate > 8) s.Fail("no empty space for the palette");
                    break;
                }
                PushKey(s.windowId, SDL_SCANCODE_Z, SDLK_z, true);
            }
            if (since == 16) PushKey(s.windowId, SDL_SCANCODE_Z, SDLK_z, false);
            if (since > 16 && WeaponButton("concord_flux.odf")) s.Next();
            if (since > 200) s.Fail("Z opened no palette with the flux wave");
            break;
        case 5:
            if (ClickComponent(&Push, s.windowId, WeaponButton("concord_flux.odf"), since, 1, s.why)) {
                s.Next();
                break;
            }
            if (!s.why.empty()) s.phase = PaletteScript::kDone;
            break;
        case 6:
            if (ShotOf<FluxWave>(s.cruiser)) {
                s.fluxFired = true;
                s.phase = PaletteScript::kDone;
            }
            if (since > 400) s.Fail("the flux wave's button fired no wave");
            break;
        default:
            break;
    }
    if (s.phase == PaletteScript::kDone) g_Program.RequestClose();
    plat::Sleep(1);
}

class SpecialPaletteSkirmish : public StarterSkirmishWindowFixture {};

TEST_F(SpecialPaletteSkirmish, TheKeyAndAClickFireTheCruisersHoldingBeamAndFluxWave) {
    PaletteScript script;
    script.windowId = m_windowId;
    s_script = &script;
    RunWithStepHooks(&Drive, nullptr);
    s_script = nullptr;
    EXPECT_EQ(script.why, "");
    ASSERT_NE(script.cruiser, 0u) << "a concord cruiser and a skarn cruiser";
    ASSERT_TRUE(script.paletteOpened) << "Z opened the palette with the cruiser's holding beam";
    EXPECT_TRUE(script.cursorOnEnemy);
    EXPECT_EQ(script.paletteTarget, script.enemy)
        << "the palette opened over the cruiser keeps it as its target";
    ASSERT_TRUE(script.held) << "the button fired the holding beam";
    EXPECT_EQ(script.heldTarget, script.enemy) << "the beam holds the clicked cruiser";
    EXPECT_TRUE(script.fluxFired) << "the flux wave's button fired its wave from the cruiser";
}

}  // namespace
