// The wormhole pair of the starter skirmish: one of the local team's
// cruisers is selected, the mouse goes over Gate_West and the main screen
// issues the selection's default command there, as its right-click does;
// the order every machine executes sends the cruiser into the entry queue,
// the pair opens, the cruiser comes out at Gate_East and the pair closes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "StillComputer.h"
#include "EconomyCrafts.h"
#include "support/SdlEvents.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "command/OverViewSelection.h"
#include "net/ModeInfo.h"
#include "object/Craft.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "tactical/AI.h"
#include "terrain/Wormhole.h"
#include "terrain/WormholeQueue.h"
#include "ui/CursorObject.h"
#include "world/GameCamera.h"

namespace {

struct GateScript {
    uint32_t windowId = 0;
    int updates = 0, phase = 0, phaseStart = 0;
    Craft* craft = nullptr;
    Wormhole* entry = nullptr;
    Wormhole* exit = nullptr;
    int x = 0, y = 0;
    bool queued = false, opened = false, arrived = false, closed = false;
    int32_t commandAfterClick = -1, defaultKind = -1;
    bool pointed = false;
};
GateScript* s_gate = nullptr;

Wormhole* Named(const char* name) {
    for (Wormhole* w : Wormhole::GetList())
        if (std::strcmp(w->GetWormholeName(), name) == 0) return w;
    return nullptr;
}

void DriveGate(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_gate) return;
    GateScript& s = *s_gate;
    const int since = ++s.updates - s.phaseStart;
    auto next = [&] {
        ++s.phase;
        s.phaseStart = s.updates;
    };
    if (s.updates > 4000) g_Program.RequestClose();
    if (s.updates == 1)
        if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
    OverViewImp* screen = GetMainOverview();
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (s.entry && s.phase >= 3) {
        if (s.entry->GetEntryQueue()->Contains(s.craft->GetHandle())) s.queued = true;
        if (s.entry->GetState() == Wormhole::STATE_OPENING || s.entry->GetState() == Wormhole::STATE_OPEN)
            s.opened = true;
        if (s.exit && Vector3DistanceSquared(s.craft->GetPosition(), s.exit->GetPosition()) < 600.0 * 600.0)
            s.arrived = true;
        if (s.arrived && s.entry->GetState() == Wormhole::STATE_IDLE &&
            s.exit->GetState() == Wormhole::STATE_IDLE) {
            s.closed = true;
            g_Program.RequestClose();
        }
    }
    switch (s.phase) {
        case 0: {
            // Gate_West before the camera, a local cruiser beside the way.
            if (s.updates < 30 || !camera || !screen) break;
            s.entry = Named("Gate_West");
            s.exit = Named("Gate_East");
            if (!s.entry || !s.exit) {
                g_Program.RequestClose();
                break;
            }
            const int32_t local = GetLocalPlayerTeam();
            for (Craft* c : Craft::GetCraftList())
                if (!s.craft && c->GetTeam() == local && !c->IsPlanet() && !c->IsStation() &&
                    !IsEconomyCraft(*c) && !c->IsDying())
                    s.craft = c;
            if (!s.craft) {
                g_Program.RequestClose();
                break;
            }
            const Vector3 eye = camera->GetPosition();
            const Vector3 forward = camera->m_cameraMatrix.GetRow(2),
                          right = camera->m_cameraMatrix.GetRow(0);
            s.entry->SetPosition(eye + forward * 900.0f);
            s.craft->SetPosition(eye + forward * 700.0f + right * 250.0f);
            next();
            break;
        }
        case 1:
            if (since < 20) break;
            screen->Select(s.craft, 0, true, true);
            next();
            break;
        case 2: {
            // The pointer over Gate_West gives the selection its default
            // command there; the main screen's right-click then issues it.
            // (The play screen runs no mouse road of its own yet: the
            // screen's own issue call stands for the click.)
            if (since == 1) {
                const Vector2 p = camera->ProjectToScreen(s.entry->GetPosition());
                PushMotion(s.windowId, int(p.x), int(p.y));
            }
            if (since == 10) {
                s.pointed = GetCursorObject() == s.entry;
                s.defaultKind = s.craft->DefaultCommandForObject(ModeInfo(), *s.entry, false);
                screen->IssueCommandAt(s.defaultKind, s.entry->GetPosition(), s.entry, 0);
            }
            if (since == 60) {
                s.commandAfterClick = s.craft->GetCurrentCommand().what;
                next();
            }
            break;
        }
        default:
            break;
    }
    plat::Sleep(1);
}

class WormholeSkirmish : public StarterSkirmishWindowFixture {};

TEST_F(WormholeSkirmish, ARightClickOnGateWestSendsTheCruiserThroughAndThePairOpensAndCloses) {
    GateScript script;
    script.windowId = m_windowId;
    s_gate = &script;
    RunWithStepHooks(&DriveGate, nullptr);
    s_gate = nullptr;
    ASSERT_NE(script.entry, nullptr) << "the starter map holds Gate_West";
    ASSERT_NE(script.craft, nullptr);
    EXPECT_TRUE(script.pointed) << "the pointer takes the wormhole";
    EXPECT_EQ(script.defaultKind, CMD_WORMHOLE) << "a cruiser's default command at a usable wormhole";
    EXPECT_TRUE(script.commandAfterClick == CMD_WORMHOLE || script.commandAfterClick == CMD_QUEUE)
        << "the order gave command " << script.commandAfterClick;
    EXPECT_TRUE(script.queued) << "the cruiser joined the entry queue";
    EXPECT_TRUE(script.opened) << "the pair opened";
    EXPECT_TRUE(script.arrived) << "the cruiser came out at Gate_East";
    EXPECT_TRUE(script.closed) << "the pair closed again";
}

}  // namespace
