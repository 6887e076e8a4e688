// The main screen in the starter skirmish run by the program's own loop:
// with the editor-mode flag set, a left drag pushed through SDL over a
// fleet selects the crafts on the screen inside it; a craft of the local
// team flown out of the map shows its warning in the chat panel; in play,
// Control and a digit store the selection as a group and the digit alone
// recalls it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "support/SdlEvents.h"
#include "support/RoundOrders.h"
#include "command/InterfaceState.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "command/OverView.h"
#include "hud/ChatDisplay.h"
#include "net/AiCmdInfo.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "platform/PlatMessages.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/Localized_Strings.h"
#include "services/UserProfile.h"
#include "ui/CursorObject.h"
#include "ui/UIFramework.h"

namespace {

// The frame both event scripts step in: each interface update counts, a
// phase runs for the updates since it began, and a script still running
// after 3000 updates gives up.
struct ScriptSteps {
    static constexpr int kDone = 99;
    uint32_t windowId = 0;
    int updates = 0;
    int phase = 0;
    int phaseStart = 0;
    // One interface update; the updates since the phase began.
    int Step() {
        const int since = ++updates - phaseStart;
        if (updates > 3000) phase = kDone;
        return since;
    }
    void Next() {
        ++phase;
        phaseStart = updates;
    }
    // After the update's work: a script done closes the program.
    void EndStep() const {
        if (phase == kDone) g_Program.RequestClose();
        plat::Sleep(2);
    }
};

struct DragScript : ScriptSteps {
    int box[4] = {};  // window pixels x0, y0, x1, y1
    std::vector<EntityHandle> expected;
    std::vector<EntityHandle> selected;
    bool warned = false;
};
DragScript* s_drag = nullptr;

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

// In front of the camera and inside its view. (An offscreen window is not
// drawn every frame: the crafts' drawn flags say nothing.)
bool OnScreen(const Quarn3D_Camera& camera, const Craft& c, Vector2& p) {
    const Vector3 d = c.GetPosition() - camera.GetPosition();
    const Vector3 forward = camera.m_cameraMatrix.GetRow(2);
    if (double(d.x) * forward.x + double(d.y) * forward.y + double(d.z) * forward.z <= 0.0) return false;
    p = camera.ProjectToScreen(c.GetPosition());
    const Rect2f view = camera.GetViewport();
    return p.x >= 0.0f && p.y >= 0.0f && p.x < view.width && p.y < view.height;
}

// The fleet crafts on the screen whose centre lies inside the box.
std::vector<EntityHandle> CraftsInside(const int box[4]) {
    std::vector<EntityHandle> out;
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera) return out;
    for (Craft* c : Craft::GetCraftList()) {
        Vector2 p;
        if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
            !OnScreen(*camera, *c, p))
            continue;
        if (p.x >= box[0] && p.x <= box[2] && p.y >= box[1] && p.y <= box[3]) out.push_back(c->GetHandle());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void DriveDrag(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_drag) return;
    DragScript& s = *s_drag;
    OverViewImp* screen = GetMainOverview();
    const int since = s.Step();
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    switch (s.phase) {
        case 0: {
            // The fleet is placed before the camera (the starter map's
            // cameras look at the player's start, and this run's player
            // has no fleet of its own).
            if (s.updates < 30 || !camera || !screen) break;
            const Vector3 eye = camera->GetPosition();
            const Vector3 forward = camera->m_cameraMatrix.GetRow(2),
                          right = camera->m_cameraMatrix.GetRow(0);
            int placed = 0;
            for (Craft* c : Craft::GetCraftList())
                if (!c->IsPlanet() && !c->IsStation() && !IsEconomyCraft(*c) && !c->IsDying())
                    c->SetPosition(eye + forward * 1500.0f + right * (float(placed++) * 120.0f - 120.0f));
            if (placed > 0) s.Next();
            break;
        }
        case 1: {
            if (since < 30) break;
            // A box around the own fleet as drawn, a margin wide.
            float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
            for (Craft* c : Craft::GetCraftList()) {
                Vector2 p;
                if (c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) || c->IsDying() ||
                    !OnScreen(*camera, *c, p))
                    continue;
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                y1 = std::max(y1, p.y);
            }
            if (x1 < x0) break;
            const Rect2f view = camera->GetViewport();
            s.box[0] = std::max(1, int(x0) - 30), s.box[1] = std::max(1, int(y0) - 30);
            s.box[2] = std::min(int(view.width) - 2, int(x1) + 30),
            s.box[3] = std::min(int(view.height) - 2, int(y1) + 30);
            g_pUserProfile->SetEditorMode(true);
            screen->ClearSelection();
            PushMouse(s.windowId, SDL_MOUSEMOTION, s.box[0], s.box[1], false);
            s.Next();
            break;
        }
        case 2:
            if (since == 3) PushMouse(s.windowId, SDL_MOUSEBUTTONDOWN, s.box[0], s.box[1], true);
            if (since == 6)
                PushMouse(s.windowId, SDL_MOUSEMOTION, (s.box[0] + s.box[2]) / 2, (s.box[1] + s.box[3]) / 2,
                          true);
            if (since == 9) PushMouse(s.windowId, SDL_MOUSEMOTION, s.box[2], s.box[3], true);
            if (since == 14) {
                s.expected = CraftsInside(s.box);
                PushMouse(s.windowId, SDL_MOUSEBUTTONUP, s.box[2], s.box[3], false);
            }
            if (since == 20) {
                for (int32_t i = 0; i < screen->GetSelectionCount(); ++i)
                    s.selected.push_back(screen->GetSelectionHandles()[i]);
                std::sort(s.selected.begin(), s.selected.end());
                g_pUserProfile->SetEditorMode(false);
                // A craft of the local team, the focus, out of the playable area.
                for (Craft* c : Craft::GetCraftList())
                    if (!c->IsPlanet() && !c->IsStation() && !IsEconomyCraft(*c) && !c->IsDying()) {
                        // The local seat takes that craft's team.
                        Transport* world = Transport::GetWorldTransport();
                        world->GetGameSetup()
                            ->GetDetails()
                            .m_slots[world->GetGameSetup()->GetLocalSlot()]
                            .m_team = c->GetTeam();
                        SetFocusEntity(c, false);
                        break;
                    }
                s.Next();
            }
            break;
        case 3:
            // The focus order has run by now.
            if (since == 10)
                if (Craft* c = GetFocusCraft(false)) {
                    // Inside the playable area, then outside it: the
                    // craft's own test warns once. (The cycles widen the
                    // area round strays, so the test is asked here.)
                    Terramap& map = GetTerramap();
                    const float maxX = map.playMaxX;
                    c->SetPosition(Vector3((map.playMinX + map.playMaxX) * 0.5f,
                                           (map.playMinY + map.playMaxY) * 0.5f,
                                           (map.playMinZ + map.playMaxZ) * 0.5f));
                    c->CheckOutOfBounds();
                    map.playMaxX = c->GetPosition().x - 50.0f;
                    c->CheckOutOfBounds();
                    map.playMaxX = maxX;
                }
            if (ChatDisplay* chat = GetChatDisplay())
                for (const ChatDisplay::Line& line : chat->GetLines())
                    if (line.text == LocalizedText("OUTOFBOUNDS_NEAR_MAP_EDGE")) s.warned = true;
            if (s.warned || since > 300) s.phase = ScriptSteps::kDone;
            break;
        default:
            break;
    }
    s.EndStep();
}

