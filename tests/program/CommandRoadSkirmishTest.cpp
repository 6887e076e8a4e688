// The order road in the starter skirmish, headless: command events, palette
// commands and hotkeys written into a real round and read back as orders,
// the rounds executed where the crafts must obey.
#include <functional>
#include <fstream>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MapEditMarker.h"
#include "StarterGameFixture.h"
#include "support/NetworkLikeTransport.h"
#include "support/RoundOrders.h"
#include "command/CommandDef.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/OverViewHotkeys.h"
#include "command/UIMode.h"
#include "hud/ControlButton.h"
#include "hud/HudWiring.h"
#include "hud/PopupPalette.h"
#include "net/NetOrderObjectsCommand.h"
#include "net/NetOrderTypes.h"
#include "net/QueuedOrders.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "program/InstantAction.h"
#include "program/ProgramWiring.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "services/UserProfile.h"
#include "support/LogCapture.h"
#include "object/WeaponSystem.h"
#include "tactical/CraftProcess.h"
#include "tactical/CommandVote.h"
#include "terrain/Planet.h"
#include "terrain/Producer.h"
#include "services/ProductExtensions.h"
#include "tactical/AI.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "ui/StandardButton.h"
#include "ui/StandardInputText.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "world/GameCamera.h"

namespace {

using Orders = RoundOrders;

// A definition file without "commandName".
const CommandDef kNoCommand;

// Opens the starter skirmish and keeps a round buffer that commands are written into. A test
// usually calls Restart, gives a command and reads the result back through Written; the crafts
// obey only where the test also executes the round.
class CommandRoadSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_commandroad_");
        // A fatal gtest failure inside a helper leaves only that helper, so SetUp has to look for
        // it before going on.
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        InstallHudHooks();
        RegisterFlexibleNetOrders();
        OpenGameKeyMap();
        // The hooks, the flexible order types and the key map are all in place before the game
        // opens, since the opening loads the screen that uses them.
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
        SplitFleetShips(m_mine, m_theirs);
        // The tests index m_mine[0], m_mine[1] and m_theirs[0] without checking, and rely on these
        // two assertions.
        ASSERT_GE(m_mine.size(), 2u);
        ASSERT_GE(m_theirs.size(), 1u);
        BeginTestRound(m_round);
    }
    void TearDown() override {
        // gtest runs TearDown even when SetUp failed, and without an entered skirmish there is
        // nothing to close.
        if (!m_entered) return;
        EndTestRoundAndInterface();
        LeaveSkirmish();
        CloseGameKeyMap();
    }

    // The handles keep the order of the arguments, which tests compare with the order of the
    // handles sent. This road leaves a pending palette command in place, unlike
    // OverViewImp::Select, which cancels it; the planet's build test depends on that.
    void Select(std::initializer_list<Craft*> crafts) {
        std::vector<EntityHandle> handles;
        for (Craft* c : crafts) handles.push_back(c->GetHandle());
        GetMainOverview()->SetSelectionHandles(handles.data(), int32_t(handles.size()));
    }
    // Every flexible order of the round after its Checksum order.
    Orders Written() const { return ReadRoundOrders(m_round); }
    // Orders that do not fit into the round wait in the queue, so both are emptied. Otherwise
    // leftovers of one case could show up in the next.
    void Restart() {
        m_round.Begin(0, 0, 0, 0);
        QueuedOrders::Flush();
    }
    // Builds the AI_COMMAND event a layout would send, with the command's name under "val". The
    // fill is a plain function pointer and so cannot capture; tests that need a handle known only
    // at run time build their event themselves.
    static void Dispatch(const char* val, void (*fill)(UIEvent&) = nullptr) {
        UIEvent event(GetMessageId("AI_COMMAND"));
        event.SetString(val, "val");
        if (fill) fill(event);
        DispatchUICommand(&event);
    }
    // The buffer is not the current round while it executes, so nothing can be written through the
    // current round into the orders being read. It becomes current again only after Restart has
    // emptied it.
    void Execute() {
        RoundBuffer::SetCurrent(nullptr);
        m_round.Execute(*Transport::GetSessionTransport(), 0);
        Restart();
        RoundBuffer::SetCurrent(&m_round);
    }

    // These point at the game's own crafts, which the fixture does not own. Their order is the one
    // the tests count on when they match orders to crafts.
    std::vector<Craft*> m_mine, m_theirs;
    RoundBuffer m_round;
};

