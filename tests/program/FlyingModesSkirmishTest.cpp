// The flying modes of controls.xml in the starter skirmish, headless: the
// direct movement mode starts once there is a focus craft and a held pitch
// key sends the direct-control order, and the chase camera mode takes the
// main camera from the game cameras while direct control's mode is active;
// the keyboard controls mode holds enemy picking open on the enemy list key
// and the autopilot button ends direct control.
#include <gtest/gtest.h>

#include <cmath>

#include "StarterGameFixture.h"
#include "command/CameraMode.h"
#include "command/CommandDispatcher.h"
#include "command/EnemyTargetingMode.h"
#include "command/EnergyDistributionMode.h"
#include "command/InterfaceState.h"
#include "command/MovementMode.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/Scanner.h"
#include "program/InstantAction.h"
#include "program/ProgramWiring.h"
#include "render/Quarn3D_ParticleEmitter.h"
#include "rules/Team.h"
#include "support/RoundOrders.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "ui/LMouse.h"
#include "ui/StandardButton.h"
#include "ui/UIEvent.h"
#include "world/GameCamera.h"

namespace {

class FlyingModesSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_flyingmodes_");
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
        RegisterFlexibleNetOrders();
        OpenGameKeyMap();
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(true));
    }
    void TearDown() override {
        if (!m_entered) return;
        RoundBuffer::SetCurrent(nullptr);
        LeaveSkirmish();
        CloseGameKeyMap();
    }
    static Craft* MyCraft() {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == GetLocalPlayerTeam() && !c->IsDying() && !c->IsPlanet() && !c->IsStation() &&
                !IsEconomyCraft(*c) && !c->GetClass().m_hidden)
                return c;
        return nullptr;
    }
    // The seat's focus set as the interface sets it, into a round of its own.
    static void FocusThroughRound(Craft* craft) {
        RoundBuffer round;
        round.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&round);
        SetFocusEntity(craft, true);
        RoundBuffer::SetCurrent(nullptr);
    }
    // What each flying test starts from: the main camera, and the seat's
    // own craft as its focus.
    void StartFlight(Corvane_Camera*& camera, Craft*& mine) {
        camera = CreateMainCamera(true);
        ASSERT_NE(camera, nullptr);
        mine = MyCraft();
        ASSERT_NE(mine, nullptr);
        FocusThroughRound(mine);
    }
    static void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            RoundBuffer round;
            round.Begin(0, 0, 0, 0);
            g_Program.Frame(33, round);
            RoundBuffer::SetCurrent(nullptr);
        }
    }
};

TEST_F(FlyingModesSkirmish, APitchKeyFliesTheFocusCraftThroughTheDirectMovementMode) {
    auto* movement = dynamic_cast<MovementMode*>(FindUIMode("DirectMovement"));
    ASSERT_NE(movement, nullptr);
    EXPECT_EQ(movement->GetKind(), MovementMode::DIRECT);
    Frames(2);
    // The play mode gives the seat a focus craft at once, and the movement
    // mode starts with it.
    ASSERT_NE(GetFocusCraft(false), nullptr);
    EXPECT_TRUE(movement->IsActive());

    Craft* mine = MyCraft();
    ASSERT_NE(mine, nullptr);
    FocusThroughRound(mine);
    Frames(2);
    ASSERT_TRUE(movement->IsActive());

    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    movement->Update(0.033f);
    const int32_t empty = round.GetLength();  // the round's own header
    EXPECT_EQ(empty, 10) << "idle keys send nothing";
    int32_t* pitchUp = ControlsGetPointer("pitch_up");
    ASSERT_NE(pitchUp, nullptr);
    *pitchUp = 1;
    movement->Update(0.033f);
    *pitchUp = 0;
    RoundBuffer::SetCurrent(nullptr);
    ASSERT_GT(round.GetLength(), empty);
    EXPECT_EQ(round.GetBytes()[empty], NETORDER_PLAYERDIRECTCONTROL);

    // A cursor right above the ship takes the ship's own forward, not NaN.
    const Vector3 ship = mine->GetTransformPosition();
    movement->PlaceCursor(mine, ship + Vector3(0.0f, 500.0f, 0.0f));
    const Matrix34& m = movement->GetCursor().m_transform;
    for (int row = 0; row < 4; ++row) {
        const Vector3 v = m.GetRow(row);
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << row;
    }
    EXPECT_NEAR(m.GetRow(1).y, 1.0f, 1e-4f);
    EXPECT_TRUE(movement->GetCursor().m_visible);
}

