// The palette's point and follow orders in the starter skirmish run by the
// program's own loop, keys and mouse pushed through SDL: the Move, Warp and
// Patrol keys with nothing under the cursor send the selection to the 3D
// cursor's point (not to the map's corner), and the Follow key over another craft of the fleet
// makes the selected craft fly the leader's route beside it and end beside
// the leader, not at the leader's place shifted by the leader's position.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "InterfacePixels.h"
#include "StillComputer.h"
#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "support/SdlEvents.h"
#include "support/RoundOrders.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "net/AiCmdInfo.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "rules/Team.h"
#include "services/UserProfile.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "ui/CursorObject.h"

namespace {

// One script per test: the interface updates count, a phase runs for the
// updates since it began, and a script still running after its limit gives
// up (the assertions then say what was missing).
// What an order's record said (records own paths of the game's pools,
// which must not outlive the game).
struct Order {
    int32_t what = CMD_NONE;
    uint32_t who = 0;
    Vector3 actualWhere;
};
Order Summary(const AiCmdInfo& record) { return Order{record.what, record.who, record.actualWhere}; }

struct Script {
    static constexpr int kDone = 99;
    uint32_t windowId = 0;
    int limit = 3000;
    int updates = 0;
    int phase = 0;
    int phaseStart = 0;
    std::vector<Craft*> fleet;  // only while the game runs
    std::vector<uint32_t> handles;
    // The orders of the kinds watched for, as the rounds carried them.
    std::vector<int32_t> watchedKinds;
    std::vector<Order> orders;
    std::vector<std::vector<uint32_t>> orderHandles;

    int Step() {
        const int since = ++updates - phaseStart;
        if (updates > limit) phase = kDone;
        return since;
    }
    void Next() {
        ++phase;
        phaseStart = updates;
    }
    void EndStep() const {
        if (phase == kDone) g_Program.RequestClose();
        plat::Sleep(2);
    }
};
Script* s_script = nullptr;

// After the frame's interface updates the round holds what they wrote.
void ReadOrders(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_script) return;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const NetOrderObjectsCommand* command :
         RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders))
        if (std::find(s_script->watchedKinds.begin(), s_script->watchedKinds.end(),
                      command->GetCommand().what) != s_script->watchedKinds.end()) {
            s_script->orders.push_back(Summary(command->GetCommand()));
            s_script->orderHandles.push_back(command->GetHandles());
        }
}

// Two ships of the local player's fleet stand before the camera, apart to
// the camera's right.
bool TakeFleet(Script& s, float apart) {
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    if (!camera || !GetMainOverview()) return false;
    const int32_t team = GetLocalPlayerTeam();
    for (Craft* c : Craft::GetCraftList()) {
        if (c->IsDying() || c->IsPlanet() || c->GetClass().m_hidden || c->GetCraftClass().m_isStarbase ||
            IsEconomyCraft(*c))
            continue;
        if (c->GetTeam() == team && s.fleet.size() < 2) s.fleet.push_back(c);
    }
    if (s.fleet.size() < 2) return false;
    for (const Craft* c : s.fleet) s.handles.push_back(c->GetHandle());
    g_pUserProfile->SetEditorMode(false);
    const Vector3 eye = camera->GetPosition();
    const Vector3 forward = camera->m_cameraMatrix.GetRow(2);
    Vector3 right = camera->m_cameraMatrix.GetRow(0);
    right.y = 0.0f;
    right = Vector3Normalized(right);
    s.fleet[0]->SetPosition(eye + forward * 2000.0f);
    s.fleet[1]->SetPosition(eye + forward * 2000.0f + right * apart);
    return true;
}

struct MoveScript : Script {
    Vector3 cursorPoint;
    bool cursorPlaced = false;
    int candidate = 0;
    Order commandAfter;  // the first craft's command once the round ran
};