TEST_F(CommandRoadSkirmish, AMoveToAPointIsOneOrderForTheSelection) {
    Craft* a = m_mine[0];
    Craft* b = m_mine[1];
    struct Case {
        const char* name;
        bool two, warp, control;
        int type, kind, follow;
    };
    // The follow value is compared only for a move order. The two cases that go out as an objects
    // command carry -1 there to fill the column.
    const Case cases[] = {
        {"two ships: one group move in formation", true, false, false, NETORDER_MOVE, CMD_GO, 1},
        {"control held: no formation", true, false, true, NETORDER_MOVE, CMD_GO, 0},
        {"one ship: a single move", false, false, false, NETORDER_OBJECTSCOMMAND, CMD_GO_SINGLE, -1},
        {"warp: the warp command to each", true, true, false, NETORDER_OBJECTSCOMMAND, CMD_GO_WARP_SINGLE,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // The pair is selected as b then a, the reverse of the fleet's order, so handles sent in
        // fleet order instead of selection order would fail the last check.
        if (c.two)
            Select({b, a});
        else
            Select({a});
        *g_inputCommon.control = c.control ? 1 : 0;
        // The unary plus turns each lambda into a function pointer, which gives both arms of the
        // conditional the one type Dispatch takes.
        Dispatch("gotoPos", c.warp ? +[](UIEvent& e) {
            e.SetVec3(Vector3(100.0f, 0.0f, -200.0f), nullptr);
            e.SetBool(true, "warp");
            e.SetString("Focus", "receiver");
        }
                                   : +[](UIEvent& e) { e.SetVec3(Vector3(100.0f, 0.0f, -200.0f), nullptr); });
        *g_inputCommon.control = 0;
        const Orders orders = Written();
        // One order for the whole selection, not one for each craft. The type is asserted next
        // because the casts below depend on it.
        ASSERT_EQ(orders.size(), 1u);
        ASSERT_EQ(orders[0]->GetType(), c.type);
        std::vector<uint32_t> handles;
        if (c.type == NETORDER_MOVE) {
            const auto& move = static_cast<const NetOrderMove&>(*orders[0]);
            // A move takes 22 bytes and 4 for each handle, so two ships make 22 + 2 x 4 = 30.
            EXPECT_EQ(move.GetSize(), 30);
            EXPECT_EQ(move.m_kind, c.kind);
            EXPECT_EQ(move.m_follow, c.follow);
            EXPECT_FLOAT_EQ(move.m_destination.z, -200.0f);
            handles = move.m_handles;
        } else {
            const auto& command = static_cast<const NetOrderObjectsCommand&>(*orders[0]);
            EXPECT_EQ(command.GetCommand().what, c.kind);
            EXPECT_FLOAT_EQ(command.GetCommand().actualWhere.x, 100.0f);
            handles = command.GetHandles();
        }
        const std::vector<uint32_t> expected = c.two ? std::vector<uint32_t>{b->GetHandle(), a->GetHandle()}
                                                     : std::vector<uint32_t>{a->GetHandle()};
        EXPECT_EQ(handles, expected) << "in selection order";
    }
}

TEST_F(CommandRoadSkirmish, CommandsThatSendNothing) {
    Select({m_mine[0], m_mine[1]});
    SetFocusEntity(m_mine[0], false);
    Restart();
    struct Case {
        const char* name;
        void (*run)();
    };
    // These run without a Restart between them. A case that wrote something would make the
    // following ones fail as well, so the first name reported is the one to look at.
    const Case cases[] = {
        {"a name in other letter case", [] { Dispatch("gotopos"); }},
        {"a point that is no point",
         [] { Dispatch("gotoPos", [](UIEvent& e) { e.SetFloat(std::nanf(""), "x"); }); }},
        {"no energy at all", [] { Dispatch("setEnergyDistribution", [](UIEvent&) {}); }},
        {"a negative share",
         [] {
             // The two shares add up to 1, a valid total, so a check of the sum alone would let
             // this pass. It is the negative share itself that must be refused.
             Dispatch("setEnergyDistribution", [](UIEvent& e) {
                 e.SetFloat(-1.0f, "engines");
                 e.SetFloat(2.0f, "weapons");
             });
         }},
        {"a refused default move",
         [] {
             // The refusal is a flag combined with the kind. CMD_GO can be sent by itself, as the
             // other tests show, and with the flag it has to be turned down.
             EXPECT_FALSE(
                 GetPopupPalette().IssueCommand(CMD_GO | kCommandRefused, nullptr, nullptr, 0, 0, false));
         }},
        {"a refused kind 0",
         [] { EXPECT_FALSE(GetPopupPalette().IssueCommand(0, nullptr, nullptr, 0, 0, false)); }},
        {"an unknown command", [] { Dispatch("warpEverywhere"); }},
        {"a definition of no command kind", [] { GetPopupPalette().IssueDefinition(&kNoCommand, 1, false); }},
        {"kind 53",
         [] { EXPECT_FALSE(GetPopupPalette().IssueCommand(CMD_COUNT, nullptr, nullptr, 0, 0, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        // Both places are checked, because an order that found no room in the round would be
        // waiting in the queue while the round still looked empty.
        EXPECT_EQ(m_round.GetLength(), RoundBuffer::kBeginLength);
        EXPECT_TRUE(QueuedOrders::IsEmpty());
    }
}

TEST_F(CommandRoadSkirmish, AGroupMoveWithoutTheFocusCraftLeavesItOut) {
    Craft* a = m_mine[0];
    Craft* b = m_mine[1];
    Select({a, b});
    SetFocusEntity(a, false);
    Restart();
    const Vector3 point(10.0f, 0.0f, 10.0f);
    // The receiver decides who is addressed: with a as the focus, only b remains of the two. The
    // group move then shrinks to the single-craft order, just as when one ship is selected.
    ASSERT_TRUE(GetPopupPalette().IssueCommand(CMD_GO, &point, nullptr, 0, RECEIVER_FLEET_NO_FOCUS, false));
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND) << "one craft is left: a single move";
    EXPECT_EQ(static_cast<const NetOrderObjectsCommand&>(*orders[0]).GetHandles(),
              std::vector<uint32_t>{b->GetHandle()});
}

TEST_F(CommandRoadSkirmish, APopUpPaletteWiderThanTheScreenStandsAtItsLeftEdge) {
    Select({m_mine[0], m_mine[1]});
    PopupPaletteImp& palette = GetPopupPalette();
    // Forty buttons in one row do not fit to the right of x = 500. Opening has to shift the
    // palette left, and the shift stops at 0 instead of going off the screen.
    palette.SetPopupSize(40, 1);
    palette.SetMode(PopupPalette::MODE_POPUP);
    ASSERT_TRUE(palette.Open(500.0f, 100.0f, PopupPalette::MENU_NORMAL, false));
    EXPECT_EQ(palette.GetX(), 0.0f);
    palette.SetMenu(PopupPalette::MENU_CLOSED);
    // The palette is shared and outlives this test's body, so it is closed and given back a size
    // of 4 by 3.
    palette.SetPopupSize(4, 3);
    palette.SetMode(PopupPalette::MODE_POPUP);
}

TEST_F(CommandRoadSkirmish, AnAttackSetsTheFocusCraftsTargetInTheSameRound) {
    Select({m_mine[0], m_mine[1]});
    SetFocusEntity(m_mine[0], false);
    Restart();
    Craft* enemy = m_theirs[0];
    // The attack is addressed to the fleet with a parameter of 2, while the focus craft is set
    // apart to show who receives the target order.
    ASSERT_TRUE(GetPopupPalette().IssueCommand(CMD_ATTACK, nullptr, enemy, 2, RECEIVER_FLEET, false));
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 2u);
    ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND);
    const AiCmdInfo& command = static_cast<const NetOrderObjectsCommand&>(*orders[0]).GetCommand();
    EXPECT_EQ(command.what, CMD_ATTACK);
    EXPECT_EQ(command.who, enemy->GetHandle());
    // The parameter arrives with another bit set beside the one passed in: 2 | 4 is 6.
    EXPECT_EQ(command.param, 2 | 4);
    ASSERT_EQ(orders[1]->GetType(), NETORDER_SETCURRENTTARGET);
    // The second order names only the focus craft, although the attack before it went to the
    // selection.
    const auto& target = static_cast<const NetOrderSetCurrentTarget&>(*orders[1]);
    EXPECT_EQ(target.m_object, m_mine[0]->GetHandle());
    EXPECT_EQ(target.m_target, enemy->GetHandle());
    EXPECT_TRUE(GetCurrentModeInfo().IsPlain()) << "the pending command is reset";
}

TEST_F(CommandRoadSkirmish, TheEnergySplitGoesToEveryLiveCraftOfTheSelection) {
    Select({m_mine[0], m_mine[1]});
    // The shares are relative and are divided by their sum. Here 2 + 1 + 1 = 4, so the engines get
    // 2 / 4 = 0.5 and the other two 1 / 4 = 0.25 each. The slider position "xpos" travels along
    // unscaled as the first control value.
    Dispatch("setEnergyDistribution", [](UIEvent& e) {
        e.SetFloat(2.0f, "engines");
        e.SetFloat(1.0f, "weapons");
        e.SetFloat(1.0f, "shields");
        e.SetFloat(30.0f, "xpos");
    });
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 2u);
    // One order goes out for each craft, in selection order, so the order at index i belongs to
    // m_mine[i].
    for (size_t i = 0; i < orders.size(); ++i) {
        ASSERT_EQ(orders[i]->GetType(), NETORDER_SETENERGYALLOCATION);
        const auto& energy = static_cast<const NetOrderSetEnergyAllocation&>(*orders[i]);
        EXPECT_EQ(energy.m_object, m_mine[i]->GetHandle());
        // Weapons, shields, engines.
        EXPECT_FLOAT_EQ(energy.m_split[0], 0.25f);
        // The array's order differs from the order in which the event was filled, so the doubled
        // engine share is expected last.
        EXPECT_FLOAT_EQ(energy.m_split[1], 0.25f);
        EXPECT_FLOAT_EQ(energy.m_split[2], 0.5f);
        EXPECT_EQ(energy.m_control[0], 30);
    }
}

TEST_F(CommandRoadSkirmish, AfterClearTargetTheDefaultCommandWaitsForTheNextGame) {
    Select({m_mine[0], m_mine[1]});
    SetFocusEntity(m_mine[0], false);
    const EntityHandle enemy = m_theirs[0]->GetHandle();
    // Captures the enemy's handle, which Dispatch's plain function pointer cannot do, so the event
    // is built here.
    const auto defaultAtEnemy = [enemy] {
        UIEvent event(GetMessageId("AI_COMMAND"));
        event.SetString("defaultCommand", "val");
        event.SetInt(int(enemy), "object");
        DispatchUICommand(&event);
    };
    Restart();
    defaultAtEnemy();
    // The same command has to write something before the target is cleared. Only then does the
    // empty round further down prove that clearing made the difference.
    ASSERT_FALSE(Written().empty()) << "the default command against an enemy";

    Restart();
    Dispatch("clearTarget");
    const Orders cleared = Written();
    ASSERT_FALSE(cleared.empty());
    // Only the last order is pinned down, so clearing the target may write other orders before it.
    EXPECT_EQ(cleared.back()->GetType(), NETORDER_SETCURRENTTARGET);
    Restart();
    defaultAtEnemy();
    EXPECT_TRUE(Written().empty());

    // The reset ends the waiting. The focus is set again and the identical command then writes
    // orders once more.
    ResetInterfaceState();  // as the next game's opening does
    SetFocusEntity(m_mine[0], false);
    Restart();
    defaultAtEnemy();
    EXPECT_FALSE(Written().empty());
}

TEST_F(CommandRoadSkirmish, UseCommandsNameTheirInteraction) {
    SetFocusEntity(m_mine[0], false);
    const EntityHandle other = m_theirs[0]->GetHandle();
    struct Case {
        const char* type;
        int32_t slot;
    };
    // Nothing is selected in this test. The user in the order is the focus craft, the target comes
    // from the event's "object", and the slot follows from the interaction's name: "Scan" gives 1,
    // "Extra3" gives 5 and "Probe" gives 0.
    for (const Case& c : {Case{"Scan", 1}, Case{"Extra3", 5}, Case{"Probe", 0}}) {
        SCOPED_TRACE(c.type);
        Restart();
        UIEvent event(GetMessageId("AI_COMMAND"));
        event.SetString("doUse", "val");
        event.SetString(c.type, "type");
        event.SetInt(int(other), "object");
        DispatchUICommand(&event);
        const Orders orders = Written();
        ASSERT_EQ(orders.size(), 1u);
        const auto& use = static_cast<const NetOrderUseTarget&>(*orders[0]);
        EXPECT_EQ(use.m_slot, c.slot);
        EXPECT_EQ(use.m_target, other);
        EXPECT_EQ(use.m_user, m_mine[0]->GetHandle());
    }
    Restart();
    LogCapture log({&LogInterface()});
    // With no "object" in the event nothing may be sent. The refusal shows only in the interface
    // log, so the capture is started just before.
    Dispatch("doUse", [](UIEvent& e) { e.SetString("Scan", "type"); });
    EXPECT_TRUE(Written().empty());
    EXPECT_NE(log.Finish().find("A Use command has been given with an invalid Object ID"), std::string::npos);
}

TEST_F(CommandRoadSkirmish, MoveInDirectionGoesAlongTheCamerasForwardRow) {
    Select({m_mine[0], m_mine[1]});
    SetFocusEntity(m_mine[0], false);
    Corvane_Camera* camera = CreateMainCamera(true);
    ASSERT_NE(camera, nullptr);
    Matrix34 m = Matrix34Identity;
    m.SetRow(2, Vector3(0.0f, 0.0f, 1.0f));
    camera->SetTransform(m);
    // Read back from the camera instead of taken from the matrix above, so the expected point
    // follows the transform the camera really holds.
    const Vector3 forward = camera->GetTransform().GetRow(2);
    Restart();
    Dispatch("moveInDirection", [](UIEvent& e) { e.SetString("CAMERA", "direction"); });
    const Orders orders = Written();
    // Destroyed as soon as the orders are read. A failing assertion below returns from the test
    // and would otherwise leave the camera behind.
    DestroyMainCamera();
    // The focus craft leaves direct control first.
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0]->GetType(), NETORDER_PLAYERDIRECTCONTROL);
    ASSERT_EQ(orders[1]->GetType(), NETORDER_MOVE);
    const Vector3 to = static_cast<const NetOrderMove&>(*orders[1]).m_destination;
    const Vector3 from = m_mine[0]->GetPosition();
    // The destination lies 10000 units from the focus craft along the camera's forward row. For a
    // forward of (0, 0, 1) only z changes, by 10000.
    EXPECT_NEAR(to.x, from.x + 10000.0f * forward.x, 0.01f);
    EXPECT_NEAR(to.y, from.y + 10000.0f * forward.y, 0.01f);
    EXPECT_NEAR(to.z, from.z + 10000.0f * forward.z, 0.01f);
}

