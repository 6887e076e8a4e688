// The game pad on the main screen in the starter skirmish: the real program,
// a user.map binding the developer's "INVALID" to Insert (the interface
// switch that gives the screen to the pad), and an SDL virtual pad attached
// after the game started. The selection trigger highlights the object
// nearest the pad cursor and with A toggles a ship (one SELECT order); the
// other trigger, the stick up and A send one move order to the ring's
// 800-unit point; the right shoulder, the stick up and A order the
// triangle's cell 7 for every own craft while the panel slides in and out;
// Y fires the torpedoes; X held a second switches autonomy on and off; a
// hit on what the camera looks at rumbles the pad's motors, fading; the pad
// pulled leaves nothing held.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EconomyCrafts.h"
#include "ProgramProcessFixture.h"
#include "StillComputer.h"
#include "command/GameCamera.h"
#include "command/GameCameraManager.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "hud/ControlDisplay.h"
#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "platform/PlatInput.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/Terramap.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "support/RoundOrders.h"
#include "support/SdlEvents.h"
#include "support/VirtualPad.h"
#include "tactical/AI.h"
#include "ui/CursorObject.h"
#include "ui/LController.h"
#include "world/SelectionEffects.h"

namespace {

struct Move {
    int kind;
    Vector3 destination;
    size_t crafts;
};

struct PadScript {
    uint32_t window = 0;
    int frames = 0, phase = 0, phaseStart = 0;
    int watching = 0;  // which orders the rounds are read for
    std::vector<EntityHandle> fleet;
    EntityHandle ship = 0, enemy = 0, farEnemy = 0;
    int32_t team = -1;
    bool padOpened = false;
    bool switched = false;
    // Target cycling.
    bool highlighted = false, farHighlighted = true;
    // The selection trigger and A.
    std::vector<std::vector<uint32_t>> selects;
    // The ring.
    std::vector<Move> moves;
    Vector3 shipAt;
    // The triangle.
    int cellBeforeA = -1;
    bool slidIn = false, slidOut = false;
    int energyOrders = 0;
    std::vector<uint32_t> energyObjects;
    int vexonOrders = 0;
    std::vector<int> autonomy;  // the switch of each autonomy order
    // The motors and the pulled pad.
    std::vector<int> rumble;
    bool nothingHeld = false;
    bool cameraOnShip = false;

    int pad = -1;
    SDL_Joystick* joystick = nullptr;
};
PadScript* s_pad = nullptr;

int RumbleCallback(void*, Uint16 low, Uint16) {
    if (s_pad) s_pad->rumble.push_back(low);
    return 0;
}

void Next(PadScript& s) {
    ++s.phase;
    s.phaseStart = s.frames;
}

void Axis(PadScript& s, SDL_GameControllerAxis axis, int16_t value) {
    if (s.joystick) SDL_JoystickSetVirtualAxis(s.joystick, axis, value);
}
void Button(PadScript& s, SDL_GameControllerButton button, bool down) {
    if (s.joystick) SDL_JoystickSetVirtualButton(s.joystick, button, down ? 1 : 0);
}
// A press over two frames from `at` on.
void Press(PadScript& s, int since, int at, SDL_GameControllerButton button) {
    if (since == at) Button(s, button, true);
    if (since == at + 2) Button(s, button, false);
}

Craft* CraftOf(EntityHandle h) { return dynamic_cast<Craft*>(HandleToLiveGameObject(h)); }

// In front of the camera at that depth, on its axis.
Vector3 AheadOfCamera(float depth) {
    const Quarn3D_Camera* camera = GetInterfaceCamera();
    return camera->GetPosition() + camera->m_cameraMatrix.GetRow(2) * depth;
}

void ReadOrders() {
    PadScript& s = *s_pad;
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round || !s.watching) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (const NetOrderObjectsCommand* c :
         RoundOrdersOf<NetOrderObjectsCommand>(NETORDER_OBJECTSCOMMAND, orders)) {
        const int what = c->GetCommand().what & 0xfff;
        if (what == CMD_SELECT && s.watching == 1) s.selects.push_back(c->GetHandles());
        if (what == CMD_FIRE_VEXON) ++s.vexonOrders;
        if (what == CMD_WEAPON_AUTONOMY) s.autonomy.push_back(c->GetCommand().param);
        if (s.watching == 2 && (what == CMD_GO || what == CMD_GO_SINGLE))
            s.moves.push_back({what, c->GetCommand().actualWhere, c->GetHandles().size()});
    }
    if (s.watching == 2)
        for (const NetOrderMove* m : RoundOrdersOf<NetOrderMove>(NETORDER_MOVE, orders))
            s.moves.push_back({m->m_kind, m->m_destination, m->m_handles.size()});
    for (const NetOrderSetEnergyAllocation* e :
         RoundOrdersOf<NetOrderSetEnergyAllocation>(NETORDER_SETENERGYALLOCATION, orders)) {
        ++s.energyOrders;
        s.energyObjects.push_back(e->m_object);
    }
}