struct GroupScript : ScriptSteps {
    std::vector<EntityHandle> fleet;
    std::vector<int32_t> groupsAfterStore;
    std::vector<EntityHandle> recalled;
    // Every SELECT order of the rounds written from the recall on.
    bool watching = false;
    std::vector<std::vector<uint32_t>> selectOrders;
};
GroupScript* s_group = nullptr;

// After the frame's interface updates the round holds what they wrote.
void ReadSelectOrders(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_group || !s_group->watching) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const NetOrderObjectsCommand* command :
         RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders))
        if (command->GetCommand().what == CMD_SELECT) s_group->selectOrders.push_back(command->GetHandles());
}

void DriveGroups(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_group) return;
    GroupScript& s = *s_group;
    OverViewImp* screen = GetMainOverview();
    const int since = s.Step();
    const uint32_t w = s.windowId;
    switch (s.phase) {
        case 0: {
            if (s.updates < 30 || !screen) break;
            // The local seat takes the team of the first fleet ship (team 0
            // holds the map's neutral portal); its fleet ships are selected.
            int32_t team = -1;
            for (Craft* c : Craft::GetCraftList()) {
                if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
                    c->GetClass().m_hidden || c->GetTeam() == 0)
                    continue;
                if (team < 0) team = c->GetTeam();
                if (c->GetTeam() == team) s.fleet.push_back(c->GetHandle());
            }
            if (s.fleet.size() < 2) {
                s.phase = ScriptSteps::kDone;
                break;
            }
            Transport* world = Transport::GetWorldTransport();
            world->GetGameSetup()->GetDetails().m_slots[world->GetGameSetup()->GetLocalSlot()].m_team = team;
            g_pUserProfile->SetEditorMode(false);
            // The play mode gives a seat without a focus one, clearing the
            // selection: the seat's first ship takes it before the fleet is
            // selected.
            if (Craft* first = dynamic_cast<Craft*>(HandleToGameObject(s.fleet[0])))
                SetFocusEntity(first, false);
            screen->SetSelectionHandles(s.fleet.data(), int32_t(s.fleet.size()));
            s.Next();
            break;
        }
        case 1:
            if (since == 3) PushKey(w, SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
            if (since == 6) PushKey(w, SDL_SCANCODE_1, SDLK_1, true, KMOD_LCTRL);
            if (since == 9) PushKey(w, SDL_SCANCODE_1, SDLK_1, false, KMOD_LCTRL);
            if (since == 12) PushKey(w, SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0);
            if (since == 20) {
                for (EntityHandle h : s.fleet)
                    if (GameObject* o = HandleToGameObject(h)) s.groupsAfterStore.push_back(o->selectGroup);
                screen->ClearSelection();
                s.watching = true;
                s.Next();
            }
            break;
        case 2:
            if (since == 3) PushKey(w, SDL_SCANCODE_1, SDLK_1, true, 0);
            if (since == 6) PushKey(w, SDL_SCANCODE_1, SDLK_1, false, 0);
            if (since == 20) {
                for (int32_t i = 0; i < screen->GetSelectionCount(); ++i)
                    s.recalled.push_back(screen->GetSelectionHandles()[i]);
                s.phase = ScriptSteps::kDone;
            }
            break;
        default:
            break;
    }
    s.EndStep();
}