// The crafts' own requests (a mirror that lost the focus lets go, a warp
// from direct control asks for it again) go out for the craft that asks,
// whichever craft has the focus now.
TEST_F(CommandRoadSkirmish, ADirectControlRequestIsForTheCraftThatAsks) {
    const CraftServices& crafts = GetCraftServices();
    // The services are called through function pointers, so both must be wired before the loop
    // uses them.
    ASSERT_NE(crafts.sendDirectControlOff, nullptr);
    ASSERT_NE(crafts.requestDirectControl, nullptr);
    SetFocusEntity(m_mine[0], false);
    const struct {
        const char* what;
        void (*send)(Craft&);
        bool on;
    } cases[] = {{"off", crafts.sendDirectControlOff, false}, {"on", crafts.requestDirectControl, true}};
    for (const auto& c : cases) {
        Restart();
        // The asking craft is m_mine[1] while the focus lies on m_mine[0], so an order that took
        // the focus craft by mistake would carry the wrong handle.
        c.send(*m_mine[1]);
        const Orders orders = Written();
        ASSERT_EQ(orders.size(), 1u) << c.what;
        ASSERT_EQ(orders[0]->GetType(), NETORDER_PLAYERDIRECTCONTROL) << c.what;
        const auto& order = static_cast<const NetOrderPlayerDirectControl&>(*orders[0]);
        EXPECT_EQ(order.m_craft, m_mine[1]->GetHandle()) << c.what;
        EXPECT_EQ(order.m_on, c.on) << c.what;
    }
}

TEST_F(CommandRoadSkirmish, WeaponsOfTheFocusCraft) {
    Craft* focus = m_mine[0];
    SetFocusEntity(focus, false);
    ASSERT_NE(focus->GetCraftProcess(), nullptr);
    // The target is given directly to the craft's process, without an order, so the round stays
    // empty for the checks that follow.
    focus->GetCraftProcess()->SetTarget(m_theirs[0]->GetHandle());
    // A cloaking focus craft fires nothing: its captain says so.
    Restart();
    // Cleared before the command, so that finding 44 afterwards can only be this command's doing.
    // The cloak state is set just for the length of the dispatch.
    focus->m_lastVoiceEvent = 0;
    focus->m_cloakState = 1;
    Dispatch("fireWeapon", [](UIEvent& e) { e.SetString("SPECIAL_CLOAK", "weapon"); });
    focus->m_cloakState = 0;
    EXPECT_EQ(focus->m_lastVoiceEvent, 44);
    EXPECT_TRUE(Written().empty());
    // Uncloaked the order goes.
    Restart();
    // The same command with the cloak state back at 0, which shows that the cloak alone held it
    // back.
    Dispatch("fireWeapon", [](UIEvent& e) { e.SetString("SPECIAL_CLOAK", "weapon"); });
    ASSERT_EQ(Written().size(), 1u);
    // A torpedo ready at the target: cloaking, the captain says no; else it fires.
    Craft* enemy = m_theirs[0];
    Matrix34 at = enemy->GetMatrix();
    // The enemy is put 400 units ahead of the focus craft, along row 2 of its matrix, where the
    // torpedo can be ready to fire at it.
    at.SetRow(3, focus->GetPosition() + focus->GetMatrix().GetRow(2) * 400.0f);
    enemy->SetTransform(at);
    WeaponSystem* weapons = focus->GetWeaponSystem();
    ASSERT_NE(weapons, nullptr);
    // Loading and energy are filled by hand, so readiness does not depend on how long the game has
    // been running.
    weapons->m_foreLoaded = weapons->m_aftLoaded = 1.0f;
    weapons->m_energyPool = 1.0e6f;
    // A precondition for the loop below: without a ready weapon an empty round would say nothing
    // about the cloak.
    ASSERT_NE(weapons->ChooseReadyWeapon(enemy), 0) << "the starter cruiser's torpedo is ready";
    // Both passes share one setup and differ only in the cloak state. Cloaking gives voice event
    // 44 and no order; uncloaked there is one order and the voice event stays at 0.
    for (const bool cloaking : {true, false}) {
        SCOPED_TRACE(cloaking ? "cloaking" : "seen");
        Restart();
        focus->m_lastVoiceEvent = 0;
        focus->m_cloakState = cloaking ? 1 : 0;
        Dispatch("fireWeapon", [](UIEvent& e) { e.SetString("vexon", "weapon"); });
        focus->m_cloakState = 0;
        EXPECT_EQ(focus->m_lastVoiceEvent, cloaking ? 44 : 0);
        EXPECT_EQ(Written().size(), cloaking ? 0u : 1u);
    }
    // The tractor beam's toggle while it is off switches it on.
    Restart();
    Dispatch("fireSpecial", [](UIEvent& e) {
        e.SetString("SPECIAL_TRACTOR_BEAM", "name");
        e.SetString("toggle", "state");
    });
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 1u);
    // The toggle is resolved to on or off before it is sent: the order carries a definite firing
    // flag, true here because no beam is on, and names the weapon by its kind tag.
    const auto& fire = static_cast<const NetOrderFireWeapon&>(*orders[0]);
    EXPECT_TRUE(fire.m_firing);
    EXPECT_EQ(uint32_t(fire.m_weapon), MakeKindTag("TRBM"));
    EXPECT_EQ(focus->m_lastVoiceEvent, 64);
    Restart();
    Dispatch("fireSpecial", [](UIEvent& e) { e.SetString("torpedoes", "name"); });
    EXPECT_TRUE(Written().empty()) << "no weapon kind";
}

