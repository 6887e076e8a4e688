// The scripting table's selection-count variable in the starter skirmish
// run by the program's own loop: a left drag pushed through SDL round the
// player's three cruisers placed before the camera selects them (the main
// screen's box, in editor mode: the play screen's box is not built yet), and
// the draw pass sets the variable to 3 once the box is let go.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "StillComputer.h"
#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "command/OverViewSelection.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptTable.h"
#include "object/Craft.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Team.h"
#include "scene/Quarn3D_Camera.h"
#include "tactical/AI.h"
#include "services/UserProfile.h"
#include "ui/CursorObject.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

struct BoxScript {
    uint32_t windowId = 0;
    int updates = 0, phase = 0, phaseStart = 0;
    int box[4] = {};
    std::vector<Craft*> fleet;
    int32_t countBefore = -1, countAfter = -1, selected = -1;
    bool draw = false;
};
BoxScript* s_box = nullptr;

void PushMouse(uint32_t window, uint32_t type, int x, int y, bool held) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = window;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    } else {
        e.button.windowID = window;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

int32_t ScriptSelectionCount() {
    const PalScriptTable& t = GetScriptTable();
    return t.hot_int_GetValue(t.GetSelectionCountVar());
}

void DriveBox(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_box) return;
    BoxScript& s = *s_box;
    const int since = ++s.updates - s.phaseStart;
    auto next = [&] {
        ++s.phase;
        s.phaseStart = s.updates;
    };
    if (s.updates > 3000) g_Program.RequestClose();
    if (s.updates == 1)
        if (AI* ai = GetGlobalAI()) HoldComputerStill(*ai, 2);
    OverViewImp* screen = GetMainOverview();
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    switch (s.phase) {
        case 0: {
            // The local team's three cruisers in a row before the camera;
            // every other fleet craft behind it.
            if (s.updates < 30 || !camera || !screen) break;
            const int32_t local = GetLocalPlayerTeam();
            const Vector3 eye = camera->GetPosition();
            const Vector3 forward = camera->m_cameraMatrix.GetRow(2),
                          right = camera->m_cameraMatrix.GetRow(0);
            for (Craft* c : Craft::GetCraftList()) {
                if (c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) || c->IsDying()) continue;
                if (c->GetTeam() == local && s.fleet.size() < 3) {
                    c->SetPosition(eye + forward * 1500.0f +
                                   right * (float(s.fleet.size()) * 120.0f - 120.0f));
                    s.fleet.push_back(c);
                } else {
                    c->SetPosition(eye - forward * 3000.0f);
                }
            }
            if (s.fleet.size() == 3) next();
            break;
        }
        case 1: {
            if (since < 30) break;
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (Craft* c : s.fleet) {
                const Vector2 p = camera->ProjectToScreen(c->GetPosition());
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                y1 = std::max(y1, p.y);
            }
            const Rect2f view = camera->GetViewport();
            s.box[0] = std::max(1, int(x0) - 40), s.box[1] = std::max(1, int(y0) - 40);
            s.box[2] = std::min(int(view.width) - 2, int(x1) + 40);
            s.box[3] = std::min(int(view.height) - 2, int(y1) + 40);
            // The main screen's box road (the play screen's own box is
            // not built yet).
            g_pUserProfile->SetEditorMode(true);
            screen->ClearSelection();
            GetSelectedUnitsVariable().Set(0);
            s.countBefore = ScriptSelectionCount();
            PushMouse(s.windowId, SDL_MOUSEMOTION, s.box[0], s.box[1], false);
            next();
            break;
        }
        case 2:
            if (since == 3) PushMouse(s.windowId, SDL_MOUSEBUTTONDOWN, s.box[0], s.box[1], true);
            if (since == 6)
                PushMouse(s.windowId, SDL_MOUSEMOTION, (s.box[0] + s.box[2]) / 2, (s.box[1] + s.box[3]) / 2,
                          true);
            if (since == 9) PushMouse(s.windowId, SDL_MOUSEMOTION, s.box[2], s.box[3], true);
            if (since == 14) PushMouse(s.windowId, SDL_MOUSEBUTTONUP, s.box[2], s.box[3], false);
            s.draw = since >= 16 && since < 20;
            if (since == 30) {
                s.selected = screen->GetSelectionCount();
                s.countAfter = ScriptSelectionCount();
                g_pUserProfile->SetEditorMode(false);
                g_Program.RequestClose();
            }
            break;
        default:
            break;
    }
    plat::Sleep(2);
}

// A window nobody sees is drawn once: the frames after the release are
// drawn as a seen window's are, and its draw pass publishes the count.
void DrawAfterRelease() {
    if (!s_box || !s_box->draw) return;
    if (Corvane_Camera* camera = GetMainCamera()) RenderFrame(*camera);
}

class ScriptSelectionCount : public StarterSkirmishWindowFixture {};

TEST_F(ScriptSelectionCount, ABoxRoundThreeCruisersSetsTheScriptsSelectionCountTo3) {
    BoxScript script;
    script.windowId = m_windowId;
    s_box = &script;
    g_Program.SetFrameHook(&DrawAfterRelease);
    RunWithStepHooks(&DriveBox, nullptr);
    g_Program.SetFrameHook(nullptr);
    s_box = nullptr;
    ASSERT_EQ(script.fleet.size(), 3u) << "the local team has three cruisers";
    EXPECT_EQ(script.countBefore, 0);
    EXPECT_EQ(script.selected, 3) << "the box selected the three";
    EXPECT_EQ(script.countAfter, 3) << "the variable a mission rule watches";
}

}  // namespace