TEST_F(FlyingModesSkirmish, TheChaseCameraDrivesTheMainCameraWhileDirectControlsModeIsActive) {
    Corvane_Camera* camera = nullptr;
    Craft* mine = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartFlight(camera, mine));
    auto* chase = dynamic_cast<CameraMode*>(FindUIMode("ChaseCamera"));
    UIMode* direct = FindUIMode("DirectControlMode");
    ASSERT_NE(chase, nullptr);
    ASSERT_NE(direct, nullptr);
    Frames(1);
    EXPECT_FALSE(chase->IsActive());
    UIEvent on(GetMessageId("MODE_SET_ACTIVE"), "true");
    direct->HandleEvent(&on);
    EXPECT_TRUE(chase->IsActive());
    Frames(3);
    // The camera stands at the pivot: three radii behind the ship, looking on.
    const Vector3 eye = camera->GetPosition();
    const Vector3 ship = mine->GetTransformPosition();
    const Vector3 placed = chase->GetCameraTransform().GetRow(3);
    EXPECT_NEAR(eye.x, placed.x, 1e-2f);
    EXPECT_NEAR(eye.y, placed.y, 1e-2f);
    EXPECT_NEAR(eye.z, placed.z, 1e-2f);
    EXPECT_LT(static_cast<float>((eye - ship).Length()), 10.0f * mine->GetRadius() + 1.0f);
    // The dust without a focus craft gathers within the chase camera's orbit.
    ASSERT_NE(Quarn3D_GetDustHooks().chaseDistance, nullptr);
    EXPECT_GT(Quarn3D_GetDustHooks().chaseDistance(), 0.0f);
    EXPECT_EQ(Quarn3D_GetDustHooks().chaseDistance(), GetCameraChaseDistance());
    UIEvent off(GetMessageId("MODE_SET_ACTIVE"), "false");
    direct->HandleEvent(&off);
    EXPECT_FALSE(chase->IsActive());
    DestroyMainCamera();
}

// The keys through the layout's keyboard controls mode: holding the enemy
// list key opens enemy picking (the look-at picking rests), its up key picks
// the nearest enemy, the do-target key makes it the focus craft's target in
// the round, and letting go of the list key closes it again.
TEST_F(FlyingModesSkirmish, TheEnemyListKeyOpensEnemyPickingWhoseUpKeyPicksTheNearestEnemy) {
    Corvane_Camera* camera = nullptr;
    Craft* mine = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartFlight(camera, mine));
    Frames(2);
    UIMode* keys = FindUIMode("PCControls");
    auto* enemy = dynamic_cast<EnemyTargetingMode*>(FindUIMode("EnemyTargeting"));
    UIMode* look = FindUIMode("TargetingMode");
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(look, nullptr);
    EXPECT_TRUE(keys->IsActive());
    EXPECT_FALSE(enemy->IsActive());
    EXPECT_TRUE(look->IsActive());
    // The focus craft's sensors have seen one enemy.
    Craft* theirs = nullptr;
    for (Craft* c : Craft::GetCraftList())
        if (c->GetTeam() != GetLocalPlayerTeam() && c->IsHostileToTeam(GetLocalPlayerTeam()) &&
            !c->IsDying() && !c->IsPlanet() && !c->IsStation() && !IsEconomyCraft(*c) &&
            !c->GetClass().m_hidden)
            theirs = c;
    ASSERT_NE(theirs, nullptr);
    theirs->isVisible = ~0u;  // seen by every team
    GetNearbyHostiles().clear();
    GetNearbyHostiles().push_back(theirs->GetHandle());
    const EntityHandle nearest = GetNearestEnemy(false);
    ASSERT_EQ(nearest, theirs->GetHandle());

    int32_t* list = ControlsGetPointer("toggle_Enemy_List");
    int32_t* up = ControlsGetPointer("pitch_up");
    int32_t* doTarget = ControlsGetPointer("DoTarget");
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    *list = 1;
    keys->Update(0.033f);
    EXPECT_TRUE(enemy->IsActive());
    EXPECT_FALSE(look->IsActive());
    // Held twice: the key is an edge, the mode stays open.
    keys->Update(0.033f);
    EXPECT_TRUE(enemy->IsActive());
    UIMode* direct = FindUIMode("DirectControlMode");
    ASSERT_NE(direct, nullptr);
    *up = 1;
    keys->Update(0.033f);
    enemy->Update(0.033f);
    *up = 0;
    keys->Update(0.033f);
    EXPECT_EQ(enemy->GetHighlightHandle(), nearest);
    EXPECT_FALSE(direct->IsActive()) << "picking keeps the chase view resting";
    ASSERT_NE(GetTargetHighlightObject(), nullptr);
    EXPECT_EQ(GetTargetHighlightObject()->GetHandle(), nearest);
    // The stick rests, so the pick stays through the targeting update.
    enemy->Update(0.033f);
    EXPECT_EQ(enemy->GetHighlightHandle(), nearest);

    *doTarget = 1;
    keys->Update(0.033f);
    keys->Update(0.033f);  // latched: one press, one command
    *doTarget = 0;
    keys->Update(0.033f);
    const RoundOrders orders = ReadRoundOrders(round);
    const auto targets = RoundOrdersOf<NetOrderSetCurrentTarget>(NETORDER_SETCURRENTTARGET, orders);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0]->m_object, mine->GetHandle());
    EXPECT_EQ(targets[0]->m_target, nearest);

    // Without a target of its own the focus craft's "target" is the nearest
    // enemy.
    auto send = [&](const std::string& val) {
        UIEvent event(GetMessageId("MODE_SET_HIGHLIGHT"), val.c_str());
        enemy->HandleEvent(&event);
    };
    send(std::to_string(int32_t(mine->GetHandle())));
    ASSERT_EQ(enemy->GetHighlightHandle(), mine->GetHandle());
    ASSERT_EQ(GetFocusCraftTarget(mine), nullptr);
    send("target");
    EXPECT_EQ(enemy->GetHighlightHandle(), nearest);

    *list = 0;
    keys->Update(0.033f);
    RoundBuffer::SetCurrent(nullptr);
    EXPECT_FALSE(enemy->IsActive());
    EXPECT_TRUE(look->IsActive());
    EXPECT_EQ(enemy->GetHighlightHandle(), 0u);
    GetNearbyHostiles().clear();
    DestroyMainCamera();
}