// The starter tractor beam on the focus craft: while it is on, the toggle
// switches it off and the captain says so.
TEST_F(CommandRoadSkirmish, TheTractorBeamsToggleWhileItIsOnSwitchesItOff) {
    // The test above covers only a beam that is off. Here a real tractor weapon is mounted, so
    // that its on state can be set and the opposite order checked.
    Craft* focus = m_mine[0];
    SetFocusEntity(focus, false);
    WeaponSystem* weapons = focus->GetWeaponSystem();
    ASSERT_NE(weapons, nullptr);
    OdfId id;
    id.SetName("concord_tractor");
    WeaponClass* tractorClass = WeaponClass::GetWeaponClass(id);
    ASSERT_NE(tractorClass, nullptr);
    // The kind tag is what the order carries and what IsSpecialActive is asked for, so a class of
    // another kind would make the rest of the test meaningless.
    ASSERT_EQ(tractorClass->GetOrdnanceKindTag(), MakeKindTag("TRBM"));
    Weapon* tractor = tractorClass->NewWeapon(focus, {"hp_weapon_1"});
    ASSERT_NE(tractor, nullptr);
    ASSERT_TRUE(tractor->IsSpecial());
    // Mounted by hand into the craft's own weapon list, where the search for an active special
    // weapon can find it.
    weapons->m_weapons.push_back(tractor);
    // Takes the weapon out of the list before deleting it, so the craft is not left with a
    // dangling pointer. As a destructor it also runs when an assertion returns early, and it does
    // so before TearDown closes the game.
    struct Unmount {
        WeaponSystem* weapons;
        Weapon* tractor;
        ~Unmount() {
            std::erase(weapons->m_weapons, tractor);
            delete tractor;
        }
    } unmount{weapons, tractor};
    const auto toggle = [] {
        Dispatch("fireSpecial", [](UIEvent& e) {
            e.SetString("SPECIAL_TRACTOR_BEAM", "name");
            e.SetString("toggle", "state");
        });
    };
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        // The state is written directly and the round is not executed, so the order sent by the
        // toggle does not change it during the pass.
        tractor->m_on = on;
        ASSERT_EQ(focus->IsSpecialActive(MakeKindTag("TRBM")), on);
        Restart();
        focus->m_lastVoiceEvent = 0;
        toggle();
        const Orders orders = Written();
        ASSERT_EQ(orders.size(), 1u);
        ASSERT_EQ(orders[0]->GetType(), NETORDER_FIREWEAPON);
        const auto& fire = static_cast<const NetOrderFireWeapon&>(*orders[0]);
        EXPECT_EQ(fire.m_craft, focus->GetHandle());
        EXPECT_EQ(uint32_t(fire.m_weapon), MakeKindTag("TRBM"));
        // The order asks for the opposite of the present state: a beam that is on gives firing
        // false and voice event 78, one that is off gives firing true and 64.
        EXPECT_EQ(fire.m_firing, !on);
        EXPECT_EQ(focus->m_lastVoiceEvent, on ? 78 : 64);
    }
    tractor->m_on = false;
}

TEST_F(CommandRoadSkirmish, ARepairOrderForNothingIsForTheFocusCraft) {
    SetFocusEntity(m_mine[0], false);
    Restart();
    // The event names no craft, so the order falls back to the focus craft, and it names one
    // repair, so only that system's flag may be set.
    Dispatch("setDedicatedRepair", [](UIEvent& e) { e.SetBool(true, "shieldRepair"); });
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 1u);
    const auto& repair = static_cast<const NetOrderPerformDedicatedRepair&>(*orders[0]);
    EXPECT_EQ(repair.m_craft, m_mine[0]->GetHandle());
    EXPECT_TRUE(repair.m_flags[1]) << "shields, by system index";
    EXPECT_FALSE(repair.m_flags[0]);
}

TEST_F(CommandRoadSkirmish, AHandleListNoRoundHoldsGoesAsSeveralOrdersInOrder) {
    std::vector<uint32_t> handles(2000);
    // The handles are all different and rise by one, so a lost, doubled or swapped handle shows in
    // the final comparison.
    for (size_t i = 0; i < handles.size(); ++i) handles[i] = 0x80000000u | uint32_t(i + 1);
    const Vector3 point(1.0f, 2.0f, 3.0f);
    // The callable builds one order from a slice of the list. SendHandleOrders chooses the slices
    // and returns how many orders it made.
    const int32_t sent =
        SendHandleOrders(handles.data(), int32_t(handles.size()),
                         [&](const uint32_t* h, int32_t n) { return NetOrderMove(h, n, CMD_GO, 1, point); });
    // At 119 handles an order, 16 orders carry 1904 and the seventeenth takes the remaining 96.
    EXPECT_EQ(sent, 17);
    // The round holds the first 119 (22 + 4 x 119 = 498 bytes), the queue the rest.
    std::vector<uint32_t> all;
    for (const auto& order : Written()) {
        const auto& move = static_cast<const NetOrderMove&>(*order);
        all.insert(all.end(), move.m_handles.begin(), move.m_handles.end());
    }
    EXPECT_EQ(all.size(), 119u);
    // The first order fills the round to its last byte, so the other 16 have to wait in the queue.
    EXPECT_EQ(m_round.GetLength(), RoundBuffer::kMaxLength);
    EXPECT_EQ(QueuedOrders::GetCount(), 16);
    while (!QueuedOrders::IsEmpty()) {
        const QueuedOrders::Entry* entry = QueuedOrders::Front();
        NetOrderCursor cursor;
        // A queued order is held as bytes and must be decoded with the same reader as a round's
        // orders before its handles can be compared.
        cursor.InitRead(entry->Bytes(), entry->size);
        std::unique_ptr<NetOrderFlexible> order(MakeFlexibleNetOrder(cursor));
        ASSERT_NE(order, nullptr);
        const auto& move = static_cast<const NetOrderMove&>(*order);
        all.insert(all.end(), move.m_handles.begin(), move.m_handles.end());
        // Popped only after the handles have been copied out, since the cursor reads from the
        // entry at the front.
        QueuedOrders::PopFront();
    }
    // The round's order followed by the queue's, front first, must give back the original list,
    // which proves the order of sending as well as completeness.
    EXPECT_EQ(all, handles);
}

TEST_F(CommandRoadSkirmish, TheStopButtonStopsTheSelection) {
    Select({m_mine[0], m_mine[1]});
    UIMode* root = GetMainOverview()->GetRootMode();
    ASSERT_NE(root, nullptr);
    // Found by its name in the screen's layout and clicked like a real button, so the event
    // attached to it in the layout is tested too.
    auto* stop = dynamic_cast<StandardButton*>(root->FindChild("StopButton", nullptr));
    ASSERT_NE(stop, nullptr);
    // Both crafts are first sent away, so that finding CMD_STOP at the end is a real change.
    for (Craft* c : {m_mine[0], m_mine[1]})
        c->SetCommand(AiCmdInfo(CMD_GO, Vector3(5000.0f, 0.0f, 0.0f), 0, false));
    stop->Click();
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(static_cast<const NetOrderObjectsCommand&>(*orders[0]).GetCommand().what, CMD_STOP);
    // Until now the stop is only written down. The crafts take it as their new order when the
    // round is executed.
    Execute();
    for (Craft* c : {m_mine[0], m_mine[1]}) EXPECT_EQ(c->GetNewOrder().what, CMD_STOP);
}