void Drive() {
    PadScript& s = *s_pad;
    const int since = ++s.frames - s.phaseStart;
    if (s.frames > 3000) s.phase = 99;
    OverViewImp* screen = GetMainOverview();
    ControlDisplay& panel = GetControlDisplay();
    Craft* ship = CraftOf(s.ship);
    switch (s.phase) {
        case 0: {
            if (s.frames == 2 && GetGlobalAI()) HoldComputerStill(*GetGlobalAI(), 2);
            if (s.frames < 40 || !screen || !GetInterfaceCamera()) break;
            for (Craft* c : Craft::GetCraftList()) {
                if (c->IsDying() || c->IsPlanet() || c->IsStation() || IsEconomyCraft(*c) ||
                    c->GetClass().m_hidden || c->GetTeam() == 0)
                    continue;
                if (s.team < 0) s.team = c->GetTeam();
                if (c->GetTeam() == s.team)
                    s.fleet.push_back(c->GetHandle());
                else if (!s.enemy)
                    s.enemy = c->GetHandle();
                else if (!s.farEnemy)
                    s.farEnemy = c->GetHandle();
            }
            if (s.fleet.size() < 2 || !s.enemy || !s.farEnemy) {
                s.phase = 99;
                break;
            }
            s.ship = s.fleet[0];
            Transport* world = Transport::GetWorldTransport();
            world->GetGameSetup()->GetDetails().m_slots[world->GetGameSetup()->GetLocalSlot()].m_team =
                s.team;
            g_pUserProfile->SetEditorMode(false);
            // The options' vibration on, as its screen switches it.
            g_pUserProfile->m_game.vibration = true;
            ControllerEnableRumble(true);
            Next(s);
            break;
        }
        case 1:
            // The interface switch gives the screen to the pad.
            if (since == 3) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, true);
            if (since == 6) PushKey(s.window, SDL_SCANCODE_INSERT, SDLK_INSERT, false);
            if (since > 6 && !screen->IsOwnChildrenMode()) {
                s.switched = true;
                Next(s);
            }
            if (since > 200) s.phase = 99;
            break;
        case 2: {
            // The pad plugged in now.
            if (since == 1) {
                s.pad = AttachVirtualGamePad(&RumbleCallback);
                if (s.pad >= 0) s.joystick = SDL_JoystickOpen(s.pad);
                if (!s.joystick) s.phase = 99;
            }
            if (since > 3 && plat::GamePadAttached()) {
                s.padOpened = true;
                Next(s);
            }
            if (since > 100) s.phase = 99;
            break;
        }
        case 3:
            // The enemy right ahead, another off to the side; the selection
            // trigger held: the one nearest the pad cursor lights.
            if (since == 1) {
                if (Craft* e = CraftOf(s.enemy)) e->SetPosition(AheadOfCamera(900.0f));
                const Quarn3D_Camera* camera = GetInterfaceCamera();
                if (Craft* e = CraftOf(s.farEnemy))
                    e->SetPosition(AheadOfCamera(900.0f) + camera->m_cameraMatrix.GetRow(0) * 350.0f);
                // The fleet sees them from above, off the pad cursor.
                int i = 0;
                for (EntityHandle h : s.fleet)
                    if (Craft* c = CraftOf(h))
                        c->SetPosition(AheadOfCamera(900.0f) + camera->m_cameraMatrix.GetRow(1) * 300.0f +
                                       camera->m_cameraMatrix.GetRow(0) * (float(i++) * 60.0f - 200.0f));
                Axis(s, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
            }
            if (since == 10) {
                const SelectionEffectRecord* near = FindSelectionEffectRecord(s.enemy);
                const SelectionEffectRecord* far = FindSelectionEffectRecord(s.farEnemy);
                s.highlighted = near && (near->flags & 8) && screen->PadState().padObject == s.enemy &&
                                GetTargetHighlightObject() == HandleToGameObject(s.enemy);
                s.farHighlighted = far && (far->flags & 8);
                // The enemy goes; the own ship takes its place.
                if (Craft* e = CraftOf(s.enemy)) e->SetPosition(AheadOfCamera(-600.0f));
                if (ship) ship->SetPosition(AheadOfCamera(900.0f));
            }
            if (since == 16) s.watching = 1;
            Press(s, since, 17, SDL_CONTROLLER_BUTTON_A);
            if (since == 24) {
                Axis(s, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
                Next(s);
            }
            break;
        case 4:
            // The other trigger, the stick up (the camera's forward), A.
            if (since == 1) {
                s.watching = 2;
                // The ship, the focus, in the middle of the map: its ring
                // lies inside.
                const Terramap& map = GetTerramap();
                if (ship) {
                    ship->SetPosition(Vector3((map.playMinX + map.playMaxX) * 0.5f,
                                              (map.playMinY + map.playMaxY) * 0.5f,
                                              (map.playMinZ + map.playMaxZ) * 0.5f));
                    SetFocusEntity(ship, false);
                    s.shipAt = ship->GetPosition();
                }
                Axis(s, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
                Axis(s, SDL_CONTROLLER_AXIS_LEFTY, -32767);
            }
            // Where the ship is as the ring's point is taken.
            if (since == 6 && ship) s.shipAt = ship->GetPosition();
            Press(s, since, 6, SDL_CONTROLLER_BUTTON_A);
            if (since == 12) {
                Axis(s, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
                Axis(s, SDL_CONTROLLER_AXIS_LEFTY, 0);
            }
            if (since == 16) {
                s.watching = 3;
                screen->SetSelectionHandles(s.fleet.data(), int32_t(s.fleet.size()));
                Next(s);
            }
            break;
        case 5:
            // The right shoulder: the triangle; the stick up, A.
            Press(s, since, 2, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
            if (since == 8) {
                s.slidIn = panel.IsSlidingIn() || panel.IsSettled();
                Axis(s, SDL_CONTROLLER_AXIS_LEFTY, -32767);
            }
            if (since == 12) {
                if (const EnergyTriangle* t = panel.GetTriangle()) s.cellBeforeA = t->GetHighlightedCell();
            }
            Press(s, since, 13, SDL_CONTROLLER_BUTTON_A);
            if (since == 18) {
                Axis(s, SDL_CONTROLLER_AXIS_LEFTY, 0);
                s.slidOut = panel.IsSlidingOut() || panel.IsHidden();
                Next(s);
            }
            break;
        case 6:
            // Y fires the torpedoes; X held for a second.
            Press(s, since, 2, SDL_CONTROLLER_BUTTON_Y);
            if (since == 8) {
                if (GameCamera* camera = GetGameCameraManager().GetCurrent(); camera && ship)
                    camera->LookAtObject(ship);
            }
            if (since == 12) {
                const GameCamera* camera = GetGameCameraManager().GetCurrent();
                s.cameraOnShip = camera && camera->GetTargetObject() == ship;
                Button(s, SDL_CONTROLLER_BUTTON_X, true);
            }
            if (since == 12 + 30) Button(s, SDL_CONTROLLER_BUTTON_X, false);
            if (since == 50) Next(s);
            break;
        case 7:
            // A hostile hit on the craft the camera looks at.
            if (since == 2 && ship)
                ship->OnAttacked(s.enemy, CraftOf(s.enemy) ? CraftOf(s.enemy)->GetTeam() : 2);
            if (since == 40) Next(s);
            break;
        case 8:
            // A and the trigger held, then the pad pulled.
            if (since == 1) {
                s.watching = 0;
                Button(s, SDL_CONTROLLER_BUTTON_A, true);
                Axis(s, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
            }
            if (since == 4) {
                SDL_JoystickClose(s.joystick);
                s.joystick = nullptr;
                SDL_JoystickDetachVirtual(s.pad);
                s.pad = -1;
            }
            if (since == 10) {
                ControllerState state;
                ControllerGetState(state);
                s.nothingHeld =
                    !ControllerButtonState(PAD_A) && state.leftTrigger == 0 && !plat::GamePadAttached();
            }
            if (since == 14) s.phase = 99;
            break;
        default:
            break;
    }
    if (s.phase == 99) g_Program.RequestClose();
    plat::Sleep(2);
}

void Step(const char* step, void*) {
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !s_pad) return;
    ReadOrders();
    Drive();
}

class PadControlProgram : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "-nointro sol/kld_mp04_test_map.ias"; }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // The player's key map: the starter one with "INVALID" on Insert.
        std::ifstream in("input.map", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        std::filesystem::create_directories(m_config / "palisade");
        std::ofstream(m_config / "palisade" / "user.map", std::ios::binary)
            << text << "\nINVALID {\n\t+ keyboard GreyInsert\n}\n";
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        if (s_pad) {
            if (s_pad->joystick) SDL_JoystickClose(s_pad->joystick);
            if (s_pad->pad >= 0) SDL_JoystickDetachVirtual(s_pad->pad);
        }
        s_pad = nullptr;
        StarterProgramFixture::TearDown();
    }
};

TEST_F(PadControlProgram, ThePadSelectsMovesSplitsFiresSwitchesAutonomyAndRumbles) {
    PadScript script;
    script.window = FocusGameWindow();
    ASSERT_NE(script.window, 0u);
    s_pad = &script;
    // The offscreen window never has SDL's keyboard focus, and SDL drops a
    // pad's input without it unless background input is allowed.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const bool pacing = TransportLocal::IsFramePacing();
    const int32_t fixedMs = TransportLocal::GetFixedFrameMs();
    TransportLocal::SetFramePacing(false);
    TransportLocal::SetFixedFrameMs(33);
    Program::SetStepHook(&Step, nullptr);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    TransportLocal::SetFramePacing(pacing);
    TransportLocal::SetFixedFrameMs(fixedMs);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");

    ASSERT_GE(script.fleet.size(), 2u);
    ASSERT_TRUE(script.switched) << "the interface switch left own-children mode";
    ASSERT_TRUE(script.padOpened) << "the pad attached while running was opened";
    EXPECT_TRUE(script.highlighted) << "the object nearest the pad cursor is highlighted";
    EXPECT_FALSE(script.farHighlighted) << "the other is not";
    ASSERT_EQ(script.selects.size(), 1u) << "trigger and A: one SELECT order";
    EXPECT_EQ(script.selects[0], std::vector<uint32_t>{script.ship});
    ASSERT_EQ(script.moves.size(), 1u) << "the ring and A: one move order";
    const Vector3 d = script.moves[0].destination - script.shipAt;
    EXPECT_NEAR(std::hypot(d.x, d.z), 800.0f, 40.0f) << "to the ring's 800-unit point";
    EXPECT_NEAR(d.y, 0.0f, 3.0f) << "on the ship's level";
    EXPECT_TRUE(script.slidIn) << "the right shoulder slides the panel in";
    EXPECT_EQ(script.cellBeforeA, 7) << "the stick up chooses cell 7";
    EXPECT_EQ(script.energyOrders, int(script.fleet.size())) << "one energy order per own craft";
    EXPECT_TRUE(script.slidOut) << "A leaves the triangle and slides the panel out";
    EXPECT_EQ(script.vexonOrders, 1) << "Y fires the torpedoes";
    EXPECT_TRUE(script.cameraOnShip);
    EXPECT_EQ(script.autonomy, (std::vector<int>{1, 0})) << "X held a second: on, then off";
    ASSERT_GE(script.rumble.size(), 3u) << "the hit rumbles and fades";
    EXPECT_GT(script.rumble.front(), 0);
    EXPECT_GT(script.rumble.front(), script.rumble[script.rumble.size() - 2]) << "the rumble fades";
    EXPECT_EQ(script.rumble.back(), 0) << "and stops";
    EXPECT_TRUE(script.nothingHeld) << "the pulled pad leaves nothing held";
}

}  // namespace
