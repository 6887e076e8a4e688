// The starter skirmish, headless, with the build road of the interface:
// the selected object's palette button pressed, a left click of the main
// overview on the plane, the round's orders executed, then game cycles.
#pragma once

#include <gtest/gtest.h>

#include "MainScreenClicks.h"
#include "StarterGameFixture.h"
#include "support/RoundOrders.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/MouseFSM.h"
#include "command/OverView.h"
#include "hud/ControlButton.h"
#include "hud/HudWiring.h"
#include "hud/PopupPalette.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "program/ProgramWiring.h"

class BuildRoadSkirmish : public StarterSkirmishFixture {
protected:
    static constexpr int32_t kFrameMs = 33;

    // The game opened, orders going into the test's round.
    void OpenBuildRoad(const char* folderPrefix) {
        EnterSkirmish(folderPrefix);
        if (::testing::Test::HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        BeginTestRound(m_round);
    }
    void TearDown() override {
        if (!m_entered) return;
        EndTestRoundAndInterface();
        LeaveSkirmish();
    }
    // The object selected alone and its palette opened: the button that
    // builds the class, or null.
    const ControlButton* BuildButton(GameObject& at, const ObjectClass* cls,
                                     int32_t menu = PopupPalette::MENU_NORMAL) {
        const EntityHandle h = at.GetHandle();
        GetMainOverview()->SetSelectionHandles(&h, 1);
        PopupPaletteImp& palette = GetPopupPalette();
        palette.SetMode(PopupPalette::MODE_POPUP);
        if (!palette.Open(500.0f, 100.0f, menu, false)) return nullptr;
        const ControlButton* button = nullptr;
        for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
            const ControlButton* b = palette.GetButton(i);
            if (b && b->GetItem() && b->GetItem()->m_modeType == ModeInfo::TYPE_BUILD &&
                b->GetItem()->m_class == cls)
                button = b;
        }
        return button;
    }
    // The palette's button for the class on the object, pressed.
    void Press(GameObject& at, const ObjectClass* cls, int32_t menu = PopupPalette::MENU_NORMAL) {
        const ControlButton* button = BuildButton(at, cls, menu);
        ASSERT_NE(button, nullptr) << "the palette offers the class";
        GetPopupPalette().IssueItem(button->GetItem(), 1);
    }
    // A left click of the main overview with the cursor on the plane at the point.
    void ClickAt(const Vector3& point) { ClickMainScreenAt(nullptr, point, 0, m_clock); }
    // The round's orders executed; a new round takes the next ones.
    void Execute() { ExecuteTestRound(m_round); }
    void Cycles(int n) {
        RoundBuffer::SetCurrent(nullptr);
        for (int i = 0; i < n; ++i) {
            g_Program.GameCycle(kFrameMs);
            ++m_cycles;
        }
        RoundBuffer::SetCurrent(&m_round);
    }

    RoundBuffer m_round;
    float m_clock = 10.0f;
    int m_cycles = 0;
};