TEST_F(CommandRoadSkirmish, TogglePopupOpensThenClosesThePalette) {
    Select({m_mine[0], m_mine[1]});
    PopupPaletteImp& palette = GetPopupPalette();
    palette.SetMode(PopupPalette::MODE_POPUP);
    ASSERT_FALSE(palette.IsVisible());
    // The key map hands out a pointer to the control's value, so writing 1 there stands for a
    // pressed key.
    int32_t* toggle = ControlsGetPointer("toggle_popup");
    *toggle = 1;
    palette.Refresh();
    EXPECT_TRUE(palette.IsVisible());
    EXPECT_EQ(palette.GetMenu(), PopupPalette::MENU_NORMAL);
    EXPECT_GT(palette.CountShownButtons(), 0);
    // The control is still 1, and this second refresh acts on it again: one refresh opens the
    // palette and the next one closes it.
    palette.Refresh();
    *toggle = 0;
    EXPECT_FALSE(palette.IsVisible());
    EXPECT_EQ(palette.GetMenu(), PopupPalette::MENU_CLOSED);
    // Closing has to hide the buttons too, not just the palette around them.
    EXPECT_EQ(palette.CountShownButtons(), 0);
}

TEST_F(CommandRoadSkirmish, ThePalettesStopButtonIssuesItsDefinition) {
    Select({m_mine[0], m_mine[1]});
    PopupPaletteImp& palette = GetPopupPalette();
    // Definitions are looked up by file name. The kind and the sprite are checked first, to be
    // sure the right one was loaded before it is issued.
    const CommandDef* stop = palette.FindDefinition("stop.odf");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->m_commandKind, CMD_STOP);
    EXPECT_STREQ(stop->GetSpriteName().c_str(), "b_stop");
    palette.IssueDefinition(stop, 1, false);
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 1u);
    const auto& command = static_cast<const NetOrderObjectsCommand&>(*orders[0]);
    EXPECT_EQ(command.GetCommand().what, CMD_STOP);
    // One order holds both crafts, as with the stop button on the screen.
    EXPECT_EQ(command.GetHandles().size(), 2u);
}

TEST_F(CommandRoadSkirmish, HotkeysRestWhileATextFieldEdits) {
    OverViewImp& screen = *GetMainOverview();
    int32_t* pause = ControlsGetPointer("pauseGame");
    StandardInputText field(nullptr);
    // An editing field is enough to hold the hotkeys back. The pause control stays pressed through
    // the whole test, so ending the edit is the only thing that changes before the orders appear.
    field.BeginEditing();
    *pause = 1;
    RunOverviewHotkeys(screen, 0.03f);
    EXPECT_EQ(m_round.GetLength(), RoundBuffer::kBeginLength);
    field.EndEditing();
    // Two presses before the round runs both ask for the pause.
    RunOverviewHotkeys(screen, 0.03f);
    RunOverviewHotkeys(screen, 0.03f);
    *pause = 0;
    // Two pause orders of 3 bytes each make the 6 bytes.
    ASSERT_EQ(m_round.GetLength(), RoundBuffer::kBeginLength + 6);
    const uint8_t* orders = m_round.GetBytes() + RoundBuffer::kBeginLength;
    // Order i starts at byte 3 x i with its type. Both carry the same 1 after it: the second press
    // does not ask to resume, because the first has not been executed yet.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(orders[3 * i], NETORDER_PAUSE);
        EXPECT_EQ(orders[3 * i + 1], 1);
        EXPECT_EQ(orders[3 * i + 2], 1);
    }
}

TEST_F(CommandRoadSkirmish, AiDebugKeysStepOnlyWithTheMapEditExtension) {
    OverViewImp& screen = *GetMainOverview();
    AI* ai = GetGlobalAI();
    ASSERT_NE(ai, nullptr);
    const auto readMarkersIn = [&](bool marker) { ReadMapEditMarker(m_dir, marker); };
    // Reads the markers again without the extension when the test ends, also after a failed
    // assertion, so the extension does not stay on for later tests.
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] { readMarkersIn(false); }};
    int32_t* display = ControlsGetPointer("ai_onscreen_display");
    int32_t* up = ControlsGetPointer("ai_team_up");
    int32_t* down = ControlsGetPointer("ai_team_down");
    // One press is a single run of the hotkeys with the control at 1. The control is cleared
    // afterwards so the next key is tested by itself.
    const auto press = [&](int32_t* key) {
        *key = 1;
        RunOverviewHotkeys(screen, 0.03f);
        *key = 0;
    };
    readMarkersIn(false);
    const int32_t mode = ai->GetDebugMode();
    const int32_t team = ai->GetDebugTeam();
    press(display);
    press(up);
    // Without the marker the same keys must leave mode and team alone. These two values are also
    // the starting point for the counts below.
    EXPECT_EQ(ai->GetDebugMode(), mode);
    EXPECT_EQ(ai->GetDebugTeam(), team);
    readMarkersIn(true);
    // 0 -> 4 and round to 0; the team wraps both ways.
    for (int i = 0; i < 5; ++i) press(display);
    // Five modes make a full circle, so five presses end at the mode the test began with.
    EXPECT_EQ(ai->GetDebugMode(), mode);
    press(display);
    EXPECT_EQ(ai->GetDebugMode(), (mode + 1) % 5);
    // Teams 0 to 8, wrapping both ways.
    for (int i = 0; i <= team; ++i) press(down);
    // One press more than the team's number goes past 0. From team 2, for instance, three presses
    // give 1, 0 and then 8.
    EXPECT_EQ(ai->GetDebugTeam(), 8);
    press(up);
    EXPECT_EQ(ai->GetDebugTeam(), 0);
    // Nothing goes into the round: the keys are this machine's own.
    EXPECT_EQ(m_round.GetLength(), RoundBuffer::kBeginLength);
}

TEST_F(CommandRoadSkirmish, QuickSaveWritesAnInGameSaveAndTellsThePlayer) {
    OverViewImp& screen = *GetMainOverview();
    UIMode* root = screen.GetRootMode();
    ASSERT_NE(root, nullptr);
    // A missing child counts as not visible, so the lambda can be called before it is certain that
    // the layout has the notice.
    const auto notice = [root] {
        StandardComponent* text = root->FindChild("SaveNotice", nullptr);
        return text ? text->IsVisible() : false;
    };
    ASSERT_FALSE(notice());
    ASSERT_EQ(g_pUserProfile, nullptr);
    UserProfile profile;
    g_pUserProfile = &profile;
    // Declared after the profile and so destroyed before it, which clears the global pointer while
    // the profile still exists.
    struct Forget {
        ~Forget() { g_pUserProfile = nullptr; }
    } forget;
    profile.m_game.difficulty = UserProfile::kHardestDifficulty;
    // The event renames the root when the trigger fires. That makes the firing visible to the
    // test, as the new name can be read back.
    root->AddEvent("SaveFailed_Difficulty", new UIEvent(GetMessageId("UI_SET_NAME"), "Refused"));
    EXPECT_EQ(SaveGameFromScreen(screen), -1);
    EXPECT_STREQ(root->GetName(), "Refused");
    // The added event and the name are both undone, so the successful saves below run with the
    // layout's own state.
    root->ClearTrigger("SaveFailed_Difficulty");
    root->SetName("ControlsRoot");
    profile.m_game.difficulty = 0;

    EXPECT_EQ(SaveGameFromScreen(screen), 0);
    EXPECT_TRUE(notice()) << "SaveSuccessful shows its notice";
    int saves = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
        const std::string name = entry.path().filename().string();
        // Counts names that begin with "IG_" and end in ".sav". The length is tested first because
        // substr needs at least four characters to step back over.
        if (name.rfind("IG_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".sav") ++saves;
    }
    EXPECT_EQ(saves, 1);

    // The notice stays two seconds, fades over the third and goes; the next
    // save shows it again at full strength.
    StandardComponent* text = root->FindChild("SaveNotice", nullptr);
    ASSERT_NE(text, nullptr);
    // Time is played in steps of 0.05 seconds. The small margin keeps rounding in the float sum
    // from adding a step: 1.9 seconds are 38 updates.
    const auto play = [text](float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.05f) text->Update(0.05f);
    };
    play(1.9f);
    EXPECT_TRUE(notice());
    EXPECT_FLOAT_EQ(text->GetAlpha(), 1.0f);
    play(0.6f);
    EXPECT_TRUE(notice());
    // 1.9 + 0.6 = 2.5 seconds have passed, the middle of the third. A step changes the strength by
    // about 0.05, so the tolerance of 0.06 allows one step of difference.
    EXPECT_NEAR(text->GetAlpha(), 0.5f, 0.06f) << "halfway through the fade";
    // This brings the total to 3.1 seconds, just past the end of the fade.
    play(0.6f);
    EXPECT_FALSE(notice()) << "Game saved. goes away";
    EXPECT_EQ(SaveGameFromScreen(screen), 0);
    EXPECT_TRUE(notice());
    // A single short step is enough to show that the timer started again. Had it run on, the
    // notice would be hidden or faded.
    text->Update(0.05f);
    EXPECT_FLOAT_EQ(text->GetAlpha(), 1.0f) << "a new notice starts over";
}

