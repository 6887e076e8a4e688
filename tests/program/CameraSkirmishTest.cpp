// The game cameras in the starter skirmish, headless: each game open
// re-centres them, every frame the current one drives the main camera, the
// view stack and saving read its kind, and the camera manager snaps to the
// nearest craft the local team sees.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "StarterGameFixture.h"
#include "command/GameCameraManager.h"
#include "command/MapCamera.h"
#include "command/ParabolicCamera.h"
#include "command/TacticalCamera.h"
#include "net/AiPath.h"
#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "program/InstantAction.h"
#include "rules/Terramap.h"
#include "rules/Team.h"
#include "services/SaveFolder.h"
#include "services/UserProfile.h"
#include "world/GameCamera.h"

namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class CameraSkirmish : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_cameraskirmish_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    void TearDown() override {
        if (!m_entered) return;
        DestroyMainCamera();
        LeaveSkirmish();
    }
    // The first craft of the team, made seen by the local team (the
    // scanners' pass decides that in play).
    static Craft* SeenCraft(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDying()) {
                c->isVisible |= GetLocalTeamMask();
                return c->IsVisibleToLocalTeam() ? c : nullptr;
            }
        return nullptr;
    }
};

TEST_F(CameraSkirmish, EveryGameOpenReCentresTheCameras) {
    const Vector3 centre = GetTerramap().GetActualCentre();
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        EXPECT_EQ(GetGameCameraManager().GetCurrent(), &GetTacticalCamera());
        EXPECT_EQ(g_cameraKind, CAMERA_KIND_TACTICAL);
        EXPECT_NEAR(GetMapCamera().GetTargetPosition().x, centre.x, 1e-2f);
        EXPECT_NEAR(GetMapCamera().GetTargetPosition().z, centre.z, 1e-2f);
        EXPECT_NEAR(GetParabolicCamera().GetTargetPosition().x, centre.x, 1e-2f);
        EXPECT_NEAR(GetParabolicCamera().GetTargetPosition().z, centre.z, 1e-2f);
        ExpectNear(GetTacticalCamera().GetEyePosition(), centre, 1e-2f, "tactical eye");
        EXPECT_GT(GetTacticalCamera().GetScale(), 0.0f);
        // Moved away, then the game opens again.
        GetMapCamera().LookAtPoint(Vector3(100.0f, 0.0f, 100.0f));
        GetParabolicCamera().LookAtPoint(Vector3(100.0f, 0.0f, 100.0f));
        GetTacticalCamera().LookAtPoint(Vector3(100.0f, 0.0f, 100.0f));
        GetGameCameraManager().SetCurrent(&GetMapCamera());
        g_Program.GameClose();
        ReleaseGameState();
        ASSERT_TRUE(g_Program.GameOpen(m_map.c_str(), nullptr, Program::kLoadFlagsGame));
    }
}

TEST_F(CameraSkirmish, EachFrameTheMainCameraTakesTheCurrentCamerasMatrix) {
    CreateMainCamera(true);
    ASSERT_NE(GetMainCamera(), nullptr);
    EXPECT_EQ(CurrentViewMode().camera, GetMainCamera());
    EXPECT_EQ(CurrentViewMode().cameraKind, CAMERA_KIND_TACTICAL);
    RoundBuffer round;
    round.Begin(0, 0, 0, 0);
    for (int cycle = 0; cycle < 3; ++cycle) g_Program.GameCycle(33);
    Craft* craft = SeenCraft(1);
    ASSERT_NE(craft, nullptr);
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 2) GetTacticalCamera().LookAtObject(craft);
        if (frame == 4) GetGameCameraManager().SetCurrent(&GetParabolicCamera());
        g_Program.Frame(33, round);
        const Matrix34& expected = GetGameCameraManager().GetCurrent()->GetMatrix();
        for (int r = 0; r < 4; ++r)
            ExpectNear(GetMainCamera()->m_cameraMatrix.GetRow(r), expected.GetRow(r), 1e-5f, "row");
        // The debris of this machine aims at the same eye.
        ExpectNear(Quarn3D_GraphicsEngine::GetViewerPosition(), expected.GetRow(3), 0.0f, "viewer");
    }
    RoundBuffer::SetCurrent(nullptr);
}

TEST_F(CameraSkirmish, TheViewStackRestoresTheKindAndAScriptedViewBlocksSaving) {
    ASSERT_EQ(g_cameraKind, CAMERA_KIND_TACTICAL);
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_NONE);
    PushViewMode();
    GetGameCameraManager().SetCurrent(&GetMapCamera());
    EXPECT_EQ(g_Program.GetInterfaceMode(), CAMERA_KIND_MAP);
    PopViewMode();
    EXPECT_EQ(g_cameraKind, CAMERA_KIND_TACTICAL);
    g_cameraKind = CAMERA_KIND_CUTSCENE;
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_INVALID_POINT);
    // A scripted view sees everything.
    Craft* ship = nullptr;
    for (Craft* c : Craft::GetCraftList()) {
        c->isVisible = 0;
        // The map's light is a hidden class: no view shows it.
        if (!ship && !c->GetClass().m_hidden) ship = c;
    }
    ASSERT_NE(ship, nullptr);
    EXPECT_TRUE(ship->IsVisibleToLocalTeam());
    GetGameCameraManager().SetCurrent(&GetTacticalCamera());
    EXPECT_EQ(GetSaveBlockReason(), SAVEBLOCK_NONE);
}

TEST_F(CameraSkirmish, TheBalanceTestStartsAtTheLocalTeamsCameraPath) {
    const AiPath* path = AiPath::Find("Camera_1");
    ASSERT_NE(path, nullptr);
    ASSERT_GT(path->GetPointCount(), 0);
    GetTacticalCamera().SetShotAngles(0.3f, 1.0f);
    PlaceCameraForBalanceTest(1);
    ExpectNear(GetTacticalCamera().GetTargetPosition(), path->GetPoint(0), 0.0f, "the path's first point");
    EXPECT_FLOAT_EQ(GetTacticalCamera().GetPitch(), TacticalCamera::kDefaultPitch) << "reset first";
    // A team without a path looks at the centre of the map.
    PlaceCameraForBalanceTest(7);
    ExpectNear(GetTacticalCamera().GetTargetPosition(), GetTerramap().GetActualCentre(), 0.0f, "centre");
}

TEST_F(CameraSkirmish, FocusNearestTakesTheClosestSeenLiveCraftOrNothing) {
    Craft* near = SeenCraft(1);
    ASSERT_NE(near, nullptr);
    GameCameraManager& manager = GetGameCameraManager();
    const Vector3 at = near->GetPosition() + Vector3(0.0f, 500.0f, 0.0f);  // height does not count
    ASSERT_TRUE(manager.FocusNearest(at, 1500.0f));
    EXPECT_EQ(GetTacticalCamera().GetTargetObject(), near);
    // Unseen, it is skipped: another craft or none.
    near->isVisible = 0;
    if (manager.FocusNearest(at, 1500.0f)) {
        EXPECT_NE(GetTacticalCamera().GetTargetObject(), near);
    }
    // Nothing in range: nothing changes.
    GetTacticalCamera().LookAtPoint(Vector3(10.0f, 0.0f, 10.0f));
    const Vector3 target = GetTacticalCamera().GetTargetPosition();
    EXPECT_FALSE(manager.FocusNearest(Vector3(10.0f, 0.0f, 10.0f), 50.0f));
    ExpectNear(GetTacticalCamera().GetTargetPosition(), target, 0.0f, "unchanged");
    EXPECT_EQ(GetTacticalCamera().GetTargetObject(), nullptr);
}

}  // namespace