// A pitch key starts direct control and its chase view; the autopilot
// button sends the order that ends it and closes the view; executed, the
// craft is free again.
TEST_F(FlyingModesSkirmish, APitchKeyStartsDirectControlAndTheAutopilotButtonEndsIt) {
    Corvane_Camera* camera = nullptr;
    Craft* mine = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartFlight(camera, mine));
    Frames(2);
    UIMode* keys = FindUIMode("PCControls");
    UIMode* movement = FindUIMode("DirectMovement");
    UIMode* direct = FindUIMode("DirectControlMode");
    UIMode* chase = FindUIMode("ChaseCamera");
    UIMode* root = FindUIMode("ControlsRoot");
    ASSERT_NE(root, nullptr);
    auto* autopilot = dynamic_cast<StandardButton*>(root->FindChild("AutopilotButton", nullptr));
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(movement, nullptr);
    ASSERT_NE(chase, nullptr);
    ASSERT_NE(autopilot, nullptr);
    ASSERT_TRUE(movement->IsActive());
    EXPECT_FALSE(direct->IsActive());
    Transport* transport = Transport::GetSessionTransport();
    ASSERT_NE(transport, nullptr);

    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    int32_t* up = ControlsGetPointer("pitch_up");
    *up = 1;
    keys->Update(0.033f);
    movement->Update(0.033f);
    *up = 0;
    keys->Update(0.033f);
    EXPECT_TRUE(direct->IsActive());
    EXPECT_TRUE(chase->IsActive());
    RoundBuffer::SetCurrent(nullptr);
    round.Execute(*transport, 0);
    ASSERT_TRUE(mine->m_mirror) << "the chase order put the craft under direct control";
    ASSERT_TRUE(UnderDirectControl(*mine));

    round.Begin(0, 0, 0, 0);
    RoundBuffer::SetCurrent(&round);
    autopilot->FireEvent("Click", nullptr);
    RoundBuffer::SetCurrent(nullptr);
    EXPECT_FALSE(direct->IsActive());
    EXPECT_FALSE(chase->IsActive());
    const RoundOrders orders = ReadRoundOrders(round);
    const auto offs = RoundOrdersOf<NetOrderPlayerDirectControl>(NETORDER_PLAYERDIRECTCONTROL, orders);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_EQ(offs[0]->m_craft, mine->GetHandle());
    EXPECT_FALSE(offs[0]->m_on);
    round.Execute(*transport, 0);
    EXPECT_FALSE(mine->m_mirror);
    DestroyMainCamera();
}

// The energy dot follows the mouse's direction only while the energy key is
// held and the layout's energy mode is active; the length of the move does
// not count.
TEST_F(FlyingModesSkirmish, TheEnergyDotTakesTheMousesDirectionWhileItsKeyIsHeld) {
    auto* energy = dynamic_cast<EnergyDistributionMode*>(FindUIMode("EnergyDistribution"));
    ASSERT_NE(energy, nullptr);
    int32_t* key = ControlsGetPointer("toggle_NRG_Dist");
    ReleaseMouseDevice();
    auto moved = [&](int32_t dx, int32_t dy) {
        SetMousePosition(300, 200);
        UpdateMouse();
        SetMousePosition(300 + dx, 200 + dy);
        return energy->MouseDirection();
    };
    struct Case {
        const char* name;
        bool active, held;
        int32_t dx, dy;
        float x, y;
    } cases[] = {
        {"held and active", true, true, 30, -40, 0.6f, -0.8f},
        {"a short move is a unit too", true, true, 0, 2, 0.0f, 1.0f},
        {"a still mouse", true, true, 0, 0, 0.0f, 0.0f},
        {"the key up", true, false, 30, -40, 0.0f, 0.0f},
        {"the mode inactive", false, true, 30, -40, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIEvent set(GetMessageId("MODE_SET_ACTIVE"), c.active ? "true" : "false");
        energy->HandleEvent(&set);
        ASSERT_EQ(energy->IsActive(), c.active);
        *key = c.held ? 1 : 0;
        const Vector2 v = moved(c.dx, c.dy);
        EXPECT_NEAR(v.x, c.x, 1e-5f);
        EXPECT_NEAR(v.y, c.y, 1e-5f);
    }
    *key = 0;
    UIEvent off(GetMessageId("MODE_SET_ACTIVE"), "false");
    energy->HandleEvent(&off);
}

}  // namespace