// A terran planet the player holds offers the player race's starbase on the
// palette; choosing it makes a click in space a BUILD of that class by the
// planet at the point.
TEST_F(CommandRoadSkirmish, AHeldPlanetOffersItsRacesStarbaseAndBuildsItAtAPoint) {
    Planet* terran = nullptr;
    for (Planet* p : Planet::GetPlanetList()) {
        char name[64];
        if (std::strcmp(p->GetClass().GetOdfId().GetBaseName(name, sizeof(name)), "planet_terran") == 0)
            terran = p;
    }
    ASSERT_NE(terran, nullptr);
    // The offer depends on who holds the planet, so it is handed to the player before its race is
    // read.
    terran->ChangeTeam(GetLocalPlayerTeam());
    ASSERT_NE(terran->m_race, nullptr);
    const int32_t slot = terran->m_race->instantActionSlot;
    // Indexed by the race's instantActionSlot, so the order of these names must follow the slot
    // numbers.
    const char* const starbases[] = {"skarn_starbase.odf", "concord_starbase.odf", "varrak_starbase.odf",
                                     "sorvani_starbase.odf"};
    ASSERT_TRUE(slot >= 0 && slot < 4) << slot;
    const ObjectClass* starbase = GameObjectClass::BuildRuntimeClassByName(starbases[slot]);
    ASSERT_NE(starbase, nullptr);

    Select({terran});
    PopupPaletteImp& palette = GetPopupPalette();
    palette.SetMode(PopupPalette::MODE_POPUP);
    ASSERT_TRUE(palette.Open(500.0f, 100.0f, PopupPalette::MENU_NORMAL, false));
    const ControlButton* offer = nullptr;
    for (int32_t i = 0; i < PopupPaletteImp::kButtonCount; ++i) {
        const ControlButton* b = palette.GetButton(i);
        if (b && b->GetItem() && b->GetItem()->m_modeType == ModeInfo::TYPE_BUILD) {
            // A second build button would find the offer already set and fail here, so the loop
            // proves there is exactly one once the offer is known to exist.
            EXPECT_EQ(offer, nullptr) << "one build button";
            offer = b;
        }
    }
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->GetItem()->m_class, starbase);
    EXPECT_EQ(offer->GetButtonState(), 1);
    EXPECT_TRUE(offer->IsShown());

    // For a planet, choosing the item only stores the class as the pending command. The order is
    // not written until a point is given.
    palette.IssueItem(offer->GetItem(), 1);
    EXPECT_EQ(GetCurrentModeInfo().m_class, starbase) << "a planet's build waits for its point";
    const Vector3 point(4000.0f, 0.0f, 5000.0f);
    Select({terran});
    // The pending build has survived the new selection and turns a click on empty space into
    // CMD_BUILD.
    EXPECT_EQ(GetDefaultCommandForSelection(nullptr, &point, nullptr), CMD_BUILD);
    Restart();
    ASSERT_TRUE(palette.IssueCommand(CMD_BUILD, &point, nullptr, 0, RECEIVER_FLEET, false));
    const Orders orders = Written();
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0]->GetType(), NETORDER_OBJECTSCOMMAND);
    const auto& build = static_cast<const NetOrderObjectsCommand&>(*orders[0]);
    EXPECT_EQ(build.GetHandles(), std::vector<uint32_t>{terran->GetHandle()});
    EXPECT_EQ(build.GetCommand().what, CMD_BUILD);
    // The class in the order comes from the pending command, as the call to IssueCommand passes
    // only the kind and the point. The pending command is used up by it.
    EXPECT_EQ(build.GetCommand().gameObjectClass, starbase);
    EXPECT_TRUE(GetCurrentModeInfo().IsPlain());
    palette.SetMenu(PopupPalette::MENU_CLOSED);
}

// In a multiplayer game the quick save does nothing at all: no file, no
// notice, not even the refusal a single-player game would show.
TEST_F(CommandRoadSkirmish, QuickSaveInAMultiplayerGameDoesNothing) {
    OverViewImp& screen = *GetMainOverview();
    UIMode* root = screen.GetRootMode();
    ASSERT_NE(root, nullptr);
    UserProfile profile;
    g_pUserProfile = &profile;
    Transport* session = Transport::GetSessionTransport();
    NetworkLikeTransport network;
    // Destroyed before the transport and the profile declared above it, so neither global pointer
    // is left pointing at a dead local.
    struct Restore {
        Transport* session;
        ~Restore() {
            g_pUserProfile = nullptr;
            Transport::SetSessionTransport(session);
        }
    } restore{session};
    ASSERT_EQ(Transport::GetSceneTransport(), nullptr);
    Transport::SetSessionTransport(&network);
    // The world's transport is what must look like a network game. With no scene transport set, it
    // follows the session's.
    ASSERT_EQ(Transport::GetWorldTransport(), &network);
    // Refusal and success would each rename the root, so an unchanged name proves that neither
    // list was fired.
    root->AddEvent("SaveFailed_Difficulty", new UIEvent(GetMessageId("UI_SET_NAME"), "Refused"));
    root->AddEvent("SaveSuccessful", new UIEvent(GetMessageId("UI_SET_NAME"), "Saved"));
    const auto saves = [this] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            n += entry.path().filename().string().rfind("IG_", 0) == 0;
        return n;
    };
    // Difficulty 0 would save and the hardest would be refused in a single-player game. Trying
    // both shows that the multiplayer check comes before either outcome.
    for (const int32_t difficulty : {0, int32_t(UserProfile::kHardestDifficulty)}) {
        SCOPED_TRACE(difficulty);
        profile.m_game.difficulty = difficulty;
        EXPECT_EQ(SaveGameFromScreen(screen), -1);
        EXPECT_STREQ(root->GetName(), "ControlsRoot") << "no event list fired";
        EXPECT_EQ(saves(), 0);
    }
    // The same session as a single-player skirmish saves.
    Transport::SetSessionTransport(session);
    profile.m_game.difficulty = 0;
    // The counterpart to the loop: with only the transport put back, the same screen and profile
    // do save, so it was the network session that kept it silent.
    EXPECT_EQ(SaveGameFromScreen(screen), 0);
    EXPECT_STREQ(root->GetName(), "Saved");
    EXPECT_EQ(saves(), 1);
    // Clearing the triggers removes the events added above, and the root gets back the name it
    // had.
    root->ClearTrigger("SaveFailed_Difficulty");
    root->ClearTrigger("SaveSuccessful");
    root->SetName("ControlsRoot");
}

TEST_F(CommandRoadSkirmish, EdgeScrollingRestsOnTheFirstFrame) {
    // The game's opening loaded the screen.
    EXPECT_GT(GetEdgeScrollSuppression(), 0.0f);
    // One frame of 0.03 seconds uses up the whole suppression and still must not scroll.
    RunOverviewHotkeys(*GetMainOverview(), 0.03f);
    // Started at 1, so the zeros checked below must have been written by the call.
    float ex = 1.0f, ey = 1.0f;
    GetEdgeScrollFactors(ex, ey);
    EXPECT_EQ(ex, 0.0f);
    EXPECT_EQ(ey, 0.0f);
    EXPECT_LE(GetEdgeScrollSuppression(), 0.0f);
}

}  // namespace