void DriveMove(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    MoveScript& s = static_cast<MoveScript&>(*s_script);
    OverViewImp* screen = GetMainOverview();
    const int since = s.Step();
    switch (s.phase) {
        case 0: {
            if (s.updates < 30 || !TakeFleet(s, 300.0f)) break;
            SetFocusEntity(s.fleet[0], false);
            s.Next();
            break;
        }
        case 1: {
            if (since < 5) break;
            const EntityHandle handles[2] = {s.fleet[0]->GetHandle(), s.fleet[1]->GetHandle()};
            screen->SetSelectionHandles(handles, 2);
            // The cursor on empty space: low in the window, left or right of
            // the crafts, until the cursor pass finds nothing under it.
            const Rect2f view = GetInterfaceCamera()->GetViewport();
            const int xs[4] = {int(view.width * 0.2f), int(view.width * 0.8f), int(view.width * 0.35f),
                               int(view.width * 0.65f)};
            PushMotion(s.windowId, xs[s.candidate % 4], int(view.height * 0.75f));
            s.Next();
            break;
        }
        case 2:
            if (since < 8) break;
            if (GetCursorObject() || !screen->SelectionState().cursorOnPlane) {
                if (++s.candidate >= 8) {
                    s.phase = Script::kDone;
                    break;
                }
                s.phase = 1;
                s.phaseStart = s.updates;
                break;
            }
            s.cursorPoint = screen->GetCursorWorldPoint();
            s.cursorPlaced = true;
            s.watchedKinds = {CMD_GO, CMD_GO_WARP, CMD_PATROL};
            PushKey(s.windowId, SDL_SCANCODE_M, SDLK_m, true);
            s.Next();
            break;
        case 3:
            // Move, then warp (J) and patrol (Y) with the cursor kept still.
            if (since == 4) PushKey(s.windowId, SDL_SCANCODE_M, SDLK_m, false);
            if (since == 20) {
                s.commandAfter = Summary(s.fleet[0]->GetCurrentCommand());
                PushKey(s.windowId, SDL_SCANCODE_J, SDLK_j, true);
            }
            if (since == 24) PushKey(s.windowId, SDL_SCANCODE_J, SDLK_j, false);
            if (since == 40) PushKey(s.windowId, SDL_SCANCODE_Y, SDLK_y, true);
            if (since == 44) PushKey(s.windowId, SDL_SCANCODE_Y, SDLK_y, false);
            if (since == 60) s.phase = Script::kDone;
            break;
        default:
            break;
    }
    s.EndStep();
}

struct FollowScript : Script {
    Vector3 destination;
    Vector3 leaderEnd, followerEnd, followerStartOffset;
    bool leaderRouted = false;
    bool cursorOnLeader = false;
    int32_t followerCommandAfterOrder = CMD_NONE;
};

void DriveFollow(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    FollowScript& s = static_cast<FollowScript&>(*s_script);
    OverViewImp* screen = GetMainOverview();
    const int since = s.Step();
    Craft* leader = s.fleet.size() == 2 ? s.fleet[0] : nullptr;
    Craft* follower = s.fleet.size() == 2 ? s.fleet[1] : nullptr;
    // The computer's fleet stays home: in a slower build more game time
    // passes for each interface update, and it would reach the pair and
    // keep them fighting before they come to rest.
    if (s.updates == 1 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
    switch (s.phase) {
        case 0:
            if (s.updates < 30 || !TakeFleet(s, 400.0f)) break;
            SetFocusEntity(s.fleet[1], false);
            s.Next();
            break;
        case 1: {
            if (since < 5) break;
            const EntityHandle handle = follower->GetHandle();
            screen->SetSelectionHandles(&handle, 1);
            s.followerStartOffset = follower->GetPosition() - leader->GetPosition();
            // The leader is sent away through the round, far from the map's
            // corner: its route is the follower's to copy.
            Vector3 away = GetInterfaceCamera()->m_cameraMatrix.GetRow(2);
            away.y = 0.0f;
            s.destination = leader->GetPosition() + Vector3Normalized(away) * 600.0f;
            const uint32_t h = leader->GetHandle();
            SendOrder(NetOrderObjectsCommand(&h, 1, AiCmdInfo(CMD_GO, s.destination, 0, false)));
            s.Next();
            break;
        }
        case 2: {
            // The cursor goes onto the leader once its route is planned.
            const CraftProcess* p = leader->GetCraftProcess();
            if (!p || !p->PlannedPath || p->PlannedPath->GetPointCount() < 2) break;
            s.leaderRouted = true;
            int x = 0, y = 0;
            if (!WorldPointOnWindow(leader->GetPosition(), x, y)) {
                s.phase = Script::kDone;
                break;
            }
            PushMotion(s.windowId, x, y);
            s.Next();
            break;
        }
        case 3:
            if (since < 6) break;
            s.cursorOnLeader = GetCursorObject() == leader;
            if (!s.cursorOnLeader) {
                s.phase = Script::kDone;
                break;
            }
            s.watchedKinds = {CMD_FOLLOW};
            PushKey(s.windowId, SDL_SCANCODE_L, SDLK_l, true);
            s.Next();
            break;
        case 4:
            if (since == 4) PushKey(s.windowId, SDL_SCANCODE_L, SDLK_l, false);
            if (since == 10) s.followerCommandAfterOrder = follower->GetCurrentCommand().what;
            // Both come to rest at the route's end.
            if (since > 60 && leader->GetCurrentCommand().what == CMD_STOP &&
                follower->GetCurrentCommand().what == CMD_STOP && follower->GetSpeed() < 1.0f) {
                s.leaderEnd = leader->GetPosition();
                s.followerEnd = follower->GetPosition();
                s.phase = Script::kDone;
            }
            break;
        default:
            break;
    }
    s.EndStep();
}

class PaletteOrdersSkirmish : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "-nointro sol/kld_mp04_test_map.ias"; }
    void SetUp() override {
        StarterProgramFixture::SetUp();
        if (HasFatalFailure()) return;
        m_windowId = FocusGameWindow();
        ASSERT_NE(m_windowId, 0u);
    }
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetStepHook(nullptr, nullptr);
        s_script = nullptr;
        StarterProgramFixture::TearDown();
    }
    void Run(Script& script, void (*drive)(const char*, double, void*)) {
        script.windowId = m_windowId;
        s_script = &script;
        Program::SetStepValueHook(drive, nullptr);
        Program::SetStepHook(&ReadOrders, nullptr);
        g_Program.Run();
        Program::SetStepValueHook(nullptr, nullptr);
        Program::SetStepHook(nullptr, nullptr);
        s_script = nullptr;
    }
    uint32_t m_windowId = 0;
};

