// The flying modes of controls.xml in the starter skirmish, headless: the
// direct movement mode starts once there is a focus craft and a held pitch
// key sends the direct-control order, and the chase camera mode takes the
// main camera from the game cameras while direct control's mode is active.
#include <gtest/gtest.h>

#include <cmath>

#include "StarterGameFixture.h"
#include "command/CameraMode.h"
#include "command/InterfaceState.h"
#include "command/MovementMode.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "program/InstantAction.h"
#include "program/ProgramWiring.h"
#include "rules/Team.h"
#include "ui/DisplayInterface.h"
#include "ui/InputControls.h"
#include "ui/UIEvent.h"
#include "world/GameCamera.h"

namespace {

class FlyingModesSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_flyingmodes_");
        if (HasFatalFailure()) return;
        InstallOverViewHooks();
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
            if (c->GetTeam() == GetLocalPlayerTeam() && !c->IsDying() && !c->IsPlanet() &&
                !c->GetClass().m_hidden)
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
    Corvane_Camera* camera = CreateMainCamera(true);
    ASSERT_NE(camera, nullptr);
    Craft* mine = MyCraft();
    ASSERT_NE(mine, nullptr);
    FocusThroughRound(mine);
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
    UIEvent off(GetMessageId("MODE_SET_ACTIVE"), "false");
    direct->HandleEvent(&off);
    EXPECT_FALSE(chase->IsActive());
    DestroyMainCamera();
}

}  // namespace