namespace {

TEST_F(CommandRoadSkirmish, WhoMayUseACommandAndAtWhat) {
    Craft* craft = m_mine[0];
    // A reference into the class, so the change reaches any craft of that class. The kept value
    // has to go back before the flags are needed for real.
    uint32_t& flags = craft->GetClass().m_flags;
    const uint32_t kept = flags;
    constexpr uint32_t kPlanet = 1u << 19, kShip = 1u << 1;
    struct Case {
        const char* name;
        uint32_t objectFlags, source, sourceNot;
        bool sourceTypeOr, qualifies;
    };
    // The first two cases both use an object without flags. It is refused when source and
    // exclusion are empty, and accepted when the exclusion names another kind and either condition
    // is enough.
    const Case cases[] = {
        {"no flags never qualify by an empty exclusion", 0, 0, 0, false, false},
        {"no flags, another exclusion, either source", 0, 0, kPlanet, true, true},
        {"a ship for a ship command", kShip, kShip, 0, false, true},
        {"an excluded ship", kShip, kShip, kShip, false, false},
        {"a ship for a planet command", kShip, kPlanet, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flags = c.objectFlags;
        // A fresh definition for each case, so no value carries over from the one before.
        CommandDef d;
        d.m_source = c.source;
        d.m_sourceNot = c.sourceNot;
        d.m_sourceTypeOr = c.sourceTypeOr;
        EXPECT_EQ(d.SourceQualifies(*craft), c.qualifies);
    }
    // The checks below need the craft's true flags again, because the enemy's class may be the
    // same one.
    flags = kept;
    CommandDef d;
    EXPECT_TRUE(d.CanIssueTo(craft, craft, 1, false)) << "its own source, needing no target";
    // From here on a target is required, and a craft does not count as the target of its own
    // command.
    d.m_needsTarget = true;
    EXPECT_FALSE(d.CanIssueTo(craft, craft, 1, false)) << "its own source, needing a target";
    EXPECT_FALSE(d.CanIssueTo(craft, m_theirs[0], 1, false)) << "a target its destinations do not name";
    // Naming the ship flag among the destinations is the only change from the refusal above, and
    // it is enough to let the enemy qualify.
    d.m_dest = kShip | (1u << 2);
    EXPECT_TRUE(d.CanIssueTo(craft, m_theirs[0], 1, false));
}

}  // namespace

namespace {

TEST_F(CommandRoadSkirmish, AModesCommandTakesTheHighlightOnlyWhenItNamesNoObject) {
    SetFocusEntity(m_mine[0], false);
    // The highlight lies on the enemy during both cases. In the second it must lose to the object
    // the event itself names.
    SetTargetHighlightObject(m_theirs[0]);
    UIMode* root = GetMainOverview()->GetRootMode();
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* name;
        int object;
        EntityHandle target;
    };
    const Case cases[] = {
        {"no object: the highlight", 0, m_theirs[0]->GetHandle()},
        {"an object of its own", int(m_mine[1]->GetHandle()), m_mine[1]->GetHandle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        UIEvent event(GetMessageId("AI_COMMAND"));
        event.SetString("setTarget", "val");
        if (c.object) event.SetInt(c.object, "object");
        // The event goes to the mode, not straight to DispatchUICommand as in the other tests,
        // since filling in the highlight belongs to the mode's handling.
        EXPECT_TRUE(root->HandleEvent(&event));
        int left = -1;
        // GetInt reports whether the value exists. A layout's event is fired many times, so a
        // highlight written into it would stick and be used again after the highlight had moved.
        EXPECT_EQ(event.GetInt(left, "object"), c.object != 0) << "the layout's event stays as written";
        const Orders orders = Written();
        ASSERT_EQ(orders.size(), 1u);
        ASSERT_EQ(orders[0]->GetType(), NETORDER_SETCURRENTTARGET);
        EXPECT_EQ(static_cast<const NetOrderSetCurrentTarget&>(*orders[0]).m_target, c.target);
    }
    // Cleared so that the highlight does not reach into the next test.
    SetTargetHighlightObject(nullptr);
}

}  // namespace

namespace {

// The main screen's clicks reach the palette: its orders are written and the
// last-command record is filled for the selection; a refused or popup kind
// writes nothing and leaves the record as it was.
TEST_F(CommandRoadSkirmish, AClickCommandGoesThroughThePaletteAndIsRecorded) {
    OverViewImp& screen = *GetMainOverview();
    PopupPaletteImp& palette = GetPopupPalette();
    palette.SetMode(PopupPalette::MODE_POPUP);
    Craft* enemy = m_theirs[0];
    const Vector3 point(100.0f, 0.0f, -200.0f);
    struct Case {
        const char* name;
        int32_t screenKind, kind;
        bool withTarget;
        bool writes, recorded, popupOpen;
    };
    // The order of these cases matters: the last one begins with the palette still open from the
    // one before, as nothing closes it in between.
    const Case cases[] = {
        {"a move to the point", CMD_GO, CMD_GO, false, true, true, false},
        {"an attack on the target: at the target's position", CMD_ATTACK, CMD_ATTACK, true, true, true,
         false},
        {"not possible: nothing", CMD_GO | kCommandRefused, CMD_GO | kCommandRefused, false, false, false,
         false},
        {"the pop-up kind opens the palette", CMD_POPUP, CMD_POPUP, false, false, false, true},
        {"and keeps it open", CMD_POPUP, CMD_POPUP, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select({m_mine[0], m_mine[1]});
        Restart();
        OverViewSelectionState& state = screen.SelectionState();
        // The record is emptied for each case. Otherwise the refused kind could not be shown to
        // leave it untouched.
        state.lastCommandObjects.clear();
        state.lastCommandPoint = Vector3(0.0f, 0.0f, 0.0f);
        screen.SetCommandKind(c.screenKind);
        screen.IssueCommandAt(c.kind, point, c.withTarget ? enemy : nullptr, 0);
        EXPECT_EQ(!Written().empty(), c.writes);
        if (c.recorded) {
            const std::vector<EntityHandle> selection{m_mine[0]->GetHandle(), m_mine[1]->GetHandle()};
            EXPECT_EQ(state.lastCommandObjects, selection);
            // For an attack the record takes the target's position, although the click point was
            // passed in as well.
            const Vector3 at = c.withTarget ? enemy->GetPosition() : point;
            EXPECT_FLOAT_EQ(state.lastCommandPoint.x, at.x);
            EXPECT_FLOAT_EQ(state.lastCommandPoint.z, at.z);
        } else {
            EXPECT_TRUE(state.lastCommandObjects.empty());
        }
        // Visible and in the normal menu both have to hold, so a palette that is shown while its
        // menu is closed does not count as open.
        EXPECT_EQ(palette.IsVisible() && palette.GetMenu() == PopupPalette::MENU_NORMAL, c.popupOpen);
        EXPECT_FALSE(screen.IsGridShown());
    }
    palette.SetMenu(PopupPalette::MENU_CLOSED);
    screen.SetCommandKind(CMD_NONE);
}

TEST_F(CommandRoadSkirmish, SelectingCancelsTheCommandChosenFromThePalette) {
    OverViewImp& screen = *GetMainOverview();
    // A pending attack is set directly, as if chosen from the palette. Adding a craft to the
    // selection must then reset it.
    GetCurrentModeInfo().Reset(CMD_ATTACK);
    ASSERT_FALSE(GetCurrentModeInfo().IsPlain());
    screen.Select(m_mine[0], OverViewImp::SELECT_ADD, true, false);
    EXPECT_TRUE(GetCurrentModeInfo().IsPlain());
}

// Shift with a selection moves the cursor up and down a plane standing
// before the camera, never beyond the playable area's height.
TEST_F(CommandRoadSkirmish, ShiftKeepsTheCursorPlaneWithinTheAreasHeight) {
    OverViewImp& screen = *GetMainOverview();
    // A copy is saved and a reference changed, so the whole map record can be put back at the end.
    const Terramap saved = GetTerramap();
    Terramap& map = GetTerramap();
    map.playMinY = -100.0f, map.playMaxY = 100.0f;
    UIFrameworkState& ui = GetUIFrameworkState();
    const Rect2f savedScreen = ui.screenRect;
    ui.screenRect = Rect2f(0.0f, 0.0f, 1024.0f, 768.0f);
    // A camera of known place and view, 5000 units before the cursor's point and level with it.
    // The middle of the screen then looks at a height near 0, and its top and bottom far beyond
    // 100 units.
    Quarn3D_Camera camera(nullptr, nullptr, "PlaneCamera");
    camera.SetViewport(Rect2f(0.0f, 0.0f, 1024.0f, 768.0f));
    camera.SetFarPlane(30000.0f);
    camera.UpdateProjection();
    Matrix34 at = Matrix34Identity;  // looking along +z
    at.SetRow(3, Vector3(0.0f, 0.0f, -5000.0f));
    camera.SetTransform(at);
    // The engine is left with a pointer to a local camera, so the previous one is kept and set
    // again before this function ends.
    Quarn3D_Camera* previous = m_engine->SetCamera(&camera);
    Select({m_mine[0], m_mine[1]});
    // The interface reads the key map's controls, as the game wires them.
    UIInputHooks& input = GetUIInputHooks();
    const UIInputHooks savedInput = input;
    // The interface asks for its controls through this hook. Connecting it to the key map makes
    // the shift written below visible to the cursor code.
    input.controlsGetPointer = [](const char* name) -> const int32_t* { return ControlsGetPointer(name); };
    *ControlsGetPointer("shift") = 1;
    struct Case {
        const char* name;
        int32_t cursorY;
        float low, high;
    };
    const Case cases[] = {
        {"far above: the top of the area", 0, 100.0f, 100.0f},
        {"far below: its bottom", 767, -100.0f, -100.0f},
        {"the middle: the point hit", 384, -20.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The upright plane goes through the last cursor point, so the point is reset for each
        // case; the height left by the case before must not count.
        screen.SelectionState().cursorWorldPoint = Vector3(0.0f, 0.0f, 0.0f);
        // The cursor stays on the middle column, and only its row changes: 0 is the top of the 768
        // rows, 767 the bottom and 384 the middle.
        ui.cursorX = 512, ui.cursorY = c.cursorY;
        screen.PlaceCursorWorldPoint();
        EXPECT_TRUE(screen.SelectionState().heightMode);
        const Vector3 p = screen.GetCursorWorldPoint();
        EXPECT_GE(p.y, c.low);
        EXPECT_LE(p.y, c.high);
        EXPECT_FLOAT_EQ(p.z, 0.0f) << "the plane stays where the point was";
    }
    *ControlsGetPointer("shift") = 0;
    // With shift released the same call must leave the height mode by itself.
    screen.PlaceCursorWorldPoint();
    EXPECT_FALSE(screen.SelectionState().heightMode);
    input = savedInput;
    m_engine->SetCamera(previous);
    ui.screenRect = savedScreen;
    GetTerramap() = saved;
}

// An upgrade button shows the first selected producer's upgrade as a wipe;
// a class without upgrade time shows it done.
TEST_F(CommandRoadSkirmish, AnUpgradeButtonShowsTheProducersProgress) {
    // Outlives the object, which the skirmish's close deletes.
    static ProducerClass station;
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, m_mine[0]->GetPosition() + Vector3(0.0f, 0.0f, 500.0f));
    // Built through the class like an object of the game, so that it gets a handle and can be
    // selected.
    auto* producer = dynamic_cast<Producer*>(
        station.BuildObject(at, GetLocalPlayerTeam(), 0, nullptr, false, 0, 0.0f, 2, -1));
    ASSERT_NE(producer, nullptr);
    CommandDef upgrade;
    upgrade.m_commandKind = CMD_UPGRADE;
    ControlButton button(nullptr);
    button.BindDefinition(&upgrade, 1);
    struct Case {
        const char* name;
        float upgradeTime, left;
        float shown;
    };
    // The wipe shows the part already done: 1 - 15 / 60 = 0.75. A zero upgrade time would divide
    // by zero and counts as done, while a zero countdown means no upgrade is running and gives -1.
    const Case cases[] = {
        {"a quarter left", 60.0f, 15.0f, 0.75f},
        {"no upgrade time: done", 0.0f, 15.0f, 1.0f},
        {"no countdown: no upgrade", 60.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The full time belongs to the class and the remaining time to the object, so each case
        // sets both.
        station.m_upgradeTime = c.upgradeTime;
        producer->m_upgradeTimeLeft = c.left;
        const EntityHandle h = producer->GetHandle();
        GetMainOverview()->SetSelectionHandles(&h, 1);
        // The progress is worked out while drawing, so it can be read only after this call.
        button.Draw();
        EXPECT_FLOAT_EQ(button.GetShownProgress(), c.shown);
    }
    // The selection is emptied and the countdown ended before the test leaves, as the producer
    // stays in the game until the skirmish closes.
    GetMainOverview()->ClearSelection();
    producer->m_upgradeTimeLeft = 0.0f;
}

TEST_F(CommandRoadSkirmish, AMoveOf2000CraftsReachesEveryOne) {
    GameObjectClass& cls = m_mine[0]->GetClass();
    std::vector<EntityHandle> handles;
    for (int i = 0; i < OverViewImp::kMaxSelection; ++i) {
        Matrix34 t = Matrix34Identity;
        // The crafts stand in rows of 50, 60 units apart, so none share a place. Craft 50, for
        // example, starts the second row at x = 0 and z = 3060.
        t.SetRow(3, Vector3(float(i % 50) * 60.0f, 0.0f, 3000.0f + float(i / 50) * 60.0f));
        GameObject* o = cls.BuildObject(t, GetLocalPlayerTeam(), 0, nullptr, true, 0, 0.0f, 2, -1);
        ASSERT_NE(o, nullptr);
        handles.push_back(o->GetHandle());
    }
    GetMainOverview()->SetSelectionHandles(handles.data(), int32_t(handles.size()));
    std::vector<uint32_t> serials;
    // The serials are noted before the move. A changed serial later shows that a new order reached
    // that craft, whatever the order was.
    for (EntityHandle h : handles) serials.push_back(HandleToLiveGameObject(h)->GetNewOrderSerial());
    const Vector3 point(0.0f, 0.0f, -4000.0f);
    ASSERT_TRUE(GetPopupPalette().IssueCommand(CMD_GO, &point, nullptr, 0, RECEIVER_FLEET, false));
    EXPECT_EQ(QueuedOrders::GetCount(), 16) << "17 moves: one in this round, the rest waiting";
    // Each later round takes the waiting moves that fit, in their order.
    int rounds = 0;
    Transport& transport = *Transport::GetSessionTransport();
    // Executing empties a round and beginning the next one draws waiting moves into it. The loop
    // ends when a new round holds nothing but its opening, and the limit of 40 keeps a queue that
    // does not shrink from running for ever.
    do {
        RoundBuffer::SetCurrent(nullptr);
        m_round.Execute(transport, 0);
        m_round.Begin(0, uint32_t(++rounds), 0, 0);
    } while (m_round.GetLength() > RoundBuffer::kBeginLength && rounds < 40);
    // One move fits into each round, so the 17 moves need 17 rounds, the first included.
    EXPECT_EQ(rounds, 17);
    EXPECT_TRUE(QueuedOrders::IsEmpty());
    int reached = 0;
    for (size_t i = 0; i < handles.size(); ++i)
        reached += HandleToLiveGameObject(handles[i])->GetNewOrderSerial() != serials[i] ? 1 : 0;
    // The limit of the selection is also the number built, so not a single craft may be missed
    // when the move is split over rounds.
    EXPECT_EQ(reached, OverViewImp::kMaxSelection);
}

}  // namespace