TEST_F(PaletteOrdersSkirmish, MoveWarpAndPatrolKeysOverEmptySpaceSendTheSelectionToTheCursorsPoint) {
    MoveScript script;
    Run(script, &DriveMove);
    ASSERT_EQ(script.handles.size(), 2u) << "no fleet of two";
    ASSERT_TRUE(script.cursorPlaced) << "no empty place under the cursor";
    ASSERT_GT(script.cursorPoint.Length(), 100.0) << "the cursor's point lies at the map's corner";
    // One order a key, for the whole selection, to the cursor's point.
    const int32_t kinds[3] = {CMD_GO, CMD_GO_WARP, CMD_PATROL};
    ASSERT_EQ(script.orders.size(), 3u) << "one order for each of M, J and Y";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(script.orders[i].what, kinds[i]) << i;
        EXPECT_EQ(script.orderHandles[i], script.handles) << i;
        EXPECT_LT((script.orders[i].actualWhere - script.cursorPoint).Length(), 0.01)
            << i << ": " << script.orders[i].actualWhere.x << " " << script.orders[i].actualWhere.z;
    }
    // The round ran: the craft went there.
    EXPECT_EQ(script.commandAfter.what, CMD_GO);
    EXPECT_LT((script.commandAfter.actualWhere - script.cursorPoint).Length(), 0.01);
}

TEST_F(PaletteOrdersSkirmish, TheFollowKeyOverTheLeaderEndsTheFollowerBesideIt) {
    FollowScript script;
    script.limit = 12000;
    Run(script, &DriveFollow);
    ASSERT_EQ(script.handles.size(), 2u) << "no fleet of two";
    ASSERT_TRUE(script.leaderRouted) << "the leader's route was never planned";
    ASSERT_TRUE(script.cursorOnLeader) << "the cursor did not find the leader";
    ASSERT_EQ(script.orders.size(), 1u) << "one FOLLOW order";
    EXPECT_EQ(script.orderHandles[0], std::vector<uint32_t>{script.handles[1]});
    EXPECT_EQ(script.orders[0].who, script.handles[0]);
    // The follower took the leader's route, shifted by its place beside it.
    EXPECT_EQ(script.followerCommandAfterOrder, CMD_GO);
    ASSERT_GT(script.leaderEnd.Length(), 0.0) << "the crafts never came to rest";
    // The leader ends at its goal; the follower beside it, about as far as
    // it started from it (400), nowhere near a shift by the leader's place.
    EXPECT_LT((script.leaderEnd - script.destination).Length(), 200.0);
    const double apart = (script.followerEnd - script.leaderEnd).Length();
    EXPECT_GT(apart, 150.0);
    EXPECT_LT(apart, 800.0) << "follower at " << script.followerEnd.x << " " << script.followerEnd.z
                            << ", leader at " << script.leaderEnd.x << " " << script.leaderEnd.z;
}

}  // namespace