class SelectionSkirmish : public ProgramProcessFixture {
protected:
    const char* CommandLine() const override { return "-nointro sol/kld_mp04_test_map.ias"; }
    void SetUp() override {
        ProgramProcessFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetStepHook(nullptr, nullptr);
        ProgramProcessFixture::TearDown();
    }
    uint32_t m_windowId = 0;
};

TEST_F(SelectionSkirmish, AnEditorDragSelectsTheFleetOnScreenAndAWarningShowsInTheChat) {
    DragScript script;
    script.windowId = m_windowId;
    s_drag = &script;
    Program::SetStepValueHook(&DriveDrag, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    s_drag = nullptr;
    ASSERT_FALSE(script.expected.empty()) << "no fleet on the screen";
    // Every own craft inside the box is selected; the box may take others too.
    for (EntityHandle h : script.expected)
        EXPECT_TRUE(std::binary_search(script.selected.begin(), script.selected.end(), h)) << h;
    EXPECT_TRUE(script.warned) << "the out-of-bounds warning reaches the chat panel";
}

TEST_F(SelectionSkirmish, ControlAndADigitStoreAGroupAndTheDigitRecallsIt) {
    GroupScript script;
    script.windowId = m_windowId;
    s_group = &script;
    Program::SetStepValueHook(&DriveGroups, nullptr);
    Program::SetStepHook(&ReadSelectOrders, nullptr);
    g_Program.Run();
    Program::SetStepValueHook(nullptr, nullptr);
    Program::SetStepHook(nullptr, nullptr);
    s_group = nullptr;
    ASSERT_GE(script.fleet.size(), 2u) << "no fleet of two";
    EXPECT_EQ(script.groupsAfterStore, std::vector<int32_t>(script.fleet.size(), 1))
        << "Control+1 stores group 1";
    EXPECT_EQ(script.recalled, script.fleet) << "1 recalls the group in its order";
    ASSERT_EQ(script.selectOrders.size(), 1u) << "one SELECT order for the whole group";
    EXPECT_EQ(script.selectOrders[0], std::vector<uint32_t>(script.fleet.begin(), script.fleet.end()));
}

}  // namespace
